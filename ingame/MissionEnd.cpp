// The won and lost dialogs.
#include "ingame/MissionEnd.h"

#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "ingame/InputMode.h"
#include "ingame/PlacementBox.h"
#include "ingame/TextLines.h"
#include "kavel/core/KMem.h"
#include "match/GameClock.h"
#include "match/GameLoop.h"
#include "match/NetHousekeeping.h"
#include "match/TurnPipeline.h"
#include "orders/OrderQueue.h"
#include "scenario/Triggers.h"
#include "scenario/Victory.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/vidinimo.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

#include <string>

// Opens the won and the lost dialog of a match and turns their buttons into the end of the match.
// Both openers pass the same guard on the two flags, report an online result that is still due,
// put the input back to its default and open a modeless dialog. The dialog's procedure fills it on
// opening, acts on DlgResult at a click and clears MissionEndOpen when it is destroyed. Leaving
// does not switch the screen here: EndMatchFor stops the match and names the next mode.
// MissionEndDone outlives the dialog and holds until ResetMissionEnd.
bool MissionEndOpen = false;
bool MissionEndDone = false;

namespace {

constexpr uint32_t kWonSound = 21;
constexpr uint32_t kLostSound = 22;
constexpr uint32_t kGoOnString = 16;
constexpr uint32_t kReplayEndedString = 181;
constexpr uint32_t kReplayLeaveString = 188;
constexpr uint32_t kTextLineTimeoutMs = 7000;
constexpr uint8_t kDropOutcomeLeft = 2;
enum : int16_t {
    kContinue = 1,
    kCaptionLeave = -10,
    kMessageLost = -20,
    kMessageSplit = -21,
    kCaptionSplit = -22,
    kMessageWon = -23,
};

// A sound number past the table, an empty name or an unset hook gives silence instead of a
// failure.
void PlayEndSound(uint32_t sound) {
    const char* name = sound < kSoundTableCount ? SoundFileNames[sound] : nullptr;
    const auto play = TriggerHooksInUse().playStreamedSound;
    if (!name || !name[0] || !play)
        return;
    play((std::string("sound\\") + name).c_str());
}

void Show(_CTRL* dialog, int16_t id, bool shown) {
    if (_CTRL* control = DlgFindControl(dialog, id))
        CtrlSetVisible(shown ? 1 : 0, control);
}

// Replay playback keeps its texts for the dialog's life.
std::string gReplayEnded;
std::string gReplayLeave;

// The local machine's side was the smaller one when late players were
// dropped, and it left the game.
bool LostNetworkSplit() {
    return MultiplayerGame && DropOutcome == kDropOutcomeLeft;
}

// Shows one of three messages; each branch sets the visibility of all three, so their state in the
// dialog file does not matter. `caption` is the id of the control whose text the leave button
// takes at the end.
void InitVictoryDialog(_CTRL* dialog) {
    PlayEndSound(kWonSound);
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    if (_CTRL* button = DlgFindControl(dialog, kContinue))
        button->proc = MenuButtonProc;
    DlgMarkDefaultButton(dialog, 4, kInGameButtonLook);
    Show(dialog, kContinue, MultiplayerGame && !ReplayPlayback);
    // The bound keeps an id of 8 or more from indexing the results.
    const bool won = LocalPlayerId < 8 && PlayerGameResults[LocalPlayerId] == kGameResultVictorious;
    int16_t caption = kCaptionLeave;
    // Tested before the win, so a machine that left with the smaller side sees the split message
    // even when its result is victorious.
    if (LostNetworkSplit()) {
        Show(dialog, kMessageSplit, true);
        Show(dialog, kMessageLost, false);
        Show(dialog, kMessageWon, false);
        caption = kCaptionSplit;
    } else if (won && !ReplayPlayback) {
        Show(dialog, kMessageWon, true);
        Show(dialog, kMessageLost, false);
        Show(dialog, kMessageSplit, false);
        caption = kCaptionSplit;
    } else {
        // Also the branch of a watched replay: this label gets the replay text below.
        Show(dialog, kMessageLost, true);
        Show(dialog, kMessageSplit, false);
        Show(dialog, kMessageWon, false);
    }
    _CTRL* const leave = DlgFindControl(dialog, kCtrlIdDefault);
    if (ReplayPlayback) {
        // The controls get bare pointers into these strings; local strings would be gone once this
        // function returns.
        gReplayEnded = GlueTableString(kReplayEndedString);
        gReplayLeave = GlueTableString(kReplayLeaveString);
        if (_CTRL* label = DlgFindControl(dialog, kMessageLost)) {
            label->text = gReplayEnded.data();
            CtrlMarkRedraw(label);
        }
        if (leave) {
            leave->text = gReplayLeave.data();
            CtrlMarkRedraw(leave);
        }
        // Going on would let the caption overwrite the leave text in a multiplayer replay.
        return;
    }
    const _CTRL* label = DlgFindControl(dialog, caption);
    if (MultiplayerGame && leave && label)
        leave->text = label->text; // the label keeps the text
}

// The current frame becomes the replay's end, except during playback, when ReplayEndFrame keeps
// its value.
void EndMatchFor(uint16_t mode) {
    MatchRunning = false;
    NextAppMode = mode;
    if (!ReplayPlayback)
        ReplayEndFrame = FrameCount;
}

// Going on still sets MissionEndDone but leaves MatchRunning and NextAppMode untouched.
void OnVictoryButton() {
    MissionEndDone = true;
    if (DlgResult == kCtrlIdDefault)
        EndMatchFor(kAppModeScoreWin);
    else if (DlgResult == kContinue)
        PrintTextLine(kTextLineTimeoutMs, NetworkText(kGoOnString));
}

void InitDefeatDialog(_CTRL* dialog) {
    PlayEndSound(kLostSound);
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    DlgMarkDefaultButton(dialog, 4, kInGameButtonLook);
    // The lost dialog offers no way to go on: its continue button is hidden.
    if (_CTRL* button = DlgFindControl(dialog, kContinue)) {
        button->proc = MenuButtonProc;
        CtrlSetVisible(0, button);
    }
    Show(dialog, kMessageLost, !LostNetworkSplit());
    Show(dialog, kMessageSplit, LostNetworkSplit());
    // The destroy branch of DefeatDialogProc kills this timer again.
    DlgSetTimer(kDefeatTimer, dialog, kDefeatTimeoutMs, nullptr);
    MenuDepth = 0;
}

void OnDefeatButton() {
    MissionEndDone = true;
    if (DlgResult == kCtrlIdDefault)
        EndMatchFor(kAppModeScoreLoss);
}

// The flag is raised first, so a second request during the opening stops at the guard. DlgResult
// is shared with other dialogs and is cleared so that an old choice is not taken for a button of
// this one.
void PrepareForEndDialog() {
    MissionEndOpen = true;
    if (Placement.active)
        CancelPlacement();
    if (OrderTargeting.active)
        EndOrderTargeting();
    SetDefaultInputMode();
    DlgResult = 0;
}

bool IsUserMessage(const _EVENT* event, uint32_t code) {
    return event->type == uint16_t(EventType::UserMessage) && event->code == code;
}

} // namespace

void OpenMissionEndDialog() {
    if (MissionEndOpen || MissionEndDone)
        return;
    if (MultiplayerGame && OnOnlineService() && !GameResultReported)
        ReportGameResult();
    PrepareForEndDialog();
    OpenModelessDialog("rez\\wmission.bin", VictoryDialogProc);
}

void OpenDefeatDialog() {
    if (MissionEndOpen || MissionEndDone)
        return;
    if (MultiplayerGame && OnOnlineService() && !GameResultReported)
        ReportGameResult();
    PrepareForEndDialog();
    OpenModelessDialog("rez\\lmission.bin", DefeatDialogProc);
}

void OpenMissionEndDialogFor(bool victory) {
    if (victory)
        OpenMissionEndDialog();
    else
        OpenDefeatDialog();
}

uint32_t VictoryDialogProc(_CTRL* dialog, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpened)) {
        InitVictoryDialog(dialog);
        return InGameInputRule(dialog, event);
    }
    if (IsUserMessage(event, kMsgDestroy)) {
        EndModelessDialog(false);
        DlgDialogProc(dialog, event);
        MissionEndOpen = false;
        return 1;
    }
    if (IsUserMessage(event, kMsgClick)) {
        // Reads DlgResult and so runs before the dialog is closed.
        OnVictoryButton();
        DlgClose(dialog);
        return 1;
    }
    return InGameInputRule(dialog, event);
}

uint32_t DefeatDialogProc(_CTRL* dialog, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpened)) {
        InitDefeatDialog(dialog);
        return InGameInputRule(dialog, event);
    }
    if (IsUserMessage(event, kMsgDestroy)) {
        DlgKillTimer(kDefeatTimer, dialog);
        EndModelessDialog(false);
        DlgDialogProc(dialog, event);
        MissionEndOpen = false;
        return 1;
    }
    if (IsUserMessage(event, kMsgClick)) {
        OnDefeatButton();
        DlgClose(dialog);
        return 1;
    }
    // The same ending as the leave button's, except that MissionEndDone stays as it is.
    if (IsUserMessage(event, kMsgTimer) && event->param == kDefeatTimer) {
        EndMatchFor(kAppModeScoreLoss);
        DlgClose(dialog);
        return 1;
    }
    return InGameInputRule(dialog, event);
}

// A MissionEndDone left from the last match would keep both dialogs shut in the next one.
void ResetMissionEnd() {
    MissionEndOpen = false;
    MissionEndDone = false;
}

void InstallMissionEnd() {
    // Starts from the hooks in use, so that the other entries survive the write.
    TriggerHooks hooks = TriggerHooksInUse();
    hooks.openMissionEndDialog = OpenMissionEndDialogFor;
    SetTriggerHooks(hooks);
}
