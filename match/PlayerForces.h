// Forces and teams: the force queries, and the arrangement of a team game's
// slots at the match start, which puts each force's leader into one start
// position and lets every human of a force command the leader's units.
#pragma once
#include "scenario/ActivePlayers.h"
#include "scenario/ScenarioSections.h"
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
// How many of team t's (0..3) positions hold the race; 0 for a team or a
// team size the tables do not have.
uint32_t TeamRaceCount(uint32_t team, uint8_t race);

// Force flags of the map (MapForceFlags): allied, allied victory, shared vision.
enum : uint8_t { kForceAllied = 0x02, kForceAlliedVictory = 0x04, kForceSharedVision = 0x08 };
// Every pair of human slots of force 1..4 gets `value` (0 enemy, 1 allied,
// 2 allied victory) in the alliance table; a player's entry for itself is
// set but never cleared. Other forces: nothing.
void SetForceAlliance(uint8_t force, uint8_t value);
// Every human slot of force 1..4 shares (or stops sharing) its vision with
// the force's other humans.
void SetForceSharedVision(uint8_t force, bool on);
// At the start of a new game on the map's own settings, the force flags
// become alliances and shared vision among each force's humans.
void ApplyForceAlliances();

// ---- The lobby's force queries and the force names ----

// The force names of the map being set up: the scenario's string or, for
// index 0, network string 22 + force; at most 29 characters. Filled when a
// map is read (index past the string table: empty).
constexpr uint32_t kForceNameBytes = 30;
extern std::array<std::array<char, kForceNameBytes>, kForceCount> ForceNames;
void LoadForceNames();
// The first open slot of the force found from the slot after `slot` on,
// cyclically over 0..7 (the slot itself last); 8 for none.
uint8_t NextOpenSlotInForce(uint8_t slot, uint8_t force);
// Whether a slot 0..7 of the force is a lobby computer.
bool ForceHasLobbyComputer(uint8_t force);
// The human slots (0..7) of the force.
uint32_t CountForceHumans(uint8_t force);
// The team a joining player is put into in a team game: among the game's
// teams the one with the most open slots; on a tie the one with fewer
// humans, else the earlier; 0 when no team has an open slot.
uint8_t ChooseForceForJoin();
// The force 1..4 with the most open slots (the lower on a tie); 0 when no
// slot is open.
uint8_t LargestOpenForce();
// Where a joining player goes in a game on the map's forces: the first open
// slot of the largest open force; 8 when it has none, -1 when no force has
// an open slot.
int32_t PickOpenSlotByForce();
// Whether the player of slot a may move to slot b's team: in a team game,
// outside lobby state 4, the only player of a team may not leave it.
bool TeamChangeAllowed(uint8_t a, uint8_t b);
