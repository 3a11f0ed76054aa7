// Spell casting orders.
#include "orders/SpellCasting.h"

#include "kavel/core/KHooks.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SoundHooks.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/StatusEffects.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/Weapons.h"
#include "pathing/UnitFinder.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/RandomCallerIds.h"
#include "state/Terrain.h"

#include <algorithm>

namespace {

// Takes casters to their target, checks target and energy, and carries out the spell.
// OrderCastSpell is a state machine that walks, starts the cast animation and waits for its
// signal. PrepareTargetedCast serves spells that act at once, as OrderCastAbsorbPool does, and
// leaves spending to the caller. Both paths share the energy test and EndCastOrder, which may
// replace the current order, so a caller has to return once a helper has ended it. The hooks here
// replace the default messages and report computer casts.
SpellCastHooks gHooks;

constexpr uint8_t kStateFirstRun = 0;
constexpr uint8_t kStateWalking = 1;
constexpr uint8_t kStateCasting = 2;
constexpr uint8_t kActionNextOrder = 0x01;
constexpr uint8_t kFlingyAttacking = 0x08;
constexpr int32_t kFacingSlack = 6;
constexpr int32_t kMovingAngleSlack = 32;
constexpr uint16_t kSoundAbsorbPool = 349;
constexpr uint16_t kImageAbsorbCast = 539;
constexpr uint8_t kAbsorbPoolTech = 6;
constexpr uint8_t kWeaponNone = 130;

void ShowStatusText(uint8_t player, uint16_t id) {
    if (gHooks.showStatusText)
        gHooks.showStatusText(player, id);
    else
        PlayLocalSoundAndText(player, id, 0);
}

// The races' error beeps are sounds 1 to 3; a unit of no race only shows the text.
void ShowErrorAndBeep(const CUnit* unit, uint16_t id) {
    if (gHooks.showErrorAndBeep) {
        gHooks.showErrorAndBeep(unit, id);
        return;
    }
    const uint8_t race = GetUnitRace(unit);
    PlayLocalSoundAndText(unit->owner, id, race < 3 ? 1u + race : 0u);
}

// The end of a cast order: the next queued order, or the idle order.
void EndCastOrder(CUnit* unit) {
    if (unit->orderQueueHead) {
        unit->orderFlags |= kActionNextOrder;
        BeginNextOrder(unit);
        return;
    }
    IssueImmediateOrder(unit,
                        unit->aiRecord ? uint8_t(kOrderComputerIdle) : UnitTypeIdleOrder[unit->unitType]);
}

// Tells whether the halting distance may be added to the range. It is for a moving unit whose
// target stands still or moves in a clearly different direction: a difference of 33 counts, 32
// does not.
bool RangeGrowsWithHalt(const CUnit* unit, const CUnit* target) {
    if (!(unit->movementFlags & kFlingyMoving))
        return false;
    if (!(target->movementFlags & kFlingyMoving))
        return true;
    return DirectionDifference(unit->movementDirection, target->movementDirection) > kMovingAngleSlack;
}

uint8_t OrderWeapon(const CUnit* unit) {
    return unit->orderId < kOrderTypeCount ? OrderTypeWeapon[unit->orderId] : kWeaponNone;
}

// A computer player's caster leaves a target that already carries the effect.
bool AiSkipsTarget(const CUnit* unit, uint8_t weapon) {
    const CUnit* target = unit->orderTarget.unit;
    if (!unit->aiRecord || !target)
        return false;
    // This timer rules the target out for every weapon; the cases below add the mark of one
    // particular effect.
    if (target->effectTimer)
        return true;
    switch (weapon) {
        case 32:
        case 108:
            return IsUnitDisabled(target);
        case 56:
            return target->playerMarks != 0;
        case 58:
            return target->slowTimer != 0;
        case 60:
            return target->effectTimer2 != 0;
        case 107:
            return target->markerBits != 0;
        default:
            return false;
    }
}

void KeepPointOnTarget(CUnit* unit) {
    if (const CUnit* target = unit->orderTarget.unit) {
        unit->orderTarget.x = SpriteX(*target);
        unit->orderTarget.y = SpriteY(*target);
    }
}

void KeepWaypointOnOrderPoint(CUnit* unit) {
    unit->nextTargetWaypointX = unit->orderTarget.x;
    unit->nextTargetWaypointY = unit->orderTarget.y;
}

void Cast(CUnit* unit, uint32_t cost, uint8_t weapon) {
    SpendEnergy(unit, cost);
    // The random part adds -1 to 2, so a base of 10 gives 9 to 12. A base of 0 could give -1,
    // hence the clamp, which also keeps the value within a byte.
    const int32_t cooldown = int32_t(weapon < kWeaponTypeCount ? WeaponCooldown[weapon] : 0) +
                             int32_t(GameRandom(kRandomSpellCooldown) & 3) - 1;
    unit->spellCooldown = uint8_t(std::clamp<int32_t>(cooldown, 0, 255));
    unit->movementFlags |= kFlingyAttacking;
    // Cleared before the animation starts, or a signal left from earlier would end the cast on the
    // next call.
    unit->orderSignal &= uint8_t(~kCastSignalDone);
    RunUnitAnimation(unit, OrderTypeColumn15[unit->orderId], true);
    unit->orderState = kStateCasting;
    if (unit->aiRecord && gHooks.aiCastHappened)
        gHooks.aiCastHappened(unit);
}

} // namespace

SpellCastHooks SetSpellCastHooks(const SpellCastHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

// True means that the order has already been ended, so the caller must return without touching the
// cast. The message is shown only when the owner is both the local and the active player.
bool EndsCastForLackOfEnergy(CUnit* unit, uint32_t cost) {
    if (!LacksEnergy(unit, cost))
        return false;
    if (unit->owner == LocalPlayerId && ActivePlayerId == LocalPlayerId)
        ShowStatusText(unit->owner, EnergyShortageMessage(unit));
    EndCastOrder(unit);
    return true;
}

uint16_t EnergyShortageMessage(const CUnit* unit) {
    switch (InterfaceRaceOfType(unit->unitType)) {
        case 0:
            return kSpellNoEnergyRace0;
        case 1:
            return kSpellNoEnergyRace1;
        case 2:
            return kSpellNoEnergyRace2;
        default:
            return kSpellNoEnergyNoRace;
    }
}

// Returns whether the target is in range, and steers the unit either way. The first run sets the
// target unit as the goal and later runs chase it; a bare point is set again only when the retry
// timer is 0. The order point is refreshed first, so the waypoint copied from it at the end is
// current.
bool ApproachSpellTarget(CUnit* unit, bool firstRun) {
    KeepPointOnTarget(unit);
    const bool inRange = OrderTargetInRange(unit);
    if (!inRange) {
        if (CUnit* target = unit->orderTarget.unit) {
            if (firstRun)
                SetMoveTargetUnit(target, unit);
            else
                ChaseTargetUnit(target, unit);
        } else if (unit->moveRetryTimer == 0) {
            SetMoveTarget(unit->orderTarget.x, unit->orderTarget.y, unit);
        }
    } else if (!(unit->movementFlags & kFlingyGlidingToHalt)) {
        StopMoving(unit);
    }
    KeepWaypointOnOrderPoint(unit);
    return inRange;
}

void OrderCastSpell(CUnit* unit) {
    // The energy is already spent in this state, so target, range and cost are not tested again;
    // only the signal ends the order.
    if (unit->orderState == kStateCasting) {
        if (unit->orderSignal & kCastSignalDone) {
            unit->orderSignal &= uint8_t(~kCastSignalDone);
            EndCastOrder(unit);
        } else if (unit->orderTarget.unit) {
            KeepPointOnTarget(unit);
            KeepWaypointOnOrderPoint(unit);
        }
        return;
    }
    // A true result takes the error path, whatever the name suggests.
    if (SpellTargetStillValid(unit)) {
        ShowErrorAndBeep(unit, kSpellErrorInvalidTarget);
        StopMoving(unit);
        OrderDone(unit);
        return;
    }
    const uint8_t tech = OrderTypeTech[unit->orderId];
    const uint32_t cost = tech < kTechNone ? TechEnergy(tech) : 0;
    if (EndsCastForLackOfEnergy(unit, cost))
        return;
    const bool firstRun = unit->orderState == kStateFirstRun;
    const bool inRange = ApproachSpellTarget(unit, firstRun);
    // Changed only after the approach, which needs to know that this was the first run.
    if (firstRun)
        unit->orderState = kStateWalking;
    const int32_t arrived = IsAtMoveTarget(unit);
    if (!inRange) {
        if (arrived == 2)
            EndCastOrder(unit); // the walk ended short
        return;
    }
    const uint8_t weapon = OrderWeapon(unit);
    // The cast waits until the cooldown is over, the unit stands still and its walk has ended.
    if (unit->spellCooldown != 0 || (unit->movementFlags & kFlingyMoving) || arrived == 0)
        return;
    if (weapon < kWeaponTypeCount && !IsFacingPoint(unit->orderTarget.y, unit->orderTarget.x, unit, weapon))
        return; // still turning toward the target
    // Tested last, just before the energy is spent, so a target that gained the effect during the
    // walk costs nothing.
    if (AiSkipsTarget(unit, weapon)) {
        EndCastOrder(unit);
        return;
    }
    Cast(unit, cost, weapon);
}

// True only when the unit is in range and faces the target. False means either that it is still on
// its way or that the order has ended, so the caller returns in both cases.
bool ApproachCastTarget(int32_t range, CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (!target) {
        StopMoving(unit);
        EndCastOrder(unit);
        return false;
    }
    KeepPointOnTarget(unit);
    KeepWaypointOnOrderPoint(unit);
    if (IsTargetVisibleToOwner(target, unit)) {
        int32_t r = range;
        // The halting distance is in 256ths of a pixel: 5,120 adds 20 to the range, and the unit
        // starts to brake that much earlier.
        if (RangeGrowsWithHalt(unit, target))
            r += HaltDistance(*unit) >> 8;
        if (UnitWithinRange(unit, r, target)) {
            StopMoving(unit);
            // On the very same spot there is no direction to turn to, so facing is not tested.
            if (unit->nextTargetWaypointX == unit->x && unit->nextTargetWaypointY == unit->y)
                return true;
            const uint8_t toward =
                DirectionTo(unit->x, unit->y, unit->nextTargetWaypointX, unit->nextTargetWaypointY);
            return DirectionDifference(unit->facing, toward) < kFacingSlack;
        }
    }
    // The walk ended at a replaced goal, so the target is given up; otherwise the chase goes on,
    // also for a target the owner cannot see.
    if (IsAtMoveTarget(unit) && (unit->statusFlags & kUnitMoveTargetReplaced)) {
        StopMoving(unit);
        OrderDone(unit);
    } else {
        ChaseTargetUnit(target, unit);
    }
    return false;
}

// The caller's error is used only when there is no target; otherwise the target check supplies the
// message, and 0 ends the order silently. The cost is written before the energy test, so it may be
// set even when the result is false.
bool PrepareTargetedCast(uint16_t errorId, CUnit* unit, uint8_t tech, int32_t range, uint32_t* outCost) {
    CUnit* target = unit->orderTarget.unit;
    uint16_t message = errorId;
    if (target) {
        message = 0;
        if (CheckSpellTarget(tech, target, kNoUnitType, unit, SpriteX(*target), SpriteY(*target), &message)) {
            const uint32_t cost = TechEnergy(tech);
            if (outCost)
                *outCost = cost;
            if (EndsCastForLackOfEnergy(unit, cost))
                return false;
            return ApproachCastTarget(range, unit);
        }
    }
    if (message != 0)
        ShowErrorAndBeep(unit, message);
    EndCastOrder(unit);
    return false;
}

void OrderCastAbsorbPool(CUnit* unit) {
    uint32_t cost = 0;
    const int32_t range = int32_t(UnitSightRange(unit, true)) * int32_t(kTilePixels);
    if (!PrepareTargetedCast(kSpellAbsorbPoolError, unit, kAbsorbPoolTech, range, &cost))
        return;
    // A true result guarantees a target, and the whole spell happens in this one call.
    // EndCastOrder comes last because the order it starts may change orderTarget.
    SpendEnergy(unit, cost);
    BeginAbsorbPool(unit->orderTarget.unit);
    GamePlaySoundAtUnit(kSoundAbsorbPool, unit, 1, 0);
    if (unit->sprite)
        SpriteAddImageBeforePrimary(*unit->sprite, kImageAbsorbCast, 0, 0, 0);
    EndCastOrder(unit);
}

void ShowOrderError(const CUnit* unit, uint16_t stringId) {
    ShowErrorAndBeep(unit, stringId);
}
