// Sprite visibility, the drawing pass, picking and the client-view sample.
#include "objects/SpriteDraw.h"

#include "objects/CSprite.h"
#include "objects/DrawOrder.h"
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
std::array<ClientViewRowSample, kSpriteRowCount> gRowSamples{};
bool gSampleRequested = false;

bool Drawable(const CImage& image) {
    return !(image.imageFlags & kImageHidden) && image.visibleWidth > 0 && image.visibleHeight > 0;
}

bool Visible(const CSprite& sprite) {
    if (ReplayPlayback)
        return (sprite.visibility & ReplayVisionMask) ||
               (sprite.player == kNeutralPlayer && ReplayDisplayFlag);
    return sprite.visibility & LocalVisionMask;
}

// For the detected-cloak functions: rows 8..15 of "trans50" become the rows
// of the player's eight colours, so the blend keeps the player's colour.
void PrepareBlendRows(const std::array<uint8_t, kPlayerColourEntries>& colours) {
    uint8_t* table = RemapTableList[kRemapTrans50].table;
    if (!table)
        return;
    for (uint32_t n = 0; n < kPlayerColourEntries; ++n)
        std::memmove(table + (kPlayerColourFirstIndex + n) * kTableRow, table + colours[n] * kTableRow,
                     kTableRow);
}

} // namespace

bool MapViewFullRedrawPending() {
    return ScreenLayers[kLayerMapView].flags & kLayerDrawOnceAll;
}

void SetSpriteVisibility(CSprite& sprite, uint8_t visibility) {
    const uint32_t before = sprite.visibility & LocalVisionMask;
    const uint32_t after = visibility & LocalVisionMask;
    if (before != after) {
        if (after) {
            for (CImage* image = sprite.firstImage; image; image = image->next)
                image->imageFlags |= kImageRedraw;
        } else {
            DirtySpriteImages(sprite);
        }
    }
    sprite.visibility = visibility;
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

void RedrawSpriteImages(CSprite& sprite) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        if (image->imageFlags & kImageRedraw) {
            DirtyImageArea(*image);
            UpdateImageRect(*image);
            DirtyImageArea(*image);
        } else {
            UpdateImageRect(*image);
        }
    }
}

void RedrawSpriteRows(uint32_t firstRow, uint32_t lastRow) {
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
                UpdateImageRect(*image);
        }
    }
}

void CollectVisibleSprites(uint32_t firstRow, uint32_t lastRow) {
    if (lastRow < firstRow)
        return;
    lastRow = std::min(lastRow, kSpriteRowCount - 1);
    gRowSamples.fill(ClientViewRowSample{});
    ResetDrawOrder();
    for (uint32_t row = firstRow; row <= lastRow; ++row) {
        for (CSprite* sprite = SpriteRows[row].head; sprite; sprite = sprite->next) {
            if (Visible(*sprite))
                PushSpriteForDrawing(sprite);
        }
    }
    if (gSampleRequested) {
        LastClientViewSample.rows = gRowSamples;
        ++LastClientViewSample.taken;
        gSampleRequested = false;
    }
}

void DrawSortedSprites() {
    for (CSprite* sprite = PopSpritesInOrder(); sprite; sprite = NextSpriteInOrder())
        DrawSprite(*sprite);
}

void DrawSprite(CSprite& sprite) {
    const uint8_t colour = GetPlayerColor(sprite.player);
    CurrentColourSlot = colour;
    const auto& row = PlayerColourRows[colour < kPlayerCount ? colour : 0];
    std::memcpy(ColourRemapTable + kPlayerColourFirstIndex, row.data(), row.size());
    if (sprite.primaryImage && sprite.primaryImage->drawFunction >= 5 &&
        sprite.primaryImage->drawFunction <= 7)
        PrepareBlendRows(row);
    for (CImage* image = sprite.lastImage; image; image = image->prev)
        DrawSpriteImage(*image);
}

void DrawSpriteImage(CImage& image) {
    const bool redraw = image.imageFlags & kImageRedraw;
    image.imageFlags &= uint16_t(~kImageRedraw);
    if (!Drawable(image))
        return;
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

bool GetSpriteClickBox(const CSprite& sprite, SpriteClickBox& box) {
    bool any = false;
    SpriteClickBox b{};
    for (const CImage* image = sprite.firstImage; image; image = image->next) {
        if (!(image->imageFlags & kImageClickable))
            continue;
        const FrameRef frame = ImageFrame(*image);
        const SpriteClickBox own{image->mapX, image->mapY, int16_t(image->mapX + frame.width - 1),
                                 int16_t(image->mapY + frame.height - 1)};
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

void SetSyncSampleRequest() {
    gSampleRequested = true;
}

void MarkUnitSpriteTypes() {
    gSampledTypes.fill(0);
    gRowSamples.fill(ClientViewRowSample{});
    LastClientViewSample = ClientViewSample{};
    gSampleRequested = false;
    for (const uint8_t flingy : UnitTypeFlingy) {
        if (flingy < kFlingyTypeCount && FlingySprite[flingy] < kSpriteTypeCount)
            gSampledTypes[FlingySprite[flingy]] = 1;
    }
}

void SampleSpriteForSync(const CSprite& sprite) {
    if (sprite.spriteType >= kSpriteTypeCount || !gSampledTypes[sprite.spriteType])
        return;
    ClientViewRowSample& row = gRowSamples[SpriteRowOf(sprite.y)];
    ++row.count;
    row.sum += uint32_t(sprite.spriteType) * 31u + uint32_t(uint16_t(sprite.x)) +
               (uint32_t(uint16_t(sprite.y)) << 16);
}
