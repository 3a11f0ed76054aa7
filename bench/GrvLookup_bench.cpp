// Name lookups in an archive of 10,000 names (hash table probe with check
// hashes and the locale fall-back) against std::unordered_map lookups of the
// same names. The ratio counter is the map's time over ours: 1.0 or more
// means the archive lookup is at least as fast.
#include "kavel/core/KFileFormat.h"
#include "tools/GrvBuilder.h"
#include "tools/GrvReader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kNameCount = 10000;

struct Fixture {
    std::vector<std::string> names;
    std::vector<uint8_t> image;
    GrvArchive archive;
    std::unordered_map<std::string, uint32_t> map;

    Fixture() {
        const char* folders[] = {"unit\\orvani\\", "unit\\kril\\", "unit\\elthari\\", "sound\\misc\\",
                                 "rez\\"};
        GrvBuilder builder;
        for (uint32_t i = 0; i < kNameCount; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%sfile%05u.grp", folders[i % 5], i);
            names.push_back(name);
            builder.AddFile(name, {});
            map.emplace(name, i);
        }
        std::string error;
        if (!builder.Build(image, error) || GrvOpenArchive(image, archive) != 0)
            std::fprintf(stderr, "cannot build the archive: %s\n", error.c_str());
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

uint64_t LookUpAllInArchive(const Fixture& f) {
    uint64_t sum = 0;
    const HASHENTRY* table = f.archive.hashes.data();
    const uint32_t count = uint32_t(f.archive.hashes.size());
    for (const std::string& name : f.names) {
        const HASHENTRY* entry = KFileFindHashEntry(table, count, name.c_str(), 0, 0);
        sum += entry != nullptr ? entry->blockIndex : 0;
    }
    return sum;
}

uint64_t LookUpAllInMap(const Fixture& f) {
    uint64_t sum = 0;
    for (const std::string& name : f.names) {
        const auto it = f.map.find(name);
        sum += it != f.map.end() ? it->second : 0;
    }
    return sum;
}

void BM_ArchiveLookup(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(LookUpAllInArchive(f));
    state.SetItemsProcessed(int64_t(state.iterations()) * kNameCount);
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(LookUpAllInMap(f));
    state.SetItemsProcessed(int64_t(state.iterations()) * kNameCount);
}

// Times both in alternation within each iteration, so that both see the
// same machine state, and reports the map's time over the archive's.
void BM_LookupRatio(benchmark::State& state) {
    const Fixture& f = Shared();
    using Clock = std::chrono::steady_clock;
    Clock::duration archiveTime{}, mapTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(LookUpAllInArchive(f));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(LookUpAllInMap(f));
        auto t2 = Clock::now();
        archiveTime += t1 - t0;
        mapTime += t2 - t1;
    }
    state.counters["ratio"] =
        archiveTime.count() > 0 ? double(mapTime.count()) / double(archiveTime.count()) : 0;
}

} // namespace

BENCHMARK(BM_ArchiveLookup);
BENCHMARK(BM_UnorderedMapLookup);
BENCHMARK(BM_LookupRatio);
