// Times the first scanner call of a fresh process, which loads the scanner library and resolves
// its functions, and a second call after it, as an application linked to the shared library
// makes them. Prints both in nanoseconds: "first second".
#include <VolarinHelper/VolarinHelper.hpp>

#include <chrono>
#include <cstdio>

int main()
{
    using Clock = std::chrono::steady_clock;
    const auto nanoseconds = [](Clock::duration duration) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
    };
    try {
        const auto start = Clock::now();
        (void)VolarinHelper::Device::get_BaseInterface();
        const auto first_done = Clock::now();
        (void)VolarinHelper::Device::get_BaseInterface();
        const auto second_done = Clock::now();
        std::printf("%lld %lld\n", nanoseconds(first_done - start), nanoseconds(second_done - first_done));
        return 0;
    } catch (const VolarinHelper::Exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
