// The leaderboard in a headless match of the install: which rows and texts
// each layout shows, the fold to the first row with the title beside its
// number, the titles by kind, the switch between the layouts and the
// multiplayer games whose options leave the panel out.
#include "console/ConsoleFrame.h"
#include "console/ConsoleInstall.h"
#include "console/Leaderboard.h"
#include "ingame/InputMode.h"
#include "objects/UnitCounts.h"
#include "scenario/PlayerTallies.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/dlgevent.h"
#include "shell/gds/font.h"
#include "shell/window.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <string>

namespace {

using matchtest::HarnessFixture;

// Runs the leaderboard panel inside a headless match and reads the result back from the dialog's
// controls. The fixture fills the shared entry table with three players and builds the dialog; a
// test then picks a kind through Show, which refreshes the panel, and checks control flags, texts
// and positions. Setup, entries, game options and the multiplayer flag are globals, so they are
// put back after each test. The strings must be loaded while the tests run, because titles are
// compared with StatTxtString.
class LeaderboardTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        Start(OpenGround({{0, 0, 300, 300}}));
        LoadStatTxt();
        savedSetup_ = LeaderboardSetup;
        savedEntries_ = LeaderboardEntries;
        // Each entry is a player and a number. The other five rows keep default entries, which the
        // ranking test expects to be hidden.
        LeaderboardEntries = {};
        LeaderboardEntries[0] = {3, 120};
        LeaderboardEntries[1] = {0, 45};
        LeaderboardEntries[2] = {5, 7};
        InitLeaderboard();
    }
    // The multiplayer test has already destroyed the panel when this runs, so DestroyLeaderboard
    // is also called with no dialog open. The flag and the options are reset because that same
    // test changes them.
    void TearDown() override {
        DestroyLeaderboard();
        LeaderboardSetup = savedSetup_;
        LeaderboardEntries = savedEntries_;
        MultiplayerGame = false;
        ScenarioSettings.gameOptions = {};
        FreeStatTxt();
    }
    // A missing dialog, a missing control and a cleared flag all give false, so an EXPECT_FALSE on
    // its own does not prove that the control exists.
    static bool Visible(int16_t id) {
        const _CTRL* c = LeaderboardDialog ? DlgFindControl(LeaderboardDialog, id) : nullptr;
        return c && (c->flags & kCtrlVisible);
    }
    // A null text becomes an empty string, since a std::string must not be built from a null
    // pointer.
    static std::string Text(int16_t id) {
        const char* t = LeaderboardText(id);
        return t ? t : "";
    }
    // Writing the setup alone changes nothing on screen here; the refresh applies it to the
    // controls. With label 0 the title comes from the built-in strings.
    static void Show(uint8_t kind, uint32_t label = 0) {
        LeaderboardSetup.kind = kind;
        LeaderboardSetup.label = label;
        RefreshLeaderboard();
    }
    LeaderboardSetupRecord savedSetup_;
    std::array<LeaderboardEntry, 8> savedEntries_;
};

TEST_F(LeaderboardTest, TheRankingShowsEachFilledRowWithItsPlayersColourAndNumber) {
    ASSERT_NE(LeaderboardDialog, nullptr);
    Show(17);
    EXPECT_EQ(LeaderboardLayout, 1);
    const char* values[] = {"120", "45", "7"};
    for (int16_t row = 0; row < 8; ++row) {
        const bool filled = row < 3;
        // Control ids count down as rows go down: row 2 is kLeaderboardSwatchFirst - 2, and the
        // number columns follow the same rule.
        EXPECT_EQ(Visible(int16_t(kLeaderboardSwatchFirst - row)), filled) << row;
        EXPECT_EQ(Visible(int16_t(kLeaderboardValueFirst - row)), filled) << row;
        if (filled) {
            EXPECT_EQ(Text(int16_t(kLeaderboardValueFirst - row)), values[row]);
            const _CTRL* swatch = DlgFindControl(LeaderboardDialog, int16_t(kLeaderboardSwatchFirst - row));
            // The swatch carries the player's number, so row 0 holds 3. The cast through uint32_t
            // widens it without sign extension where pointers are 64 bits.
            EXPECT_EQ(swatch->userValue, uintptr_t(uint32_t(LeaderboardEntries[size_t(row)].player)));
        }
        // The minerals column belongs to the resources layout and must stay hidden in a ranking.
        EXPECT_FALSE(Visible(int16_t(kLeaderboardMineralsFirst - row)));
    }
    EXPECT_EQ(Text(kLeaderboardTitle), StatTxtString(833));
}

// Folded, only the first row shows, and the title sits 4 pixels right of
// its number; unfolded at once by the key.
TEST_F(LeaderboardTest, FoldedOnlyTheFirstRowShowsWithTheTitleJustRightOfItsNumber) {
    // Folding comes before Show, so the refresh inside Show already lays out the folded panel.
    ToggleLeaderboardRows();
    Show(19);
    EXPECT_TRUE(Visible(kLeaderboardValueFirst));
    EXPECT_FALSE(Visible(kLeaderboardValueFirst - 1));
    EXPECT_FALSE(Visible(kLeaderboardSwatchFirst - 1));
    const _CTRL* first = DlgFindControl(LeaderboardDialog, kLeaderboardValueFirst);
    const _CTRL* title = DlgFindControl(LeaderboardDialog, kLeaderboardTitle);
    // Measuring needs a selected font, and the selection is global, so the previous font is put
    // back before anything else draws or measures.
    _FONT* const saved = CurrentFont;
    FontSelect(FontNormal);
    const int32_t width = FontTextWidth("120");
    FontSelect(saved);
    // With the number starting at 10 and 21 pixels wide, the title would start at 10 + 21 + 4 =
    // 35.
    EXPECT_EQ(title->left, first->left + width + 4);
    EXPECT_EQ(Text(kLeaderboardTitle), StatTxtString(835)) << "kind 19 without a scenario string";
    // The game screen's command 40053 (its key) reaches the panel.
    const InputModeHooks savedInput = InputModeHooksInUse();
    // The hook tables are shared by the whole program; they are copied before InstallConsolePanels
    // and put back once the command has run.
    const MatchHooks savedMatch = MatchHooksInUse();
    const ConsoleHooks savedConsole = ConsoleHooksInUse();
    InstallConsolePanels();
    _EVENT command{};
    command.type = kEventCommand;
    command.key = kCommandLeaderboard;
    EXPECT_EQ(GameCommandProc(&command), 1u);
    SetInputModeHooks(savedInput);
    SetMatchHooks(savedMatch);
    SetConsoleHooks(savedConsole);
    // Nothing calls Show after the command, so the second row can only have come back through the
    // command itself.
    EXPECT_TRUE(Visible(kLeaderboardValueFirst - 1)) << "the key unfolds it at once";
}

TEST_F(LeaderboardTest, ARowWithoutAPlayerIsHiddenEvenWithEveryRowShown) {
    // Only the player is cleared and the number 45 stays, so the missing player alone hides the
    // row. Row 2 keeps its own controls: the gap is not closed up.
    LeaderboardEntries[1].player = -1;
    Show(17);
    EXPECT_FALSE(Visible(kLeaderboardSwatchFirst - 1));
    EXPECT_FALSE(Visible(kLeaderboardValueFirst - 1));
    EXPECT_TRUE(Visible(kLeaderboardValueFirst - 2));
}

TEST_F(LeaderboardTest, TitlesByKind) {
    struct Case {
        uint8_t kind;
        uint16_t string; // 0: no title
    };
    // The kinds without a title come last, so a title left over from kind 37 would be caught.
    for (const Case& c :
         {Case{17, 833}, Case{21, 837}, Case{33, 838}, Case{37, 842}, Case{25, 0}, Case{22, 0}}) {
        Show(c.kind);
        const std::string expected = c.string ? StatTxtString(c.string) : "";
        EXPECT_EQ(Text(kLeaderboardTitle), expected) << "kind " << int(c.kind);
    }
}

// Kind 40 lists each player's two resources; a ranking kind afterwards hides
// them and the icons at the next refresh; kind 0 hides everything.
TEST_F(LeaderboardTest, TheResourcesLayoutAndTheSwitchBack) {
    // Player 3 holds the first entry, so these amounts must appear in the first row.
    PlayerMinerals[3] = 250;
    PlayerGas[3] = 80;
    Show(kLeaderboardResourcesKind);
    EXPECT_EQ(LeaderboardLayout, 2);
    EXPECT_TRUE(Visible(kLeaderboardMineralsIcon));
    EXPECT_TRUE(Visible(kLeaderboardGasIcon));
    EXPECT_EQ(Text(kLeaderboardMineralsFirst), "250");
    EXPECT_EQ(Text(kLeaderboardGasFirst), "80");
    EXPECT_FALSE(Visible(kLeaderboardValueFirst));
    EXPECT_FALSE(Visible(kLeaderboardTitle));
    Show(18);
    EXPECT_EQ(LeaderboardLayout, 1);
    EXPECT_FALSE(Visible(kLeaderboardMineralsIcon));
    EXPECT_FALSE(Visible(kLeaderboardGasIcon));
    EXPECT_FALSE(Visible(kLeaderboardMineralsFirst));
    EXPECT_FALSE(Visible(kLeaderboardGasFirst));
    EXPECT_TRUE(Visible(kLeaderboardValueFirst));
    Show(0);
    EXPECT_EQ(LeaderboardLayout, 0);
    // Walks the dialog's linked list of children, so a control that no other check names is
    // covered as well.
    for (const _CTRL* c = LeaderboardDialog->dialog.children; c; c = c->next)
        EXPECT_FALSE(c->flags & kCtrlVisible) << c->id;
}

// A multiplayer game type that replaces the map's rules has no leaderboard
// unless it ranks players (option byte 8 = 3 or 6).
TEST_F(LeaderboardTest, MultiplayerGameTypesThatDoNotRankLeaveThePanelOut) {
    // SetUp has already built a panel; it must go first, or the pointer check below could see the
    // old one.
    DestroyLeaderboard();
    MultiplayerGame = true;
    struct Case {
        uint8_t byte8, byte12;
        bool created;
    };
    for (const Case& c :
         {Case{2, 0, false}, Case{3, 0, true}, Case{6, 0, true}, Case{0, 1, false}, Case{0, 0, true}}) {
        // Clearing the options first keeps one case's bytes out of the next. A set byte 12 leaves
        // the panel out even with byte 8 at 0, while both at 0 keep it.
        ScenarioSettings.gameOptions = {};
        ScenarioSettings.gameOptions[8] = c.byte8;
        ScenarioSettings.gameOptions[12] = c.byte12;
        InitLeaderboard();
        EXPECT_EQ(LeaderboardDialog != nullptr, c.created) << int(c.byte8) << "," << int(c.byte12);
        DestroyLeaderboard();
    }
}

} // namespace
