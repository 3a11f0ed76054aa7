// Name lookups in an archive of 10,000 names against std::unordered_map
// lookups of the same names, each lookup's answer checked against the map's.
// The archive is looked up as the file layer does it, through the archive's
// cache of recent names ("mapOverArchive": the map's time over ours, 1.0 or
// more means the archive lookup is at least as fast), and through the bare
// hash-table probe with its check hashes and the locale fall-back, as a name
// seen for the first time costs ("mapOverFirstLookup").
#include "bench/BenchRatio.h"
#include "kavel/core/KFileFormat.h"
#include "tools/GrvBuilder.h"
#include "tools/GrvReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
    KFileNameCache cache;
    bool ready = false;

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
        if (!builder.Build(image, error) || GrvOpenArchive(image, archive) != 0) {
            std::fprintf(stderr, "cannot build the archive: %s\n", error.c_str());
            return;
        }
        ready = EveryAnswerAgrees();
    }

    const HASHENTRY* Table() const { return archive.hashes.data(); }
    uint32_t Count() const { return uint32_t(archive.hashes.size()); }

    // Both archive lookups find each name's own block, the map's value (the
    // builder numbers blocks in the order the files were added); this also
    // fills the cache, as the map is filled before it is timed.
    bool EveryAnswerAgrees() {
        for (const std::string& name : names) {
            const HASHENTRY* probed = KFileFindHashEntry(Table(), Count(), name.c_str(), 0, 0);
            const uint32_t cached = cache.FindBlock(Table(), Count(), name.c_str(), 0, 0);
            if (probed == nullptr || probed->blockIndex != map.at(name) || cached != probed->blockIndex) {
                std::fprintf(stderr, "the archive and the map disagree on %s\n", name.c_str());
                return false;
            }
        }
        return true;
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

uint64_t LookUpAllInArchive(Fixture& f) {
    uint64_t sum = 0;
    for (const std::string& name : f.names) {
        const uint32_t block = f.cache.FindBlock(f.Table(), f.Count(), name.c_str(), 0, 0);
        sum += block != KFILE_HASH_FREE ? block : 0;
    }
    return sum;
}

uint64_t FirstLookUpAllInArchive(Fixture& f) {
    uint64_t sum = 0;
    for (const std::string& name : f.names) {
        const HASHENTRY* entry = KFileFindHashEntry(f.Table(), f.Count(), name.c_str(), 0, 0);
        sum += entry != nullptr ? entry->blockIndex : 0;
    }
    return sum;
}

uint64_t LookUpAllInMap(Fixture& f) {
    uint64_t sum = 0;
    for (const std::string& name : f.names) {
        const auto it = f.map.find(name);
        sum += it != f.map.end() ? it->second : 0;
    }
    return sum;
}

bool Ready(benchmark::State& state, const Fixture& f) {
    if (!f.ready)
        state.SkipWithError("the archive's answers differ from the map's");
    return f.ready;
}

void TimeLookups(benchmark::State& state, uint64_t (*lookUpAll)(Fixture&)) {
    Fixture& f = Shared();
    if (!Ready(state, f))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(lookUpAll(f));
    state.SetItemsProcessed(int64_t(state.iterations()) * kNameCount);
}

void BM_ArchiveLookup(benchmark::State& state) {
    TimeLookups(state, LookUpAllInArchive);
}

void BM_ArchiveFirstLookup(benchmark::State& state) {
    TimeLookups(state, FirstLookUpAllInArchive);
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    TimeLookups(state, LookUpAllInMap);
}

// Times the three in turn within each iteration, so that all see the same
// machine state, checks that their answers add up alike, and reports the
// median over the iterations of the map's processor time over each archive
// lookup's (an iteration in which the machine was busy elsewhere falls out).
void BM_LookupRatio(benchmark::State& state) {
    Fixture& f = Shared();
    if (!Ready(state, f))
        return;
    std::vector<double> overArchive, overFirst;
    for (auto _ : state) {
        const double t0 = ProcessorSeconds();
        const uint64_t archive = LookUpAllInArchive(f);
        const double t1 = ProcessorSeconds();
        const uint64_t first = FirstLookUpAllInArchive(f);
        const double t2 = ProcessorSeconds();
        const uint64_t map = LookUpAllInMap(f);
        const double t3 = ProcessorSeconds();
        if (archive != map || first != map) {
            state.SkipWithError("a lookup's answers differ from the map's");
            return;
        }
        if (t1 <= t0 || t2 <= t1 || t3 <= t2)
            continue; // below the clock's resolution
        overArchive.push_back((t3 - t2) / (t1 - t0));
        overFirst.push_back((t3 - t2) / (t2 - t1));
    }
    state.counters["mapOverArchive"] = MedianOf(overArchive);
    state.counters["mapOverFirstLookup"] = MedianOf(overFirst);
}

} // namespace

BENCHMARK(BM_ArchiveLookup);
BENCHMARK(BM_ArchiveFirstLookup);
BENCHMARK(BM_UnorderedMapLookup);
BENCHMARK(BM_LookupRatio);
