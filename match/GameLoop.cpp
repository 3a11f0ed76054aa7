// The frame loop, the logic step with its turn gate, the logic frame and the
// per-pass interface update. Times are millisecond ticks compared by signed
// difference, so the 32-bit wrap does no harm.
#include "match/GameLoop.h"
#include "host/HostThread.h"
#include "kavel/core/KHooks.h"
#include "kavel/net/KNet.h"
#include "match/Desync.h"
#include "match/MatchDisplayHooks.h"
#include "match/MatchStandIns.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "objects/CBullet.h"
#include "objects/CFlingy.h"
#include "objects/CThingy.h"
#include "orders/UnitUpdate.h"
#include "pathing/Mask.h"
#include "scenario/Creep.h"
#include "scenario/RuleTables.h"
#include "shell/options.h"
#include "state/GameRandom.h"
#include "state/MatchHooks.h"

#include "host/HostAssert.h"
#include <algorithm>

namespace {

// Paces a running match. RunMatch warms up the simulation, waits for a first network turn and
// hands over to FrameLoop, which serves messages, scrolling and drawing until MatchRunning is
// cleared. When NextLogicTick is due, FrameLoop calls LogicStep, which asks TurnGate before it
// simulates a frame and then moves NextLogicTick on by one frame time. TurnGate counts frames down
// in FramesUntilTurn and calls NetworkStep at a turn boundary; WaitingForTurn records that a turn
// is late. BuildTurnTable derives FramesPerTurn from GameSpeedTable, so it has to run again after
// the frame times or MultiplayerGame change.
constexpr std::array<uint32_t, kGameSpeedCount> kPlainSpeedTable = {167, 111, 83, 67, 56, 48, 42};
constexpr uint32_t kTileRefreshFrames = 100;
constexpr uint32_t kScrollIntervalMs = 10;
constexpr uint32_t kColourCycleIntervalMs = 9;
constexpr uint32_t kLongTurnWaitMs = 100;
constexpr uint32_t kMaxTurnsPerSecond = 20;
constexpr uint32_t kWarmUpFrames = 2;
constexpr uint32_t kPumpTimersAndThrottle = 3;

uint32_t Now() {
    return host::GetTickCount();
}

uint32_t Speed() {
    // The speed indexes the frame time, rebase limit and turn tables, so a value above 6 is read
    // as 6.
    return std::min<uint32_t>(GameSpeed, kGameSpeedCount - 1);
}

bool IsPaused() {
    return AskHook(MatchHooksInUse().isGamePaused, false);
}

bool IsAppActive() {
    return AskHook(MatchHooksInUse().isAppActive, true);
}

bool TakeMouseMoved() {
    return AskHook(MatchHooksInUse().takeMouseMoved, false);
}

void RunPassOfFrame(bool& ran) {
    CallHook(MatchHooksInUse().markMapLayerSimulated);
    if (IsPaused()) {
        CallHook(MatchHooksInUse().tickSelectionFlash);
    } else {
        // The count moves before the frame runs, so the steps see the new number. RunMatch calls
        // LogicFrame directly for the warm-up, and those frames are not counted here.
        ++FrameCount;
        LogicFrame();
        ran = true;
    }
    // LogicFrame switches the generator off at its end, so the victory check needs a window of its
    // own. It opens in a paused pass too.
    SetGameRandomEnabled(1);
    CallHook(MatchHooksInUse().checkVictoryConditions, CurrentFrameTime());
    SetGameRandomEnabled(0);
    if (ReplayPlayback)
        CallHook(MatchHooksInUse().updateReplayClock);
}

// The computer players install their frame from above the match.
void ComputerPlayersFrame() {
    if (const auto aiFrame = MatchHooksInUse().aiFrame) {
        aiFrame();
        return;
    }
    RunStandIn(StandIn::ComputerPlayers);
}

void Nothing() {}

// The displayed tiles follow the local sight; the drawing floor keeps them.
void SyncDisplayedTiles() {
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::syncDisplayedTiles);
}

// The initialisers are matched by position, so their order must follow the fields of
// LogicFrameSteps.
constexpr LogicFrameSteps kSimulationSteps = {CreepRecedeStep,     ComputerPlayersFrame, SyncDisplayedTiles,
                                              ClearVisibilityBits, UpdateAllUnits,       UpdateBullets,
                                              UpdateFlingies,      UpdateThingies};
LogicFrameSteps gSteps = kSimulationSteps;

void RunTileRefresh() {
    TileRefreshDue = false;
    // A refresh leaves the countdown at 0, and the next frame only reloads it with 99. The 99
    // frames after that count down to 0 again, so two refreshes are 1 + 99 = 100 frames apart.
    if (TileRefreshCountdown == 0) {
        TileRefreshCountdown = kTileRefreshFrames - 1;
        return;
    }
    if (--TileRefreshCountdown != 0)
        return;
    TileRefreshDue = true;
    gSteps.syncDisplayedTiles();
    gSteps.clearVisibilityBits();
}

void WaitForFirstTurn() {
    while (MatchRunning) {
        if (NetworkStep())
            return;
        CallHook(MatchHooksInUse().refreshScreen);
    }
}

} // namespace

std::array<uint32_t, kGameSpeedCount> GameSpeedTable = kPlainSpeedTable;
const std::array<uint32_t, kGameSpeedCount> RebaseLimitTable = {501, 333, 249, 201, 168, 144, 126};
std::array<uint32_t, kGameSpeedCount> FramesPerTurn = {1, 1, 1, 1, 1, 1, 1};
uint32_t FramesPerStep = 1;
uint32_t FramesUntilTurn = 1;
bool WaitingForTurn = false;
uint32_t TurnWaitBegin = 0;
uint32_t NextLogicTick = 0;
uint32_t ScrollTickMark = 0;
uint32_t TileRefreshCountdown = 1;
uint32_t LastColourCycleTime = 0;
bool MatchRunning = false;
uint16_t NextAppMode = 4;

uint32_t CurrentFrameTime() {
    return GameSpeedTable[Speed()];
}

void ResetGameSpeedTable() {
    GameSpeedTable = kPlainSpeedTable;
    FramesPerStep = 1;
}

void BuildTurnTable() {
    NETCAPS caps{};
    caps.size = sizeof(caps);
    if (!KNetGetProviderCaps(&caps))
        ReportLastNetError(kNetMsgNetworkFailed, "gameloop", 311);
    uint32_t turnsPerSecond = caps.turnsPerSecond;
    if (turnsPerSecond == 0 || turnsPerSecond >= kMaxTurnsPerSecond)
        turnsPerSecond = kMaxTurnsPerSecond;
    // One turn should last about 1000 / turnsPerSecond ms. At 42 ms a frame and 8 turns a second,
    // 1000 / 336 gives 2 frames; at 167 ms, 1000 / 1336 gives 0, which is raised to 1.
    // Single-player games take a turn at each frame.
    for (int32_t i = kGameSpeedCount - 1; i >= 0; --i) {
        const uint32_t frames = MultiplayerGame ? 1000 / (GameSpeedTable[i] * turnsPerSecond) : 1;
        FramesPerTurn[i] = frames ? frames : 1;
    }
}

LogicFrameSteps SimulationSteps() {
    return kSimulationSteps;
}

LogicFrameSteps QuietSteps() {
    return {Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing};
}

const LogicFrameSteps& LogicFrameStepsInUse() {
    return gSteps;
}

LogicFrameSteps SetLogicFrameSteps(const LogicFrameSteps& steps) {
    // The frame calls these pointers without a test, so a step that is not wanted must be a
    // function that does nothing, as in QuietSteps.
    KAVEL_ASSERT(steps.creepRecedeStep && steps.aiFrame && steps.syncDisplayedTiles &&
                 steps.clearVisibilityBits && steps.updateAllUnits && steps.updateBullets &&
                 steps.updateFlingies && steps.updateThingies);
    // The caller gets the old set back and can reinstall it later.
    const LogicFrameSteps previous = gSteps;
    gSteps = steps;
    return previous;
}

void LogicFrame() {
    SetGameRandomEnabled(1);
    gSteps.creepRecedeStep();
    gSteps.aiFrame();
    RunTileRefresh();
    gSteps.updateAllUnits();
    gSteps.updateBullets();
    gSteps.updateFlingies();
    gSteps.updateThingies();
    SetGameRandomEnabled(0);
}

void DrawFrame() {
    CallHook(MatchHooksInUse().updateInterface);
    if (IsAppActive() && !IsPaused() && Now() - LastColourCycleTime > kColourCycleIntervalMs) {
        LastColourCycleTime = Now();
        CallHook(MatchHooksInUse().colourCycleStep);
    }
    CallHook(MatchHooksInUse().expireTextLines);
}

bool TurnGate(bool& newTurn) {
    newTurn = false;
    // With FramesPerTurn at 2, the boundary frame sets the counter to 2, the next frame lowers it
    // to 1 and passes, and the one after that has to take a new turn.
    if (FramesUntilTurn > 1) {
        --FramesUntilTurn;
        return true; // a frame inside the turn
    }
    if (!NetworkStep()) {
        FramesUntilTurn = 1;
        // The start of the wait is noted once, so repeated failed passes measure the whole delay.
        if (!WaitingForTurn) {
            WaitingForTurn = true;
            TurnWaitBegin = Now();
        }
        return false;
    }
    const uint32_t speed = Speed();
    if (WaitingForTurn) {
        // After a long wait the old schedule is dropped and the clock restarts half a turn from
        // now: with 2 frames of 42 ms, 42 ms ahead. A short wait only shifts the schedule by half
        // a frame, 21 ms at that speed.
        if (Now() - TurnWaitBegin >= kLongTurnWaitMs)
            NextLogicTick = Now() + FramesPerTurn[speed] * GameSpeedTable[speed] / 2;
        else
            NextLogicTick += GameSpeedTable[speed] / 2;
    }
    WaitingForTurn = false;
    FramesUntilTurn = FramesPerTurn[speed];
    if (MultiplayerGame) {
        newTurn = true;
        CallHook(MatchHooksInUse().requestSpriteSyncHash);
        CallHook(MatchHooksInUse().redrawMinimap);
        // Without the hook both values stay 0 and are still copied.
        uint32_t visibilityXor = 0;
        uint32_t dotCount = 0;
        if (MatchHooksInUse().minimapSyncValues)
            MatchHooksInUse().minimapSyncValues(visibilityXor, dotCount);
        CopyMinimapSyncValues(visibilityXor, dotCount);
    }
    return true;
}

bool LogicStep() {
    const uint32_t start = Now();
    bool ran = false;
    const uint32_t frames = std::clamp<uint32_t>(FramesPerStep, 1, kMaxFramesPerStep);
    for (uint32_t i = 0; i < frames; ++i) {
        if (ReplayPlayback)
            PlayReplayFrame();
        bool newTurn = false;
        if (!TurnGate(newTurn))
            break;
        if (ReplayPlayback && AskHook(MatchHooksInUse().isReplayPaused, false)) {
            CallHook(MatchHooksInUse().updateReplayClock);
            break;
        }
        // The match may have ended while the turn was taken, so the flag is read again before
        // simulating.
        if (!MatchRunning)
            break;
        // A single-player game in an inactive window simulates nothing, but
        // its clock goes on.
        if (IsAppActive() || MultiplayerGame)
            RunPassOfFrame(ran);
        // This line is reached only once the gate has let the frame through. A refused frame
        // leaves the tick where it is, so it stays due and the next pass tries again.
        NextLogicTick += CurrentFrameTime();
        const uint32_t now = Now();
        // The step ends when it has caught up, has run too long, or has just run the first frame
        // of a multiplayer turn, so FrameLoop gets back to messages and drawing.
        if (int32_t(now - NextLogicTick) < 0 || now - start > kStepTimeLimitMs || newTurn)
            break;
    }
    return ran;
}

void FrameLoop() {
    FramesUntilTurn = 1;
    WaitingForTurn = false;
    NextLogicTick = Now();
    while (MatchRunning) {
        CallHook(MatchHooksInUse().pumpMessages, kPumpTimersAndThrottle);
        const uint32_t t = Now();
        // The signed 32-bit difference survives the tick wrap, and widening it makes the negation
        // below valid for the smallest value too.
        const int64_t drift = int64_t(int32_t(NextLogicTick - t));
        // While a turn is late the schedule is left alone, because TurnGate corrects it when the
        // turn arrives.
        if (!WaitingForTurn && (drift < 0 ? -drift : drift) > int64_t(RebaseLimitTable[Speed()]))
            NextLogicTick = t; // more than three frames off, late or early
        CallHook(MatchHooksInUse().animateCursor);
        bool scrolled = false;
        // The mark holds the negated time of the last scroll, so the sum is the time elapsed since
        // then: a scroll at 5000 and t at 5012 give 12, which is above 10.
        if (t + ScrollTickMark > kScrollIntervalMs) {
            ScrollTickMark = 0u - t;
            CallHook(MatchHooksInUse().updateViewScroll);
            scrolled = true;
        }
        CallHook(MatchHooksInUse().serveDirectMessages);
        if (int32_t(t - NextLogicTick) >= 0) {
            LogicStep();
            DrawFrame();
            TakeMouseMoved();
            CallHook(MatchHooksInUse().refreshScreen);
            continue;
        }
        // No frame is due here, so the screen is refreshed only if the mouse or the view moved.
        DrawFrame();
        if (TakeMouseMoved() || scrolled)
            CallHook(MatchHooksInUse().refreshScreen);
    }
}

int16_t RunMatch() {
    // A new game refreshes the sight at its first frame; a loaded one goes on
    // at the rhythm the save kept, as the match it continues would.
    if (!GetGameLoadedFromSave())
        TileRefreshCountdown = 1;
    CallHook(MatchHooksInUse().beginMatchInterface);
    MatchRunning = true;
    if (IsPaused())
        CallHook(MatchHooksInUse().resumeGame);
    for (uint32_t i = 0; i < kWarmUpFrames; ++i) {
        LogicFrame();
        DrawFrame();
    }
    CallHook(MatchHooksInUse().afterWarmUp);
    if (MultiplayerGame)
        GameSpeed = GameSettingsSpeed;
    else if (CampaignMission == 0)
        GameSpeed = 4;
    SetMatchTurnMode(true);
    CallHook(MatchHooksInUse().pumpMessages, 0u);
    CallHook(MatchHooksInUse().restoreSavedSelection);
    // The counter is cleared before the pipeline is filled, and the pipeline is filled before the
    // first turn is awaited.
    TurnCounter = 0;
    FillTurnPipeline();
    WaitForFirstTurn();
    FrameLoop();
    SetMatchTurnMode(false);
    CallHook(MatchHooksInUse().endMatchInterface);
    return int16_t(NextAppMode);
}
