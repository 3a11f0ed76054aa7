// Hangar parents and their children: the child lists, building children
// (secondary order 63), the parent's targeting step and attack orders (50,
// 53, 55 to 59, 61, 62, and 7 and 52 for parents), the children's orders
// 64, 65 and 69, and the release when the parent dies.
#include "orders/HangarUnits.h"

#include "host/HostAssert.h"
#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/TargetAcquisition.h"
#include "orders/Training.h"
#include "orders/TransportOrders.h"
#include "orders/Transports.h"
#include "orders/UnitQueries.h"
#include "orders/UnitSearches.h"
#include "orders/Weapons.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "state/RandomCallerIds.h"
#include "state/Terrain.h"

#include <algorithm>

namespace {

// typeData places of the lists.
constexpr uint32_t kDockedHeadWord = 1;
constexpr uint32_t kLaunchedHeadWord = 2;
constexpr uint32_t kDockedCountByte = 9;
constexpr uint32_t kLaunchedCountByte = 10;
// Words 1 and 2 carry different things on the two sides: list heads in a parent, the parent and
// next links in a child. A unit must therefore be known as parent or child before its typeData is
// read.
constexpr uint32_t kParentWord = 1;
constexpr uint32_t kNextWord = 2;
constexpr uint32_t kPreviousWord = 3;
constexpr uint32_t kLaunchedByte = 13;

constexpr uint16_t kCirclingChild = 73;
constexpr uint16_t kBlastChild = 85;
constexpr uint8_t kSecondaryBuildingChild = 2;
constexpr uint8_t kSecondaryQueueEmpty = 3;
constexpr uint8_t kSecondaryNothingMore = 4;
constexpr int32_t kRepairPerFrame = 128;
constexpr uint8_t kCirclingLaunchPause = 7;
constexpr uint8_t kBlastLaunchPause = 60;
// HangarParentEngage and EngageTarget read this bit together with the auto-target flag.
constexpr uint32_t kStatusChecked = 0x8;
constexpr uint32_t kStatusWorthAttacking = kUnitHoldingFire; // 0x8000: may not attack this frame
constexpr uint32_t kStatusBlasting = kUnitPassThrough;       // 0x200000 while a blast child sets off
constexpr uint32_t kStatusSelfDestruct = 0x80000000u;
constexpr uint16_t kLaunchSound = 616;
constexpr int32_t kCircleReach = 50;
constexpr int32_t kDockReach = 11;
constexpr int32_t kApproachReach = 60;
constexpr int32_t kInterceptReach = 256;
constexpr uint16_t kBlastLife = 90;
constexpr uint8_t kAnimBlast = 13;
constexpr uint8_t kSignalBlastDone = 0x1;
constexpr uint8_t kChildReturnFrames = 15;
constexpr uint32_t kReleaseLifeSpread = 30;
constexpr uint8_t kRandomLoopPoint = 11;

// The word index alone does not tell what comes back, since parents and children share the same
// typeData storage.
CUnit* Word(const CUnit* unit, uint32_t word) {
    return static_cast<CUnit*>(unit->typeData.Pointer(word));
}

void SetWord(CUnit* unit, uint32_t word, CUnit* value) {
    unit->typeData.Pointer(word) = value;
}

uint32_t HeadWord(bool launched) {
    return launched ? kLaunchedHeadWord : kDockedHeadWord;
}

uint32_t CountByte(bool launched) {
    return launched ? kLaunchedCountByte : kDockedCountByte;
}

bool IsLaunched(const CUnit* child) {
    return child->typeData.Byte(kLaunchedByte) == 1;
}

// Pushes the child on the head of one list, overwriting both of its links, so it must not be in a
// list already. The parent word is left to the caller.
void LinkInFront(CUnit* parent, CUnit* child, bool launched) {
    CUnit* head = Word(parent, HeadWord(launched));
    SetWord(child, kNextWord, head);
    SetWord(child, kPreviousWord, nullptr);
    if (head)
        SetWord(head, kPreviousWord, child);
    SetWord(parent, HeadWord(launched), child);
    uint8_t& count = parent->typeData.Byte(CountByte(launched));
    // The count is one byte, so a 256th child would wrap it to 0 while the list stayed full.
    KAVEL_ASSERT(count < 255 && "a hangar list past its count");
    ++count;
    // This byte must agree with the list the child is in, because Unlink picks the head and the
    // count to change by it.
    child->typeData.Byte(kLaunchedByte) = launched ? 1 : 0;
}

// Takes the child out of whichever list its launched byte names. The byte and the parent word stay
// as they were, so a caller that frees the child for good clears the parent word itself.
void Unlink(CUnit* parent, CUnit* child) {
    const bool launched = IsLaunched(child);
    CUnit* next = Word(child, kNextWord);
    CUnit* previous = Word(child, kPreviousWord);
    if (Word(parent, HeadWord(launched)) == child)
        SetWord(parent, HeadWord(launched), next);
    if (next)
        SetWord(next, kPreviousWord, previous);
    if (previous)
        SetWord(previous, kNextWord, next);
    // With its links cleared the child no longer leads to the rest of the list, so a loop that
    // unlinks must fetch the next child first or start again from the head.
    SetWord(child, kNextWord, nullptr);
    SetWord(child, kPreviousWord, nullptr);
    uint8_t& count = parent->typeData.Byte(CountByte(launched));
    // Stops a count already at zero from wrapping to 255.
    if (count > 0)
        --count;
}

// Parents of this kind send out many children in turn and repair docked ones; the other kind has
// one launched child at a time and must face its target first.
bool IsCirclingParent(const CUnit* parent) {
    return parent->unitType == 72 || parent->unitType == 82;
}

bool IsComputerUnit(const CUnit* unit) {
    // The owner is checked first because it indexes PlayerSlots.
    return unit->owner < kPlayerSlotCount && PlayerSlots[unit->owner].type == kSlotComputer;
}

uint8_t IdleOrderOf(const CUnit* unit) {
    return IsComputerUnit(unit) ? uint8_t(kOrderComputerIdle) : UnitTypeIdleOrder[unit->unitType];
}

// Ends the present order: a queued order goes first, and the idle order is given only when the
// queue is empty.
void NextOrIdle(CUnit* unit) {
    if (unit->orderQueueHead) {
        unit->orderFlags |= 0x1;
        BeginNextOrder(unit);
        return;
    }
    IssueImmediateOrder(unit, IdleOrderOf(unit));
}

// The order replaces the unit's interruptible plans and begins at once.
void ReplaceWith(CUnit* unit, uint8_t order, OrderPoint point, CUnit* target) {
    unit->orderFlags |= 0x1;
    QueueOrder(true, unit, order, point, target, kNoUnitType);
    BeginNextOrder(unit);
}

OrderPoint PositionOf(const CUnit* unit) {
    // A null target gives the point 0,0, so callers can pass on a lost target without a test of
    // their own.
    return unit ? OrderPoint{SpriteX(*unit), SpriteY(*unit)} : OrderPoint{0, 0};
}

uint8_t SpriteElevationOf(const CUnit* unit) {
    return unit->sprite && Sprites().elevation ? Sprites().elevation(unit->sprite) : 0;
}

// The clamp lets callers subtract freely: a child placed one below a parent at elevation 0 gets 0,
// where the bare cast of -1 would give 255.
void SetElevation(CUnit* unit, int32_t elevation) {
    if (unit->sprite)
        SetSpriteElevation(unit->sprite, uint8_t(std::clamp(elevation, 0, 255)));
}

// Drops the target and, when it is the same unit, the provoker too, so the dropped unit does not
// stay recorded there. The target's coordinates are kept.
void ForgetTarget(CUnit* unit) {
    if (unit->provokerUnit == unit->orderTarget.unit)
        unit->provokerUnit = nullptr;
    unit->orderTarget.unit = nullptr;
}

bool IsMoving(const CUnit* unit) {
    return unit->movementFlags & kFlingyMoving;
}

uint32_t AcquisitionPixels(const CUnit* unit) {
    // SeekRange counts in steps of 32 pixels, so a range of 8 gives 256 pixels.
    return uint32_t(uint8_t(SeekRange(unit))) * 32;
}

// `distance` in whole pixels (0: no limit); the flingy's distance is in 1/256 pixels.
bool NearerThan(const CUnit* unit, int32_t x, int32_t y, uint32_t distance) {
    // The limit is scaled to match: 256 pixels become 65536, and a point at exactly that distance
    // is already too far.
    return distance == 0 || DistanceToPoint(*unit, x, y) < int32_t(distance) * 256;
}

// Parents on these two orders never chase: HangarParentEngage halts them and drops a target out of
// reach instead of moving.
bool IsNonChasingVariant(uint8_t order) {
    return order == kOrderLaunchChildrenInPlace || order == kOrderLaunchSingleChildInPlace;
}

uint8_t AttackVariant(const CUnit* parent) {
    return HangarLaunchOrder(parent);
}

// The order a parent shows while it has no target. An in-place order stays in place, and any other
// falls back to the plain launch order of its kind.
uint8_t IdleVariant(const CUnit* parent) {
    if (IsCirclingParent(parent))
        return parent->orderId == kOrderLaunchChildrenInPlace ? uint8_t(kOrderLaunchChildrenInPlace)
                                                              : uint8_t(kOrderLaunchChildren);
    return parent->orderId == kOrderLaunchSingleChildInPlace ? uint8_t(kOrderLaunchSingleChildInPlace)
                                                             : uint8_t(kOrderLaunchSingleChild);
}

// Writes the order id directly instead of issuing an order, so the target, state and queue stay
// untouched. In-place and attack-move orders keep their id, as their own behaviour depends on it.
void TakeVariant(CUnit* parent, uint8_t order) {
    if (!IsNonChasingVariant(parent->orderId) && parent->orderId != kOrderHangarAttackMove)
        parent->orderId = order;
}

// Every launched child is sent at the parent's target.
void RetargetLaunchedChildren(CUnit* parent) {
    CUnit* target = parent->orderTarget.unit;
    for (CUnit* c = FirstLaunchedChild(parent); c; c = NextHangarChild(c)) {
        SetElevation(c, SpriteElevationOf(parent) - 1);
        c->orderFlags |= 0x1;
        // When the parent has lost its target the children get a null unit and the point 0,0;
        // FollowParentTarget then sorts out what a circling child does.
        QueueOrder(true, c, UnitTypeAttackOrder[c->unitType], PositionOf(target), target, kNoUnitType);
        BeginNextOrder(c);
    }
}

// The timer test separates a real lack of work from an ordinary cooldown, for HangarParentEngage
// also returns false while mainTimer runs.
bool ComputerWaitsForCooldown(const CUnit* parent) {
    return parent->aiRecord && parent->mainTimer == 0;
}

// A parent whose engage step said no: a computer's parent with its cooldown
// run out looks for something to do.
void AfterNoLaunch(CUnit* parent) {
    if (ComputerWaitsForCooldown(parent))
        IssueImmediateOrder(parent, kOrderComputerIdle);
}

// The point `distance` pixels ahead of the unit along its facing, kept on the map.
MapPoint PointAhead(const CUnit* unit, int32_t distance, uint16_t type) {
    // Direction vectors are in 1/256 units: a component of 256 with a distance of 10 moves the
    // point 10 pixels.
    const DirectionVector& v = DirectionVectors[unit->facing];
    const MapPoint point{SpriteX(*unit) + v.x * distance / 256, SpriteY(*unit) + v.y * distance / 256};
    return ClampUnitPosition(type, point);
}

} // namespace

CUnit* FirstDockedChild(const CUnit* parent) {
    return Word(parent, kDockedHeadWord);
}

CUnit* FirstLaunchedChild(const CUnit* parent) {
    return Word(parent, kLaunchedHeadWord);
}

// Works for both lists, since a child is in one list at a time and uses the same link word in
// each.
CUnit* NextHangarChild(const CUnit* child) {
    return Word(child, kNextWord);
}

// Becomes null once the parent has released its children; the child orders test for this before
// they rely on a parent.
CUnit* HangarParentOf(const CUnit* child) {
    return Word(child, kParentWord);
}

uint8_t DockedChildCount(const CUnit* parent) {
    return parent->typeData.Byte(kDockedCountByte);
}

uint8_t LaunchedChildCount(const CUnit* parent) {
    return parent->typeData.Byte(kLaunchedCountByte);
}

// For a child that is in no list yet, such as one just built. A child coming back from flight goes
// through ReturnChildToHangar, which unlinks it first.
void DockHangarChild(CUnit* parent, CUnit* child) {
    SetWord(child, kParentWord, parent);
    HideUnit(child);
    LinkInFront(parent, child, false);
}

void ReturnChildToHangar(CUnit* child, CUnit* parent) {
    // Unlinking must come before linking: LinkInFront resets the launched byte, and Unlink would
    // then work on the docked head and count.
    Unlink(parent, child);
    LinkInFront(parent, child, false);
    HideUnit(child);
}

// Moves one finished docked child to the launched list and puts it on the map, or returns null
// with nothing changed. The caller gives the child its order.
CUnit* LaunchHangarChild(CUnit* parent) {
    CUnit* chosen = nullptr;
    int32_t firstHitPoints = 0;
    for (CUnit* c = FirstDockedChild(parent); c; c = NextHangarChild(c)) {
        if (!(c->statusFlags & kUnitCompleted))
            continue;
        if (!chosen) {
            chosen = c;
            // This value is not updated later. With hit points 40, 60 and 50 in list order, both
            // later children beat 40, so the one with 50 is launched.
            firstHitPoints = c->hitPoints;
        } else if (c->hitPoints > firstHitPoints) {
            chosen = c; // compared with the first: the last such child wins
        }
    }
    if (!chosen)
        return nullptr;
    // A circling child below half its type's hit points stays docked, where HangarProductionStep
    // can repair it.
    if (chosen->unitType == kCirclingChild &&
        chosen->hitPoints < int32_t(UnitTypeHitPoints[kCirclingChild] / 2))
        return nullptr;
    MapPoint at{SpriteX(*parent), SpriteY(*parent)};
    // A blast child starts ahead of the parent and takes its facing; any other child starts at the
    // parent's own position.
    if (chosen->unitType == kBlastChild) {
        SetFacingDirection(*chosen, parent->facing);
        at = PointAhead(parent, kBlastChildStartAhead, chosen->unitType);
    }
    CallService(&UnitServices::invalidateConsole);
    Unlink(parent, chosen);
    LinkInFront(parent, chosen, true);
    // The position is set before the child is shown, so that it appears at the launch point and
    // not where it was last.
    SetUnitPosition(at.x, chosen, at.y);
    ShowUnitOnMap(chosen);
    return chosen;
}

// Docked children die with the parent, while launched ones live on for a limited time. Each loop
// takes the head again and unlinks it, so it ends when the list is empty.
void ReleaseHangarChildren(CUnit* parent) {
    while (CUnit* c = FirstDockedChild(parent)) {
        Unlink(parent, c);
        // Cleared before the kill, so whatever the kill runs finds no parent to go back to.
        SetWord(c, kParentWord, nullptr);
        KillUnit(c);
    }
    while (CUnit* c = FirstLaunchedChild(parent)) {
        Unlink(parent, c);
        SetWord(c, kParentWord, nullptr);
        // Gets no new life timer here; OrderChildRunAndBlast limits this type's life by itself.
        if (c->unitType == kBlastChild)
            continue;
        // The spread is drawn only inside a logic frame.
        const uint16_t life =
            GameRandomEnabled
                ? uint16_t(kReleasedChildLife + GameRandomRange(kRandomChildLifeTimer, 0, kReleaseLifeSpread))
                : kReleasedChildLife;
        // A timer is only ever shortened here: a child without one gets the new life, and one with
        // less time left keeps its own.
        if (c->lifeTimer == 0 || c->lifeTimer > life)
            c->lifeTimer = life;
    }
    parent->typeData.Byte(kDockedCountByte) = 0;
    parent->typeData.Byte(kLaunchedCountByte) = 0;
}

// Runs one step of a small state machine: create the child named by the current queue slot,
// advance its build, dock it, move to the next slot. Once the queue is empty, circling parents use
// the step for repairs.
void HangarProductionStep(CUnit* parent) {
    if (IsUnitDisabled(parent) || HangarChildType(parent) == 0)
        return;
    switch (parent->secondaryOrderState) {
        case kTrainCreateNext:
        case kTrainRetryQuietly: {
            const uint16_t type = parent->trainQueue[parent->trainQueueSlot % kTrainQueueSlots];
            if (type >= kUnitTypeCount) {
                parent->secondaryOrderState = kSecondaryQueueEmpty;
                parent->buildUnit = nullptr;
                return;
            }
            // The last argument is true on the first attempt only. After a failure the state
            // becomes kTrainRetryQuietly, and later steps repeat the attempt with false.
            CUnit* child = CreateTrainedUnit(type, parent, parent->secondaryOrderState == kTrainCreateNext);
            parent->buildUnit = child;
            if (!child) {
                parent->secondaryOrderState = kTrainRetryQuietly;
                return;
            }
            // The child knows its parent while still being built, but it joins the docked list,
            // and so the count, only when finished.
            SetWord(child, kParentWord, parent);
            parent->secondaryOrderState = kSecondaryBuildingChild;
            return;
        }
        case kSecondaryBuildingChild: {
            // If the unit under construction is gone, the slot is neither cleared nor advanced, so
            // the next step starts the same type again.
            if (CUnit* child = parent->buildUnit) {
                AdvanceUnitBuild(child, GetUnitTimerStep(child), false);
                if (!(child->statusFlags & kUnitCompleted))
                    return;
                DockHangarChild(parent, child);
                parent->trainQueue[parent->trainQueueSlot % kTrainQueueSlots] = kNoUnitType;
                // The queue is a ring: from the last slot the index goes back to 0.
                parent->trainQueueSlot = uint8_t((parent->trainQueueSlot + 1) % kTrainQueueSlots);
            }
            CallService(&UnitServices::invalidateConsole);
            parent->buildUnit = nullptr;
            parent->secondaryOrderState = kTrainCreateNext;
            return;
        }
        case kSecondaryQueueEmpty:
            // Circling parents stay in this state so that repairs go on; others move to a state in
            // which the step does nothing.
            if (!IsCirclingParent(parent)) {
                parent->secondaryOrderState = kSecondaryNothingMore;
                return;
            }
            for (CUnit* c = FirstDockedChild(parent); c; c = NextHangarChild(c)) {
                const int32_t maximum = int32_t(UnitTypeHitPoints[kCirclingChild]);
                // One step heals only the first damaged child in the list, by 128 or up to the
                // maximum: a child 50 short is full after one step. The next one waits until this
                // one is done.
                if (c->hitPoints < maximum) {
                    c->hitPoints = std::min(maximum, c->hitPoints + kRepairPerFrame);
                    return;
                }
            }
            return;
        default:
            return;
    }
}

// Returns true only when a child may be launched at orderTarget now. On the way it may move or
// stop the parent, change or drop its target, or begin another order, so after false the caller
// must not assume the same order still runs. A keepDistance of 0 sets no limit.
bool HangarParentEngage(CUnit* parent, uint32_t range, uint32_t keepDistance) {
    if (IsNonChasingVariant(parent->orderId) && IsMoving(parent))
        StopMoving(parent);
    CUnit* target = parent->orderTarget.unit;
    if (target && !(target->statusFlags & kUnitUntargetable)) {
        if (CanAttackTarget(target, parent, true)) {
            parent->orderTarget.x = SpriteX(*target);
            parent->orderTarget.y = SpriteY(*target);
            const bool inReach =
                OrderTargetVisibleToOwner(parent) && IsTargetWithinRange(target, range, parent) &&
                NearerThan(parent, parent->orderTarget.x, parent->orderTarget.y, keepDistance);
            if (inReach) {
                StopMoving(parent);
            } else if (IsNonChasingVariant(parent->orderId) || (parent->statusFlags & kUnitAutoTarget)) {
                if (!(IsComputerUnit(parent) && (parent->statusFlags & kStatusChecked))) {
                    ForgetTarget(parent);
                    return false;
                }
            } else if (!MoveToPoint(parent, parent->orderTarget.x, parent->orderTarget.y)) {
                return false;
            }
        } else {
            ForgetTarget(parent);
        }
    }
    // Launched children count as well, so a parent with all its children out stays on the order;
    // only one with none at all leaves it.
    if (DockedChildCount(parent) + LaunchedChildCount(parent) == 0) {
        StopMoving(parent);
        NextOrIdle(parent);
        return false;
    }
    // Movement above runs on every call, while the search for targets and the launch below wait
    // for the cooldown.
    if (parent->mainTimer != 0)
        return false;
    // Without a target, a queued order goes before the search for a new one.
    if (!parent->orderTarget.unit && parent->orderQueueHead) {
        parent->orderFlags |= 0x1;
        BeginNextOrder(parent);
        return false;
    }
    if (!parent->orderTarget.unit || (parent->statusFlags & kUnitAutoTarget)) {
        CUnit* before = parent->orderTarget.unit;
        ReviewAttackTarget(parent);
        // Children already out follow the parent to its new target; this is done only on a change,
        // since it restarts their orders.
        if (IsCirclingParent(parent) && parent->orderTarget.unit != before)
            RetargetLaunchedChildren(parent);
        if (!parent->orderTarget.unit) {
            CUnit* found = AcquireRandomTarget(parent);
            if (!found) {
                TakeVariant(parent, IdleVariant(parent));
                return false;
            }
            TakeVariant(parent, AttackVariant(parent));
            parent->orderTarget.x = SpriteX(*found);
            parent->orderTarget.y = SpriteY(*found);
            SetStatus8000000(parent);
            // Too far to engage: the point is remembered but the unit is not made the target, so
            // the next call searches again.
            if (!NearerThan(parent, SpriteX(*found), SpriteY(*found), keepDistance))
                return false;
            parent->orderTarget.unit = found;
            return true;
        }
    }
    TakeVariant(parent, AttackVariant(parent));
    CUnit* t = parent->orderTarget.unit;
    return OrderTargetVisibleToOwner(parent) && IsTargetWithinRange(t, range, parent) &&
           NearerThan(parent, SpriteX(*t), SpriteY(*t), keepDistance);
}

// Launches at most one circling child per call. The pause of 7 between launches makes a full
// hangar empty as a stream.
void OrderLaunchChildren(CUnit* parent) {
    if (!HangarParentEngage(parent, AcquisitionPixels(parent), 0)) {
        AfterNoLaunch(parent);
        return;
    }
    CUnit* child = LaunchHangarChild(parent);
    if (!child)
        return;
    // Every launch starts with full shields. Type values are whole points and unit values 1/256
    // points, so 40 becomes 10240.
    child->shields = int32_t(UnitTypeShields[child->unitType]) * 256;
    SetElevation(child, SpriteElevationOf(parent) - 1);
    CUnit* target = parent->orderTarget.unit;
    IssueOrderWithTarget(child, UnitTypeAttackOrder[kCirclingChild], PositionOf(target), target);
    // Set only after a launch; when no child was fit to go, the timer stays at zero and the next
    // call can try again.
    parent->mainTimer = kCirclingLaunchPause;
}

void OrderLaunchSingleChild(CUnit* parent) {
    const uint32_t seek = AcquisitionPixels(parent);
    // The target may be held up to twice the acquisition range, so a seek of 256 pixels allows
    // anything nearer than 512.
    if (!HangarParentEngage(parent, seek, seek * 2)) {
        AfterNoLaunch(parent);
        return;
    }
    SetNextTargetWaypoint(*parent, parent->orderTarget.x, parent->orderTarget.y);
    const uint8_t direction =
        DirectionTo(SpriteX(*parent), SpriteY(*parent), parent->orderTarget.x, parent->orderTarget.y);
    // The difference wraps in a byte. Facing 64 against direction 63 gives 1 and passes; facing 63
    // against 64 gives 255, so the parent keeps turning.
    const uint8_t off = uint8_t(parent->facing - direction);
    if (off != 0 && off != 1) {
        parent->orderTickTimer = 0; // run again next frame until it faces the target
        return;
    }
    // A new blast child has to wait until the last one has left the launched list, besides the
    // pause of 60.
    if ((parent->statusFlags & kStatusWorthAttacking) || LaunchedChildCount(parent) != 0)
        return;
    CUnit* child = LaunchHangarChild(parent);
    if (!child)
        return;
    CUnit* target = parent->orderTarget.unit;
    IssueOrderWithTarget(child, UnitTypeAttackOrder[kBlastChild], PositionOf(target), target);
    SetWord(child, kParentWord, parent);
    parent->mainTimer = kBlastLaunchPause;
}

// Starts the move once, then runs the launch step of the parent's kind on each call. TakeVariant
// leaves this order's id alone, so the parent remains on its attack move while it searches.
void OrderHangarAttackMove(CUnit* parent) {
    if (parent->orderState == 0) {
        if (!MoveToPoint(parent, parent->orderTarget.x, parent->orderTarget.y)) {
            NextOrIdle(parent);
            return;
        }
        parent->orderState = 1;
    }
    if (IsCirclingParent(parent)) {
        OrderLaunchChildren(parent);
        return;
    }
    OrderLaunchSingleChild(parent);
    // The launch step may already have begun another order, so the id is tested before it is
    // replaced.
    if (parent->orderTarget.unit && parent->orderId == kOrderHangarAttackMove)
        parent->orderId = kOrderLaunchSingleChildToAttack;
}

namespace {

// Turns an engage request into the parent's launch order on the same target. With no target the
// order ends, and a target it cannot attack is only moved to.
void EngageTarget(CUnit* parent, bool retargetChildren) {
    CUnit* target = parent->orderTarget.unit;
    if (!target) {
        NextOrIdle(parent);
        return;
    }
    if (!CanAttackTarget(target, parent, true)) {
        IssueOrderAtPoint(parent, kOrderMove, parent->orderTarget.x, parent->orderTarget.y);
        return;
    }
    if (retargetChildren)
        RetargetLaunchedChildren(parent);
    // Both flags steer HangarParentEngage, so their values from before are put back after the new
    // order has begun, whatever that did to them.
    const uint32_t kept = parent->statusFlags & (kStatusChecked | kUnitAutoTarget);
    QueueOrderFrontAtUnit(target, parent, AttackVariant(parent));
    parent->orderFlags |= 0x1;
    BeginNextOrder(parent);
    parent->statusFlags = (parent->statusFlags & ~(kStatusChecked | kUnitAutoTarget)) | kept;
}

} // namespace

// Children already launched keep their present orders; OrderHangarEngageAll sends them at the new
// target as well.
void OrderHangarEngage(CUnit* parent) {
    EngageTarget(parent, false);
}

void OrderHangarEngageAll(CUnit* parent) {
    EngageTarget(parent, true);
}

namespace {

// A parent's stop: it halts where it is, its launched children take
// `childOrder`, and then the parent takes `parentOrder` on its target.
void StopParentAndChildren(CUnit* parent, uint8_t childOrder) {
    StopMoving(parent);
    SetNextTargetWaypoint(*parent, parent->moveTargetX, parent->moveTargetY);
    for (CUnit* c = FirstLaunchedChild(parent); c;) {
        // The next child is read first because the new order may kill this one or move it to the
        // docked list, which rewrites its link.
        CUnit* next = NextHangarChild(c);
        ReplaceWith(c, childOrder, {}, nullptr);
        c = next;
    }
}

} // namespace

// Launched children get kOrderKillUnit here, unlike in OrderPrepareHangarAttack, where they are
// sent back to the hangar.
void OrderRecallChildrenAndStop(CUnit* parent) {
    if (HangarChildType(parent) == 0) {
        NextOrIdle(parent);
        return;
    }
    // The blast children are spent; the parent waits on its target.
    StopParentAndChildren(parent, kOrderKillUnit);
    CUnit* target = parent->orderTarget.unit;
    ReplaceWith(parent, kOrderLaunchSingleChild, PositionOf(target), target);
}

void OrderPrepareHangarAttack(CUnit* parent) {
    if (HangarChildType(parent) == 0) {
        NextOrIdle(parent);
        return;
    }
    StopParentAndChildren(parent, kOrderReturnToHangar);
    IssueOrderTargetingUnit(parent->orderTarget.unit, parent, kOrderLaunchChildren);
}

// Sets the child's move target to a random point round x, y, with scale setting the spread: at
// scale 3 a draw of 227 gives an offset of 300 pixels, and a draw of 0 gives -381.
void PickLoopPoint(CUnit* child, int32_t scale, int32_t x, int32_t y) {
    int32_t dx = scale * (int32_t(GameRandomRange(kRandomLoopPoint, 0, 255)) - 127);
    int32_t dy = scale * (int32_t(GameRandomRange(kRandomLoopPoint, 0, 255)) - 127);
    const UnitExtents box = UnitTypeExtentsOf(kCirclingChild);
    const int32_t width = int32_t(MapPixelWidth), height = int32_t(MapPixelHeight);
    // An offset that leaves the map is mirrored: from x 100, -300 would land at -200, so +300 is
    // used and gives 400.
    if (x + dx < box.left || x + dx >= width - box.right)
        dx = -dx;
    if (y + dy < box.up || y + dy >= height - box.down)
        dy = -dy;
    // Mirroring can still miss on a narrow map: at x 250 on a width of 512, +300 gives 550. The
    // clamp catches that.
    const MapPoint p = ClampUnitPosition(kCirclingChild, {x + dx, y + dy});
    SetMoveTarget(int16_t(p.x), int16_t(p.y), child);
    SetNextTargetWaypoint(*child, int16_t(p.x), int16_t(p.y));
}

// Keeps the child's own target valid and its stored position fresh. False means the child has
// already been ordered back to the hangar, so the caller must return at once.
bool FollowParentTarget(CUnit* child) {
    CUnit* target = child->orderTarget.unit;
    if (!target || (target->statusFlags & kUnitUntargetable)) {
        // When the target is lost, the unit that last provoked the child takes its place if it is
        // an enemy the child can attack.
        CUnit* attacker = child->provokerUnit;
        if (attacker && IsEnemyUnit(child, attacker) && CanAttackTarget(attacker, child, true)) {
            child->orderTarget.unit = attacker;
            target = attacker;
        } else {
            ReplaceWith(child, kOrderReturnToHangar, {}, nullptr);
            return false;
        }
    }
    child->orderTarget.x = SpriteX(*target);
    child->orderTarget.y = SpriteY(*target);
    if (CUnit* parent = HangarParentOf(child)) {
        // The target must stay within the parent's range plus 64 pixels, measured from the parent:
        // a seek range of 8 gives 10 * 32 = 320. A child without a parent has no such limit.
        const uint32_t reach = (AcquisitionPixels(parent) / 32 + 2) * 32;
        if (!IsTargetWithinRange(target, reach, parent)) {
            IssueImmediateOrder(child, kOrderReturnToHangar);
            return false;
        }
    }
    return true;
}

namespace {

// The circling child's shot: its turret's weapon for the target's layer,
// kept out of a weapon's minimum range.
void FireWhenInReach(CUnit* child) {
    CUnit* target = child->orderTarget.unit;
    CUnit* shooter = TurretOf(child);
    const bool air = target && (target->statusFlags & kUnitAirborne);
    const uint8_t weapon =
        air ? UnitTypeAirWeapon[shooter->unitType] : UnitTypeGroundWeapon[shooter->unitType];
    if (weapon >= kWeaponTypeCount)
        return;
    // With no target there is no distance to test, so the ground weapon is tried at once.
    if (!target) {
        TryFireWeapon(shooter, weapon, 1, kAnimGroundAttack);
        return;
    }
    if (WeaponMinRange[weapon] != 0 && TargetInsideMinRange(shooter, target))
        return;
    if (IsTargetWithinRange(target, WeaponRange(shooter, weapon), shooter))
        TryFireWeapon(shooter, weapon, air ? 2 : 1, kAnimGroundAttack);
}

bool NearMoveTarget(const CUnit* child) {
    return IsWithinDistance(*child, child->moveTargetX, child->moveTargetY, kCircleReach);
}

} // namespace

// States run 0 (launch), 1 (fly clear), 3 (approach and fire), 4 (short loop), 5 (wider loop) and
// back to 3, so the child makes repeated passes. The shield and target checks come first on every
// call.
void OrderChildCircleAttack(CUnit* child) {
    if (HangarParentOf(child) &&
        int64_t(child->shields) * 256 < int64_t(UnitTypeShields[kCirclingChild]) * 256 * 64) {
        IssueImmediateOrder(child, kOrderReturnToHangar);
        return;
    }
    if (!FollowParentTarget(child))
        return;
    switch (child->orderState) {
        case 0:
            if (!HangarParentOf(child)) {
                KillUnit(child);
                return;
            }
            if (const auto play = SoundHooksInUse().playSoundAtUnit)
                play(kLaunchSound, child, 1, 0);
            // The widest scale is used at launch, which spreads children leaving the same parent
            // before they turn in to attack.
            PickLoopPoint(child, 3, child->orderTarget.x, child->orderTarget.y);
            child->mainTimer = kChildReturnFrames;
            child->orderState = 1;
            return;
        case 1:
            if (child->mainTimer != 0)
                return;
            // Launched one below the parent, the child now rises to one above it: with the parent
            // at 12 it goes from 11 to 13.
            SetElevation(child, SpriteElevationOf(child) + 2);
            child->orderState = 3;
            [[fallthrough]];
        case 3:
            if (IsTargetVisibleToOwner(child->orderTarget.unit, child))
                FireWhenInReach(child);
            if (child->orderTarget.unit &&
                !IsTargetWithinRange(child->orderTarget.unit, kCircleReach, child)) {
                // The state stays 3, so the child fires again on each call while it closes in and
                // starts a loop only when within 50.
                MoveToPoint(child, child->orderTarget.x, child->orderTarget.y);
                return;
            }
            PickLoopPoint(child, 1, child->orderTarget.x, child->orderTarget.y);
            child->orderState = 4;
            return;
        case 4:
            if (NearMoveTarget(child)) {
                PickLoopPoint(child, 2, child->orderTarget.x, child->orderTarget.y);
                child->orderState = 5;
            }
            return;
        case 5:
            if (NearMoveTarget(child)) {
                MoveToPoint(child, child->orderTarget.x, child->orderTarget.y);
                child->orderState = 3;
            }
            return;
        default:
            return;
    }
}

// States run 0 (start), 2 (pass-through period), 3 (chase) and 6 (wait for the blast animation).
// The life timer is capped at 90, so a chase cannot go on for ever.
void OrderChildRunAndBlast(CUnit* child) {
    switch (child->orderState) {
        case 0:
            if (child->lifeTimer == 0 || child->lifeTimer > kBlastLife)
                child->lifeTimer = kBlastLife;
            child->mainTimer = 7;
            child->statusFlags |= kStatusBlasting;
            if (child->orderTarget.unit)
                SetMoveTargetUnit(child->orderTarget.unit, child);
            else
                SetMoveTarget(child->orderTarget.x, child->orderTarget.y, child);
            child->orderState = 2;
            return;
        case 2:
            if (child->mainTimer != 0)
                return;
            // kUnitPassThrough lasts only until the timer of 7 set in state 0 runs out, and the
            // chase starts in the same call.
            child->statusFlags &= ~kStatusBlasting;
            child->orderState = 3;
            [[fallthrough]];
        case 3: {
            bool arrived;
            if (CUnit* target = child->orderTarget.unit) {
                // A moving target close by is met on its path; otherwise the child follows it, and
                // a failed chase step leaves the state at 3 for the next call.
                if ((target->movementFlags & kFlingyMoving) &&
                    IsWithinDistance(*child, SpriteX(*target), SpriteY(*target), kInterceptReach))
                    MoveToIntercept(*target, *child);
                else if (!ChaseTargetUnit(target, child))
                    return;
                const uint8_t weapon = UnitTypeGroundWeapon[child->unitType];
                // It sets off at half the weapon's inner splash, so a radius of 50 needs a gap of
                // at most 25. Without a valid weapon the gap must be 0.
                const int32_t reach = weapon < kWeaponTypeCount ? WeaponInnerSplash[weapon] / 2 : 0;
                arrived = UnitBoxGap(child, target) <= reach;
            } else {
                arrived = SpriteX(*child) == child->moveTargetX && SpriteY(*child) == child->moveTargetY;
            }
            if (!arrived)
                return;
            // The order's point becomes the child's own position before the animation starts, so
            // the blast belongs where it stands.
            child->orderTarget.x = SpriteX(*child);
            child->orderTarget.y = SpriteY(*child);
            RunUnitAnimation(child, kAnimBlast, true);
            child->orderState = 6;
            return;
        }
        case 6:
            // The child lives until the animation raises this signal; killing it earlier would cut
            // the blast short.
            if (TakeOrderSignal(child, kSignalBlastDone)) {
                // Set before the kill, so that the code handling the death can already see it.
                child->statusFlags |= kStatusSelfDestruct;
                KillUnit(child);
            }
            return;
        default:
            return;
    }
}

// Follows the parent until nearer than 11 pixels, then docks. A child whose parent is gone has
// nowhere to land and is killed.
void OrderReturnToHangar(CUnit* child) {
    CUnit* parent = HangarParentOf(child);
    if (!parent) {
        KillUnit(child);
        return;
    }
    const int32_t distance =
        ApproxDistance(child->exactX >> 8, parent->exactX >> 8, child->exactY >> 8, parent->exactY >> 8);
    // State 1 makes the drop to two below the parent happen once, on the first call within 60
    // pixels, so the child slides in underneath.
    if (child->orderState == 0 && distance <= kApproachReach) {
        child->orderState = 1;
        if (child->unitType == kCirclingChild)
            SetElevation(child, SpriteElevationOf(parent) - 2);
    }
    if (distance >= kDockReach) {
        // The target is set again on every call because the parent may be moving.
        SetMoveTarget(SpriteX(*parent), SpriteY(*parent), child);
        SetNextTargetWaypoint(*child, SpriteX(*parent), SpriteY(*parent));
        return;
    }
    ReturnChildToHangar(child, parent);
    IssueImmediateOrder(child, kOrderNothing);
    CallService(&UnitServices::invalidateConsole);
}

void InstallHangarUnits() {
    // Starts from the present table and changes one entry, so services installed by others stay in
    // place.
    UnitServices services = Services();
    services.releaseHangarChildren = ReleaseHangarChildren;
    SetUnitServices(services);
}
