// Secondary orders and the units off the map. Beside its current order a unit
// runs a secondary order once per frame (training, cloaking, larvae and the
// like); units on the hidden list (loaded, inside a building) have an update
// of their own. Built: the upkeep of hallucinations, training (secondary
// order 38), the end of secondary order 110 and the hidden units' frame;
// the other secondary orders do nothing so far.
#pragma once
#include "objects/CUnit.h"

constexpr uint8_t kSecondaryNothing = 23;
constexpr uint8_t kSecondaryHallucinationUpkeep = 149;
constexpr uint8_t kSecondaryEnding = 110;

// The unit's secondary order for one frame, after its order.
void RunSecondaryOrder(CUnit* unit);
// One frame of a unit on the hidden list: its turret first, movement,
// timers, the hidden order dispatch, secondary orders and its sprite.
void UpdateHiddenUnit(CUnit* unit);
