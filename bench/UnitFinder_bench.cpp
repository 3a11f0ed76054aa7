// Unit finder box queries over a full pool of 1700 units spread over the
// largest map, for boxes of 1, 4 and 10 tiles a side. The reference is what
// the game would do without the finder: walk the unit pool and test each
// unit's box, from its position and its type's extents, against the box.
#include "bench/BenchRatio.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "state/Terrain.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr uint16_t kTypes = 4;
constexpr int32_t kQueries = 64;

// Fills the pool with units of four sizes at random points and indexes them.
void SpreadUnits() {
    SetMapSize(256, 256);
    const uint16_t sizes[kTypes][4] = {{8, 7, 7, 6}, {16, 16, 15, 15}, {40, 30, 39, 29}, {12, 12, 11, 11}};
    for (uint16_t t = 0; t < kTypes; ++t) {
        for (uint32_t i = 0; i < 4; ++i)
            UnitTypeExtents[4 * t + i] = sizes[t][i];
        UnitTypeFlags[t] = 0;
    }
    ResetUnitPool();
    InitUnitFinder();
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> position(64, 8192 - 64);
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        CUnit& unit = UnitTable[i];
        unit.unitType = uint16_t(i % kTypes);
        unit.x = int16_t(position(random));
        unit.y = int16_t(position(random));
        unit.finderIndices.fill(-1);
        FinderInsertUnit(&unit);
    }
}

using Query = CUnit** (*)(const TRECT16&);

void RunBoxQueries(benchmark::State& state, Query query) {
    SpreadUnits();
    const int32_t side = int32_t(state.range(0)) * 32;
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> corner(0, 8192 - side - 1);
    std::vector<TRECT16> rects;
    for (int32_t q = 0; q < kQueries; ++q) {
        const int16_t l = int16_t(corner(random)), t = int16_t(corner(random));
        rects.push_back({l, t, int16_t(l + side), int16_t(t + side)});
    }
    std::vector<const CUnit*> scanned;
    scanned.reserve(kUnitPoolSize);
    uint64_t found = 0;
    const auto ours = [&] {
        for (const TRECT16& r : rects) {
            CUnit** list = query(r);
            for (CUnit** p = list; *p; ++p)
                ++found;
            FinderPop();
        }
        benchmark::DoNotOptimize(found);
    };
    const auto reference = [&] {
        for (const TRECT16& r : rects) {
            scanned.clear();
            for (const CUnit& unit : UnitTable) {
                const UnitExtents e = UnitTypeExtentsOf(unit.unitType);
                if (unit.x + e.right >= r.left && unit.x - e.left <= r.right && unit.y + e.down >= r.top &&
                    unit.y - e.up <= r.bottom)
                    scanned.push_back(&unit);
            }
            found += scanned.size();
        }
        benchmark::DoNotOptimize(found);
    };
    ReportTimeRatio(state, ours, reference);
}
// The rect query (units with a vertical edge in the box) and the edge query
// (every box overlapping it).
void BM_FinderBoxQuery(benchmark::State& state) {
    RunBoxQueries(state, FindUnitsInRect);
}
void BM_FinderEdgeQuery(benchmark::State& state) {
    RunBoxQueries(state, FindUnitsInRectByEdges);
}
BENCHMARK(BM_FinderBoxQuery)->Arg(1)->Arg(4)->Arg(10);
BENCHMARK(BM_FinderEdgeQuery)->Arg(1)->Arg(4)->Arg(10);

} // namespace
