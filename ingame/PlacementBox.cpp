// The placement box and its mode.
#include "ingame/PlacementBox.h"

#include "ingame/InputMode.h"
#include "ingame/PlacementPreviews.h"
#include "ingame/Selection.h"
#include "match/PlaceBuilding.h"
#include "match/TurnBuffer.h"
#include "objects/CSprite.h"
#include "objects/FlingyTypes.h"
#include "objects/ImageGraphics.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/PowerFields.h"
#include "shell/cur.h"
#include "shell/gds/blit.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>
#include <vector>

// Runs the mode in which a building is positioned on the map and the order for it is sent.
// BeginPlacement stores the type and order in Placement and paints the ghost bitmaps.
// UpdatePlacementBox then turns the cursor into a tile, tests that tile, tints the footprint cells
// and moves the screen layers. PlacementLeftClick repeats that update and, on a placeable tile,
// leaves the mode and queues the command. InitPlacementBox has to run first, because it gives the
// layers their draw function and registers the mode with the input, unit and cursor hooks.
PlacementState Placement;

namespace {

constexpr int32_t kCell = 32;
constexpr uint8_t kPlaceableColour = 0x13; // interface colours: green
constexpr uint8_t kBlockedColour = 0x14;   // red
constexpr uint32_t kTypeAddonFlag = 0x2;
constexpr uint32_t kTypeNeedsPower = 0x80000;
constexpr uint16_t kPlacementButtonSet = 230;   // the card's set while placing
constexpr uint16_t kNoPlacementButtonSet = 228; // none: the selection's set again

PlacementBoxHooks gHooks;

// Pixels hold the ghost with the tint painted over it, and an empty vector means there is nothing
// to draw. Shown remembers the code last painted in each cell, row by row with
// kPlacementGridColumns entries to a row whatever the footprint's width.
struct BoxBitmap {
    std::vector<uint8_t> pixels;
    uint16_t width = 0, height = 0;
    std::array<uint8_t, kPlacementSlotBytes> shown{};
};
std::array<BoxBitmap, kPlacementBoxes> gBoxes;

uint32_t LayerOf(uint32_t box) {
    return kLayerPlacement + box;
}

// For values from 0 up: 33 gives 64 / 32 = 2 cells, so 64, while 64 gives 95 / 32 = 2 and stays
// 64.
int32_t RoundUpToCell(int32_t v) {
    return (v + kCell - 1) / kCell * kCell;
}

// UnitTypeImage answers kImageTypeCount when a type has no image, so the range test also covers
// that case and the result is null.
const ImageGrp* GraphicOf(uint16_t type) {
    const uint16_t image = UnitTypeImage(type);
    return image < kImageTypeCount ? ImageGrpTable[image] : nullptr;
}

// The table holds a width and a height in pixels for each type, side by side, so a width of 96
// gives 3 columns.
int32_t FootprintColumns(uint16_t type) {
    return UnitTypePlacementBox[2 * type] / kCell;
}

int32_t FootprintRows(uint16_t type) {
    return UnitTypePlacementBox[2 * type + 1] / kCell;
}

// The ghost: frame 0 of the type's graphic over a transparent bitmap as
// large as the footprint or the graphic, whichever is larger.
void SetupPlacementBox(uint32_t n, uint16_t type) {
    Placement.boxType[n] = type;
    BoxBitmap& box = gBoxes[n];
    const ImageGrp* grp = GraphicOf(type);
    // The larger of footprint and graphic, in whole cells: a footprint of 128 with a graphic of
    // 140 gives 160. A type without a graphic falls back to its footprint.
    const int32_t width =
        RoundUpToCell(std::max<int32_t>(UnitTypePlacementBox[2 * type], grp ? grp->width : 0));
    const int32_t height =
        RoundUpToCell(std::max<int32_t>(UnitTypePlacementBox[2 * type + 1], grp ? grp->height : 0));
    box.width = uint16_t(width);
    box.height = uint16_t(height);
    box.pixels.assign(size_t(width) * size_t(height), 0);
    // The fresh bitmap carries no tint yet, so every cell must count as unpainted or
    // MovePlacementBox would skip those whose code happens to match the old one.
    box.shown.fill(kCellNotPainted);
    if (grp && grp->frameCount > 0 && grp->frames && grp->frames[0].data) {
        const FrameRef& frame = grp->frames[0];
        _GDSBITMAP target = {box.width, box.height, box.pixels.data()};
        // DrawTarget is shared by all drawing, so it is pointed at the box's bitmap for this one
        // frame and put back afterwards.
        _GDSBITMAP* const saved = DrawTarget;
        DrawTarget = &target;
        // Centres the whole graphic, then adds the frame's own offset in it: in a bitmap 128 wide,
        // a graphic 100 wide begins at 14 plus frame.x.
        const int32_t x = (width - grp->width) / 2 + frame.x, y = (height - grp->height) / 2 + frame.y;
        DrawRleFrame(
            x, y, frame,
            {0, 0, std::min<int32_t>(frame.width, width - x), std::min<int32_t>(frame.height, height - y)});
        DrawTarget = saved;
    }
    // The position is left alone here; MovePlacementBox sets it.
    _SCREENLAYER& layer = ScreenLayers[LayerOf(n)];
    layer.width = int16_t(width);
    layer.height = int16_t(height);
    layer.used = 1;
}

void MarkLayerDirty(uint32_t n) {
    _SCREENLAYER& layer = ScreenLayers[LayerOf(n)];
    if (!layer.used || layer.width <= 0)
        return;
    layer.flags |= kLayerDrawOnce;
    // The rectangle's right and bottom edges are inclusive, hence the 1 taken off.
    MarkScreenDirty(layer.left, layer.top, layer.left + layer.width - 1, layer.top + layer.height - 1);
}

void InvalidatePlacementBox() {
    MarkLayerDirty(1);
    MarkLayerDirty(0);
}

void HidePlacementBox(uint32_t n) {
    _SCREENLAYER& layer = ScreenLayers[LayerOf(n)];
    if (!layer.used)
        return;
    gBoxes[n].shown.fill(kCellNotPainted);
    // Must come before used is cleared, since MarkLayerDirty ignores unused layers and the box
    // would stay on the screen.
    MarkLayerDirty(n);
    layer.used = 0;
}

// The cells of a box centred in its bitmap, each dithered in the colour of
// its code (repainted only when the code changed).
void MovePlacementBox(uint32_t n, int32_t x, int32_t y) {
    BoxBitmap& box = gBoxes[n];
    const uint16_t type = Placement.boxType[n];
    const int32_t cols = FootprintColumns(type), rows = FootprintRows(type);
    // The margin around the footprint when the graphic is larger. A bitmap 160 wide with 4 columns
    // gives (160 - 128) / 2 = 16, so the layer starts 16 pixels left of x and the footprint itself
    // still starts at x.
    const int32_t dx = (box.width - cols * kCell) / 2, dy = (box.height - rows * kCell) / 2;
    _SCREENLAYER& layer = ScreenLayers[LayerOf(n)];
    layer.left = int16_t(x - dx);
    layer.top = int16_t(y - dy);
    // Also brings back a box that was hidden while the cursor was off the map view.
    layer.used = 1;
    _GDSBITMAP bitmap = {box.width, box.height, box.pixels.data()};
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const uint8_t code = PlacementCodeAt(n, uint32_t(r), uint32_t(c));
            uint8_t& shown = box.shown[size_t(r) * kPlacementGridColumns + size_t(c)];
            if (code == shown)
                continue;
            shown = code;
            FillCellDithered(dy + r * kCell, dx + c * kCell, &bitmap,
                             UiColours[code == kPlacementOk ? kPlaceableColour : kBlockedColour]);
        }
    }
}

// Tests the placed type as box 1 and, for an add-on that passed, its parent as box 0. The first
// refusal is the result, so an add-on is placeable when both footprints are.
uint8_t TestPlacementBox() {
    const CUnit* builder = LeadUnitOf(CurrentSelection.data(), CurrentSelectionCount());
    const uint8_t code1 = CheckPlacement(builder, Placement.player, Placement.tileX, Placement.tileY,
                                         Placement.type, 1, true, false, false);
    if (!Placement.addon || code1 != kPlacementOk)
        return code1;
    const uint32_t slot = Placement.type - kFirstBuildingType;
    // The add-on position is the pixel distance from the parent's corner to the add-on's. With 128
    // and 32, an add-on at tile 20, 10 puts the parent at tile 16, 9.
    return CheckPlacement(builder, Placement.player,
                          Placement.tileX - UnitTypeAddonPosition[2 * slot] / kCell,
                          Placement.tileY - UnitTypeAddonPosition[2 * slot + 1] / kCell, Placement.boxType[0],
                          0, true, false, false);
}

// The user value is the box number that InitPlacementBox stored in the layer. Subtracting the
// origin turns the layer's screen position into one inside the current draw target.
void DrawPlacementBoxLayer(int32_t originX, int32_t originY, uint32_t user, const LayerView*) {
    if (user >= kPlacementBoxes || !DrawTarget)
        return;
    const BoxBitmap& box = gBoxes[user];
    if (box.pixels.empty())
        return;
    const _SCREENLAYER& layer = ScreenLayers[LayerOf(user)];
    const _GDSBITMAP bitmap = {box.width, box.height, const_cast<uint8_t*>(box.pixels.data())};
    BlitTransparent({0, 0, int16_t(box.width - 1), int16_t(box.height - 1)}, bitmap, layer.left - originX,
                    layer.top - originY);
}

bool IsPlacementActive() {
    return Placement.active;
}

// Asks again whether the current lead unit may place this type with this order, as the selection
// can change while the mode is on.
bool CanContinuePlacement() {
    return CanPlaceWithOrder(Placement.type, Placement.order,
                             LeadUnitOf(CurrentSelection.data(), CurrentSelectionCount()));
}

} // namespace

// Hands back the previous hooks so that a caller can restore them later.
PlacementBoxHooks SetPlacementBoxHooks(const PlacementBoxHooks& hooks) {
    const PlacementBoxHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const PlacementBoxHooks& PlacementBoxHooksInUse() {
    return gHooks;
}

void InitPlacementBox() {
    Placement = PlacementState{};
    for (uint32_t n = 0; n < kPlacementBoxes; ++n) {
        gBoxes[n] = BoxBitmap{};
        _SCREENLAYER& layer = ScreenLayers[LayerOf(n)];
        layer = _SCREENLAYER{};
        layer.user = n;
        layer.draw = DrawPlacementBoxLayer;
    }
    // The hook sets are read, changed and written back, so entries installed by others survive.
    InputModeHooks input = InputModeHooksInUse();
    input.placementActive = IsPlacementActive;
    input.placementLeftClick = PlacementLeftClick;
    input.cancelPlacement = CancelPlacement;
    SetInputModeHooks(input);
    UnitServices services = Services();
    services.placementActive = IsPlacementActive;
    services.cancelPlacement = CancelPlacement;
    services.canPlaceWithOrder = CanContinuePlacement;
    services.refreshPlacementOverlays = RefreshPlacementPreviews;
    // Reads Placement.type when it is called, so it follows whichever type is being placed at that
    // moment.
    services.previewAddonOnUnit = [](CUnit* unit) { PreviewAddonOnUnit(Placement.type, unit); };
    SetUnitServices(services);
    CursorGameHooks cursor = ShellCursorHooksInUse();
    cursor.placementActive = IsPlacementActive;
    SetShellCursorHooks(cursor);
}

void RefreshPlacementPreviews() {
    if (!Placement.active || Placement.addon)
        return;
    // Building adds ghosts without removing old ones, so they have to be released first or they
    // would double up.
    ReleasePlacementPreviews();
    BuildPlacementPreviews(Placement.type, LeadUnitOf(CurrentSelection.data(), CurrentSelectionCount()));
}

void BeginPlacement(uint16_t type, uint8_t order) {
    if (type >= kUnitTypeCount)
        return;
    const CUnit* builder = LeadUnitOf(CurrentSelection.data(), CurrentSelectionCount());
    // A building that needs power shows where the ground is powered.
    if (UnitTypeFlags[type] & kTypeNeedsPower)
        ShowPowerFields();
    ReleasePlacementPreviews();
    Placement.active = true;
    Placement.result = 0;
    Placement.order = order;
    Placement.type = type;
    SetupPlacementBox(1, type);
    // An add-on needs a builder, because box 0 takes the builder's type as the parent. The range
    // check keeps the later index into the add-on position table within its slots.
    Placement.addon = builder && (UnitTypeFlags[type] & kTypeAddonFlag) && type >= kFirstBuildingType &&
                      type < kFirstBuildingType + kBuildingTypeSlots;
    if (Placement.addon)
        SetupPlacementBox(0, builder->unitType);
    else
        BuildPlacementPreviews(type, builder);
    if (gHooks.setHint)
        gHooks.setHint("");
    // Placement.active is already true here, so the placementActive hook answers yes if it is
    // asked during the switch.
    SetDefaultInputMode();
    // Has to be set before UpdatePlacementBox, whose test passes the player on; 0xFF stands for no
    // builder.
    Placement.player = builder ? builder->owner : 0xFF;
    UpdatePlacementBox();
    if (gHooks.setModeButtonSet)
        gHooks.setModeButtonSet(kPlacementButtonSet);
}

void CancelPlacement() {
    Placement.addon = false;
    // Cleared before SetDefaultInputMode below, so the placementActive hook already answers no.
    Placement.active = false;
    HidePowerFields();
    ReleasePlacementPreviews();
    // Counts down with an unsigned index: the test reads n before lowering it, so the body sees 1,
    // then 0, then the loop ends.
    for (uint32_t n = kPlacementBoxes; n-- > 0;)
        HidePlacementBox(n);
    for (BoxBitmap& box : gBoxes)
        box.pixels.clear();
    SetDefaultInputMode();
    if (gHooks.setHint)
        gHooks.setHint(nullptr);
    if (gHooks.setModeButtonSet)
        gHooks.setModeButtonSet(kNoPlacementButtonSet);
}

void UpdatePlacementBox() {
    if (!Placement.active)
        return;
    int32_t x = MouseX, y = MouseY;
    // Off the map view both boxes disappear, but the mode stays on and they return with the
    // cursor.
    if (x < 0 || x >= kScreenWidth || y < 0 || y >= kMapViewHeight) {
        HidePlacementBox(1);
        HidePlacementBox(0);
        return;
    }
    // The view's tile column plus the cursor's column, the next one when
    // that tile begins off the left (or top) of the screen.
    int32_t tileX = ViewTileX + x / kCell, tileY = ViewTileY + y / kCell;
    // The tile's corner back in screen pixels. With ViewX 40, ViewTileX 1 and the mouse at 10, the
    // tile is 1 and x is 32 - 40 = -8, so the step below moves on to tile 2 at x 24.
    x = tileX * kCell - ViewX;
    y = tileY * kCell - ViewY;
    if (x < 0) {
        x += kCell;
        ++tileX;
    }
    if (y < 0) {
        y += kCell;
        ++tileY;
    }
    Placement.tileX = uint16_t(tileX);
    Placement.tileY = uint16_t(tileY);
    // The test comes before the boxes move, since MovePlacementBox paints the codes that the
    // placement check decides.
    Placement.result = TestPlacementBox();
    // Marks the old position, and the same call after the move marks the new one; without this one
    // the box would leave a trail.
    InvalidatePlacementBox();
    MovePlacementBox(1, x, y);
    if (Placement.addon) {
        const uint32_t slot = Placement.type - kFirstBuildingType;
        MovePlacementBox(0, x - UnitTypeAddonPosition[2 * slot], y - UnitTypeAddonPosition[2 * slot + 1]);
    }
    InvalidatePlacementBox();
}

uint32_t PlacementLeftClick(_EVENT* event) {
    if (event->y >= kMapViewHeight || PointOnConsole(event->y, event->x))
        return 1;
    // Tests afresh, so the decision fits the cursor and the map as they are now and not as they
    // were at the last drawn frame.
    UpdatePlacementBox();
    if (Placement.result != kPlacementOk) {
        if (gHooks.reportRefusedSpot)
            gHooks.reportRefusedSpot(Placement.result);
        return 1;
    }
    // Copied first, so the command does not depend on what CancelPlacement leaves in Placement.
    const uint8_t order = Placement.order;
    const uint16_t tileX = Placement.tileX, tileY = Placement.tileY, type = Placement.type;
    InvalidatePlacementBox();
    CancelPlacement();
    // Command byte, order, then tile column, tile row and type, each 16 bits with the low byte
    // first: column 300 is sent as 0x2C, 0x01.
    const uint8_t command[8] = {0x0C,           order,
                                uint8_t(tileX), uint8_t(tileX >> 8),
                                uint8_t(tileY), uint8_t(tileY >> 8),
                                uint8_t(type),  uint8_t(type >> 8)};
    QueueCommand(command, sizeof(command));
    RequestDefaultInputMode(kCursorArrow);
    return 1;
}

// The indexes are not checked: box must be below kPlacementBoxes, and row and column must lie
// inside the grid.
uint8_t PlacementShownCode(uint32_t box, uint32_t row, uint32_t column) {
    return gBoxes[box].shown[size_t(row) * kPlacementGridColumns + column];
}

// The pointer holds until SetupPlacementBox, CancelPlacement or InitPlacementBox next changes the
// bitmap.
const uint8_t* PlacementBoxPixels(uint32_t box, uint32_t& width, uint32_t& height) {
    width = gBoxes[box].width;
    height = gBoxes[box].height;
    return gBoxes[box].pixels.data();
}
