// The players still in a match, in the order the triggers, the tallies and
// the victory test walk them: players 0..7, or in a team game the four team
// leaders' slots. A player whose slot left the game (types 10 and 11) or
// whose game result is "left" or "defeated" is no longer yielded.
#pragma once
#include "scenario/StartUnits.h"

#include <array>
#include <cstdint>

// The slot given to the leader of force 1..4 (index 0..3); kNoTeamLeader
// for none. Kept with the match state; the team set-up fills it.
constexpr uint8_t kNoTeamLeader = 255;
extern std::array<uint8_t, kMaxTeams> TeamLeaderSlots;

constexpr uint32_t kNoActivePlayer = 8;
constexpr int32_t kActivePlayersStart = -1;

// A multiplayer game whose game options name a team mode (option byte 16).
bool TeamModeGame();
// Steps `iterator` (start with kActivePlayersStart) to the next player still
// in the game and returns it; kNoActivePlayer at the end.
uint32_t NextActivePlayer(int32_t& iterator);
// True when NextActivePlayer would yield the player.
bool IsActivePlayer(uint32_t player);
// The slot types of players taking part in a match: 1, 2, 3, 4 and 7.
bool SlotTypeInMatch(uint8_t type);
