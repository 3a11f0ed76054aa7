// Stopping and steering a unit's movement, the turret subunit that turns
// with its parent, and the two per-frame steps the unit update runs for
// each unit: energy (regeneration or the cloak's cost) and the last frames
// of a dead unit.
#pragma once
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"

#include <cstdint>

// Counts 3, 2, 1, 0 between failed attempts of dead units to queue the
// recession of their creep; shared by all dead units.
extern uint32_t CreepRecedeDelay;

// What the steps ask of energy, sprites and creep. Unset entries: lacksEnergy
// compares energy with the cost, spendEnergy subtracts it, cloakEnergyDrain
// answers 0, queueCreepRecede answers true, the others do nothing.
struct MovementOpsHooks {
    bool (*lacksEnergy)(const CUnit* unit, uint32_t cost) = nullptr;
    void (*spendEnergy)(CUnit* unit, uint32_t cost) = nullptr;
    uint32_t (*cloakEnergyDrain)(const CUnit* unit) = nullptr;
    // The regeneration's cap in 1/256; unset: the unit rules' maximum energy.
    uint32_t (*energyCap)(const CUnit* unit) = nullptr;
    void (*redrawHealthBar)(CSprite* sprite) = nullptr;
    void (*freeSprite)(CSprite* sprite) = nullptr;
    bool (*queueCreepRecede)(CUnit* unit) = nullptr;
};
// Installs a whole table and returns the one it replaced.
MovementOpsHooks SetMovementOpsHooks(const MovementOpsHooks& hooks);
const MovementOpsHooks& MovementOpsHooksInUse();

// Turns a turret subunit by its parent's turn of this frame (or locks it to
// the parent's facing); some turrets stay within 32 steps of the parent.
void TurnSubunitWithParent(CUnit* subunit, uint8_t delta);
// The unit's most energy: its type's maximum (through the unit rule hooks).
uint16_t EnergyCap(const CUnit* unit);
// Regenerates energy up to the cap, or pays for the unit's cloak.
void StepUnitEnergy(CUnit* unit);
// Plays out a dead unit's sprite, queues its creep's recession and releases
// the record once both are done.
void StepDeadUnit(CUnit* unit);
