// A small world of units for the finder, collision and repulse tests: a few
// unit types of known sizes written straight into the type columns (and put
// back afterwards), an open walkable map, and units placed on it by hand.
#pragma once
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/Repulse.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace unitworld {

// Types and their extents (left, up, right, down).
enum : uint16_t { kSmall = 0, kMid = 1, kLarge = 2, kFlyer = 3, kLarva = 35, kBuilding = 106 };

class UnitWorldTest : public testing::Test {
  protected:
    void SetUp() override {
        savedExtents_ = UnitTypeExtents;
        savedFlags_ = UnitTypeFlags;
        savedPlacement_ = UnitTypePlacementBox;
        savedElevation_ = UnitTypeElevation;
        UnitTypeExtents.fill(0);
        UnitTypeFlags.fill(0);
        UnitTypePlacementBox.fill(0);
        SetType(kSmall, {8, 7, 7, 6}, 0);
        SetType(kMid, {16, 16, 15, 15}, 0);
        SetType(kLarge, {40, 30, 39, 29}, 0);
        SetType(kFlyer, {12, 12, 11, 11}, kTypeAirborne | kTypeFullMovement);
        SetType(kLarva, {8, 8, 7, 7}, 0);
        SetType(kBuilding, {48, 32, 47, 31}, kTypeBuilding);
        UnitTypePlacementBox[2 * kBuilding] = 96;
        UnitTypePlacementBox[2 * kBuilding + 1] = 64;
        ASSERT_TRUE(SetMapSize(64, 64));
        for (uint32_t i = 0; i < 64u * 64u; ++i)
            TileFlags[i] = kTileWalkable;
        ResetMatchShared();
        ResetUnitPool();
        InitUnitFinder();
        InitRepulseAngles();
        ClearRepulseGrid();
        next_ = 0;
    }
    void TearDown() override {
        UnitTypeExtents = savedExtents_;
        UnitTypeFlags = savedFlags_;
        UnitTypePlacementBox = savedPlacement_;
        UnitTypeElevation = savedElevation_;
        ResetUnitPool();
        InitUnitFinder();
    }

    static void SetType(uint16_t type, std::array<uint16_t, 4> extents, uint32_t flags) {
        std::copy(extents.begin(), extents.end(), UnitTypeExtents.begin() + 4 * type);
        UnitTypeFlags[type] = flags;
    }

    // A unit of the next free record at (x, y), standing still on its move
    // target at ground level, indexed in the finder.
    CUnit* Place(uint16_t type, int32_t x, int32_t y, bool index = true) {
        CUnit* unit = &UnitTable[next_++];
        unit->unitType = type;
        unit->owner = 0;
        MoveTo(unit, x, y);
        unit->moveTargetX = int16_t(x);
        unit->moveTargetY = int16_t(y);
        unit->pathingFlags = 0x01;
        unit->statusFlags = kUnitGroundPathing;
        unit->finderIndices.fill(-1);
        if (index)
            FinderInsertUnit(unit);
        return unit;
    }

    static void MoveTo(CUnit* unit, int32_t x, int32_t y) {
        unit->x = int16_t(x);
        unit->y = int16_t(y);
        unit->exactX = x << 8;
        unit->exactY = y << 8;
    }

    // Moves an indexed unit, keeping the finder in step.
    static void Shift(CUnit* unit, int32_t dx, int32_t dy) {
        MoveTo(unit, unit->x + dx, unit->y + dy);
        FinderMoveUnit(dx, unit, dy);
    }

    static std::vector<CUnit*> ToVector(CUnit** list) {
        std::vector<CUnit*> out;
        for (CUnit** p = list; p && *p; ++p)
            out.push_back(*p);
        return out;
    }

    uint32_t next_ = 0;

  private:
    decltype(UnitTypeExtents) savedExtents_{};
    decltype(UnitTypeFlags) savedFlags_{};
    decltype(UnitTypePlacementBox) savedPlacement_{};
    decltype(UnitTypeElevation) savedElevation_{};
};

} // namespace unitworld
