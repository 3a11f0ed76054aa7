// The run-length frame blitters. One walk over a frame's row codes, written
// once as a template and instantiated per operation and direction, so that
// each blitter is a routine of its own without a per-pixel switch: skipping
// and cutting work on whole runs, one-colour runs are filled in a tight loop.
#include "shell/gds/vidblit.h"

#include <algorithm>
#include <cstring>

uint8_t ColourRemapTable[256] = {};
uint8_t LuminanceLevels[256] = {};
uint8_t ShadowRemapTable[256] = {};

namespace {

struct RemapInit {
    RemapInit() { ResetColourRemapTable(); }
} gRemapInit;

// Pixel operations. Put writes one opaque frame pixel s at p; Skip passes n
// transparent positions; BeginRow tells where the clip window's row begins
// in the caller's buffer. Dir is +1 (normal) or -1 (mirrored: position j of
// a run lies at p - 1 - j).
template <int Dir>
inline uint8_t* At(uint8_t* p, int32_t j) {
    return Dir > 0 ? p + j : p - 1 - j;
}

struct OpBase {
    void Skip(int32_t) {}
    void BeginRow(size_t) {}
};

struct RemapOp : OpBase {
    const uint8_t* remap = ColourRemapTable;
    void Put(uint8_t* p, uint8_t s) { *p = remap[s]; }
    template <int Dir>
    void Fill(uint8_t* p, int32_t n, uint8_t s) {
        std::memset(Dir > 0 ? p : p - n, remap[s], size_t(n));
    }
};

struct BufferOp {
    const uint8_t* rowStart;
    const uint8_t* at = nullptr;
    void BeginRow(size_t offset) { at = rowStart + offset; }
    void Skip(int32_t n) { at += n; }
    void Put(uint8_t* p, uint8_t) { *p = *at++; }
    template <int Dir>
    void Fill(uint8_t* p, int32_t n, uint8_t) {
        if (Dir > 0) {
            std::memcpy(p, at, size_t(n));
            at += n;
            return;
        }
        for (int32_t j = 0; j < n; ++j)
            *(p - 1 - j) = *at++;
    }
};

struct ThresholdOp : OpBase {
    int32_t threshold;
    void Put(uint8_t* p, uint8_t s) {
        const uint8_t c = ColourRemapTable[s];
        if (int32_t(LuminanceLevels[c]) > threshold)
            *p = c;
    }
    template <int Dir>
    void Fill(uint8_t* p, int32_t n, uint8_t s) {
        const uint8_t c = ColourRemapTable[s];
        if (int32_t(LuminanceLevels[c]) > threshold)
            std::memset(Dir > 0 ? p : p - n, c, size_t(n));
    }
};

// The warp modes read the target's pixel at an offset from the destination,
// wrapping around the target's own pixels.
template <int Dir, bool ByLevel>
struct WarpOp : OpBase {
    uint8_t* base;
    size_t size;
    void Put(uint8_t* p, uint8_t s) {
        const size_t offset = (ByLevel ? LuminanceLevels[s] : s) % size;
        const size_t at = size_t(p - base);
        const size_t source = Dir > 0 ? (at + offset) % size : (at + size - offset) % size;
        *p = base[source];
    }
    template <int D>
    void Fill(uint8_t* p, int32_t n, uint8_t s) {
        for (int32_t j = 0; j < n; ++j)
            Put(At<D>(p, j), s);
    }
};

struct TintOp : OpBase {
    const uint8_t* table;
    void Put(uint8_t* p, uint8_t) { *p = table[*p]; }
    template <int Dir>
    void Fill(uint8_t* p, int32_t n, uint8_t) {
        uint8_t* q = Dir > 0 ? p : p - n;
        for (int32_t j = 0; j < n; ++j)
            q[j] = table[q[j]];
    }
};

struct BlendOp : OpBase {
    const uint8_t* table;
    void Put(uint8_t* p, uint8_t s) { *p = table[size_t(s) * 256 + *p]; }
    template <int Dir>
    void Fill(uint8_t* p, int32_t n, uint8_t s) {
        const uint8_t* row = table + size_t(s) * 256;
        uint8_t* q = Dir > 0 ? p : p - n;
        for (int32_t j = 0; j < n; ++j)
            q[j] = row[q[j]];
    }
};

struct ShadowOp : TintOp {
    ShadowOp() { table = ShadowRemapTable; }
};

template <int Dir, typename Op>
inline void Literal(Op& op, uint8_t* p, const uint8_t* source, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
        op.Put(At<Dir>(p, j), source[j]);
}

// Draws `want` pixels of a row beginning at `code`, whose first `skip`
// pixels are passed without drawing.
template <int Dir, typename Op>
inline void WalkRow(Op& op, const uint8_t* code, int32_t skip, int32_t want, uint8_t* dest) {
    // Pass whole runs while they fit in the skip; a run the skip ends in is
    // entered in the middle.
    int32_t partial = 0;
    uint8_t partialCode = 0;
    while (skip > 0) {
        const uint8_t c = *code++;
        int32_t n;
        if (c & kGrpRunTransparent) {
            n = c & kGrpTransparentLengthMask;
        } else if (c & kGrpRunColour) {
            n = c & kGrpRunLengthMask;
            ++code;
        } else {
            n = c;
            code += n;
        }
        if (n > skip) {
            partial = n - skip;
            partialCode = c;
            // Back to where the rest of the run's bytes begin.
            if (!(c & kGrpRunTransparent))
                code -= (c & kGrpRunColour) ? 1 : partial;
            skip = 0;
            break;
        }
        skip -= n;
    }
    if (partial) {
        const int32_t n = std::min(partial, want);
        if (partialCode & kGrpRunTransparent) {
            op.Skip(n);
        } else if (partialCode & kGrpRunColour) {
            op.template Fill<Dir>(dest, n, *code++);
        } else {
            Literal<Dir>(op, dest, code, n);
            code += partial;
        }
        dest += Dir * n;
        want -= n;
    }
    while (want > 0) {
        const uint8_t c = *code++;
        if (c & kGrpRunTransparent) {
            const int32_t n = std::min<int32_t>(c & kGrpTransparentLengthMask, want);
            op.Skip(n);
            dest += Dir * n;
            want -= n;
        } else if (c & kGrpRunColour) {
            const int32_t n = std::min<int32_t>(c & kGrpRunLengthMask, want);
            op.template Fill<Dir>(dest, n, *code++);
            dest += Dir * n;
            want -= n;
        } else {
            const int32_t n = std::min<int32_t>(c, want);
            Literal<Dir>(op, dest, code, n);
            code += c;
            dest += Dir * n;
            want -= n;
        }
    }
}

// The clip window cut to the frame and the target, with how much was cut
// from each side (the buffer mode needs it to stay in step).
struct Window {
    int32_t x, y;
    FrameClip clip;
    int32_t cutLeft, cutTop, cutRight;
};

bool CutWindow(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip, Window& w) {
    if (!DrawTarget || !DrawTarget->bits || !frame.data)
        return false;
    int32_t left = clip.left, top = clip.top, width = clip.width, height = clip.height;
    int32_t cutLeft = 0, cutTop = 0;
    // Columns before the frame or the target.
    const int32_t beforeLeft = std::max({0, -left, -x});
    cutLeft += beforeLeft;
    left += beforeLeft;
    x += beforeLeft;
    width -= beforeLeft;
    const int32_t beforeTop = std::max({0, -top, -y});
    cutTop += beforeTop;
    top += beforeTop;
    y += beforeTop;
    height -= beforeTop;
    const int32_t widthLimit = std::min(int32_t(frame.width) - left, int32_t(DrawTarget->width) - x);
    const int32_t cutRight = std::max(0, width - widthLimit);
    width -= cutRight;
    height = std::min({height, int32_t(frame.height) - top, int32_t(DrawTarget->height) - y});
    if (width <= 0 || height <= 0)
        return false;
    w = Window{x, y, FrameClip{left, top, width, height}, cutLeft, cutTop, cutRight};
    return true;
}

template <int Dir, typename Op>
void Walk(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& requested, Op& op) {
    Window w{};
    if (!CutWindow(x, y, frame, requested, w))
        return;
    const FrameClip& clip = w.clip;
    const size_t stride = DrawTarget->width;
    uint8_t* rowDest = DrawTarget->bits + size_t(w.y) * stride + w.x + (Dir > 0 ? 0 : clip.width);
    // The mirrored image's clip left counts from the frame's right edge.
    const int32_t skip = Dir > 0 ? clip.left : int32_t(frame.width) - clip.width - clip.left;
    const size_t bufferRow = size_t(requested.width);
    const size_t bufferColumn = size_t(Dir > 0 ? w.cutLeft : w.cutRight);
    for (int32_t i = 0; i < clip.height; ++i) {
        const int32_t r = clip.top + i;
        const uint8_t* rowCode = frame.data + (frame.data[2 * r] | (frame.data[2 * r + 1] << 8));
        op.BeginRow((size_t(w.cutTop) + i) * bufferRow + bufferColumn);
        WalkRow<Dir>(op, rowCode, skip, clip.width, rowDest);
        rowDest += stride;
    }
}

template <int Dir, bool ByLevel>
void WalkWarp(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if (!DrawTarget || !DrawTarget->bits)
        return;
    WarpOp<Dir, ByLevel> op;
    op.base = DrawTarget->bits;
    op.size = size_t(DrawTarget->width) * DrawTarget->height;
    Walk<Dir>(x, y, frame, clip, op);
}

} // namespace

void ResetColourRemapTable() {
    for (uint32_t i = 0; i < 256; ++i)
        ColourRemapTable[i] = uint8_t(i);
}

void DrawRleFrame(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    RemapOp op;
    Walk<1>(x, y, frame, clip, op);
}
void DrawRleFrameFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    RemapOp op;
    Walk<-1>(x, y, frame, clip, op);
}

void DrawRleFrameFromBuffer(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                            const uint8_t* buffer) {
    if (!buffer)
        return;
    BufferOp op{buffer};
    Walk<1>(x, y, frame, clip, op);
}
void DrawRleFrameFromBufferFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                   const uint8_t* buffer) {
    if (!buffer)
        return;
    BufferOp op{buffer};
    Walk<-1>(x, y, frame, clip, op);
}

void DrawRleFrameThreshold(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                           int8_t threshold) {
    ThresholdOp op;
    op.threshold = threshold;
    Walk<1>(x, y, frame, clip, op);
}
void DrawRleFrameThresholdFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                  int8_t threshold) {
    ThresholdOp op;
    op.threshold = threshold;
    Walk<-1>(x, y, frame, clip, op);
}

void DrawRleFrameWarpTable(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    WalkWarp<1, true>(x, y, frame, clip);
}
void DrawRleFrameWarpTableFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    WalkWarp<-1, true>(x, y, frame, clip);
}
void DrawRleFrameWarp(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    WalkWarp<1, false>(x, y, frame, clip);
}
void DrawRleFrameWarpFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    WalkWarp<-1, false>(x, y, frame, clip);
}

void DrawRleFrameTinted(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                        const uint8_t* table) {
    if (!table)
        return;
    TintOp op;
    op.table = table;
    Walk<1>(x, y, frame, clip, op);
}
void DrawRleFrameTintedFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                               const uint8_t* table) {
    if (!table)
        return;
    TintOp op;
    op.table = table;
    Walk<-1>(x, y, frame, clip, op);
}

void DrawRleFrameBlended(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                         const uint8_t* table) {
    if (!table)
        return;
    BlendOp op;
    op.table = table;
    Walk<1>(x, y, frame, clip, op);
}
void DrawRleFrameBlendedFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                const uint8_t* table) {
    if (!table)
        return;
    BlendOp op;
    op.table = table;
    Walk<-1>(x, y, frame, clip, op);
}

void DrawRleFrameShadow(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    ShadowOp op;
    Walk<1>(x, y, frame, clip, op);
}
void DrawRleFrameShadowFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    ShadowOp op;
    Walk<-1>(x, y, frame, clip, op);
}
