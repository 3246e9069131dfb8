// Many devices used at once, one per thread, each failing with its own code: the last-error value
// is per thread, so every device must see exactly its own code, never a neighbour's.
#include <VolarinHelper/VolarinHelper.hpp>

#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VolarinHelper;

constexpr int thread_count = 16;
constexpr int rounds = 500;

// Gives the handle, so that failures can be scripted for this device alone.
class HandleDevice : public Device {
public:
    [[nodiscard]] const void* handle() const noexcept { return m_hDevice; }
};

// Distinct in the low bits and with the sign bit set on every other thread.
std::uint32_t code_of(int thread)
{
    const auto index = static_cast<std::uint32_t>(thread);
    return (index % 2 == 0 ? 0x80000000U : 0U) | (0x5A00U + index);
}

class ThreadedDevices : public volarin_test::SimulatorTest {};

TEST_F(ThreadedDevices, EachDeviceSeesOnlyItsOwnCode)
{
    std::array<std::int32_t, 128> interfaces{};
    interfaces.fill(1);
    for (int index = 0; index < thread_count; ++index) {
        interfaces[static_cast<std::size_t>(index)] = 0;
    }
    vlxsimSetInterfaces(interfaces.data());

    std::barrier start(thread_count);
    std::atomic<int> mismatches{0};
    std::vector<std::string> first_mismatch(thread_count);

    auto work = [&](int thread) {
        const std::uint32_t code = code_of(thread);
        const auto expected = static_cast<std::int32_t>(code);
        // Each thread writes only its own entry.
        std::string& mismatch = first_mismatch[static_cast<std::size_t>(thread)];
        auto report = [&](const std::string& what, std::int64_t seen) {
            ++mismatches;
            if (mismatch.empty()) {
                std::ostringstream text;
                text << "thread " << thread << ": " << what << " read " << seen << ", expected " << expected;
                mismatch = text.str();
            }
        };

        HandleDevice device;
        try {
            device.Open(thread);
        } catch (const Exception& error) {
            report(std::string("Open raised ") + error.what() + " and", 0);
            start.arrive_and_drop();
            return;
        }
        vlxsimFailForHandle(device.handle(), "vlxScanGetSerialNumber", code, VLXSIM_ALWAYS);
        vlxsimFailForHandle(device.handle(), "vlxScanIsFingerPresent", code, VLXSIM_ALWAYS);
        start.arrive_and_wait();

        try {
            for (int round = 0; round < rounds; ++round) {
                try {
                    static_cast<void>(device.get_SerialNumber());
                    report("SerialNumber raised nothing and", 0);
                } catch (const VolarinException& error) {
                    if (error.get_ErrorCode() != expected) {
                        report("the exception", error.get_ErrorCode());
                    }
                }
                if (device.get_LastErrorCode() != expected) {
                    report("LastErrorCode after SerialNumber", device.get_LastErrorCode());
                }

                // A success in between resets the code, so a stale value cannot pass the next check.
                static_cast<void>(device.get_ImageSize());
                if (device.get_LastErrorCode() != 0) {
                    report("LastErrorCode after ImageSize", device.get_LastErrorCode());
                }

                if (device.get_IsFingerPresent()) {
                    report("IsFingerPresent", 1);
                }
                if (device.get_LastErrorCode() != expected) {
                    report("LastErrorCode after IsFingerPresent", device.get_LastErrorCode());
                }
            }
        } catch (const Exception& error) {
            report(std::string("an unexpected ") + error.what() + " in round", 0);
        }
        device.Dispose();
    };

    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int thread = 0; thread < thread_count; ++thread) {
        threads.emplace_back(work, thread);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(mismatches.load(), 0);
    for (const std::string& mismatch : first_mismatch) {
        EXPECT_TRUE(mismatch.empty()) << mismatch;
    }
    EXPECT_EQ(vlxsimOpenHandleCount(), 0);
    EXPECT_EQ(vlxsimInvalidCloseCount(), 0);
}

} // namespace
