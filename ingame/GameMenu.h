// The game menu and the menus and dialogs it leads to: the abort menu
// (restart, quit the mission or replay, quit the program, each after a
// confirmation), the help menu and the objectives. They are menus of the
// in-game chain: each has its button handler in MenuActivateHandler and
// Cancel returns to its parent.
#pragma once
#include "ingame/InGameDialog.h"

#include <cstdint>
#include <string>

// Opened by the menu key (F10) and the console's menu button.
void OpenGameMenu();
void OnGameMenuButton(_CTRL* dialog);
void OnAbortMenuButton(_CTRL* dialog);
void OnRestartButton(_CTRL* dialog);
void OnQuitMissionButton(_CTRL* dialog);
void OnQuitReplayButton(_CTRL* dialog);
void OnQuitProgramButton(_CTRL* dialog);
void OnHelpMenuButton(_CTRL* dialog);
void OpenHelpMenu();
void OpenQuitMissionConfirm();
void OpenQuitProgramConfirm();
uint32_t ObjectivesDialogProc(_CTRL* dialog, _EVENT* event);

// The per-menu part of InitInGameMenu, chosen by MenuActivateHandler.
void SetUpMenuByHandler(_CTRL* dialog);
void SetUpGameMenu(_CTRL* dialog);
void UpdateGameMenu(_CTRL* dialog, uint16_t timer);
void SetUpAbortMenu(_CTRL* dialog);
void UpdateQuitCaption(_CTRL* dialog, uint16_t timer);
// True in single player; in multiplayer once 120000 ms have passed since
// the last save command.
bool SaveAllowedNow();
// The match on the online service (results are reported to it).
bool OnOnlineService();
// The text of network string n (1-based), empty past the table's end.
const char* NetworkText(uint32_t n);
// String n of "rez\\gluAll.tbl", read for the moment (the menus' table is
// not loaded during a match); empty past the table's end.
std::string GlueTableString(uint32_t n);

// The game screen's menu commands (F10, Alt+Q, ...): the InputModeHooks entry.
void OpenMenuForCommand(uint16_t command);
// Puts the game menu's entries into the game screen's hooks.
void InstallGameMenu();
