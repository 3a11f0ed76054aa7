// The lobby's state on this machine between opening the lobby and starting
// the match, the commands waiting for the next lobby turn, and the start:
// after the host's start command every machine counts the same turns down,
// the host sends the final game parameters in time for them to arrive, and
// every machine leaves the lobby in the same turn (state 9).
#pragma once
#include <array>
#include <cstdint>

enum : uint8_t {
    kLobbyNone = 0,
    kLobbyReset = 1,
    kLobbyOpened = 2,   // a client waits for the host's game info
    kLobbyJoining = 3,  // client: game info in, join queued; host: own join queued
    kLobbyMember = 4,   // in the lobby
    kLobbyStarting = 5, // the start countdown runs
    kLobbyLocked = 6,   // the slot controls are off
    kLobbyParams = 7,   // host: the game parameters are queued
    kLobbyNoMoreCommands = 8,
    kLobbyStarted = 9,
};
extern uint8_t LobbyState;
extern uint32_t LobbyStartCountdown; // turns left, 0 when not counting
extern uint8_t StartCountdown;       // seconds shown, 0 when off
extern bool GameStartRequested;
// The slot map of a resumed game (8 = none) and whether the map is on this
// machine.
extern std::array<uint8_t, 8> SavedSlotMap;
extern std::array<uint8_t, 8> MapComputerSlotFlags;
// The reason the lobby was left (0 while in it).
extern uint8_t LobbyLeaveReason;

// Local leave reasons beside the host's kick reasons.
enum : uint8_t {
    kLeaveRemoved = 0,
    kLeaveBanned = 1,
    kLeaveNoSlot = 2,
    kLeaveFatal = 3,
    kLeaveNotAccepting = 4,
    kLeaveWrongSavedGame = 5,
    kLeaveTransferFailed = 6,
    kLeaveWrongVersion = 7,
    kLeaveLeagueCondition = 9,
};

// The lobby screen's side (the screens come later; unset entries do nothing).
struct LobbyScreenHooks {
    void (*setLeaveReason)(uint8_t reason) = nullptr;
    void (*addChatLine)(int32_t sender, const char* text) = nullptr; // sender 8: system, -1: the program
    bool (*confirmKick)(const char* names) = nullptr;                // unset: confirmed
    void (*showCountdown)(uint8_t seconds) = nullptr;                // 0 clears it
    void (*disableSlotControls)() = nullptr;
    void (*slotsChanged)() = nullptr;
};
LobbyScreenHooks SetLobbyScreenHooks(const LobbyScreenHooks& hooks);
const LobbyScreenHooks& LobbyScreenHooksInUse();

// Ends the lobby with the reason (the screen shows the reason's text).
void SetLobbyLeaveReason(uint8_t reason);

// Opens the lobby of the network game: the slots as the lobby starts them
// (a resumed game's from this machine's copy of the saved game), state 2;
// the host then joins its own game at once (state 4). The map's pattern
// must be read. False (the game left) when the saved game is missing.
bool OpenLobby();
// One countdown step per lobby turn.
void LobbyStartTick();
// The start command's effect on every machine in state 4.
void StartLobbyCountdown();
// The display's five-second countdown: started by the start command; each
// call of the timer step counts a second down.
void StartStartCountdown();
void StartCountdownTimerStep();
void StopStartCountdown();
class MapTransfer;
// The lobby's map transfer (made when the lobby opens; the host offers the
// current map), or null outside a lobby.
MapTransfer* LobbyTransfer();
// The end of the network session: the host's offer is released at every
// player and the lobby's transfers are gone.
void CloseLobbyTransfer();
// Fills the match hooks' lobby entries (state, start tick, flush) and the
// lobby receivers' state query.
void InstallLobbyStates();
