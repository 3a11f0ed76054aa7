// Times two bodies side by side, 2,000 runs each per iteration (or
// `repeats` for slow bodies), and reports the first's time over the
// second's as the counter `name` (below 1: the first is faster).
#pragma once
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

template <typename Ours, typename Reference>
void ReportTimeRatio(benchmark::State& state, Ours ours, Reference reference, int repeats = 2000,
                     const std::string& name = "ratio") {
    auto time = [repeats](auto body) {
        const auto start = std::chrono::steady_clock::now();
        for (int repeat = 0; repeat < repeats; ++repeat)
            body();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double ratio = 0;
    for (auto _ : state)
        ratio = time(ours) / time(reference);
    state.counters[name] = ratio;
}
