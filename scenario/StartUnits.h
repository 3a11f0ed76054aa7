// The units every player begins a match with: by the game options nothing,
// four workers, or a main building with four workers (the Kril building also
// gets creep, two larvae and its overlord-like type 42). In team games the
// units are made per team at the team leader's home, with the races of the
// team's members.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kStartWorkers = 4;
constexpr uint32_t kMaxTeams = 4;
// The game type that splits the map's places into two teams by its option
// value; it counts as two teams.
constexpr uint8_t kTwoTeamGameType = 15;
constexpr uint32_t kTeamPositions = 8;

// What a race starts with; kNoUnitType (228) for a race without a table row.
struct StartUnitTypes {
    uint16_t mainBuilding;
    uint16_t worker;
};
StartUnitTypes StartUnitTypesOfRace(uint8_t race);

// The teams of a team game (filled by the team set-up of the match start):
// the slot of each team's leader (by team 1..4 at index 0..3) and the races
// of the members, team t's from position (t - 1) x teamSize.
struct TeamStartInfo {
    std::array<uint8_t, kMaxTeams> leaderSlots{8, 8, 8, 8};
    std::array<uint8_t, kTeamPositions> memberRaces{};
    uint8_t teamSize = 0; // positions per team: 4, 3 or 2
};

// The number of teams of a team game from the game options: 2 for the
// two-team game type (option byte 0 = 15), else option byte 16; 0 when that
// byte is not one of 2, 3, 4 (a damaged or hand-made template), so that it
// never indexes the team tables out of range.
uint32_t TeamCountOfOptions(const std::array<uint8_t, 32>& options);
// Positions per team for a team count (4, 3, 2), 0 for any other count.
uint8_t TeamSizeOfCount(uint32_t teams);
// The member position whose race the team's worker i takes: e + (i mod team
// size), or e + 1 when that would be position 8 or more. One rule for the
// start units and the team set-up.
uint32_t TeamWorkerPosition(uint32_t firstPosition, uint32_t worker, uint32_t teamSize);

// Free-for-all start units of the slots 7 down to 0 (computer or human).
void CreateStartUnits();
// Team start units; `teams` as the team set-up left it.
void CreateTeamStartUnits(const TeamStartInfo& teams);
// The race's main building at the player's home: units under it are killed
// first; a creep-spreading building lays its creep and gets two larvae.
void CreateInitialBuilding(uint8_t race, uint8_t player);
void CreateInitialType42(uint8_t player);
