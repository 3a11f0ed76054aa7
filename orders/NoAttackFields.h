// The fields in which ground units may not be attacked from afar: every unit
// of type 105 (a field unit of player 11) covers the ground units whose boxes
// meet its own with status 0x8000 for the frame. The cover is cleared and set
// anew once per frame by the unit update.
#pragma once
#include "objects/CUnit.h"

constexpr uint16_t kFieldUnitType = 105;
constexpr uint16_t kFieldUnitLife = 360;

// A field unit of player 11 at the point (clamped for its type) for at most
// 360 frames; when it cannot be made, `player` is told why and nothing is
// made.
CUnit* CreateFieldUnit(int32_t x, int32_t y, uint8_t player);

// Clears the cover of every active unit (airborne units never hold it), then
// covers what each field unit's box meets, when player 11 has a completed one.
void UpdateNoAttackFields();
// Covers one unit met by a field: nothing for an airborne unit; else the unit
// and its turret, or a transport's live passengers in place of the turret.
void MarkNoAttack(CUnit* unit);
