// Replay speed, pause and elapsed time.
#include "match/ReplayControls.h"

#include "host/HostThread.h"
#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/NetHousekeeping.h"
#include "match/ReplayFile.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "shell/options.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"

#include "kavel/core/KByteStream.h"

// Controls how fast a replay runs and drives its elapsed-time display. A button press changes
// nothing directly: it builds a 10-byte command from the current ReplaySpeed and queues it, and
// the change happens when ExecReplaySpeed runs and calls SetReplaySpeed. That function limits the
// values and rewrites the frame-time tables from the base times. The pause at the end of a replay
// skips the queue and calls SetReplaySpeed itself.
ReplaySpeedState ReplaySpeed;
ReplayClockDisplay ReplayClock;
std::array<uint32_t, 7> ShownGameSpeedTable = kBaseFrameTimes;

namespace {

constexpr uint32_t kFastestSpeed = 6;
constexpr uint32_t kFramesPerStepFast = 10;

// Rounds down to a power of two, stopping once the maximum is reached: 5 becomes 4. Zero becomes
// 1, so the division in SetReplaySpeed never divides by zero.
uint32_t KeptMultiplier(uint32_t multiplier) {
    uint32_t kept = 1;
    while (kept * 2 <= multiplier && kept < kMaxReplayMultiplier)
        kept *= 2;
    return kept;
}

// The buttons act only for the viewer whose commands count.
bool ControlsShown() {
    return ReplayPlayback && AskHook(MatchHooksInUse().isLowestActivePlayer, true);
}

// Speed goes in bytes 2 to 5 and multiplier in bytes 6 to 9, both low byte first. ExecReplaySpeed
// reads the same offsets, so the two must change together.
void Encode(uint8_t out[10], bool paused, uint32_t speed, uint32_t multiplier) {
    out[0] = kCmdReplaySpeed;
    out[1] = paused ? 1 : 0;
    KStoreLE32(out + 2, speed);
    KStoreLE32(out + 6, multiplier);
}

void QueueIf(bool (*make)(uint8_t*)) {
    uint8_t command[10];
    if (make(command))
        QueueCommand(command, sizeof command);
}

} // namespace

void SetReplaySpeed(uint32_t speed, bool paused, uint32_t multiplier) {
    ReplaySpeed.speed = speed <= kFastestSpeed ? speed : kFastestSpeed;
    ReplaySpeed.multiplier = KeptMultiplier(multiplier);
    ReplaySpeed.paused = paused;
    const uint32_t m = ReplaySpeed.multiplier;
    // The multiplier speeds play up at speeds above 0 but slows it down at speed 0. With a
    // multiplier of 4, an 80 ms entry would become 20 ms in the first case and 320 ms in the
    // second. Starting from the base times keeps repeated changes from compounding.
    for (uint32_t i = 0; i < kBaseFrameTimes.size(); ++i)
        GameSpeedTable[i] = ReplaySpeed.speed > 0 ? kBaseFrameTimes[i] / m : kBaseFrameTimes[i] * m;
    FramesPerStep = ReplaySpeed.speed > 0 && m >= 8 ? kFramesPerStepFast : 1;
    ShownGameSpeedTable = GameSpeedTable;
    // A single-player game runs one frame a turn at every speed.
    if (MultiplayerGame)
        BuildTurnTable();
}

void ExecReplaySpeed(const uint8_t* command, uint32_t length) {
    if (length < 10)
        return;
    SetReplaySpeed(KLoadLE32(command + 2), command[1] != 0, KLoadLE32(command + 6));
    if (ReplayPlayback)
        GameSpeed = ReplaySpeed.speed;
}

int32_t ReplayPauseButtonState() {
    return ControlsShown() ? 1 : 0;
}

int32_t ReplayFasterButtonState() {
    if (!ControlsShown())
        return 0;
    // -1 marks a button that is shown but would achieve nothing. The limit of 15 matches the test
    // in ReplayFasterCommand, so a multiplier of 16 at speed 6 is the end of the scale.
    if (ReplaySpeed.paused || (ReplaySpeed.speed == kFastestSpeed && ReplaySpeed.multiplier > 15))
        return -1;
    return 1;
}

int32_t ReplaySlowerButtonState() {
    if (!ControlsShown())
        return 0;
    return ReplaySpeed.speed == 0 || ReplaySpeed.paused ? -1 : 1;
}

bool ReplayPauseCommand(uint8_t out[10]) {
    Encode(out, !ReplaySpeed.paused, ReplaySpeed.speed, ReplaySpeed.multiplier);
    return true;
}

bool ReplayFasterCommand(uint8_t out[10]) {
    if (ReplaySpeed.paused)
        return false;
    uint32_t speed = ReplaySpeed.speed, multiplier = ReplaySpeed.multiplier;
    // At speed 0 the multiplier is a slowdown and has to be undone before the speed can rise: from
    // speed 0 with multiplier 4, presses give multiplier 2, then 1, then speed 1. Only at speed 6
    // does the multiplier grow.
    if (speed == 0 && multiplier > 1)
        multiplier /= 2;
    else if (speed < kFastestSpeed)
        ++speed;
    else if (multiplier <= 15)
        multiplier *= 2;
    Encode(out, false, speed, multiplier);
    return true;
}

bool ReplaySlowerCommand(uint8_t out[10]) {
    if (ReplaySpeed.paused)
        return false;
    uint32_t speed = ReplaySpeed.speed, multiplier = ReplaySpeed.multiplier;
    // Mirrors the faster command at the top: speed 6 with multiplier 4 drops to 2, then 1, and
    // only then to speed 5.
    if (speed == kFastestSpeed && multiplier > 1)
        multiplier /= 2;
    else if (speed > 0)
        --speed;
    Encode(out, false, speed, multiplier);
    return true;
}

void ReplayPausePressed() {
    QueueIf(ReplayPauseCommand);
}

void ReplayFasterPressed() {
    QueueIf(ReplayFasterCommand);
}

void ReplaySlowerPressed() {
    QueueIf(ReplaySlowerCommand);
}

uint32_t ReplayElapsedSeconds(uint32_t frame, uint32_t recordedSpeed) {
    // The recorded speed is used rather than the playback speed, so the clock shows match time
    // however fast the replay runs. A value outside the table falls back to entry 6.
    const uint32_t base =
        kBaseFrameTimes[recordedSpeed < kBaseFrameTimes.size() ? recordedSpeed : kFastestSpeed];
    // The product is formed in 64 bits because a large frame number times the frame time could
    // overflow 32. At 40 ms a frame, 1000 frames give 40 seconds.
    return uint32_t(uint64_t(frame) * base / 1000);
}

bool RefreshReplayClock(uint32_t now, uint32_t frame, uint32_t recordedSpeed) {
    constexpr uint32_t kBlinkMs = 600;
    const uint32_t seconds = ReplayElapsedSeconds(frame, recordedSpeed);
    const bool changed = seconds != ReplayClock.shownSeconds;
    ReplayClock.shownSeconds = seconds;
    // Unchanged seconds need at least 601 ms before a toggle; changed ones
    // toggle after more than 600 ms.
    const bool toggle = ReplaySpeed.paused && now - ReplayClock.lastToggle >= kBlinkMs + 1;
    if (toggle) {
        ReplayClock.blink = !ReplayClock.blink;
        ReplayClock.lastToggle = now;
    }
    return changed || toggle;
}

void InstallReplayControls() {
    SetCommandExecutor(kCmdReplaySpeed, ExecReplaySpeed);
    // Starts unpaused at the match's own speed with multiplier 1, replacing whatever an earlier
    // replay left behind.
    SetReplaySpeed(GameSpeed, false, 1);
    MatchHooks hooks = MatchHooksInUse();
    hooks.isReplayPaused = [] { return ReplaySpeed.paused; };
    ReplayClock = {};
    hooks.updateReplayClock = [] {
        RefreshReplayClock(host::GetTickCount(), FrameCount, ReplayHeaderRecord.settings.speed);
    };
    hooks.pauseReplayAtEnd = [] { SetReplaySpeed(ReplaySpeed.speed, true, ReplaySpeed.multiplier); };
    SetMatchHooks(hooks);
}
