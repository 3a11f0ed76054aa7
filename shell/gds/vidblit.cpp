// The run-length frame blitters. One walk over a frame's row codes, written
// once as a template and instantiated per operation and direction, so that
// each blitter is a routine of its own without a per-pixel switch: skipping
// and cutting work on whole runs, one-colour runs are filled in a tight loop.
// The plain remap blitters draw a frame that has a decoded form from its
// rows instead, 16 pixels at a time.
#include "shell/gds/vidblit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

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
// wrapping around the target's own pixels. The offset is below 256 and
// below the target's size (one wrap at most), so no pixel divides: a wrap
// is one subtraction. A one-colour run reads one offset throughout: where
// it does not wrap it is one overlapping copy, the same as pixel by pixel,
// because each pixel reads a place the run has not written yet.
template <int Dir, bool ByLevel>
struct WarpOp : OpBase {
    uint8_t* base;
    size_t size;
    size_t OffsetOf(uint8_t s) const {
        const size_t v = ByLevel ? LuminanceLevels[s] : s;
        return v < size ? v : v % size;
    }
    // The target pixel `offset` ahead of (Dir > 0) or behind position `at`.
    size_t SourceOf(size_t at, size_t offset) const {
        const size_t source = Dir > 0 ? at + offset : at + size - offset;
        return source >= size ? source - size : source;
    }
    void Put(uint8_t* p, uint8_t s) { *p = base[SourceOf(size_t(p - base), OffsetOf(s))]; }
    template <int D>
    void Fill(uint8_t* p, int32_t n, uint8_t s) {
        const size_t offset = OffsetOf(s);
        uint8_t* low = D > 0 ? p : p - n; // the run's lowest target pixel
        const size_t at = size_t(low - base);
        const bool wraps = Dir > 0 ? at + size_t(n) + offset > size : at < offset;
        if (!wraps && D == Dir) {
            std::memmove(low, Dir > 0 ? low + offset : low - offset, size_t(n));
            return;
        }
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

// --- Drawing from a decoded frame -----------------------------------------
//
// Many pixels at a time through the compiler's vector types: a pixel of the
// frame's transparent colour keeps the target's pixel, every other one
// becomes its colour through ColourRemapTable. Only the colours the table
// changes among those the frame uses (a player's colours) need work: on x86
// processors with byte shuffles they are looked up per block of 16 colours,
// 32 or 16 pixels at a time; elsewhere they are compared one by one. A table
// that changes more than 16 of them, or colours in more than 4 blocks,
// leaves the frame to the run-length walk.
constexpr uint32_t kMaxRemappedColours = 16;
constexpr uint32_t kMaxRemappedBlocks = 4;
// Plan entries are kept as bytes, one 32-byte broadcast each, and loaded at
// the width a kernel works at.
constexpr uint32_t kPlanBytes = 32;
using PlanBytes = std::array<uint8_t, kPlanBytes>;

// Made for every draw: only the entries below `count` and `blocks` are
// written, and only those are read (no clearing of the rest).
struct RemapPlan {
    PlanBytes transparent;
    // Each changed colour and its change (colour ^ new colour).
    uint32_t count = 0;
    std::array<PlanBytes, kMaxRemappedColours> from;
    std::array<PlanBytes, kMaxRemappedColours> flip;
    // The blocks of 16 colours holding them (colour & 0xF0) and their table
    // entries (twice: one per 16-byte lane).
    uint32_t blocks = 0;
    std::array<PlanBytes, kMaxRemappedBlocks> blockHigh;
    std::array<PlanBytes, kMaxRemappedBlocks> blockTable;
};

PlanBytes Broadcast(uint8_t b) {
    PlanBytes bytes;
    bytes.fill(b);
    return bytes;
}

bool AddRemapBlock(uint8_t high, RemapPlan& plan) {
    for (uint32_t b = 0; b < plan.blocks; ++b) {
        if (plan.blockHigh[b][0] == high)
            return true;
    }
    if (plan.blocks == kMaxRemappedBlocks)
        return false;
    plan.blockHigh[plan.blocks] = Broadcast(high);
    std::memcpy(plan.blockTable[plan.blocks].data(), ColourRemapTable + high, 16);
    std::memcpy(plan.blockTable[plan.blocks].data() + 16, ColourRemapTable + high, 16);
    ++plan.blocks;
    return true;
}

bool PlanRemap(const DecodedFrame& frame, RemapPlan& plan) {
    static const std::array<uint8_t, 256> identity = [] {
        std::array<uint8_t, 256> table{};
        for (uint32_t i = 0; i < 256; ++i)
            table[i] = uint8_t(i);
        return table;
    }();
    plan.transparent = Broadcast(frame.transparent);
    constexpr uint32_t kWord = 8;
    for (uint32_t at = 0; at < 256; at += kWord) {
        if (std::memcmp(ColourRemapTable + at, identity.data() + at, kWord) == 0)
            continue;
        for (uint32_t c = at; c < at + kWord; ++c) {
            if (ColourRemapTable[c] == c || !frame.Uses(c))
                continue;
            if (plan.count == kMaxRemappedColours || !AddRemapBlock(uint8_t(c & 0xF0), plan))
                return false;
            plan.from[plan.count] = Broadcast(uint8_t(c));
            plan.flip[plan.count] = Broadcast(uint8_t(c ^ ColourRemapTable[c]));
            ++plan.count;
        }
    }
    return true;
}

// The kernels: the vector type and width they draw with, the next narrower
// kernel (void: pixel by pixel), and per step the frame's pixels (mirrored
// for Dir < 0) and their drawing over the target's. Everything taking or
// giving a vector is the kernel's own, compiled for the processor features
// it needs.
using Pixels16 = uint8_t __attribute__((vector_size(16)));
using Words16 = uint16_t __attribute__((vector_size(16)));

// Without byte shuffles: each changed colour compared in turn.
struct PortableKernel {
    using V = Pixels16;
    using Narrower = void;
    static constexpr int32_t kWidth = 16;
    static V Load(const uint8_t* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void Store(uint8_t* p, V v) { std::memcpy(p, &v, sizeof v); }
    static V Reverse(V v) {
        Words16 w = Words16(v);
        w = (w << 8) | (w >> 8);
#if defined(__clang__)
        w = __builtin_shufflevector(w, w, 7, 6, 5, 4, 3, 2, 1, 0);
#else
        w = __builtin_shuffle(w, Words16{7, 6, 5, 4, 3, 2, 1, 0});
#endif
        return V(w);
    }
    template <int Dir>
    static V Source(const uint8_t* p) {
        return Dir > 0 ? Load(p) : Reverse(Load(p));
    }
    static V Draw(V s, V d, const RemapPlan& plan) {
        V c = s;
        for (uint32_t k = 0; k < plan.count; ++k)
            c ^= V(s == Load(plan.from[k].data())) & Load(plan.flip[k].data());
        const V hole = V(s == Load(plan.transparent.data()));
        return (d & hole) | (c & ~hole);
    }
    template <int Dir>
    static void Step(uint8_t* out, uint8_t* target, const uint8_t* source, const RemapPlan& plan) {
        Store(out, Draw(Source<Dir>(source), Load(target), plan));
    }
};

#if defined(__x86_64__) || defined(__i386__)
#define KORV_BYTE_SHUFFLES 1
using Chars16 = char __attribute__((vector_size(16)));
using Pixels32 = uint8_t __attribute__((vector_size(32)));
using Chars32 = char __attribute__((vector_size(32)));

// The shuffle kernels' steps, the same but for the features they are
// compiled for: the changed colours are looked up per block,
// c = table[s & 15] where s & 0xF0 is the block's.
#define KORV_BLOCK_KERNEL_STEPS(FEATURES)                                                                    \
    __attribute__((target(FEATURES))) static V Draw(V s, V d, const RemapPlan& plan) {                       \
        const V low = s & (V{} + 0x0F), high = s & (V{} + 0xF0);                                             \
        V c = s;                                                                                             \
        for (uint32_t b = 0; b < plan.blocks; ++b)                                                           \
            c ^= V(high == Load(plan.blockHigh[b].data())) &                                                 \
                 (Shuffle(Load(plan.blockTable[b].data()), low) ^ s);                                        \
        const V hole = V(s == Load(plan.transparent.data()));                                                \
        return (d & hole) | (c & ~hole);                                                                     \
    }                                                                                                        \
    template <int Dir>                                                                                       \
    __attribute__((target(FEATURES))) static void Step(uint8_t* out, uint8_t* target, const uint8_t* source, \
                                                       const RemapPlan& plan) {                              \
        Store(out, Draw(Source<Dir>(source), Load(target), plan));                                           \
    }

struct Shuffle16Kernel {
    using V = Pixels16;
    using Narrower = void;
    static constexpr int32_t kWidth = 16;
    __attribute__((target("ssse3"))) static V Shuffle(V table, V index) {
        return V(__builtin_ia32_pshufb128(Chars16(table), Chars16(index)));
    }
    template <int Dir>
    __attribute__((target("ssse3"))) static V Source(const uint8_t* p) {
        const V v = PortableKernel::Load(p);
        return Dir > 0 ? v : Shuffle(v, V{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    }
    __attribute__((target("ssse3"))) static V Load(const uint8_t* p) { return PortableKernel::Load(p); }
    __attribute__((target("ssse3"))) static void Store(uint8_t* p, V v) { PortableKernel::Store(p, v); }
    KORV_BLOCK_KERNEL_STEPS("ssse3")
};

struct Shuffle32Kernel {
    using V = Pixels32;
    using Narrower = Shuffle16Kernel;
    static constexpr int32_t kWidth = 32;
    // Shuffles within each 16-byte lane, which is all a block's table needs.
    __attribute__((target("avx2"))) static V Shuffle(V table, V index) {
        return V(__builtin_ia32_pshufb256(Chars32(table), Chars32(index)));
    }
    __attribute__((target("avx2"))) static V Load(const uint8_t* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    __attribute__((target("avx2"))) static void Store(uint8_t* p, V v) { std::memcpy(p, &v, sizeof v); }
    template <int Dir>
    __attribute__((target("avx2"))) static V Source(const uint8_t* p) {
        const V v = Load(p);
        if (Dir > 0)
            return v;
#if defined(__clang__)
        return __builtin_shufflevector(v, v, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                       15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
#else
        return __builtin_shuffle(v, V{31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                      15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0});
#endif
    }
    KORV_BLOCK_KERNEL_STEPS("avx2")
};
#undef KORV_BLOCK_KERNEL_STEPS
#endif

// Draws n kept pixels of a row: source pixel j lands at At<Dir>(dest, j).
// A span as wide as the kernel or wider is drawn in steps of its width and a
// last step lined up with its end. That step is drawn first into a buffer,
// so that no read of the target waits on a write it overlaps, and copied
// out last: the pixels both steps cover get the same value from each. A
// narrower span goes to the next narrower kernel, the narrowest pixel by
// pixel. (Vectors pass only between a kernel's own routines, which are
// compiled for the features they need.)
template <int Dir, typename Kernel>
inline void DrawDecodedSpan(uint8_t* dest, const uint8_t* source, int32_t n, const RemapPlan& plan) {
    constexpr int32_t kWidth = Kernel::kWidth;
    if (n < kWidth) {
        if constexpr (!std::is_void_v<typename Kernel::Narrower>) {
            DrawDecodedSpan<Dir, typename Kernel::Narrower>(dest, source, n, plan);
        } else {
            const uint8_t transparent = plan.transparent[0];
            for (int32_t j = 0; j < n; ++j) {
                if (source[j] != transparent)
                    *At<Dir>(dest, j) = ColourRemapTable[source[j]];
            }
        }
        return;
    }
    // The target pixels of the step at source pixel j (lowest address first).
    const auto target = [dest](int32_t j) { return Dir > 0 ? dest + j : dest - j - kWidth; };
    const int32_t last = n - kWidth;
    alignas(kWidth) uint8_t lastStep[kWidth];
    Kernel::template Step<Dir>(lastStep, target(last), source + last, plan);
    for (int32_t j = 0; j < last; j += kWidth)
        Kernel::template Step<Dir>(target(j), target(j), source + j, plan);
    std::memcpy(target(last), lastStep, kWidth);
}

// A decoded frame's window as its rows are drawn.
struct DecodedWindow {
    const DecodedFrame* frame;
    const RemapPlan* plan;
    uint8_t* rowDest; // Dir > 0: the row's first pixel; Dir < 0: past its last
    size_t stride;
    int32_t top, height;
    int32_t skip, width; // the window's frame columns [skip, skip + width)
};

// Row i's kept pixels inside the window: `pixels` of them from `column`
// of the window on; false when it has none there.
inline bool WindowRow(const DecodedWindow& w, int32_t i, const uint8_t*& pixels, int32_t& column,
                      int32_t& n) {
    const DecodedRow& row = w.frame->rows[w.top + i];
    const int32_t first = std::max<int32_t>(row.begin, w.skip);
    const int32_t end = std::min<int32_t>(row.end, w.skip + w.width);
    pixels = w.frame->pixels + row.offset + (first - row.begin);
    column = first - w.skip;
    n = end - first;
    return first < end;
}

template <int Dir>
DecodedWindow WindowOf(const FrameRef& frame, const Window& cut, const RemapPlan* plan) {
    const FrameClip& clip = cut.clip;
    const size_t stride = DrawTarget->width;
    return {frame.decoded,
            plan,
            DrawTarget->bits + size_t(cut.y) * stride + cut.x + (Dir > 0 ? 0 : clip.width),
            stride,
            clip.top,
            clip.height,
            Dir > 0 ? clip.left : int32_t(frame.width) - clip.width - clip.left,
            clip.width};
}

template <int Dir, typename Kernel>
inline void DrawDecodedRows(const DecodedWindow& w) {
    uint8_t* rowDest = w.rowDest;
    for (int32_t i = 0; i < w.height; ++i, rowDest += w.stride) {
        const uint8_t* pixels = nullptr;
        int32_t column = 0, n = 0;
        if (WindowRow(w, i, pixels, column, n))
            DrawDecodedSpan<Dir, Kernel>(rowDest + Dir * column, pixels, n, *w.plan);
    }
}

using RowsRoutine = void (*)(const DecodedWindow&);

template <int Dir>
void DrawDecodedRowsPortable(const DecodedWindow& w) {
    DrawDecodedRows<Dir, PortableKernel>(w);
}
#if KORV_BYTE_SHUFFLES
// Flattened: the kernels, compiled for processors with their shuffles, are
// inlined into the rows' loop.
template <int Dir>
__attribute__((target("ssse3"), flatten)) void DrawDecodedRowsShuffle16(const DecodedWindow& w) {
    DrawDecodedRows<Dir, Shuffle16Kernel>(w);
}
template <int Dir>
__attribute__((target("avx2"), flatten)) void DrawDecodedRowsShuffle32(const DecodedWindow& w) {
    DrawDecodedRows<Dir, Shuffle32Kernel>(w);
}
#endif

bool Supported(DecodedDrawKernel kernel) {
#if KORV_BYTE_SHUFFLES
    // Asked first while static objects are made, perhaps before the
    // compiler's own start-up code has read the processor's features.
    __builtin_cpu_init();
    switch (kernel) {
        case DecodedDrawKernel::Portable:
            return true;
        case DecodedDrawKernel::Shuffle16:
            return __builtin_cpu_supports("ssse3");
        case DecodedDrawKernel::Shuffle32:
            return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return kernel == DecodedDrawKernel::Portable;
#endif
}

DecodedDrawKernel BestKernel() {
    for (DecodedDrawKernel k : {DecodedDrawKernel::Shuffle32, DecodedDrawKernel::Shuffle16}) {
        if (Supported(k))
            return k;
    }
    return DecodedDrawKernel::Portable;
}

DecodedDrawKernel gKernel = BestKernel();

template <int Dir>
RowsRoutine RowsFor(DecodedDrawKernel kernel) {
#if KORV_BYTE_SHUFFLES
    if (kernel == DecodedDrawKernel::Shuffle32)
        return DrawDecodedRowsShuffle32<Dir>;
    if (kernel == DecodedDrawKernel::Shuffle16)
        return DrawDecodedRowsShuffle16<Dir>;
#endif
    (void)kernel;
    return DrawDecodedRowsPortable<Dir>;
}

// False (nothing drawn) when the remap table changes too many of the
// frame's colours.
template <int Dir>
bool DrawDecoded(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& requested) {
    RemapPlan plan;
    if (!PlanRemap(*frame.decoded, plan))
        return false;
    Window cut{};
    if (!CutWindow(x, y, frame, requested, cut))
        return true;
    const DecodedWindow w = WindowOf<Dir>(frame, cut, &plan);
    static const RowsRoutine routines[] = {RowsFor<Dir>(DecodedDrawKernel::Portable),
                                           RowsFor<Dir>(DecodedDrawKernel::Shuffle16),
                                           RowsFor<Dir>(DecodedDrawKernel::Shuffle32)};
    routines[uint32_t(gKernel)](w);
    return true;
}

} // namespace

DecodedDrawKernel SetDecodedDrawKernel(DecodedDrawKernel kernel) {
    const DecodedDrawKernel previous = gKernel;
    gKernel = Supported(kernel) ? kernel : BestKernel();
    return previous;
}

bool DecodedDrawKernelSupported(DecodedDrawKernel kernel) {
    return Supported(kernel);
}

namespace {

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
    if (frame.decoded && DrawDecoded<1>(x, y, frame, clip))
        return;
    RemapOp op;
    Walk<1>(x, y, frame, clip, op);
}
void DrawRleFrameFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if (frame.decoded && DrawDecoded<-1>(x, y, frame, clip))
        return;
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

// --- The cloak's two drawings in one walk ---------------------------------
//
// The cloak draws a frame twice over the same window: a warp through
// LuminanceLevels or a blend, then the threshold. From a decoded frame both
// are made in one walk, 64 pixels at a time with AVX-512's two-register byte
// permutes, which look up a 128-entry table (two of them a 256-entry one),
// and masked loads and stores, which touch only the row's pixels. Frames
// with more colours than their rows tell of, and processors without the
// permutes, are left to the two walks.
//
// The same pixels as the two walks: a blend reads only its own pixel. A warp
// reads the target ahead of its pixel (mirrored: behind), where neither
// walk has written yet, as long as a read never wraps around the target and
// never reaches back into the row above's window (the window's width and
// the largest offset at most a target row). Offsets of more than 64, wider
// windows and wrapping reads are left to the two walks.
namespace {

#if KORV_BYTE_SHUFFLES
constexpr int32_t kLanes = 64;
constexpr int32_t kMaxWarpOffset = 64;
using Lanes = uint8_t __attribute__((vector_size(64)));
using CharLanes = char __attribute__((vector_size(64)));

#define KORV_PERMUTE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define KORV_PERMUTE_INLINE KORV_PERMUTE_TARGET __attribute__((always_inline)) inline

// Bytes of the 128 bytes `low` then `high` at the low 7 bits of `index`.
KORV_PERMUTE_INLINE Lanes Permute(Lanes low, Lanes index, Lanes high) {
#if defined(__clang__)
    return Lanes(__builtin_ia32_vpermi2varqi512(CharLanes(low), CharLanes(index), CharLanes(high)));
#else
    return Lanes(
        __builtin_ia32_vpermt2varqi512_mask(CharLanes(index), CharLanes(low), CharLanes(high), ~0ull));
#endif
}

KORV_PERMUTE_INLINE uint64_t LaneBits(Lanes set) {
    return __builtin_ia32_cvtb2mask512(CharLanes(set));
}

// The lanes where a and b are the same, compared straight into a mask.
KORV_PERMUTE_INLINE uint64_t SameLanes(Lanes a, Lanes b) {
    return __builtin_ia32_ucmpb512_mask(CharLanes(a), CharLanes(b), 0, ~0ull);
}

KORV_PERMUTE_INLINE Lanes LoadLanes(const uint8_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// `yes` in the lanes of `lanes`, `no` in the others.
KORV_PERMUTE_INLINE Lanes Select(uint64_t lanes, Lanes yes, Lanes no) {
#if defined(__clang__)
    return Lanes(__builtin_ia32_selectb_512(lanes, CharLanes(yes), CharLanes(no)));
#else
    return Lanes(__builtin_ia32_blendmb_512_mask(CharLanes(no), CharLanes(yes), lanes));
#endif
}

// A 256-entry byte table in four registers' worth.
struct LaneTable {
    Lanes part[4];
};

KORV_PERMUTE_INLINE LaneTable LoadTable(const uint8_t* table) {
    return {{LoadLanes(table), LoadLanes(table + 64), LoadLanes(table + 128), LoadLanes(table + 192)}};
}

KORV_PERMUTE_INLINE Lanes Lookup(const LaneTable& t, Lanes index) {
    const Lanes low = Permute(t.part[0], index, t.part[1]);
    const Lanes high = Permute(t.part[2], index, t.part[3]);
    return Select(LaneBits(index), high, low);
}

bool PermutesSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

const bool gPermutes = PermutesSupported();

enum class CloakWalk : uint8_t { WarpThenThreshold, Blend, BlendThenThreshold };

// What a draw reads, made before the rows' walk (which is compiled for the
// permutes and loads the tables into registers). The blend is worked out
// colour by colour, for the colours of each row the frame's rows tell by
// rank (each row's colourRanks): a colour is listed by its rank.
struct CloakSetup {
    alignas(kLanes) std::array<uint8_t, 256> drawn; // 0xFF where the threshold draws the colour
    uint8_t transparent = 0;
    uint64_t listedRanks = 0;                // the ranks of the colours the blend is seen in
    std::array<const uint8_t*, 64> blendRow; // by rank: the colour's row of the blend table
    alignas(
        kLanes) std::array<std::array<uint8_t, kLanes>, 64> colourLanes; // by rank: the colour in every lane
};

struct CloakTables {
    LaneTable colour; // ColourRemapTable
    LaneTable drawn;
    LaneTable offset; // LuminanceLevels: the warp's offsets
    const CloakSetup* setup;
};

// Lanes [0, count).
KORV_PERMUTE_INLINE uint64_t FirstLanes(int32_t count) {
    return count >= kLanes ? ~0ull : count <= 0 ? 0 : (1ull << count) - 1;
}

// The lanes' bytes from p; the others are 0 and not read, so may lie outside
// any buffer.
KORV_PERMUTE_INLINE Lanes LoadLanes(const uint8_t* p, uint64_t lanes) {
#if defined(__clang__)
    return Lanes(__builtin_ia32_loaddquqi512_mask(reinterpret_cast<const CharLanes*>(p), CharLanes{}, lanes));
#else
    return Lanes(__builtin_ia32_loaddquqi512_mask(reinterpret_cast<const char*>(p), CharLanes{}, lanes));
#endif
}

KORV_PERMUTE_INLINE void StoreLanes(uint8_t* p, Lanes v, uint64_t lanes) {
#if defined(__clang__)
    __builtin_ia32_storedquqi512_mask(reinterpret_cast<CharLanes*>(p), CharLanes(v), lanes);
#else
    __builtin_ia32_storedquqi512_mask(reinterpret_cast<char*>(p), CharLanes(v), lanes);
#endif
}

constexpr Lanes kLaneNumbers = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// The blend of the frame's colours of `ranks` over the target's pixels d,
// one lookup of the colour's blend row for each.
KORV_PERMUTE_INLINE Lanes Blend(const CloakSetup& setup, Lanes s, Lanes d, uint64_t ranks) {
    const uint64_t high = LaneBits(d);
    Lanes value = d;
    for (; ranks; ranks &= ranks - 1) {
        const uint32_t rank = uint32_t(__builtin_ctzll(ranks));
        const uint8_t* row = setup.blendRow[rank];
        const Lanes looked = Select(high, Permute(LoadLanes(row + 128), d, LoadLanes(row + 192)),
                                    Permute(LoadLanes(row), d, LoadLanes(row + 64)));
        value = Select(SameLanes(s, LoadLanes(setup.colourLanes[rank].data())), looked, value);
    }
    return value;
}

// One row's n pixels from `pixels` (the frame's, in its own order) onto the
// target from `dest` (its lowest address), 64 at a time. Mirrored, the
// frame's pixels are turned round and the steps go from the row's end, so
// that a warp's reads behind a step come before the writes there.
template <CloakWalk Walk, int Dir>
KORV_PERMUTE_INLINE void CloakRow(const CloakTables& t, const uint8_t* pixels, uint8_t* dest, int32_t n,
                                  int32_t reach, uint64_t rowRanks) {
    const uint64_t ranks = rowRanks & t.setup->listedRanks;
    const Lanes transparent = Lanes{} + t.setup->transparent;
    const int32_t steps = (n + kLanes - 1) / kLanes;
    for (int32_t step = 0; step < steps; ++step) {
        const int32_t c = (Dir > 0 ? step : steps - 1 - step) * kLanes;
        const int32_t left = n - c;
        const uint64_t mine = FirstLanes(left);
        const Lanes s = Dir > 0 ? LoadLanes(pixels + c, mine)
                                : Permute(LoadLanes(pixels + (left - kLanes), ~FirstLanes(kLanes - left)),
                                          uint8_t(kLanes - 1) - kLaneNumbers, Lanes{});
        const Lanes d = LoadLanes(dest + c, mine);
        Lanes value;
        if constexpr (Walk == CloakWalk::WarpThenThreshold) {
            // The target's pixel `offset` after (before) each one, out of the
            // 128 bytes from this step's first pixel (64 before it).
            const Lanes offset = Lookup(t.offset, s);
            value = Dir > 0 ? Permute(LoadLanes(dest + c, FirstLanes(left + reach)), kLaneNumbers + offset,
                                      LoadLanes(dest + c + kLanes, FirstLanes(left + reach - kLanes)))
                            : Permute(LoadLanes(dest + c - kLanes, ~FirstLanes(kLanes - c - reach)),
                                      kLaneNumbers + uint8_t(kLanes) - offset, d);
        } else {
            value = Blend(*t.setup, s, d, ranks);
        }
        if constexpr (Walk != CloakWalk::Blend)
            value = Select(LaneBits(Lookup(t.drawn, s)), Lookup(t.colour, s), value);
        StoreLanes(dest + c, value, mine & ~SameLanes(s, transparent));
    }
}

struct CloakWindow {
    DecodedWindow rows;
    int32_t reach; // how far a warp's read goes past its pixel (the largest offset)
};

template <CloakWalk Walk, int Dir>
KORV_PERMUTE_TARGET __attribute__((flatten)) void CloakRows(const CloakWindow& w, const CloakSetup& setup) {
    const CloakTables t{LoadTable(ColourRemapTable), LoadTable(setup.drawn.data()),
                        LoadTable(LuminanceLevels), &setup};
    uint8_t* rowDest = w.rows.rowDest;
    for (int32_t i = 0; i < w.rows.height; ++i, rowDest += w.rows.stride) {
        const uint8_t* pixels = nullptr;
        int32_t column = 0, n = 0;
        if (WindowRow(w.rows, i, pixels, column, n))
            CloakRow<Walk, Dir>(t, pixels, Dir > 0 ? rowDest + column : rowDest - column - n, n, w.reach,
                                w.rows.frame->rows[w.rows.top + i].colourRanks);
    }
}

template <typename Visit>
void ForEachUsedColour(const DecodedFrame& frame, Visit visit) {
    for (uint32_t word = 0; word < frame.colours.size(); ++word) {
        for (uint64_t bits = frame.colours[word]; bits; bits &= bits - 1)
            visit(uint8_t(word * 64 + uint32_t(__builtin_ctzll(bits))));
    }
}

// The threshold's choice for each of the frame's colours (the others are
// never drawn), the warp's reach, and the colours the blend is seen in: all
// but those the threshold draws over. False when one of those is past the
// ranks the rows tell.
template <CloakWalk Walk>
bool PrepareCloakSetup(const DecodedFrame& frame, int8_t threshold, const uint8_t* blend, CloakSetup& t,
                       int32_t& reach) {
    t.drawn.fill(0);
    t.transparent = frame.transparent;
    uint32_t rank = 0;
    bool told = true;
    ForEachUsedColour(frame, [&](uint8_t c) {
        if constexpr (Walk != CloakWalk::Blend)
            t.drawn[c] = int32_t(LuminanceLevels[ColourRemapTable[c]]) > threshold ? 0xFF : 0;
        if constexpr (Walk == CloakWalk::WarpThenThreshold)
            reach = std::max<int32_t>(reach, LuminanceLevels[c]);
        if (Walk == CloakWalk::Blend || (Walk == CloakWalk::BlendThenThreshold && !t.drawn[c])) {
            if (rank >= 64) {
                told = false;
            } else {
                t.listedRanks |= uint64_t(1) << rank;
                t.blendRow[rank] = blend + size_t(c) * 256;
                t.colourLanes[rank].fill(c);
            }
        }
        ++rank;
    });
    return told;
}

template <int Dir>
bool DrawCloakDecoded(CloakWalk walk, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& requested,
                      const uint8_t* blend, int8_t threshold) {
    if (!gPermutes || !frame.decoded || !DrawTarget || !DrawTarget->bits)
        return false;
    const DecodedFrame& decoded = *frame.decoded;
    int32_t reach = 0;
    CloakSetup t;
    const bool prepared =
        walk == CloakWalk::WarpThenThreshold
            ? PrepareCloakSetup<CloakWalk::WarpThenThreshold>(decoded, threshold, blend, t, reach)
        : walk == CloakWalk::Blend
            ? PrepareCloakSetup<CloakWalk::Blend>(decoded, threshold, blend, t, reach)
            : PrepareCloakSetup<CloakWalk::BlendThenThreshold>(decoded, threshold, blend, t, reach);
    if (!prepared || reach > kMaxWarpOffset)
        return false;
    Window cut{};
    if (!CutWindow(x, y, frame, requested, cut))
        return true;
    const FrameClip& clip = cut.clip;
    const size_t stride = DrawTarget->width;
    const size_t size = stride * DrawTarget->height;
    if (walk == CloakWalk::WarpThenThreshold) {
        const size_t firstPixel = size_t(cut.y) * stride + size_t(cut.x);
        const size_t lastPixel = size_t(cut.y + clip.height - 1) * stride + size_t(cut.x + clip.width - 1);
        const bool wraps = Dir > 0 ? lastPixel + size_t(reach) >= size : firstPixel < size_t(reach);
        if (wraps || size_t(clip.width + reach) > stride)
            return false;
    }
    const CloakWindow w{WindowOf<Dir>(frame, cut, nullptr), reach};
    switch (walk) {
        case CloakWalk::WarpThenThreshold:
            CloakRows<CloakWalk::WarpThenThreshold, Dir>(w, t);
            break;
        case CloakWalk::Blend:
            CloakRows<CloakWalk::Blend, Dir>(w, t);
            break;
        case CloakWalk::BlendThenThreshold:
            CloakRows<CloakWalk::BlendThenThreshold, Dir>(w, t);
            break;
    }
    return true;
}
#undef KORV_PERMUTE_INLINE
#undef KORV_PERMUTE_TARGET
#endif

} // namespace

void DrawRleFrameWarpThenThreshold(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                   int8_t threshold, bool mirrored) {
#if KORV_BYTE_SHUFFLES
    if (mirrored ? DrawCloakDecoded<-1>(CloakWalk::WarpThenThreshold, x, y, frame, clip, nullptr, threshold)
                 : DrawCloakDecoded<1>(CloakWalk::WarpThenThreshold, x, y, frame, clip, nullptr, threshold))
        return;
#endif
    if (mirrored) {
        DrawRleFrameWarpTableFlipped(x, y, frame, clip);
        DrawRleFrameThresholdFlipped(x, y, frame, clip, threshold);
    } else {
        DrawRleFrameWarpTable(x, y, frame, clip);
        DrawRleFrameThreshold(x, y, frame, clip, threshold);
    }
}

void DrawRleFrameBlendedThenThreshold(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                      const uint8_t* table, bool withThreshold, int8_t threshold,
                                      bool mirrored) {
    if (!table)
        return;
#if KORV_BYTE_SHUFFLES
    const CloakWalk walk = withThreshold ? CloakWalk::BlendThenThreshold : CloakWalk::Blend;
    if (mirrored ? DrawCloakDecoded<-1>(walk, x, y, frame, clip, table, threshold)
                 : DrawCloakDecoded<1>(walk, x, y, frame, clip, table, threshold))
        return;
#endif
    if (mirrored)
        DrawRleFrameBlendedFlipped(x, y, frame, clip, table);
    else
        DrawRleFrameBlended(x, y, frame, clip, table);
    if (!withThreshold)
        return;
    if (mirrored)
        DrawRleFrameThresholdFlipped(x, y, frame, clip, threshold);
    else
        DrawRleFrameThreshold(x, y, frame, clip, threshold);
}
