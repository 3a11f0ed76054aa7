// The mission end dialogs: "rez\\wmission.bin" when the local player has won,
// "rez\\lmission.bin" when it has lost. Each plays its sound and shows its
// captions; leaving goes to the score screen, a won multiplayer game may go
// on, and a lost dialog left alone ends the match after 20 seconds. Once a
// button of either was pressed, neither opens again in the match.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

constexpr uint32_t kDefeatTimeoutMs = 20000;
constexpr uint16_t kDefeatTimer = 0;

extern bool MissionEndOpen;
extern bool MissionEndDone;

void OpenMissionEndDialog();
void OpenDefeatDialog();
// The victory check's entry: the won or the lost dialog.
void OpenMissionEndDialogFor(bool victory);
uint32_t VictoryDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t DefeatDialogProc(_CTRL* dialog, _EVENT* event);
// Match start: both flags cleared.
void ResetMissionEnd();
// Fills the triggers' mission end entry.
void InstallMissionEnd();
