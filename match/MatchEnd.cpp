// The release order of a match.
#include "match/MatchEnd.h"
#include "match/LeagueSupport.h"
#include "match/ReplayCommandLog.h"
#include "match/ReplayFile.h"
#include "orders/PowerFields.h"
#include "scenario/ScenarioReader.h"

#include "kavel/core/KHooks.h"
#include "kavel/net/KNet.h"
#include "match/GameClock.h"
#include "match/GameLoop.h"
#include "match/MatchDisplayHooks.h"
#include "match/MatchStandIns.h"
#include "match/MatchStart.h"
#include "match/NetHousekeeping.h"
#include "match/TurnPipeline.h"
#include "objects/SoundHooks.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "pathing/PathData.h"
#include "pathing/RegionSearch.h"
#include "pathing/UnitPath.h"
#include "scenario/MapArchive.h"
#include "scenario/Pause.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Triggers.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"

// Takes a match apart once the mode loop leaves it. EndMatch stops the timer and leaves the
// network game first, then frees terrain, pathing, unit tables and scenario data, and last either
// closes the playback or saves the recording. EndMatchWithMode frees nothing: it names the next
// mode and clears MatchRunning. FreeLoadedMap is the shorter release for a map loaded without a
// match.
bool LastMatchWasReplay = false;
bool LastMatchRecordedReplay = false;

namespace {

constexpr uint32_t kMainMenuScreen = 0;

void FreePathing() {
    ForgetRegionRoutesOfMatch();
    FreePathPool();
    FreePathingData();
}

// The playback reader stops and the replay's scenario data goes.
void EndReplayPlayback() {
    if (ReplayRecorder* log = CurrentReplayRecorder())
        log->playing = 0;
    FreeReplayScenarioData();
    // LoadReplayData set both fields at the match start. The lobby's preview load does not run
    // that step, so leftovers would still be there when it loads a map.
    ScenarioSettings.replayPlayback = false;
    ScenarioSettings.replayMapData.clear();
}

// "LastReplay" after every match that recorded: the match stopped at this frame.
void WriteLastReplay() {
    ReplayRecorder* log = CurrentReplayRecorder();
    // Without a recording, LastMatchRecordedReplay keeps the false that EndMatch has just given
    // it.
    if (!log || !log->recording)
        return;
    ReplayHeaderRecord.endFrame = FrameCount;
    LastMatchRecordedReplay = SaveReplay(kLastReplayName, true) == 1;
    if (LastMatchRecordedReplay && !LeagueName.empty())
        ReportLeagueGame();
    log->recording = 0;
}

} // namespace

void ResetPlayerIds() {
    ActivePlayerId = kNoPlayer;
    ActiveSelectionId = kNoPlayer;
    ActiveNetPlayerId = int32_t(kNoPlayer);
    LocalPlayerId = kNoPlayer;
    LocalSelectionId = kNoPlayer;
    LocalNetPlayerId = int32_t(kNoPlayer);
    NetPlayerToPlayer.fill(kNoPlayer);
    NetPlayerToSelectionPlayer.fill(kNoPlayer);
}

void EndMatch(uint16_t nextMode) {
    StopGameTimer();
    // The result is reported while this machine is still in the network game, so this must stay
    // ahead of LeaveNetGame.
    if (MultiplayerGame)
        ReportGameResult();
    LeaveNetGame(kLeaveReasonNormal);
    // The ids are kept for any other mode or menu screen that follows.
    if (nextMode == kAppModeMenus && GlueScreenId == kMainMenuScreen)
        ResetPlayerIds();
    RunStandIn(StandIn::InGameDialogs); // the modeless dialog and the paused game
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::clearScreenLayers);
    ClearTriggerLists();
    ResumeGame(false);
    TriggerPause = 0;
    OrderTargeting = {};
    RunStandIn(StandIn::InGameDialogs); // placement box buffers and input mode
    if (const auto destroy = MatchHooksInUse().destroyConsole)
        destroy();
    else
        RunStandIn(StandIn::Console);
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::freeTerrain);
    FreePathing();
    RunStandIn(StandIn::ComputerPlayers);
    ReleaseUnitTables();
    UnbindRuleColumns();
    if (const auto end = SoundHooksInUse().endMatchSounds)
        end();
    ResetInputProcs(0);
    ReleasePowerFieldShape();
    FreeScenarioStrings();
    CloseMapArchive();
    // Copied before the playback branch below clears ReplayPlayback.
    LastMatchWasReplay = ReplayPlayback;
    LastMatchRecordedReplay = false;
    if (ReplayPlayback) {
        EndReplayPlayback();
        ReplayPlayback = false;
        // A playback returns here, so watching a replay does not replace the "LastReplay" file.
        return;
    }
    WriteLastReplay();
}

bool FreeLoadedMap() {
    // The network game, timer and player ids are left alone.
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::freeTerrain);
    FreePathing();
    ReleaseUnitTables();
    ReleasePowerFieldShape();
    RunStandIn(StandIn::Console); // the minimap dialog and buffer
    return true;
}

void EndMatchWithMode(uint16_t mode) {
    NextAppMode = mode;
    MatchRunning = false;
    // A new recording starts with 0xFFFFFFFF here, so leaving at frame 5000 makes it 5000. In a
    // playback it holds the end frame from the replay's header, which must survive.
    if (!ReplayPlayback)
        ReplayEndFrame = FrameCount;
}
