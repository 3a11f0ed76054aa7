// Each computer player's record: here the parts the frame, the unit hooks
// and the interpreter use so far (flags, level, unit-type limits, the
// tracked unit and the area). The budget and the request heap join it with
// the banker's own steps.
#pragma once
#include "objects/UnitTypes.h"

#include <array>
#include <cstdint>

struct CUnit;

constexpr uint32_t kAiPlayerCount = 8;
// AiPlayer flags.
constexpr uint16_t kAiPlayerActive = 0x0002; // the player has made a town
constexpr uint16_t kAiPlayerScriptedMission = 0x0020;
// The unit type a computer player tracks (one unit of it).
constexpr uint16_t kAiTrackedUnitType = 34;
// A unit-type limit of 255: none of the type allowed.
constexpr uint8_t kAiNoneAllowed = 255;

constexpr uint32_t kAiRequestSlots = 63;
constexpr uint32_t kAiAttackListSlots = 64;
constexpr uint32_t kAiScriptLists = 8;
constexpr uint32_t kAiScriptListSlots = 20;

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
