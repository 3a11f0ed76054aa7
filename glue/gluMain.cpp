// The main menu screen.
#include "glue/gluMain.h"

#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "scenario/ScenarioReader.h"
#include "shell/appexi.h"
#include "shell/cur.h"
#include "shell/dlg/button.h"
#include "shell/dlg/ctrl.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gds/picture.h"
#include "shell/init.h"
#include "shell/modeloop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kMainMenu = "rez\\gluMain.bin";
constexpr uint16_t kKeyEscape = 0x1B;
constexpr uint16_t kKeyQ = 'Q';
constexpr uint16_t kCharSpace = 32;
constexpr uint32_t kVersionFormat = 3;
constexpr uint32_t kEditorMissing = 1;
char gVersionLine[kPathSize] = {};

// The items and buttons end the menu with their id (the version line and
// the texts keep their own handlers).
constexpr CtrlProc kMainMenuHandlers[kMainMenuLastId] = {
    nullptr,
    DlgCloseButtonProc,
    DlgCloseButtonProc,
    DlgCloseButtonProc,
    DlgCloseButtonProc,
    nullptr,
    nullptr,
    DlgCloseButtonProc,
    DlgCloseButtonProc,
    nullptr,
    DlgCloseButtonProc,
};

// The version line: glue string 3 as a format with the program's version.
void SetVersionText(_CTRL* dialog) {
    const char* format = GlueString(kVersionFormat);
    if (format && std::strstr(format, "%s") && !std::strchr(std::strstr(format, "%s") + 2, '%') &&
        std::count(format, format + std::strlen(format), '%') == 1)
        std::snprintf(gVersionLine, sizeof gVersionLine, format, VersionText);
    else
        KStrCopy(gVersionLine, VersionText, sizeof gVersionLine);
    GluSetItemText(dialog, kMainMenuVersionId, gVersionLine);
}

// Until animated items draw, each is shown and handled as a push button
// over its place: the label centred on the plaque that the background has
// there, without a frame of its own.
void ShowAnimatedItemsAsButtons(_CTRL* menu) {
    for (_CTRL* c = menu->dialog.children; c; c = c->next) {
        if (c->type != uint16_t(CtrlType::Animated))
            continue;
        c->type = uint16_t(CtrlType::Button);
        c->draw = CtrlDrawProcs[size_t(CtrlType::Button)];
        c->proc = CtrlProcs[size_t(CtrlType::Button)];
        c->frameBase = 0;
        c->button.checked = 0;
        c->flags |= kCtrlNoFocusOutline;
    }
}

uint32_t MainMenuProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::Character) && event->key == kCharSpace)
        return 1; // the space bar never presses a button here
    if (event->type == uint16_t(EventType::KeyDown) && (event->key == kKeyEscape || event->key == kKeyQ)) {
        DlgResult = kMainMenuExitId;
        return GluStartControlSlide(dialog);
    }
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen:
            GluPrepareDialog(kMainMenuHandlers, dialog, std::size(kMainMenuHandlers));
            return DlgDialogProc(dialog, event);
        case kMsgOpened: {
            SetVersionText(dialog);
            GluActivateScreen(dialog);
            const uint32_t taken = DlgDialogProc(dialog, event);
            ++MainMenuShownCount;
            if (const char* video = std::getenv("KORVANTIS_VIDEO");
                video && std::strcmp(video, "headless") == 0) {
                std::printf("Korvantis is at its main menu (no window: KORVANTIS_VIDEO=headless); "
                            "press Ctrl+C to quit.\n");
                std::fflush(stdout);
            }
            return taken;
        }
        case kMsgClick:
            switch (DlgResult) {
                case kMainMenuSinglePlayerId:
                    // The edition is chosen first when the expansion is there.
                    if (ExpansionInstalled) {
                        if (!ChooseGameMode())
                            return 1;
                    } else {
                        ExpansionGame = 0;
                    }
                    return GluStartControlSlide(dialog);
                case kMainMenuEditorId:
                    // There is no map editor on this system.
                    GluPopupOk(GlueString(kEditorMissing));
                    return 1;
                default:
                    return GluStartControlSlide(dialog);
            }
        default:
            return DlgDialogProc(dialog, event);
    }
}

} // namespace

void RunMainMenu() {
    MultiplayerGame = false;
    _CTRL* menu = GluLoadScreenDialog(kMainMenu);
    ShowAnimatedItemsAsButtons(menu);
    SetCursorKind(kCursorArrow);
    const int32_t result = DlgRunModal(menu, MainMenuProc);
    switch (result) {
        case kMainMenuExitId:
            AppMode = kAppModeQuit;
            break;
        case kMainMenuOpeningId:
            AppMode = kAppModeOpening;
            break;
        case kMainMenuCreditsId:
            AppMode = kAppModeCredits;
            break;
        case kMainMenuSinglePlayerId:
            MultiplayerGame = false;
            GlueScreenId = kGlueLogin;
            break;
        case kMainMenuMultiplayerId:
            // The connection screen chooses the network provider.
            MultiplayerGame = true;
            GlueScreenId = kGlueConnection;
            break;
        default:
            if (AppMode == kAppModeMenus)
                GlueScreenId = kGlueMainMenu;
            break;
    }
    GluLeaveScreen();
}
