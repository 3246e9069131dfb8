// Many threads making the process's first call into the library at the same moment: the scanner
// library is loaded once, and every thread gets a working binding. This runs in its own
// executable, with the library chosen by the environment, so no earlier test has loaded it.
#include <VolarinHelper/VolarinHelper.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VolarinHelper;

constexpr int thread_count = 32;

TEST(ThreadedFirstCall, EveryThreadSucceeds)
{
    std::barrier start(thread_count);
    std::atomic<int> succeeded{0};
    std::vector<std::string> failures(thread_count);

    auto first_call = [&](int thread) {
        start.arrive_and_wait();
        try {
            // Half ask for the interfaces, half for the base interface: two different first calls.
            if (thread % 2 == 0) {
                const auto interfaces = Device::GetInterfaces();
                if (interfaces.size() != 128U) {
                    failures[static_cast<std::size_t>(thread)] =
                        "GetInterfaces gave " + std::to_string(interfaces.size()) + " entries";
                    return;
                }
            } else {
                static_cast<void>(Device::get_BaseInterface());
            }
            ++succeeded;
        } catch (const std::exception& error) {
            failures[static_cast<std::size_t>(thread)] = error.what();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int thread = 0; thread < thread_count; ++thread) {
        threads.emplace_back(first_call, thread);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(succeeded.load(), thread_count);
    for (int thread = 0; thread < thread_count; ++thread) {
        EXPECT_TRUE(failures[static_cast<std::size_t>(thread)].empty())
            << "thread " << thread << ": " << failures[static_cast<std::size_t>(thread)];
    }

    // And the binding the threads raced for keeps working.
    Device device;
    device.Open();
    EXPECT_EQ(device.get_SerialNumber().size(), 8U);
    device.Dispose();
}

} // namespace
