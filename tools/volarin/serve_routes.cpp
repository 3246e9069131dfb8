#include "serve_routes.hpp"

#include "arguments.hpp"
#include "errors.hpp"
#include "hex.hpp"
#include "platform.hpp"
#include "recognition.hpp"
#include "report.hpp"
#include "scanner_description.hpp"
#include "serve_assets.hpp"

#include <VolarinHelper/Toolkit/AutoCapture.hpp>
#include <VolarinHelper/Toolkit/Enrolment.hpp>
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Gallery.hpp>
#include <VolarinHelper/Toolkit/Matching.hpp>

#include <algorithm>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <regex>

namespace volarin {

namespace {

using http::Request;
using http::Response;
using nlohmann::json;
// Request bodies, whose strings are zeroed as they are freed: they may hold a code.
using BodyJson = nlohmann::basic_json<std::map, std::vector, http::SecretString, bool, std::int64_t, std::uint64_t,
                                      double, http::ZeroingAllocator>;
using VolarinHelper::Device;
namespace Toolkit = VolarinHelper::Toolkit;

constexpr std::size_t area_size = 7;
// One page of the hexdump, and the most one request writes: a page edited in place.
constexpr std::int32_t memory_page_limit = 4096;
// A viewer's request waits this long for a new frame before it is answered with none.
constexpr std::chrono::milliseconds frame_wait{1500};
// How long an auto-capture waits for the finger: the person is at the scanner, looking at the page.
constexpr std::chrono::seconds finger_wait{10};

// A request the server cannot take as things stand (409) or cannot carry out (404, 422, 500),
// with a message for the page.
class RouteError : public std::runtime_error {
public:
    RouteError(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    [[nodiscard]] int status() const noexcept { return m_status; }

private:
    int m_status;
};

void send_json(Response& response, const json& body, int status = 200)
{
    response.status = status;
    // Text from a request may not be UTF-8; it is shown replaced rather than failing the answer.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_error(Response& response, int status, const std::string& message, std::optional<std::int32_t> code = {})
{
    json error = {{"message", message}};
    if (code) {
        error["code"] = *code;
    }
    send_json(response, {{"error", error}}, status);
}

// Every failure becomes a JSON error the page can show: the scanner's with its code (502, the
// scanner being the server's upstream), bad input as 400.
template <typename Handler>
http::Handler guarded(Handler handler)
{
    return [handler](const Request& request, Response& response) {
        try {
            handler(request, response);
        } catch (const RouteError& error) {
            send_error(response, error.status(), error.what());
        } catch (const VolarinHelper::VolarinException& error) {
            send_error(response, 502, error.what(), error.get_ErrorCode());
        } catch (const ToolError& error) {
            send_error(response, error.code() == ExitCode::usage ? 400 : 502, error.what());
        } catch (const VolarinHelper::ArgumentException& error) {
            send_error(response, 400, error.what());
        } catch (const Toolkit::TimeoutException& error) {
            send_error(response, 408, error.what());
        } catch (const Toolkit::OperationCanceledException&) {
            send_error(response, 503, "the server is stopping");
        } catch (const VolarinHelper::Exception& error) {
            send_error(response, 502, error.what());
        } catch (const BodyJson::exception&) {
            // The JSON library's messages quote the input, which may hold a code.
            send_error(response, 400, "the request body is not valid JSON, or a number in it is out of range");
        } catch (const std::future_error&) {
            send_error(response, 503, "the server is stopping");
        } catch (const std::exception&) {
            // What a library says is not for the client: it may tell about this process.
            send_error(response, 500, "the server failed to answer this request");
        }
    };
}

BodyJson body_of(const Request& request)
{
    // Without exceptions: the JSON library's parse error would carry a copy of the input.
    BodyJson body = BodyJson::parse(request.body, nullptr, false);
    if (body.is_discarded()) {
        throw usage_error("the request body is not valid JSON");
    }
    if (!body.is_object()) {
        throw usage_error("the request body must be a JSON object");
    }
    return body;
}

const BodyJson* member(const BodyJson& body, const char* key)
{
    const auto found = body.find(key);
    return found == body.end() ? nullptr : &*found;
}

std::string_view text_field(const BodyJson& body, const char* key)
{
    const BodyJson* value = member(body, key);
    if (value == nullptr || !value->is_string()) {
        throw usage_error(std::string(key) + " must be given as a string");
    }
    return value->get_ref<const http::SecretString&>();
}

std::optional<bool> optional_flag(const BodyJson& body, const char* key)
{
    const BodyJson* value = member(body, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throw usage_error(std::string(key) + " must be true or false");
    }
    return value->get<bool>();
}

std::int32_t number_field(const BodyJson& body, const char* key, std::int32_t low, std::int32_t high)
{
    const BodyJson* value = member(body, key);
    if (value == nullptr || !value->is_number_integer() || value->get<std::int64_t>() < low ||
        value->get<std::int64_t>() > high) {
        throw usage_error(std::string(key) + " must be a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high));
    }
    return static_cast<std::int32_t>(value->get<std::int64_t>());
}

// Zeroed before it is freed, so that no copy of a code outlives the request in this process.
class SecretBytes {
public:
    explicit SecretBytes(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    SecretBytes(SecretBytes&&) noexcept = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes& operator=(SecretBytes&&) = delete;
    ~SecretBytes()
    {
        volatile std::uint8_t* byte = m_bytes.data();
        for (std::size_t i = 0; i < m_bytes.size(); ++i) {
            byte[i] = 0;
        }
    }

    [[nodiscard]] std::span<const std::uint8_t> get() const noexcept { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// An authorization code from the body; messages about it never quote it.
SecretBytes code_field(BodyJson& body, const char* key)
{
    SecretBytes code(parse_hex_of_size(key, text_field(body, key), area_size, Quote::nothing));
    http::SecretString& text = body[key].get_ref<http::SecretString&>();
    std::fill(text.begin(), text.end(), '\0');
    return code;
}

// One part of the tool's description of the scanner, as the page gets it.
json described(void (*part)(Report&, Device&), const char* key, Device& device)
{
    Report report(Format::json);
    part(report, device);
    return json(report.object().at(key));
}

VolarinHelper::DiodesStatus diode_field(const BodyJson& body, const char* key)
{
    return parse_choice<VolarinHelper::DiodesStatus>(key, text_field(body, key),
                                                     {{"off", VolarinHelper::DiodesStatus::turn_off},
                                                      {"blink", VolarinHelper::DiodesStatus::turn_on_period},
                                                      {"on", VolarinHelper::DiodesStatus::turn_on_permanent}});
}

void check_range(Device& device, std::int32_t offset, std::int64_t count)
{
    const std::int32_t size = device.get_MemorySize();
    if (offset + count > size) {
        throw usage_error("offset " + std::to_string(offset) + " and count " + std::to_string(count) +
                          " reach past the end of the memory of " + std::to_string(size) + " bytes");
    }
}

std::int32_t query_number(const Request& request, const char* key, std::int32_t low, std::int32_t high)
{
    if (request.query_count(key) != 1) {
        throw usage_error(std::string(key) + " must be given once");
    }
    return parse_integer_in(key, request.query_value(key), low, high);
}

std::string_view content_type_for(std::string_view name)
{
    if (name.ends_with(".html")) {
        return "text/html; charset=utf-8";
    }
    if (name.ends_with(".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (name.ends_with(".css")) {
        return "text/css; charset=utf-8";
    }
    return "application/octet-stream";
}

void send_asset(Response& response, const WebAsset& asset)
{
    response.set_content(std::string_view(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size()),
                         content_type_for(asset.name));
}

} // namespace

std::vector<std::pair<std::string, std::string>> security_headers()
{
    return {
        {"Cache-Control", "no-store"},
        {"Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: "
                                    "data:; connect-src 'self'; form-action 'none'; frame-ancestors 'none'; "
                                    "base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    };
}

std::optional<Response> ServeApi::refusal(const Request& request) const
{
    const std::optional<Refusal> refusal = m_access.check(request);
    if (!refusal) {
        return std::nullopt;
    }
    Response response;
    send_error(response, refusal->status, refusal->message);
    return response;
}

void ServeApi::install(http::Routes& routes)
{
    routes.otherwise([](int status, Response& response) {
        send_error(response, status, status == 404 ? "no such page" : "that page does not take this method");
    });
    install_pages(routes);
    install_device(routes);
    install_captures(routes);
    install_memory(routes);
    install_recognition(routes);
}

void ServeApi::install_pages(http::Routes& routes)
{
    for (const WebAsset& asset : web_assets()) {
        const bool index = asset.name == "index.html";
        // The name as a pattern, its dots meaning dots.
        routes.get(index ? "/" : "/" + std::regex_replace(std::string(asset.name), std::regex(R"(\.)"), R"(\.)"),
                   [this, &asset, index](const Request& request, Response& response) {
                       // The token leaves the address bar at once, so that it is not bookmarked or shared.
                       if (index && m_access.token_in_query(request)) {
                           response.set_header("Set-Cookie", m_access.cookie());
                           response.set_redirect("/", 303);
                           return;
                       }
                       send_asset(response, asset);
                   });
    }
}

void ServeApi::install_device(http::Routes& routes)
{
    routes.get("/api/state", guarded([this](const Request&, Response& response) {
                   send_json(response, m_worker.run([](Device& device) {
                       Report report(Format::json);
                       describe_scanner(report, device);
                       return json(report.object());
                   }));
               }));

    routes.post("/api/options", guarded([this](const Request& request, Response& response) {
                    const BodyJson body = body_of(request);
                    const std::optional<bool> fake = optional_flag(body, "detect_fake_finger");
                    const std::optional<bool> fast = optional_flag(body, "fast_finger_detect_method");
                    const std::optional<bool> long_image = optional_flag(body, "receive_long_image");
                    send_json(response, m_worker.run([&](Device& device) {
                        if (fake) {
                            device.set_DetectFakeFinger(*fake);
                        }
                        if (fast) {
                            device.set_FastFingerDetectMethod(*fast);
                        }
                        if (long_image) {
                            device.set_ReceiveLongImage(*long_image);
                        }
                        return described(report_options, "options", device);
                    }));
                }));

    routes.post("/api/diodes", guarded([this](const Request& request, Response& response) {
                    const BodyJson body = body_of(request);
                    const VolarinHelper::DiodesStatus green = diode_field(body, "green");
                    const VolarinHelper::DiodesStatus red = diode_field(body, "red");
                    send_json(response, m_worker.run([&](Device& device) {
                        device.SetDiodesStatus(green, red);
                        return described(report_diodes, "diodes", device);
                    }));
                }));

    routes.get("/api/frame", guarded([this](const Request& request, Response& response) {
                   const std::uint64_t after = request.query_count("after") > 0
                                                   ? static_cast<std::uint64_t>(query_number(
                                                         request, "after", 0, std::numeric_limits<std::int32_t>::max()))
                                                   : 0;
                   const LiveFrame frame = m_worker.next_frame(after, frame_wait);
                   response.set_header("X-Frame-Sequence", std::to_string(frame.sequence));
                   if (frame.sequence <= after) {
                       response.status = 204;
                       return;
                   }
                   if (frame.error) {
                       send_json(response,
                                 {{"sequence", frame.sequence},
                                  {"error", {{"message", frame.error->message}, {"code", frame.error->code}}}},
                                 503);
                       return;
                   }
                   response.set_header("X-Frame-Finger", frame.finger_present ? "1" : "0");
                   response.set_header("X-Frame-Captured-At", std::to_string(frame.captured_at_ms));
                   response.set_header("X-Frame-Rate", std::to_string(frame.frames_per_second));
                   response.set_content(
                       std::string_view(reinterpret_cast<const char*>(frame.png->data()), frame.png->size()),
                       "image/png");
               }));

    routes.get("/api/status", guarded([this](const Request&, Response& response) {
                   send_json(response, {{"live", m_worker.live()}, {"frames", m_worker.frames_captured()}});
               }));
}

Toolkit::AutoCaptureOptions ServeApi::page_capture()
{
    Toolkit::AutoCaptureOptions options;
    options.Timeout = finger_wait;
    options.Stop = m_worker.stop_token();
    // Each attempt shows in the live picture, so that the person sees what is wrong.
    options.Progress = [this](const Toolkit::CaptureAttempt& attempt) { m_worker.show(attempt.Image, true); };
    return options;
}

json ServeApi::keep(Capture capture)
{
    const Toolkit::Quality& quality = capture.quality;
    json description = {
        {"kind", capture.kind},
        {"dose", capture.dose},
        {"attempts", capture.attempts},
        {"width", capture.image.Width},
        {"height", capture.image.Height},
        {"quality",
         {{"score", quality.Score},
          {"feedback", Toolkit::DescribeFeedback(quality.Feedback)},
          {"accepted", quality.Score >= Toolkit::AcceptQuality},
          {"contact_area", quality.ContactArea},
          {"contact_area_mm2", quality.ContactAreaMm2},
          {"minutiae", quality.MinutiaeCount},
          {"ridge_reliability", quality.RidgeReliability},
          {"contrast", quality.Contrast},
          {"orientation_certainty", quality.OrientationCertainty},
          {"ridge_clarity", quality.RidgeClarity},
          {"ridge_frequency", quality.RidgeFrequency}}},
    };
    const std::lock_guard lock(m_capture_mutex);
    capture.id = m_capture.id + 1;
    m_capture = std::move(capture);
    description["id"] = m_capture.id;
    return description;
}

void ServeApi::install_captures(http::Routes& routes)
{
    routes.post("/api/capture", guarded([this](const Request& request, Response& response) {
                    const BodyJson body = body_of(request);
                    const std::string kind(text_field(body, "kind"));
                    if (kind != "image" && kind != "dark" && kind != "frame") {
                        throw usage_error("kind must be image, dark or frame");
                    }
                    Capture capture;
                    capture.kind = kind;
                    capture.dose = kind == "image" ? number_field(body, "dose", 1, 7) : 0;
                    capture.image = m_worker.run([&](Device& device) {
                        return kind == "image"  ? Toolkit::CaptureImage(device, capture.dose)
                               : kind == "dark" ? Toolkit::CaptureDarkImage(device)
                                                : Toolkit::CaptureFrame(device);
                    });
                    // Judged off the device's thread, which goes back to the live picture meanwhile.
                    capture.quality = Toolkit::AssessQuality(capture.image);
                    send_json(response, keep(std::move(capture)));
                }));

    routes.post("/api/auto-capture", guarded([this](const Request& request, Response& response) {
                    const BodyJson body = body_of(request);
                    Toolkit::AutoCaptureOptions options = page_capture();
                    options.MinQuality = number_field(body, "min_quality", 0, 100);
                    options.MaxAttempts = number_field(body, "attempts", 1, 20);
                    options.InitialDose = number_field(body, "dose", 1, 7);
                    Toolkit::CaptureResult result =
                        m_worker.run([&](Device& device) { return Toolkit::AutoCapture(device, options); });
                    Capture capture{
                        0, "auto", result.Dose, result.Attempts, std::move(result.Image), std::move(result.Quality)};
                    json description = keep(std::move(capture));
                    description["accepted"] = result.Accepted;
                    description["min_quality"] = options.MinQuality;
                    send_json(response, description);
                }));

    routes.get(
        R"(/api/captures/(\d{1,18})(\.png|\.pgm|\.wsq|\.iso|/map\.png))",
        guarded([this](const Request& request, Response& response) {
            const std::uint64_t id = std::stoull(request.matches[1].str());
            const std::string what = request.matches[2].str();
            Capture capture;
            {
                const std::lock_guard lock(m_capture_mutex);
                if (m_capture.id != id || id == 0) {
                    send_error(response, 404, "that capture is gone: a newer one replaced it");
                    return;
                }
                capture = m_capture;
            }
            std::string type = "image/png";
            VolarinHelper::ByteArray file;
            if (what == "/map.png") {
                file =
                    Toolkit::EncodePng(Toolkit::QualityMap(capture.quality, capture.image.Width, capture.image.Height));
            } else if (what == ".png") {
                file = Toolkit::EncodePng(capture.image);
            } else if (what == ".pgm") {
                file = Toolkit::EncodePgm(capture.image);
                type = "image/x-portable-graymap";
            } else if (what == ".wsq") {
                file = Toolkit::EncodeWsq(capture.image);
                type = "image/x-wsq";
            } else {
                Toolkit::IsoRecordOptions iso;
                iso.Quality = capture.quality.Score;
                file = Toolkit::EncodeIso19794_4(capture.image, iso);
                type = "application/octet-stream";
            }
            if (request.query_count("download") > 0) {
                const std::string name = "capture-" + std::to_string(id) + (what == "/map.png" ? "-map.png" : what);
                response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
            }
            response.set_content(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), type);
        }));
}

void ServeApi::install_memory(http::Routes& routes)
{
    constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();

    routes.get("/api/memory", guarded([this](const Request& request, Response& response) {
                   const std::int32_t offset = query_number(request, "offset", 0, largest);
                   const std::int32_t count = query_number(request, "count", 1, memory_page_limit);
                   send_json(response, m_worker.run([&](Device& device) {
                       check_range(device, offset, count);
                       return json{{"offset", offset},
                                   {"count", count},
                                   {"size", device.get_MemorySize()},
                                   {"data", to_hex(device.RestoreMemory(offset, count))}};
                   }));
               }));

    routes.post("/api/memory", guarded([this](const Request& request, Response& response) {
                    const BodyJson body = body_of(request);
                    const std::int32_t offset = number_field(body, "offset", 0, largest);
                    const std::vector<std::uint8_t> data = parse_hex("data", text_field(body, "data"));
                    if (data.empty() || data.size() > static_cast<std::size_t>(memory_page_limit)) {
                        throw usage_error("data must be 1 to " + std::to_string(memory_page_limit) + " bytes");
                    }
                    const auto count = static_cast<std::int32_t>(data.size());
                    m_worker.run([&](Device& device) {
                        check_range(device, offset, count);
                        device.SaveMemory(data, offset, count);
                    });
                    send_json(response, {{"offset", offset}, {"written", count}});
                }));

    routes.get(
        "/api/bytes", guarded([this](const Request&, Response& response) {
            send_json(response, {{"data", to_hex(m_worker.run([](Device& device) { return device.RestoreBytes(); }))}});
        }));

    routes.post("/api/bytes", guarded([this](const Request& request, Response& response) {
                    const BodyJson body = body_of(request);
                    const std::vector<std::uint8_t> data =
                        parse_hex_of_size("data", text_field(body, "data"), area_size);
                    m_worker.run([&](Device& device) { device.SaveBytes(data); });
                    send_json(response, {{"written", data.size()}});
                }));

    // The protected area: the code comes in the body only, and is neither echoed nor kept.
    routes.post("/api/secret/read", guarded([this](const Request& request, Response& response) {
                    BodyJson body = body_of(request);
                    const SecretBytes code = code_field(body, "code");
                    const VolarinHelper::ByteArray data =
                        m_worker.run([&](Device& device) { return device.RestoreSecretBytes(code.get()); });
                    send_json(response, {{"data", to_hex(data)}});
                }));

    routes.post("/api/secret/write", guarded([this](const Request& request, Response& response) {
                    BodyJson body = body_of(request);
                    const SecretBytes code = code_field(body, "code");
                    const std::vector<std::uint8_t> data =
                        parse_hex_of_size("data", text_field(body, "data"), area_size);
                    m_worker.run([&](Device& device) { device.SaveSecretBytes(code.get(), data); });
                    send_json(response, {{"written", data.size()}});
                }));

    routes.post("/api/secret/code", guarded([this](const Request& request, Response& response) {
                    BodyJson body = body_of(request);
                    const SecretBytes current = code_field(body, "code");
                    const SecretBytes wanted = code_field(body, "new_code");
                    m_worker.run([&](Device& device) {
                        // The scanner takes a new code without the old one; reading the area with the
                        // current code first makes sure that only who knows it can change it.
                        (void)device.RestoreSecretBytes(current.get());
                        device.SetAuthorizationCode(wanted.get());
                    });
                    send_json(response, {{"code_changed", true}});
                }));
}

namespace {

const char* const no_gallery = "no gallery: start volarin serve with --gallery DIR to enrol, verify and identify";

const char* stage_name(Toolkit::EnrolStage stage)
{
    switch (stage) {
    case Toolkit::EnrolStage::Capture:
        return "capture";
    case Toolkit::EnrolStage::Quality:
        return "quality";
    case Toolkit::EnrolStage::Lift:
        return "lift";
    case Toolkit::EnrolStage::Refused:
        return "refused";
    case Toolkit::EnrolStage::Accepted:
        break;
    }
    return "accepted";
}

// A name as the gallery takes it: its checks, and its words for a name it refuses (400).
std::string name_field(const BodyJson& body)
{
    std::string name(text_field(body, "name"));
    (void)Toolkit::Gallery::FileNameFor(name);
    return name;
}

RouteError enrolled_already(const std::string& name)
{
    return {409, "the gallery holds '" + name + "' already; remove it first (volarin gallery remove)"};
}

void save_gallery(const Toolkit::Gallery& gallery, const std::string& folder)
{
    try {
        gallery.Save(platform::path_of(folder));
    } catch (const std::filesystem::filesystem_error& error) {
        throw RouteError(500, "cannot write the gallery's folder " + folder + ": " + error.code().message());
    }
}

// The probe of a verification or an identification, kept with its minutiae drawn for the page.
json kept_probe(PictureShelf& pictures, Toolkit::Image probe, Toolkit::Template minutiae)
{
    const std::size_t count = minutiae.Minutiae.size();
    return {{"minutiae", count}, {"picture", pictures.add(std::move(probe), std::move(minutiae.Minutiae))}};
}

} // namespace

const std::string& ServeApi::gallery_folder() const
{
    if (!m_gallery) {
        throw RouteError(409, no_gallery);
    }
    return *m_gallery;
}

void ServeApi::install_recognition(http::Routes& routes)
{
    // A folder that is not there yet is an empty gallery, which the first enrolment creates.
    const auto read_gallery = [this] {
        const std::string& folder = gallery_folder();
        const std::lock_guard lock(m_gallery_mutex);
        return load_gallery(folder, true);
    };

    routes.get("/api/gallery", guarded([this, read_gallery](const Request&, Response& response) {
                   const Toolkit::Gallery gallery = read_gallery();
                   json names = json::array();
                   for (const std::string& name : gallery.Names()) {
                       names.push_back({{"name", name}, {"views", gallery.Views(name).size()}});
                   }
                   send_json(response, {{"folder", gallery_folder()}, {"names", names}});
               }));

    routes.post("/api/enrol", guarded([this, read_gallery](const Request& request, Response& response) {
                    const std::string& folder = gallery_folder();
                    const BodyJson body = body_of(request);
                    const std::string name = name_field(body);
                    Toolkit::EnrolOptions options;
                    options.Captures =
                        number_field(body, "captures", 1, static_cast<std::int32_t>(Toolkit::MaxGalleryViews));
                    if (read_gallery().Contains(name)) {
                        throw enrolled_already(name);
                    }
                    const std::unique_ptr<EnrolmentLog::Run> run = m_enrolment.begin();
                    if (!run) {
                        throw RouteError(409, "an enrolment is running already: stop it, or wait for it to end");
                    }
                    const double threshold = Toolkit::ThresholdForFalseMatchRate(options.FalseMatchRate);
                    options.Capture = page_capture();
                    options.Stop = run->stop_token();
                    // The current capture's newest attempt: the one its verdict is about.
                    Toolkit::Image attempt;
                    options.Progress = [&](const Toolkit::EnrolProgress& progress) {
                        json event = {{"stage", stage_name(progress.Stage)},
                                      {"capture", progress.Capture},
                                      {"captures", progress.Captures},
                                      {"retries_left", progress.RetriesLeft},
                                      {"line", enrolment_stage_line(progress)}};
                        if (progress.Attempt != nullptr) {
                            attempt = progress.Attempt->Image;
                            event["attempt"] = progress.Attempt->Attempt;
                            event["quality"] = progress.Attempt->Quality.Score;
                            event["feedback"] = Toolkit::DescribeFeedback(progress.Attempt->Quality.Feedback);
                            event["picture"] = m_pictures.add(attempt);
                        }
                        if (progress.Stage == Toolkit::EnrolStage::Refused) {
                            event["refusal"] =
                                progress.Refusal == Toolkit::EnrolRefusal::Mismatch ? "mismatch" : "low_quality";
                        }
                        if (progress.Minutiae != nullptr) {
                            event["minutiae"] = progress.Minutiae->Minutiae.size();
                            event["picture"] = m_pictures.add(attempt, progress.Minutiae->Minutiae);
                            if (progress.Capture > 1) {
                                event["score"] = progress.Score;
                                event["threshold"] = threshold;
                            }
                        }
                        run->record(std::move(event));
                    };
                    Toolkit::Enrolment enrolment;
                    try {
                        enrolment = m_worker.run([&](Device& device) { return Toolkit::Enrol(device, options); });
                    } catch (const Toolkit::OperationCanceledException&) {
                        if (run->stop_token().stop_requested()) {
                            throw RouteError(409, "the enrolment was stopped; nothing was saved");
                        }
                        throw;
                    } catch (const Toolkit::EnrolmentFailedException& error) {
                        throw RouteError(422, std::string("the enrolment failed: ") + error.what());
                    }
                    {
                        const std::lock_guard lock(m_gallery_mutex);
                        Toolkit::Gallery gallery = load_gallery(folder, true);
                        // Enrolled meanwhile from the command line, say: that enrolment stays.
                        if (gallery.Contains(name)) {
                            throw enrolled_already(name);
                        }
                        for (const Toolkit::Template& view : enrolment.Templates) {
                            gallery.Add(name, view);
                        }
                        save_gallery(gallery, folder);
                    }
                    send_json(response, {{"name", name},
                                         {"captures", enrolment.Templates.size()},
                                         {"refused", enrolment.Refused},
                                         {"file", Toolkit::Gallery::FileNameFor(name)}});
                }));

    routes.get("/api/enrol/progress", guarded([this](const Request& request, Response& response) {
                   (void)gallery_folder();
                   const std::uint64_t after = request.query_count("after") > 0
                                                   ? static_cast<std::uint64_t>(query_number(
                                                         request, "after", 0, std::numeric_limits<std::int32_t>::max()))
                                                   : 0;
                   const EnrolmentLog::Update update = m_enrolment.next(after, frame_wait);
                   send_json(response,
                             {{"sequence", update.sequence}, {"running", update.running}, {"events", update.events}});
               }));

    routes.post("/api/enrol/stop", guarded([this](const Request& request, Response& response) {
                    (void)gallery_folder();
                    (void)body_of(request);
                    if (!m_enrolment.stop()) {
                        throw RouteError(409, "no enrolment is running");
                    }
                    send_json(response, {{"stopping", true}});
                }));

    routes.post("/api/verify", guarded([this, read_gallery](const Request& request, Response& response) {
                    const Toolkit::Gallery gallery = read_gallery();
                    const std::string name = name_field(body_of(request));
                    if (!gallery.Contains(name)) {
                        throw RouteError(404, "the gallery holds no name '" + name + "'");
                    }
                    const Toolkit::Enrolment enrolment{gallery.Views(name), {}, 0};
                    Toolkit::RecognitionOptions options;
                    options.Capture = page_capture();
                    Toolkit::Verification verification =
                        m_worker.run([&](Device& device) { return Toolkit::Verify(device, enrolment, options); });
                    json answer = {{"name", name},
                                   {"match", verification.Match},
                                   {"score", verification.Score},
                                   {"threshold", verification.Threshold}};
                    answer.update(
                        kept_probe(m_pictures, std::move(verification.Probe), std::move(verification.Minutiae)));
                    send_json(response, answer);
                }));

    routes.post(
        "/api/identify", guarded([this, read_gallery](const Request& request, Response& response) {
            const Toolkit::Gallery gallery = read_gallery();
            (void)body_of(request);
            if (gallery.Count() == 0) {
                throw RouteError(409, empty_gallery_refusal);
            }
            Toolkit::RecognitionOptions options;
            options.Capture = page_capture();
            Toolkit::Identification identification =
                m_worker.run([&](Device& device) { return Toolkit::Identify(device, gallery, options); });
            json candidates = json::array();
            for (const Toolkit::Candidate& candidate : identification.Candidates) {
                candidates.push_back({{"name", candidate.Name}, {"score", candidate.Score}});
            }
            json answer = {
                {"threshold", identification.Threshold}, {"searched", gallery.Count()}, {"candidates", candidates}};
            answer.update(kept_probe(m_pictures, std::move(identification.Probe), std::move(identification.Minutiae)));
            send_json(response, answer);
        }));

    routes.get(R"(/api/pictures/(\d{1,18})\.png)", guarded([this](const Request& request, Response& response) {
                   const std::optional<VolarinHelper::ByteArray> png =
                       m_pictures.png(std::stoull(request.matches[1].str()));
                   if (!png) {
                       send_error(response, 404, "that picture is gone: newer ones replaced it");
                       return;
                   }
                   response.set_content(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()),
                                        "image/png");
               }));
}

} // namespace volarin
