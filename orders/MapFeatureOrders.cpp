// Critter, trap, door and larva orders.
#include "orders/MapFeatureOrders.h"

#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/AttackOrders.h"
#include "orders/CombatHooks.h"
#include "orders/Larvae.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/TargetAcquisition.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/RandomCallerIds.h"
#include "state/Terrain.h"

namespace {

constexpr uint16_t kRoamingCritterType = 94; // walks far and never pauses
constexpr uint8_t kScanFrames = 15;
constexpr uint8_t kPauseAfterBlock = 75;
constexpr uint8_t kRoamClock = 255;
constexpr uint8_t kAnimReveal = 13;
constexpr uint8_t kAnimHide = 14;
constexpr uint8_t kAnimDisable = 24;
constexpr uint8_t kAnimEnable = 27;
constexpr uint32_t kDetectionNeverComputed = 0x80000000u;
constexpr uint32_t kCloakBits = kUnitCloaked | kUnitRequestedCloak;
// The larva's step on each axis in pixels, and also the distance from its parent beyond which
// OrderLarvaWander turns it back.
constexpr int32_t kLarvaStep = 10;

bool IsTypeIn(const CUnit* unit, uint16_t low, uint16_t high) {
    return unit->unitType >= low && unit->unitType <= high;
}

// The doors, 205 to 208, lie inside this range and so flatten too. Types 203 and 209 flatten
// without being doors, and 204 does neither.
bool FlattensWhenOff(const CUnit* unit) {
    return unit->unitType == 203 || IsTypeIn(unit, 205, 209);
}

bool IsDoor(const CUnit* unit) {
    return IsTypeIn(unit, 205, 208);
}

void SetElevation(CUnit* unit, uint8_t elevation) {
    if (unit->sprite)
        unit->sprite->elevation = elevation;
}

void RestoreElevation(CUnit* unit) {
    SetElevation(unit, UnitTypeElevation[unit->unitType]);
}

void PlaySound(uint16_t sound, CUnit* unit) {
    if (const auto play = SoundHooksInUse().playSoundAtUnit)
        play(sound, unit, 1, 0);
}

// The point D pixels from the unit's sprite in direction d, kept on the map
// for its type.
MapPoint PointAlong(const CUnit* unit, uint8_t d, int32_t distance) {
    const DirectionVector v = DirectionVectors[d];
    // The vectors are in 256ths: a component of 128 over a distance of 32 gives 4096 >> 8, or 16
    // pixels. The sum can lie off the map until ClampUnitPosition pulls it back.
    const MapPoint p{SpriteX(*unit) + ((v.x * distance) >> 8), SpriteY(*unit) + ((v.y * distance) >> 8)};
    return ClampUnitPosition(unit->unitType, p);
}

void SetOrderPointAndMove(CUnit* unit, MapPoint p) {
    unit->orderTarget.x = int16_t(p.x);
    unit->orderTarget.y = int16_t(p.y);
    SetMoveTarget(int16_t(p.x), int16_t(p.y), unit);
}

// The sprite must stand exactly on the point; one pixel off on either axis is not yet arrival.
bool AtMoveTargetPoint(const CUnit* unit) {
    return unit->moveTargetX == SpriteX(*unit) && unit->moveTargetY == SpriteY(*unit);
}

// Called just before FinishOrder, so that a unit with an empty queue has its type's idle order to
// go on to.
void IdleIfNothingQueued(CUnit* unit) {
    if (!unit->orderQueueHead)
        IssueImmediateOrder(unit, UnitTypeIdleOrder[unit->unitType]);
}

// Attacks a target and comes back to roaming afterwards.
void HuntThenRoam(CUnit* unit, CUnit* target) {
    IssueOrderTargetingUnit(target, unit, UnitTypeAttackOrder[unit->unitType]);
    // The roam order goes in behind the queue's tail as the attack order left it, so the attack
    // has to be issued first.
    InsertBareOrderAfter(kOrderCritterRoam, unit->orderQueueTail, unit);
    SetStatus8000000(unit);
}

// The null test comes first, so OrderCritterRoam can pass provokerUnit without looking at it.
// Allies, hidden or untargetable units and units cloaked from this one are refused.
bool HuntableAutoTarget(const CUnit* unit, const CUnit* a) {
    return a && !UnitsAllied(unit, a) && a->sprite && !(a->sprite->spriteFlags & kSpriteHidden) &&
           !(a->statusFlags & kUnitUntargetable) && !IsCloakedFrom(a, unit);
}

// Second half of the trap orders: they start an animation, clear signal bit 0x1 and then call this
// until the bit is set again. The bit is cleared here as well, so the next order does not take it
// for its own.
void WaitForAnimationEnd(CUnit* unit) {
    if (!(unit->orderSignal & 0x1))
        return;
    unit->orderSignal &= uint8_t(~0x1);
    IdleIfNothingQueued(unit);
    FinishOrder(unit);
}

bool HasCreepAt(int32_t x, int32_t y) {
    // A point off the map counts as bare ground, and the test keeps the tile index below within
    // the map.
    if (x < 0 || y < 0 || uint32_t(x) >= MapPixelWidth || uint32_t(y) >= MapPixelHeight)
        return false;
    return (TileFlags[MapTileIndex(uint32_t(x) / kTilePixels, uint32_t(y) / kTilePixels)] &
            kTileSharedCreep) != 0;
}

} // namespace

// State 0 picks a point, state 1 walks there, and state 2 pauses until mainTimer is zero, then
// goes back to 0. The roaming type goes from state 1 straight to 0.
void OrderWander(CUnit* unit) {
    switch (unit->orderState) {
        case 0: {
            // The direction is drawn before the distance, and a critter of another type draws no
            // distance at all: it always tries 32 pixels.
            const uint8_t d = uint8_t(GameRandomRange(kRandomCritterStep, 0, 255));
            const int32_t distance = unit->unitType == kRoamingCritterType
                                         ? int32_t(GameRandomRange(kRandomCritterStep, 160, 640))
                                         : 32;
            SetOrderPointAndMove(unit, PointAlong(unit, d, distance));
            unit->orderState = 1;
            break;
        }
        case 1: {
            if (!AtMoveTargetPoint(unit))
                break;
            if (unit->unitType == kRoamingCritterType) {
                unit->orderState = 0;
                break;
            }
            // Result 2 gives the full fixed pause; other results draw a random one.
            if (IsAtMoveTarget(unit) == 2) {
                unit->mainTimer = kPauseAfterBlock;
            } else {
                const uint32_t r = GameRandomRange(kRandomCritterStep, 0, 75);
                // Short draws become no pause at all: a draw of 10 gives 0, so state 2 ends at its
                // next run, while a draw of 40 stays 40.
                unit->mainTimer = r <= 15 ? 0 : uint8_t(r);
            }
            unit->orderState = 2;
            break;
        }
        default:
            if (unit->mainTimer == 0)
                unit->orderState = 0;
            break;
    }
}

// Starts a long leg, then watches for prey on the way. Starting a leg does not end the call: the
// checks below still run in the same pass.
void OrderCritterRoam(CUnit* unit) {
    if (unit->orderState == 0) {
        const uint8_t d = uint8_t(GameRandomRange(kRandomCritterStep, 0, 255));
        const int32_t distance = int32_t(GameRandomRange(kRandomCritterStep, 1024, 2048));
        SetOrderPointAndMove(unit, PointAlong(unit, d, distance));
        unit->orderState = 1;
        // spellCooldown serves here as the clock of the leg; it is what makes a walker give up a
        // point it cannot reach.
        unit->spellCooldown = kRoamClock;
    }
    // The provoker is looked at on each call, ahead of the mainTimer gate, so a critter answers it
    // without waiting for its next scan.
    if (HuntableAutoTarget(unit, unit->provokerUnit)) {
        CUnit* prey = unit->provokerUnit;
        // Cleared before the hunt, so that the same provocation does not start another one when
        // the critter roams again.
        unit->provokerUnit = nullptr;
        HuntThenRoam(unit, prey);
        return;
    }
    if (unit->mainTimer)
        return;
    unit->mainTimer = kScanFrames;
    if (AtMoveTargetPoint(unit)) {
        unit->orderState = 0;
        return;
    }
    const bool airborne = (unit->statusFlags & kUnitAirborne) != 0;
    // Flyers look for prey however old the leg is. A walker does so only while its clock runs;
    // with the clock at 0 it skips the search and picks a new point.
    if (unit->spellCooldown || airborne) {
        if (CUnit* prey = AcquireTarget(unit))
            HuntThenRoam(unit, prey);
        return;
    }
    unit->orderState = 0; // a walker whose clock ran out starts a new leg
}

// The first run hides the trap and later runs scan for a target. A find undoes the hiding and
// lines up three orders: reveal, attack, then OrderTrapAttack to choose between another target and
// hiding again.
void OrderTrapWait(CUnit* unit) {
    if (unit->orderState == 0) {
        // A hidden trap must not block units; the flag is taken off again below before the trap
        // shows itself.
        unit->statusFlags |= kUnitPassThrough;
        if (IsUnitType203Or209(unit))
            SetElevation(unit, 0);
        unit->visibilityMask = kDetectionNeverComputed;
        unit->detectionTimer = 0;
        unit->statusFlags |= kCloakBits;
        unit->orderState = 1;
        return;
    }
    // A disabled trap leaves before mainTimer is set again, so it can scan at once when it works
    // again and the timer is zero.
    if (IsUnitDisabled(unit) || unit->mainTimer)
        return;
    unit->mainTimer = kScanFrames;
    CUnit* target = AcquireRandomTarget(unit);
    if (!target)
        return;
    unit->statusFlags &= ~kUnitPassThrough;
    if (IsUnitType203Or209(unit))
        RestoreElevation(unit);
    unit->detectionTimer = 0;
    unit->statusFlags &= ~kCloakBits;
    // The reveal has to come first, as the attack is meant for a trap that is already up.
    // OrderTrapAttack goes last so that it runs after the attack.
    IssueImmediateOrder(unit, kOrderTrapReveal);
    QueueOrderAtUnit(target, unit, UnitTypeAttackOrder[unit->unitType], false);
    QueueBareOrder(kOrderTrapAttack, unit, false);
}

void OrderTrapReveal(CUnit* unit) {
    if (unit->orderState == 0) {
        RunUnitAnimation(unit, kAnimReveal, false);
        // Cleared once the animation has been started, so that a bit left from before does not end
        // the wait at once.
        unit->orderSignal &= uint8_t(~0x1);
        unit->orderState = 1;
        return;
    }
    WaitForAnimationEnd(unit);
}

void OrderTrapAttack(CUnit* unit) {
    if (unit->orderState != 0) {
        WaitForAnimationEnd(unit);
        return;
    }
    // A disabled trap is treated like one without a target: it goes into hiding.
    CUnit* target = IsUnitDisabled(unit) ? nullptr : AcquireRandomTarget(unit);
    if (target) {
        IssueOrderTargetingUnit(target, unit, UnitTypeAttackOrder[unit->unitType]);
        // If the trap is dying after the attack order was issued, its queue is left alone.
        if (unit->orderId != kOrderDie) {
            // Drops trailing copies of this order, so repeated attacks do not pile them up before
            // one is queued below. Both services are tested because without a remover the loop
            // would never end.
            while (unit->orderQueueTail && Services().tailOrder &&
                   Services().tailOrder(unit) == kOrderTrapAttack && Services().removeTailOrder)
                Services().removeTailOrder(unit);
            QueueBareOrder(kOrderTrapAttack, unit, false);
        }
        FinishOrder(unit);
        return;
    }
    RunUnitAnimation(unit, kAnimHide, false);
    unit->orderSignal &= uint8_t(~0x1);
    unit->orderState = 1;
}

namespace {

// Doors and other features share the animation and the elevation change, then part. A door only
// queues its open or close order, which sets the flags later; another feature gets its flags here.
void SwitchFeature(CUnit* unit, bool enable) {
    if (IsUnitDisabled(unit)) {
        IdleIfNothingQueued(unit);
        FinishOrder(unit);
        return;
    }
    // Nothing has been changed yet, so the next call can simply try again.
    if (unit->statusFlags & kUnitActionAnimation)
        return; // the order waits for the animation under way
    RunUnitAnimation(unit, enable ? kAnimEnable : kAnimDisable, true);
    if (FlattensWhenOff(unit)) {
        if (enable)
            RestoreElevation(unit);
        else
            SetElevation(unit, 1);
    }
    if (IsDoor(unit)) {
        PlaySound(enable ? UnitTypeWhatSoundLast[unit->unitType] : UnitTypeWhatSoundFirst[unit->unitType],
                  unit);
        // For a door, enabled means closed and disabled means open.
        QueueOrderFront(enable ? kOrderFeatureClose : kOrderFeatureOpen, unit);
    } else {
        if (!enable) {
            unit->visibilityMask = kDetectionNeverComputed;
            unit->statusFlags |= kCloakBits | kUnitDisabled;
            unit->detectionTimer = 0;
        }
        IdleIfNothingQueued(unit);
    }
    FinishOrder(unit);
}

// Runs after SwitchFeature has started the door's animation, and changes nothing until signal bit
// 0x1 arrives. The door therefore blocks or lets units through only from that moment.
void OpenOrCloseDoor(CUnit* unit, bool open) {
    if (!(unit->orderSignal & 0x1))
        return;
    unit->orderSignal &= uint8_t(~0x1);
    if (open) {
        unit->statusFlags |= kUnitPassThrough;
        SetElevation(unit, 1);
    } else {
        unit->statusFlags &= ~kUnitPassThrough;
        RestoreElevation(unit);
    }
    unit->orderFlags |= 0x1;
    QueueBareOrder(UnitTypeIdleOrder[unit->unitType], unit, true);
    BeginNextOrder(unit);
    if (open) {
        unit->statusFlags |= kUnitDisabled; // an open door is no unit to fight
        FinishOrder(unit);
        return;
    }
    FinishOrder(unit);
    // Units may have walked into the doorway while it was open. They are marked only now, after
    // the pass-through flag is gone and the door blocks again.
    MarkUnitCollisions(unit);
}

} // namespace

void OrderFeatureDisable(CUnit* unit) {
    SwitchFeature(unit, false);
}

void OrderFeatureEnable(CUnit* unit) {
    SwitchFeature(unit, true);
}

void OrderFeatureOpen(CUnit* unit) {
    OpenOrCloseDoor(unit, true);
}

void OrderFeatureClose(CUnit* unit) {
    OpenOrCloseDoor(unit, false);
}

// Keeps the larva near its parent and on creep. A larva under way is mostly left alone; one that
// has arrived takes a random step or is sent to a better point.
void OrderLarvaWander(CUnit* unit) {
    CUnit* parent = unit->linkedUnit;
    if (parent && !UnitWithinRange(unit, kLarvaStep, parent)) {
        SetMoveTargetUnit(parent, unit);
        SetNextTargetWaypoint(*unit, SpriteX(*parent), SpriteY(*parent));
    }
    // Under way, the larva is left alone if it follows no unit, if that unit still stands at the
    // move target, or if the move target has creep. Otherwise it is handled as if it had arrived.
    if (!AtMoveTargetPoint(unit)) {
        const CUnit* target = unit->moveTargetUnit;
        if (!target || (SpriteX(*target) == unit->moveTargetX && SpriteY(*target) == unit->moveTargetY) ||
            HasCreepAt(unit->moveTargetX, unit->moveTargetY))
            return;
    }
    // Off the creep a larva dies, unless it is on its way to its living link, the parent.
    if ((!parent || unit->moveTargetUnit != parent) && !HasCreepAt(SpriteX(*unit), SpriteY(*unit))) {
        KillUnit(unit);
        return;
    }
    const uint32_t r = GameRandomEnabled ? GameRandom(kRandomLarvaStep) : 0;
    // Bit 0x8 picks the side on x and bit 0x80 on y: 0x08 gives +10, -10 and 0x88 gives +10, +10.
    // With random numbers off, r is 0 and the step is -10, -10.
    const int32_t x = SpriteX(*unit) + ((r & 0x8) ? kLarvaStep : -kLarvaStep);
    const int32_t y = SpriteY(*unit) + ((r & 0x80) ? kLarvaStep : -kLarvaStep);
    // The cast also catches negative points: -4 turns into 4294967292, far beyond any map width.
    if (uint32_t(x) >= MapPixelWidth || uint32_t(y) >= MapPixelHeight || !HasCreepAt(x, y))
        return;
    if (ChkLarvaStray(unit, x, y)) {
        MoveToPoint(unit, int16_t(x), int16_t(y));
        return;
    }
    // The step was refused. If the larva's present place passes the same test it stays there; only
    // when that fails too is it sent to the point from GetLarvaStrayPoint.
    if (ChkLarvaStray(unit, SpriteX(*unit), SpriteY(*unit)))
        return;
    int32_t sx = 0, sy = 0;
    GetLarvaStrayPoint(unit, sx, sy);
    MoveToPoint(unit, int16_t(sx), int16_t(sy));
}
