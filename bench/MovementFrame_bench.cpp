// One logic frame of movement for 1,700 moving ground units on a 256 x 256
// map of varied terrain: every unit runs its movement state machine (paths,
// step checks against contours and units, commits). The median frame is
// reported as "frameFraction" of the 42 ms frame of the fastest game speed;
// "ratio" compares a frame with a bare flingy step of the same units (no
// paths, no checks), the least any movement must do.
#include "bench/BenchRatio.h"
#include "match/GameLoop.h"
#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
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
#include <vector>

namespace {

constexpr uint32_t kSide = 256;
constexpr double kFrameSeconds = 0.042;
constexpr uint16_t kWalker = 0;

uint32_t gState = 5;
uint32_t Next() {
    gState = gState * 22695477u + 1u;
    return (gState >> 16) & 0x7FFF;
}

bool Walkable(int32_t x, int32_t y) {
    return (TileFlags[uint32_t(y / 32) * kSide + uint32_t(x / 32)] & kBuiltTileWalkable) != 0;
}

int32_t RandomWalkable(bool wantX, int32_t& other) {
    for (;;) {
        const int32_t x = int32_t(Next() % (kSide * 32 - 64)) + 32,
                      y = int32_t(Next() % (kSide * 32 - 128)) + 32;
        if (Walkable(x, y)) {
            other = wantX ? y : x;
            return wantX ? x : y;
        }
    }
}

std::vector<CUnit*> Crowd() {
    static bool built = false;
    if (!built) {
        InstallBuiltMap(BuildMapFromTiles(VariedMapPicture(kSide, kSide, 11)));
        CreatePathRegions();
        built = true;
    }
    UnitTypeExtents[4 * kWalker] = 8;
    UnitTypeExtents[4 * kWalker + 1] = 7;
    UnitTypeExtents[4 * kWalker + 2] = 7;
    UnitTypeExtents[4 * kWalker + 3] = 6;
    UnitTypeElevation[kWalker] = 0;
    ResetUnitPool();
    InitUnitFinder();
    InitPathPool();
    ResetGameRandom(1);
    gState = 5;
    std::vector<CUnit*> units;
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        CUnit* u = &UnitTable[i];
        int32_t y = 0;
        const int32_t x = RandomWalkable(true, y);
        u->unitType = kWalker;
        u->sprite = &SpriteTable[i];
        u->x = int16_t(x);
        u->y = int16_t(y);
        u->exactX = x << 8;
        u->exactY = y << 8;
        u->topSpeed = 4 << 8;
        u->acceleration = 128;
        u->turnRate = 40;
        u->orderId = 2;
        u->statusFlags = 0x20000 | kUnitGroundPathing;
        u->pathingFlags = 1;
        u->finderIndices.fill(-1);
        FinderInsertUnit(u);
        int32_t ty = 0;
        const int32_t tx = RandomWalkable(true, ty);
        u->moveTargetX = u->nextWaypointX = int16_t(tx);
        u->moveTargetY = u->nextWaypointY = int16_t(ty);
        u->movementState = 0;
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
    std::vector<double> frames;
    double ratio = 0;
    for (auto _ : state) {
        const auto time = [](auto body, int runs) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < runs; ++i)
                body();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
        };
        for (int i = 0; i < 31; ++i)
            frames.push_back(time([&] { MovementFrame(units); }, 1));
        ratio = time([&] { MovementFrame(units); }, 5) / time([&] { BareFrame(bare); }, 5);
    }
    std::nth_element(frames.begin(), frames.begin() + long(frames.size() / 2), frames.end());
    state.counters["ratio"] = ratio;
    state.counters["frameFraction"] = frames[frames.size() / 2] / kFrameSeconds;
    uint32_t moving = 0;
    for (const CUnit* u : units)
        moving += u->movementState != 10 ? 1 : 0;
    state.counters["stillMoving"] = moving;
}
BENCHMARK(BM_MovementFrame)->Unit(benchmark::kMillisecond);

} // namespace
