// Units leave the map without dying (loaded into a carrier, held by a worker,
// taken by a trigger, a missile waiting in its silo) and come back. Leaving
// takes the unit out of every reference, selection and spatial structure
// (unit finder, occupied tiles, repulse grid, path) and, when it is hidden,
// moves it from the active to the hidden unit list with its sprite (and its
// turret's) hidden; coming back puts all of that back in place.
#pragma once
#include "objects/CUnit.h"

// Takes the unit off the map. With toHidden it moves to the hidden list and
// its sprite is hidden; without, its sprite stays and is only redrawn.
// Nothing happens when its sprite is hidden already.
void RemoveUnitFromMap(CUnit* unit, bool toHidden);
// Takes the unit off the map onto the hidden list; it also leaves every
// selection.
void HideUnit(CUnit* unit);
// Puts a hidden unit back: sight, visibility, spatial structures, a fresh
// path, the active list right after its head. Nothing for a shown unit.
void ShowUnit(CUnit* unit);
// ShowUnit for a unit moved while it was off the map: the turret is put at
// the unit's place first, and the spatial structures are refreshed even when
// the sprite was not hidden.
void ShowMovedUnit(CUnit* unit);

// Makes ShowUnit the show service of the object layer. Called by the match
// start.
void InstallHiddenUnits();
