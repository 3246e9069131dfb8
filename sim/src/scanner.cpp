// The scanner library's functions, behaving as one self-consistent scanner per connected
// interface.
#include "call.hpp"
#include "print.hpp"

#include <algorithm>
#include <cstring>

namespace vlxsim {

namespace {

constexpr std::size_t area_size = 7;
constexpr std::uint32_t version_record_size = sizeof(__VLXSCAN_VERSION_INFO);
constexpr std::uint32_t device_record_size = sizeof(__VLXSCAN_DEVICE_INFO);

// Compares every byte whatever the first difference, so the time taken tells nothing about
// how much of a guessed code was right.
bool same_code(const SevenBytes& stored, const void* given)
{
    const auto* bytes = static_cast<const std::uint8_t*>(given);
    std::uint8_t difference = 0;
    for (std::size_t index = 0; index < area_size; ++index) {
        difference = static_cast<std::uint8_t>(difference | (stored[index] ^ bytes[index]));
    }
    return difference == 0;
}

void store_seven(SevenBytes& area, const void* source)
{
    std::memcpy(area.data(), source, area_size);
}

void load_seven(const SevenBytes& area, void* target)
{
    std::memcpy(target, area.data(), area_size);
}

// Stores the seven bytes the caller handed in as one area of the handle's scanner.
std::int32_t store_area(Call& call, const void* source, SevenBytes ScannerState::*area)
{
    call.record_input(source, area_size);
    return call.on_device([&](const Session& session) {
        if (source == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        return call.simulator().update([&](PersistentState& state) {
            store_seven(call.simulator().scanner(state, session.interface_number).*area, source);
            return success;
        });
    });
}

bool within_memory(std::int32_t offset, std::int32_t count, std::int32_t size)
{
    return offset >= 0 && count >= 0 && static_cast<std::int64_t>(offset) + count <= size;
}

// The outcome of a memory transfer settled before a byte moves: a refusal, or success in fast
// mode, which keeps the checks and skips the copy, the simulator's own work. None: copy.
std::optional<Error> settled_transfer(Simulator& simulator, const void* buffer, std::int32_t offset, std::int32_t count)
{
    if (buffer == nullptr && count > 0) {
        return VLXSIM_ERROR_INVALID_ARGUMENT;
    }
    if (!within_memory(offset, count, simulator.reported().memory_size)) {
        return VLXSIM_ERROR_OUT_OF_RANGE;
    }
    if (simulator.fast()) {
        return success;
    }
    return std::nullopt;
}

void* open_device(Call& call, std::optional<std::int32_t> interface_number)
{
    if (const auto code = call.scripted_failure()) {
        call.finish(0, *code);
        return nullptr;
    }
    Simulator& simulator = call.simulator();
    std::int32_t chosen = interface_number.value_or(0);
    Error error = success;
    if (!interface_number) {
        error = simulator.view([&](PersistentState& state) { chosen = state.base_interface; });
        // The caller named no interface: a base interface out of range simply has no scanner.
        if (error == success && !is_interface(chosen)) {
            error = VLXSIM_ERROR_NO_DEVICE;
        }
    }
    const void* handle = error == success ? simulator.open_session(chosen, error) : nullptr;
    call.finish(handle != nullptr ? 1 : 0, error == success ? std::nullopt : std::optional(error), handle);
    return const_cast<void*>(handle);
}

Error scanner_options(Simulator& simulator, const Session& session, std::uint32_t& options)
{
    if (simulator.fast()) {
        options = simulator.scanner(simulator.cached_state(), session.interface_number).options;
        return success;
    }
    return simulator.view(
        [&](PersistentState& state) { options = simulator.scanner(state, session.interface_number).options; });
}

// Draws a capture into `buffer`, or serves the next replayed picture.
void draw_capture(Simulator& simulator, print::Kind kind, std::int32_t dose, bool present, void* buffer)
{
    const Reported& reported = simulator.reported();
    std::int64_t count = reported.image_size.nImageSize;
    if (reported.capture_limit >= 0) {
        count = std::min<std::int64_t>(count, reported.capture_limit);
    }
    if (count <= 0) {
        return;
    }
    print::CaptureRequest request;
    request.kind = kind;
    request.identity = simulator.finger_identity();
    request.finger_present = present;
    request.seed = reported.seed;
    request.impressions =
        reported.impressions == VLXSIM_IMPRESSIONS_HARD ? print::Impressions::hard : print::Impressions::normal;
    request.index = simulator.next_capture_index();
    if (kind == print::Kind::image) {
        request.dose = dose;
    }
    request.width = reported.image_size.nWidth;
    request.height = reported.image_size.nHeight;
    auto* const out = static_cast<std::uint8_t*>(buffer);
    const auto size = static_cast<std::size_t>(count);
    const Picture* const replayed = present && kind != print::Kind::dark ? simulator.next_replayed() : nullptr;
    if (replayed != nullptr) {
        // The recorded pixels as they are, on the empty sensor's background.
        request.finger_present = false;
        print::render(request, out, size);
        place_picture(*replayed, request.width, request.height, out, size);
        return;
    }
    if (kind != print::Kind::dark) {
        request.condition = simulator.next_condition();
        simulator.set_truth(&request);
    }
    print::render(request, out, size);
}

Error capture(Simulator& simulator, const Session& session, print::Kind kind, std::int32_t dose, void* buffer)
{
    if (kind != print::Kind::dark) {
        simulator.set_truth(nullptr);
    }
    if (buffer == nullptr || (kind == print::Kind::image && (dose < 1 || dose > 7))) {
        return VLXSIM_ERROR_INVALID_ARGUMENT;
    }
    const bool present = simulator.finger_present(session);
    if (present && simulator.reported().fake_finger && kind != print::Kind::dark) {
        std::uint32_t options = 0;
        if (const Error error = scanner_options(simulator, session, options); error != success) {
            return error;
        }
        if ((options & VLXSIM_OPTION_DETECT_FAKE_FINGER) != 0) {
            return VLXSIM_ERROR_FAKE_FINGER;
        }
    }
    if (!simulator.fast()) {
        draw_capture(simulator, kind, dose, present, buffer);
    }
    // Held from the end of the capture, since a finger's first picture takes a while to draw.
    if (present && kind != print::Kind::dark) {
        simulator.finger_captured();
    }
    return success;
}

// The serial number when none is set: a fixed prefix and the interface number.
std::array<std::uint8_t, 8> serial_number(const Reported& reported, std::int32_t interface_number)
{
    if (reported.serial) {
        return *reported.serial;
    }
    return {'V', 'X', 'S', 'I', 'M', 0, 0, static_cast<std::uint8_t>(interface_number)};
}

} // namespace

} // namespace vlxsim

using vlxsim::Call;
using vlxsim::Error;
using vlxsim::Function;
using vlxsim::PersistentState;
using vlxsim::Session;
using vlxsim::success;

extern "C" {

void* VLXAPI vlxScanOpenDevice(void)
{
    Call call(Function::vlxScanOpenDevice, nullptr);
    return vlxsim::open_device(call, std::nullopt);
}

void* VLXAPI vlxScanOpenDeviceOnInterface(int32_t interfaceNumber)
{
    Call call(Function::vlxScanOpenDeviceOnInterface, nullptr, {interfaceNumber});
    return vlxsim::open_device(call, interfaceNumber);
}

void VLXAPI vlxScanCloseDevice(void* handle)
{
    Call call(Function::vlxScanCloseDevice, handle);
    if (const auto code = call.scripted_failure()) {
        call.fail(*code);
        return;
    }
    call.status(call.simulator().close_session(handle) ? success : VLXSIM_ERROR_INVALID_HANDLE);
}

int32_t VLXAPI vlxScanGetImageSize(void* handle, __VLXSCAN_IMAGE_SIZE* size)
{
    Call call(Function::vlxScanGetImageSize, handle, {}, {size});
    return call.on_device([&](const Session&) {
        if (size == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        *size = call.simulator().reported().image_size;
        return success;
    });
}

int32_t VLXAPI vlxScanGetImage2(void* handle, int32_t dose, void* buffer)
{
    Call call(Function::vlxScanGetImage2, handle, {dose}, {buffer});
    return call.on_device([&](const Session& session) {
        return vlxsim::capture(call.simulator(), session, vlxsim::print::Kind::image, dose, buffer);
    });
}

int32_t VLXAPI vlxScanGetDarkImage(void* handle, void* buffer)
{
    Call call(Function::vlxScanGetDarkImage, handle, {}, {buffer});
    return call.on_device([&](const Session& session) {
        return vlxsim::capture(call.simulator(), session, vlxsim::print::Kind::dark, 0, buffer);
    });
}

int32_t VLXAPI vlxScanGetFrame(void* handle, void* buffer, __VLXSCAN_FRAME_PARAMETERS* parameters)
{
    Call call(Function::vlxScanGetFrame, handle, {}, {buffer, parameters});
    return call.on_device([&](const Session& session) {
        return vlxsim::capture(call.simulator(), session, vlxsim::print::Kind::frame, 0, buffer);
    });
}

int32_t VLXAPI vlxScanGetOptions(void* handle, uint32_t* options)
{
    Call call(Function::vlxScanGetOptions, handle, {}, {options});
    return call.on_device([&](const Session& session) {
        if (options == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        return vlxsim::scanner_options(call.simulator(), session, *options);
    });
}

int32_t VLXAPI vlxScanSetOptions(void* handle, uint32_t mask, uint32_t flags)
{
    Call call(Function::vlxScanSetOptions, handle, {mask, flags});
    return call.on_device([&](const Session& session) {
        return call.simulator().update([&](PersistentState& state) {
            std::uint32_t& options = call.simulator().scanner(state, session.interface_number).options;
            options = (options & ~mask) | (flags & mask);
            return success;
        });
    });
}

int32_t VLXAPI vlxScanIsFingerPresent(void* handle, __VLXSCAN_FRAME_PARAMETERS* parameters)
{
    Call call(Function::vlxScanIsFingerPresent, handle, {}, {parameters});
    return call.ask_device([&](const Session& session) { return call.simulator().finger_present(session); });
}

int32_t VLXAPI vlxScanGetVersion(void* handle, __VLXSCAN_VERSION_INFO* version)
{
    Call call(Function::vlxScanGetVersion, handle, {}, {version});
    call.record_input(version, sizeof *version);
    return call.on_device([&](const Session&) {
        if (version == nullptr || version->dwVersionInfoSize < vlxsim::version_record_size) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        const auto& words = call.simulator().reported().version;
        std::copy_n(words.begin(), 4, version->wAPI);
        std::copy_n(words.begin() + 4, 4, version->wHardware);
        std::copy_n(words.begin() + 8, 4, version->wFirmware);
        return success;
    });
}

int32_t VLXAPI vlxScanGetDeviceInfo(void* handle, __VLXSCAN_DEVICE_INFO* info)
{
    Call call(Function::vlxScanGetDeviceInfo, handle, {}, {info});
    call.record_input(info, sizeof *info);
    return call.on_device([&](const Session&) {
        if (info == nullptr || info->dwStructSize < vlxsim::device_record_size) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        // The caller's size field stays; everything after it is the scanner's.
        const auto& record = call.simulator().reported().device_info;
        std::memcpy(reinterpret_cast<std::uint8_t*>(info) + sizeof info->dwStructSize,
                    record.data() + sizeof info->dwStructSize, record.size() - sizeof info->dwStructSize);
        return success;
    });
}

int32_t VLXAPI vlxScanGetSerialNumber(void* handle, void* buffer8)
{
    Call call(Function::vlxScanGetSerialNumber, handle, {}, {buffer8});
    return call.on_device([&](const Session& session) {
        if (buffer8 == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        const auto serial = vlxsim::serial_number(call.simulator().reported(), session.interface_number);
        std::memcpy(buffer8, serial.data(), serial.size());
        return success;
    });
}

int32_t VLXAPI vlxScanGetDiodesStatus(void* handle, int32_t* green, int32_t* red)
{
    Call call(Function::vlxScanGetDiodesStatus, handle, {}, {green, red});
    return call.on_device([&](const Session& session) {
        if (green == nullptr || red == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        return call.simulator().view([&](PersistentState& state) {
            const vlxsim::ScannerState& scanner = call.simulator().scanner(state, session.interface_number);
            *green = scanner.green;
            *red = scanner.red;
        });
    });
}

int32_t VLXAPI vlxScanSetDiodesStatus(void* handle, uint8_t green, uint8_t red)
{
    Call call(Function::vlxScanSetDiodesStatus, handle, {green, red});
    return call.on_device([&](const Session& session) {
        return call.simulator().update([&](PersistentState& state) {
            vlxsim::ScannerState& scanner = call.simulator().scanner(state, session.interface_number);
            scanner.green = green;
            scanner.red = red;
            return success;
        });
    });
}

int32_t VLXAPI vlxScanGetInterfaces(__VLXSCAN_INTERFACES_LIST* list)
{
    Call call(Function::vlxScanGetInterfaces, nullptr, {}, {list});
    return call.without_device([&] {
        if (list == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        const auto& statuses = call.simulator().reported().interfaces;
        std::copy(statuses.begin(), statuses.end(), list->InterfaceStatus);
        return success;
    });
}

int32_t VLXAPI vlxGetBaseInterfaceNumber(void)
{
    Call call(Function::vlxGetBaseInterfaceNumber, nullptr);
    // This function's only way to report a failure is -1 and the last-error value.
    constexpr std::int32_t failed = -1;
    if (const auto code = call.scripted_failure()) {
        call.finish(failed, *code);
        return failed;
    }
    std::int32_t number = failed;
    const Error error = call.simulator().view([&](PersistentState& state) { number = state.base_interface; });
    call.finish(number, error == success ? std::nullopt : std::optional(error));
    return number;
}

int32_t VLXAPI vlxSetBaseInterface(int32_t interfaceNumber)
{
    Call call(Function::vlxSetBaseInterface, nullptr, {interfaceNumber});
    return call.without_device([&] {
        if (!vlxsim::is_interface(interfaceNumber)) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        return call.simulator().update([&](PersistentState& state) {
            state.base_interface = interfaceNumber;
            return success;
        });
    });
}

int32_t VLXAPI vlxSetLoggingFacilityLevel(uint32_t mask, uint32_t level, const char* fileName)
{
    Call call(Function::vlxSetLoggingFacilityLevel, nullptr, {mask, level}, {fileName});
    call.record_text(fileName);
    return call.without_device([&] {
        // A copy: the caller frees its name as soon as this returns.
        vlxsim::Logging& logging = call.simulator().logging();
        logging.given = true;
        logging.mask = mask;
        logging.level = level;
        logging.file_name = fileName == nullptr ? std::nullopt : std::optional<std::string>(fileName);
        return success;
    });
}

int32_t VLXAPI vlxScanGetExtMemorySize(void* handle, int32_t* size)
{
    Call call(Function::vlxScanGetExtMemorySize, handle, {}, {size});
    return call.on_device([&](const Session&) {
        if (size == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        *size = call.simulator().reported().memory_size;
        return success;
    });
}

int32_t VLXAPI vlxScanSave7Bytes(void* handle, const void* buffer7)
{
    Call call(Function::vlxScanSave7Bytes, handle, {}, {buffer7});
    return vlxsim::store_area(call, buffer7, &vlxsim::ScannerState::plain);
}

int32_t VLXAPI vlxScanRestore7Bytes(void* handle, void* buffer7)
{
    Call call(Function::vlxScanRestore7Bytes, handle, {}, {buffer7});
    return call.on_device([&](const Session& session) {
        if (buffer7 == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        return call.simulator().view([&](PersistentState& state) {
            vlxsim::load_seven(call.simulator().scanner(state, session.interface_number).plain, buffer7);
        });
    });
}

int32_t VLXAPI vlxScanSetNewAuthorizationCode(void* handle, const void* code7)
{
    Call call(Function::vlxScanSetNewAuthorizationCode, handle, {}, {code7});
    return vlxsim::store_area(call, code7, &vlxsim::ScannerState::code);
}

int32_t VLXAPI vlxScanSaveSecret7Bytes(void* handle, const void* code7, const void* buffer7)
{
    Call call(Function::vlxScanSaveSecret7Bytes, handle, {}, {code7, buffer7});
    call.record_input(code7, vlxsim::area_size);
    call.record_input(buffer7, vlxsim::area_size);
    return call.on_device([&](const Session& session) {
        if (code7 == nullptr || buffer7 == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        return call.simulator().update([&](PersistentState& state) {
            vlxsim::ScannerState& scanner = call.simulator().scanner(state, session.interface_number);
            if (!vlxsim::same_code(scanner.code, code7)) {
                return VLXSIM_ERROR_ACCESS_DENIED;
            }
            vlxsim::store_seven(scanner.secret, buffer7);
            return success;
        });
    });
}

int32_t VLXAPI vlxScanRestoreSecret7Bytes(void* handle, const void* code7, void* buffer7)
{
    Call call(Function::vlxScanRestoreSecret7Bytes, handle, {}, {code7, buffer7});
    call.record_input(code7, vlxsim::area_size);
    return call.on_device([&](const Session& session) {
        if (code7 == nullptr || buffer7 == nullptr) {
            return VLXSIM_ERROR_INVALID_ARGUMENT;
        }
        Error refused = success;
        const Error error = call.simulator().view([&](PersistentState& state) {
            const vlxsim::ScannerState& scanner = call.simulator().scanner(state, session.interface_number);
            if (vlxsim::same_code(scanner.code, code7)) {
                vlxsim::load_seven(scanner.secret, buffer7);
            } else {
                refused = VLXSIM_ERROR_ACCESS_DENIED;
            }
        });
        return error != success ? error : refused;
    });
}

int32_t VLXAPI vlxScanSaveExtMemory(void* handle, const void* buffer, int32_t offset, int32_t count)
{
    Call call(Function::vlxScanSaveExtMemory, handle, {offset, count}, {buffer});
    // Only a range the scanner would accept is read: the caller's buffer may be no longer.
    if (vlxsim::within_memory(offset, count, call.simulator().reported().memory_size)) {
        call.record_input(buffer, static_cast<std::size_t>(count));
    }
    return call.on_device([&](const Session& session) {
        if (const auto settled = vlxsim::settled_transfer(call.simulator(), buffer, offset, count)) {
            return *settled;
        }
        return call.simulator().update([&](PersistentState& state) {
            auto& memory = call.simulator().scanner(state, session.interface_number).memory;
            std::copy_n(static_cast<const std::uint8_t*>(buffer), count, memory.begin() + offset);
            return success;
        });
    });
}

int32_t VLXAPI vlxScanRestoreExtMemory(void* handle, void* buffer, int32_t offset, int32_t count)
{
    Call call(Function::vlxScanRestoreExtMemory, handle, {offset, count}, {buffer});
    return call.on_device([&](const Session& session) {
        if (const auto settled = vlxsim::settled_transfer(call.simulator(), buffer, offset, count)) {
            return *settled;
        }
        return call.simulator().view([&](PersistentState& state) {
            const auto& memory = call.simulator().scanner(state, session.interface_number).memory;
            std::copy_n(memory.begin() + offset, count, static_cast<std::uint8_t*>(buffer));
        });
    });
}

} // extern "C"
