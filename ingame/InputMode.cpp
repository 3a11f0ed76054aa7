// The game screen's input handlers.
#include "ingame/InputMode.h"

#include "draw/MapView.h"
#include "draw/Tileset.h"
#include "host/HostWindow.h"
#include "ingame/ControlGroups.h"
#include "ingame/InputDefaults.h"
#include "ingame/MatchScreen.h"
#include "ingame/MousePick.h"
#include "ingame/Selection.h"
#include "ingame/TargetedOrders.h"
#include "match/GameClock.h"
#include "match/TurnBuffer.h"
#include "objects/CFlingy.h"
#include "objects/CThingy.h"
#include "objects/ImageGraphics.h"
#include "objects/SoundHooks.h"
#include "objects/UnitAccessors.h"
#include "orders/OrderQueue.h"
#include "orders/RightClick.h"
#include "shell/accel.h"
#include "shell/cur.h"
#include "shell/dlg/skin.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/options.h"
#include "shell/window.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>

// Turns game-screen events into selections, orders, scrolling and commands by swapping handlers in
// the InputProcs table. SetDefaultInputMode installs the base set and picks the handlers for map
// clicks from the mode in force: placement, then targeting, then plain selection. A drag box or a
// middle-button scroll replaces some entries while the button is held. The modes share their state
// through DragBox, OrderTargeting, the hooks and the two click handlers, so after a mode changes
// SetDefaultInputMode has to run again before clicks follow it.
DragBoxState DragBox;

namespace {

InputModeHooks gHooks;
bool gTriggerPauseInput = false; // a trigger paused the game: keys serve only the sound toggles
// Both are null until SetDefaultInputMode first runs; until then a click on the map is taken
// without effect.
InputProc gMapLeftClick = nullptr;
InputProc gMapRightClick = nullptr;
int32_t gDragScrollAnchorX = 0, gDragScrollAnchorY = 0;

constexpr int32_t kClickSlop = 4;
constexpr uint8_t kDragBoxColour = 18;
constexpr uint32_t kScrollCursorKinds = 10; // kinds above: the edge scroll shows
constexpr uint32_t kGroupKeys = 10;
constexpr uint32_t kFastestSpeed = 6;
constexpr host::Rect kMapViewRect = {0, 0, 639, 399};
constexpr host::Rect kCommandCardRect = {496, 354, 639, 479};

// The right and bottom edges are left out: {0, 0, 639, 399} holds x up to 638 and y up to 398.
bool Inside(const host::Rect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The console stand-in covers every row below the map view.
bool OnConsole(int32_t x, int32_t y) {
    return y >= kMapViewHeight || PointOnConsole(y, x);
}

// Without a hook to ask, placement counts as inactive.
bool PlacementActive() {
    return gHooks.placementActive && gHooks.placementActive();
}

void CancelPlacementMode() {
    if (PlacementActive() && gHooks.cancelPlacement)
        gHooks.cancelPlacement();
}

void SetCursor(uint32_t kind) {
    if (CursorKind == kind)
        return;
    SetCursorKind(kind);
    CursorRedraw();
}

// Digits of the group keys: ids run 1..9 and then 0.
uint32_t GroupOfKey(uint32_t offset) {
    // Offset 0, the key 1, gives group 1; offset 9, the key 0, gives (9 + 1) % 10 = 0.
    return (offset + 1) % kGroupKeys;
}

uint32_t KeyDownProc(_EVENT* event) {
    return MatchScreenKeyDown(event->key);
}

uint32_t Nothing(_EVENT*) {
    return 1;
}

void MarkBoxDirty() {
    MarkScreenDirty(DragBox.left, DragBox.top, DragBox.right, DragBox.bottom);
}

// Also serves as PendingInputHook during a drag. The next TrackDragBox sets drawn again.
void EraseDragBox(uintptr_t) {
    if (!DragBox.drawn)
        return;
    MarkBoxDirty();
    DragBox.drawn = false;
}

// Marks the old rectangle so that its outline disappears, then the new one so that it shows. On
// the first move there is no old one to mark.
uint32_t TrackDragBox(_EVENT* event) {
    if (DragBox.drawn)
        MarkBoxDirty();
    else
        DragBox.drawn = true;
    // The press point may be any corner, so the smaller and larger values are sorted out on every
    // move.
    DragBox.left = std::min(DragBox.pressX, event->x);
    DragBox.right = std::max(DragBox.pressX, event->x);
    DragBox.top = std::min(DragBox.pressY, event->y);
    DragBox.bottom = std::max(DragBox.pressY, event->y);
    MarkBoxDirty();
    return 1;
}

uint32_t EndDragBox(_EVENT* event) {
    // The release point counts as a last move, so DragBox is filled in even when the mouse never
    // moved after the press.
    TrackDragBox(event);
    SetDefaultInputMode();
    SetCursor(GetGameCursorKind());
    // Adding the view position turns screen coordinates into map pixels.
    int32_t left = DragBox.left + ViewX, right = DragBox.right + ViewX;
    int32_t top = DragBox.top + ViewY, bottom = DragBox.bottom + ViewY;
    DragBox.drawn = false;
    // A box that begins below the map's last row selects nothing; one that only reaches past it is
    // cut back.
    if (top >= int32_t(MapPixelHeight))
        return 1;
    bottom = std::min(bottom, int32_t(MapPixelHeight) - 1);
    // A box counts as a click unless one side is more than 4 pixels: 4 by 3 is a click, 5 by 1 a
    // box.
    if (right - left > kClickSlop || bottom - top > kClickSlop)
        SelectInBox(left, top, right, bottom);
    else
        SelectAtPoint(left, top, DragBox.doubleClick);
    return 1;
}

uint32_t BeginDragBox(_EVENT* event) {
    if (OnConsole(event->x, event->y))
        return 1;
    if (OrderTargeting.active)
        EndOrderTargeting();
    CancelPlacementMode();
    // Keeps the cursor within the map view while the box is drawn out.
    SetCursorClip(&kMapViewRect);
    // The release of either button ends the box.
    InputProcs[uint32_t(EventType::LeftUp)] = EndDragBox;
    InputProcs[uint32_t(EventType::RightUp)] = EndDragBox;
    InputProcs[uint32_t(EventType::MouseMove)] = TrackDragBox;
    PendingInputHook = EraseDragBox;
    SetCursor(kCursorDrag);
    DragBox.pressX = event->x;
    DragBox.pressY = event->y;
    // Kept from the press, because the release event that ends the box no longer tells a double
    // click from a single one.
    DragBox.doubleClick = event->type == uint16_t(EventType::LeftDoubleClick);
    return 1;
}

// The target click (left): the order goes to the point or the unit there.
uint32_t TargetingLeftClick(_EVENT* event) {
    if (OnConsole(event->x, event->y))
        return 1;
    TargetingClickOnMap(event->x, event->y);
    // The button may still be down from this click, in which case the new mode waits for its
    // release.
    RequestDefaultInputMode(GetGameCursorKind());
    return 1;
}

uint32_t TargetingRightClick(_EVENT*) {
    if (OrderTargeting.active)
        EndOrderTargeting();
    return 1;
}

uint32_t PlacementRightClick(_EVENT*) {
    CancelPlacementMode();
    return 1;
}

// Middle-button drag scroll: 100 pixels of mouse movement sweep the map.
int32_t ScrollRange(uint32_t mapPixels, int32_t view) {
    // The furthest the view can move along one axis; 0 when the map is exactly as large as the
    // view.
    return int32_t(mapPixels) - view;
}

uint32_t DragScrollMove(_EVENT*) {
    const int32_t w = ScrollRange(MapPixelWidth, kScreenWidth),
                  h = ScrollRange(MapPixelHeight, kMapViewHeight);
    // At the anchor the value is 50, the middle of the map, and each pixel of movement is worth
    // one percent: 30 pixels to the right give 80, so the view goes to 80 * w / 100.
    const int32_t a = std::clamp(MouseX - gDragScrollAnchorX + 50, 0, 100);
    const int32_t b = std::clamp(MouseY - gDragScrollAnchorY + 50, 0, 100);
    SetViewPosition(a * w / 100, b * h / 100);
    return 1;
}

uint32_t BeginDragScroll(_EVENT* event) {
    const int32_t w = ScrollRange(MapPixelWidth, kScreenWidth),
                  h = ScrollRange(MapPixelHeight, kMapViewHeight);
    // Solves the formula of DragScrollMove backwards, so that the scroll starts from the present
    // view, give or take rounding. With w = 1000, ViewX = 300 and a press at x = 200 the anchor is
    // 200 - 30 + 50 = 220, and a move there gives 200 - 220 + 50 = 30 percent, again 300. A range
    // of 0 is kept out of the division.
    gDragScrollAnchorX = event->x - (w != 0 ? ViewX * 100 / w : -1) + 50;
    gDragScrollAnchorY = event->y - (h != 0 ? ViewY * 100 / h : -1) + 50;
    CursorFlushDirty();
    InputProcs[uint32_t(EventType::MouseMove)] = DragScrollMove;
    return 1;
}

uint32_t EndDragScroll(_EVENT*) {
    CursorMarkDirty();
    InputProcs[uint32_t(EventType::MouseMove)] = nullptr;
    return 1;
}

uint32_t InputTick(_EVENT*) {
    return 1;
}

// A null unit or one without a sprite leaves the view where it is.
void CentreViewOnUnit(const CUnit* unit) {
    if (unit && unit->sprite)
        SetViewPosition(SpriteX(*unit) - kScreenWidth / 2, SpriteY(*unit) - kMapViewHeight / 2);
}

bool IsMenuCommand(uint16_t id) {
    switch (id) {
        case kCommandQuitGame:
        case kCommandQuitToMenus:
        case kCommandOptions:
        case kCommandHelp:
        case kCommandSaveGame:
        case kCommandLoadGame:
        case kCommandGameMenu:
            return true;
        default:
            return false;
    }
}

// The group commands come in blocks of ten consecutive ids, one for each digit key, and the screen
// commands in blocks of three; the distance from the block's first id is the slot. An id that fits
// no branch, or whose condition fails, does nothing.
void RunGameCommand(uint16_t id) {
    if (id >= kCommandAddToGroup && id < kCommandAddToGroup + kGroupKeys) {
        QueueStoreControlGroup(GroupOfKey(id - kCommandAddToGroup), false);
    } else if (id >= kCommandAssignGroup && id < kCommandAssignGroup + kGroupKeys) {
        QueueStoreControlGroup(GroupOfKey(id - kCommandAssignGroup), true);
    } else if (id >= kCommandCentreOnGroup && id < kCommandCentreOnGroup + kGroupKeys) {
        CenterViewOnGroup(GroupOfKey(id - kCommandCentreOnGroup));
        RecallControlGroup(GroupOfKey(id - kCommandCentreOnGroup));
    } else if (id == kCommandCentreOnUnit) {
        CentreViewOnUnit(LeadUnitOf(CurrentSelection.data(), CurrentSelectionCount()));
    } else if (id == kCommandFaster && !MultiplayerGame && GameSpeed < kFastestSpeed) {
        // The speed is not set here but queued as a command, and the tests keep it between 0 and
        // 6.
        QueueGameSpeedCommand(uint8_t(GameSpeed + 1));
    } else if (id == kCommandSlower && !MultiplayerGame && GameSpeed > 0) {
        QueueGameSpeedCommand(uint8_t(GameSpeed - 1));
    } else if (id >= kCommandStoreScreen && id < kCommandStoreScreen + 3) {
        // The pair is the map position of the view's top left corner, which recalling passes
        // straight to SetViewPosition.
        StoredViewPositions[id - kCommandStoreScreen] = {ViewX, ViewY};
    } else if (id >= kCommandRecallScreen && id < kCommandRecallScreen + 3) {
        const auto& stored = StoredViewPositions[id - kCommandRecallScreen];
        SetViewPosition(stored[0], stored[1]);
    }
}

bool AcceptsGroundRightClick(const CUnit* unit) {
    switch (EffectiveRightClickKind(unit, unit)) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
            return true;
        default:
            return false;
    }
}

} // namespace

// Hands back the hooks it replaces, so that a caller can restore them.
InputModeHooks SetInputModeHooks(const InputModeHooks& hooks) {
    const InputModeHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const InputModeHooks& InputModeHooksInUse() {
    return gHooks;
}

void SetDefaultInputMode() {
    // Has to come first, since a reset after the assignments would undo them.
    ResetInputProcs(0);
    InputProcs[uint32_t(EventType::KeyDown)] = KeyDownProc;
    InputProcs[uint32_t(EventType::LeftDown)] = MapLeftButtonDown;
    InputProcs[uint32_t(EventType::LeftDoubleClick)] = MapLeftButtonDown;
    InputProcs[uint32_t(EventType::RightDown)] = MapRightButtonDown;
    InputProcs[uint32_t(EventType::RightDoubleClick)] = MapRightButtonDown;
    InputProcs[uint32_t(EventType::MiddleDown)] = BeginDragScroll;
    InputProcs[uint32_t(EventType::MiddleUp)] = EndDragScroll;
    InputProcs[uint32_t(EventType::Tick)] = InputTick;
    InputProcs[uint32_t(EventType::Character)] = GameCharProc;
    InputProcs[kEventCommand] = GameCommandProc;
    CurrentAccelTable = MatchAccelTable;
    // Placement wins if both modes are active. Without a hook for its left click the click is
    // taken and ignored, so that no drag box begins.
    if (PlacementActive()) {
        gMapLeftClick = gHooks.placementLeftClick ? gHooks.placementLeftClick : Nothing;
        gMapRightClick = PlacementRightClick;
    } else if (OrderTargeting.active) {
        gMapLeftClick = TargetingLeftClick;
        gMapRightClick = TargetingRightClick;
    } else {
        gMapLeftClick = BeginDragBox;
        gMapRightClick = RightClickOnMap;
    }
}

namespace {

uint32_t AfterRelease(_EVENT*) {
    SetDefaultInputMode();
    return 1;
}

} // namespace

void SetTriggerPauseInput(bool paused) {
    gTriggerPauseInput = paused;
}

bool TriggerPauseInput() {
    return gTriggerPauseInput;
}

// With no button held the switch happens at once. Otherwise the three release events lead to
// AfterRelease, so the end of the present click is not treated as input of the new mode, and mouse
// movement has no handler until then.
void RequestDefaultInputMode(uint32_t cursorKind) {
    if (!(MouseState & kMouseButtons)) {
        SetDefaultInputMode();
        return;
    }
    InputProcs[uint32_t(EventType::LeftUp)] = AfterRelease;
    InputProcs[uint32_t(EventType::RightUp)] = AfterRelease;
    InputProcs[uint32_t(EventType::MiddleUp)] = AfterRelease;
    InputProcs[uint32_t(EventType::MouseMove)] = nullptr;
    SetCursor(cursorKind);
}

// Ends one mode per call, and targeting is looked at first.
void CancelInputMode() {
    if (OrderTargeting.active)
        EndOrderTargeting();
    else
        CancelPlacementMode();
}

// Drops the box without selecting anything, unlike EndDragBox.
void CancelDragBox() {
    if (!DragBox.drawn)
        return;
    MarkBoxDirty();
    DragBox.drawn = false;
    SetDefaultInputMode();
}

bool IsDragBoxDrawn() {
    return DragBox.drawn;
}

namespace {

// The drag box's outline: the brightest shade of the own units' selection
// circles in the match's palette, which stands out on every terrain (the
// interface's fixed green matched a dark entry of the tilesets).
uint8_t DragBoxColour() {
    // Stays the answer if all eight shades have index 0.
    uint8_t best = UiColours[kDragBoxColour];
    int32_t bestLight = -1;
    for (uint32_t shade = 0; shade < 8; ++shade) {
        const uint8_t index = SelectionCircleColours[shade];
        const PALETTEENTRY& e = Palette[index];
        // Green counts double because the eye sees it as brighter: pure green scores 510, pure red
        // 255.
        const int32_t light = 2 * e.peGreen + e.peRed + e.peBlue;
        // Of equally bright shades the first is kept.
        if (index != 0 && light > bestLight) {
            bestLight = light;
            best = index;
        }
    }
    return best;
}

} // namespace

void DrawDragBox() {
    if (!DragBox.drawn)
        return;
    if (!(MouseState & kMouseButtons)) {
        // The release was missed: the box goes.
        EraseDragBox(0);
        SetDefaultInputMode();
        return;
    }
    // The target and colour are shared by all drawing code, so both are put back afterwards.
    _GDSBITMAP* const target = DrawTarget;
    const uint8_t colour = DrawColour;
    DrawTarget = &ScreenBitmap;
    DrawColour = DragBoxColour();
    // Both edges belong to the box: from 10 to 20 it is 11 pixels wide.
    DrawFrameRect(DragBox.top, DragBox.left, DragBox.right - DragBox.left + 1,
                  DragBox.bottom - DragBox.top + 1);
    DrawTarget = target;
    DrawColour = colour;
}

uint32_t MapLeftButtonDown(_EVENT* event) {
    if (CursorKind > kScrollCursorKinds)
        return 1;
    return gMapLeftClick ? gMapLeftClick(event) : 1;
}

uint32_t MapRightButtonDown(_EVENT* event) {
    if (CursorKind > kScrollCursorKinds)
        return 1;
    // Tested before the map view because the two rectangles overlap: the point (500, 360) lies in
    // both, and there a right click cancels the mode instead of giving an order.
    if (Inside(kCommandCardRect, MouseX, MouseY)) {
        CancelInputMode();
        return 1;
    }
    if (Inside(kMapViewRect, MouseX, MouseY))
        return gMapRightClick ? gMapRightClick(event) : 1;
    CancelInputMode();
    return 1;
}

// Gives the selected units their order for the point or the unit under the mouse. Each early
// return takes the click without queuing anything.
uint32_t RightClickOnMap(_EVENT* event) {
    if (OnConsole(event->x, event->y))
        return 1;
    const CUnit* announced = IdToLiveUnit(LastSentSelection[0]);
    const uint32_t count = CurrentSelectionCount();
    CUnit* lead = LeadUnitOf(CurrentSelection.data(), count);
    // Both the selection last sent and the one shown now must belong to the local player, or no
    // order goes out.
    if (!announced || announced->owner != LocalPlayerId || !lead || !IsLocalPlayerUnit(lead))
        return 1;
    const int32_t x = event->x + ViewX, y = event->y + ViewY;
    CUnit* target = PickUnitAt(x, y);
    // A single unit clicked on itself gets no order, except a grounded building that has a rally
    // point.
    if (count == 1 && target == CurrentSelection[0] &&
        (!(target->statusFlags & kUnitGroundedBuilding) || !HasRallyPoint(target)))
        return 1;
    // Bare ground needs at least one selected unit whose right-click kind accepts it.
    if (!target &&
        std::none_of(CurrentSelection.begin(), CurrentSelection.begin() + count, AcceptsGroundRightClick))
        return 1;
    FlashOrderMarker(int16_t(x), int16_t(y), target);
    // What the fog may show at the point is looked up only when no unit was picked.
    const uint16_t fogType = target ? kNoUnitType : FogObjectTypeAt(x, y);
    QueueRightClickCommand(UnitToId(target), int16_t(x), int16_t(y), fogType, ShiftHeld() ? 1 : 0);
    // The lead unit alone answers, however many units got the order.
    if (RightClickFeedback(target) && SoundHooksInUse().unitAckSpeech)
        SoundHooksInUse().unitAckSpeech(lead);
    return 1;
}

uint32_t GameCharProc(_EVENT* event) {
    if (gTriggerPauseInput)
        return 1;
    // With Ctrl or Alt the digit is a shortcut's (store, centre), not a recall.
    if (event->key >= '0' && event->key <= '9' && !CtrlHeld() && !AltHeld())
        RecallControlGroup(event->key - '0');
    return 1;
}

// The order of the tests decides what still works when. The sound toggles work at any time, a
// network wait or a trigger's pause stops everything else, menus and the leaderboard still answer
// in a paused game, and the remaining commands need a game that is running.
uint32_t GameCommandProc(_EVENT* event) {
    const uint16_t id = event->key;
    if (id == kCommandToggleMusic || id == kCommandToggleSound)
        return DefaultCommandProc(event);
    if (NetWaitActive || gTriggerPauseInput)
        return 1;
    if (IsMenuCommand(id)) {
        if (gHooks.openMenu)
            gHooks.openMenu(id);
        return 1;
    }
    if (id == kCommandLeaderboard) {
        if (gHooks.toggleLeaderboard)
            gHooks.toggleLeaderboard();
        return 1;
    }
    if (AskHook(MatchHooksInUse().isGamePaused, false))
        return 1;
    RunGameCommand(id);
    return 1;
}
