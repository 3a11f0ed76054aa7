// Questions about a unit's weapons: which weapon it uses against a target,
// how far it reaches and looks, whether a weapon may hit a unit, whether a
// unit can attack another now and from where, how long a weapon cools down,
// the attack step that fires by starting the attack animation, the kill
// credit, the damage the status panel shows, and the aim point and cover
// value of a shot.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Weapon choice; each answers a weapon id or 130.
uint8_t GroundWeapon(const CUnit* unit);
uint8_t UnitGroundWeapon(const CUnit* unit);
uint8_t UnitAirWeapon(const CUnit* unit);
bool UnitHasWeapon(const CUnit* unit);
bool CanAttackUnitType(uint16_t type, const CUnit* unit);
bool GroundWeaponHasFlingy(const CUnit* unit);
bool IsUnitDead(const CUnit* unit);
// The unit's turret (its subunit of a subunit type), else the unit.
const CUnit* TurretOf(const CUnit* unit);
CUnit* TurretOf(CUnit* unit);
// The turret type's weapon for the target's layer (130 none).
uint8_t WeaponForTarget(const CUnit* unit, const CUnit* target);

// Ranges.
uint32_t WeaponRange(const CUnit* unit, uint8_t weapon); // pixels
int8_t SeekRange(const CUnit* unit);                     // tiles

// Target tests.
bool WeaponCanTarget(uint8_t weapon, const CUnit* target, const CUnit* attacker);
bool CanAttackTarget(const CUnit* target, const CUnit* attacker, bool checkCloak);
bool CanAttackEnemy(const CUnit* enemy, const CUnit* unit);
bool IsTargetWithinRange(const CUnit* target, uint32_t range, const CUnit* unit);
bool TargetInWeaponRange(const CUnit* target, const CUnit* unit);
bool TargetOutOfReach(const CUnit* unit, const CUnit* target);
bool TargetInsideMinRange(const CUnit* unit, const CUnit* target);
bool IsFacingPoint(int32_t y, int32_t x, CUnit* unit, uint8_t weapon);

// The attack step.
bool CanFireNow(CUnit* unit, uint8_t weapon);
// slot 1 ground, 2 air; 1 when the unit began its attack animation.
uint32_t TryFireWeapon(CUnit* unit, uint8_t weapon, uint8_t slot, uint8_t animation);
void AttackStep(CUnit* unit, uint8_t animation);
// Sets the attack flag and both cooldowns and starts the animation.
void BeginAttackAnimation(CUnit* unit, uint8_t weapon, uint8_t animation);
uint32_t WeaponCooldownFor(uint8_t weapon, const CUnit* unit);
void EndActionAnimation(CUnit* unit);
uint8_t CreditKill(CUnit* unit);

// Damage shown in the status panel, whole points.
uint32_t WeaponBaseDamage(const CUnit* unit, uint8_t weapon);
uint32_t WeaponUpgradeDamage(uint8_t weapon, const CUnit* unit);
uint32_t WeaponBonusDamage(const CUnit* unit, uint8_t weapon);

// Aim and cover.
void WeaponImpactPoint(const CUnit* unit, int32_t& x, int32_t& y);
uint8_t TileCoverValue(const CUnit* target);
uint8_t TargetCoverValue(const CUnit* target, const CUnit* shooter);

// The attack animations the attack orders pass (the air weapon plays one more).
constexpr uint8_t kAnimGroundAttack = 5;
