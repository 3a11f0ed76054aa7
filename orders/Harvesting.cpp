// Harvesting: the waiting lines, loads, delivery and the gathering orders.
#include "orders/Harvesting.h"

#include "host/HostAssert.h"
#include "objects/CFlingy.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/HiddenUnits.h"
#include "orders/Larvae.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderQueue.h"
#include "orders/RightClick.h"
#include "orders/UnitSearches.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"

namespace {

// The amount is read as a 16-bit value, so it takes bytes 17 and 18 and the next mark starts at
// 19.
constexpr uint32_t kAmountByte = 17;
constexpr uint32_t kImageByte = 19;
// Nonzero while one worker has the resource. BeginGathering sets it; ReleaseResource and
// ClearWaitingQueue clear it.
constexpr uint32_t kBusyByte = 20;
// Word 6 has two readings: on a resource it is the head of the waiting line, on a worker the
// previous neighbour in that line.
constexpr uint32_t kWaitingHeadWord = 6;
// Set both while a worker waits in the line and while it has the resource to itself, so it takes
// kHoldsResourceByte to tell the two apart.
constexpr uint32_t kGatherResourceWord = 5;
constexpr uint32_t kWaitingPrevWord = 6;
constexpr uint32_t kWaitingNextWord = 7;
constexpr uint32_t kHoldsResourceByte = 15;
constexpr uint32_t kCarriedAmountByte = 16;
// Cargo images, each a pair (a full load, a short one).
constexpr uint16_t kCargoMineralFull = 397;
constexpr uint16_t kCargoGasOfType157 = 399;
constexpr uint16_t kCargoGasOfType149 = 401;
constexpr uint16_t kCargoGasOfType110 = 403;
// The range RemoveCargoImages searches. It must span every pair above, from 397 to 404 (the short
// load of the pair at 403); a new pair outside it would stay on the sprite after delivery.
constexpr uint16_t kFirstCargoImage = 397;
constexpr uint16_t kLastCargoImage = 404;
// The resource is remembered together with its position, so a search can still start at the old
// place when the pointer is null.
constexpr uint32_t kHarvestTargetWord = 3;
constexpr uint32_t kHarvestTargetXByte = 9;
constexpr uint32_t kHarvestTargetYByte = 11;

constexpr uint8_t kAnimWork = 15;
constexpr uint8_t kAnimWorkEnd = 8;
constexpr uint8_t kMiningFrames = 75;
constexpr uint8_t kGasInsideFrames = 37;
constexpr uint8_t kNoDepotRetryFrames = 75;
// Box gap at which a worker counts as having reached a field, depot or gas building, even if its
// move has not ended.
constexpr int32_t kNearFieldPixels = 10;
constexpr int32_t kMiningSpotAhead = 20;
constexpr uint16_t kTextGasDepleted = 875;
constexpr uint32_t kSoundGasDepleted = 20;
// The IsAtMoveTarget result handled as a move that ended short of the goal; other nonzero results
// count as an arrival.
constexpr uint8_t kArrivalBlocked = 2;

// Order states.
constexpr uint8_t kStateStart = 0;
// The states are shared by the orders below, but not each order passes through all of them: the
// walk to gas goes from start straight to approach, and the gas harvest from start straight to
// mining.
constexpr uint8_t kStateMoving = 1;
// In the line of a resource. RetryWaitingGatherer acts on a worker in this state and no other.
constexpr uint8_t kStateWaiting = 2;
constexpr uint8_t kStateApproach = 3;
constexpr uint8_t kStateMineStart = 4;
constexpr uint8_t kStateMining = 5;

CUnit* WordUnit(const CUnit* unit, uint32_t word) {
    return static_cast<CUnit*>(unit->typeData.Pointer(word));
}

void SetWordUnit(CUnit* unit, uint32_t word, CUnit* value) {
    unit->typeData.Pointer(word) = value;
}

void SetGatherResource(CUnit* worker, CUnit* resource) {
    SetWordUnit(worker, kGatherResourceWord, resource);
}

// True for a load with neither the gas nor the mineral bit. Such a worker must not gather, since
// the gathering code has one set of carry flags for everything in hand.
bool CarriesNonResource(const CUnit* worker) {
    return worker->carryFlags && !(worker->carryFlags & (kCarriesGasLoad | kCarriesMineralLoad));
}

bool CarriesResource(const CUnit* worker) {
    return worker->carryFlags & (kCarriesGasLoad | kCarriesMineralLoad);
}

void RememberHarvestTarget(CUnit* worker, CUnit* resource) {
    SetWordUnit(worker, kHarvestTargetWord, resource);
    worker->typeData.SetWord16(kHarvestTargetXByte, uint16_t(SpriteX(*resource)));
    worker->typeData.SetWord16(kHarvestTargetYByte, uint16_t(SpriteY(*resource)));
}

// Stops, and goes on with the next queued order or the idle order.
void StopAndContinue(CUnit* worker) {
    StopMoving(worker);
    worker->nextTargetWaypointX = worker->moveTargetX;
    worker->nextTargetWaypointY = worker->moveTargetY;
    OrderDone(worker);
}

// The trailing interruptible orders and any queued order 85 give way to
// order 85 without a target (a search near the remembered place).
void FallBackToMineralSearch(CUnit* worker) {
    worker->orderFlags |= 0x1;
    QueueOrder(true, worker, kOrderMoveToMinerals, {}, nullptr, kNoUnitType);
    BeginNextOrder(worker);
}

// Retargets the current order to the field. If no move can be started the state stays at start, so
// the next step tries again, and the remembered target keeps its old value.
void SwitchToField(CUnit* worker, CUnit* field) {
    worker->orderTarget.unit = field;
    worker->orderTarget.x = SpriteX(*field);
    worker->orderTarget.y = SpriteY(*field);
    worker->orderState = kStateStart;
    if (MoveToUnit(field, worker)) {
        worker->orderState = kStateMoving;
        RememberHarvestTarget(worker, field);
    }
}

// Searches near the remembered place, or near the worker when there is none. The memory is cleared
// as it is read, so one place serves one search; a field that is found and can be walked to is
// remembered anew by SwitchToField.
void MoveToMineralsWithoutTarget(CUnit* worker) {
    CUnit* remembered = WordUnit(worker, kHarvestTargetWord);
    int32_t x = SpriteX(*worker), y = SpriteY(*worker);
    // A null pointer with a nonzero x still counts as a remembered place: the position outlives
    // the pointer.
    if (remembered || worker->typeData.Word16(kHarvestTargetXByte)) {
        x = worker->typeData.Word16(kHarvestTargetXByte);
        y = worker->typeData.Word16(kHarvestTargetYByte);
        SetWordUnit(worker, kHarvestTargetWord, nullptr);
        worker->typeData.SetWord16(kHarvestTargetXByte, 0);
        worker->typeData.SetWord16(kHarvestTargetYByte, 0);
    }
    CUnit* field = FindMineralFieldNear(worker, x, y);
    if (!field) {
        StopMoving(worker);
        OrderDone(worker);
        return;
    }
    SwitchToField(worker, field);
}

// Workers with an AI record go back to the computer's idle order for new instructions; others
// return to the kind of resource they just delivered.
uint8_t NextGatherOrderAfterDelivery(const CUnit* worker, uint8_t carried) {
    if (worker->aiRecord)
        return kOrderComputerIdle;
    return (carried & kCarriesGasLoad) ? kOrderMoveToGas : kOrderMoveToMinerals;
}

void DeliverAtDepot(CUnit* worker, CUnit* depot) {
    // Read before the delivery, which sets the flags to 0; afterwards a gas load could no longer
    // be told from a mineral one.
    const uint8_t carried = worker->carryFlags;
    // Null leads to an order without a target: the mineral order then searches for a field, while
    // the gas order stops the worker.
    CUnit* back = WordUnit(worker, kHarvestTargetWord);
    const uint8_t next = NextGatherOrderAfterDelivery(worker, carried);
    if (back)
        QueueOrderFrontAtUnit(back, worker, next);
    else
        QueueOrderFront(next, worker);
    // The next gathering order already stands at the front of the queue, so ending this one leads
    // on to it.
    OrderDone(worker);
    DeliverCarriedResources(worker);
    // The side the worker came from keeps new larvae away for a while (the
    // one rule of the larva code for these counters).
    if (IsUnitType131To133(depot))
        MarkLarvaTraffic(depot, worker);
}

} // namespace

uint16_t ResourceAmount(const CUnit* resource) {
    return resource->typeData.Word16(kAmountByte);
}

void SetResourceAmount(CUnit* resource, uint16_t amount) {
    resource->typeData.SetWord16(kAmountByte, amount);
}

bool ResourceBusy(const CUnit* resource) {
    return resource->typeData.Byte(kBusyByte) != 0;
}

CUnit* WaitingHead(const CUnit* resource) {
    return WordUnit(resource, kWaitingHeadWord);
}

CUnit* GatherResourceOf(const CUnit* worker) {
    return WordUnit(worker, kGatherResourceWord);
}

CUnit* WaitingNext(const CUnit* worker) {
    return WordUnit(worker, kWaitingNextWord);
}

bool HoldsResource(const CUnit* worker) {
    return worker->typeData.Byte(kHoldsResourceByte) != 0;
}

uint8_t CarriedAmount(const CUnit* worker) {
    return worker->typeData.Byte(kCarriedAmountByte);
}

bool IsMineralField(const CUnit* unit) {
    return IsMineralFieldType(unit->unitType);
}

bool IsResourceContainer(const CUnit* unit) {
    return IsMineralFieldType(unit->unitType) || unit->unitType == 188;
}

bool IsCompletedGasBuilding(const CUnit* unit) {
    return (unit->statusFlags & kUnitCompleted) && IsGasBuildingType(unit->unitType);
}

bool IsOwnGasBuilding(const CUnit* building, const CUnit* worker) {
    return IsCompletedGasBuilding(building) && building->owner == worker->owner;
}

// Unlinks the worker from the doubly linked line and clears its own links and resource. With the
// line C, B, A, removing B joins C and A; removing C makes B the head. A null resource is
// accepted, but then a head pointer cannot be moved on.
void RemoveFromWaitingQueue(CUnit* worker, CUnit* resource) {
    CUnit* prev = WordUnit(worker, kWaitingPrevWord);
    CUnit* next = WordUnit(worker, kWaitingNextWord);
    // A worker without a previous neighbour is either the head or in no line. The head moves only
    // after checking that it is this worker, so a call for a worker outside the line cannot drop
    // the others.
    if (prev)
        SetWordUnit(prev, kWaitingNextWord, next);
    else if (resource && WaitingHead(resource) == worker)
        SetWordUnit(resource, kWaitingHeadWord, next);
    if (next)
        SetWordUnit(next, kWaitingPrevWord, prev);
    SetWordUnit(worker, kWaitingPrevWord, nullptr);
    SetWordUnit(worker, kWaitingNextWord, nullptr);
    SetGatherResource(worker, nullptr);
}

void ClearWaitingQueue(CUnit* resource) {
    // Each pass takes off the head and so moves the head on, until the line is empty. The workers
    // keep their queued kOrderLeaveGatherLine, which later finds no resource and just finishes.
    resource->typeData.Byte(kBusyByte) = 0;
    while (CUnit* worker = WaitingHead(resource))
        RemoveFromWaitingQueue(worker, resource);
}

// Takes the worker that has waited longest and can start. Arrivals are put in front, so the walk
// keeps the last match: if A, B and C came in that order the line is C, B, A and A is taken, or B
// when A is disabled. Null leaves the line as it was.
CUnit* TakeWaitingWorker(CUnit* resource) {
    CUnit* chosen = nullptr;
    for (CUnit* w = WaitingHead(resource); w; w = WaitingNext(w)) {
        // A disabled worker keeps its place in the line; RetryWaitingGatherer can start it later.
        if (!IsUnitDisabled(w) &&
            (w->orderId == kOrderWaitAtGasBuilding || w->orderId == kOrderWaitAtMinerals))
            chosen = w;
    }
    if (!chosen)
        return nullptr;
    RemoveFromWaitingQueue(chosen, resource);
    // The order was queued to take the worker out of the line, which has just been done.
    RemoveQueuedOrderById(chosen, kOrderLeaveGatherLine);
    return chosen;
}

void SetResourceImageByAmount(CUnit* resource) {
    const uint16_t amount = ResourceAmount(resource);
    // Lower bounds count as part of the step: 750 gives 20, 749 gives 15, 500 gives 15, 499 gives
    // 14, 249 gives 13.
    const uint8_t animation = amount >= 750 ? 20 : amount >= 500 ? 15 : amount >= 250 ? 14 : 13;
    // The last animation is kept in the resource, so loads taken within one step do not set it
    // again.
    if (resource->typeData.Byte(kImageByte) == animation)
        return;
    resource->typeData.Byte(kImageByte) = animation;
    if (resource->sprite)
        for (CImage* image = resource->sprite->firstImage; image; image = image->next)
            ImageSetAnimation(*image, animation);
}

void MarkGathererNoCollision(CUnit* worker) {
    // The order steps call this again and again. The flag makes sure that one setting queues one
    // restoring order, not one for each step.
    if (worker->statusFlags & kUnitPassableToGatherers)
        return;
    worker->statusFlags |= kUnitPassableToGatherers;
    QueueOrderFront(kOrderRestoreCollision, worker);
}

// Gives a free resource to the worker and starts the work; false, with nothing changed, when it is
// busy. A worker from the waiting line must be unlinked first, because this writes the resource
// word that unlinking clears.
bool BeginGathering(CUnit* worker, CUnit* resource) {
    if (ResourceBusy(resource))
        return false;
    resource->typeData.Byte(kBusyByte) = 1;
    worker->typeData.Byte(kHoldsResourceByte) = 1;
    SetGatherResource(worker, resource);
    // The order the worker is waiting under decides the kind of work, so this has to run before
    // that order ends.
    if (worker->orderId == kOrderWaitAtGasBuilding) {
        QueueOrderFrontAtUnit(resource, worker, kOrderHarvestGasInside);
    } else {
        // Both go to the front, so the one queued last runs first: mining, then the release. The
        // release stands behind as a fallback in case mining ends early. Gas needs none, as the
        // harvest order releases the building itself.
        QueueOrderFrontAtUnit(resource, worker, kOrderReleaseResource);
        QueueOrderFrontAtUnit(resource, worker, kOrderMineMinerals);
    }
    OrderDone(worker);
    return true;
}

void ArriveAtResource(CUnit* resource, CUnit* worker) {
    // Set before anything else: a worker left in the line must be in this state for
    // RetryWaitingGatherer, and a successful BeginGathering ends the current order.
    worker->orderState = kStateWaiting;
    worker->orderTickTimer = 0;
    if (BeginGathering(worker, resource))
        return;
    // A worker that already names a resource is not linked again; a second insertion would make
    // the line point back into itself.
    if (!GatherResourceOf(worker)) {
        CUnit* first = WaitingHead(resource);
        SetGatherResource(worker, resource);
        SetWordUnit(worker, kWaitingPrevWord, nullptr);
        SetWordUnit(worker, kWaitingNextWord, first);
        if (first)
            SetWordUnit(first, kWaitingPrevWord, worker);
        SetWordUnit(resource, kWaitingHeadWord, worker);
    }
    // Runs once the waiting order gives way to the queue, and takes the worker out of the line if
    // it is still there.
    QueueOrderFront(kOrderLeaveGatherLine, worker);
}

// Ends the worker's hold and hands the resource on to the next in line. A null resource is
// accepted and just clears the worker's side.
void ReleaseResource(CUnit* worker, CUnit* resource) {
    worker->typeData.Byte(kHoldsResourceByte) = 0;
    SetGatherResource(worker, nullptr);
    if (!resource)
        return;
    // Set to 0, not lowered: a second release cannot wrap the mark and lock
    // the resource.
    resource->typeData.Byte(kBusyByte) = 0;
    // The mark must be 0 by now, because BeginGathering refuses a busy resource; it sets the mark
    // again for the next worker.
    if (CUnit* next = TakeWaitingWorker(resource))
        BeginGathering(next, resource);
}

// Starts a waiting worker whose resource stands free. That happens when the resource was released
// while the worker was disabled, as TakeWaitingWorker passes over disabled ones.
void RetryWaitingGatherer(CUnit* worker) {
    CUnit* resource = GatherResourceOf(worker);
    if (IsUnitDisabled(worker) || !resource ||
        !(UnitTypeFlags[resource->unitType] & kTypeResourceContainer) || HoldsResource(worker) ||
        ResourceBusy(resource))
        return;
    if ((worker->orderId != kOrderWaitAtGasBuilding && worker->orderId != kOrderWaitAtMinerals) ||
        worker->orderState != kStateWaiting)
        return;
    // Unlink first, begin afterwards: the other way round, unlinking would clear the resource word
    // BeginGathering has just set, and the worker could no longer release its resource.
    RemoveFromWaitingQueue(worker, resource);
    RemoveQueuedOrderById(worker, kOrderLeaveGatherLine);
    BeginGathering(worker, resource);
}

// A holder has to release, which also starts the next in line; a waiting worker is just unlinked.
// A worker tied to another resource is left alone.
void DetachGatherer(CUnit* resource, CUnit* worker) {
    if (HoldsResource(worker)) {
        ReleaseResource(worker, resource);
        return;
    }
    if (GatherResourceOf(worker) == resource)
        RemoveFromWaitingQueue(worker, resource);
}

// Lowers the amount and returns the load. A mineral field gives its remainder as a short load and
// dies when nothing is left. A gas building stays and, below a full load, gives kExhaustedGasLoad
// on each trip.
uint8_t TakeResourceAmount(CUnit* resource, bool isMineral) {
    const uint16_t amount = ResourceAmount(resource);
    if (amount >= kFullLoad) {
        SetResourceAmount(resource, uint16_t(amount - kFullLoad));
        if (isMineral) {
            // Taking exactly the last full load kills the field here, so no field is left standing
            // with amount 0.
            if (amount == kFullLoad)
                KillUnit(resource);
            else
                SetResourceImageByAmount(resource);
        } else if (amount - kFullLoad < kFullLoad) {
            // Sounds on the trip that leaves less than a full load. The next trips take the lower
            // branch, so the owner hears it once as the building runs down.
            PlayLocalSoundAndText(resource->owner, kTextGasDepleted, kSoundGasDepleted);
        }
        return kFullLoad;
    }
    if (isMineral) {
        // The remainder is less than a full load and may be 0, in which case the worker gets
        // nothing.
        SetResourceAmount(resource, 0);
        KillUnit(resource);
        return uint8_t(amount);
    }
    // A remainder below a full load is dropped, and the fixed load is given whatever it was.
    SetResourceAmount(resource, 0);
    return kExhaustedGasLoad;
}

namespace {

// The cargo a worker shows in front of its own image: a mineral chip or the
// gas of the building it came from, the second of each pair for a short load.
uint16_t CargoImageOf(const CUnit* resource, bool mineral, uint8_t load) {
    // The short image is the full one plus 1: a short mineral load gives 398, a full load from
    // type 110 gives 403 and a short one 404. Building types other than 110 and 149 use the pair
    // at 399.
    const bool full = load >= kFullLoad;
    if (mineral)
        return full ? kCargoMineralFull : uint16_t(kCargoMineralFull + 1);
    uint16_t first = kCargoGasOfType157;
    if (resource->unitType == 110)
        first = kCargoGasOfType110;
    else if (resource->unitType == 149)
        first = kCargoGasOfType149;
    return full ? first : uint16_t(first + 1);
}

void AddCargoImage(CUnit* worker, uint16_t imageType) {
    if (!worker->sprite)
        return;
    // Without a sprite or a new image the worker still carries its load; it just shows none.
    if (CImage* image = SpriteAddImageBeforePrimary(*worker->sprite, imageType, 0, 0, 0)) {
        image->imageFlags |= kImageAttached;
        UpdateAttachedOffset(*image);
    }
}

void RemoveCargoImages(CUnit* worker) {
    if (!worker->sprite)
        return;
    // Freeing an image takes it off the sprite, so the search finds the next one until none is
    // left.
    while (CImage* image = FindImageInRange(*worker->sprite, kFirstCargoImage, kLastCargoImage))
        FreeImage(image);
}

} // namespace

void GatherFromResource(CUnit* resource, CUnit* worker) {
    // The kind is read before the load is taken, since taking the last of a field kills it.
    const bool mineral = IsMineralField(resource);
    if (!mineral && !IsGasBuildingType(resource->unitType))
        return;
    const uint8_t load = TakeResourceAmount(resource, mineral);
    // An empty resource changes nothing on the worker, not even a load it already has.
    if (load == 0)
        return;
    // A new load replaces the old one; the two are not added together. The old image goes first,
    // or the worker would show both.
    if (CarriesResource(worker)) {
        RemoveCargoImages(worker);
        worker->carryFlags = 0;
    }
    if (worker->carryFlags != 0)
        return;
    worker->carryFlags = mineral ? kCarriesMineralLoad : kCarriesGasLoad;
    AddCargoImage(worker, CargoImageOf(resource, mineral, load));
    const auto extraHarvest = Services().aiExtraHarvest;
    // The optional service can add 1 to what is delivered. The extra unit is not taken from the
    // resource: a load of 5 lowers the field by 5 and is carried as 6. The image was chosen from
    // the load without it.
    worker->typeData.Byte(kCarriedAmountByte) =
        uint8_t(load + (extraHarvest && extraHarvest(worker) ? 1 : 0));
    CallService(&UnitServices::invalidateConsole);
}

// Adds the load to the player's stock and to the gathered total, each stopping at its limit
// instead of wrapping. Clearing flags and amount at the end means a second call adds nothing.
void DeliverCarriedResources(CUnit* worker) {
    const uint8_t owner = worker->owner;
    // The owner indexes the player tables below.
    KAVEL_ASSERT(owner < kPlayerCount);
    const int32_t load = CarriedAmount(worker);
    if (worker->carryFlags & kCarriesMineralLoad) {
        PlayerMinerals[owner] = SaturatingAdd(PlayerMinerals[owner], load);
        GatheredMinerals[owner] = SaturatingAdd(GatheredMinerals[owner], load);
    } else if (worker->carryFlags & kCarriesGasLoad) {
        PlayerGas[owner] = SaturatingAdd(PlayerGas[owner], load);
        GatheredGas[owner] = SaturatingAdd(GatheredGas[owner], load);
    }
    RemoveCargoImages(worker);
    worker->carryFlags = 0;
    worker->typeData.Byte(kCarriedAmountByte) = 0;
    CallService(&UnitServices::invalidateConsole);
}

// ---- Orders ----

void OrderMoveToMinerals(CUnit* worker) {
    if (CarriesNonResource(worker)) {
        StopAndContinue(worker);
        return;
    }
    MarkGathererNoCollision(worker);
    CUnit* field = worker->orderTarget.unit;
    if (!field || !IsMineralField(field)) {
        MoveToMineralsWithoutTarget(worker);
        return;
    }
    // Start begins the walk, moving looks for another field on getting close, approach waits for
    // the arrival and hands over to the waiting order. A step that comes close can run through
    // moving and approach at once.
    switch (worker->orderState) {
        case kStateStart:
            SwitchToField(worker, field);
            return;
        case kStateMoving: {
            // Either test is enough: a worker within 10 pixels goes on while its move is still
            // running, and one whose move ended farther off goes on to have that handled.
            if (UnitBoxGap(worker, field) > kNearFieldPixels && !IsAtMoveTarget(worker))
                return;
            // Checked on getting close, when the mark shows whether the worker would have to wait.
            // With no other field it goes on to this one and joins the line.
            if (ResourceBusy(field)) {
                CUnit* other = FindNearbyMineralField(worker, field);
                if (other && other != field) {
                    SwitchToField(worker, other);
                    return;
                }
            }
            worker->orderState = kStateApproach;
            [[fallthrough]];
        }
        case kStateApproach: {
            const int32_t arrival = IsAtMoveTarget(worker);
            const bool near = UnitBoxGap(worker, field) <= kNearFieldPixels;
            if (!arrival && !near)
                return;
            // A worker that already has minerals takes them to a depot and does not wait for more.
            if (worker->carryFlags & kCarriesMineralLoad) {
                IssueImmediateOrder(worker, kOrderReturnMinerals);
                return;
            }
            // The move ended too far away, so another field is sought from where the worker now
            // stands. Getting the same field back ends the order, as a new try would lead to the
            // same place.
            if (!near && arrival == kArrivalBlocked) {
                CUnit* other = FindMineralFieldNear(worker, SpriteX(*worker), SpriteY(*worker));
                if (!other || other == field) {
                    OrderDone(worker);
                    return;
                }
                SwitchToField(worker, other);
                return;
            }
            StopMoving(worker);
            // Points the worker at the field; the mining step does not begin until the worker
            // faces its target waypoint.
            worker->nextTargetWaypointX = int16_t(SpriteX(*field));
            worker->nextTargetWaypointY = int16_t(SpriteY(*field));
            QueueOrderFrontAtUnit(field, worker, kOrderWaitAtMinerals);
            OrderDone(worker);
            return;
        }
        default:
            worker->orderState = kStateStart;
            return;
    }
}

void OrderWaitAtMinerals(CUnit* worker) {
    CUnit* field = worker->orderTarget.unit;
    if (!field || !IsMineralField(field)) {
        FallBackToMineralSearch(worker);
        return;
    }
    // ArriveAtResource leaves the start state, so the worker joins the line once. After that this
    // step does nothing but watch the field; the start comes from a release or a retry.
    if (worker->orderState == kStateStart)
        ArriveAtResource(field, worker);
}

void OrderMineMineralsStep(CUnit* worker) {
    CUnit* field = worker->orderTarget.unit;
    if (!field || !IsMineralField(field)) {
        // The field was lost during the work. The hold is given up here, so the queued release
        // order has nothing left to do and is removed before the search begins.
        if (HoldsResource(worker))
            ReleaseResource(worker, GatherResourceOf(worker));
        RemoveQueuedOrderById(worker, kOrderReleaseResource);
        FallBackToMineralSearch(worker);
        return;
    }
    MarkGathererNoCollision(worker);
    switch (worker->orderState) {
        case kStateStart:
            if (!IsFacingTargetWaypoint(*worker))
                return;
            {
                // The spot it works on, ahead of it.
                const DirectionVector ahead = DirectionVectors[worker->facing];
                // The vectors are scaled by 256: a component of 256 gives 20 pixels, one of -128
                // gives -10.
                worker->orderTarget.x = int16_t(SpriteX(*worker) + ahead.x * kMiningSpotAhead / 256);
                worker->orderTarget.y = int16_t(SpriteY(*worker) + ahead.y * kMiningSpotAhead / 256);
            }
            worker->orderState = kStateMineStart;
            [[fallthrough]];
        case kStateMineStart:
            RunUnitAnimation(worker, kAnimWork, true);
            // The work lasts until this timer reaches 0; the mining state below does nothing
            // before that.
            worker->mainTimer = kMiningFrames;
            worker->orderState = kStateMining;
            return;
        case kStateMining:
            if (worker->mainTimer)
                return;
            RunUnitAnimation(worker, kAnimWorkEnd, true);
            // The load is taken while the worker still holds the field. ReleaseResource can start
            // the next worker at once, which then finds the amount already lowered.
            GatherFromResource(field, worker);
            ReleaseResource(worker, field);
            RemoveQueuedOrderById(worker, kOrderReleaseResource);
            // No mineral load means the field gave nothing, so the worker looks for another.
            IssueImmediateOrder(worker, (worker->carryFlags & kCarriesMineralLoad)
                                            ? uint8_t(kOrderReturnMinerals)
                                            : uint8_t(kOrderMoveToMinerals));
            return;
        default:
            worker->orderState = kStateStart;
            return;
    }
}

void OrderReleaseResourceStep(CUnit* worker) {
    // After mining that ended normally the hold is already gone and this does nothing.
    if (HoldsResource(worker))
        ReleaseResource(worker, GatherResourceOf(worker));
    FinishOrder(worker);
}

void OrderLeaveGatherLineStep(CUnit* worker) {
    // A holder is not in the line. Unlinking it would clear its resource word, and its later
    // release could not reach the resource to free it.
    if (CUnit* resource = GatherResourceOf(worker); resource && !HoldsResource(worker))
        RemoveFromWaitingQueue(worker, resource);
    FinishOrder(worker);
}

void OrderReturnCargo(CUnit* worker) {
    if (!CarriesResource(worker)) {
        StopAndContinue(worker);
        return;
    }
    MarkGathererNoCollision(worker);
    CUnit* depot = worker->orderTarget.unit;
    // Tested on every step, so a depot that is lost or changes owner on the way leads to the
    // search below.
    if (depot && IsResourceDepot(depot) && depot->owner == worker->owner) {
        if (worker->orderState == kStateStart) {
            if (MoveToUnit(depot, worker))
                worker->orderState = kStateMoving;
            return;
        }
        const int32_t arrival = IsAtMoveTarget(worker);
        const bool near = UnitBoxGap(worker, depot) <= kNearFieldPixels;
        if (!arrival && !near)
            return;
        if (!near && arrival == kArrivalBlocked) {
            // Without a target the next step searches for the nearest depot again instead of
            // repeating the blocked walk.
            worker->orderTarget.unit = nullptr;
            worker->orderState = kStateStart;
            return;
        }
        DeliverAtDepot(worker, depot);
        return;
    }
    worker->orderState = kStateStart;
    CUnit* nearest = FindNearestDepot(worker);
    if (!nearest) {
        // With no depot, a computer worker goes idle while others keep the load and look again
        // after 75 frames.
        if (worker->aiRecord)
            IssueImmediateOrder(worker, kOrderComputerIdle);
        else
            worker->orderTickTimer = kNoDepotRetryFrames;
        return;
    }
    worker->orderTarget.unit = nearest;
    worker->orderTarget.x = SpriteX(*nearest);
    worker->orderTarget.y = SpriteY(*nearest);
    if (MoveToUnit(nearest, worker))
        worker->orderState = kStateMoving;
}

void OrderMoveToGas(CUnit* worker) {
    // The walk to the gas building. Ownership and completion are checked on arrival, so a worker
    // may set out for a building that is not yet usable and is stopped there if it still is not.
    if (CarriesNonResource(worker)) {
        StopAndContinue(worker);
        return;
    }
    MarkGathererNoCollision(worker);
    CUnit* target = worker->orderTarget.unit;
    if (worker->orderState == kStateStart) {
        if (!target) {
            StopMovingNow(worker);
            OrderDone(worker);
            return;
        }
        // A mineral target is handed to the mineral order, which has its own search and line.
        if (IsMineralField(target)) {
            QueueOrderFrontAtUnit(target, worker, kOrderMoveToMinerals);
            OrderDone(worker);
            return;
        }
        if (MoveToUnit(target, worker)) {
            worker->orderState = kStateApproach;
            RememberHarvestTarget(worker, target);
        }
        return;
    }
    const int32_t arrival = IsAtMoveTarget(worker);
    // With the target gone this is false, so the worker walks on to its move target and stops
    // there.
    const bool near = target && UnitBoxGap(worker, target) <= kNearFieldPixels;
    if (!arrival && !near)
        return;
    if (!target || !IsOwnGasBuilding(target, worker)) {
        StopMovingNow(worker);
        OrderDone(worker);
        return;
    }
    if (!near && arrival == kArrivalBlocked) {
        // The next step starts the walk to the same building again.
        worker->orderState = kStateStart;
        return;
    }
    if (worker->carryFlags & kCarriesGasLoad) {
        IssueImmediateOrder(worker, kOrderReturnGas);
        return;
    }
    QueueOrderFrontAtUnit(target, worker, kOrderWaitAtGasBuilding);
    OrderDone(worker);
}

void OrderWaitAtGasBuilding(CUnit* worker) {
    CUnit* building = worker->orderTarget.unit;
    // Checked while waiting too: when the building changes hands the order ends, and the queued
    // leaving order takes the worker out of the line.
    if (!building || !IsOwnGasBuilding(building, worker) || CarriesNonResource(worker)) {
        StopAndContinue(worker);
        return;
    }
    if (worker->orderState == kStateStart)
        ArriveAtResource(building, worker);
}

namespace {

constexpr uint8_t kNoExitRetryFrames = 18;
// Directions are 8 bits, 256 to a full turn, so adding or taking off 64 wraps round by itself.
constexpr uint8_t kQuarterTurn = 64;

bool IsInside(const CUnit* worker) {
    return SpriteFlags(worker->sprite) & kSpriteHidden;
}

// The collision mark's order goes last in front of what the worker does
// next: the load goes to a depot unless something else was queued.
void QueueOrdersAfterLeaving(CUnit* worker) {
    RemoveQueuedOrderById(worker, kOrderRestoreCollision);
    // An empty queue after a visit that gave no gas, as when the building is gone, gets the unit
    // type's idle order.
    if (!worker->orderQueueHead)
        QueueBareOrder((worker->carryFlags & kCarriesGasLoad) ? uint8_t(kOrderReturnGas)
                                                              : UnitTypeIdleOrder[worker->unitType],
                       worker, false);
    QueueOrderFront(kOrderRestoreCollision, worker);
}

// Comes out at the exit spot with the load (none when the building is
// gone); false while there is no spot.
bool LeaveGasBuilding(CUnit* worker, CUnit* building) {
    int32_t x = 0, y = 0;
    // Starts with the present facing, because the exit search leaves the direction alone when
    // there is no building or depot.
    uint8_t direction = worker->facing;
    // Nothing has changed up to here, so the caller can simply try again later.
    if (!FindGatherExitPoint(worker, building, x, y, direction))
        return false;
    SetFacingDirection(*worker, direction);
    SetUnitPosition(x, worker, y);
    ShowUnit(worker);
    // The load is taken before the release, so the next worker starts on the lowered amount. The
    // release uses the worker's own resource word, as the building may be null.
    if (building)
        GatherFromResource(building, worker);
    if (HoldsResource(worker))
        ReleaseResource(worker, GatherResourceOf(worker));
    QueueOrdersAfterLeaving(worker);
    FinishOrder(worker);
    return true;
}

} // namespace

bool FindGatherExitPoint(const CUnit* worker, const CUnit* building, int32_t& outX, int32_t& outY,
                         uint8_t& outDirection) {
    // Without a building or a depot there is no side to prefer, and any free spot round the worker
    // will do.
    const CUnit* depot = building ? FindNearestDepot(worker) : nullptr;
    if (!depot)
        return FindFreeSpot(nullptr, worker, SpriteX(*worker), SpriteY(*worker), outX, outY, true);
    const int32_t bx = SpriteX(*building), by = SpriteY(*building);
    const int32_t dx = SpriteX(*depot), dy = SpriteY(*depot);
    const uint8_t d = DirectionTo(bx, by, dx, dy);
    outDirection = d;
    // The way to the depot, moved a little to one side, from the building's
    // centre to where it leaves the building's box grown by the worker's
    // size: the worker comes out next to the building on the depot's side.
    const DirectionVector side = DirectionVectors[uint8_t(d - kQuarterTurn)];
    // Both ends move by the same amount, which keeps the line parallel: a side component of 256
    // shifts it by 32 pixels, one of 128 by 16.
    const int32_t sx = side.x >> 3, sy = side.y >> 3;
    TPOINT16 from{int16_t(bx + sx), int16_t(by + sy)};
    TPOINT16 to{int16_t(dx + sx), int16_t(dy + sy)};
    const UnitBox box = GetUnitBox(building);
    const UnitExtents e = UnitTypeExtentsOf(worker->unitType);
    // Each edge grows by the worker's opposite extent plus 1. With the building's left edge at 100
    // and a right extent of 11, the bound is 88, and a worker there ends at 99, just clear of the
    // building.
    const SpotBounds grown{int16_t(box.left - e.right - 1), int16_t(box.top - e.down - 1),
                           int16_t(box.right + e.left + 1), int16_t(box.bottom + e.up + 1)};
    SegmentHitsRect(from, to, TRECT16{grown.left, grown.top, grown.right, grown.bottom});
    // Tried within the grown box first, to keep the worker next to the building; if that is full,
    // the same point is searched without bounds.
    if (FindFreeSpot(&grown, worker, to.x, to.y, outX, outY, true))
        return true;
    return FindFreeSpot(nullptr, worker, to.x, to.y, outX, outY, true);
}

// Inside the gas building for its gathering time, off the map, while the
// others wait in the line. Once inside, the worker stays to the end whatever
// becomes of the building: it comes out without a load when the building
// is gone.
void OrderHarvestGasInside(CUnit* worker) {
    CUnit* building = worker->orderTarget.unit;
    // These checks count just while the worker is still outside. Ending the order for a hidden one
    // would leave it off the map, as LeaveGasBuilding is what shows it again.
    if (!IsInside(worker) &&
        (!building || !IsOwnGasBuilding(building, worker) || CarriesNonResource(worker))) {
        StopMoving(worker);
        worker->nextTargetWaypointX = worker->moveTargetX;
        worker->nextTargetWaypointY = worker->moveTargetY;
        FinishOrder(worker);
        if (HoldsResource(worker))
            ReleaseResource(worker, GatherResourceOf(worker));
        return;
    }
    MarkGathererNoCollision(worker);
    if (worker->orderState == kStateStart) {
        // Hidden with its selection dropped: a hidden unit takes no orders
        // that would bring it out.
        HideUnit(worker);
        // The worker keeps its hold on the building for the whole stay, which makes later arrivals
        // wait in the line.
        worker->orderState = kStateMining;
        worker->mainTimer = kGasInsideFrames;
        return;
    }
    if (worker->mainTimer)
        return;
    // With no free spot the worker stays hidden and the building stays busy for 18 more frames
    // before the next try.
    if (!LeaveGasBuilding(worker, building))
        worker->mainTimer = kNoExitRetryFrames;
}

void InstallHarvestingServices() {
    // Works on a copy of the current table and puts it back whole, so entries filled by others are
    // kept. The hooks below are handled the same way.
    UnitServices services = Services();
    services.clearWaitingQueue = ClearWaitingQueue;
    services.workerLeaveResource = DetachGatherer;
    services.setResourceImageByAmount = SetResourceImageByAmount;
    SetUnitServices(services);
    RightClickHooks hooks = RightClickHooksInUse();
    hooks.isOwnGasBuilding = IsOwnGasBuilding;
    SetRightClickHooks(hooks);
}
