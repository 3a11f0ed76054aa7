// Speed of the memory module against the C library's malloc and free on the
// same work: a working set of 1024 blocks of 16 to 256 bytes in which one
// block at a time is freed and replaced, in one thread and in four threads
// that allocate from call sites of their own. Two kinds of work:
//   MixedSizes:  every call site asks for sizes from 16 to 256 at random;
//   SizePerSite: sixteen call sites per thread, each asking for one size
//                (16, 32, ... 256), as a record type's allocations do.
// Counter "ratio" is our time over malloc's (below 1 means faster).
#include "kavel/core/KMem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kWorkingSet = 1024;
constexpr size_t kBatch = 8192;
constexpr uint32_t kSitesPerThread = 16;
constexpr uint32_t kMaxThreads = 4;

// A call site as code passes it: a name pointer and a line.
struct CallSite {
    const char* name;
    int32_t line;
};

// Call site names as code passes them: string literals, as __FILE__ is.
constexpr const char* kSiteNames[kSitesPerThread * kMaxThreads] = {
    "bench/kmem_site0.cpp",  "bench/kmem_site1.cpp",  "bench/kmem_site2.cpp",  "bench/kmem_site3.cpp",
    "bench/kmem_site4.cpp",  "bench/kmem_site5.cpp",  "bench/kmem_site6.cpp",  "bench/kmem_site7.cpp",
    "bench/kmem_site8.cpp",  "bench/kmem_site9.cpp",  "bench/kmem_site10.cpp", "bench/kmem_site11.cpp",
    "bench/kmem_site12.cpp", "bench/kmem_site13.cpp", "bench/kmem_site14.cpp", "bench/kmem_site15.cpp",
    "bench/kmem_site16.cpp", "bench/kmem_site17.cpp", "bench/kmem_site18.cpp", "bench/kmem_site19.cpp",
    "bench/kmem_site20.cpp", "bench/kmem_site21.cpp", "bench/kmem_site22.cpp", "bench/kmem_site23.cpp",
    "bench/kmem_site24.cpp", "bench/kmem_site25.cpp", "bench/kmem_site26.cpp", "bench/kmem_site27.cpp",
    "bench/kmem_site28.cpp", "bench/kmem_site29.cpp", "bench/kmem_site30.cpp", "bench/kmem_site31.cpp",
    "bench/kmem_site32.cpp", "bench/kmem_site33.cpp", "bench/kmem_site34.cpp", "bench/kmem_site35.cpp",
    "bench/kmem_site36.cpp", "bench/kmem_site37.cpp", "bench/kmem_site38.cpp", "bench/kmem_site39.cpp",
    "bench/kmem_site40.cpp", "bench/kmem_site41.cpp", "bench/kmem_site42.cpp", "bench/kmem_site43.cpp",
    "bench/kmem_site44.cpp", "bench/kmem_site45.cpp", "bench/kmem_site46.cpp", "bench/kmem_site47.cpp",
    "bench/kmem_site48.cpp", "bench/kmem_site49.cpp", "bench/kmem_site50.cpp", "bench/kmem_site51.cpp",
    "bench/kmem_site52.cpp", "bench/kmem_site53.cpp", "bench/kmem_site54.cpp", "bench/kmem_site55.cpp",
    "bench/kmem_site56.cpp", "bench/kmem_site57.cpp", "bench/kmem_site58.cpp", "bench/kmem_site59.cpp",
    "bench/kmem_site60.cpp", "bench/kmem_site61.cpp", "bench/kmem_site62.cpp", "bench/kmem_site63.cpp",
};

// Call sites whose heaps lie in different slots, so that no two of them
// share a lock.
const std::vector<CallSite>& Sites() {
    static const std::vector<CallSite> sites = [] {
        std::vector<CallSite> chosen;
        std::vector<bool> slotTaken(256, false);
        for (const char* name : kSiteNames) {
            CallSite site{name, 1};
            while (slotTaken[KMemGetHeapByCaller(site.name, site.line) & 0xFF])
                ++site.line;
            slotTaken[KMemGetHeapByCaller(site.name, site.line) & 0xFF] = true;
            chosen.push_back(site);
        }
        return chosen;
    }();
    return sites;
}

// One replacement: the block in `slot` is freed and a new one of `size`
// bytes from call site `site` takes its place.
struct Step {
    uint16_t slot;
    uint16_t size;
    uint16_t site;
};

std::vector<Step> MakeSteps(uint32_t seed, bool sizePerSite, uint32_t firstSite) {
    std::vector<Step> steps(kBatch);
    for (Step& step : steps) {
        seed = seed * 1664525u + 1013904223u;
        step.slot = uint16_t((seed >> 8) % kWorkingSet);
        if (sizePerSite) {
            const uint32_t pick = (seed >> 20) % kSitesPerThread;
            step.site = uint16_t(firstSite + pick);
            step.size = uint16_t(16 * (pick + 1));
        } else {
            step.site = uint16_t(firstSite);
            step.size = uint16_t(16 + (seed >> 20) % 241);
        }
    }
    return steps;
}

struct Live {
    void* block = nullptr;
    uint16_t site = 0;
};

double RunKMem(const std::vector<Step>& steps, std::vector<Live>& live) {
    const CallSite* sites = Sites().data();
    const auto start = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        Live& entry = live[step.slot];
        if (entry.block)
            KMemFree(entry.block, sites[entry.site].name, sites[entry.site].line, 0);
        entry.block = KMemAlloc(step.size, sites[step.site].name, sites[step.site].line, 0);
        entry.site = step.site;
        static_cast<uint8_t*>(entry.block)[0] = uint8_t(step.size);
        benchmark::DoNotOptimize(entry.block);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

double RunMalloc(const std::vector<Step>& steps, std::vector<Live>& live) {
    const auto start = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        Live& entry = live[step.slot];
        std::free(entry.block);
        entry.block = std::malloc(step.size);
        entry.site = step.site;
        static_cast<uint8_t*>(entry.block)[0] = uint8_t(step.size);
        benchmark::DoNotOptimize(entry.block);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void CompareWithMalloc(benchmark::State& state, bool sizePerSite) {
    const uint32_t thread = uint32_t(state.thread_index()) % kMaxThreads;
    const std::vector<Step> steps = MakeSteps(0x1234u + thread, sizePerSite, thread * kSitesPerThread);
    std::vector<Live> ours(kWorkingSet);
    std::vector<Live> theirs(kWorkingSet);

    // Fill both working sets once before timing.
    RunKMem(steps, ours);
    RunMalloc(steps, theirs);

    double kmemNs = 0;
    double mallocNs = 0;
    for (auto _ : state) {
        kmemNs += RunKMem(steps, ours);
        mallocNs += RunMalloc(steps, theirs);
    }
    for (const Live& entry : ours)
        KMemFree(entry.block, Sites()[entry.site].name, Sites()[entry.site].line, 0);
    for (const Live& entry : theirs)
        std::free(entry.block);

    const double operations = double(state.iterations()) * kBatch;
    state.counters["kmem_ns"] = benchmark::Counter(kmemNs / operations, benchmark::Counter::kAvgThreads);
    state.counters["malloc_ns"] = benchmark::Counter(mallocNs / operations, benchmark::Counter::kAvgThreads);
    state.counters["ratio"] = benchmark::Counter(kmemNs / mallocNs, benchmark::Counter::kAvgThreads);
}

void BM_MixedSizes(benchmark::State& state) {
    CompareWithMalloc(state, false);
}
void BM_SizePerSite(benchmark::State& state) {
    CompareWithMalloc(state, true);
}
BENCHMARK(BM_MixedSizes)->Threads(1)->Threads(4)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_SizePerSite)->Threads(1)->Threads(4)->UseRealTime()->MinTime(0.5);

} // namespace
