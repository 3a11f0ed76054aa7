// Times two bodies side by side, 2,000 runs each per iteration (or
// `repeats` for slow bodies), and reports the first's time over the
// second's as the counter `name` (below 1: the first is faster): the median
// of the iterations' quotients, so that an iteration in which the machine
// was busy with something else falls out as an outlier.
#pragma once
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

template <typename Ours, typename Reference>
void ReportTimeRatio(benchmark::State& state, Ours ours, Reference reference, int repeats = 2000,
                     const std::string& name = "ratio") {
    auto time = [repeats](auto& body) {
        const auto start = std::chrono::steady_clock::now();
        for (int repeat = 0; repeat < repeats; ++repeat)
            body();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        const double first = time(ours);
        ratios.push_back(first / time(reference));
    }
    std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
    state.counters[name] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

// As ReportTimeRatio, timed in the program's processor time instead of the
// wall clock: for single-threaded bodies on a loaded machine, where the time
// the machine gives other processes in the middle of a body would otherwise
// fall on one side of the quotient at random.
template <typename Ours, typename Reference>
void ReportProcessorTimeRatio(benchmark::State& state, Ours ours, Reference reference, int repeats = 2000,
                              const std::string& name = "ratio") {
    auto time = [repeats](auto& body) {
        const std::clock_t start = std::clock();
        for (int repeat = 0; repeat < repeats; ++repeat)
            body();
        return double(std::clock() - start) / CLOCKS_PER_SEC;
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        const double first = time(ours);
        const double second = time(reference);
        if (first > 0 && second > 0)
            ratios.push_back(first / second);
    }
    std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
    state.counters[name] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
