// Orders 105, 183, 106, 137 and 130, and the battery's secondary order 68.
#include "orders/MergeAndRecall.h"

#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/Hallucinations.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderQueue.h"
#include "orders/SecondaryOrders.h"
#include "orders/SpellCasting.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/UnitTypeChange.h"
#include "pathing/Contours.h"
#include "pathing/MovementState.h"
#include "pathing/UnitFinder.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/RandomCallerIds.h"

namespace {

constexpr uint8_t kActionNextOrder = 0x01;
constexpr uint8_t kActionQuietDeath = 0x04;
constexpr uint8_t kSignalMergeDone = 0x04;
constexpr uint8_t kArrivalShort = 2;
constexpr uint8_t kAnimIdle = 0;
constexpr uint8_t kAnimMerge = 13;
constexpr uint8_t kAnimWorking = 19;
constexpr uint8_t kAnimDoneWorking = 20;
constexpr uint16_t kNoButtonSet = 228;
constexpr uint16_t kSoundDecloak = 274;
// 12800, which puts 50 in the high byte and 0 in the low byte of the energy value.
constexpr uint16_t kDarkMergeEnergy = 50 * 256;
// Order 105 merges when the sprites touch, order 183 a little farther off;
// order 105's units walk to their midpoint for the last few pixels.
constexpr int32_t kMergeReach68 = 2;
constexpr int32_t kMergeReach63 = 20;
// Used for type 68 only; type 63 already merges at 20 pixels, before this distance could matter.
constexpr int32_t kMidpointDistance = 10;

constexpr uint8_t kRecallTech = 21;
constexpr uint16_t kSpriteRecallFlash = 379;
constexpr uint16_t kSoundRecallBegin = 550; // or 551
constexpr uint16_t kSoundRecallDone = 552;  // or 553
constexpr uint8_t kRecallDelay = 22;
constexpr int32_t kRecallSquare = 64;
constexpr uint8_t kRecallWaits = 1;
// Types the recall leaves alone: the missile, the egg and the larva.
constexpr uint16_t kNeverRecalled[] = {97, 36, 35};
constexpr uint16_t kCocoonType = 59;
constexpr uint16_t kGuidedMissileType = 14;
constexpr uint16_t kMissileGuides[] = {1, 16, 99, 100, 104};

constexpr uint16_t kFieldCasterType = 71;

// The range is half-open: last points one past the final entry, as std::end gives it, and is never
// read.
bool TypeIsOneOf(uint16_t type, const uint16_t* first, const uint16_t* last) {
    for (const uint16_t* t = first; t != last; ++t)
        if (*t == type)
            return true;
    return false;
}

// The bond must hold both ways: same owner, same merge order, and the partner's order must name
// this unit. Giving either unit another order therefore breaks the merge. The null test comes
// first because the target may be gone.
bool IsMergePartner(const CUnit* unit, const CUnit* partner) {
    return partner && partner != unit && partner->sprite && partner->orderId != kOrderDie &&
           partner->owner == unit->owner && partner->orderId == unit->orderId &&
           partner->orderTarget.unit == unit;
}

void EndMergeWithoutPartner(CUnit* unit) {
    StopMovingNow(unit);
    // Copied after the stop, so that the waypoint matches the move target as the stop leaves it
    // and no older waypoint remains.
    unit->nextTargetWaypointX = unit->moveTargetX;
    unit->nextTargetWaypointY = unit->moveTargetY;
    OrderDone(unit);
}

// The unit whose order runs first within reach becomes the result, and its partner dies in the
// same call. Everything wanted from the partner, its status effects and kill count, has to be read
// before KillUnit.
void MergeWithPartner(CUnit* unit, CUnit* partner, uint16_t resultType) {
    CopyStatusEffects(unit, partner);
    ChangeUnitType(unit, resultType);
    if (resultType == kMergedType63) {
        DecloakUnit(unit, kSoundDecloak);
        unit->energy = kDarkMergeEnergy;
    }
    if (unit->sprite) {
        // The lock is lifted before the merge animation is started. OrderMergeFinish later watches
        // the same flag to learn when it may go on.
        unit->sprite->spriteFlags &= uint8_t(~kSpriteAnimationLocked);
        SpriteRunAnimation(*unit->sprite, kAnimMerge, false);
    }
    SetUnitButtonSet(unit, kNoButtonSet);
    RequestConsoleRefresh();
    // The kill counts add up in the unit's one byte, wrapping past 255.
    unit->killCount = uint8_t(unit->killCount + partner->killCount);
    // Set before KillUnit, so that the flag is already there when the death is handled.
    partner->orderFlags |= kActionQuietDeath;
    KillUnit(partner);
    // Movement stays restricted while the merge animation plays; OrderMergeFinish gives the flag
    // back and resets the movement again.
    unit->statusFlags &= ~kUnitFullMovement;
    ResetUnitMovement(unit);
    IssueImmediateOrder(unit, kOrderMergeFinish);
}

// Run by both partners, each aiming at the other. Each call checks the bond afresh, then merges,
// gives up or sends the unit on towards the partner's present place.
void MergeStep(CUnit* unit, uint16_t resultType, int32_t reach) {
    CUnit* partner = unit->orderTarget.unit;
    if (!IsMergePartner(unit, partner) || !unit->sprite) {
        EndMergeWithoutPartner(unit);
        return;
    }
    // The speed is in 256ths of a pixel, so this is twice one step: 1280 gives 10 pixels. Near the
    // partner, ground pathing is dropped so that the two can overlap. The flag test makes this
    // happen once, and the order put in front of the queue is there to restore it.
    if ((unit->statusFlags & kUnitGroundPathing) &&
        UnitWithinRange(unit, unit->currentSpeed * 2 / 256, partner)) {
        unit->statusFlags &= ~kUnitGroundPathing;
        QueueOrderFront(kOrderRestoreCollision, unit);
    }
    const int32_t ux = SpriteX(*unit), uy = SpriteY(*unit);
    const int32_t px = SpriteX(*partner), py = SpriteY(*partner);
    const int32_t distance = ApproxDistance(ux, px, uy, py);
    if (distance <= reach) {
        MergeWithPartner(unit, partner, resultType);
        return;
    }
    // Asked only after this order has sent the unit off at least once; in state 0 the answer could
    // belong to an earlier move.
    if (unit->orderState != 0 && IsAtMoveTarget(unit) == kArrivalShort) {
        StopMovingNow(unit);
        OrderDone(unit);
        return;
    }
    unit->orderState = 1;
    // Both units work out the same midpoint, because the sum does not depend on who asks: 100 and
    // 107 give 103 for each. Farther apart, each walks straight at the other.
    if (resultType == kMergedType68 && distance <= kMidpointDistance)
        MoveToPoint(unit, int16_t((ux + px) / 2), int16_t((uy + py) / 2));
    else
        MoveToPoint(unit, int16_t(px), int16_t(py));
}

uint16_t RandomPairedSound(uint16_t first) {
    // Adds 0 or 1, so the caller's number must be the first of two neighbours: 550 gives 550 or
    // 551.
    return uint16_t(first + (GameRandom(kRandomRecallSound) & 1));
}

void CreateRecallFlash(int16_t x, int16_t y, const CUnit* above) {
    ShowSpriteAbove(kSpriteRecallFlash, x, y, above);
}

// Cuts the tie between a recalled guide and its missile. The missile's own link is cleared only if
// it names this unit. OrderMissileFlight kills a missile that has lost its launcher before the
// descent.
void DropMissileGuide(CUnit* unit) {
    if (!TypeIsOneOf(unit->unitType, std::begin(kMissileGuides), std::end(kMissileGuides)))
        return;
    CUnit* missile = unit->linkedUnit;
    if (!missile || missile->unitType != kGuidedMissileType)
        return;
    if (missile->linkedUnit == unit)
        missile->linkedUnit = nullptr;
    unit->linkedUnit = nullptr;
}

// The energy is checked before anything is spent or shown, and the order is moved to its waiting
// state only at the end. A caster short of energy thus never reaches RecallAround.
bool BeginRecall(CUnit* caster) {
    const uint32_t cost = TechEnergy(kRecallTech);
    if (EndsCastForLackOfEnergy(caster, cost))
        return false;
    SpendEnergy(caster, cost);
    // A target unit's place is written into the order's point now. RecallAround uses that point,
    // so the square stays where the target was at the cast even if it walks away.
    if (const CUnit* target = caster->orderTarget.unit; target && target->sprite) {
        caster->orderTarget.x = SpriteX(*target);
        caster->orderTarget.y = SpriteY(*target);
    }
    CreateRecallFlash(caster->orderTarget.x, caster->orderTarget.y, caster);
    GamePlaySoundAtPos(RandomPairedSound(kSoundRecallBegin), caster->orderTarget.x, caster->orderTarget.y, 1,
                       0);
    caster->mainTimer = kRecallDelay;
    caster->orderState = kRecallWaits;
    return true;
}

bool RecallAround(CUnit* caster) {
    const int16_t x = caster->orderTarget.x, y = caster->orderTarget.y;
    // The square reaches 64 pixels to each side: around x 1000 it runs from 936 to 1064.
    const TRECT16 square{int16_t(x - kRecallSquare), int16_t(y - kRecallSquare), int16_t(x + kRecallSquare),
                         int16_t(y + kRecallSquare)};
    // The units are gathered before the first one moves, since moving them changes what stands in
    // the square.
    const FinderList list(FindUnitsInRect(square));
    // RecallUnit stands on the left of the || below, so it runs for every candidate; the other way
    // round, the first success would stop all later moves.
    bool moved = false;
    for (CUnit* unit : list)
        if (RecallCandidate(unit, caster))
            moved = RecallUnit(unit, caster) || moved;
    return moved;
}

} // namespace

void OrderMergeInto68(CUnit* unit) {
    MergeStep(unit, kMergedType68, kMergeReach68);
}

void OrderMergeInto63(CUnit* unit) {
    MergeStep(unit, kMergedType63, kMergeReach63);
}

// Waits twice: first for the sprite's animation lock to go, then for the merge signal. After that
// it gives back the full movement and the button set that MergeWithPartner took away.
void OrderMergeFinish(CUnit* unit) {
    if (unit->orderState == 0) {
        if (unit->sprite && (unit->sprite->spriteFlags & kSpriteAnimationLocked))
            return;
        if (unit->sprite)
            SpriteRunAnimation(*unit->sprite, kAnimIdle, false);
        unit->orderState = 1;
        return;
    }
    if (!(unit->orderSignal & kSignalMergeDone))
        return;
    unit->orderSignal &= uint8_t(~kSignalMergeDone);
    unit->statusFlags |= kUnitFullMovement;
    ResetUnitMovement(unit);
    SetUnitButtonSet(unit, unit->unitType);
    RequestConsoleRefresh();
    KCallHook(SoundHooksInUse(), &SoundHooks::unitReadySound, unit);
    // Queued before FinishOrder, so that the new unit has an order to go on to.
    QueueBareOrder(UnitTypeHumanIdleOrder[unit->unitType], unit, false);
    FinishOrder(unit);
}

// The caster itself is refused, so it does not get moved to a spot beside its own place.
bool RecallCandidate(const CUnit* unit, const CUnit* caster) {
    if (!unit->sprite || (SpriteFlags(unit->sprite) & kSpriteHidden) || unit->owner != caster->owner ||
        unit == caster)
        return false;
    if ((UnitTypeFlags[unit->unitType] & kTypeBuilding) ||
        (unit->statusFlags & (kUnitUntargetable | kUnitBurrowed | kUnitHallucination)))
        return false;
    return !TypeIsOneOf(unit->unitType, std::begin(kNeverRecalled), std::end(kNeverRecalled));
}

bool RecallUnit(CUnit* unit, CUnit* caster) {
    const int32_t oldX = SpriteX(*unit), oldY = SpriteY(*unit);
    const int32_t casterX = SpriteX(*caster), casterY = SpriteY(*caster);
    // The unit is put at the caster first and the free spot is searched from there. If there is
    // none, the saved position puts it back with its orders untouched.
    RelocateUnit(casterX, unit, casterY);
    int32_t spotX = casterX, spotY = casterY;
    if (!FindFreeSpot(nullptr, unit, casterX, casterY, spotX, spotY, true)) {
        SetUnitPosition(oldX, unit, oldY);
        return false;
    }
    RemoveUnitFromMap(unit, false);
    // The old target would be far away after the jump, so the order lets go of it.
    unit->orderTarget.unit = nullptr;
    SetUnitPosition(spotX, unit, spotY);
    ShowMovedUnit(unit);
    // The cocoon keeps the order it has, as an idle order would replace the one it is carrying
    // out.
    if (unit->unitType != kCocoonType)
        IssueImmediateOrder(unit, UnitTypeIdleOrder[unit->unitType]);
    CreateRecallFlash(int16_t(spotX), int16_t(spotY), unit);
    DropMissileGuide(unit);
    return true;
}

// The first call pays and starts the delay, later calls wait for mainTimer, and the last one moves
// the units. The order ends even if nobody could be moved; only the closing sound is left out.
void OrderRecall(CUnit* caster) {
    if (caster->orderState != kRecallWaits) {
        BeginRecall(caster);
        return;
    }
    if (caster->mainTimer != 0)
        return;
    if (RecallAround(caster))
        GamePlaySoundAtUnit(RandomPairedSound(kSoundRecallDone), caster, 1, 0);
    OrderDone(caster);
}

void OrderSetFieldCloak(CUnit* unit) {
    // With nothing queued, the idle order of type 71 is put in and begun here, whatever the unit's
    // own type.
    if (!unit->orderQueueHead) {
        unit->orderFlags |= kActionNextOrder;
        QueueBareOrder(UnitTypeIdleOrder[kFieldCasterType], unit, false);
        BeginNextOrder(unit);
    }
    // A hallucination gets no cloaking order. A unit that already has it is skipped, so the
    // running order is not set again.
    if (!(unit->statusFlags & kUnitHallucination) && unit->secondaryOrderId != kSecondaryCloakNearby)
        SetSecondaryOrder(unit, kSecondaryCloakNearby);
    FinishOrder(unit);
}

void SecondaryRechargeAnimation(CUnit* battery) {
    if (!battery->sprite)
        return;
    const CUnit* target = battery->orderTarget.unit;
    // The target must be recharging at this moment; still being the battery's order target is not
    // enough.
    const bool working = target && target->orderId == kOrderRechargeAtBattery;
    // The state remembers which of the two animations runs, so each starts once.
    if (working && battery->secondaryOrderState == 0) {
        SpriteRunAnimation(*battery->sprite, kAnimWorking, false);
        battery->secondaryOrderState = 1;
    } else if (!working && battery->secondaryOrderState == 1) {
        SpriteRunAnimation(*battery->sprite, kAnimDoneWorking, false);
        battery->secondaryOrderState = 0;
    }
}
