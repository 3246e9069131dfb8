// Counts the allocations of the calling thread through a replaced global operator new, so that a
// benchmark can report how many allocations one call makes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace volarin_bench {

// Allocations made by the calling thread since it started.
[[nodiscard]] std::uint64_t thread_allocations() noexcept;

// Runs the benchmark loop over `call` and reports its allocations per iteration as the
// counter "allocations". One call beforehand lets the simulator set up what it keeps per
// scanner, which would otherwise count as the first iteration's.
template <typename Call>
void measure(benchmark::State& state, Call&& call)
{
    call();
    const std::uint64_t before = thread_allocations();
    for (auto _ : state) {
        call();
    }
    const auto made = static_cast<double>(thread_allocations() - before);
    state.counters["allocations"] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
}

} // namespace volarin_bench
