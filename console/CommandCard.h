// The command card: the nine buttons at the right of the console. Which set
// of buttons shows follows the selection (a unit's own set, a shared or
// mixed set, a mode's or a menu's forced set); each place shows the first
// button of its place whose condition does not hide it, greyed out when the
// condition refuses; a click or the button's hotkey runs its action. The
// button of the console unit's current order is highlighted.
#pragma once
#include "console/ButtonSets.h"
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>

constexpr uint16_t kNoIcon = 0xFFFF;
constexpr uint8_t kNoSubunitOrder = 0xFF;
constexpr uint32_t kCardPlaces = 9;

extern _CTRL* CommandCardDialog;
extern uint16_t CurrentButtonSet;
extern uint16_t ModeButtonSet;
extern uint16_t SelectionButtonSet;
extern uint16_t HighlightedIcon;
extern uint8_t LastConsoleOrder;
extern uint8_t LastSubunitOrder;

// "rez\\statbtn<letter>.bin", the race's button frames, the icons and
// their colour rows; fatal when a file is missing.
void InitCommandCard();
void DestroyCommandCard();
// Once per drawn frame and after every mode change.
void RefreshCommandCard();
// The set for the console's selection (and the mode in force).
void ChooseButtonSet();
void MixedSelectionSet();
// Forces a set (a menu, 228 back to the selection's) and refreshes.
void SetModeButtonSet(uint16_t set);

// What a place shows now: its record (null: hidden) and whether it is usable.
const ButtonRecord* CardPlaceRecord(uint32_t place);
bool CardPlaceEnabled(uint32_t place);
// The text a disabled place shows (chosen when the card was filled).
uint16_t CardPlaceDisabledText(uint32_t place);
// The place control 1..9, or null.
_CTRL* CardPlaceControl(uint32_t place);
// A character typed over the card: the first usable place whose button's
// text begins with it (lower-cased) is pressed. 1 when one was.
uint32_t CardHotkey(uint16_t character, bool repeat);
// Runs a place's action as a click does (its record's action with the Shift state).
void ActivateCardPlace(uint32_t place);

// The card's frame files, which the data page's icons share: the race's
// button frames, the command icons, and row `row` (16 bytes, 6 rows) of the
// icons' colour rows; null before the card is built (a row past the
// table: null).
const void* CardButtonFrames();
const void* CardIconFrames();
const uint8_t* CardIconRemapRow(uint32_t row);
