// Trigger records as the scenario's TRIG and MBRF sections and saved games
// store them, and the per-player trigger lists they are copied into. The
// runner, conditions and actions read these lists.
#pragma once
#include "kavel/core/KByteStream.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t kTriggerBytes = 2400;
constexpr uint32_t kConditionsPerTrigger = 16;
constexpr uint32_t kActionsPerTrigger = 64;
constexpr uint32_t kTriggerPlayerCodes = 27;
constexpr uint32_t kTriggerListCount = 8;

struct TCONDITION {
    uint32_t location = 0; // 1-based, 0 = none
    uint32_t player = 0;   // player code
    uint32_t amount = 0;
    uint16_t unitType = 0;
    uint8_t comparison = 0;
    uint8_t id = 0; // 0 ends the list
    uint8_t kind = 0;
    uint8_t flags = 0;
    uint16_t unused = 0;
};

struct TACTION {
    uint32_t location = 0;
    uint32_t text = 0;  // scenario string id
    uint32_t sound = 0; // scenario string id of a sound file in the map
    uint32_t time = 0;
    uint32_t player = 0;
    uint32_t operand = 0;
    uint16_t unitType = 0;
    uint8_t id = 0; // 0 ends the list
    uint8_t modifier = 0;
    uint8_t flags = 0;
    std::array<uint8_t, 3> unused{};
};

struct TRIGGER {
    std::array<TCONDITION, kConditionsPerTrigger> conditions{};
    std::array<TACTION, kActionsPerTrigger> actions{};
    uint32_t executionFlags = 0;
    std::array<uint8_t, kTriggerPlayerCodes> players{}; // nonzero: runs for that code
    uint8_t currentAction = 0;
};

// Player codes that name groups of players.
enum : uint8_t { kPlayerCodeAll = 17, kPlayerCodeForce1 = 18, kPlayerCodeForce4 = 21 };

// One trigger list per player 0..7, in scenario order.
extern std::array<std::vector<TRIGGER>, kTriggerListCount> TriggerLists;
// The map's briefing triggers (MBRF), in file order.
extern std::vector<TRIGGER> BriefingTriggers;

// Reads one 2400-byte record field by field.
bool ReadTriggerRecord(KByteReader& reader, TRIGGER& out);
// Writes one record in the same layout.
bool WriteTriggerRecord(KByteWriter& writer, const TRIGGER& trigger);
// Copies the trigger into the list of every active player it runs for (its
// own code, "all players" and its force); returns 1.
uint32_t LoadTriggers(const TRIGGER& trigger);
// Keeps a briefing trigger; returns 1.
uint32_t AddBriefingTrigger(const TRIGGER& trigger);
// Empties the trigger lists and the briefing triggers.
void ClearTriggerLists();

// The trigger clocks that count game time: `ElapsedGameTime` in game
// seconds, counted up once every 16 logic steps by `SecondTicker` (15 down
// to 0). Saved games store them with the rest of the trigger state.
extern uint32_t ElapsedGameTime;
extern uint16_t SecondTicker;
constexpr uint16_t kSecondTickerStart = 15;
// The match start's part of the trigger-state reset: a new match starts its
// game time at 0, every match restarts the ticker.
void ResetTriggerClocks(bool newMatch);
// Once per logic step, paused or not (with the frame time in ms): while the
// game is not paused, one more game second every 16 steps.
void UpdateTriggerTimers(uint32_t frameTimeMs);
