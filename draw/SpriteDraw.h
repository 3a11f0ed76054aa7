// Sprite visibility, the drawing pass and picking: which sprites the local
// view draws, collecting the rows in view into the draw order and drawing
// them in their owners' colours into the dirty cells, keeping the dirty cells
// in step when images appear, move or vanish, the click box and the
// pixel-exact hit test, and the client-view sample the sync record carries.
#pragma once
#include "shell/grpfile.h"

#include <array>
#include <cstdint>

struct CSprite;
struct CImage;

// The replay display flag: while a replay plays back, neutral (player 11)
// sprites are drawn whatever their visibility. Set by the replay view.
extern bool ReplayDisplayFlag;

// The plain drawing functions (blitter calls) into the images' drawing
// table, and this floor's answers to the images' display hooks.
void InstallSpriteDrawing();

// The frame the image draws; an empty frame (data null) when grp is null or
// frameIndex is not below its frame count.
FrameRef ImageFrame(const CImage& image);
// The image's box in map pixels and its part inside the local view.
void ComputeImageRect(CImage& image);

void DirtySpriteImages(const CSprite& sprite);
void DirtyImageArea(const CImage& image);
void RedrawSpriteImages(CSprite& sprite);
void RedrawSpriteRows(uint32_t firstRow, uint32_t lastRow);
void RefreshAllImageRects();
// True while the map-view layer is flagged for a full redraw.
bool MapViewFullRedrawPending();

// The drawing pass: collect the visible sprites of the rows (inclusive), then
// draw them by rising key into DrawTarget.
void CollectVisibleSprites(uint32_t firstRow, uint32_t lastRow);
void DrawSortedSprites();
void DrawSprite(CSprite& sprite);
void DrawSpriteImage(CImage& image);
// The order marker sprite over the map, when it is shown.
void DrawOrderMarker();

struct SpriteClickBox {
    int16_t left, top, right, bottom; // inclusive, map pixels
};
// The box of the clickable images; false (and nothing written) when none is.
bool GetSpriteClickBox(const CSprite& sprite, SpriteClickBox& box);
// True when a clickable image has an opaque pixel at the map point.
bool SpriteHitTest(const CSprite& sprite, int32_t x, int32_t y);

// The client-view sample: per map row, how many marked (unit) sprites the
// local view collected, and a sum of their types and positions.
struct ClientViewRowSample {
    uint16_t count = 0;
    uint32_t sum = 0;
};
struct ClientViewSample {
    std::array<ClientViewRowSample, 256> rows{};
    uint32_t taken = 0; // passes sampled since the match began
};
extern ClientViewSample LastClientViewSample;
void SetSyncSampleRequest();
// Resets the sample and marks the sprite types of the unit types' flingies.
void MarkUnitSpriteTypes();
// The sample of a sprite pushed for drawing (called by the draw order).
void SampleSpriteForSync(const CSprite& sprite);
