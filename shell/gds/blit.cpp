// Bitmap blits and lines of the graphics layer.
#include "shell/gds/blit.h"

#include "kavel/graphics/KBltRop.h"
#include "shell/appexi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Draws 8-bit pixels into DrawTarget, whose rows lie width bytes apart. The rectangle blits go
// through PlanBlit, which has ClipBlitRect cut the rectangle to both pictures and then derives the
// pointers and strides for the copy. LineTo keeps its position in PenX and PenY between calls, so
// the pen must be set before a first segment. FillCellDithered writes to a bitmap handed to it
// instead.
int16_t PenX = 0;
int16_t PenY = 0;

namespace {

// The clipped copy of a blit: pointers, size and strides.
struct BlitPlan {
    uint8_t* dest;
    const uint8_t* source;
    int32_t width, height;
    int32_t destStride, sourceStride;
};

// Returns false with the plan unfilled when a picture has no pixels or nothing survives clipping.
// The clip records hold 16 bits, so x and y must fit that range.
bool PlanBlit(const GdsRect& rect, const _GDSBITMAP& bitmap, int32_t x, int32_t y, BlitPlan& plan) {
    if (!DrawTarget || !DrawTarget->bits || !bitmap.bits)
        return false;
    BlitSourceClip s{
        rect.left, rect.top, rect.right, rect.bottom, int16_t(bitmap.width), int16_t(bitmap.height)};
    BlitDestClip d{int16_t(x), int16_t(y), 0, 0, int16_t(DrawTarget->width), int16_t(DrawTarget->height)};
    if (ClipBlitRect(s, d))
        return false;
    plan.dest = DrawTarget->bits + size_t(d.y) * DrawTarget->width + d.x;
    plan.source = bitmap.bits + size_t(s.top) * bitmap.width + s.left;
    plan.width = s.width;
    plan.height = s.height;
    plan.destStride = DrawTarget->width;
    plan.sourceStride = bitmap.width;
    return true;
}

bool InTarget(int32_t x, int32_t y) {
    return DrawTarget && DrawTarget->bits && x >= 0 && y >= 0 && x < DrawTarget->width &&
           y < DrawTarget->height;
}

} // namespace

// Cuts the source rectangle to its bitmap, then the landing point to the target's left and top,
// then the far edges. Columns 0 to 9 landing at x = -3 in a target 5 wide give s.left 3 and d.x 0,
// so d.right is 6, s.right drops by 2 to 7 and s.width becomes 5.
uint32_t ClipBlitRect(BlitSourceClip& s, BlitDestClip& d) {
    if (s.left >= s.width || s.top >= s.height || s.right < 0 || s.bottom < 0)
        return 1;
    // Columns missing left of the bitmap shift the landing point too, so the rest keep their
    // place: s.left -2 with d.x 5 becomes 0 and 7.
    if (s.left < 0) {
        d.x = int16_t(d.x - s.left);
        s.left = 0;
    }
    if (s.right >= s.width)
        s.right = int16_t(s.width - 1);
    if (s.top < 0) {
        d.y = int16_t(d.y - s.top);
        s.top = 0;
    }
    if (s.bottom >= s.height)
        s.bottom = int16_t(s.height - 1);
    if (d.x < 0) {
        s.left = int16_t(s.left - d.x);
        d.x = 0;
    } else if (d.x >= d.width) {
        return 1;
    }
    if (d.y < 0) {
        s.top = int16_t(s.top - d.y);
        d.y = 0;
    } else if (d.y >= d.height) {
        return 1;
    }
    // Computed only now because the left and top cuts change it; the value is not cut to the
    // target afterwards.
    d.right = int16_t(d.x + s.right - s.left);
    d.bottom = int16_t(d.y + s.bottom - s.top);
    // A rectangle that the left or top cut emptied ends before it begins.
    if (d.right < d.x || d.bottom < d.y)
        return 1;
    if (d.right >= d.width)
        s.right = int16_t(s.right - (d.right - d.width + 1));
    if (d.bottom >= d.height)
        s.bottom = int16_t(s.bottom - (d.bottom - d.height + 1));
    s.width = int16_t(s.right - s.left + 1);
    s.height = int16_t(s.bottom - s.top + 1);
    return 0;
}

void BlitOpaque(const GdsRect& rect, const _GDSBITMAP& bitmap, int32_t x, int32_t y) {
    BlitPlan p{};
    if (!PlanBlit(rect, bitmap, x, y, p))
        return;
    KBltRop(p.dest, p.source, p.width, p.height, p.destStride, p.sourceStride, 0, KBLT_SRCCOPY);
}

void BlitTransparent(const GdsRect& rect, const _GDSBITMAP& bitmap, int32_t x, int32_t y) {
    BlitPlan p{};
    if (!PlanBlit(rect, bitmap, x, y, p))
        return;
    CopyTransparentRow(p.dest, p.source, p.width, p.height, p.destStride - p.width, p.sourceStride - p.width);
}

void BlitBitmapTransparent(const _GDSBITMAP& bitmap, int32_t x, int32_t y) {
    BlitTransparent({0, 0, int16_t(bitmap.width - 1), int16_t(bitmap.height - 1)}, bitmap, x, y);
}

void CopyTransparentRow(uint8_t* dest, const uint8_t* source, int32_t width, int32_t height, int32_t destSkip,
                        int32_t sourceSkip) {
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t i = 0; i < width; ++i) {
            if (source[i])
                dest[i] = source[i];
        }
        dest += width + destSkip;
        source += width + sourceSkip;
    }
}

void DrawVLine(int16_t x, uint16_t y, uint16_t length) {
    // Only the first pixel is tested; the height left limits the rest, so y 190 with length 20 in
    // a target 200 high draws 10 rows.
    if (!InTarget(x, y))
        return;
    const int32_t rows = std::min<int32_t>(length, DrawTarget->height - y);
    uint8_t* p = DrawTarget->bits + size_t(y) * DrawTarget->width + x;
    for (int32_t i = 0; i < rows; ++i, p += DrawTarget->width)
        *p = DrawColour;
}

void DrawHLine(int16_t x, int16_t y, int32_t length) {
    int32_t left = x;
    int32_t right = x + length; // exclusive
    if (!DrawTarget || !DrawTarget->bits || y < 0 || y >= DrawTarget->height)
        return;
    left = std::max(left, 0);
    right = std::min<int32_t>(right, DrawTarget->width);
    if (right <= left)
        return;
    std::memset(DrawTarget->bits + size_t(y) * DrawTarget->width + left, DrawColour, size_t(right - left));
}

// Takes y before x. The pen moves to the given end, so the next segment draws that corner again. A
// call at the pen's own position draws one pixel through the horizontal path.
void LineTo(int32_t y, int32_t x) {
    if (y != PenY) {
        if (x != PenX)
            FatalError("draw:1");
        const int32_t top = std::min<int32_t>(y, PenY);
        DrawVLine(int16_t(x), uint16_t(top), uint16_t(std::abs(y - PenY) + 1));
        PenY = int16_t(y);
        return;
    }
    const int32_t left = std::min<int32_t>(x, PenX);
    DrawHLine(int16_t(left), int16_t(y), std::abs(x - PenX) + 1);
    PenX = int16_t(x);
}

void FillCellDithered(int32_t y, int32_t x, _GDSBITMAP* bitmap, uint32_t colour) {
    if (!bitmap || !bitmap->bits)
        return;
    const uint8_t value = uint8_t(colour);
    for (int32_t row = 0; row < 32; ++row) {
        const int32_t py = y + row;
        if (py < 0 || py >= bitmap->height)
            continue;
        uint8_t* line = bitmap->bits + size_t(py) * bitmap->width;
        // Odd rows start one pixel later, which makes the checkerboard: row 0 writes columns 0, 2,
        // 4 and row 1 writes 1, 3, 5.
        for (int32_t col = row & 1; col < 32; col += 2) {
            const int32_t px = x + col;
            if (px >= 0 && px < bitmap->width)
                line[px] = value;
        }
    }
}
