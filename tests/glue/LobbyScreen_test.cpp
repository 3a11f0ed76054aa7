// The lobby screen over the install's "rez\\gluChat.bin": chat wrapping and
// its limits, the entry line's refusals, the password line, the host-only
// controls, the countdown display and the leave texts.
#include "glue/LobbyScreen.h"

#include "glue/gluJoin.h"
#include "scenario/GameTemplates.h"

#include "kavel/core/KHooks.h"
#include "objects/SoundHooks.h"
#include "shell/dlg/timer.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "tests/glue/LobbyFixture.h"

namespace {

using lobbytest::LobbyTest;

std::vector<std::string> ChatLines() {
    std::vector<std::string> lines;
    // Without a chat list the result is empty rather than a crash, so tests that need the list
    // check for it or for a number of lines.
    for (uint32_t i = 0; LobbyChatList && i < LobbyChatList->list.count; ++i)
        lines.emplace_back(LobbyChatList->list.itemTexts[i]);
    return lines;
}

// The lines joined back: each continuation loses its three-space indent.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    // The first line has no indent and is taken whole. A continuation shorter than three
    // characters would make substr throw.
    for (size_t i = 0; i < lines.size(); ++i)
        text += i == 0 ? lines[i] : lines[i].substr(3);
    return text;
}

TEST_F(LobbyTest, ALongWordWrapsWithHardBreaksAndIndentedContinuations) {
    ASSERT_TRUE(LobbyChatList);
    // A single word of 119 letters has no space to break at, so the wrap must cut inside it. It is
    // also just within the length limit, so every letter must come back.
    const std::string word(119, 'W');
    // Origin -1 is the program itself: its line carries no name in front, which is why the joined
    // text equals the bare word.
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
    // Each word with its space takes 6 characters, so the text stops at 34 words, or 204
    // characters, well past the limit of 119.
    while (text.size() < 200)
        text += "word" + std::to_string(text.size() % 10) + " ";
    LobbyAddChatLine(1, text.c_str());
    const std::vector<std::string> lines = ChatLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Bo: ", 0), 0u);
    // The last line is left out because it ends where the text was cut, not at a break.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_NE(lines[i].back(), ' ') << "the break skips its spaces";
    // The limit counts the player's text without the "Bo: " in front. 119 is 19 words of 6
    // characters plus 5 more, so the cut falls right after the twentieth word and 123 characters
    // are expected in all.
    std::string expected = "Bo: " + text.substr(0, 119);
    // Each break dropped the spaces it fell on.
    std::string joinedWithSpaces;
    // The words are one space apart, so each break dropped exactly one, and a single space
    // restores it.
    for (size_t i = 0; i < lines.size(); ++i)
        joinedWithSpaces += i == 0 ? lines[i] : " " + lines[i].substr(3);
    while (!expected.empty() && expected.back() == ' ')
        expected.pop_back();
    EXPECT_EQ(joinedWithSpaces, expected);
    EXPECT_EQ(LobbyChatList->list.itemFlags[0] & kItemColourMask, 6) << "another player's colour";
    // The fixture does not reset this table itself, so the player is removed here for the tests
    // that follow.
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
    // The characters go straight to the entry's handler, so the refusals are tested without the
    // keyboard or the focus taking part.
    const auto type = [entry](uint16_t key) {
        _EVENT e{};
        e.type = uint16_t(EventType::Character);
        e.key = key;
        LobbyChatEntryProc(entry, &e);
    };
    type(' ');
    // The text may still be null when nothing was accepted, and EXPECT_STREQ would not treat that
    // as empty.
    EXPECT_STREQ(entry->text ? entry->text : "", "");
    for (uint32_t i = 0; i < 125; ++i)
        type('x');
    EXPECT_EQ(std::strlen(entry->text), 119u);
    // Key 8 is Backspace. It arrives as a character too, so a full line that refused all
    // characters could never be shortened again.
    type(8);
    EXPECT_EQ(std::strlen(entry->text), 118u) << "Backspace still works";
}

TEST_F(LobbyTest, ThePasswordLineShowsOnlyForAGameWithAPassword) {
    const _CTRL* label = DlgFindControl(dialog, 12);
    const _CTRL* value = DlgFindControl(dialog, 16);
    // The line is decided when the slide ends, so the message is sent once for the set-up's game
    // without a password and again after a locked game has replaced it.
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
    // Both controls are hidden first, so that a refused request to show them can be seen.
    CtrlHide(start);
    CtrlHide(five);
    LobbyIsHostView = false;
    CtrlShow(start);
    CtrlShow(five);
    EXPECT_FALSE(Visible(start));
    EXPECT_FALSE(Visible(five));
    // The same call now succeeds, which proves that the host view made the difference and not the
    // control itself.
    LobbyIsHostView = true;
    CtrlShow(start);
    EXPECT_TRUE(Visible(start));
}

TEST_F(LobbyTest, TheCountdownCountsSecondsLocksHeadersAndLeave) {
    // The menus are made live by hand, so that the countdown has something to lock.
    SlotMenusLive = true;
    _CTRL* leave = DlgFindControl(dialog, 8);
    ShowLobbyCountdown(5);
    EXPECT_TRUE(Visible(DlgFindControl(dialog, 24)));
    EXPECT_EQ(std::string(DlgFindControl(dialog, 24)->text), std::string("5 ") + GlueString(130));
    EXPECT_FALSE(SlotMenusLive);
    // Leaving is still possible at 5 seconds and no longer at 3. The last second shows a string of
    // its own, without a number put in front.
    EXPECT_TRUE(Enabled(leave));
    ShowLobbyCountdown(3);
    EXPECT_FALSE(Enabled(leave));
    ShowLobbyCountdown(1);
    EXPECT_STREQ(DlgFindControl(dialog, 24)->text, GlueString(202));
    HideLobbyCountdown();
    EXPECT_FALSE(Visible(DlgFindControl(dialog, 24)));
}

// The recorder's lambda captures nothing, so the sounds go into a global that the test empties
// first.
std::vector<uint32_t> gPlayedSounds;

TEST_F(LobbyTest, EachCountdownSecondTicksUnlessEffectsAreOff) {
    gPlayedSounds.clear();
    SoundHooks recorder;
    recorder.playInterfaceSound = [](uint32_t id) { gPlayedSounds.push_back(id); };
    const KScopedHooks<SoundHooks> sound(SetSoundHooks, recorder);
    const uint32_t savedVolume = SfxVolume;
    SfxVolume = 40;
    // The counter is unsigned; the condition stops it at 0, before it could wrap round. Seconds 5
    // to 1 make five ticks, the last second included.
    for (uint32_t seconds = 5; seconds >= 1; --seconds)
        ShowLobbyCountdown(seconds);
    EXPECT_EQ(gPlayedSounds, std::vector<uint32_t>(5, 170));
    SfxVolume = 0;
    // At volume 0 the count of sounds must stay at five, although the countdown still runs.
    ShowLobbyCountdown(2);
    EXPECT_EQ(gPlayedSounds.size(), 5u);
    SfxVolume = savedVolume;
    HideLobbyCountdown();
}

// Counts what the screen asks of the preview. The pictures keep their order, true for shown and
// false for hidden, and loadWorks is the answer given to a load.
struct PreviewCalls {
    uint32_t opens = 0, closes = 0, loads = 0;
    std::vector<bool> pictures;
    bool loadWorks = true;
};
PreviewCalls gPreviewCalls;

// The screen's own handler but for its init, which starts the lobby's
// network step.
uint32_t PreviewLobbyProc(_CTRL* dialog, _EVENT* event) {
    // The opened message gets only the default treatment; all others reach the real screen
    // handler, including the open, timer and mouse handling that the preview needs.
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened)
        return DlgDialogProc(dialog, event);
    return LobbyScreenProc(dialog, event);
}

// Replaces the base fixture's dialog with one run by the screen's own handler, and its preview
// hooks with recorders. The timer and the mouse are driven by hand, so no test waits for time to
// pass.
class LobbyPreviewTest : public LobbyTest {
  protected:
    void SetUp() override {
        LobbyTest::SetUp();
        gPreviewCalls = {};
        LobbyPreviewHooks hooks;
        hooks.open = [] { ++gPreviewCalls.opens; };
        hooks.close = [] { ++gPreviewCalls.closes; };
        hooks.showPicture = [](bool show) { gPreviewCalls.pictures.push_back(show); };
        hooks.loadMap = [] {
            ++gPreviewCalls.loads;
            return gPreviewCalls.loadWorks;
        };
        // The recorders go in before the second dialog is shown, so its opening is counted. The
        // first dialog opened without them and adds nothing.
        previousPreview_ = SetLobbyPreviewHooks(hooks);
        // The fixture's dialog again, now with the screen's set-up.
        GluReleaseDialog(dialog);
        // The old dialog and its slot panel must be gone before the new ones are set up, since
        // both use the same global state.
        DlgClose(dialog);
        DlgClosePending();
        ReleaseSlotPanel(nullptr);
        dialog = GluLoadScreenDialog("rez\\gluChat.bin");
        LobbyDialog = dialog;
        InitSlotPanel(dialog);
        // Network id 0 is the local player's, so the local player has a slot before the screen
        // opens.
        Human(0, 0, "Ana");
        // The map counts as missing when the dialog opens, so the screen has to wait for it with
        // its timer.
        LobbyMapPresent = false;
        DlgShow(PreviewLobbyProc, dialog);
    }
    void TearDown() override {
        // The base closes the dialog first, while the recorders still take the close call; only
        // then do the previous hooks return.
        LobbyTest::TearDown();
        SetLobbyPreviewHooks(previousPreview_);
    }
    bool PreviewTimerRuns() const {
        // Other timers may be running, so both the owner and the id must match.
        for (const _DLGTIMER* t = ActiveTimers; t; t = t->next)
            if (t->owner == dialog && t->id == 1)
                return true;
        return false;
    }
    void FirePreviewTimer() {
        // It returns right after the callback, which may remove the timer from the list; going on
        // to its next entry could read a freed one. Without such a timer nothing happens.
        for (_DLGTIMER* t = ActiveTimers; t; t = t->next)
            if (t->owner == dialog && t->id == 1 && t->callback)
                return t->callback(dialog, 1);
    }
    // A mouse move inside (or outside) the preview area, control 6.
    void Hover(bool inside) {
        const _CTRL* area = DlgFindControl(dialog, 6);
        _EVENT event = {};
        event.type = uint16_t(EventType::MouseMove);
        // Events carry screen positions, so the dialog's corner is added to the control's own.
        // Outside means 4 pixels past the right edge at the same height, so only the horizontal
        // position differs.
        event.x = int16_t(dialog->left + (inside ? area->left + 4 : area->right + 4));
        event.y = int16_t(dialog->top + area->top + 4);
        LobbyScreenProc(dialog, &event);
    }
    bool SettingsShown() const {
        // These are the controls that give way to the picture. Control 21 is not among them, as it
        // stays visible.
        for (const int16_t id : {13, 14, 15, 18, 19, 20})
            if (!Visible(DlgFindControl(dialog, id)))
                return false;
        return true;
    }
    LobbyPreviewHooks previousPreview_;
};

TEST_F(LobbyPreviewTest, TheMapLoadsOnceItIsHereAndThePictureShowsWhileTheSettingsAreHovered) {
    EXPECT_EQ(gPreviewCalls.opens, 1u);
    EXPECT_TRUE(MapPreviewEnabled);
    EXPECT_TRUE(PreviewTimerRuns());
    // Firing without the map must neither load nor end the timer, so the screen goes on checking
    // until the map arrives.
    FirePreviewTimer(); // the lobby's map is not on this machine yet
    EXPECT_EQ(gPreviewCalls.loads, 0u);
    EXPECT_TRUE(PreviewTimerRuns());

    CtrlSendUserMsg(kMsgSlideDone, 0, dialog);
    Hover(true); // nothing to show yet
    EXPECT_TRUE(gPreviewCalls.pictures.empty());
    EXPECT_TRUE(SettingsShown());

    LobbyMapPresent = true;
    // One load is enough: once it has run, the timer has done its work and must be gone.
    FirePreviewTimer();
    EXPECT_EQ(gPreviewCalls.loads, 1u);
    EXPECT_FALSE(PreviewTimerRuns());

    Hover(true);
    EXPECT_EQ(gPreviewCalls.pictures, std::vector<bool>{true});
    EXPECT_FALSE(Visible(DlgFindControl(dialog, 13)));
    EXPECT_FALSE(Visible(DlgFindControl(dialog, 20)));
    EXPECT_TRUE(Visible(DlgFindControl(dialog, 21))); // size and speed stay
    Hover(false);
    EXPECT_EQ(gPreviewCalls.pictures, (std::vector<bool>{true, false}));
    EXPECT_TRUE(SettingsShown());

    // Closing the dialog must close the preview once and clear the map's mark, or the next lobby
    // would take its map to be present already.
    GluReleaseDialog(dialog);
    DlgClose(dialog);
    EXPECT_EQ(gPreviewCalls.closes, 1u);
    EXPECT_FALSE(LobbyMapPresent);
}

TEST_F(LobbyPreviewTest, AFailedLoadStopsTheTimerAndLeavesTheSettingsAsTheyAre) {
    gPreviewCalls.loadWorks = false;
    CtrlSendUserMsg(kMsgSlideDone, 0, dialog);
    LobbyMapPresent = true;
    // A load that fails is not tried again. Hovering then neither asks for a picture nor hides the
    // settings, yet the preview opened at the start is still closed once.
    FirePreviewTimer();
    EXPECT_EQ(gPreviewCalls.loads, 1u);
    EXPECT_FALSE(PreviewTimerRuns());
    Hover(true);
    EXPECT_TRUE(gPreviewCalls.pictures.empty());
    EXPECT_TRUE(SettingsShown());
    GluReleaseDialog(dialog);
    DlgClose(dialog);
    EXPECT_EQ(gPreviewCalls.closes, 1u);
}

TEST_F(LobbyPreviewTest, TheCountdownSwitchesThePreviewOffForGood) {
    CtrlSendUserMsg(kMsgSlideDone, 0, dialog);
    LobbyMapPresent = true;
    FirePreviewTimer();
    Hover(true);
    // The picture is showing when the countdown starts, so it must be taken down: the record gains
    // a false. The later hover adds nothing, and the count stays at 2.
    ShowLobbyCountdown(5);
    EXPECT_FALSE(MapPreviewEnabled);
    EXPECT_EQ(gPreviewCalls.pictures, (std::vector<bool>{true, false}));
    EXPECT_FALSE(Visible(DlgFindControl(dialog, 6)));
    Hover(true);
    EXPECT_EQ(gPreviewCalls.pictures.size(), 2u);
    HideLobbyCountdown();
}

// The value and the count are stored in two bytes each, low byte first: a count of 300 becomes 44
// and 1, as 300 = 256 + 44.
GameTemplate Template(const char* first, const char* second, uint8_t type, uint8_t subType, uint16_t value,
                      uint16_t count) {
    GameTemplate t;
    std::snprintf(t.firstName.data(), t.firstName.size(), "%s", first);
    std::snprintf(t.secondName.data(), t.secondName.size(), "%s", second);
    t.options[0] = type;
    t.options[1] = subType;
    t.options[2] = uint8_t(value);
    t.options[3] = uint8_t(value >> 8);
    t.options[4] = uint8_t(count);
    t.options[5] = uint8_t(count >> 8);
    return t;
}

TEST_F(LobbyTest, ATemplatesValueShowsAsItsTypeSays) {
    struct Case {
        uint8_t type;
        uint16_t count;
        uint32_t players;
        const char* text;
    };
    // For type 15 the second number is the players less the count: 8 - 3 gives 5, while 4 - 6 is
    // held at 0. The template's value is 1 throughout, so showing it in place of the count would
    // fail.
    const Case kCases[] = {
        {9, 3, 8, "Three"},        // a glue string by the count
        {15, 3, 8, "3 against 5"}, // the count and the players beside it
        {15, 6, 4, "6 against 0"}, // never fewer than none
        {11, 250, 8, "250"},       // the count itself
    };
    for (const Case& c : kCases)
        EXPECT_EQ(FormatGameTemplateValue(Template("T", "S", c.type, 0, 1, c.count), c.players), c.text)
            << int(c.type) << " " << c.count;
}

TEST_F(LobbyTest, AListedGamesSubtypeLineShowsItsTemplatesValueNotItsNumber) {
    // The global list is replaced for this test and put back at the end. The checks between are
    // non-fatal, so a mismatch can't skip that.
    const std::vector<GameTemplate> saved = GameTemplates;
    GameTemplates = {Template("Top vs Bottom", "Teams", 15, 0, 1, 1),
                     Template("Top vs Bottom", "Teams", 15, 0, 2, 2),
                     Template("Greed", "Resources", 9, 0, 3, 3), Template("Melee", "", 2, 0, 1, 0)};
    JoinGameRecord game;
    game.maxPlayers = 6;
    struct Case {
        uint8_t type;
        uint16_t value;
        bool replay;
        const char* label;
        const char* text;
    };
    // With 6 players the template of value 2 gives 2 against 6 - 2 = 4. An unknown value keeps the
    // label but has no text, and a replay shows neither, even though type and value match a
    // template.
    const Case kCases[] = {
        {15, 2, false, "Teams:", "2 against 4"},
        {9, 3, false, "Resources:", "Three"},
        {15, 7, false, "Teams:", ""}, // no template of that value
        {2, 1, false, "", ""},        // a template without a second name
        {15, 2, true, "", "Replay"},
    };
    for (const Case& c : kCases) {
        game.description.gameType = c.type;
        game.description.gameSubType = 0;
        game.description.gameTypeValue = c.value;
        game.description.replay = c.replay;
        const JoinSubtypeLine line = JoinSubtypeLineOf(game);
        EXPECT_EQ(line.label, c.label) << int(c.type) << " " << c.value;
        EXPECT_EQ(line.value, c.text) << int(c.type) << " " << c.value;
    }
    GameTemplates = saved;
}

TEST(LobbyLeave, EachReasonHasItsText) {
    // The texts don't follow the order of the codes: 5 gives 122 and 7 gives 121. Codes past 9
    // fall back to the text of code 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 116}, {1, 117}, {2, 118},  {3, 119},
                                                   {4, 120}, {5, 122}, {6, 125},  {7, 121},
                                                   {8, 123}, {9, 124}, {10, 116}, {255, 116}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(LobbyLeaveTextOf(code), text) << code;
}

TEST_F(LobbyTest, ANameFillsTheFormatAsPlainText) {
    // A player may choose a name with percent signs, so it must be put in as it is and never read
    // as a format. String 0 gives an empty result.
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
        // The options are cleared on each pass, as the fixture sets byte 8 and an earlier case may
        // have set another; either would skip the briefing room.
        ScenarioSettings.gameOptions = {};
        if (c.optionByte)
            ScenarioSettings.gameOptions[c.optionByte] = 1;
        NetGameDescription.savedGameId = c.resumed ? 7 : 0;
        ReplayPlayback = c.replay;
        // The other player sits in slot 0 with race 1, so code that took the first slot instead of
        // the local player's would choose the wrong room for races 0 and 2.
        Human(0, 5, "Bo", 1);
        Human(2, 0, "Ana", c.race); // the local player (network player 0) in slot 2
        // The previous pass changed both, so they are set back to show that this pass made its own
        // choice.
        GlueScreenId = kGlueLobby;
        AppMode = kAppModeMenus;
        FinishLobbyForMatch();
        // The local player's id is the slot, 2, and not the network id, 0.
        EXPECT_EQ(LocalPlayerId, 2);
        EXPECT_EQ(GlueScreenId, c.screen);
        EXPECT_EQ(AppMode, c.mode);
    }
    // The last case leaves a replay and a started match behind, and the mode is not reset by the
    // fixture.
    ReplayPlayback = false;
    AppMode = kAppModeMenus;
}

} // namespace
