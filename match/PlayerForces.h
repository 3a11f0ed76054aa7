// Forces and teams: the force queries, and the arrangement of a team game's
// slots at the match start, which puts each force's leader into one start
// position and lets every human of a force command the leader's units.
#pragma once
#include "scenario/ActivePlayers.h"
#include "scenario/StartUnits.h"

#include <array>
#include <cstdint>

// TeamLeaderSlots (scenario/ActivePlayers.h): the slot given to the leader
// of each force.
// The race of each team position: the lobby slots, team t's from
// (t - 1) x team size. Kept with the match state.
extern std::array<uint8_t, kTeamPositions> TeamMemberRaces;

// A multiplayer game whose game options name a team mode.
bool IsTeamGame();
// Positions per team of the team mode (4, 3 or 2); any other mode ends the
// session through the fatal network error path (message 93) and gives 0.
uint8_t TeamSize();
// Among the force's computer and human slots (0..7) the one of the lowest
// network player id, the lower slot on equal ids; kNoTeamLeader for none.
uint8_t ForceLeader(uint8_t force);
// The team game's arrangement at the match start: every force's leader
// takes a start position (the first one left with fixed positions, else
// one drawn with the game random generator), the other members move to the
// first slots left, each network player commands its force's leader.
void AssignForces();
// The teams as the arrangement left them, for the team start units.
TeamStartInfo MatchTeams();
