// Morphing production of the second race: its producers change into what
// they make. A larva or a unit that spins a cocoon becomes an egg or cocoon
// and hatches into the queued type; a worker walks onto its site and
// becomes the building; a building morphs into its upgraded form. The
// wanted type always sits in the unit's train queue front slot, put there
// (and paid for, for units) by the command that started the morph.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// What the morphs ask of the layers above the orders. Unset: a hatched
// second unit joins no selection.
struct MorphingHooks {
    // Adds the unit to the local player's selection when it has room; true
    // when it was added.
    bool (*addToLocalSelection)(CUnit* unit) = nullptr;
};
MorphingHooks SetMorphingHooks(const MorphingHooks& hooks);
const MorphingHooks& MorphingHooksInUse();

void OrderWorkerMorphAtSite(CUnit* worker); // 26
void OrderFinishHatch(CUnit* unit);         // 41
void OrderUnitMorph(CUnit* unit);           // 42
void OrderMorphBuilding(CUnit* building);   // 43
void OrderMorphProgress(CUnit* unit);       // 45
void OrderPlaceLinkedBuilding(CUnit* unit); // 46

// The worker becomes the building of `type` (no payment here).
void MorphWorkerIntoBuilding(CUnit* worker, uint16_t type);
// The worker becomes the gas building on the vent at its target; without a
// vent it stays a worker and leaves the site.
void MorphWorkerIntoGasBuilding(CUnit* worker);
// A building a worker became starts growing: its construction image, a
// tenth of its hit points and order 45.
void StartMorphedBuilding(CUnit* building);
// A hatching two-in-one type makes its twin at the second overlay point of
// the egg's frame; null when the pool is full (the error is reported).
CUnit* HatchSecondUnit(CUnit* unit);

// The cancel of a second-race building still growing: an upgrade morph
// goes back to the building it was (three quarters of the new type's cost
// back); a building a worker became turns back into the worker (three
// quarters of its cost back).
void CancelBuildingMorph(CUnit* building);
void RevertMorphedBuilding(CUnit* building);

// The unit types of the unit morph: the egg or cocoon a maker becomes
// (kNoUnitType for a type that does not morph).
uint16_t MorphShellType(uint16_t makerType);
