// Pause and resume: the players' pause (commands and dialogs) and, in a
// single-player game, a trigger's. While paused the logic step simulates
// nothing; the victory test still runs when a trigger paused the game, so
// that its trigger can go on and resume it.
#pragma once
#include "scenario/Triggers.h"

#include <cstdint>

extern uint32_t GamePaused;
extern uint8_t TriggerPause;
// When the pause began (tick count in ms).
extern uint32_t PauseTick;

// What the pause reaches above the simulation: the tick count, the game
// clock's base seconds (corrected by the paused time) and the replay's own pause.
struct PauseHooks {
    uint32_t (*tickCount)() = nullptr;
    void (*takeOffGameSeconds)(uint32_t seconds) = nullptr;
    bool (*isReplayPaused)() = nullptr;
    void (*setReplayPaused)(bool paused) = nullptr;
    void (*endSelectionDrag)() = nullptr;
    void (*installPauseInput)(bool paused) = nullptr; // the trigger pause's keys and accelerators
};
PauseHooks SetPauseHooks(const PauseHooks& hooks);
const PauseHooks& PauseHooksInUse();

void PauseGame();
// 0 when not paused. With `correctClock` the whole seconds paused come off
// the game clock.
uint32_t ResumeGame(bool correctClock);
bool IsGamePaused();
bool IsGamePausedLocally();

// Trigger actions 5 and 6.
uint32_t ActPauseGame(TACTION& action);
uint32_t ActUnpauseGame(TACTION& action);
