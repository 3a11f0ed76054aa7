// The captain's region work.
// ReachCacheRefresh: the reach table of one destination on a grid of 2,499
// regions with scattered threats, our breadth-first walk against the passes
// over all region ids repeated until one changes nothing, written out here;
// "speedup" is the passes' time over ours, "mismatches" counts origins whose
// tables differ (0 expected).
// RecountEnemyStrength: the enemy sums of eight computer players over the
// 1,700 units of the large headless match; "frameFraction" is one recount as
// a fraction of the 42 ms frame, "mismatches" the records whose sums differ
// from a count made unit by unit here.
// BaseLocationClustering: the base locations of the large computer match
// (eight bases and the clusters of resources between them on 256 x 256
// tiles, many regions) made again from its resources, over the time of the
// whole match start that made them first (goal: at most 0.5);
// "locations" how many there are, "sameAsStart" 1 when every remake gave
// the match start's table.
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "bench/BenchAiMatch.h"
#include "bench/BenchMatch.h"
#include "objects/CUnit.h"
#include "pathing/PathData.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr uint32_t kColumns = 49, kRows = 51; // 2,499 regions, ids 1..2499
constexpr uint8_t kPlayer = 1;

uint16_t GridId(uint32_t column, uint32_t row) {
    return uint16_t(row * kColumns + column + 1);
}

void MakeGrid(CUnit* threat) {
    PathingData = AllocPathingData();
    PathingData->regionCount = uint16_t(kColumns * kRows + 1);
    for (uint32_t row = 0; row < kRows; ++row)
        for (uint32_t column = 0; column < kColumns; ++column) {
            TREGION& r = PathingData->regions[GridId(column, row)];
            r.group = 1;
            r.neighbourPoolIndex = -1;
            uint8_t n = 0;
            if (column > 0)
                r.inlineNeighbours[n++] = GridId(column - 1, row);
            if (column + 1 < kColumns)
                r.inlineNeighbours[n++] = GridId(column + 1, row);
            if (row > 0)
                r.inlineNeighbours[n++] = GridId(column, row - 1);
            if (row + 1 < kRows)
                r.inlineNeighbours[n++] = GridId(column, row + 1);
            r.walkableNeighbourCount = r.neighbourCount = n;
        }
    InitAiPlayers();
    InitAiRegions(false);
    InitAiRegions(true);
    for (uint32_t id = 1; id < PathingData->regionCount; ++id)
        if (id % 11 == 0 && id % 3 != 0)
            AiRegionArrays[kPlayer][id].antiGroundThreat = threat;
}

// The literal passes: walk ids 1..count-1 until a pass changes nothing.
void LiteralReach(uint16_t origin, std::array<uint8_t, 2500>& found) {
    found.fill(0);
    found[origin] = 1;
    const uint32_t count = PathingData->regionCount;
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t r = 1; r < count; ++r) {
            if (found[r] != 1)
                continue;
            found[r] = 2;
            changed = true;
            const uint16_t* list = nullptr;
            const uint32_t ground = GetRegionNeighbours(uint16_t(r), list);
            for (uint32_t i = 0; i < ground; ++i)
                if (found[list[i]] == 0)
                    found[list[i]] = AiRegionArrays[kPlayer][list[i]].antiAirThreat ||
                                             AiRegionArrays[kPlayer][list[i]].antiGroundThreat
                                         ? 2
                                         : 1;
        }
    }
}

void ReachCacheRefresh(benchmark::State& state) {
    CUnit threat{};
    MakeGrid(&threat);
    const uint16_t origins[] = {GridId(48, 50), GridId(24, 25), GridId(0, 50), GridId(48, 0)};
    std::array<uint8_t, 2500> literal{};
    double ours = 0, passes = 0;
    uint32_t mismatches = 0;
    for (auto _ : state) {
        for (const uint16_t origin : origins) {
            ours += Seconds([origin] { RefreshAiReachCache(origin, kPlayer); }, 20);
            passes += Seconds([&] { LiteralReach(origin, literal); }, 20);
            mismatches += AiReachCache[kPlayer].found != literal;
        }
    }
    state.counters["speedup"] = passes / ours;
    state.counters["mismatches"] = mismatches;
    FreePathingData();
}

BENCHMARK(ReachCacheRefresh)->Iterations(5)->Unit(benchmark::kMillisecond);

uint32_t CountMismatches(const std::vector<CUnit*>& units) {
    std::vector<uint32_t> air(8 * kAiRegionSlots), ground(8 * kAiRegionSlots);
    for (const CUnit* unit : units) {
        const uint16_t value = std::max(unit->airStrength, unit->groundStrength);
        const uint16_t region = RegionAt(SpriteY(*unit), SpriteX(*unit));
        if (value == 0 || region >= kAiRegionSlots)
            continue;
        for (uint8_t p = 0; p < 8; ++p)
            if (p != unit->owner && !IsAlliedWith(p, EffectiveOwner(unit)))
                ((unit->statusFlags & kUnitAirborne) ? air : ground)[p * kAiRegionSlots + region] += value;
    }
    uint32_t mismatches = 0;
    for (uint8_t p = 0; p < 8; ++p)
        for (uint32_t r = 1; r < AiRegionArrays[p].size(); ++r)
            mismatches += AiRegionArrays[p][r][kAiEnemyAir] != uint16_t(air[p * kAiRegionSlots + r]) ||
                          AiRegionArrays[p][r][kAiEnemyGround] != uint16_t(ground[p * kAiRegionSlots + r]);
    return mismatches;
}

void RecountEnemyStrengthBench(benchmark::State& state) {
    const LargeAiMatch match("ai_regions_bench", state);
    if (!match.Started())
        return;
    std::vector<CUnit*> units;
    uint32_t n = 0;
    for (CUnit* u = ActiveUnitList().head; u; u = u->Next(), ++n) {
        u->airStrength = uint16_t(n % 7 * 9);
        u->groundStrength = uint16_t(n % 5 * 13);
        if (u->sprite && u->orderId != 0)
            units.push_back(u);
    }
    std::vector<double> times;
    for (auto _ : state) {
        AiScanPlayerCursor = 0;
        times.push_back(Seconds(RecountEnemyStrength));
    }
    std::sort(times.begin(), times.end());
    state.counters["frameFraction"] = times[times.size() / 2] / kFrameSeconds;
    state.counters["worstFrameFraction"] = times.back() / kFrameSeconds;
    state.counters["units"] = double(units.size());
    state.counters["mismatches"] = CountMismatches(units);
}

BENCHMARK(RecountEnemyStrengthBench)->Iterations(50)->Unit(benchmark::kMillisecond);

bool SameBaseLocations(const std::array<BaseLocation, kBaseLocationSlots>& a, uint32_t count) {
    if (count != BaseLocationCount)
        return false;
    for (uint32_t i = 0; i < kBaseLocationSlots; ++i)
        if (a[i].x != BaseLocations[i].x || a[i].y != BaseLocations[i].y ||
            a[i].mineralFields != BaseLocations[i].mineralFields ||
            a[i].gasUnits != BaseLocations[i].gasUnits)
            return false;
    return true;
}

void BaseLocationClustering(benchmark::State& state) {
    BenchFolder folder("ai_base_locations_bench");
    harness::MatchHarness match;
    std::string error;
    if (!match.OpenInstall(folder.Path(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const harness::Scenario scenario = harness::LargeComputerScenario();
    double starts = 0, clustering = 0;
    bool same = true;
    for (auto _ : state) {
        bool started = false;
        starts += Seconds([&] { started = match.Start(scenario, error); });
        if (!started) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::array<BaseLocation, kBaseLocationSlots> atStart = BaseLocations;
        const uint32_t count = BaseLocationCount;
        clustering += Seconds(CreateBaseLocations);
        same = same && SameBaseLocations(atStart, count);
    }
    state.counters["fractionOfStart"] = clustering / starts;
    state.counters["clusteringMs"] = clustering * 1000 / double(state.iterations());
    state.counters["startMs"] = starts * 1000 / double(state.iterations());
    state.counters["locations"] = BaseLocationCount;
    state.counters["sameAsStart"] = same ? 1 : 0;
}

BENCHMARK(BaseLocationClustering)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
