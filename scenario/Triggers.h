// Trigger records as the scenario's TRIG and MBRF sections and saved games
// store them, and the per-player trigger lists they are copied into. The
// runner, conditions and actions read these lists.
#pragma once
#include "kavel/core/KByteStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
// Keeps a briefing trigger once for every player code of it that names
// the local player (its own id, all players, its force); returns 1.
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
// Once per logic step, paused or not (with the frame time in ms): the
// per-player waits count the frame time down (also while a trigger paused
// the game); while the game is not paused, the leaderboard is ranked every
// 16 steps and one more game second passes every 16 steps, with the
// countdown.
void UpdateTriggerTimers(uint32_t frameTimeMs);

// ---- The runner ----

// Execution flags of a trigger.
enum : uint32_t {
    kTriggerInProgress = 0x01,
    kTriggerPostsResult = 0x02, // entering its actions posts result 4 for the player
    kTriggerPreserved = 0x04,
    kTriggerDone = 0x08,
    kTriggerSkipped = 0x10,
    kTriggerPausedGame = 0x20,
    kTriggerNoSkip = 0x40,
};
// Flags of a condition and of an action.
enum : uint8_t {
    kActionStarted = 0x01,
    kConditionDisabled = 0x02,
    kActionDisabled = 0x02,
    kActionAlwaysShowText = 0x04,
};
// The player code of the player whose triggers run.
constexpr uint32_t kPlayerCodeCurrent = 13;
constexpr uint32_t kTriggerPlayerCodeCount = 27;
constexpr uint32_t kWaitUntilReleased = 0xFFFFFFFF;
constexpr uint32_t kCountdownLimit = 359999;
constexpr uint16_t kTriggerPassInterval = 30;

extern uint32_t TriggerPlayer;
extern TRIGGER* CurrentTrigger;
extern uint16_t TriggerPassDelay;
extern std::array<uint8_t, kTriggerListCount> TriggerWaitActive;
extern std::array<uint32_t, kTriggerListCount> TriggerWaitTime;
extern uint32_t CountdownTimer;
extern uint32_t CountdownPaused;
extern std::array<uint32_t, 8> Switches; // switch n: bit n mod 32 of word n / 32
extern uint16_t LeaderboardTicker;
extern std::array<uint8_t, kTriggerListCount> StartPlayers;

// One player's list in order: skips done triggers, resumes those in
// progress, starts those whose conditions hold.
void RunTriggers(std::vector<TRIGGER>& list);
bool CheckTriggerConditions(const TRIGGER& trigger);
uint32_t RunTriggerActions(TRIGGER& trigger);
// One trigger pass over every active player's list; true when a list ran.
bool RunTriggerPass();
// The wait protocol of the waiting actions: 0 while waiting, 1 when over.
uint32_t TriggerWait(TACTION& action, uint32_t durationMs);
// The local player's wait ends now; the next pass comes at the step after next.
void ReleaseTriggerWait();
// The skip key of a single-player game: the local player's waiting
// triggers finish without waiting or showing anything.
void SkipTriggerWait();
// Whether SkipTriggerWait would act now: a single-player game outside the
// expansion's campaign with a local trigger in progress that allows skipping.
bool TriggerWaitSkippable();
// The countdown as the resource panel shows it: "h:mm:ss" from an hour
// on, else "m:ss".
void FormatCountdown(uint32_t seconds, char* out, size_t size);
// At every match start, after the scenario is loaded and before a saved
// game's state: for a new match the switches, results, clocks and start
// players; always the waits and the trigger progress.
void ResetTriggerState(bool newMatch);
// Switch n (0..255).
bool SwitchIsSet(uint32_t n);
void SetSwitch(uint32_t n, bool on);

// The saved form: a raw u16 trigger count N, one compressed block of the
// start players, the eight list counts and the N records list by list, and
// one of the 64 unit property slots. 1 on success, 0 on failure; a load
// refuses counts that do not add up to N.
uint32_t SaveTriggerState(FILE* file);
uint32_t LoadTriggerState(FILE* file);

// What the actions reach above the simulation: text lines, sounds, the
// view, the minimap, the portrait, the computer players' scripts and the
// end-of-mission dialogs. Unset, an entry counts as a named stand-in
// (TriggerStandInCalls) and does nothing.
struct TLOCATION;
struct TriggerHooks {
    void (*printTextLine)(const char* text) = nullptr; // a message line with the chat sound
    void (*addTriggerText)(const char* text, uint32_t displayMs) = nullptr; // a trigger text line
    void (*clearTriggerText)() = nullptr;
    void (*playStreamedSound)(const char* archiveName) = nullptr;
    void (*stopStreamedSounds)() = nullptr;
    void (*startTransmission)(uint16_t unitType, uint32_t ms, int32_t x, int32_t y) = nullptr;
    void (*endTransmission)() = nullptr; // the skip ends a transmission's talk at once
    void (*addMinimapBlink)(int32_t x, int32_t y, uint8_t colour) = nullptr;
    void (*setViewPosition)(int32_t x, int32_t y) = nullptr;
    void (*beginViewGlide)(int32_t x, int32_t y) = nullptr; // its end calls ReleaseTriggerWait
    void (*endViewGlide)() = nullptr;
    void (*setCountdownText)(const char* text) = nullptr; // null text hides it
    // Starts the script for the player (area null: none); false when not found.
    bool (*runAiScript)(uint8_t player, uint32_t scriptId, const TLOCATION* area) = nullptr;
    void (*openMissionEndDialog)(bool victory) = nullptr;
    void (*placeFlagBeacons)() = nullptr;
};
TriggerHooks SetTriggerHooks(const TriggerHooks& hooks);
const TriggerHooks& TriggerHooksInUse();

enum class TriggerStandIn : uint8_t {
    TextLine,     // message and trigger text lines (in-game text)
    Sound,        // streamed sounds (sound)
    Transmission, // the portrait's talk (console)
    Minimap,      // minimap blinks (console)
    View,         // view position and glides (map view)
    Countdown,    // the resource panel's countdown text (console)
    Music,        // music and effects ducking (sound)
    AiScript,     // computer players' scripts (computer players)
    MissionEnd,   // the victory and defeat dialogs (in-game dialogs)
    FlagBeacons,  // capture-the-flag beacons (computer players' spot search)
    OwnerChange,  // giving units to another player (unit ownership)
    Count
};
void RunTriggerStandIn(TriggerStandIn which);
uint32_t TriggerStandInCalls(TriggerStandIn which);
