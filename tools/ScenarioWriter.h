// Our scenario writer: builds "scenario.chk" (tagged sections) from a
// description of a map (size, tileset, players and forces, strings, terrain,
// units, sprites, locations, triggers and rules) and packs it into a map
// archive with the archive writer. Tests, fuzz seeds, the synthetic install
// and the mapwriter program make their maps with it.
#pragma once
#include "tools/GrvBuilder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The verification block our program carries (QUELMARNVCOD.bin): 256 u32
// seeds and 16 operation bytes made from `seed`.
std::vector<uint8_t> MakeVerificationBlock(uint32_t seed = 0x4B4F5256);

struct ChkSection {
    std::string tag; // four letters, three-letter tags padded with a space
    std::vector<uint8_t> data;
};

struct ChkUnit {
    uint32_t instance = 0;
    uint16_t x = 0, y = 0, type = 0;
    uint8_t owner = 0;
    uint16_t validStates = 0, validProperties = 0;
    uint8_t hitPointPercent = 100, shieldPercent = 100, energyPercent = 100;
    uint32_t resources = 0;
    uint16_t hangar = 0, states = 0;
    uint32_t linkedInstance = 0;
};

struct ChkSprite {
    uint16_t type = 0, x = 0, y = 0;
    uint8_t owner = 0;
    uint16_t flags = 0x1000; // 0x1000 a pure sprite, else a unit; 0x8000 disabled
};

struct ChkLocation {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint16_t name = 0, elevation = 0;
};

struct ChkCondition {
    uint32_t location = 0, player = 0, amount = 0;
    uint16_t unitType = 0;
    uint8_t comparison = 0, id = 0, kind = 0, flags = 0;
};

struct ChkAction {
    uint32_t location = 0, text = 0, sound = 0, time = 0, player = 0, operand = 0;
    uint16_t unitType = 0;
    uint8_t id = 0, modifier = 0, flags = 0;
};

struct ChkTrigger {
    std::vector<ChkCondition> conditions; // at most 16
    std::vector<ChkAction> actions;       // at most 64
    uint32_t executionFlags = 0;
    std::vector<uint8_t> playerCodes; // codes 0..26 the trigger runs for
};

// Rule overrides; everything not named keeps the data tables' values.
struct ChkUnitRule {
    uint16_t type = 0;
    uint32_t hitPoints = 0; // 1/256 points
    uint16_t shields = 0;
    uint8_t armour = 0;
    uint16_t buildTime = 0, mineralCost = 0, gasCost = 0, nameString = 0;
};
struct ChkWeaponRule {
    uint8_t weapon = 0;
    uint16_t damage = 0, bonus = 0;
};
struct ChkAvailability {
    uint8_t player = 0;
    uint16_t type = 0;
    uint8_t available = 0;
};
struct ChkUpgradeRule {
    uint8_t player = 0, upgrade = 0, maxLevel = 0, startLevel = 0;
};
struct ChkTechRule {
    uint8_t player = 0, tech = 0, enabled = 0, researched = 0;
};
struct ChkUpgradeCost {
    uint8_t upgrade = 0;
    std::array<uint16_t, 6> values{}; // mineral base, factor, gas base, factor, time base, factor
};
struct ChkTechCost {
    uint8_t tech = 0;
    std::array<uint16_t, 4> values{}; // minerals, gas, time, energy
};

struct ChkRules {
    std::vector<ChkUnitRule> units;
    std::vector<ChkWeaponRule> weapons;
    std::vector<ChkUpgradeCost> upgradeCosts;
    std::vector<ChkTechCost> techCosts;
    std::vector<ChkAvailability> availability;
    std::vector<ChkUpgradeRule> upgrades;
    std::vector<ChkTechRule> techs;
    uint8_t defaultUpgradeMax = 3; // the map's default maximum level of every upgrade
};

struct ScenarioDescription {
    uint16_t version = 205; // 59, 63 or 205
    uint16_t width = 64, height = 64;
    uint16_t tileset = 0;
    std::array<uint8_t, 12> slotTypes{}; // 0 inactive, 1 computer, 2 human, 6 open, 7 neutral
    std::array<uint8_t, 12> races{};     // 0..2, 5 selectable, 6 random
    std::array<uint8_t, 8> forces{};     // 0..3 per player
    std::array<uint16_t, 4> forceNames{};
    std::array<uint8_t, 4> forceFlags{};
    std::vector<std::string> strings; // string ids are 1-based
    uint16_t nameString = 1, descriptionString = 2;
    std::vector<uint16_t> tiles; // row by row; missing tiles are 0
    std::vector<uint8_t> mask;   // per tile; empty: every tile hidden from all (0xFF)
    std::vector<ChkUnit> units;
    std::vector<ChkSprite> sprites;
    std::vector<ChkLocation> locations; // in order from location 1
    std::vector<ChkTrigger> triggers, briefings;
    std::array<uint8_t, 8> colours{0, 1, 2, 3, 4, 5, 6, 7};
    ChkRules rules;
    std::vector<uint8_t> verificationBlock = MakeVerificationBlock(); // the VCOD section's bytes
};

// The sections of a description in the order a map editor writes them.
std::vector<ChkSection> BuildScenarioSections(const ScenarioDescription& description);
// Tag, size and data of each section, one after another.
std::vector<uint8_t> JoinChkSections(const std::vector<ChkSection>& sections);
std::vector<uint8_t> BuildScenarioChk(const ScenarioDescription& description);
// Replaces the data of the first section with the tag, or appends one.
void SetChkSection(std::vector<ChkSection>& sections, const std::string& tag, std::vector<uint8_t> data);
void RemoveChkSection(std::vector<ChkSection>& sections, const std::string& tag);

struct MapArchiveExtras {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files; // further files, e.g. ".cnd"
    std::string privateKeyPem;   // non-empty: the archive is signed with it
    uint32_t signatureBytes = 0; // the key's modulus size in bytes
    // Non-empty with a key: the whole image is also signed as a block for
    // this file name (the map check's signature of league maps).
    std::string blockName;
};

// A map archive holding "korvedit\\scenario.chk" and the extra files.
bool BuildMapArchive(const std::vector<uint8_t>& chk, const MapArchiveExtras& extras,
                     std::vector<uint8_t>& image, std::string& error);

// A game-type trigger file: the records one after another, as a TRIG section holds them.
std::vector<uint8_t> BuildTriggerFile(const std::vector<ChkTrigger>& triggers);

// Reads the readable description (one statement a line, '#' starts a
// comment); false with a message naming the line.
bool ParseScenarioDescription(const std::string& text, ScenarioDescription& out, std::string& error);

} // namespace tools
