// The lobby's slot menus: each player row of the slot panel has a slot menu,
// whose selected entry names the occupant and whose other entries are the
// host's actions on that slot (open, close, computer, remove and ban, map
// position moves, the password's reset), and a race menu. A choice becomes a
// lobby command and the row shows the requested state until the command
// comes back. Also the side count the Start button checks.
#pragma once
#include "glue/LobbySlotPanel.h"
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Entry codes; a map position's item value is 6 + the slot of that position.
enum : uint32_t {
    kSlotEntryOccupant = 0,
    kSlotEntryClearPassword = 1,
    kSlotEntryOpen = 2,
    kSlotEntryClosed = 3,
    kSlotEntryComputer = 4,
    kSlotEntryRemoveAndBan = 5,
    kSlotEntryMapPosition = 6,
};

struct SlotMenuEntry {
    uint32_t code, glueString, ownRow, otherRows, needsName, unused, teamCheckExempt, duringReplays;
};
extern const std::array<SlotMenuEntry, 13> SlotMenuEntries;

struct LobbyRaceChoice {
    uint8_t race;
    uint32_t networkString;
};
extern const std::array<LobbyRaceChoice, 4> LobbyRaceChoices;

// One item a slot menu offers: its text and value.
struct SlotMenuItem {
    std::string text;
    uint32_t value = 0;
};
// The items of a row's slot menu (Algorithm of the filling without the
// control): `name` is the occupant's (null for none), `force` the row's
// force or team. `current` the index of the item whose code is `currentCode`
// (255 for none).
std::vector<SlotMenuItem> SlotMenuItems(const SlotPanelRow& row, const char* name, bool ownRow, uint8_t force,
                                        uint32_t currentCode, uint32_t& current);

void FillSlotMenu(_CTRL* menu, const char* name, bool ownRow, uint8_t force, uint32_t currentCode);
uint32_t SlotMenuProc(_CTRL* menu, _EVENT* event);
// The item's action; whether something was done.
bool ApplySlotMenuChoice(_CTRL* menu, uint32_t item);
// The same for a row and an item value (tests and the menu handler).
bool ApplySlotChoice(SlotPanelRow& row, uint32_t value);
void FillRaceMenu(_CTRL* menu, uint8_t race);
uint32_t RaceMenuProc(_CTRL* menu, _EVENT* event);
void ChooseRowRace(SlotPanelRow& row, uint8_t race);
// A race change the host's game will take from the local player
// (RaceChoiceAllowed of the lobby's commands).
bool RaceChangeAllowed(uint8_t race, uint32_t slot, uint32_t localPlayer);
void MarkRowKindPending(SlotPanelRow& row, uint32_t newKind);
void MarkRowMovePending(SlotPanelRow& row);
uint32_t CountLobbySides();
// The text of map position p of force f (game type 15), or null.
const char* MapPositionEntryText(uint32_t position, uint8_t force);
// Frees the map-position texts (the lobby closes).
void FreeMapPositionTexts();

// The confirmation before a human is removed (the lobby screen's popup);
// unset: confirmed. Returns whether OK was chosen.
using KickConfirmer = bool (*)(const char* names);
KickConfirmer SetKickConfirmer(KickConfirmer confirm);

// The kick notice before a human leaves its slot (tests put their own in);
// unset: the lobby's notice, which also drops the player.
using KickSender = void (*)(uint8_t reason, uint32_t netId);
KickSender SetKickSender(KickSender send);
