// The game screen's stand-in: map view and scrolling.
#include "ingame/MatchScreen.h"

#include "host/HostWindow.h"
#include "ingame/ControlGroups.h"
#include "ingame/InputMode.h"
#include "ingame/MousePick.h"
#include "ingame/PlacementBox.h"
#include "ingame/Selection.h"
#include "ingame/TargetedOrders.h"
#include "ingame/TextLines.h"
#include "kavel/core/KHooks.h"

#include "draw/MapView.h"
#include "draw/SpriteDraw.h"
#include "draw/Tileset.h"
#include "kavel/core/KMem.h"
#include "match/GameClock.h"
#include "match/GameLoop.h"
#include "match/MatchStart.h"
#include "objects/SoundHooks.h"
#include "scenario/Pause.h"
#include "scenario/Triggers.h"
#include "shell/cur.h"
#include "shell/dlg/redraw.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/gds/picture.h"
#include "shell/input.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "state/MatchHooks.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kEdgeMargin = 2; // pixels of the screen's edge that scroll
constexpr uint32_t kMapLayerSimulated = 0x04;
constexpr uint8_t kConsolePanelColour = 1; // any colour but 0, which the mask leaves clear

MatchScreenHooks gScreenHooks;

bool IsKeyDown(ScrollKey key) {
    switch (key) {
        case ScrollKey::Up:
            return KeyStates[host::kVkUp] != 0;
        case ScrollKey::Down:
            return KeyStates[host::kVkDown] != 0;
        case ScrollKey::Left:
            return KeyStates[host::kVkLeft] != 0;
        case ScrollKey::Right:
            return KeyStates[host::kVkRight] != 0;
        default:
            return false;
    }
}

void EdgeScroll(int32_t& horizontal, int32_t& vertical) {
    EdgeScrollAt(MouseX, MouseY, horizontal, vertical);
}

bool AppIsActive() {
    return AppActive != 0;
}

bool TakeMouseMoved() {
    const bool moved = MouseMovedFlag != 0;
    MouseMovedFlag = 0;
    return moved;
}

// The console stands in as a plain panel under the map view: the screen
// shows the map layers where the panel's mask is clear (the map view) and
// the panel below it. The terrain's release frees the mask at match end.
void ShowConsolePanel() {
    std::vector<uint8_t> panel(size_t(kScreenWidth) * kScreenHeight, 0);
    std::fill(panel.begin() + size_t(kScreenWidth) * kMapViewHeight, panel.end(), kConsolePanelColour);
    const _GDSBITMAP bitmap = {uint16_t(kScreenWidth), uint16_t(kScreenHeight), panel.data()};
    AddBltMask(&bitmap, 0, 0);
    SetConsoleMaskBounds(&bitmap); // clicks on the panel are clicks on the console
    if (ScreenBitmap.bits) {
        std::memcpy(ScreenBitmap.bits + size_t(kScreenWidth) * kMapViewHeight,
                    panel.data() + size_t(kScreenWidth) * kMapViewHeight,
                    size_t(kScreenWidth) * (kScreenHeight - kMapViewHeight));
        CopyRectToSurface(0, kMapViewHeight, kScreenWidth, kScreenHeight);
    }
    MarkScreenDirty(0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

void BeginMatchInterface() {
    InstallSpriteClickBox();
    if (const auto play = SoundHooksInUse().playMusicTrack)
        play(MatchMusicTrack);
    SetMousePos(kGameScreenWidth / 2, kGameScreenHeight / 2);
    InstallSelection();
    ClearTextLines();
    InitTextLines();
    InitPlacementBox();
    SetTriggerPauseInput(false);
    SetDefaultInputMode();
}

// The palette fades of the match's start and end, from and to black.
constexpr int32_t kMatchFadeSteps = 3;

void LoadMatchTextColours() {
    _GDSBITMAP colours = {};
    LoadPictureBitmap("game\\tFontGam.pcx", &colours, nullptr);
    SetTextColours(colours.bits, uint32_t(colours.width) * colours.height);
    KMEM_FREE(colours.bits);
}

void AfterWarmUp() {
    if (gScreenHooks.showConsole)
        gScreenHooks.showConsole();
    else
        ShowConsolePanel();
    InvalidateMapView();
    SetCursorKind(kCursorArrow);
    CursorMarkDirty();
    // The match's text colours, then the fade in: the menus left the screen
    // black, and the tileset's palette is the target.
    LoadMatchTextColours();
    PaletteFadeIn(kMatchFadeSteps);
}

void EndMatchInterface() {
    CancelDragBox();
    if (Placement.active)
        CancelPlacement();
    ResetInputProcs(0);
    CurrentSelection = {};
    if (const auto end = SoundHooksInUse().endMatchSounds)
        end();
    std::memset(PaletteTarget, 0, sizeof PaletteTarget);
    PaletteFadeOut(kMatchFadeSteps);
    CursorFlushDirty();
}

int32_t OwnerOfUnitAt(int32_t mapX, int32_t mapY) {
    const CUnit* unit = MatchRunning ? PickUnitAt(mapX, mapY) : nullptr;
    return unit ? int32_t(unit->owner) : -1;
}

void UpdateInterface() {
    if (gScreenHooks.refreshConsole)
        gScreenHooks.refreshConsole();
    UpdatePlacementBox();
}

void MarkMapLayerSimulated() {
    MapLayerRecord().flags |= kMapLayerSimulated;
}

} // namespace

MatchScreenHooks SetMatchScreenHooks(const MatchScreenHooks& hooks) {
    return KReplaceHooks(gScreenHooks, hooks);
}

const MatchScreenHooks& MatchScreenHooksInUse() {
    return gScreenHooks;
}

void PrepareMapView() {
    if (MatchRunning && MapLayerRecord().used)
        SetSpriteRowRange();
}

uint32_t MatchScreenKeyDown(uint16_t key) {
    if (key != kEscapeKey || !MatchRunning)
        return 0;
    // A skippable trigger wait takes Escape first (a transmission, a glide,
    // a pause of the mission), also while a trigger paused the game; while
    // the network wait runs or a trigger pauses the game it does nothing.
    if (TriggerWaitSkippable()) {
        SkipTriggerWait();
        return 1;
    }
    return NetWaitActive || TriggerPauseInput() ? 1 : 0;
}

void EdgeScrollAt(int32_t x, int32_t y, int32_t& horizontal, int32_t& vertical) {
    horizontal = x < kEdgeMargin ? -1 : x >= kGameScreenWidth - kEdgeMargin ? 1 : 0;
    vertical = y < kEdgeMargin ? -1 : y >= kGameScreenHeight - kEdgeMargin ? 1 : 0;
}

void InstallMatchScreen() {
    InstallTargetedOrderChecks();
    MatchHooks hooks = MatchHooksInUse();
    hooks.pumpMessages = PumpMessages;
    hooks.isAppActive = AppIsActive;
    hooks.takeMouseMoved = TakeMouseMoved;
    hooks.animateCursor = StepCursorAnimation;
    hooks.markMapLayerSimulated = MarkMapLayerSimulated;
    hooks.refreshScreen = RefreshScreen;
    hooks.beginMatchInterface = BeginMatchInterface;
    hooks.afterWarmUp = AfterWarmUp;
    hooks.endMatchInterface = EndMatchInterface;
    hooks.updateInterface = UpdateInterface;
    hooks.centerViewOnGroup = [](uint8_t group) { CenterViewOnGroup(group); };
    SetMatchHooks(hooks);

    // A pause ends a drag box in progress; a trigger's pause holds the keys.
    PauseHooks pause = PauseHooksInUse();
    pause.endSelectionDrag = CancelDragBox;
    pause.installPauseInput = SetTriggerPauseInput;
    SetPauseHooks(pause);

    CursorGameHooks cursor = ShellCursorHooksInUse();
    cursor.dragBoxActive = IsDragBoxDrawn;
    cursor.ownerOfUnitAt = OwnerOfUnitAt;
    SetShellCursorHooks(cursor);

    MapViewHooks view;
    view.isKeyDown = IsKeyDown;
    view.getEdgeScroll = EdgeScroll;
    view.setCursorPos = SetMousePos;
    view.isDraggingBox = IsDragBoxDrawn;
    view.cancelDragBox = CancelDragBox;
    SetMapViewHooks(view);

    MapLayerHooks layer;
    layer.refreshAllImageRects = RefreshAllImageRects;
    layer.drawSortedSprites = DrawSortedSprites;
    layer.redrawSpriteRows = [](int32_t first, int32_t last) {
        RedrawSpriteRows(uint32_t(std::max(first, 0)), uint32_t(std::max(last, 0)));
    };
    layer.collectVisibleSprites = [](int32_t first, int32_t last) {
        CollectVisibleSprites(uint32_t(std::max(first, 0)), uint32_t(std::max(last, 0)));
    };
    layer.drawDragBox = DrawDragBox;
    SetMapLayerHooks(layer);
    InstallTextLines();
}
