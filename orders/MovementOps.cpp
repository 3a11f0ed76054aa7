// Movement operations and the per-frame energy and dead-unit steps.
#include "orders/MovementOps.h"

#include "kavel/core/KHooks.h"

#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"

#include <algorithm>

// Steers turret subunits and runs the per-frame energy and dead-unit steps, reaching energy,
// sprite and creep code through a hook table with fallbacks for unset entries. A living unit
// either pays for its cloak or regenerates in one step, never both. A dead unit passes through its
// step repeatedly until its sprite is gone and any creep recession is queued, and then its record
// is released. The counter here is shared by all dead units waiting for creep.
uint32_t CreepRecedeDelay = 0;

namespace {

MovementOpsHooks gHooks;

constexpr uint16_t kEnergyRegeneration = 8;
constexpr uint32_t kCreepRecedeRetrySteps = 3;
constexpr uint8_t kSpriteShownSelected = 0x08;
constexpr int32_t kTurretSwing = 32;

bool LacksEnergy(const CUnit* unit, uint32_t cost) {
    return gHooks.lacksEnergy ? gHooks.lacksEnergy(unit, cost) : unit->energy < cost;
}

void SpendEnergy(CUnit* unit, uint32_t cost) {
    if (gHooks.spendEnergy)
        gHooks.spendEnergy(unit, cost);
    else
        unit->energy = uint16_t(unit->energy - cost);
}

uint32_t CloakEnergyDrain(const CUnit* unit) {
    return gHooks.cloakEnergyDrain ? gHooks.cloakEnergyDrain(unit) : 0;
}

bool HasImages(const CSprite* sprite) {
    return Sprites().hasImages && Sprites().hasImages(sprite);
}

} // namespace

MovementOpsHooks SetMovementOpsHooks(const MovementOpsHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const MovementOpsHooks& MovementOpsHooksInUse() {
    return gHooks;
}

void TurnSubunitWithParent(CUnit* subunit, uint8_t delta) {
    const CUnit* parent = subunit->subunit;
    // A subunit with a target turns freely. Once the target is gone it locks to the parent only
    // when both facings are equal, so it never snaps round.
    if (subunit->orderTarget.unit)
        subunit->statusFlags &= ~kUnitFollowsParentFacing;
    else if (subunit->facing == parent->facing)
        subunit->statusFlags |= kUnitFollowsParentFacing;

    if (subunit->statusFlags & kUnitFollowsParentFacing) {
        SetFacingDirection(*subunit, parent->facing);
    } else {
        subunit->movementDirection = uint8_t(subunit->movementDirection + delta);
        subunit->facing = subunit->movementDirection;
    }
    if (subunit->unitType != 4 && subunit->unitType != 18)
        return;
    // The signed byte takes the short way round the 256-step circle: parent 10 and subunit 250
    // differ by 16, not -240. With parent 100 and subunit 40 the difference is 60, so the facing
    // is pulled to 68.
    const int32_t diff = int8_t(uint8_t(parent->facing - subunit->facing));
    if (diff < -kTurretSwing)
        subunit->facing = uint8_t(parent->facing + kTurretSwing);
    else if (diff > kTurretSwing)
        subunit->facing = uint8_t(parent->facing - kTurretSwing);
}

uint16_t EnergyCap(const CUnit* unit) {
    if (gHooks.energyCap)
        return uint16_t(std::min<uint32_t>(gHooks.energyCap(unit), UINT16_MAX));
    return UnitRules().maxEnergy ? uint16_t(UnitRules().maxEnergy(unit)) : 0;
}

void StepUnitEnergy(CUnit* unit) {
    if (!(UnitTypeFlags[unit->unitType] & kTypeHasEnergy) || (unit->statusFlags & kUnitHallucination) ||
        !(unit->statusFlags & kUnitCompleted))
        return;
    // A unit cloaked by another's field pays nothing and keeps regenerating.
    const bool paysForCloak = (unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak)) &&
                              !(unit->statusFlags & kUnitFieldCloaked);
    if (paysForCloak) {
        const uint32_t drain = CloakEnergyDrain(unit);
        // A unit that cannot pay keeps the energy it has; dropping the secondary order is what
        // ends its paying.
        if (LacksEnergy(unit, drain)) {
            if (unit->secondaryOrderId == kOrderInterrupting)
                SetSecondaryOrder(unit, kOrderNothing);
            return;
        }
        SpendEnergy(unit, drain);
    } else {
        const uint16_t cap = EnergyCap(unit);
        if (unit->energy == cap)
            return;
        // Added in 32 bits so that a value near 65535 cannot wrap to a small one. Energy counts in
        // 1/256, so 8 a step makes one point in 32 steps; 51196 with a cap of 51200 stops at
        // 51200.
        const uint32_t raised = uint32_t(unit->energy) + kEnergyRegeneration;
        unit->energy = raised > cap ? cap : uint16_t(raised);
    }
    if ((SpriteFlags(unit->sprite) & kSpriteShownSelected) && gHooks.redrawHealthBar)
        gHooks.redrawHealthBar(unit->sprite);
}

void StepDeadUnit(CUnit* unit) {
    if (unit->sprite) {
        if (SpriteFlags(unit->sprite) & kSpriteHidden) {
            if (gHooks.freeSprite)
                gHooks.freeSprite(unit->sprite);
            unit->sprite = nullptr;
        } else {
            if (Sprites().update)
                Sprites().update(unit->sprite);
            // A visible sprite is kept until its last image has ended; with no image hook it is
            // dropped after one update.
            if (!HasImages(unit->sprite))
                unit->sprite = nullptr;
        }
    }
    if (unit->statusFlags & kUnitAwaitingCreepRecede) {
        // Each waiting dead unit lowers the same counter, so with several of them the next attempt
        // comes in fewer frames.
        if (CreepRecedeDelay != 0) {
            --CreepRecedeDelay;
            return;
        }
        // Set before the attempt, so that a failed one already has its wait in place.
        CreepRecedeDelay = kCreepRecedeRetrySteps;
        if (!gHooks.queueCreepRecede)
            CreepRecedeDelay = 0; // nothing to queue: the recession counts as queued
        else if (!gHooks.queueCreepRecede(unit))
            return;
    }
    if (unit->sprite)
        return;
    ReleaseUnit(unit);
}
