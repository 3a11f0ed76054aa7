// Orders 30, 33, 44 and 150.
#include "orders/WorkerConstruction.h"

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/Harvesting.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/Training.h"
#include "orders/UnitQueries.h"
#include "orders/UnitSearches.h"
#include "orders/UnitTypeChange.h"
#include "pathing/UnitCollision.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"

#include <algorithm>

namespace {

// How far the worker may stand from the order's target point once it has stopped walking and still
// be charged for the building and place it.
constexpr int32_t kSiteReach = 128;
constexpr int32_t kWorkingSpotReach = 20;
constexpr uint8_t kRandomWorkSpotX = 9;
constexpr uint8_t kRandomWorkTime = 10;
// A spell of work lasts 30 plus 0 to 63, so 30 to 93, which fits the single byte of mainTimer.
constexpr uint8_t kWorkBaseFrames = 30;
constexpr uint32_t kWorkExtraFrames = 64;
constexpr uint8_t kAnimIdleWork = 12;
constexpr uint8_t kAnimStageOne = 13;
constexpr uint8_t kAnimStageTwo = 14;
constexpr uint8_t kAnimWork = 15;
constexpr uint8_t kAnimWorkEnd = 8;
constexpr uint8_t kArrivalBlocked = 2;

constexpr int32_t kRepairReach = 5;
constexpr uint32_t kTypeRepairable = 0x40000000;
constexpr uint32_t kUnitCarriedByAnother = kUnitCarried;
constexpr uint32_t kUnitSetAside = 0x20000;
constexpr uint32_t kRepairTimerByte = 13;

constexpr uint16_t kGeyserType = 188;
constexpr uint16_t kGasConstructionImage = 345;
constexpr uint16_t kPlacementOverlayImage = 581;
constexpr uint16_t kPlacementOverlayImageAlt = 583;
constexpr uint16_t kButtonSetPlain = 231;

// States of order 34.
enum : uint8_t {
    kRepairPrice = 0,
    kRepairApproach = 1,
    kRepairChase = 6,
    kRepairTurn = 7,
    kRepairWorking = 8,
};

// States of order 33.
enum : uint8_t {
    // Order 33 begins here when a worker is sent to a building that already stands.
    // OrderPlaceBuilding enters at kBuildAtSite instead, because its worker has just walked to the
    // site. The building gains nothing in the states up to kBuildAtSite and advances in the later
    // ones.
    kBuildApproach = 0,
    kBuildArriving = 2,
    kBuildAtSite = 3,
    kBuildPickSpot = 4,
    kBuildWalk = 5,
    kBuildWalking = 6,
    kBuildTurn = 7,
    kBuildWorking = 8,
};

// The worker floats over the site while it builds.
void LiftWorker(CUnit* worker) {
    // Both changes stay on the worker until OrderLeaveConstruction reverses them, so each caller
    // follows this with QueueLeaveConstruction.
    worker->statusFlags &= ~kUnitGroundPathing;
    SetSpriteElevation(worker->sprite, uint8_t(UnitTypeElevation[worker->unitType] + 1));
}

// Makes sure the leave order comes before whatever the worker does next. Orders already queued
// stay behind it; with an empty queue the type's idle order is added as well, so the worker has
// something to go on to after leaving.
void QueueLeaveConstruction(CUnit* worker) {
    if (worker->orderQueueHead) {
        QueueOrderFront(kOrderLeaveConstruction, worker);
        return;
    }
    InsertBareOrderAfter(kOrderLeaveConstruction, nullptr, worker);
    InsertBareOrderAfter(UnitTypeIdleOrder[worker->unitType], nullptr, worker);
}

bool IsGasBuildingOrField(const CUnit* building, const CUnit* worker) {
    return IsOwnGasBuilding(building, worker) || IsMineralField(building);
}

// Ends the worker's part in a finished building. The link is cleared first, so the building no
// longer names a builder. A worker at its own gas building goes straight to harvesting there, and
// other workers take their next order.
void FinishConstruction(CUnit* worker, CUnit* building) {
    building->linkedUnit = nullptr;
    if (IsGasBuildingOrField(building, worker)) {
        IssueOrderTargetingUnit(building, worker, kOrderHarvest);
        return;
    }
    OrderDone(worker);
}

// Draws one of `count` values starting at `low`: low 100 and count 64 pass the bounds 100 and 163.
// A count of 1 or less returns `low` without drawing a random number.
int16_t DrawInRange(int32_t low, int32_t count) {
    if (count <= 1)
        return int16_t(low);
    return int16_t(GameRandomRange(kRandomWorkSpotX, uint32_t(low), uint32_t(low + count - 1)));
}

void PickWorkingSpot(CUnit* worker, CUnit* building) {
    const int32_t w = building->sprite ? building->sprite->width : 32;
    const int32_t h = building->sprite ? building->sprite->height : 32;
    const int32_t x = SpriteX(*building), y = SpriteY(*building);
    // The box is centred on the building and as large as its sprite. At x 320 and width 96, left
    // is 272 and the draw runs to 367. Near the map's edge the start is held at 0 while the size
    // stays the same.
    const int32_t left = std::max(0, x - w / 2), top = std::max(0, y - h / 2);
    // The braces fix the order of the two draws, x first and then y. As plain function arguments
    // they could be evaluated either way round, and the same random sequence could then give
    // another spot.
    const MapPoint spot = ClampUnitPosition(worker->unitType, {DrawInRange(left, w), DrawInRange(top, h)});
    worker->orderTarget.x = int16_t(spot.x);
    worker->orderTarget.y = int16_t(spot.y);
    // The state moves on only when the move is accepted. Otherwise the worker stays in
    // kBuildPickSpot and draws a new spot on the next call.
    if (MoveToPoint(worker, int16_t(spot.x), int16_t(spot.y)))
        worker->orderState = kBuildWalk;
}

// Runs the worker's cycle of picking a spot, walking, turning, working and picking again. It
// touches only the worker; OrderConstructBuilding advances the building after each call, so
// construction goes on even while the worker walks or turns.
void WorkOnBuilding(CUnit* worker, CUnit* building) {
    switch (worker->orderState) {
        case kBuildPickSpot:
            PickWorkingSpot(worker, building);
            break;
        case kBuildWalk:
            worker->orderState = kBuildWalking;
            break;
        case kBuildWalking:
            if (IsWithinDistance(*worker, worker->orderTarget.x, worker->orderTarget.y, kWorkingSpotReach) ||
                IsAtMoveTarget(worker)) {
                StopMoving(worker);
                // The next waypoint is set to the building's centre, so the worker turns towards
                // the building and not along the way it came. kBuildTurn waits for that turn
                // before the work animation starts.
                worker->nextTargetWaypointX = int16_t(SpriteX(*building));
                worker->nextTargetWaypointY = int16_t(SpriteY(*building));
                worker->orderState = kBuildTurn;
            }
            break;
        case kBuildTurn:
            if (IsAtTargetWaypoint(*worker) || IsFacingTargetWaypoint(*worker)) {
                worker->mainTimer = uint8_t(kWorkBaseFrames + GameRandom(kRandomWorkTime) % kWorkExtraFrames);
                RunUnitAnimation(worker, kAnimWork, true);
                worker->orderState = kBuildWorking;
            }
            break;
        case kBuildWorking:
            // Nothing in this file counts mainTimer down; this state only waits for it to reach
            // zero.
            if (!worker->mainTimer) {
                RunUnitAnimation(worker, kAnimWorkEnd, true);
                worker->orderState = kBuildPickSpot;
            }
            break;
        default:
            break;
    }
}

// A worker that leaves the building unattended: its next order or idle.
void LeaveBuilding(CUnit* worker) {
    RunUnitAnimation(worker, kAnimIdleWork, true);
    OrderDone(worker);
}

// Checks the target on every call of OrderRepair, so a target that becomes whole, frozen or
// carried ends the order at the next step. A worker with an AI record also passes over a unit
// flagged kUnitSetAside, unless that unit's own order targets this worker.
bool CanBeRepairedBy(const CUnit* target, const CUnit* worker) {
    if (!target || target->hitPoints >= int32_t(UnitTypeHitPoints[target->unitType]) || target->freezeTimer ||
        (target->statusFlags & kUnitCarriedByAnother) ||
        !(UnitTypeFlags[target->unitType] & kTypeRepairable) || !(target->statusFlags & kUnitCompleted))
        return false;
    return !worker->aiRecord || !(target->statusFlags & kUnitSetAside) || target->orderTarget.unit == worker;
}

// Only the first race's units are repaired.
bool IsFirstRaceUnit(const CUnit* target) {
    const uint8_t group = UnitTypeGroupFlags[target->unitType];
    // The race flag must stand without the flags of the other two. A type that carries kGroupRace1
    // together with kGroupRace2 is refused.
    return !(group & (kGroupRace0 | kGroupRace2)) && (group & kGroupRace1);
}

void StopRepairing(CUnit* worker, CUnit* target) {
    RunUnitAnimation(worker, kAnimIdleWork, true);
    OrderDone(worker);
    // The target may be null here, since OrderRepair also comes this way when its target is gone.
    // The link is cleared only while it still names this worker, so that another worker's claim
    // survives.
    if (target && !(target->statusFlags & kUnitCarriedByAnother) && target->linkedUnit == worker)
        target->linkedUnit = nullptr;
}

void FaceTarget(CUnit* worker, const CUnit* target) {
    worker->nextTargetWaypointX = int16_t(SpriteX(*target));
    worker->nextTargetWaypointY = int16_t(SpriteY(*target));
}

// One frame of repair work: the paid period runs down, or the next one is
// paid; each paid step adds the target's hit-point step.
void RepairProgress(CUnit* worker, CUnit* target) {
    // A count of zero means that nothing is paid in advance. PayRepair must then succeed before
    // this step may add hit points, and its failure ends the order.
    const uint16_t left = worker->typeData.Word16(kRepairTimerByte);
    if (left)
        worker->typeData.SetWord16(kRepairTimerByte, uint16_t(left - 1));
    else if (!PayRepair(worker, target)) {
        RunUnitAnimation(worker, kAnimIdleWork, true);
        OrderDone(worker);
        return;
    }
    SetUnitHitPoints(target, SaturatingAdd(target->hitPoints, GetUnitTimerStep(target)));
    if (target->hitPoints >= int32_t(UnitTypeHitPoints[target->unitType]))
        StopRepairing(worker, target);
}

} // namespace

void OrderRepair(CUnit* worker) {
    CUnit* target = worker->orderTarget.unit;
    if (!CanBeRepairedBy(target, worker)) {
        StopRepairing(worker, target);
        return;
    }
    if (!IsFirstRaceUnit(target)) {
        RunUnitAnimation(worker, kAnimIdleWork, true);
        OrderDone(worker);
        return;
    }
    // Measured once, before the switch, so that the states of one call judge the same distance:
    // the gap between the two units' boxes, not between their centres.
    const bool near = UnitBoxGap(worker, target) <= kRepairReach;
    switch (worker->orderState) {
        case kRepairPrice: {
            const RepairPrice price = RepairCost(target);
            CanAfford(price.minerals, worker->owner, price.gas); // tells the player; the order goes on
            // A cleared count makes the first call of RepairProgress pay before any hit points are
            // added, whatever the field held before.
            worker->typeData.SetWord16(kRepairTimerByte, 0);
            worker->orderState = kRepairApproach;
            return;
        }
        case kRepairApproach:
            if (MoveToUnit(target, worker)) {
                worker->orderTarget.unit = target;
                worker->orderState = kRepairChase;
            }
            return;
        case kRepairChase:
            // Three outcomes: still walking and out of reach keeps up the chase, arrived but out
            // of reach starts a new approach, and in reach stops the worker even if its path has
            // not ended.
            if (!IsAtMoveTarget(worker) && !near) {
                ChaseTargetUnit(target, worker);
                return;
            }
            if (!near) {
                worker->orderState = kRepairApproach;
                return;
            }
            StopMoving(worker);
            FaceTarget(worker, target);
            target->linkedUnit = worker;
            worker->orderState = kRepairTurn;
            return;
        case kRepairTurn:
            // The work animation has not started yet, so there is no end animation to play before
            // approaching again. The working state below does have to play it.
            if (!near) {
                worker->orderState = kRepairApproach;
                return;
            }
            FaceTarget(worker, target);
            if (IsAtTargetWaypoint(*worker) || IsFacingTargetWaypoint(*worker)) {
                RunUnitAnimation(worker, kAnimWork, true);
                worker->orderState = kRepairWorking;
            }
            // This break leads to RepairProgress, so hit points are already added while the worker
            // is turning. The earlier states return before that.
            break;
        default:
            FaceTarget(worker, target);
            // A target whose order is kOrderRise is treated like one out of reach: the work ends
            // and the approach begins again.
            if (!near || target->orderId == kOrderRise) {
                RunUnitAnimation(worker, kAnimWorkEnd, true);
                worker->orderState = kRepairApproach;
                return;
            }
            break;
    }
    RepairProgress(worker, target);
}

namespace {

bool PlacementOverlaysShown() {
    // The service is an optional function pointer; when it is not set, no overlays count as shown.
    const auto active = Services().placementActive;
    return active && active();
}

void RemoveImageOfType(CSprite* sprite, uint16_t imageType) {
    if (!sprite)
        return;
    if (CImage* image = FindImageInRange(*sprite, imageType, imageType))
        FreePreviewImage(image);
}

// Prefers the order's target unit if it is a geyser. Otherwise it searches a box one pixel wide
// and high at the target point, taking only a geyser that has a sprite.
CUnit* FindGeyserAt(const CUnit* worker) {
    if (CUnit* target = worker->orderTarget.unit; target && target->unitType == kGeyserType)
        return target;
    const int16_t x = worker->orderTarget.x, y = worker->orderTarget.y;
    const UnitRect point{x, y, int16_t(x + 1), int16_t(y + 1)};
    return FindUnitInBox(
        point, [](CUnit* unit, void*) { return uint32_t(unit->unitType == kGeyserType && unit->sprite); },
        nullptr);
}

} // namespace

CUnit* PlaceGasBuildingOnGeyser(CUnit* worker, uint16_t type) {
    CUnit* geyser = FindGeyserAt(worker);
    if (!geyser)
        return nullptr;
    if (PlacementOverlaysShown())
        for (uint16_t image : {kPlacementOverlayImage, kPlacementOverlayImageAlt})
            RemoveImageOfType(geyser->sprite, image);
    // The count is lowered while the geyser still has its old owner, type and completed flag.
    // After the lines below, the service would be given a unit that already belongs to the
    // worker's owner.
    if (geyser->statusFlags & kUnitCompleted)
        CallService(&UnitServices::adjustCompletedCounts, geyser, -1);
    geyser->statusFlags &= ~kUnitCompleted;
    SetUnitOwner(geyser, worker->owner, false);
    SetUnitSpriteOwner(geyser, worker->owner);
    if (!ChangeUnitType(geyser, type)) {
        // OrderPlaceBuilding reports the error to the player when it gets null back, so the text
        // has to be set before returning.
        UnitErrorText = kUnitErrorLimit;
        return nullptr;
    }
    if (!IsUnitDisabled(geyser) || (UnitTypeFlags[type] & kTypeBuilding))
        geyser->buttonSet = kButtonSetPlain;
    if (geyser->sprite)
        SpriteAddImageAfterPrimary(*geyser->sprite, kGasConstructionImage, 0, 0, 0);
    // Whole-number division: a type with 7500 hit points starts at 750. That is below the first
    // fifth, so OrderBuildingRises waits in its first state.
    geyser->hitPoints = int32_t(UnitTypeHitPoints[type] / 10);
    return geyser;
}

CUnit* ConstructingWorker(const CUnit* building) {
    return building->linkedUnit;
}

// Walks to the site in state 0, and on arrival pays, creates the building and turns the worker's
// order into order 33. The type comes from the front slot of the worker's train queue.
void OrderPlaceBuilding(CUnit* worker) {
    if (worker->aiRecord)
        worker->statusFlags |= kUnitPassableToGatherers;
    if (worker->orderState == 0) {
        CallService(&UnitServices::invalidateConsole);
        // A target unit is reduced to its position, because the distance test on arrival works on
        // the target point.
        if (CUnit* site = worker->orderTarget.unit) {
            worker->orderTarget.x = int16_t(SpriteX(*site));
            worker->orderTarget.y = int16_t(SpriteY(*site));
        }
        if (MoveToPoint(worker, worker->orderTarget.x, worker->orderTarget.y))
            worker->orderState = 1;
        return;
    }
    if (!IsAtMoveTarget(worker))
        return;
    // Payment is tested last, so a worker whose move was replaced or that stopped too far away is
    // turned back without being charged.
    if ((worker->statusFlags & kUnitMoveTargetReplaced) ||
        !IsWithinDistance(*worker, worker->orderTarget.x, worker->orderTarget.y, kSiteReach) ||
        !PayForBuilding(worker)) {
        OrderDone(worker);
        return;
    }
    LiftWorker(worker);
    QueueLeaveConstruction(worker);
    const uint32_t front = worker->trainQueueSlot % kTrainQueueSlots;
    const uint16_t type = worker->trainQueue[front];
    // A gas building is the vent itself, turned into the building.
    CUnit* building = IsGasBuildingType(type)
                          ? PlaceGasBuildingOnGeyser(worker, type)
                          : CreateUnit(type, worker->orderTarget.x, worker->orderTarget.y, worker->owner);
    // The slot is emptied whether or not the building could be created. The type was copied before
    // that, as the refund below still needs it.
    worker->trainQueue[front] = kNoUnitType;
    if (!building) {
        ReportUnitError(worker->owner);
        RefundUnitCost(worker->owner, type);
        IssueImmediateOrder(worker, UnitTypeIdleOrder[worker->unitType]);
        return;
    }
    building->linkedUnit = worker;
    worker->orderTarget.unit = building;
    // The order is changed in place, so the leave order queued above still waits behind it. The
    // two units now point at each other: the building through linkedUnit, the worker through its
    // order target.
    worker->orderId = kOrderConstructBuilding;
    worker->orderState = kBuildAtSite;
    MoveToPoint(worker, int16_t(SpriteX(*building)), int16_t(SpriteY(*building)));
    CallService(&UnitServices::invalidateConsole);
    IssueImmediateOrder(building, kOrderBuildingRises);
    CallService(&UnitServices::aiAddToMakersTown, building, worker);
}

void OrderConstructBuilding(CUnit* worker) {
    CUnit* building = worker->orderTarget.unit;
    if (!building) {
        LeaveBuilding(worker);
        return;
    }
    // Tested before the states, so a worker that is still on its way to a building that has
    // meanwhile been completed also finishes properly.
    if (building->statusFlags & kUnitCompleted) {
        FinishConstruction(worker, building);
        return;
    }
    switch (worker->orderState) {
        case kBuildApproach:
            if (MoveToUnit(building, worker))
                worker->orderState = kBuildArriving;
            return;
        case kBuildArriving: {
            // Kept as a number, not a bool, because kArrivalBlocked has to be told apart from a
            // normal arrival below.
            const int32_t arrival = IsAtMoveTarget(worker);
            const bool near = UnitBoxGap(worker, building) <= kWorkingSpotReach;
            if (!arrival && !near)
                return;
            const CUnit* other = ConstructingWorker(building);
            // Gives up when the way is blocked short of the building, or when another worker is
            // linked to it and still has it as its order target. A link left by a worker that has
            // since turned to something else does not keep this one out.
            if ((!near && arrival == kArrivalBlocked) ||
                (other && other != worker && other->orderTarget.unit == building)) {
                LeaveBuilding(worker);
                return;
            }
            CallService(&UnitServices::invalidateConsole);
            building->linkedUnit = worker;
            LiftWorker(worker);
            QueueLeaveConstruction(worker);
            if (MoveToPoint(worker, int16_t(SpriteX(*building)), int16_t(SpriteY(*building))))
                worker->orderState = kBuildAtSite;
            return;
        }
        case kBuildAtSite:
            if (IsAtMoveTarget(worker) ||
                IsWithinDistance(*worker, SpriteX(*building), SpriteY(*building), kWorkingSpotReach))
                worker->orderState = kBuildPickSpot;
            return;
        default:
            WorkOnBuilding(worker, building);
            break;
    }
    if (AdvanceUnitBuild(building, GetUnitTimerStep(building), false) &&
        (building->statusFlags & kUnitCompleted)) {
        RunUnitAnimation(worker, kAnimIdleWork, true);
        FinishConstruction(worker, building);
    }
}

void OrderBuildingRises(CUnit* building) {
    const uint32_t maximum = UnitTypeHitPoints[building->unitType];
    // A negative value is raised to 0 before the conversion; as an unsigned number it would be
    // huge and pass every threshold below.
    const uint32_t hp = uint32_t(std::max(building->hitPoints, 0));
    // Even states wait for a threshold and odd states start a stage. With a maximum of 1000 the
    // thresholds are 200, 400, 600 and 800, and each must be exceeded. Only one step is taken per
    // call, so a building already at full hit points still needs seven calls to play all its
    // stages and end.
    switch (building->orderState) {
        case 0:
            if (hp > maximum / 5)
                building->orderState = 1;
            return;
        case 1:
            RunUnitAnimation(building, kAnimStageOne, true);
            building->orderState = 2;
            return;
        case 2:
            // The product is formed in 64 bits, so a large maximum cannot overflow before the
            // division.
            if (hp > uint32_t(uint64_t(maximum) * 2 / 5))
                building->orderState = 3;
            return;
        case 3:
            RunUnitAnimation(building, kAnimStageTwo, true);
            building->orderState = 4;
            return;
        case 4:
            if (hp > uint32_t(uint64_t(maximum) * 3 / 5))
                building->orderState = 5;
            return;
        case 5:
            CallService(&UnitServices::replaceUnitImage, building, false);
            RunUnitAnimation(building, kAnimWork, true);
            building->orderState = 6;
            return;
        default:
            if (hp > uint32_t(uint64_t(maximum) * 4 / 5))
                IssueImmediateOrder(building, kOrderNothing);
            return;
    }
}

void OrderLeaveConstruction(CUnit* worker) {
    // Reverses LiftWorker: the type's own elevation and the ground pathing flag come back, and
    // only then is the unit's collision restored.
    SetSpriteElevation(worker->sprite, UnitTypeElevation[worker->unitType]);
    worker->statusFlags |= kUnitGroundPathing;
    RestoreUnitCollision(worker);
}
