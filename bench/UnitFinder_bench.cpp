// Unit finder box queries over a full pool of 1700 units spread over the
// largest map, for boxes of 1, 4 and 10 tiles a side. The reference is what
// the game would do without the finder: walk the unit pool and test each
// unit's box, from its position and its type's extents, by the query's own
// rule. Before timing, every query's units are compared with the
// reference's (the benchmark fails on any difference); "overPoolScan" is the
// finder's time over the pool walk's, "unitsPerQuery" the mean answer.
#include "bench/BenchRatio.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "scenario/Terrain.h"

#include <algorithm>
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

struct Box {
    int32_t left, top, right, bottom;
};
Box BoxOf(const CUnit& unit) {
    const UnitExtents e = UnitTypeExtentsOf(unit.unitType);
    return {unit.x - e.left, unit.y - e.up, unit.x + e.right, unit.y + e.down};
}

// FindUnitsInRect's rule: a unit with its left or right edge in
// [left, right) whose rows [top, bottom] meet [r.top, r.bottom); nothing at
// all when no unit has a top or bottom edge in [r.top, r.bottom).
void RectRule(const TRECT16& r, std::vector<const CUnit*>& out) {
    const auto in = [](int32_t v, int32_t low, int32_t high) { return v >= low && v < high; };
    bool anyRowEdge = false;
    for (const CUnit& unit : UnitTable) {
        const Box b = BoxOf(unit);
        anyRowEdge = anyRowEdge || in(b.top, r.top, r.bottom) || in(b.bottom, r.top, r.bottom);
        if ((in(b.left, r.left, r.right) || in(b.right, r.left, r.right)) && b.bottom >= r.top &&
            b.top < r.bottom)
            out.push_back(&unit);
    }
    if (!anyRowEdge)
        out.clear();
}

// FindUnitsInRectByEdges's rule: every box overlapping the rectangle; its
// right (bottom) edge counts only when the rectangle is narrower (shallower)
// than the largest unit type's box.
void OverlapRule(const TRECT16& r, std::vector<const CUnit*>& out) {
    int32_t largestWidth = 0, largestHeight = 0;
    for (uint16_t t = 0; t < kTypes; ++t) {
        const UnitExtents e = UnitTypeExtentsOf(t);
        largestWidth = std::max<int32_t>(largestWidth, e.left + e.right + 1);
        largestHeight = std::max<int32_t>(largestHeight, e.up + e.down + 1);
    }
    const int32_t right = r.right - r.left + 1 < largestWidth ? r.right + 1 : r.right;
    const int32_t bottom = r.bottom - r.top + 1 < largestHeight ? r.bottom + 1 : r.bottom;
    for (const CUnit& unit : UnitTable) {
        const Box b = BoxOf(unit);
        if (b.right >= r.left && b.left < right && b.bottom >= r.top && b.top < bottom)
            out.push_back(&unit);
    }
}

using Query = CUnit** (*)(const TRECT16&);
using Rule = void (*)(const TRECT16&, std::vector<const CUnit*>&);

std::vector<const CUnit*> Sorted(std::vector<const CUnit*> units) {
    std::sort(units.begin(), units.end());
    return units;
}

// Queries whose units differ from the rule's.
uint32_t Mismatches(Query query, Rule rule, const std::vector<TRECT16>& rects, uint64_t& units) {
    uint32_t wrong = 0;
    for (const TRECT16& r : rects) {
        std::vector<const CUnit*> listed, expected;
        CUnit** list = query(r);
        for (CUnit** p = list; p && *p; ++p)
            listed.push_back(*p);
        if (list)
            FinderPop();
        rule(r, expected);
        units += expected.size();
        wrong += Sorted(listed) != Sorted(expected) ? 1 : 0;
    }
    return wrong;
}

void RunBoxQueries(benchmark::State& state, Query query, Rule rule) {
    SpreadUnits();
    const int32_t side = int32_t(state.range(0)) * 32;
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> corner(0, 8192 - side - 1);
    std::vector<TRECT16> rects;
    for (int32_t q = 0; q < kQueries; ++q) {
        const int16_t l = int16_t(corner(random)), t = int16_t(corner(random));
        rects.push_back({l, t, int16_t(l + side), int16_t(t + side)});
    }
    uint64_t answered = 0;
    if (Mismatches(query, rule, rects, answered) != 0) {
        state.SkipWithError("the finder's units differ from the pool walk's");
        for (auto _ : state) {
        }
        return;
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
            rule(r, scanned);
            found += scanned.size();
        }
        benchmark::DoNotOptimize(found);
    };
    ReportTimeRatio(state, ours, reference, 2000, "overPoolScan");
    state.counters["unitsPerQuery"] = double(answered) / kQueries;
}
// The rect query (units with a vertical edge in the box) and the edge query
// (every box overlapping it).
void BM_FinderBoxQuery(benchmark::State& state) {
    RunBoxQueries(state, FindUnitsInRect, RectRule);
}
void BM_FinderEdgeQuery(benchmark::State& state) {
    RunBoxQueries(state, FindUnitsInRectByEdges, OverlapRule);
}
BENCHMARK(BM_FinderBoxQuery)->Arg(1)->Arg(4)->Arg(10);
BENCHMARK(BM_FinderEdgeQuery)->Arg(1)->Arg(4)->Arg(10);

} // namespace
