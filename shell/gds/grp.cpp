// Drawing ".grp" frames: the hand-out of single frames and the clip window.
#include "shell/gds/grp.h"

#include <algorithm>

// Turns a stored grp frame into data for drawing in two independent steps: one looks up a frame's
// pixels, size and position, the other cuts a placed frame down to its visible part. Neither
// copies pixels, so the bitmap handed out points into the grp, which must outlive it. The pointer
// outputs may be null, and the area size is written even when there are no frames.
const uint8_t* GrpGetFrame(uint8_t number, _GDSBITMAP* bitmap, const void* grp, int16_t* x, int16_t* y,
                           int16_t* areaWidth, int16_t* areaHeight) {
    const uint8_t* file = static_cast<const uint8_t*>(grp);
    _GRPHEAD head{};
    GrpReadHeader(grp, kGrpHeaderSize, head); // the file was checked when it was loaded
    const uint16_t count = head.frameCount & kGrpCountMask;
    if (areaWidth)
        *areaWidth = int16_t(head.width);
    if (areaHeight)
        *areaHeight = int16_t(head.height);
    if (count == 0) {
        if (bitmap)
            *bitmap = {};
        if (x)
            *x = 0;
        if (y)
            *y = 0;
        return nullptr;
    }
    const _GRPFRAME entry = GrpFrameEntry(grp, number < count ? number : 0);
    if (x)
        *x = entry.x;
    if (y)
        *y = entry.y;
    const uint8_t* data = file + (entry.offset & kGrpOffsetMask);
    if (bitmap)
        *bitmap = {uint16_t(GrpEntryWidth(entry)), entry.height, const_cast<uint8_t*>(data)};
    return data;
}

bool GrpClipFrame(const FrameRef& frame, int32_t x, int32_t y, const _GDSBITMAP& target,
                  const int32_t* bounds, int32_t& drawX, int32_t& drawY, FrameClip& clip) {
    int32_t left = 0, top = 0, right = target.width - 1, bottom = target.height - 1;
    if (bounds) {
        left = std::max(left, bounds[0]);
        top = std::max(top, bounds[1]);
        right = std::min(right, bounds[2]);
        bottom = std::min(bottom, bounds[3]);
    }
    // Edges are inclusive, hence the + 1 in the sizes. A frame 32 wide at x = -5 gives x0 = 0 and
    // x1 = 26: 5 columns skipped, 27 drawn.
    const int32_t x0 = std::max(x, left);
    const int32_t y0 = std::max(y, top);
    const int32_t x1 = std::min(x + int32_t(frame.width) - 1, right);
    const int32_t y1 = std::min(y + int32_t(frame.height) - 1, bottom);
    // An empty frame fails here too, and the outputs stay untouched.
    if (!frame.data || x1 < x0 || y1 < y0)
        return false;
    clip = FrameClip{x0 - x, y0 - y, x1 - x0 + 1, y1 - y0 + 1};
    drawX = x0;
    drawY = y0;
    return true;
}
