// Add-ons and the units under a landing building.
#include "orders/BuildingLiftOff.h"

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/SpriteCloak.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/SpecialOrders.h"
#include "orders/UnitQueries.h"
#include "orders/UnitTypeChange.h"
#include "orders/Weapons.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

namespace {

// Takes buildings between ground and air and passes add-ons between owners on the way.
// OrderLiftOff gives up the add-on, puts the building in its lifted state and goes straight into
// OrderRise, which climbs in steps counted by orderState and then records the height in the
// shadow's offset. OrderLand reads that offset to hover above its target, checks the placement,
// holds the tiles and descends, and TouchDown lets the tiles go. Only then are units underneath
// killed, the queue trimmed and an abandoned add-on looked for, since these steps need the
// building at its final position.
constexpr uint32_t kAddonWord = 1;
constexpr uint16_t kSiloType = 108;
constexpr uint8_t kAnimAttach = 17;
constexpr uint8_t kAnimDetach = 18;
constexpr uint32_t kTypeAddon = 0x2;
constexpr int32_t kAddonSearchMargin = 32;
constexpr uint16_t kFirstBuildingType = 106;

// A building that lifts off or lands changes the spots and add-on ghosts the
// local player's placement box shows; after a landing the placement may not
// go on at all (the building it was for is grounded now).
void RefreshPlacementBox(bool landed) {
    const UnitServices& services = Services();
    if (!services.placementActive || !services.placementActive())
        return;
    CallService(&UnitServices::refreshPlacementOverlays);
    if (landed && services.canPlaceWithOrder && !services.canPlaceWithOrder())
        CallService(&UnitServices::cancelPlacement);
}

// IscriptUnit is a global, so it names the add-on only while the animation is started. The
// previous value is put back for a caller that is itself working on another unit.
void RunAddonAnimation(CUnit* addon, uint8_t animation) {
    CUnit* const previous = IscriptUnit;
    IscriptUnit = addon;
    PlaySpriteAnimation(addon->sprite, animation);
    IscriptUnit = previous;
}

// Left edge of the placement box in pixels: a box 128 wide round x = 320 starts at 320 - 64 = 256.
int32_t PlacementLeft(const CUnit* unit) {
    return SpriteX(*unit) - UnitTypePlacementBox[2 * unit->unitType] / 2;
}

int32_t PlacementTop(const CUnit* unit) {
    return SpriteY(*unit) - UnitTypePlacementBox[2 * unit->unitType + 1] / 2;
}

// The add-on's own offset from its building's spot (types 106 and above).
int32_t AddonOffset(uint16_t type, uint32_t axis) {
    return type >= kFirstBuildingType ? UnitTypeAddonPosition[2 * (type - kFirstBuildingType) + axis] : 0;
}

// Accepts a neutral add-on whose producer type is the building's and whose corner, less its own
// offset, falls in the building's corner tile. With an offset of 128, an add-on starting at x =
// 384 fits a building starting at 256, as both give tile 8.
uint32_t AbandonedAddonAtSpot(CUnit* candidate, void* arg) {
    const CUnit* building = static_cast<const CUnit*>(arg);
    const uint16_t type = candidate->unitType;
    if (!(UnitTypeFlags[type] & kTypeAddon) || candidate->owner != kNeutralPlayer ||
        ProducerOfUnitType(type) != building->unitType)
        return 0;
    return (PlacementLeft(candidate) - AddonOffset(type, 0)) / 32 == PlacementLeft(building) / 32 &&
           (PlacementTop(candidate) - AddonOffset(type, 1)) / 32 == PlacementTop(building) / 32;
}

constexpr uint32_t kTypeLiftsOff = 0x20;
constexpr uint32_t kTypeShortShadow = 0x8;
constexpr uint8_t kDrawShadow = 10;
constexpr uint16_t kImageFlagShadowMoving = 0x4;
// Takes 35 of the 42 pixels of kLiftHeight back, which leaves a rise of 7, the same as
// kShortShadowOffset.
constexpr int32_t kShortShadowRise = 35;
constexpr int8_t kShortShadowOffset = 7;
constexpr int32_t kFlyingSpeed = 256;
// The same numbers as kAnimAttach and kAnimDetach, but played on the unit that lands or rises
// instead of on an add-on.
constexpr uint8_t kAnimLand = 17;
constexpr uint8_t kAnimLiftOff = 18;
constexpr uint8_t kSignalLiftDone = 0x10;
constexpr uint32_t kLandingFlagByte = 16;
constexpr uint16_t kNoticeCannotLand = 144;
constexpr uint16_t kTypeCreepSource = 130;

// The sprite's last image when it is a shadow (drawing function 10).
CImage* ShadowImage(const CUnit* unit) {
    CImage* last = unit->sprite ? unit->sprite->lastImage : nullptr;
    return last && last->drawFunction == kDrawShadow ? last : nullptr;
}

// Doubles as the height the unit already has above its ground point; without a shadow it counts as
// 0.
int32_t ShadowOffset(const CUnit* unit) {
    const CImage* shadow = ShadowImage(unit);
    return shadow ? shadow->offsetY : 0;
}

void MarkShadowMoving(CUnit* unit, bool moving) {
    if (CImage* shadow = ShadowImage(unit))
        shadow->imageFlags = moving ? uint16_t(shadow->imageFlags | kImageFlagShadowMoving)
                                    : uint16_t(shadow->imageFlags & ~kImageFlagShadowMoving);
}

void SetShadowOffset(CUnit* unit, int8_t offset) {
    if (CImage* shadow = ShadowImage(unit))
        shadow->offsetY = offset;
}

bool StandsOnMoveTarget(const CUnit* unit) {
    return SpriteX(*unit) == unit->moveTargetX && SpriteY(*unit) == unit->moveTargetY;
}

bool ReadyToTurnAway(const CUnit* unit) {
    return IsAtTargetWaypoint(*unit) || IsFacingMovementWaypoint(*unit);
}

void FlyAtLiftSpeed(CUnit* unit) {
    unit->topSpeed = kFlyingSpeed;
    SetFlingySpeed(*unit, kFlyingSpeed);
}

// The owner is checked against the slot count first, because it indexes PlayerSlots.
bool IsComputerUnit(const CUnit* unit) {
    return unit->owner < kPlayerSlotCount && PlayerSlots[unit->owner].type == kSlotComputer;
}

// Repeats until a call finds nothing more, so duplicates of the order go as well.
void RemoveQueued(CUnit* unit, uint8_t order) {
    while (RemoveQueuedOrderById(unit, order)) {
    }
}

// Lifts off first (order 72 replaces the plans), then the return-to-idle order.
void LiftAgain(CUnit* building) {
    building->orderFlags |= 0x1;
    QueueOrder(true, building, kOrderLiftOff, {}, nullptr, kNoUnitType);
    BeginNextOrder(building);
    QueueBareOrder(UnitTypeIdleOrder[building->unitType], building, false);
}

UnitRect BoxOf(const CUnit* unit) {
    const UnitBox box = GetUnitBox(unit);
    return {int16_t(box.left), int16_t(box.top), int16_t(box.right), int16_t(box.bottom)};
}

// After landing: a first queued move or follow lifts off again to go there;
// otherwise only a first queued add-on placement is kept.
void KeepQueueAfterLanding(CUnit* building) {
    TORDERNODE* head = building->orderQueueHead;
    if (!head)
        return;
    if (head->orderId == kOrderFollow || head->orderId == kOrderMove) {
        InsertBareOrderBefore(kOrderLiftOff, head, building);
        return;
    }
    // Removes from the tail until the queue is empty or a lone add-on placement is left. An add-on
    // placement followed by two orders survives; one that stands behind another order is removed
    // with it.
    while (building->orderQueueTail && !(building->orderQueueTail == building->orderQueueHead &&
                                         building->orderQueueHead->orderId == kOrderPlaceAddon))
        RemoveOrder(building->orderQueueTail, building);
    if (!building->orderQueueHead)
        QueueBareOrder(UnitTypeIdleOrder[building->unitType], building, false);
}

// Undoes what OrderLand's descent set up: the held tiles, the moving shadow and the landing byte.
// The building is out of the spatial indexes while its state and position change, and goes back in
// once both are final.
void TouchDown(CUnit* building) {
    const int16_t x = building->orderTarget.x, y = building->orderTarget.y;
    ClearOccupiedTiles(building, x, y);
    RemoveUnitFromSpatialIndexes(building);
    SetLandedState(building);
    SetSpriteElevation(building->sprite, kLandedElevation);
    SetUnitAirborne(false, building);
    RefreshUnitGroundLevel(building);
    SetUnitPosition(x, building, y);
    AddUnitToSpatialIndexes(building);
    SetShadowOffset(building, 0);
    MarkShadowMoving(building, false);
    if (building->sprite)
        LandingDust(*building->sprite);
    CallService(&UnitServices::invalidateConsole);
    building->typeData.Byte(kLandingFlagByte) = 0;
}

// A neutral building has no useful owner for the alliance test, so the player of its sprite stands
// in.
uint8_t OwnerForAlliance(const CUnit* building) {
    return building->owner == kNeutralPlayer ? SpritePlayer(building->sprite, building->owner)
                                             : building->owner;
}

} // namespace

void AttachAddon(CUnit* addon, CUnit* building) {
    building->typeData.Pointer(kAddonWord) = addon;
    SetUnitOwner(addon, building->owner, false);
    SetUnitSpriteOwner(addon, building->owner);
    RunAddonAnimation(addon, kAnimAttach);
    // The silo's linked unit has to change owner along with the add-on, or it would stay with its
    // former player.
    if (building->unitType == kSiloType && building->linkedUnit) {
        SetUnitOwner(building->linkedUnit, building->owner, false);
        SetUnitSpriteOwner(building->linkedUnit, building->owner);
    }
}

void DetachAddon(CUnit* building) {
    CUnit* addon = static_cast<CUnit*>(building->typeData.Pointer(kAddonWord));
    if (!addon)
        return;
    GiveUnitToNeutral(addon);
    CallService(&UnitServices::invalidateConsole);
    // The local copy still serves the animation below; the building forgets the add-on here, so a
    // second call does nothing.
    building->typeData.Pointer(kAddonWord) = nullptr;
    RunAddonAnimation(addon, kAnimDetach);
}

// Searches the placement box grown by 32 pixels on each side, since the add-on stands beside the
// building. A box 128 wide starting at x = 256 is searched from 224 to 416.
CUnit* AttachToNearbyParent(CUnit* building) {
    const int32_t left = PlacementLeft(building) - kAddonSearchMargin;
    const int32_t top = PlacementTop(building) - kAddonSearchMargin;
    const UnitRect area{
        int16_t(left), int16_t(top),
        int16_t(left + UnitTypePlacementBox[2 * building->unitType] + 2 * kAddonSearchMargin),
        int16_t(top + UnitTypePlacementBox[2 * building->unitType + 1] + 2 * kAddonSearchMargin)};
    CUnit* addon = FindUnitInBox(area, AbandonedAddonAtSpot, building);
    if (addon)
        AttachAddon(addon, building);
    return addon;
}

uint32_t CrushUnitsUnderLanding(CUnit* candidate, void* arg) {
    const CUnit* building = static_cast<const CUnit*>(arg);
    if (candidate == building || IsEnemyOfPlayer(candidate, OwnerForAlliance(building)))
        return 0;
    const bool stuck = !HasActiveRightClick(candidate) && UnitHasWeapon(candidate);
    if (stuck || (candidate->statusFlags & kUnitBurrowed))
        KillUnit(candidate);
    return 0;
}

// Ownership is not tested, so an enemy unit that CrushUnitsUnderLanding spared counts too. Units
// on kOrderDie do not, which leaves out those already dying. An armed grounded building counts
// whatever its orders are.
uint32_t StaticArmedUnitUnder(CUnit* candidate, void* arg) {
    const CUnit* building = static_cast<const CUnit*>(arg);
    if (candidate == building || candidate->orderId == kOrderDie || !UnitHasWeapon(candidate))
        return 0;
    const bool grounded = candidate->statusFlags & kUnitGroundedBuilding;
    return grounded || !HasActiveRightClick(candidate) ? 1 : 0;
}

void OrderLiftOff(CUnit* building) {
    if (!(building->statusFlags & kUnitGroundedBuilding) ||
        !(UnitTypeFlags[building->unitType] & kTypeLiftsOff)) {
        // An empty queue gets the idle order first, so that finishing this one leaves the building
        // something to do.
        if (!building->orderQueueHead)
            QueueBareOrder(UnitTypeIdleOrder[building->unitType], building, false);
        FinishOrder(building);
        return;
    }
    DetachAddon(building);
    // A rally point set earlier is turned back to the building itself.
    if (HasRallyPoint(building))
        building->rallyUnit = building;
    // Elevation and airborne state change between removal and re-entry, so the spatial indexes
    // take the building in with its new state.
    RemoveUnitFromSpatialIndexes(building);
    SetLiftedState(building);
    SetSpriteElevation(building->sprite, kLiftedElevation);
    SetUnitAirborne(true, building);
    AddUnitToSpatialIndexes(building);
    MarkShadowMoving(building, true);
    CallService(&UnitServices::invalidateConsole);
    const int16_t x = SpriteX(*building), y = int16_t(SpriteY(*building) - kLiftHeight);
    if (building->nextTargetWaypointX != x || building->nextTargetWaypointY != y)
        SetNextTargetWaypoint(*building, x, y);
    if (building->unitType == kTypeCreepSource)
        CallService(&UnitServices::queueCreepRecede, building);
    RefreshPlacementBox(false);
    // Straight into the rise (no new order is issued).
    building->orderId = kOrderRise;
    // OrderRise has to start with its first step, whatever state this order left.
    building->orderState = 0;
}

void OrderRise(CUnit* unit) {
    switch (unit->orderState) {
        case 0:
            if (!ReadyToTurnAway(unit))
                return;
            [[fallthrough]];
        case 1: {
            // The shadow offset cancels height already gained. From the ground at y = 200 the
            // target is 200 - 42 + 0 = 158; with an offset of 42 it stays 200. A type with the
            // short shadow goes from 200 to 193, and asking again there gives 193 - 42 + 7 + 35 =
            // 193.
            int32_t y = SpriteY(*unit) - kLiftHeight + ShadowOffset(unit);
            if (UnitTypeFlags[unit->unitType] & kTypeShortShadow)
                y += kShortShadowRise;
            SetMoveTarget(SpriteX(*unit), int16_t(y), unit);
            SetNextTargetWaypoint(*unit, SpriteX(*unit), int16_t(y));
            unit->orderState = 2;
            return;
        }
        case 2:
            RunUnitAnimation(unit, kAnimLiftOff, true);
            if (unit->sprite)
                LiftOffDust(*unit->sprite);
            FlyAtLiftSpeed(unit);
            unit->orderState = 3;
            return;
        default:
            // Both the exact target pixel and the animation's signal are needed. The signal is not
            // asked for until the unit has arrived.
            if (!StandsOnMoveTarget(unit) || !TakeOrderSignal(unit, kSignalLiftDone))
                return;
            // FlyAtLiftSpeed replaced the top speed for the rise; buildings keep that speed, other
            // units get their own back.
            if (!(UnitTypeFlags[unit->unitType] & kTypeBuilding))
                unit->topSpeed = GetUnitTopSpeed(unit);
            // Stores the height just climbed, 42 or 7, which later rises and landings read through
            // ShadowOffset.
            SetShadowOffset(unit, (UnitTypeFlags[unit->unitType] & kTypeShortShadow) ? kShortShadowOffset
                                                                                     : int8_t(kLiftHeight));
            MarkShadowMoving(unit, false);
            FinishOrder(unit);
            return;
    }
}

void OrderLand(CUnit* building) {
    // Copied first, because starting a lift-off below replaces the current order while the landing
    // still needs its point.
    const int16_t x = building->orderTarget.x, y = building->orderTarget.y;
    if (building->statusFlags & kUnitGroundedBuilding) {
        // Lift off first, then land at the same point.
        building->orderFlags |= 0x1;
        QueueOrder(true, building, kOrderLiftOff, {}, nullptr, kNoUnitType);
        BeginNextOrder(building);
        // Earlier landings are dropped so that exactly one, at the saved point, follows the
        // lift-off, with the idle order behind it.
        RemoveQueued(building, kOrderLand);
        InsertOrderAfterAtPoint(kOrderLand, nullptr, building, x, y);
        QueueBareOrder(UnitTypeIdleOrder[building->unitType], building, false);
        return;
    }
    const uint16_t type = building->unitType;
    switch (building->orderState) {
        case 0:
            // Flies to a point above the landing spot: for y = 400 and a shadow offset of 42 it
            // hovers at 358. The descent later covers those 42 pixels.
            MoveToPoint(building, x, int16_t(y - ShadowOffset(building)));
            building->orderState = 1;
            return;
        case 1: {
            if (!IsAtMoveTarget(building))
                return;
            const int32_t tileX = (x - UnitTypePlacementBox[2 * type] / 2) / 32;
            const int32_t tileY = (y - UnitTypePlacementBox[2 * type + 1] / 2) / 32;
            // Checked on arrival, not when the order is given, so it judges the ground as it is
            // now. The check also overwrites slot 0 of PlacementGrid.
            if (CheckPlacement(building, building->owner, tileX, tileY, type, 0, false, false, false) !=
                kPlacementOk) {
                PlayLocalSoundAndText(building->owner, 0, kNoticeCannotLand + GetUnitRace(building));
                // An add-on placement next in the queue depended on this landing, so it goes too.
                // Other queued orders are carried on with, and an empty queue falls back to an
                // idle order.
                if (building->orderQueueHead && building->orderQueueHead->orderId == kOrderPlaceAddon)
                    RemoveOrder(building->orderQueueHead, building);
                if (building->orderQueueHead) {
                    building->orderFlags |= 0x1;
                    BeginNextOrder(building);
                } else {
                    IssueImmediateOrder(building, IsComputerUnit(building) ? uint8_t(kOrderComputerIdle)
                                                                           : UnitTypeIdleOrder[type]);
                }
                return;
            }
            // Holds the tiles for the whole descent, and the landing byte records that. TouchDown
            // clears both with the same point, which is why the order must not be interrupted from
            // here on.
            SetOccupiedTiles(building, x, y);
            building->typeData.Byte(kLandingFlagByte) = 1;
            MoveToPoint(building, x, y);
            MarkShadowMoving(building, true);
            building->statusFlags |= kUnitUninterruptible;
            FlyAtLiftSpeed(building);
            building->orderState = 2;
            return;
        }
        case 2:
            if (!ReadyToTurnAway(building))
                return;
            RunUnitAnimation(building, kAnimLand, true);
            building->orderState = 3;
            return;
        default:
            if (!StandsOnMoveTarget(building) || !TakeOrderSignal(building, kSignalLiftDone))
                return;
            TouchDown(building);
            // Runs before the test for units still in the way, so only those it spared can send
            // the building up again.
            FindUnitInBox(BoxOf(building), CrushUnitsUnderLanding, building);
            KeepQueueAfterLanding(building);
            if (FindUnitInBox(BoxOf(building), StaticArmedUnitUnder, building))
                LiftAgain(building);
            FinishOrder(building);
            // Needs the building's final position, because the match compares the tiles of both
            // boxes.
            AttachToNearbyParent(building);
            RefreshPlacementBox(true);
            return;
    }
}

// Works on a copy of the current services and changes two entries, so entries installed by others
// stay. The lambda drops the add-on that AttachToNearbyParent returns.
void InstallBuildingLiftOff() {
    UnitServices services = Services();
    services.detachAddon = DetachAddon;
    services.attachToNearbyParent = [](CUnit* building) { AttachToNearbyParent(building); };
    SetUnitServices(services);
}
