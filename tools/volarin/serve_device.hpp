// The scanner behind `volarin serve`: one Device, owned by one thread, through which every
// request is serialised, and the live picture that thread captures while someone watches.
#pragma once

#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/VolarinHelper.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace volarin {

// What the scanner library said when a call failed, for the page to show.
struct ScannerError {
    std::int32_t code = 0;
    std::string message;
};

// The newest state of the live picture: a PNG frame, or the failure that stopped it.
struct LiveFrame {
    std::uint64_t sequence = 0; // grows with every frame and every failure
    std::shared_ptr<const std::vector<std::uint8_t>> png;
    bool finger_present = false;
    std::int64_t captured_at_ms = 0; // wall clock, when the frame came back from the scanner
    double frames_per_second = 0;
    std::optional<ScannerError> error;
};

class DeviceWorker {
public:
    // Opens the scanner on its own thread; the failure to open it is thrown here, as the
    // other commands throw it.
    explicit DeviceWorker(std::optional<std::int32_t> interface);
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;
    // Stops the thread, which disposes the device.
    ~DeviceWorker();

    // Asks the thread to stop: the job that runs is asked to end early, the jobs queued and
    // those that come later fail, and viewers waiting for a frame are answered. Called before
    // the web server stops, which waits for its requests.
    void stop();

    // Runs `work(device)` on the device's thread, after the jobs queued before it, and hands
    // back its result or rethrows what it threw. A scanner that stopped answering is opened
    // again first. Throws std::future_error when the worker stops before running it.
    template <typename Work>
    auto run(Work&& work) -> std::invoke_result_t<Work&, VolarinHelper::Device&>
    {
        using Result = std::invoke_result_t<Work&, VolarinHelper::Device&>;
        if constexpr (std::is_void_v<Result>) {
            execute([&](VolarinHelper::Device& device) { work(device); });
        } else {
            std::optional<Result> result;
            execute([&](VolarinHelper::Device& device) { result.emplace(work(device)); });
            return std::move(*result);
        }
    }

    // The first state newer than `after`, waiting at most `timeout` for it (then the newest,
    // which may be `after` itself). Asking keeps the live picture going for a while.
    [[nodiscard]] LiveFrame next_frame(std::uint64_t after, std::chrono::milliseconds timeout);

    // Puts an image into the live picture, as if it were a frame: an auto-capture's attempts.
    // Called from a job, on the device's thread.
    void show(const VolarinHelper::Toolkit::Image& image, bool finger_present);

    // Asked to stop by stop(), so that a long job ends early.
    [[nodiscard]] std::stop_token stop_token() const noexcept { return m_thread.get_stop_token(); }

    // Whether the live picture is being captured, and how many frames so far.
    [[nodiscard]] bool live() const;
    [[nodiscard]] std::uint64_t frames_captured() const;

private:
    using Job = std::packaged_task<void(VolarinHelper::Device&)>;
    using Clock = std::chrono::steady_clock;

    void execute(std::function<void(VolarinHelper::Device&)> work);
    void loop(const std::stop_token& stop);
    VolarinHelper::Device& open_device();
    void capture_frame();
    void publish(LiveFrame frame, Clock::time_point started);
    [[nodiscard]] bool watched(Clock::time_point now) const;

    std::optional<std::int32_t> m_interface;
    VolarinHelper::Device m_device; // touched only by m_thread
    bool m_open = false;
    int m_failures_in_a_row = 0;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;  // the worker: a job, a viewer, or stop
    std::condition_variable m_published; // the viewers: a new frame
    std::deque<Job> m_jobs;
    LiveFrame m_frame;
    Clock::time_point m_watched_until{};
    Clock::time_point m_next_frame{};
    std::uint64_t m_frames = 0;
    std::deque<Clock::time_point> m_recent_frames;

    std::jthread m_thread; // last, so that it stops before the members it uses go
};

} // namespace volarin
