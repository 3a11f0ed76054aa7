// Orders 27, 29, 15 and 47.
#include "orders/UnitConversion.h"

#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/SoundHooks.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingLiftOff.h"
#include "orders/GenericOrders.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderQueue.h"
#include "orders/SpellCasting.h"
#include "orders/Training.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/UnitTypeChange.h"
#include "state/OrderIds.h"

namespace {

// Carries out two kinds of walk into a building: converting a badly damaged one, and passing
// through a linked pair. In a conversion the walking unit's order hides it inside and gives the
// building an order aimed back at the unit; the building then changes type and owner while the
// unit waits to come out. The handlers run again and again, with orderState holding the step and
// conversionDelay the countdown. A passage needs no order on the building: the unit is moved to
// the partner in one call.
constexpr uint8_t kSecondaryNothing = 23;
constexpr uint8_t kApproachWalking = 1;
constexpr uint8_t kEnterInside = 3;
constexpr uint16_t kInsideFrames = 60;
constexpr uint8_t kConvertWaiting = 2;
constexpr uint16_t kConvertFrames = 3;
constexpr uint8_t kAnimConverted = 20;
constexpr uint32_t kNoOverlayFrom = 999;
constexpr uint16_t kFirstConvertibleType = 106;
constexpr uint8_t kLinkedRace = 0;
constexpr uint16_t kSoundLinkedPassage = 19;
constexpr uint8_t kLinkWalking = 1, kLinkArrived = 2;
constexpr int32_t kArrivalShort = 2;

bool IsConvertible(const CUnit* building) {
    return building && building->sprite && building->orderId != kOrderDie && IsType106BelowHalf(building);
}

// Called just before FinishOrder, so that the queue holds the type's idle order when the current
// order ends; an order already waiting is kept.
void QueueIdleWhenEmpty(CUnit* unit) {
    if (!unit->orderQueueHead)
        QueueBareOrder(UnitTypeIdleOrder[unit->unitType], unit, false);
}

// Waits inside the building, then comes out beside it.
void LeaveConvertedBuilding(CUnit* unit) {
    // Starting from kInsideFrames, 60 calls count down and the 61st looks for a spot. With no free
    // spot the delay stays 0, so the unit remains hidden and each later call searches again.
    if (unit->conversionDelay != 0) {
        --unit->conversionDelay;
        return;
    }
    int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    if (!FindFreeSpot(nullptr, unit, x, y, x, y, true))
        return;
    // The unit is placed and halted while still hidden, so it first appears at the spot found and
    // standing still.
    SetUnitPosition(x, unit, y);
    StopMovingNow(unit);
    ShowUnit(unit);
    QueueIdleWhenEmpty(unit);
    FinishOrder(unit);
}

// Steps 3 to 8 of the building's conversion to the converting unit's player.
void ConvertBuilding(CUnit* building, const CUnit* converter, uint16_t newType) {
    DetachAddon(building);
    if (HasRallyPoint(building))
        building->rallyUnit = building;
    // The loss is counted before the type and owner change, while the building still carries those
    // it is losing.
    CountUnitDeath(converter->owner, building);
    ChangeUnitType(building, newType);
    SetUnitOwner(building, converter->owner, false);
    SetUnitSpriteOwner(building, converter->owner);
    ResetSecondaryOrder(building, kSecondaryNothing);
    ClearTrainQueue(building);
    RemoveAllQueuedOrders(building);
    if (building->sprite && (building->statusFlags & kUnitGroundedBuilding))
        SpriteRunAnimation(*building->sprite, kAnimConverted, true);
    // Only the low 16 bits are an image id; 999 and above mean that the new type has no overlay.
    const uint32_t overlay = UnitTypeConstructionImage[newType] & 0xFFFF;
    if (building->sprite && overlay < kNoOverlayFrom)
        SpriteAddImageBeforePrimary(*building->sprite, uint16_t(overlay), 0, 0, 0);
    // Read from the new type's table entry, so the building starts its new life at that type's
    // full hit points, whatever damage let it be converted.
    SetUnitHitPoints(building, int32_t(UnitTypeHitPoints[newType]));
    SetUnitButtonSet(building, newType);
    RequestConsoleRefresh();
}

} // namespace

// Both ends must be completed and have a sprite. TransferThroughLinkedBuilding uses the partner
// without a null test, so this has to pass first.
bool MayUseLinkedBuilding(const CUnit* unit, const CUnit* building) {
    if (!building || !building->sprite || !(building->statusFlags & kUnitCompleted) ||
        building->owner != unit->owner)
        return false;
    const CUnit* partner = building->linkedUnit;
    return partner && partner->sprite && (partner->statusFlags & kUnitCompleted) &&
           !(unit->statusFlags & kUnitAirborne) && GetUnitRace(unit) == kLinkedRace;
}

// The column begins at type 106: type 106 reads entry 0 and type 110 entry 4. The lower bound is
// tested first, so the subtraction cannot go negative.
uint16_t ConversionTypeOf(uint16_t type) {
    if (type < kFirstConvertibleType || size_t(type - kFirstConvertibleType) >= UnitTypeColumn3.size())
        return kNoUnitType;
    // A value from the type table indexes every per-type table after it.
    const uint16_t converted = UnitTypeColumn3[type - kFirstConvertibleType];
    return converted < kUnitTypeCount ? converted : kNoUnitType;
}

// In state 0 the target is checked and the walk begun. If MoveToUnit fails, the state stays 0 and
// the next call tries again.
void OrderApproachToConvert(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (unit->orderState == 0) {
        if (!target) {
            OrderDone(unit);
        } else if (!IsConvertible(target)) {
            ShowOrderError(unit, kConvertRefusedText);
            OrderDone(unit);
        } else if (MoveToUnit(target, unit)) {
            unit->orderState = kApproachWalking;
        }
        return;
    }
    if (!IsAtMoveTarget(unit)) {
        if (target)
            ChaseTargetUnit(target, unit);
        return;
    }
    // Tested again on arrival, because the building may have died or been repaired above half
    // during the walk. IsConvertible also turns down a null target.
    if (IsConvertible(target) && !(unit->statusFlags & kUnitMoveTargetReplaced))
        IssueOrderTargetingUnit(target, unit, kOrderEnterToConvert);
    else
        OrderDone(unit);
}

void OrderEnterToConvert(CUnit* unit) {
    // This must come before the target test: once converted, the building is no longer
    // convertible, and that test would end the order with the unit still hidden.
    if (unit->orderState == kEnterInside) {
        LeaveConvertedBuilding(unit);
        return;
    }
    CUnit* target = unit->orderTarget.unit;
    // A building already running its conversion order is taken, so a second unit arriving stops
    // outside instead of entering.
    if (!IsConvertible(target) || target->orderId == kOrderConvertUnit) {
        StopMoving(unit);
        unit->nextTargetWaypointX = unit->moveTargetX;
        unit->nextTargetWaypointY = unit->moveTargetY;
        QueueIdleWhenEmpty(unit);
        FinishOrder(unit);
        return;
    }
    HideUnit(unit);
    // The target comes first and the receiver second: the building gets the order, aimed at the
    // unit that entered.
    IssueOrderTargetingUnit(unit, target, kOrderConvertUnit);
    unit->orderState = kEnterInside;
    unit->conversionDelay = kInsideFrames;
}

void OrderConvertUnit(CUnit* building) {
    const CUnit* converter = building->orderTarget.unit;
    // Checked on every call, so a conversion is dropped if the converter loses its sprite or the
    // building stops being convertible during the wait.
    if (!converter || !converter->sprite || !IsConvertible(building)) {
        FinishOrder(building);
        return;
    }
    // The first call sets a delay of 3, the next three count it down and the fifth converts, long
    // before the unit's own 60-frame wait is over.
    if (building->orderState == 0) {
        building->conversionDelay = kConvertFrames;
        building->orderState = kConvertWaiting;
        StopMoving(building);
        return;
    }
    if (building->conversionDelay != 0) {
        --building->conversionDelay;
        return;
    }
    const uint16_t newType = ConversionTypeOf(building->unitType);
    if (newType != kNoUnitType)
        ConvertBuilding(building, converter, newType);
    FinishOrder(building);
}

bool TransferThroughLinkedBuilding(CUnit* building, CUnit* unit) {
    CUnit* partner = building->linkedUnit;
    // Kept so that a failed search can put the unit back where it stood.
    const int32_t oldX = SpriteX(*unit), oldY = SpriteY(*unit);
    RemoveUnitFromMap(unit, true);
    int32_t x = SpriteX(*partner), y = SpriteY(*partner);
    // The unit is moved to the partner before the search, which starts from the partner's
    // position.
    SetUnitPosition(x, unit, y);
    if (!FindFreeSpot(nullptr, unit, x, y, x, y, true)) {
        // The order is left running here, so OrderEnterLinkedBuilding, still in kLinkArrived,
        // tries the passage again on its next call.
        SetUnitPosition(oldX, unit, oldY);
        ShowMovedUnit(unit);
        return false;
    }
    GamePlaySoundAtUnit(kSoundLinkedPassage, building, 1, 0);
    SetUnitPosition(x, unit, y);
    ShowMovedUnit(unit);
    GamePlaySoundAtUnit(kSoundLinkedPassage, partner, 1, 0);
    OrderDone(unit);
    return true;
}

void OrderEnterLinkedBuilding(CUnit* unit) {
    CUnit* building = unit->orderTarget.unit;
    // Asked on every call, not just the first, since either end may be lost while the unit walks.
    if (!MayUseLinkedBuilding(unit, building)) {
        OrderDone(unit);
        return;
    }
    if (unit->orderState == 0) {
        if (MoveToUnit(building, unit))
            unit->orderState = kLinkWalking;
        return;
    }
    if (unit->orderState == kLinkWalking) {
        const int32_t arrival = IsAtMoveTarget(unit);
        if (arrival == 0)
            return;
        // An arrival value of 2 gives up the order; other nonzero values go on to the passage.
        if (arrival == kArrivalShort) {
            OrderDone(unit);
            return;
        }
        // Remembered so that retries after a blocked exit skip the arrival test.
        unit->orderState = kLinkArrived;
    }
    TransferThroughLinkedBuilding(building, unit);
}

void InstallUnitConversion() {
    // Starts from the hooks in use, so entries set by others survive. The hook receives the
    // building first, while the test wants the unit first.
    GenericOrderHooks hooks = GenericOrderHooksInUse();
    hooks.healerAcceptsUnit = [](const CUnit* building, const CUnit* unit) {
        return MayUseLinkedBuilding(unit, building);
    };
    SetGenericOrderHooks(hooks);
}
