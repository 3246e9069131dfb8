// The page of `volarin serve` and the JSON API it calls, every scanner call through the worker.
#pragma once

#include "serve_access.hpp"
#include "serve_device.hpp"
#include "serve_http.hpp"
#include "serve_recognition.hpp"

#include <VolarinHelper/Toolkit/AutoCapture.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace volarin {

// The newest capture, kept in memory only, so that it can be shown and downloaded in each
// format; the next capture replaces it.
struct Capture {
    std::uint64_t id = 0;
    std::string kind; // image, dark, frame or auto
    std::int32_t dose = 0;
    std::int32_t attempts = 1;
    VolarinHelper::Toolkit::Image image;
    VolarinHelper::Toolkit::Quality quality;
};

// What every response carries: no caching, no framing, no sniffing, nothing loaded from elsewhere.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> security_headers();

// The API, in the route table of the server. A new route is one more `routes.get` or
// `routes.post` in the install_ function of its area (or a new one, called from install),
// its handler wrapped in `guarded`, which turns every failure into a JSON error.
class ServeApi {
public:
    // `gallery` is the folder of --gallery, or nothing: then enrolment, verify and identify are
    // refused with a word on how to start the server for them.
    ServeApi(DeviceWorker& worker, const Access& access, std::optional<std::string> gallery)
        : m_worker(worker), m_access(access), m_gallery(std::move(gallery))
    {
    }

    // The page and every API route.
    void install(http::Routes& routes);

    // The security gate: the refusal of a request by its head, or nothing when it may go on.
    [[nodiscard]] std::optional<http::Response> refusal(const http::Request& request) const;

private:
    void install_pages(http::Routes& routes);
    void install_device(http::Routes& routes);
    void install_captures(http::Routes& routes);
    void install_memory(http::Routes& routes);
    void install_recognition(http::Routes& routes);
    // Keeps the capture as the newest and describes it for the page.
    [[nodiscard]] nlohmann::json keep(Capture capture);
    // How the page captures: waiting for the person at the scanner, each attempt shown live, and
    // ended when the server stops.
    [[nodiscard]] VolarinHelper::Toolkit::AutoCaptureOptions page_capture();
    // The folder of --gallery; refuses the request when there is none.
    [[nodiscard]] const std::string& gallery_folder() const;

    DeviceWorker& m_worker;
    const Access& m_access;
    std::mutex m_capture_mutex;
    Capture m_capture;
    std::optional<std::string> m_gallery;
    // Held while the gallery's folder is read or written, so that no request reads half a save.
    std::mutex m_gallery_mutex;
    PictureShelf m_pictures;
    EnrolmentLog m_enrolment;
};

} // namespace volarin
