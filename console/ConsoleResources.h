// What the console's panels share: their dialog resources, loaded whole and
// turned into live dialogs, a failure being the fatal error for the file.
#pragma once
#include "shell/dlg/ctrl.h"

// The dialog of a resource of the install ("rez\\minimap.bin", ...).
_CTRL* LoadConsoleDialog(const char* name);
