// Victory, defeat and the game results: after every due logic step, also
// while a trigger paused the game, the victory test advances the trigger
// clocks, runs a trigger pass when one is due and turns the results the
// trigger actions posted into final results. A defeated player leaves the
// game; the local player, once it has a result, gets its end dialog. No
// victory rule is built in: game types bring theirs as trigger files.
#pragma once
#include "scenario/Triggers.h"

#include <array>
#include <cstdint>

// Game results per player.
enum : uint8_t {
    kGameResultNone = 0,
    kGameResultLeft = 1,
    kGameResultDefeated = 2,
    kGameResultVictorious = 3,
    kGameResultPosted = 4, // by a trigger with execution flag 0x02: a win without a dialog
    kGameResultShared = 5,
};
// Final results (once non-zero they stay for the match); kept with the match state.
extern std::array<uint8_t, 8> PlayerGameResults;
// Posted in the current trigger pass.
extern std::array<uint8_t, 8> PendingGameResults;
// Steps until the next end-of-game check.
extern uint16_t GameEndDelay;
constexpr uint16_t kGameEndInterval = 45;
// The local end dialog is open; the local player left through the menus.
extern bool EndDialogOpen;
extern bool LeftThroughMenus;

// The victory test of each due step, with the frame time in ms.
void CheckVictoryConditions(uint32_t frameTimeMs);
// Posted results into final results, after a pass in which a list ran.
void EvaluateGameResults();
// The housekeeping's drops and surrenders.
void MarkPlayerLeft(uint32_t player);
void MarkPlayerDefeated(uint32_t player);
void RemovePlayerFromGame(uint32_t player);
// 1 when the player (0..7) left the game by slot or by result.
uint32_t PlayerSlotIsOut(uint32_t player);
// Clears the end-of-game flags (result reported, left through the menus).
void ResetVictoryFlags();

// The result actions (ids 1, 2 and 56).
uint32_t ActVictory(TACTION& action);
uint32_t ActDefeat(TACTION& action);
uint32_t ActSetResultFive(TACTION& action);
