// Secondary orders, hidden units and burrowing.
#include "orders/SecondaryOrders.h"
#include "orders/AddonPlacement.h"
#include "orders/HangarUnits.h"

#include "kavel/core/KHooks.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/FlingyTypes.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteCloak.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/Larvae.h"
#include "orders/MergeAndRecall.h"
#include "orders/MoveTargets.h"
#include "orders/OrderDispatch.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/StatusEffects.h"
#include "orders/Training.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/UnitUpdate.h"
#include "pathing/MovementState.h"
#include "state/OrderIds.h"

#include <algorithm>

namespace {

// Any status effect or marker on the unit.
bool HasAnyEffect(const CUnit* unit) {
    // One non-zero field is enough. RunSecondaryOrder kills a hallucination on a true answer, so a
    // field added to this list also becomes deadly to hallucinations.
    return unit->absorbAmount || unit->speedBoostTimer || unit->slowTimer || unit->disableTimer ||
           unit->effectTimer || unit->freezeTimer || unit->effectTimer2 || unit->effectTimer3 ||
           unit->disableTimer2 || unit->playerMarks || unit->markerBits;
}

// Moves 110 on to 23 and leaves every other id as it is, so the default cases that call this each
// frame do nothing to a unit already at 23.
void EndSecondaryOrder(CUnit* unit) {
    if (unit->secondaryOrderId == kSecondaryEnding)
        SetSecondaryOrder(unit, kSecondaryNothing);
}

// ---- Larvae and creep ----

constexpr uint8_t kLarvaCountdownByte = 11;
constexpr uint8_t kCreepTimerByte = 12; // a byte of the block no creep spreader uses otherwise
// Counted in passes that get as far as the countdown in SpawnLarvae, not in frames. From 37, 37
// passes count down to 0 and the 38th tries to spawn.
constexpr uint8_t kLarvaSpawnDelay = 37;
constexpr uint8_t kLarvaRetryDelay = 3;
constexpr uint8_t kCreepStepDelay = 15;
constexpr int32_t kLarvaSearchHalf = 256;
constexpr uint8_t kNeutralPlayer = 11;
constexpr uint8_t kSecondarySpawnLarvae = 78;
constexpr uint8_t kSecondarySpreadCreep = 102;
constexpr uint8_t kSecondaryRechargeAnimation = 68;

SecondaryOrderHooks gSecondaryHooks;

// The count comes back through the global NearbyLarvaCount, not through the search's return value,
// so it must be zeroed before the search and read right after it.
uint32_t CountBuildingLarvae(CUnit* building) {
    NearbyLarvaCount = 0;
    const int32_t x = SpriteX(*building), y = SpriteY(*building);
    // Keeps the corners within 16 bits. For x = 32600 the right edge would be 32856, which would
    // wrap to a negative number without the clamp; it becomes 32767.
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    const UnitRect rect{clamp16(x - kLarvaSearchHalf), clamp16(y - kLarvaSearchHalf),
                        clamp16(x + kLarvaSearchHalf), clamp16(y + kLarvaSearchHalf)};
    FindUnitInRect(rect, IsCountedLarva, building);
    // The counter is signed, and a negative value cast straight to uint32_t would look like a huge
    // count and block spawning, so it is raised to 0 first.
    return uint32_t(std::max<int8_t>(NearbyLarvaCount, 0));
}

// Without a free spawn point the wait of 37 that SpawnLarvae has just set is cut to 3, so the
// building tries again soon.
void SpawnLarva(CUnit* building) {
    MapPoint point{};
    if (!FindLarvaSpawnPoint(building, point)) {
        building->typeData.Byte(kLarvaCountdownByte) = kLarvaRetryDelay;
        return;
    }
    CreateBuildingLarva(building, point);
}

void SpawnLarvae(CUnit* building) {
    if (building->orderTickTimer != 0 || building->owner == kNeutralPlayer)
        return;
    // This test comes before the countdown, so the countdown stands still while three larvae are
    // there. A building at 20 when the third appears goes on from 20 once one is gone.
    if (CountBuildingLarvae(building) >= 3)
        return;
    uint8_t& countdown = building->typeData.Byte(kLarvaCountdownByte);
    if (countdown != 0) {
        --countdown;
        return;
    }
    // Must come before SpawnLarva, which may replace it with the short retry delay; the other way
    // round the retry would be lost.
    countdown = kLarvaSpawnDelay;
    SpawnLarva(building);
}

// Larvae are handled first and on every call, since the creep timer below returns early. Both
// timers live in typeData, in separate bytes, so neither disturbs the other.
void SpreadCreepAndLarvae(CUnit* unit) {
    if (IsUnitType131To133(unit))
        SpawnLarvae(unit);
    uint8_t& timer = unit->typeData.Byte(kCreepTimerByte);
    if (timer != 0) {
        --timer;
        return;
    }
    // A timer of 15 gives 15 calls that only count down, then a growth step on the 16th.
    timer = kCreepStepDelay;
    // An unset hook or a unit without a sprite counts as no growth, which ends the spreading. The
    // sprite is tested before its position is read.
    const bool grew = gSecondaryHooks.growCreepStep && unit->sprite &&
                      gSecondaryHooks.growCreepStep(SpriteX(*unit), SpriteY(*unit));
    // With nothing left to grow, types 131 to 133 fall back to order 78 and go on spawning larvae,
    // while other types end at 23.
    if (!grew)
        SetSecondaryOrder(unit, IsUnitType131To133(unit) ? kSecondarySpawnLarvae : kSecondaryNothing);
}

// ---- Burrowing ----

constexpr uint8_t kAnimBurrowTurn = 12;
constexpr uint8_t kAnimBurrow = 25;
constexpr uint8_t kAnimUnburrow = 26;
constexpr uint8_t kBurrowSignal = 0x04;
constexpr uint16_t kSoundBurrow = 16;
constexpr uint16_t kSoundUnburrow = 17;
constexpr uint16_t kBurrowedSpriteType = 300;
constexpr uint16_t kBurrowedSpriteType103 = 504;
constexpr uint16_t kTypeBurrowsAlways = 103;
// The two flags are set and cleared as a pair, so a burrowed unit also carries the field-cloaked
// flag until LeaveBurrowedState.
constexpr uint32_t kStatusBurrowed = kUnitBurrowed | kUnitFieldCloaked;
constexpr uint32_t kStatusNoCollision = 0x200000;
constexpr uint8_t kActionNextOrder = 0x01;

uint8_t BurrowDirection(uint16_t type) {
    if (type == 46 || type == 52)
        return 11;
    if (type == 41)
        return 13;
    return 12;
}

void ChangeSpriteType(CUnit* unit, uint16_t type) {
    if (unit->sprite)
        SetSpriteType(type, *unit->sprite);
}

// pathByte is cleared even when no hook is installed. Entering and leaving the burrowed state both
// start with this, so no path is carried over from one to the other.
void ReleasePath(CUnit* unit) {
    if (const auto free = UnitPoolHooksInUse().freeUnitPath)
        free(unit);
    unit->pathByte = 0;
}

// Leaves a unit that is still slowing down alone. It acts only when the speed is 0 but the moving
// flag is still set, the flag state 1 of BurrowStep waits on.
void StopWalking(CUnit* unit) {
    if ((unit->movementFlags & kFlingyMoving) && unit->currentSpeed == 0)
        StopMoving(unit);
}

// orderState holds the progress between frames. The cases fall through, so a unit that stands
// still and already faces the right way can pass from state 0 to the wait in state 3 in one call.
void BurrowStep(CUnit* unit) {
    switch (unit->orderState) {
        case 0:
            StopMoving(unit);
            unit->orderState = 1;
            [[fallthrough]];
        case 1:
            if (unit->movementFlags & kFlingyMoving) {
                StopWalking(unit);
                return;
            }
            if (unit->sprite)
                SpriteRunAnimation(*unit->sprite, kAnimBurrowTurn, true);
            // The waypoint serves only to turn the unit: state 2 waits until the unit faces it
            // before the burrow animation starts.
            SetTargetWaypointAhead(BurrowDirection(unit->unitType), *unit);
            unit->orderState = 2;
            [[fallthrough]];
        case 2:
            if (!IsFacingTargetWaypoint(*unit))
                return;
            if (unit->sprite)
                SpriteRunAnimation(*unit->sprite, kAnimBurrow, true);
            // Set in the same call that starts the animation and sound, so that waiting for the
            // signal in later frames does not start them again.
            unit->orderState = 3;
            GamePlaySoundAtUnit(kSoundBurrow, unit, 1, 0);
            [[fallthrough]];
        case 3:
            if (!(unit->orderSignal & kBurrowSignal))
                return;
            // The signal is used up here. UnburrowStep waits for the same bit, and a leftover one
            // would let it pass before its own animation had given the signal.
            unit->orderSignal &= uint8_t(~kBurrowSignal);
            if (unit->sprite)
                HideUncloakedImages(*unit->sprite);
            unit->statusFlags |= kStatusNoCollision;
            EnterBurrowedState(unit);
            // From now on RunSecondaryOrder requests the cloak each frame the unit is not
            // disabled, and UpdateHiddenUnit does so on the hidden list.
            SetSecondaryOrder(unit, kSecondaryCloaking);
            unit->visibilityMask = kDetectionRecompute;
            HideEffectOverlays(unit);
            RequestConsoleRefresh();
            IssueImmediateOrder(unit, kOrderBurrowed);
            unit->statusFlags &= ~kUnitUninterruptible;
            return;
        default:
            return;
    }
}

// The sprite's elevation and burrowed flag are restored at the start, but the unit's own burrowed
// status lasts until the signal in state 2. In between, code that reads statusFlags still sees a
// burrowed unit.
void UnburrowStep(CUnit* unit) {
    switch (unit->orderState) {
        case 0:
            if (unit->sprite) {
                unit->sprite->elevation = UnitTypeElevation[unit->unitType];
                unit->sprite->spriteFlags &= uint8_t(~kSpriteBurrowed);
                SpriteRunAnimation(*unit->sprite, kAnimUnburrow, true);
            }
            unit->statusFlags &= ~kStatusNoCollision;
            CallSpatialHook(&UnitSpatialHooks::markUnitCollisions, unit);
            // Replaces the cloaking order; otherwise the unit would go on requesting its cloak
            // while it comes up.
            SetSecondaryOrder(unit, kSecondaryNothing);
            GamePlaySoundAtUnit(kSoundUnburrow, unit, 1, 0);
            unit->orderState = 1;
            return;
        case 1:
            unit->visibilityMask = kDetectionRecompute;
            unit->detectionTimer = 0;
            unit->orderState = 2;
            [[fallthrough]];
        case 2:
            if (!(unit->orderSignal & kBurrowSignal))
                return;
            unit->orderSignal &= uint8_t(~kBurrowSignal);
            LeaveBurrowedState(unit);
            ReapplyStatusEffects(unit);
            if (unit->sprite) {
                ShowUncloakedImages(*unit->sprite);
                // Comes after LeaveBurrowedState, which may have changed the sprite's type, so the
                // direction is applied to the sprite the unit keeps.
                SetSpriteDirection(*unit->sprite, unit->facing);
            }
            unit->orderState = 3;
            [[fallthrough]];
        case 3:
            // The idle order is added only to an empty queue, so an order given while the unit was
            // burrowed is carried out next instead.
            if (!unit->orderQueueHead)
                QueueBareOrder(UnitTypeIdleOrder[unit->unitType], unit, false);
            FinishOrder(unit);
            RequestConsoleRefresh();
            return;
        default:
            return;
    }
}

// A computer player's unit goes to its own idle order, or gets none queued when it is dying; other
// units get their type's idle order. The secondary order is set last, once the next order has
// begun.
void SetSecondaryAfterOrder(CUnit* unit, uint8_t secondary) {
    unit->orderFlags |= kActionNextOrder;
    if (unit->aiRecord) {
        if (unit->orderId != kOrderDie)
            QueueBareOrder(kOrderComputerIdle, unit, true);
    } else {
        QueueBareOrder(UnitTypeIdleOrder[unit->unitType], unit, true);
    }
    BeginNextOrder(unit);
    SetSecondaryOrder(unit, secondary);
}

} // namespace

SecondaryOrderHooks SetSecondaryOrderHooks(const SecondaryOrderHooks& hooks) {
    return KReplaceHooks(gSecondaryHooks, hooks);
}

void RunSecondaryOrder(CUnit* unit) {
    // A hallucination dies of the first effect that touches it, disabled or not.
    if (unit->secondaryOrderId == kSecondaryHallucinationUpkeep) {
        if (HasAnyEffect(unit))
            KillUnit(unit);
        return;
    }
    // A disabled unit's secondary order is paused, not dropped: its id and timers stay as they are
    // and go on when the disabling ends.
    if (IsUnitDisabled(unit))
        return;
    switch (unit->secondaryOrderId) {
        case kSecondaryTrain:
            SecondaryOrderTrain(unit);
            return;
        case kSecondarySpawnLarvae:
            SpawnLarvae(unit);
            return;
        case kSecondarySpreadCreep:
            SpreadCreepAndLarvae(unit);
            return;
        case kSecondaryCloaking:
            RequestCloak(unit);
            return;
        case kSecondaryCloakNearby:
            CloakingField(unit);
            return;
        case kSecondaryRechargeAnimation:
            SecondaryRechargeAnimation(unit);
            return;
        case kSecondaryTrainChild:
            HangarProductionStep(unit);
            return;
        case kSecondaryBuildAddon:
            AddonConstructionStep(unit);
            return;
        default:
            EndSecondaryOrder(unit);
            return;
    }
}

void UpdateHiddenUnit(CUnit* unit) {
    // The IsSubunit test stops the recursion at the turret. IscriptUnit must name the unit being
    // updated, so it is switched for the turret and set back before the unit's own steps.
    if (unit->subunit && !IsSubunit(unit)) {
        IscriptUnit = unit->subunit;
        UpdateHiddenUnit(unit->subunit);
        IscriptUnit = unit;
    }
    RunMovementState(unit);
    UpdateUnitTimers(unit);
    DispatchHiddenOrder(unit);
    // Just cloaking and hangar production run here, without the disabled test of
    // RunSecondaryOrder. Training, larvae and creep stand still while the unit is hidden.
    if (unit->secondaryOrderId == kSecondaryCloaking)
        RequestCloak(unit);
    else if (unit->secondaryOrderId == kSecondaryTrainChild)
        HangarProductionStep(unit);
    else
        EndSecondaryOrder(unit);
    UpdateUnitSprite(unit);
}

void OrderSetSecondary102(CUnit* unit) {
    SetSecondaryAfterOrder(unit, kSecondarySpreadCreep);
}

void OrderSetSecondary23(CUnit* unit) {
    SetSecondaryAfterOrder(unit, kSecondaryNothing);
}

void OrderBurrow(CUnit* unit) {
    BurrowStep(unit);
}

void OrderBurrowed(CUnit* unit) {
    if (unit->unitType == kTypeBurrowsAlways) {
        FinishOrder(unit);
        return;
    }
    // A queued morph cannot start underground, so the unburrow order is issued first and the morph
    // put in again behind it.
    if (unit->unitType == 38 && unit->orderQueueHead && unit->orderQueueHead->orderId == kOrderUnitMorph) {
        IssueImmediateOrder(unit, kOrderUnburrow);
        InsertBareOrderAfter(kOrderUnitMorph, unit->orderQueueHead, unit);
        return;
    }
    if (!unit->aiRecord || unit->mainTimer != 0)
        return;
    // The timer is restarted before the hook runs, so the hook is free to set another wait.
    unit->mainTimer = 7;
    if (gSecondaryHooks.aiBurrowedTurn)
        gSecondaryHooks.aiBurrowedTurn(unit);
}

void OrderUnburrow(CUnit* unit) {
    UnburrowStep(unit);
}

// Units other than type 103 are ignored unless they are burrowing or burrowed. Type 103 comes up
// from any order but dying, and is made uninterruptible first.
void QueueUnburrow(CUnit* unit) {
    if (unit->unitType != kTypeBurrowsAlways) {
        if (unit->orderId != kOrderBurrow && unit->orderId != kOrderBurrowed)
            return;
    } else {
        unit->statusFlags |= kUnitUninterruptible;
        if (unit->orderId == kOrderDie)
            return;
    }
    unit->orderFlags |= kActionNextOrder;
    QueueBareOrder(kOrderUnburrow, unit, true);
    BeginNextOrder(unit);
}

// The flags are set before the ground level is refreshed, so the refresh works on the new state.
// The elevation is set last, after the change of sprite type.
void EnterBurrowedState(CUnit* unit) {
    ReleasePath(unit);
    unit->statusFlags |= kStatusBurrowed;
    RefreshUnitGroundLevel(unit);
    if (unit->sprite)
        unit->sprite->spriteFlags |= kSpriteBurrowed;
    ChangeSpriteType(unit,
                     unit->unitType == kTypeBurrowsAlways ? kBurrowedSpriteType103 : kBurrowedSpriteType);
    if (unit->sprite)
        unit->sprite->elevation = 1;
}

// Does not restore the sprite's burrowed flag or elevation; UnburrowStep has done so in state 0,
// and another caller must see to it itself. A flingy type past the table leaves the sprite type
// unchanged.
void LeaveBurrowedState(CUnit* unit) {
    ReleasePath(unit);
    unit->statusFlags &= ~kStatusBurrowed;
    RefreshUnitGroundLevel(unit);
    if (unit->flingyType < kFlingyTypeCount)
        ChangeSpriteType(unit, FlingySprite[unit->flingyType]);
}
