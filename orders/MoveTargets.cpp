// Move-target setters, chasing, relocation and the order endings.
#include "orders/MoveTargets.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/TargetAcquisition.h"
#include "orders/UnitQueries.h"
#include "pathing/PathData.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"

namespace {

// Tells the movement code where a unit should go and moves the unit on to its next order, by
// writing fields that are acted on elsewhere. The point setter and the unit setter follow one
// path: return at once if the target already holds, offer the move to the computer player's
// transport hook, then store the target and choose the brake bit from the order queue. The chase
// and throttle functions put moveRetryTimer in front of that path. InstallMoveTargets hands these
// functions to the object and path layers, so it must run before those layers rely on them.
MoveTargetHooks gHooks;

bool IsMoveTargetPoint(const CUnit* unit, int32_t x, int32_t y) {
    return unit->moveTargetX == x && unit->moveTargetY == y;
}

TPOINT16 MoveTargetPoint(const CUnit* unit) {
    TPOINT16 point;
    point.x = unit->moveTargetX;
    point.y = unit->moveTargetY;
    return point;
}

bool TakesTransportDetour(CUnit* unit, int16_t x, int16_t y) {
    // The hook may change the unit's orders, so it is asked last, and only for a unit with a
    // computer-player record.
    return unit->aiRecord && gHooks.aiTransportDetour && gHooks.aiTransportDetour(unit, x, y);
}

// A queued order that does not keep the unit moving makes it brake at its
// move target; any other lets it run on into the next order.
void SetKeepMovingFlag(CUnit* unit) {
    // Only the head of the queue counts: orders behind it have no say, and an empty queue clears
    // the brake bit.
    const TORDERNODE* head = unit->orderQueueHead;
    if (head && OrderTypeMoveFlag[head->orderId] == 0)
        unit->movementFlags |= kFlingyBrake20;
    else
        unit->movementFlags &= uint8_t(~kFlingyBrake20);
}

bool SpriteVisibleToOwner(const CUnit* target, const CUnit* unit) {
    // Visibility is one bit per player, so owner 3 tests 0x08. Without the hook every target
    // counts as unseen, and ChaseTargetUnit then depends on distance alone.
    const auto visibility = UnitQueryHooksInUse().spriteVisibility;
    return visibility && (visibility(target->sprite) & (1u << unit->owner)) != 0;
}

// Fits the setter to the path hook's form, which returns nothing: the path layer never learns that
// a transport detour was taken.
void InstalledSetMoveTarget(CUnit* unit, int16_t x, int16_t y) {
    SetMoveTarget(x, y, unit);
}

} // namespace

MoveTargetHooks SetMoveTargetHooks(const MoveTargetHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const MoveTargetHooks& MoveTargetHooksInUse() {
    return gHooks;
}

void InstallMoveTargets() {
    PathOrderHooks path;
    path.setMoveTarget = InstalledSetMoveTarget;
    path.setInterceptMoveTarget = SetInterceptMoveTarget;
    SetPathOrderHooks(path);
    // The services are read, changed and written back so that other entries survive; the path
    // hooks above start from a default table instead.
    UnitServices services = Services();
    services.setUnitPosition = SetUnitPosition;
    services.relocateUnit = RelocateUnit;
    services.killUnit = KillUnit;
    services.finishOrder = FinishOrder;
    SetUnitServices(services);
}

bool SetMoveTarget(int16_t x, int16_t y, CUnit* unit) {
    // Repeating the current target returns before the detour hook, so a handler can call this
    // every frame without asking the computer player again.
    if (IsMoveTargetPoint(unit, x, y))
        return true;
    if (TakesTransportDetour(unit, x, y))
        return false;
    SetUnitMoveTargetPoint(unit, x, y);
    SetKeepMovingFlag(unit);
    return true;
}

bool SetMoveTargetUnit(CUnit* target, CUnit* unit) {
    const int16_t tx = SpriteX(*target);
    const int16_t ty = SpriteY(*target);
    // A target that has moved a little needs no new path while the old point still counts as a
    // contact position with it.
    if (unit->moveTargetUnit == target &&
        (IsMoveTargetPoint(unit, tx, ty) || IsContactPosition(target, unit, MoveTargetPoint(unit)))) {
        unit->statusFlags &= ~kUnitMoveTargetReplaced;
        return true;
    }
    // A unit already waiting for a transport is not offered the detour again.
    if (unit->orderId != kOrderAwaitTransport && TakesTransportDetour(unit, tx, ty))
        return false;
    if (unit->path)
        unit->path->moveFlags |= kPathRebuild;
    if (!IsMoveTargetPoint(unit, tx, ty) || unit->moveTargetUnit != target) {
        // The next waypoint is set along with the target, so no waypoint of the old route is left
        // to steer by.
        unit->moveTargetX = unit->nextWaypointX = tx;
        unit->moveTargetY = unit->nextWaypointY = ty;
        unit->moveTargetUnit = target;
        unit->movementFlags = uint8_t((unit->movementFlags & ~kFlingyGlidingToHalt) | kFlingyUnsettled);
    }
    // Starts the delay that ChaseTargetUnit and SetMoveTargetThrottled wait out before they aim
    // again.
    unit->moveRetryTimer = kRetargetDelayFrames;
    unit->statusFlags &= ~kUnitMoveTargetReplaced;
    SetKeepMovingFlag(unit);
    return true;
}

bool MoveToPoint(CUnit* unit, int16_t x, int16_t y) {
    const bool moved = SetMoveTarget(x, y, unit);
    SetNextTargetWaypoint(*unit, x, y);
    return moved;
}

bool MoveToUnit(CUnit* target, CUnit* unit) {
    const bool moved = SetMoveTargetUnit(target, unit);
    SetNextTargetWaypoint(*unit, SpriteX(*target), SpriteY(*target));
    return moved;
}

uint32_t ChaseTargetUnit(CUnit* target, CUnit* unit) {
    if (unit->moveRetryTimer)
        return 1;
    // The chase is lost only when the target is both unseen and out of range: an unseen target 300
    // pixels away is still followed, since the limit is 448.
    if (!SpriteVisibleToOwner(target, unit) && !UnitWithinRange(unit, kChaseFogRange, target)) {
        // Walk on to the last known point; the order ends there.
        if (IsAtMoveTarget(unit) != 1)
            return 1;
        OrderDone(unit);
        return 0;
    }
    // A transport detour also gives 0. Either way the unit's orders have changed, so the caller
    // must not go on with the old one.
    return SetMoveTargetUnit(target, unit) ? 1 : 0;
}

uint32_t SetMoveTargetThrottled(CUnit* unit, int16_t x, int16_t y) {
    if (unit->moveRetryTimer)
        return 1;
    return SetMoveTarget(x, y, unit) ? 1 : 0;
}

void SetUnitPosition(int32_t x, CUnit* unit, int32_t y) {
    const MapPoint p = ClampUnitPosition(unit->unitType, {x, y});
    // Measured before SetFlingyPosition overwrites x and y, because the finder is moved by the
    // shift: from 100 to 140 gives dx 40.
    const int32_t dx = p.x - unit->x;
    const int32_t dy = p.y - unit->y;
    SetFlingyPosition(*unit, int16_t(p.x), int16_t(p.y));
    // The move target follows the unit to the new point; otherwise it would set off for its old
    // target from there.
    if (unit->sprite && unit->orderId != kOrderDie)
        MoveToPoint(unit, int16_t(p.x), int16_t(p.y));
    // A subunit stops here and touches neither the finder nor the collisions.
    if (IsSubunit(unit))
        return;
    FinderMoveUnit(dx, unit, dy);
    if (unit->sprite && !(SpriteFlags(unit->sprite) & kSpriteHidden))
        MarkUnitCollisions(unit);
}

void RelocateUnit(int32_t x, CUnit* unit, int32_t y) {
    SetUnitPosition(x, unit, y);
}

void ContinueOrIdleAt(CUnit* unit, int16_t x, int16_t y) {
    if (unit->orderQueueHead) {
        BeginNextOrder(unit);
        return;
    }
    if (unit->aiRecord)
        IssueImmediateOrder(unit, kOrderComputerIdle);
    else
        IssueOrderAtPoint(unit, UnitTypeIdleOrder[unit->unitType], x, y);
}

void FinishOrder(CUnit* unit) {
    unit->statusFlags &= ~kUnitUninterruptible;
    OrderDone(unit);
}

void ResumeQueuedOrder(CUnit* unit) {
    unit->statusFlags &= ~kUnitActionAnimation;
    SetSpriteFlags(unit->sprite, 0, kSpriteAnimationLocked);
    // The locks above are removed in any case, but the next order begins only if one is queued and
    // bit 0x1 is set, as KillUnit does.
    if (!unit->orderQueueHead || !(unit->orderFlags & 0x1))
        return;
    if (const auto endAnimation = OrderQueueHooksInUse().endActionAnimation)
        endAnimation(unit);
    BeginNextOrder(unit);
}

void KillUnit(CUnit* unit) {
    CallService(&UnitServices::releaseHeldUnit, unit);
    // The queue is emptied first so that no older order can come before the dying order inserted
    // below.
    RemoveAllQueuedOrders(unit);
    unit->orderFlags |= 0x1;
    const OrderPoint at{unit->orderTarget.x, unit->orderTarget.y};
    if (unit->orderId != kOrderDie && !InsertOrderAfter(kNoUnitType, kOrderDie, nullptr, unit, at, nullptr)) {
        // Every order node is taken: the unit dies all the same, its dying
        // order made current without a node.
        BeginOrder(unit, kOrderDie, kNoUnitType, at, nullptr);
    } else {
        BeginNextOrder(unit);
    }
    ForgetUnitInComputerPlayers(unit);
}
