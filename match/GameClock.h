// The game clock (real seconds played, paused time taken off when play
// resumes, seconds carried over from a saved game) and the handling of
// players whose turns stop arriving: the time-out wait with its countdown and
// list of late players, and the rule that drops them, or makes the local
// machine leave when the late players are the majority.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

extern bool GameClockRunning;
extern uint32_t GameClockStart;
extern uint32_t GameClockStop;
extern uint32_t GameSecondsBase;
extern uint32_t LastTimeoutEnd;
extern uint32_t TimeoutSeconds;
extern bool TimeoutDialogClosed;
// 1: the late players were as many as the others; 2: more (the local machine left).
extern uint8_t DropOutcome;
// Set while the time-out wait runs its own message loop: the game screen's
// keys then serve only the sound toggles.
extern uint8_t NetWaitActive;

void StartGameTimer();
void StopGameTimer();
uint32_t ElapsedGameSeconds();
// Takes the whole seconds of a pause off the clock (resuming a paused game).
void TakePausedTimeOff(uint32_t pausedMs);

// The countdown a new time-out dialog starts from: 45 after more than two
// minutes without a stall, else where the last one stood less 2 (0 from 0 or 1).
uint32_t NextTimeoutCountdown(uint32_t now);
// One second of the countdown; true when it reached 0 (the drop button is enabled).
bool TimeoutCountdownStep();
// The human slots whose network player is in the game without its turn, in
// slot order, then shuffled with the session seed.
std::vector<uint8_t> LatePlayers();
// Permutes the list with the runtime generator seeded from SessionSeed.
std::vector<uint8_t> ShufflePlayerList(const std::vector<uint8_t>& list);

// Waits, with the time-out dialog open, until turns arrive or the dialog is
// closed (the network step calls it after 2.5 s without a complete turn).
void NetTimeoutWait();
// Drops the late players (in the game, not heard from), or leaves the game
// when they outnumber the others.
void DropTimedOutPlayers();

// The time-out dialog of the game screen. Unset entries do nothing.
struct TimeoutDialogHooks {
    void (*open)(uint32_t seconds, const std::vector<uint8_t>& latePlayers) = nullptr;
    void (*showCountdown)(uint32_t seconds, bool dropEnabled) = nullptr;
    void (*showLatePlayers)(const std::vector<uint8_t>& latePlayers) = nullptr;
    void (*close)() = nullptr;
};
TimeoutDialogHooks SetTimeoutDialogHooks(const TimeoutDialogHooks& hooks);

// Fills the match hooks' time-out wait and drop entries (match start).
void InstallGameClock();
