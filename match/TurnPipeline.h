// The network turn step: at each turn boundary it takes every player's next
// turn from the network library, keeps the local player's outgoing turns a
// fixed number ahead and runs the received command streams from network
// player 7 down to 0, so every machine applies the same commands in the same
// order at the same frame. During replay playback the recorded commands of
// each frame are fed through the same runner.
#pragma once
#include "kavel/net/KNet.h"
#include "state/MatchShared.h"

#include <array>
#include <cstdint>

constexpr uint32_t kNoPlayer = 8;
// A match turn missing this long opens the time-out wait.
constexpr uint32_t kTurnTimeoutMs = 2500;

extern uint32_t ExtraLatency; // 0..2 extra turns in transit during a match
extern std::array<const uint8_t*, KNET_MAX_PLAYERS> TurnData;
extern std::array<uint32_t, KNET_MAX_PLAYERS> TurnSizes;
// One status word per network player (KNET_TURN_* bits); exactly 0x10000
// marks a player for dropping.
extern std::array<uint32_t, KNET_MAX_PLAYERS> PlayerTurnFlags;
extern bool TurnsReady;
extern uint32_t LastTurnTick;
extern uint32_t TurnCounter;
// The game player whose units a network player commands, and the player id of
// its own selection and chat (kNoPlayer for none).
extern std::array<uint32_t, KNET_MAX_PLAYERS> NetPlayerToPlayer;
extern std::array<uint32_t, KNET_MAX_PLAYERS> NetPlayerToSelectionPlayer;
// The player on whose behalf commands run (with ActivePlayerId of
// state/MatchShared.h); outside command execution these equal the local
// ids (with LocalPlayerId).
extern uint32_t ActiveSelectionId;
extern int32_t ActiveNetPlayerId;
extern uint32_t LocalSelectionId;
extern int32_t LocalNetPlayerId;
extern bool CancelTargetingRequest;
// Replay feeding: the frame of the next recorded blocks (-1 before the first)
// and the replay's end frame.
extern int32_t NextRecordedFrame;
extern uint32_t ReplayEndFrame;

// Takes and runs one turn; false when none was complete (the frame waits).
bool NetworkStep();
// Receives every player's turn; false only after 2500 ms without a complete one.
bool ReceiveTurns();
// Sends turns until the wanted number is in transit.
void FillTurnPipeline();
void RunPlayerTurns();
void RunLobbyTurns();
// Feeds the recorded commands of the current frame (replay playback).
void PlayReplayFrame();
// The lobby's poll, at most every 250 ms: takes a turn, runs the lobby's
// start step and sends its pending commands; true when the game starts.
bool LobbyTurnTick();
// The lobby's opening counts as its last turn: the 20-second silence that
// drops late players runs from here.
void StartLobbyTurnClock();
// The briefing room's poll, at most every 250 ms: false when the close-all
// screen was chosen. `allReady` tells, while the local ready announcement is
// pending, that every present player is ready.
bool LobbyNetTick(bool& allReady);
// The local ready announcement of the briefing room: 2 while pending.
extern uint32_t ReadyAnnouncementState;
// Executor of 0x55: extra latency 0..2 (more gives 2).
void ExecSetLatency(const uint8_t* command, uint32_t length);
// Forgets the turn state and puts the active ids to the local ones.
void ResetTurnPipeline();
void RestoreActiveIds();
