// The ".grp" writer.
#include "tools/GrpWriter.h"

namespace tools {

namespace {

// Packs 8-bit pictures into a frame file: a 6-byte header, an 8-byte entry per frame, then the
// frames' data in order. WriteGrp checks each frame and, for run-length output, passes it to
// EncodeFrame, which puts a table of row offsets before the rows coded by EncodeGrpRow. In a row
// code, 0x80 marks a transparent run, 0x40 a run followed by its colour, and neither bit a literal
// count followed by its pixels.
constexpr uint32_t kMaxTransparentRun = 0x7F;
constexpr uint32_t kMaxRun = 0x3F;
// A colour run costs two bytes, so a run of two would save nothing over literal pixels.
constexpr uint32_t kMinColourRun = 3;
constexpr uint32_t kWideBit = 0x80000000u;

// Needs at least one pixel. The length is tested before p[n] is read, so it stays inside the row.
uint32_t SameRun(const uint8_t* p, uint32_t left, uint32_t limit) {
    uint32_t n = 1;
    while (n < left && n < limit && p[n] == p[0])
        ++n;
    return n;
}

void PutU16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

bool EncodeFrame(const GrpFrameSource& f, std::vector<uint8_t>& data, std::string& error) {
    // Row offsets count from the start of the frame's data, table included: in a frame 10 rows
    // high the first row is at 20.
    data.assign(2 * size_t(f.height), 0);
    for (uint32_t row = 0; row < f.height; ++row) {
        // Only the start of a row must fit 16 bits; the last row may end beyond that.
        if (data.size() > 0xFFFF) {
            error = "a row of the frame begins past what the 16-bit row table reaches";
            return false;
        }
        PutU16(data, 2 * row, uint32_t(data.size()));
        const std::vector<uint8_t> code = EncodeGrpRow(f.pixels.data() + size_t(row) * f.width, f.width);
        data.insert(data.end(), code.begin(), code.end());
    }
    return true;
}

} // namespace

std::vector<uint8_t> EncodeGrpRow(const uint8_t* pixels, uint32_t width) {
    std::vector<uint8_t> out;
    uint32_t x = 0;
    while (x < width) {
        const uint32_t left = width - x;
        if (pixels[x] == 0) {
            const uint32_t n = SameRun(pixels + x, left, kMaxTransparentRun);
            out.push_back(uint8_t(0x80 | n));
            x += n;
            continue;
        }
        const uint32_t same = SameRun(pixels + x, left, kMaxRun);
        if (same >= kMinColourRun) {
            out.push_back(uint8_t(0x40 | same));
            out.push_back(pixels[x]);
            x += same;
            continue;
        }
        // A literal until a transparent pixel or a one-colour run begins.
        uint32_t n = 0;
        // The first pixel has already failed both run tests, so n is at least 1 and x advances.
        // Pixels 5 6 7 7 7 give 0x02 5 6, then 0x43 7.
        while (n < left && n < kMaxRun && pixels[x + n] != 0 &&
               SameRun(pixels + x + n, left - n, kMaxRun) < kMinColourRun)
            ++n;
        out.push_back(uint8_t(n));
        out.insert(out.end(), pixels + x, pixels + x + n);
        x += n;
    }
    return out;
}

bool WriteGrp(uint16_t areaWidth, uint16_t areaHeight, const std::vector<GrpFrameSource>& frames,
              GrpFormat format, std::vector<uint8_t>& out, std::string& error) {
    if (frames.size() > 0x7FFF) {
        error = "too many frames";
        return false;
    }
    out.assign(6 + 8 * frames.size(), 0);
    PutU16(out, 0, uint32_t(frames.size()));
    PutU16(out, 2, areaWidth);
    PutU16(out, 4, areaHeight);
    for (size_t n = 0; n < frames.size(); ++n) {
        const GrpFrameSource& f = frames[n];
        if (f.width > 511 || f.height > 255) {
            error = "frame " + std::to_string(n) + " is larger than 511 x 255";
            return false;
        }
        if (f.pixels.size() != size_t(f.width) * f.height) {
            error = "frame " + std::to_string(n) + " has the wrong number of pixels";
            return false;
        }
        std::vector<uint8_t> data = f.pixels;
        if (format == GrpFormat::RunLength && !EncodeFrame(f, data, error))
            return false;
        const size_t entry = 6 + 8 * n;
        out[entry] = f.x;
        out[entry + 1] = f.y;
        out[entry + 2] = uint8_t(f.width & 0xFF);
        out[entry + 3] = uint8_t(f.height);
        // The size before appending is the frame's offset. Its top bit carries the ninth bit of
        // the width: 300 is stored as 44 plus this bit.
        PutU32(out, entry + 4, uint32_t(out.size()) | (f.width > 255 ? kWideBit : 0));
        out.insert(out.end(), data.begin(), data.end());
    }
    return true;
}

} // namespace tools
