// Speed of the memory module against the C library's malloc and free on the
// same work: a working set of blocks of 16 to 256 bytes in which one block at
// a time is freed and replaced, in one thread and in four threads that
// allocate from call sites of their own. Counter "ratio" is our time over
// malloc's (below 1 means faster).
#include "kavel/core/KMem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kWorkingSet = 1024;
constexpr size_t kBatch = 8192;

// The same pseudo-random sequence of (slot, size) for both allocators.
struct Step {
    uint16_t slot;
    uint16_t size;
};

std::vector<Step> MakeSteps(uint32_t seed) {
    std::vector<Step> steps(kBatch);
    for (Step& step : steps) {
        seed = seed * 1664525u + 1013904223u;
        step.slot = uint16_t((seed >> 8) % kWorkingSet);
        step.size = uint16_t(16 + (seed >> 20) % 241);
    }
    return steps;
}

struct CallSite {
    std::string name;
    int32_t line;
};

// Call sites whose heaps lie in different slots, so that the threads share
// no lock.
CallSite SiteForThread(int thread) {
    static const std::vector<CallSite> sites = [] {
        std::vector<CallSite> chosen;
        std::vector<bool> slotTaken(256, false);
        for (int t = 0; t < 8; ++t) {
            CallSite site{"bench/kmem_thread" + std::to_string(t) + ".cpp", 1};
            while (slotTaken[KMemGetHeapByCaller(site.name.c_str(), site.line) & 0xFF])
                ++site.line;
            slotTaken[KMemGetHeapByCaller(site.name.c_str(), site.line) & 0xFF] = true;
            chosen.push_back(site);
        }
        return chosen;
    }();
    return sites[size_t(thread) % sites.size()];
}

template <class Allocate, class Release>
double RunBatch(const std::vector<Step>& steps, std::vector<void*>& live, Allocate allocate,
                Release release) {
    const auto start = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        void*& slot = live[step.slot];
        if (slot)
            release(slot);
        slot = allocate(step.size);
        static_cast<uint8_t*>(slot)[0] = uint8_t(step.size);
        benchmark::DoNotOptimize(slot);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_KMemAgainstMalloc(benchmark::State& state) {
    const CallSite site = SiteForThread(state.thread_index());
    const char* name = site.name.c_str();
    const int32_t line = site.line;
    const std::vector<Step> steps = MakeSteps(0x1234u + uint32_t(state.thread_index()));
    std::vector<void*> ours(kWorkingSet, nullptr);
    std::vector<void*> theirs(kWorkingSet, nullptr);

    const auto kmemAllocate = [name, line](uint32_t size) { return KMemAlloc(size, name, line, 0); };
    const auto kmemRelease = [name, line](void* p) { KMemFree(p, name, line, 0); };
    const auto mallocAllocate = [](uint32_t size) { return std::malloc(size); };
    const auto mallocRelease = [](void* p) { std::free(p); };

    // Fill both working sets once before timing.
    RunBatch(steps, ours, kmemAllocate, kmemRelease);
    RunBatch(steps, theirs, mallocAllocate, mallocRelease);

    double kmemNs = 0;
    double mallocNs = 0;
    for (auto _ : state) {
        kmemNs += RunBatch(steps, ours, kmemAllocate, kmemRelease);
        mallocNs += RunBatch(steps, theirs, mallocAllocate, mallocRelease);
    }
    for (void* p : ours)
        if (p)
            KMemFree(p, name, line, 0);
    for (void* p : theirs)
        std::free(p);

    const double operations = double(state.iterations()) * kBatch;
    state.counters["kmem_ns"] = benchmark::Counter(kmemNs / operations, benchmark::Counter::kAvgThreads);
    state.counters["malloc_ns"] = benchmark::Counter(mallocNs / operations, benchmark::Counter::kAvgThreads);
    state.counters["ratio"] = benchmark::Counter(kmemNs / mallocNs, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_KMemAgainstMalloc)->Threads(1)->Threads(4)->UseRealTime()->MinTime(0.5);

} // namespace
