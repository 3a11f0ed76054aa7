// A 200-unit move order across a maze map with the point path search
// installed. "legRatio": the time of the legs by the point search over the
// time of a plain A* over an 8-pixel grid of each leg's bounding box (widened
// by the 64-pixel reach of the view) between the same two points, the median
// quotient over the iterations; "sameLegs" counts the legs both searches
// connect, and the benchmark fails unless it equals "legs" and every timed
// point search finds its leg again. "frameFraction": the median movement
// frame of the crowd as a fraction of the 42 ms frame.
#include "bench/BenchRatio.h"
#include "bench/BenchWalkers.h"
#include "match/GameLoop.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/MovementState.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "pathing/PointSearch.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/GameRandom.h"
#include "state/Terrain.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <queue>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr uint32_t kCrowd = 200;
constexpr int32_t kGrid = 8;

void SetUpMaze() {
    static bool built = false;
    if (!built) {
        InstallBuiltMap(BuildMapFromTiles(MazePicture(96, 64)));
        CreatePathRegions();
        built = true;
    }
    SetBenchWalkerType();
    ResetUnitPool();
    InitUnitFinder();
    InitPathPool();
    ResetGameRandom(1);
    InstallPointPathPlanner();
}

// The crowd in the left corridor, ordered to the right end of the maze.
std::vector<CUnit*> Crowd() {
    SetUpMaze();
    std::vector<CUnit*> units;
    for (uint32_t i = 0; i < kCrowd; ++i) {
        const int32_t x = 24 + int32_t(i % 5) * 18, y = 40 + int32_t(i / 5) * 46;
        const int32_t tx = 94 * 32 - int32_t(i % 5) * 18;
        CUnit* u = PlaceBenchWalker(i, x, y, tx, y);
        units.push_back(u);
    }
    return units;
}

// A* over the 8-pixel grid of the box: 8-connected, the walker standing on
// every cell, octile costs. True when the end is reached.
bool GridAStar(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<int32_t>& cost) {
    const int32_t left = std::max(std::min(x0, x1) - 64, 0), top = std::max(std::min(y0, y1) - 64, 0);
    const int32_t right = std::min<int32_t>(std::max(x0, x1) + 64, int32_t(MapPixelWidth) - 1);
    const int32_t bottom = std::min<int32_t>(std::max(y0, y1) + 64, int32_t(MapPixelHeight) - 1);
    const int32_t w = (right - left) / kGrid + 1, h = (bottom - top) / kGrid + 1;
    const auto cell = [&](int32_t x, int32_t y) { return ((y - top) / kGrid) * w + (x - left) / kGrid; };
    cost.assign(size_t(w) * size_t(h), 0x7FFFFFFF);
    const int32_t goal = cell(x1, y1);
    const auto estimate = [&](int32_t c) {
        const int32_t dx = std::abs(c % w - goal % w), dy = std::abs(c / w - goal / w);
        return 10 * std::max(dx, dy) + 4 * std::min(dx, dy);
    };
    using Entry = std::pair<int32_t, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const int32_t start = cell(x0, y0);
    cost[size_t(start)] = 0;
    open.push({estimate(start), start});
    while (!open.empty()) {
        const auto [key, c] = open.top();
        open.pop();
        if (c == goal)
            return true;
        if (key - estimate(c) > cost[size_t(c)])
            continue;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = c % w + dx, ny = c / w + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                const int32_t n = ny * w + nx;
                const bool isGoal = n == goal;
                const int32_t px = isGoal ? x1 : left + nx * kGrid, py = isGoal ? y1 : top + ny * kGrid;
                const int32_t step = dx && dy ? 14 : 10;
                if (cost[size_t(c)] + step >= cost[size_t(n)] || !CanUnitTypeStandAt(px, kBenchWalker, py))
                    continue;
                cost[size_t(n)] = cost[size_t(c)] + step;
                open.push({cost[size_t(n)] + estimate(n), n});
            }
        }
    }
    return false;
}

struct Leg {
    CUnit* unit;
    TPATHREQUEST request;
};

// The end of the leg the point search finds from a routed request, or false.
bool PointSearchLeg(const TPATHREQUEST& routed, std::array<int16_t, 4>& end) {
    TPATHREQUEST r = routed;
    if (!GetClosestReachable(r))
        return false;
    end = {r.originX, r.originY, r.waypoints[r.waypointCount - 1u].x, r.waypoints[r.waypointCount - 1u].y};
    return true;
}

void BM_PointSearchLegs(benchmark::State& state) {
    const std::vector<CUnit*> units = Crowd();
    // Each unit's region route is found once, outside the timing: the legs
    // time the point search alone.
    std::vector<TPATHREQUEST> routed;
    for (CUnit* u : units) {
        TPATHREQUEST r;
        r.unit = u;
        r.originX = u->x;
        r.originY = u->y;
        r.goalX = u->moveTargetX;
        r.goalY = u->moveTargetY;
        if (!PlanPathAcrossRegions(r))
            continue;
        r.regionIndex = -1;
        r.adjustedGoalX = r.goalX;
        r.adjustedGoalY = r.goalY;
        r.goalReplaced = r.goalFinal = r.searchIncomplete = 0;
        routed.push_back(r);
    }
    // The legs, and the grid A*'s answer for each: both must connect the
    // same two points, or the timing would compare different work.
    std::vector<std::array<int16_t, 4>> ends;
    std::vector<const TPATHREQUEST*> legs;
    for (const TPATHREQUEST& leg : routed) {
        std::array<int16_t, 4> end;
        if (PointSearchLeg(leg, end)) {
            ends.push_back(end);
            legs.push_back(&leg);
        }
    }
    std::vector<int32_t> scratch;
    uint32_t same = 0;
    for (const auto& e : ends)
        same += GridAStar(e[0], e[1], e[2], e[3], scratch) ? 1 : 0;
    if (same != ends.size()) {
        state.SkipWithError("the grid A* does not connect every leg the point search found");
        return;
    }
    // Every timed point search must find the same leg again.
    uint32_t differing = 0;
    const auto pointSearch = [&] {
        std::array<int16_t, 4> end;
        for (size_t k = 0; k < legs.size(); ++k)
            differing += PointSearchLeg(*legs[k], end) && end == ends[k] ? 0 : 1;
    };
    uint64_t connected = 0, runs = 0;
    const auto gridAStar = [&] {
        for (const auto& e : ends)
            connected += GridAStar(e[0], e[1], e[2], e[3], scratch) ? 1 : 0;
        ++runs;
    };
    ReportTimeRatio(state, pointSearch, gridAStar, 5, "legRatio");
    if (differing || connected != runs * ends.size()) {
        state.SkipWithError("a timed search gave another answer");
        return;
    }
    state.counters["legs"] = double(ends.size());
    state.counters["sameLegs"] = same;
}
BENCHMARK(BM_PointSearchLegs)->Unit(benchmark::kMillisecond);

void BM_MazeMoveFrame(benchmark::State& state) {
    const std::vector<CUnit*> units = Crowd();
    const auto frame = [&units] {
        ScopedGameRandom random;
        ++FrameCount;
        for (CUnit* u : units)
            RunMovementState(u);
    };
    std::vector<double> frames;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::nth_element(frames.begin(), frames.begin() + long(frames.size() / 2), frames.end());
    state.counters["frameFraction"] = frames[frames.size() / 2] / kFrameSeconds;
    state.counters["worstFrameFraction"] = *std::max_element(frames.begin(), frames.end()) / kFrameSeconds;
}
BENCHMARK(BM_MazeMoveFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
