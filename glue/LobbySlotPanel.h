// The lobby's player-slot panel: twelve rows on the left of the lobby screen
// rebuilt from the game-setup slot table whenever the lobby reports a change.
// Team and force games group the players under header rows; every player row
// shows the occupant (the selected entry of its slot menu), the race and, for
// other humans, a latency gauge; a small marker shows a downloading player's
// percentage or a league mark. A menu choice takes effect on the row at once
// and stays pending, with the row's menus locked, until the slot table
// confirms it or 4 x TurnLatency turns have passed.
#pragma once
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>

constexpr uint32_t kSlotPanelRows = 12;
constexpr int16_t kSlotPanelFirstControl = 30;
constexpr uint32_t kSlotPanelRowTextBytes = 65;

enum : uint32_t {
    kRowUnused = 0,
    kRowTeamHeader = 1,
    kRowForceHeader = 2,
    kRowHuman = 4,
    kRowLocal = 5,
    kRowComputer = 6,
    kRowOpen = 8,
    kRowClosed = 9,
};
constexpr uint32_t kRowTeamEmpty = 0x4000;

struct SlotPanelRow {
    uint32_t kind = kRowUnused;
    uint32_t previousKind = 0;
    char text[kSlotPanelRowTextBytes] = {};
    uint32_t slot = 0;
    int32_t netId = 0;
    uint8_t team = 0;
    uint32_t inLocalTeam = 0;
    uint8_t force = 0;
    int16_t left = 0, top = 0;
    uint32_t kindPending = 0;
    uint32_t movePending = 0;
    uint32_t lockoutTurn = 0;
    uint8_t race = 255;
    uint8_t previousRace = 0;
    uint32_t racePending = 0;
    uint8_t shownPercent = 0;
    char percentText[32] = {};
    uint32_t latency = 0;
    uint32_t statsResult = 0;
    uint32_t statsRequested = 0;
    uint32_t rowFlags = 0;
    _CTRL* firstControl = nullptr;
};

extern std::array<SlotPanelRow, kSlotPanelRows> SlotPanelRows;
extern bool LayoutChanged;
extern bool RelayoutRequested;
extern bool PanelLocked;
extern bool PanelShowSuppressed;
extern uint32_t HeaderLockoutTurn;
extern uint8_t LocalForce;
// Each network player's download percentage as the lobby reports it.
extern std::array<uint32_t, 8> SlotDownloadPercent;

// The row's four controls (marker or header, slot menu, race menu, gauge);
// null when the panel is not set up.
_CTRL* RowControl(const SlotPanelRow& row, uint32_t which);

void InitSlotPanel(_CTRL* dialog);
void ReleaseSlotPanel(_CTRL* dialog);
// Rebuilds the rows from the slot table; returns (and clears) LayoutChanged.
bool RefreshSlotPanel(_CTRL* dialog);
void DisableSlotHeaders();
void LockSlotPanel(_CTRL* dialog);
void UpdateSlotDownloadText();
void MarkSlotHeader(uint32_t kind, uint32_t number);
// The slide-in has finished: the rows may show their controls.
void ShowSlotPanelControls();

// The 400 ms timers' work (timers 28 and 29 of the lobby dialog).
void RefreshLatencyIcons();
void RefreshPlayerStats();
// The league statistics reply for a name: the first row that shows it takes
// the value; a name no row shows is dropped.
void OnPlayerStatsReply(const char* name, uint32_t value);

// The latency gauge of a round-trip time: how many icons and of which frame
// of "glue\\chatroom\\iChat.grp" (count 0: nothing drawn).
struct LatencyIcons {
    uint32_t count = 0;
    uint32_t frame = 0;
};
LatencyIcons LatencyGauge(uint32_t latencyMs);

// The caps reader of the latency gauge (tests put their own in).
using PlayerCapsReader = bool (*)(uint32_t netId, uint32_t& latencyMs);
PlayerCapsReader SetPlayerCapsReader(PlayerCapsReader reader);
// The server-command sender of the statistics request (tests put their own in).
using ServerCommandSender = bool (*)(const char* command);
ServerCommandSender SetServerCommandSender(ServerCommandSender sender);
