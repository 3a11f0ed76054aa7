// Sizes of the game's data tables and the "none" values that stand for a
// missing entry; the table loaders check cross-table indices against these.
#pragma once
#include <cstdint>

constexpr uint32_t kUnitTypeCount = 228;
constexpr uint16_t kNoUnitType = 228;
constexpr uint32_t kOrderTypeCount = 189;
constexpr uint8_t kNoOrder = 189;
constexpr uint32_t kFlingyTypeCount = 209;
constexpr uint32_t kSpriteTypeCount = 517;
constexpr uint32_t kImageTypeCount = 999;
constexpr uint32_t kWeaponTypeCount = 130;
constexpr uint8_t kNoWeapon = 130;
constexpr uint32_t kTechTypeCount = 44;
constexpr uint8_t kNoTech = 44;
constexpr uint32_t kUpgradeTypeCount = 61;
constexpr uint8_t kNoUpgrade = 61;
constexpr uint32_t kPlayerCount = 12;
constexpr uint8_t kNeutralPlayer = 11;
