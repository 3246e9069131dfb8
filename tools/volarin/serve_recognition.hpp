// What `volarin serve --gallery` keeps between requests: the pictures that enrolment, verify and
// identify show, and the stages of the one enrolment that may run, for the page to follow.
#pragma once

#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Types.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace volarin {

// The newest few pictures: captures, bare or with their minutiae drawn over them. A page shows
// each as it learns of it; older ones are dropped.
class PictureShelf {
public:
    // Keeps the picture, dropping the oldest beyond the shelf's size; returns its id.
    std::uint64_t add(VolarinHelper::Toolkit::Image image);
    std::uint64_t add(VolarinHelper::Toolkit::Image image, std::vector<VolarinHelper::Toolkit::Minutia> minutiae);

    // The picture as a PNG file, drawn on the calling thread; nothing when it is gone.
    [[nodiscard]] std::optional<VolarinHelper::ByteArray> png(std::uint64_t id) const;

private:
    struct Picture {
        std::uint64_t id = 0;
        VolarinHelper::Toolkit::Image image;
        std::optional<std::vector<VolarinHelper::Toolkit::Minutia>> minutiae; // to draw, when given
    };

    std::uint64_t keep(Picture picture);

    mutable std::mutex m_mutex;
    std::deque<Picture> m_pictures;
    std::uint64_t m_last_id = 0;
};

// The stages of the enrolment that runs, as events numbered across enrolments, so that a page
// asks for those after the last it saw, as it asks for frames.
class EnrolmentLog {
public:
    // What a page gets: the events after the one it named, and whether the enrolment still runs.
    struct Update {
        std::uint64_t sequence = 0; // the newest event's number
        bool running = false;
        nlohmann::json events = nlohmann::json::array();
    };

    // One enrolment, from begin() until it is destroyed, which ends it for the page.
    class Run {
    public:
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        Run(Run&&) = delete;
        Run& operator=(Run&&) = delete;
        ~Run();

        // Asked to stop by stop().
        [[nodiscard]] std::stop_token stop_token() const { return m_stop; }
        // Adds a stage, its "sequence" set here.
        void record(nlohmann::json event);

    private:
        friend class EnrolmentLog;
        Run(EnrolmentLog& log, std::stop_token stop) : m_log(log), m_stop(std::move(stop)) {}
        EnrolmentLog& m_log;
        std::stop_token m_stop;
    };

    // Starts an enrolment, dropping the events of the one before; null when one runs already.
    [[nodiscard]] std::unique_ptr<Run> begin();

    // Asks the enrolment that runs to stop; false when none runs.
    bool stop();

    // The events after `after`, waiting at most `timeout` for one while the enrolment runs.
    [[nodiscard]] Update next(std::uint64_t after, std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    std::stop_source m_stop;
    std::uint64_t m_sequence = 0;
    nlohmann::json m_events = nlohmann::json::array();
};

} // namespace volarin
