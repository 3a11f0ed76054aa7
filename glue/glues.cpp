// The glue screens' framework: screen table, dispatcher, palette sets and
// their resources, screen preparation and fades, control slides, glue
// strings and program-relative paths.
#include "glue/glues.h"

#include "draw/TilesetColours.h"
#include "glue/LobbyScreen.h"
#include "glue/ServiceCallbacks.h"
#include "glue/gluCmpgn.h"
#include "glue/gluConn.h"
#include "glue/gluCreat.h"
#include "glue/gluError.h"
#include "glue/gluJoin.h"
#include "glue/gluLoad.h"
#include "glue/gluLogin.h"
#include "glue/gluMain.h"
#include "glue/gluModem.h"
#include "glue/gluPopup.h"
#include "glue/gluRdyRooms.h"
#include "glue/gluScoreScreen.h"
#include "glue/uiSingle.h"
#include "host/HostAssert.h"
#include "host/HostThread.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "match/NetError.h"
#include "objects/SoundHooks.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/flc.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/gds/picture.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/program.h"
#include "shell/window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

// Runs the menu screens one after another: GlueDispatcher calls the runner for GlueScreenId, takes
// the next id from the same variable and ends when AppMode leaves the menus. A screen's dialog
// goes through GluPrepareDialog, GluActivateScreen and GluReleaseDialog, and GluLeaveScreen
// follows once the next id is set, because background and palette are kept between screens of one
// set. A single global slide state moves controls in and out on a timer. Further down are the glue
// strings with their format checks, and the conversion of paths to and from the program's folder.
uint32_t MainMenuShownCount = 0;

// Palette set, picture folder and id + 1 of each screen.
const TGLUESCREEN GlueScreenTable[kGlueScreenCount] = {
    {0, "glue\\mainmenu\\", 1},   {11, "glue\\simulate", 2},     {11, "glue\\selconn\\", 3},
    {11, "glue\\chatroom\\", 4},  {12, "glue\\gatherhall\\", 5}, {11, "glue\\login\\", 6},
    {1, "glue\\campaign\\", 7},   {2, "glue\\ReadyO\\", 8},      {3, "glue\\ReadyR\\", 9},
    {4, "glue\\ReadyE\\", 10},    {11, "glue\\gamesel\\", 11},   {11, "glue\\create\\", 12},
    {11, "glue\\create\\", 13},   {11, "glue\\load\\", 14},      {7, "glue\\score\\", 15},
    {8, "glue\\score\\", 16},     {9, "glue\\score\\", 17},      {10, "glue\\score\\", 18},
    {5, "glue\\score\\", 19},     {6, "glue\\score\\", 20},      {11, "glue\\modem\\", 21},
    {11, "glue\\direct\\", 22},   {1, "glue\\campaign\\", 23},   {11, "glue\\gamemode\\", 24},
    {11, "glue\\gamemode\\", 25},
};

// The index is the set number used in GlueScreenTable. The cursor starts as null and is filled in
// by GluLoadMenuResources; the three numbers in braces are the percentages that
// ApplyPaletteSetColours hands to the image, combo and dialog effects.
TGLUEPALETTESET GluePaletteSets[kGluePaletteSetCount] = {
    {"glue\\PalMm", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalCs", nullptr, 1, {50, 75, 75}, 1},
    {"glue\\PalRo", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalRr", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalRe", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalEd", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalEv", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalRd", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalRv", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalOd", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalOv", nullptr, 1, {50, 75, 75}, 0},
    {"glue\\PalNl", nullptr, 1, {75, 75, 75}, 0},
    {"", nullptr, 0, {0, 0, 0}, 0},
};

// The set whose palette is on display; -1 means none, so the next GluActivateScreen sets the
// palette and fades in.
int32_t GluCurrentPaletteSet = -1;
// Owned here and lent to the screen's dialog, so it outlives the dialog and can serve a following
// screen of the same set.
_GDSBITMAP GluBackground = {};
// The palette that came with the background, copied back to GluWorkingPalette when the kept
// picture is used again.
PALETTEENTRY GluBackgroundPalette[kPaletteSize] = {};
PALETTEENTRY GluWorkingPalette[kPaletteSize] = {};
_CTRL* GluScreenDialog = nullptr;
// Dialogs prepared and not yet released: the first is the screen, those above it are popups.
int32_t GluNestingLevel = 0;

namespace {

constexpr uint32_t kFadeSteps = 3;
constexpr uint32_t kSlideTickMs = 20;
constexpr uint32_t kCursorTickMs = 50;
constexpr uint32_t kActivateDelayMs = 100;
constexpr uint32_t kCursorFrameMs = 100;
constexpr uint32_t kEntryWaitMs = 1500;
constexpr uint32_t kSlidingFlag = 0x20000;
constexpr int32_t kScreenW = 640;
constexpr int32_t kScreenH = 480;

// The menu resources of sets 0..11.
uint8_t gEffectRows[kGlueMenuSetCount][kGlueEffectRowSize] = {};
uint8_t gTextColourRows[kGlueMenuSetCount][kGlueTextColourRowSize] = {};
_DLGGRP* gSkins[kGlueMenuSetCount] = {};
bool gResourcesLoaded = false;
uint32_t gCursorDue = 0;

// The slide state: one for the program, owned by the screen that set it up.
struct SlideState {
    // Not copied: the caller's table has to live as long as the slide state refers to it.
    const GluSlideEntryDef* table = nullptr;
    uint32_t count = 0;
    bool active[kGlueSlideMax] = {};
    // How far each control was moved out at set-up; GluSlideEntry works out the control's place
    // from it.
    uint16_t savedDistance[kGlueSlideMax] = {};
    // Set by GluStartControlSlide, so that the end of the outward slide closes the dialog. A
    // single entry sent out by GluSlideEntry does not set it.
    bool closeAfter = false;
    uint32_t delayTicks = 0;
    // The control that follows the table's control with the greatest id; the hiding starts here
    // and runs to the end of the list.
    _CTRL* firstHidden = nullptr;
    _CTRL* hidden[64] = {}; // the controls hidden while the slide runs
    uint32_t hiddenCount = 0;
};
SlideState gSlide;
bool gSlideSoundDue = true; // sound 172 may start an inward slide
_CTRL* gSlideDialog = nullptr;

// The glue string table.
void* gGlueStrings = nullptr;
uint32_t gGlueStringsSize = 0;

char gProgramFolder[kGluePathSize] = {};
bool gProgramFolderSet = false;

std::string SetFile(uint32_t set, const char* name) {
    return std::string(GluePaletteSets[set].folder) + "\\" + name;
}

// The first `count` pixels of a picture of the set's folder.
void LoadSetRow(uint32_t set, const char* name, uint8_t* row, uint32_t count) {
    _GDSBITMAP picture = {};
    LoadPictureBitmap(SetFile(set, name).c_str(), &picture, nullptr);
    const uint32_t pixels = uint32_t(picture.width) * picture.height;
    // Cleared first, so a picture with fewer pixels than the row leaves zeros at the end; a larger
    // one is cut at count.
    std::memset(row, 0, count);
    std::memcpy(row, picture.bits, std::min(pixels, count));
    KMEM_FREE(picture.bits);
}

void FreeBackground() {
    if (GluBackground.bits)
        KMEM_FREE(GluBackground.bits);
    GluBackground = {};
    std::memset(GluBackgroundPalette, 0, sizeof GluBackgroundPalette);
}

void CursorAnimTick(_CTRL*, uint16_t) {
    if (!CursorGrp || CursorGrp->frameCount <= 1)
        return;
    const uint32_t now = host::GetTickCount();
    // With the due time at 0xFFFFFFF0 and the clock wrapped to 5, the difference is 21, so the
    // frame is due although 5 is the smaller number.
    if (int32_t(now - gCursorDue) < 0) // ticks wrap: compare by difference
        return;
    gCursorDue = now + kCursorFrameMs;
    ++CursorFrame;
    CursorRedraw();
}

void ActivateTimer(_CTRL* dialog, uint16_t id) {
    // Stopped by its own first tick, so the pending error is asked for once per activation.
    DlgKillTimer(id, dialog);
    ShowPendingNetError();
}

void ApplyPaletteSetColours(uint32_t set) {
    const TGLUEPALETTESET& s = GluePaletteSets[set];
    ImageEffectPercent = s.drawValues[0];
    ComboEffectPercent = s.drawValues[1];
    DialogEffectPercent = s.drawValues[2];
}

void ClearSlideState() {
    gSlide = SlideState{};
    gSlideDialog = nullptr;
}

_CTRL* SlideControl(_CTRL* dialog, uint32_t entry) {
    return DlgFindControl(dialog, int16_t(gSlide.table[entry].id));
}

// Moves a control by (dx, dy), repainting where it was and where it is.
void MoveControl(_CTRL* control, int32_t dx, int32_t dy) {
    InvalidateControl(control);
    control->left = int16_t(control->left + dx);
    control->right = int16_t(control->right + dx);
    control->top = int16_t(control->top + dy);
    control->bottom = int16_t(control->bottom + dy);
    InvalidateControl(control);
}

// A direction names the edge a control enters from: 0 left, 1 top, 2 right, 3 bottom. A positive
// step goes towards its place, and GluSlideOutTick passes a negative one to send it back out.
void MoveTowardsPlace(_CTRL* control, uint16_t direction, int32_t step) {
    switch (direction) {
        case 0:
            MoveControl(control, step, 0);
            break;
        case 1:
            MoveControl(control, 0, step);
            break;
        case 2:
            MoveControl(control, -step, 0);
            break;
        case 3:
            MoveControl(control, 0, -step);
            break;
        default:
            CtrlMarkRedraw(control);
            break;
    }
}

// Tests the side that leaves last: a control going out to the left is gone when its right edge is
// below 1. An unknown direction answers false, so a control that cannot move does not hold up the
// end of the slide.
bool StillOnScreen(const _CTRL* control, uint16_t direction) {
    switch (direction) {
        case 0:
            return control->right >= 1;
        case 1:
            return control->bottom >= 1;
        case 2:
            return control->left < kScreenW;
        case 3:
            return control->top < kScreenH;
        default:
            return false;
    }
}

void PlayMenuSound(uint32_t id) {
    GamePlaySoundAtUnit(id, nullptr, 1, 0);
}

void ShowHiddenControls() {
    for (uint32_t n = 0; n < gSlide.hiddenCount; ++n) {
        _CTRL* control = gSlide.hidden[n];
        // This goes out first, and a control that has become visible by then gets no kMsgShow. A
        // control can also refuse to appear by answering 0, as the score screen's insets do.
        CtrlSendUserMsg(kMsgSlideDone, 0, control);
        if (!(control->flags & kCtrlVisible) && CtrlSendUserMsg(kMsgShow, 0, control))
            CtrlMarkRedraw(control);
    }
    gSlide.hiddenCount = 0;
}

bool StartsWithFolder(const char* path, const char* folder, size_t length) {
    // A path shorter than the folder ends the loop at its closing zero, which matches no character
    // of the folder, so nothing beyond it is read.
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(uint8_t(path[i])) != std::tolower(uint8_t(folder[i])))
            return false;
    // The folder must end where a separator or the path ends ("C:\Prog" is
    // not a prefix of "C:\Program").
    return path[length] == '\\' || path[length] == 0;
}

void CopyBounded(char* out, const char* in) {
    // A path that is too long comes out empty rather than cut, since a cut path could name another
    // file. memmove allows out and in to be the same buffer.
    if (std::strlen(in) >= kGluePathSize) {
        out[0] = 0;
        return;
    }
    std::memmove(out, in, std::strlen(in) + 1);
}

// The dispatcher's runners by screen id; screens without one show the main menu.
void RunScreen(uint32_t id) {
    switch (id) {
        case kGlueMainMenu:
            // GlueDispatcher shows a pending error before it gets here; a reset any earlier would
            // lose it.
            ResetNetErrors();
            RunMainMenu();
            return;
        case kGlueScreenCloseAll:
            // This also sets the id back to the main menu, which keeps the dispatcher from coming
            // here again and again.
            GluCloseOpenDialogs();
            return;
        case kGlueLobby:
            RunLobbyScreen();
            return;
        case kGlueLogin:
            RunLoginScreen();
            return;
        case kGlueCampaign:
            RunCampaignScreen();
            return;
        case kGlueExpCampaign:
            RunExpCampaignScreen();
            return;
        case kGlueBriefingOrvani:
            RunBriefingRoomO();
            return;
        case kGlueBriefingKril:
            RunBriefingRoomR();
            return;
        case kGlueBriefingElthari:
            RunBriefingRoomE();
            return;
        case kGlueCreate:
            RunCreateScreen(0);
            return;
        case kGlueReplays:
            RunCreateScreen(1);
            return;
        case kGlueLoad:
            RunLoadScreen();
            return;
        case kGlueConnection:
            RunConnectionScreen();
            return;
        case kGlueJoin:
            RunJoinScreen();
            return;
        case kGlueService:
            RunServiceScreens();
            return;
        case kGlueModem:
        case kGlueDirect:
            RunModemScreen();
            return;
        case kGlueScoreFirst:
        case kGlueScoreFirst + 1:
        case kGlueScoreFirst + 2:
        case kGlueScoreFirst + 3:
        case kGlueScoreFirst + 4:
        case kGlueScoreFirst + 5:
            RunScoreScreen();
            return;
        default:
            // Screens that are not built yet lead back to the main menu.
            GlueScreenId = kGlueMainMenu;
            return;
    }
}

void DispatcherEntry() {
    if (!gProgramFolderSet) {
        // The program's folder: the program's path cut at its last backslash
        // or slash, the separator removed.
        char folder[kGluePathSize] = {};
        KStrCopy(folder, ProgramPath, sizeof folder);
        // The later of the two separators is the cut, so "C:\Games\App.exe" leaves "C:\Games"; a
        // path with neither gives an empty folder.
        char* cut = std::max(std::strrchr(folder, '\\'), std::strrchr(folder, '/'));
        if (cut)
            *cut = 0;
        else
            folder[0] = 0;
        GluSetProgramFolder(folder);
    }
    LoadMenuFonts();
    GluLoadMenuResources();
    // The mode must be the menus' own again before GlueDispatcher tests it, or its loop would not
    // run at all.
    if (AppMode == kAppModeScoreWin || AppMode == kAppModeScoreLoss) {
        AppMode = kAppModeMenus;
        // The score screen comes first; its Continue goes on with a
        // campaign or returns to the main menu.
        GlueScreenId = kGlueScoreEnd;
    }
    if (TitleDialog) {
        host::Sleep(kEntryWaitMs);
        DlgClose(TitleDialog);
        TitleDialog = nullptr;
    }
    // No menu palette is on display yet, so the first screen has to fade in whatever its set.
    GluCurrentPaletteSet = -1;
    GluFadeOut();
    ModalIdleHook = GluIdleHook;
    FreeBackground();
}

// ModalIdleHook goes back to the function it held before the menus, so later modal loops no longer
// run GluIdleHook.
void DispatcherExit(ModalIdleFn previousIdle) {
    FreeBackground();
    GluFadeOut();
    ModalIdleHook = previousIdle;
    GluFreeMenuResources();
}

} // namespace

uint32_t GluPaletteSetOfScreen(uint32_t screenId) {
    return screenId < kGlueScreenCount ? GlueScreenTable[screenId].paletteSet : GlueScreenTable[0].paletteSet;
}

void GlueDispatcher() {
    const ModalIdleFn previousIdle = ModalIdleHook;
    DispatcherEntry();
    while (AppMode == kAppModeMenus) {
        uint32_t id = GlueScreenId;
        // Screens 1, 23 and 24 are sent to the main menu without a run, as is a number past the
        // last id.
        if (id > kGlueScreenCloseAll || id == 1 || id == 23 || id == 24) {
            GlueScreenId = kGlueMainMenu;
            continue;
        }
        if (id == kGlueMainMenu)
            ShowPendingNetError();
        // Forces this screen to set its palette and fade in, even after a screen with the same
        // set.
        if (id == kGlueService)
            GluCurrentPaletteSet = -1;
        ResetInputProcs(0);
        RunScreen(id);
    }
    DispatcherExit(previousIdle);
}

void GluCloseAllScreens() {
    // This just leaves a request: GluIdleHook acts on it inside a modal loop, and RunScreen acts
    // on it between screens.
    GlueScreenId = kGlueScreenCloseAll;
}

void GluIdleHook() {
    StepCursorAnimation();
    // The second case is a screen dialog that is still up although the program has left the menus;
    // closing it lets the dispatcher's loop see the new mode.
    if (GlueScreenId == kGlueScreenCloseAll || (AppMode != kAppModeMenus && GluScreenDialog))
        GluCloseOpenDialogs();
}

void GluCloseOpenDialogs() {
    GlueScreenId = kGlueMainMenu;
    DlgResult = -1;
    // Dialogs are closed from the top down: popup, error dialog, then the screen beneath.
    // DlgResult is set ahead of the popup's close, and a popup with no result of its own ends with
    // 3.
    if (GluOpenPopup) {
        DlgResult = GluPopupCloseResult ? GluPopupCloseResult : 3;
        DlgClose(GluOpenPopup);
    }
    if (GluOpenErrorDialog) {
        DlgResult = 3;
        DlgClose(GluOpenErrorDialog);
    }
    if (GluScreenDialog) {
        _CTRL* screen = GluScreenDialog;
        // Cleared before the close, so that GluIdleHook, should it run meanwhile, finds no screen
        // to close a second time.
        GluScreenDialog = nullptr;
        DlgClose(screen);
    }
}

void GluScreenForProvider(uint32_t providerCode) {
    struct ProviderScreen {
        uint32_t code;
        uint32_t screen;
    };
    constexpr ProviderScreen kScreens[] = {
        {0x47415448, kGlueService}, // GATH
        {0x4D4F444D, kGlueModem},   {0x4D444D58, kGlueModem}, {0x5343424C, kGlueDirect},
        {0x4950584E, kGlueJoin},    {0x49505858, kGlueJoin},  {0x41544C4B, kGlueJoin},
        {0x5544504E, kGlueJoin},
    };
    // Set before the search, so a provider that is not listed leads to the main menu.
    GlueScreenId = kGlueMainMenu;
    for (const ProviderScreen& p : kScreens)
        if (p.code == providerCode)
            GlueScreenId = p.screen;
}

void GluLoadMenuResources() {
    // The rows, cursors and dialog frames of all sets are read in one go, so a change of screen
    // just points at others. The background is the exception, read by GluPrepareDialog when
    // needed.
    if (gResourcesLoaded)
        return;
    EffectsInit(nullptr, nullptr);
    for (uint32_t set = 0; set < kGlueMenuSetCount; ++set)
        LoadSetRow(set, "tEffect.pcx", gEffectRows[set], kGlueEffectRowSize);
    for (uint32_t set = 0; set < kGlueMenuSetCount; ++set)
        GluePaletteSets[set].cursor = LoadCursorGrpFile(SetFile(set, "arrow.grp").c_str());
    for (uint32_t set = 0; set < kGlueMenuSetCount; ++set)
        LoadSetRow(set, "tFont.pcx", gTextColourRows[set], kGlueTextColourRowSize);
    // The dialog frames stay loaded for the program's life: the match's
    // dialogs draw their buttons with the frame the menus left current.
    for (uint32_t set = 0; set < kGlueMenuSetCount; ++set)
        if (!gSkins[set])
            gSkins[set] = DlgLoadSkin(__LINE__, __FILE__, SetFile(set, "Dlg.grp").c_str(), LoadDataFile);
    gResourcesLoaded = true;
}

// Frees the cursors and clears the rows. The dialog frames in gSkins stay, and a later load finds
// them there and does not read them again.
void GluFreeMenuResources() {
    if (!gResourcesLoaded)
        return;
    for (uint32_t set = 0; set < kGlueMenuSetCount; ++set) {
        FreeCursorGrpFile(GluePaletteSets[set].cursor);
        GluePaletteSets[set].cursor = nullptr;
    }
    std::memset(gEffectRows, 0, sizeof gEffectRows);
    std::memset(gTextColourRows, 0, sizeof gTextColourRows);
    gResourcesLoaded = false;
}

_CTRL* GluLoadScreenDialog(const char* name) {
    uint32_t size = 0;
    void* block = GluLoadDialog(name, &size, __FILE__, __LINE__);
    // An empty resource gives no dialog and ends in the FatalError below, as a damaged one does.
    // The raw block is needed only while the controls are built.
    _CTRL* dialog = size ? DlgInitControls(block, size, LoadPictureBitmap, __FILE__, __LINE__) : nullptr;
    KMEM_FREE(block);
    if (!dialog)
        FatalError("%s: damaged dialog resource", name);
    return dialog;
}

void* GluLoadDialog(const char* name, uint32_t* size, const char* sourceFile, int32_t line) {
    // The archives are searched by priority, the patch archive first.
    return LoadDataFile(name, size, sourceFile, line);
}

// The first dialog becomes the screen and sets background, palette, text colours, skin and cursor;
// one opened above it returns early and uses what the screen has set. Pair it with
// GluReleaseDialog, which lowers the level again.
void GluPrepareDialog(const CtrlProc* handlers, _CTRL* dialog, uint32_t handlerCount) {
    KAVEL_ASSERT(dialog);
    FlcArmTimers(dialog);
    dialog->flags |= kCtrlNoFocusRecord;
    if (handlers)
        DlgSetControlProcs(dialog, handlerCount, handlers);
    if (GluNestingLevel++ >= 1) {
        // A popup over the screen: the screen loses the focus and the popup
        // is drawn blended over it.
        if (GluScreenDialog)
            CtrlSendUserMsg(kMsgFocusOut, 0, GluScreenDialog);
        dialog->flags |= kCtrlIntoBaseDialog;
        return;
    }
    const uint32_t set = GluPaletteSetOfScreen(GlueScreenId);
    // Bits still here come from an earlier screen of the same set, as GluLeaveScreen drops them
    // when the set changes; the palette is then taken from the copy.
    if (!GluBackground.bits) {
        LoadPictureBitmap(SetFile(set, "BackGnd.pcx").c_str(), &GluBackground, GluWorkingPalette);
        std::memcpy(GluBackgroundPalette, GluWorkingPalette, sizeof GluWorkingPalette);
    } else {
        std::memcpy(GluWorkingPalette, GluBackgroundPalette, sizeof GluWorkingPalette);
    }
    // The dialog borrows the kept picture: destroying it leaves the picture.
    if (dialog->picture.bits && !(dialog->flags & kCtrlBorrowedPicture))
        KMEM_FREE(dialog->picture.bits);
    dialog->picture = GluBackground;
    dialog->flags |= kCtrlBorrowedPicture;
    // The order counts from here: colours and effects are matched against GluWorkingPalette, so it
    // must already hold this set's palette.
    MatchUiColours(NearestPaletteColorFn, GluWorkingPalette);
    EffectsSetPalette(GluWorkingPalette, nullptr);
    ApplyPaletteSetColours(set);
    if (set < kGlueMenuSetCount) {
        SetTextColours(gTextColourRows[set], kGlueTextColourRowSize);
        DlgSetSkin(gSkins[set]);
        if (GluePaletteSets[set].cursor && GluePaletteSets[set].cursor != CursorGrp) {
            CursorGrp = GluePaletteSets[set].cursor;
            CursorRedraw();
        }
    }
    DlgSetTimer(kGluTimerCursor, dialog, kCursorTickMs, CursorAnimTick);
    GluScreenDialog = dialog;
    // Keys held down on the last screen must not count as pressed on this one.
    std::memset(KeyStates, 0, sizeof KeyStates);
}

void GluActivateScreen(_CTRL* dialog) {
    CursorMarkDirty();
    const uint32_t set = GluPaletteSetOfScreen(GlueScreenId);
    // With an unchanged set the right palette is already up and no fade is done, so screens of one
    // set follow each other without going dark. GluPrepareDialog must have filled
    // GluWorkingPalette before this.
    if (GluCurrentPaletteSet != int32_t(set)) {
        PaletteSetEntries(GluWorkingPalette, kPaletteSize, 0);
        CtrlMarkRedraw(dialog);
        PaletteFadeIn(kFadeSteps);
        GluCurrentPaletteSet = int32_t(set);
    }
    DlgSetTimer(kGluTimerActivate, dialog, kActivateDelayMs, ActivateTimer);
}

void GluReleaseDialog(_CTRL* dialog) {
    for (_CTRL* c = dialog->dialog.children; c; c = c->next)
        if (c->type == uint16_t(CtrlType::Animated))
            DlgKillTimer(kTimerAnimation, c);
    // This can run twice for one screen, from GluSlideOutTick and again from a handler's
    // kMsgDestroy, as in ScoreScreenProc. Holding the level at 0 makes the next dialog count as a
    // screen and not as a popup.
    if (--GluNestingLevel <= 0) {
        GluNestingLevel = 0;
        DlgKillTimer(kGluTimerCursor, dialog);
        if (GluScreenDialog == dialog)
            GluScreenDialog = nullptr;
    }
}

// Call this after GlueScreenId names the next screen. A different set frees the kept background
// and fades out, while the same set keeps both. The slide state and the nesting level are reset
// either way.
void GluLeaveScreen() {
    if (GluCurrentPaletteSet != int32_t(GluPaletteSetOfScreen(GlueScreenId))) {
        FreeBackground();
        PaletteFadeOut(kFadeSteps);
        CursorFlushDirty();
    }
    RefreshScreen();
    ClearSlideState();
    GluNestingLevel = 0;
    GluScreenDialog = nullptr;
}

void GluFadeOut() {
    // The target is made black before the fade. A palette that is already faded out is not faded
    // again, but the cursor is still flushed.
    if (!PaletteFadedOut) {
        std::memset(PaletteTarget, 0, sizeof PaletteTarget);
        PaletteFadeOut(kFadeSteps);
        RefreshScreen();
    }
    CursorFlushDirty();
}

// Puts the table's controls just outside their edges and starts the inward timer, so they must
// hold their final places when this is called. For direction 0, a control from 20 to 119 goes to
// -100 to -1 and gets the distance 120, which leads it back to 119.
void GluSetupControlSlide(uint32_t count, const GluSlideEntryDef* table, _CTRL* dialog, uint32_t delayMs) {
    KAVEL_ASSERT(count <= kGlueSlideMax);
    ClearSlideState();
    dialog = CtrlDialogOf(dialog);
    gSlideDialog = dialog;
    gSlide.table = table;
    gSlide.count = std::min<uint32_t>(count, kGlueSlideMax);
    // The delay is counted in timer ticks: 500 ms become 25, and a rest shorter than a tick is
    // dropped.
    gSlide.delayTicks = delayMs / kSlideTickMs;
    _CTRL* greatest = nullptr;
    int16_t greatestId = 0;
    for (uint32_t n = 0; n < gSlide.count; ++n) {
        _CTRL* c = SlideControl(dialog, n);
        if (!c)
            continue; // a table naming a missing control: that entry stands still
        c->flags |= kSlidingFlag;
        int32_t d = 0;
        const int32_t w = c->right - c->left, h = c->bottom - c->top;
        switch (table[n].direction) {
            case 0:
                d = c->right + 1;
                c->right = -1;
                c->left = int16_t(-1 - w);
                break;
            case 1:
                d = c->bottom + 1;
                c->bottom = -1;
                c->top = int16_t(-1 - h);
                break;
            case 2:
                d = kScreenW - c->left;
                c->left = kScreenW;
                c->right = int16_t(kScreenW + w);
                break;
            case 3:
                d = kScreenH - c->top;
                c->top = kScreenH;
                c->bottom = int16_t(kScreenH + h);
                break;
            default:
                break;
        }
        gSlide.savedDistance[n] = uint16_t(std::max(d, 0));
        c->userValue = gSlide.savedDistance[n];
        gSlide.active[n] = true;
        if (int16_t(c->id) > greatestId) {
            greatestId = c->id;
            greatest = c;
        }
    }
    if (greatest)
        gSlide.firstHidden = greatest->next;
    DlgSetTimer(kGluTimerSlide, dialog, kSlideTickMs, GluSlideInTick);
    for (_CTRL* c = gSlide.firstHidden; c; c = c->next) {
        // Controls that are already invisible are not recorded, so the end of the slide does not
        // show them. The list holds 64, and visible controls past that are left as they are.
        if (!(c->flags & kCtrlVisible) || gSlide.hiddenCount >= std::size(gSlide.hidden))
            continue;
        gSlide.hidden[gSlide.hiddenCount++] = c;
        CtrlHide(c);
    }
}

void GluSlideInTick(_CTRL* dialog, uint16_t) {
    if (gSlide.delayTicks) {
        --gSlide.delayTicks;
        return;
    }
    // Plays on the first tick after the delay; the end of the slide arms it again for the next
    // one.
    if (gSlideSoundDue) {
        PlayMenuSound(172);
        gSlideSoundDue = false;
    }
    bool moving = false;
    for (uint32_t n = 0; n < gSlide.count; ++n) {
        if (!gSlide.active[n])
            continue;
        _CTRL* c = SlideControl(dialog, n);
        if (!c)
            continue;
        const int32_t r = int32_t(c->userValue);
        if (r == 0) {
            CtrlMarkRedraw(c);
            continue;
        }
        moving = true;
        // A quarter of the remaining distance per tick makes the control slow down: 120 moves 30,
        // then 22, then 17. Below 4 a quarter would be 0, so the rest is taken at once.
        const int32_t step = r < 4 ? r : r / 4;
        c->userValue = uintptr_t(r < 4 ? 0 : r - step);
        MoveTowardsPlace(c, gSlide.table[n].direction, step);
    }
    // The slide ends on the tick after the last move, when the active controls all read a distance
    // of 0.
    if (moving)
        return;
    PlayMenuSound(171);
    ShowHiddenControls();
    // Switched off so that a later GluSlideEntry moves its own control alone.
    std::fill(std::begin(gSlide.active), std::end(gSlide.active), false);
    DlgKillTimer(kGluTimerSlide, dialog);
    gSlideSoundDue = true;
    CtrlSendUserMsg(kMsgSlideDone, 0, dialog);
}

uint32_t GluStartControlSlide(_CTRL* dialog) {
    dialog = CtrlDialogOf(dialog);
    CursorFlushDirty();
    RefreshScreen();
    gSlide.closeAfter = true;
    gSlide.hiddenCount = 0;
    for (uint32_t n = 0; n < gSlide.count; ++n) {
        if (_CTRL* c = SlideControl(dialog, n)) {
            // The outward step starts at 1 and GluSlideOutTick doubles it on each tick.
            c->userValue = 1;
            gSlide.active[n] = true;
        }
    }
    if (gSlide.count)
        PlayMenuSound(173);
    DlgSetTimer(kGluTimerSlide, dialog, kSlideTickMs, GluSlideOutTick);
    for (_CTRL* c = gSlide.firstHidden; c; c = c->next)
        CtrlHide(c);
    // Nothing takes input while the screen leaves.
    dialog->flags &= ~kCtrlInteractive;
    for (_CTRL* c = dialog->dialog.children; c; c = c->next)
        c->flags &= ~kCtrlInteractive;
    return 1;
}

void GluSlideOutTick(_CTRL* dialog, uint16_t) {
    bool onScreen = false;
    for (uint32_t n = 0; n < gSlide.count; ++n) {
        if (!gSlide.active[n])
            continue;
        _CTRL* c = SlideControl(dialog, n);
        if (!c)
            continue;
        const uint16_t direction = gSlide.table[n].direction;
        // Tested before the move, so a control gets one more step after it has left. One going
        // left with its right edge at 639 has moved 1023 pixels after ten ticks, and the eleventh
        // finds it off the screen.
        if (StillOnScreen(c, direction))
            onScreen = true;
        const int32_t s = int32_t(c->userValue);
        MoveTowardsPlace(c, direction, -s);
        // The cap keeps the step from doubling without end while another control is still on its
        // way.
        c->userValue = uintptr_t(std::min(s * 2, 0x4000));
    }
    if (onScreen)
        return;
    DlgKillTimer(kGluTimerSlide, dialog);
    if (gSlide.closeAfter) {
        // Released before the close, while the dialog's children can still be walked to stop their
        // animation timers.
        GluReleaseDialog(dialog);
        DlgClose(dialog);
    }
}

void GluSlideEntry(uint32_t entry, _CTRL* dialog, bool inward) {
    // The entry is an index into the table given to GluSetupControlSlide, which must have run
    // first.
    KAVEL_ASSERT(entry < gSlide.count);
    dialog = CtrlDialogOf(dialog);
    gSlide.active[entry] = true;
    _CTRL* c = SlideControl(dialog, entry);
    if (!c)
        return;
    if (!inward) {
        c->userValue = 1;
        PlayMenuSound(173);
        DlgSetTimer(kGluTimerSlide, dialog, kSlideTickMs, GluSlideOutTick);
        return;
    }
    // Back to the place the control had before the set-up, whatever its edge.
    int32_t d = 0;
    // Works from where the control is now: for direction 0 with a saved distance of 120 and a
    // right edge at -392, 120 - 1 + 392 = 511 pixels lead back to 119.
    const int32_t saved = gSlide.savedDistance[entry];
    switch (gSlide.table[entry].direction) {
        case 0:
            d = saved - 1 - c->right;
            break;
        case 1:
            d = saved - 1 - c->bottom;
            break;
        case 2:
            d = c->left - (kScreenW - saved);
            break;
        case 3:
            d = c->top - (kScreenH - saved);
            break;
        default:
            break;
    }
    c->userValue = uintptr_t(std::max(d, 0));
    DlgSetTimer(kGluTimerSlide, dialog, kSlideTickMs, GluSlideInTick);
}

bool GluSlideRunning() {
    // The owner is compared as well as the id, since another dialog may have a timer with the same
    // id.
    for (_DLGTIMER* t = ActiveTimers; t; t = t->next)
        if (t->id == kGluTimerSlide && t->owner == gSlideDialog)
            return true;
    return false;
}

// An edit control gets the text through EditSetText; another control stores the pointer itself, so
// the caller's text has to stay in place as long as the control uses it. An id the dialog does not
// have is passed over.
void GluSetItemText(_CTRL* dialogOrControl, int16_t id, const char* text) {
    _CTRL* control = DlgFindControl(dialogOrControl, id);
    if (!control)
        return;
    if (control->type == uint16_t(CtrlType::Edit)) {
        EditSetText(text ? text : "", control);
    } else {
        control->text = const_cast<char*>(text);
    }
    CtrlMarkRedraw(control);
}

namespace {

// The glue strings used as formats: the arguments they get, how much of the
// string is used, and what stands in for one that does not take them.
struct GlueFormat {
    uint32_t index;
    // One letter per argument, in order: n for a number and s for a string.
    std::string_view arguments;
    // The check looks at this many characters from the start; 0 means the whole string.
    size_t usedChars;
    const char* standIn;
};
constexpr GlueFormat kGlueFormats[] = {
    {140, "nns", 31, "%u:%02u %s"}, // hour, minute, "am" or "pm"
    {153, "", 0, ""},               // the rating's label
    {162, "s", 0, "%s"},            // the disconnects
};
std::array<bool, std::size(kGlueFormats)> gGlueFormatRefused{};

void CheckGlueFormats() {
    for (size_t i = 0; i < std::size(kGlueFormats); ++i) {
        const GlueFormat& f = kGlueFormats[i];
        const char* text = StringTableEntry(gGlueStrings, f.index);
        std::string_view format = text ? text : "";
        if (f.usedChars)
            format = format.substr(0, f.usedChars);
        gGlueFormatRefused[i] = !GlueFormatTakes(format, f.arguments);
    }
}

// Null means that the string is not in the list or has passed its check, and the table's own text
// is used.
const char* RefusedFormatStandIn(uint32_t n) {
    for (size_t i = 0; i < std::size(kGlueFormats); ++i)
        if (kGlueFormats[i].index == n && gGlueFormatRefused[i])
            return kGlueFormats[i].standIn;
    return nullptr;
}

// One "%..." place of a format at `at` (just after the "%"): its zero fill,
// width and conversion character, and where the format goes on.
struct FormatPlace {
    bool zeroFill = false;
    uint32_t width = 0;
    char conversion = 0;
    size_t next = 0;
};
constexpr uint32_t kMostFormatWidth = 16;

// For "%02u" with at on the 0, zeroFill is set, width is 2, conversion is u and next is just past
// it. A percent sign at the very end gives conversion 0, which fits no argument.
FormatPlace ReadFormatPlace(std::string_view format, size_t at) {
    FormatPlace place;
    if (at < format.size() && format[at] == '0') {
        place.zeroFill = true;
        ++at;
    }
    // The cap applies at each digit, so a long row of digits cannot overflow: "200" goes 2, 16,
    // 16.
    while (at < format.size() && std::isdigit(uint8_t(format[at])))
        place.width = std::min<uint32_t>(place.width * 10 + uint32_t(format[at++] - '0'), kMostFormatWidth);
    place.conversion = at < format.size() ? format[at] : 0;
    place.next = at + 1;
    return place;
}

} // namespace

// True when the places of the format match the arguments in number, order and kind. "%u:%02u %s"
// takes "nns"; "%s" fails for an n, and "%x" or "%.3s" fails for either letter, as the conversion
// is read as x or as the point.
bool GlueFormatTakes(std::string_view format, std::string_view arguments) {
    size_t taken = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        const FormatPlace place = ReadFormatPlace(format, i + 1);
        if (taken >= arguments.size())
            return false;
        const bool number = place.conversion == 'u' || place.conversion == 'd';
        const bool fits = arguments[taken] == 'n' ? number : place.conversion == 's';
        if (!fits)
            return false;
        ++taken;
        // One short of the next position, because the loop's own step adds the last one.
        i = place.next - 1;
    }
    return taken == arguments.size();
}

// Builds the text without printf, from arguments that are already text. A short one is padded on
// the left, with zeros only for a number with zero fill: "7" in "%02u" gives "07", in "%2u" a
// space and 7. A longer one is not cut.
std::string FillGlueFormat(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string out;
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        const FormatPlace place = ReadFormatPlace(format, i + 1);
        i = place.next - 1;
        // With the arguments used up, the rest of the format is dropped.
        if (next == arguments.end())
            break;
        std::string piece(*next++);
        const bool number = place.conversion == 'u' || place.conversion == 'd';
        if (piece.size() < place.width)
            piece.insert(0, place.width - piece.size(), place.zeroFill && number ? '0' : ' ');
        out += piece;
    }
    return out;
}

// Number 0 gives null, while an entry the table does not have gives an empty text, so callers that
// may pass 0 must be ready for null. A text from the table stays valid until GlueStringFree.
const char* GlueString(uint32_t n) {
    n &= 0xFFFF;
    if (n == 0)
        return nullptr;
    if (!gGlueStrings) {
        gGlueStrings = LoadDataFile("rez\\gluAll.tbl", &gGlueStringsSize, __FILE__, __LINE__);
        if (!IsValidStringTable(gGlueStrings, gGlueStringsSize))
            FatalError("rez\\gluAll.tbl: damaged string table");
        // Has to come between the load and the first lookup, or a format that does not take its
        // arguments would be handed out.
        CheckGlueFormats();
        RegisterExitCallback(GlueStringFree);
    }
    if (const char* standIn = RefusedFormatStandIn(n))
        return standIn;
    const char* s = StringTableEntry(gGlueStrings, n);
    return s ? s : "";
}

void GlueStringFree(uint8_t) {
    if (gGlueStrings)
        KMEM_FREE(gGlueStrings);
    gGlueStrings = nullptr;
    gGlueStringsSize = 0;
    // The refusals belonged to the freed table; the next GlueString call loads and checks again.
    gGlueFormatRefused.fill(false);
}

const char* GluProgramFolder() {
    return gProgramFolder;
}

void GluSetProgramFolder(const char* folder) {
    KStrCopy(gProgramFolder, folder ? folder : "", sizeof gProgramFolder);
    // Keeps DispatcherEntry from replacing a folder that was set before the menus started.
    gProgramFolderSet = true;
}

// With the folder "C:\Games\App", both "C:\Games\App\maps\a" and "\Games\App\maps\a" become
// "maps\a". A full path outside the folder comes out empty, and one that is already relative stays
// as it is.
void GluMakeRelativePath(char* out, const char* in) {
    CopyBounded(out, in);
    const size_t length = std::strlen(gProgramFolder);
    if (out[0] == '\\') {
        // From the drive's root: compare with the folder without its drive.
        if (length < 2 || !StartsWithFolder(out, gProgramFolder + 2, length - 2)) {
            out[0] = 0;
            return;
        }
        // The 2 stands for the drive letter and colon, and the 1 for the separator after the
        // folder. A path that is the folder itself has no separator to drop and comes out empty.
        const size_t cut = std::min(std::strlen(out), length - 2 + (out[length - 2] == '\\' ? 1 : 0));
        std::memmove(out, out + cut, std::strlen(out + cut) + 1);
    } else if (out[0] && out[1] == ':' && out[2] == '\\') {
        if (!StartsWithFolder(out, gProgramFolder, length)) {
            out[0] = 0;
            return;
        }
        const size_t cut = std::min(std::strlen(out), length + (out[length] == '\\' ? 1 : 0));
        std::memmove(out, out + cut, std::strlen(out + cut) + 1);
    }
}

void GluMakeAbsolutePath(char* out, const char* in) {
    // Twice the limit, so that a joined path that is too long still measures as too long, and
    // CopyBounded empties it instead of handing over a cut one. The separate buffer also lets out
    // and in be the same.
    char result[2 * kGluePathSize] = {};
    // The drive is the first two characters of the program's folder: with "C:\Games", "\maps"
    // becomes "C:\maps".
    if (in[0] == '\\')
        std::snprintf(result, sizeof result, "%.2s%s", gProgramFolder, in);
    else if (in[0] && in[1] == ':')
        std::snprintf(result, sizeof result, "%s", in);
    else
        std::snprintf(result, sizeof result, "%s\\%s", gProgramFolder, in);
    CopyBounded(out, result);
}

// Puts the framework's variables back to their starting values. It frees nothing and stops no
// timer.
void ResetGlueFrameworkForTesting() {
    ClearSlideState();
    gSlideSoundDue = true;
    GluNestingLevel = 0;
    GluScreenDialog = nullptr;
    GluCurrentPaletteSet = -1;
    GluBackground = {};
    GlueScreenId = kGlueMainMenu;
    gGlueStrings = nullptr;
    gGlueStringsSize = 0;
    gResourcesLoaded = false;
    for (_DLGGRP*& skin : gSkins)
        skin = nullptr;
    for (TGLUEPALETTESET& set : GluePaletteSets)
        set.cursor = nullptr;
    gProgramFolder[0] = 0;
    gProgramFolderSet = false;
}
