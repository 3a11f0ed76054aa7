// Second unit modes (orders 98, 99) and healing (orders 175 to 179).
#include "orders/ModesAndHealing.h"

#include "host/HostAssert.h"
#include "objects/CSprite.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/SpecialOrders.h"
#include "orders/Training.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitSearches.h"
#include "orders/UnitTypeChange.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"

#include <algorithm>

namespace {

constexpr uint8_t kHealTech = 34;
constexpr uint8_t kAnimIdle = 12;
constexpr uint8_t kAnimSpecial = 13; // the turret's turn, the healer's work
constexpr uint8_t kAnimLeaveMode = 14;
constexpr uint8_t kSignalAnimationDone = 0x1;
constexpr uint8_t kHealSearchFrames = 15;
// The order after which a finished mode change keeps the queue as it is.
constexpr uint8_t kOrderKeptAfterModeChange = kOrderHoldTarget;

bool IsMoving(const CUnit* unit) {
    return unit->movementFlags & kFlingyMoving;
}

// The type's initial facing; a type that starts in a random one (32) keeps
// the way it faces now.
void FaceInitialDirection(CUnit* unit) {
    // Facings come in 256 steps and the table in 32, so the shift by 3 converts: a unit facing 200
    // heads for direction 25.
    constexpr uint8_t kRandomFacing = 32;
    const uint8_t facing = UnitTypeInitialFacing[unit->unitType];
    SetTargetWaypointAhead(facing < kRandomFacing ? facing : uint8_t(unit->facing >> 3), *unit);
}

bool TechUsable(const CUnit* unit, uint8_t tech) {
    return CanUseTech(unit, tech, unit->owner) == 1;
}

// A null target clears the unit link but leaves the old point standing, which OrderHealHold relies
// on when its search finds nobody.
void TargetUnit(CUnit* unit, CUnit* target) {
    unit->orderTarget.unit = target;
    if (target) {
        unit->orderTarget.x = int16_t(SpriteX(*target));
        unit->orderTarget.y = int16_t(SpriteY(*target));
    }
}

// Nothing to heal: the next queued order or the idle order.
void StopHealing(CUnit* healer) {
    StopMoving(healer);
    OrderDone(healer);
}

// The healing animation while the target is healed, with order 179 in
// front of the queue to end it.
void KeepHealingAnimation(CUnit* healer) {
    // Called on each healed frame. The signal bit stops the animation from being started again
    // once it is done, and the test of the queue head keeps order 179 from piling up in front of
    // the queue.
    if (!(healer->orderSignal & kSignalAnimationDone)) {
        RunUnitAnimation(healer, kAnimSpecial, false);
        if (HeadQueuedOrder(healer) != kOrderHealEnd)
            QueueOrderFront(kOrderHealEnd, healer);
    }
    // The next waypoint is put on the target, so the healer keeps turning towards a patient that
    // moves.
    if (const CUnit* target = healer->orderTarget.unit) {
        healer->nextTargetWaypointX = int16_t(SpriteX(*target));
        healer->nextTargetWaypointY = int16_t(SpriteY(*target));
    }
}

// True when the unit was removed for standing on a grounded building.
bool RemovedOverBuilding(CUnit* unit) {
    const UnitBox box = GetUnitBox(unit);
    const TRECT16 rect{int16_t(box.left), int16_t(box.top), int16_t(box.right), int16_t(box.bottom)};
    // A search that could not be opened counts as no building underneath, and the mode change goes
    // on.
    const FinderList list(FindUnitsInRectByEdges(rect));
    if (!list.Opened())
        return false;
    for (CUnit* candidate : list) {
        // The loop must end with the first hit: the unit has been killed by then and may not be
        // tested against further candidates.
        if (KillIfOverBuilding(candidate, unit))
            return true;
    }
    return false;
}

// Moves on to state 1 only for a type that has a second mode and a turret. The caller reads a
// state still at 0 as the order having ended, so nothing after it needs to test the turret for
// null.
void EnterModeStateZero(CUnit* unit) {
    if (ModeSwitchType(unit->unitType) == unit->unitType || !unit->subunit) {
        OrderDone(unit);
        return;
    }
    if (IsMoving(unit))
        StopMoving(unit);
    unit->orderState = 1;
}

// States 0 and 1 once the unit and its turret are still and the turret is
// free: both turn to the type's facing, the turret plays its turn. False
// while waiting or when the unit was removed.
bool BeginTurningIntoMode(CUnit* unit) {
    CUnit* turret = unit->subunit;
    if (IsMoving(unit) || IsMoving(turret) || (turret->statusFlags & kUnitActionAnimation))
        return false;
    FaceInitialDirection(unit);
    IssueOrderTargetingUnit(unit, turret, kOrderTurretHeldForModeChange);
    FaceInitialDirection(turret);
    PlaySubunitAnimation(unit, kAnimSpecial);
    // The state is advanced before the building test, because that test may remove the unit; on
    // false the caller returns without touching it again.
    unit->orderState = 2;
    return !RemovedOverBuilding(unit);
}

} // namespace

uint32_t KillIfOverBuilding(CUnit* candidate, void* arg) {
    CUnit* unit = static_cast<CUnit*>(arg);
    // The search covers the unit's own box and so finds the unit itself, which must be skipped.
    // Buildings that units can pass through do not count either.
    if (candidate == unit || !(candidate->statusFlags & kUnitGroundedBuilding) ||
        (candidate->statusFlags & kUnitPassThrough))
        return 0;
    KillUnit(unit);
    return 1;
}

void FinishModeChange(CUnit* unit) {
    if (!unit)
        return;
    // FinishOrder goes on to the next queued order, so an empty queue first gets the type's
    // return-to-idle order. Null is accepted because a turret may be missing after the type
    // change.
    if (!unit->orderQueueHead)
        QueueBareOrder(UnitTypeIdleOrder[unit->unitType], unit, false);
    FinishOrder(unit);
}

// Runs once per frame as a state machine: 0 checks and stops the unit, 1 waits for stillness, 2
// waits until body and turret face the right way, 3 waits for the animation's signal. States 0 to
// 2 can pass in a single call when nothing has to be waited for.
void OrderEnterSecondMode(CUnit* unit) {
    if (unit->orderState == 0) {
        EnterModeStateZero(unit);
        if (unit->orderState == 0)
            return;
    }
    if (unit->orderState == 1 && !BeginTurningIntoMode(unit))
        return;
    if (unit->orderState == 2) {
        if (!IsFacingTargetWaypoint(*unit) || !IsFacingTargetWaypoint(*unit->subunit))
            return;
        // The type changes before the closing animation plays, the reverse of
        // OrderLeaveSecondMode. The return leaves the signal to be looked for from the next call
        // on.
        ChangeUnitType(unit, ModeSwitchType(unit->unitType));
        unit->orderState = 3;
        return;
    }
    if (unit->orderState != 3 || !(unit->orderSignal & kSignalAnimationDone))
        return;
    // The signal is used up here so that the following order does not take it for its own.
    unit->orderSignal &= uint8_t(~kSignalAnimationDone);
    CUnit* turret = unit->subunit;
    // With some other order waiting, the unit goes through its idle order by way of
    // IssueImmediateOrder. An empty queue or the kept order takes the plain ending below.
    if (unit->orderQueueHead && unit->orderQueueHead->orderId != kOrderKeptAfterModeChange) {
        IssueImmediateOrder(unit, UnitTypeIdleOrder[unit->unitType]);
        FinishOrder(unit);
        FinishModeChange(turret);
        return;
    }
    FinishModeChange(unit);
    FinishModeChange(turret);
}

// Only the turret turns here, so state 1 is not used: state 0 goes straight to 2. The unit keeps
// its second type until the leaving animation has signalled, and changes back last.
void OrderLeaveSecondMode(CUnit* unit) {
    CUnit* turret = unit->subunit;
    if (unit->orderState == 0) {
        if (FirstModeType(unit->unitType) == unit->unitType || !turret) {
            OrderDone(unit);
            return;
        }
        // The state stays 0 while the turret is still in an action animation, so the whole start
        // is tried again on the next call.
        if (turret->statusFlags & kUnitActionAnimation)
            return;
        IssueOrderTargetingUnit(unit, turret, kOrderTurretHeldForModeChange);
        FaceInitialDirection(turret);
        PlaySubunitAnimation(unit, kAnimSpecial);
        unit->orderState = 2;
    }
    if (unit->orderState == 2) {
        if (!IsFacingTargetWaypoint(*turret))
            return;
        PlaySpriteAnimation(unit->sprite, kAnimLeaveMode);
        PlaySubunitAnimation(unit, kAnimLeaveMode);
        // A signal left over from an earlier animation would end state 3 at once, so it is cleared
        // before the wait begins.
        unit->orderSignal &= uint8_t(~kSignalAnimationDone);
        unit->orderState = 3;
        return;
    }
    if (unit->orderState != 3 || !(unit->orderSignal & kSignalAnimationDone))
        return;
    unit->orderSignal &= uint8_t(~kSignalAnimationDone);
    ChangeUnitType(unit, FirstModeType(unit->unitType));
    FinishModeChange(unit);
    // The turret is read from the unit again instead of using the local, since the type change in
    // between may have given the unit another one.
    FinishModeChange(unit->subunit);
}

// Tests usability first, then the target, reach and energy, and changes hit points only when all
// pass. OrderHealHold may pass a null target, so CanHealTarget has to refuse it before the
// dereferences below.
uint32_t HealStep(CUnit* healer, CUnit* target) {
    if (!TechUsable(healer, kHealTech) || !CanHealTarget(healer, target))
        return kHealImpossible;
    // The mark means another healer has already served this unit. The replacement is written into
    // the healer's order, so a caller must read orderTarget again after the call.
    if (target->beingHealed) {
        target = FindHealTarget(healer);
        if (!target)
            return kHealImpossible;
        TargetUnit(healer, target);
        SetMoveTargetUnit(target, healer);
    }
    if (UnitBoxGap(healer, target) > kHealReach)
        return kHealOutOfReach;
    // Amounts are in 1/256 points. A unit lacking 1000 gets 200 for 100 energy; one lacking 60
    // gets just 60 for 30, so the maximum is not exceeded. Lacking 1 costs nothing, as the half
    // rounds down.
    const int32_t missing = int32_t(UnitTypeHitPoints[target->unitType]) - target->hitPoints;
    const int32_t amount = std::min(missing, kHealPerFrame);
    const uint32_t energy = uint32_t(amount / 2);
    // There is no partial step: without the energy for the whole amount nothing is restored.
    if (LacksEnergy(healer, energy))
        return kHealNoEnergy;
    SpendEnergy(healer, energy);
    SetUnitHitPoints(target, target->hitPoints + amount);
    target->beingHealed = 1;
    return kHealDone;
}

// State 0 approaches the target, state 1 stands and heals. The healing step comes before the state
// is looked at, so a healer in reach already heals during its approach.
void OrderHealTarget(CUnit* healer) {
    CUnit* target = healer->orderTarget.unit;
    const uint32_t result = HealStep(healer, target);
    if (result == kHealImpossible) {
        StopHealing(healer);
        return;
    }
    // HealStep may have swapped the target for another one, so the pointer taken above is out of
    // date.
    target = healer->orderTarget.unit;
    if (healer->orderState == 0) {
        if (!target) {
            OrderDone(healer);
            return;
        }
        if (!ChaseTargetUnit(target, healer)) {
            // The chase ends the order itself when the target was lost.
            if (healer->orderId == kOrderHealTarget)
                OrderDone(healer);
            return;
        }
        if (IsAtMoveTarget(healer) == 2) {
            OrderDone(healer);
            return;
        }
        // The healer stops as soon as it is in reach. The animation begins with the next call, in
        // state 1.
        if (UnitBoxGap(healer, target) <= kHealReach) {
            StopMoving(healer);
            healer->orderState = 1;
        }
        return;
    }
    // Lost reach and missing energy both lead back to the approach. Without energy the target may
    // still be near, and then state 0 stops the healer and sets state 1 again, so the order lasts
    // until energy is back.
    if (result != kHealDone) {
        healer->orderState = 0;
        return;
    }
    KeepHealingAnimation(healer);
}

void OrderHealHold(CUnit* healer) {
    if (healer->orderState == 0) {
        // The setup runs once, on the first call; the healing step below runs on each call.
        StopMovingNow(healer);
        healer->statusFlags |= kUnitAutoTarget;
        if (healer->subunit)
            healer->subunit->statusFlags |= kUnitAutoTarget;
        healer->orderState = 1;
        RunUnitAnimation(healer, kAnimIdle, true);
    }
    const uint32_t result = HealStep(healer, healer->orderTarget.unit);
    if (result == kHealDone) {
        KeepHealingAnimation(healer);
        return;
    }
    // A healer holding its place does not chase, so a target out of reach is dropped and the next
    // search picks another.
    if (result == kHealOutOfReach)
        healer->orderTarget.unit = nullptr;
    RunUnitAnimation(healer, kAnimIdle, true);
    if (healer->mainTimer)
        return;
    // The timer limits the search to one in 15 frames.
    healer->mainTimer = kHealSearchFrames;
    TargetUnit(healer, FindHealTarget(healer));
}

void OrderHealMove(CUnit* healer) {
    // A target that can be healed turns the move into a healing order. One that cannot is reduced
    // to its present position, read anew on each call, so the healer follows it.
    if (CUnit* target = healer->orderTarget.unit) {
        if (CanHealTarget(healer, target)) {
            IssueOrderTargetingUnit(target, healer, kOrderHealTarget);
            MoveToUnit(target, healer);
            return;
        }
        healer->orderTarget.x = int16_t(SpriteX(*target));
        healer->orderTarget.y = int16_t(SpriteY(*target));
    }
    if (!healer->moveRetryTimer && !SetMoveTarget(healer->orderTarget.x, healer->orderTarget.y, healer))
        return;
    // Unlike in OrderHealTarget, any nonzero result ends the order, not just 2.
    if (IsAtMoveTarget(healer)) {
        OrderDone(healer);
        return;
    }
    if (healer->mainTimer)
        return;
    healer->mainTimer = kHealSearchFrames;
    CUnit* found = FindHealTarget(healer);
    if (!found)
        return;
    // The destination is saved first because the healing order overwrites the order target.
    CUnit* const oldUnit = healer->orderTarget.unit;
    const int16_t oldX = healer->orderTarget.x;
    const int16_t oldY = healer->orderTarget.y;
    IssueOrderTargetingUnit(found, healer, kOrderHealTarget);
    SetMoveTargetUnit(found, healer);
    TargetUnit(healer, found);
    // Once healed, the healer goes on to where it was going.
    if (oldUnit)
        QueueOrderAtUnit(oldUnit, healer, kOrderHealMove, false);
    else
        QueueOrderAtPoint(healer, kOrderHealMove, oldX, oldY, false);
}

void OrderHealIdle(CUnit* healer) {
    const GenericOrderHooks& hooks = GenericOrderHooksInUse();
    // The computer player's spell casting comes first and, when it acts, takes up the whole call.
    if (healer->aiRecord && hooks.aiCastSpells && hooks.aiCastSpells(healer))
        return;
    if (CUnit* found = FindHealTarget(healer)) {
        // Healing orders still queued are dropped first, so the new one is not followed by stale
        // targets.
        while (RemoveQueuedOrderById(healer, kOrderHealTarget)) {
        }
        QueueOrderAtUnit(found, healer, kOrderHealTarget, true);
        BeginNextOrder(healer);
        TargetUnit(healer, found);
        MoveToUnit(found, healer);
        return;
    }
    if (!healer->aiRecord)
        return;
    // Without the hook the kind is kAiRecordNone, which leads to the computer's idle order below.
    const uint8_t kind = hooks.aiRecordKind ? hooks.aiRecordKind(healer) : uint8_t(kAiRecordNone);
    int16_t x = 0;
    int16_t y = 0;
    if (kind == kAiRecordGuard) {
        // A guard is sent back only when it stands off its point; one exactly on it gets no new
        // order.
        if (hooks.aiGuardPoint && hooks.aiGuardPoint(healer, &x, &y) &&
            (SpriteX(*healer) != x || SpriteY(*healer) != y))
            IssueOrderAtPoint(healer, kOrderComputerAttackMove, x, y);
        return;
    }
    IssueImmediateOrder(healer, kOrderComputerIdle);
}

void OrderHealEnd(CUnit* healer) {
    // A healer that is already moving keeps its animation; the idle one is for a healer standing
    // still.
    if (!IsMoving(healer))
        RunUnitAnimation(healer, kAnimIdle, false);
    FinishOrder(healer);
}
