// Raster-operation blits: rectangles of 8-bit pixel buffers copied and
// combined with the 32-bit ternary raster-operation codes of Windows GDI.
// Copies and aligned pattern fills are done directly; every other code runs a
// blit program compiled once per code and kept in a cache.
#pragma once
#include "kavel/graphics/KCode.h"
#include "kavel/graphics/KRect.h"

#include <cstdint>

// A {width, height} pair.
struct SIZE {
    int32_t cx, cy;
};

// Codes that the module treats by name. Bits 16-23 of a code are its truth
// table: bit (4p + 2s + d) is the result for pattern bit p, source bit s and
// destination bit d.
enum : uint32_t {
    KBLT_SRCCOPY = 0x00CC0020,
    KBLT_PATCOPY = 0x00F00021,
    KBLT_NOTPATCOPY = 0x000F0001,
    KBLT_BLACKNESS = 0x00000042,
    KBLT_WHITENESS = 0x00FF0062,
};

// At library attach: compiles the two default streams ("4 D=S" and "4 D=A");
// does nothing when they exist. A default stream that fails sets last error
// 87 and returns 0.
uint32_t KBltInitialize();
// At library shutdown: deletes the default streams and every cached stream.
uint32_t KBltDestroy();

// Writes the blit program text of a code ("# D=S&D" for 0x8800C6) into the
// buffer; returns whether the text and its zero fitted. With `normalise` the
// inverted-pattern, blackness and whiteness codes become the pattern copy.
// Last error 87 for code 0, a null buffer or size 0.
uint32_t KBltCompileRop(uint32_t code, char* buffer, uint32_t size, uint32_t normalise);

// Blits width x height bytes; an empty rectangle is success. 0 (last error 87)
// only when the destination is null, or the source is null for a code that
// reads it.
uint32_t KBltRop(void* dest, const void* source, int32_t width, int32_t height, int32_t destPitch,
                 int32_t sourcePitch, uint32_t pattern, uint32_t code);

// Clips the rectangles to their sizes (each optional) and blits what is left;
// 1 when nothing is left to draw. A negative left or top is raised to 0
// without shortening the rectangle; a rectangle that ends at or before the
// surface's first column or row draws nothing.
uint32_t KBltRopClipped(void* dest, const RECT* destRect, const SIZE* destSize, int32_t destPitch,
                        const void* source, const RECT* sourceRect, const SIZE* sourceSize,
                        int32_t sourcePitch, uint32_t pattern, uint32_t code);

// Repeats the tile rectangle of the source over the destination rectangle,
// beginning at tile position (offsetX, offsetY) modulo the tile size. Parts of
// the rectangle left of or above the buffer are clipped. 0 when a block
// fails, or (last error 87) for a tile that is not at least 1 x 1.
uint32_t KBltRopTiled(void* dest, const RECT* destRect, int32_t destPitch, const void* source,
                      const RECT* tileRect, int32_t sourcePitch, int32_t offsetX, int32_t offsetY,
                      uint32_t pattern, uint32_t code);

// The cached stream of a code for rows of at least `width` bytes (compiled on
// first use, for rows of at least 640 bytes); null when it cannot be compiled.
HKCODESTREAM KBltGetRopStream(uint32_t width, uint32_t code);
// The row width the cached stream of a code was compiled for; 0 when none.
uint32_t KBltGetRopStreamWidth(uint32_t code);
