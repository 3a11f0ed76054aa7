// The console as a whole: it is built at the match start and torn down at
// the match end, loads the local race's console picture (from which every
// console dialog takes its background, and whose mask tells the screen where
// the console covers the map), keeps the console's own copy of the local
// selection and its lead unit, owns the dirty flags through which the game
// asks the console to rebuild on the next drawn frame, and serves the main
// string table "rez\\stat_txt.tbl".
#pragma once
#include "objects/CUnit.h"
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>

constexpr uint32_t kConsoleSlots = 12;

// The console's copy of the selection as of the last sync (null: empty slot).
extern std::array<CUnit*, kConsoleSlots> ConsoleSelection;
extern int8_t ConsoleSelectionCount;
// The lead unit of ConsoleSelection; null when nothing is selected.
extern CUnit* ConsoleUnit;
// 1 asks the command card, the portrait and the data page to rebuild.
extern uint32_t CommandCardDirty;
extern uint8_t PortraitDirty;
extern uint8_t StatusDataDirty; // kept by the data page (console/StatusData)
// The data page's hover memory; kNoStatHover is the one "none" value, which
// every invalidation writes.
constexpr int32_t kNoStatHover = -1;
extern int32_t StatHoverControl;
extern int32_t StatHoverData;
// The local player's race (race 1 during replay playback); it picks the
// race's console art by RaceLetters.
extern uint8_t ConsoleRace;
constexpr std::array<char, 3> RaceLetters = {'r', 'o', 'e'};
constexpr char kReplayLetter = 'n';
// The letter of the console picture, the card and the portrait frame.
char ConsoleLetter();

// The console picture's size (its pixels live only while the console is
// built).
struct ConsolePictureSize {
    uint16_t width = 0, height = 0;
};
extern ConsolePictureSize ConsolePicture;

// The console's neighbours, filled by their owners: the status panel's and
// the in-game dialogs' dialogs are created and freed with the console, and
// the frame's refresh calls the portrait and the data page. Unset entries
// do nothing.
struct ConsoleHooks {
    void (*createStatusPanel)() = nullptr;
    void (*destroyStatusPanel)() = nullptr;
    void (*createInGameDialogs)() = nullptr;
    void (*destroyInGameDialogs)() = nullptr;
    void (*updatePortrait)() = nullptr;
    void (*refreshStatusData)() = nullptr;
};
ConsoleHooks SetConsoleHooks(const ConsoleHooks& hooks);
const ConsoleHooks& ConsoleHooksInUse();

// Builds the console for a match; result 1. Every console file is
// required: a missing one is the fatal file error naming it.
uint32_t InitConsole();
// Closes every console dialog and frees the console's files.
void DestroyConsole();
bool ConsoleBuilt();
// The three dirty flags set, the hover memory forgotten.
void InvalidateConsole();
// Gives a console dialog a canvas of its size filled with the part of the
// console picture under it (nothing once the picture's pixels are freed).
void CopyConsoleBackground(_CTRL* dialog);
// Reads "rez\\stat_txt.tbl" whole; a table whose strings leave the file is fatal.
void LoadStatTxt();
void FreeStatTxt();
// 0 gives null; past the table's count the empty string.
const char* StatTxtString(uint16_t index);
// Copies the local selection into the console's, picks the lead unit and
// the card's set.
void SyncConsoleSelection();
// Takes a unit out of the local selection and tells every machine; result 1.
uint32_t RemoveFromSelection(CUnit* unit);
// Once per drawn frame: the selection copy when it changed, the portrait,
// the command card and the data page.
void RefreshConsole();
// Copies the console picture's opaque pixels onto the screen (the
// decoration between the console's dialogs) and marks it for redraw.
void ShowConsolePicture();

// The selection's, the order targeting's and the placement's calls into
// the console.
void InstallConsoleCalls();
// Program start-up: the match's console steps, the selection's and the
// order targeting's calls into the console.
void InstallConsole();

// Draws frame `number` of a plain grp (frame 0 past the count) into
// DrawTarget with its top-left at (x, y) plus the frame's own position,
// colour 0 left out, colours 1..15 mapped through `remap` (16 bytes) when
// given, clipped to `clip`.
void DrawConsoleFrame(const void* grp, uint32_t number, int32_t x, int32_t y, const GdsRect& clip,
                      const uint8_t* remap);
