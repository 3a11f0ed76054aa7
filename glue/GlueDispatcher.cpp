// The stand-in dispatcher: the main menu and its way out.
#include "glue/GlueDispatcher.h"

#include "host/HostThread.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "scenario/ScenarioReader.h"
#include "kavel/core/KMem.h"
#include "shell/cur.h"
#include "shell/dlg/button.h"
#include "shell/dlg/ctrl.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/skin.h"
#include "shell/gamedata.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/palette.h"
#include "shell/gds/picture.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/program.h"
#include "shell/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t MainMenuShownCount = 0;

namespace {

constexpr const char* kMainMenu = "rez\\gluMain.bin";
constexpr const char* kMenuPalette = "glue\\title\\tFont.pcx";
constexpr const char* kMenuSkin = "glue\\PalMm\\Dlg.grp";
constexpr const char* kMenuBackground = "glue\\PalMm\\BackGnd.pcx";
constexpr uint32_t kTitleWaitMs = 1500;
constexpr uint16_t kKeyEscape = 0x1B;
constexpr uint16_t kKeyQ = 'Q';
// The install's maps in their order; the melee takes the first this game
// can play (the first needs the expansion).
constexpr const char* kInstallMaps[] = {"maps\\(2)Korv Crossing.grv", "maps\\(2)Old Ford.grv"};
constexpr uint8_t kMenuBackgroundColour = 1; // the darkest grey

bool gMenuColoursReady = false;
PALETTEENTRY gMenuPalette[kPaletteSize] = {};

// The menu's colours; loaded once, and put back each time the menu opens,
// as a match leaves its tileset's colours behind.
void LoadMenuColours() {
    if (!gMenuColoursReady) {
        _GDSBITMAP colours = {};
        LoadPictureBitmap(kMenuPalette, &colours, gMenuPalette);
        SetTextColours(colours.bits, uint32_t(colours.width) * colours.height);
        KMEM_FREE(colours.bits);
        DlgLoadSkin(__LINE__, __FILE__, kMenuSkin, LoadDataFile);
        gMenuColoursReady = true;
    }
    EffectsInit(nullptr, gMenuPalette);
    PaletteSetEntries(gMenuPalette, kPaletteSize, 0);
}

_CTRL* gMenu = nullptr;

// The main menu's background, "BackGnd.pcx" of its palette set, in the
// palette the menu's colours were loaded with; a plain dark picture when
// the install has none.
_GDSBITMAP MenuBackground() {
    PALETTEENTRY palette[kPaletteSize] = {};
    _GDSBITMAP picture = {};
    if (DataFileExists(kMenuBackground, nullptr))
        LoadPictureBitmap(kMenuBackground, &picture, palette);
    if (picture.bits && picture.width == kScreenWidth && picture.height == kScreenHeight)
        return picture;
    if (picture.bits)
        KMEM_FREE(picture.bits);
    const uint32_t bytes = uint32_t(kScreenWidth) * kScreenHeight;
    picture = {uint16_t(kScreenWidth), uint16_t(kScreenHeight), static_cast<uint8_t*>(KMEM_ALLOC(bytes, 0))};
    std::memset(picture.bits, kMenuBackgroundColour, bytes);
    return picture;
}

// Once per pass of the menu's modal loop: the cursor's animation; a request
// to quit closes the menu.
void CloseWhenQuitting() {
    StepCursorAnimation();
    if (AppMode != kAppModeMenus && gMenu && DlgIsOpen(gMenu))
        DlgClose(gMenu);
}

uint32_t ExitItemProc(_CTRL* control, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgClick) {
        AppMode = kAppModeQuit;
        DlgClose(CtrlDialogOf(control));
        return 1;
    }
    return ButtonProc(control, event);
}

// Until the single-player screens are built: a melee on the install's first
// map, the local player against one idle opponent slot.
const char* FirstPlayableMap() {
    ScenarioSettings.expansionGame = ExpansionInstalled != 0;
    for (const char* map : kInstallMaps) {
        ScenarioInfo info;
        if (ReadScenarioHeader(map, &info, false))
            return map;
    }
    return kInstallMaps[0]; // the start then reports that it cannot open it
}

void StartMelee(_CTRL* menu) {
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", FirstPlayableMap());
    SinglePlayerStartPending = true;
    std::snprintf(SinglePlayerTemplate, sizeof SinglePlayerTemplate, "%s", kMeleeTemplate);
    MultiplayerGame = false;
    AppMode = kAppModeStartMatch;
    DlgClose(menu);
}

uint32_t MeleeItemProc(_CTRL* control, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgClick) {
        StartMelee(CtrlDialogOf(control));
        return 1;
    }
    return ButtonProc(control, event);
}

uint32_t MainMenuProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::KeyDown) && (event->key == kKeyEscape || event->key == kKeyQ)) {
        AppMode = kAppModeQuit;
        DlgClose(dialog);
        return 1;
    }
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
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
    return DlgDialogProc(dialog, event);
}

void RunMainMenu() {
    // The title fades out to a black target palette as it closes: it closes
    // before the menu's colours become the target, or the menu would fade in
    // to black.
    if (TitleDialog) {
        host::Sleep(kTitleWaitMs);
        DlgClose(TitleDialog);
        TitleDialog = nullptr;
    }
    LoadMenuFonts();
    LoadMenuColours();
    uint32_t size = 0;
    void* block = LoadDataFile(kMainMenu, &size, __FILE__, __LINE__);
    _CTRL* menu = DlgInitControls(block, size, LoadPictureBitmap, __FILE__, __LINE__);
    KMEM_FREE(block);
    if (!menu) {
        AppMode = kAppModeQuit;
        return;
    }
    // The menu's resource names no background: the palette set's picture,
    // or a plain dark one when the install has none, so that what moves
    // over it (the cursor) is painted over again. The dialog frees it with
    // its controls.
    if (!menu->picture.bits)
        menu->picture = MenuBackground();
    // Until animated items draw, each is shown and handled as a push button
    // over its place: the label centred on the plaque that the background
    // has there, without a frame of its own.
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
    CtrlProc procs[kMainMenuMeleeId] = {};
    procs[kMainMenuExitId - 1] = ExitItemProc;
    procs[kMainMenuMeleeId - 1] = MeleeItemProc;
    DlgSetControlProcs(menu, kMainMenuMeleeId, procs);
    SetCursorKind(kCursorArrow);
    CursorMarkDirty();
    PaletteFadeIn(0);
    gMenu = menu;
    const ModalIdleFn previousIdle = ModalIdleHook;
    ModalIdleHook = CloseWhenQuitting;
    DlgRunModal(menu, MainMenuProc);
    ModalIdleHook = previousIdle;
    gMenu = nullptr;
    CursorFlushDirty();
}

} // namespace

void GlueDispatcher() {
    while (AppMode == kAppModeMenus || AppMode == kAppModeScoreWin || AppMode == kAppModeScoreLoss) {
        AppMode = kAppModeMenus;
        // The main menu runs again: the next fatal network error is shown,
        // and one kept from a failed start is shown now.
        ResetNetErrors();
        ShowPendingNetError();
        ResetInputProcs(0);
        RunMainMenu();
    }
}
