// The weapon table "arr\\weapons.dat": 24 columns of one entry per weapon
// (130 weapons, 130 = none), at once the memory layout and the file format,
// and the checks the loader makes before any column indexes another table.
#pragma once
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

template <typename T>
using WeaponColumn = std::array<T, kWeaponTypeCount>;

extern WeaponColumn<uint16_t> WeaponLabel;
extern WeaponColumn<uint32_t> WeaponFlingy; // 0: the weapon makes no bullet
extern WeaponColumn<uint8_t> WeaponColumn2;
extern WeaponColumn<uint16_t> WeaponTargetFlags;
extern WeaponColumn<uint32_t> WeaponMinRange; // pixels; 0 = none
extern WeaponColumn<uint32_t> WeaponMaxRange; // pixels
extern WeaponColumn<uint8_t> WeaponUpgrade;
extern WeaponColumn<uint8_t> WeaponDamageType; // 0..4
extern WeaponColumn<uint8_t> WeaponBehaviour;  // 0..9
extern WeaponColumn<uint8_t> WeaponRemoveAfter;
extern WeaponColumn<uint8_t> WeaponEffect; // 0..24
extern WeaponColumn<uint16_t> WeaponInnerSplash;
extern WeaponColumn<uint16_t> WeaponMediumSplash;
extern WeaponColumn<uint16_t> WeaponOuterSplash;
extern WeaponColumn<uint16_t> WeaponDamage;
extern WeaponColumn<uint16_t> WeaponDamageBonus;
extern WeaponColumn<uint8_t> WeaponCooldown;
extern WeaponColumn<uint8_t> WeaponDamageFactor;
extern WeaponColumn<uint8_t> WeaponAttackAngle;
extern WeaponColumn<uint8_t> WeaponLaunchSpin;
extern WeaponColumn<uint8_t> WeaponForwardOffset;
extern WeaponColumn<uint8_t> WeaponUpwardOffset;
extern WeaponColumn<uint16_t> WeaponTargetErrorMessage;
extern WeaponColumn<uint16_t> WeaponIcon;

// Bits of WeaponTargetFlags.
enum : uint16_t {
    kWeaponTargetsAir = 0x001,
    kWeaponTargetsGround = 0x002,
    kWeaponOnlyFlag40000000 = 0x004,
    kWeaponOnlyFlag10000 = 0x008,
    kWeaponNoBuildings = 0x010,
    kWeaponNoFlag4000 = 0x020,
    kWeaponTargetsPoint = 0x040,
    kWeaponOnlyFlag10000Or40000000 = 0x080,
    kWeaponOnlyOwnUnits = 0x100,
};

constexpr uint32_t kWeaponsDatBytes = 5460;
constexpr uint8_t kDamageTypeCount = 5;
constexpr uint8_t kWeaponBehaviourCount = 10;
constexpr uint8_t kWeaponEffectCount = 25;

// Whether a weapon effect is one the bullet code knows (19, 20, 23 and
// anything above 24 are not).
bool IsKnownWeaponEffect(uint8_t effect);
// The first column of the loaded table holding a value the game cannot use
// (a flingy past the table, an upgrade above 60, a damage type above 4, a
// behaviour above 9, an unknown effect, a cooldown of 0 for the aura's
// weapon, which divides by it), or -1.
constexpr uint8_t kAuraWeaponType = 34;
int32_t FirstBadWeaponColumn();
// Loads "arr\\weapons.dat"; a file of the wrong size or with a bad column is
// a fatal error naming the file.
void LoadWeaponTypes();
