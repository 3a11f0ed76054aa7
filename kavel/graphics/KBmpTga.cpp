// TGA pictures: an 18-byte header, an image ID, an optional colour map and
// the pixels, uncompressed or run-length coded, stored top to bottom or
// bottom to top, left to right or right to left. Output is always top to
// bottom, left to right.
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/KBmpFormats.h"

#include <algorithm>
#include <cstring>

namespace kbmp {
namespace {

// Converts between TGA files in memory and rows of pixels. DecodeTga checks the header, works out
// where the colour map and the pixels begin, and compares the data's length with that before it
// touches either. DecodePixels then copies the block whole when its order already matches the
// output, or hands pixels one by one to PixelPlacer, which turns stored order into output order.
// The bytes of a pixel pass unchanged, while palette entries are rearranged. WriteTga makes the
// uncompressed top-down form that the reader can copy whole.
constexpr uint32_t kHeaderSize = 18;

struct TgaHeader {
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 0;
    uint16_t firstEntry = 0;
    uint16_t mapLength = 0;
    uint8_t entryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;
    uint8_t descriptor = 0;
};

bool ReadHeader(const uint8_t* data, uint32_t size, TgaHeader& h) {
    KByteReader r(data, size);
    r.ReadU8(h.idLength);
    r.ReadU8(h.colourMapType);
    r.ReadU8(h.imageType);
    r.ReadU16(h.firstEntry);
    r.ReadU16(h.mapLength);
    r.ReadU8(h.entryBits);
    r.Skip(4);
    r.ReadU16(h.width);
    r.ReadU16(h.height);
    r.ReadU8(h.depth);
    r.ReadU8(h.descriptor);
    return r.Ok();
}

// Types 1 and 2 are uncompressed, 9 and 10 run-length coded. The map's range must end by entry
// 256, because ReadColourMap stores into a palette of that many entries without a check of its
// own. Without a map, a 32-bit picture must declare 8 alpha bits and a 24-bit one none.
bool HeaderIsValid(const TgaHeader& h) {
    if (h.imageType != 1 && h.imageType != 2 && h.imageType != 9 && h.imageType != 10)
        return false;
    if (h.descriptor & 0xC0)
        return false;
    const uint32_t alphaBits = h.descriptor & 0x0F;
    if (h.colourMapType == 1)
        return h.depth == 8 && uint32_t(h.firstEntry) + h.mapLength <= 256 &&
               (h.entryBits == 24 || h.entryBits == 32);
    if (h.colourMapType == 0)
        return (h.depth == 24 && alphaBits == 0) || (h.depth == 32 && alphaBits == 8);
    return false;
}

uint32_t ColourMapBytes(const TgaHeader& h) {
    return h.colourMapType ? uint32_t(h.mapLength) * ((h.entryBits + 7) / 8) : 0;
}

void ReadColourMap(const uint8_t* map, const TgaHeader& h, PALETTEENTRY* palette) {
    const uint32_t entryBytes = (h.entryBits + 7) / 8;
    // Entries outside the file's range become zero, so the whole palette is defined. With
    // firstEntry 16 and mapLength 32, entries 16 to 47 come from the file.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = PALETTEENTRY{0, 0, 0, 0};
    for (uint32_t i = 0; i < h.mapLength; ++i) {
        const uint8_t* e = map + size_t(i) * entryBytes;
        palette[h.firstEntry + i] = PALETTEENTRY{e[2], e[1], e[0], uint8_t(entryBytes == 4 ? e[3] : 0)};
    }
}

// Places stored pixels one by one where they belong in a top-down,
// left-to-right picture, dropping any that fall at or past the limit.
class PixelPlacer {
  public:
    PixelPlacer(const TgaHeader& h, uint8_t* out, uint64_t limit)
        : width_(h.width), height_(h.height), bytes_((h.depth + 7) / 8), bottomUp_(!(h.descriptor & 0x20)),
          rightToLeft_(h.descriptor & 0x10), out_(out), limit_(limit) {}

    // The running index counts pixels as they are stored. In a bottom-up picture 4 wide and 3
    // high, stored pixel 1 belongs to output row 2, column 1, which is pixel 9 of the output.
    void Put(const uint8_t* pixel) {
        const uint32_t storedRow = uint32_t(index_ / width_), storedColumn = uint32_t(index_ % width_);
        const uint32_t row = bottomUp_ ? height_ - 1 - storedRow : storedRow;
        const uint32_t column = rightToLeft_ ? width_ - 1 - storedColumn : storedColumn;
        const uint64_t at = (uint64_t(row) * width_ + column) * bytes_;
        if (at + bytes_ <= limit_)
            std::memcpy(out_ + at, pixel, bytes_);
        ++index_;
    }

  private:
    uint32_t width_, height_, bytes_;
    bool bottomUp_, rightToLeft_;
    uint8_t* out_;
    uint64_t limit_;
    uint64_t index_ = 0;
};

bool DecodePixels(const TgaHeader& h, const uint8_t* data, uint64_t length, uint8_t* out, uint64_t limit) {
    const uint32_t bytes = (h.depth + 7) / 8;
    const uint64_t total = uint64_t(h.width) * h.height * bytes;
    const uint64_t count = std::min(limit, total);
    const uint64_t pixelsWanted = count / bytes;
    PixelPlacer placer(h, out, count);
    if (h.imageType == 1 || h.imageType == 2) {
        if (length < count)
            return false;
        // Of the two order bits, 0x20 alone means top row first and left pixel first, so the
        // stored block already is the output.
        if ((h.descriptor & 0x30) == 0x20) {
            std::memcpy(out, data, size_t(count));
            return true;
        }
        for (uint64_t i = 0; i < pixelsWanted; ++i)
            placer.Put(data + i * bytes);
        return true;
    }
    uint64_t produced = 0, pos = 0;
    while (produced < pixelsWanted && pos < length) {
        const uint8_t packet = data[pos++];
        // The low seven bits hold the count less one: 0x82 repeats the next pixel three times, and
        // 0x02 is followed by three separate pixels. The count is cut to the pixels still wanted,
        // so the last packet cannot run past the picture.
        const uint64_t n = std::min<uint64_t>((packet & 0x7F) + 1, pixelsWanted - produced);
        if (packet & 0x80) {
            if (pos + bytes > length)
                return false;
            for (uint64_t i = 0; i < n; ++i)
                placer.Put(data + pos);
            pos += bytes;
        } else {
            if (pos + n * bytes > length)
                return false;
            for (uint64_t i = 0; i < n; ++i)
                placer.Put(data + pos + i * bytes);
            // Steps over the packet as the file states it, even when n was cut.
            pos += ((packet & 0x7F) + 1) * uint64_t(bytes);
            if (pos > length)
                pos = length;
        }
        produced += n;
    }
    return true;
}

} // namespace

uint32_t DecodeTga(DecodeRequest& q) {
    TgaHeader h;
    // Every failure leaves a last error: 38 for data that ends too soon, 87
    // for a header this reader does not take.
    if (q.size < kHeaderSize || !ReadHeader(q.data, q.size, h))
        return Fail(KERR_HANDLE_EOF);
    if (!HeaderIsValid(h))
        return Fail(KERR_INVALID_PARAMETER);
    const uint32_t bytes = (h.depth + 7) / 8;
    const uint64_t before = uint64_t(kHeaderSize) + h.idLength + ColourMapBytes(h);
    const uint64_t pixelBytes = uint64_t(h.width) * h.height * bytes;
    // Uncompressed pixels must be there in full, whatever the buffer's size. The length of
    // run-length data is not known beforehand, so one byte is asked for here and DecodePixels
    // checks the data of each packet.
    const uint64_t needed = before + ((h.imageType == 1 || h.imageType == 2) ? pixelBytes : 1);
    if (q.size < needed)
        return Fail(KERR_HANDLE_EOF);
    q.width = h.width;
    q.height = h.height;
    q.bitsPerPixel = h.depth;
    if (q.palette && h.colourMapType)
        ReadColourMap(q.data + kHeaderSize + h.idLength, h, q.palette);
    // Without a pixel buffer the header fields and the palette are the whole answer.
    if (!q.pixels)
        return 1;
    if (!DecodePixels(h, q.data + before, q.size - before, q.pixels, q.bufferSize))
        return Fail(KERR_HANDLE_EOF);
    return 1;
}

void WriteTga(std::vector<uint8_t>& out, const PALETTEENTRY* palette, const uint8_t* pixels, uint32_t width,
              uint32_t height, uint32_t bitsPerPixel, uint32_t pitch) {
    const bool mapped = bitsPerPixel == 8;
    const uint32_t rowBytes = width * (bitsPerPixel / 8);
    uint8_t header[kHeaderSize] = {};
    KByteWriter w(header, sizeof(header));
    w.WriteU8(0);
    w.WriteU8(mapped ? 1 : 0);
    w.WriteU8(mapped ? 1 : 2);
    w.WriteU16(0);
    w.WriteU16(mapped ? 256 : 0);
    w.WriteU8(mapped ? 24 : 0);
    w.WriteU16(0);
    w.WriteU16(0);
    w.WriteU16(uint16_t(width));
    w.WriteU16(uint16_t(height));
    w.WriteU8(uint8_t(bitsPerPixel));
    // 0x20 says that the top row comes first; the added 8 states the alpha bits that HeaderIsValid
    // demands of a 32-bit picture.
    w.WriteU8(bitsPerPixel == 32 ? 0x28 : 0x20);
    out.insert(out.end(), header, header + sizeof(header));
    if (mapped) {
        for (uint32_t i = 0; i < 256; ++i) {
            out.push_back(palette[i].peBlue);
            out.push_back(palette[i].peGreen);
            out.push_back(palette[i].peRed);
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Rows may lie farther apart in memory than their length; the gap is left out of the file.
        const uint8_t* row = pixels + size_t(y) * pitch;
        out.insert(out.end(), row, row + rowBytes);
    }
}

} // namespace kbmp
