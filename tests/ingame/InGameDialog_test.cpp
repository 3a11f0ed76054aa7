// The in-game dialogs over a match's state, loaded from the install: the
// modeless slot's pause balance and accelerator swap, the input rule, the
// menu chain by game kind, the quit confirmations, the message boxes'
// callbacks, the help list and the tiled frame.
#include "ingame/AllianceDialog.h"
#include "ingame/FatalDialog.h"
#include "ingame/GameMenu.h"
#include "ingame/HelpDialog.h"
#include "ingame/InGameDialog.h"
#include "ingame/InputDefaults.h"
#include "ingame/InputMode.h"
#include "ingame/MessageBox.h"
#include "ingame/MissionEnd.h"
#include "ingame/OptionDialogs.h"
#include "ingame/TimeoutDialog.h"
#include "ingame/TipsDialog.h"
#include "ingame/WindowHooks.h"
#include "kavel/core/KHooks.h"
#include "objects/SoundHooks.h"
#include "scenario/ScenarioReader.h"
#include "shell/options.h"

#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "match/CommandExecutors.h"
#include "match/CommandStream.h"
#include "match/GameClock.h"
#include "match/GameLoop.h"
#include "match/LobbyCommands.h"
#include "match/NetHousekeeping.h"
#include "match/PlayerCommands.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/Pause.h"
#include "scenario/ScenarioReader.h"
#include "scenario/Victory.h"
#include "shell/accel.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/palette.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/ingame/InGameDialogSupport.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/GrpWriter.h"
#include "tools/TblWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

uint32_t gGameCommands = 0;
// Stands in for the match's own command handler. The count shows whether a command got past an
// open dialog, and the function's address shows whether the handler was put back after closing.
uint32_t CountGameCommand(_EVENT*) {
    ++gGameCommands;
    return 1;
}

// Gives each test a running single-player match with player 0 as the local human and nothing open.
// The install archive and the string table are built once for the suite, while the globals the
// dialogs read and change are set again before each test.
class InGameDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = new testsupport::TestHome;
        tools::DatakitInstall install;
        std::string why;
        ASSERT_TRUE(tools::BuildDatakit(install, why)) << why;
        ASSERT_TRUE(tools::WriteDatakitArchive(install, home->File("Korvdat.grv"), false, why)) << why;
        ASSERT_EQ(KFileOpenArchive(home->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        std::vector<std::string> strings(20);
        // Each text carries its one-based number, so index 18 reads "String 19"; the team layout
        // test recognises force names this way.
        for (uint32_t n = 0; n < strings.size(); ++n)
            strings[n] = "String " + std::to_string(n + 1);
        strings[15] = "The game goes on.";
        ASSERT_TRUE(WriteStringTable(strings, networkTable, why)) << why;
    }
    // The order matters: the tiles go first, the archive is closed before the file system is shut
    // down, and the home directory holding the archive goes last.
    static void TearDownTestSuite() {
        FreeDialogTiles();
        KFileCloseArchive(archive);
        KFileDestroy();
        delete home;
    }
    void SetUp() override {
        AppMode = kAppModeInMatch;
        MatchRunning = true;
        NextAppMode = 0;
        MultiplayerGame = false;
        ReplayPlayback = false;
        ResumeGame(false);
        ResetInGameDialogState();
        ResetMissionEnd();
        // The table's address is what counts: tests compare pointers to see that closing a dialog
        // brought back the match's table and not the menu's.
        CurrentAccelTable = &matchTable;
        InputProcs[kEventCommand] = CountGameCommand;
        gGameCommands = 0;
        // This points into the suite's vector, which must not be resized while a test runs.
        NetworkStringTable = networkTable.data();
        TurnBufferLength = 0;
        PlayerSlots = {};
        PlayerSlots[0].type = kSlotHuman;
        LocalPlayerId = 0;
        PlayerGameResults = {};
        PlayerPausesLeft.fill(3);
        ScenarioSettings.gameOptions = {};
    }
    void TearDown() override {
        // Closing comes first because it can put the saved accelerator table and command handler
        // back. Clearing those pointers before it would leave them aimed at this fixture's
        // matchTable after the fixture is gone.
        ingametest::CloseEveryDialog();
        NetworkStringTable = nullptr;
        InputProcs[kEventCommand] = nullptr;
        CurrentAccelTable = nullptr;
        SavedAccelTable = nullptr;
        MultiplayerGame = false;
        ReplayPlayback = false;
        AppMode = kAppModeMenus;
        TurnBufferLength = 0;
    }
    // A failed assertion inside the shared helper leaves just the helper, so the calling test
    // still runs on to its next line.
    static void Press(int16_t id) { ingametest::Press(id); }
    // No open dialog or no such control also counts as not shown. A test that expects false should
    // therefore first make sure that the dialog is there.
    static bool Shown(int16_t id) {
        const _CTRL* control = ModelessDialog ? DlgFindControl(ModelessDialog, id) : nullptr;
        return control && (control->flags & kCtrlVisible);
    }
    // A missing dialog or control gives false here too, so false alone does not prove that the
    // control exists and is disabled.
    static bool Enabled(int16_t id) {
        const _CTRL* control = ModelessDialog ? DlgFindControl(ModelessDialog, id) : nullptr;
        return control && !(control->flags & kCtrlDisabled);
    }
    static inline testsupport::TestHome* home = nullptr;
    static inline HKARCHIVE archive = nullptr;
    static inline std::vector<uint8_t> networkTable;
    AccelTable matchTable;
};

// Opening changes five things together: the pause, the input lock, the menu depth, the accelerator
// table and the command handler. Cancel has to undo all of them, or the match would stay frozen or
// deaf to its keys.
TEST_F(InGameDialogTest, TheGameMenuPausesSwapsTheAcceleratorsAndCancelPutsEverythingBack) {
    OpenGameMenu();
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_TRUE(GamePaused) << "a single-player game pauses under an in-game dialog";
    EXPECT_EQ(DialogInputLock, 1u);
    EXPECT_EQ(MenuDepth, 1);
    EXPECT_EQ(CurrentAccelTable, MenuAccelTable);
    EXPECT_EQ(InputProcs[kEventCommand], DialogCommandProc);

    Press(kCtrlIdCancel);
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_FALSE(GamePaused) << "the pause is balanced";
    EXPECT_EQ(DialogInputLock, 0u);
    EXPECT_EQ(MenuDepth, 0);
    EXPECT_EQ(CurrentAccelTable, &matchTable);
    EXPECT_EQ(InputProcs[kEventCommand], CountGameCommand);
    EXPECT_EQ(OpenDialogs, nullptr);
}

// The depth goes 1, 2, 1, 0. The pause must hold while the child is exchanged for its parent and
// end with the last Cancel, which has no parent to return to.
TEST_F(InGameDialogTest, CancelInASecondLevelMenuReopensTheParentAtItsDepth) {
    OpenGameMenu();
    Press(6); // the abort menu
    EXPECT_EQ(MenuDepth, 2);
    EXPECT_EQ(MenuActivateHandler, OnAbortMenuButton);
    EXPECT_TRUE(GamePaused);
    Press(kCtrlIdCancel);
    EXPECT_EQ(MenuDepth, 1) << "back where it was before the child opened";
    EXPECT_EQ(MenuActivateHandler, OnGameMenuButton);
    EXPECT_TRUE(GamePaused);
    Press(kCtrlIdCancel);
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_FALSE(GamePaused);
    EXPECT_EQ(CurrentAccelTable, &matchTable);
}

TEST_F(InGameDialogTest, OnlyTheMuteAcceleratorsWorkWhileADialogIsOpen) {
    OpenGameMenu();
    _EVENT command{};
    command.type = kEventCommand;
    command.key = kCommandGameMenu;
    // The first call goes through the input table as a real event would, and the second calls the
    // dialog's handler directly. Both must answer 1 while the match's counter stays at 0.
    EXPECT_EQ(InputProcs[kEventCommand](&command), 1u);
    EXPECT_EQ(gGameCommands, 0u) << "the game screen's command handler is not reached";
    EXPECT_EQ(DialogCommandProc(&command), 1u);
}

TEST_F(InGameDialogTest, TheInputRuleKeepsKeysAndClicksFromTheGameScreen) {
    OpenGameMenu();
    struct Case {
        EventType type;
        bool taken;
    };
    // The point lies outside the controls, so a true here comes from the dialog's general rule and
    // not from a button being hit. A middle click and a key release are let through.
    const Case kCases[] = {
        {EventType::KeyDown, true},   {EventType::LeftDown, true},  {EventType::RightDown, true},
        {EventType::Character, true}, {EventType::MouseMove, true}, {EventType::MiddleDown, false},
        {EventType::KeyUp, false},
    };
    for (const Case& c : kCases) {
        _EVENT event{};
        event.type = uint16_t(c.type);
        event.x = 5; // outside every control of the menu
        event.y = 5;
        event.key = 'z';
        EXPECT_EQ(DlgDispatchEvent(&event) != 0, c.taken) << int(c.type);
    }
}

TEST_F(InGameDialogTest, TheGameMenuFollowsTheGameKind) {
    struct Case {
        bool multiplayer, replay, lowest;
        bool load, save, pause;
    };
    // The columns are the game kind, whether this machine has the lowest active player, and then
    // the expected load, save and pause buttons. In multiplayer the save button depends on that
    // lowest player, while the pause button is there for both machines.
    const Case kCases[] = {
        {false, false, true, true, true, false}, // the resource's own state
        {true, false, true, false, true, true},
        {true, false, false, false, false, true},
        {false, true, true, false, false, false},
    };
    for (const Case& c : kCases) {
        MultiplayerGame = c.multiplayer;
        ReplayPlayback = c.replay;
        // Adding 1 to the lowest active player gives an id that cannot be equal to it, which makes
        // this machine one of the others.
        LocalNetPlayerId = c.lowest ? int32_t(LowestActivePlayer()) : int32_t(LowestActivePlayer()) + 1;
        OpenGameMenu();
        EXPECT_EQ(Shown(2), c.load) << c.multiplayer << c.replay << c.lowest;
        EXPECT_EQ(Shown(1), c.save) << c.multiplayer << c.replay << c.lowest;
        EXPECT_EQ(Shown(7), c.pause) << c.multiplayer << c.replay << c.lowest;
        // The buttons are chosen as the menu opens, so the slot has to be empty before the next
        // case changes the game kind.
        CloseModelessDialog();
    }
    LocalNetPlayerId = 0;
}

TEST_F(InGameDialogTest, PauseAndResumeQueueTheirCommandsAndTheMenuStays) {
    MultiplayerGame = true;
    OpenGameMenu();
    EXPECT_FALSE(GamePaused) << "a multiplayer game is never paused by a dialog";
    Press(7);
    // The button puts one byte into the turn buffer and does not touch the pause itself, since in
    // multiplayer the command has to travel with the turn.
    ASSERT_EQ(TurnBufferLength, 1u);
    EXPECT_EQ(TurnBuffer[0], 0x10);
    EXPECT_NE(ModelessDialog, nullptr);
    EXPECT_EQ(MenuActivateHandler, OnGameMenuButton);
    // Nothing executes the queued command here, so the pause is set by hand. The menu's update
    // then has to exchange button 7 for button 8 without reopening the menu.
    GamePaused = 1;
    UpdateGameMenu(ModelessDialog, 1);
    EXPECT_FALSE(Shown(7));
    EXPECT_TRUE(Shown(8));
}

TEST_F(InGameDialogTest, ThePauseButtonWaitsUntilTheLobbyHasStartedTheGameEverywhere) {
    MultiplayerGame = true;
    // Static storage lets the lambda below read the value without capturing it.
    static uint32_t state = 8;
    // Starts from the receivers in use and replaces one of them, so the other lobby calls keep
    // working while the menu opens.
    LobbyReceivers lobby = LobbyReceiversInUse();
    lobby.lobbyState = [] { return state; };
    // The object needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the menu asks for the lobby state.
    KScopedHooks<LobbyReceivers> scoped(SetLobbyReceivers, lobby);
    OpenGameMenu();
    EXPECT_FALSE(Shown(7)) << "lobby state 8: the game is still starting";
    // The menu is already open when the state moves to 9, so the button has to appear through the
    // update and not through a new opening.
    state = 9;
    UpdateGameMenu(ModelessDialog, 1);
    EXPECT_TRUE(Shown(7));
}

TEST_F(InGameDialogTest, QuittingAMissionEndsTheMatchForTheKindOfGame) {
    struct Case {
        bool multiplayer;
        uint8_t result;
        uint16_t mode;
    };
    // A single-player quit goes to the winning score mode even with no result. In multiplayer the
    // result decides: victorious gives the win mode, and none gives the loss mode.
    const Case kCases[] = {
        {false, kGameResultNone, kAppModeScoreWin},
        {true, kGameResultVictorious, kAppModeScoreWin},
        {true, kGameResultNone, kAppModeScoreLoss},
    };
    for (const Case& c : kCases) {
        MultiplayerGame = c.multiplayer;
        PlayerGameResults[0] = c.result;
        // The case before this one ended the match, so it has to be running again for the check
        // after the quit to mean anything.
        MatchRunning = true;
        OpenGameMenu();
        // Button 6 of the game menu opens the abort menu at depth 2, and button 2 there opens the
        // quit confirmation at depth 3. Its default button then has to close the whole chain, not
        // one level.
        Press(6);
        Press(2);
        EXPECT_EQ(MenuActivateHandler, OnQuitMissionButton);
        EXPECT_FALSE(Shown(1)) << "the close button is hidden";
        EXPECT_EQ(MenuDepth, 3);
        Press(kCtrlIdDefault);
        EXPECT_FALSE(MatchRunning);
        EXPECT_EQ(NextAppMode, c.mode) << c.multiplayer << int(c.result);
        EXPECT_EQ(ModelessDialog, nullptr);
        EXPECT_FALSE(GamePaused);
    }
}

TEST_F(InGameDialogTest, RestartOnlyQueuesItsCommandAndQuitProgramQuits) {
    OpenGameMenu();
    Press(6);
    Press(1);
    Press(kCtrlIdDefault);
    // One queued byte is the whole effect. The match must still be running after the confirmation
    // closes, because the restart waits for the command to be executed.
    ASSERT_EQ(TurnBufferLength, 1u);
    EXPECT_EQ(TurnBuffer[0], 0x08);
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_TRUE(MatchRunning);

    // Opened by command, the confirmation has no parent menu, so Cancel leaves the slot empty.
    // After a Cancel reached through the game menu, a parent would open again.
    OpenMenuForCommand(kCommandQuitGame);
    Press(kCtrlIdCancel);
    EXPECT_EQ(ModelessDialog, nullptr) << "a confirmation opened by its key goes back to the game";
    OpenMenuForCommand(kCommandQuitGame);
    Press(kCtrlIdDefault);
    EXPECT_FALSE(MatchRunning);
    EXPECT_EQ(NextAppMode, kAppModeQuit);
}

TEST_F(InGameDialogTest, TheAbortMenuOfAReplayHasNoRestartAndQuitsTheReplay) {
    ReplayPlayback = true;
    OpenGameMenu();
    Press(6);
    EXPECT_FALSE(Shown(1));
    const _CTRL* quit = DlgFindControl(ModelessDialog, 2);
    const _CTRL* label = DlgFindControl(ModelessDialog, -13);
    ASSERT_TRUE(quit && label);
    // This compares addresses and not characters: the button has to take over the label's own text
    // pointer.
    EXPECT_EQ(quit->text, label->text) << "the quit button reads the replay's caption";
    Press(2);
    EXPECT_EQ(MenuActivateHandler, OnQuitReplayButton);
}

TEST_F(InGameDialogTest, TheHelpListHasFiftyOneTopicsAndIgnoresDoubleClicks) {
    OpenGameMenu();
    Press(4);
    Press(1);
    _CTRL* list = DlgFindControl(ModelessDialog, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->list.count, kHelpTopicCount);
    EXPECT_STREQ(list->list.itemTexts[0], "F10: the game menu");
    // Index 50 is the last of the 51 entries. It must be an empty string and not null, because the
    // list treats each entry as text.
    EXPECT_STREQ(list->list.itemTexts[50], "") << "topics past the table are empty";
    _EVENT doubleClick{};
    doubleClick.type = uint16_t(EventType::LeftDoubleClick);
    // The answer 1 marks the event as handled, and the unchanged depth shows that the double click
    // neither closed the list nor opened anything.
    EXPECT_EQ(HelpListProc(list, &doubleClick), 1u);
    EXPECT_EQ(MenuDepth, 3);
    // The default button leads back one level here, from depth 3 to the help menu at depth 2, and
    // not straight into the match as in the option dialogs.
    Press(kCtrlIdDefault);
    EXPECT_EQ(MenuActivateHandler, OnHelpMenuButton) << "back to the help menu";
    EXPECT_EQ(MenuDepth, 2);
}

// Keeps each id in order, so a callback made twice shows up as two entries instead of going
// unnoticed.
std::vector<int32_t> gCallbacks;
void RecordCallback(int32_t id) {
    gCallbacks.push_back(id);
}

TEST_F(InGameDialogTest, AModelessBoxCallsBackOnceAfterClosingAndASecondRequestIsDropped) {
    gCallbacks.clear();
    ShowMessageDialog("First", RecordCallback, "rez\\okcancel.bin");
    ASSERT_NE(ModelessDialog, nullptr);
    // The address is kept so that the next request can be shown to leave the same box in the slot,
    // with its first text.
    _CTRL* const first = ModelessDialog;
    ShowMessageDialog("Second", RecordCallback, "rez\\ok.bin");
    EXPECT_EQ(ModelessDialog, first) << "the second box is dropped";
    EXPECT_STREQ(DlgFindControl(first, 1)->text, "First");
    Press(kCtrlIdCancel);
    // The braces make a list of one element holding the id, so the comparison fails on a missing
    // call, a second call or another button's id.
    EXPECT_EQ(gCallbacks, std::vector<int32_t>{kCtrlIdCancel});
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_FALSE(MessageBoxShown());
    EXPECT_FALSE(GamePaused);
}

TEST_F(InGameDialogTest, TheWaitBoxShowsItsTextUntilTheCallerClosesIt) {
    ShowWaitDialog("Saving");
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_STREQ(DlgFindControl(ModelessDialog, 1)->text, "Saving");
    // The slot is taken, so the second text is dropped just like a second message box.
    ShowWaitDialog("Again");
    EXPECT_STREQ(DlgFindControl(ModelessDialog, 1)->text, "Saving");
    // No button is pressed here: closing the slot from outside must also clear the wait box's own
    // state and release the pause.
    CloseModelessDialog();
    EXPECT_FALSE(WaitBoxShown());
    EXPECT_FALSE(GamePaused);
}

TEST_F(InGameDialogTest, ALostDialogLeftAloneEndsTheMatchAfterTwentySeconds) {
    OpenMissionEndDialogFor(false);
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_TRUE(MissionEndOpen);
    const _DLGTIMER* timer = ActiveTimers;
    // The timer list is shared, so both the owner and the id have to match; either alone could
    // find a timer of something else.
    while (timer && !(timer->owner == ModelessDialog && timer->id == kDefeatTimer))
        timer = timer->next;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval, kDefeatTimeoutMs);
    // The message is sent by hand in place of waiting out the interval, which was checked just
    // above.
    CtrlSendUserMsg(kMsgTimer, kDefeatTimer, ModelessDialog);
    // The timer message does not go through Press, so the pending close has to be carried out here
    // before the slot is looked at.
    DlgClosePending();
    EXPECT_FALSE(MatchRunning);
    EXPECT_EQ(NextAppMode, kAppModeScoreLoss);
    EXPECT_FALSE(MissionEndOpen);
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_FALSE(GamePaused);
}

TEST_F(InGameDialogTest, AWonMultiplayerGameMayGoOnAndTheDialogDoesNotComeBack) {
    MultiplayerGame = true;
    PlayerGameResults[0] = kGameResultVictorious;
    OpenMissionEndDialogFor(true);
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_TRUE(Shown(1));
    EXPECT_TRUE(Shown(-23));
    EXPECT_FALSE(Shown(-20));
    // Addresses are compared again: the shown line must borrow the text pointer of the label that
    // carries the wording.
    EXPECT_EQ(DlgFindControl(ModelessDialog, -2)->text, DlgFindControl(ModelessDialog, -22)->text);
    Press(1);
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_TRUE(MatchRunning);
    // This flag is what turns the next request away while the match runs on with the player still
    // marked as victorious.
    EXPECT_TRUE(MissionEndDone);
    OpenMissionEndDialogFor(true);
    EXPECT_EQ(ModelessDialog, nullptr) << "answered once, it stays away";
}

TEST_F(InGameDialogTest, ASideThatLostANetworkSplitSaysSoInBothEndDialogs) {
    MultiplayerGame = true;
    // The result below still says victorious, so the test sets two outcomes against each other,
    // and the split's message must win.
    DropOutcome = 2;
    PlayerGameResults[0] = kGameResultVictorious;
    OpenMissionEndDialogFor(true);
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_TRUE(Shown(-21));
    EXPECT_FALSE(Shown(-20));
    EXPECT_FALSE(Shown(-23)) << "the split outweighs the win";
    EXPECT_EQ(DlgFindControl(ModelessDialog, -2)->text, DlgFindControl(ModelessDialog, -22)->text);
    ingametest::CloseEveryDialog();
    // Clears the state of the first dialog so that the second request is not turned away as
    // already open or answered.
    ResetMissionEnd();
    OpenMissionEndDialogFor(false);
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_TRUE(Shown(-21));
    EXPECT_FALSE(Shown(-20));
    // SetUp does not touch this value, so the test puts it back itself for the tests that follow.
    DropOutcome = 0;
}

TEST_F(InGameDialogTest, TheTimeoutDialogListsTheLatePlayersCountsDownAndThenOffersTheDrop) {
    MultiplayerGame = true;
    PlayerSlots[1].type = PlayerSlots[2].type = kSlotHuman;
    std::strcpy(PlayerSlots[1].name, "Mara");
    std::strcpy(PlayerSlots[2].name, "Oren");
    // The rows follow the order of the list and not of the slots: player 2 comes first and takes
    // control -10, player 1 takes -11. The 65 seconds are shown as one minute and five seconds.
    OpenTimeoutDialog(65, {2, 1});
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_EQ(TimeoutDialog, ModelessDialog);
    EXPECT_STREQ(DlgFindControl(ModelessDialog, -10)->text, "Oren");
    EXPECT_STREQ(DlgFindControl(ModelessDialog, -11)->text, "Mara");
    EXPECT_TRUE(Shown(-11));
    EXPECT_FALSE(Shown(-12));
    EXPECT_STREQ(DlgFindControl(ModelessDialog, -20)->text, "1:05");
    EXPECT_FALSE(Enabled(2)) << "no drop before the countdown is over";
    // The new list replaces the old one, so player 2 keeps the first row and the second row is
    // hidden.
    ShowTimeoutPlayers({2});
    EXPECT_FALSE(Shown(-11)) << "a player whose turn came is off the list";
    // With no seconds left and the drop allowed, the countdown text is hidden and button 2 can be
    // pressed.
    ShowTimeoutCountdown(0, true);
    EXPECT_FALSE(Shown(-20));
    EXPECT_TRUE(Enabled(2));
    // Cleared first, so that a 1 after the click can come from this press alone.
    DropOutcome = 0;
    Press(2);
    EXPECT_EQ(DropOutcome, 1u) << "the drop rule ran (nobody in the game here: a tie)";
    CloseTimeoutDialog();
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_EQ(TimeoutDialog, nullptr);
    DropOutcome = 0;
}

TEST_F(InGameDialogTest, LeavingAWonSinglePlayerMissionGoesToTheScoreScreen) {
    PlayerGameResults[0] = kGameResultVictorious;
    OpenMissionEndDialogFor(true);
    EXPECT_TRUE(GamePaused);
    EXPECT_FALSE(Shown(1)) << "no going on in single player";
    Press(kCtrlIdDefault);
    EXPECT_FALSE(MatchRunning);
    EXPECT_EQ(NextAppMode, kAppModeScoreWin);
    // Leaving the mission marks the current frame as the end of the replay.
    EXPECT_EQ(ReplayEndFrame, FrameCount);
    EXPECT_FALSE(GamePaused);
}

// A global is used because the hook below takes no capture; the test sets it back to 0 before it
// counts.
uint32_t gVolumeApplications = 0;

TEST_F(InGameDialogTest, CancelInAnOptionDialogRestoresTheSnapshotAndAppliesIt) {
    SoundHooks hooks;
    hooks.applySoundVolumes = [] { ++gVolumeApplications; };
    // The hooks start from a default object, and the sound is reported as ready so that the volume
    // changes have somewhere to go.
    hooks.soundReady = [] { return true; };
    const KScopedHooks<SoundHooks> scoped(SetSoundHooks, hooks);
    gVolumeApplications = 0;
    MusicVolume = 40;
    SfxVolume = 70;
    OptionFlags = OPTION_UNIT_SPEECH;
    OpenGameMenu();
    Press(3);
    EXPECT_EQ(MenuActivateHandler, OnOptionsMenuButton);
    EXPECT_FALSE(Shown(4)) << "no network button in single player";
    Press(2);
    ASSERT_NE(OptionsSnapshotWords(), nullptr);
    EXPECT_EQ(MenuDepth, 3);
    _CTRL* music = DlgFindControl(ModelessDialog, 1);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->scroll.value, 40);
    // The check box changes the option at once and not on OK, which is why Cancel has to have a
    // snapshot to return to.
    Press(3); // unit speech off
    EXPECT_EQ(OptionFlags & OPTION_UNIT_SPEECH, 0u);
    // The scroll bar is moved without a message, so it is the dialog's handling of ticks that has
    // to notice the new value.
    music->scroll.value = 90;
    // The countdown: the volume follows five ticks after the first change.
    _EVENT tick{};
    tick.type = uint16_t(EventType::Tick);
    for (uint32_t i = 0; i < kApplyCountdown; ++i)
        SoundDialogProc(ModelessDialog, &tick);
    EXPECT_EQ(MusicVolume, 90u);
    EXPECT_EQ(gVolumeApplications, 1u);
    // The value has not moved since, so a further tick must not start another countdown.
    SoundDialogProc(ModelessDialog, &tick);
    EXPECT_EQ(gVolumeApplications, 1u) << "applied once per burst";

    Press(kCtrlIdCancel);
    EXPECT_EQ(MusicVolume, 40u) << "Cancel restores the snapshot";
    EXPECT_EQ(OptionFlags & OPTION_UNIT_SPEECH, OPTION_UNIT_SPEECH);
    // The count goes from 1 to 2 without a tick: Cancel does not wait for the countdown, because
    // the dialog that would receive the ticks is closing.
    EXPECT_EQ(gVolumeApplications, 2u) << "and applies it at once";
    EXPECT_EQ(MenuActivateHandler, OnOptionsMenuButton) << "back in the options menu";
    EXPECT_EQ(OptionsSnapshotWords(), nullptr);
    // The sound dialog is opened again from the options menu to show the difference: Cancel went
    // back to that menu, while OK leaves the whole chain and releases the pause.
    Press(2);
    Press(kCtrlIdDefault);
    EXPECT_EQ(ModelessDialog, nullptr) << "OK returns to the game";
    EXPECT_FALSE(GamePaused);
    EXPECT_EQ(MenuDepth, 0);
}

TEST_F(InGameDialogTest, TheGameSpeedIsACommandAndNotOneInMultiplayer) {
    struct Case {
        bool multiplayer;
        bool queued;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        MultiplayerGame = c.multiplayer;
        // The case before may have left its command in the buffer, which would be taken for one
        // queued by this case.
        TurnBufferLength = 0;
        GameSpeed = 4;
        OpenOptionsMenu();
        Press(1);
        const _CTRL* speed = DlgFindControl(ModelessDialog, 1);
        ASSERT_NE(speed, nullptr);
        EXPECT_EQ((speed->flags & kCtrlDisabled) != 0, c.multiplayer);
        EXPECT_EQ(speed->scroll.value, 4);
        Press(kCtrlIdDefault);
        EXPECT_EQ(TurnBufferLength != 0, c.queued) << c.multiplayer;
        if (c.queued) {
            // The command is two bytes, the code and then the speed. The scroll bar was not moved,
            // so OK sends the current speed 4.
            EXPECT_EQ(TurnBuffer[0], 0x0F);
            EXPECT_EQ(TurnBuffer[1], 4);
        }
        EXPECT_EQ(ModelessDialog, nullptr);
    }
}

TEST_F(InGameDialogTest, TipsWrapAtTheGamesCountAndACampaignMissionNamesItsOwn) {
    struct Case {
        bool expansion;
        uint32_t stored;
        uint16_t mission;
        bool atBegin;
        uint32_t shown;
    };
    // Normally the tip after the stored one is shown: 80 gives 81 with the expansion and wraps to
    // 1 without it. A stored 0, an 81 without the expansion or a 104 with it gives 2, as if 1 had
    // been stored. Mission 3 at its beginning gives 4 whatever is stored, but later the stored 5
    // moves on to 6; missions 47 and 200 give 1.
    const Case kCases[] = {
        {false, 80, 0, true, 1}, {true, 80, 0, true, 81},  {false, 0, 0, true, 2},
        {false, 81, 0, true, 2}, {true, 104, 0, true, 2},  {false, 5, 3, true, 4},
        {false, 5, 47, true, 1}, {false, 5, 200, true, 1}, {false, 5, 3, false, 6},
    };
    for (const Case& c : kCases) {
        ScenarioSettings.expansionGame = c.expansion;
        CampaignMission = c.mission;
        TipNumber = c.stored;
        OpenTipsDialog(c.atBegin);
        ASSERT_NE(ModelessDialog, nullptr);
        EXPECT_EQ(TipNumber, c.shown) << c.expansion << " " << c.stored << " " << c.mission;
        const _CTRL* text = DlgFindControl(ModelessDialog, -10);
        // A search that may start at position 0 alone is a test of how the text begins. The colon
        // keeps tip 8 from matching a text for tip 81.
        EXPECT_EQ(std::string(text->text).rfind("Tip " + std::to_string(c.shown) + ":", 0), 0u) << text->text;
        CloseModelessDialog();
    }
    // Back to the base game outside a campaign, so that the wrap below uses that game's count and
    // no mission picks its own tip.
    ScenarioSettings.expansionGame = false;
    CampaignMission = 0;
    TipNumber = kTipCount;
    OpenTipsDialog(false);
    EXPECT_EQ(TipNumber, 1u) << "the tip after the last wraps to the first";
    // Buttons 3 and 1 step back and forward inside the open dialog, and the stored number follows
    // at once in both directions across the wrap.
    Press(3);
    EXPECT_EQ(TipNumber, kTipCount) << "previous on tip 1 shows the last";
    Press(1);
    EXPECT_EQ(TipNumber, 1u);
    CloseModelessDialog();
}

TEST_F(InGameDialogTest, TipsOpenedFromTheHelpMenuKeepTheOptionsOnOkAndReturnToTheGame) {
    OpenGameMenu();
    Press(4);
    Press(2);
    EXPECT_EQ(MenuDepth, 3);
    // Kept for two uses: to see that the check box changed something, and to put the options back
    // at the end, since OK keeps the change and SetUp does not reset it.
    const uint32_t flags = OptionFlags;
    Press(2); // the check box
    EXPECT_NE(OptionFlags, flags);
    Press(kCtrlIdDefault);
    EXPECT_EQ(ModelessDialog, nullptr) << "OK keeps the options and returns to the game";
    EXPECT_NE(OptionFlags, flags);
    EXPECT_FALSE(GamePaused);
    OptionFlags = flags;
}

// The outer and the nested dialog run the same idle hook, so this one count covers the passes of
// both loops.
uint32_t gFatalPasses = 0;
std::string gShownMessage;

// Does nothing while no error is shown or its button is missing. Unlike Press it does not carry
// out pending closes, which leaves that to the modal loop it is called from.
void PressFatalOk() {
    if (_CTRL* ok = FatalDialog ? DlgFindControl(FatalDialog, kCtrlIdDefault) : nullptr)
        CtrlSendUserMsg(kMsgClick, 0, ok);
}

// The first pass of the outer dialog's loop reports a second error; the
// nested dialog's loop presses its OK.
void NestedErrorScript() {
    ++gFatalPasses;
    if (gFatalPasses == 1) {
        // This call does not return until the nested dialog has ended. Its loop calls this
        // function again with the count at 2 or more, which leads to the other branch.
        ShowFatalDialog("second detail", "Second error");
    } else if (FatalDialog) {
        // The text is copied before the click, because the label belongs to the dialog that the
        // click closes.
        if (const _CTRL* label = DlgFindControl(FatalDialog, -10))
            gShownMessage = label->text ? label->text : "";
        PressFatalOk();
    }
    // A way out if the click does not end the dialog: after fifty passes it is closed by force, so
    // the test fails instead of hanging.
    if (gFatalPasses > 50 && FatalDialog)
        DlgClose(FatalDialog);
}

TEST_F(InGameDialogTest, ANestedNetworkErrorReplacesTheFirstAndTheGamesAcceleratorsComeBack) {
    // In a multiplayer game the modal loop does not wait for messages.
    const KScopedHooks<WindowHooks> windowHooks(SetShellWindowHooks, ShellWindowHooksInUse());
    InstallMatchWindowHooks();
    MultiplayerGame = true;
    OpenGameMenu();
    ASSERT_NE(ModelessDialog, nullptr);
    gFatalPasses = 0;
    gShownMessage.clear();
    // The modal loop calls this hook on its idle passes, which is how the test acts while the next
    // call blocks. The old hook is put back before the checks.
    const ModalIdleFn savedIdle = ModalIdleHook;
    ModalIdleHook = NestedErrorScript;
    const uint8_t fadedOut = PaletteFadedOut;
    PaletteFadedOut = 0; // a faded-out screen shows no error at all
    // Runs both dialogs to their end: the game menu is closed, the first error opens, and the hook
    // raises the second from inside its loop.
    ShowFatalDialog("first detail", "First error");
    PaletteFadedOut = fadedOut;
    ModalIdleHook = savedIdle;
    EXPECT_EQ(ModelessDialog, nullptr) << "the error closes the game menu first";
    EXPECT_EQ(gShownMessage, "Second error");
    EXPECT_EQ(FatalDialog, nullptr);
    EXPECT_EQ(OpenDialogs, nullptr);
    // Three dialogs have swapped the table by now. If the nested error had saved the table of the
    // first one, that table would be left here instead of the match's.
    EXPECT_EQ(CurrentAccelTable, &matchTable) << "the game's accelerators come back";
    EXPECT_EQ(InputProcs[kEventCommand], CountGameCommand);
    EXPECT_EQ(DialogInputLock, 0u);
}

TEST_F(InGameDialogTest, TheAllianceCommandsHaveTheirExactBytes) {
    // Each player takes two bits, the lowest player in the lowest bits, low byte first after the
    // code. Players 0, 1 and 3 give 2 + (1 << 2) + (2 << 6) = 0x86 in the first byte. Player 11
    // lands in the top two bits of the third, 3 << 6 = 0xC0, and the fourth stays 0.
    std::array<uint8_t, 12> alliances{};
    alliances[0] = 2;
    alliances[1] = 1;
    alliances[3] = 2;
    alliances[11] = 3;
    EXPECT_EQ(AllianceCommandBytes(alliances), (std::array<uint8_t, 5>{0x0E, 0x86, 0x00, 0xC0, 0x00}));
    // The vision mask also goes low byte first, so 0x0105 is sent as 05 and then 01.
    EXPECT_EQ(VisionCommandBytes(0x0105), (std::array<uint8_t, 3>{0x0D, 0x05, 0x01}));
}

// Turns the base fixture's match into a multiplayer game of two humans and a computer, with player
// 0 allied to himself and no shared vision. The game options are left cleared, so alliances are
// forbidden until a test allows them.
class AllianceDialogTest : public InGameDialogTest {
  protected:
    void SetUp() override {
        // This has to run first because it empties the player slots and sets the game to single
        // player.
        InGameDialogTest::SetUp();
        MultiplayerGame = true;
        PlayerSlots[1].type = kSlotHuman;
        PlayerSlots[2].type = kSlotComputer;
        std::snprintf(PlayerSlots[1].name, sizeof PlayerSlots[1].name, "%s", "Second");
        AllianceTable = {};
        AllianceTable[0][0] = 1;
        SharedVisionMask = {};
    }
    void TearDown() override {
        ScenarioSettings.gameOptions = {};
        InGameDialogTest::TearDown();
    }
    // The row's control of the player (ids from `first`), or null.
    static _CTRL* BoxOf(uint8_t player, int16_t first) {
        for (int16_t row = 0; row < int16_t(kAllianceRows); ++row) {
            _CTRL* box = DlgFindControl(ModelessDialog, int16_t(first + row));
            // The rows need not follow the player numbers, so the box is found by the player
            // stored in it. A hidden box is passed over, since its stored player does not make it
            // a listed row.
            if (box && (box->flags & kCtrlVisible) && box->userValue == player)
                return box;
        }
        return nullptr;
    }
};

TEST_F(AllianceDialogTest, OkQueuesTheAllianceAndVisionCommandsOfTheChoices) {
    ScenarioSettings.gameOptions[15] = 1; // alliances allowed
    OpenAllianceDialog();
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_FALSE(GamePaused) << "a multiplayer game goes on";
    // Alliance boxes start at id 1 and vision boxes at 13, one id for each of up to twelve rows.
    _CTRL* ally = BoxOf(1, 1);
    _CTRL* vision = BoxOf(1, 13);
    ASSERT_TRUE(ally && vision);
    EXPECT_EQ(BoxOf(2, 1), nullptr) << "computers are not listed outside game type 15";
    CtrlSendUserMsg(kMsgClick, 0, ally);
    CtrlSendUserMsg(kMsgClick, 0, vision);
    // Player 0's own value is 1 from SetUp and player 1's became 1 with the click above, so both
    // turn into 2.
    Press(25); // allied victory: every alliance value 1 becomes 2
    EXPECT_EQ(AllyDialogAlliances[0], 2);
    EXPECT_EQ(AllyDialogAlliances[1], 2);
    Press(kCtrlIdDefault);
    ASSERT_EQ(TurnBufferLength, 8u);
    const std::vector<uint8_t> queued(TurnBuffer.begin(), TurnBuffer.begin() + 8);
    // The alliance part packs 2 for player 0 and 2 for player 1: 2 + (2 << 2) = 0x0A. The vision
    // part has bit 1 set for player 1. Five bytes and three make the eight in the buffer.
    EXPECT_EQ(queued, (std::vector<uint8_t>{0x0E, 0x0A, 0, 0, 0, 0x0D, 0x02, 0x00}));
    EXPECT_EQ(ModelessDialog, nullptr);

    // Their executor applies them for the acting player.
    ActivePlayerId = 0;
    // The first five queued bytes are the alliance command; the vision command behind them is not
    // passed on.
    ExecAlliance(queued.data(), 5);
    EXPECT_EQ(AllianceTable[0][1], 2);
}

TEST_F(AllianceDialogTest, WithoutAlliancesTheBoxesAreDisabledAndTheExecutorRefusesTheCommand) {
    OpenAllianceDialog();
    ASSERT_NE(ModelessDialog, nullptr);
    const _CTRL* ally = BoxOf(1, 1);
    ASSERT_NE(ally, nullptr);
    EXPECT_TRUE(ally->flags & kCtrlDisabled);
    EXPECT_TRUE(DlgFindControl(ModelessDialog, 25)->flags & kCtrlDisabled);
    Press(kCtrlIdCancel);
    EXPECT_EQ(TurnBufferLength, 0u) << "Cancel drops the choices";
    std::array<uint8_t, 12> alliances{};
    alliances[1] = 1;
    // The dialog would not let this choice be made, so the command is built by hand to show that
    // the executor checks the game options itself.
    const std::array<uint8_t, 5> command = AllianceCommandBytes(alliances);
    ActivePlayerId = 0;
    ExecAlliance(command.data(), 5);
    EXPECT_EQ(AllianceTable[0][1], 0) << "the options forbid it on every machine";
}

// A team game of two forces of two humans and a force holding a computer:
// the team layout lists each human force once, its members down the rows
// beside it and an empty row after it; only the other force has boxes.
TEST_F(AllianceDialogTest, ATeamGameListsEachForceWithItsMembersInTheTeamLayout) {
    ScenarioSettings.gameOptions[15] = 1; // alliances allowed
    ScenarioSettings.gameOptions[16] = 1; // a team mode
    const struct {
        uint8_t slot, type, force;
        const char* name;
    } kSlots[] = {{0, kSlotHuman, 1, "Ann"},   {1, kSlotHuman, 2, "Second"}, {2, kSlotHuman, 1, "Cid"},
                  {3, kSlotHuman, 2, "Dee"},   {4, kSlotComputer, 3, "Cpu"}, {5, kSlotHuman, 3, "Eve"},
                  {6, kSlotHuman, 2, "Absent"}};
    for (const auto& c : kSlots) {
        PlayerSlots[c.slot].type = c.type;
        PlayerSlots[c.slot].force = c.force;
        // The seventh slot gets network id 7, which the lobby below reports as having no record,
        // so "Absent" must not turn up among the members of force 2.
        PlayerSlots[c.slot].networkPlayerId = c.slot == 6 ? 7u : c.slot;
        std::snprintf(PlayerSlots[c.slot].name, sizeof PlayerSlots[c.slot].name, "%s", c.name);
    }
    PlayerSlots[7].type = kSlotInactive;
    // The lobby has no record of the absent player's machine.
    LobbyReceivers lobby = LobbyReceiversInUse();
    lobby.isLobbyRecordInUse = [](uint32_t netPlayer) { return netPlayer != 7; };
    KScopedHooks<LobbyReceivers> scoped(SetLobbyReceivers, lobby);
    OpenAllianceDialog();
    ASSERT_NE(ModelessDialog, nullptr);
    // A missing, hidden or textless control all give an empty string, so an empty result means
    // that nothing is readable there and not which of the three is the case.
    const auto textOf = [](int16_t id) -> std::string {
        const _CTRL* c = DlgFindControl(ModelessDialog, id);
        return c && (c->flags & kCtrlVisible) && c->text ? c->text : "";
    };
    const auto visible = [](int16_t id) {
        const _CTRL* c = DlgFindControl(ModelessDialog, id);
        return c && (c->flags & kCtrlVisible);
    };
    ASSERT_NE(DlgFindControl(ModelessDialog, -41), nullptr) << "the team layout has twelve rows";
    // Rows 0 and 3 name the forces (in the shuffled order), 1, 2 and 4 stay unnamed.
    const std::string first = textOf(-10), second = textOf(-13);
    // Either force may come first, so both orders are accepted and the later checks are worked out
    // from the one found.
    EXPECT_TRUE((first == "String 19" && second == "String 20") ||
                (first == "String 20" && second == "String 19"))
        << first << " / " << second;
    for (const int16_t unnamed : {-11, -12, -14, -15})
        EXPECT_EQ(textOf(unnamed), "") << unnamed;
    // Each force takes three rows, two members and a gap, so they start at rows 0 and 3 and 3 -
    // localRow gives the other one. "String 19" names force 1, which holds the local player.
    const uint32_t localRow = first == "String 19" ? 0 : 3, otherRow = 3 - localRow;
    // The member controls count down from -30: a force at row 0 uses -30 and -31, one at row 3
    // uses -33 and -34.
    EXPECT_EQ(textOf(int16_t(-30 - localRow)) + textOf(int16_t(-31 - localRow)), "AnnCid");
    EXPECT_EQ(textOf(int16_t(-30 - otherRow)) + textOf(int16_t(-31 - otherRow)), "SecondDee");
    EXPECT_EQ(textOf(int16_t(-32 - localRow)), "") << "an empty row after each force";
    for (int16_t row = 6; row < 12; ++row)
        EXPECT_FALSE(visible(int16_t(-10 - row)) || visible(int16_t(-30 - row)) || visible(int16_t(1 + row)))
            << "the force with a computer has no row";
    EXPECT_FALSE(visible(int16_t(1 + localRow)) || visible(int16_t(13 + localRow)))
        << "no boxes for one's own force";
    ASSERT_TRUE(visible(int16_t(1 + otherRow)) && visible(int16_t(13 + otherRow)));
    // Either present member may speak for force 2, so the test reads the chosen one from the box
    // and does not assume a player.
    const uint8_t representative = uint8_t(DlgFindControl(ModelessDialog, int16_t(1 + otherRow))->userValue);
    EXPECT_TRUE(representative == 1 || representative == 3);
    EXPECT_FALSE(visible(int16_t(2 + otherRow))) << "a member's row has no boxes of its own";
    CtrlSendUserMsg(kMsgClick, 0, DlgFindControl(ModelessDialog, int16_t(1 + otherRow)));
    Press(kCtrlIdDefault);
    ASSERT_EQ(TurnBufferLength, 8u);
    // Player 0 keeps the value 1 for himself and the representative gets 1 in his own two bits: 1
    // + 4 = 5 for player 1, or 1 + 64 = 65 for player 3.
    EXPECT_EQ(TurnBuffer[1], uint8_t(1u | 1u << (2 * representative)))
        << "allied with the force's representative";
}

// A frame whose row 0 holds a transparent run, a repeated colour and
// literal pixels; the frame sits at (2, 1) of its area.
TEST_F(InGameDialogTest, FramePixelsAreReadThroughTheRowCoding) {
    tools::GrpFrameSource frame;
    frame.x = 2;
    frame.y = 1;
    frame.width = 12;
    frame.height = 2;
    // Twelve pixels to a row: the first has three transparent ones, five of colour 5, then 7, 8, 9
    // and a transparent one; the second counts from 1 to 12.
    frame.pixels = {0, 0, 0, 5, 5, 5, 5, 5, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint8_t> grp;
    std::string why;
    ASSERT_TRUE(tools::WriteGrp(16, 4, {frame}, tools::GrpFormat::RunLength, grp, why)) << why;
    struct Case {
        int32_t x, y;
        uint8_t colour;
    };
    // Subtract the frame's position to get its own pixel: (9, 1) is column 7 of row 0, the last of
    // the repeated 5s, and (13, 2) is column 11 of row 1, colour 12. Points before the frame,
    // right of it at x 14 or below it at y 3 give 0, the same as transparent ones.
    const Case kCases[] = {
        {0, 0, 0},  {2, 1, 0}, {5, 1, 5},   {9, 1, 5},  {10, 1, 7}, {12, 1, 9},
        {13, 1, 0}, {2, 2, 1}, {13, 2, 12}, {14, 2, 0}, {5, 3, 0},
    };
    // The function takes the row before the column, so y is passed ahead of x.
    for (const Case& c : kCases)
        EXPECT_EQ(GrpFramePixel(0, grp.data(), uint32_t(grp.size()), c.y, c.x), c.colour)
            << c.x << "," << c.y;
    EXPECT_EQ(GrpFramePixel(0, nullptr, 0, 0, 0), 0);
}

TEST_F(InGameDialogTest, TheFrameGrowsToWholeTilesAndATileNameInAnotherCaseIsNotReloaded) {
    LoadDialogTiles("dlgs\\tile.grp");
    const void* tiles = DialogTilesGrp();
    LoadDialogTiles("DLGS\\TILE.GRP");
    // The same address shows that the name was recognised without regard to case and the loaded
    // tiles were kept.
    EXPECT_EQ(DialogTilesGrp(), tiles);

    _CTRL dialog{};
    dialog.type = uint16_t(CtrlType::Dialog);
    dialog.left = 10;
    dialog.top = 20;
    // Tiles are 8 pixels square and the edges are inclusive: 30 wide needs four tiles and 17 high
    // needs three.
    dialog.right = 10 + 29; // 30 x 17: grows to 32 x 24
    dialog.bottom = 20 + 16;
    BuildDialogFrame(nullptr, &dialog);
    EXPECT_EQ(dialog.right - dialog.left + 1, 32);
    EXPECT_EQ(dialog.bottom - dialog.top + 1, 24);
    ASSERT_NE(dialog.picture.bits, nullptr);
    EXPECT_EQ(dialog.picture.width, 32);
    EXPECT_EQ(dialog.picture.height, 24);
    uint32_t size = 0;
    const void* grp = DialogTilesGrp(&size);
    // The picture is stored row by row, 32 bytes to each, which is its width after growing.
    const auto pixel = [&](int32_t x, int32_t y) { return dialog.picture.bits[y * 32 + x]; };
    EXPECT_EQ(pixel(0, 0), GrpFramePixel(0, grp, size, 0, 0)) << "top left tile";
    // The nine tiles are numbered in rows of three, so 8 is the bottom right corner, and its last
    // pixel is at row 7, column 7.
    EXPECT_EQ(pixel(31, 23), GrpFramePixel(8, grp, size, 7, 7)) << "bottom right tile";
    EXPECT_EQ(pixel(12, 12), GrpFramePixel(4, grp, size, 4, 4)) << "centre tile";
    // Row 12 is 4 pixels into the second row of tiles and column 31 is the last of the right tile,
    // hence tile 5 at row 4, column 7.
    EXPECT_EQ(pixel(31, 12), GrpFramePixel(5, grp, size, 4, 7)) << "right edge";
    // This dialog lives on the stack and is not closed through DlgClose, so the test has to free
    // the buffers held by the picture and the canvas.
    KMEM_FREE(dialog.picture.bits);
    KMEM_FREE(dialog.dialog.canvas.bits);

    PrepareInGameDialog(&dialog);
    // Comparing with the whole mask requires each of its bits to be set; a plain test for non-zero
    // would pass with one.
    EXPECT_EQ(dialog.flags & kLookAFlags, kLookAFlags);
}

} // namespace
