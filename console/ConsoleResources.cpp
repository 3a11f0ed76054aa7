// The console panels' dialog resources.
#include "console/ConsoleResources.h"

#include "ingame/InGameDialog.h"

_CTRL* LoadConsoleDialog(const char* name) {
    return LoadInGameDialog(name);
}
