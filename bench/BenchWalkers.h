// Ground walkers for the movement benchmarks: the walker type's box, and a
// unit of it standing at a point with a move target, indexed in the finder.
#pragma once
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/UnitFinder.h"

constexpr uint16_t kBenchWalker = 0;

inline void SetBenchWalkerType() {
    UnitTypeExtents[4 * kBenchWalker] = 8;
    UnitTypeExtents[4 * kBenchWalker + 1] = 7;
    UnitTypeExtents[4 * kBenchWalker + 2] = 7;
    UnitTypeExtents[4 * kBenchWalker + 3] = 6;
    UnitTypeElevation[kBenchWalker] = 0;
}

inline CUnit* PlaceBenchWalker(uint32_t index, int32_t x, int32_t y, int32_t targetX, int32_t targetY) {
    CUnit* u = &UnitTable[index];
    u->unitType = kBenchWalker;
    u->sprite = &SpriteTable[index];
    u->x = int16_t(x);
    u->y = int16_t(y);
    u->exactX = x << 8;
    u->exactY = y << 8;
    u->topSpeed = 4 << 8;
    u->acceleration = 128;
    u->turnRate = 40;
    u->orderId = 2;
    u->statusFlags = kUnitFullMovement | kUnitGroundPathing;
    u->pathingFlags = 1;
    u->finderIndices.fill(-1);
    FinderInsertUnit(u);
    u->moveTargetX = u->nextWaypointX = int16_t(targetX);
    u->moveTargetY = u->nextWaypointY = int16_t(targetY);
    u->movementState = 0;
    return u;
}
