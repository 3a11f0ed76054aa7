// The console's decoration panels: small dialogs without controls that carry
// the parts of the console picture reaching up over the map view, so that
// the dialog layer draws those parts above the map. One list of panels per
// console layout: the three races' and the replay viewer's.
#pragma once
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>

constexpr uint32_t kConsoleLayouts = 4;
constexpr uint8_t kReplayConsoleLayout = 3;

struct ConsolePanelRecord {
    int16_t x, y, width, height; // x of -1 ends a layout's list
    _CTRL* dialog;
};

// The layout in use: the replay viewer's during playback, else ConsoleRace.
extern uint8_t ConsoleLayout;

// The built-in panels of a layout, ended by a record whose x is -1.
const ConsolePanelRecord* ConsolePanelsOf(uint8_t layout);
// The console is built: every panel of the layout, read from
// "rez\\statfluf.bin" (a missing file is fatal), placed and shown.
void LoadStatFluf();
// The console goes: every loaded panel is closed.
void CloseConsoleDialogs();
uint32_t ConsolePanelProc(_CTRL* panel, _EVENT* event);
