// The in-game message boxes: a text with OK ("rez\\ok.bin"), with OK and
// Cancel ("rez\\okcancel.bin"), either modal or as the modeless in-game
// dialog with a callback, and the wait box ("rez\\wait.bin") shown while a
// saved game is written.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

using MessageCallback = void (*)(int32_t buttonId);

// Modal boxes: the id of the pressed button (-2 OK, -3 Cancel). With
// `ownLook` the box gets look B and the tile file's frame.
int32_t ShowOkDialog(bool ownLook, const char* text, const char* tileFile);
int32_t ShowOkCancelDialog(bool ownLook, const char* text, const char* tileFile);
// The modeless box; ignored while a box is up. The callback runs once, after
// the box has closed, with the pressed button's id.
void ShowMessageDialog(const char* text, MessageCallback callback, const char* resourceFile);
// Ignored while a wait box is up; closed by the caller's CloseModelessDialog.
void ShowWaitDialog(const char* text);
bool MessageBoxShown();
bool WaitBoxShown();

uint32_t MessageDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t WaitDialogProc(_CTRL* dialog, _EVENT* event);
