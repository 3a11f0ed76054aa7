// Loading and checking the weapon table.
#include "objects/WeaponTypes.h"

#include "kavel/core/KErr.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

#include <algorithm>

// Holds the weapon columns, loads them from their data file and refuses values that would index
// past another table or that later code cannot use. LoadWeaponTypes reads the file into the global
// arrays, then FirstBadWeaponColumn tests those same arrays, with IsKnownWeaponEffect deciding on
// the effect column. A bad column leads to an error naming the file.
WeaponColumn<uint16_t> WeaponLabel;
WeaponColumn<uint32_t> WeaponFlingy;
WeaponColumn<uint8_t> WeaponColumn2;
WeaponColumn<uint16_t> WeaponTargetFlags;
WeaponColumn<uint32_t> WeaponMinRange;
WeaponColumn<uint32_t> WeaponMaxRange;
WeaponColumn<uint8_t> WeaponUpgrade;
WeaponColumn<uint8_t> WeaponDamageType;
WeaponColumn<uint8_t> WeaponBehaviour;
WeaponColumn<uint8_t> WeaponRemoveAfter;
WeaponColumn<uint8_t> WeaponEffect;
WeaponColumn<uint16_t> WeaponInnerSplash;
WeaponColumn<uint16_t> WeaponMediumSplash;
WeaponColumn<uint16_t> WeaponOuterSplash;
WeaponColumn<uint16_t> WeaponDamage;
WeaponColumn<uint16_t> WeaponDamageBonus;
WeaponColumn<uint8_t> WeaponCooldown;
WeaponColumn<uint8_t> WeaponDamageFactor;
WeaponColumn<uint8_t> WeaponAttackAngle;
WeaponColumn<uint8_t> WeaponLaunchSpin;
WeaponColumn<uint8_t> WeaponForwardOffset;
WeaponColumn<uint8_t> WeaponUpwardOffset;
WeaponColumn<uint16_t> WeaponTargetErrorMessage;
WeaponColumn<uint16_t> WeaponIcon;

namespace {

constexpr const char* kWeaponsDat = "arr\\weapons.dat";

// Takes a test instead of a limit, because the valid effects have gaps that one upper bound cannot
// express.
template <typename T, typename Test>
bool All(const WeaponColumn<T>& column, Test test) {
    return std::all_of(column.begin(), column.end(), test);
}

} // namespace

// Effect 18 passes, 19 fails although it is below the count, and 25 fails on the count alone.
bool IsKnownWeaponEffect(uint8_t effect) {
    return effect < kWeaponEffectCount && effect != 19 && effect != 20 && effect != 23;
}

int32_t FirstBadWeaponColumn() {
    struct Check {
        int32_t column;
        bool ok;
    };
    // The numbers are zero-based positions in the list in LoadWeaponTypes and must move with it.
    // Upgrades have no "none" value here: each weapon must name a real one. The cooldown test
    // looks at a single weapon, so others may hold 0.
    const Check checks[] = {
        {1, All(WeaponFlingy, [](uint32_t v) { return v < kFlingyTypeCount; })},
        {6, All(WeaponUpgrade, [](uint8_t v) { return v < kUpgradeTypeCount; })},
        {7, All(WeaponDamageType, [](uint8_t v) { return v < kDamageTypeCount; })},
        {8, All(WeaponBehaviour, [](uint8_t v) { return v < kWeaponBehaviourCount; })},
        {10, All(WeaponEffect, IsKnownWeaponEffect)},
        // The aura deals its weapon's damage over its cooldown.
        {16, WeaponCooldown[kAuraWeaponType] != 0},
    };
    for (const Check& c : checks)
        if (!c.ok)
            return c.column;
    return -1;
}

// Row order is file order, closed by a null row.
void LoadWeaponTypes() {
    const _DATCOLUMN columns[] = {
        DatColumnOf(WeaponLabel),
        DatColumnOf(WeaponFlingy),
        DatColumnOf(WeaponColumn2),
        DatColumnOf(WeaponTargetFlags),
        DatColumnOf(WeaponMinRange),
        DatColumnOf(WeaponMaxRange),
        DatColumnOf(WeaponUpgrade),
        DatColumnOf(WeaponDamageType),
        DatColumnOf(WeaponBehaviour),
        DatColumnOf(WeaponRemoveAfter),
        DatColumnOf(WeaponEffect),
        DatColumnOf(WeaponInnerSplash),
        DatColumnOf(WeaponMediumSplash),
        DatColumnOf(WeaponOuterSplash),
        DatColumnOf(WeaponDamage),
        DatColumnOf(WeaponDamageBonus),
        DatColumnOf(WeaponCooldown),
        DatColumnOf(WeaponDamageFactor),
        DatColumnOf(WeaponAttackAngle),
        DatColumnOf(WeaponLaunchSpin),
        DatColumnOf(WeaponForwardOffset),
        DatColumnOf(WeaponUpwardOffset),
        DatColumnOf(WeaponTargetErrorMessage),
        DatColumnOf(WeaponIcon),
        {nullptr, 0, 0},
    };
    LoadDatTable(columns, kWeaponsDat);
    // Must follow the read: before it, the zeroed global columns would already fail on the aura's
    // cooldown.
    if (FirstBadWeaponColumn() >= 0)
        FileErrorDialog(KERR_INVALID_DATA, kWeaponsDat);
}
