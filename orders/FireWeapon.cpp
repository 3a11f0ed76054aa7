// Launch points and bullet creation for a unit's weapons.
#include "orders/FireWeapon.h"

#include "objects/CBullet.h"
#include "objects/Directions.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/Weapons.h"

namespace {

// Turns a weapon number into bullets. FireWeapon checks the number against the weapon tables,
// takes a launch point from the weapon's behaviour and hands it to CreateBullet with the unit's
// owner and facing. Volleys and weapon slots go through FireWeapon, while firing at the target
// point skips the launch point and uses the order's coordinates.
struct LaunchPoint {
    bool ok;
    int16_t x;
    int16_t y;
};

LaunchPoint LaunchPointOf(const CUnit* unit, uint8_t weapon) {
    switch (WeaponBehaviour[weapon]) {
        case kBehaviourAppearOnTarget: {
            // With no target unit there is no impact point to work out, so ok stays false and
            // FireWeapon creates no bullet.
            if (!unit->orderTarget.unit)
                return {false, 0, 0};
            int32_t x = 0, y = 0;
            WeaponImpactPoint(unit, x, y);
            return {true, int16_t(x), int16_t(y)};
        }
        case kBehaviourAppearAtTargetPoint:
            return {true, unit->orderTarget.x, unit->orderTarget.y};
        default: {
            const DirectionVector v = DirectionVectors[unit->facing];
            // Direction components are in 1/256, hence the shift: a component of 128 with a
            // forward offset of 20 gives 2560 >> 8 = 10 pixels.
            const int32_t forward = WeaponForwardOffset[weapon];
            return {true, int16_t(SpriteX(*unit) + ((v.x * forward) >> 8)),
                    int16_t(SpriteY(*unit) + ((v.y * forward) >> 8) - WeaponUpwardOffset[weapon])};
        }
    }
}

} // namespace

void FireWeapon(CUnit* unit, uint8_t weapon) {
    // The range test must come first, because it guards the table lookup after it.
    if (weapon >= kWeaponTypeCount || WeaponFlingy[weapon] == 0)
        return;
    const LaunchPoint p = LaunchPointOf(unit, weapon);
    if (p.ok)
        CreateBullet(unit, weapon, p.x, p.y, unit->owner, unit->facing);
}

void FireWeaponVolley(CUnit* unit, uint8_t weapon) {
    if (weapon >= kWeaponTypeCount)
        return;
    FireWeapon(unit, weapon);
    if (WeaponDamageFactor[weapon] == 2)
        FireWeapon(unit, weapon);
}

void FireUnitWeapon(CUnit* unit, uint8_t slot) {
    if (!unit->orderTarget.unit)
        return;
    FireWeaponVolley(unit, slot == 1 ? GroundWeapon(unit) : UnitTypeAirWeapon[unit->unitType]);
}

void FireWeaponAtTargetPoint(CUnit* unit, uint8_t weapon) {
    if (weapon >= kWeaponTypeCount || WeaponFlingy[weapon] == 0)
        return;
    const uint32_t shots = WeaponDamageFactor[weapon] == 2 ? 2 : 1;
    for (uint32_t i = 0; i < shots; ++i)
        CreateBullet(unit, weapon, unit->orderTarget.x, unit->orderTarget.y, unit->owner, unit->facing);
}

void SetOrderTargetUnit(CUnit* unit, CUnit* target) {
    // A null target also resets the point, to 0, 0.
    unit->orderTarget.unit = target;
    unit->orderTarget.x = target ? SpriteX(*target) : 0;
    unit->orderTarget.y = target ? SpriteY(*target) : 0;
}
