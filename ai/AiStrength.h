// The computer player's measure of units: how much damage a type's weapon
// deals over time weighed with its hit points (the strength table, filled
// once per match), and from it a unit's damage rate and threat value and a
// region's threat sum.
#pragma once
#include "objects/UnitTypes.h"

#include <array>
#include <cstdint>

struct CUnit;

// Row 0: the air weapon's strength, row 1: the ground weapon's. 1 in both
// rows marks a type without weapons, 0 in one row a type without that kind.
constexpr uint32_t kStrengthAirRow = 0;
constexpr uint32_t kStrengthGroundRow = 1;
extern std::array<std::array<uint32_t, kUnitTypeCount>, 2> StrengthTable;

// Match start: the table from the unit and weapon tables.
void InitAiStrength();
// sqrt(hp x (d x 2048 / cd) / 256 + d x range / cd) x 7.58, truncated; 0
// for a type without hit points, and a cooldown of 0 counts as 1.
uint32_t WeaponStrength(uint16_t type, uint8_t weapon);
// The type whose weapons a type's strength is taken from.
uint16_t StrengthSourceType(uint16_t type);

uint32_t UnitStrength(uint32_t row, const CUnit* unit);
uint32_t StrengthBonus(uint32_t value, uint32_t row, const CUnit* unit);
// The unit's row strength weighed by its share of full hit points and shields.
uint32_t EstimateDamageRate(const CUnit* unit, uint8_t player, uint32_t row);
uint32_t AiThreatValue(uint32_t row, const CUnit* unit);
// The larger of the unit's two damage rates.
uint32_t LargerDamageRate(const CUnit* unit, uint8_t player);
// Over the units inside a pathing region whose owner the player is not
// allied with: the larger damage rates of the airborne ones (`airborne`)
// or of the ones on the ground and in the air.
uint32_t RegionThreatSum(uint16_t region, uint8_t player, bool airborne);
uint32_t RegionAirThreatSum(uint16_t region, uint8_t player);

// Whether the unit may be the player's threat or target: not allied with the
// player (the harmless types 89, 90, 93 to 96 count even then), alive, not
// untargetable, cloaked only when the player detects it, a
// hallucination only while unhurt.
bool AiTargetEligible(uint8_t player, const CUnit* unit);
// Of the null-terminated candidates, the eligible one with the highest threat
// value on the row (the first keeps a tie). With a unit given, only what the
// unit can hit near it: in the region or within 288 pixels, for a guard in
// its home's region or near home. Null when none qualifies.
CUnit* AiPickThreat(CUnit* const* units, uint8_t player, const CUnit* unit, uint16_t region, uint32_t row);
// The region's own threat on the row: AiPickThreat over the units in it.
CUnit* AiRegionThreat(uint16_t region, uint8_t player, uint32_t row);
// The threat on the row picked for the unit from 288 pixels around its region's box.
CUnit* AiRegionEnemyCheck(const CUnit* unit, uint32_t row);
// The threat a computer player's unit should answer: a filed unit takes its
// region record's threat, any other unit with an AI record looks around its
// region; null without an AI record, for a building and for a stale node.
CUnit* AiThreatToGround(const CUnit* unit);
CUnit* AiThreatToAir(const CUnit* unit);
