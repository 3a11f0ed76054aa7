// Shared set-up of the scenario tests: a small tileset, the verification
// block, a clean reader state, and maps made by our scenario writer.
#pragma once
#include "kavel/core/KFile.h"
#include "scenario/MapArchive.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Terrain.h"
#include "scenario/Triggers.h"
#include "tests/support/TestHome.h"
#include "tools/ScenarioWriter.h"

#include <gtest/gtest.h>

namespace scenariotest {

constexpr uint32_t kTestTileGroups = 8;
constexpr uint32_t kTestMegaTiles = 32;

// Tile group g holds megatiles g * 4 + place % 4; megatile m has flags m << 16
// in its TileFlags bits (only walkable for megatile 0).
inline void LoadTestTileset() {
    TileGroups.assign(kTestTileGroups, TTILEGROUP{});
    for (uint32_t g = 0; g < kTestTileGroups; ++g) {
        TileGroups[g].words[kTileGroupFlagsWord] = uint16_t(g == 1 ? 0x0002 : 0);
        for (uint32_t place = 0; place < 16; ++place)
            TileGroups[g].words[kTileGroupFirstMegaTileWord + place] = uint16_t(g * 4 + place % 4);
    }
    MegaTileFlags.assign(kTestMegaTiles, kTileUnwalkable);
    MegaTileFlags[0] = kTileWalkable;
}

// Two open slots that humans take, a neutral slot, strings, two start locations, a
// mineral field, a location and one trigger for everyone.
inline tools::ScenarioDescription SmallMap(uint16_t version = 205) {
    tools::ScenarioDescription d;
    d.version = version;
    d.width = 20;
    d.height = 12;
    d.tileset = 1;
    d.slotTypes = {6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}; // two open slots
    d.races = {1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    d.forces = {0, 1, 0, 0, 0, 0, 0, 0};
    d.forceNames = {3, 0, 0, 0};
    d.forceFlags = {1, 2, 0, 0};
    d.strings = {"Test Valley", "A small map.", "Blue team"};
    d.tiles.assign(20 * 12, 0x0011); // group 1, place 1
    d.units = {tools::ChkUnit{1, 64, 64, 214, 0}, tools::ChkUnit{2, 544, 320, 214, 1},
               tools::ChkUnit{3, 100, 100, 176, 11, 0, 0x10, 100, 100, 100, 1500, 0, 0, 0}};
    d.locations = {tools::ChkLocation{0, 0, 640, 384, 1, 0}};
    tools::ChkTrigger t;
    t.playerCodes = {17};
    t.actions = {tools::ChkAction{0, 2, 0, 0, 0, 0, 0, 9, 0, 0}};
    d.triggers = {t};
    return d;
}

// Players join: every open player slot becomes a human's.
inline void HumansTakeOpenSlots() {
    for (PlayerSlot& slot : PlayerSlots) {
        if (slot.type == kSlotOpen)
            slot.type = kSlotHuman;
    }
}

// The map's slot types and forces into the player slots, as the lobby does;
// humans take the open slots.
inline void AdoptMapSlots(const ScenarioInfo& info) {
    for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot)
        PlayerSlots[slot].type = MapPlayerSlots[slot].type;
    ApplyScenarioForces(info);
    HumansTakeOpenSlots();
}

// The rule code's own columns back to an empty data table.
inline void ClearRuleColumns() {
    const TRuleColumns& c = RuleColumns();
    for (uint32_t u = 0; u < kRuleUnitTypes; ++u) {
        c.unitHitPoints[u] = 0;
        c.unitShields[u] = 0;
        c.unitGroundWeapon[u] = kNoWeapon;
        c.unitAirWeapon[u] = kNoWeapon;
        c.unitSubunit[u] = kNoSubunit;
    }
    for (uint32_t w = 0; w < kWeaponCount; ++w) {
        c.weaponDamage[w] = 0;
        c.weaponBonus[w] = 0;
    }
    for (uint32_t i = 0; i < kUpgradeCount; ++i) {
        c.upgradeMaxLevel[i] = 0;
        for (uint16_t* column : {c.upgradeMineralBase, c.upgradeMineralFactor, c.upgradeGasBase,
                                 c.upgradeGasFactor, c.upgradeTimeBase, c.upgradeTimeFactor})
            column[i] = 0;
    }
    for (uint32_t i = 0; i < kTechCount; ++i)
        for (uint16_t* column : {c.techMinerals, c.techGas, c.techTime, c.techEnergy})
            column[i] = 0;
}

inline void ResetReaderState() {
    ScenarioSettings = ScenarioMatchSettings{};
    ScenarioSettings.expansionGame = true;
    ScenarioHooks = ScenarioUnitHooks{};
    ResetPlayerSlots(0xFFFFFFFF);
    MapPlayerSlots.fill(PlayerSlot{});
    MapRaceSelectable.fill(0);
    CampaignMission = 0;
    CurrentMapPath[0] = 0;
    FreeScenarioStrings();
    ResetScenarioPlacements();
    UnbindRuleColumns();
    ClearRuleColumns();
    OpenSaveFile = false;
    LoadRuleTables();
    LoadTestTileset();
    SetVerificationBlock(tools::MakeVerificationBlock());
}

class ScenarioTest : public testsupport::HomeTest {
  protected:
    void SetUp() override { ResetReaderState(); }
    void TearDown() override {
        CloseMapArchive();
        SetVerificationBlock({});
        KFileDestroy();
    }

    // Header phase then game phase over a buffer, as a match start runs them.
    static bool LoadBoth(const std::vector<uint8_t>& chk) {
        ScenarioInfo info;
        if (!RunScenarioPhase(chk.data(), uint32_t(chk.size()), kPhaseHeader, &info))
            return false;
        AdoptMapSlots(info);
        ResetScenarioPlacements();
        return RunScenarioPhase(chk.data(), uint32_t(chk.size()), kPhaseGame, nullptr) != 0;
    }
    static bool Header(const std::vector<uint8_t>& chk, ScenarioInfo& info) {
        return RunScenarioPhase(chk.data(), uint32_t(chk.size()), kPhaseHeader, &info) != 0;
    }
    static bool Game(const std::vector<uint8_t>& chk) {
        return RunScenarioPhase(chk.data(), uint32_t(chk.size()), kPhaseGame, nullptr) != 0;
    }

    // Writes a map archive into the test's folder; returns its game path.
    std::string WriteMap(const std::string& name, const std::vector<uint8_t>& chk,
                         const tools::MapArchiveExtras& extras = {}) {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_TRUE(tools::BuildMapArchive(chk, extras, image, error)) << error;
        home.Write(name, std::string(image.begin(), image.end()));
        return name;
    }
};

} // namespace scenariotest
