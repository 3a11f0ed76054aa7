// The generic order handlers.
#include "orders/GenericOrders.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/CThingy.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/MovementOps.h"
#include "orders/OrderQueue.h"
#include "orders/RightClick.h"
#include "orders/UnitQueries.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"

namespace {

// Runs one step of a unit's current order per call and keeps its progress in the unit's
// orderState, with mainTimer spacing out the costlier searches. A handler typically starts a
// movement in state 0, stays there while the movement is refused, and ends through OrderDone or by
// issuing another order. Combat, healing and computer-player decisions are reached through this
// table, so a handler must cope with an entry that is not set. After a hook or an issued order the
// unit may be on a different order, which is why several paths return at once or look at orderId
// again.
GenericOrderHooks gHooks;

constexpr uint8_t kSearchDelay = 15;
constexpr uint8_t kHealSearchDelay = 7;
constexpr uint8_t kProducerLongWait = 45;
constexpr uint8_t kShortWait = 3;
constexpr int32_t kHealerReach = 96;
constexpr int32_t kTurnTolerance = 32;
constexpr uint8_t kTechModeSwitch = 5;
constexpr uint8_t kTechBurrow = 11;
constexpr uint32_t kAiNoAutomaticModes = 0x20;

// Unit types the handlers treat apart.
constexpr uint16_t kTypeLarva = 35;
constexpr uint16_t kTypeRegionMover = 34;
constexpr uint16_t kTypeModeSwitcher = 5;
constexpr uint16_t kTypeModeSwitched = 30;
constexpr uint16_t kTypeNoBurrowMode = 41;
constexpr uint16_t kTypeStationaryGuard = 84;
constexpr uint16_t kTypeBurrowFighter = 103;
constexpr uint16_t kTypeHealerBuilding = 134;
constexpr uint16_t kTypeShieldBattery = 172;

// Unit type flags read here.
constexpr uint32_t kTypeCanBurrow = 0x100000;
constexpr uint32_t kTypeSeeksHealing = 0x40000000;

// A unit without a record and a table without the hook look the same to callers: both take the
// path for units that have no kind.
uint8_t AiKind(const CUnit* unit) {
    if (!unit->aiRecord || !gHooks.aiRecordKind)
        return kAiRecordNone;
    return gHooks.aiRecordKind(unit);
}

template <typename Op, typename... Args>
bool Ask(Op GenericOrderHooks::*op, Args... args) {
    const Op hook = gHooks.*op;
    return hook && hook(args...);
}

template <typename Op, typename... Args>
void Run(Op GenericOrderHooks::*op, Args... args) {
    if (const Op hook = gHooks.*op)
        hook(args...);
}

// A missing hook means "cannot attack", which makes OrderStayInRange end and OrderHoldTarget give
// up its target.
bool CanAttack(const CUnit* target, const CUnit* unit) {
    const auto canAttack = RightClickHooksInUse().canAttackTarget;
    return canAttack && canAttack(target, unit, true);
}

// The default is the reverse of CanAttack: without a hook the tech counts as usable.
bool TechUsable(const CUnit* unit, uint8_t tech) {
    const auto canUseTech = OrderQueueHooksInUse().canUseTech;
    return !canUseTech || canUseTech(unit, tech, unit->owner);
}

CUnit* AcquireRandomTarget(CUnit* unit) {
    return gHooks.acquireRandomTarget ? gHooks.acquireRandomTarget(unit) : nullptr;
}

// The unit's turret, when it has one (a turret's own link names its parent).
CUnit* Turret(const CUnit* unit) {
    return unit->subunit && IsSubunit(unit->subunit) ? unit->subunit : nullptr;
}

bool TargetInSightAndReach(const CUnit* target, const CUnit* unit) {
    return IsTargetVisibleToOwner(target, unit) && WeaponReachesTarget(unit, target);
}

void FaceMoveTarget(CUnit* unit) {
    SetNextTargetWaypoint(*unit, unit->moveTargetX, unit->moveTargetY);
}

void EndActionAnimation(CUnit* unit) {
    if (const auto end = OrderQueueHooksInUse().endActionAnimation)
        end(unit);
}

bool StandsOn(const CUnit* unit, int16_t x, int16_t y) {
    return SpriteX(*unit) == x && SpriteY(*unit) == y;
}

// Turrets that turn the whole unit keep facing the order point while they stand.
void TurnTowardOrderPoint(CUnit* unit) {
    if (!TurnsBodyWithTurret(unit) || (unit->movementFlags & kFlingyMoving))
        return;
    const uint8_t direction =
        DirectionTo(SpriteX(*unit), SpriteY(*unit), unit->orderTarget.x, unit->orderTarget.y);
    // The byte difference wraps to the shorter way round. Direction 10 with facing 250 gives 16,
    // not -240, so the unit stays as it is; direction 60 with facing 10 gives 50 and turns it.
    const int32_t diff = int8_t(uint8_t(direction - unit->facing));
    if (diff >= kTurnTolerance || diff <= -kTurnTolerance)
        SetNextTargetWaypoint(*unit, unit->orderTarget.x, unit->orderTarget.y);
}

bool SeeksHealingNow(const CUnit* unit) {
    return unit->hitPoints < int32_t(UnitTypeHitPoints[unit->unitType]) &&
           (unit->statusFlags & kUnitFullMovement) && unit->effectTimer == 0 && unit->effectTimer2 == 0 &&
           !(UnitTypeFlags[unit->unitType] & kTypeWorker);
}

// The automatic mode switches of an idle computer-player unit on its move target.
void SwitchModeWhenIdle(CUnit* unit) {
    // The caller's hooks may have given the unit another order by now, so the order is tested
    // again before a mode switch replaces it.
    if ((unit->orderId != kOrderComputerIdle && unit->orderId != kOrderChooseGuard) || !IsAtMoveTarget(unit))
        return;
    if (unit->unitType == kTypeModeSwitcher) {
        const uint32_t settings = gHooks.aiSettings ? gHooks.aiSettings(unit->owner) : 0;
        if (!(settings & kAiNoAutomaticModes) && TechUsable(unit, kTechModeSwitch))
            IssueImmediateOrder(unit, kOrderEnterSecondMode);
        // Leaves even when no switch was issued, so this type does not go on to the burrow test.
        return;
    }
    if ((UnitTypeFlags[unit->unitType] & kTypeCanBurrow) && !(unit->statusFlags & kUnitBurrowed) &&
        unit->unitType != kTypeNoBurrowMode && TechUsable(unit, kTechBurrow))
        IssueImmediateOrder(unit, kOrderBurrow);
}

} // namespace

GenericOrderHooks SetGenericOrderHooks(const GenericOrderHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const GenericOrderHooks& GenericOrderHooksInUse() {
    return gHooks;
}

bool WeaponReachesTarget(const CUnit* unit, const CUnit* target) {
    // A turret does the shooting for its unit, so weapon type, burrow state and distance are taken
    // from it when there is one.
    const CUnit* turret = Turret(unit);
    const CUnit* attacker = turret ? turret : unit;
    const uint16_t type = attacker->unitType;
    uint8_t weapon = UnitTypeGroundWeapon[type];
    // The burrow condition sits in the else branch, so it concerns ground targets alone; against
    // an airborne target the air weapon is used whatever the attacker's state.
    if (target->statusFlags & kUnitAirborne)
        weapon = UnitTypeAirWeapon[type];
    else if (type == kTypeBurrowFighter && !(attacker->statusFlags & kUnitBurrowed))
        weapon = kNoWeapon;
    // Must leave before the range hooks are asked, since the number stands for no real weapon
    // here.
    if (weapon >= kNoWeapon)
        return false;
    // Zero means no minimum. With a minimum of 64 and a range of 200, a target at 40 fails here,
    // while one at 150 goes on to pass the range test.
    const uint32_t minRange = gHooks.weaponMinRange ? gHooks.weaponMinRange(weapon) : 0;
    if (minRange && UnitWithinRange(attacker, int32_t(minRange), target))
        return false;
    // Stays 0 when neither source of a range is set, and the distance test below then runs with
    // that 0.
    uint32_t range = 0;
    // The range is asked for the whole unit, although the weapon number may be its turret's.
    if (gHooks.weaponRange)
        range = gHooks.weaponRange(unit, weapon);
    else if (UnitRules().weaponMaxRange)
        range = UnitRules().weaponMaxRange(weapon);
    if (gHooks.isTargetWithinRange)
        return gHooks.isTargetWithinRange(target, range, attacker);
    return UnitWithinRange(attacker, int32_t(range), target) != 0;
}

void OrderStop(CUnit* unit) {
    // Movement, waypoint and animation are settled before OrderDone, because the order is over
    // after that call.
    StopMoving(unit);
    FaceMoveTarget(unit);
    EndActionAnimation(unit);
    OrderDone(unit);
}

void OrderMove(CUnit* unit) {
    if (unit->orderState == 0) {
        CUnit* target = unit->orderTarget.unit;
        const bool set =
            target ? MoveToUnit(target, unit) : MoveToPoint(unit, unit->orderTarget.x, unit->orderTarget.y);
        // A refused movement leaves the state at 0, so the next call tries again; arrival is first
        // tested on a later call.
        if (set)
            unit->orderState = 1;
        return;
    }
    // Arrival means standing on the exact move target, not merely near it.
    if (unit->orderState != 1 || !StandsOn(unit, unit->moveTargetX, unit->moveTargetY))
        return;
    if (unit->aiRecord)
        unit->provokerUnit = nullptr;
    OrderDone(unit);
}

void OrderStationaryGuard(CUnit* unit) {
    if (IsUnitDisabled(unit) || unit->mainTimer)
        return;
    // Set before the search, so that a search without result also waits the full delay before the
    // next one.
    unit->mainTimer = kSearchDelay;
    CUnit* target = AcquireRandomTarget(unit);
    // Stored even when null, which clears a target left from before.
    unit->orderTarget.unit = target;
    if (!target)
        return;
    IssueOrderTargetingUnit(target, unit, kOrderStationaryAttack);
    SetStatus8000000(unit);
}

void OrderStayInRange(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (!target) {
        StopMoving(unit);
        FaceMoveTarget(unit);
        OrderDone(unit);
        return;
    }
    // Refreshed on each call that has a target, so the walk queued below and the turn at the end
    // use its latest position.
    unit->orderTarget.x = SpriteX(*target);
    unit->orderTarget.y = SpriteY(*target);
    if (!CanAttack(target, unit)) {
        // A player's unit walks on to where the target was.
        if (!(unit->statusFlags & kUnitAutoTarget) && !unit->aiRecord)
            QueueOrderFrontAtPoint(kOrderMove, unit->orderTarget.x, unit->orderTarget.y, unit);
        OrderDone(unit);
        return;
    }
    if (unit->orderState == 0) {
        // A target already in reach needs no movement. Otherwise the move target must be accepted,
        // or the state stays 0 and the next call repeats the attempt.
        if (!TargetInSightAndReach(target, unit) && !SetMoveTargetUnit(target, unit))
            return;
        unit->orderState = 1;
    } else if (TargetInSightAndReach(target, unit)) {
        // From here on the unit alternates between standing while the target is in sight and reach
        // and chasing it when it is not. A refused chase also skips the turn below.
        StopMovingNow(unit);
    } else if (!ChaseTargetUnit(target, unit)) {
        return;
    }
    TurnTowardOrderPoint(unit);
}

void OrderSeekHealing(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (!target) {
        OrderDone(unit);
        return;
    }
    // Full hit points end the order for a computer player's unit alone; other units carry on
    // toward the target.
    if (unit->aiRecord && WholeHitPoints(unit) == GetMaxHitPoints(unit)) {
        OrderDone(unit);
        return;
    }
    if (unit->orderState == 0) {
        if (!MoveToUnit(target, unit))
            return;
        // The two special buildings take over through an order of their own. The return matters,
        // since orderState belongs to that new order from then on.
        if (target->unitType == kTypeHealerBuilding &&
            Ask(&GenericOrderHooks::healerAcceptsUnit, target, unit)) {
            IssueOrderTargetingUnit(target, unit, kOrderEnterLinkedBuilding);
            return;
        }
        if (target->unitType == kTypeShieldBattery &&
            Ask(&GenericOrderHooks::canRechargeShields, unit, target)) {
            IssueOrderTargetingUnit(target, unit, kOrderRechargeAtBattery);
            return;
        }
        unit->orderState = 1;
    }
    // The timer holds back the checks below but not the setup above, so a fresh order starts
    // moving without waiting for it.
    if (unit->mainTimer)
        return;
    unit->mainTimer = kHealSearchDelay;
    // The target can turn hostile while the unit is on its way; it then stops seeking help there
    // and goes back to guarding.
    if (IsEnemyUnit(unit, target) && CanAttack(target, unit)) {
        IssueImmediateOrder(unit, kOrderChooseGuard);
        return;
    }
    // Region groups matter to ground units alone. One cut off from the target stops but keeps the
    // order, and tests again when the timer runs out.
    const bool reachable =
        (unit->statusFlags & kUnitAirborne) ||
        SameRegionGroup(SpriteX(*unit), SpriteY(*unit), SpriteX(*target), SpriteY(*target));
    if (!reachable) {
        StopMovingNow(unit);
        return;
    }
    // How close the unit goes depends on the target's owner. At a distance of 50, a target in slot
    // type 3 or 4 is still approached until it is within 1, while for others 50 is inside the
    // reach of 96. At 150 those others are chased.
    if (IsOwnerSlotType3Or4(target) && !UnitWithinRange(unit, 1, target))
        MoveToUnit(target, unit);
    else if (!UnitWithinRange(unit, kHealerReach, target))
        ChaseTargetUnit(target, unit);
    else if ((target->statusFlags & kUnitGroundedBuilding) || unit->orderQueueHead)
        OrderDone(unit);
    else
        StopMovingNow(unit);
}

void OrderHoldTarget(CUnit* unit) {
    const CUnit* target = unit->orderTarget.unit;
    if (!target || !CanAttack(target, unit)) {
        ContinueOrIdleAt(unit, unit->orderTarget.x, unit->orderTarget.y);
        return;
    }
    // In reach there is nothing to do, and the order simply goes on.
    if (TargetInSightAndReach(target, unit))
        return;
    // Out of reach, units of this right-click kind give up the target; other kinds keep the order
    // and wait for it to return.
    if (RightClickKind(unit) == 3)
        ContinueOrIdleAt(unit, unit->orderTarget.x, unit->orderTarget.y);
}

void OrderHoldPosition(CUnit* unit) {
    // The setup runs once and falls through, so the unit can already attack in the same call.
    if (unit->orderState == 0) {
        StopMoving(unit);
        FaceMoveTarget(unit);
        SetStatus8000000(unit);
        unit->orderState = 1;
    }
    if (Ask(&GenericOrderHooks::tryAttackInPlace, unit)) {
        // A unit whose turret turns independently keeps its body as it stands; the others must
        // turn the body toward the target.
        if (!Turret(unit) || TurnsBodyWithTurret(unit))
            SetNextTargetWaypoint(*unit, unit->orderTarget.x, unit->orderTarget.y);
        return;
    }
    // Reached when no attack took place, so the timer limits the search for a new target but not
    // the attack attempts above.
    if (unit->mainTimer)
        return;
    unit->mainTimer = kSearchDelay;
    unit->orderTarget.unit = AcquireRandomTarget(unit);
    if (unit->orderTarget.unit)
        unit->orderTickTimer = 0; // fire from the next frame on
}

void OrderHalt(CUnit* unit) {
    if (unit->orderState == 0) {
        StopMovingNow(unit);
        unit->orderState = 1;
    }
    // OrderDone is not used here: the halt lasts until something is queued and then gives way to
    // it.
    if (unit->orderQueueHead)
        BeginNextOrder(unit);
}

void OrderTrackStrikeTarget(CUnit* unit) {
    if (const CUnit* target = unit->orderTarget.unit) {
        // The order point is brought up to date before the strike step runs. Once the target is
        // gone, the order stops the unit and ends.
        unit->orderTarget.x = SpriteX(*target);
        unit->orderTarget.y = SpriteY(*target);
        Run(&GenericOrderHooks::orderCallStrike, unit);
        return;
    }
    StopMoving(unit);
    OrderDone(unit);
}

void OrderAtFoggedTarget(CUnit* unit) {
    if (unit->orderState == 0) {
        // A unit without full movement skips the walk and goes straight to waiting for the point
        // to come into sight.
        if ((unit->statusFlags & kUnitFullMovement) &&
            !MoveToPoint(unit, unit->orderTarget.x, unit->orderTarget.y))
            return;
        unit->orderState = 1;
        return;
    }
    // No unit is passed, because what stands at the point is looked up only after this test
    // succeeds.
    if (unit->orderState != 1 || !IsTargetVisibleToOwner(nullptr, unit))
        return;
    CUnit* found = FindUnitOfTypeAt(unit->orderTarget.x, unit->orderTarget.y, unit->orderUnitType);
    if (found) {
        // The table turns the order on a remembered target into the one for a real target. A plain
        // attack is then replaced by the attack order of the unit's own type.
        uint8_t order = OrderTypeObscuredOrder[unit->orderId];
        if (order == kOrderAttack) {
            order = UnitTypeAttackOrder[unit->unitType];
            if (CUnit* turret = Turret(unit)) {
                // The turret needs the attack order of its own type. It is queued first and the
                // turret's current order ended afterwards, so that the attack comes next.
                QueueOrderFrontAtUnit(found, turret, UnitTypeAttackOrder[turret->unitType]);
                OrderDone(turret);
            }
        }
        if (order < kOrderTypeCount) // the column's 189 names no order
            QueueOrderFrontAtUnit(found, unit, order);
    }
    // Also reached when no unit of the remembered type is there any more; the order then ends with
    // nothing queued for it.
    OrderDone(unit);
}

void OrderActAtPointWhenSeen(CUnit* unit) {
    if (unit->orderState == 0) {
        // Unlike OrderAtFoggedTarget, there is no exception for units without full movement: the
        // movement must be accepted before the wait for sight begins.
        if (MoveToPoint(unit, unit->orderTarget.x, unit->orderTarget.y))
            unit->orderState = 1;
        return;
    }
    if (unit->orderState != 1 || !IsTargetVisibleToOwner(nullptr, unit))
        return;
    if (!gHooks.resolveRightClickWhenSeen) {
        OrderDone(unit);
        return;
    }
    gHooks.resolveRightClickWhenSeen(unit, unit->orderUnitType, unit->orderTarget.x, unit->orderTarget.y);
}

void OrderComputerIdle(CUnit* unit) {
    if (unit->mainTimer)
        return;
    // This is the default wait; the building and military branches below replace it with a shorter
    // or longer one.
    unit->mainTimer = kSearchDelay;
    if (unit->unitType == kTypeLarva) {
        Run(&GenericOrderHooks::orderLarvaWander, unit);
        // The wander step can leave the larva without a sprite or dying, and no further order may
        // be issued to it then.
        if (!unit->sprite || unit->orderId == kOrderDie)
            return;
    }
    if (unit->unitType == kTypeRegionMover) {
        if (Ask(&GenericOrderHooks::aiUnitRegionIdle, unit))
            Run(&GenericOrderHooks::aiSendToNearestRegion, unit);
        else
            IssueImmediateOrder(unit, kOrderHealIdle);
        return;
    }
    // Units without a record have no plan to follow and take the idle order of their type.
    if (!unit->aiRecord) {
        IssueImmediateOrder(unit, UnitTypeComputerIdleOrder[unit->unitType]);
        return;
    }
    if (Ask(&GenericOrderHooks::aiIdleUnitAction, unit))
        return;
    switch (AiKind(unit)) {
        case kAiRecordWorker:
            Run(&GenericOrderHooks::aiTownUnitOrder, unit);
            break;
        case kAiRecordBuilding: {
            const bool longWait = gHooks.aiProducerStep && gHooks.aiProducerStep(unit) != 0;
            // The next production step comes after 45 when the hook asks for a long wait and after
            // 3 otherwise, also when the hook is unset.
            unit->mainTimer = longWait ? kProducerLongWait : kShortWait;
            break;
        }
        case kAiRecordMilitary:
            Run(&GenericOrderHooks::aiMilitaryUnitOrder, unit);
            unit->mainTimer = kShortWait;
            break;
        default:
            IssueImmediateOrder(unit, UnitTypeComputerIdleOrder[unit->unitType]);
            break;
    }
    // Damaged units look for a healer unless their region is fighting. The return below applies
    // even if none is found, so a unit in need of healing does not switch mode or burrow instead.
    if (GetUnitRace(unit) == 1 && (UnitTypeFlags[unit->unitType] & kTypeSeeksHealing) &&
        !Ask(&GenericOrderHooks::aiUnitRegionFighting, unit) && SeeksHealingNow(unit)) {
        if (CUnit* healer = gHooks.findHealer ? gHooks.findHealer(unit) : nullptr)
            IssueOrderTargetingUnit(healer, unit, kOrderFollow);
        return;
    }
    SwitchModeWhenIdle(unit);
}

void OrderComputerGuard(CUnit* unit) {
    if (unit->mainTimer)
        return;
    unit->mainTimer = kSearchDelay;
    // Spells are tried first, and a successful cast skips the target search. Either success ends
    // the step, since the unit has something to do.
    if (Ask(&GenericOrderHooks::aiCastSpells, unit) || Ask(&GenericOrderHooks::findAttackTarget, unit))
        return;
    if (unit->unitType == kTypeStationaryGuard)
        return;
    int16_t x = 0;
    int16_t y = 0;
    // The order of the conditions matters: the hook fills x and y before StandsOn reads them. A
    // guard already at home falls through to idling.
    if (AiKind(unit) == kAiRecordGuard && Ask(&GenericOrderHooks::aiGuardPoint, unit, &x, &y) &&
        !StandsOn(unit, x, y)) {
        // Queued ahead of the walk, so that the unit leaves its second mode before it sets off.
        if (unit->unitType == kTypeModeSwitched)
            QueueBareOrder(kOrderLeaveSecondMode, unit, false);
        QueueOrderAtPoint(unit, kOrderComputerAttackMove, x, y, false);
        OrderDone(unit);
        return;
    }
    IssueImmediateOrder(unit, kOrderComputerIdle);
}

void OrderComputerAttackMove(CUnit* unit) {
    // No timer guards this search, so a unit on the move looks for targets on each call.
    if (Ask(&GenericOrderHooks::findAttackTarget, unit))
        return;
    if (unit->unitType == kTypeRegionMover) {
        Run(&GenericOrderHooks::orderRegionStep, unit);
        // The region step may have replaced the order; going on would then work on the state of a
        // different one.
        if (unit->orderId != kOrderComputerAttackMove)
            return;
    }
    if (unit->orderState == 0) {
        if (!MoveToPoint(unit, unit->orderTarget.x, unit->orderTarget.y))
            return;
        unit->orderState = 1;
    }
    // A unit without a record just walks on with this order, looking for targets along the way.
    if (!unit->aiRecord)
        return;
    // Other kinds go idle as soon as the movement has been accepted, without waiting to arrive;
    // their idle step then decides what comes next.
    if (AiKind(unit) != kAiRecordGuard) {
        IssueImmediateOrder(unit, kOrderComputerIdle);
        return;
    }
    if (!IsAtMoveTarget(unit))
        return;
    // The place reached becomes the guard's home before it starts guarding, so that
    // OrderComputerGuard does not send it back to an older point.
    Run(&GenericOrderHooks::setAiGuardPosition, unit, SpriteX(*unit), SpriteY(*unit));
    IssueImmediateOrder(unit, kOrderChooseGuard);
}

void OrderNothing(CUnit*) {}
