// Units that move on maps drawn with the map builder: a ground type and a
// flying type of known sizes and speeds written into the type columns (and put
// back afterwards), the path pool, and a frame loop that runs the movement
// state machine of every placed unit and hashes their positions.
#pragma once
#include "PathingFixture.h"
#include "match/GameLoop.h"
#include "match/GameRandom.h"
#include "objects/CUnit.h"
#include "objects/MatchShared.h"
#include "objects/UnitTypes.h"
#include "pathing/MovementState.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"

#include <algorithm>
#include <set>
#include <vector>

namespace movementworld {

CSprite* TestSprite(uint32_t index);

enum : uint16_t { kWalker = 0, kFlyer = 3 };
constexpr uint32_t kGroundMover = 0x20000 | kUnitGroundPathing;
constexpr uint32_t kAirMover = 0x20000;

class MovementTest : public PathingTest {
  protected:
    void SetUp() override {
        savedExtents_ = UnitTypeExtents;
        savedFlags_ = UnitTypeFlags;
        savedElevation_ = UnitTypeElevation;
        UnitTypeExtents.fill(0);
        UnitTypeFlags.fill(0);
        UnitTypeElevation.fill(0);
        SetType(kWalker, {8, 7, 7, 6}, 0, 0);
        SetType(kFlyer, {12, 12, 11, 11}, kTypeAirborne, 12);
        ResetMatchShared();
        ResetUnits();
        Traced().clear();
        MovementHooks hooks;
        hooks.trace = [](const CUnit*, uint8_t state) { Traced().insert(state); };
        SetMovementHooks(hooks);
    }
    void TearDown() override {
        SetMovementHooks({});
        UnitTypeExtents = savedExtents_;
        UnitTypeFlags = savedFlags_;
        UnitTypeElevation = savedElevation_;
        ResetUnitPool();
        InitUnitFinder();
        FreePathPool();
        PathingTest::TearDown();
    }

    // Empty pools, finder and path pool; the same random seed and frame 0.
    void ResetUnits() {
        ResetUnitPool();
        InitUnitFinder();
        InitPathPool();
        ResetGameRandom(12345);
        FrameCount = 0;
        next_ = 0;
        units_.clear();
    }

    static void SetType(uint16_t type, std::array<uint16_t, 4> extents, uint32_t flags, uint8_t elevation) {
        std::copy(extents.begin(), extents.end(), UnitTypeExtents.begin() + 4 * type);
        UnitTypeFlags[type] = flags;
        UnitTypeElevation[type] = elevation;
    }

    // A unit standing at (x, y), indexed in the finder, with a sprite record
    // (its position is the unit's own: no sprite operations are installed).
    CUnit* Spawn(uint16_t type, int32_t x, int32_t y) {
        CUnit* u = &UnitTable[next_];
        *u = CUnit{};
        u->sprite = TestSprite(next_);
        ++next_;
        u->unitType = type;
        u->x = int16_t(x);
        u->y = int16_t(y);
        u->exactX = x << 8;
        u->exactY = y << 8;
        u->moveTargetX = u->nextWaypointX = u->nextTargetWaypointX = int16_t(x);
        u->moveTargetY = u->nextWaypointY = u->nextTargetWaypointY = int16_t(y);
        u->topSpeed = 4 << 8;
        u->acceleration = 128;
        u->turnRate = 40;
        u->movementControl = 0;
        u->orderId = 2;
        const bool air = type == kFlyer;
        u->statusFlags = air ? kAirMover : kGroundMover;
        u->pathingFlags = air ? 0 : 1;
        u->finderIndices.fill(-1);
        if (!air)
            FinderInsertUnit(u);
        units_.push_back(u);
        return u;
    }

    static void Order(CUnit* u, int32_t x, int32_t y) {
        CallSetMoveTarget(u, int16_t(x), int16_t(y));
        u->movementState = 0;
    }

    // One logic frame of movement; returns the hash of every unit's position
    // and state after it.
    uint32_t Frame() {
        ScopedGameRandom random;
        ++FrameCount;
        for (CUnit* u : units_) {
            RunMovementState(u);
            states_.insert(u->movementState);
        }
        uint32_t h = 2166136261u;
        for (const CUnit* u : units_) {
            for (uint32_t v :
                 {uint32_t(uint16_t(u->x)), uint32_t(uint16_t(u->y)), uint32_t(u->movementState)})
                h = (h ^ v) * 16777619u;
        }
        return h;
    }
    // Runs frames until every unit rests at its move target (state 10) or
    // the limit passes; the frames run.
    uint32_t RunUntilResting(uint32_t limit) {
        for (uint32_t f = 1; f <= limit; ++f) {
            Frame();
            const bool resting = std::all_of(units_.begin(), units_.end(),
                                             [](const CUnit* u) { return u->movementState == 10; });
            if (resting)
                return f;
        }
        return limit + 1;
    }

    void ExpectEveryUnitAtItsMoveTarget() const {
        for (const CUnit* u : units_) {
            EXPECT_EQ(u->x, u->moveTargetX);
            EXPECT_EQ(u->y, u->moveTargetY);
        }
    }

    // Every state a handler ran in since the test began.
    static std::set<uint8_t>& Traced() {
        static std::set<uint8_t> states;
        return states;
    }

    std::vector<CUnit*> units_;
    std::set<uint8_t> states_;
    uint32_t next_ = 0;

  private:
    decltype(UnitTypeExtents) savedExtents_{};
    decltype(UnitTypeFlags) savedFlags_{};
    decltype(UnitTypeElevation) savedElevation_{};
};

// A wall down the middle with a gap along the bottom.
inline std::vector<std::string> WallWithGap() {
    std::vector<std::string> rows(16, std::string(24, '.'));
    for (uint32_t y = 2; y < 11; ++y)
        rows[y][10] = '#';
    rows[0][10] = rows[1][10] = '#';
    return rows;
}

} // namespace movementworld
