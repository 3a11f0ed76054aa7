// The menus' error dialogs: a message with OK, a question with OK and
// Cancel, and a message with a title, for moments when no glue screen may
// be up (a network error while the menus are set up or torn down). Their
// dialogs and pictures are named resources of the resource library
// ("local.res"), so they need no palette set or archive. While dialogs of
// the toolkit are open each hands over to the matching glue popup, so that
// a screen that is up keeps its look.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

extern _CTRL* GluOpenErrorDialog;

// A message with OK: 1.
int32_t GluErrorOk(const char* text);
// A question with OK and Cancel: 1 unless it ended with Cancel (3 or -3).
int32_t GluErrorOkCancel(const char* text);
// A message with a title (without one it is GluErrorOk): 1.
int32_t GluErrorDialog(const char* title, const char* text);
// The dialogs' handler.
uint32_t GluErrorProc(_CTRL* dialog, _EVENT* event);

// Maps each pixel of a picture from its own palette to the nearest entry of
// `target` (the least sum of squared differences, the first on ties).
void GluRemapToPalette(uint8_t* pixels, uint32_t count, const PALETTEENTRY* own, const PALETTEENTRY* target);
