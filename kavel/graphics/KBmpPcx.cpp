// PCX pictures: a 128-byte header, run-length coded scan lines (one line per
// plane per row) and, for 8-bit pictures, 0x0C and a 768-byte palette at the
// very end. The writer makes 8-bit single-plane files.
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/KBmpFormats.h"

#include <algorithm>
#include <cstring>

namespace kbmp {
namespace {

// Reads and writes run-length coded pictures held in memory. DecodePcx checks the header, gives
// back the picture's size and sends the coded bytes to one of two expanders: DecodeSinglePlane
// writes runs with memset, while DecodeRuns places bytes one at a time to interleave planes. Both
// stop at a limit that is the smaller of the caller's buffer and the picture, and both drop the
// padding bytes beyond the width. Writing goes the other way, line by line through EncodePcxLine,
// with the palette last.
constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kPaletteBytes = 768;

struct PcxHeader {
    uint8_t bitsPerPlane = 0;
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    uint8_t planes = 0;
    uint16_t bytesPerLine = 0;
};

// The size is compared with 128 as well, because the last field read ends at byte 68 and a header
// cut off after it would otherwise pass.
bool ReadHeader(const uint8_t* data, uint32_t size, PcxHeader& h) {
    KByteReader r(data, size);
    r.Skip(3);
    r.ReadU8(h.bitsPerPlane);
    r.ReadU16(h.xmin);
    r.ReadU16(h.ymin);
    r.ReadU16(h.xmax);
    r.ReadU16(h.ymax);
    r.Seek(65);
    r.ReadU8(h.planes);
    r.ReadU16(h.bytesPerLine);
    return r.Ok() && size >= kHeaderSize;
}

// Single-plane pictures (all of the game's): runs become memset over the
// part of each line that holds pixels.
void DecodeSinglePlane(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t limit, uint32_t width,
                       uint32_t bytesPerLine) {
    uint64_t rowBase = 0;
    uint32_t column = 0;
    uint32_t pos = 0;
    while (pos < inSize && rowBase + column < limit) {
        // Literal bytes inside the pixel part of a line: stored directly.
        const uint64_t lineEnd = std::min<uint64_t>(rowBase + width, limit);
        uint8_t* dst = out + rowBase;
        // Stops one pixel short of the line's end, because the run loop below is what wraps the
        // column and moves on to the next row.
        while (pos < inSize && in[pos] < 0xC0 && rowBase + column + 1 < lineEnd)
            dst[column++] = in[pos++];
        if (pos >= inSize)
            return;
        uint32_t count = 1;
        uint8_t value = in[pos++];
        if (value >= 0xC0) {
            // The low six bits are the count, so 0xC3 0x05 means three bytes of 5. A single pixel
            // of 0xC0 or more is coded this way too, with a count of 1.
            count = value & 0x3F;
            if (pos >= inSize)
                return;
            value = in[pos++];
        }
        while (count > 0) {
            // A run may cross line ends, so it is cut at bytesPerLine and carried on in the next
            // row. With width 5 and bytesPerLine 6, a run of 8 from column 4 sets column 4, drops
            // padding column 5, then fills the next row's five pixels and passes its padding.
            const uint32_t step = std::min(count, bytesPerLine - column);
            if (column < width) {
                const uint64_t start = rowBase + column;
                const uint64_t end = std::min<uint64_t>(rowBase + std::min(width, column + step), limit);
                if (start < end)
                    std::memset(out + start, value, size_t(end - start));
            }
            column += step;
            count -= step;
            if (column == bytesPerLine) {
                column = 0;
                rowBase += width;
                if (rowBase >= limit)
                    return;
            }
        }
    }
}

// Decodes run-length coded lines into rows of width x planes bytes, the
// planes of a pixel interleaved in reverse order. Stops at the output limit
// or the end of the input; a run goes on across line and row ends.
void DecodeRuns(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t limit, uint32_t width,
                uint32_t bytesPerLine, uint32_t planes) {
    const uint32_t rowBytes = width * planes;
    uint64_t rowBase = 0;
    uint32_t column = 0, plane = 0;
    uint32_t pos = 0;
    while (pos < inSize && rowBase + column < limit) {
        uint32_t count = 1;
        uint8_t value = in[pos++];
        if (value >= 0xC0) {
            count = value & 0x3F;
            if (pos >= inSize)
                return;
            value = in[pos++];
        }
        for (; count > 0; --count) {
            if (column < width) {
                // Plane 0 lands last within the pixel: with three planes, column 1 of plane 0 goes
                // to rowBase + 5 and column 1 of plane 2 to rowBase + 3.
                const uint64_t at = rowBase + uint64_t(planes) * column + (planes - 1 - plane);
                if (at < limit)
                    out[at] = value;
            }
            if (++column == bytesPerLine) {
                column = 0;
                if (++plane == planes) {
                    plane = 0;
                    rowBase += rowBytes;
                    if (rowBase >= limit)
                        return;
                }
            }
        }
    }
}

void ReadPalette(const uint8_t* bytes, PALETTEENTRY* palette) {
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = PALETTEENTRY{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 0};
}

} // namespace

uint32_t DecodePcx(DecodeRequest& q) {
    PcxHeader h;
    if (!ReadHeader(q.data, q.size, h))
        return Fail(KERR_HANDLE_EOF);
    // Inverted extents, no planes, lines narrower than the picture: refused
    // before anything is decoded.
    if (h.xmax < h.xmin || h.ymax < h.ymin || h.planes == 0 || h.bitsPerPlane == 0)
        return Fail(KERR_INVALID_PARAMETER);
    // The extents are inclusive: 0 to 319 is a width of 320.
    const uint32_t width = uint32_t(h.xmax - h.xmin) + 1;
    const uint32_t height = uint32_t(h.ymax - h.ymin) + 1;
    if (h.bytesPerLine < width)
        return Fail(KERR_INVALID_PARAMETER);
    q.width = width;
    q.height = height;
    q.bitsPerPixel = uint32_t(h.planes) * h.bitsPerPlane;
    const bool eightBit = q.bitsPerPixel == 8;
    const uint32_t bytesPerPixel = (q.bitsPerPixel + 7) / 8;
    const uint64_t pictureBytes = uint64_t(width) * height * bytesPerPixel;
    const uint32_t trailer = eightBit ? kPaletteBytes + 1 : 0;
    const bool hasTrailer = q.size >= kHeaderSize + trailer;
    if (q.pixels) {
        const uint64_t limit = std::min<uint64_t>(q.bufferSize, pictureBytes);
        // The coded bytes lie between the header and the 769 trailing bytes of an 8-bit picture.
        // With no room for both, the expanders get no input.
        const uint32_t codedSize = hasTrailer ? q.size - kHeaderSize - trailer : 0;
        if (h.planes == 1)
            DecodeSinglePlane(q.data + kHeaderSize, codedSize, q.pixels, uint32_t(limit), width,
                              h.bytesPerLine);
        else
            DecodeRuns(q.data + kHeaderSize, codedSize, q.pixels, uint32_t(limit), width, h.bytesPerLine,
                       h.planes);
    }
    if (q.palette && eightBit) {
        if (q.size < kHeaderSize + kPaletteBytes)
            return Fail(KERR_HANDLE_EOF);
        ReadPalette(q.data + q.size - kPaletteBytes, q.palette);
    }
    // A picture that gets this far without room for its trailer still gives 1; error 38 is the
    // sign left for the caller.
    if (!hasTrailer)
        KErrSetLastError(KERR_HANDLE_EOF);
    return 1;
}

// The bytes 5 5 5 become C3 05, a single 0xC8 becomes C1 C8 and a single 7 stays 07. Runs end at
// 63, the most that six bits hold, and at the end of the line, so each line can be decoded by
// itself.
void EncodePcxLine(const uint8_t* line, uint32_t count, std::vector<uint8_t>& out) {
    for (uint32_t i = 0; i < count;) {
        const uint8_t value = line[i];
        uint32_t run = 1;
        while (run < 63 && i + run < count && line[i + run] == value)
            ++run;
        if (run >= 2 || value >= 0xC0)
            out.push_back(uint8_t(0xC0 + run));
        out.push_back(value);
        i += run;
    }
}

void WritePcx(std::vector<uint8_t>& out, const PALETTEENTRY* palette, const uint8_t* pixels, uint32_t width,
              uint32_t height) {
    uint8_t header[kHeaderSize] = {};
    KByteWriter w(header, sizeof(header));
    w.WriteU8(0x0A);
    w.WriteU8(5);
    w.WriteU8(1);
    w.WriteU8(8);
    w.WriteU16(0);
    w.WriteU16(0);
    w.WriteU16(uint16_t(width - 1));
    w.WriteU16(uint16_t(height - 1));
    w.WriteU16(72);
    w.WriteU16(72);
    w.Seek(65);
    w.WriteU8(1);
    w.WriteU16(uint16_t(width));
    out.insert(out.end(), header, header + sizeof(header));
    for (uint32_t y = 0; y < height; ++y)
        EncodePcxLine(pixels + size_t(y) * width, width, out);
    out.push_back(0x0C);
    for (uint32_t i = 0; i < 256; ++i) {
        out.push_back(palette[i].peRed);
        out.push_back(palette[i].peGreen);
        out.push_back(palette[i].peBlue);
    }
}

} // namespace kbmp
