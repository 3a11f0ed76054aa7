// Group moves: a selection ordered to open ground keeps its formation. The
// group is measured once (PrepareGroupMove) and each unit then gets its own
// destination (GroupMoveDestination): its offset from the group's mean
// moved onto the target while the group is compact, the target itself for a
// spread-out group, and a step of at most 32 pixels toward the target when
// the target lies inside the group. Runs in the command stream, on every
// machine alike: integer arithmetic only.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

enum : uint8_t {
    kGroupKeepsX = 0x01,
    kGroupKeepsY = 0x02,
    kGroupTargetInside = 0x04,
};

struct GroupMove {
    int16_t targetX = 0, targetY = 0;
    int16_t destinationX = 0, destinationY = 0;
    int16_t plainX = 0, plainY = 0;       // the target for units that fly
    int16_t freeSpotX = 0, freeSpotY = 0; // the target moved where the group can stand
    int16_t dx = 0, dy = 0;
    uint32_t totalArea = 0;
    uint16_t formationSize = 0;
    uint8_t flags = 0;
};

// The integer part of the square root, the same on every machine.
uint32_t IntegerSquareRoot(uint32_t value);
// Measures the acting player's selection for a move to the record's target;
// with `findFreeSpot` ground groups aim at the nearest spot they fit.
void PrepareGroupMove(GroupMove& move, bool findFreeSpot);
// The unit's destination of a prepared move, written to the record.
void GroupMoveDestination(const CUnit* unit, GroupMove& move);
// Whether region b is region a or one of a's neighbours.
bool IsSameOrNeighbourRegion(uint16_t a, uint16_t b);
