#include "match/CheatCodes.h"

#include "objects/UnitCounts.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <gtest/gtest.h>
#include <string>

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

} // namespace
