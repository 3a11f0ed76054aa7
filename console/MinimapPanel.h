// The minimap panel: the console's small dialog holding the minimap picture
// (id 1) and three buttons (2 terrain, 3 message recipients, 4 alliances).
// It loads its files and dialog, runs the redraw timers, and turns clicks
// into view jumps and drags, pings (Alt+click, command 0x58) and orders at
// a map point.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

constexpr uint32_t kPingCommandLength = 5;

enum : int16_t {
    kMinimapPictureId = 1,
    kMinimapTerrainButtonId = 2,
    kMinimapMessageButtonId = 3,
    kMinimapAllianceButtonId = 4,
};

// Timer ids and periods of the panel.
enum : uint16_t {
    kMinimapRedrawTimer = 1,
    kMinimapFollowTimer = 2,
    kMinimapFlashTimer = 3,
    kMinimapButtonsTimer = 5,
    kMinimapBlinkTimer = 6,
};

// What the panel asks of the game screen above it; unset entries answer
// false and do nothing.
struct MinimapPanelHooks {
    bool (*placementActive)() = nullptr;
    // The targeted order of the target selection, given at a map point.
    void (*targetClickAt)(int32_t x, int32_t y) = nullptr;
    // The message and alliance dialogs (buttons 3 and 4).
    void (*openMessageDialog)() = nullptr;
    void (*openAllianceDialog)() = nullptr;
    // The help box of a control (string index of "rez\\stat_txt.tbl"),
    // placed at a screen point; index 0 hides it.
    void (*showHelp)(uint32_t stringIndex, int32_t x, int32_t y) = nullptr;
};
const MinimapPanelHooks& MinimapPanelHooksInUse();
MinimapPanelHooks SetMinimapPanelHooks(const MinimapPanelHooks& hooks);

extern _CTRL* MinimapDialog;
extern _CTRL* MinimapPicture;
extern _CTRL* MinimapHoverControl;

// Loads the blink frames and colours and the player dot colours, clears the
// markers and fingerprints, and in a match loads and shows the dialog
// "rez\\minimap.bin"; in the lobby preview (MinimapPreviewMode) draws the
// preview picture instead.
void InitMinimap();
// Closes the dialog (its destroy message frees the buffers and timers).
void DestroyMinimap();

// The lobby's map preview ("rez\\minimappreview.bin", in preview mode from
// its load to its close): the dialog shown with its picture hidden; the
// lobby's map loaded for it (the match tables with the game random
// generator on, then the picture drawn: terrain and neutral units in the
// screen's palette); the picture shown and hidden; and the close, which
// frees the loaded map and the dialog with its picture. Loading the map
// again while it is loaded does nothing; false when the load failed (its
// error has been shown).
extern bool MapDataLoaded;
void LoadMinimapPreview();
bool LoadMinimapPreviewMap();
void ShowMinimapPreviewPicture(bool show);
void CloseMinimapPreview();
// The turn gate's refresh and sync values, and the picture's redraw
// request (once, at start-up).
void InstallMinimapPanel();

// A screen point over the picture to the map pixel at the top-left of the
// minimap pixel under it.
void MinimapToMap(int32_t screenX, int32_t screenY, int32_t& mapX, int32_t& mapY);
// The command a ping at a map point queues: {0x58, i16 x, i16 y}.
void QueuePingCommand(int32_t mapX, int32_t mapY);
// The ping's executor: the point blinks for the pinging player and its
// allies (own pings colour 17, an ally's 18).
void ExecMinimapPing(const uint8_t* command, uint32_t length);
// Moves the view so that the view box is centred at the screen point.
void MinimapDragView(int32_t screenX, int32_t screenY);
// Runs the handlers of the dialog and its picture (tests and the dialog).
uint32_t MinimapDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t MinimapPictureProc(_CTRL* picture, _EVENT* event);
uint32_t MinimapButtonProc(_CTRL* button, _EVENT* event);
// The redraw a timer makes: terrain when dirty, shade, units, blinks.
void MinimapRedrawTick();
void MinimapBlinkTick();
void MinimapFlashTick();
void MinimapFollowView();
// Which buttons the game shows: 2 outside replays and network games, 3
// with several network players, 4 in replays and network games.
void ShowMinimapButtons();
