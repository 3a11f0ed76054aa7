// Training, build frames and cancelling.
#include "orders/Training.h"

#include "host/HostAssert.h"
#include "kavel/core/KHooks.h"
#include "objects/CSprite.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/MorphingProduction.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/SecondaryOrders.h"
#include "orders/UnitTypeChange.h"
#include "orders/WorkerConstruction.h"
#include "state/MatchShared.h"

#include <algorithm>

namespace {

// Steps a producer through its train queue and undoes production that is not finished. The queue
// is a ring: trainQueueSlot marks the front and kNoUnitType an empty entry. Each run of the
// training step either creates the front type as buildUnit or advances the child already there, as
// secondaryOrderState tells. A finished child moves the front on, while cancelling a slot refunds
// it and closes the gap. Cancelling a unit in progress chooses the refund, then reverts a morph or
// kills the unit.
constexpr uint16_t kTypeTrainingMorphProducer = 130;
constexpr uint16_t kTypeCocoonA = 59;
constexpr uint16_t kTypeEgg = 36;
constexpr uint16_t kTypeCocoonB = 97;
constexpr uint16_t kTypeLinkedBuilding = 134;
constexpr uint8_t kAnimWorking = 19;
constexpr uint8_t kAnimIdle = 20;
// A cancelled cocoon turns back into the unit that spun it.
constexpr uint16_t kTypeCocoonAMaker = 43;
constexpr uint16_t kTypeCocoonBMaker = 38;
constexpr uint8_t kAnimCocoonCancelled = 14;
constexpr uint8_t kSignalCocoonDone = 0x4;
constexpr uint16_t kTypeMissile = 14;
constexpr uint8_t kSecondRace = 0; // GetUnitRace of the race whose producers morph

// Types a unit may train from while not standing as a building.
bool TrainsWhileNotABuilding(uint16_t type) {
    return type == 72 || type == 81 || type == 82 || type == 83 || type == kTypeEgg;
}

// Never cancelled as a unit in progress: they are made by other means.
bool IsUncancellable(const CUnit* unit) {
    // Types 38 and 43 are also the makers that RevertCocoon brings back. Type 134 is refused only
    // while its link is set.
    const uint16_t t = unit->unitType;
    return t == 103 || t == 44 || t == 62 || t == 38 || t == 43 ||
           (t == kTypeLinkedBuilding && unit->linkedUnit);
}

// The cocoon's maker comes back: its type, no build time left, the front
// slot empty, and the hatch order playing the cocoon's cancel animation.
void RevertCocoon(CUnit* unit, uint16_t makerType) {
    // The type changes first, so the animation and the hatch order run on the maker and not on the
    // cocoon.
    ChangeUnitType(unit, makerType);
    unit->remainingBuildTime = 0;
    unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots] = kNoUnitType;
    unit->orderSignal &= uint8_t(~kSignalCocoonDone);
    RunUnitAnimation(unit, kAnimCocoonCancelled, true);
    IssueImmediateOrder(unit, kOrderFinishHatch);
}

// Turns a position counted from the front into a ring index. With five slots and the front at
// index 3, position 4 is (3 + 4) % 5 = 2.
uint32_t QueueSlotOf(const CUnit* unit, uint32_t position) {
    return (unit->trainQueueSlot + position) % kTrainQueueSlots;
}

// The front entry is done: empty it and move the front on.
void AdvanceQueueFront(CUnit* producer) {
    // Once the front moves on, this entry becomes the last position, so a type left here would
    // look like one queued at the back.
    producer->trainQueue[producer->trainQueueSlot % kTrainQueueSlots] = kNoUnitType;
    producer->trainQueueSlot = uint8_t((producer->trainQueueSlot + 1) % kTrainQueueSlots);
}

// Shared end of a finished child, a child without room and a child that is gone. The next run then
// starts from the front entry again.
void FinishTrainingStep(CUnit* producer) {
    CallService(&UnitServices::invalidateConsole);
    producer->buildUnit = nullptr;
    producer->secondaryOrderState = kTrainCreateNext;
}

void StartNextTraining(CUnit* producer) {
    const uint16_t type = producer->trainQueue[producer->trainQueueSlot % kTrainQueueSlots];
    if (type >= kUnitTypeCount) {
        SetSecondaryOrder(producer, kSecondaryNothing);
        RunUnitAnimation(producer, kAnimIdle, true);
        return;
    }
    // Only the first try for an entry may report short supply. A failure sets kTrainRetryQuietly,
    // so later runs try the same entry without repeating the message.
    const bool showMessage = producer->secondaryOrderState == kTrainCreateNext;
    CUnit* child = CreateTrainedUnit(type, producer, showMessage);
    producer->buildUnit = child;
    if (!child) {
        producer->secondaryOrderState = kTrainRetryQuietly;
        return;
    }
    producer->secondaryOrderState = kTrainInProduction;
    RunUnitAnimation(producer, kAnimWorking, true);
}

void ContinueTraining(CUnit* producer) {
    CUnit* child = producer->buildUnit;
    // If the child is gone, the front entry was not advanced, so the next run makes the same type
    // again.
    if (child) {
        // True covers both a child still being built and one that is done, so the completed flag
        // has to tell them apart.
        if (AdvanceUnitBuild(child, GetUnitTimerStep(child), true)) {
            if (!(child->statusFlags & kUnitCompleted))
                return;
            CallService(&UnitServices::aiTakeNewUnit, child, producer);
            SendToRally(child, producer);
            AdvanceQueueFront(producer);
        } else {
            // buildUnit must still be set here: slot 0 is then cancelled through the child instead
            // of by refunding the queued type.
            CancelTrainSlot(0, producer);
        }
    }
    FinishTrainingStep(producer);
}

} // namespace

void SecondaryOrderTrain(CUnit* producer) {
    // A disabled producer keeps its state, child and queue, and training resumes where it stood.
    if (IsUnitDisabled(producer))
        return;
    if ((UnitTypeGroupFlags[producer->unitType] & kGroupRace0) &&
        producer->unitType != kTypeTrainingMorphProducer)
        return;
    if (producer->secondaryOrderState == kTrainInProduction)
        ContinueTraining(producer);
    else
        StartNextTraining(producer);
}

CUnit* CreateTrainedUnit(uint16_t type, CUnit* producer, bool showMessage) {
    if (type >= kUnitTypeCount || producer->owner >= kPlayerCount)
        return nullptr;
    // Tested before supply, so a producer that cannot train raises no supply message.
    if (!(producer->statusFlags & kUnitGroundedBuilding) && !TrainsWhileNotABuilding(producer->unitType))
        return nullptr;
    if (!CheckSupplyForUnit(producer->owner, type, showMessage))
        return nullptr;
    CUnit* unit = CreateUnit(type, SpriteX(*producer), SpriteY(*producer), producer->owner);
    if (!unit)
        ReportUnitError(producer->owner);
    return unit;
}

void SetUnitHitPoints(CUnit* unit, int32_t hitPoints) {
    // Comparing in 64 bits keeps the signed amount and the table's maximum in one range.
    const int64_t maximum = UnitTypeHitPoints[unit->unitType];
    unit->hitPoints = int32_t(std::min<int64_t>(hitPoints, maximum));
    if (unit->sprite && (unit->sprite->spriteFlags & kSpriteSelected))
        RedrawHealthBar(*unit->sprite);
    // The strength estimates are renewed only for completed units, so build frames skip that work.
    if (unit->statusFlags & kUnitCompleted) {
        if (const auto estimate = Services().estimateDamageRate) {
            unit->groundStrength = estimate(unit, 0);
            unit->airStrength = estimate(unit, 1);
        }
    }
}

bool AdvanceUnitBuild(CUnit* unit, uint32_t step, bool placeWhenDone) {
    SetUnitHitPoints(unit, SaturatingAdd(unit->hitPoints, step));
    // False from the timer means build time is left, which is reported as true because nothing has
    // failed.
    if (!StepBuildTimer(unit))
        return true;
    InitNewUnitState(unit);
    // Placing comes before AddUnitToGame, so a unit without room is never added.
    if (placeWhenDone && !PlaceNewUnit(unit))
        return false;
    AddUnitToGame(unit);
    if (!(unit->statusFlags & kUnitGroundedBuilding))
        KCallHook(SoundHooksInUse(), &SoundHooks::unitReadySound, unit);
    return true;
}

void CancelTrainSlot(uint32_t slot, CUnit* unit) {
    if (slot >= kTrainQueueSlots)
        return;
    uint32_t p = QueueSlotOf(unit, slot);
    const uint16_t type = unit->trainQueue[p];
    if (type >= kUnitTypeCount)
        return;
    // Cancelling the child brings the refund, so the entry itself must not be refunded as well.
    if (slot == 0 && unit->buildUnit) {
        CancelUnitInProgress(unit->buildUnit);
        unit->buildUnit = nullptr;
        unit->secondaryOrderState = kTrainCreateNext;
    } else if (!(UnitTypeFlags[type] & kTypeBuilding)) {
        RefundUnitCost(unit->owner, type);
    }
    // Later entries move one place forward until an empty one; the bound stops the walk before it
    // wraps round to the front. With the front at index 3 and slot 1 cancelled, indices 0, 1 and 2
    // move to 4, 0 and 1, and index 2 is emptied.
    for (uint32_t n = slot; n < kTrainQueueSlots - 1; ++n) {
        const uint32_t next = (p + 1) % kTrainQueueSlots;
        if (unit->trainQueue[next] == kNoUnitType)
            break;
        unit->trainQueue[p] = unit->trainQueue[next];
        p = next;
    }
    unit->trainQueue[p] = kNoUnitType;
}

void CancelLastTrainSlot(CUnit* unit) {
    // Searches from the back, so the child in production is touched only when the front is the
    // last entry left.
    for (uint32_t position = kTrainQueueSlots; position-- > 0;) {
        if (unit->trainQueue[QueueSlotOf(unit, position)] != kNoUnitType) {
            CancelTrainSlot(position, unit);
            return;
        }
    }
}

void ClearTrainQueue(CUnit* unit) {
    // Going from back to front means no cancellation shifts an entry that is still to be visited.
    for (uint32_t position = kTrainQueueSlots; position-- > 0;) {
        if (unit->trainQueue[QueueSlotOf(unit, position)] != kNoUnitType)
            CancelTrainSlot(position, unit);
    }
    unit->trainQueue.fill(kNoUnitType);
    unit->trainQueueSlot = 0;
}

void CancelUnitInProgress(CUnit* unit) {
    if (!unit->sprite || unit->orderId == kOrderDie || (unit->statusFlags & kUnitCompleted) ||
        IsUncancellable(unit))
        return;
    const uint16_t type = unit->unitType;
    const uint8_t owner = unit->owner;
    const bool grounded = unit->statusFlags & kUnitGroundedBuilding;
    if (type == kTypeLinkedBuilding && !grounded) {
        RefundUnitCost(owner, type);
    } else if (grounded && GetUnitRace(unit) == kSecondRace) {
        // The second race's buildings grow out of a worker or a building:
        // cancelling undoes that morph, with its own refund.
        RevertMorphedBuilding(unit);
        return;
    } else if (grounded) {
        RefundUnitCostPartly(type, owner);
    } else if (type == kTypeCocoonA || type == kTypeEgg || type == kTypeCocoonB) {
        // A cocoon or egg is refunded for the type it was turning into, which its front slot
        // holds, and not for its own type. An empty slot refunds nothing.
        const uint16_t queued = unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots];
        if (queued < kUnitTypeCount)
            RefundUnitCost(owner, queued);
    } else {
        RefundUnitCost(owner, type);
    }
    // Cocoons live on as their maker, while an egg goes on to be killed below.
    if (type == kTypeCocoonA || type == kTypeCocoonB) {
        RevertCocoon(unit, type == kTypeCocoonA ? kTypeCocoonAMaker : kTypeCocoonBMaker);
        return;
    }
    if (type == kTypeMissile) {
        // The producer's link is dropped before the missile dies, so it does not keep pointing at
        // a dead unit.
        if (CUnit* producer = ConstructingWorker(unit)) {
            producer->linkedUnit = nullptr;
            producer->orderState = 0;
        }
        CallService(&UnitServices::invalidateConsole);
    }
    KillUnit(unit);
}

void InstallProductionServices() {
    // Starts from the installed services, so entries set by others survive.
    UnitServices services = Services();
    services.clearTrainQueue = ClearTrainQueue;
    services.cancelUnitInProgress = CancelUnitInProgress;
    SetUnitServices(services);
}
