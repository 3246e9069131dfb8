// The fuzzer's model of the objects it drives (Closed, Open, Disposed) and of what the simulated
// scanner reports, against which every step is checked.
#pragma once

#include "checks.hpp"
#include "scanner/vlxVolarin.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace api_fuzz {

// A derived class that extends the clean-up, as applications do.
class ScannerDevice : public Device {
public:
    using Device::Dispose;

    [[nodiscard]] const void* handle() const noexcept { return m_hDevice; }
    [[nodiscard]] int explicit_disposals() const noexcept { return m_explicit_disposals; }

protected:
    void Dispose(bool disposing) override
    {
        if (disposing) {
            ++m_explicit_disposals;
        }
        Device::Dispose(disposing);
    }

private:
    int m_explicit_disposals = 0;
};

// --- The model -----------------------------------------------------------------------------

enum class State { closed, open, disposed };

struct Slot {
    std::unique_ptr<Device> device; // none: the slot holds no object now
    ScannerDevice* derived = nullptr;
    State state = State::closed;
    const void* handle = nullptr;
    std::int32_t last_error = 0;
    int explicit_disposals = 0;
};

struct Reported {
    std::int32_t width = 16;
    std::int32_t height = 8;
    std::int32_t byte_count = 128;
    std::int32_t capture_limit = -1;
    std::int32_t memory_size = 256;
    std::array<std::int32_t, 128> interfaces{};
    std::array<std::uint16_t, 12> version{};
    std::array<std::uint8_t, 9> device_info{};
};

// Every function of the scanner library but vlxScanCloseDevice, which returns nothing, so the
// caller cannot see it fail, and a scripted failure would leave the simulator's handle open.
constexpr auto failable_functions = [] {
#define API_FUZZ_NAME(returnType, name, parameters) #name,
    constexpr std::array all_functions{VLXVOLARIN_FUNCTIONS(API_FUZZ_NAME)};
#undef API_FUZZ_NAME
    std::array<const char*, all_functions.size() - 1> failable{};
    std::size_t next = 0;
    for (const char* function : all_functions) {
        if (std::string_view(function) != "vlxScanCloseDevice") {
            failable.at(next++) = function;
        }
    }
    return failable;
}();

// A library call as an operation expects it: the function, and whether a failure of it reads
// false instead of raising.
struct Expected {
    std::vector<const char*> calls; // all of them, when every one succeeds
    Kind after_calls = Kind::none;  // an error the operation raises itself after them
    const char* after_param = "";
    bool failure_reads_false = false;
};

} // namespace api_fuzz
