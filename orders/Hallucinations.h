// The three targeted abilities with orders of their own: hallucinated
// copies of a unit (order 148), taking control of another player's unit
// (order 182) and turning a unit's energy into damage against it (order
// 184). A hallucination is counted apart, dies when its life timer runs out
// and at the first status effect that touches it.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

constexpr uint16_t kHallucinationLife = 1350;
constexpr uint16_t kHallucinationButtonSet = 244;

void OrderHallucinate(CUnit* caster); // 148
void OrderTakeControl(CUnit* caster); // 182
void OrderDrainEnergy(CUnit* caster); // 184

// A hallucinated copy of the source for the player, not yet on the map
// (null, with the unit error reported, when none can be made).
CUnit* CreateHallucinationCopy(CUnit* source, uint8_t player);
// Marks a new unit and its subunits as hallucinations, counted apart.
void MarkHallucinationCopy(CUnit* unit);
// Hallucinated copies of the source's hangar children (docked ones, then
// launched ones) for the copy's owner, all docked in the copy.
void CopyHangarChildren(CUnit* copy, const CUnit* source);
// Turns an existing unit into a hallucination (a scenario's unit property):
// counted apart, short-lived, with its turret and, for a hangar parent, its
// children (released by the first kind of parent, hallucinated too by the
// second).
void MakeHallucination(CUnit* unit);
// Puts the copy at a free spot round its place, facing a random way when its
// type faces by itself; false when there is no room.
bool PlaceHallucination(CUnit* unit);
// A sprite-only effect at the point, one elevation above the unit's sprite,
// seen as the fog allows (ShowSpellSpriteAt and the recall's flashes).
void ShowSpriteAbove(uint16_t spriteType, int16_t x, int16_t y, const CUnit* above);
// The target passes to the caster's player with what it carries; a
// hallucination dies instead.
void TakeControlOfUnit(CUnit* target, const CUnit* caster);
// Fills the unit services' entry that the scenario's placed units use.
// Called by the match start.
void InstallHallucinations();
