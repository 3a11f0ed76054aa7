// Draw order and dirty cells of the map view: marking a rectangle of the view
// dirty, and the binary max-heap that sorts the visible sprites by elevation,
// map row, one sprite flag and pool index, emptied into a list the drawing
// walks from the lowest key up.
#pragma once
#include <array>
#include <cstdint>

struct CSprite;

// A rectangle of map-view screen pixels (right and bottom rounded up to the
// next cell, so a rectangle ending on a cell edge marks that cell too).
struct GameRect {
    int32_t left, top, right, bottom;
};

// Marks the 16x16 cells of DirtyCells the rectangle covers, clipped to the
// screen (a rectangle wholly off the screen marks nothing), and flags the
// map-view layer for a partial redraw.
void MarkGameRectDirty(const GameRect& rect);

// The sort key: elevation in bits 27..31, y below elevation 5 in bits 14..26,
// sprite flag 0x10 in bit 13, the pool index in bits 0..12.
uint32_t SpriteDrawKey(const CSprite& sprite);

constexpr uint32_t kDrawOrderCapacity = 2500;
struct DrawOrderEntry {
    uint32_t key = 0;
    CSprite* sprite = nullptr;
};
// Slot 0 is unused; entries 1..DrawOrderCount.
extern std::array<DrawOrderEntry, kDrawOrderCapacity + 1> DrawOrderHeap;
extern uint32_t DrawOrderCount;
// Filled by the pop in falling key order; DrawOrderCursor is the next to draw.
extern std::array<CSprite*, kDrawOrderCapacity> DrawOrderList;
extern int32_t DrawOrderCursor;

// Empties the heap.
void ResetDrawOrder();
// Adds a sprite (each sprite at most once per pass).
void PushSpriteForDrawing(CSprite* sprite);
// Empties the heap into DrawOrderList; the sprite to draw first, or null.
CSprite* PopSpritesInOrder();
// The next sprite by rising key after the one last handed out, or null.
CSprite* NextSpriteInOrder();
