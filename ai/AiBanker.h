// The banker: each computer player's record with its budget for the turn,
// the heap of spend requests the towns, guards and captain push and the
// producers take, the attack list, eight script lists of unit types, the
// per-type limits, the tracked unit, the area, flags and timers.
#pragma once
#include "objects/UnitTypes.h"

#include <array>
#include <cstdint>

struct CUnit;

constexpr uint32_t kAiPlayerCount = 8;
// AiPlayer flags.
constexpr uint16_t kAiPlayerActive = 0x0002; // the player has made a town
constexpr uint16_t kAiPlayerBudgetRefreshed = 0x0001;
constexpr uint16_t kAiPlayerSwitch4 = 0x0004;
constexpr uint16_t kAiPlayerNoTransports = 0x0008;
constexpr uint16_t kAiPlayerSwitch10 = 0x0010;
constexpr uint16_t kAiPlayerScriptedMission = 0x0020;
constexpr uint16_t kAiPlayerProducerAsked = 0x0040;
constexpr uint16_t kAiPlayerFlag80 = 0x0080;
constexpr uint16_t kAiPlayerAttackPrepared = 0x0100;
constexpr uint16_t kAiPlayerStrongest = 0x0200;
constexpr uint16_t kAiPlayerBuildListDone = 0x0400;
constexpr uint16_t kAiPlayerWavesAllowed = 0x0800;
// The unit type a computer player tracks (one unit of it).
constexpr uint16_t kAiTrackedUnitType = 34;
// A unit-type limit of 255: none of the type allowed.
constexpr uint8_t kAiNoneAllowed = 255;

constexpr uint32_t kAiRequestSlots = 63;
constexpr uint32_t kAiAttackListSlots = 64;
constexpr uint32_t kAiScriptLists = 8;
constexpr uint32_t kAiScriptListSlots = 20;

// Request kinds: unit types (1 towns, 2 guards, 3 and 7 the captain's units,
// 4 workers, 8), 5 an upgrade, 6 a tech.
constexpr uint8_t kAiRequestTown = 1;
constexpr uint8_t kAiRequestGuard = 2;
constexpr uint8_t kAiRequestUnit = 3;
constexpr uint8_t kAiRequestWorker = 4;
constexpr uint8_t kAiRequestUpgrade = 5;
constexpr uint8_t kAiRequestTech = 6;
constexpr uint8_t kAiRequestFlag2Unit = 7;
constexpr uint8_t kAiRequestKind8 = 8;
// An attack-list entry taken by a unit that joined the attack.
constexpr uint16_t kAiAttackEntryTaken = 229;
constexpr uint32_t kAiAttackListUsable = 63;

// A spend request: the requesting record is a town, a guard or a region.
struct AiRequest {
    uint8_t priority = 0;
    uint8_t kind = 0;
    uint16_t type = 0;
    void* value = nullptr;
};

// The fields in the order of the saved record (1,256 bytes).
struct AiPlayer {
    uint32_t firstBudget = 0, secondBudget = 0, supplyBudget = 0;
    uint32_t firstAvailable = 0, secondAvailable = 0, supplyAvailable = 0;
    std::array<AiRequest, kAiRequestSlots> requests{};
    uint8_t requestCount = 0;
    uint8_t timer1 = 0;
    uint8_t delayMinutes = 0;
    uint8_t meleeWaveCounter = 0;
    uint32_t timeMark = 0;
    uint16_t flags = 0;
    uint16_t expansionScript = 0;
    uint16_t wantedStrengthCap = 0;
    uint16_t stagingRegion = 0;
    uint16_t wantedTypePlusOne = 0;
    uint8_t defaultRegionDefence = 0;
    uint8_t requestPriorityBonus = 0;
    uint32_t requestBlockTime = 0;
    uint32_t attackTime = 0;
    std::array<uint8_t, 3> timers{}; // timers 2, 3 and 4
    uint8_t level = 0;
    std::array<uint16_t, kAiAttackListSlots> attackList{};
    std::array<std::array<uint16_t, kAiScriptListSlots>, kAiScriptLists> lists{};
    // Per unit type: 0 no limit, 255 none allowed, else the most units.
    std::array<uint8_t, kUnitTypeCount> unitTypeLimits{};
    CUnit* trackedUnit = nullptr;
    int32_t areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;
};

extern std::array<AiPlayer, kAiPlayerCount> AiPlayers;
// The AI level setting, 1 for every match.
extern uint32_t AiLevelSetting;

// Match start: every record cleared, its level 1, the AI level setting 1.
void InitAiPlayers();
// The computer player's type-34 unit becomes its tracked unit when it has none.
void AiTrackUnitWhenNone(CUnit* unit);
// A tracked unit that goes is replaced by the first other type-34 unit of its
// player's list, or none.
void AiForgetTrackedUnit(CUnit* unit);
// Whether the player may have no more units of the type.
bool AiTypeLimitReached(uint8_t player, uint16_t type);
bool AiIsTrackedUnit(const CUnit* unit);

// The budget at the player's turn: flag 0x0001 set, the budget 0, the heap
// empty, the resources less what the towns' builders will pay as available,
// the priority bonus 9 and the free supply of the race's worker.
void RefreshAiBudget(uint8_t player);
// The race's worker type, and its special type that scripts may always ask for.
uint16_t AiRaceWorkerType(uint8_t race);
uint16_t AiRaceSpecialType(uint8_t race);

// A request's price: an upgrade at the player's next level, a tech's two
// prices, or the unit type's price with its supply.
struct AiCost {
    int32_t first = 0, second = 0, supply = 0;
};
AiCost AiRequestCost(uint8_t kind, uint8_t player, uint16_t type);
void AiAddRequestCost(uint16_t type, uint8_t player, uint8_t kind);
// Pushes onto the player's heap (a max-heap on priority; equal priorities
// keep their push order). Kinds 1, 2, 4 and 8 respect the type limits. A
// full heap takes the new entry at its last index, losing the one there.
void PushAiRequest(uint16_t type, uint8_t player, uint8_t kind, uint8_t priority, void* value);
// Callers pop only a non-empty heap.
void PopAiRequest(uint8_t player);
// The top request's kind, 0 when the heap is empty.
uint8_t AiTopRequestType(uint8_t player);
const AiRequest* AiTopRequest(uint8_t player);
// The top request's price off the budget (not below 0), and with
// `alsoAvailable` off the available values too (which may go below 0).
void AiChargeTopRequest(uint8_t player, bool alsoAvailable);
// The captain's request for a unit; returns the type. Held back (nothing
// pushed) within 30 seconds of an attack on the player's buildings, unless
// the type is the race's special type or the priority is 140.
uint16_t AiRequestUnit(uint8_t player, uint8_t priority, uint16_t type, void* value);
// The units a merged or morphed type is made from, each asked for at
// priority - 1.
void AiRequestSpecial(uint16_t type, uint8_t player, void* value, uint8_t priority);
// A producer's request; nothing when `allow` is 0 and the player is the
// strongest (flag 0x0200).
void AiRequestProducer(uint8_t allow, uint8_t player, uint8_t priority, uint16_t type, void* value,
                       bool keepRefreshed);
// A lost guard's new unit (kind 2, priority 50); false when held back.
struct AiGuard;
bool AiRequestGuardUnit(AiGuard& guard, uint8_t player);

// Whether the player's resources and the record's available values pay
// for it; each sets the player's pending cost first.
bool AiCanAffordTech(uint8_t player, uint8_t tech);
bool AiCanAffordUpgrade(uint8_t player, uint8_t upgrade);
bool AiCanAffordUnit(uint16_t type, uint8_t player);

// Percentages of the workers for the second and the first resource.
struct AiShares {
    uint32_t second = 0, first = 0;
};
AiShares AiHarvestShares(uint8_t player);

// The attack list: n entries of the type after the first empty one; the
// first entry of the type taken by a unit; repeated by the enemy's strength
// `s` (at most three copies); cleared with the staging region and time.
void AiAttackListAdd(uint32_t n, uint8_t player, uint16_t type);
void AiAttackListTake(uint16_t type, uint8_t player);
void AiAttackListRepeat(uint32_t strength, uint8_t player);
void AiAttackListClear(uint8_t player);
// The region the prepared attack aims at (the attack's own issue sets it).
extern std::array<uint16_t, kAiPlayerCount> AiAttackTargetRegion;
// The enemy strength the attack list repeat measures: the sum over the
// owner's units of the larger damage rate (the strength table's).
uint32_t AiPlayerDamageRateSum(uint8_t owner);

// A script list: n entries of the type after its first empty one.
void AddToAiList(uint8_t player, uint32_t list, uint32_t n, uint16_t type);
// Clears list `pair` and list `pair` + 4.
void ClearAiLists(uint8_t player, uint32_t pair);

bool AiExtraHarvest(const CUnit* unit);
void AiResourceBoost(uint8_t player);
struct AiArea;
void SetAiPlayerArea(const AiArea& area, uint8_t player);
void AiLowerCountdown(uint8_t player);
bool AiDelayPassed(uint8_t player);
bool AiAttackTimeOver(uint8_t player);
void AiSetFlag80(uint8_t player, uint8_t b);
// The four turn timers that are not 0 lowered by one.
void LowerAiPlayerTimers(uint8_t player);
