// A small program that runs scanner-library calls named on its command line against the
// simulated scanner and prints one line per call, so that tests can run the simulator in a
// fresh process with its environment set.
//
//   vlxsim_probe OPERATION...
//
// Each line reads "OPERATION STATUS ERROR [RESULT]", ERROR being the last-error value after a
// failure and 0 after a success.
#include "last_error.hpp"
#include "vlxVolarin.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using vlxsim_test::last_error;
using vlxsim_test::set_last_error;
using Clock = std::chrono::steady_clock;

std::vector<std::string> split(std::string_view text)
{
    std::vector<std::string> fields;
    for (;;) {
        const auto colon = text.find(':');
        fields.emplace_back(text.substr(0, colon));
        if (colon == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(colon + 1);
    }
}

std::int32_t number(const std::string& text)
{
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 0));
}

std::vector<std::uint8_t> from_hex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t index = 0; index < size; ++index) {
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 15];
    }
    return text;
}

// FNV-1a: enough to tell two captures apart.
std::string digest(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 1099511628211ULL;
    }
    return std::to_string(hash);
}

struct Outcome {
    std::int64_t status;
    std::uint32_t error;
};

// Reads the last-error value right after the call, before anything else can change it.
template <typename Function>
Outcome run(Function&& function)
{
    set_last_error(0);
    const std::int64_t status = function();
    return {status, status == 0 ? last_error() : 0};
}

void print(const std::string& operation, Outcome outcome, const std::string& result = {})
{
    std::printf("%s %lld %u%s%s\n", operation.c_str(), static_cast<long long>(outcome.status),
                static_cast<unsigned>(outcome.error), result.empty() ? "" : " ", result.c_str());
}

void print(const std::string& operation, bool succeeded, const std::string& result = {})
{
    print(operation, Outcome{succeeded ? 1 : 0, 0}, result);
}

std::int64_t elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Polls until the finger's presence equals `wanted`; -1 when the timeout passes first.
std::int64_t wait_for(void* handle, bool wanted, Clock::time_point since, std::int64_t timeout_ms)
{
    while (elapsed_ms(since) < timeout_ms) {
        if ((vlxScanIsFingerPresent(handle, nullptr) != 0) == wanted) {
            return elapsed_ms(since);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

std::vector<std::uint8_t> capture_buffer(void* handle)
{
    __VLXSCAN_IMAGE_SIZE size{};
    vlxScanGetImageSize(handle, &size);
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size.nImageSize > 0 ? size.nImageSize : 0));
}

} // namespace

int main(int argc, char** argv)
{
    void* handle = nullptr;
    Clock::time_point opened = Clock::now();
    for (int index = 1; index < argc; ++index) {
        const std::string operation = argv[index];
        const std::vector<std::string> field = split(operation);
        const std::string& name = field[0];
        set_last_error(0);
        if (name == "open") {
            // Timed from before the call, so a wait measured here is never shorter than the simulator's.
            opened = Clock::now();
            handle = field.size() > 1 ? vlxScanOpenDeviceOnInterface(number(field[1])) : vlxScanOpenDevice();
            print(operation, Outcome{handle != nullptr ? 1 : 0, handle != nullptr ? 0 : last_error()});
        } else if (name == "close") {
            vlxScanCloseDevice(handle);
            handle = nullptr;
            print(operation, true);
        } else if (name == "image" || name == "dark" || name == "frame") {
            std::vector<std::uint8_t> image = capture_buffer(handle);
            const Outcome status = run([&] {
                return name == "image"  ? vlxScanGetImage2(handle, 4, image.data())
                       : name == "dark" ? vlxScanGetDarkImage(handle, image.data())
                                        : vlxScanGetFrame(handle, image.data(), nullptr);
            });
            print(operation, status, digest(image));
        } else if (name == "options") {
            std::uint32_t options = 0;
            const Outcome status = run([&] { return vlxScanGetOptions(handle, &options); });
            print(operation, status, std::to_string(options));
        } else if (name == "setoptions") {
            print(operation, run([&] {
                      return vlxScanSetOptions(handle, static_cast<std::uint32_t>(number(field.at(1))),
                                               static_cast<std::uint32_t>(number(field.at(2))));
                  }));
        } else if (name == "finger") {
            print(operation, run([&] { return vlxScanIsFingerPresent(handle, nullptr); }));
        } else if (name == "interfaces") {
            __VLXSCAN_INTERFACES_LIST list{};
            const Outcome status = run([&] { return vlxScanGetInterfaces(&list); });
            std::string connected;
            for (int entry = 0; entry < 128; ++entry) {
                if (list.InterfaceStatus[entry] == 0) {
                    if (!connected.empty()) {
                        connected += ',';
                    }
                    connected += std::to_string(entry);
                }
            }
            print(operation, status, connected);
        } else if (name == "setbase") {
            print(operation, run([&] { return vlxSetBaseInterface(number(field.at(1))); }));
        } else if (name == "base") {
            print(operation, true, std::to_string(vlxGetBaseInterfaceNumber()));
        } else if (name == "setdiodes") {
            print(operation, run([&] {
                      return vlxScanSetDiodesStatus(handle, static_cast<std::uint8_t>(number(field.at(1))),
                                                    static_cast<std::uint8_t>(number(field.at(2))));
                  }));
        } else if (name == "diodes") {
            std::int32_t green = 0;
            std::int32_t red = 0;
            const Outcome status = run([&] { return vlxScanGetDiodesStatus(handle, &green, &red); });
            print(operation, status, std::to_string(green) + "," + std::to_string(red));
        } else if (name == "save") {
            const std::vector<std::uint8_t> data = from_hex(field.at(2));
            print(operation, run([&] {
                      return vlxScanSaveExtMemory(handle, data.data(), number(field.at(1)),
                                                  static_cast<std::int32_t>(data.size()));
                  }));
        } else if (name == "restore") {
            std::vector<std::uint8_t> data(static_cast<std::size_t>(number(field.at(2))));
            const Outcome status = run([&] {
                return vlxScanRestoreExtMemory(handle, data.data(), number(field.at(1)),
                                               static_cast<std::int32_t>(data.size()));
            });
            print(operation, status, to_hex(data.data(), data.size()));
        } else if (name == "fill") {
            // fill:START:STEP:COUNT:VALUE writes one byte per call, each a read-modify-write.
            const std::int32_t start = number(field.at(1));
            const std::int32_t step = number(field.at(2));
            const std::int32_t count = number(field.at(3));
            const std::uint8_t value = static_cast<std::uint8_t>(number(field.at(4)));
            std::int32_t stored = 0;
            for (std::int32_t write = 0; write < count; ++write) {
                stored += vlxScanSaveExtMemory(handle, &value, start + write * step, 1) != 0 ? 1 : 0;
            }
            print(operation, stored == count, std::to_string(stored));
        } else if (name == "save7") {
            const std::vector<std::uint8_t> data = from_hex(field.at(1));
            print(operation, run([&] { return vlxScanSave7Bytes(handle, data.data()); }));
        } else if (name == "restore7") {
            std::uint8_t data[7] = {};
            const Outcome status = run([&] { return vlxScanRestore7Bytes(handle, data); });
            print(operation, status, to_hex(data, sizeof data));
        } else if (name == "setcode") {
            const std::vector<std::uint8_t> code = from_hex(field.at(1));
            print(operation, run([&] { return vlxScanSetNewAuthorizationCode(handle, code.data()); }));
        } else if (name == "savesecret") {
            const std::vector<std::uint8_t> code = from_hex(field.at(1));
            const std::vector<std::uint8_t> data = from_hex(field.at(2));
            print(operation, run([&] { return vlxScanSaveSecret7Bytes(handle, code.data(), data.data()); }));
        } else if (name == "restoresecret") {
            const std::vector<std::uint8_t> code = from_hex(field.at(1));
            std::uint8_t data[7] = {};
            const Outcome status = run([&] { return vlxScanRestoreSecret7Bytes(handle, code.data(), data); });
            print(operation, status, to_hex(data, sizeof data));
        } else if (name == "keeps") {
            // The last-error value a successful call leaves: it must be the one set before it.
            std::uint8_t data[7] = {};
            set_last_error(4242);
            const std::int32_t status = vlxScanRestore7Bytes(handle, data);
            print(operation, Outcome{status, 0}, std::to_string(last_error()));
        } else if (name == "arrives") {
            // arrives:TIMEOUT_MS: whether the finger was absent at first, and when it came.
            const bool absent_first = vlxScanIsFingerPresent(handle, nullptr) == 0;
            const std::int64_t arrival = wait_for(handle, true, opened, number(field.at(1)));
            print(operation, arrival >= 0, (absent_first ? "absent " : "present ") + std::to_string(arrival));
        } else if (name == "cycles") {
            // cycles:TIMEOUT_MS: present, then gone, then back.
            const std::int64_t timeout = number(field.at(1));
            const bool seen = wait_for(handle, true, opened, timeout) >= 0 &&
                              wait_for(handle, false, opened, timeout) >= 0 &&
                              wait_for(handle, true, opened, timeout) >= 0;
            print(operation, seen);
        } else if (name == "lifts") {
            // lifts:TIMEOUT_MS: from now, gone and then back.
            const std::int64_t timeout = number(field.at(1));
            const Clock::time_point now = Clock::now();
            const bool seen = wait_for(handle, false, now, timeout) >= 0 && wait_for(handle, true, now, timeout) >= 0;
            print(operation, seen);
        } else {
            std::fprintf(stderr, "vlxsim_probe: unknown operation %s\n", operation.c_str());
            return 2;
        }
    }
    return 0;
}
