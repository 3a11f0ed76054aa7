// The computer player's entry from the logic frame, its frame counters and
// its steps of the match start.
#pragma once
#include <cstdint>
#include <string>

// Frame counters; set at every match start (also for a loaded game), not saved.
struct AiFrameCounters {
    uint32_t playerCountdown = 60;
    uint32_t markCountdown = 15;
    uint32_t markCycle = 6;
    uint32_t markResetRequest = 0;
};
extern AiFrameCounters AiCounters;
// The player whose turn came last, 0..7 (advanced before each turn).
extern uint8_t AiCurrentPlayer;

// Seconds of game time after which the player turns come every 38th frame.
constexpr uint32_t kAiLateGameSeconds = 4500;
constexpr uint32_t kAiMarkPeriod = 300;
constexpr uint32_t kAiMarkCycle = 6;

// Once per logic frame, after the creep step and before the units' update.
void AiFrame();
// The next computer player's turn.
void AiPlayerStep();
// Sets the frame counters and the current player to their start values.
void ResetAiFrameCounters();

// The computer player's steps of the match start. First, before the match's
// tables load: the players, guards and regions, the script images with a
// fresh thread pool, the towns, the frame counters and the return slot;
// false with a message when a script image is refused.
bool InitAiForMatch(bool loadedGame, std::string& error);
// Then, once the simulation's tables are set: the AI's hooks in them and
// the strength table.
void InstallAiForMatch();
// Last, with the start units standing: for a new game the regions cut to
// the map, the base locations and the melee scripts of the computer slots.
void StartAiForMatch(bool loadedGame, bool expansion);
// Puts the frame and the three match-start steps into the match's hooks
// (at program start-up).
void InstallAiMatchHooks();
