// The rule tables a match starts from and the scenario's rule sections that
// override them for one match (unit, weapon, upgrade and tech values), the
// per-player availability and research state with its accessors, and the
// saved form of the overridden columns.
//
// The columns belong to the data tables of the units, weapons, upgrades and
// techs; the code that loads those tables binds them here (BindRuleColumns).
// Until then the module uses columns of its own.
#pragma once
#include "scenario/ScenarioReader.h"
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t kRuleUnitTypes = 228;
constexpr uint32_t kWeaponCount = 130;
constexpr uint32_t kWeaponsOfUnis = 100;
constexpr uint32_t kUpgradeCount = 61;
constexpr uint32_t kUpgradesOfBase = 46;
constexpr uint32_t kUpgradesOfExpansion = kUpgradeCount - kUpgradesOfBase;
constexpr uint32_t kTechCount = 44;
constexpr uint32_t kTechsOfBase = 24;
constexpr uint32_t kTechsOfExpansion = kTechCount - kTechsOfBase;
constexpr uint32_t kRulePlayers = 12;
constexpr uint16_t kNoSubunit = 228;

// The data-table columns the rule sections write (and the few they read).
// Each points at an array of the stated count.
struct TRuleColumns {
    uint32_t* unitHitPoints;        // [228], 1/256 points
    uint16_t* unitShields;          // [228]
    uint8_t* unitArmour;            // [228]
    uint16_t* unitBuildTime;        // [228]
    uint16_t* unitMineralCost;      // [228]
    uint16_t* unitGasCost;          // [228]
    uint16_t* unitNameString;       // [228]
    uint8_t* unitGroundWeapon;      // [228], read
    uint8_t* unitAirWeapon;         // [228], read
    uint16_t* unitSubunit;          // [228], read
    uint16_t* weaponDamage;         // [130]
    uint16_t* weaponBonus;          // [130]
    uint16_t* upgradeMineralBase;   // [61]
    uint16_t* upgradeMineralFactor; // [61]
    uint16_t* upgradeGasBase;       // [61]
    uint16_t* upgradeGasFactor;     // [61]
    uint16_t* upgradeTimeBase;      // [61]
    uint16_t* upgradeTimeFactor;    // [61]
    uint8_t* upgradeMaxLevel;       // [61], read
    uint16_t* techMinerals;         // [44]
    uint16_t* techGas;              // [44]
    uint16_t* techTime;             // [44]
    uint16_t* techEnergy;           // [44]
};

// The bound columns (the module's own until BindRuleColumns).
const TRuleColumns& RuleColumns();
// Points the rule code at the data tables' columns; none may be null.
void BindRuleColumns(const TRuleColumns& columns);
// Back to the module's own columns.
void UnbindRuleColumns();

// Loads the data tables of upgrades, weapons, techs and portraits (set by
// the data-table code; may be null).
using RuleTableLoader = void (*)();
void SetRuleTableLoader(RuleTableLoader loader);

// Per-player state, saved whole with the match state.
extern std::array<std::array<uint8_t, kRuleUnitTypes>, kRulePlayers> UnitAvailability;
extern std::array<std::array<uint8_t, kUpgradesOfBase>, kRulePlayers> UpgradeMaxLevel;
extern std::array<std::array<uint8_t, kUpgradesOfExpansion>, kRulePlayers> UpgradeMaxLevel2;
extern std::array<std::array<uint8_t, kUpgradesOfBase>, kRulePlayers> UpgradeLevel;
extern std::array<std::array<uint8_t, kUpgradesOfExpansion>, kRulePlayers> UpgradeLevel2;
extern std::array<std::array<uint8_t, kTechsOfBase>, kRulePlayers> TechAvailable;
extern std::array<std::array<uint8_t, kTechsOfExpansion>, kRulePlayers> TechAvailable2;
extern std::array<std::array<uint8_t, kTechsOfBase>, kRulePlayers> TechResearched;
extern std::array<std::array<uint8_t, kTechsOfExpansion>, kRulePlayers> TechResearched2;
extern std::array<std::array<uint8_t, 8>, kRulePlayers> UpgradingBits;
extern std::array<std::array<uint8_t, 6>, kRulePlayers> ResearchingBits;
extern char NextScenarioName[32];

// Whether a saved game is being loaded into the starting match (then the
// saved state replaces the fresh per-player state).
extern bool OpenSaveFile;

// Loads the rule tables at match start and resets the per-player state.
void LoadRuleTables();

// The eleven rule section handlers.
uint32_t ReadUnisSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadUnixSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadUpgsSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadUpgxSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadTecsSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadTecxSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadPuniSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadUpgrSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadPupxSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadPtecSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadPtexSection(const ScenarioChunk& chunk, uint32_t size, void* context);

// Levels and techs per player (0..11); upgrades 46.. and techs 24.. live in
// the second tables. Ids out of range read 0 and write nothing.
void SetUpgradeLevel(uint32_t player, uint32_t upgrade, uint8_t level);
uint8_t GetUpgradeLevel(uint32_t player, uint32_t upgrade);
uint8_t GetUpgradeMaxLevel(uint32_t player, uint32_t upgrade);
uint8_t GetTechResearched(uint32_t player, uint32_t tech);
uint8_t GetTechAvailable(uint32_t player, uint32_t tech);

// The saved game's block stream: one call per block, `size` bytes each.
// Return false when the block cannot be written or read.
using SaveBlockWriter = bool (*)(void* file, const void* data, uint32_t size);
using SaveBlockReader = bool (*)(void* file, void* data, uint32_t size);
// Saved-game revisions up to this one stored the base game's column sizes.
constexpr uint32_t kLastShortRuleRevision = 2;

// Writes the 19 overridden columns as blocks; 1/0 at the first failure.
uint32_t SaveScenarioSettings(void* file, SaveBlockWriter write);
// Reads them back; 0 at the first block that fails (columns read so far stay).
uint32_t LoadScenarioSettings(void* file, uint32_t revision, SaveBlockReader read);

bool GetGameLoadedFromSave();
void ClearGameLoadedFromSave();
void SetGameLoadedFromSave();

// The byte sizes of the scenario settings' blocks in a saved game of
// `revision`, in their order (for our save tool).
std::vector<uint32_t> ScenarioSettingsBlockBytes(uint32_t revision);
