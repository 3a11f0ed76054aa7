// One logic frame of movement for 1,700 moving ground units on a 256 x 256
// map of varied terrain: every unit runs its movement state machine (paths,
// step checks against contours and units, commits). Before each timed frame,
// off the timer, a unit near its target gets a new far target in the same
// region group, so all 1,700 are under way in every timed frame; the
// benchmark fails when fewer are. The median frame is reported as
// "frameFraction" of the 42 ms frame of the fastest game speed;
// "overBareStep" is the median frame over the median bare flingy step of the
// same units (no paths, no checks), the least any movement must do.
#include "bench/BenchWalkers.h"
#include "match/GameLoop.h"
#include "objects/CFlingy.h"
#include "objects/CUnit.h"
#include "pathing/MovementState.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/GameRandom.h"
#include "state/Terrain.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kSide = 256;
constexpr double kFrameSeconds = 0.042;
// The movement state of a unit at rest at its target.
constexpr uint8_t kAtRest = 10;
constexpr uint32_t kTimedFrames = 31;

uint32_t gState = 5;
uint32_t Next() {
    gState = gState * 22695477u + 1u;
    return (gState >> 16) & 0x7FFF;
}

bool Walkable(int32_t x, int32_t y) {
    return (TileFlags[uint32_t(y / 32) * kSide + uint32_t(x / 32)] & kBuiltTileWalkable) != 0;
}

struct Point {
    int32_t x, y;
};

Point RandomWalkable() {
    for (;;) {
        const int32_t x = int32_t(Next() % (kSide * 32 - 64)) + 32,
                      y = int32_t(Next() % (kSide * 32 - 128)) + 32;
        if (Walkable(x, y))
            return {x, y};
    }
}

// A target far away (each axis summed) that the unit's region group
// reaches, so that the unit walks for many frames: the farthest of the
// points tried, the search ending at the first one kFarTarget pixels away.
// A unit on a small island gets a nearer one (or stays: the benchmark then
// fails, as it should).
constexpr int32_t kFarTarget = 64 * 32;
constexpr uint32_t kTargetTries = 4096;
// A unit closer than this to its target is re-targeted before a timed frame:
// at 4 pixels a frame it cannot arrive within the frame.
constexpr int32_t kNearTarget = 3 * 32;

Point FarTargetFor(const CUnit* u) {
    Point best{u->x, u->y};
    int32_t bestDistance = 0;
    for (uint32_t tries = 0; tries < kTargetTries && bestDistance < kFarTarget; ++tries) {
        const Point p = RandomWalkable();
        const int32_t distance = std::abs(p.x - u->x) + std::abs(p.y - u->y);
        if (distance > bestDistance && SameRegionGroupAsPoint(u->x, u->y, p.x, p.y) != 0) {
            best = p;
            bestDistance = distance;
        }
    }
    return best;
}

void OrderMove(CUnit* u, Point target) {
    u->moveTargetX = u->nextWaypointX = int16_t(target.x);
    u->moveTargetY = u->nextWaypointY = int16_t(target.y);
    u->movementState = 0;
}

bool NearTarget(const CUnit* u) {
    return std::abs(u->moveTargetX - u->x) + std::abs(u->moveTargetY - u->y) < kNearTarget;
}

// Off the timer: every unit at rest or near its target walks on to a new one.
void KeepEveryoneMoving(const std::vector<CUnit*>& units) {
    for (CUnit* u : units) {
        if (u->movementState == kAtRest || NearTarget(u)) {
            FreeUnitPath(u);
            OrderMove(u, FarTargetFor(u));
        }
    }
}

uint32_t CountMoving(const std::vector<CUnit*>& units) {
    uint32_t moving = 0;
    for (const CUnit* u : units)
        moving += u->movementState != kAtRest ? 1 : 0;
    return moving;
}

std::vector<CUnit*> Crowd() {
    static bool built = false;
    if (!built) {
        InstallBuiltMap(BuildMapFromTiles(VariedMapPicture(kSide, kSide, 11)));
        CreatePathRegions();
        built = true;
    }
    SetBenchWalkerType();
    ResetUnitPool();
    InitUnitFinder();
    InitPathPool();
    ResetGameRandom(1);
    gState = 5;
    std::vector<CUnit*> units;
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        const auto [x, y] = RandomWalkable();
        CUnit* u = PlaceBenchWalker(i, x, y, x, y);
        OrderMove(u, FarTargetFor(u));
        units.push_back(u);
    }
    return units;
}

void MovementFrame(const std::vector<CUnit*>& units) {
    ScopedGameRandom random;
    ++FrameCount;
    for (CUnit* u : units)
        RunMovementState(u);
}

void BareFrame(std::vector<CFlingy>& flingies) {
    for (CFlingy& f : flingies) {
        ComputeMovementStep(f);
        CommitFlingyStep(f);
    }
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    return times[times.size() / 2];
}

void BM_MovementFrame(benchmark::State& state) {
    const std::vector<CUnit*> units = Crowd();
    std::vector<CFlingy> bare;
    for (const CUnit* u : units)
        bare.push_back(static_cast<const CFlingy&>(*u));
    for (CFlingy& f : bare)
        f.sprite = nullptr;
    // Let the crowd get under way: the first frames plan every path at once.
    for (int i = 0; i < 5; ++i)
        MovementFrame(units);
    std::vector<double> frames, bareFrames;
    uint32_t leastMoving = kUnitPoolSize;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kTimedFrames; ++i) {
            KeepEveryoneMoving(units);
            leastMoving = std::min(leastMoving, CountMoving(units));
            auto start = std::chrono::steady_clock::now();
            MovementFrame(units);
            frames.push_back(Seconds(start));
            start = std::chrono::steady_clock::now();
            BareFrame(bare);
            bareFrames.push_back(Seconds(start));
        }
    }
    const double frame = Median(frames);
    state.counters["overBareStep"] = frame / Median(bareFrames);
    state.counters["frameFraction"] = frame / kFrameSeconds;
    state.counters["leastMoving"] = leastMoving;
    if (leastMoving < units.size())
        state.SkipWithError("units came to rest while frames were timed");
}
BENCHMARK(BM_MovementFrame)->Unit(benchmark::kMillisecond);

} // namespace
