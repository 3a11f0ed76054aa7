// The menus' display of the network error path.
#include "glue/gluErrorDisplay.h"

#include "glue/gluPopup.h"
#include "match/NetError.h"
#include "shell/dlg/dlg.h"
#include "shell/gds/palette.h"
#include "shell/modeloop.h"

// Gives the network error path two hooks, a test whether a popup may open and the popup itself,
// where a null message becomes an empty string; installing them passes both in one struct.
bool MenuErrorDisplayCanShow() {
    return AppMode == kAppModeMenus && OpenDialogs != nullptr && !PaletteFadedOut;
}

void ShowMenuNetError(uint32_t /*messageId*/, const char* message, const char* detail) {
    GluPopupOkSplit(detail, message ? message : "");
}

void InstallMenuErrorDisplay() {
    NetErrorDisplay display;
    display.canShow = MenuErrorDisplayCanShow;
    display.show = ShowMenuNetError;
    SetNetErrorDisplay(display);
}
