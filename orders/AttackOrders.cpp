// The attack order handlers and their shared steps.
#include "orders/AttackOrders.h"

#include "objects/CBullet.h"
#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/CombatHooks.h"
#include "orders/FireWeapon.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/SpecialOrders.h"
#include "orders/TargetAcquisition.h"
#include "orders/UnitQueries.h"
#include "orders/Weapons.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

#include <algorithm>

namespace {

// Steers units through attacking, patrolling, self-destruction and missile strikes, one handler
// call at a time. Where a handler uses orderState, 0 sets out and later values mean under way or,
// for self-destruction, armed. Chasing goes through ApproachAttackTarget, which decides whether
// AttackStep may run. The attack-move orders call AdvanceOnOrderPoint on each pass and look for
// targets through AcquireOnTheWay once mainTimer has run out. When a target interrupts a player's
// attack-move or patrol, the order is put back in the queue behind the attack, so the unit resumes
// it afterwards.
constexpr uint8_t kScanFrames = 15;
constexpr uint8_t kSlotComputer = 1;
constexpr uint8_t kAnimSelfDestruct = 13;
constexpr uint8_t kSelfDestructWeapon = 54;
constexpr uint32_t kStatusSelfDestructing = 0x80000000u;
constexpr uint32_t kStatusGaveUp = 0x8;
constexpr uint32_t kPathWalks = 0x1;
// The strike call: silo words, its sound, and the guide's button set.
constexpr uint32_t kSiloMissileWord = 5;
constexpr uint32_t kSiloLoadedWord = 6;
constexpr uint32_t kSoundStrikeLaunch = 239;
constexpr uint16_t kButtonsGuidingStrike = 237;
constexpr int32_t kStrikeCloakTiles = 96; // a computer unit cloaks within 3 sight ranges

bool CanAct(const CUnit* unit) {
    return !IsUnitDisabled(unit);
}

bool IsAirborne(const CUnit* unit) {
    return (unit->statusFlags & kUnitAirborne) != 0;
}

// Common rule 2: the target exists and can be hit now.
bool TargetValid(const CUnit* unit, const CUnit* target) {
    return target && CanAttackTarget(target, unit, true);
}

uint8_t SlotTypeOf(uint8_t player) {
    const auto slot = Services().playerSlotType;
    return slot ? slot(player) : 0;
}

void SetTargetPointAndWaypoint(CUnit* unit, int16_t x, int16_t y) {
    unit->orderTarget.x = x;
    unit->orderTarget.y = y;
    if (unit->nextTargetWaypointX != x || unit->nextTargetWaypointY != y)
        SetNextTargetWaypoint(*unit, x, y);
}

void FaceOrderPoint(CUnit* unit) {
    if (unit->nextTargetWaypointX != unit->orderTarget.x || unit->nextTargetWaypointY != unit->orderTarget.y)
        SetNextTargetWaypoint(*unit, unit->orderTarget.x, unit->orderTarget.y);
}

void MarkEngaged(CUnit* unit) {
    unit->statusFlags |= kUnitAutoTarget;
    if (unit->subunit)
        unit->subunit->statusFlags |= kUnitAutoTarget;
}

bool AiPointAllowed(const CUnit* unit, int32_t x, int32_t y) {
    const auto allowed = CombatHooksInUse().aiPointAllowed;
    return !allowed || allowed(unit, x, y);
}

// An auto target (a provoker) that the unit may turn on.
bool ValidAutoTarget(const CUnit* unit, const CUnit* a) {
    return a && !UnitsAllied(unit, a) && a->sprite && !(a->sprite->spriteFlags & kSpriteHidden) &&
           !(a->statusFlags & kUnitUntargetable) && !IsCloakedFrom(a, unit);
}

// Cuts from the tail up to the first order that is neither interruptible nor alsoRemove, so an
// order in front of that one stays even if it is interruptible. Without both services the queue is
// left as it is.
void RemoveTrailingOrders(CUnit* unit, uint8_t alsoRemove) {
    const auto tail = Services().tailOrder;
    const auto removeTail = Services().removeTailOrder;
    if (!tail || !removeTail)
        return;
    while (unit->orderQueueTail) {
        const uint8_t o = tail(unit);
        if (o != alsoRemove && !(o < kOrderTypeCount && OrderTypeInterruptible[o]))
            break;
        removeTail(unit);
    }
}

// The unit becomes its own target and plays the animation whose end blows it up.
void ArmSelfDestruct(CUnit* unit) {
    SetOrderTargetUnit(unit, unit);
    if (unit->sprite)
        SpriteRunAnimation(*unit->sprite, kAnimSelfDestruct, false);
    // State 2 skips the approach steps; the handlers now wait for bit 0x01 of orderSignal before
    // they call Explode.
    unit->orderState = 2;
    unit->statusFlags |= kUnitUninterruptible;
}

void Explode(CUnit* unit) {
    unit->statusFlags |= kStatusSelfDestructing;
    KillUnit(unit);
}

// Takes the silo's missile, sends it at the point and makes the unit its guide.
void LaunchStrike(CUnit* unit, CUnit* silo) {
    CUnit* missile = static_cast<CUnit*>(silo->typeData.Pointer(kSiloMissileWord));
    // Both words are cleared, so the silo holds no missile and this one cannot be launched from it
    // twice.
    silo->typeData.Pointer(kSiloMissileWord) = nullptr;
    silo->typeData.Pointer(kSiloLoadedWord) = nullptr;
    GamePlaySoundAtUnit(kSoundStrikeLaunch, unit, 1, 0);
    // Sent before the unit's own order changes, because the guide order below puts the unit's
    // position in place of the order point.
    IssueOrderAtPoint(missile, kOrderMissileFlight, unit->orderTarget.x, unit->orderTarget.y);
    missile->linkedUnit = unit;
    SetSpriteDirection(missile->sprite, 0);
    // OrderSiloWatchMissile hid the missile when it was complete, so it has to be shown again.
    CallService(&UnitServices::showUnit, missile);
    unit->linkedUnit = missile;
    IssueOrderAtPoint(unit, kOrderGuideMissile, SpriteX(*unit), SpriteY(*unit));
    if (CanAct(unit) || (UnitTypeFlags[unit->unitType] & kTypeBuilding))
        unit->buttonSet = kButtonsGuidingStrike;
    CallService(&UnitServices::invalidateConsole);
}

} // namespace

void EndAttack(CUnit* unit) {
    if (unit->orderQueueHead) {
        unit->orderFlags |= 0x01;
        BeginNextOrder(unit);
        return;
    }
    IssueImmediateOrder(unit,
                        unit->aiRecord ? uint8_t(kOrderComputerIdle) : UnitTypeIdleOrder[unit->unitType]);
}

// The two inserts build the queue from the back: the current order goes to the front, then the
// attack before it. An attack-move with a move queued becomes attack, attack-move, move, and
// FinishOrder starts the attack. Swapped, the old order would come first.
void TurnOnTarget(CUnit* unit, CUnit* target) {
    StopMoving(unit);
    QueueOrderFrontAtPoint(unit->orderId, unit->orderTarget.x, unit->orderTarget.y, unit);
    InsertOrderBeforeAtUnit(target, UnitTypeAttackOrder[unit->unitType], unit->orderQueueHead, unit);
    FinishOrder(unit);
    MarkEngaged(unit);
}

// True also covers waiting: for the cooldown, a running animation, a turn towards the target or a
// turret that fires itself. False tells the caller to end the attack or look for another target.
bool TryAttackInPlace(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (!target)
        return false;
    ReviewAttackTarget(unit);
    // Read again, since ReviewAttackTarget may have changed the order target.
    target = unit->orderTarget.unit;
    if (!target || !OrderTargetVisibleToOwner(unit) || !CanAttackTarget(target, unit, true))
        return false;
    unit->orderTarget.x = SpriteX(*target);
    unit->orderTarget.y = SpriteY(*target);
    if (unit->subunit && IsSubunit(unit->subunit))
        return true; // the turret fires
    const bool air = IsAirborne(target);
    const uint8_t weapon = air ? UnitTypeAirWeapon[unit->unitType] : GroundWeapon(unit);
    if (weapon >= kWeaponTypeCount)
        return false;
    const uint8_t cooldown = air ? unit->airCooldown : unit->groundCooldown;
    if (cooldown) {
        // Shortens the wait so the order runs again by the time the weapon is ready: cooldown 5
        // cuts a timer of 8 to 4 and leaves 3 alone. The test above keeps cooldown - 1 from going
        // below 0.
        if (unit->orderTickTimer > cooldown - 1)
            unit->orderTickTimer = uint8_t(cooldown - 1);
        return true;
    }
    if (unit->movementFlags & kFlingyNoAnimations)
        return true;
    const int32_t d = UnitBoxDistance(unit, target);
    if ((WeaponMinRange[weapon] && d < int32_t(WeaponMinRange[weapon])) ||
        d > int32_t(WeaponRange(unit, weapon)))
        return false;
    const uint8_t to = DirectionTo(SpriteX(*unit), SpriteY(*unit), unit->orderTarget.x, unit->orderTarget.y);
    if (DirectionDifference(unit->facing, to) > WeaponAttackAngle[weapon]) {
        // With the target outside the weapon's firing arc, the attack goes on only for units with
        // this flag; their timer is cleared so the angle is tested again without delay.
        if (!(unit->statusFlags & kUnitTakesTypeFacing))
            return false;
        unit->orderTickTimer = 0;
        return true;
    }
    if (unit->statusFlags & kUnitHoldingFire)
        return false;
    ForgetLaunchSpin();
    BeginAttackAnimation(unit, weapon, air ? uint8_t(kAnimGroundAttack + 1) : kAnimGroundAttack);
    return true;
}

// Aims ahead of a visible moving target, by three of the unit's halt distances along the target's
// direction, instead of at where it stands now.
void ChaseWithOffset(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (!target)
        return;
    if (!IsTargetVisibleToOwner(target, unit) || !(target->movementFlags & kFlingyMoving)) {
        ChaseTargetUnit(target, unit);
        return;
    }
    const DirectionVector v = DirectionVectors[target->movementDirection];
    const int64_t halt = HaltDistance(*unit);
    // With halt 2560 and v.x 256, 2560 * 256 * 3 >> 16 moves the aim 30 pixels. The 64-bit halt
    // keeps the product from overflowing before the shift.
    int32_t x = SpriteX(*target) + int32_t((halt * v.x * 3) >> 16);
    int32_t y = SpriteY(*target) + int32_t((halt * v.y * 3) >> 16);
    // The unsigned cast turns a negative coordinate into a huge one, so one comparison catches
    // both edges. Off the map, both coordinates fall back to the target's own.
    if (uint32_t(x) >= MapPixelWidth || uint32_t(y) >= MapPixelHeight) {
        x = SpriteX(*target);
        y = SpriteY(*target);
    }
    if (unit->moveRetryTimer)
        return;
    SetMoveTarget(int16_t(x), int16_t(y), unit);
}

// True lets the caller run its attack step; false means the unit is still closing in, could not
// set out, or has had its order ended or replaced.
bool ApproachAttackTarget(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (!CanAct(unit) || !TargetValid(unit, target)) {
        const bool engaged = (unit->statusFlags & kUnitAutoTarget) != 0;
        // This attack was not an automatic one, so a player's unit still goes to where the target
        // stands: the move queued in front follows OrderDone. A computer unit just ends the order.
        if (target && !engaged) {
            if (!unit->aiRecord)
                QueueOrderFrontAtPoint(kOrderMove, SpriteX(*target), SpriteY(*target), unit);
            OrderDone(unit);
            return false;
        }
        StopMoving(unit);
        EndAttack(unit);
        return false;
    }
    SetTargetPointAndWaypoint(unit, SpriteX(*target), SpriteY(*target));
    if (unit->orderState == 0) {
        if (IsTargetVisibleToOwner(target, unit) && TargetInWeaponRange(target, unit)) {
            unit->orderState = 1;
            return true;
        }
        if (!SetMoveTargetUnit(target, unit))
            return false;
        unit->orderState = 1;
        return true;
    }
    if (!TargetOutOfReach(unit, target)) {
        if (unit->unitType == 47) {
            ChaseWithOffset(unit);
            return true;
        }
        StopMoving(unit);
        return true;
    }
    if (!unit->aiRecord) {
        const bool giveUpOnAir = (unit->statusFlags & kUnitAutoTarget) && !IsAirborne(unit) &&
                                 !(unit->statusFlags & kStatusGaveUp) && IsAirborne(target);
        if (giveUpOnAir || IsAtMoveTarget(unit) == 2) {
            StopMovingNow(unit);
            OrderDone(unit);
            return false;
        }
    } else {
        // For walking computer units, a target in another region group or at a point the hook
        // refuses is not chased. Another target is sought first, and the order ends only if none
        // is found.
        const bool offLimits =
            (unit->pathingFlags & kPathWalks) &&
            (!SameRegionGroupAsPoint(SpriteX(*unit), SpriteY(*unit), SpriteX(*target), SpriteY(*target)) ||
             !AiPointAllowed(unit, SpriteX(*target), SpriteY(*target)));
        if (offLimits || IsAtMoveTarget(unit) == 2) {
            if (!FindAttackTarget(unit, false, true, false)) {
                StopMovingNow(unit);
                OrderDone(unit);
            }
            return false;
        }
    }
    if (unit->unitType != 47 && GroundWeaponHasFlingy(unit))
        ChaseTargetUnit(target, unit);
    else
        ChaseWithOffset(unit);
    return false;
}

void OrderAttackTarget(CUnit* unit) {
    const CUnit* target = unit->orderTarget.unit;
    // The guard hook is asked unless the target is a building; when it answers true it has dealt
    // with the unit, and the rest of the step is skipped.
    if (SlotTypeOf(unit->owner) == kSlotComputer &&
        (!target || !(UnitTypeFlags[target->unitType] & kTypeBuilding))) {
        const auto guard = CombatHooksInUse().aiGuardTarget;
        if (guard && guard(unit))
            return;
    }
    ReviewAttackTarget(unit);
    if (!ApproachAttackTarget(unit))
        return;
    if (unit->aiRecord && CombatHooksInUse().aiUseHitPointAbility)
        CombatHooksInUse().aiUseHitPointAbility(unit);
    AttackStep(unit, kAnimGroundAttack);
}

void OrderAttackInPlace(CUnit* unit) {
    if (unit->aiRecord)
        unit->orderTarget.unit = AcquireTarget(unit);
    else
        ReviewAttackTarget(unit);
    CUnit* target = unit->orderTarget.unit;
    if (target) {
        unit->orderTarget.x = SpriteX(*target);
        unit->orderTarget.y = SpriteY(*target);
    }
    if (!CanAct(unit) || !TargetValid(unit, target)) {
        EndAttack(unit);
        return;
    }
    if (!TargetInWeaponRange(target, unit)) {
        // Out of range, a computer unit goes over to attack-move (14) towards the target, while a
        // player's unit ends the order, since this handler does not chase.
        if (unit->aiRecord)
            IssueOrderAtPoint(unit, 14, unit->orderTarget.x, unit->orderTarget.y);
        else
            OrderDone(unit);
        return;
    }
    FaceOrderPoint(unit);
    AttackStep(unit, kAnimGroundAttack);
}

void OrderSubunitAttack(CUnit* unit) {
    CUnit* parent = unit->subunit;
    ReviewAttackTarget(unit);
    CUnit* target = unit->orderTarget.unit;
    if (target) {
        unit->orderTarget.x = SpriteX(*target);
        unit->orderTarget.y = SpriteY(*target);
    }
    if (!CanAct(unit) || !TargetValid(unit, target) || !IsTargetVisibleToOwner(target, unit)) {
        unit->orderFlags |= 0x01;
        if (unit->orderId) {
            RemoveTrailingOrders(unit, kOrderTurretGuard);
            QueueBareOrder(kOrderTurretGuard, unit, false);
        }
        BeginNextOrder(unit);
        return;
    }
    const uint8_t weapon = WeaponForTarget(unit, target);
    const bool outOfReach = weapon >= kWeaponTypeCount || TargetInsideMinRange(unit, target) ||
                            !IsTargetWithinRange(target, WeaponRange(unit, weapon), unit);
    // A parent on its own attack order can close the distance, so the turret keeps the target
    // unless RightClickKind is 3. Otherwise it returns to guard.
    if (outOfReach && parent &&
        (parent->orderId != UnitTypeAttackOrder[parent->unitType] || RightClickKind(parent) == 3)) {
        IssueImmediateOrder(unit, kOrderTurretGuard);
        return;
    }
    FaceOrderPoint(unit);
    if (!parent || !(parent->movementFlags & kFlingyMoving))
        AttackStep(unit, kAnimGroundAttack);
}

void OrderStationaryAttack(CUnit* unit) {
    if (!CanAct(unit) || !TryAttackInPlace(unit)) {
        EndAttack(unit);
        return;
    }
    SetMoveTarget(SpriteX(*unit), SpriteY(*unit), unit);
    FaceOrderPoint(unit);
}

void AttackFromInsideBunker(CUnit* unit) {
    if (unit->orderId == kOrderComputerIdle && !(unit->statusFlags & kUnitInBuilding))
        return;
    switch (unit->unitType) {
        case 0:
        case 1:
        case 10:
        case 16:
        case 20:
        case 32:
        case 99:
        case 100:
        case 104:
            break;
        default:
            return;
    }
    MarkEngaged(unit);
    if (TryAttackInPlace(unit)) {
        FaceOrderPoint(unit);
        return;
    }
    // With no attack going on, a new target is sought only when mainTimer has run out; the timer
    // is then set to 15. A target found is taken on without waiting, as orderTickTimer is cleared.
    if (unit->mainTimer)
        return;
    unit->mainTimer = kScanFrames;
    unit->orderTarget.unit = AcquireRandomTarget(unit);
    if (unit->orderTarget.unit)
        unit->orderTickTimer = 0;
}

// True lets the caller go on with its own step; false means the move was not accepted or a
// provoker has taken over.
bool AdvanceOnOrderPoint(CUnit* unit) {
    if (unit->orderState == 0) {
        if (!SetMoveTarget(unit->orderTarget.x, unit->orderTarget.y, unit))
            return false;
        FaceOrderPoint(unit);
        unit->orderState = 1;
    }
    CUnit* a = unit->provokerUnit;
    if (ValidAutoTarget(unit, a)) {
        if (unit->aiRecord)
            return !FindAttackTarget(unit, false, true, false);
        // Cleared first, so the same provoker does not interrupt again when the re-queued order
        // resumes.
        unit->provokerUnit = nullptr;
        TurnOnTarget(unit, a);
        return false;
    }
    return true;
}

void AcquireOnTheWay(CUnit* unit) {
    if (SeekRange(unit) == 0)
        return;
    if (unit->aiRecord) {
        FindAttackTarget(unit, false, true, false);
        return;
    }
    if (CUnit* target = AcquireTarget(unit))
        TurnOnTarget(unit, target);
}

void OrderAttackMove(CUnit* unit) {
    if (!AdvanceOnOrderPoint(unit))
        return;
    if (unit->mainTimer)
        return;
    unit->mainTimer = kScanFrames;
    // Compared with the move target, not the order point, so the order ends where the move ends,
    // even if that is another spot.
    if (unit->moveTargetX == SpriteX(*unit) && unit->moveTargetY == SpriteY(*unit)) {
        OrderDone(unit);
        return;
    }
    AcquireOnTheWay(unit);
}

void OrderAttackMoveToRegion(CUnit* unit) {
    if (!AdvanceOnOrderPoint(unit))
        return;
    if (unit->mainTimer)
        return;
    unit->mainTimer = kScanFrames;
    // Any spot in the region of the order point counts as arrival. RegionAt takes y before x.
    if (RegionAt(unit->orderTarget.y, unit->orderTarget.x) == RegionAt(SpriteY(*unit), SpriteX(*unit))) {
        StopMovingNow(unit);
        OrderDone(unit);
        return;
    }
    const bool onPoint = SpriteX(*unit) == unit->orderTarget.x && SpriteY(*unit) == unit->orderTarget.y;
    // Reached when the unit stopped short and MoveToPoint did not start it again. A walker is then
    // halted if the point lies in another region group or is refused by the hook; either way no
    // target is sought on this pass.
    if (IsAtMoveTarget(unit) && !onPoint && !MoveToPoint(unit, unit->orderTarget.x, unit->orderTarget.y)) {
        if ((unit->pathingFlags & kPathWalks) &&
            (!SameRegionGroupAsPoint(SpriteX(*unit), SpriteY(*unit), unit->orderTarget.x,
                                     unit->orderTarget.y) ||
             !AiPointAllowed(unit, unit->orderTarget.x, unit->orderTarget.y)))
            StopMovingNow(unit);
        return;
    }
    AcquireOnTheWay(unit);
}

void OrderAiAttackMove(CUnit* unit) {
    constexpr int32_t kNearThePoint = 96;
    if (!AdvanceOnOrderPoint(unit))
        return;
    if (unit->mainTimer)
        return;
    unit->mainTimer = kScanFrames;
    const CombatHooks& hooks = CombatHooksInUse();
    if (hooks.aiGroupHoldsUnit && hooks.aiGroupHoldsUnit(unit))
        return;
    if (hooks.aiReturnToRegion)
        hooks.aiReturnToRegion(unit);
    if (!IsAtMoveTarget(unit))
        return;
    const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    const int16_t px = unit->orderTarget.x, py = unit->orderTarget.y;
    const bool onPoint = x == px && y == py;
    const bool farFromPoint = ApproxDistance(x, px, y, py) > kNearThePoint;
    // Stopped in the right region, the unit is done on the point itself or more than 96 pixels
    // away. At 200 pixels the order ends; at 50 it tries to cover the rest.
    if (RegionAt(py, px) == RegionAt(y, x) && (onPoint || farFromPoint)) {
        OrderDone(unit);
        // The search follows OrderDone, so an attack it starts is not ended with this order.
        AcquireOnTheWay(unit);
        return;
    }
    if (!MoveToPoint(unit, px, py))
        return;
    AcquireOnTheWay(unit);
}

void OrderPatrol(CUnit* unit) {
    const auto head = Services().headOrder;
    const uint8_t headOrder = head ? head(unit) : kNoOrder;
    // First pass of a new patrol: one order becomes two. With nothing else left in the queue, a
    // unit at (100, 100) sent to (500, 100) starts towards (500, 100) with a patrol back to (100,
    // 100) queued. The queue head is then a patrol, so this branch is not taken again.
    if (unit->orderState == 0 && headOrder != kOrderPatrol) {
        const int16_t x = unit->orderTarget.x, y = unit->orderTarget.y;
        unit->orderFlags |= 0x01;
        RemoveTrailingOrders(unit, kOrderPatrol);
        QueueOrderAtPoint(unit, kOrderPatrol, x, y, false);
        const int16_t backX = SpriteX(*unit), backY = SpriteY(*unit);
        BeginNextOrder(unit);
        QueueOrderAtPoint(unit, kOrderPatrol, backX, backY, false);
        return;
    }
    if (unit->orderState == 0) {
        if (!SetMoveTarget(unit->orderTarget.x, unit->orderTarget.y, unit))
            return;
        FaceOrderPoint(unit);
        unit->orderState = 1;
    }
    CUnit* a = unit->provokerUnit;
    if (ValidAutoTarget(unit, a)) {
        InsertOrderBeforeWithTarget(kOrderPatrol, unit->orderQueueHead, unit,
                                    OrderPoint{unit->orderTarget.x, unit->orderTarget.y},
                                    unit->orderTarget.unit);
        InsertOrderBeforeAtUnit(a, UnitTypeAttackOrder[unit->unitType], unit->orderQueueHead, unit);
        unit->provokerUnit = nullptr;
        FinishOrder(unit);
        MarkEngaged(unit);
        return;
    }
    if (unit->mainTimer)
        return;
    unit->mainTimer = kScanFrames;
    if (unit->moveTargetX == SpriteX(*unit) && unit->moveTargetY == SpriteY(*unit)) {
        // This end is appended before the next leg starts, which keeps the two ends alternating:
        // at A with B queued, the queue becomes B, A. When IsAtMoveTarget answers 2 the original
        // point is kept; otherwise the spot reached becomes the new end.
        if (IsAtMoveTarget(unit) == 2)
            QueueOrderAtPoint(unit, kOrderPatrol, unit->orderTarget.x, unit->orderTarget.y, false);
        else
            QueueOrderAtPoint(unit, kOrderPatrol, SpriteX(*unit), SpriteY(*unit), false);
        FinishOrder(unit);
        return;
    }
    if (SeekRange(unit) == 0)
        return;
    if (CUnit* target = AcquireTarget(unit)) {
        InsertOrderBeforeAtPoint(kOrderPatrol, unit->orderQueueHead, unit, unit->orderTarget.x,
                                 unit->orderTarget.y);
        InsertOrderBeforeAtUnit(target, UnitTypeAttackOrder[unit->unitType], unit->orderQueueHead, unit);
        FinishOrder(unit);
        MarkEngaged(unit);
    }
}

void OrderSelfDestructAtUnit(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (!target) {
        EndAttack(unit);
        return;
    }
    if (!CanAttackTarget(target, unit, true)) {
        IssueOrderAtPoint(unit, kOrderMove, SpriteX(*target), SpriteY(*target));
        return;
    }
    if (unit->orderState == 0) {
        if (!SetMoveTargetUnit(target, unit))
            return;
        unit->orderState = 1;
    }
    if (unit->orderState <= 1) {
        if (!UnitWithinRange(unit, 4, target) && IsAtMoveTarget(unit) != 2) {
            if (UnitWithinRange(unit, 256, target) && (target->movementFlags & kFlingyMoving))
                MoveToIntercept(*target, *unit);
            else
                ChaseTargetUnit(target, unit);
        } else {
            StopMoving(unit);
            // The approach may have ended short of the target, so the unit arms only if the outer
            // splash still reaches it.
            if (!UnitWithinRange(unit, WeaponOuterSplash[kSelfDestructWeapon], target)) {
                OrderDone(unit);
                return;
            }
            ArmSelfDestruct(unit);
        }
    }
    if (unit->orderSignal & 0x01)
        Explode(unit);
}

void OrderSelfDestructAtPoint(CUnit* unit) {
    if (unit->orderState == 0) {
        if (!SetMoveTarget(unit->orderTarget.x, unit->orderTarget.y, unit))
            return;
        FaceOrderPoint(unit);
        unit->orderState = 1;
    }
    if (unit->orderState == 1 && unit->moveTargetX == SpriteX(*unit) && unit->moveTargetY == SpriteY(*unit)) {
        // exactX and exactY count 1/256 pixel, so the point is shifted up by 8 bits and the result
        // divided back to pixels: 25600 becomes 100.
        const int32_t d = ApproxDistance(unit->exactX, int32_t(unit->orderTarget.x) << 8, unit->exactY,
                                         int32_t(unit->orderTarget.y) << 8) /
                          256;
        // A unit whose move target was replaced may have stopped elsewhere; beyond the splash of
        // the point it ends the order without arming.
        if ((unit->statusFlags & kUnitMoveTargetReplaced) &&
            d > int32_t(WeaponOuterSplash[kSelfDestructWeapon])) {
            OrderDone(unit);
            return;
        }
        ArmSelfDestruct(unit);
    }
    if ((unit->orderState == 1 || unit->orderState == 2) && (unit->orderSignal & 0x01))
        Explode(unit);
}

void OrderCallStrike(CUnit* unit) {
    FaceOrderPoint(unit);
    const int32_t sight = UnitSightRange(unit, false);
    const int32_t d = ApproxDistance(unit->exactX, int32_t(unit->orderTarget.x) << 8, unit->exactY,
                                     int32_t(unit->orderTarget.y) << 8) /
                      256;
    // With a sight of 10 tiles the computer unit cloaks from 960 pixels on, while it still has to
    // approach to 10 tiles.
    if (unit->aiRecord && sight * kStrikeCloakTiles >= d)
        KCallHook(CombatHooksInUse(), &CombatHooks::aiCloakUnit, unit);
    if (sight * int32_t(kTilePixels) < d) {
        if (!unit->moveRetryTimer)
            SetMoveTarget(unit->orderTarget.x, unit->orderTarget.y, unit);
        return;
    }
    StopMoving(unit);
    // From its own position there is no direction to turn to, so the facing test is skipped.
    const bool atOwnPosition = unit->orderTarget.x == SpriteX(*unit) && unit->orderTarget.y == SpriteY(*unit);
    if (!atOwnPosition &&
        DirectionDifference(unit->facing, DirectionTo(SpriteX(*unit), SpriteY(*unit), unit->orderTarget.x,
                                                      unit->orderTarget.y)) > 1)
        return; // the unit turns to the point first
    // The silo is looked up only now, after the approach and the turn, so if no loaded one is left
    // by then the order just ends. LaunchStrike relies on the null test below.
    CUnit* silo = FindLoadedSilo(unit, false, nullptr);
    if (silo && silo->typeData.Pointer(kSiloMissileWord)) {
        LaunchStrike(unit, silo);
        return;
    }
    OrderDone(unit);
}
