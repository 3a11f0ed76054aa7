// ".grp" frame files: a frame area and per-frame rectangles with offsets to
// their data, either plain rows of pixels (dialog graphics) or run-length
// coded rows (sprites, cursors, console graphics). Files are checked whole
// when they are loaded, so that drawing never reads outside them. This is
// the files' data, which the game's simulation reads too (frame sizes and
// positions); the drawing of frames is the graphics layer's (shell/gds/grp.h).
//
// Layout (little-endian): u16 frame count, u16 area width, u16 area height,
// then per frame 8 bytes: u8 x, u8 y, u8 width, u8 height, u32 offset of the
// frame's data (bit 31: the frame is 256 pixels wider than its width byte).
// Run-length data: a u16 per row, the offset of its code from the frame's
// data, then the codes: 0x80|n n transparent pixels, 0x40|n n pixels of the
// colour in the next byte, n (below 0x40) n literal pixels that follow.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kGrpHeaderSize = 6;
constexpr uint32_t kGrpFrameEntrySize = 8;
constexpr uint32_t kGrpWideBit = 0x80000000u;
constexpr uint32_t kGrpOffsetMask = 0x7FFFFFFFu;
// The image system's view of the frame count.
constexpr uint16_t kGrpCountMask = 0x7FFF;

enum : uint8_t {
    kGrpRunTransparent = 0x80,
    kGrpRunColour = 0x40,
    kGrpRunLengthMask = 0x3F,
    kGrpTransparentLengthMask = 0x7F,
};

// What a grp's frame data holds; nothing in the file says which.
enum class GrpKind : uint8_t { Plain, RunLength };

// A frame entry as the file holds it.
struct _GRPFRAME {
    uint8_t x, y, width, height;
    uint32_t offset;
};

// A grp's header read out of the file.
struct _GRPHEAD {
    uint16_t frameCount;
    uint16_t width, height;
};

// A run-length frame decoded once into plain rows, so that drawing need not
// walk its codes every time. Each row keeps its columns from the first to
// past the last opaque pixel; transparent pixels among them hold
// `transparent`, a colour no opaque pixel of the frame has.
// A row also tells which of the frame's colours it holds, by their rank
// among them (bit r: the r-th lowest colour the frame uses; the 64 lowest
// only), so that drawing that works colour by colour skips the others.
struct DecodedRow {
    uint32_t offset; // of the row's first kept pixel in `pixels`
    uint16_t begin, end;
    uint64_t colourRanks = 0;
};
struct DecodedFrame {
    const DecodedRow* rows = nullptr; // one per row of the frame
    const uint8_t* pixels = nullptr;
    uint8_t transparent = 0;
    std::array<uint64_t, 4> colours{}; // bit c: some opaque pixel has colour c
    bool Uses(uint32_t colour) const { return (colours[colour / 64] >> (colour % 64)) & 1; }
    // Of the colours the frame uses, how many are below this one.
    uint32_t Rank(uint32_t colour) const;
};

// A frame as the blitters take it: position in the frame area, size (the
// width with the +256 bit applied), the address of its data and, when the
// frame has one, its decoded form (the blitters that can draw from it do,
// with the same result).
struct FrameRef {
    uint8_t x, y;
    uint16_t width;
    uint8_t height;
    const uint8_t* data;
    const DecodedFrame* decoded = nullptr;
};

// The decoded forms of the frames of one frame file.
struct DecodedFrames {
    std::vector<DecodedFrame> frames;
    std::vector<DecodedRow> rows;
    std::vector<uint8_t> pixels;
    size_t Bytes() const;
};
// Decodes the run-length frames `frames` refer to (their file checked at
// load) into the empty `store`, each while the store stays within `budget` bytes, and
// points each decoded frame's reference at its form. A frame that does not
// fit, or whose opaque pixels use all 256 colours, keeps only its codes.
void DecodeGrpFrames(std::vector<FrameRef>& frames, size_t budget, DecodedFrames& store);

// The window of a frame a blitter draws: columns skipped at the left of the
// drawn image, first row, pixels per row, rows.
struct FrameClip {
    int32_t left, top, width, height;
};

// Reads the header; false when the file is shorter than a header.
bool GrpReadHeader(const void* grp, uint32_t size, _GRPHEAD& head);
// Frame entry n (n below the masked count; the table was checked at load).
_GRPFRAME GrpFrameEntry(const void* grp, uint32_t n);
// The frame width its entry gives: the width byte, plus 256 with bit 31.
uint32_t GrpEntryWidth(const _GRPFRAME& entry);
// True when the file's table, every frame's data and (run-length) every row
// table entry and row code lie inside the file. `why` says what failed.
bool GrpCheck(const void* grp, uint32_t size, GrpKind kind, const char** why = nullptr);
// Loads a grp from the archive chain and checks it; a damaged file is a
// fatal error. The caller frees the block with KMemFree.
void* GrpLoad(const char* name, GrpKind kind, uint32_t* size = nullptr);

// The FrameRef of frame `number` (frame 0 past the count); data null for a
// grp without frames.
FrameRef GrpFrameRef(const void* grp, uint32_t number);
// Whether the pixel in column x - 1 (column 0 for x = 0), row y of a frame is
// opaque: the game's hit rule (for mouse picks and the power field's shape).
bool FramePixelHit(const FrameRef& frame, int32_t x, int32_t y);
