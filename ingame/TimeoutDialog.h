// The time-out dialog ("rez\\timeout.bin"): while the turns of some players
// do not arrive, it lists them and counts down; once the countdown is over
// its drop button drops them from the game.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kTimeoutNameFields = 8;

extern _CTRL* TimeoutDialog;

void OpenTimeoutDialog(uint32_t seconds, const std::vector<uint8_t>& latePlayers);
// "m:ss"; at 0 the countdown goes and the drop button is enabled.
void ShowTimeoutCountdown(uint32_t seconds, bool dropEnabled);
// The first name fields show the late players' names, the others are hidden.
void ShowTimeoutPlayers(const std::vector<uint8_t>& latePlayers);
void CloseTimeoutDialog();
uint32_t TimeoutDialogProc(_CTRL* dialog, _EVENT* event);
// Program start-up: the game clock's time-out wait shows this dialog.
void InstallTimeoutDialog();
