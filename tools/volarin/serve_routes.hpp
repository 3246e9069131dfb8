// The page of `volarin serve` and the JSON API it calls, every scanner call through the worker.
#pragma once

#include "serve_access.hpp"
#include "serve_device.hpp"

#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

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

class ServeApi {
public:
    ServeApi(DeviceWorker& worker, const Access& access) : m_worker(worker), m_access(access) {}

    // The security gate, the page and every API route.
    void install(httplib::Server& server);

private:
    void install_pages(httplib::Server& server);
    void install_device(httplib::Server& server);
    void install_captures(httplib::Server& server);
    void install_memory(httplib::Server& server);
    // Keeps the capture as the newest and describes it for the page.
    [[nodiscard]] nlohmann::json keep(Capture capture);

    DeviceWorker& m_worker;
    const Access& m_access;
    std::mutex m_capture_mutex;
    Capture m_capture;
};

} // namespace volarin
