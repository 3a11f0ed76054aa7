// Per-player numbers for the trigger conditions, actions and the
// leaderboard: unit counts (whole map from a snapshot taken once a pass, or
// inside a location), losses, kills, resources, scores and opponents, for
// one player or a player group, and the leaderboard ranking.
#pragma once
#include "objects/CUnit.h"
#include "scenario/Triggers.h"

#include <array>
#include <cstdint>

constexpr uint32_t kTallyKinds = 28;
constexpr uint32_t kTallyPlayers = 12;
// Unit operands naming categories.
enum : uint16_t { kUnitAny = 229, kUnitMen = 230, kUnitBuildings = 231, kUnitFactories = 232 };
// Tally kinds.
enum : uint8_t {
    kTallyMenOwned = 0,
    kTallyMenCompleted = 1,
    kTallyMenLost = 3,
    kTallyMenKilled = 4,
    kTallyUnitScore = 5,
    kTallyKillScore = 6,
    kTallyBuildingsOwned = 7,
    kTallyBuildingsCompleted = 8,
    kTallyBuildingsLost = 10,
    kTallyBuildingsRazed = 11,
    kTallyBuildingScore = 12,
    kTallyRazingScore = 13,
    kTallyFactoriesOwned = 14,
    kTallyFactoriesCompleted = 15,
    kTallyFactoriesLost = 16,
    kTallyFactoriesRazed = 17,
    kTallyCustomScore = 27,
};

// The custom score of each player (set by the score action).
extern std::array<int32_t, kTallyPlayers> CustomScores;

// 0 stale, 1 whole map, 2 one location.
enum : uint8_t { kSnapshotStale = 0, kSnapshotWholeMap = 1, kSnapshotLocation = 2 };
extern uint8_t SnapshotState;
extern uint8_t SnapshotLocation;

// A live tally of a player (0..11); 0 for others.
int32_t LiveTally(uint8_t kind, uint32_t player);
// Adds to, or sets, a live tally (the score and death actions).
void SetLiveTally(uint8_t kind, uint32_t player, int32_t value);

// The members of a player code in their order (0..11 alone, 13 the
// trigger player, the groups 14..26; 12 and others name nobody); returns
// how many.
using GroupMemberList = std::array<uint8_t, kTallyPlayers>;
uint32_t GroupMembers(uint32_t code, GroupMemberList& out);
bool GroupHasMember(uint32_t code, uint32_t player);
// The sum over the members; stops when the running sum equals `limit`
// exactly (the unit kill and remove actions).
using GroupOperation = uint32_t (*)(uint32_t player, uint32_t limit, void* context);
uint32_t SumOverPlayerGroupUpTo(uint32_t code, uint32_t limit, GroupOperation operation, void* context);

void TakeTallySnapshot();
void CountUnitsInLocation(uint32_t locationIndex);
uint32_t GroupUnitCount(uint32_t code, uint16_t unitType, bool completedOnly);
uint32_t GroupDeaths(uint32_t code, uint16_t unitType);
uint32_t GroupKills(uint32_t code, uint16_t unitType);
uint32_t GroupResources(uint32_t code, uint8_t kind);
uint32_t GroupScore(uint32_t code, uint8_t kind);
uint32_t GroupOpponentCount(uint32_t code);
bool UnitOwnedByGroup(uint32_t code, const CUnit* unit);
// True when the type is the operand or the operand's category accepts it.
bool UnitMatchesOperand(uint16_t type, uint16_t operand);
// True when the location's elevation flags exclude the unit.
bool LocationExcludesUnit(uint16_t elevationFlags, const CUnit* unit);

// The leaderboard.
struct LeaderboardSetupRecord {
    uint8_t kind = 0;
    uint8_t location = 0;
    uint16_t parameter = 0;
    uint32_t goal = 0;
    uint32_t label = 0;
};
extern LeaderboardSetupRecord LeaderboardSetup;
extern uint32_t LeaderboardShowsComputers;
struct LeaderboardEntry {
    int32_t player = -1;
    uint32_t value = 0;
};
extern std::array<LeaderboardEntry, 8> LeaderboardEntries;
void LeaderboardRanking();
