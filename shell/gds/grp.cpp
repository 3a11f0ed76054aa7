// ".grp" frame files: header and table reading, the whole-file check made
// at load, and the hand-out of single frames.
#include "shell/gds/grp.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

#include <algorithm>

namespace {

const uint8_t* Bytes(const void* grp) {
    return static_cast<const uint8_t*>(grp);
}

uint16_t ReadU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Walks one row's code from `at` until it covers `width` pixels; false when
// a code byte or its pixels lie past `end`.
bool RowCodeFits(const uint8_t* at, const uint8_t* end, uint32_t width) {
    uint32_t covered = 0;
    while (covered < width) {
        if (at >= end)
            return false;
        const uint8_t code = *at++;
        if (code & kGrpRunTransparent) {
            covered += code & kGrpTransparentLengthMask;
        } else if (code & kGrpRunColour) {
            if (at >= end)
                return false;
            ++at;
            covered += code & kGrpRunLengthMask;
        } else {
            if (uint32_t(end - at) < code)
                return false;
            at += code;
            covered += code;
        }
    }
    return true;
}

bool Refuse(const char** why, const char* text) {
    if (why)
        *why = text;
    return false;
}

bool FrameFits(const uint8_t* file, uint32_t size, const _GRPFRAME& entry, GrpKind kind, const char** why) {
    const uint64_t start = entry.offset & kGrpOffsetMask;
    const uint32_t width = GrpEntryWidth(entry);
    if (kind == GrpKind::Plain) {
        if (start + uint64_t(width) * entry.height > size)
            return Refuse(why, "frame pixels past the end of the file");
        return true;
    }
    const uint64_t tableBytes = 2ull * entry.height;
    if (start + tableBytes > size)
        return Refuse(why, "row table past the end of the file");
    for (uint32_t row = 0; row < entry.height; ++row) {
        const uint16_t rowOffset = ReadU16(file + start + 2 * row);
        // A row must begin after the row table and inside the file: an offset
        // the 16-bit table cannot point past the table with is refused.
        if (rowOffset < tableBytes || start + rowOffset >= size)
            return Refuse(why, "row offset outside the frame's data");
        if (!RowCodeFits(file + start + rowOffset, file + size, width))
            return Refuse(why, "row code runs past the end of the file");
    }
    return true;
}

} // namespace

bool GrpReadHeader(const void* grp, uint32_t size, _GRPHEAD& head) {
    KByteReader reader(Bytes(grp), size);
    _GRPHEAD h{};
    reader.ReadU16(h.frameCount);
    reader.ReadU16(h.width);
    reader.ReadU16(h.height);
    if (!reader.Ok())
        return false;
    head = h;
    return true;
}

_GRPFRAME GrpFrameEntry(const void* grp, uint32_t n) {
    // The table was checked when the file was loaded: the entry is there.
    KByteReader reader(Bytes(grp) + kGrpHeaderSize + kGrpFrameEntrySize * n, kGrpFrameEntrySize);
    _GRPFRAME e{};
    reader.ReadU8(e.x);
    reader.ReadU8(e.y);
    reader.ReadU8(e.width);
    reader.ReadU8(e.height);
    reader.ReadU32(e.offset);
    return e;
}

uint32_t GrpEntryWidth(const _GRPFRAME& entry) {
    return entry.width + ((entry.offset & kGrpWideBit) ? 256u : 0u);
}

bool GrpCheck(const void* grp, uint32_t size, GrpKind kind, const char** why) {
    _GRPHEAD head{};
    if (!grp || !GrpReadHeader(grp, size, head))
        return Refuse(why, "shorter than its header");
    const uint32_t count = head.frameCount & kGrpCountMask;
    if (kGrpHeaderSize + uint64_t(kGrpFrameEntrySize) * count > size)
        return Refuse(why, "frame table past the end of the file");
    for (uint32_t n = 0; n < count; ++n) {
        if (!FrameFits(Bytes(grp), size, GrpFrameEntry(grp, n), kind, why))
            return false;
    }
    return true;
}

void* GrpLoad(const char* name, GrpKind kind, uint32_t* size) {
    uint32_t loaded = 0;
    void* grp = LoadGameFile(name, nullptr, &loaded);
    const char* why = nullptr;
    if (!GrpCheck(grp, loaded, kind, &why)) {
        KMEM_FREE(grp);
        FatalError("%s: damaged frame file (%s)", name, why);
    }
    if (size)
        *size = loaded;
    return grp;
}

const uint8_t* GrpGetFrame(uint8_t number, _GDSBITMAP* bitmap, const void* grp, int16_t* x, int16_t* y,
                           int16_t* areaWidth, int16_t* areaHeight) {
    const uint8_t* file = Bytes(grp);
    const uint16_t count = ReadU16(file) & kGrpCountMask;
    if (areaWidth)
        *areaWidth = int16_t(ReadU16(file + 2));
    if (areaHeight)
        *areaHeight = int16_t(ReadU16(file + 4));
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

FrameRef GrpFrameRef(const void* grp, uint32_t number) {
    const uint8_t* file = Bytes(grp);
    const uint16_t count = ReadU16(file) & kGrpCountMask;
    if (count == 0)
        return FrameRef{0, 0, 0, 0, nullptr};
    const _GRPFRAME entry = GrpFrameEntry(grp, number < count ? number : 0);
    return FrameRef{entry.x, entry.y, uint16_t(GrpEntryWidth(entry)), entry.height,
                    file + (entry.offset & kGrpOffsetMask)};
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
    const int32_t x0 = std::max(x, left);
    const int32_t y0 = std::max(y, top);
    const int32_t x1 = std::min(x + int32_t(frame.width) - 1, right);
    const int32_t y1 = std::min(y + int32_t(frame.height) - 1, bottom);
    if (!frame.data || x1 < x0 || y1 < y0)
        return false;
    clip = FrameClip{x0 - x, y0 - y, x1 - x0 + 1, y1 - y0 + 1};
    drawX = x0;
    drawY = y0;
    return true;
}
