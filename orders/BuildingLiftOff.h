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

// Fills the unit services' add-on entries.
void InstallBuildingLiftOff();
