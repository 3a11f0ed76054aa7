// The console's menu-button panel "rez\\stat_f10.bin": one button that
// opens the game menu and shows its tooltip. It lives from the console's set-up
// to its destruction, outside the in-game dialog slot.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

extern _CTRL* MenuButtonPanel;

void LoadStatF10();
void CloseMenuButtonPanel();
uint32_t MenuButtonPanelProc(_CTRL* panel, _EVENT* event);
uint32_t MenuButtonCtrlProc(_CTRL* button, _EVENT* event);
// Fills the console's in-game dialog entries and the minimap's alliance button.
void InstallMenuButtonPanel();
