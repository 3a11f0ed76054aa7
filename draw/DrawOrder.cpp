// The map view's dirty cells and the draw-order heap.
#include "draw/DrawOrder.h"

#include "draw/SpriteDraw.h"
#include "objects/CSprite.h"
#include "shell/gds/image.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <cstring>
#include <utility>

// Marks dirty cells of the map view and puts a pass's sprites into drawing order. A pass resets
// the heap, pushes its sprites, calls PopSpritesInOrder once and then NextSpriteInOrder until it
// returns null. The heap yields the highest key first, so the list fills in falling order and is
// walked from its end, which lets higher sprites draw over lower ones.
std::array<DrawOrderEntry, kDrawOrderCapacity + 1> DrawOrderHeap;
uint32_t DrawOrderCount = 0;
std::array<CSprite*, kDrawOrderCapacity> DrawOrderList;
int32_t DrawOrderCursor = -1;

namespace {

constexpr uint8_t kHighElevation = 5; // from here on the map row does not count
constexpr uint32_t kRowMask = 0x1FFF;
constexpr uint32_t kIndexMask = 0x1FFF;

} // namespace

void MarkGameRectDirty(const GameRect& rect) {
    // Cells by the game's rounding (the cell holding right and bottom is
    // included), clipped to the grid: a right edge of 640 must not reach the
    // next row's first cell, nor a negative edge the bytes before the grid.
    if (rect.right >= 0 && rect.bottom >= 0 && rect.left < kScreenWidth && rect.top < kScreenHeight &&
        rect.left <= rect.right && rect.top <= rect.bottom) {
        const int32_t left = std::max(rect.left, 0) / kDirtyCellSize;
        const int32_t top = std::max(rect.top, 0) / kDirtyCellSize;
        const int32_t right = std::min((rect.right + kDirtyCellSize - 1) / kDirtyCellSize, kDirtyColumns - 1);
        const int32_t bottom = std::min((rect.bottom + kDirtyCellSize - 1) / kDirtyCellSize, kDirtyRows - 1);
        for (int32_t row = top; row <= bottom; ++row)
            std::memset(DirtyCells + row * kDirtyColumns + left, 1, size_t(right - left + 1));
    }
    // Set even when the rectangle marked no cell.
    ScreenLayers[kLayerMapView].flags |= kLayerDrawOnce;
}

uint32_t SpriteDrawKey(const CSprite& sprite) {
    // The index in the low bits settles ties between sprites equal in everything above it.
    // Elevation 2, row 100 and index 7 give 2 << 27 | 100 << 14 | 7.
    uint32_t key = uint32_t(sprite.elevation) << 27 | (sprite.index & kIndexMask);
    if (sprite.elevation < kHighElevation)
        key |= (uint32_t(uint16_t(sprite.y)) & kRowMask) << 14;
    // Bit 13 lies below the row and above the index, so a flagged sprite follows the unflagged
    // ones of its own row only.
    if (sprite.spriteFlags & kSpriteDrawLate)
        key |= 1u << 13;
    return key;
}

void ResetDrawOrder() {
    DrawOrderCount = 0;
    DrawOrderCursor = -1;
}

void PushSpriteForDrawing(CSprite* sprite) {
    KAVEL_ASSERT(sprite && DrawOrderCount < kDrawOrderCapacity);
    uint32_t slot = ++DrawOrderCount;
    DrawOrderHeap[slot] = {SpriteDrawKey(*sprite), sprite};
    // With the root in slot 1, the parent of a slot is slot / 2.
    while (slot > 1 && DrawOrderHeap[slot / 2].key < DrawOrderHeap[slot].key) {
        std::swap(DrawOrderHeap[slot / 2], DrawOrderHeap[slot]);
        slot /= 2;
    }
    SampleSpriteForSync(*sprite);
}

CSprite* PopSpritesInOrder() {
    if (DrawOrderCount == 0) {
        DrawOrderCursor = -1;
        return nullptr;
    }
    // Taken before the loop counts DrawOrderCount down to 0.
    DrawOrderCursor = int32_t(DrawOrderCount) - 1;
    for (uint32_t out = 0; DrawOrderCount > 0; ++out) {
        DrawOrderList[out] = DrawOrderHeap[1].sprite;
        // The last entry fills the root and then sinks below any child with a higher key.
        DrawOrderHeap[1] = DrawOrderHeap[DrawOrderCount--];
        uint32_t slot = 1;
        for (;;) {
            uint32_t child = 2 * slot;
            if (child > DrawOrderCount)
                break;
            if (child + 1 <= DrawOrderCount && DrawOrderHeap[child + 1].key > DrawOrderHeap[child].key)
                ++child;
            if (DrawOrderHeap[slot].key >= DrawOrderHeap[child].key)
                break;
            std::swap(DrawOrderHeap[slot], DrawOrderHeap[child]);
            slot = child;
        }
    }
    return DrawOrderList[DrawOrderCursor];
}

CSprite* NextSpriteInOrder() {
    // At 0 the list's last sprite has already been handed out; -1 makes further calls return null
    // too.
    if (DrawOrderCursor <= 0) {
        DrawOrderCursor = -1;
        return nullptr;
    }
    return DrawOrderList[--DrawOrderCursor];
}
