// The minimap picture: the whole map shrunk into at most 128 x 128 pixels,
// the terrain darkened by the local player's fog, a dot for every unit the
// local player sees, remembered buildings under the fog, blink markers and
// the two fingerprints the sync check takes. It draws into MinimapBitmap;
// the minimap panel (console/MinimapPanel) blits it and outlines the view.
#pragma once
#include "shell/gds/image.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t kMinimapArea = 128; // the picture's area on the console
constexpr uint32_t kMinimapBlinkSlots = 16;
constexpr uint32_t kMinimapBlinkSteps = 20;
constexpr uint32_t kBlinkColourRows = 19;
constexpr uint32_t kBlinkColourBytes = kBlinkColourRows * 8;
constexpr uint8_t kBlinkColourOwnPing = 17;
constexpr uint8_t kBlinkColourAllyPing = 18;
constexpr uint32_t kMinimapViewTilesWide = 20;
constexpr uint32_t kMinimapViewTilesHigh = 13;
constexpr int32_t kMinimapDialogTop = 315; // the console's minimap dialog lies at this screen row

// UiColours entries the minimap draws with.
enum : uint8_t {
    kUiViewBox = 0,
    kUiFrameLight = 2,
    kUiFrameDark = 5,
    kUiUnexplored = 15,
    kUiAllyDot = 17,
    kUiOwnDot = 18,
    kUiEnemyDot = 20,
    kUiResourceDot = 25,
};

// The scale of the minimap: minimap = ((map pixels / 32) << shift) / divisor.
struct MinimapScale {
    uint8_t shift = 0;
    uint8_t divisor = 1;
    uint8_t pixelSize = 32; // map pixels per minimap pixel
};

struct MinimapBlink {
    uint8_t active = 0;
    int32_t x = 0; // minimap coordinates of the marker frame's origin
    int32_t y = 0;
    int16_t frame = 0;
    uint8_t colourRow = 0;
};

extern uint16_t MinimapWidth;
extern uint16_t MinimapHeight;
extern MinimapScale MinimapScaleInUse;
extern std::vector<uint8_t> MinimapTerrain;
extern _GDSBITMAP MinimapBitmap;
extern std::array<uint8_t, 256> MinimapPaletteMap;
extern std::array<uint8_t, 1024> MinimapShadeTable;
extern uint8_t MinimapTerrainDirty;
extern uint16_t MinimapViewTileX;
extern uint16_t MinimapViewTileY;
extern std::array<MinimapBlink, kMinimapBlinkSlots> MinimapBlinks;
extern std::array<uint8_t, kBlinkColourBytes> BlinkColourRows;
// Per player the dot colour of "game\\tminimap.pcx".
extern std::array<uint8_t, 12> PlayerMinimapColours;
extern uint8_t MinimapTerrainHidden;
extern uint8_t MinimapAllyColourMode; // 0 player colours, 1 and 2 ally/enemy colours
extern uint8_t MinimapFlashPhase;
extern uint8_t MinimapFlashActive;
extern uint8_t MinimapPreviewMode;
extern uint32_t MinimapUnitXor;
extern uint32_t MinimapDotCount;
// The picture's screen rectangle (inclusive).
extern int16_t MinimapRect[4];

// The scale for a map whose larger side is `side` tiles. The sides 64, 96,
// 128, 192 and 256 have the game's fixed scales; every other side the
// scenario reader accepts gets the largest of those scales that keeps the
// picture within 128 pixels, so no size overruns the buffers.
MinimapScale MinimapScaleForSide(uint32_t side);
// Map pixel and tile coordinates to minimap coordinates (pixels clamp at 0).
int32_t MinimapFromMapPixel(int32_t p);
int32_t MinimapFromTile(int32_t t);

// Chooses the scale from the map size, sizes the picture, allocates the
// buffers and returns the offsets (d, e) by which a 128-pixel picture
// control shrinks on each side so the picture sits centred.
void SetMinimapScale(int32_t& insetX, int32_t& insetY);
void AllocMinimapBuffers();
void FreeMinimapBuffers(); // and the size back to 128 x 128
// The palette map of a match (cycling colours moved to the nearest steady one).
void BuildMinimapPaletteMap();
void SetMinimapShadeTable();
// The terrain builder of the scale in use: fills MinimapTerrain from the map.
void BuildMinimapTerrain();
void ShadeMinimap();
void DrawMinimapUnits();
void DrawMinimapBlinks();
// Begins a blink marker at a map point; dropped when all 16 run.
void AddMinimapBlink(int32_t x, int32_t y, uint8_t colourRow);
// One 100 ms step of every marker; true when any was active.
bool StepMinimapBlinks();
void ClearMinimapBlinks();
// Shade, units, blinks; then the panel's redraw request (when installed).
void RefreshMinimap();
// The fingerprints for the sync record, from the last unit pass.
void MinimapSyncValues(uint32_t& visibilityXor, uint32_t& dotCount);
// The view box outline at (originX, originY) of DrawTarget, the picture's
// origin, cut at `bottomLimit` (a row of DrawTarget).
void DrawMinimapViewBox(int32_t originX, int32_t originY, int32_t bottomLimit);
// The blink frames ("game\\blink.grp"), kept by the panel.
void SetMinimapBlinkFrames(const void* grp);
// Asked by RefreshMinimap to redraw the picture control.
void SetMinimapRedrawRequest(void (*request)());
