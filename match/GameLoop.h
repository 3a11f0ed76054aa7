// The heartbeat of a match: the frame loop paces logic frames by the game
// speed, lets each frame pass only through the turn gate (which runs one
// network turn every few frames) and keeps the interface alive in between.
// The logic frame is the deterministic simulation step, the one place besides
// command execution where the game random generator advances.
#pragma once
#include "match/LogicFrameSteps.h"
#include "state/MatchShared.h"

#include <array>
#include <cstdint>

constexpr uint32_t kGameSpeedCount = 7;
constexpr uint32_t kMaxFramesPerStep = 10;
// A step that ran this long ends, so drawing and messages are never starved.
constexpr uint32_t kStepTimeLimitMs = 2000;

// Milliseconds per logic frame by game speed (replay speed control rewrites
// them), three frame times by speed, and frames per network turn.
extern std::array<uint32_t, kGameSpeedCount> GameSpeedTable;
extern const std::array<uint32_t, kGameSpeedCount> RebaseLimitTable;
extern std::array<uint32_t, kGameSpeedCount> FramesPerTurn;
extern uint32_t FramesPerStep;
extern uint32_t FramesUntilTurn;
extern bool WaitingForTurn;
extern uint32_t TurnWaitBegin;
extern uint32_t NextLogicTick;
extern uint32_t ScrollTickMark;
extern uint32_t TileRefreshCountdown;
extern uint32_t LastColourCycleTime;
extern bool MatchRunning;
extern uint16_t NextAppMode;

// Runs a started match until it ends; returns the AppMode to enter next.
int16_t RunMatch();
void FrameLoop();
// One due pass: true when at least one logic frame ran.
bool LogicStep();
// True when a logic frame may run now; `newTurn` tells that a multiplayer
// network turn was taken at this boundary.
bool TurnGate(bool& newTurn);
void LogicFrame();
void DrawFrame();
// Frames per turn from the game speed and the provider's turn rate.
void BuildTurnTable();
// The plain speed table (replay speed factor 1) and one frame per step.
void ResetGameSpeedTable();
// Game speed in range: the current speed's frame time.
uint32_t CurrentFrameTime();
