// Fog of war over the map view: per-tile fog levels around the view, smoothed,
// interpolated to 8 x 8 pixel blocks and applied to the view's pixels through
// the tileset's darkness table. Unexplored tiles go black, explored tiles out
// of sight dark, visible tiles stay as drawn.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kFogGridColumns = 24; // tiles from the view's left - 1 to left + 22
constexpr uint32_t kFogGridRows = 17;    // tiles from the view's top - 1 to top + 15
constexpr uint32_t kFogGridBytes = kFogGridColumns * kFogGridRows;
constexpr uint32_t kFogShadePitch = 88;
constexpr uint32_t kFogShadeBytes = 5280;
constexpr uint8_t kFogExploredLevel = 15;
constexpr uint32_t kFogViewWidth = 640;
constexpr uint32_t kFogViewHeight = 400;
constexpr uint32_t kDirtyCellColumns = 40; // 16-pixel cells of the 640 x 480 screen
constexpr uint32_t kDarknessTableBytes = 32 * 256;

// Fog levels from 0 (black) to FogFullLevel (no darkening).
extern uint8_t FogFullLevel;
extern uint8_t* FogTileGrid;
extern uint8_t* FogSmoothGrid;
extern uint8_t* FogPrevGrid;
extern uint8_t* FogShadeGrid;
// Entry (left, right) holds the levels of the four 8-pixel blocks from left to right.
extern std::array<std::array<uint8_t, 4>, 32 * 32> FogLerpTable;

// Who looks at the map and from where.
struct FogView {
    int32_t viewX = 0; // the map view's top-left corner in map pixels
    int32_t viewY = 0;
    uint32_t localVisionMask = 0;   // players whose sight the display shows
    uint32_t localExploredMask = 0; // the same bits shifted up by 8
    bool replayPlayback = false;
    bool replayShowAll = false;
    uint32_t replayVisionMask = 0;
};

// Where the fog is drawn: the map view's 8-bit pixels (its top-left corner at
// pixels[0]), the dirty cells of the screen (40 per row, the first 25 rows
// lie over the view) and the darkness table (32 levels of 256 colours).
struct FogTarget {
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0; // shaded up to 640 x 400, in whole 8-pixel blocks
    int32_t height = 0;
    const uint8_t* dirtyCells = nullptr;
    const uint8_t* darknessTable = nullptr;
};

// Fills the lerp table and allocates the zeroed grids (done by LoadTerrain
// beside the fog mask).
void InitFogDrawing();
void FreeFogDrawing();
// Fills FogTileGrid and FogSmoothGrid for the view.
void ComputeScreenFog(const FogView& view);
// ComputeScreenFog, then marks dirty (FogMaskHooksInUse().markScreenDirty) the screen
// areas whose smoothed fog changed and takes them into FogPrevGrid.
void RedrawChangedFog(const FogView& view);
// Fills FogShadeGrid from FogSmoothGrid.
void InterpolateScreenFog();
// Shades the view: all of it when full, else only its dirty 16-pixel cells.
void DrawFogOverlay(const FogTarget& target, const FogView& view, bool full);
