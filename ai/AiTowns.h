// The towns' records: the pools of towns (100), worker records (1000) and
// building records (1000), and each player's list of towns. How towns are
// made, joined and left comes with the towns' own steps; here are the
// records, their reset at match start and what the saved form needs.
#pragma once
#include "ai/AiPools.h"

#include <array>
#include <cstdint>

struct CUnit;

constexpr uint32_t kAiTownCount = 100;
constexpr uint32_t kAiWorkerCount = 1000;
constexpr uint32_t kAiBuildingCount = 1000;
constexpr uint32_t kAiTownBuildEntries = 100;
constexpr uint32_t kAiBuildingSlots = 5;
// Slot kinds of a building record: what the slot's target is.
enum : uint8_t { kAiSlotNone = 0, kAiSlotRegion = 1, kAiSlotGuard = 2, kAiSlotTown = 3 };

struct AiTown;

struct AiWorker : AiUnitRecord {
    uint8_t job = 0;
    uint8_t stalls = 0;
    uint8_t skip = 0;
    uint32_t lastActive = 0;
    CUnit* unit = nullptr;
    AiTown* town = nullptr;
};

struct AiBuilding : AiUnitRecord {
    std::array<uint8_t, kAiBuildingSlots> slotKinds{};
    std::array<uint8_t, 2> reserved{};
    CUnit* unit = nullptr;
    AiTown* town = nullptr;
    // By slot kind: an AiRegion, an AiGuard or an AiTown (kind 0: a raw value).
    std::array<void*, kAiBuildingSlots> slotTargets{};
};

struct AiTown : AiLinks {
    AiLinks* firstWorker = nullptr;
    AiLinks* firstBuilding = nullptr;
    uint8_t player = 0;
    uint8_t hasBuildings = 0;
    uint8_t workers = 0;
    uint8_t wantedWorkers = 0;
    uint8_t baseLocation = 0;
    uint8_t refresh = 0;
    uint8_t attacked = 0;
    uint8_t reserved = 0;
    int16_t x = 0, y = 0;
    CUnit* hall = nullptr;
    CUnit* repairer = nullptr;
    CUnit* mineralField = nullptr;
    std::array<CUnit*, 3> gasSlots{};
    std::array<uint32_t, kAiTownBuildEntries> buildList{};
};

extern AiPool<AiTown, kAiTownCount> AiTowns;
extern AiPool<AiWorker, kAiWorkerCount> AiWorkers;
extern AiPool<AiBuilding, kAiBuildingCount> AiBuildings;
// Per player its first town (a new town is linked first).
extern std::array<AiLinks*, 8> AiTownLists;
// Where the towns' review goes on from.
extern uint32_t AiTownReviewCursor;

// Match start: the three pools reset, every player's list empty, the review cursor 0.
void InitAiTowns();

// Race-dependent unit types of a player (by its slot's race; a race other
// than 0 or 1 counts as 2).
uint16_t RaceWorkerType(uint8_t player);
uint16_t RaceTownHallType(uint8_t player);
uint16_t RaceExtractorType(uint8_t player);
uint16_t RaceSupplyType(uint8_t player);

// The first town of the player's list (the newest), and a town's next one.
AiTown* FirstAiTown(uint8_t player);
AiTown* NextAiTown(const AiTown* town);
uint32_t CountTowns(uint8_t player);
// A script thread's town reference: the town's pool index + 1, 0 for none.
uint32_t AiTownRef(const AiTown* town);
AiTown* AiTownFromRef(uint32_t ref);
// The town of a unit's worker or building record; null for none.
AiTown* TownOfUnit(const CUnit* unit);

// A town record first in the player's list at (x, y), every field cleared;
// null when the pool is empty.
AiTown* NewAiTown(uint8_t player, int16_t x, int16_t y);
// Script opcode 3: a town of every completed, ordered unit of the player
// that has no AI record yet; null when the player owns no unit or the pool
// is empty.
AiTown* CreateAiTown(uint8_t player, int32_t x, int32_t y, uint8_t baseLocation);
struct AiArea;
// Script opcode 4: a town of the player's units in the area; null for none.
AiTown* CreateAiTownInArea(uint8_t player, const AiArea& area, uint8_t baseLocation);
// Merges the town into its player's nearest other town, or frees it when
// it is empty; nothing while it still holds a building other than type 42.
void DeleteAiTown(AiTown& town);
bool MergeAiTownIntoNearest(AiTown& town);

// Membership: a worker gets a worker record, a building (and types 35, 36,
// 42) a building record; other units are not added.
void AddUnitToTown(CUnit* unit, AiTown& town);
// The unit leaves its town; with keepTown 0 an emptied town is deleted.
// True when the unit had a town record.
bool RemoveUnitFromTown(CUnit* unit, bool keepTown);
// A building that turned back into a worker joins its town again.
void ReAddUnitToTown(CUnit* unit);
// A new unit (or the maker itself after a change of type) joins the maker's town.
void AddUnitToMakersTown(CUnit* unit, CUnit* maker);
void AddWorkerToMakersTown(CUnit* unit, CUnit* maker);
// A unit that changed type gives its own worker or building record back
// and its town forgets it; returns that town (null for none).
AiTown* DropOwnRecord(CUnit* unit);
// A resource that goes: every town forgets it and towns with a base location refresh.
void TownForgetResource(const CUnit* unit);

// Build list entries: kind 0 unit, 1 upgrade, 2 tech.
enum : uint8_t { kTownEntryUnit = 0, kTownEntryUpgrade = 1, kTownEntryTech = 2 };
struct TownBuildEntry {
    bool countAll = false;
    uint8_t kind = 0;
    uint8_t count = 0;
    uint8_t priority = 0;
    uint16_t id = 0;
};
TownBuildEntry DecodeTownEntry(uint32_t raw);
void AddTownRequest(AiTown& town, uint8_t kind, uint32_t count, uint16_t id, uint8_t priority, bool countAll);
void AddTownRequestChecked(uint32_t count, bool countAll, uint16_t unitType, AiTown& town, uint8_t priority);

// Gas slots: 0 none, 1 a free geyser, 2 an extractor without gas, 3 one with gas.
uint8_t TownGasSlotState(const CUnit* unit, uint8_t player);
// The n-th (from 1) gas slot in the state; null when there is none.
CUnit* FindTownGasSlot(const AiTown& town, uint8_t state, uint32_t n);
// 0 the town, 1 its mineral field, 2 its first live (else empty) extractor.
bool TownSpotPosition(uint32_t what, const AiTown& town, int32_t& x, int32_t& y);
// The town's units of the type (and its later forms); without
// `completedOnly` also those its members are making.
uint32_t CountTownUnits(const AiTown& town, uint16_t type, bool completedOnly);
uint32_t CountPlayerTownUnits(uint8_t player, uint16_t type);

// A resource's computer-player bytes (in the resource's type data): its
// base location and whether a computer player's worker was sent to it.
uint8_t ResourceBaseLocation(const CUnit* resource);
void SetResourceBaseLocation(CUnit* resource, uint8_t index);
uint8_t ResourceClaim(const CUnit* resource);
void SetResourceClaim(CUnit* resource, uint8_t value);

// The race of the owner of the enemy unit nearest to the centre of the
// region at the point; kNoEnemyRace (the first race's jump) when none.
constexpr uint8_t kNoEnemyRace = 1;
uint8_t TownEnemyRace(uint8_t player, int32_t x, int32_t y);
// The tiles of the regions around the point, counted breadth first from
// its region (regions count again each time the walk meets them); the
// limit as soon as the sum reaches it.
uint32_t TownAreaTiles(int32_t x, int32_t y, uint32_t limit);
// Whether a placed unit of a player the player is not allied with can reach the point.
bool EnemyCanReachPoint(int32_t x, int32_t y, uint8_t player);
