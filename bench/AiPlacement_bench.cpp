// The computer players' building spot search on the large headless match
// (256 x 256 tiles of varied terrain, many regions, 1,700 units): our
// candidate map with its route legs kept per region, against the tile-by-
// tile search over the whole map that asks every rule, unit and route again
// for each tile (tests/ai/AiPlacementReference.h), on the same searches.
// "speedup" is the reference's time over ours (goal: at least 10),
// "mismatches" the searches whose answers differ (0 expected), "found" how
// many of them found a spot.
#include "ai/AiPlacement.h"
#include "bench/BenchAiMatch.h"
#include "objects/CUnit.h"
#include "tests/ai/AiPlacementReference.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

struct SpotSearch {
    const CUnit* builder;
    uint16_t type;
    int32_t x, y;
};

// Searches round ground units of one player spread over the map.
std::vector<SpotSearch> Searches() {
    const uint16_t types[] = {109, 111, 125, 106};
    std::vector<SpotSearch> searches;
    uint32_t n = 0;
    for (const CUnit* u = ActiveUnitList().head; u && searches.size() < 12; u = u->Next()) {
        if (u->owner != 1 || !u->sprite || (u->statusFlags & kUnitAirborne) || n++ % 20 != 0)
            continue;
        searches.push_back({u, types[searches.size() % 4], SpriteX(*u), SpriteY(*u)});
    }
    return searches;
}

void FindBuildingSpotBench(benchmark::State& state) {
    const LargeAiMatch match("ai_placement_bench", state);
    if (!match.Started())
        return;
    const std::vector<SpotSearch> searches = Searches();
    double ours = 0, reference = 0;
    uint32_t mismatches = 0, found = 0;
    for (auto _ : state) {
        for (const SpotSearch& s : searches) {
            int32_t ax = 0, ay = 0, bx = 0, by = 0;
            bool a = false, b = false;
            ours += Seconds(
                [&] { a = FindBuildingSpot(s.builder, s.type, s.x, s.y, ax, ay, kSpotRadiusDefault); });
            reference += Seconds([&] {
                b = placementref::BruteForceBuildingSpot(s.builder, s.type, s.x, s.y, bx, by,
                                                         kSpotRadiusDefault);
            });
            mismatches += a != b || (a && (ax != bx || ay != by));
            found += a;
        }
    }
    state.counters["speedup"] = reference / ours;
    state.counters["mismatches"] = mismatches;
    state.counters["found"] = found;
    state.counters["searches"] = double(searches.size());
}

BENCHMARK(FindBuildingSpotBench)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
