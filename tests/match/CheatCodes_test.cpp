#include "match/CheatCodes.h"

#include "match/GameLoop.h"
#include "objects/UnitCounts.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"
#include "tools/TblWriter.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The published test vectors of the cipher (key and blocks as 16-bit words,
// the first word the most significant).
struct IdeaVector {
    std::array<uint16_t, 8> key;
    std::array<uint16_t, 4> plain;
    std::array<uint16_t, 4> cipher;
};

TEST(CheatCodes, OurCipherMeetsThePublishedVectors) {
    const IdeaVector vectors[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3}, {0x11FB, 0xED2B, 0x0198, 0x6DE5}},
        {{0x8000, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0xB1F5, 0xF7F8, 0x7901, 0x370F}},
    };
    for (const IdeaVector& v : vectors)
        EXPECT_EQ(IdeaEncryptBlock(IdeaEncryptionSubkeys(v.key), v.plain), v.cipher);
}

class CheatCodesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = PlayerSlots;
        MultiplayerGame = false;
        AppMode = kAppModeMenus;
        CheatFlags = 0;
        PlayerMinerals = {};
        PlayerGas = {};
        for (PlayerSlot& s : PlayerSlots)
            s.type = kSlotInactive;
        PlayerSlots[0].type = kSlotHuman;
        PlayerSlots[1].type = kSlotComputer;
    }
    void TearDown() override {
        PlayerSlots = saved_;
        CheatFlags = 0;
        ScenarioSettings.gameOptions = {};
        AppMode = kAppModeMenus;
    }
    std::array<PlayerSlot, kPlayerSlotCount> saved_{};
};

// Our code words and the bits they toggle.
struct Code {
    const char* text;
    uint32_t bit;
};
const Code kCodes[] = {
    {"lanterns of the ridge", 0x1},
    {"hasten the hammers", 0x2},
    {"quiet guns", 0x4},
    {"sharper steel", 0x8},
    {"deep coffers", 0x10},
    {"yield the field", 0x40},
    {"crown the day", 0x80},
    {"undecided", 0x100},
    {"wayfarer", 0x200},
    {"endless focus", 0x800},
    {"all learning", 0x1000},
    {"all blueprints", 0x2000},
    {"open skies", 0x4000},
    {"room for more", 0x20000},
    {"a little ore", 0x40000},
    {"a little vapour", 0x80000},
    {"straight to battle", 0x20000000},
};

TEST_F(CheatCodesTest, EachCodeTogglesItsBitAndTwiceTogglesItBack) {
    for (const Code& c : kCodes) {
        uint32_t word = 0;
        ASSERT_EQ(CheckCheatCode(word, c.text), 1u) << c.text;
        EXPECT_EQ(word, c.bit) << c.text;
        ASSERT_EQ(CheckCheatCode(word, c.text), 1u) << c.text;
        EXPECT_EQ(word, 0u) << c.text;
    }
    uint32_t word = 0;
    EXPECT_EQ(CheckCheatCode(word, "other songs"), 1u) << "the music code toggles no bit";
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(CheckCheatCode(word, "no such code"), 0u);
    EXPECT_EQ(CheckCheatCode(word, ""), 0u);
}

TEST_F(CheatCodesTest, CaseDoesNotMatterAndOnlyTheFirst255CharactersCount) {
    EXPECT_EQ(DigestCheatText("Quiet GUNS"), DigestCheatText("quiet guns"));
    const std::string longText(255, 'x');
    EXPECT_EQ(DigestCheatText((longText + "tail").c_str()), DigestCheatText(longText.c_str()));
    EXPECT_NE(DigestCheatText(longText.substr(0, 254).c_str()), DigestCheatText(longText.c_str()));
    EXPECT_EQ(DigestCheatText(""), 0u);
}

TEST_F(CheatCodesTest, NoCodeIsRecognisedInAMultiplayerGame) {
    MultiplayerGame = true;
    uint32_t word = 0;
    EXPECT_EQ(CheckCheatCode(word, "quiet guns"), 0u);
    EXPECT_EQ(word, 0u);
    ApplyCheatFlags(0x4);
    EXPECT_EQ(CheatFlags, 0u);
}

TEST_F(CheatCodesTest, InAMatchWhoseGameTypeForbidsCheatsOnlyTheWarpIsRecognised) {
    AppMode = kAppModeInMatch;
    ScenarioSettings.gameOptions[17] = 0;
    uint32_t word = 0x200;
    EXPECT_EQ(CheckCheatCode(word, "quiet guns"), 0u);
    EXPECT_EQ(CheckCheatCode(word, "Kril 3"), 1u)
        << "a warp code of a mission the tables do not know does nothing";
    EXPECT_EQ(word, 0x200u);
    word = 0;
    EXPECT_EQ(CheckCheatCode(word, "kril 3"), 0u) << "without the warp bit";
    ScenarioSettings.gameOptions[17] = 1;
    EXPECT_EQ(CheckCheatCode(word, "quiet guns"), 1u);
}

TEST_F(CheatCodesTest, OnceBitsActEachTimeAndNeverStaySet) {
    for (int i = 1; i <= 2; ++i) {
        ApplyCheatFlags(CheatFlags ^ 0x10);
        EXPECT_EQ(CheatFlags & 0x10, 0u);
        EXPECT_EQ(PlayerMinerals[0], 10000 * i);
        EXPECT_EQ(PlayerGas[0], 10000 * i);
        EXPECT_EQ(PlayerMinerals[1], 0) << "only human players";
    }
    ApplyCheatFlags(CheatFlags | 0x40000 | 0x80000 | 0x4);
    EXPECT_EQ(PlayerMinerals[0], 20500);
    EXPECT_EQ(PlayerGas[0], 20500);
    EXPECT_EQ(CheatFlags, 0x4u) << "lasting bits stay";
}

// What the cheats showed and asked of the interface.
struct Shown {
    std::vector<std::string> texts;
    std::vector<uint32_t> times;
    uint32_t musicSwitches = 0;
    uint32_t redraws = 0;
};
Shown gShown;

class CheatInterfaceTest : public CheatCodesTest {
  protected:
    void SetUp() override {
        CheatCodesTest::SetUp();
        std::vector<std::string> strings;
        for (int i = 1; i <= 70; ++i)
            strings.push_back("network " + std::to_string(i));
        std::string error;
        ASSERT_TRUE(WriteStringTable(strings, table_, error)) << error;
        NetworkStringTable = table_.data();
        gShown = {};
        CheatHooks hooks;
        hooks.showStatusText = [](const char* text, uint32_t ms) {
            gShown.texts.push_back(text);
            gShown.times.push_back(ms);
        };
        hooks.switchMusicSet = [] { ++gShown.musicSwitches; };
        hooks.redrawMapView = [] { ++gShown.redraws; };
        hooks.resolveCampaignMission = [](uint32_t race, uint32_t expansion, uint32_t first,
                                          const char* rest) {
            // Our tables for the test: the second race's campaign knows missions first..first+9.
            const uint32_t n = uint32_t(std::atoi(rest));
            return race == 0 && expansion == 0 && n >= first && n < first + 10 ? 20 + n - first : 63u;
        };
        previous_ = SetCheatHooks(hooks);
        AppMode = kAppModeInMatch;
        ScenarioSettings.gameOptions[17] = 1;
    }
    void TearDown() override {
        SetCheatHooks(previous_);
        NetworkStringTable = nullptr;
        CampaignWarp ignored;
        TakeCampaignWarp(ignored);
        CheatCodesTest::TearDown();
    }
    std::vector<uint8_t> table_;
    CheatHooks previous_;
};

// In a match a changed word shows string 65 (set) or 66 (cleared) for 7 s;
// outside a match, or with the word unchanged, nothing is shown.
TEST_F(CheatInterfaceTest, AChangedWordShowsText65WhenSetAnd66WhenCleared) {
    ApplyCheatFlags(0x4);
    ApplyCheatFlags(0x4);
    ApplyCheatFlags(0);
    ApplyCheatFlags(0x10); // once: the typed word rose, though the bit does not stay
    AppMode = kAppModeMenus;
    ApplyCheatFlags(0x4);
    EXPECT_EQ(gShown.texts, (std::vector<std::string>{"network 65", "network 66", "network 65"}));
    EXPECT_EQ(gShown.times, (std::vector<uint32_t>{7000, 7000, 7000}));
}

TEST_F(CheatInterfaceTest, TheRevealBitsRedrawTheMapViewWhenTheyChange) {
    ApplyCheatFlags(0x4000);
    EXPECT_EQ(gShown.redraws, 1u);
    ApplyCheatFlags(0x4000 | 0x2);
    EXPECT_EQ(gShown.redraws, 1u) << "another bit";
    ApplyCheatFlags(0x2);
    EXPECT_EQ(gShown.redraws, 2u);
}

// The music code switches the set only in a match of the expansion when the
// local player is of the first race; it is a code either way.
TEST_F(CheatInterfaceTest, TheMusicCodeSwitchesTheSetForTheFirstRaceInTheExpansion) {
    const uint32_t expansion = ExpansionInstalled;
    LocalPlayerId = 0;
    struct Case {
        uint32_t expansionInstalled;
        uint8_t race;
        uint32_t mode;
        uint32_t switches;
    };
    const Case cases[] = {{1, 0, kAppModeInMatch, 1},
                          {0, 0, kAppModeInMatch, 0},
                          {1, 1, kAppModeInMatch, 0},
                          {1, 0, kAppModeMenus, 0}};
    for (const Case& c : cases) {
        ExpansionInstalled = c.expansionInstalled;
        PlayerSlots[0].race = c.race;
        AppMode = c.mode;
        gShown.musicSwitches = 0;
        uint32_t word = 0;
        EXPECT_EQ(CheckCheatCode(word, "other songs"), 1u);
        EXPECT_EQ(word, 0u);
        EXPECT_EQ(gShown.musicSwitches, c.switches)
            << c.expansionInstalled << " " << int(c.race) << " " << c.mode;
    }
    ExpansionInstalled = expansion;
}

// A warp the campaign tables resolve ends the match for the campaign flow;
// one they do not know is a code that does nothing.
TEST_F(CheatInterfaceTest, AWarpToAKnownMissionEndsTheMatchForTheCampaign) {
    uint32_t word = 0x200;
    MatchRunning = true;
    NextAppMode = 0;
    CampaignWarp warp;
    EXPECT_EQ(CheckCheatCode(word, "KRIL 42"), 1u);
    EXPECT_FALSE(TakeCampaignWarp(warp));
    EXPECT_TRUE(MatchRunning);
    EXPECT_EQ(CheckCheatCode(word, "kril 3"), 1u);
    EXPECT_FALSE(MatchRunning);
    EXPECT_EQ(NextAppMode, kAppModeMenus);
    ASSERT_TRUE(TakeCampaignWarp(warp));
    EXPECT_EQ(warp.mission, 22u);
    EXPECT_EQ(warp.race, 0u);
    EXPECT_EQ(warp.expansion, 0u);
    EXPECT_FALSE(TakeCampaignWarp(warp)) << "taken once";
    EXPECT_EQ(word, 0x200u);
}

// The upgrade code raises every human player's upgrades one level and
// applies each raised upgrade to the player's units: a unit of a type that
// upgrade 17 speeds up gets its speed bit and its speeds again.
class CheatUpgradesTest : public matchtest::HarnessFixture {};

TEST_F(CheatUpgradesTest, RaisedUpgradesTakeEffectOnThePlayersUnits) {
    constexpr uint16_t kSpedUpType = 2; // upgrade 17's type
    Start(OpenGround({{kSpedUpType, 0, 300, 300}, {kSpedUpType, 1, 900, 900}}));
    CUnit* own = Unit(0);
    CUnit* other = Unit(1);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(PlayerSlots[0].type, kSlotHuman);
    ASSERT_NE(PlayerSlots[1].type, kSlotHuman);
    UpgradeMaxLevel[0][17] = 1;
    UpgradeMaxLevel[1][17] = 1;
    const uint8_t before = GetUpgradeLevel(0, 17);
    ASSERT_EQ(before, 0);
    const uint16_t speed = uint16_t(own->topSpeed);
    ApplyCheatFlags(CheatFlags | 0x8);
    EXPECT_EQ(CheatFlags & 0x8, 0u) << "a code of kind once";
    EXPECT_EQ(GetUpgradeLevel(0, 17), 1);
    EXPECT_NE(own->statusFlags & kUnitSpeedUpgrade, 0u);
    EXPECT_GE(uint16_t(own->topSpeed), speed) << "the speeds are taken again";
    EXPECT_EQ(GetUpgradeLevel(1, 17), 0) << "only human players";
    EXPECT_EQ(other->statusFlags & kUnitSpeedUpgrade, 0u);
    ApplyCheatFlags(CheatFlags | 0x8);
    EXPECT_EQ(GetUpgradeLevel(0, 17), 1) << "never past the maximum";
    CheatFlags = 0;
}

// The reveal code typed in a single-player match shows and explores the whole
// map for the players at once, and the periodic sight refresh keeps it so.
TEST_F(CheatUpgradesTest, TheRevealCodeShowsAndExploresTheWholeMapInAMatch) {
    Start(OpenGround({{2, 0, 100, 100}, {2, 1, 1900, 1900}}));
    const uint32_t savedMode = AppMode;
    AppMode = kAppModeInMatch;
    Run(2);
    const uint32_t farTile = 60 * uint32_t(MapTileWidth) + 60;
    constexpr uint32_t kPlayer0 = 0x0101; // not visible and not explored by player 0
    ASSERT_EQ(TileFlags[farTile] & kPlayer0, kPlayer0) << "the far corner starts dark";
    ApplyCheatFlags(CheatFlags | 0x1);
    EXPECT_EQ(TileFlags[farTile] & kPlayer0, 0u);
    Run(120);
    EXPECT_EQ(TileFlags[farTile] & kPlayer0, 0u) << "after a sight refresh";
    ApplyCheatFlags(CheatFlags & ~0x1u);
    CheatFlags = 0;
    AppMode = savedMode;
}

} // namespace
