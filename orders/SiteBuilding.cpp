// Orders 25, 31, 48, 70 and 174.
#include "orders/SiteBuilding.h"

#include "kavel/core/KHooks.h"
#include "objects/SoundHooks.h"
#include "orders/ProductionQueue.h"
#include "orders/Training.h"
#include "orders/WorkerConstruction.h"
#include "state/MatchShared.h"

#include <algorithm>

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "pathing/UnitFinder.h"
#include "state/Terrain.h"

namespace {

// Runs workers that put up a building without staying to work on it, and the building that then
// grows by itself. One worker queues a walk and a morph, walks to a point just above the site, has
// the site checked and steps onto it for the morph. The other stops within reach, pays, creates
// the building and gives it an order of its own. The handlers advance by orderState over repeated
// calls. The building's type waits in the training queue and the site in orderTarget.
constexpr uint16_t kTypeGasBuilding = 149;
constexpr uint16_t kTypeGeyser = 188;
constexpr int32_t kSiteRise = 7;
constexpr int32_t kGeyserReach = 32;
constexpr int32_t kSiteReach = 128;
constexpr int8_t kRaisedShadowOffset = 7;
constexpr uint32_t kSoundSiteRefusedFirst = 144;

// States of order 70.
enum : uint8_t { kWalkStart = 0, kWalkToSite = 1, kWalkOntoSite = 2 };
// States of order 31.
enum : uint8_t { kPlaceWalk = 0, kPlaceApproach = 1, kPlaceArrived = 2, kPlaceLeave = 3 };
// States of order 48.
enum : uint8_t { kRiseGrowing = 0, kRiseFirstStage = 1, kRiseSecondStage = 2, kRiseLastStage = 3 };

constexpr uint16_t kTypeWideReachBuilding = 157; // the third race's gas building
constexpr int32_t kPlaceReach = 70;
constexpr int32_t kWidePlaceReach = 88;
constexpr uint32_t kSoundBuildingPlaced = 528;
constexpr uint32_t kSoundBuildingRises = 529;
constexpr uint32_t kSoundEmergedCloak = 273;
constexpr uint8_t kAnimWorkerDone = 12;
constexpr uint8_t kAnimRiseFirst = 13;
constexpr uint8_t kAnimRiseLast = 21;
constexpr uint8_t kAnimDisabled = 24;
constexpr uint8_t kSignalStageDone = 0x1;
constexpr uint32_t kTypeAlwaysCloaked = 0x400000;
constexpr uint16_t kFastBuildFactor = 16;

// The slot is taken modulo the queue's length, so the read stays inside the array whatever the
// slot holds.
uint16_t FrontType(const CUnit* unit) {
    return unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots];
}

// Only the sprite's last image is looked at, and it counts just when it is drawn as a shadow.
// Callers must expect null.
CImage* ShadowImage(CUnit* unit) {
    CImage* last = unit->sprite ? unit->sprite->lastImage : nullptr;
    return last && last->drawFunction == kDrawShadow ? last : nullptr;
}

void RedrawSpriteImages(CUnit* unit) {
    if (!unit->sprite)
        return;
    for (CImage* image = unit->sprite->firstImage; image; image = image->next)
        image->imageFlags |= kImageRedraw;
}

// The leaving order goes in front of the queue, so it stands first when ArriveOnSite then finishes
// the current order.
void LeaveSiteFirst(CUnit* worker) {
    if (worker->sprite)
        SetSpriteShadowOffset(*worker->sprite, kRaisedShadowOffset);
    RedrawSpriteImages(worker);
    QueueOrderFront(kOrderLeaveConstruction, worker);
}

// The site cannot be built on or reached: the race's notice, and the
// morph waiting behind the walk is dropped.
void SiteRefused(CUnit* worker) {
    PlayLocalSoundAndText(worker->owner, 0, kSoundSiteRefusedFirst + GetUnitRace(worker));
    // Otherwise the worker would still have the morph next at the refused site. Only the head is
    // tested, so a morph further back stays queued.
    if (HeadQueuedOrder(worker) == kOrderWorkerMorphAtSite)
        RemoveOrder(worker->orderQueueHead, worker);
}

// The order point is the building's middle, while the placement test takes its top left tile. A
// box 128 wide around x 400 starts at 400 - 64 = 336, which is then divided by the tile size. A
// type outside the tables is refused before they are read.
bool SitePlacementGood(const CUnit* worker, uint16_t type) {
    if (type >= kUnitTypeCount)
        return false;
    const int32_t tileX = (worker->orderTarget.x - UnitTypePlacementBox[2 * type] / 2) / int32_t(kTilePixels);
    const int32_t tileY =
        (worker->orderTarget.y - UnitTypePlacementBox[2 * type + 1] / 2) / int32_t(kTilePixels);
    return CheckPlacement(worker, worker->owner, tileX, tileY, type, 0, false, true, false) == kPlacementOk;
}

// The gas building's worker climbs onto the vent once it stands within
// reach of the vent. The vent blocks the ground, so the walk ends beside its
// box: the reach is measured from the worker's box to the vent's, as unit
// distances are, and not to the vent's middle, which a worker coming from
// the side of a wide vent never nears.
void ClimbOntoGeyser(CUnit* worker) {
    const MapPoint site{worker->orderTarget.x, worker->orderTarget.y};
    const CUnit* geyser = FindUnitOfTypeInTile(site, kTypeGeyser);
    // Out of reach nothing changes: the state stays kWalkToSite and a later call tests again.
    if (!geyser || UnitBoxDistance(worker, geyser) > kGeyserReach)
        return;
    // The vent blocks the ground, so the worker gives up ground pathing and its sprite goes one
    // level above its type's elevation before the last move.
    worker->statusFlags &= ~kUnitGroundPathing;
    SetSpriteElevation(worker->sprite, uint8_t(UnitTypeElevation[worker->unitType] + 1));
    InsertBareOrderAfter(kOrderLeaveConstruction, nullptr, worker);
    InsertBareOrderAfter(UnitTypeIdleOrder[worker->unitType], nullptr, worker);
    if (MoveToPoint(worker, int16_t(site.x), int16_t(site.y))) {
        worker->orderState = kWalkOntoSite;
        worker->statusFlags |= kUnitUninterruptible;
    }
}

// Decides whether the worker may take the last step. The gas building branches off before the
// distance test, since its walk ends beside the vent. Other sites are refused when placement
// fails, the move target was replaced or the worker is not within 128 of the point.
void StepOntoSite(CUnit* worker) {
    const uint16_t type = FrontType(worker);
    const bool good = SitePlacementGood(worker, type);
    if (good && type == kTypeGasBuilding) {
        ClimbOntoGeyser(worker);
        return;
    }
    const int16_t x = worker->orderTarget.x, y = worker->orderTarget.y;
    if (!good || (worker->statusFlags & kUnitMoveTargetReplaced) ||
        !IsWithinDistance(*worker, x, y, kSiteReach)) {
        SiteRefused(worker);
        IssueImmediateOrder(worker, UnitTypeIdleOrder[worker->unitType]);
        return;
    }
    // A failed move is tried again on a later call, unless the worker is already uninterruptible
    // or in an action animation; then the state advances anyway.
    if (!MoveToPoint(worker, x, y) && !(worker->statusFlags & (kUnitUninterruptible | kUnitActionAnimation)))
        return;
    if (CImage* shadow = ShadowImage(worker))
        shadow->imageFlags |= kImageKeepMapY;
    worker->orderState = kWalkOntoSite;
    worker->statusFlags |= kUnitUninterruptible;
}

// With a replaced move target the site is refused; with the morph at the head the worker is set
// exactly on the order point; otherwise it leaves the site. SiteRefused must run before
// LeaveSiteFirst, which puts another order at the head and would hide the morph from its test.
void ArriveOnSite(CUnit* worker) {
    if (CImage* shadow = ShadowImage(worker)) {
        shadow->offsetY = 0;
        shadow->imageFlags = uint16_t((shadow->imageFlags & ~kImageKeepMapY) | kImageRedraw);
    }
    if (worker->statusFlags & kUnitMoveTargetReplaced) {
        SiteRefused(worker);
        LeaveSiteFirst(worker);
    } else if (HeadQueuedOrder(worker) == kOrderWorkerMorphAtSite) {
        SetUnitPosition(worker->orderTarget.x, worker, worker->orderTarget.y);
    } else {
        LeaveSiteFirst(worker);
    }
    CallService(&UnitServices::invalidateConsole);
    FinishOrder(worker);
}

void PlayAtUnit(uint32_t sound, CUnit* unit) {
    KCallHook(SoundHooksInUse(), &SoundHooks::playSoundAtUnit, sound, unit, 1u, 0u);
}

// Pays and places the building at the site; false when nothing was placed.
bool PlaceSelfRaisingBuilding(CUnit* worker, uint16_t type) {
    // Payment comes before creation, so a player who cannot pay gets no building. Both failures
    // end the order here, and the caller only has to leave the state alone.
    if (!PayForBuilding(worker)) {
        OrderDone(worker);
        return false;
    }
    CUnit* building = type == kTypeWideReachBuilding
                          ? PlaceGasBuildingOnGeyser(worker, type)
                          : CreateUnit(type, worker->orderTarget.x, worker->orderTarget.y, worker->owner);
    worker->trainQueue[worker->trainQueueSlot % kTrainQueueSlots] = kNoUnitType;
    if (!building) {
        ReportUnitError(worker->owner);
        OrderDone(worker);
        return false;
    }
    // Set so that the last state of OrderMorphToBuilding can see which building was placed.
    worker->orderTarget.unit = building;
    CallService(&UnitServices::aiAddToMakersTown, building, worker);
    IssueImmediateOrder(building, kOrderBuildingMorph);
    PlayAtUnit(kSoundBuildingPlaced, worker);
    return true;
}

// The building's construction frame: time, hit points and shields.
void RiseStep(CUnit* building) {
    StepBuildTimer(building);
    SetUnitHitPoints(building, SaturatingAdd(building->hitPoints, GetUnitTimerStep(building)));
    // Shields count in 256ths: a type with 100 is capped at 25,600. The sum is made in 64 bits, so
    // a step 16 times as large cannot overflow before the cap is applied.
    const uint32_t factor = (CheatFlags & kCheatFastBuild) ? kFastBuildFactor : 1;
    const int64_t shields = int64_t(building->shields) + int64_t(building->buildShieldStep) * factor;
    building->shields =
        int32_t(std::min<int64_t>(shields, int64_t(UnitTypeShields[building->unitType]) * 256));
}

} // namespace

void OrderMorphToBuilding(CUnit* worker) {
    if (worker->aiRecord)
        worker->statusFlags |= kUnitPassableToGatherers;
    const uint16_t type = FrontType(worker);
    const int32_t reach = type == kTypeWideReachBuilding ? kWidePlaceReach : kPlaceReach;
    const int16_t x = worker->orderTarget.x, y = worker->orderTarget.y;
    switch (worker->orderState) {
        case kPlaceWalk:
            if (MoveToPoint(worker, x, y))
                worker->orderState = kPlaceApproach;
            return;
        case kPlaceApproach:
            if (IsWithinDistance(*worker, x, y, reach)) {
                StopMovingNow(worker);
                worker->orderState = kPlaceArrived;
            } else if (IsAtMoveTarget(worker)) {
                MoveToPoint(worker, x, y);
            }
            return;
        case kPlaceArrived:
            if (worker->currentSpeed != 0)
                return;
            // The worker may have slid while braking, so the reach is measured again at a
            // standstill; if it is outside, it approaches once more.
            if (!IsWithinDistance(*worker, x, y, reach)) {
                worker->orderState = kPlaceApproach;
                return;
            }
            if (PlaceSelfRaisingBuilding(worker, type))
                worker->orderState = kPlaceLeave;
            return;
        default: {
            const CUnit* building = worker->orderTarget.unit;
            // Only a worker with nothing queued waits at the gas building; queued orders come
            // first.
            if (building && building->unitType == kTypeWideReachBuilding && !worker->orderQueueHead)
                IssueOrderTargetingUnit(worker->orderTarget.unit, worker, kOrderWaitAtGasBuilding);
            else
                OrderDone(worker);
            RunUnitAnimation(worker, kAnimWorkerDone, true);
            return;
        }
    }
}

// Time, hit points and shields advance while growing and in the last stage. The two stages between
// return early and leave them as they are, waiting only for the animation's signal.
void OrderBuildingMorph(CUnit* building) {
    switch (building->orderState) {
        case kRiseGrowing:
            if (building->remainingBuildTime == 0) {
                RunUnitAnimation(building, kAnimRiseFirst, true);
                PlayAtUnit(kSoundBuildingRises, building);
                building->orderState = kRiseFirstStage;
            }
            break;
        case kRiseFirstStage:
            if (TakeOrderSignal(building, kSignalStageDone))
                building->orderState = kRiseSecondStage;
            return;
        case kRiseSecondStage:
            if (TakeOrderSignal(building, kSignalStageDone)) {
                RunUnitAnimation(building, kAnimRiseLast, true);
                building->orderState = kRiseLastStage;
            }
            return;
        default:
            if (!TakeOrderSignal(building, kSignalStageDone))
                break;
            // The unit's state is set up before it joins the game, and its collisions are marked
            // after that. This call still ends with a RiseStep.
            InitNewUnitState(building);
            AddUnitToGame(building);
            CallSpatialHook(&UnitSpatialHooks::markUnitCollisions, building);
            if (IsUnitDisabled(building))
                RunUnitAnimation(building, kAnimDisabled, false);
            break;
    }
    RiseStep(building);
}

// Needs the signal twice: the first starts the last rise animation, the second cloaks the unit if
// its type calls for it and ends the order.
void OrderEmerge(CUnit* unit) {
    if (!TakeOrderSignal(unit, kSignalStageDone))
        return;
    if (unit->orderState == 0) {
        RunUnitAnimation(unit, kAnimRiseLast, true);
        unit->orderState = 1;
        return;
    }
    if (UnitTypeFlags[unit->unitType] & kTypeAlwaysCloaked)
        CallService(&UnitServices::cloakUnit, unit, uint16_t(kSoundEmergedCloak));
    FinishOrder(unit);
}

// Queues the walk, starts it, and only then puts the morph behind it. The dying order is tested
// again after BeginNextOrder, because the worker's order may have changed there.
void OrderBeginBuild(CUnit* worker) {
    worker->orderFlags |= 0x1;
    if (worker->orderId == kOrderDie)
        return;
    QueueOrder(true, worker, kOrderWorkerBuild, {worker->orderTarget.x, worker->orderTarget.y}, nullptr,
               kNoUnitType);
    BeginNextOrder(worker);
    if (worker->orderId == kOrderDie)
        return;
    // Morphs already at the tail are dropped first, so that repeated requests do not pile up.
    while (TailQueuedOrder(worker) == kOrderWorkerMorphAtSite)
        RemoveOrder(worker->orderQueueTail, worker);
    InsertOrderAfterAtPoint(kOrderWorkerMorphAtSite, nullptr, worker, worker->orderTarget.x,
                            worker->orderTarget.y);
}

void OrderWorkerBuild(CUnit* worker) {
    if (worker->aiRecord)
        worker->statusFlags |= kUnitPassableToGatherers;
    switch (worker->orderState) {
        case kWalkStart: {
            // A site at y 200 is approached at 193, and StepOntoSite covers the last 7 pixels.
            // While no move target can be set, the state stays and the next call tries again.
            const int16_t x = worker->orderTarget.x, y = int16_t(worker->orderTarget.y - kSiteRise);
            if (SetMoveTarget(x, y, worker)) {
                SetNextWaypoint(worker, x, y);
                worker->orderState = kWalkToSite;
            }
            return;
        }
        case kWalkToSite:
            if (IsAtMoveTarget(worker))
                StepOntoSite(worker);
            return;
        default:
            if (IsAtMoveTarget(worker))
                ArriveOnSite(worker);
            return;
    }
}
