// The console text box and the chat: the entry's modes by game and keys,
// the accelerators it swaps, the line's limit, cheat codes, replay lines,
// slash commands from a table and whispers and chat carried through the
// network library's direct messages of a one-machine game on the loopback
// hub, back to the text lines.
#include "ingame/ChatCommands.h"
#include "ingame/ChatEntry.h"
#include "ingame/InGameDialog.h"
#include "ingame/MessageDialog.h"
#include "ingame/TextLines.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KHooks.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetHub.h"
#include "match/CommandStream.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/NetError.h"
#include "match/ReplayFile.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/Pause.h"
#include "scenario/PlayerTallies.h"
#include "scenario/ScenarioReader.h"
#include "shell/accel.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/ingame/InGameDialogSupport.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/TblWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Indices into KeyStates, where the tests write 0x80 for a held key and 0 for a released one.
constexpr uint8_t kVkShift = 0x10, kVkControl = 0x11;

// Archive, fonts and string table are built once for the suite, while the game's global state is
// set afresh for each test. Tests type into the real dialog through its event dispatch and then
// look at where the line ended up: the edit control, the turn buffer, a direct message or the text
// lines.
class ChatEntryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = new testsupport::TestHome;
        tools::DatakitInstall install;
        std::string why;
        ASSERT_TRUE(tools::BuildDatakit(install, why)) << why;
        ASSERT_TRUE(tools::WriteDatakitArchive(install, home->File("Korvdat.grv"), false, why)) << why;
        ASSERT_EQ(KFileOpenArchive(home->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        // The edit line takes only characters its font has.
        LoadFontSet(FontSetKind::Match, LoadGameFile);
        // The filler text carries its one-based number, so a lookup that is off by one shows
        // itself: index 76 would have read "String 77". The entries replaced below are the ones
        // whose wording the tests compare.
        std::vector<std::string> strings(90);
        for (uint32_t n = 0; n < strings.size(); ++n)
            strings[n] = "String " + std::to_string(n + 1);
        strings[18] = "Team 2";
        strings[76] = "%s is ignored.";
        strings[77] = "%s is no longer ignored.";
        strings[78] = "To %s:";
        strings[79] = "Whisper from";
        ASSERT_TRUE(WriteStringTable(strings, networkTable, why)) << why;
        InstallChatEntry();
    }
    // Undoes the setup backwards: the fonts go before the archive is closed, and the home
    // directory goes last, since the archive file lies in it.
    static void TearDownTestSuite() {
        FreeFontSet();
        KFileCloseArchive(archive);
        KFileDestroy();
        delete home;
    }
    void SetUp() override {
        AppMode = kAppModeInMatch;
        MultiplayerGame = false;
        ReplayPlayback = false;
        FatalNetErrorShown = false;
        ResumeGame(false);
        ResetInGameDialogState();
        // Only a pointer into the suite's table is kept, which is why that vector is static and
        // must not be resized while tests run.
        NetworkStringTable = networkTable.data();
        TurnBufferLength = 0;
        PlayerSlots = {};
        PlayerSlots[0].type = kSlotHuman;
        std::strcpy(PlayerSlots[0].name, "Host");
        PlayerSlots[0].networkPlayerId = 0;
        LocalPlayerId = 0;
        NetPlayerToSelectionPlayer[0] = 0;
        ScenarioSettings.gameOptions = {};
        for (auto& row : AllianceTable)
            row.fill(0);
        // The local player is allied with itself and nobody else, so the ally recipients come out
        // as bit 0 alone.
        AllianceTable[0][0] = 1;
        ChatTarget = kChatToEverybody;
        ChatRecipients = 0;
        ResetChatCommands();
        ReplyName[0] = 0;
        CheatFlags = 0;
        KeyStates[kVkShift] = KeyStates[kVkControl] = 0;
        ClearTextLines();
        // Set before the box is loaded, because opening the entry swaps this table out and the
        // tests expect exactly this one back after closing it.
        CurrentAccelTable = MatchAccelTable;
        LoadTextBox('r');
        ASSERT_NE(TextBoxDialog, nullptr);
    }
    void TearDown() override {
        // The box and dialogs are closed first, while the string table and accelerators they may
        // use are still in place.
        CloseTextBox();
        ingametest::CloseEveryDialog();
        LeaveHubGame();
        NetworkStringTable = nullptr;
        CurrentAccelTable = nullptr;
        MultiplayerGame = false;
        AppMode = kAppModeMenus;
        TurnBufferLength = 0;
        KeyStates[kVkShift] = KeyStates[kVkControl] = 0;
    }

    // A multiplayer game of this machine alone on the loopback hub: direct
    // messages sent to its own network player come back to it.
    void JoinHubGame() {
        context = KNetCreateContext();
        KNetSelectContext(context.get());
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        program.productCode = 0x4B4F5256;
        program.versionNumber = 7;
        ASSERT_EQ(KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, nullptr), 1u);
        uint32_t id = 0;
        const uint8_t createData[3] = {1, 2, 3};
        ASSERT_EQ(
            KNetCreateGame("Chat", "", "a test game", 5, createData, sizeof createData, 2, "Host", "", &id),
            1u);
        MultiplayerGame = true;
    }
    // Runs after every test, including those that never joined, so an empty context must simply
    // return.
    void LeaveHubGame() {
        if (!context)
            return;
        context.reset();
        KNetSelectContext(nullptr);
    }

    // Sends one character event through the dialog dispatch, as the keyboard would. The tests use
    // 13 for Enter, 27 for Escape and 8 for Backspace.
    static void Type(uint16_t key) {
        _EVENT event{};
        event.type = uint16_t(EventType::Character);
        event.key = key;
        DlgDispatchEvent(&event);
    }
    // The cast to uint8_t matters where char is signed: a character such as 0xE9 would otherwise
    // widen to key 0xFFE9.
    static void TypeText(const char* text) {
        for (const char* c = text; *c; ++c)
            Type(uint8_t(*c));
    }
    // In this dialog, controls 1 to 4 are the audience labels, of which one shows at a time, 5 is
    // the hint and 6 the edit line.
    static _CTRL* Control(int16_t id) { return DlgFindControl(TextBoxDialog, id); }
    static bool Shown(int16_t id) {
        const _CTRL* control = Control(id);
        return control && (control->flags & kCtrlVisible);
    }
    static std::string EditText() {
        const _CTRL* edit = Control(6);
        return edit && edit->text ? edit->text : "";
    }
    // Every text line shown, joined by newlines.
    static std::string Lines() {
        std::string all;
        // Walks the rows through the slot lookup instead of the raw array, so the joined text
        // follows the order of the rows whichever slots hold them.
        for (uint32_t row = 0; row < kTextLineCount; ++row)
            if (const auto& line = TextLines.lines[TextLineSlotOfRow(row)]; line[0])
                all += std::string(line.data()) + "\n";
        return all;
    }
    // Plays the receiving machine: drains the waiting direct messages, hands each to the chat
    // handler and returns how many came. Afterwards received holds only the last message, and it
    // keeps its old bytes when nothing arrived.
    static uint32_t Deliver() {
        uint32_t count = 0;
        for (;;) {
            uint32_t sender = 0, size = 0;
            const uint8_t* data = nullptr;
            if (!KNetReceiveMessage(&sender, &data, &size))
                return count;
            ++count;
            received.assign(data, data + size);
            // The receiving side as the match serves it.
            for (uint32_t used = 0; used < size;) {
                // One direct message may hold several parts. The handler returns the bytes it
                // used, and 0 must end the loop, since the position would never advance.
                const uint32_t n = HandleChatMessage(size - used, sender, data + used, data[used] == 1);
                if (n == 0)
                    break;
                used += n;
            }
        }
    }

    static inline testsupport::TestHome* home = nullptr;
    static inline HKARCHIVE archive = nullptr;
    static inline std::vector<uint8_t> networkTable;
    static inline std::vector<uint8_t> received;
    KNetContextHandle context;
};

TEST_F(ChatEntryTest, EnterOpensTheEntryForItsAudienceAndEscapeDropsTheLine) {
    // Held keys outrank the stored target. The least obvious row is the stored allies target
    // without alliances: it opens in the one-player mode with label 4, not for everybody.
    struct Case {
        bool multiplayer, shift, ctrl, alliances;
        uint8_t target;
        uint8_t mode;
        int16_t label;
    };
    const Case cases[] = {
        {false, false, false, false, kChatToEverybody, kTextBoxSinglePlayer, 1},
        {true, false, false, true, kChatToEverybody, kTextBoxToEverybody, 3},
        {true, true, false, true, 0, kTextBoxToEverybody, 3}, // Shift: everybody, whatever was chosen
        {true, false, true, true, kChatToEverybody, kTextBoxToAllies, 2},
        {true, false, true, false, kChatToEverybody, kTextBoxToEverybody, 3}, // Ctrl without alliances
        {true, false, false, true, kChatToAllies, kTextBoxToAllies, 2},
        {true, false, false, false, kChatToAllies, kTextBoxToOne, 4},
        {true, false, false, true, 0, kTextBoxToOne, 4},
    };
    for (const Case& c : cases) {
        MultiplayerGame = c.multiplayer;
        KeyStates[kVkShift] = c.shift ? 0x80 : 0;
        KeyStates[kVkControl] = c.ctrl ? 0x80 : 0;
        // Option 15 is the switch that allows alliances.
        ScenarioSettings.gameOptions[15] = c.alliances ? 1 : 0;
        ChatTarget = c.target;
        Type(13);
        EXPECT_EQ(TextBoxMode, c.mode) << int(c.mode);
        EXPECT_EQ(CurrentAccelTable, AltAccelTable) << "the typing keys are not the game's shortcuts";
        // Checks all four labels each time, so one left visible by the case before would be
        // caught.
        for (int16_t label = 1; label <= 4; ++label)
            EXPECT_EQ(Shown(label), label == c.label) << int(c.mode) << " label " << label;
        EXPECT_TRUE(Shown(6));
        TypeText("abc");
        EXPECT_EQ(EditText(), "abc");
        Type(27);
        EXPECT_EQ(TextBoxMode, kTextBoxClosed);
        EXPECT_FALSE(Shown(6));
        EXPECT_EQ(EditText(), "");
        EXPECT_EQ(CurrentAccelTable, MatchAccelTable);
    }
    EXPECT_EQ(TurnBufferLength, 0u) << "a dropped line sends nothing";
}

TEST_F(ChatEntryTest, TheOnePlayerLabelNamesThePlayerOrTheForce) {
    MultiplayerGame = true;
    PlayerSlots[3].type = kSlotHuman;
    std::strcpy(PlayerSlots[3].name, "Mara");
    // A target that is none of the special values is a player's slot, so 3 leads to the name set
    // above.
    ChatTarget = 3;
    Type(13);
    ASSERT_EQ(TextBoxMode, kTextBoxToOne);
    EXPECT_STREQ(TextBoxLabel, "To Mara:");
    EXPECT_GT(Control(6)->left, Control(4)->left) << "the edit line begins after the label";
    Type(27);
}

TEST_F(ChatEntryTest, TheHintShowsOnlyWhileTheEntryIsClosed) {
    SetTextBoxText("Select a target");
    EXPECT_TRUE(Shown(5));
    Type(13);
    EXPECT_FALSE(Shown(5));
    // The hint must return by itself: its text was set once, before the entry opened, and is not
    // set again here.
    Type(27);
    EXPECT_TRUE(Shown(5));
    SetTextBoxText(nullptr);
    EXPECT_FALSE(Shown(5));
}

TEST_F(ChatEntryTest, TheLineHoldsAtMost78CharactersAndBackspaceStillWorks) {
    Type(13);
    // Ninety keys are more than the line takes. The surplus is dropped one key at a time, and the
    // full line must still accept Backspace.
    TypeText(std::string(90, 'x').c_str());
    EXPECT_EQ(EditText().size(), kChatEntryLimit);
    Type(8);
    EXPECT_EQ(EditText().size(), kChatEntryLimit - 1);
    Type(27);
}

TEST_F(ChatEntryTest, ASinglePlayerLineIsACheatCodeOrNothing) {
    // Option 17 must be on, or the second line would prove nothing about codes.
    ScenarioSettings.gameOptions[17] = 1; // cheats allowed
    Type(13);
    TypeText("just talking");
    Type(13);
    EXPECT_EQ(TurnBufferLength, 0u) << "a single-player line that is no code vanishes";
    EXPECT_EQ(Lines(), "");
    Type(13);
    TypeText("quiet guns");
    Type(13);
    // Five bytes are the command id and a four-byte word. The word is stored low byte first, so
    // its value 4 stands right behind the id.
    ASSERT_EQ(TurnBufferLength, 5u);
    EXPECT_EQ(TurnBuffer[0], kCmdCheat);
    EXPECT_EQ(TurnBuffer[1], 0x4) << "the toggled word travels as the cheat command";
}

TEST_F(ChatEntryTest, WhilePausedInSinglePlayerTheBoxSwallowsTheKeysAndOpensNothing) {
    PauseGame();
    ASSERT_TRUE(GamePaused);
    Type(13);
    EXPECT_EQ(TextBoxMode, kTextBoxClosed);
    _EVENT click{};
    click.type = uint16_t(EventType::LeftDown);
    // Calls the procedure directly to see its answer: 1 means the box consumed the click, 0 that
    // it is left for whatever lies below.
    EXPECT_EQ(TextBoxDialogProc(TextBoxDialog, &click), 1u);
    ResumeGame(false);
    EXPECT_EQ(TextBoxDialogProc(TextBoxDialog, &click), 0u) << "the map under the box takes its clicks";
}

TEST_F(ChatEntryTest, ALineTypedInMultiplayerReachesTheRecipientsAsChat) {
    JoinHubGame();
    // Bit n of the recipients stands for network player n. Only slot 0 is allied here and it has
    // network id 0, hence the mask 1.
    SelectAllyRecipients();
    EXPECT_EQ(ChatRecipients, 1u) << "the local player's own machine is among its allies";
    Type(13);
    TypeText("hello there");
    Type(13);
    ASSERT_EQ(Deliver(), 1u);
    // Three bytes come on top of the 11 characters: two ahead of the text, which starts at offset
    // 2, and the terminator, 14 in all.
    ASSERT_EQ(received.size(), std::strlen("hello there") + 3);
    EXPECT_EQ(received[0], kChatMessageChat);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(received.data() + 2)), "hello there");
    EXPECT_NE(Lines().find("hello there"), std::string::npos) << Lines();
    EXPECT_FALSE(FatalNetErrorShown);

    // A muted sender's chat is not shown.
    ClearTextLines();
    // Clears bit 0, this machine's own network player. The message is still delivered and counted
    // below, because muting acts on the receiving side when the line would be shown.
    ChatVisibleMask = 0xFFFE;
    Type(13);
    TypeText("unheard");
    Type(13);
    ASSERT_EQ(Deliver(), 1u);
    EXPECT_EQ(Lines(), "");
}

TEST_F(ChatEntryTest, CheatCodesTypedInMultiplayerAreChatAndReachNothing) {
    JoinHubGame();
    // Cheats are allowed on purpose, so that being a multiplayer game is the only thing left that
    // can stop the code.
    ScenarioSettings.gameOptions[17] = 1;
    Type(13);
    TypeText("quiet guns");
    Type(13);
    EXPECT_EQ(TurnBufferLength, 0u) << "no cheat command";
    EXPECT_EQ(CheatFlags, 0u);
    EXPECT_EQ(Deliver(), 1u) << "the line went out as chat";
}

TEST_F(ChatEntryTest, DuringAReplayALineGoesToTheReplayCommandsAndIsNeverSent) {
    // The hub is deliberately not joined: an attempt to send would find no session and show up as
    // the fatal network error checked below.
    MultiplayerGame = true; // a replay of a network game: there is no session
    ReplayPlayback = true;
    Type(13);
    TypeText("good game");
    Type(13);
    EXPECT_FALSE(FatalNetErrorShown) << "nothing was sent into a session that does not exist";
    EXPECT_EQ(TurnBufferLength, 0u);
    Type(13);
    TypeText("/replay show kills");
    Type(13);
    EXPECT_EQ(LeaderboardSetup.kind, 20u) << "the viewer's leaderboard shows the kills";
    Type(13);
    TypeText("/replay hide");
    Type(13);
    EXPECT_EQ(LeaderboardSetup.kind, 0u);
    // TearDown does not reset this flag, so it is cleared here before the box is closed.
    ReplayPlayback = false;
}

TEST_F(ChatEntryTest, SlashCommandsFromATable) {
    JoinHubGame();
    PlayerSlots[1].type = kSlotHuman;
    std::strcpy(PlayerSlots[1].name, "Al");
    PlayerSlots[1].networkPlayerId = 5;
    PlayerSlots[2].type = kSlotHuman;
    std::strcpy(PlayerSlots[2].name, "Alice");
    PlayerSlots[2].networkPlayerId = 6;
    // Only this machine takes part: whispers to the others go nowhere.
    LobbyReceivers lobby = LobbyReceiversInUse();
    // Starts from the receivers in use and replaces one, so the others keep working; the scoped
    // hooks put the old set back at the end of the test.
    lobby.isLobbyRecordInUse = [](uint32_t netPlayer) { return netPlayer == 0; };
    KScopedHooks<LobbyReceivers> scoped(SetLobbyReceivers, lobby);
    // The mute mask goes by network id, not by slot: Al sits in slot 1 but has id 5, so ignoring
    // him clears bit 5 and turns 0xFFFF into 0xFFDF. A whisper to Host prints two lines, the
    // sender's echo and the copy that came back. Only one blank is taken after the name, so with
    // two blanks the second one stays in the text.
    struct Case {
        const char* text;
        uint32_t taken;
        uint16_t mask;     // ChatVisibleMask afterwards (from all set)
        const char* line;  // the text line shown, "" for none
        uint32_t messages; // direct messages that came back
    };
    const Case cases[] = {
        {"hello", 0, 0xFFFF, "", 0},
        {"/ignore alice", 1, 0xFFDF, "Al is ignored.\n", 0}, // the earlier slot whose name is a prefix
        {"/SQUELCH Alice", 1, 0xFFDF, "Al is ignored.\n", 0},
        {"/unignore AL", 1, 0xFFFF, "Al is no longer ignored.\n", 0},
        {"/ignore nobody", 1, 0xFFFF, "", 0},
        {"/w Host hi", 1, 0xFFFF, "To Host: hi\nWhisper from Host hi\n", 1},
        {"/MSG host  two", 1, 0xFFFF, "To Host:  two\nWhisper from Host  two\n", 1},
        {"/w Hosthi", 1, 0xFFFF, "", 0},   // no blank after the name
        {"/whisper", 1, 0xFFFF, "", 0},    // no blank after the keyword
        {"/w Alice hi", 1, 0xFFFF, "", 0}, // a player not in the game
        {"/nonsense", 1, 0xFFFF, "", 0},
    };
    for (const Case& c : cases) {
        ChatVisibleMask = 0xFFFF;
        // An unmute must start from a muted player, or a command that did nothing would pass as
        // well.
        if (std::strstr(c.text, "unignore"))
            ChatVisibleMask = 0xFFDF;
        ClearTextLines();
        // The result tells whether the line was taken as a command. Unknown or incomplete slash
        // commands count as taken too, so a mistyped whisper does not go out as public chat.
        EXPECT_EQ(ParseChatCommand(c.text), c.taken) << c.text;
        EXPECT_EQ(ChatVisibleMask, c.mask) << c.text;
        EXPECT_EQ(Deliver(), c.messages) << c.text;
        EXPECT_EQ(Lines(), c.line) << c.text;
    }
}

TEST_F(ChatEntryTest, ARepliesToTheReplyNameOnlyWhenAPlayerHasIt) {
    JoinHubGame();
    // Nobody in the game has this name. The command is still taken, but nothing is sent.
    std::strcpy(ReplyName, "nobody");
    EXPECT_EQ(ParseChatCommand("/r are you there"), 1u);
    EXPECT_EQ(Deliver(), 0u);
    // Differs from the player's name in case only, so this also shows that the lookup ignores
    // case.
    std::strcpy(ReplyName, "HOST");
    EXPECT_EQ(ParseChatCommand("/reply yes"), 1u);
    EXPECT_EQ(Deliver(), 1u);
    EXPECT_EQ(received[0], kChatMessageWhisper);
}

TEST_F(ChatEntryTest, TheServiceTakesOnlyPlainNamesAndNothingOutsideItsGames) {
    // Each entry breaks the rule in its own way: empty, a blank, a slash and two control
    // characters.
    for (const char* bad : {"", "two words", "a/b", "tab\there", "bell\a"})
        EXPECT_FALSE(IsPlainServiceName(bad)) << bad;
    EXPECT_TRUE(IsPlainServiceName("Mara_7"));
    // Being in a multiplayer game is not enough for the text to be queued.
    MultiplayerGame = true;
    QueueServiceText("/stats");
    EXPECT_EQ(ServiceTextsQueued(), 0u) << "not an online-service game";
}

TEST_F(ChatEntryTest, AFormatThatDoesNotTakeExactlyOneNameIsShownAsItStands) {
    // The format comes from a string table and only one name is passed along. A second conversion
    // would read an argument that does not exist, and %d or %n would take the name for something
    // else, so only a single %s is filled in.
    EXPECT_EQ(FormatWithOneName("To %s:", "Mara"), "To Mara:");
    EXPECT_EQ(FormatWithOneName("To %s %s", "Mara"), "To %s %s");
    EXPECT_EQ(FormatWithOneName("To %d", "Mara"), "To %d");
    EXPECT_EQ(FormatWithOneName("%n", "Mara"), "%n");
    EXPECT_EQ(FormatWithOneName("plain", "Mara"), "plain");
}

TEST_F(ChatEntryTest, TheMessageDialogChoosesOnePlayerAndTheEntrySendsToThemAlone) {
    MultiplayerGame = true;
    ScenarioSettings.gameOptions[15] = 1;
    // Copying slot 0 makes the new slot human in one step; the name and network id must then be
    // changed, or it would pass for the local player.
    PlayerSlots[1] = PlayerSlots[0];
    std::strcpy(PlayerSlots[1].name, "Mara");
    PlayerSlots[1].networkPlayerId = 1;
    PlayerSlots[2].type = kSlotComputer;
    PlayerSlots[3] = PlayerSlots[0];
    std::strcpy(PlayerSlots[3].name, "Oren");
    PlayerSlots[3].networkPlayerId = 3;
    OpenMessageDialog();
    ASSERT_NE(ModelessDialog, nullptr);
    _CTRL* list = DlgFindControl(ModelessDialog, 4);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->list.count, 2u) << "the other humans; the computer and the local player are left out";
    // Finds the row by its item data, the slot number, so the test does not depend on how the list
    // is sorted.
    uint32_t oren = list->list.itemData[0] == 3 ? 0 : 1;
    ASSERT_EQ(list->list.itemData[oren], 3u);
    ListBoxSelect(oren, list);
    // Controls 1, 2 and 3 are the choices for one player, everybody and allies; 4 is the list. A
    // click only marks the choice, and the default button applies it.
    CtrlSendUserMsg(kMsgClick, 0, DlgFindControl(ModelessDialog, 1));
    ingametest::Press(kCtrlIdDefault);
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_EQ(ChatTarget, 3u);
    EXPECT_EQ(ChatRecipients, (1u << 0) | (1u << 3)) << "the chosen player and the sender";
    Type(13);
    EXPECT_EQ(TextBoxMode, kTextBoxToOne);
    EXPECT_STREQ(TextBoxLabel, "To Oren:");
    Type(27);

    // Everybody, then Cancel keeps the choice made before.
    OpenMessageDialog();
    CtrlSendUserMsg(kMsgClick, 0, DlgFindControl(ModelessDialog, 2));
    ingametest::Press(kCtrlIdCancel);
    EXPECT_EQ(ChatTarget, 3u);
    OpenMessageDialog();
    CtrlSendUserMsg(kMsgClick, 0, DlgFindControl(ModelessDialog, 2));
    ingametest::Press(kCtrlIdDefault);
    EXPECT_EQ(ChatTarget, kChatToEverybody);
    EXPECT_EQ(ChatRecipients, kEverybody);
}

TEST_F(ChatEntryTest, WithOnlyComputersTheOnePlayerChoiceAndWithoutAlliancesTheAlliesAreDisabled) {
    // The options were cleared in SetUp, so alliances are off without a line here saying so.
    MultiplayerGame = true;
    PlayerSlots[1].type = kSlotComputer;
    OpenMessageDialog();
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_EQ(DlgFindControl(ModelessDialog, 4)->list.count, 0u);
    EXPECT_TRUE(DlgFindControl(ModelessDialog, 1)->flags & kCtrlDisabled);
    EXPECT_TRUE(DlgFindControl(ModelessDialog, 3)->flags & kCtrlDisabled) << "alliances are not allowed";
    EXPECT_FALSE(DlgFindControl(ModelessDialog, 2)->flags & kCtrlDisabled);
    ingametest::Press(kCtrlIdDefault);
    // The default button must also work with no row to read: the index then holds 255 instead of a
    // slot.
    EXPECT_EQ(MsgDialogListIndex, 255u) << "an empty list";
}

// The lobby screen's chat line: slash commands are taken before anything is
// sent, their lines go to the lobby's chat box, a muted player's chat is not
// shown there, and a whisper goes as a lobby whisper.
TEST_F(ChatEntryTest, TheLobbyTakesSlashCommandsBeforeItSendsAChatLine) {
    JoinHubGame();
    AppMode = kAppModeMenus;
    // The screen id is global and SetUp does not touch it, so the old value is kept and put back
    // at the end.
    const uint32_t screen = std::exchange(GlueScreenId, 3u);
    // Static so that the hook below, a lambda without captures, can reach it. It therefore has to
    // be emptied by hand.
    static std::vector<std::pair<int32_t, std::string>> lobbyLines;
    lobbyLines.clear();
    LobbyScreenHooks hooks = LobbyScreenHooksInUse();
    hooks.addChatLine = [](int32_t origin, const char* text) { lobbyLines.emplace_back(origin, text); };
    KScopedHooks<LobbyScreenHooks> scopedScreen(SetLobbyScreenHooks, hooks);
    const auto players = LobbyPlayers;
    LobbyPlayers = {};
    LobbyPlayers[0].present = 1;
    std::strcpy(LobbyPlayers[0].name, "Host");
    // The index in this table is the network id, which is why Bo's slot below gets networkPlayerId
    // 5.
    LobbyPlayers[5].present = 1;
    std::strcpy(LobbyPlayers[5].name, "Bo");
    PlayerSlots[1].type = kSlotHuman;
    std::strcpy(PlayerSlots[1].name, "Bo");
    PlayerSlots[1].networkPlayerId = 5;
    // The lobby's counterpart to Deliver: messages go to the lobby handler, and all of them are
    // kept, not just the last.
    const auto lobbyMessages = [] {
        std::vector<std::vector<uint8_t>> out;
        uint32_t sender = 0, size = 0;
        const uint8_t* data = nullptr;
        while (KNetReceiveMessage(&sender, &data, &size)) {
            out.emplace_back(data, data + size);
            HandleLobbyMessage(sender, data, size);
        }
        return out;
    };
    // Builds a chat message by hand, a type byte and the terminated text, and gives it straight to
    // the handler, because player 5 has no machine on the hub to send it.
    const auto chatFrom = [](uint32_t sender, const char* text) {
        std::vector<uint8_t> m = {kLobbyMsgChat};
        m.insert(m.end(), text, text + std::strlen(text) + 1);
        HandleLobbyMessage(sender, m.data(), uint32_t(m.size()));
    };

    EXPECT_TRUE(SendLobbyChat("/squelch bo"));
    EXPECT_TRUE(lobbyMessages().empty()) << "a command is not sent as chat";
    EXPECT_EQ(ChatVisibleMask, uint16_t(~(1u << 5)));
    ASSERT_EQ(lobbyLines.size(), 1u);
    // Origin -1 marks a line that belongs to no player's chat, such as a command's answer; chat
    // itself carries the sender's network id, 5 further down.
    EXPECT_EQ(lobbyLines[0], std::make_pair(-1, std::string("Bo is ignored.")));
    EXPECT_EQ(Lines(), "") << "nothing on the match's text lines";
    chatFrom(5, "can you hear me");
    EXPECT_EQ(lobbyLines.size(), 1u) << "a muted player's chat is not shown";
    EXPECT_TRUE(SendLobbyChat("/unsquelch Bo"));
    chatFrom(5, "now?");
    // The three lines are the mute notice, the unmute notice and the chat after it; the muted chat
    // in between left no trace.
    ASSERT_EQ(lobbyLines.size(), 3u);
    EXPECT_EQ(lobbyLines[1].second, "Bo is no longer ignored.");
    EXPECT_EQ(lobbyLines[2], std::make_pair(5, std::string("now?")));

    // A whisper to this machine's own player comes back as a lobby whisper.
    lobbyLines.clear();
    EXPECT_TRUE(SendLobbyChat("/w Host are you ready"));
    const auto whispers = lobbyMessages();
    ASSERT_EQ(whispers.size(), 1u);
    EXPECT_EQ(whispers[0][0], kLobbyMsgWhisper);
    ASSERT_EQ(lobbyLines.size(), 2u);
    EXPECT_EQ(lobbyLines[0], std::make_pair(-1, std::string("To Host: are you ready")));
    EXPECT_EQ(lobbyLines[1], std::make_pair(-1, std::string("Whisper from Host are you ready")));
    EXPECT_TRUE(SendLobbyChat("/nonsense"));
    EXPECT_TRUE(lobbyMessages().empty());
    EXPECT_EQ(Lines(), "");
    EXPECT_FALSE(FatalNetErrorShown);

    // A new lobby hears everybody again.
    ChatVisibleMask = 0;
    KCallHook(LobbyReceiversInUse(), &LobbyReceivers::resetChatFilter);
    EXPECT_EQ(ChatVisibleMask, 0xFFFF);
    LobbyPlayers = players;
    GlueScreenId = screen;
}

// While a network game plays a replay back the slots hold the replay's
// players: a live player's chat and the mute lines name the live game's
// player; the replay's own chat keeps its recorded names.
TEST_F(ChatEntryTest, DuringAReplayLiveChatNamesTheLiveGamesPlayers) {
    ReplayPlayback = true;
    // The two tables differ only in the first name, so the name printed tells which table was
    // read.
    LivePlayerSlots = PlayerSlots;
    std::strcpy(LivePlayerSlots[0].name, "Watcher");
    PrintChatMessage(0, "nice move", false);
    EXPECT_NE(Lines().find("Watcher: nice move"), std::string::npos) << Lines();
    ClearTextLines();
    // The last argument marks chat that comes from the replay itself, which switches the name back
    // to the recorded slots.
    PrintChatMessage(0, "gg", true);
    EXPECT_NE(Lines().find("Host:"), std::string::npos) << Lines();
    EXPECT_EQ(Lines().find("Watcher"), std::string::npos) << Lines();
    ClearTextLines();
    // The name typed is the one in the replay's slots, while the answer takes the live player's
    // name.
    EXPECT_EQ(ParseChatCommand("/ignore host"), 1u);
    EXPECT_EQ(Lines(), "Watcher is ignored.\n");
    ReplayPlayback = false;
    // SetUp does not clear the live slots, so they must not be left filled for later tests.
    LivePlayerSlots = {};
}

} // namespace
