// The minimap panel: its dialog, timers and mouse and key input.
#include "console/MinimapPanel.h"

#include "console/ConsoleFrame.h"
#include "console/ConsoleResources.h"
#include "console/Minimap.h"
#include "draw/MapView.h"
#include "draw/TilesetColours.h"
#include "host/HostAssert.h"
#include "host/HostWindow.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "match/CommandStream.h"
#include "match/MatchEnd.h"
#include "match/MatchStart.h"
#include "match/NetHousekeeping.h"
#include "match/TurnBuffer.h"
#include "objects/CThingy.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "shell/appexi.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/skin.h"
#include "shell/dlg/timer.h"
#include "shell/gds/blit.h"
#include "shell/gds/palette.h"
#include "shell/grpfile.h"
#include "shell/window.h"
#include "state/GameRandom.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>
#include <array>

// Runs the minimap as a console dialog in a match and as a picture-only preview in the lobby,
// turning mouse and key input into view moves, pings and orders. In a match InitMinimap loads the
// colours and blink frames and then opens the dialog, whose opened message sizes the picture,
// starts the timers and masks the map view. The preview goes the other way round:
// LoadMinimapPreview opens the dialog first, and LoadMinimapPreviewMap later loads a map and
// builds the picture into it. Timer ticks redraw the shared minimap bitmap, and the view box is
// drawn over it only when the control is painted. MinimapPreviewMode picks the path in nearly all
// steps, so it has to be set before the dialog opens and cleared after it closes.
_CTRL* MinimapDialog = nullptr;
_CTRL* MinimapPicture = nullptr;
// The control last seen under the mouse, shared by MinimapDialogHover and MinimapButtonProc so
// that help is asked for only when it changes. Setting it to null makes the next move over a
// button ask again.
_CTRL* MinimapHoverControl = nullptr;
// True from the moment the preview starts loading a map until CloseMinimapPreview frees it.
bool MapDataLoaded = false;

namespace {

constexpr const char* kBlinkFramesName = "game\\blink.grp";
constexpr const char* kBlinkColoursName = "game\\tblink.pcx";
constexpr const char* kDotColoursName = "game\\tminimap.pcx";
constexpr const char* kMinimapDialogName = "rez\\minimap.bin";
constexpr const char* kPreviewDialogName = "rez\\minimappreview.bin";
constexpr uint32_t kRedrawPeriodMs = 1000;
constexpr uint32_t kNetworkRedrawPeriodMs = 2000;
constexpr uint32_t kFollowPeriodMs = 200;
constexpr uint32_t kFlashPeriodMs = 200;
constexpr uint32_t kButtonsPeriodMs = 500;
constexpr uint32_t kBlinkPeriodMs = 100;
constexpr uint16_t kNoTargetType = 228;

MinimapPanelHooks PanelHooks;
// Owned here and lent to the drawing code through SetMinimapBlinkFrames, so that pointer is
// cleared before the block is freed.
void* BlinkFramesBlock = nullptr;
// The panel hides the map view behind it: the screen's present mask keeps
// the map layer from being sent over the dialog's pixels.
std::vector<uint8_t> PanelMaskPixels;
_BLTMASK* PanelMask = nullptr;

// A network game never counts as paused here. The picture's own click handling asks the hook
// directly instead, so there a pause blocks clicks in network games too.
bool PausedInSinglePlayer() {
    return !MultiplayerGame && AskHook(MatchHooksInUse().isGamePaused, false);
}

bool KeyHeld(uint32_t key) {
    return KeyStates[key] != 0;
}

// Control coordinates are relative to the dialog, so the screen position is the sum of both.
// Dialog and picture must both exist.
int32_t PictureScreenLeft() {
    return MinimapDialog->left + MinimapPicture->left;
}

int32_t PictureScreenTop() {
    return MinimapDialog->top + MinimapPicture->top;
}

// Also installed as the redraw request of RefreshMinimap, which can run while no panel is open;
// hence the null check.
void MarkPictureRedraw() {
    if (MinimapPicture)
        CtrlMarkRedraw(MinimapPicture);
}

void LoadBlinkFiles() {
    BlinkFramesBlock = GrpLoad(kBlinkFramesName, GrpKind::RunLength);
    SetMinimapBlinkFrames(BlinkFramesBlock);
    if (!KBmpLoadImage(kBlinkColoursName, nullptr, BlinkColourRows.data(), uint32_t(BlinkColourRows.size()),
                       nullptr, nullptr, nullptr))
        FileErrorDialog(KErrGetLastError(), kBlinkColoursName);
}

// The dot colours of the players; without the picture each player's
// middle colour of its colour row.
void LoadDotColours() {
    // Only the first 12 pixels are used, one per player, so a picture narrower than that falls
    // through to the computed colours.
    std::array<uint8_t, 256> pixels{};
    uint32_t width = 0, height = 0;
    if (KBmpLoadImage(kDotColoursName, nullptr, pixels.data(), uint32_t(pixels.size()), &width, &height,
                      nullptr) &&
        width >= PlayerMinimapColours.size()) {
        std::copy_n(pixels.begin(), PlayerMinimapColours.size(), PlayerMinimapColours.begin());
        return;
    }
    // Colour rows are eight entries long and start at 16: player 0 gets 20, player 1 gets 28 and
    // player 11 gets 108.
    for (uint32_t p = 0; p < PlayerMinimapColours.size(); ++p)
        PlayerMinimapColours[p] = uint8_t(16 + p * 8 + 4);
}

// The order is the layering: shaded terrain at the bottom, then the unit dots, then the blink
// markers on top.
void RedrawPicture() {
    ShadeMinimap();
    DrawMinimapUnits();
    DrawMinimapBlinks();
    MarkPictureRedraw();
}

// The picture shrinks to the minimap's size, centred in its 128-pixel area.
void PlacePictureInset(int32_t insetX, int32_t insetY) {
    // The inset is added to the current position, so this may run only once per loaded dialog; a
    // second call would shift the picture again. MinimapWidth and MinimapHeight must already be
    // set. A picture 96 pixels wide has an inset of 16, and its right edge becomes left + 95
    // because control edges are inclusive.
    MinimapPicture->left = int16_t(MinimapPicture->left + insetX);
    MinimapPicture->top = int16_t(MinimapPicture->top + insetY);
    MinimapPicture->right = int16_t(MinimapPicture->left + MinimapWidth - 1);
    MinimapPicture->bottom = int16_t(MinimapPicture->top + MinimapHeight - 1);
    // Kept in screen coordinates for the cursor clip. It is computed only here, so it holds as
    // long as the dialog stays where it is.
    MinimapRect[0] = int16_t(PictureScreenLeft());
    MinimapRect[1] = int16_t(PictureScreenTop());
    MinimapRect[2] = int16_t(PictureScreenLeft() + MinimapWidth - 1);
    MinimapRect[3] = int16_t(PictureScreenTop() + MinimapHeight - 1);
}

// SetMinimapScale comes first because it sets the width and height that PlacePictureInset reads.
void FitPictureToScale() {
    int32_t insetX = 0, insetY = 0;
    SetMinimapScale(insetX, insetY);
    PlacePictureInset(insetX, insetY);
}

void RedrawTimer(_CTRL*, uint16_t) {
    MinimapRedrawTick();
}
void FollowTimer(_CTRL*, uint16_t) {
    MinimapFollowView();
}
void FlashTimer(_CTRL*, uint16_t) {
    MinimapFlashTick();
}
void BlinkTimer(_CTRL*, uint16_t) {
    MinimapBlinkTick();
}
void ButtonsTimer(_CTRL*, uint16_t) {
    ShowMinimapButtons();
}

bool SeveralNetworkPlayers() {
    return MultiplayerGame && NetPlayerCount > 1;
}

// The buttons timer runs only where the set of buttons can change during play, with several
// network players or in a replay. ShowMinimapButtons stops it once neither holds.
void StartTimers(_CTRL* dialog) {
    DlgSetTimer(kMinimapRedrawTimer, dialog, MultiplayerGame ? kNetworkRedrawPeriodMs : kRedrawPeriodMs,
                RedrawTimer);
    DlgSetTimer(kMinimapFollowTimer, dialog, kFollowPeriodMs, FollowTimer);
    DlgSetTimer(kMinimapFlashTimer, dialog, kFlashPeriodMs, FlashTimer);
    DlgSetTimer(kMinimapBlinkTimer, dialog, kBlinkPeriodMs, BlinkTimer);
    if (SeveralNetworkPlayers() || ReplayPlayback)
        DlgSetTimer(kMinimapButtonsTimer, dialog, kButtonsPeriodMs, ButtonsTimer);
}

// The buttons timer is in the list although StartTimers may have skipped it.
void KillTimers(_CTRL* dialog) {
    for (const uint16_t id : {kMinimapFlashTimer, kMinimapFollowTimer, kMinimapRedrawTimer,
                              kMinimapButtonsTimer, kMinimapBlinkTimer})
        DlgKillTimer(id, dialog);
}

// The origin is the offset inside the picture and the clip is the target area, so the source
// rectangle is the clip's size moved to the origin. The view box goes to the draw target and not
// into MinimapBitmap, which is why a moved view needs a repaint but no new picture.
void MinimapPictureDraw(_CTRL* picture, int32_t originX, int32_t originY, const GdsRect& clip) {
    const GdsRect source = {int16_t(originX), int16_t(originY), int16_t(originX + clip.right - clip.left),
                            int16_t(originY + clip.bottom - clip.top)};
    if (MinimapBitmap.bits)
        BlitOpaque(source, MinimapBitmap, clip.left, clip.top);
    if (!MinimapPreviewMode)
        DrawMinimapViewBox(picture->left, picture->top, picture->bottom);
}

// The standard draw, then a one-pixel frame around a picture that does not
// fill its 128-pixel area: top and right light, bottom and left dark.
// The lobby's preview is only its picture over the lobby's settings (its
// background is colour 0, which lets the lobby show through); the picture is
// framed whatever its size.
void MinimapDialogDraw(_CTRL* dialog, int32_t originX, int32_t originY, const GdsRect& clip) {
    DlgDraw(dialog, originX, originY, clip);
    const _CTRL* p = MinimapPicture;
    const bool fillsArea = MinimapWidth >= kMinimapArea && MinimapHeight >= kMinimapArea;
    if (!p || !(p->flags & kCtrlVisible) || (fillsArea && !MinimapPreviewMode))
        return;
    // The frame lies one pixel outside the picture, so it never covers map pixels.
    const int32_t left = p->left - 1, top = p->top - 1, right = p->right + 1, bottom = p->bottom + 1;
    DrawColour = UiColours[kUiFrameLight];
    DrawHLine(int16_t(left), int16_t(top), right - left + 1);
    DrawVLine(int16_t(right), uint16_t(top), uint16_t(bottom - top + 1));
    // The dark lines come second and overlap the light ones at the corners, so the top left and
    // bottom right corners end up dark.
    DrawColour = UiColours[kUiFrameDark];
    DrawHLine(int16_t(left), int16_t(bottom), right - left + 1);
    DrawVLine(int16_t(left), uint16_t(top), uint16_t(bottom - top + 1));
}

// Marks the dialog's whole rectangle, edges included, hence the + 1 on both sides. The pixels live
// in PanelMaskPixels, which has to stay untouched while the mask is installed.
void MaskMapViewBehind(const _CTRL* dialog) {
    const uint16_t width = uint16_t(dialog->right - dialog->left + 1);
    const uint16_t height = uint16_t(dialog->bottom - dialog->top + 1);
    PanelMaskPixels.assign(size_t(width) * height, 1);
    const _GDSBITMAP mask = {width, height, PanelMaskPixels.data()};
    PanelMask = AddBltMask(&mask, dialog->left, dialog->top);
}

// The mask is removed before its pixels are released. The preview installs no mask, so PanelMask
// may be null.
void UnmaskMapView() {
    if (PanelMask)
        RemoveBltMask(PanelMask);
    PanelMask = nullptr;
    PanelMaskPixels = {};
}

// Runs before the standard handling of the opened message, since that passes the message on to the
// controls, which need their procedures by then. The picture's handler also builds the terrain at
// that point, into the buffers FitPictureToScale has just had allocated.
void MinimapDialogCreate(_CTRL* dialog) {
    dialog->draw = MinimapDialogDraw;
    dialog->flags |= kCtrlNoFocusRecord;
    // The order must match the dialog's controls: the picture first, then the three buttons. The
    // preview sets only the first entry.
    const CtrlProc procs[] = {MinimapPictureProc, MinimapButtonProc, MinimapButtonProc, MinimapButtonProc};
    DlgSetControlProcs(dialog, MinimapPreviewMode ? 1 : 4, procs);
    MinimapPicture = DlgFindControl(dialog, kMinimapPictureId);
    KAVEL_ASSERT(MinimapPicture);
    // The preview has no map yet at this point, so its size and picture wait for
    // LoadMinimapPreviewMap.
    if (!MinimapPreviewMode) {
        CopyConsoleBackground(dialog);
        FitPictureToScale();
        StartTimers(dialog);
        MaskMapViewBehind(dialog);
        CtrlShow(MinimapPicture);
    }
    MarkPictureRedraw();
}

// Undoes MinimapDialogCreate and also frees what InitMinimap loaded. The pointers become null so
// that late calls, such as a redraw request, find no panel.
void MinimapDialogDestroy(_CTRL* dialog) {
    if (!MinimapPreviewMode)
        KillTimers(dialog);
    UnmaskMapView();
    FreeMinimapBuffers();
    MinimapPicture = nullptr;
    MinimapHoverControl = nullptr;
    MinimapDialog = nullptr;
    SetMinimapBlinkFrames(nullptr);
    if (BlinkFramesBlock)
        KMEM_FREE(BlinkFramesBlock);
    BlinkFramesBlock = nullptr;
}

// Index 0 goes to the hook for no control and for controls without help of their own. The position
// is the control's top right corner on the screen, or 0, 0 without a control.
void ShowHelpFor(const _CTRL* control) {
    if (!PanelHooks.showHelp)
        return;
    uint32_t index = 0;
    switch (control ? control->id : 0) {
        case kMinimapTerrainButtonId:
            // The text depends on the current state, so code that toggles the terrain has to ask
            // for the help again.
            index = MinimapTerrainHidden ? 810 : 811;
            break;
        case kMinimapMessageButtonId:
            index = 813;
            break;
        case kMinimapAllianceButtonId:
            index = ReplayPlayback ? 1540 : 812;
            break;
        default:
            break;
    }
    const int32_t x = control ? control->right + MinimapDialog->left : 0;
    const int32_t y = control ? control->top + MinimapDialog->top : 0;
    PanelHooks.showHelp(index, x, y);
}

// The dialog's own background counts as no control. The picture is remembered as hovered but has
// no help, so moving from a button onto it passes null to ShowHelpFor.
void MinimapDialogHover(_CTRL* dialog, _EVENT* event) {
    _CTRL* under = DlgControlAtPoint(event, dialog);
    if (under == dialog)
        under = nullptr;
    if (under == MinimapHoverControl)
        return;
    MinimapHoverControl = under;
    ShowHelpFor(under && under->id != kMinimapPictureId ? under : nullptr);
}

// Tab toggles the terrain; Shift+Tab steps the colour mode 0, 1, 2 and back to 0. A return of 0
// leaves the key to others.
uint32_t DialogKey(_EVENT* event) {
    if (PausedInSinglePlayer() || MinimapPreviewMode || event->key != host::kVkTab)
        return 0; // the game screen's key
    if (KeyHeld(host::kVkShift)) {
        MinimapAllyColourMode = uint8_t((MinimapAllyColourMode + 1) % 3);
        // Entering mode 2 or returning to 0 also asks for a repaint of the screen; entering mode 1
        // redraws just the minimap.
        if (MinimapAllyColourMode != 1)
            ScreenRepaintPending = 1;
    } else {
        MinimapTerrainHidden = MinimapTerrainHidden ? 0 : 1;
    }
    RefreshMinimap();
    if (MinimapHoverControl && MinimapHoverControl->id == kMinimapTerrainButtonId)
        ShowHelpFor(MinimapHoverControl);
    return 1;
}

// MinimapRect is inclusive, while the clip rectangle excludes its right and bottom edges, hence
// the + 1.
void ClipToMinimap() {
    const host::Rect rect = {MinimapRect[0], MinimapRect[1], MinimapRect[2] + 1, MinimapRect[3] + 1};
    SetCursorClip(&rect);
}

// Ends a drag: gives up the captured events and widens the cursor clip back to the client area. It
// also runs on lost focus and on destruction, so the cursor does not stay confined to the picture.
void MinimapPictureRelease(_CTRL* picture) {
    CtrlForget(picture);
    ClipCursorToClient();
}

// With Alt held the click is a ping and returns before the capture, so no drag begins. Otherwise
// the view jumps to the point at once and follows the mouse until the button is released.
void MinimapLeftDown(_CTRL* picture, const _EVENT* event) {
    if (KeyHeld(host::kVkMenu)) {
        int32_t x = 0, y = 0;
        MinimapToMap(event->x, event->y, x, y);
        QueuePingCommand(x, y);
        return;
    }
    ClipToMinimap();
    CtrlSetCapture(picture, uint16_t(EventType::LeftUp));
    CtrlSetCapture(picture, uint16_t(EventType::MouseMove));
    MinimapDragView(event->x, event->y);
}

// While an order target or a placement is pending, the right button moves the view instead of
// giving an order. It captures RightUp, where the left drag captures LeftUp.
void MinimapRightDrag(_CTRL* picture, const _EVENT* event) {
    ClipToMinimap();
    CtrlSetCapture(picture, uint16_t(EventType::RightUp));
    CtrlSetCapture(picture, uint16_t(EventType::MouseMove));
    MinimapDragView(event->x, event->y);
}

void MinimapTargetClick(const _EVENT* event) {
    int32_t x = 0, y = 0;
    MinimapToMap(event->x, event->y, x, y);
    if (PanelHooks.targetClickAt)
        PanelHooks.targetClickAt(x, y);
    ShowOrderMarker(int16_t(x), int16_t(y));
}

// The selection's right-click order at the map point (command 0x14 with no
// target unit).
void MinimapRightClick(const _EVENT* event) {
    // Selected units fill the list from the front, so an empty first slot means there is nobody to
    // order.
    if (!CurrentSelection[0])
        return;
    int32_t x = 0, y = 0;
    MinimapToMap(event->x, event->y, x, y);
    // Coordinates are map pixels, low byte first: x = 1000 is sent as 0xE8, 0x03. The two zero
    // bytes stand for no target unit, the type is kNoTargetType, and the last byte tells whether
    // Shift is held.
    const uint8_t command[] = {kCmdRightClick,
                               uint8_t(x),
                               uint8_t(x >> 8),
                               uint8_t(y),
                               uint8_t(y >> 8),
                               0,
                               0,
                               uint8_t(kNoTargetType),
                               uint8_t(kNoTargetType >> 8),
                               uint8_t(KeyHeld(host::kVkShift) ? 1 : 0)};
    QueueCommand(command, sizeof(command));
    ShowOrderMarker(int16_t(x), int16_t(y));
}

// A match draws its first picture here, as the dialog opens. The preview skips this because
// InitMinimap draws its picture after the map is loaded.
void MinimapPictureShow(_CTRL* picture) {
    picture->draw = MinimapPictureDraw;
    if (!MinimapPreviewMode) {
        BuildMinimapTerrain();
        ShadeMinimap();
        DrawMinimapUnits();
    }
    MarkPictureRedraw();
}

uint32_t PictureStandard(_CTRL* picture, _EVENT* event) {
    return CtrlProcs[size_t(CtrlType::Picture)](picture, event);
}

uint32_t PictureUserMessage(_CTRL* picture, _EVENT* event) {
    switch (event->code) {
        case kMsgOpened:
            MinimapPictureShow(picture);
            return PictureStandard(picture, event);
        case kMsgDestroy:
        case kMsgFocusOut:
            MinimapPictureRelease(picture);
            return PictureStandard(picture, event);
        case kMsgHitQuery:
            return 1;
        default:
            return PictureStandard(picture, event);
    }
}

void MinimapButtonActivate(_CTRL* button) {
    switch (button->id) {
        case kMinimapTerrainButtonId:
            MinimapTerrainHidden = MinimapTerrainHidden ? 0 : 1;
            // Forgetting the hovered button lets the next mouse move over it ask for help again.
            MinimapHoverControl = nullptr;
            RedrawPicture();
            ShowHelpFor(button);
            return;
        case kMinimapMessageButtonId:
            CallHook(PanelHooks.openMessageDialog);
            return;
        case kMinimapAllianceButtonId:
            CallHook(PanelHooks.openAllianceDialog);
            return;
        default:
            return;
    }
}

void TurnGateRefresh() {
    RefreshMinimap();
}

} // namespace

const MinimapPanelHooks& MinimapPanelHooksInUse() {
    return PanelHooks;
}

MinimapPanelHooks SetMinimapPanelHooks(const MinimapPanelHooks& hooks) {
    return KReplaceHooks(PanelHooks, hooks);
}

// Used by both paths. The colours and blink state are prepared before any drawing; a match then
// opens its dialog, while the preview's dialog is already open and only needs the picture.
void InitMinimap() {
    // The minimap draws in the interface colours, matched to the map's
    // palette (the match's set-up of them).
    if (!MinimapPreviewMode)
        MatchUiColours(NearestPaletteColorFn, TilesetPalette);
    LoadBlinkFiles();
    LoadDotColours();
    BuildMinimapPaletteMap();
    ClearMinimapBlinks();
    MinimapDotCount = 0;
    MinimapUnitXor = 0;
    // Starting from the current view keeps the first follow tick from seeing a move that never
    // happened.
    MinimapViewTileX = ViewTileX;
    MinimapViewTileY = ViewTileY;
    MinimapTerrainDirty = 0;
    if (MinimapPreviewMode) {
        // The insets are not used here: LoadMinimapPreviewMap works them out from the picture's
        // size and places the control.
        int32_t insetX = 0, insetY = 0;
        SetMinimapScale(insetX, insetY);
        BuildMinimapTerrain();
        ShadeMinimap();
        DrawMinimapUnits();
        DrawMinimapBlinks();
        return;
    }
    SetCommandExecutor(kCmdMinimapPing, ExecMinimapPing);
    // MinimapDialog is assigned before DlgShow because the opened handler already uses it to find
    // the picture's screen position.
    MinimapDialog = LoadConsoleDialog(kMinimapDialogName);
    DlgShow(MinimapDialogProc, MinimapDialog);
}

// The mode is set before DlgShow so that the opened handler takes the preview's branch: one
// control procedure, no timers and no mask.
void LoadMinimapPreview() {
    MinimapPreviewMode = 1;
    MinimapDialog = LoadConsoleDialog(kPreviewDialogName);
    // Composed into the lobby's picture with colour 0 left out, as a popup
    // over a screen is.
    MinimapDialog->flags |= kCtrlNoBackground | kCtrlIntoBaseDialog;
    DlgShow(MinimapDialogProc, MinimapDialog);
}

// Needs the dialog opened by LoadMinimapPreview. The early return also keeps PlacePictureInset
// from moving the picture a second time.
bool LoadMinimapPreviewMap() {
    KAVEL_ASSERT(MinimapPreviewMode && MinimapDialog);
    if (MapDataLoaded)
        return true;
    // Set before the load: a load that fails half-way is freed at the close.
    MapDataLoaded = true;
    bool loaded = false;
    {
        const ScopedGameRandom random;
        loaded = InitGameDataForLobby();
    }
    if (!loaded)
        return false;
    InitMinimap();
    // InitMinimap has to run first, as it sets the picture's size. A picture 64 pixels high is
    // moved down by (128 - 64) / 2 = 32.
    PlacePictureInset((int32_t(kMinimapArea) - MinimapWidth) / 2,
                      (int32_t(kMinimapArea) - MinimapHeight) / 2);
    MarkPictureRedraw();
    return true;
}

void ShowMinimapPreviewPicture(bool show) {
    if (!MinimapPreviewMode || !MinimapPicture)
        return;
    show ? CtrlShow(MinimapPicture) : CtrlHide(MinimapPicture);
}

// The mode is cleared last because MinimapDialogDestroy reads it to know that no timers were
// started.
void CloseMinimapPreview() {
    if (!MinimapPreviewMode)
        return;
    if (MapDataLoaded)
        FreeLoadedMap();
    MapDataLoaded = false;
    DestroyMinimap();
    MinimapPreviewMode = 0;
}

// With a dialog open, closing it leads to MinimapDialogDestroy, which frees the buffers and
// frames. Without one they are freed here directly.
void DestroyMinimap() {
    if (MinimapDialog) {
        DlgClose(MinimapDialog);
        return;
    }
    FreeMinimapBuffers();
    SetMinimapBlinkFrames(nullptr);
    if (BlinkFramesBlock)
        KMEM_FREE(BlinkFramesBlock);
    BlinkFramesBlock = nullptr;
}

// Copies the hooks in use and replaces two of them, so that hooks set elsewhere are kept.
void InstallMinimapPanel() {
    MatchHooks hooks = MatchHooksInUse();
    hooks.redrawMinimap = TurnGateRefresh;
    hooks.minimapSyncValues = MinimapSyncValues;
    SetMatchHooks(hooks);
    SetMinimapRedrawRequest(MarkPictureRedraw);
}

// A point outside the picture is clamped to its nearest edge pixel, so the result never lies left
// of or above the map. It is the top left corner of the block of map pixels under that minimap
// pixel: with a pixelSize of 32, a point 40 pixels from the left edge gives 1280.
void MinimapToMap(int32_t screenX, int32_t screenY, int32_t& mapX, int32_t& mapY) {
    KAVEL_ASSERT(MinimapDialog && MinimapPicture);
    const int32_t x = std::clamp(screenX - PictureScreenLeft(), 0, int32_t(MinimapWidth) - 1);
    const int32_t y = std::clamp(screenY - PictureScreenTop(), 0, int32_t(MinimapHeight) - 1);
    mapX = x * MinimapScaleInUse.pixelSize;
    mapY = y * MinimapScaleInUse.pixelSize;
}

// The id is followed by two 16-bit operands, low byte first, at offsets 1 and 3 where
// ExecMinimapPing reads them. 1280 is sent as 0x00, 0x05.
void QueuePingCommand(int32_t mapX, int32_t mapY) {
    const uint8_t command[kPingCommandLength] = {kCmdMinimapPing, uint8_t(mapX), uint8_t(mapX >> 8),
                                                 uint8_t(mapY), uint8_t(mapY >> 8)};
    QueueCommand(command, sizeof(command));
}

void ExecMinimapPing(const uint8_t* command, [[maybe_unused]] uint32_t length) {
    KAVEL_ASSERT(length >= kPingCommandLength);
    // Read as signed, so 0xFFFF becomes -1 and fails the range check below. On a map 128 tiles
    // wide x may be 0 to 4095.
    const int32_t x = int16_t(CommandOperandU16(command, 1));
    const int32_t y = int16_t(CommandOperandU16(command, 3));
    // The point comes from a peer: a blink off the map would be drawn outside the minimap.
    if (x < 0 || y < 0 || x >= int32_t(MapTileWidth) * 32 || y >= int32_t(MapTileHeight) * 32)
        return;
    // The sender is taken from ActivePlayerId, not from the command's bytes. Another player's ping
    // shows only if that player's row of AllianceTable has the local player as an ally; the local
    // player's own row is not asked. Pings from others are dropped.
    const uint8_t pinger = ActivePlayerId;
    if (pinger == LocalPlayerId)
        AddMinimapBlink(x, y, kBlinkColourOwnPing);
    else if (pinger < kPlayerCount && AllianceTable[pinger][LocalPlayerId % kPlayerCount])
        AddMinimapBlink(x, y, kBlinkColourAllyPing);
}

// Centres the view on the cursor: half the view box, in minimap pixels, is taken off before the
// conversion, which gives the view's top left corner. With shift 0 and divisor 1 the halves are 10
// and 6, so at a pixelSize of 32 a cursor 50 pixels into the picture gives 40 * 32 = 1280, tile
// 40.
void MinimapDragView(int32_t screenX, int32_t screenY) {
    const MinimapScale& s = MinimapScaleInUse;
    const int32_t halfWidth = int32_t((kMinimapViewTilesWide << s.shift) / (2u * s.divisor));
    const int32_t halfHeight = int32_t((kMinimapViewTilesHigh << s.shift) / (2u * s.divisor));
    int32_t x = 0, y = 0;
    MinimapToMap(screenX - halfWidth, screenY - halfHeight, x, y);
    const int32_t tileX = x / int32_t(kTilePixels), tileY = y / int32_t(kTilePixels);
    if (tileX != ViewTileX || tileY != ViewTileY) {
        SetViewPosition(tileX * int32_t(kTilePixels), tileY * int32_t(kTilePixels));
        // Read back from the view rather than from tileX and tileY, so MinimapFollowView sees no
        // difference whatever position SetViewPosition settled on.
        MinimapViewTileX = ViewTileX;
        MinimapViewTileY = ViewTileY;
    }
    MarkPictureRedraw();
}

// Button presses go straight to the control under the mouse. A press on the panel's background is
// consumed, and one outside the panel returns 0 so that the map view can have it.
uint32_t MinimapDialogProc(_CTRL* dialog, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::MouseMove:
            if (PausedInSinglePlayer())
                return 0;
            MinimapDialogHover(dialog, event);
            return DlgDialogProc(dialog, event);
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
        case EventType::RightDown:
        case EventType::RightDoubleClick: {
            if (PausedInSinglePlayer())
                return 1;
            _CTRL* under = DlgControlAtPoint(event, dialog);
            if (!under)
                return 0; // not over the panel: the map view's
            if (under != dialog)
                return under->proc(under, event);
            return 1;
        }
        case EventType::UserMessage:
            if (event->code == kMsgOpened) {
                // The handlers first: the standard handling passes the
                // message on to the controls.
                MinimapDialogCreate(dialog);
                return DlgDialogProc(dialog, event);
            }
            if (event->code == kMsgDestroy) {
                // The panel's own clean-up comes before the standard handling, while the dialog is
                // still there for its timers to be killed.
                MinimapDialogDestroy(dialog);
                return DlgDialogProc(dialog, event);
            }
            if (event->code == kMsgHitQuery)
                return 1;
            return DlgDialogProc(dialog, event);
        case EventType::Character:
            return DialogKey(event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

// A press means different things by state: a left press picks the target of a pending order,
// otherwise it pings or drags the view; a right press drags while a target or placement is
// pending, otherwise it gives an order.
uint32_t MinimapPictureProc(_CTRL* picture, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::MouseMove:
            // Moves drag the view only while the picture holds the capture, so plain hovering
            // changes nothing.
            if (CaptureSlots[size_t(EventType::MouseMove)] == picture)
                MinimapDragView(event->x, event->y);
            return 1;
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
            if (AskHook(MatchHooksInUse().isGamePaused, false))
                return 1;
            if (OrderTargeting.active)
                MinimapTargetClick(event);
            else
                MinimapLeftDown(picture, event);
            return 1;
        case EventType::LeftUp:
        case EventType::RightUp:
            MinimapPictureRelease(picture);
            return 1;
        case EventType::RightDown:
        case EventType::RightDoubleClick:
            if (AskHook(MatchHooksInUse().isGamePaused, false))
                return 1;
            if (OrderTargeting.active || AskHook(PanelHooks.placementActive, false))
                MinimapRightDrag(picture, event);
            else
                MinimapRightClick(event);
            return 1;
        case EventType::UserMessage:
            return PictureUserMessage(picture, event);
        default:
            return PictureStandard(picture, event);
    }
}

uint32_t MinimapButtonProc(_CTRL* button, _EVENT* event) {
    const CtrlProc standard = CtrlProcs[size_t(CtrlType::Button)];
    if (EventType(event->type) == EventType::MouseMove) {
        if (!PausedInSinglePlayer() && button != MinimapHoverControl) {
            MinimapHoverControl = button;
            ShowHelpFor(button);
        }
        return standard(button, event);
    }
    if (EventType(event->type) == EventType::UserMessage && event->code == kMsgOpened) {
        // The standard handling runs first, so the visibility chosen by ShowMinimapButtons is the
        // one that lasts.
        const uint32_t answer = standard(button, event);
        ShowMinimapButtons();
        return answer;
    }
    if (EventType(event->type) == EventType::UserMessage && event->code == kMsgClick) {
        MinimapButtonActivate(button);
        return 1;
    }
    return standard(button, event);
}

// The terrain is rebuilt only when one of the two flags reports a change; shading, dots and
// markers are redone on each call.
void MinimapRedrawTick() {
    if (MinimapTerrainDirty || MinimapTerrainChanged) {
        BuildMinimapTerrain();
        MinimapTerrainChanged = false;
    }
    RedrawPicture();
    MinimapTerrainDirty = 0;
}

// Redraws at the marker's 100 ms pace only while StepMinimapBlinks reports activity, so an idle
// minimap keeps to the slower redraw timer.
void MinimapBlinkTick() {
    if (StepMinimapBlinks())
        MinimapRedrawTick();
}

// The phase flips on each tick, even with nothing flashing. No redraw is needed while a marker
// runs, because the blink timer already redraws twice as often.
void MinimapFlashTick() {
    MinimapFlashPhase = MinimapFlashPhase ? 0 : 1;
    const bool anyBlink = std::any_of(MinimapBlinks.begin(), MinimapBlinks.end(),
                                      [](const MinimapBlink& b) { return b.active != 0; });
    if (MinimapFlashActive && !anyBlink)
        MinimapRedrawTick();
}

// Catches view moves made outside the minimap. Only the view box changes, so a repaint of the
// control is enough.
void MinimapFollowView() {
    if (ViewTileX == MinimapViewTileX && ViewTileY == MinimapViewTileY)
        return;
    MinimapViewTileX = ViewTileX;
    MinimapViewTileY = ViewTileY;
    MarkPictureRedraw();
}

// A game without several network players shows the terrain button, several network players get the
// message and alliance buttons, and a replay gets the alliance button. When the player count falls
// to 1 outside a replay, the next tick brings the terrain button back and then stops its own
// timer.
void ShowMinimapButtons() {
    if (!MinimapDialog || MinimapPreviewMode)
        return;
    const bool several = SeveralNetworkPlayers();
    const bool inReplay = ReplayPlayback;
    auto show = [](int16_t id, bool visible) {
        if (_CTRL* c = DlgFindControl(MinimapDialog, id))
            CtrlSetVisible(visible ? 1 : 0, c);
    };
    show(kMinimapTerrainButtonId, !inReplay && !several);
    show(kMinimapMessageButtonId, several);
    show(kMinimapAllianceButtonId, inReplay || several);
    if (!inReplay && !several)
        DlgKillTimer(kMinimapButtonsTimer, MinimapDialog);
}
