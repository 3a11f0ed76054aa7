// One repulse pass over 500 flying units crowded five to a cell: each unit's
// push during its movement step and its re-filing after it. The median pass
// is reported as a fraction of the 42 ms frame of the fastest game speed;
// the reference is a plain pairwise push of the same crowd (every unit
// against every other), the obvious way to keep flyers apart.
#include "bench/BenchRatio.h"
#include "objects/CFlingy.h"
#include "objects/CUnit.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "pathing/Repulse.h"
#include "state/Terrain.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kFlyers = 500;
constexpr double kFrameSeconds = 0.042;
constexpr uint16_t kFlyerType = 3;

// A small linear generator that ignores its argument and returns 0 to 32767: bits 16 to 30 of the
// new seed. From seed 1 the first step gives 22695478, so the first value is 346. The seed runs on
// from call to call and Crowd does not set it back.
uint32_t gSeed = 1;
uint32_t NextRandom(uint32_t) {
    gSeed = gSeed * 22695477u + 1u;
    return (gSeed >> 16) & 0x7FFF;
}

std::vector<CUnit*> Crowd() {
    SetMapSize(256, 256);
    // The type's four extents lie side by side, here entries 12 to 15.
    for (uint32_t i = 0; i < 4; ++i)
        UnitTypeExtents[4 * kFlyerType + i] = 12;
    UnitTypeFlags[kFlyerType] = kTypeAirborne | kTypeFullMovement;
    UnitServices services;
    services.gameRandom = NextRandom;
    SetUnitServices(services);
    ResetUnitPool();
    InitRepulseAngles();
    ClearRepulseGrid();
    std::vector<CUnit*> crowd;
    for (uint32_t i = 0; i < kFlyers; ++i) {
        CUnit* unit = &UnitTable[i];
        const int32_t cell = int32_t(i / 5);
        unit->unitType = kFlyerType;
        unit->statusFlags = kUnitAirborne | kUnitFullMovement;
        // Five units share a spot, 3 pixels apart across and 1 down, and the spots form 20 columns
        // and 5 rows 300 pixels apart. Unit 7 is the third of spot 1 and stands at 506, 202. The
        // last unit reaches 5912, 1404, which still fits int16_t.
        SetFlingyPosition(*unit, int16_t(200 + (cell % 20) * 300 + int32_t(i % 5) * 3),
                          int16_t(200 + (cell / 20) * 300 + int32_t(i % 5)));
        unit->moveTargetX = int16_t(unit->x + 40);
        unit->moveTargetY = unit->y;
        AddRepulseUnit(unit);
        crowd.push_back(unit);
    }
    return crowd;
}

void RepulsePass(const std::vector<CUnit*>& crowd) {
    for (CUnit* unit : crowd) {
        // The pending step starts at the unit's own position, so the only movement copied back is
        // what UpdateRepulse puts there. PendingStep is shared by all units and must be filled
        // anew for each, or one would take over the position of the unit before it.
        PendingStep.nextExactX = unit->exactX;
        PendingStep.nextExactY = unit->exactY;
        PendingStep.nextX = unit->x;
        PendingStep.nextY = unit->y;
        const uint32_t pushed = UpdateRepulse(unit);
        unit->exactX = PendingStep.nextExactX;
        unit->exactY = PendingStep.nextExactY;
        unit->x = PendingStep.nextX;
        unit->y = PendingStep.nextY;
        // Runs after the new position is stored and passes on the result of this unit's own push.
        MoveRepulseUnit(unit, pushed);
    }
}

struct Point {
    double x, y;
};

void PairwisePass(std::vector<Point>& points) {
    for (size_t i = 0; i < points.size(); ++i) {
        double px = 0, py = 0;
        for (size_t j = 0; j < points.size(); ++j) {
            const double dx = points[i].x - points[j].x, dy = points[i].y - points[j].y;
            const double d2 = dx * dx + dy * dy;
            if (j != i && d2 < 48.0 * 48.0) {
                // The small term keeps the division finite when two points coincide; their push is
                // then zero.
                const double d = std::sqrt(d2) + 1e-6;
                px += dx / d;
                py += dy / d;
            }
        }
        // Each neighbour nearer than 48 pixels adds a push of about half a pixel, whatever its
        // distance. The point moves at once, so later points measure against its new place.
        points[i].x += px * 0.5;
        points[i].y += py * 0.5;
    }
}

void BM_RepulsePass(benchmark::State& state) {
    const std::vector<CUnit*> crowd = Crowd();
    // The reference moves its own copies of the starting positions, so neither pass disturbs the
    // other's crowd.
    std::vector<Point> points;
    for (const CUnit* unit : crowd)
        points.push_back({double(unit->x), double(unit->y)});
    const auto ours = [&] {
        RepulsePass(crowd);
        benchmark::DoNotOptimize(RepulseGrid.data());
    };
    const auto reference = [&] {
        PairwisePass(points);
        benchmark::DoNotOptimize(points.data());
    };
    // Fewer runs than the shared helper: the reference is quadratic.
    std::vector<double> passes;
    double ratio = 0;
    for (auto _ : state) {
        const auto time = [](auto body, int runs) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < runs; ++i)
                body();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
        };
        // Both times are per pass, so the unequal run counts cancel out. The crowd is not put back
        // between passes: every run goes on from where the last one left the units.
        ratio = time(ours, 200) / time(reference, 20);
        for (int i = 0; i < 101; ++i)
            passes.push_back(time(ours, 1));
    }
    // Only the middle element needs its sorted place. One iteration gives 101 samples, whose
    // median is at index 50.
    std::nth_element(passes.begin(), passes.begin() + long(passes.size() / 2), passes.end());
    state.counters["ratio"] = ratio;
    state.counters["frameFraction"] = passes[passes.size() / 2] / kFrameSeconds;
    // Takes NextRandom out of the unit services again, so that it does not stay installed after
    // this benchmark.
    SetUnitServices({});
}
BENCHMARK(BM_RepulsePass);

} // namespace
