// Taking units off the map and putting them back.
#include "orders/HiddenUnits.h"

#include "host/HostAssert.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/UnitUpdate.h"
#include "pathing/UnitFinder.h"

namespace {

constexpr uint8_t kPathingGround = 0x01;
constexpr uint8_t kGroundElevationLimit = 12;

bool IsHidden(const CUnit* unit) {
    return SpriteFlags(unit->sprite) & kSpriteHidden;
}

// A turret rides on its parent's sprite position; any other subunit link
// (none in the data) is left alone.
CUnit* TurretOf(const CUnit* unit) {
    CUnit* sub = unit->subunit;
    return sub && sub->sprite && IsSubunit(sub) ? sub : nullptr;
}

// The path is dropped and planned anew from where the unit stands; ground
// pathing follows the sprite's elevation.
void ResetPath(CUnit* unit) {
    if (unit->path && UnitPoolHooksInUse().freeUnitPath)
        UnitPoolHooksInUse().freeUnitPath(unit);
    unit->pathByte = 0;
    unit->movementState = 0;
    if (unit->sprite && unit->sprite->elevation < kGroundElevationLimit)
        unit->pathingFlags |= kPathingGround;
    else
        unit->pathingFlags &= uint8_t(~kPathingGround);
}

void SetHidden(CSprite* sprite, bool hidden) {
    if (!sprite)
        return;
    if (hidden) {
        SetSpriteFlags(sprite, kSpriteHidden, 0);
        SetSpriteVisibility(*sprite, 0);
    } else {
        SetSpriteFlags(sprite, 0, kSpriteHidden);
    }
}

void RedrawImages(CSprite* sprite) {
    if (!sprite)
        return;
    for (CImage* image = sprite->firstImage; image; image = image->next)
        image->imageFlags |= kImageRedraw;
}

// Sight, visibility and the spatial structures of a unit on the map.
void EnterMapStructures(CUnit* unit) {
    CallService(&UnitServices::applyUnitSight, unit);
    RefreshUnitVisibility(unit);
    AddUnitToSpatialIndexes(unit);
    ResetPath(unit);
    if (CUnit* turret = TurretOf(unit))
        ResetPath(turret);
}

void ClearHiddenFlags(CUnit* unit) {
    SetHidden(unit->sprite, false);
    if (CUnit* turret = TurretOf(unit))
        SetHidden(turret->sprite, false);
}

// Right after the head of the active list.
void LeaveHiddenList(CUnit* unit) {
    RemoveHiddenUnit(unit);
    AddActiveUnit(unit);
}

} // namespace

void RemoveUnitFromMap(CUnit* unit, bool toHidden) {
    KAVEL_ASSERT(unit && unit->sprite);
    if (IsHidden(unit))
        return;
    ClearReferencesToUnit(unit, false);
    CallService(&UnitServices::forgetBulletTarget, unit);
    RemoveUnitFromSpatialIndexes(unit);
    CUnit* turret = TurretOf(unit);
    if (toHidden) {
        RemoveActiveUnit(unit);
        AddHiddenUnit(unit);
        SetHidden(unit->sprite, true);
        if (turret)
            SetHidden(turret->sprite, true);
    } else {
        RedrawImages(unit->sprite);
        if (turret)
            RedrawImages(turret->sprite);
    }
    ResetPath(unit);
}

void HideUnit(CUnit* unit) {
    if (!unit->sprite || IsHidden(unit))
        return;
    CallService(&UnitServices::unselectUnit, unit);
    DeselectUnit(unit);
    RemoveUnitFromMap(unit, true);
}

void ShowUnit(CUnit* unit) {
    if (!unit->sprite || !IsHidden(unit))
        return;
    ClearHiddenFlags(unit);
    EnterMapStructures(unit);
    LeaveHiddenList(unit);
}

void ShowMovedUnit(CUnit* unit) {
    if (!unit->sprite)
        return;
    if (CUnit* turret = TurretOf(unit)) {
        turret->exactX = unit->exactX;
        turret->exactY = unit->exactY;
        turret->x = unit->x;
        turret->y = unit->y;
        MoveSprite(turret->sprite, unit->x, unit->y);
    }
    const bool wasHidden = IsHidden(unit);
    if (wasHidden) {
        ClearHiddenFlags(unit);
    } else {
        // Still on the map: its entries are taken out before they go back in
        // at the new place.
        RemoveUnitFromSpatialIndexes(unit);
    }
    EnterMapStructures(unit);
    if (wasHidden)
        LeaveHiddenList(unit);
}

void InstallHiddenUnits() {
    UnitServices services = Services();
    services.showUnit = ShowUnit;
    SetUnitServices(services);
}
