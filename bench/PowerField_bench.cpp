// The power re-test after a provider dies: a headless match on the large map
// with 1,700 units, 200 of them buildings that need power and 20 providers
// among them. Each iteration one provider leaves the list (off the timer)
// and the re-test runs over every unit. "frameFraction" is that re-test over
// the 42 ms frame of the fastest game speed (goal <= 0.02); "ratio"
// compares it with a walk that tests every building against every provider
// found on the unit list, whose powered states must be the same.
#include "bench/BenchMatch.h"
#include "bench/BenchRatio.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/PowerFields.h"
#include "orders/UnitTypeChange.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr uint16_t kProvider = 156;
constexpr uint16_t kPowered = 160;
constexpr uint32_t kPoweredBuildings = 200;
constexpr uint32_t kProviders = 20;

// Whether a provider of the list or not covers the point: the shape's rule
// applied to every provider on the unit list.
bool PoweredByAnyListedUnit(const CUnit* building, const std::vector<CUnit*>& providers) {
    const PowerFieldShape& shape = PowerField();
    const int32_t columns = 2 * shape.halfWidth / 32;
    const int32_t x = SpriteX(*building), y = SpriteY(*building);
    for (const CUnit* p : providers) {
        if (p->owner != building->owner)
            continue;
        const int32_t dx = x - SpriteX(*p), dy = y - SpriteY(*p);
        if (std::abs(dx) >= shape.halfWidth || std::abs(dy) >= shape.halfHeight)
            continue;
        if (shape.mask[size_t((dy + shape.halfHeight) / 32) * size_t(columns) +
                       size_t((dx + shape.halfWidth) / 32)])
            return true;
    }
    return false;
}

void BM_PowerRetest(benchmark::State& state) {
    BenchFolder folder("power_bench");
    harness::MatchHarness match;
    std::string error;
    if (!match.OpenInstall(folder.Path(), error) || !match.Start(harness::LargeScenario(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    match.RunFrame();
    // Every 8th unit of player 0..7 becomes a building that needs power, and
    // a provider stands near every tenth of those, of the same owner.
    std::vector<CUnit*> buildings, providers;
    uint32_t n = 0;
    for (CUnit* u = ActiveUnitList().head; u && buildings.size() < kPoweredBuildings; u = u->Next(), ++n) {
        if (n % 8 != 0 || u->owner >= 8 || !ChangeUnitType(u, kPowered))
            continue;
        buildings.push_back(u);
    }
    for (CUnit* u = ActiveUnitList().head; u && providers.size() < kProviders; u = u->Next()) {
        if (u->unitType == kPowered || u->owner >= 8 || (u->statusFlags & kUnitGroundedBuilding))
            continue;
        if (!ChangeUnitType(u, kProvider))
            continue;
        OrderInitPowerProvider(u);
        providers.push_back(u);
    }
    if (buildings.size() < kPoweredBuildings || providers.size() < kProviders) {
        state.SkipWithError("the match has too few units to change");
        return;
    }
    uint32_t units = 0;
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
        ++units;
    std::vector<double> ours, walk;
    uint32_t mismatches = 0, switched = 0;
    size_t dying = 0;
    std::vector<uint8_t> expected(buildings.size());
    for (auto _ : state) {
        CUnit* gone = providers[dying++ % providers.size()];
        RemovePowerProvider(gone);
        std::vector<CUnit*> listed;
        for (CUnit* p = FirstPowerProvider(); p; p = p->rallyUnit)
            listed.push_back(p);
        MarkPowerChanged();
        ours.push_back(Seconds([] { UpdatePowerState(); }));
        walk.push_back(Seconds([&] {
            for (size_t i = 0; i < buildings.size(); ++i)
                expected[i] = PoweredByAnyListedUnit(buildings[i], listed) ? 1 : 0;
        }));
        for (size_t i = 0; i < buildings.size(); ++i) {
            const uint8_t powered = (buildings[i]->statusFlags & kUnitDisabled) ? 0 : 1;
            mismatches += powered != expected[i];
            switched += powered;
        }
        OrderInitPowerProvider(gone); // back in the list for the next provider's turn
    }
    const double median = MedianOf(ours);
    if (mismatches)
        state.SkipWithError("the powered states differ from the walk over the providers");
    state.counters["frameFraction"] = median / kFrameSeconds;
    state.counters["ratio"] = median / MedianOf(walk);
    state.counters["units"] = units;
    state.counters["poweredSeen"] = double(switched) / double(std::max<size_t>(ours.size(), 1));
}

} // namespace

BENCHMARK(BM_PowerRetest)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
