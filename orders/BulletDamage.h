// A bullet's hit: its weapon's effect (a direct hit, splash in three rings,
// a chained hit, or an ability effect), the distance test from the impact
// to a unit's box, the air-splash hit log, the damage of one hit, and the
// search for the next unit a bouncing bullet jumps to. It searches the unit
// finder, so it sits with the combat code above the object layer and plugs
// into the bullets through their hook table.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

struct CBullet;

// The weapon whose splash hits each unit once (air-splash hit log).
constexpr uint8_t kAirSplashWeapon = 109;

void BulletDamage(CBullet* bullet);
bool IsInSplashRadius(const CUnit* unit, const CBullet* bullet, int32_t radius);
void SplashHitUnit(CBullet* bullet, CUnit* unit, bool direct);
void AirSplashHitUnit(CUnit* unit, CBullet* bullet);
// 1/256 points.
int32_t GetWeaponDamage(const CUnit* unit, const CBullet* bullet);
// The divisor of a direct hit: 1, or 3^(2 - bounces left) for bouncing
// bullets (1, 3 and 9), never another power.
uint32_t DirectHitDivisor(const CBullet* bullet);
CUnit* FindBounceTarget(CBullet* bullet);
