// Buildings that carry an add-on: a small building attached beside them at
// a fixed spot. When its building lifts off the add-on is left to the
// neutral player; a building of its producer type that later completes or
// lands exactly at that spot takes it over. A landing building also removes
// the allied units under it that cannot step aside.
#pragma once
#include "objects/CUnit.h"

// Makes the add-on the building's and gives it the building's owner.
void AttachAddon(CUnit* addon, CUnit* building);
// Leaves the building's add-on to the neutral player.
void DetachAddon(CUnit* building);
// The abandoned add-on at the building's add-on spot, attached to it; null
// when there is none.
CUnit* AttachToNearbyParent(CUnit* building);
// The predicate run over the units in a landed building's box: an allied
// armed unit that cannot move out of the way, or an allied burrowed unit,
// is removed. Never stops the search (always 0).
uint32_t CrushUnitsUnderLanding(CUnit* candidate, void* building);

// The search predicate of a landed building: an allied armed unit under it
// that has an order and cannot step aside; it makes the building lift again.
uint32_t StaticArmedUnitUnder(CUnit* candidate, void* building);

// Orders 72 (lift off), 74 (rise to the flying height) and 71 (land at the
// order target point).
void OrderLiftOff(CUnit* building);
void OrderRise(CUnit* unit);
void OrderLand(CUnit* building);

// The pixels a flying building stands above its ground point, and the
// sprite elevations of the two states.
constexpr int32_t kLiftHeight = 42;
constexpr uint8_t kLiftedElevation = 12;
constexpr uint8_t kLandedElevation = 4;

// Fills the unit services' add-on entries.
void InstallBuildingLiftOff();
