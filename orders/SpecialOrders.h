// Operations single unit kinds need beside their order handlers: the flying
// state of buildings that lift off, the other form of units that switch
// modes, the silo and its missile, and whether a unit may be healed.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// A lifted building stops occupying the ground and may move; landing undoes it.
void SetLiftedState(CUnit* building);
void SetLandedState(CUnit* building);
// The type a mode-switching unit takes in its second mode (5 -> 30,
// 23 -> 25); any other type is its own.
uint16_t ModeSwitchType(uint16_t type);
// The type a unit in its second mode takes back (30 -> 5, 25 -> 23); others keep theirs.
uint16_t FirstModeType(uint16_t type);
// Whether the healer may heal the target: another working, wounded, organic
// ground unit of a player 0..7 that is not the healer's enemy.
bool CanHealTarget(const CUnit* healer, const CUnit* target);
// The first unit on the map whose typeData word 1 names the unit.
CUnit* FindLinkingUnit(const CUnit* unit);
// The first silo of the unit's owner that holds a missile; with requireFree
// only one whose missile is not on its way (its link is none, `except` or a
// silo).
CUnit* FindLoadedSilo(const CUnit* unit, bool requireFree, const CUnit* except);
// Order 126, the strike's first step: on a unit it follows the target
// (order 127), else it calls the strike at the point (order 128).
void OrderChooseStrikeKind(CUnit* unit);
