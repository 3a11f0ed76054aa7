// The game menu, the abort menu with its confirmations, the help menu and
// the objectives.
#include "ingame/GameMenu.h"

#include "host/HostThread.h"
#include "ingame/FatalDialog.h"
#include "ingame/HelpDialog.h"
#include "ingame/InputMode.h"
#include "ingame/MissionEnd.h"
#include "ingame/OptionDialogs.h"
#include "ingame/SaveLoadDialog.h"
#include "ingame/TimeoutDialog.h"
#include "ingame/TipsDialog.h"
#include "kavel/core/KMem.h"
#include "kavel/net/KNetProvider.h"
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
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "scenario/Victory.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/modeloop.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstring>
#include <string>

namespace {

// Runs the chain of menus over the game screen and ends the match from its quit confirmations.
// Before a menu opens, MenuActivateHandler is set to its button handler; SetUpMenuByHandler
// compares the same pointer to decide which buttons to hide, disable or relabel. A handler clears
// the pointer, then acts on DlgResult: it opens the next dialog, returns to the parent, queues a
// command or closes. Ending a match sets MatchRunning and NextAppMode, which the main loop's state
// depends on. InstallGameMenu ties the menus to the game screen's commands and to the begin and
// end of a match.
constexpr const char* kGameMenuFile = "rez\\gamemenu.bin";
constexpr const char* kAbortMenuFile = "rez\\abrtmenu.bin";
constexpr const char* kHelpMenuFile = "rez\\helpmenu.bin";
constexpr uint32_t kOnlineServiceCode = 0x47415448; // "GATH"
constexpr uint16_t kGameMenuTimer = 1;
constexpr uint16_t kAbortMenuTimer = 10;
constexpr uint32_t kMenuTimerMs = 200;
constexpr uint32_t kSaveIntervalMs = 120000;
constexpr uint32_t kShortGameSeconds = 120;

enum : int16_t {
    kSave = 1,
    kLoad = 2,
    kOptions = 3,
    kHelp = 4,
    kObjectives = 5,
    kAbort = 6,
    kPause = 7,
    kResume = 8,
};
enum : int16_t { kRestart = 1, kQuitMission = 2, kQuitProgram = 3 };
enum : int16_t { kQuitCaptionFirst = -10, kCloseButton = 1, kObjectivesText = 2 };
enum : uint8_t { kOptionGameKind = 8, kOptionNoSaves = 18 };

bool IsLocalLowestPlayer() {
    return int32_t(LowestActivePlayer()) == LocalNetPlayerId;
}

// The bounds test comes first because LocalPlayerId may lie past the slot table; such a player
// counts as not human.
bool LocalIsHuman() {
    return LocalPlayerId < PlayerSlots.size() && PlayerSlots[LocalPlayerId].type == kSlotHuman;
}

uint8_t GameOption(uint32_t byte) {
    return ScenarioSettings.gameOptions[byte];
}

// The lobby's state of a network game: up to 8 the game has not fully
// started on every machine, and a pause then would stop it half begun.
constexpr uint32_t kLobbyStateLastBeforePlay = 8;

// The state callback may be unset, and the game then counts as started. A single-player game never
// counts as starting.
bool LobbyStillStarting() {
    const auto state = LobbyReceiversInUse().lobbyState;
    return MultiplayerGame && state && state() <= kLobbyStateLastBeforePlay;
}

// A pause needs a human local player with pauses left, a game that is not paused already and a
// lobby past its start.
bool PauseButtonShown() {
    return LocalIsHuman() && PlayerPausesLeft[LocalPlayerId & 7] != 0 && !GamePaused && !LobbyStillStarting();
}

void SetShown(_CTRL* dialog, int16_t id, bool shown) {
    if (_CTRL* control = DlgFindControl(dialog, id))
        CtrlSetVisible(shown ? 1 : 0, control);
}

void SetEnabled(_CTRL* dialog, int16_t id, bool enabled) {
    CtrlSetEnabled(enabled, DlgFindControl(dialog, id));
}

void BackToAbortMenu(_CTRL* dialog) {
    ReturnToParentMenu(dialog, kAbortMenuFile, OnAbortMenuButton);
}

void ReportResultOnce() {
    if (MultiplayerGame && OnOnlineService() && !GameResultReported)
        ReportGameResult();
}

// During playback ReplayEndFrame is left alone, so quitting a replay early does not overwrite it.
void RecordEndFrame() {
    if (!ReplayPlayback)
        ReplayEndFrame = FrameCount;
}

// Ends the match from a quit confirmation.
void EndMatchFromConfirmation(_CTRL* dialog, bool report, bool quitProgram) {
    if (report)
        ReportResultOnce();
    MatchRunning = false;
    // The order of the tests decides the next mode. Quitting the program wins over everything;
    // then a multiplayer match goes to the score screen of its result, and an expansion game to
    // the menus. What remains goes to the winning score screen without a look at the result.
    if (quitProgram) {
        NextAppMode = kAppModeQuit;
    } else if (MultiplayerGame) {
        // Only a victorious result leads to the winning screen; a match left undecided counts as a
        // loss here.
        NextAppMode = PlayerGameResults[LocalPlayerId & 7] == kGameResultVictorious ? kAppModeScoreWin
                                                                                    : kAppModeScoreLoss;
    } else if (ScenarioSettings.expansionGame) {
        NextAppMode = kAppModeMenus;
        GlueScreenId = 22;
    } else {
        NextAppMode = kAppModeScoreWin;
    }
    RecordEndFrame();
    DlgClose(dialog);
}

// Picks the text by the game kind in the options; kinds without a fixed text use the scenario's
// own objective. For a goal not listed, the label's own text is returned, and InitObjectivesDialog
// recognises that by its pointer.
const char* ObjectivesText(_CTRL* text) {
    switch (GameOption(kOptionGameKind)) {
        case 1:
        case 7:
            return NetworkText(117);
        case 3: {
            uint32_t goal = 0;
            // The goal is a 32-bit number spread over option bytes 4 to 7; copying it avoids
            // reading the byte array through a pointer of another type.
            std::memcpy(&goal, &ScenarioSettings.gameOptions[4], sizeof goal);
            switch (goal) {
                case 2500:
                    return NetworkText(118);
                case 5000:
                    return NetworkText(119);
                case 7500:
                    return NetworkText(120);
                case 10000:
                    return NetworkText(121);
                default:
                    return text->text;
            }
        }
        case 4:
            return NetworkText(123);
        case 5:
            return NetworkText(124);
        case 6:
            return NetworkText(122);
        default:
            // The remainder keeps the index inside the array, and only the low 16 bits are used as
            // the string number.
            return GetScenarioString(MissionObjectives[LocalPlayerId % MissionObjectives.size()] & 0xFFFF);
    }
}

void InitObjectivesDialog(_CTRL* dialog) {
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    DlgMarkCancelButton(dialog, 4, kInGameButtonLook);
    if (_CTRL* text = DlgFindControl(dialog, kObjectivesText)) {
        const char* shown = ObjectivesText(text);
        // An unchanged pointer means the label keeps its text. Otherwise the label refers to the
        // found text, or to an empty one if the lookup gave null.
        if (shown != text->text)
            text->text = const_cast<char*>(shown ? shown : ""); // referenced, not copied
    }
    ++MenuDepth;
}

} // namespace

const char* NetworkText(uint32_t n) {
    const char* text = StringTableEntry(NetworkStringTable, n);
    return text ? text : "";
}

// The entry is copied into the result before the table is freed, as a pointer into the table would
// then dangle. A table that fails the validity check gives an empty string.
std::string GlueTableString(uint32_t n) {
    uint32_t size = 0;
    void* table = LoadDataFile("rez\\gluAll.tbl", &size, __FILE__, __LINE__);
    std::string text;
    if (IsValidStringTable(table, size)) {
        const char* entry = StringTableEntry(table, n);
        text = entry ? entry : "";
    }
    KMEM_FREE(table);
    return text;
}

bool OnOnlineService() {
    const PROVIDERINFO* provider = KNetCurrentProvider();
    return provider && provider->id == kOnlineServiceCode;
}

bool SaveAllowedNow() {
    // The comparison is strict: at exactly 120000 ms a multiplayer save is still refused.
    return !MultiplayerGame || host::GetTickCount() - LastSaveTick > kSaveIntervalMs;
}

void OpenGameMenu() {
    // The game menu is the first level: a chain that ended without its
    // Cancel (a restart, a quit, a message box) leaves no depth behind.
    MenuDepth = 0;
    // Set before the dialog opens, because the set-up of the new menu looks at the handler to know
    // which menu it is.
    MenuActivateHandler = OnGameMenuButton;
    OpenModelessDialog(kGameMenuFile, InGameMenuProc);
}

void OnGameMenuButton(_CTRL* dialog) {
    // Cleared first, so a branch that opens a dialog with its own procedure, such as the
    // objectives, leaves no handler behind. Branches that lead to another menu set a new one.
    MenuActivateHandler = nullptr;
    switch (DlgResult) {
        case kCtrlIdCancel:
            MenuDepth = 0;
            DlgClose(dialog);
            return;
        case kSave:
            OpenSaveGameDialog();
            return;
        case kLoad:
            OpenLoadGameDialog();
            return;
        case kOptions:
            OpenOptionsMenu();
            return;
        case kHelp:
            OpenHelpMenu();
            return;
        case kObjectives:
            OpenModelessDialog("rez\\objctdlg.bin", ObjectivesDialogProc);
            return;
        case kAbort:
            MenuActivateHandler = OnAbortMenuButton;
            OpenModelessDialog(kAbortMenuFile, InGameMenuProc);
            return;
        case kPause:
            QueuePauseCommand();
            // Pausing and resuming leave this menu open, so its handler is put back for the next
            // button.
            MenuActivateHandler = OnGameMenuButton;
            return;
        case kResume:
            QueueResumeCommand();
            MenuActivateHandler = OnGameMenuButton;
            return;
        default:
            return;
    }
}

// The game menu is adapted only in multiplayer or playback; in a single-player game no branch
// matches it and its buttons stay as the resource has them.
void SetUpMenuByHandler(_CTRL* dialog) {
    if (MenuActivateHandler == OnAbortMenuButton)
        SetUpAbortMenu(dialog);
    else if (MenuActivateHandler == OnGameMenuButton && (MultiplayerGame || ReplayPlayback))
        SetUpGameMenu(dialog);
    else if (MenuActivateHandler == OnQuitMissionButton)
        SetShown(dialog, kCloseButton, false);
    else if (MenuActivateHandler == OnOptionsMenuButton)
        SetUpOptionsMenu(dialog);
}

void SetUpGameMenu(_CTRL* dialog) {
    SetShown(dialog, kLoad, false);
    // Saving is offered only to the lowest active player, and not when the option forbids it or a
    // replay runs. Otherwise the button is shown, but may be disabled until the save interval has
    // passed.
    if (!IsLocalLowestPlayer() || GameOption(kOptionNoSaves) || ReplayPlayback) {
        SetShown(dialog, kSave, false);
    } else {
        SetEnabled(dialog, kSave, SaveAllowedNow());
    }
    SetShown(dialog, kPause, !ReplayPlayback && PauseButtonShown());
    SetShown(dialog, kResume, !ReplayPlayback && LocalIsHuman() && GamePaused);
    if (!ReplayPlayback)
        DlgSetTimer(kGameMenuTimer, dialog, kMenuTimerMs, UpdateGameMenu);
}

// Called every 200 ms by the timer from SetUpGameMenu, since a pause or the end of the save
// interval can come while the menu is open. The timer is not started in playback, so no replay
// test is needed here.
void UpdateGameMenu(_CTRL* dialog, uint16_t) {
    SetShown(dialog, kPause, PauseButtonShown());
    SetShown(dialog, kResume, GamePaused != 0);
    SetEnabled(dialog, kSave, SaveAllowedNow());
}

void SetUpAbortMenu(_CTRL* dialog) {
    if (!MultiplayerGame && !ReplayPlayback)
        return;
    SetShown(dialog, kRestart, false);
    // Called directly once, so that the right caption is there from the start and not only after
    // the first timer tick.
    UpdateQuitCaption(dialog, kAbortMenuTimer);
    if (MultiplayerGame && OnOnlineService()) {
        SetShown(dialog, kQuitProgram, false);
        // On the online service the caption depends on the elapsed time, which can pass the limit
        // while the menu is open; hence the repeated update.
        DlgSetTimer(kAbortMenuTimer, dialog, kMenuTimerMs, UpdateQuitCaption);
    }
}

// The possible captions are labels -10 to -13 of the dialog, and the first test that holds wins:
// replay, short online game, victory, else -10. At 120 elapsed seconds an online game is still
// short; at 121 it is not.
void UpdateQuitCaption(_CTRL* dialog, uint16_t) {
    int16_t label = kQuitCaptionFirst;
    if (ReplayPlayback)
        label = -13;
    else if (MultiplayerGame && OnOnlineService() && ElapsedGameSeconds() <= kShortGameSeconds)
        label = -12;
    else if (PlayerGameResults[LocalPlayerId & 7] == kGameResultVictorious)
        label = -11;
    _CTRL* const quit = DlgFindControl(dialog, kQuitMission);
    const _CTRL* const caption = DlgFindControl(dialog, label);
    if (!quit || !caption)
        return;
    quit->text = caption->text; // the label keeps the text
    // A button already waiting to be redrawn is not marked a second time.
    if (!(quit->flags & kCtrlRedraw))
        CtrlMarkRedraw(quit);
}

void OnAbortMenuButton(_CTRL* dialog) {
    MenuActivateHandler = nullptr;
    // Killed for every button, although only SetUpAbortMenu's online branch starts it; the caption
    // needs no more updates once a choice is made.
    DlgKillTimer(kAbortMenuTimer, dialog);
    switch (DlgResult) {
        case kCtrlIdCancel:
            ReturnToParentMenu(dialog, kGameMenuFile, OnGameMenuButton);
            return;
        case kRestart:
            MenuActivateHandler = OnRestartButton;
            OpenModelessDialog("rez\\restart.bin", InGameMenuProc);
            return;
        case kQuitMission:
            OpenQuitMissionConfirm();
            return;
        case kQuitProgram:
            OpenQuitProgramConfirm();
            return;
        default:
            return;
    }
}

// A replay gets its own confirmation and handler, because leaving it must not report a result.
void OpenQuitMissionConfirm() {
    if (ReplayPlayback) {
        MenuActivateHandler = OnQuitReplayButton;
        OpenModelessDialog("rez\\quitrepl.bin", InGameMenuProc);
    } else {
        MenuActivateHandler = OnQuitMissionButton;
        OpenModelessDialog("rez\\quit2mnu.bin", InGameMenuProc);
    }
}

void OpenQuitProgramConfirm() {
    MenuActivateHandler = OnQuitProgramButton;
    OpenModelessDialog("rez\\quit.bin", InGameMenuProc);
}

void OnRestartButton(_CTRL* dialog) {
    MenuActivateHandler = nullptr;
    if (DlgResult == kCtrlIdCancel) {
        BackToAbortMenu(dialog);
        return;
    }
    // The restart is only queued as a command here; this handler does not touch the match itself.
    // Every result but Cancel counts as a yes.
    const uint8_t restart = kCmdRestart;
    QueueCommand(&restart, 1);
    DlgClose(dialog);
}

void OnQuitMissionButton(_CTRL* dialog) {
    MenuActivateHandler = nullptr;
    // Three outcomes: the default button ends the match and reports the result, the close button
    // leaves the whole chain for the game, and the rest goes back to the abort menu.
    // SetUpMenuByHandler hides the close button when this dialog opens as a menu.
    if (DlgResult == kCtrlIdDefault) {
        EndMatchFromConfirmation(dialog, true, false);
    } else if (DlgResult == kCloseButton) {
        DlgClose(dialog);
        MenuDepth = 0;
    } else {
        BackToAbortMenu(dialog);
    }
}

void OnQuitReplayButton(_CTRL* dialog) {
    MenuActivateHandler = nullptr;
    // Ends through the same path as a match, but with the report switched off.
    if (DlgResult == kCtrlIdDefault)
        EndMatchFromConfirmation(dialog, false, false);
    else
        BackToAbortMenu(dialog);
}

void OnQuitProgramButton(_CTRL* dialog) {
    MenuActivateHandler = nullptr;
    // The result is reported before the program quits, just as when only the mission is left.
    if (DlgResult == kCtrlIdDefault)
        EndMatchFromConfirmation(dialog, true, true);
    else
        BackToAbortMenu(dialog);
}

void OpenHelpMenu() {
    MenuActivateHandler = OnHelpMenuButton;
    OpenModelessDialog(kHelpMenuFile, InGameMenuProc);
}

void OnHelpMenuButton(_CTRL* dialog) {
    MenuActivateHandler = nullptr;
    switch (DlgResult) {
        case kCtrlIdCancel:
            ReturnToParentMenu(dialog, kGameMenuFile, OnGameMenuButton);
            return;
        case 1:
            OpenModelessDialog("rez\\help.bin", HelpDialogProc);
            return;
        case 2:
            OpenTipsDialog(false);
            return;
        default:
            return;
    }
}

// After its set-up the opened message still goes on to InGameInputRule, while destroy and click
// are finished here and return 1. A click on any button leads back to the game menu.
uint32_t ObjectivesDialogProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                InitObjectivesDialog(dialog);
                break;
            case kMsgDestroy:
                InGameDialogDestroy(dialog, event);
                return 1;
            case kMsgClick:
                ReturnToParentMenu(dialog, kGameMenuFile, OnGameMenuButton);
                return 1;
            default:
                break;
        }
    }
    return InGameInputRule(dialog, event);
}

void OpenMenuForCommand(uint16_t command) {
    MenuDepth = 0; // opened from the game screen: the first level
    switch (command) {
        case kCommandGameMenu:
            OpenGameMenu();
            return;
        case kCommandHelp:
            OpenHelpMenu();
            return;
        case kCommandSaveGame:
            OpenSaveGameDialog();
            return;
        case kCommandLoadGame:
            OpenLoadGameDialog();
            return;
        case kCommandOptions:
            OpenOptionsMenu();
            return;
        case kCommandQuitToMenus:
            OpenQuitMissionConfirm();
            return;
        case kCommandQuitGame:
            OpenQuitProgramConfirm();
            return;
        default:
            return;
    }
}

namespace {

// The hooks found at install time. Each replacement below calls its predecessor, so whatever was
// installed before keeps working.
void (*PreviousBeginMatchInterface)() = nullptr;
void (*PreviousAfterWarmUp)() = nullptr;
void (*PreviousEndMatchInterface)() = nullptr;

// The match's dialogs start with an empty slot; the effects layer is built
// once the match's palette is on the screen; the slot is emptied when the
// match ends.
void BeginMatchWithDialogs() {
    // The earlier hook runs first here and in AfterWarmUpWithDialogs, so the dialogs build on what
    // it has set up.
    CallHook(PreviousBeginMatchInterface);
    ResetInGameDialogState();
    ResetMissionEnd();
}

void AfterWarmUpWithDialogs() {
    CallHook(PreviousAfterWarmUp);
    InitDialogEffects();
    OpenTipsAtMatchBegin();
}

void EndMatchWithDialogs() {
    // The order is reversed at the end: an open dialog is closed before the earlier hook takes
    // down the interface beneath it.
    if (ModelessDialog)
        CloseModelessDialog();
    CallHook(PreviousEndMatchInterface);
}

} // namespace

void InstallGameMenu() {
    // The current hooks are copied and one entry is changed, so the other entries survive; the
    // match hooks below are handled the same way.
    InputModeHooks hooks = InputModeHooksInUse();
    hooks.openMenu = OpenMenuForCommand;
    SetInputModeHooks(hooks);
    InstallMissionEnd();
    InstallFatalDialog();
    InstallTimeoutDialog();
    MatchHooks match = MatchHooksInUse();
    // On a second install the hooks are already these functions. Saving them as the previous ones
    // would make each call itself without end, so the function stops here.
    if (match.beginMatchInterface == BeginMatchWithDialogs)
        return;
    PreviousBeginMatchInterface = match.beginMatchInterface;
    PreviousAfterWarmUp = match.afterWarmUp;
    PreviousEndMatchInterface = match.endMatchInterface;
    match.beginMatchInterface = BeginMatchWithDialogs;
    match.afterWarmUp = AfterWarmUpWithDialogs;
    match.endMatchInterface = EndMatchWithDialogs;
    SetMatchHooks(match);
}
