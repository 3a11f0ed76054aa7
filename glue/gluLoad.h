// The load-game screen, screen 13 ("rez\\gluLoad.bin"): the saved games of
// the current mode in the player's save folder, newest on top, with the
// chosen one's map, players and size; Delete asks and removes the file,
// Load opens the game and the match begins with it. Cancel returns to the
// campaign selection.
#pragma once
#include "glue/MapList.h"
#include "match/SavedGame.h"
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum : int16_t {
    kLoadOkId = 4,
    kLoadCancelId = 5,
    kLoadListId = 6,
    kLoadDeleteId = 7,
    kLoadMapLineId = 8,
    kLoadPlayersLineId = 9,
    kLoadSizeLineId = 10,
};

// One listed saved game. The row of the list shows `displayText` (the list
// keeps a pointer to it); `path` is where the listing found the file, the
// only place it is loaded or deleted from.
struct SavedGameEntry {
    char displayText[65] = {};
    char name[28] = {};
    char gameName[24] = {};
    char mapTitle[32] = {};
    uint8_t playersValue = 0;
    uint16_t mapWidth = 0;
    uint16_t mapHeight = 0;
    std::array<uint8_t, kGameSettingsBytes> gameRecord{};
    SavedGameDetailLines details;
    std::string path;
};

// The listed saved games, in the order of the rows (the newest first).
std::vector<const SavedGameEntry*> SavedGameEntries();
// The path the Load exit opens; empty while no row is chosen.
const std::string& LoadChosenPath();

// The runner of screen 13.
void RunLoadScreen();
// Where Cancel leads: the campaign selection of the active edition.
uint32_t LoadScreenCancelExit();
// The screen's handler and its list's (for the tests that drive them).
uint32_t LoadScreenProc(_CTRL* dialog, _EVENT* event);
uint32_t SavedGameListProc(_CTRL* list, _EVENT* event);
// Delete pressed: asks (glue string 22) and deletes the chosen save, then
// lists the saves again.
void DeleteSelectedSavedGame(_CTRL* list);
