// Add-on placement (order 36), the add-on's construction (secondary order
// 37) and the silo's watch over its missile (order 124).
#include "orders/AddonPlacement.h"

#include "kavel/core/KHooks.h"
#include "objects/SoundHooks.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingLiftOff.h"
#include "orders/BuildingPlacement.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/SecondaryOrders.h"
#include "orders/Training.h"
#include "orders/TransportOrders.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

namespace {

// Places an add-on beside a building, builds it up and attaches it, and stores a silo's finished
// missile. OrderPlaceAddon first gets the building grounded at the order point, then has supply,
// price and spot checked before BeginAddon creates the unit. From there buildUnit carries the
// add-on to AddonConstructionStep, which runs as the building's secondary order while its main
// order idles. OrderSiloWatchMissile works apart from these: it takes the missile from the silo's
// buildUnit and keeps it in typeData words that LaunchStrike reads.
constexpr uint32_t kTypeAddon = 0x2;
constexpr uint16_t kTextCannotBuildHere = 856;
constexpr uint32_t kSoundCannotBuildFirst = 162;
constexpr uint16_t kFastBuildSteps = 16;

int32_t BoxWidth(uint16_t type) {
    return UnitTypePlacementBox[2 * type];
}

int32_t BoxHeight(uint16_t type) {
    return UnitTypePlacementBox[2 * type + 1];
}

// The table has rows for building types only, so the index counts from kFirstBuildingType, and a
// type outside that range gets offset 0 instead of a read outside the table.
int32_t AddonOffset(uint16_t type, uint32_t axis) {
    return type >= kFirstBuildingType && type < kFirstBuildingType + kBuildingTypeSlots
               ? UnitTypeAddonPosition[2 * (type - kFirstBuildingType) + axis]
               : 0;
}

bool IsAddonType(uint16_t type) {
    return type < kUnitTypeCount && (UnitTypeFlags[type] & kTypeAddon);
}

// Queues order 36 again behind the order that brings the building there.
void GoThereFirst(CUnit* building, uint8_t order) {
    // Copied before IssueOrderAtPoint, because the new order may overwrite the building's order
    // fields.
    const int16_t x = building->orderTarget.x, y = building->orderTarget.y;
    const uint16_t addon = building->orderUnitType;
    IssueOrderAtPoint(building, order, x, y);
    InsertOrderAfter(addon, kOrderPlaceAddon, nullptr, building, {x, y}, nullptr);
}

// The checks in their order: supply, minerals, gas (each with its own
// message), then the spot; the price is left pending.
bool CanBeginAddon(CUnit* building, uint16_t addon, MapPoint at) {
    const uint8_t owner = building->owner;
    PendingCost[owner].minerals = UnitTypeMineralCost[addon];
    PendingCost[owner].gas = UnitTypeGasCost[addon];
    if (!CheckSupplyForUnit(owner, addon, true) || !CheckResources(true, owner))
        return false;
    // The point is the add-on's centre, so half its box is taken off to get the top-left tile. A
    // 96 pixel box centred at x 336 gives 336 / 32 - 96 / 64 = 10 - 1 = tile 9.
    const int32_t tileX = at.x / 32 - BoxWidth(addon) / 64, tileY = at.y / 32 - BoxHeight(addon) / 64;
    if (CheckPlacement(building, owner, tileX, tileY, addon, 0, false, false, false) != kPlacementOk) {
        PlayLocalSoundAndText(owner, kTextCannotBuildHere, kSoundCannotBuildFirst + GetUnitRace(building));
        return false;
    }
    return true;
}

void BeginAddon(CUnit* building, uint16_t type, MapPoint at) {
    // Created before the price is spent, so a failed creation costs the player nothing.
    CUnit* addon = CreateUnit(type, int16_t(at.x), int16_t(at.y), building->owner);
    if (!addon) {
        ReportUnitError(building->owner);
        OrderDone(building);
        return;
    }
    SpendPendingCost(building->owner);
    IssueImmediateOrder(building, UnitTypeIdleOrder[building->unitType]);
    ResetSecondaryOrder(building, kSecondaryBuildAddon);
    building->buildUnit = addon;
    IssueImmediateOrder(addon, kOrderBuildingRises);
    CallService(&UnitServices::aiAddToMakersTown, addon, building);
    addon->linkedUnit = building;
    CallService(&UnitServices::invalidateConsole);
}

} // namespace

// Goes from the building's centre to its top-left corner, adds the table offset, then half the
// add-on's box to reach the add-on's centre. With a 128 wide building at x 320, offset 128 and a
// 64 wide add-on: 320 - 64 + 128 + 32 = 416.
MapPoint AddonPosition(uint16_t buildingType, uint16_t addonType, int32_t x, int32_t y) {
    return {x - BoxWidth(buildingType) / 2 + AddonOffset(addonType, 0) + BoxWidth(addonType) / 2,
            y - BoxHeight(buildingType) / 2 + AddonOffset(addonType, 1) + BoxHeight(addonType) / 2};
}

void OrderPlaceAddon(CUnit* building) {
    const uint16_t addon = building->orderUnitType;
    if (building->orderState == 0) {
        if (!IsAddonType(addon))
            return;
        if (!(building->statusFlags & kUnitGroundedBuilding)) {
            GoThereFirst(building, kOrderLand);
            return;
        }
        // Grounded but in another spot: once it has lifted off, the queued order 36 finds it
        // airborne and sends it to land at the point.
        if (!IsWithinDistance(*building, building->orderTarget.x, building->orderTarget.y, 0)) {
            GoThereFirst(building, kOrderLiftOff);
            return;
        }
        if (MoveToPoint(building, building->orderTarget.x, building->orderTarget.y))
            building->orderState = 1;
        return;
    }
    if (building->moveTargetX != SpriteX(*building) || building->moveTargetY != SpriteY(*building))
        return;
    const MapPoint at =
        AddonPosition(building->unitType, addon, building->orderTarget.x, building->orderTarget.y);
    if (!CanBeginAddon(building, addon, at)) {
        OrderDone(building);
        return;
    }
    BeginAddon(building, addon, at);
}

void AddonConstructionStep(CUnit* building) {
    // A disabled building pauses the work and keeps the add-on.
    if (IsUnitDisabled(building))
        return;
    CUnit* addon = building->buildUnit;
    const bool grounded = building->statusFlags & kUnitGroundedBuilding;
    if (addon && grounded) {
        const uint32_t step =
            uint32_t(addon->buildHitPointStep) * ((CheatFlags & kCheatFastBuild) ? kFastBuildSteps : 1);
        AdvanceUnitBuild(addon, step, false);
        if (!(addon->statusFlags & kUnitCompleted))
            return;
        KCallHook(SoundHooksInUse(), &SoundHooks::unitReadySound, addon);
        AttachAddon(addon, building);
    } else if (addon && !(addon->statusFlags & kUnitCompleted)) {
        // Reached when the building left the ground before the add-on was complete.
        CancelUnitInProgress(addon);
    }
    if (building->aiRecord)
        IssueImmediateOrder(building, UnitTypeComputerIdleOrder[building->unitType]);
    ResetSecondaryOrder(building, kSecondaryNothing);
}

void OrderSiloWatchMissile(CUnit* silo) {
    if (silo->orderState == 0) {
        if (CUnit* missile = silo->buildUnit) {
            silo->typeData.Pointer(kSiloMissileWord) = missile;
            missile->linkedUnit = silo;
            silo->orderState = 1;
        }
        return;
    }
    CUnit* missile = static_cast<CUnit*>(silo->typeData.Pointer(kSiloMissileWord));
    if (!missile) {
        silo->orderState = 0;
        return;
    }
    if (!(missile->statusFlags & kUnitCompleted))
        return;
    // The trained missile came out beside the silo: it waits inside.
    HideUnit(missile);
    // Word 5 keeps the missile as well, since LaunchStrike takes it from there and then clears
    // both words.
    silo->typeData.Pointer(kSiloReadyWord) = missile;
    CallService(&UnitServices::invalidateConsole);
    silo->orderState = 0;
    if (silo->aiRecord)
        IssueImmediateOrder(silo, kOrderComputerIdle);
}
