// BMP pictures: a 14-byte file header, an information header, a colour table
// for depths up to 8 bits and uncompressed rows padded to 4 bytes, bottom row
// first (top row first when the height is negative). The writer makes 8-bit
// bottom-up files with a 256-entry table.
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/KBmpFormats.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kbmp {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kTableEntries = 256;

struct BmpHeader {
    uint32_t pixelOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    uint16_t bitsPerPixel;
    uint32_t compression;
    uint32_t imageSize;
};

bool ReadHeader(const uint8_t* data, uint32_t size, BmpHeader& h) {
    KByteReader r(data, size);
    uint32_t width = 0, height = 0;
    r.Seek(10);
    r.ReadU32(h.pixelOffset);
    r.ReadU32(h.infoSize);
    r.ReadU32(width);
    r.ReadU32(height);
    r.Skip(2);
    r.ReadU16(h.bitsPerPixel);
    r.ReadU32(h.compression);
    r.ReadU32(h.imageSize);
    h.width = int32_t(width);
    h.height = int32_t(height);
    return r.Ok() && size >= kFileHeaderSize + kInfoHeaderSize;
}

// The colour table follows the information header, whatever its size; a
// table cut short by the pixel rows (writers that store fewer than 256
// colours) leaves the rest of the palette black.
void ReadColourTable(const uint8_t* data, uint32_t size, const BmpHeader& h, PALETTEENTRY* palette) {
    const uint64_t tableStart = uint64_t(kFileHeaderSize) + std::max(h.infoSize, kInfoHeaderSize);
    uint64_t entries = kTableEntries;
    if (h.pixelOffset > tableStart)
        entries = std::min<uint64_t>(entries, (h.pixelOffset - tableStart) / 4);
    if (tableStart < size)
        entries = std::min<uint64_t>(entries, (size - tableStart) / 4);
    else
        entries = 0;
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        if (i >= entries) {
            palette[i] = PALETTEENTRY{0, 0, 0, 0};
            continue;
        }
        const uint8_t* e = data + tableStart + 4 * i;
        palette[i] = PALETTEENTRY{e[2], e[1], e[0], 0};
    }
}

} // namespace

uint32_t DecodeBmp(DecodeRequest& q) {
    BmpHeader h;
    if (!ReadHeader(q.data, q.size, h))
        return Fail(KERR_HANDLE_EOF);
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || h.bitsPerPixel == 0)
        return Fail(KERR_INVALID_PARAMETER);
    // Only stored rows are read (3 is plain rows with colour masks); the
    // run-length kinds would come out as noise, so they are refused.
    if (h.compression != 0 && h.compression != 3)
        return Fail(KERR_INVALID_PARAMETER);
    const bool topDown = h.height < 0;
    const uint32_t width = uint32_t(h.width);
    const uint32_t height = uint32_t(topDown ? -h.height : h.height);
    const uint64_t rowLength = uint64_t(width) * h.bitsPerPixel / 8;
    const uint64_t stride = (rowLength + 3) & ~uint64_t(3);
    const uint64_t rowsBytes = stride * height;
    if (rowLength == 0 || rowsBytes > kMaxDecodedBytes)
        return Fail(KERR_INVALID_PARAMETER);
    // Only a header that passed every check gives its size.
    q.width = width;
    q.height = height;
    q.bitsPerPixel = h.bitsPerPixel;
    if (q.palette && h.bitsPerPixel <= 8)
        ReadColourTable(q.data, q.size, h, q.palette);
    if (!q.pixels)
        return 1;
    // The rows must lie within the data (and, read from a file, within the
    // image-size field when one is given); a short file or a field smaller
    // than the rows is refused rather than read past.
    uint64_t available = q.size > h.pixelOffset ? q.size - h.pixelOffset : 0;
    if (q.fromFile && h.imageSize != 0)
        available = std::min<uint64_t>(available, h.imageSize);
    if (available < rowsBytes - (stride - rowLength))
        return Fail(KERR_HANDLE_EOF);
    const uint8_t* rows = q.data + h.pixelOffset;
    uint64_t written = 0;
    for (uint32_t y = 0; y < height && written < q.bufferSize; ++y) {
        const uint32_t storedRow = topDown ? y : height - 1 - y;
        const uint64_t count = std::min<uint64_t>(rowLength, q.bufferSize - written);
        std::memcpy(q.pixels + written, rows + stride * storedRow, size_t(count));
        written += count;
    }
    return 1;
}

void WriteBmp(std::vector<uint8_t>& out, const PALETTEENTRY* palette, const uint8_t* pixels, uint32_t width,
              uint32_t height) {
    const uint32_t stride = (width + 3) & ~3u;
    const uint32_t imageSize = stride * height;
    const uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * kTableEntries;
    const size_t start = out.size();
    out.resize(start + pixelOffset + imageSize, 0);
    KByteWriter w(out.data() + start, pixelOffset + imageSize);
    w.WriteU8('B');
    w.WriteU8('M');
    w.WriteU32(pixelOffset + imageSize);
    w.WriteU16(0);
    w.WriteU16(0);
    w.WriteU32(pixelOffset);
    w.WriteU32(kInfoHeaderSize);
    w.WriteU32(width);
    w.WriteU32(height);
    w.WriteU16(1);
    w.WriteU16(8);
    w.WriteU32(0);
    w.WriteU32(imageSize);
    w.WriteU32(0);
    w.WriteU32(0);
    w.WriteU32(kTableEntries);
    w.WriteU32(kTableEntries);
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        w.WriteU8(palette[i].peBlue);
        w.WriteU8(palette[i].peGreen);
        w.WriteU8(palette[i].peRed);
        w.WriteU8(0);
    }
    for (uint32_t y = 0; y < height; ++y) {
        w.WriteBytes(pixels + size_t(height - 1 - y) * width, width);
        w.Fill(0, stride - width);
    }
}

} // namespace kbmp
