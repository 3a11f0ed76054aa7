// Mines and placed units: a mine layer lays mines that burrow, wait and run
// at an enemy (orders 132 and 20), a caster places a unit of type 33 for
// energy (order 139), and a unit removes itself when its animation signals
// (order 140).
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

void OrderLayMine(CUnit* unit);        // order 132
void OrderMineWait(CUnit* unit);       // order 20
void OrderPlaceType33(CUnit* unit);    // order 139
void OrderRemoveAtSignal(CUnit* unit); // order 140
