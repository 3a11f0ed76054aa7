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

inline double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The processor time of the program so far. For single-threaded work on a
// loaded machine: the time the machine gives other processes in the middle
// of the work does not count.
inline double ProcessorSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

inline double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The quotient of the two bodies' times by the clock `now`.
template <typename Ours, typename Reference>
void ReportRatioBy(double (*now)(), benchmark::State& state, Ours ours, Reference reference, int repeats,
                   const std::string& name) {
    auto time = [now, repeats](auto& body) {
        const double start = now();
        for (int repeat = 0; repeat < repeats; ++repeat)
            body();
        return now() - start;
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        const double first = time(ours);
        const double second = time(reference);
        if (first > 0 && second > 0) // both above the clock's resolution
            ratios.push_back(first / second);
    }
    state.counters[name] = MedianOf(std::move(ratios));
}

template <typename Ours, typename Reference>
void ReportTimeRatio(benchmark::State& state, Ours ours, Reference reference, int repeats = 2000,
                     const std::string& name = "ratio") {
    ReportRatioBy(WallSeconds, state, ours, reference, repeats, name);
}

// As ReportTimeRatio in processor time, for single-threaded bodies.
template <typename Ours, typename Reference>
void ReportProcessorTimeRatio(benchmark::State& state, Ours ours, Reference reference, int repeats = 2000,
                              const std::string& name = "ratio") {
    ReportRatioBy(ProcessorSeconds, state, ours, reference, repeats, name);
}
