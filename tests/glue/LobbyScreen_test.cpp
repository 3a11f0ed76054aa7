// The lobby screen over the install's "rez\\gluChat.bin": chat wrapping and
// its limits, the entry line's refusals, the password line, the host-only
// controls, the countdown display and the leave texts.
#include "glue/LobbyScreen.h"

#include "shell/modeloop.h"
#include "tests/glue/LobbyFixture.h"

namespace {

using lobbytest::LobbyTest;

std::vector<std::string> ChatLines() {
    std::vector<std::string> lines;
    for (uint32_t i = 0; LobbyChatList && i < LobbyChatList->list.count; ++i)
        lines.emplace_back(LobbyChatList->list.itemTexts[i]);
    return lines;
}

// The lines joined back: each continuation loses its three-space indent.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += i == 0 ? lines[i] : lines[i].substr(3);
    return text;
}

TEST_F(LobbyTest, ALongWordWrapsWithHardBreaksAndIndentedContinuations) {
    ASSERT_TRUE(LobbyChatList);
    const std::string word(119, 'W');
    LobbyAddChatLine(-1, word.c_str());
    const std::vector<std::string> lines = ChatLines();
    ASSERT_GE(lines.size(), 2u);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("   ", 0), 0u) << lines[i];
    EXPECT_EQ(Joined(lines), word);
    EXPECT_EQ(LobbyChatList->list.itemFlags[0] & kItemColourMask, 4) << "the program's colour";
}

TEST_F(LobbyTest, WordsBreakAtSpacesAndAPlayersLineIsCutTo119Characters) {
    LobbyPlayers[1].present = 1;
    std::snprintf(LobbyPlayers[1].name, sizeof LobbyPlayers[1].name, "Bo");
    std::string text;
    while (text.size() < 200)
        text += "word" + std::to_string(text.size() % 10) + " ";
    LobbyAddChatLine(1, text.c_str());
    const std::vector<std::string> lines = ChatLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Bo: ", 0), 0u);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_NE(lines[i].back(), ' ') << "the break skips its spaces";
    std::string expected = "Bo: " + text.substr(0, 119);
    // Each break dropped the spaces it fell on.
    std::string joinedWithSpaces;
    for (size_t i = 0; i < lines.size(); ++i)
        joinedWithSpaces += i == 0 ? lines[i] : " " + lines[i].substr(3);
    while (!expected.empty() && expected.back() == ' ')
        expected.pop_back();
    EXPECT_EQ(joinedWithSpaces, expected);
    EXPECT_EQ(LobbyChatList->list.itemFlags[0] & kItemColourMask, 6) << "another player's colour";
    LobbyPlayers[1] = {};
}

TEST_F(LobbyTest, TheChatKeepsItsLast64LinesAndIgnoresUnknownOrigins) {
    for (uint32_t n = 1; n <= 70; ++n)
        LobbyAddChatLine(8, ("line " + std::to_string(n)).c_str());
    LobbyAddChatLine(9, "nobody");
    LobbyAddChatLine(-2, "nobody");
    const std::vector<std::string> lines = ChatLines();
    EXPECT_LE(lines.size(), 64u);
    EXPECT_EQ(lines.back(), "line 70");
    EXPECT_EQ(lines.front(), "line " + std::to_string(70 - lines.size() + 1));
}

TEST_F(LobbyTest, TheEntryLineRefusesALeadingSpaceAndThe120thCharacter) {
    ASSERT_TRUE(LobbyChatEntry);
    _CTRL* entry = LobbyChatEntry;
    DlgSetFocus(entry);
    const auto type = [entry](uint16_t key) {
        _EVENT e{};
        e.type = uint16_t(EventType::Character);
        e.key = key;
        LobbyChatEntryProc(entry, &e);
    };
    type(' ');
    EXPECT_STREQ(entry->text ? entry->text : "", "");
    for (uint32_t i = 0; i < 125; ++i)
        type('x');
    EXPECT_EQ(std::strlen(entry->text), 119u);
    type(8);
    EXPECT_EQ(std::strlen(entry->text), 118u) << "Backspace still works";
}

TEST_F(LobbyTest, ThePasswordLineShowsOnlyForAGameWithAPassword) {
    const _CTRL* label = DlgFindControl(dialog, 12);
    const _CTRL* value = DlgFindControl(dialog, 16);
    CtrlSendUserMsg(kMsgSlideDone, 0, dialog);
    EXPECT_FALSE(Visible(label));
    EXPECT_FALSE(Visible(value));
    EndNetSession();
    ASSERT_TRUE(CreateNetGame("Locked", "secret", 8));
    CtrlSendUserMsg(kMsgSlideDone, 0, dialog);
    EXPECT_TRUE(Visible(label));
    EXPECT_TRUE(Visible(value));
    EXPECT_STREQ(value->text, "secret");
}

TEST_F(LobbyTest, AClientNeverShowsTheHostsControls) {
    _CTRL* start = DlgFindControl(dialog, 7);
    _CTRL* five = DlgFindControl(dialog, 5);
    CtrlHide(start);
    CtrlHide(five);
    LobbyIsHostView = false;
    CtrlShow(start);
    CtrlShow(five);
    EXPECT_FALSE(Visible(start));
    EXPECT_FALSE(Visible(five));
    LobbyIsHostView = true;
    CtrlShow(start);
    EXPECT_TRUE(Visible(start));
}

TEST_F(LobbyTest, TheCountdownCountsSecondsLocksHeadersAndLeave) {
    SlotMenusLive = true;
    _CTRL* leave = DlgFindControl(dialog, 8);
    ShowLobbyCountdown(5);
    EXPECT_TRUE(Visible(DlgFindControl(dialog, 24)));
    EXPECT_EQ(std::string(DlgFindControl(dialog, 24)->text), std::string("5 ") + GlueString(130));
    EXPECT_FALSE(SlotMenusLive);
    EXPECT_TRUE(Enabled(leave));
    ShowLobbyCountdown(3);
    EXPECT_FALSE(Enabled(leave));
    ShowLobbyCountdown(1);
    EXPECT_STREQ(DlgFindControl(dialog, 24)->text, GlueString(202));
    HideLobbyCountdown();
    EXPECT_FALSE(Visible(DlgFindControl(dialog, 24)));
}

TEST(LobbyLeave, EachReasonHasItsText) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 116}, {1, 117}, {2, 118},  {3, 119},
                                                   {4, 120}, {5, 122}, {6, 125},  {7, 121},
                                                   {8, 123}, {9, 124}, {10, 116}, {255, 116}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(LobbyLeaveTextOf(code), text) << code;
}

TEST_F(LobbyTest, ANameFillsTheFormatAsPlainText) {
    EXPECT_EQ(FormatGlueText(126, "%n%s"), "Remove %n%s from the game?");
    EXPECT_EQ(FormatGlueText(0, "x"), "");
}

// The start: a game of the map's own rules meets in the briefing room of
// the local player's race; melee-style games, resumed saved games and
// replay sessions begin the match at once.
TEST_F(LobbyTest, TheStartGoesToTheLocalRacesBriefingRoomOnlyInAGameOfTheMapsOwnRules) {
    struct Case {
        uint8_t optionByte; // set to 1; 0 sets none (the map's own rules)
        bool resumed, replay;
        uint8_t race;
        uint32_t screen, mode;
    };
    const Case cases[] = {
        {0, false, false, 0, kGlueBriefingKril, kAppModeMenus},
        {0, false, false, 1, kGlueBriefingOrvani, kAppModeMenus},
        {0, false, false, 2, kGlueBriefingElthari, kAppModeMenus},
        {0, false, false, 6, kGlueBriefingOrvani, kAppModeMenus}, // random, resolved at the match start
        {8, false, false, 0, kGlueLobby, kAppModeStartMatch},
        {12, false, false, 2, kGlueLobby, kAppModeStartMatch},
        {18, false, false, 2, kGlueLobby, kAppModeStartMatch},
        {0, true, false, 0, kGlueLobby, kAppModeStartMatch},
        {0, false, true, 2, kGlueLobby, kAppModeStartMatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.optionByte) + (c.resumed ? " resumed" : "") +
                     (c.replay ? " replay" : "") + " race " + std::to_string(c.race));
        ScenarioSettings.gameOptions = {};
        if (c.optionByte)
            ScenarioSettings.gameOptions[c.optionByte] = 1;
        NetGameDescription.savedGameId = c.resumed ? 7 : 0;
        ReplayPlayback = c.replay;
        Human(0, 5, "Bo", 1);
        Human(2, 0, "Ana", c.race); // the local player (network player 0) in slot 2
        GlueScreenId = kGlueLobby;
        AppMode = kAppModeMenus;
        FinishLobbyForMatch();
        EXPECT_EQ(LocalPlayerId, 2);
        EXPECT_EQ(GlueScreenId, c.screen);
        EXPECT_EQ(AppMode, c.mode);
    }
    ReplayPlayback = false;
    AppMode = kAppModeMenus;
}

} // namespace
