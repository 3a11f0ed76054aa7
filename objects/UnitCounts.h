// Per-player unit counts, supply and the two resources: every unit that
// exists, is finished, is produced, dies or is killed is counted per player,
// per unit type, per count class and as supply of its race. The supply limit
// gates training; the cost checks gate training, building and upgrading, and
// keep the checked price for the payment that follows.
#pragma once
#include "objects/CUnit.h"
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>
#include <span>

constexpr uint32_t kSupplyRaces = 3;
// The race number of a type of no race in the supply messages.
constexpr uint8_t kNoSupplyRace = 4;
constexpr int32_t kDefaultSupplyMax = 400;

// Bits of UnitTypeGroupFlags that name the count classes.
enum : uint8_t {
    kCountClassA = 0x8,
    kCountClassB = 0x10,
    kCountClassC = 0x20,
};

using PlayerValues = std::array<int32_t, kPlayerCount>;
using TypePlayerValues = std::array<PlayerValues, kUnitTypeCount>;

struct SupplyRecord {
    PlayerValues provided{};
    PlayerValues used{};
    PlayerValues maximum{};
};
extern std::array<SupplyRecord, kSupplyRaces> SupplyTable;

// One count class: classes A and B keep all seven rows, class C no
// produced count and no scores.
struct ClassCounts {
    PlayerValues existing{};
    PlayerValues completed{};
    PlayerValues produced{};
    PlayerValues lost{};
    PlayerValues killed{};
    PlayerValues buildScore{};
    PlayerValues killScore{};
};
extern ClassCounts ClassACounts;
extern ClassCounts ClassBCounts;
extern ClassCounts ClassCCounts;

// Per type and player: owned (existing), completed, killed by, lost by.
extern TypePlayerValues OwnedUnitCounts;
extern TypePlayerValues CompletedUnitCounts;
extern TypePlayerValues KilledUnitCounts;
extern TypePlayerValues LostUnitCounts;

// The two resources, and what each player delivered in the match.
extern PlayerValues PlayerMinerals;
extern PlayerValues PlayerGas;
extern PlayerValues GatheredMinerals;
extern PlayerValues GatheredGas;

// The price of each player's last cost check, for SpendPendingCost.
struct PendingPrice {
    int32_t supply = 0;
    int32_t gas = 0;
    int32_t minerals = 0;
};
extern std::array<PendingPrice, kPlayerCount> PendingCost;

// stat_txt strings and sounds of the cost and supply messages.
enum : uint16_t {
    kTextSupplyShortFirst = 844, // + race: build more supply
    kTextSupplyMaxFirst = 847,   // + race: the supply maximum is reached
    kTextNotEnoughMinerals = 850,
    kTextNotEnoughGas = 851,
    kSoundSupplyMaxFirst = 1,
    kSoundSupplyShortFirst = 153,
    kSoundNotEnoughMineralsFirst = 147,
    kSoundNotEnoughGasFirst = 150,
};

// Adds with saturation at the i32 limits.
int32_t SaturatingAdd(int32_t a, int64_t b);

// Match setup: every counter 0, every supply maximum 400 (a team game then
// sets its maxima by team with SetTeamSupplyMaxima).
void ResetUnitCounts();
// A team game's supply maxima: every maximum 0, then for each team with a
// leader (not kNoSupplyLeader) the leader's maximum of each race is 400
// times the team's players of that race, 400 when it has none.
constexpr uint8_t kNoSupplyLeader = 255;
struct TeamSupply {
    uint8_t leader = kNoSupplyLeader;
    std::array<uint8_t, kSupplyRaces> playersOfRace{};
};
void SetTeamSupplyMaxima(std::span<const TeamSupply> teams);
// Existence, supply used and owned count; delta is +1 or -1.
void AdjustUnitCounts(CUnit* unit, int32_t delta);
// Finishing: supply provided, completed count; with credit also the
// produced counts and the build score.
void AdjustCompletedCounts(int32_t delta, CUnit* unit, bool credit);
// A death: the owner's losses, and the killer's kills when the killer is
// another player 0..7 still in the game (kNoKiller: nobody's).
constexpr uint8_t kNoKiller = 0xFF;
void CountUnitDeath(uint8_t killer, const CUnit* unit);

// The race of a type for supply: 0, 1, 2, or kNoSupplyRace.
uint8_t SupplyRaceOfType(uint16_t type);
int32_t GetSupplyUsed(uint8_t race, uint8_t player);
int32_t GetSupplyAvailable(uint8_t player, uint8_t race);
int32_t GetSupplyMaxForType(uint16_t type, uint8_t player);
int32_t GetSupplyFree(uint8_t player, uint16_t type);

bool CheckSupplyForUnit(uint8_t player, uint16_t type, bool showMessage);
bool CheckUnitTypeCost(uint16_t type, uint8_t player, bool showMessage, bool checkSupply);
bool CheckResources(bool showMessage, uint8_t player);
void SpendPendingCost(uint8_t player);

struct UnitCost {
    int32_t minerals = 0;
    int32_t gas = 0;
    int32_t supply = 0;
};
UnitCost GetUnitTypeCost(uint16_t type);
void RefundUnitCost(uint8_t player, uint16_t type);
// Three quarters, rounded down.
void RefundUnitCostPartly(uint16_t type, uint8_t player);

// Shows a stat_txt string with a sound to the player when it is the local
// player (through the sound hooks; nothing when sound is not installed).
void PlayLocalSoundAndText(uint8_t player, uint16_t stringId, uint32_t soundId);

// Makes unit creation, completion and removal count through this module
// (the unit services' count entries); completions are credited as produced.
void InstallUnitCounting();

// The game type's starting resources: with option byte 9 set to 1 every
// player's minerals (and gathered minerals) become the u32 at offset 23,
// clamped to the i32 range; otherwise all four tallies are 0. Gas is 0.
constexpr uint32_t kGameOptionBytes = 32;
void SetStartingResources(const std::array<uint8_t, kGameOptionBytes>& options);
