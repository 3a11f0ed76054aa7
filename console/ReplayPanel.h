// The replay panel: while a replay is played back, the command card's
// replay dialog shows how far it has run (progress bar 10), a caption
// (-45), the game time reached (-46) and the playback speed or a blinking
// pause text (-47). The replay's own state comes from the replay player
// through ReplayPanelState.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

enum : int16_t {
    kReplayProgressId = 10,
    kReplayCaptionId = -45,
    kReplayClockId = -46,
    kReplaySpeedId = -47,
};

constexpr uint8_t kReplayGameSpeeds = 7;

// What the panel shows of the replay being played back.
struct ReplayPanelState {
    uint32_t frame = 0;      // logic frames run
    uint32_t endFrame = 0;   // of the replay header
    uint8_t headerSpeed = 0; // the replay header's game speed byte, unchecked
    uint8_t gameSpeed = 0;   // the current game speed
    uint32_t multiplier = 1; // the replay speed multiplier
    bool paused = false;
    bool blinkPhase = false;
};

// The texts the panel takes from the string tables: status text entries
// 1545 (caption) and 1546 (paused), menu strings 16 (the clock's format,
// one %s), 93 and 85 + speed (the speed line).
struct ReplayPanelTexts {
    const char* caption = "";
    const char* pausedText = "";
    const char* clockFormat = "%s";
    const char* speedWord = "";
    const char* speedNames[kReplayGameSpeeds] = {};
};

// The share run, 0 to 100; an end frame of 0 gives 0 (an empty bar).
uint32_t ReplayProgressPercent(uint32_t frame, uint32_t endFrame);
// The frame length of a header speed in ms; false for a speed past 6.
bool ReplayFrameLength(uint8_t speed, uint32_t& ms);
// "h:mm:ss" once an hour is reached, else "mm:ss"; a bad header speed
// counts as the fastest.
void FormatReplayClock(uint32_t frame, uint8_t headerSpeed, char* out, uint32_t size);
// True when `format` (a string table's text) takes exactly the arguments
// `kinds` names, in order ('s' a text, 'd' a number), and nothing else;
// "%%" is a plain percent sign.
bool FormatTakes(const char* format, const char* kinds);
// The speed line: "word name", with " x n" or " / n" for a multiplier above
// 1 (x above game speed 2); empty while paused in the blink's off phase.
void FormatReplaySpeed(const ReplayPanelState& state, const ReplayPanelTexts& texts, char* out,
                       uint32_t size);
// Fills the four controls of the card dialog (the bar's percent in its
// user value).
void ShowReplayPanel(_CTRL* cardDialog, const ReplayPanelState& state, const ReplayPanelTexts& texts);
