// ".grp" frame files as data: header and table reading, the whole-file
// check made at load, frame references and the decoded forms of frames.
#include "shell/grpfile.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <cstring>

namespace {

// Checks frame files once, in full, so that later readers can walk their row codes without bounds
// tests. GrpLoad runs GrpCheck over the header, the frame table and each frame's data; GrpFrameRef
// then turns a frame number into pointers into that same file block. DecodeGrpFrames optionally
// expands frames into plain pixel rows held in a shared store, and links them back to their
// references. The file block and the store must therefore outlive the references.
const uint8_t* Bytes(const void* grp) {
    return static_cast<const uint8_t*>(grp);
}

uint16_t ReadU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Walks one row's code from `at` until it covers `width` pixels; false when
// a code byte or its pixels lie past `end`.
bool RowCodeFits(const uint8_t* at, const uint8_t* end, uint32_t width) {
    // A last run may reach beyond the width and is still accepted; DecodeRow cuts it. A width of
    // zero reads nothing and fits.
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
            // Compares the bytes left with the count instead of advancing first, so no pointer
            // past the end is formed.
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
    // Sums are made in 64 bits, so a large offset cannot wrap around and pass the size test.
    const uint64_t start = entry.offset & kGrpOffsetMask;
    const uint32_t width = GrpEntryWidth(entry);
    if (kind == GrpKind::Plain) {
        if (start + uint64_t(width) * entry.height > size)
            return Refuse(why, "frame pixels past the end of the file");
        return true;
    }
    // The frame's data opens with one 16-bit offset per row, counted from the frame's start. A
    // frame 10 rows high has a 20-byte table, so a row offset below 20 is refused.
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

// Row `code` of a checked run-length frame as `width` colours and opaque flags.
void DecodeRow(const uint8_t* code, uint32_t width, uint8_t* colour, uint8_t* opaque) {
    // Relies on RowCodeFits having accepted the row, as nothing here tests for the end of the
    // file. Runs are cut to the row: with 3 pixels left, a run of 10 writes 3. Transparent runs
    // leave `colour` untouched, so it keeps older values there.
    for (uint32_t x = 0; x < width;) {
        const uint8_t c = *code++;
        uint32_t n;
        if (c & kGrpRunTransparent) {
            n = std::min<uint32_t>(c & kGrpTransparentLengthMask, width - x);
            std::memset(opaque + x, 0, n);
        } else if (c & kGrpRunColour) {
            n = std::min<uint32_t>(c & kGrpRunLengthMask, width - x);
            std::memset(colour + x, *code++, n);
            std::memset(opaque + x, 1, n);
        } else {
            n = std::min<uint32_t>(c, width - x);
            std::memcpy(colour + x, code, n);
            std::memset(opaque + x, 1, n);
            code += c;
        }
        x += n;
    }
}

// One frame's decoded rows, with offsets from the frame's first kept pixel.
struct FrameDecoding {
    std::vector<DecodedRow> rows;
    std::vector<uint8_t> pixels;
    DecodedFrame frame;
    size_t Bytes() const { return sizeof(DecodedFrame) + rows.size() * sizeof(DecodedRow) + pixels.size(); }
};

// Gives each row a 64-bit mask of the colours it uses, by rank among the frame's used colours.
// Ranks of 64 and above get no bit, so the mask says nothing about them. It needs the frame's
// colour set and transparent marker to be final.
void MarkRowColourRanks(FrameDecoding& out) {
    std::array<uint32_t, 256> rank{};
    for (uint32_t c = 0; c < 256; ++c)
        rank[c] = out.frame.Rank(c);
    for (DecodedRow& row : out.rows) {
        const uint8_t* pixels = out.pixels.data() + row.offset;
        for (uint32_t x = 0; x < uint32_t(row.end - row.begin); ++x) {
            const uint8_t c = pixels[x];
            // The marker must be left out because its rank equals that of the next used colour.
            // With colours 0, 1 and 3 in use the marker is 2, and both 2 and 3 have rank 2, so a
            // transparent gap would mark colour 3.
            if (c != out.frame.transparent && rank[c] < 64)
                row.colourRanks |= uint64_t(1) << rank[c];
        }
    }
}

// False when every colour is opaque somewhere: no colour is left to mark
// the transparent pixels with.
bool DecodeFrame(const FrameRef& ref, FrameDecoding& out) {
    // `colour` and `opaque` are reused from row to row, while `kept` runs parallel to out.pixels
    // for the whole frame.
    std::vector<uint8_t> colour(ref.width), opaque(ref.width), kept;
    for (uint32_t r = 0; r < ref.height; ++r) {
        DecodeRow(ref.data + ReadU16(ref.data + 2 * r), ref.width, colour.data(), opaque.data());
        const auto first = std::find(opaque.begin(), opaque.end(), 1);
        const uint32_t begin = uint32_t(first - opaque.begin());
        // Trims transparent pixels at both ends of the row. Opaque flags 0 0 1 0 1 0 give begin 2
        // and end 5, keeping the gap at 3. A fully transparent row gets begin and end equal to the
        // width and stores no pixels.
        const uint32_t end = first == opaque.end()
                                 ? begin
                                 : uint32_t(opaque.rend() - std::find(opaque.rbegin(), opaque.rend(), 1));
        out.rows.push_back({uint32_t(out.pixels.size()), uint16_t(begin), uint16_t(end)});
        for (uint32_t x = begin; x < end; ++x) {
            out.pixels.push_back(colour[x]);
            kept.push_back(opaque[x]);
            if (opaque[x])
                out.frame.colours[colour[x] / 64] |= uint64_t(1) << (colour[x] % 64);
        }
    }
    // The marker is the lowest colour with no opaque pixel, known only after all rows are read.
    // That is why transparent pixels are filled in by a second pass, which also overwrites the
    // stale colours copied from the reused row buffer.
    uint32_t free = 0;
    while (free < 256 && out.frame.Uses(free))
        ++free;
    if (free == 256)
        return false;
    out.frame.transparent = uint8_t(free);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i])
            out.pixels[i] = uint8_t(free);
    }
    MarkRowColourRanks(out);
    return true;
}

} // namespace

// Counts the used colours below `colour`, whether or not it is used itself. For 70 it counts all
// of word 0, then shifts word 1 left by 58 so that only colours 64 to 69 remain. A multiple of 64
// is handled apart, as shifting by 64 is undefined.
uint32_t DecodedFrame::Rank(uint32_t colour) const {
    KAVEL_ASSERT(colour < 256);
    uint32_t below = 0;
    for (uint32_t word = 0; word < colour / 64; ++word)
        below += uint32_t(__builtin_popcountll(colours[word]));
    const uint32_t bit = colour % 64;
    return below + uint32_t(__builtin_popcountll(bit ? colours[colour / 64] << (64 - bit) : 0));
}

// The same sum as FrameDecoding::Bytes added over the stored frames, so it equals what
// DecodeGrpFrames counted against its budget.
size_t DecodedFrames::Bytes() const {
    return frames.size() * sizeof(DecodedFrame) + rows.size() * sizeof(DecodedRow) + pixels.size();
}

// The store must start empty, because `owner` and `firstRow` are indexed in step with
// store.frames.
void DecodeGrpFrames(std::vector<FrameRef>& frames, size_t budget, DecodedFrames& store) {
    KAVEL_ASSERT(store.frames.empty());
    std::vector<uint32_t> owner, firstRow;
    size_t bytes = 0;
    for (uint32_t n = 0; n < frames.size(); ++n) {
        FrameDecoding decoding;
        // The null test must come first, since DecodeFrame reads the data. A frame that would
        // exceed the budget is skipped, not the end of the loop: a smaller one after it may still
        // fit.
        if (!frames[n].data || !DecodeFrame(frames[n], decoding) || bytes + decoding.Bytes() > budget)
            continue;
        bytes += decoding.Bytes();
        const uint32_t pixelBase = uint32_t(store.pixels.size());
        owner.push_back(n);
        firstRow.push_back(uint32_t(store.rows.size()));
        for (DecodedRow row : decoding.rows) {
            // Row offsets change from frame-relative to store-relative: offset 5 in a frame whose
            // pixels start at 100 becomes 105. This is why frame.pixels below is the start of the
            // whole store for every frame.
            row.offset += pixelBase;
            store.rows.push_back(row);
        }
        store.pixels.insert(store.pixels.end(), decoding.pixels.begin(), decoding.pixels.end());
        store.frames.push_back(decoding.frame);
    }
    // The stores have stopped growing: their addresses hold from here on.
    for (size_t k = 0; k < owner.size(); ++k) {
        DecodedFrame& frame = store.frames[k];
        frame.rows = store.rows.data() + firstRow[k];
        frame.pixels = store.pixels.data();
        frames[owner[k]].decoded = &frame;
    }
}

// Fills a local first, so `head` is left untouched when the file is too short.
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

// `n` must be below the file's masked frame count; there is no test here.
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

// The width byte holds at most 255, and a flag bit in the offset adds 256: a byte of 64 with the
// bit set means 320. Code using the offset must therefore mask that bit out.
uint32_t GrpEntryWidth(const _GRPFRAME& entry) {
    return entry.width + ((entry.offset & kGrpWideBit) ? 256u : 0u);
}

// The steps build on each other: the header gives the count, the count proves the table is inside
// the file, and only then are entries read. `why` may be null and is written only on refusal.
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

// The caller receives the block and may pass null for `size`. `why` points at constant text, so it
// stays valid after the block is freed.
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

// A number past the end gives frame 0, and a file without frames gives a reference with null data,
// which callers must test for. The result points into `grp` and copies no pixels.
FrameRef GrpFrameRef(const void* grp, uint32_t number) {
    const uint8_t* file = Bytes(grp);
    const uint16_t count = ReadU16(file) & kGrpCountMask;
    if (count == 0)
        return FrameRef{0, 0, 0, 0, nullptr};
    const _GRPFRAME entry = GrpFrameEntry(grp, number < count ? number : 0);
    return FrameRef{entry.x, entry.y, uint16_t(GrpEntryWidth(entry)), entry.height,
                    file + (entry.offset & kGrpOffsetMask)};
}

bool FramePixelHit(const FrameRef& frame, int32_t x, int32_t y) {
    // Null data and positions outside the frame count as no hit, and this must be settled before
    // the row table is read with `y`.
    if (!frame.data || x < 0 || y < 0 || x >= frame.width || y >= frame.height)
        return false;
    // The row code covers the frame's width (checked when the file loaded),
    // so the walk ends inside the row.
    const uint8_t* code = frame.data + (frame.data[2 * y] | frame.data[2 * y + 1] << 8);
    for (;;) {
        const uint8_t b = *code++;
        bool skip = false;
        int32_t count = 0;
        if (b & kGrpRunTransparent) {
            skip = true;
            count = b & kGrpTransparentLengthMask;
        } else if (b & kGrpRunColour) {
            count = b & kGrpRunLengthMask;
            ++code;
        } else {
            count = b;
            code += count;
        }
        x -= count;
        if (x <= 0)
            return !skip;
    }
}
