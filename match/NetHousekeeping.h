// The session bookkeeping around the network library: leaving a game, the
// number of players, what happens when a player joins or leaves (during a
// match: a joiner is dropped, a leaver's slot is given its result and a text
// line), and the per-player result codes of a match, reported once.
#pragma once
#include "scenario/Victory.h"

#include <array>
#include <cstdint>

constexpr uint32_t kLeaveReasonError = 3;
constexpr uint32_t kLeaveReasonNormal = 0x40000001;
constexpr uint32_t kLeaveReasonDropped = 0x40000006;

// Result codes reported per network player.
enum : uint32_t {
    kResultNone = 0,
    kResultWin = 1,
    kResultLoss = 2,
    kResultDraw = 3,
    kResultDisconnected = 4,
};
// Game results per player: the victory code keeps them.
// Players of the network game (kept with the match state).
extern uint8_t NetPlayerCount;
// The per-player reasons of pending leaves (0 none).
extern std::array<uint32_t, 8> PendingLeaveReasons;
// 1 for a network player dropped for not sending turns.
extern std::array<uint8_t, 8> DroppedPlayers;
// The match's result was reported.
extern bool GameResultReported;

// Clears the turn state and leaves the game (reason 3 during a replay).
void LeaveNetGame(uint32_t reason);
// Players in the game, from the turn step's player flags.
uint32_t UpdateNetPlayerCount();
// The network player whose save and replay commands count.
uint32_t LowestActivePlayer();
// A player joined: outside the menus it is dropped again at once (there is
// no joining a running match); true when it was dropped.
bool OnPlayerJoined(uint32_t netPlayer);
// A player left or was dropped: only the reason is kept (3 without one).
void OnPlayerLeft(uint32_t netPlayer, const uint8_t* data, uint32_t size);
// Clears the stored leave reasons and registers the handlers of the
// library's events 2 (another player joined) and 3 (a player left) with the
// bound provider; binding a provider removes every handler, so this runs
// after the binding. False when a handler could not be registered.
bool RegisterNetEventHandlers();
// Runs the pending leaves: during a match the leaver's player gets its
// result (left when dropped, else defeated) and a text line.
void ProcessPendingLeaves();
// The codes of the eight network players; returns the local player's.
uint32_t ComputeGameResults(std::array<uint32_t, 8>& codes);
// Reports the result once per match (not during a replay); true when this
// call reported it.
bool ReportGameResult();
// The per-session reset (a new session, or a match start without a saved game).
void ResetNetHousekeeping();

// Where results, leave messages and drops go. Null entries stand in for
// what is not built yet (the provider's report, the game screen's text
// lines, the library's drop): they are counted as named stand-ins.
struct NetHousekeepingHooks {
    void (*reportResults)(const std::array<uint32_t, 8>& codes) = nullptr;
    void (*showLeaveText)(uint32_t stringId, uint32_t netPlayer) = nullptr;
    void (*dropPlayer)(uint32_t netPlayer, uint32_t reason) = nullptr;
};
NetHousekeepingHooks SetNetHousekeepingHooks(const NetHousekeepingHooks& hooks);
