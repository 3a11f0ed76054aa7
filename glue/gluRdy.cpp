// The briefing room's shared behaviour (see the header).
#include "glue/gluRdy.h"

#include "glue/gluBrfPort.h"
#include "glue/glues.h"
#include "kavel/core/KMem.h"
#include "match/LobbyCommands.h"
#include "match/NetHousekeeping.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/BriefingActions.h"
#include "scenario/MapArchive.h"
#include "scenario/ScenarioReader.h"
#include "scenario/Triggers.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstring>

// Plays a scenario's briefing in its dialog and keeps the room open until the players are done.
// InstallBriefingRoom connects the script actions to the functions here, and InitBriefingRoom
// loads the data and starts the timer whose BriefingTick runs the triggers one after another.
// BriefingFinish stops the script and marks the local player as done; BriefingWaitPoll, run as the
// dialog's frame procedure, then ends the dialog once everyone is ready. ReadyAnnouncementState
// links the two: BriefingRoomSetup sets it to kBriefingInRoom, and BriefingFinish acts on the
// ready mark only in that state.
_CTRL* BriefingDialog = nullptr;
uint16_t BriefingScrollOffset = 0;
_GDSBITMAP BriefingTextBitmap{};

namespace {

constexpr uint8_t kBriefingTextFormat = kTextLeft | kTextNoVertical;
constexpr uint32_t kLeaveBriefing = 3;
constexpr uint8_t kReadyCommand[] = {kLobbyReadyMark};

BriefingRoomHooks gHooks;
// Index of the running trigger in BriefingTriggers; -1 while no script runs, which makes
// BriefingTick do nothing.
int32_t gCurrent = -1;
// Kept for TextScrollDelay, which starts the scroll timer later and gets no interval passed in.
uint32_t gScrollInterval = 0;
int32_t gTextHeight = 0;
char gNoText[] = "";

_CTRL* Control(int16_t id) {
    return BriefingDialog ? DlgFindControl(BriefingDialog, id) : nullptr;
}

void SetShown(_CTRL* c, bool shown) {
    if (!c)
        return;
    if (shown && !(c->flags & kCtrlVisible))
        CtrlShow(c);
    else if (!shown && (c->flags & kCtrlVisible))
        CtrlHide(c);
    // Redrawn even when the visibility stays the same, because the content may have changed.
    CtrlMarkRedraw(c);
}

void StopTextTimers(_CTRL* text) {
    for (const uint16_t id : {kBriefingTextExpireTimer, kBriefingTextScrollTimer, kBriefingTextDelayTimer})
        DlgKillTimer(id, text);
}

void StopStreamedSounds() {
    if (gHooks.stopStreamedSounds)
        gHooks.stopStreamedSounds();
}

void TextExpire(_CTRL* text, uint16_t) {
    SetShown(text, false);
    StopTextTimers(text);
}

void TextScrollStep(_CTRL* text, uint16_t) {
    // The limit comes from the whole bitmap, not from the text's height, so the scrolling can run
    // past the last text row until the expiry timer hides the control.
    const uint16_t limit = BriefingScrollLimit(text->bottom - text->top, BriefingTextBitmap.height);
    if (BriefingScrollOffset < limit)
        ++BriefingScrollOffset;
    CtrlMarkRedraw(text);
}

void TextScrollDelay(_CTRL* text, uint16_t) {
    DlgSetTimer(kBriefingTextScrollTimer, text, gScrollInterval, TextScrollStep);
    // Timers repeat until they are killed, so the delay timer removes itself after its first call.
    DlgKillTimer(kBriefingTextDelayTimer, text);
}

// Draws the part of the bitmap that starts at the scroll offset, cut to the control, the clip
// rectangle and the bitmap's remaining rows. An empty intersection draws nothing.
void TextDraw(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    if (!BriefingTextBitmap.bits)
        return;
    const int32_t rows =
        std::min<int32_t>(c->bottom - c->top + 1, int32_t(BriefingTextBitmap.height) - BriefingScrollOffset);
    const GdsRect drawn{std::max(clip.left, c->left), std::max(clip.top, c->top),
                        int16_t(std::min<int32_t>(clip.right, c->left + BriefingTextBitmap.width - 1)),
                        int16_t(std::min<int32_t>(clip.bottom, c->top + rows - 1))};
    if (drawn.left <= drawn.right && drawn.top <= drawn.bottom)
        BlitWithEffect(drawn, BriefingTextBitmap, drawn.left - c->left,
                       drawn.top - c->top + BriefingScrollOffset, kCtrlFlagTransparent);
}

void TransmissionTimer(_CTRL* dialog, uint16_t) {
    EndBriefingWait();
    DlgKillTimer(kBriefingWaitTimer, dialog);
}

void StartWaitTimer(uint32_t milliseconds) {
    // Without a dialog there is no timer to end the wait, so it is ended at once and the script
    // does not hang on it.
    if (BriefingDialog)
        DlgSetTimer(kBriefingWaitTimer, BriefingDialog, milliseconds, TransmissionTimer);
    else
        EndBriefingWait();
}

// Takes the dialog as a parameter instead of using Control, since BriefingRoomDestroy calls it
// after BriefingDialog has been set to null.
void BriefingRoomClear(_CTRL* dialog) {
    if (_CTRL* text = DlgFindControl(dialog, kBriefingTextId)) {
        StopTextTimers(text);
        SetShown(text, false);
    }
    DlgKillTimer(kBriefingTickTimer, dialog);
    DlgKillTimer(kBriefingWaitTimer, dialog);
    StopStreamedSounds();
    SetShown(DlgFindControl(dialog, kBriefingObjectivesId), false);
    CloseBriefingPortraits();
}

// Puts the running trigger back to its first action and clears its running and wait marks, so that
// a replay starts it from the beginning. Needs gCurrent to still name that trigger.
void ClearCurrentTriggerMarks() {
    if (gCurrent < 0 || size_t(gCurrent) >= BriefingTriggers.size())
        return;
    TRIGGER& t = BriefingTriggers[size_t(gCurrent)];
    if (t.currentAction < t.actions.size())
        t.actions[t.currentAction].flags &= uint8_t(~kBriefingWaitStarted);
    t.executionFlags &= ~uint32_t(kBriefingRunning);
    t.currentAction = 0;
}

// The text control's bitmap: its width and 20 times its height.
void AllocateTextBitmap(_CTRL* text) {
    if (BriefingTextBitmap.bits)
        KMEM_FREE(BriefingTextBitmap.bits);
    // Control edges are inclusive, hence the + 1 in both sizes.
    const int32_t width = text->right - text->left + 1;
    const int32_t height = int32_t(kBriefingTextBitmapRows) * (text->bottom - text->top + 1);
    BriefingTextBitmap.width = uint16_t(width);
    BriefingTextBitmap.height = uint16_t(height);
    BriefingTextBitmap.bits = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(width * height), KMEM_ZERO));
}

void FreeTextBitmap() {
    if (BriefingTextBitmap.bits)
        KMEM_FREE(BriefingTextBitmap.bits);
    BriefingTextBitmap = {};
}

// Renders the text into the bitmap from its top-left corner; the rows it took.
int32_t RenderText(const char* text) {
    // The bitmap is reused for each text, so the previous one has to be wiped first.
    std::memset(BriefingTextBitmap.bits, 0, size_t(BriefingTextBitmap.width) * BriefingTextBitmap.height);
    _GDSBITMAP* const saved = DrawTarget;
    _FONT* const savedFont = CurrentFont;
    DrawTarget = &BriefingTextBitmap;
    FontSelect(FontNormal);
    TextFormat = kBriefingTextFormat;
    // A text taller than the bitmap is cut at its last row.
    TextClip = {0, 0, int16_t(BriefingTextBitmap.width - 1), int16_t(BriefingTextBitmap.height - 1)};
    // Reset so that after drawing the bounds describe this text alone; their bottom edge gives the
    // number of rows used.
    TextBounds = {0, 0, 0, 0};
    FontDrawText(text, 0, 0);
    const int32_t height = std::clamp<int32_t>(TextBounds.bottom + 1, 0, BriefingTextBitmap.height);
    FontSelect(savedFont);
    DrawTarget = saved;
    return height;
}

// Ends the dialog from code by sending it a click with the result already set. The frame procedure
// is removed first, so that BriefingWaitPoll cannot end the dialog a second time.
void EndDialogWith(_CTRL* dialog, int32_t result) {
    DlgResult = result;
    dialog->dialog.frameProc = nullptr;
    CtrlSendUserMsg(kMsgClick, 0, dialog);
}

} // namespace

BriefingScrollPlan PlanBriefingScroll(int32_t visibleHeight, int32_t textHeight, uint32_t time) {
    BriefingScrollPlan plan;
    if (visibleHeight >= textHeight)
        return plan;
    const int32_t half = (visibleHeight + 1) / 2;
    plan.scrolls = true;
    // The scroll runs until the end of the text has risen to about the middle of the window. With
    // a visible height of 99 and 300 text rows, half is 50 and the distance 250.
    plan.distance = uint32_t(std::max(half, textHeight - half));
    // A text shown no longer than the delay starts to scroll at once and spreads its whole time
    // over the distance. Otherwise the delay is taken off first: with 5000 ms left for 250 rows,
    // the interval is 20 ms.
    if (time <= kBriefingScrollDelayMs) {
        plan.interval = time / plan.distance;
    } else {
        plan.interval = (time - kBriefingScrollDelayMs) / plan.distance;
        plan.delay = kBriefingScrollDelayMs;
    }
    // A timer of 0 ms would fire on every pass of the message loop.
    plan.interval = std::max<uint32_t>(plan.interval, 1);
    return plan;
}

// `visibleHeight` is bottom minus top, one less than the rows shown. For 99 and a bitmap of 2000
// rows the limit is 1900, where the window shows rows 1900 to 1999.
uint16_t BriefingScrollLimit(int32_t visibleHeight, int32_t bitmapHeight) {
    // The window shows rows offset .. offset + visibleHeight.
    return uint16_t(std::clamp<int32_t>(bitmapHeight - 1 - visibleHeight, 0, 0xFFFF));
}

void BriefingShowText(const char* text, uint32_t milliseconds) {
    _CTRL* c = Control(kBriefingTextId);
    if (!text || !c || !BriefingTextBitmap.bits)
        return;
    // The text is drawn into the bitmap here, so the caller's string is not needed after the call.
    const int32_t height = RenderText(text);
    gTextHeight = height;
    BriefingScrollOffset = 0;
    SetShown(c, true);
    DlgSetTimer(kBriefingTextExpireTimer, c, milliseconds, TextExpire);
    // A scroll or delay left over from the previous text would move the new one too early.
    DlgKillTimer(kBriefingTextScrollTimer, c);
    DlgKillTimer(kBriefingTextDelayTimer, c);
    const BriefingScrollPlan plan = PlanBriefingScroll(c->bottom - c->top, height, milliseconds);
    if (!plan.scrolls)
        return;
    gScrollInterval = plan.interval;
    if (plan.delay == 0)
        DlgSetTimer(kBriefingTextScrollTimer, c, plan.interval, TextScrollStep);
    else
        DlgSetTimer(kBriefingTextDelayTimer, c, plan.delay, TextScrollDelay);
}

void BriefingShowObjectives(const char* text) {
    _CTRL* c = Control(kBriefingObjectivesId);
    if (!c)
        return;
    // The pointer is stored, not the text, so the string must stay valid while the control shows
    // it. Null becomes an empty text.
    c->text = text ? const_cast<char*>(text) : gNoText;
    SetShown(c, true);
}

void BriefingRevealControls() {
    SetShown(Control(kBriefingSkipId), true);
    SetShown(Control(kBriefingSkipCompanionId), true);
}

void BriefingRoomSetup(_CTRL* dialog) {
    if (MultiplayerGame) {
        for (const int16_t id : {kBriefingHiddenInNetId, kBriefingReplayId})
            if (_CTRL* c = DlgFindControl(dialog, id))
                c->flags &= ~kCtrlVisible;
    }
    // The old ready marks are cleared and the state set before the poll is installed, so that
    // marks from an earlier room cannot end this one.
    LobbyReady = {};
    ReadyAnnouncementState = kBriefingInRoom;
    if (MultiplayerGame)
        FillTurnPipeline();
    dialog->dialog.frameProc = BriefingWaitPoll;
}

void InitBriefingRoom(_CTRL* dialog) {
    // Set first, because the script's actions find their controls through it.
    BriefingDialog = dialog;
    LoadBriefingSections();
    LoadBriefingPortraitData();
    if (_CTRL* text = DlgFindControl(dialog, kBriefingTextId)) {
        text->draw = TextDraw;
        AllocateTextBitmap(text);
    }
    DlgSetTimer(kBriefingTickTimer, dialog, kBriefingTickMs, BriefingTick);
    // Picks the first trigger, so it has to come after the briefing sections are loaded.
    BriefingRoomRestart(dialog);
    // With nothing to play, a network player counts as done at once, provided BriefingRoomSetup
    // has already set kBriefingInRoom. A single player still has to press start, and replay is
    // disabled.
    if (BriefingTriggers.empty()) {
        SetShown(DlgFindControl(dialog, kBriefingEmptyId), true);
        if (MultiplayerGame)
            BriefingFinish(dialog, false);
        else if (_CTRL* replay = DlgFindControl(dialog, kBriefingReplayId))
            CtrlDisable(replay);
    }
}

void BriefingTick(_CTRL* dialog, uint16_t) {
    if (gCurrent < 0)
        return;
    // False means the trigger is still busy, for example in a wait, and it is continued on the
    // next tick. A finished trigger hands over to the next one, which starts one tick later.
    if (size_t(gCurrent) < BriefingTriggers.size() && !RunBriefingActions(BriefingTriggers[size_t(gCurrent)]))
        return;
    ++gCurrent;
    if (size_t(gCurrent) >= BriefingTriggers.size()) {
        gCurrent = -1;
        // In a network game the end of the script makes the player ready without a click. A single
        // player stays in the room until start is pressed.
        if (MultiplayerGame)
            BriefingFinish(dialog, false);
    }
}

void BriefingRoomRestart(_CTRL* dialog) {
    StopStreamedSounds();
    CloseBriefingPortraits();
    if (_CTRL* text = DlgFindControl(dialog, kBriefingTextId)) {
        text->text = gNoText;
        SetShown(text, false);
        StopTextTimers(text);
    }
    SetShown(DlgFindControl(dialog, kBriefingObjectivesId), false);
    EndBriefingWait();
    DlgKillTimer(kBriefingWaitTimer, dialog);
    // Must come before gCurrent is set again, or the marks of the wrong trigger would be cleared.
    ClearCurrentTriggerMarks();
    gCurrent = BriefingTriggers.empty() ? -1 : 0;
}

int32_t BriefingTextHeight() {
    return gTextHeight;
}

int32_t BriefingCurrentTrigger() {
    return gCurrent;
}

// With `leaving` the player quits the room, and polling stops. Without it the player is only
// marked as done, and the dialog stays open until BriefingWaitPoll ends it.
void BriefingFinish(_CTRL* dialog, bool leaving) {
    gCurrent = -1;
    if (_CTRL* start = DlgFindControl(dialog, kBriefingStartId))
        CtrlDisable(start);
    if (MultiplayerGame)
        SetShown(DlgFindControl(dialog, kBriefingWaitingId), true);
    if (leaving) {
        if (MultiplayerGame)
            LeaveNetGame(kLeaveBriefing);
        if (ReadyAnnouncementState == kBriefingInRoom)
            ReadyAnnouncementState = kBriefingNotInRoom;
        dialog->dialog.frameProc = nullptr;
        return;
    }
    // Lets the ready command be queued only once per room, even when the script's end and a click
    // on start both lead here.
    if (ReadyAnnouncementState != kBriefingInRoom)
        return;
    // A single-player room has no network game: its one player is done.
    if (MultiplayerGame)
        QueueCommand(kReadyCommand, sizeof kReadyCommand);
    ReadyAnnouncementState = kBriefingDoneWaiting;
}

// In a network game LobbyNetTick decides both outcomes, and false from it means closing. In a
// single-player game the done state alone is enough, and it is used up here. Closing wins over
// being ready.
void BriefingWaitPoll(_CTRL* dialog) {
    bool allReady = false;
    bool closeAll = GlueScreenId == kGlueScreenCloseAll;
    if (MultiplayerGame) {
        closeAll = !LobbyNetTick(allReady);
    } else if (ReadyAnnouncementState == kBriefingDoneWaiting) {
        allReady = true;
        ReadyAnnouncementState = kBriefingNotInRoom;
    }
    if (closeAll)
        EndDialogWith(dialog, kBriefingEndCloseAll);
    else if (allReady)
        EndDialogWith(dialog, kBriefingEndAllReady);
}

uint32_t BriefingRoomActivate(_CTRL* dialog) {
    switch (DlgResult) {
        case kBriefingStartId:
            // Start does not close the room itself. In a single-player game the next
            // BriefingWaitPoll finds kBriefingDoneWaiting and ends the dialog with
            // kBriefingEndAllReady.
            BriefingFinish(dialog, false);
            return 1;
        case kBriefingReplayId:
            BriefingRoomRestart(dialog);
            return 1;
        case kBriefingCancelId:
            BriefingFinish(dialog, true);
            break;
        default:
            break;
    }
    BriefingRoomClear(dialog);
    return GluStartControlSlide(dialog);
}

void BriefingRoomDestroy(_CTRL* dialog) {
    // Cleared first, so that Control finds nothing while the room is taken down.
    BriefingDialog = nullptr;
    BriefingRoomClear(dialog);
    // Freed only after BriefingRoomClear has stopped the text timers and hidden the text control
    // that draws from it.
    FreeTextBitmap();
    FreeBriefingPortraitData();
    FreePortraitPictures();
    CloseMapArchive();
    BriefingTriggers.clear();
    gCurrent = -1;
    EndBriefingWait();
    // Only a player who was not done yet is marked as gone; the other states are kept.
    if (ReadyAnnouncementState == kBriefingInRoom)
        ReadyAnnouncementState = kBriefingNotInRoom;
}

// Returns the previous hooks so that a caller can put them back.
BriefingRoomHooks SetBriefingRoomHooks(const BriefingRoomHooks& hooks) {
    const BriefingRoomHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const BriefingRoomHooks& BriefingRoomHooksInUse() {
    return gHooks;
}

void InstallBriefingRoom() {
    // Starts from the hooks in use, so the fields not set here keep their values.
    BriefingHooks actions = BriefingHooksInUse();
    actions.showText = BriefingShowText;
    actions.showObjectives = BriefingShowObjectives;
    actions.showPortrait = BriefingShowPortrait;
    actions.hidePortrait = BriefingHidePortrait;
    actions.portraitTalk = BriefingPortraitTalk;
    actions.revealSkipControls = BriefingRevealControls;
    actions.startWaitTimer = StartWaitTimer;
    SetBriefingHooks(actions);
    MatchHooks match = MatchHooksInUse();
    match.isPlayerReady = [](uint32_t netPlayer) {
        // The bounds test makes an unknown player number count as not ready.
        return netPlayer < LobbyReady.size() && LobbyReady[netPlayer];
    };
    // A function installed earlier is kept; the one here only fills the gap.
    if (!match.isCloseAllScreenSelected)
        match.isCloseAllScreenSelected = [] { return GlueScreenId == kGlueScreenCloseAll; };
    SetMatchHooks(match);
}
