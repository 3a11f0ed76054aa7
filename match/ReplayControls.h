// The controls of replay playback: pause, faster and slower through command
// 0x56 (u8 paused, u32 speed 0..6, u32 multiplier 1, 2, 4, 8 or 16), which
// rescales the frame times of the game speeds; and the elapsed game time of
// the replay.
#pragma once
#include <array>
#include <cstdint>

constexpr std::array<uint32_t, 7> kBaseFrameTimes = {167, 111, 83, 67, 56, 48, 42};
constexpr uint32_t kMaxReplayMultiplier = 16;

struct ReplaySpeedState {
    uint32_t speed = 6;
    uint32_t multiplier = 1;
    bool paused = false;
};
extern ReplaySpeedState ReplaySpeed;
// The copy of the frame times the interface reads.
extern std::array<uint32_t, 7> ShownGameSpeedTable;

// Stores the speed (kept to 0..6), the multiplier (kept to the nearest of
// 1, 2, 4, 8, 16 at or below it; 0 gives 1) and the pause, and rescales the
// frame times: divided by the multiplier above speed 0, multiplied at speed
// 0; ten frames a pass at multipliers of 8 and more.
void SetReplaySpeed(uint32_t speed, bool paused, uint32_t multiplier);
// Executor of 0x56.
void ExecReplaySpeed(const uint8_t* command, uint32_t length);

// Button conditions: 0 hidden, -1 shown disabled, 1 enabled.
int32_t ReplayPauseButtonState();
int32_t ReplayFasterButtonState();
int32_t ReplaySlowerButtonState();
// The speed commands the buttons queue (false: the button does nothing now).
bool ReplayPauseCommand(uint8_t out[10]);
bool ReplayFasterCommand(uint8_t out[10]);
bool ReplaySlowerCommand(uint8_t out[10]);
// Button actions: queue the command above.
void ReplayPausePressed();
void ReplayFasterPressed();
void ReplaySlowerPressed();

// Seconds of game time at the frame, at the recorded game's speed.
uint32_t ReplayElapsedSeconds(uint32_t frame, uint32_t recordedSpeed);

// The elapsed-time display: the seconds shown, and while paused a blink
// that toggles every 600 ms.
struct ReplayClockDisplay {
    uint32_t shownSeconds = 0;
    bool blink = false;
    uint32_t lastToggle = 0;
};
extern ReplayClockDisplay ReplayClock;
// Once per pass of the logic step: true when the replay panel is to be
// redrawn (the seconds changed, or the blink toggled).
bool RefreshReplayClock(uint32_t now, uint32_t frame, uint32_t recordedSpeed);

// Installs the executor and puts the speed to (current speed, not paused, 1).
void InstallReplayControls();
