// Unit finder box queries over a full pool of 1700 units spread over the
// largest map, against a scan of every unit's box as the reference, for
// boxes of 1, 4 and 10 tiles a side.
#include "bench/BenchRatio.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "scenario/Terrain.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr uint16_t kTypes = 4;
constexpr int32_t kQueries = 64;

struct Box {
    int32_t left, top, right, bottom;
};

// Fills the pool with units of four sizes at random points and indexes them.
std::vector<Box> SpreadUnits() {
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
    std::vector<Box> boxes;
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        CUnit& unit = UnitTable[i];
        unit.unitType = uint16_t(i % kTypes);
        unit.x = int16_t(position(random));
        unit.y = int16_t(position(random));
        unit.finderIndices.fill(-1);
        FinderInsertUnit(&unit);
        const UnitExtents e = UnitTypeExtentsOf(unit.unitType);
        boxes.push_back({unit.x - e.left, unit.y - e.up, unit.x + e.right, unit.y + e.down});
    }
    return boxes;
}

void BM_FinderBoxQuery(benchmark::State& state) {
    const std::vector<Box> boxes = SpreadUnits();
    const int32_t side = int32_t(state.range(0)) * 32;
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> corner(0, 8192 - side - 1);
    std::vector<TRECT16> rects;
    for (int32_t q = 0; q < kQueries; ++q) {
        const int16_t l = int16_t(corner(random)), t = int16_t(corner(random));
        rects.push_back({l, t, int16_t(l + side), int16_t(t + side)});
    }
    std::vector<const Box*> scanned;
    scanned.reserve(kUnitPoolSize);
    uint64_t found = 0;
    const auto ours = [&] {
        for (const TRECT16& r : rects) {
            CUnit** list = FindUnitsInRectByEdges(r);
            for (CUnit** p = list; *p; ++p)
                ++found;
            FinderPop();
        }
        benchmark::DoNotOptimize(found);
    };
    const auto reference = [&] {
        for (const TRECT16& r : rects) {
            scanned.clear();
            for (const Box& b : boxes) {
                if (b.right >= r.left && b.left <= r.right && b.bottom >= r.top && b.top <= r.bottom)
                    scanned.push_back(&b);
            }
            found += scanned.size();
        }
        benchmark::DoNotOptimize(found);
    };
    ReportTimeRatio(state, ours, reference);
}
BENCHMARK(BM_FinderBoxQuery)->Arg(1)->Arg(4)->Arg(10);

} // namespace
