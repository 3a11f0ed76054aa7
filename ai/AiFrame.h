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
// Sets the frame counters to their start values.
void ResetAiFrameCounters();

// The computer player's steps of the match start, in their order: the
// players, guards and regions (their own steps once built), the script
// images with a fresh thread pool, the towns, the frame counters and the
// return slot. False with a message when a script image is refused.
bool InitAiForMatch(bool loadedGame, std::string& error);
// Puts AiFrame into the logic frame's hook table.
void InstallAiMatchHooks();
// What the match start calls: InitAiForMatch, the melee scripts of the
// computer slots for a new game, and the frame hook. False with a message
// when a script image is refused.
bool StartAiForMatch(bool loadedGame, bool expansion, std::string& error);
