// The map view: the 640 x 400 window onto the map at the top of the game
// screen. It keeps the view's position and scroll limits, scrolls from the
// keys, the screen edges or a scripted glide, and keeps the terrain the view
// shows in a ring of 21 x 14 tiles (672 x 448 bytes), so that scrolling draws
// only the tiles that come into view. It also keeps the displayed tile map:
// the terrain as the local player last saw it.
//
// Scrolling and drawing are local: they never touch the game random
// generator and may differ between machines.
#pragma once
#include "draw/FogDraw.h"
#include "state/MatchShared.h"

#include <array>
#include <cstdint>

constexpr int32_t kRingWidth = 672;  // 21 tiles
constexpr int32_t kRingHeight = 448; // 14 tiles
constexpr int32_t kRingTileColumns = 21;
constexpr int32_t kRingTileRows = 14;
constexpr uint32_t kRingBytes = uint32_t(kRingWidth) * kRingHeight; // 301,056
constexpr uint32_t kScrollSpeeds = 7;

// Limits of the position (ViewX, ViewY of the shared state), in pixels.
extern int32_t MaxViewX;
extern int32_t MaxViewY;
// Where the ring and the star offsets were last brought up to date.
extern int32_t DrawnViewX;
extern int32_t DrawnViewY;
// The tile column and row held at the ring's left and top.
extern uint16_t RingTileX;
extern uint16_t RingTileY;
extern std::array<uint8_t, kRingBytes> MapViewRing;
// Set whenever displayed terrain changes; the minimap clears it.
extern bool MinimapTerrainChanged;

// Pixels per frame by speed option and ramp step.
extern const std::array<std::array<uint8_t, kScrollSpeeds>, kScrollSpeeds> ScrollStepTable;
extern uint32_t ScrollRamp;

struct ViewGlideState {
    bool active = false;
    int32_t targetX = 0; // multiples of 8
    int32_t targetY = 0;
    void (*callback)() = nullptr;
};
extern ViewGlideState ViewGlide;

// The keys the view scrolls with.
enum class ScrollKey : uint8_t {
    Up,
    Down,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    Pad1,
    Pad2,
    Pad3,
    Pad4,
    Pad6,
    Pad7,
    Pad8,
    Pad9,
    Count
};

// What scrolling asks of the interface; every entry may be null (then: no
// key down, no edge, not paused, no drag box, no dialog, nothing to do).
struct MapViewHooks {
    bool (*isKeyDown)(ScrollKey key) = nullptr;
    // The screen edge under the cursor: -1, 0 or 1 on each axis.
    void (*getEdgeScroll)(int32_t& horizontal, int32_t& vertical) = nullptr;
    bool (*isGamePaused)() = nullptr;
    bool (*isDraggingBox)() = nullptr;
    void (*cancelDragBox)() = nullptr;
    bool (*isModelessDialogOpen)() = nullptr;
    void (*setCursorPos)(int32_t x, int32_t y) = nullptr;
};
// The table in use, and the setter that installs a whole one and returns
// the one it replaced.
const MapViewHooks& MapViewHooksInUse();
MapViewHooks SetMapViewHooks(const MapViewHooks& hooks);

// Speed options 0..6: keys and mouse, single player and multiplayer.
struct ScrollSpeedOptions {
    uint8_t keys = 3, mouse = 3, multiplayerKeys = 3, multiplayerMouse = 3;
};
extern ScrollSpeedOptions ScrollSpeeds;
// Set while keys scroll (the edge-scroll cursor reads it).
extern bool KeysScrolling;

// From the map size: the pixel sizes, the limits (never below 0, so maps
// narrower than 20 or lower than 12 tiles do not scroll), and ViewX, ViewY
// from ViewTileX, ViewTileY.
void SetMapViewLimits();
// Clamps to the limits, rounds down to multiples of 8 and applies the
// position; nothing while a glide is active.
void SetViewPosition(int32_t x, int32_t y);
// Applies a jump: star offsets, the ring when the tile position changed, the
// map layer marked for full redraw.
void ApplyViewPosition();
// Per-frame scrolling from keys, screen edges or the glide.
void UpdateViewScroll();
// Starts a glide to (x, y) (rounded down to multiples of 8); a pending
// callback runs first.
void BeginViewGlide(int32_t targetY, int32_t targetX, void (*callback)());
// Ends an active glide and puts the cursor at (320, 200).
void EndViewGlide();
// Ends any glide and drops its callback (every map load).
void ClearViewGlide();
// One scroll step of `step` pixels on an axis (dx or dy is -1, 0 or 1);
// true when the view moved.
bool ScrollViewBy(int32_t dx, int32_t dy, int32_t step);

// The ring: tile (tx, ty) begins at ((tx + 672 ty) * 32) mod 301,056.
uint32_t RingOffsetOfTile(int32_t tileX, int32_t tileY);
// Draws a displayed tile (bit 15: its creep edge over it) at a ring offset.
void DrawMegatile(uint16_t displayed, uint32_t ringOffset, int32_t tileX, int32_t tileY);
// Drops the megatile pixels put together for drawing (a new tileset).
void ForgetMegaTilePixels();
// Redraws the ring tiles of a tile rectangle, clipped to the map and the ring.
void RedrawTileRect(int32_t x, int32_t y, int32_t width, int32_t height);
// Draws the whole ring from RingTileX, RingTileY.
void RedrawRing();
// Redraws the ring tiles under a rectangle of map pixels (right and bottom
// exclusive) and marks what lies inside the view dirty.
void RedrawMapRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// 400 rows of 640 pixels from the ring to the top of ScreenBitmap.
void CopyRingToView();
// 16 rows of `width` pixels from the ring at `ringOffset` to (x, row).
void CopyRingBand(int32_t row, int32_t x, int32_t width, uint32_t ringOffset);
// The ring offset of the view's top-left pixel.
uint32_t ViewRingOffset();

// Who the local display shows the map for: the local vision mask, or in a
// replay the shown players (or the whole map).
struct LocalSight {
    bool replay = false;
    bool showAll = false;
    uint32_t mask = 0;
    // Whether a tile with these TileFlags is shown as seen.
    bool Sees(uint32_t tileFlags) const {
        const uint32_t hidden = tileFlags & 0xFF;
        if (replay)
            return showAll || (~hidden & mask & 0xFF) != 0;
        return (hidden & mask) == 0;
    }
};
LocalSight CurrentLocalSight();
// Whether the local display shows the tile now (replays: one of the shown
// players sees it).
bool IsTileSeenLocally(uint32_t tileIndex);
// The fog view of the local display at the view's position.
FogView LocalFogView();
// Brings the displayed tiles of the view up to date and draws the changed
// ones into the ring (every drawn frame).
void RefreshViewTiles();
// The same for every seen tile outside the view, without drawing (every
// 100th logic frame).
void SyncDisplayedTiles();
