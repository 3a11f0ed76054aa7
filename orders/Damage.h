// What happens to a unit that is hit: the damage formula of a weapon hit
// (hallucinations, acid stacks, the absorb pool, shields and their armour,
// armour, the factor of damage type and unit size, the half-point minimum),
// losing hit points with the kill and its counting, the hit that does no
// damage, the unit's reaction to its attacker and the neighbours it calls.
#pragma once
#include "objects/CUnit.h"

#include <array>
#include <cstdint>

struct CBullet;

// 256 = 100 %; rows by damage type 0..4, columns by unit size 0..3.
struct DamageFactorRow {
    uint32_t damageType;
    std::array<uint32_t, 4> factors;
};
extern const std::array<DamageFactorRow, 5> DamageFactorTable;
constexpr uint32_t kUnitSizeCount = 4;

// The half point every hit that the shields do not absorb at least does.
constexpr int32_t kMinimumDamage = 128;
// The cheat bit under which computer players' hits do no damage.
constexpr uint32_t kCheatNoComputerDamage = 0x4;

void BulletHitUnit(CUnit* target, CBullet* bullet, uint32_t divisor);
// The shield flash of a hit from `direction`: image 424 before the primary
// image, at the shield overlay's point for the side facing the attacker.
constexpr uint16_t kShieldFlashImage = 424;
constexpr uint8_t kShieldFlashTurn = 124;
void ShowShieldFlash(CUnit* unit, uint8_t direction);
void HitTargetDirectly(CUnit* attacker);
void HitWithoutDamage(CUnit* target, CUnit* attacker, uint8_t weapon, uint8_t direction);
// attackingPlayer -1: no player (drains, costs).
void WeaponDamageUnit(int32_t damage, CUnit* target, uint8_t weapon, uint32_t divisor, uint8_t direction,
                      CUnit* attacker, int32_t attackingPlayer);
void DamageUnit(int32_t damage, CUnit* target, CUnit* attacker, int32_t attackingPlayer, bool notify);
void ReactToAttack(CUnit* unit, CUnit* attacker, bool notify);
void RetaliateAgainst(CUnit* attacker, CUnit* unit);
// The damage-overlay level from the hit points; false (nothing done) when
// the type's maximum is too small to give the steps a size.
bool UpdateDamageOverlays(CUnit* unit);
// The unit's armour bonus from upgrades.
uint8_t UnitArmor(const CUnit* unit);
// The split of one weapon hit, in 1/256 points: what the absorb pool takes,
// what the shields take, and what reaches the hit points (the steps of
// WeaponDamageUnit before anything is changed).
struct HitDamage {
    int32_t absorbed = 0;
    int32_t shieldDamage = 0;
    int32_t hitPointDamage = 0;
    bool shielded = false;
};
HitDamage ComputeWeaponDamage(int32_t damage, const CUnit* target, uint8_t weapon, uint32_t divisor);
