// Add-ons and the units under a landing building.
#include "orders/BuildingLiftOff.h"

#include "objects/CImage.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/RequirementLists.h"
#include "orders/UnitQueries.h"
#include "orders/UnitTypeChange.h"
#include "orders/Weapons.h"

namespace {

constexpr uint32_t kAddonWord = 1;
constexpr uint16_t kSiloType = 108;
constexpr uint8_t kAnimAttach = 17;
constexpr uint8_t kAnimDetach = 18;
constexpr uint32_t kTypeAddon = 0x2;
constexpr int32_t kAddonSearchMargin = 32;
constexpr uint16_t kFirstBuildingType = 106;

void RunAddonAnimation(CUnit* addon, uint8_t animation) {
    CUnit* const previous = IscriptUnit;
    IscriptUnit = addon;
    PlaySpriteAnimation(addon->sprite, animation);
    IscriptUnit = previous;
}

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

uint32_t AbandonedAddonAtSpot(CUnit* candidate, void* arg) {
    const CUnit* building = static_cast<const CUnit*>(arg);
    const uint16_t type = candidate->unitType;
    if (!(UnitTypeFlags[type] & kTypeAddon) || candidate->owner != kNeutralPlayer ||
        ProducerOfUnitType(type) != building->unitType)
        return 0;
    return (PlacementLeft(candidate) - AddonOffset(type, 0)) / 32 == PlacementLeft(building) / 32 &&
           (PlacementTop(candidate) - AddonOffset(type, 1)) / 32 == PlacementTop(building) / 32;
}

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
    building->typeData.Pointer(kAddonWord) = nullptr;
    RunAddonAnimation(addon, kAnimDetach);
}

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

void InstallBuildingLiftOff() {
    UnitServices services = Services();
    services.detachAddon = DetachAddon;
    services.attachToNearbyParent = [](CUnit* building) { AttachToNearbyParent(building); };
    SetUnitServices(services);
}
