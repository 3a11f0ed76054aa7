// Research and upgrades: a grounded building researches one tech and one
// upgrade at a time. Prices (upgrades by the level being bought), the
// start with payment and the player's in-progress bit, the early ends with
// a full (cancel) or three-quarter (abort) refund, the order handlers that
// count the time down and complete them, and the lasting effects of
// upgrades on units (the two upgrade status bits and the speeds; the
// armour they add is the damage code's UnitArmor).
//
// A building's fields in typeData: the time left (u16 at byte 7), the tech
// under way (byte 9, 44 = none), the upgrade under way (byte 10, 61 =
// none) and the level it buys (byte 14).
#pragma once
#include "objects/CUnit.h"
#include "state/OrderIds.h"

#include <cstdint>

// The per-player tables of the rule module and the tech and upgrade
// columns, which the match start installs. Unset: no prices, level 0,
// nothing researched, no bit set.
struct ResearchTables {
    // Upgrade columns (61 entries each) and tech columns (44 entries each).
    const uint16_t* upgradeMineralBase = nullptr;
    const uint16_t* upgradeMineralFactor = nullptr;
    const uint16_t* upgradeGasBase = nullptr;
    const uint16_t* upgradeGasFactor = nullptr;
    const uint16_t* upgradeTimeBase = nullptr;
    const uint16_t* upgradeTimeFactor = nullptr;
    const uint16_t* techMinerals = nullptr;
    const uint16_t* techGas = nullptr;
    const uint16_t* techTime = nullptr;
    uint8_t (*upgradeLevel)(uint8_t player, uint8_t upgrade) = nullptr;
    uint8_t (*upgradeMaxLevel)(uint8_t player, uint8_t upgrade) = nullptr;
    void (*setUpgradeLevel)(uint8_t player, uint8_t upgrade, uint8_t level) = nullptr;
    uint8_t (*techResearched)(uint8_t player, uint8_t tech) = nullptr;
    void (*setTechResearched)(uint8_t player, uint8_t tech) = nullptr;
    // The player's 6 research bytes and 8 upgrade bytes.
    uint8_t* (*researchingBits)(uint8_t player) = nullptr;
    uint8_t* (*upgradingBits)(uint8_t player) = nullptr;
    bool (*expansionActive)() = nullptr;
};
ResearchTables SetResearchTables(const ResearchTables& tables);
const ResearchTables& ResearchTablesInUse();

constexpr uint8_t kFirstExpansionTech = 24;
constexpr uint8_t kFirstExpansionUpgrade = 46;

// Prices of the next level (the player's level L: base + L x factor),
// each taken as 16 bits.
uint16_t UpgradeMineralCost(uint8_t player, uint8_t upgrade);
uint16_t UpgradeGasCost(uint8_t player, uint8_t upgrade);
uint16_t UpgradeTime(uint8_t player, uint8_t upgrade);
// The cost check of an upgrade (keeps the price as the pending cost).
bool CheckUpgradeCost(uint8_t upgrade, uint8_t player, bool showMessage);

bool IsResearching(uint8_t player, uint8_t tech);
bool IsUpgrading(uint8_t upgrade, uint8_t player);

uint8_t ResearchTechOf(const CUnit* building);
uint8_t ResearchUpgradeOf(const CUnit* building);
uint16_t ResearchTimeLeft(const CUnit* building);

bool StartUpgrade(uint8_t upgrade, CUnit* building);
bool StartResearch(uint8_t tech, CUnit* building);
void CancelResearch(CUnit* building);
void AbortResearch(CUnit* building);
void CancelUpgrade(CUnit* building);
void AbortUpgrade(CUnit* building);

void OrderResearchTech(CUnit* building);    // 75
void OrderResearchUpgrade(CUnit* building); // 76

// A new unit's (or a unit's after a change of owner) upgrade status bits
// by its type, with its speeds recalculated.
void ApplyUnitTypeUpgrades(CUnit* unit);
// After the owner's upgrade rose: the bits on every unit of its owner that
// the upgrade selects.
void ApplyUpgradeToUnits(uint8_t upgrade, const CUnit* unit);
void UpdateUnitSpeed(CUnit* unit);

// Fills the unit services the removal and creation code call: the abort
// of a removed building's research and upgrade, a new unit's upgrades and
// the speed update.
void InstallResearchServices();

// The upgrades and techs that apply to the unit's type, in the tables'
// visiting order: callback(unit, id, the owner's level or researched flag,
// arg) for each. A result of 0 ends the walk with 0; otherwise the walk
// gives the last result, -1 when no entry matched. A null unit or callback
// does nothing and gives 0.
using UnitUpgradeVisitor = int32_t (*)(CUnit* unit, uint8_t id, uint8_t value, void* arg);
int32_t ForEachUnitUpgrade(CUnit* unit, UnitUpgradeVisitor callback, void* arg);
int32_t ForEachUnitTech(CUnit* unit, UnitUpgradeVisitor callback, void* arg);
