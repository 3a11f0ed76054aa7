// Unit creation, completion and removal, and the clearing of references to a
// unit that removal, hiding and detection rely on.
#include "objects/UnitCreate.h"
#include "state/OrderIds.h"

#include "objects/CFlingy.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "state/MatchShared.h"
#include "state/ScenarioHooks.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <initializer_list>

namespace {

// Orders, types, strings and sounds by number.
constexpr uint8_t kSecondaryNone = 23;
constexpr uint8_t kSecondaryBuildAddon = 37;
constexpr uint8_t kSecondaryBuild = 38;
constexpr uint8_t kSecondaryBuildAlt = 63;
constexpr uint8_t kNoPlayerDamage = 8;
constexpr uint16_t kButtonSetProducer = 232;
constexpr uint16_t kButtonSetPlain = 231;
constexpr uint16_t kTypeFullEnergy = 172;
constexpr uint16_t kNeutralResourceType = 188;
constexpr uint16_t kCloakSound = 273;
constexpr uint16_t kDecloakSound = 274;
constexpr uint16_t kResourceFullAmount = 5000;
constexpr uint16_t kMineralFieldAmount = 1500;
constexpr uint32_t kCreateCheckedAvailable = 0x2;
constexpr uint16_t kCreateFailedString = 18;
constexpr uint8_t kCreateFailedColour = 3;
constexpr uint8_t kGroundElevationLimit = 12;
constexpr uint8_t kPathingGround = 0x01;
constexpr uint8_t kAnimBuilt = 16;
constexpr uint32_t kRandomCreate = 14;
constexpr uint32_t kRandomRecordByte = 15;
constexpr uint32_t kRandomFacing = 36;
constexpr uint8_t kOverlayKindSubunit = 2;
constexpr uint8_t kUpgradeCarrying = 24;
constexpr uint8_t kOrderFlagHideOnDeath = 0x04;
constexpr uint32_t kExpansionOnlyAvailability = 0x200;

// typeData bytes and words by role (1-based, as the block is counted).
constexpr uint32_t kResearchTechByte = 9;
constexpr uint32_t kResearchUpgradeByte = 10;
constexpr uint32_t kHangarInsideCountByte = 9;
constexpr uint32_t kHangarOutsideCountByte = 10;
constexpr uint32_t kClearsTargetTilesByte = 12;
constexpr uint32_t kHangarOutsideByte = 13;
constexpr uint32_t kGathersByte = 15;
constexpr uint32_t kOriginXByte = 17; // word 5 as two u16
constexpr uint32_t kOriginYByte = 19;
constexpr uint32_t kResourceAmountByte = 17;

bool TypeIn(uint16_t type, std::initializer_list<uint16_t> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

uint32_t TypeFlags(uint16_t type) {
    return UnitTypeFlags[type];
}

bool IsBuildingType(uint16_t type) {
    return TypeFlags(type) & kTypeBuilding;
}

bool IsGroundedBuilding(const CUnit* unit) {
    return unit->statusFlags & kUnitGroundedBuilding;
}

bool IsCompleted(const CUnit* unit) {
    return unit->statusFlags & kUnitCompleted;
}

bool IsSpriteHidden(const CUnit* unit) {
    return SpriteFlags(unit->sprite) & kSpriteHidden;
}

bool IsCompletedGasBuilding(const CUnit* unit) {
    return IsExtractorType(unit->unitType) && IsCompleted(unit);
}

bool IsMineralField(const CUnit* unit) {
    return unit->unitType >= 176 && unit->unitType <= 178;
}

const UnitServices& S() {
    return Services();
}

uint32_t Random(uint32_t caller) {
    return S().gameRandom ? S().gameRandom(caller) : 0;
}

bool RandomEnabled() {
    return S().gameRandomEnabled && S().gameRandomEnabled();
}

bool PlacementActive() {
    return S().placementActive && S().placementActive();
}

void RefreshPlacementOverlays() {
    if (PlacementActive() && S().refreshPlacementOverlays)
        S().refreshPlacementOverlays();
}

void FreeUnitPath(CUnit* unit) {
    if (unit->path && UnitPoolHooksInUse().freeUnitPath)
        UnitPoolHooksInUse().freeUnitPath(unit);
}

// Puts the unit at the point as the order layer's SetUnitPosition does when
// that layer is not installed: clamped, flingy, sprite and finder.
void SetUnitPosition(int32_t x, CUnit* unit, int32_t y) {
    if (S().setUnitPosition) {
        S().setUnitPosition(x, unit, y);
        return;
    }
    const MapPoint p = ClampUnitPosition(unit->unitType, {x, y});
    const int32_t dx = p.x - SpriteX(*unit);
    const int32_t dy = p.y - SpriteY(*unit);
    SetFlingyPosition(*unit, int16_t(p.x), int16_t(p.y));
    unit->moveTargetX = int16_t(p.x);
    unit->moveTargetY = int16_t(p.y);
    unit->nextWaypointX = int16_t(p.x);
    unit->nextWaypointY = int16_t(p.y);
    CallSpatialHook(&UnitSpatialHooks::finderMoveUnit, dx, unit, dy);
}

// Puts a hidden unit on the map, as the order layer's ShowUnit does when
// that layer is not installed.
void ShowUnit(CUnit* unit) {
    if (S().showUnit) {
        S().showUnit(unit);
        return;
    }
    if (!IsSpriteHidden(unit))
        return;
    SetSpriteFlags(unit->sprite, 0, kSpriteHidden);
    if (unit->subunit)
        SetSpriteFlags(unit->subunit->sprite, 0, kSpriteHidden);
    RemoveHiddenUnit(unit);
    AddActiveUnit(unit);
    CallService(&UnitServices::applyUnitSight, unit);
    CallSpatialHook(&UnitSpatialHooks::addToSpatialIndexes, unit);
    FreeUnitPath(unit);
}

bool IsProducerType(uint16_t type) {
    return TypeIn(type, {106, 111, 113, 114, 130, 131, 132, 133, 154, 155, 160, 167});
}

// Hit-point and shield steps of a unit under construction.
uint16_t BuildStep(uint32_t total, uint32_t start, uint32_t time) {
    if (time == 0)
        return 1;
    const uint32_t step = (total - start + time - 1) / time;
    return uint16_t(step == 0 ? 1 : std::min<uint32_t>(step, 0xFFFF));
}

uint32_t StatusFromType(uint16_t type) {
    const uint32_t flags = TypeFlags(type);
    uint32_t status = 0;
    if (flags & kTypeBuilding)
        status |= kUnitGroundedBuilding;
    if (flags & kTypeAirborne)
        status |= kUnitAirborne;
    if (flags & kTypeTakesTypeFacing)
        status |= kUnitTakesTypeFacing;
    if (flags & kTypeFullMovement)
        status |= kUnitFullMovement;
    if (!(status & kUnitAirborne))
        status |= kUnitGroundPathing;
    if ((type >= 194 && type <= 199) || type == 204)
        status |= kUnitPassThrough;
    if (flags & kTypeUntargetable)
        status |= kUnitUntargetable;
    return status;
}

// Every field the filling gives a value; what it does not name keeps what the
// record held.
void ClearRecordForType(CUnit* unit) {
    unit->previousHitPoints = 1;
    for (uint32_t word = 5; word <= 7; ++word) {
        unit->typeData.Pointer(word) = nullptr;
        for (uint32_t b = 4 * word - 3; b <= 4 * word; ++b)
            unit->typeData.Byte(b) = 0;
    }
    unit->rallyX = 0;
    unit->rallyY = 0;
    unit->rallyUnit = nullptr;
    unit->previousProvider = nullptr;
    unit->cloakPrev = nullptr;
    unit->cloakNext = nullptr;
    unit->orderQueueHead = nullptr;
    unit->orderQueueTail = nullptr;
    unit->provokerUnit = nullptr;
    unit->linkedUnit = nullptr;
    unit->queuedOrderCount = 0;
    unit->orderTickTimer = 0;
    unit->byte1 = 0;
    unit->alertTimer = 0;
    unit->previousType = 0;
    unit->blinkTimer = 0;
    unit->blinkColor = 0;
    unit->spare3 = 0;
    unit->rankBonus = 0;
    unit->killCount = 0;
    unit->lifeTimer = 0;
    EndStatusTimers(unit);
    unit->effectSource = nullptr;
    unit->effectPlayer = 0;
    unit->playerMarks = 0;
    unit->effectCycle = 0;
    unit->markerBits = 0;
    unit->disableTimer2 = 0;
    unit->byte2 = 0;
    unit->sporeCount = 0;
    unit->sporeTimers = {};
    unit->statusFlags = 0;
    unit->orderFlags = 0;
    unit->pathingFlags = 0;
    unit->aiRecord = nullptr;
}

// Sets up the flingy part and sprite; false when no sprite can be made.
bool InitUnitForType(CUnit* unit, uint16_t type, int16_t x, int16_t y, uint8_t player) {
    ClearRecordForType(unit);
    return InitUnitTypeFields(unit, type, x, y, player);
}

} // namespace

void EndStatusTimers(CUnit* unit) {
    unit->absorbAmount = 0;
    unit->absorbTimer = 0;
    unit->speedBoostTimer = 0;
    unit->slowTimer = 0;
    unit->disableTimer = 0;
    unit->effectTimer = 0;
    unit->freezeTimer = 0;
    unit->effectTimer2 = 0;
    unit->effectTimer3 = 0;
}

bool InitUnitTypeFields(CUnit* unit, uint16_t type, int16_t x, int16_t y, uint8_t player) {
    if (!InitFlingy(UnitTypeFlingy[type], x, y, *unit, player, 0))
        return false;
    if (Sprites().update)
        Sprites().update(unit->sprite);
    if (Sprites().hasImages && !Sprites().hasImages(unit->sprite))
        unit->sprite = nullptr;
    unit->orderState = 0;
    unit->orderSignal = 0;
    unit->mainTimer = 0;
    unit->groundCooldown = 0;
    unit->airCooldown = 0;
    unit->spellCooldown = 0;
    unit->orderTarget = {};
    for (uint32_t word = 1; word <= 4; ++word) {
        unit->typeData.Pointer(word) = nullptr;
        for (uint32_t b = 4 * word - 3; b <= 4 * word; ++b)
            unit->typeData.Byte(b) = 0;
    }
    unit->carryFlags = 0;
    unit->detectionTimer = 0;
    unit->aiActionFlags = 0;
    unit->movementState = 0;
    unit->moveRetryTimer = 0;
    unit->path = nullptr;
    unit->owner = player;
    unit->unitType = type;
    unit->orderId = kOrderBeingSetUp;
    unit->orderUnitType = kNoUnitType;
    unit->lastDamagePlayer = kNoPlayerDamage;
    unit->shields = int32_t(UnitTypeShields[type]) * 256;
    if (type == kTypeFullEnergy)
        unit->energy = 25600;
    else
        unit->energy = uint16_t(UnitRules().maxEnergy ? UnitRules().maxEnergy(unit) / 4 : 0);
    SetSpriteElevation(unit->sprite, UnitTypeElevation[type]);
    return true;
}

uint32_t UnitTypeStatusBits(uint16_t type) {
    return StatusFromType(type);
}

uint16_t UnitTypeBuildHitPointStep(uint16_t type) {
    const uint32_t hitPoints = UnitTypeHitPoints[type];
    return BuildStep(hitPoints, hitPoints / 10, UnitTypeBuildTime[type]);
}

namespace {

void SetStateForType(CUnit* unit, uint16_t type) {
    unit->statusFlags = StatusFromType(type);
    if (UnitTypeElevation[type] < kGroundElevationLimit)
        unit->pathingFlags |= kPathingGround;
    if (IsBuildingType(type)) {
        unit->typeData.Byte(kResearchTechByte) = kNoTech;
        unit->typeData.Byte(kResearchUpgradeByte) = kNoUpgrade;
    }
    unit->damageOverlayState =
        unit->sprite && Sprites().damageSpotCount ? Sprites().damageSpotCount(unit->sprite) : 0;
    const uint32_t time = UnitTypeBuildTime[type];
    const uint32_t hitPoints = UnitTypeHitPoints[type];
    unit->remainingBuildTime = uint16_t(time ? time : 1);
    unit->buildHitPointStep = BuildStep(hitPoints, hitPoints / 10, time);
    if (UnitTypeHasShields[type] && IsGroundedBuilding(unit)) {
        const uint32_t full = uint32_t(UnitTypeShields[type]) * 256;
        unit->shields = int32_t(full / 10);
        unit->buildShieldStep = uint16_t(time ? std::max<uint32_t>((full - full / 10) / time, 1) : 1);
    }
    CallService(&UnitServices::applyUnitTypeUpgrades, unit);
    CallService(&UnitServices::updateUnitSpeed, unit);
    unit->trainQueueSlot = 0;
    unit->trainQueue.fill(kNoUnitType);
    RaiseUnitGeneration(unit);
    if (!IsUnitDisabled(unit) || IsBuildingType(type))
        unit->buttonSet = IsProducerType(type) ? kButtonSetProducer : kButtonSetPlain;
    unit->randomByte = RandomEnabled() ? uint8_t(Random(kRandomRecordByte)) : 0;
    unit->hitPoints = (TypeFlags(type) & kTypeSubunit) ? 1 : int32_t(hitPoints / 10);
    unit->orderId = IsGroundedBuilding(unit) ? UnitTypeHumanIdleOrder[type] : uint8_t(kOrderNothing);
    unit->orderState = 0;
    unit->orderTarget = {};
    unit->orderUnitType = kNoUnitType;
    if (unit->secondaryOrderId != kSecondaryNone) {
        unit->secondaryOrderX = 0;
        unit->secondaryOrderY = 0;
        unit->buildUnit = nullptr;
        unit->secondaryOrderState = 0;
        unit->secondaryOrderId = kSecondaryNone;
    }
    unit->finderIndices.fill(-1);
    AddToPlayerList(unit);
    unit->visibilityMask = 0xFFFFFFFFu;
    if ((type == 2 || type == 19) && !IsBuildingType(type))
        unit->typeData.Byte(1) = 3;
}

// What a new record enters at once: counts, and a grounded building the
// spatial structures; any other unit starts hidden.
void EnterNewRecord(CUnit* unit) {
    CallService(&UnitServices::adjustUnitCounts, unit, +1);
    if (IsGroundedBuilding(unit)) {
        CallSpatialHook(&UnitSpatialHooks::finderInsertUnit, unit);
        CallSpatialHook(&UnitSpatialHooks::setOccupiedTiles, unit, SpriteX(*unit), SpriteY(*unit));
        CallSpatialHook(&UnitSpatialHooks::markUnitCollisions, unit);
        if (unit->statusFlags & kUnitAirborne)
            CallSpatialHook(&UnitSpatialHooks::addRepulseUnit, unit);
        CallService(&UnitServices::replaceUnitImage, unit, true);
        SetSpriteVisibility(unit->sprite, 0);
        RefreshPlacementOverlays();
    } else {
        SetSpriteFlags(unit->sprite, kSpriteHidden, 0);
        SetSpriteVisibility(unit->sprite, 0);
    }
    if (TypeFlags(unit->unitType) & kTypeSubunit)
        SetSpriteFlags(unit->sprite, kSpritePartOfParent, 0);
    else if (unit->sprite && !IsSpriteHidden(unit))
        CallService(&UnitServices::applyUnitSight, unit);
}

// Takes queued orders off the tail while they may be dropped.
void DropInterruptibleTail(CUnit* unit) {
    if (!S().tailOrder || !S().removeTailOrder)
        return;
    for (uint8_t order = S().tailOrder(unit); order < kOrderTypeCount; order = S().tailOrder(unit)) {
        if (!OrderTypeInterruptible[order] && order != kOrderRescuable)
            break;
        S().removeTailOrder(unit);
    }
}

void GiveFirstOrder(CUnit* unit) {
    const uint8_t slotType = S().playerSlotType ? S().playerSlotType(unit->owner) : 0;
    switch (slotType) {
        case 3:
            unit->orderFlags |= 0x01;
            if (unit->orderId != kOrderDie) {
                DropInterruptibleTail(unit);
                CallService(&UnitServices::queueOrder, unit, kOrderRescuable);
            }
            CallService(&UnitServices::beginNextOrder, unit);
            break;
        case 7:
            CallService(&UnitServices::issueImmediateOrder, unit, kOrderTurnHostileOnAttack);
            break;
        case 1:
            CallService(&UnitServices::issueImmediateOrder, unit, UnitTypeComputerIdleOrder[unit->unitType]);
            break;
        default:
            CallService(&UnitServices::issueImmediateOrder, unit, UnitTypeHumanIdleOrder[unit->unitType]);
            break;
    }
}

void ClearHangarLinks(CUnit* unit) {
    CUnit* parent = static_cast<CUnit*>(unit->typeData.Pointer(1));
    CUnit* next = static_cast<CUnit*>(unit->typeData.Pointer(2));
    CUnit* previous = static_cast<CUnit*>(unit->typeData.Pointer(3));
    if (parent) {
        const bool outside = unit->typeData.Byte(kHangarOutsideByte) == 1;
        void*& head = parent->typeData.Pointer(outside ? 2 : 1);
        if (head == unit)
            head = next;
        if (next)
            next->typeData.Pointer(3) = previous;
        if (previous)
            previous->typeData.Pointer(2) = next;
        uint8_t& count = parent->typeData.Byte(outside ? kHangarOutsideCountByte : kHangarInsideCountByte);
        if (count > 0)
            --count;
    }
    unit->typeData.Pointer(2) = nullptr;
    unit->typeData.Pointer(3) = nullptr;
}

void DetachUnitByType(CUnit* unit) {
    const uint16_t type = unit->unitType;
    if (IsHangarUnit(unit)) {
        CallService(&UnitServices::releaseHangarChildren, unit);
        return;
    }
    if (IsUnitType1_16_99_100_104(unit)) {
        if (void* thingy = unit->typeData.Pointer(5)) {
            CallService(&UnitServices::releaseThingy, thingy);
            unit->typeData.Pointer(5) = nullptr;
        }
        return;
    }
    if ((IsMineralField(unit) || IsCompletedGasBuilding(unit)) && S().clearWaitingQueue)
        S().clearWaitingQueue(unit);
    switch (type) {
        case 14:
            if (unit->linkedUnit && unit->linkedUnit->unitType == 108) {
                unit->linkedUnit->typeData.Pointer(5) = nullptr;
                unit->linkedUnit->typeData.Pointer(6) = nullptr;
            }
            break;
        case 73:
        case 85:
            if (IsCompleted(unit))
                ClearHangarLinks(unit);
            break;
        case 108:
            if (CUnit* tied = static_cast<CUnit*>(unit->typeData.Pointer(5)))
                CallService(&UnitServices::killUnit, tied);
            unit->typeData.Pointer(5) = nullptr;
            break;
        case 134:
            if (CUnit* tied = static_cast<CUnit*>(unit->typeData.Pointer(5))) {
                tied->typeData.Pointer(5) = nullptr;
                unit->typeData.Pointer(5) = nullptr;
                CallService(&UnitServices::killUnit, tied);
            }
            break;
        case 156:
            if (unit->typeData.Pointer(5)) {
                FreeUnitSprite(static_cast<CSprite*>(unit->typeData.Pointer(5)));
                unit->typeData.Pointer(5) = nullptr;
            }
            CallService(&UnitServices::removePowerProvider, unit);
            CallService(&UnitServices::markPowerFieldsDirty);
            break;
        default:
            break;
    }
}

void ReleaseCarriedUnits(CUnit* unit) {
    if (unit->statusFlags & kUnitCarried) {
        LeaveCarrier(unit);
        return;
    }
    if (unit->statusFlags & kUnitHallucination)
        return;
    if (unit->unitType == 42) {
        const auto level = UnitRules().upgradeLevel;
        if (!level || level(unit->owner, kUpgradeCarrying) == 0)
            return;
    }
    if (UnitTypeTransportCapacity[unit->unitType] == 0)
        return;
    for (uint16_t& id : unit->loadedUnits) {
        CUnit* passenger = IdToUnit(id);
        if (passenger && passenger->sprite && passenger->generation == id >> kUnitGenerationShift &&
            passenger->orderId != kOrderDie) {
            const bool unloaded = unit->unitType == 125 && S().unloadUnit && S().unloadUnit(passenger);
            if (!unloaded)
                CallService(&UnitServices::killUnit, passenger);
        }
    }
    unit->loadedUnits.fill(0);
}

void CancelBuildingWork(CUnit* unit) {
    if (!IsGroundedBuilding(unit))
        return;
    if (unit->secondaryOrderId == kSecondaryBuildAddon && unit->buildUnit && !IsCompleted(unit->buildUnit) &&
        S().cancelUnitInProgress)
        S().cancelUnitInProgress(unit->buildUnit);
    if (unit->typeData.Pointer(1) && S().detachAddon)
        S().detachAddon(unit);
    if (unit->typeData.Byte(kResearchTechByte) != kNoTech && S().abortResearch)
        S().abortResearch(unit);
    if (unit->typeData.Byte(kResearchUpgradeByte) != kNoUpgrade && S().abortUpgrade)
        S().abortUpgrade(unit);
    if (QueueSlotIsUnitType(unit, 0) && S().clearTrainQueue)
        S().clearTrainQueue(unit);
    RefreshPlacementOverlays();
    if (GetUnitRace(unit) == 0) {
        if (IsMorphingBuilding(unit))
            unit->statusFlags |= kUnitCompleted;
        const bool queued = S().queueCreepRecede ? S().queueCreepRecede(unit) : true;
        if (!queued)
            unit->statusFlags |= kUnitAwaitingCreepRecede;
    }
}

// A subunit goes with its parent, and a gas building turns back into its
// resource; true when the unit was handled here.
bool RemoveSpecialUnit(CUnit* unit) {
    if (IsSubunit(unit)) {
        AddDeadUnit(unit);
        RemoveFromPlayerList(unit);
        CallService(&UnitServices::adjustUnitCounts, unit, -1);
        unit->subunit = nullptr;
        return true;
    }
    if (IsSpriteHidden(unit) || !IsExtractorType(unit->unitType))
        return false;
    if (unit->unitType == 149 && S().removeCreepAround)
        S().removeCreepAround(unit);
    if (IsCompleted(unit)) {
        CallService(&UnitServices::adjustCompletedCounts, unit, -1);
        unit->statusFlags &= ~kUnitCompleted;
    }
    if (S().changeUnitType)
        S().changeUnitType(unit, kNeutralResourceType);
    else
        unit->unitType = kNeutralResourceType;
    unit->orderId = UnitTypeHumanIdleOrder[unit->unitType];
    unit->orderTarget = {};
    unit->orderState = 0;
    unit->orderUnitType = kNoUnitType;
    unit->hitPoints = int32_t(UnitTypeHitPoints[unit->unitType]);
    if (S().setUnitOwner) {
        S().setUnitOwner(unit, kNeutralPlayer);
    } else if (unit->owner != kNeutralPlayer) {
        RemoveFromPlayerList(unit);
        unit->owner = kNeutralPlayer;
        AddToPlayerList(unit);
    }
    CallService(&UnitServices::setUnitSpriteOwner, unit, kNeutralPlayer);
    unit->statusFlags |= kUnitCompleted;
    CallService(&UnitServices::adjustCompletedCounts, unit, +1);
    if (PlacementActive() && S().previewAddonOnUnit)
        S().previewAddonOnUnit(unit);
    return true;
}

void ForgetPortraitOf(const CUnit* target) {
    if (S().portraitUnit && S().portraitUnit() == target && S().forgetPortrait)
        S().forgetPortrait();
}

// The unit fields a death clears whenever they hold the dead unit; the type
// slots and the rally unit below are cleared only for some types.
template <typename Unit>
auto PlainReferenceFields(Unit* unit) {
    return std::array{&unit->buildUnit,    &unit->orderTarget.unit, &unit->moveTargetUnit,
                      &unit->provokerUnit, &unit->linkedUnit,       &unit->effectSource};
}

// Whether any field ClearOwnReferences looks at holds the target. A death
// clears over every unit and few hold the dead one, so this one pass of
// compares without branches goes first.
bool MayReferTo(const CUnit* unit, const CUnit* target) {
    const void* t = target;
    // The fields are read first: clang warns of a bitwise or over calls.
    const void* const field1 = unit->typeData.Pointer(1);
    const void* const field3 = unit->typeData.Pointer(3);
    const void* const field5 = unit->typeData.Pointer(5);
    bool refers = (field1 == t) | (field3 == t) | (field5 == t) | (unit->rallyUnit == target);
    for (CUnit* const* field : PlainReferenceFields(unit))
        refers |= *field == target;
    return refers;
}

void ClearOwnReferences(CUnit* unit, CUnit* target) {
    if (!MayReferTo(unit, target))
        return;
    for (CUnit** field : PlainReferenceFields(unit)) {
        if (*field == target)
            *field = nullptr;
    }
    // The pointers are compared before the type is asked: a death clears
    // over every unit, and few of them hold the dead one.
    if ((unit->typeData.Pointer(3) == target || unit->typeData.Pointer(5) == target) &&
        (TypeFlags(unit->unitType) & kTypeWorker)) {
        if (unit->typeData.Pointer(3) == target)
            unit->typeData.Pointer(3) = nullptr;
        if (unit->typeData.Byte(kGathersByte) && unit->typeData.Pointer(5) == target) {
            unit->typeData.Byte(kGathersByte) = 0;
            unit->typeData.Pointer(5) = nullptr;
        }
    }
    if (unit->typeData.Pointer(1) == target && IsGroundedBuilding(unit))
        unit->typeData.Pointer(1) = nullptr;
    if (unit->rallyUnit == target && HasRallyPoint(unit)) {
        unit->rallyUnit = nullptr;
        unit->rallyX = SpriteX(*target);
        unit->rallyY = SpriteY(*target);
    }
}

void ClearOverList(UnitList list, CUnit* target) {
    for (CUnit* unit = list.head; unit; unit = unit->Next())
        ClearUnitReferences(unit, target);
}

void AppendText(char*& p, char* end, const char* text) {
    while (*text && p < end)
        *p++ = *text++;
}

} // namespace

void InstallUnitCreation() {
    UnitPoolHooks hooks = UnitPoolHooksInUse();
    hooks.fill = [](CUnit* unit, uint16_t type, int16_t x, int16_t y, uint8_t player) {
        return InitUnitRecord(type, unit, x, y, player);
    };
    SetUnitPoolHooks(hooks);
}

bool InitUnitRecord(uint16_t type, CUnit* unit, int16_t x, int16_t y, uint8_t player) {
    KAVEL_ASSERT(type < kUnitTypeCount && player < kPlayerCount);
    if (!InitUnitForType(unit, type, x, y, player))
        return false;
    SetStateForType(unit, type);
    EnterNewRecord(unit);
    return true;
}

CUnit* CreateUnit(uint16_t type, int16_t x, int16_t y, uint8_t player) {
    if (RandomEnabled())
        Random(kRandomCreate);
    CUnit* unit = AllocUnit(type, x, y, player);
    if (!unit)
        return nullptr;
    if (IsGroundedBuilding(unit))
        AddActiveUnit(unit);
    else
        AddHiddenUnit(unit);
    const uint16_t subType = UnitTypeSubunit[type];
    if (type >= kUnitTypesWithSounds || subType == kNoUnitType) {
        unit->subunit = nullptr;
        return unit;
    }
    CUnit* sub = AllocUnit(subType, x, y, player);
    if (!sub) {
        const uint16_t error = UnitErrorText;
        RemoveUnitNow(unit);
        UnitErrorText = error;
        return nullptr;
    }
    unit->subunit = sub;
    sub->subunit = unit;
    if (unit->sprite && Sprites().overlayOffset) {
        const SpritePoint offset = Sprites().overlayOffset(unit->sprite, kOverlayKindSubunit, 0);
        MoveSprite(sub->sprite, int16_t(x + offset.x), int16_t(y + offset.y));
    }
    return unit;
}

bool CompleteUnitCreation(CUnit* unit) {
    InitNewUnitState(unit);
    if (!PlaceNewUnit(unit))
        return false;
    AddUnitToGame(unit);
    return true;
}

void InitNewUnitState(CUnit* unit) {
    const uint16_t type = unit->unitType;
    if (unit->remainingBuildTime != 0) {
        unit->hitPoints = int32_t(UnitTypeHitPoints[type]);
        unit->remainingBuildTime = 0;
        unit->shields = int32_t(UnitTypeShields[type]) * 256;
    }
    if (!IsUnitDisabled(unit) || IsBuildingType(type) || type == kNoUnitType)
        unit->buttonSet = type;
    if (IsGroundedBuilding(unit)) {
        unit->playerMarks = 0;
        unit->markerBits = 0;
        CallService(&UnitServices::replaceUnitImage, unit, false);
        PlaySpriteAnimation(unit->sprite, kAnimBuilt);
        if (!ReplayPlayback && unit->owner == LocalPlayerId)
            CallService(&UnitServices::invalidateConsole);
        return;
    }
    if (unit->statusFlags & kUnitTakesTypeFacing) {
        uint32_t d = UnitTypeInitialFacing[type];
        if (d == 32)
            d = Random(kRandomFacing) & 31;
        SetFacingDirection(*unit, uint8_t(8 * d));
    }
    if (IsUnitType203To213(unit))
        ShowUnit(unit);
}

void ShowUnitOnMap(CUnit* unit) {
    ShowUnit(unit);
}

bool PlaceNewUnit(CUnit* unit) {
    if (!IsSpriteHidden(unit))
        return true;
    int32_t x = SpriteX(*unit);
    int32_t y = SpriteY(*unit);
    // A new unit appears at its point or on the nearest free ring position
    // within the default square round it.
    if (S().findFreeSpot && !S().findFreeSpot(nullptr, unit, x, y, true)) {
        UnitErrorText = kUnitErrorNoFreeSpot;
        ReportUnitError(unit->owner);
        return false;
    }
    SetUnitPosition(x, unit, y);
    CUnit* sub = unit->subunit;
    if (sub && !IsSubunit(unit)) {
        sub->statusFlags |= kUnitCompleted;
        sub->hitPoints = int32_t(UnitTypeHitPoints[sub->unitType]);
        SetUnitPosition(x, sub, y);
    }
    return true;
}

void AddUnitToGame(CUnit* unit) {
    const uint16_t type = unit->unitType;
    const bool countsOnCompletion = TypeFlags(type) & kTypeDoubleSupply;
    if (countsOnCompletion)
        CallService(&UnitServices::adjustUnitCounts, unit, -1);
    unit->statusFlags |= kUnitCompleted;
    if (countsOnCompletion)
        CallService(&UnitServices::adjustUnitCounts, unit, +1);
    CallService(&UnitServices::adjustCompletedCounts, unit, +1);
    if ((TypeFlags(type) & kTypePermanentlyCloaked) && S().cloakUnit)
        S().cloakUnit(unit, kCloakSound);
    if (type == 101 || type == 33) {
        RemoveHiddenUnit(unit);
        AddSightOnlyUnit(unit);
        CallService(&UnitServices::applyUnitSight, unit);
    } else if (IsSpriteHidden(unit) && !IsHangarChild(unit)) {
        ShowUnit(unit);
    }
    if (TypeIn(type, {203, 209, 210, 211, 212, 213})) {
        unit->visibilityMask = 0x80000000u;
        unit->detectionTimer = 0;
        unit->statusFlags |= kUnitCloaked | kUnitRequestedCloak;
    }
    GiveFirstOrder(unit);
    if (TypeFlags(type) & kTypeKeepsOrigin) {
        unit->typeData.SetWord16(kOriginXByte, uint16_t(SpriteX(*unit)));
        unit->typeData.SetWord16(kOriginYByte, uint16_t(SpriteY(*unit)));
        unit->orderFlags |= 0x01;
        CallService(&UnitServices::queueOrder, unit, UnitTypeHumanIdleOrder[type]);
        CallService(&UnitServices::beginNextOrder, unit);
    }
    const auto estimate = S().estimateDamageRate;
    unit->groundStrength = estimate ? estimate(unit, 0) : 0;
    unit->airStrength = estimate ? estimate(unit, 1) : 0;
}

void FormatCreateFailure(char* out, uint32_t size, const char* format, const char* name, int32_t x,
                         int32_t y) {
    KAVEL_ASSERT(out && size > 0);
    char* p = out;
    char* const end = out + std::min<uint32_t>(size, 256) - 1;
    const int32_t numbers[] = {x, y};
    uint32_t nextNumber = 0;
    bool nameUsed = false;
    for (const char* f = format ? format : ""; *f && p < end; ++f) {
        if (f[0] != '%' || f[1] == '\0') {
            *p++ = *f;
            continue;
        }
        const char directive = f[1];
        if (directive == '%') {
            *p++ = '%';
            ++f;
        } else if (directive == 's' && !nameUsed) {
            AppendText(p, end, name ? name : "");
            nameUsed = true;
            ++f;
        } else if ((directive == 'd' || directive == 'i' || directive == 'u') && nextNumber < 2) {
            char digits[16];
            StrPrintf(digits, sizeof digits, "%d", numbers[nextNumber++]);
            AppendText(p, end, digits);
            ++f;
        } else {
            *p++ = *f;
        }
    }
    *p = '\0';
}

void InstallScenarioUnitCreation() {
    ScenarioUnitHooks hooks = ScenarioUnitHooksInUse();
    hooks.createUnit = CreatePlacedUnit;
    hooks.unitTypeFacts = [](uint16_t type) {
        ScenarioUnitTypeFacts facts;
        if (type < kUnitTypeCount) {
            facts.groupFlags = UnitTypeGroupFlags[type];
            facts.expansionOnly = UnitTypeAvailability[type] & kExpansionOnlyAvailability;
        }
        return facts;
    };
    SetScenarioUnitHooks(hooks);
}

uintptr_t CreatePlacedUnit(const ScenarioUnitPlacement& placement) {
    if (placement.type >= kUnitTypeCount || placement.owner >= kPlayerCount)
        return 0;
    CUnit* unit = CreateUnit(placement.type, int16_t(placement.x), int16_t(placement.y), placement.owner);
    if (!unit) {
        ReportUnitError(placement.owner);
        return 0;
    }
    const uint16_t type = unit->unitType;
    if (((S().spreadsCreep && S().spreadsCreep(type, 1)) || (TypeFlags(type) & kTypeCreepUnderFootprint)) &&
        S().placeCreepUnderBuilding)
        S().placeCreepUnderBuilding(type, SpriteX(*unit), SpriteY(*unit));
    InitNewUnitState(unit);
    if (!PlaceNewUnit(unit)) {
        const char* format = StatTxtTable ? StringTableEntry(StatTxtTable, kCreateFailedString) : "";
        char text[256];
        FormatCreateFailure(text, sizeof text, format, GetUnitTypeName(type), SpriteX(*unit), SpriteY(*unit));
        CallService(&UnitServices::printTextLine, text, kCreateFailedColour);
        unit->orderFlags |= kOrderFlagHideOnDeath;
        CallService(&UnitServices::killUnit, unit);
        return 0;
    }
    AddUnitToGame(unit);
    const ResolvedUnitProperties& p = placement.properties;
    if (p.valid & kPropHitPoints)
        unit->hitPoints = int32_t(std::min<uint32_t>(p.hitPoints, INT32_MAX));
    if (p.valid & kPropShields)
        unit->shields = int32_t(std::min<uint32_t>(p.shields, INT32_MAX));
    if (p.valid & kPropEnergy) {
        const uint32_t maxEnergy = UnitRules().maxEnergy ? UnitRules().maxEnergy(unit) : 0;
        unit->energy = uint16_t(std::min<uint32_t>(EnergyFromPercent(p.energyPercent, maxEnergy), 0xFFFF));
    }
    if ((p.valid & kPropResources) && (TypeFlags(type) & kTypeResourceContainer)) {
        unit->typeData.SetWord16(kResourceAmountByte, p.resources);
        if (IsMineralField(unit) && S().setResourceImageByAmount)
            S().setResourceImageByAmount(unit);
    }
    if (p.valid & kPropHallucination)
        CallService(&UnitServices::makeHallucination, unit);
    if (p.valid & kPropInvincible)
        unit->statusFlags |= kUnitUntargetable;
    if (placement.disabled)
        DisableUnit(unit);
    return reinterpret_cast<uintptr_t>(unit);
}

CUnit* CreateUnitChecked(uint16_t type, int16_t x16, int16_t y16, uint8_t player) {
    if (type >= kUnitTypeCount || !(UnitTypeAvailability[type] & kCreateCheckedAvailable))
        return nullptr;
    const UnitExtents e = UnitTypeExtentsOf(type);
    const int32_t width = int32_t(MapPixelWidth);
    const int32_t height = int32_t(MapPixelHeight);
    int32_t x = x16;
    int32_t y = y16;
    if (x - e.left < 0)
        x = e.left;
    else if (x + e.right >= width)
        x = width - e.right - 1;
    if (y - e.up < 0)
        y = e.up;
    else if (y + e.down >= height)
        y = height - e.down - 1;
    const auto showFailure = [type](int32_t fx, int32_t fy) {
        const char* format =
            NetworkStringTable ? StringTableEntry(NetworkStringTable, kCreateFailedString) : "";
        char text[256];
        FormatCreateFailure(text, sizeof text, format, GetUnitTypeName(type), fx, fy);
        CallService(&UnitServices::printTextLine, text, kCreateFailedColour);
    };
    if (IsBuildingType(type)) {
        const int32_t w = UnitTypePlacementBox[2 * type];
        const int32_t h = UnitTypePlacementBox[2 * type + 1];
        const auto snap = [](int32_t centre, int32_t size, int32_t limit) {
            int32_t low = centre - size / 2;
            low = low < 0 ? 0 : std::min(low, limit - 1) / 32 * 32;
            return low + size / 2;
        };
        x = snap(x, w, width);
        y = snap(y, h, height);
        const bool placeable = !S().checkCreatePlacement ||
                               S().checkCreatePlacement(player, type, x / 32 - w / 64, y / 32 - h / 64);
        if (!placeable) {
            showFailure(x, y);
            return nullptr;
        }
    }
    CUnit* unit = CreateUnit(type, int16_t(x), int16_t(y), player);
    if (!unit) {
        ReportUnitError(player);
        return nullptr;
    }
    const bool spreadsCreep = S().spreadsCreep && S().spreadsCreep(type, 1);
    if (spreadsCreep) {
        CallService(&UnitServices::spreadCreepAroundBuilding, unit);
        CallService(&UnitServices::cancelCreepRecede, unit);
    } else if (TypeFlags(type) & kTypeCreepUnderFootprint) {
        CallService(&UnitServices::placeCreepUnderBuilding, type, x, y);
        CallService(&UnitServices::cancelCreepRecede, unit);
    }
    if (!CompleteUnitCreation(unit)) {
        showFailure(SpriteX(*unit), SpriteY(*unit));
        CallService(&UnitServices::killUnit, unit);
        return nullptr;
    }
    if (spreadsCreep && S().cancelCreepRecede)
        S().cancelCreepRecede(unit);
    if ((TypeFlags(type) & kTypeNeutralWhenChecked) && S().setUnitOwner)
        S().setUnitOwner(unit, kNeutralPlayer);
    if (IsGroundedBuilding(unit) && GetUnitRace(unit) == 1 && S().attachToNearbyParent)
        S().attachToNearbyParent(unit);
    CallService(&UnitServices::aiAdoptUnit, unit);
    CallService(&UnitServices::markPowerFieldsDirty);
    if (type == kNeutralResourceType || IsCompletedGasBuilding(unit)) {
        unit->typeData.SetWord16(kResourceAmountByte, kResourceFullAmount);
    } else if (IsMineralField(unit)) {
        unit->typeData.SetWord16(kResourceAmountByte, kMineralFieldAmount);
        CallService(&UnitServices::setResourceImageByAmount, unit);
    }
    return unit;
}

void ForgetUnitInComputerPlayers(CUnit* unit) {
    CallService(&UnitServices::aiForgetDeadUnit, unit);
    CallService(&UnitServices::aiRemoveFromTown, unit);
    if (unit->aiRecord && S().aiReleaseRecord)
        S().aiReleaseRecord(unit);
    CallService(&UnitServices::aiForgetTrackedUnit, unit);
    unit->aiRecord = nullptr;
}

void RemoveUnit(CUnit* unit) {
    const UnitServices& s = S();
    if (IsBuildingType(unit->unitType) && s.aiBuildingLost)
        s.aiBuildingLost();
    DetachUnitByType(unit);
    ReleaseCarriedUnits(unit);
    ClearReferencesToUnit(unit, true);
    CallService(&UnitServices::forgetBulletTarget, unit);
    ForgetUnitInComputerPlayers(unit);
    if (RemoveSpecialUnit(unit))
        return;
    CallService(&UnitServices::stopMoving, unit);
    if (!IsSpriteHidden(unit))
        CallSpatialHook(&UnitSpatialHooks::removeFromSpatialIndexes, unit);
    if (!IsBuildingType(unit->unitType)) {
        unit->cloakHold = 0;
        CallService(&UnitServices::removeFromCloakList, unit);
        if ((unit->statusFlags & kUnitCloaked) && s.decloakUnit)
            s.decloakUnit(unit, kDecloakSound);
    }
    CancelBuildingWork(unit);
    if ((TypeFlags(unit->unitType) & kTypeClearsTargetTiles) && unit->typeData.Byte(kClearsTargetTilesByte))
        CallSpatialHook(&UnitSpatialHooks::clearOccupiedTiles, unit, unit->orderTarget.x,
                        unit->orderTarget.y);
    FreeUnitPath(unit);
    if (unit->buildUnit &&
        (unit->secondaryOrderId == kSecondaryBuild || unit->secondaryOrderId == kSecondaryBuildAlt))
        CallService(&UnitServices::killUnit, unit->buildUnit);
    if (unit->secondaryOrderId != kSecondaryNone) {
        unit->secondaryOrderId = kSecondaryNone;
        unit->secondaryOrderX = 0;
        unit->secondaryOrderY = 0;
        unit->buildUnit = nullptr;
        unit->secondaryOrderState = 0;
    }
    CallService(&UnitServices::releaseHeldUnit, unit);
    CallService(&UnitServices::unselectUnit, unit);
    DeselectUnit(unit);
    CallService(&UnitServices::removeSelectionCircle, unit);
    CallService(&UnitServices::adjustUnitCounts, unit, -1);
    if (IsCompleted(unit))
        CallService(&UnitServices::adjustCompletedCounts, unit, -1);
    if (!ReplayPlayback && unit->owner == LocalPlayerId && PlacementActive() && s.canPlaceWithOrder &&
        !s.canPlaceWithOrder() && s.cancelPlacement)
        s.cancelPlacement();
    MoveUnitToDeadList(unit);
    CallService(&UnitServices::invalidateConsole);
}

void RemoveUnitNow(CUnit* unit) {
    if (unit->subunit && IsSubunit(unit->subunit)) {
        RemoveUnitNow(unit->subunit);
        unit->subunit = nullptr;
    }
    RemoveUnit(unit);
    FreeUnitSprite(unit->sprite);
    unit->sprite = nullptr;
}

void ClearUnitReferences(CUnit* unit, CUnit* target) {
    ClearOwnReferences(unit, target);
    if (unit->subunit)
        ClearOwnReferences(unit->subunit, target);
    CallService(&UnitServices::removeOrdersTargeting, unit, target);
}

void ClearReferencesToUnit(CUnit* target, bool full) {
    ClearOverList(ActiveUnitList(), target);
    if (!full) {
        if (IsSpriteHidden(target))
            ForgetPortraitOf(target);
        return;
    }
    ForgetPortraitOf(target);
    ClearOverList(HiddenUnitList(), target);
    if ((TypeFlags(target->unitType) & kTypeWorker) && S().workerLeaveResource) {
        if (CUnit* resource = static_cast<CUnit*>(target->typeData.Pointer(5)))
            S().workerLeaveResource(resource, target);
    }
}

void ClearReferencesFromPlayers(uint32_t playerMask, CUnit* target) {
    for (uint8_t player = 0; player < kPlayerCount; ++player) {
        if (!(playerMask & (1u << player)))
            continue;
        for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
            ClearUnitReferences(unit, target);
    }
}

void DeselectUnit(CUnit* unit) {
    if (!(SpriteFlags(unit->sprite) & kSpriteSelected))
        return;
    const auto found = std::find(CurrentSelection.begin(), CurrentSelection.end(), unit);
    if (found == CurrentSelection.end())
        return;
    std::copy(found + 1, CurrentSelection.end(), found);
    CurrentSelection.back() = nullptr;
    const uint32_t count = uint32_t(std::find(CurrentSelection.begin(), CurrentSelection.end(), nullptr) -
                                    CurrentSelection.begin());
    CallService(&UnitServices::setSelection, CurrentSelection.data(), count);
    CallService(&UnitServices::invalidateConsole);
    if (count == 0) {
        CallService(&UnitServices::cancelPlacement);
        CallService(&UnitServices::endOrderTargeting);
    }
}

uint32_t TransportSlots(uint16_t type) {
    KAVEL_ASSERT(type < kUnitTypeCount);
    return std::min<uint32_t>(UnitTypeTransportCapacity[type], kLoadedUnitSlots);
}

void LeaveCarrier(CUnit* unit) {
    if (!(unit->statusFlags & kUnitCarried))
        return;
    if (CUnit* carrier = unit->linkedUnit) {
        const uint16_t id = UnitToId(unit);
        const uint32_t slots = TransportSlots(carrier->unitType);
        for (uint32_t i = 0; i < slots; ++i) {
            if (carrier->loadedUnits[i] == id) {
                carrier->loadedUnits[i] = 0;
                break;
            }
        }
        const int32_t x = SpriteX(*carrier);
        const int32_t y = SpriteY(*carrier);
        if (S().relocateUnit)
            S().relocateUnit(x, unit, y);
        else
            SetUnitPosition(x, unit, y);
        unit->linkedUnit = nullptr;
    }
    unit->statusFlags &= ~kUnitCarried;
    RefreshUnitElevationFlags(unit);
    if (unit->subunit)
        RefreshUnitElevationFlags(unit->subunit);
}
