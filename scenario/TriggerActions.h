// The trigger actions: a table of 60 handlers indexed by action id, each
// taking one action and returning 1 to go on or 0 to stop its trigger at
// this action until a later pass. This module holds the table, the unit
// actions, the leaderboard set-up and the actions on resources, scores,
// deaths and alliances; the flow and presentation actions, the results and
// the pause have their own modules.
#pragma once
#include "scenario/Triggers.h"

#include <array>
#include <cstdint>

constexpr uint32_t kActionCount = 60;
// The handler of the action's id; an id past the table does nothing (1).
uint32_t RunTriggerAction(TACTION& action);

// The modifiers of number actions.
enum : uint8_t { kModifierSetTo = 7, kModifierAdd = 8, kModifierSubtract = 9 };

uint32_t ActNone(TACTION& action);
uint32_t ActCreateUnits(TACTION& action);
uint32_t ActKillUnits(TACTION& action);
uint32_t ActKillUnitsAt(TACTION& action);
uint32_t ActRemoveUnits(TACTION& action);
uint32_t ActRemoveUnitsAt(TACTION& action);
uint32_t ActSetResources(TACTION& action);
uint32_t ActSetScore(TACTION& action);
uint32_t ActSetDeaths(TACTION& action);
uint32_t ActSetAllianceStatus(TACTION& action);
uint32_t ActMoveLocation(TACTION& action);
uint32_t ActSetUntargetable(TACTION& action);
uint32_t ActGiveUnits(TACTION& action);
uint32_t ActModifyHitPoints(TACTION& action);
uint32_t ActModifyEnergy(TACTION& action);
uint32_t ActModifyShields(TACTION& action);
uint32_t ActModifyResourceAmount(TACTION& action);
uint32_t ActModifyHangarCount(TACTION& action);
uint32_t ActMoveUnits(TACTION& action);
uint32_t ActOrderUnits(TACTION& action);
uint32_t ActSetUnitDisabled(TACTION& action);
uint32_t SetupLeaderboard(TACTION& action);

// The first unit in the location (its elevation flags apply) that matches
// the unit operand for the player code, or that holds (a worker) or carries
// (a transport of the code) such a unit: the outer unit is answered. Null
// when there is none.
struct CUnit;
CUnit* FindUnitAtLocation(const TLOCATION& location, uint16_t unitType, uint32_t code);

// Percent of a maximum, taken in 64 bits.
int64_t PercentOf(uint32_t percent, uint32_t maximum);

// The flow and presentation actions (their own module).
uint32_t ActPreserveTrigger(TACTION& action);
uint32_t ActWait(TACTION& action);
uint32_t ActTransmission(TACTION& action);
uint32_t ActPlaySound(TACTION& action);
uint32_t ActDisplayText(TACTION& action);
uint32_t ActCenterView(TACTION& action);
uint32_t ActSetObjectives(TACTION& action);
uint32_t ActSetSwitch(TACTION& action);
uint32_t ActSetCountdown(TACTION& action);
uint32_t ActRunAiScript(TACTION& action);
uint32_t ActRunAiScriptAt(TACTION& action);
uint32_t ActMinimapPing(TACTION& action);
uint32_t ActTalkingPortrait(TACTION& action);
uint32_t ActMuteUnitSpeech(TACTION& action);
uint32_t ActUnmuteUnitSpeech(TACTION& action);
uint32_t ActLeaderboardComputers(TACTION& action);
uint32_t ActSetNextScenario(TACTION& action);
uint32_t ActPauseTimer(TACTION& action);
uint32_t ActUnpauseTimer(TACTION& action);
uint32_t ActSetNoSkip(TACTION& action);
uint32_t ActClearNoSkip(TACTION& action);

// The flow actions' state.
// (NextScenarioName, the 32-character name, is kept with the rule tables'
// per-match state.)
extern std::array<uint32_t, 12> MissionObjectives;
// True when a sound name from map strings may be looked up in the archives:
// no absolute, drive or ".." forms.
bool IsSafeArchiveName(const char* name);
// 50 ms per character, at least 4000 ms; 0 without text.
uint32_t TextDisplayTime(const char* text);
