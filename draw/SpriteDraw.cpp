// Sprite visibility, the drawing pass, picking and the client-view sample.
#include "draw/SpriteDraw.h"

#include "draw/CloakDraw.h"
#include "draw/HealthBarDraw.h"
#include "draw/ImageDrawFunctions.h"

#include "draw/DrawOrder.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/FlingyTypes.h"
#include "objects/PlayerColours.h"
#include "objects/UnitTypes.h"
#include "shell/gds/image.h"
#include "shell/gds/vidblit.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstring>

bool ReplayDisplayFlag = false;
ClientViewSample LastClientViewSample;

namespace {

constexpr uint32_t kTableRow = 256;

std::array<uint8_t, kSpriteTypeCount> gSampledTypes{};
// Gathered anew in every collecting pass, but copied to LastClientViewSample only when a sample
// was requested.
std::array<ClientViewRowSample, kSpriteRowCount> gRowSamples{};
bool gSampleRequested = false;

// The visible sizes come from ClipToView and may be negative for an image outside the view, so the
// test is for above zero.
bool Drawable(const CImage& image) {
    return !(image.imageFlags & kImageHidden) && image.visibleWidth > 0 && image.visibleHeight > 0;
}

// Nonzero when one of the viewing players has its bit set in the sprite's visibility. The neutral
// exception holds in replays only.
bool Visible(const CSprite& sprite) {
    if (ReplayPlayback)
        return (sprite.visibility & ReplayVisionMask) ||
               (sprite.player == kNeutralPlayer && ReplayDisplayFlag);
    return sprite.visibility & LocalVisionMask;
}

// For the detected-cloak functions: rows 8..15 of "trans50" become the rows
// of the player's eight colours, so the blend keeps the player's colour.
void PrepareBlendRows(const std::array<uint8_t, kPlayerColourEntries>& colours) {
    // Each row holds 256 bytes, so for n = 2 the row numbered colours[2] is copied over row 10,
    // bytes 2560 to 2815. memmove is needed because a colour may name its own target row, making
    // source and target the same.
    uint8_t* table = RemapTableList[kRemapTrans50].table;
    if (!table)
        return;
    for (uint32_t n = 0; n < kPlayerColourEntries; ++n)
        std::memmove(table + (kPlayerColourFirstIndex + n) * kTableRow, table + colours[n] * kTableRow,
                     kTableRow);
}

using Blitter = void (*)(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
using TableBlitter = void (*)(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                              const uint8_t* table);

// A drawing routine that is one blitter call.
template <Blitter Blit>
void Through(const CImage&, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if (frame.data)
        Blit(x, y, frame, clip);
}

// The same through the remap table in the drawing parameter.
template <TableBlitter Blit>
void ThroughTable(const CImage& image, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    // drawParam is read as a table pointer here, so an image using this routine must carry one;
    // with null nothing is drawn.
    if (const auto* table = reinterpret_cast<const uint8_t*>(image.drawParam); table && frame.data)
        Blit(x, y, frame, clip, table);
}

// The routines that are plain blitter calls; the cloak, bar, circle,
// player-colour, outline, textured, shifted and fade functions plug in
// through SetImageDrawEntry.
constexpr std::array<ImageDrawEntry, kDrawFunctionCount> MakePlainDrawTable() {
    // Slots not assigned below stay null, which is how InstallSpriteDrawing knows to pass over
    // them.
    std::array<ImageDrawEntry, kDrawFunctionCount> table{};
    table[0] = {Through<DrawRleFrame>, Through<DrawRleFrameFlipped>, nullptr};
    table[1] = table[0];
    table[3] = {Through<DrawRleFrameWarpTable>, Through<DrawRleFrameWarpTableFlipped>, nullptr};
    table[8] = {Through<DrawRleFrameWarp>, Through<DrawRleFrameWarpFlipped>, nullptr};
    table[kDrawRemapped] = {ThroughTable<DrawRleFrameBlended>, ThroughTable<DrawRleFrameBlendedFlipped>,
                            nullptr};
    table[kDrawShadow] = {Through<DrawRleFrameShadow>, Through<DrawRleFrameShadowFlipped>, nullptr};
    return table;
}
constexpr std::array<ImageDrawEntry, kDrawFunctionCount> kPlainDrawRoutines = MakePlainDrawTable();

// The display's answer when an image's drawn area is to be redrawn.
void DirtyImageUnlessFullRedraw(const CImage& image) {
    // A pending full redraw covers the whole view already, so marking single images would add
    // nothing.
    if (!MapViewFullRedrawPending())
        DirtyImageArea(image);
}

// One axis of the screen rectangle: a box starting `d` pixels after the
// view's edge, `size` long, in a view `view` long.
void ClipToView(int32_t d, int32_t size, int32_t view, int16_t& screen, int16_t& clip, int16_t& visible) {
    // With d = -10 and size 40, the box starts at screen 0, skips 10 pixels and shows 30. With d =
    // 620 in a view of 640 it shows 20. A box wholly outside gives a visible length of zero or
    // less, which the drawing and dirtying code takes as nothing to do.
    if (d < 0) {
        screen = 0;
        clip = int16_t(-d);
        visible = int16_t(d + size);
        return;
    }
    screen = int16_t(d);
    clip = 0;
    visible = int16_t(std::min(view - d, size));
}

} // namespace

FrameRef ImageFrame(const CImage& image) {
    if (!image.grp || image.frameIndex >= image.grp->frameCount)
        return FrameRef{0, 0, 0, 0, nullptr};
    return image.grp->frames[image.frameIndex];
}

void ComputeImageRect(CImage& image) {
    const CSprite* sprite = image.parentSprite;
    const FrameRef e = ImageFrame(image);
    // Zero sizes keep an image without a sprite or graphic from being drawn or marked dirty with
    // an old rectangle.
    if (!sprite || !image.grp) {
        image.visibleWidth = image.visibleHeight = 0;
        return;
    }
    const int32_t halfW = image.grp->width / 2;
    const int32_t halfH = image.grp->height / 2;
    const int32_t a = sprite->x + image.offsetX;
    // The frame's offset counts from the graphic's left edge, or from its right edge when flipped,
    // which mirrors the box about the anchor. With a = 100, graphic width 64, frame x 10 and width
    // 20, the box starts at 78 unflipped and at 102 flipped.
    image.mapX = int16_t((image.imageFlags & kImageFlipped) ? a + halfW - e.width - e.x : a + e.x - halfW);
    // With this flag mapY keeps the value set elsewhere, but the screen position below still
    // follows it as the view scrolls.
    if (!(image.imageFlags & kImageKeepMapY))
        image.mapY = int16_t(sprite->y + image.offsetY + e.y - halfH);
    ClipToView(image.mapX - ViewX, e.width, kMapViewWidth, image.screenX, image.clipLeft, image.visibleWidth);
    ClipToView(image.mapY - ViewY, e.height, kMapViewHeight, image.screenY, image.clipTop,
               image.visibleHeight);
}

void InstallSpriteDrawing() {
    for (uint8_t function = 0; function < kDrawFunctionCount; ++function) {
        // Empty slots are skipped, so no null entry is installed for the functions that the
        // installers below provide.
        if (const ImageDrawEntry entry = kPlainDrawRoutines[function]; entry.normal || entry.flipped)
            SetImageDrawEntry(function, entry);
    }
    InstallCloakDrawing();
    InstallHealthBarDrawing();
    InstallImageDrawFunctions();
    SetImageDisplayHooks({ComputeImageRect, DirtyImageUnlessFullRedraw});
}

bool MapViewFullRedrawPending() {
    return ScreenLayers[kLayerMapView].flags & kLayerDrawOnceAll;
}

void DirtySpriteImages(const CSprite& sprite) {
    if (MapViewFullRedrawPending())
        return;
    for (const CImage* image = sprite.firstImage; image; image = image->next)
        DirtyImageArea(*image);
}

void DirtyImageArea(const CImage& image) {
    if (image.visibleWidth <= 0 || image.visibleHeight <= 0)
        return;
    MarkGameRectDirty({image.screenX, image.screenY, image.screenX + image.visibleWidth,
                       image.screenY + image.visibleHeight});
}

// A flagged image dirties its old area before the rectangle is recomputed and its new area
// afterwards; in another order the pixels it left would not be repainted. The flag stays set for
// DrawSpriteImage to clear.
void RedrawSpriteImages(CSprite& sprite) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        if (image->imageFlags & kImageRedraw) {
            DirtyImageArea(*image);
            ComputeImageRect(*image);
            DirtyImageArea(*image);
        } else {
            ComputeImageRect(*image);
        }
    }
}

void RedrawSpriteRows(uint32_t firstRow, uint32_t lastRow) {
    // Keeps the index inside SpriteRows when the caller's range runs past the last row.
    lastRow = std::min(lastRow, kSpriteRowCount - 1);
    for (uint32_t row = firstRow; row <= lastRow; ++row) {
        for (CSprite* sprite = SpriteRows[row].head; sprite; sprite = sprite->next)
            RedrawSpriteImages(*sprite);
    }
}

void RefreshAllImageRects() {
    const uint32_t rows = std::min<uint32_t>(MapTileHeight, kSpriteRowCount);
    for (uint32_t row = 0; row < rows; ++row) {
        for (CSprite* sprite = SpriteRows[row].head; sprite; sprite = sprite->next) {
            for (CImage* image = sprite->firstImage; image; image = image->next)
                ComputeImageRect(*image);
        }
    }
}

// First half of the drawing pass. It rebuilds the draw order that DrawSortedSprites then consumes,
// so it must run before it.
void CollectVisibleSprites(uint32_t firstRow, uint32_t lastRow) {
    if (lastRow < firstRow)
        return;
    lastRow = std::min(lastRow, kSpriteRowCount - 1);
    // Must be cleared before the pushes, because pushing a sprite adds to these rows through
    // SampleSpriteForSync.
    gRowSamples.fill(ClientViewRowSample{});
    ResetDrawOrder();
    for (uint32_t row = firstRow; row <= lastRow; ++row) {
        for (CSprite* sprite = SpriteRows[row].head; sprite; sprite = sprite->next) {
            if (Visible(*sprite))
                PushSpriteForDrawing(sprite);
        }
    }
    // One request yields one sample; later passes leave the stored one alone until
    // SetSyncSampleRequest is called again.
    if (gSampleRequested) {
        LastClientViewSample.rows = gRowSamples;
        ++LastClientViewSample.taken;
        gSampleRequested = false;
    }
}

// Popping yields the first sprite and NextSpriteInOrder the rest, until null ends the pass.
void DrawSortedSprites() {
    for (CSprite* sprite = PopSpritesInOrder(); sprite; sprite = NextSpriteInOrder())
        DrawSprite(*sprite);
}

// The remap table and colour slot are shared by all drawing, so they are set for the owner before
// any image is drawn. A colour outside the player range borrows row 0, while CurrentColourSlot
// keeps the colour as it was given.
void DrawSprite(CSprite& sprite) {
    const uint8_t colour = GetPlayerColor(sprite.player);
    CurrentColourSlot = colour;
    const auto& row = PlayerColourRows[colour < kPlayerCount ? colour : 0];
    std::memcpy(ColourRemapTable + kPlayerColourFirstIndex, row.data(), row.size());
    // The blend rows are shared too, and rewriting eight of them costs 2048 bytes of copying, so
    // it is done only when the primary image uses functions 5 to 7.
    if (sprite.primaryImage && sprite.primaryImage->drawFunction >= 5 &&
        sprite.primaryImage->drawFunction <= 7)
        PrepareBlendRows(row);
    // Drawn from last to first, so the first image in the list ends up on top.
    for (CImage* image = sprite.lastImage; image; image = image->prev)
        DrawSpriteImage(*image);
}

void DrawSpriteImage(CImage& image) {
    const bool redraw = image.imageFlags & kImageRedraw;
    // Cleared before the visibility test, so an image that is hidden or out of view also uses up
    // its request.
    image.imageFlags &= uint16_t(~kImageRedraw);
    if (!Drawable(image))
        return;
    // An image that did not change must still be drawn when a cell under it is dirty, since that
    // cell's contents are being repainted.
    if (!redraw && !AnyCellDirty(image.screenX, image.screenY, image.screenX + image.visibleWidth,
                                 image.screenY + image.visibleHeight))
        return;
    // Bars and outlines own frames without data; their routines draw shapes.
    const FrameRef frame = ImageFrame(image);
    if (!image.drawRoutine || frame.width == 0)
        return;
    image.drawRoutine(image, image.screenX, image.screenY, frame,
                      FrameClip{image.clipLeft, image.clipTop, image.visibleWidth, image.visibleHeight});
}

// Joins the boxes of the clickable images using the map positions ComputeImageRect last stored.
// Edges are inclusive: mapX 100 and a frame 32 wide give right = 131.
bool GetSpriteClickBox(const CSprite& sprite, SpriteClickBox& box) {
    bool any = false;
    SpriteClickBox b{};
    for (const CImage* image = sprite.firstImage; image; image = image->next) {
        if (!(image->imageFlags & kImageClickable))
            continue;
        const FrameRef frame = ImageFrame(*image);
        const SpriteClickBox own{image->mapX, image->mapY, int16_t(image->mapX + frame.width - 1),
                                 int16_t(image->mapY + frame.height - 1)};
        // The first box is taken whole; merging it with the zeroed one would pull left and top to
        // 0.
        if (!any) {
            b = own;
            any = true;
            continue;
        }
        b.left = std::min(b.left, own.left);
        b.top = std::min(b.top, own.top);
        b.right = std::max(b.right, own.right);
        b.bottom = std::max(b.bottom, own.bottom);
    }
    if (any)
        box = b;
    return any;
}

// One hit on any clickable image is enough, whichever lies on top. Like the click box, it relies
// on mapX and mapY being up to date.
bool SpriteHitTest(const CSprite& sprite, int32_t x, int32_t y) {
    for (const CImage* image = sprite.firstImage; image; image = image->next) {
        if (!(image->imageFlags & kImageClickable) || !image->grp)
            continue;
        const FrameRef frame = ImageFrame(*image);
        const int32_t localY = y - image->mapY;
        const int32_t localX = (image->imageFlags & kImageFlipped)
                                   ? image->grp->width + image->mapX - 2 * frame.x - x
                                   : x - image->mapX;
        if (FramePixelHit(frame, localX, localY))
            return true;
    }
    return false;
}

void DrawOrderMarker() {
    CSprite* sprite = OrderMarker ? OrderMarker->sprite : nullptr;
    if (!OrderMarkerShown || !sprite)
        return;
    // The marker's rectangles are computed here, right before drawing, so they match the current
    // view position.
    for (CImage* image = sprite->firstImage; image; image = image->next)
        ComputeImageRect(*image);
    DrawSprite(*sprite);
    // DrawSpriteImage has just cleared the flag. Setting it again makes the marker draw on the
    // next call even where no cell is dirty.
    for (CImage* image = sprite->firstImage; image; image = image->next)
        image->imageFlags |= kImageRedraw;
}

void SetSyncSampleRequest() {
    gSampleRequested = true;
}

// Called again, it drops the stored sample, its count and any request still waiting.
void MarkUnitSpriteTypes() {
    gSampledTypes.fill(0);
    gRowSamples.fill(ClientViewRowSample{});
    LastClientViewSample = ClientViewSample{};
    gSampleRequested = false;
    for (const uint8_t flingy : UnitTypeFlingy) {
        // Goes from unit type to flingy to sprite type, and checks both indices because either may
        // lie outside its table.
        if (flingy < kFlingyTypeCount && FlingySprite[flingy] < kSpriteTypeCount)
            gSampledTypes[FlingySprite[flingy]] = 1;
    }
}

// Counts a sprite only if its type was marked by MarkUnitSpriteTypes.
void SampleSpriteForSync(const CSprite& sprite) {
    if (sprite.spriteType >= kSpriteTypeCount || !gSampledTypes[sprite.spriteType])
        return;
    ClientViewRowSample& row = gRowSamples[SpriteRowOf(sprite.y)];
    ++row.count;
    // Plain addition, so the order in which sprites are pushed doesn't matter, and overflow wraps.
    // Type 10 at (100, 2) adds 310 + 100 + 131072 = 131482. The 16-bit casts keep a negative x
    // from spreading its sign into the y half.
    row.sum += uint32_t(sprite.spriteType) * 31u + uint32_t(uint16_t(sprite.x)) +
               (uint32_t(uint16_t(sprite.y)) << 16);
}
