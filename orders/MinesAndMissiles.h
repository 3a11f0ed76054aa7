// Mines, the guided missile and placed units: a mine layer lays mines that
// burrow, wait and run at an enemy (orders 132 and 20); a missile launched
// from a silo climbs off the map and falls on the point its launcher marks
// (orders 125 and 129); a caster places a unit of type 33 for energy (order
// 139), and a unit removes itself when its animation signals (order 140).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// A mine layer lays its mine when it comes nearer to the point than this.
constexpr int32_t kMineLayReach = 21;
// A mine gives up a target whose box is farther than this.
constexpr int32_t kMineChaseRange = 576;
// A mine that comes this near to its target goes off.
constexpr int32_t kMineStrikeRange = 30;

// The mines a layer still carries.
uint8_t MineCount(const CUnit* layer);
void SetMineCount(CUnit* layer, uint8_t count);

// The missile and its launcher are linked both ways (container links) from
// the launch until the missile falls; the launcher's first type-data word 5
// holds the thingy marking the target.
void OrderMissileFlight(CUnit* missile); // order 125, also while hidden
void OrderGuideMissile(CUnit* launcher); // order 129, also while disabled

// What the launcher's order asks of the computer player: to send its
// launcher on once the missile falls. Unset: nothing.
struct MissileHooks {
    void (*aiSendToNearestRegion)(CUnit* launcher) = nullptr;
};
MissileHooks SetMissileHooks(const MissileHooks& hooks);
const MissileHooks& MissileHooksInUse();

void OrderLayMine(CUnit* unit);        // order 132
void OrderMineWait(CUnit* unit);       // order 20
void OrderPlaceType33(CUnit* unit);    // order 139
void OrderRemoveAtSignal(CUnit* unit); // order 140
