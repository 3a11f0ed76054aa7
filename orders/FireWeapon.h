// Launching a unit's weapons when its attack animation reaches the firing
// frame: the launch point by the weapon's behaviour, one bullet or two, and
// the weapon at the order's target point; and setting only an order's
// target unit.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

void FireWeapon(CUnit* unit, uint8_t weapon);
// FireWeapon, twice for a weapon of damage factor 2.
void FireWeaponVolley(CUnit* unit, uint8_t weapon);
// slot 1: the type's ground weapon; any other: its air weapon.
void FireUnitWeapon(CUnit* unit, uint8_t slot);
void FireWeaponAtTargetPoint(CUnit* unit, uint8_t weapon);
// The order target unit and its position as the order target point.
void SetOrderTargetUnit(CUnit* unit, CUnit* target);
