// Rule tables: the scenario's overrides, the per-player state and the saved
// form of the overridden columns.
#include "tests/scenario/ScenarioFixture.h"

#include "kavel/core/KErr.h"

#include <cstring>

namespace {

using namespace scenariotest;

using RuleTables = ScenarioTest;

// Unit type 7 fires weapon 3 on the ground; type 9 has a subunit (type 8)
// with air weapon 120; type 10 has no weapon.
void ArmSomeTypes() {
    // The columns are pointers held in a const struct, so the tables can be written through a
    // const reference.
    const TRuleColumns& c = RuleColumns();
    c.unitGroundWeapon[7] = 3;
    c.unitSubunit[9] = 8;
    c.unitAirWeapon[8] = 120;
    c.unitGroundWeapon[9] = 4; // not used: the subunit's weapons count
    // All four weapons start at 10, so a damage of 10 after loading means that the map's rule was
    // not applied.
    for (const uint32_t w : {3u, 4u, 5u, 120u})
        c.weaponDamage[w] = 10;
}

// Gives rules for four weapons, of which only 3 and 120 can be reached from the marked unit types.
// Upgrade 50 and tech 30 lie in the expansion's range, which lets the same map test both formats.
tools::ScenarioDescription MapWithRules(uint16_t version) {
    tools::ScenarioDescription d = SmallMap(version);
    // Hit points are stored in 1/256 units, so 500 points are 128000.
    d.rules.units = {tools::ChkUnitRule{7, 500 * 256, 50, 2, 300, 125, 25, 3},
                     tools::ChkUnitRule{9, 80 * 256}, tools::ChkUnitRule{10, 60 * 256}};
    d.rules.weapons = {tools::ChkWeaponRule{3, 40, 4}, tools::ChkWeaponRule{4, 99, 9},
                       tools::ChkWeaponRule{5, 77, 7}, tools::ChkWeaponRule{120, 55, 5}};
    d.rules.upgradeCosts = {tools::ChkUpgradeCost{50, {1, 2, 3, 4, 5, 6}}};
    d.rules.techCosts = {tools::ChkTechCost{30, {100, 200, 300, 400}}};
    d.rules.availability = {tools::ChkAvailability{1, 7, 0}};
    // The fields are player, upgrade, maximum level and starting level: player 0 may take upgrade
    // 50 to level 2 and starts at 1.
    d.rules.upgrades = {tools::ChkUpgradeRule{0, 2, 1, 1}, tools::ChkUpgradeRule{0, 50, 2, 1}};
    d.rules.techs = {tools::ChkTechRule{2, 5, 0, 0}, tools::ChkTechRule{2, 30, 0, 1}};
    return d;
}

TEST_F(RuleTables, ScenarioRulesOverrideTheDataTables) {
    ArmSomeTypes();
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(MapWithRules(205))));
    const TRuleColumns& c = RuleColumns();
    EXPECT_EQ(c.unitHitPoints[7], 500u * 256);
    EXPECT_EQ(c.unitShields[7], 50);
    EXPECT_EQ(c.unitArmour[7], 2);
    EXPECT_EQ(c.unitBuildTime[7], 300);
    EXPECT_EQ(c.unitMineralCost[7], 125);
    EXPECT_EQ(c.unitNameString[7], 3);
    EXPECT_EQ(c.unitHitPoints[6], 0u); // not marked: keeps the table's value
    // Weapons of the marked types (and of type 9's subunit) only.
    EXPECT_EQ(c.weaponDamage[3], 40);
    EXPECT_EQ(c.weaponBonus[3], 4);
    // Reached through type 9, whose subunit 8 carries this air weapon.
    EXPECT_EQ(c.weaponDamage[120], 55);
    // Weapon 4 is type 9's own ground weapon, which is passed over because the type has a subunit.
    // Weapon 5 belongs to no marked type.
    EXPECT_EQ(c.weaponDamage[4], 10);
    EXPECT_EQ(c.weaponDamage[5], 10);
    EXPECT_EQ(c.upgradeTimeFactor[50], 6);
    EXPECT_EQ(c.techEnergy[30], 400);
    EXPECT_EQ(UnitAvailability[1][7], 0);
    // Only player 1 was given an entry for this type, so the others keep the default of available.
    EXPECT_EQ(UnitAvailability[0][7], 1);
    EXPECT_EQ(GetUpgradeMaxLevel(0, 2), 1);
    EXPECT_EQ(GetUpgradeLevel(0, 2), 1);
    EXPECT_EQ(GetUpgradeMaxLevel(0, 50), 2);
    EXPECT_EQ(GetUpgradeLevel(0, 50), 1);
    EXPECT_EQ(GetUpgradeMaxLevel(3, 4), 3); // the map's default maximum
    EXPECT_EQ(GetTechAvailable(2, 5), 0);
    EXPECT_EQ(GetTechResearched(2, 30), 1);
}

TEST_F(RuleTables, BaseGameSectionsLeaveTheExpansionHalves) {
    ArmSomeTypes();
    ScenarioSettings.expansionGame = false;
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(MapWithRules(63))));
    const TRuleColumns& c = RuleColumns();
    EXPECT_EQ(c.unitHitPoints[7], 500u * 256);
    EXPECT_EQ(c.weaponDamage[3], 40);
    EXPECT_EQ(c.weaponDamage[120], 10); // UNIS holds weapons 0..99 only
    EXPECT_EQ(c.upgradeTimeFactor[50], 0);
    EXPECT_EQ(GetUpgradeMaxLevel(0, 50), 0);
}

TEST_F(RuleTables, ExpansionHalvesOfStartingLevelsNeedTheExpansion) {
    // A format-63 map may carry the expansion sections; outside an expansion
    // game their maximum levels apply but not their starting levels.
    std::vector<tools::ChkSection> sections = tools::BuildScenarioSections(MapWithRules(63));
    // Appends just these two sections of the expansion format to the older map, leaving its other
    // sections as they were.
    for (const tools::ChkSection& s : tools::BuildScenarioSections(MapWithRules(205)))
        if (s.tag == "PUPx" || s.tag == "PTEx")
            sections.push_back(s);
    ScenarioSettings.expansionGame = false;
    ASSERT_TRUE(LoadBoth(tools::JoinChkSections(sections)));
    EXPECT_EQ(GetUpgradeMaxLevel(0, 50), 2);
    // The section asks for a starting level of 1, which is dropped here although the maximum from
    // the same section was taken above.
    EXPECT_EQ(GetUpgradeLevel(0, 50), 0);
    EXPECT_EQ(GetTechResearched(2, 30), 0);
    EXPECT_EQ(GetTechAvailable(2, 30), 0);
}

TEST_F(RuleTables, RuleSectionsOfTheWrongSizeOrBlockedByTheGameTypeAreRefused) {
    const ScenarioChunk chunk{nullptr, nullptr, 0, 0};
    // One byte more than the 4048 the section must have.
    std::vector<uint8_t> data(4049, 1);
    const ScenarioChunk wrong{data.data() + data.size(), data.data(), ScenarioTag("UNIS"), 4049};
    KErrSetLastError(0);
    EXPECT_EQ(ReadUnisSection(wrong, 4049, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    const ScenarioChunk right{data.data() + data.size(), data.data(), ScenarioTag("UNIS"), 4048};
    // Game option 18 blocks the map's rules: the same chunk is refused while it is set and
    // accepted once it is cleared.
    ScenarioSettings.gameOptions[18] = 1;
    KErrSetLastError(0);
    EXPECT_EQ(ReadUnisSection(right, 4048, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    ScenarioSettings.gameOptions[18] = 0;
    EXPECT_EQ(ReadUnisSection(right, 4048, nullptr), 1u);
    (void)chunk;
}

TEST_F(RuleTables, LevelAccessorsSplitAtTheExpansionIds) {
    ScenarioSettings.expansionGame = false;
    SetUpgradeLevel(4, 50, 1);
    EXPECT_EQ(GetUpgradeLevel(4, 50), 0); // not written outside the expansion
    SetUpgradeLevel(4, 10, 2);
    EXPECT_EQ(UpgradeLevel[4][10], 2);
    ScenarioSettings.expansionGame = true;
    SetUpgradeLevel(4, 50, 3);
    // Base upgrades are 0 to 45 and the second table starts at 46, so upgrade 50 is entry 4 there.
    EXPECT_EQ(UpgradeLevel2[4][4], 3);
    EXPECT_EQ(GetUpgradeLevel(4, 50), 3);
    // Players run from 0 to 11. An id outside the range is ignored on writing and reads as 0.
    SetUpgradeLevel(12, 0, 1); // out of range: nothing
    EXPECT_EQ(GetUpgradeLevel(12, 0), 0);
    // There are 44 techs, so 44 is the first id past the end.
    EXPECT_EQ(GetTechAvailable(0, 44), 0);
    TechResearched2[1][6] = 1;
    // The second tech table starts at 24, so its entry 6 is tech 30.
    EXPECT_EQ(GetTechResearched(1, 30), 1);
}

// Spoils one value in several per-player tables and expects LoadRuleTables to restore them, with
// each player's maximum levels taken from the data columns.
TEST_F(RuleTables, FreshStateAtEveryMatchStart) {
    RuleColumns().upgradeMaxLevel[1] = 3;
    RuleColumns().upgradeMaxLevel[47] = 1;
    UnitAvailability[2][5] = 0;
    TechResearched[2][5] = 1;
    UpgradeLevel[1][1] = 2;
    UnitPropertySlots[3].hitPointPercent = 50;
    LoadRuleTables();
    EXPECT_EQ(UnitAvailability[2][5], 1);
    EXPECT_EQ(TechResearched[2][5], 0);
    EXPECT_EQ(UpgradeLevel[1][1], 0);
    EXPECT_EQ(UpgradeMaxLevel[7][1], 3);
    // Column entry 47 lands in the second table at 47 - 46 = 1.
    EXPECT_EQ(UpgradeMaxLevel2[7][1], 1);
    EXPECT_EQ(UnitPropertySlots[3].hitPointPercent, 0);
    // Loading a saved game keeps its state.
    OpenSaveFile = true;
    UnitAvailability[2][5] = 0;
    LoadRuleTables();
    EXPECT_EQ(UnitAvailability[2][5], 0);
}

// An in-memory stand-in for the saved game's block stream.
struct BlockFile {
    std::vector<std::vector<uint8_t>> blocks;
    size_t next = 0;
    // Index of the block at which reading or writing fails; the default is never reached.
    size_t failAt = size_t(-1);

    // The failing block is still recorded before false is returned, so with failAt = 4 the list
    // ends with five blocks.
    static bool Write(void* file, const void* data, uint32_t size) {
        auto* f = static_cast<BlockFile*>(file);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        f->blocks.emplace_back(bytes, bytes + size);
        return f->blocks.size() <= f->failAt;
    }
    static bool Read(void* file, void* data, uint32_t size) {
        auto* f = static_cast<BlockFile*>(file);
        // The size must match the stored block exactly, so a reader that asks for the columns in
        // another order or width fails here. A failed read does not move on to the next block.
        if (f->next >= f->blocks.size() || f->next == f->failAt || f->blocks[f->next].size() != size)
            return false;
        std::memcpy(data, f->blocks[f->next++].data(), size);
        return true;
    }
};

TEST_F(RuleTables, OverriddenColumnsRoundTripThroughTheirSavedForm) {
    ArmSomeTypes();
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(MapWithRules(205))));
    BlockFile file;
    ASSERT_EQ(SaveScenarioSettings(&file, BlockFile::Write), 1u);
    ASSERT_EQ(file.blocks.size(), 19u);
    // 228 unit types of 4 bytes. The other sizes checked are 2-byte columns: 130 weapons make 260,
    // 61 upgrades 122 and 44 techs 88.
    EXPECT_EQ(file.blocks[0].size(), 912u);
    EXPECT_EQ(file.blocks[7].size(), 260u);
    EXPECT_EQ(file.blocks[9].size(), 122u);
    EXPECT_EQ(file.blocks[18].size(), 88u);
    // Unit 7's hit points, little-endian, at its place in the first block.
    EXPECT_EQ(KLoadLE32(&file.blocks[0][7 * 4]), 500u * 256);
    // Empties the columns, so the values checked below can only come from the saved blocks.
    ClearRuleColumns();
    ASSERT_EQ(LoadScenarioSettings(&file, 3, BlockFile::Read), 1u);
    EXPECT_EQ(RuleColumns().unitHitPoints[7], 500u * 256);
    EXPECT_EQ(RuleColumns().weaponDamage[120], 55);
    EXPECT_EQ(RuleColumns().techEnergy[30], 400);
    BlockFile failing;
    failing.failAt = 4;
    EXPECT_EQ(SaveScenarioSettings(&failing, BlockFile::Write), 0u);
    EXPECT_EQ(failing.blocks.size(), 5u); // stopped at the first failure
}

TEST_F(RuleTables, OldSavedGamesHaveTheBaseGamesColumns) {
    const TRuleColumns& c = RuleColumns();
    // Puts values into the expansion part of three columns. The old form has no data for them, so
    // loading must set them to zero rather than leave them.
    c.weaponDamage[120] = 9;
    c.upgradeMineralBase[50] = 9;
    c.techGas[30] = 9;
    BlockFile file;
    // The shorter columns cover the base game only: 100 weapons make 200 bytes, 46 upgrades 92 and
    // 24 techs 48.
    const uint32_t sizes[19] = {912, 456, 228, 456, 456, 456, 456, 200, 200, 92,
                                92,  92,  92,  92,  92,  48,  48,  48,  48};
    for (const uint32_t size : sizes)
        file.blocks.emplace_back(size, 1);
    ASSERT_EQ(LoadScenarioSettings(&file, 2, BlockFile::Read), 1u);
    // Every byte is 1, so a 16-bit entry reads 0x0101. Weapon 99 is the last one stored.
    EXPECT_EQ(c.weaponDamage[99], 0x0101);
    EXPECT_EQ(c.weaponDamage[120], 0);
    EXPECT_EQ(c.upgradeMineralBase[50], 0);
    EXPECT_EQ(c.techGas[30], 0);
    EXPECT_EQ(c.techGas[23], 0x0101);
    // A block that fails stops the load there.
    BlockFile broken;
    broken.blocks = file.blocks;
    // Three blocks load and the fourth fails, which must make the whole call return 0.
    broken.failAt = 3;
    EXPECT_EQ(LoadScenarioSettings(&broken, 2, BlockFile::Read), 0u);
}

TEST_F(RuleTables, BoundColumnsAreTheOnesWritten) {
    std::array<uint32_t, kRuleUnitTypes> hitPoints{};
    // Copies all the column pointers and then redirects one, so the other columns still lead to
    // the rule code's own storage.
    TRuleColumns bound = RuleColumns();
    bound.unitHitPoints = hitPoints.data();
    BindRuleColumns(bound);
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(MapWithRules(205))));
    EXPECT_EQ(hitPoints[7], 500u * 256);
    // The bound array is local to this test, so it must be released before the test ends; later
    // writes would otherwise go to dead stack memory.
    UnbindRuleColumns();
    EXPECT_NE(RuleColumns().unitHitPoints, hitPoints.data());
}

} // namespace
