// The game clock, the time-out wait and the drop rule.
#include "match/GameClock.h"

#include "host/HostThread.h"
#include "kavel/core/KHooks.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "match/MatchStart.h"
#include "match/NetHousekeeping.h"
#include "match/ReplayControls.h"
#include "match/RuntimeRandom.h"
#include "match/TurnPipeline.h"
#include "scenario/Pause.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

// Counts the seconds of play and handles the time when turns stop arriving. The clock is a start
// tick, a stop tick and a base in seconds, which pauses lower. During a stall NetTimeoutWait keeps
// receiving turns and pumping messages while the dialog counts down, until turns are ready or the
// dialog is closed. DropTimedOutPlayers decides by head count whether the late players or the
// local machine go. InstallGameClock hangs both into the match hooks and makes pauses use the same
// tick source.
bool GameClockRunning = false;
uint32_t GameClockStart = 0;
uint32_t GameClockStop = 0;
uint32_t GameSecondsBase = 0;
uint32_t LastTimeoutEnd = 0;
uint32_t TimeoutSeconds = 0;
bool TimeoutDialogClosed = false;
uint8_t DropOutcome = 0;
uint8_t NetWaitActive = 0;

namespace {

constexpr uint32_t kCountdownSeconds = 45;
constexpr uint32_t kFreshCountdownAfterMs = 120000;
constexpr uint32_t kCountdownStepMs = 1000;

TimeoutDialogHooks gDialog;

uint32_t Now() {
    return host::GetTickCount();
}

bool InGame(uint32_t flags) {
    return flags & KNET_TURN_PLAYER_PRESENT;
}

} // namespace

TimeoutDialogHooks SetTimeoutDialogHooks(const TimeoutDialogHooks& hooks) {
    return KReplaceHooks(gDialog, hooks);
}

void StartGameTimer() {
    GameClockStart = GameClockStop = Now();
    GameClockRunning = true;
    // Seconds carried over from a saved game must be put into the base after this call, which
    // clears it.
    GameSecondsBase = 0;
    // Dating the last stall two minutes back gives the first real stall the full countdown of 45.
    LastTimeoutEnd = Now() - kFreshCountdownAfterMs;
}

void StopGameTimer() {
    // A second stop must not move the stop tick, or the time since the first stop would count as
    // played.
    if (!GameClockRunning)
        return;
    GameClockStop = Now();
    GameClockRunning = false;
}

uint32_t ElapsedGameSeconds() {
    const uint32_t end = GameClockRunning ? Now() : GameClockStop;
    // Ticks are subtracted unsigned, so one wrap of the tick counter between start and end does no
    // harm. With 200 s on the clock and a pause of 90500 ms taken off, the base is 90 below zero
    // and the sum is 110.
    return GameSecondsBase + (end - GameClockStart) / 1000;
}

void TakePausedTimeOff(uint32_t pausedMs) {
    // Unsigned: a base below 0 still sums to the right time.
    GameSecondsBase -= pausedMs / 1000;
}

uint32_t NextTimeoutCountdown(uint32_t now) {
    if (now - LastTimeoutEnd > kFreshCountdownAfterMs)
        return kCountdownSeconds;
    if (TimeoutSeconds <= 1)
        return 0;
    // A countdown that stood at 30 when the last stall ended resumes at 28, so repeated short
    // stalls still use it up.
    const uint32_t next = TimeoutSeconds - 2;
    return next < kCountdownSeconds ? next : kCountdownSeconds;
}

bool TimeoutCountdownStep() {
    if (TimeoutSeconds > 0)
        --TimeoutSeconds;
    KCallHook(gDialog, &TimeoutDialogHooks::showCountdown, TimeoutSeconds, TimeoutSeconds == 0);
    return TimeoutSeconds == 0;
}

std::vector<uint8_t> ShufflePlayerList(const std::vector<uint8_t>& list) {
    // Reseeding on each call gives the same list the same order, so the dialog's names do not jump
    // while the wait loop asks again and again. It also restarts the runtime generator for its
    // other users.
    SeedRuntimeRandom(SessionSeed);
    std::vector<uint8_t> remaining = list, out;
    while (!remaining.empty()) {
        const size_t k = RuntimeRandom() % remaining.size();
        out.push_back(remaining[k]);
        remaining.erase(remaining.begin() + long(k));
    }
    return out;
}

std::vector<uint8_t> LatePlayers() {
    std::vector<uint8_t> late;
    for (uint8_t slot = 0; slot < 8; ++slot) {
        const PlayerSlot& s = PlayerSlots[slot];
        // The id is checked before it indexes the turn flags.
        if (s.type != kSlotHuman || s.networkPlayerId >= KNET_MAX_PLAYERS)
            continue;
        const uint32_t flags = PlayerTurnFlags[s.networkPlayerId];
        if (InGame(flags) && !(flags & KNET_TURN_ARRIVED))
            late.push_back(slot);
    }
    return ShufflePlayerList(late);
}

void NetTimeoutWait() {
    // Messages are pumped inside the wait, so a nested call must return instead of opening a
    // second dialog.
    if (NetWaitActive)
        return;
    NetWaitActive = 1;
    // Must come before the loop, since it reads where the previous countdown stood.
    TimeoutSeconds = NextTimeoutCountdown(Now());
    KCallHook(gDialog, &TimeoutDialogHooks::open, TimeoutSeconds, LatePlayers());
    TimeoutDialogClosed = false;
    uint32_t mark = Now();
    while (!TurnsReady && !TimeoutDialogClosed) {
        CallHook(MatchHooksInUse().serveDirectMessages);
        ReceiveTurns();
        CallHook(MatchHooksInUse().pumpMessages, 3u);
        KCallHook(gDialog, &TimeoutDialogHooks::showLatePlayers, LatePlayers());
        // The mark restarts from the current time, so a slow pass through the loop lengthens the
        // countdown and never skips a second.
        if (Now() - mark > kCountdownStepMs) {
            TimeoutCountdownStep();
            mark = Now();
        }
        CallHook(MatchHooksInUse().refreshScreen);
    }
    KCallHook(gDialog, &TimeoutDialogHooks::close);
    CallHook(MatchHooksInUse().refreshScreen);
    NetWaitActive = 0;
    LastTimeoutEnd = Now();
}

void DropTimedOutPlayers() {
    uint32_t late = 0, present = 0;
    for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n) {
        const uint32_t flags = PlayerTurnFlags[n];
        if (!InGame(flags))
            continue;
        ++present;
        if (!(flags & KNET_TURN_PLAYER_ACTIVE))
            ++late;
    }
    const uint32_t others = present - late;
    // With 8 present and 5 late, the 3 others are the minority and the local machine leaves. With
    // 4 late, the halves are equal and the late ones are dropped.
    if (others < late) {
        DropOutcome = 2;
        KNetDropAllPlayers(kLeaveReasonDropped);
        return;
    }
    if (others == late)
        DropOutcome = 1;
    for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n) {
        const uint32_t flags = PlayerTurnFlags[n];
        if (InGame(flags) && !(flags & KNET_TURN_PLAYER_ACTIVE))
            KNetDropPlayer(n, kLeaveReasonDropped);
    }
}

void InstallGameClock() {
    // Starting from the hooks in use keeps the entries that are not replaced here.
    MatchHooks hooks = MatchHooksInUse();
    hooks.netTimeoutWait = NetTimeoutWait;
    hooks.dropTimedOutPlayers = DropTimedOutPlayers;
    SetMatchHooks(hooks);
    // A resumed pause takes its whole seconds off the game clock.
    PauseHooks pause = PauseHooksInUse();
    pause.tickCount = Now;
    // This entry receives whole seconds, while TakePausedTimeOff takes milliseconds.
    pause.takeOffGameSeconds = [](uint32_t seconds) { GameSecondsBase -= seconds; };
    pause.isReplayPaused = [] { return ReplaySpeed.paused; };
    // Speed and multiplier are passed back as they stand, so only the pause changes.
    pause.setReplayPaused = [](bool paused) {
        SetReplaySpeed(ReplaySpeed.speed, paused, ReplaySpeed.multiplier);
    };
    SetPauseHooks(pause);
}
