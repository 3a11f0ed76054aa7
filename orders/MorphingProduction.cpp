// Orders 26, 41, 42, 43, 45 and 46, the hatching of twins and the cancel of
// a second-race building still growing.
#include "orders/MorphingProduction.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KHooks.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/ImageGraphics.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/Research.h"
#include "orders/StatusEffects.h"
#include "orders/Training.h"
#include "orders/UnitTypeChange.h"
#include "orders/WorkerConstruction.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstring>

namespace {

MorphingHooks gHooks;

constexpr uint16_t kTypeLarva = 35;
constexpr uint16_t kTypeEgg = 36;
constexpr uint16_t kTypeCocoonAMaker = 43;
constexpr uint16_t kTypeCocoonA = 59;
constexpr uint16_t kTypeCocoonBMaker = 38;
constexpr uint16_t kTypeCocoonB = 97;
constexpr uint16_t kTypeMorphWorker = 41;
constexpr uint16_t kTypeMorphWorkerB = 42;
constexpr uint16_t kTypeGasBuilding = 149;
constexpr uint16_t kTypeLinkedBuilding = 134;
constexpr uint16_t kTypeTwinFacing144 = 37;
constexpr uint16_t kTypeTwinFacing16 = 47;
constexpr uint16_t kImageGasConstruction = 345;
constexpr uint16_t kSpriteAbandonedSite = 182;
constexpr uint32_t kSoundMorphUndone = 4;
constexpr uint16_t kTextCannotBuildHere = 856;
constexpr uint32_t kSoundCannotBuildFirst = 162;
constexpr uint32_t kTypeTwoFromOneEgg = 0x400;
constexpr uint8_t kColumn10RaisedHatch = 193;
constexpr int32_t kRaisedHatchPixels = 7;
constexpr int32_t kAirborneHatchPixels = 42;
constexpr uint32_t kTwinOverlayTable = 3;

constexpr uint16_t kButtonSetNone = 228;
constexpr uint16_t kButtonSetGrowing = 233;
constexpr uint16_t kButtonSetGrowingWithRally = 234;
constexpr uint16_t kButtonSetMorphing = 236;

constexpr uint8_t kAnimMorphFirst = 13;
constexpr uint8_t kAnimMorphSecond = 14;
constexpr uint8_t kAnimMorphLast = 15;
constexpr uint8_t kSignalMorphDone = 0x4;
constexpr int8_t kRaisedShadowOffset = 7;

// States of order 42.
enum : uint8_t { kMorphBegin = 0, kMorphGrowing = 1, kMorphHatching = 2 };
// States of order 45.
enum : uint8_t {
    // Waiting states alternate with states that last one call and start the next animation: 0, 2
    // and 4 watch the remaining time, 1, 3 and 5 act, and 6 waits for the last animation's signal.
    kGrowQuarter = 0,
    kGrowFirstStage = 1,
    kGrowHalf = 2,
    kGrowSecondStage = 3,
    kGrowEnd = 4,
    kGrowLastStage = 5,
    kGrowWaitSignal = 6,
};

// The remainder keeps the index inside the queue whatever slot number is stored.
uint32_t FrontSlot(const CUnit* unit) {
    return unit->trainQueueSlot % kTrainQueueSlots;
}

uint16_t FrontType(const CUnit* unit) {
    return unit->trainQueue[FrontSlot(unit)];
}

void SetFrontType(CUnit* unit, uint16_t type) {
    unit->trainQueue[FrontSlot(unit)] = type;
}

uint8_t IdleOrderOf(const CUnit* unit) {
    return UnitTypeIdleOrder[unit->unitType];
}

// The command card shows the set only while the unit works, or for
// buildings, or when the set is the empty one.
void SetButtonSetIfActive(CUnit* unit, uint16_t buttonSet) {
    if (!IsUnitDisabled(unit) || (UnitTypeFlags[unit->unitType] & kTypeBuilding) ||
        buttonSet == kButtonSetNone)
        unit->buttonSet = buttonSet;
}

void RedrawSpriteImages(CUnit* unit) {
    if (!unit->sprite)
        return;
    for (CImage* image = unit->sprite->firstImage; image; image = image->next)
        image->imageFlags |= kImageRedraw;
}

// The worker's shadow drops back under a worker that stands on the ground.
void LowerShadow(CUnit* unit) {
    if (unit->sprite)
        SetSpriteShadowOffset(*unit->sprite, kRaisedShadowOffset);
}

void PlayAtUnit(uint32_t sound, CUnit* unit) {
    KCallHook(SoundHooksInUse(), &SoundHooks::playSoundAtUnit, sound, unit, 1u, 0u);
}

void ReadySound(CUnit* unit) {
    KCallHook(SoundHooksInUse(), &SoundHooks::unitReadySound, unit);
}

void FinishedNotice(CUnit* unit) {
    KCallHook(SoundHooksInUse(), &SoundHooks::unitFinishedNotice, unit);
}

void CannotBuildHere(const CUnit* unit) {
    // The sounds lie in a row by race: race 0 plays 162, race 2 plays 164.
    PlayLocalSoundAndText(unit->owner, kTextCannotBuildHere, kSoundCannotBuildFirst + GetUnitRace(unit));
}

// Keeps the type's cost as the owner's pending cost and checks supply, then
// minerals, then gas, each with its message for the local player.
bool CheckMorphCost(uint8_t owner, uint16_t type) {
    // Nothing is spent here. CheckResources is given just the owner and works from the pending
    // cost, so the cost has to be stored first, and the caller must call SpendPendingCost before
    // another check for this owner replaces it.
    PendingCost[owner].minerals = UnitTypeMineralCost[type];
    PendingCost[owner].gas = UnitTypeGasCost[type];
    return CheckSupplyForUnit(owner, type, true) && CheckResources(true, owner);
}

// The timing of a morph by its remaining build time: one frame (16 under
// the fast-build cheat) and, for a building a worker became, its hit points.
void MorphTimingStep(CUnit* unit, bool upgrade) {
    // An upgrading building keeps its hit points while it grows and gets the difference at the end
    // of OrderMorphProgress. For a new building the saturating addition keeps the value from
    // wrapping.
    StepBuildTimer(unit);
    if (!upgrade)
        SetUnitHitPoints(unit, SaturatingAdd(unit->hitPoints, GetUnitTimerStep(unit)));
}

// The completed flag tells whether the unit is in the counts, so a second call subtracts nothing.
// It must run before ChangeUnitType, while the unit still has the type it was counted under.
void TakeOutOfCompletedCounts(CUnit* unit) {
    if (unit->statusFlags & kUnitCompleted)
        AdjustCompletedCounts(-1, unit, false);
    unit->statusFlags &= ~kUnitCompleted;
}

void CompleteUnit(CUnit* unit) {
    InitNewUnitState(unit);
    AddUnitToGame(unit);
}

// The type a building grows into: an upgrade morph's queued type, else its own.
uint16_t GrowTargetType(const CUnit* unit) {
    // StartMorphedBuilding empties the front slot, so a building made from a worker falls through
    // to its own type here.
    const uint16_t front = FrontType(unit);
    return IsMorphBuildingType(front) ? front : unit->unitType;
}

// The first two points of the twin overlay of the primary image's current
// frame, when the frame has both.
bool TwinOverlayPoints(const CSprite& sprite, OverlayPoint& first, OverlayPoint& second) {
    // The points are left unset on false, so the caller must supply its own.
    const CImage* image = sprite.primaryImage;
    if (!image || image->imageType >= kImageTypeCount)
        return false;
    const OverlayFile* file = OverlayTables[kTwinOverlayTable][image->imageType];
    if (!file)
        return false;
    KByteReader r(file->bytes, file->size);
    uint32_t entries = 0;
    // After 8 bytes come 4-byte offsets, one for each frame: the offset of frame 3 is at 8 + 12 =
    // 20. It leads to four signed bytes, the x and y of the first point and then of the second.
    r.Seek(8 + 4 * size_t(image->frameIndex));
    r.ReadU32(entries);
    r.Seek(entries);
    int8_t points[4] = {};
    for (int8_t& value : points) {
        uint8_t byte = 0;
        r.ReadU8(byte);
        value = int8_t(byte);
    }
    // Failed seeks and reads are caught here in one place, before the values are used. A point
    // counts as empty only when both its coordinates hold the empty mark.
    if (!r.Ok() || (points[0] == kOverlayEmpty && points[1] == kOverlayEmpty) ||
        (points[2] == kOverlayEmpty && points[3] == kOverlayEmpty))
        return false;
    // A mirrored image needs its points mirrored too: x 12 becomes -12, while y stays.
    const bool flipped = image->imageFlags & kImageFlipped;
    first = {int8_t(flipped ? -points[0] : points[0]), points[1]};
    second = {int8_t(flipped ? -points[2] : points[2]), points[3]};
    return true;
}

MapPoint OffsetPoint(const CUnit* unit, OverlayPoint offset) {
    return ClampUnitPosition(unit->unitType,
                             {SpriteX(*unit) + int32_t(offset.x), SpriteY(*unit) + int32_t(offset.y)});
}

// A hatched unit stands a little higher than its egg did.
void RaiseHatchedUnit(CUnit* unit) {
    // The raised type column is tested first, so an airborne unit with that value rises 7 pixels
    // and not 42.
    int32_t rise = 0;
    if (UnitTypeColumn10[unit->unitType] == kColumn10RaisedHatch)
        rise = kRaisedHatchPixels;
    else if (unit->statusFlags & kUnitAirborne)
        rise = kAirborneHatchPixels;
    if (rise == 0)
        return;
    const MapPoint now{SpriteX(*unit), SpriteY(*unit)};
    // Up is towards smaller y. A unit at y 300 that rises 42 goes to 258; near the map's edge the
    // clamp may shorten the rise or leave nothing of it, and then the unit is not moved.
    const MapPoint raised = ClampUnitPosition(unit->unitType, {now.x, now.y - rise});
    if (raised.x != now.x || raised.y != now.y)
        SetUnitPosition(raised.x, unit, raised.y);
}

void LeaveSite(CUnit* worker, bool front) {
    RedrawSpriteImages(worker);
    if (front)
        QueueOrderFront(kOrderLeaveConstruction, worker);
    else
        InsertBareOrderBefore(kOrderLeaveConstruction, worker->orderQueueHead, worker);
    // The leaving order must be queued before this call, which goes on to the next order in the
    // queue.
    FinishOrder(worker);
}

int32_t PlacementTile(int32_t centre, int32_t size) {
    // Turns a centre into the tile of the box's left or top edge. With 32-pixel tiles, a box 96
    // wide centred at 336 begins at 288, which is tile 9.
    return (centre - size / 2) / int32_t(kTilePixels);
}

uint8_t PlacementAt(const CUnit* builder, uint16_t type, int32_t x, int32_t y) {
    // The table holds width and height in turn for each type, hence the indices 2 * type and 2 *
    // type + 1.
    return CheckPlacement(builder, builder->owner, PlacementTile(x, UnitTypePlacementBox[2 * type]),
                          PlacementTile(y, UnitTypePlacementBox[2 * type + 1]), type, 0, false, true, false);
}

void LetCreepRecede(CUnit* unit) {
    // This goes to the cancelCreepRecede service and is used for buildings that begin or finish
    // growing. The opposite request, queueCreepRecede, is made in RevertMorphedBuilding.
    CallService(&UnitServices::cancelCreepRecede, unit);
}

} // namespace

MorphingHooks SetMorphingHooks(const MorphingHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const MorphingHooks& MorphingHooksInUse() {
    return gHooks;
}

uint16_t MorphShellType(uint16_t makerType) {
    // A type that is not a maker gives kNoUnitType, on which OrderUnitMorph does nothing.
    switch (makerType) {
        case kTypeLarva:
            return kTypeEgg;
        case kTypeCocoonBMaker:
            return kTypeCocoonB;
        case kTypeCocoonAMaker:
            return kTypeCocoonA;
        default:
            return kNoUnitType;
    }
}

// The unit first becomes a shell, stays one for the build time of the queued type, plays the
// hatching animation and then becomes that type. The front slot of the train queue holds the type
// all the while, so it must not be emptied before the final change.
void OrderUnitMorph(CUnit* unit) {
    switch (unit->orderState) {
        case kMorphBegin: {
            const uint16_t shell = MorphShellType(unit->unitType);
            if (shell == kNoUnitType)
                return;
            const uint16_t queued = FrontType(unit);
            // Only supply is tested; this order charges no minerals or gas. A bad type or too
            // little supply clears the queue and sends the unit back to idle.
            if (queued >= kUnitTypeCount || !CheckSupplyForUnit(unit->owner, queued, true)) {
                ClearTrainQueue(unit);
                IssueImmediateOrder(unit, IdleOrderOf(unit));
                return;
            }
            // The unit leaves the counts under its old type. If the change below fails, the state
            // stays at kMorphBegin, and the cleared flag keeps the next try from subtracting
            // again.
            TakeOutOfCompletedCounts(unit);
            if (!ChangeUnitType(unit, shell))
                return;
            SetButtonSetIfActive(unit, shell);
            // The time is that of the unit inside, not of the shell.
            unit->remainingBuildTime = UnitTypeBuildTime[queued];
            unit->orderState = kMorphGrowing;
            return;
        }
        case kMorphGrowing:
            if (unit->remainingBuildTime == 0) {
                RunUnitAnimation(unit, kAnimMorphFirst, true);
                unit->orderState = kMorphHatching;
                return;
            }
            StepBuildTimer(unit);
            return;
        default:
            break;
    }
    // Only the hatching state comes this far, and it waits for the animation to signal.
    if (!TakeOrderSignal(unit, kSignalMorphDone))
        return;
    const uint16_t queued = FrontType(unit);
    // The shell's type is saved because ChangeUnitType overwrites it, and the rally decision at
    // the end needs it.
    const uint16_t shell = unit->unitType;
    if (queued >= kUnitTypeCount || !ChangeUnitType(unit, queued))
        return;
    // The two worker types are handed to the computer player here, and OrderFinishHatch leaves
    // them out for that reason.
    if (queued == kTypeMorphWorker || queued == kTypeMorphWorkerB)
        CallService(&UnitServices::aiTakeNewUnit, unit, unit);
    ReadySound(unit);
    SetFrontType(unit, kNoUnitType);
    // A type with a construction image still has a hatching animation to play, so its completion
    // is left to OrderFinishHatch. The others are completed at once.
    if (UnitTypeConstructionImage[queued] != 0) {
        CallService(&UnitServices::replaceUnitImage, unit, true);
        RunUnitAnimation(unit, kAnimMorphFirst, true);
        IssueImmediateOrder(unit, kOrderFinishHatch);
        return;
    }
    CompleteUnit(unit);
    // Just the egg sends its unit to a rally point, found through the linked unit; those from the
    // cocoons stay where they are.
    if (shell == kTypeEgg)
        SendToRally(unit, unit->linkedUnit);
}

// Ends a hatching begun in OrderUnitMorph once the animation signals: a twin is made if the type
// has one, then the normal image comes back and the unit is completed.
void OrderFinishHatch(CUnit* unit) {
    if (!TakeOrderSignal(unit, kSignalMorphDone))
        return;
    const bool twins = UnitTypeFlags[unit->unitType] & kTypeTwoFromOneEgg;
    CUnit* second = twins ? HatchSecondUnit(unit) : nullptr;
    if (second)
        CallService(&UnitServices::aiTakeNewUnit, second, unit);
    if (unit->unitType != kTypeMorphWorker && unit->unitType != kTypeMorphWorkerB)
        CallService(&UnitServices::aiTakeNewUnit, unit, unit);
    CallService(&UnitServices::replaceUnitImage, unit, false);
    CompleteUnit(unit);
    // Twins have been placed by their overlay points, so they are not raised, even when the second
    // could not be created.
    if (!twins && unit->previousType != kTypeCocoonA)
        RaiseHatchedUnit(unit);
    if (unit->previousType != kTypeCocoonB && unit->previousType != kTypeCocoonA) {
        SendToRally(unit, unit->linkedUnit);
        // The second twin uses the first one's linked unit, since its own link is not set here.
        if (second)
            SendToRally(second, unit->linkedUnit);
    }
    FinishOrder(unit);
}

CUnit* HatchSecondUnit(CUnit* unit) {
    OverlayPoint first, second;
    // Without usable points both twins stand at the unit's own position.
    if (!unit->sprite || !TwinOverlayPoints(*unit->sprite, first, second))
        first = second = {};
    // Both points are worked out before the first twin is moved; otherwise the second offset would
    // be counted from the new position.
    const MapPoint one = OffsetPoint(unit, first), two = OffsetPoint(unit, second);
    SetUnitPosition(one.x, unit, one.y);
    CUnit* twin = CreateUnit(unit->unitType, int16_t(two.x), int16_t(two.y), unit->owner);
    // On failure the first twin stays at its new point and hatches alone.
    if (!twin) {
        ReportUnitError(unit->owner);
        return nullptr;
    }
    const uint8_t facing = unit->unitType == kTypeTwinFacing144  ? 144
                           : unit->unitType == kTypeTwinFacing16 ? 16
                                                                 : 0;
    SetFacingDirection(*twin, facing);
    CompleteUnit(twin);
    // The life timer and the seven status timers after it.
    twin->lifeTimer = unit->lifeTimer;
    twin->absorbAmount = unit->absorbAmount;
    twin->absorbTimer = unit->absorbTimer;
    twin->speedBoostTimer = unit->speedBoostTimer;
    twin->slowTimer = unit->slowTimer;
    twin->disableTimer = unit->disableTimer;
    twin->effectTimer = unit->effectTimer;
    twin->freezeTimer = unit->freezeTimer;
    twin->effectTimer2 = unit->effectTimer2;
    twin->effectTimer3 = unit->effectTimer3;
    twin->effectSource = unit->effectSource;
    twin->effectPlayer = unit->effectPlayer;
    // The effects and the speed are refreshed after the timers are copied, so that they match the
    // new values.
    ReapplyStatusEffects(twin);
    UpdateUnitSpeed(twin);
    // When the local player has the first twin selected, the second joins the selection.
    if (unit->owner == LocalPlayerId && unit->sprite && (unit->sprite->spriteFlags & kSpriteSelected))
        KCallHook(gHooks, &MorphingHooks::addToLocalSelection, twin);
    return twin;
}

// Starts the upgrade of a building to the type in its front slot, which stays there because
// OrderMorphProgress reads its target from it on each call. The owner index is checked because it
// is used for the cost tables.
void OrderMorphBuilding(CUnit* building) {
    const uint16_t type = FrontType(building);
    if (type >= kUnitTypeCount || building->owner >= kPlayerCount) {
        OrderDone(building);
        return;
    }
    if (!CheckMorphCost(building->owner, type)) {
        // Up to here nothing has been spent or changed, so a refused upgrade only needs the idle
        // order.
        QueueOrder(false, building, IdleOrderOf(building), {}, nullptr, kNoUnitType);
        return;
    }
    SpendPendingCost(building->owner);
    // The flag is cleared without touching the counts, so the building is still counted under its
    // old type. OrderMorphProgress and CancelBuildingMorph settle this when the upgrade ends.
    building->statusFlags &= ~kUnitCompleted;
    SetButtonSetIfActive(building, kButtonSetMorphing);
    CallService(&UnitServices::replaceUnitImage, building, true);
    building->remainingBuildTime = UnitTypeBuildTime[type];
    IssueImmediateOrder(building, kOrderMorphProgress);
    RunUnitAnimation(building, kAnimMorphFirst, true);
    CallService(&UnitServices::invalidateConsole);
}

// Serves both upgrades and buildings made from workers. States below the last one end at the
// timing step at the bottom, while the last one returns without it.
void OrderMorphProgress(CUnit* unit) {
    const uint16_t target = GrowTargetType(unit);
    const bool upgrade = target != unit->unitType;
    const uint32_t buildTime = UnitTypeBuildTime[target];
    const uint32_t left = unit->remainingBuildTime;
    switch (unit->orderState) {
        case kGrowQuarter:
            // With a build time of 1200 the first stage begins once fewer than 900 frames are
            // left, the second once fewer than 600 are.
            if (left < 3 * buildTime / 4)
                unit->orderState = kGrowFirstStage;
            break;
        case kGrowFirstStage:
            // The extra image added by MorphWorkerIntoGasBuilding is taken off when the first
            // growing stage starts.
            if (unit->unitType == kTypeGasBuilding && unit->sprite)
                if (CImage* image =
                        FindImageInRange(*unit->sprite, kImageGasConstruction, kImageGasConstruction))
                    FreePreviewImage(image);
            RunUnitAnimation(unit, kAnimMorphFirst, true);
            unit->orderState = kGrowHalf;
            break;
        case kGrowHalf:
            if (left < buildTime / 2)
                unit->orderState = kGrowSecondStage;
            break;
        case kGrowSecondStage:
            RunUnitAnimation(unit, kAnimMorphSecond, true);
            unit->orderState = kGrowEnd;
            break;
        case kGrowEnd:
            if (left == 0)
                unit->orderState = kGrowLastStage;
            break;
        case kGrowLastStage:
            RunUnitAnimation(unit, kAnimMorphLast, true);
            unit->orderState = kGrowWaitSignal;
            FinishedNotice(unit);
            break;
        default: {
            if (!TakeOrderSignal(unit, kSignalMorphDone))
                return;
            if (upgrade) {
                // Hit points and old maximum are read before the type changes, as both depend on
                // the old type.
                const int32_t kept = unit->hitPoints;
                const int64_t oldMax = UnitTypeHitPoints[unit->unitType];
                // OrderMorphBuilding cleared this flag but left the counts alone. Setting it again
                // makes the helper subtract the old type, before CompleteUnit enters the new one.
                unit->statusFlags |= kUnitCompleted;
                TakeOutOfCompletedCounts(unit);
                if (!ChangeUnitType(unit, target))
                    return;
                // The damage taken is carried over: 300 of 400 points becomes 400 of 500. The sum
                // is made in 64 bits so it cannot overflow, and the lower bound of 256, one whole
                // point, keeps a badly damaged building alive.
                const int64_t grown = int64_t(kept) + int64_t(UnitTypeHitPoints[target]) - oldMax;
                unit->hitPoints = int32_t(std::clamp<int64_t>(grown, 256, INT32_MAX));
                unit->remainingBuildTime = 0;
            }
            // A building made from a worker comes here directly, since MorphWorkerIntoBuilding
            // took the worker out of the counts long before.
            CompleteUnit(unit);
            LetCreepRecede(unit);
            RunUnitAnimation(unit, kAnimMorphLast, true);
            CallService(&UnitServices::spreadCreepAroundBuilding, unit);
            return;
        }
    }
    MorphTimingStep(unit, upgrade);
}

// The tests run from position over placement to cost, and payment comes after all of them, so a
// worker sent away by one of these tests has paid nothing.
void OrderWorkerMorphAtSite(CUnit* worker) {
    const uint16_t type = FrontType(worker);
    const int32_t x = worker->orderTarget.x, y = worker->orderTarget.y;
    // The worker must stand on the exact pixel of the order's point, not just near it.
    if (SpriteX(*worker) != x || SpriteY(*worker) != y || type >= kUnitTypeCount) {
        LowerShadow(worker);
        LeaveSite(worker, false);
        return;
    }
    if (PlacementAt(worker, type, x, y) != kPlacementOk) {
        CannotBuildHere(worker);
        LowerShadow(worker);
        LeaveSite(worker, true);
        return;
    }
    if (!CheckMorphCost(worker->owner, type)) {
        LowerShadow(worker);
        LeaveSite(worker, true);
        return;
    }
    SpendPendingCost(worker->owner);
    // Whatever the worker holds is released before it turns into a building or is removed.
    CUnit* held = GetWorkerTarget(worker);
    if (held)
        CallService(&UnitServices::releaseHeldUnit, worker);
    if (type == kTypeGasBuilding)
        MorphWorkerIntoGasBuilding(worker);
    else
        MorphWorkerIntoBuilding(worker, type);
}

void MorphWorkerIntoBuilding(CUnit* worker, uint16_t type) {
    // The count must go down while the unit is still a worker.
    TakeOutOfCompletedCounts(worker);
    if (!ChangeUnitType(worker, type))
        return;
    // The computer player's worker is now a building of the town it worked for.
    if (worker->aiRecord)
        CallService(&UnitServices::aiAddToMakersTown, worker, worker);
    StartMorphedBuilding(worker);
}

// Here the building is a new unit on the geyser and the worker is removed, unlike in
// MorphWorkerIntoBuilding, where the worker itself changes type. RevertMorphedBuilding therefore
// has to create a new worker for this type.
void MorphWorkerIntoGasBuilding(CUnit* worker) {
    CUnit* building = PlaceGasBuildingOnGeyser(worker, kTypeGasBuilding);
    if (!building) {
        LowerShadow(worker);
        // The way out starts 7 pixels above the worker's present position.
        SetNextWaypoint(worker, int16_t(SpriteX(*worker)), int16_t(SpriteY(*worker) - kRaisedShadowOffset));
        InsertBareOrderBefore(kOrderLeaveConstruction, worker->orderQueueHead, worker);
        FinishOrder(worker);
        return;
    }
    // The worker is passed as the maker, so this has to come before it is killed.
    CallService(&UnitServices::aiAddToMakersTown, building, worker);
    // The worker is used up in the building: it leaves without a death count.
    worker->orderFlags |= 0x4;
    KillUnit(worker);
    StartMorphedBuilding(building);
    // Added after StartMorphedBuilding has replaced the building's image, and removed again in
    // OrderMorphProgress when the first stage begins.
    if (building->sprite)
        SpriteAddImageAfterPrimary(*building->sprite, kImageGasConstruction, 0, 0, 0);
}

void StartMorphedBuilding(CUnit* building) {
    LetCreepRecede(building);
    SetButtonSetIfActive(building, HasRallyPoint(building) ? kButtonSetGrowingWithRally : kButtonSetGrowing);
    CallService(&UnitServices::replaceUnitImage, building, true);
    // Growth starts at a tenth: a maximum of 400 points is 102400 in 1/256 points, so the building
    // begins with 10240, or 40 points. MorphTimingStep adds the rest bit by bit.
    building->hitPoints = int32_t(UnitTypeHitPoints[building->unitType] / 10);
    building->buildHitPointStep = UnitTypeBuildHitPointStep(building->unitType);
    IssueImmediateOrder(building, kOrderMorphProgress);
    // The slot still holds the building's own type from the worker's order. Emptied, it makes
    // OrderMorphProgress treat this as a new building and not as an upgrade.
    SetFrontType(building, kNoUnitType);
}

// The placing unit is not used up: it creates the second building, is linked with it and ends its
// order. No cost is checked or charged here.
void OrderPlaceLinkedBuilding(CUnit* unit) {
    const int32_t x = unit->orderTarget.x, y = unit->orderTarget.y;
    if (PlacementAt(unit, kTypeLinkedBuilding, x, y) != kPlacementOk) {
        CannotBuildHere(unit);
        OrderDone(unit);
        return;
    }
    CUnit* linked = CreateUnit(kTypeLinkedBuilding, int16_t(x), int16_t(y), unit->owner);
    if (!linked) {
        ReportUnitError(unit->owner);
        OrderDone(unit);
        return;
    }
    CallService(&UnitServices::replaceUnitImage, linked, true);
    linked->hitPoints = int32_t(UnitTypeHitPoints[kTypeLinkedBuilding] / 10);
    IssueImmediateOrder(linked, kOrderMorphProgress);
    SetButtonSetIfActive(linked, kButtonSetNone);
    LetCreepRecede(linked);
    // The link is set on both sides, so either building can find the other.
    unit->linkedUnit = linked;
    linked->linkedUnit = unit;
    OrderDone(unit);
}

// Takes back an upgrade only; the building itself stays, with its old type and the hit points it
// has now.
void CancelBuildingMorph(CUnit* building) {
    const uint16_t type = FrontType(building);
    if (type < kUnitTypeCount)
        RefundUnitCostPartly(type, building->owner);
    SetFrontType(building, kNoUnitType);
    // The hit points are saved and put back because CompleteUnit sets up the unit's state afresh.
    const int32_t kept = building->hitPoints;
    // As at the end of OrderMorphProgress, the flag is set so that the helper subtracts the
    // building once before CompleteUnit enters it again.
    building->statusFlags |= kUnitCompleted;
    TakeOutOfCompletedCounts(building);
    CompleteUnit(building);
    building->hitPoints = kept;
    PlayAtUnit(kSoundMorphUndone, building);
    RunUnitAnimation(building, kAnimMorphLast, true);
}

void RevertMorphedBuilding(CUnit* building) {
    // A queued upgrade means the building was already finished before, so only the upgrade is
    // undone and no worker comes back.
    if (IsMorphBuildingType(FrontType(building))) {
        CancelBuildingMorph(building);
        return;
    }
    const uint8_t owner = building->owner;
    RefundUnitCostPartly(building->unitType, owner);
    // The worker is counted again when it comes back.
    ClassACounts.produced[owner] -= 1;
    ClassACounts.buildScore[owner] -= int32_t(UnitTypeBuildScore[kTypeMorphWorker]);
    // The stored value is in whole points and hit points are in 1/256: 40 becomes 10240.
    const int32_t workerHitPoints = int32_t(building->previousHitPoints) * 256;
    // The position is read first, as the building is killed or changed further down.
    const int16_t x = int16_t(SpriteX(*building)), y = int16_t(SpriteY(*building));
    if (building->unitType == kTypeGasBuilding) {
        // The original worker was killed when this building was placed, so a new one is created.
        // The building goes even if that fails.
        if (CUnit* worker = CreateUnit(kTypeMorphWorker, x, y, owner)) {
            if (CompleteUnitCreation(worker))
                worker->hitPoints = workerHitPoints;
        } else {
            ReportUnitError(owner);
        }
        KillUnit(building);
        return;
    }
    if (CThingy* site = CreateThingy(kSpriteAbandonedSite, x, y, owner);
        site && site->sprite && building->sprite) {
        // The remains are drawn one level above the building's sprite and are seen by the same
        // players.
        SetSpriteElevation(site->sprite, uint8_t(building->sprite->elevation + 1));
        SetSpriteVisibility(*site->sprite, building->sprite->visibility);
    }
    PlayAtUnit(kSoundMorphUndone, building);
    // The creep of the abandoned building recedes where it stood.
    CallService(&UnitServices::queueCreepRecede, building);
    // From here on the same unit is a worker again, so what concerned the building, such as its
    // creep and the remains, had to be done before.
    if (!ChangeUnitType(building, kTypeMorphWorker))
        return;
    CallService(&UnitServices::aiAdoptUnit, building);
    CompleteUnit(building);
    LowerShadow(building);
    RedrawSpriteImages(building);
    // The worker first leaves the site; the idle order queued next takes over afterwards.
    IssueImmediateOrder(building, kOrderLeaveConstruction);
    QueueOrder(false, building, IdleOrderOf(building), {}, nullptr, kNoUnitType);
    // Set last, so that neither the type change nor CompleteUnit can overwrite the worker's old
    // hit points.
    building->hitPoints = workerHitPoints;
}
