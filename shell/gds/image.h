// The screen bitmap and its frame structure: the 640x480 picture of palette
// indices every frame is composed in, the drawing target of the graphics
// layer, the eight screen layers drawn into it from the bottom up, the grid
// of 16x16 dirty cells, the area saved under the software cursor, the blit
// masks that limit what reaches the display, and the presentation check.
#pragma once
#include "kavel/core/KList.h"
#include "kavel/graphics/KTrans.h"

#include <cstdint>

// A picture of palette indices; `width` is also the row stride in bytes.
struct _GDSBITMAP {
    uint16_t width;
    uint16_t height;
    uint8_t* bits; // width x height bytes, rows top to bottom, or null
};

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
constexpr int32_t kDirtyCellSize = 16;
constexpr int32_t kDirtyColumns = kScreenWidth / kDirtyCellSize; // 40
constexpr int32_t kDirtyRows = kScreenHeight / kDirtyCellSize;   // 30
constexpr int32_t kDirtyCellCount = kDirtyColumns * kDirtyRows;  // 1200
constexpr uint32_t kScreenLayerCount = 8;
constexpr uint32_t kCursorBackgroundSize = 2304;

// The screen rectangle in a layer's coordinates (inclusive), and the screen size.
struct LayerView {
    int16_t left, top, right, bottom;
    int16_t screenWidth, screenHeight;
};

using LayerDrawFn = void (*)(int32_t originX, int32_t originY, uint32_t user, const LayerView* view);

// Layer flags.
enum : uint8_t {
    kLayerDrawOnceAll = 0x01, // draw once without looking at the dirty cells
    kLayerDrawOnce = 0x02,    // draw once
    kLayerDirtyUnder = 0x04,  // set for the callback: dirty cells lie under the layer
    kLayerDrawAlways = 0x20,  // draw on every pass; stays set
    kLayerClearedAfterDraw = 0x07,
};

struct _SCREENLAYER {
    uint8_t used; // 0: off
    uint8_t flags;
    int16_t left, top, width, height;
    uint32_t user;
    LayerDrawFn draw;
};

// Layer owners: 0 cursor (drawn last), 1 context help, 2 dialogs, 3-4 the
// placement box, 5 the map view.
enum : uint32_t {
    kLayerCursor = 0,
    kLayerContextHelp = 1,
    kLayerDialogs = 2,
    kLayerPlacement = 3,
    kLayerPlacementShadow = 4,
    kLayerMapView = 5,
};

// The pixels under the software cursor, the rectangle they came from and
// whether they are held.
struct CursorBackgroundRecord {
    _GDSBITMAP bitmap; // bits: kCursorBackgroundSize bytes
    int16_t left, top, right, bottom;
    uint32_t saved;
};

// A registered blit mask: the display shows the screen bitmap only where no
// registered mask has an opaque pixel.
struct _BLTMASK {
    TKLink link;
    HKTRANS mask;
    int32_t x, y;
    int32_t right, bottom; // x + width, y + height
};

extern _GDSBITMAP ScreenBitmap;
extern _GDSBITMAP* DrawTarget;
extern uint8_t DrawColour;
extern uint8_t DirtyCells[kDirtyCellCount];
extern _SCREENLAYER ScreenLayers[kScreenLayerCount];
extern CursorBackgroundRecord CursorBackground;
extern HKTRANS ScreenBltMask;
extern HKTRANS PresentMask;
// Set by the window procedure when the whole screen must be repainted;
// cleared by PresentScreen.
extern uint32_t ScreenRepaintPending;
// Nonzero while the application is the active one (kept by the window procedure).
extern uint32_t AppActive;

// Zeroes the layers and dirty cells, makes ScreenBitmap 640x480 without
// pixels and allocates the cursor background buffer.
void InitScreenLayers();
// Frees the cursor background buffer (an exit callback's work).
void FreeScreenLayers();
void FreeScreenLayersAtExit(uint8_t fatal);

// Marks every cell an inclusive screen rectangle touches.
void MarkScreenDirty(int32_t left, int32_t top, int32_t right, int32_t bottom);
// 1 when a cell under the rectangle (right and bottom exclusive) is dirty;
// cells outside the grid count as clean.
uint32_t AnyCellDirty(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Draws the layers into ScreenBitmap (7 down to 0) and sends the masked part
// to the display; a black screen while the palette is faded out.
void DrawScreenLayers();
// Asks for the cursor layer to be drawn once and marks its rectangle dirty.
void InvalidateCursorLayer();
// Saves the area of the cursor layer (moved by -origin) from `source`. A
// cursor layer larger than the buffer is refused: nothing is saved.
void SaveCursorBackground(const _GDSBITMAP* source, int32_t originX, int32_t originY);
// Puts the saved area back into `target`.
void RestoreCursorBackground(_GDSBITMAP* target);
// Copies a rectangle of ScreenBitmap (right and bottom exclusive) to the
// display; 0 when the display cannot be locked.
uint32_t CopyRectToSurface(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Copies ScreenBitmap through PresentMask to the display; 0 when it cannot be locked.
uint32_t CopyMaskedToSurface();

// Registers a mask made of the bitmap's nonzero pixels at (x, y); null when
// no mask can be made of it.
_BLTMASK* AddBltMask(const _GDSBITMAP* bitmap, int32_t x, int32_t y);
// Removes a registered mask (marking its area dirty); always rebuilds the masks.
void RemoveBltMask(_BLTMASK* node);
void RebuildBltMask();
void FreeBltMasks();

// 0 when the display cannot be shown to (no display, not active, no window
// or minimised); else 1, after repainting everything when a repaint was asked.
uint32_t PresentScreen();

// The dialog layer's part of a repaint: invalidates every open dialog once
// (set by the dialog toolkit; none until then).
using RepaintDialogsFn = void (*)();
void SetRepaintDialogsHook(RepaintDialogsFn hook);
