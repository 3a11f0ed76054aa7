// Plain drawing on _GDSBITMAP pictures: the clipping step of the rectangle
// blits, opaque and colour-0-transparent rectangle blits into DrawTarget,
// lines and the pen line in DrawColour, and the dithered 32x32 cell fill of
// the building placement box.
#pragma once
#include "shell/gds/image.h"

#include <cstdint>

// An inclusive rectangle of the graphics layer.
struct GdsRect {
    int16_t left, top, right, bottom;
};

// ClipBlitRect's source record: the inclusive source rectangle, then the
// source bitmap's size, replaced by the clipped size on success.
struct BlitSourceClip {
    int16_t left, top, right, bottom;
    int16_t width, height;
};
// ClipBlitRect's destination record: where the rectangle lands, two scratch
// values, the target's size.
struct BlitDestClip {
    int16_t x, y;
    int16_t right, bottom;
    int16_t width, height;
};

// Clips a source rectangle and its landing place to the source and target
// sizes: 1 when nothing remains to draw, else 0 with both records clipped.
uint32_t ClipBlitRect(BlitSourceClip& source, BlitDestClip& dest);
// Copies the source rectangle of `bitmap` to (x, y) of DrawTarget, clipped.
void BlitOpaque(const GdsRect& source, const _GDSBITMAP& bitmap, int32_t x, int32_t y);
// The same with colour 0 of the source transparent.
void BlitTransparent(const GdsRect& source, const _GDSBITMAP& bitmap, int32_t x, int32_t y);
void BlitBitmapTransparent(const _GDSBITMAP& bitmap, int32_t x, int32_t y);
// Copies `height` rows of `width` bytes, only the nonzero ones, advancing the
// pointers by width plus their skip after each row.
void CopyTransparentRow(uint8_t* dest, const uint8_t* source, int32_t width, int32_t height, int32_t destSkip,
                        int32_t sourceSkip);

// Lines in DrawColour on DrawTarget. Pixels outside the target are left out.
void DrawVLine(int16_t x, uint16_t y, uint16_t length);
void DrawHLine(int16_t x, int16_t y, int32_t length);
// The pen of LineTo; the caller sets it before the first segment.
extern int16_t PenX;
extern int16_t PenY;
// An axis-aligned line from the pen to (x, y), both ends included; a line
// that is neither vertical nor horizontal is a fatal error ("draw:1").
void LineTo(int32_t y, int32_t x);
// A checkerboard of `colour` over the 32x32 cell at (x, y) of `bitmap`,
// beginning with the top-left pixel; the other pixels keep their values.
// A cell reaching past the bitmap is left undrawn where it lies outside.
void FillCellDithered(int32_t y, int32_t x, _GDSBITMAP* bitmap, uint32_t colour);
