// What a virtual finger costs: growing its master once, and each capture placed from it.
#include <benchmark/benchmark.h>
#include <master.hpp>
#include <print.hpp>

#include <cstdint>
#include <vector>

namespace {

using vlxsim::print::CaptureRequest;
using vlxsim::print::Kind;

// A fresh identity on every run, so that no cached master is measured.
void master_growth(benchmark::State& state)
{
    std::uint32_t identity = 1;
    for (auto _ : state) {
        const vlxsim::print::Master master(identity++);
        benchmark::DoNotOptimize(master.ridges.values().data());
    }
}
BENCHMARK(master_growth)->Unit(benchmark::kMillisecond);

void capture(benchmark::State& state, Kind kind, bool finger)
{
    CaptureRequest request;
    request.kind = kind;
    request.finger_present = finger;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(request.width) *
                                      static_cast<std::size_t>(request.height));
    vlxsim::print::render(request, picture.data(), picture.size()); // the master, grown outside the timing
    for (auto _ : state) {
        ++request.index;
        vlxsim::print::render(request, picture.data(), picture.size());
        benchmark::DoNotOptimize(picture.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(picture.size()));
}
BENCHMARK_CAPTURE(capture, image, Kind::image, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture, image_without_finger, Kind::image, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture, frame, Kind::frame, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture, dark, Kind::dark, false)->Unit(benchmark::kMillisecond);

} // namespace
