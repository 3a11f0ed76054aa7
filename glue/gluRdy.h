// The briefing room the three race rooms share: the map's briefing script
// run on the room's 100-ms timer, the scrolling briefing text, the mission
// objectives, the skip-tutorial controls, and the players' readiness: each
// player says when the briefing is over and the match begins once every
// player has (the room then ends with 101; with 100 when every screen is to
// close while it waits).
#pragma once
#include "shell/dlg/ctrl.h"
#include "shell/gds/image.h"

#include <cstdint>

// Controls of a briefing room.
enum : int16_t {
    kBriefingHiddenInNetId = 5,
    kBriefingStartId = 13,
    kBriefingCancelId = 14,
    kBriefingFirstPortraitId = 15, // slots 0..3: 15..18
    kBriefingSkipId = 19,
    kBriefingReplayId = 20,
    kBriefingTextId = -10,
    kBriefingObjectivesId = -11,
    kBriefingWaitingId = -12,
    kBriefingSkipCompanionId = -13,
    kBriefingEmptyId = -14,
};
// The ends of a room's dialog besides its controls.
enum : int32_t { kBriefingEndCloseAll = 100, kBriefingEndAllReady = 101 };
// Timers: the script's tick and the transmission's wait (the dialog's), the
// text's expiry, scroll step and scroll delay (the text control's).
enum : uint16_t {
    kBriefingTickTimer = 10,
    kBriefingWaitTimer = 11,
    kBriefingTextExpireTimer = 1,
    kBriefingTextScrollTimer = 2,
    kBriefingTextDelayTimer = 3,
};
constexpr uint32_t kBriefingTickMs = 100;
constexpr uint32_t kBriefingScrollDelayMs = 4000;
constexpr uint32_t kBriefingTextBitmapRows = 20; // times the text control's height

// The readiness, which the network turn reads (ReadyAnnouncementState of
// match/TurnPipeline): 0 outside a room, 1 in a room and not done, 2 done
// and waiting for the others.
enum : uint8_t { kBriefingNotInRoom = 0, kBriefingInRoom = 1, kBriefingDoneWaiting = 2 };

// The running room's dialog (null outside a room).
extern _CTRL* BriefingDialog;
// The briefing text's window onto its bitmap: the rows hidden above the
// control's top.
extern uint16_t BriefingScrollOffset;
extern _GDSBITMAP BriefingTextBitmap;

// How a text of `textHeight` rows scrolls in a control showing
// `visibleHeight` (bottom - top) rows for `time` ms: not at all when it
// fits; else one row every `interval` ms over `distance` rows, starting
// after `delay` ms (0 or the 4-second pause of a long display).
struct BriefingScrollPlan {
    bool scrolls = false;
    uint32_t distance = 0;
    uint32_t interval = 0;
    uint32_t delay = 0;
};
BriefingScrollPlan PlanBriefingScroll(int32_t visibleHeight, int32_t textHeight, uint32_t time);
// The largest scroll offset that keeps the shown window inside the bitmap.
uint16_t BriefingScrollLimit(int32_t visibleHeight, int32_t bitmapHeight);

// The rows the last shown text took in the bitmap.
int32_t BriefingTextHeight();

// The actions' operations on the running room (nothing outside one).
void BriefingShowText(const char* text, uint32_t milliseconds);
void BriefingShowObjectives(const char* text);
void BriefingRevealControls();

// The race rooms' steps: the set-up message, the start once the controls
// have slid in, the control-activated message (its result is the
// handler's), and the destroy message.
void BriefingRoomSetup(_CTRL* dialog);
void InitBriefingRoom(_CTRL* dialog);
uint32_t BriefingRoomActivate(_CTRL* dialog);
void BriefingRoomDestroy(_CTRL* dialog);
// The script's 100-ms step.
void BriefingTick(_CTRL* dialog, uint16_t id);
// The local player is done (Start), or leaves (Cancel).
void BriefingFinish(_CTRL* dialog, bool leaving);
// The script from its first trigger again (control 20, and the start).
void BriefingRoomRestart(_CTRL* dialog);
// The index of the briefing trigger being run, or -1.
int32_t BriefingCurrentTrigger();
// The per-frame wait for the others: ends the dialog with 100 or 101.
void BriefingWaitPoll(_CTRL* dialog);

// What the room needs of the sound layer above it.
struct BriefingRoomHooks {
    void (*stopStreamedSounds)() = nullptr;
};
BriefingRoomHooks SetBriefingRoomHooks(const BriefingRoomHooks& hooks);
const BriefingRoomHooks& BriefingRoomHooksInUse();

// At program start-up: the briefing actions' operations, and the network
// turn's questions whether a player is done with the briefing and whether
// every screen is to close.
void InstallBriefingRoom();
