// Plain models of the graphics layer's fast paths, one pixel at a time, for
// the tests to compare the fast code with: frame pixels read by walking the
// row code from its start, the frame blitters as per-pixel loops, and a hash
// of a picture.
#pragma once
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace gdsref {

// The frame pixel at column `column` of row `row` of run-length data, or -1
// when transparent.
inline int32_t FramePixel(const uint8_t* data, int32_t row, int32_t column) {
    const uint8_t* code = data + (data[2 * row] | (data[2 * row + 1] << 8));
    int32_t x = 0;
    for (;;) {
        const uint8_t c = *code++;
        if (c & 0x80) {
            const int32_t n = c & 0x7F;
            if (column < x + n)
                return -1;
            x += n;
        } else if (c & 0x40) {
            const int32_t n = c & 0x3F;
            const uint8_t colour = *code++;
            if (column < x + n)
                return colour;
            x += n;
        } else {
            if (column < x + c)
                return code[column - x];
            code += c;
            x += c;
        }
    }
}

// A picture of palette indices.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * width + x]; }
};

// What an operation writes for frame pixel s over the destination at
// index `at` of the picture; -1 leaves it.
using PixelOp = std::function<int32_t(Picture& target, size_t at, uint8_t s, int32_t bufferByte)>;

// Draws the clip window of a frame (frame width `width`) at (x, y), pixel
// by pixel: screen column x + i shows frame column left + i (mirrored:
// width - 1 - (left + i)); the buffer byte of each window position comes in
// walk order (mirrored: right to left). Pixels off the target are left out.
inline void DrawFrame(Picture& target, const uint8_t* data, int32_t width, int32_t x, int32_t y, int32_t left,
                      int32_t top, int32_t clipWidth, int32_t clipHeight, bool mirrored, const PixelOp& op,
                      const uint8_t* buffer = nullptr) {
    for (int32_t i = 0; i < clipHeight; ++i) {
        for (int32_t step = 0; step < clipWidth; ++step) {
            // Walk order: left to right on screen, or right to left mirrored.
            const int32_t column = mirrored ? clipWidth - 1 - step : step;
            const int32_t frameColumn = mirrored ? width - 1 - (left + column) : left + column;
            const int32_t s = FramePixel(data, top + i, frameColumn);
            const int32_t byte = buffer ? buffer[size_t(i) * clipWidth + step] : 0;
            const int32_t px = x + column, py = y + i;
            if (s < 0 || px < 0 || py < 0 || px >= target.width || py >= target.height)
                continue;
            const size_t at = size_t(py) * target.width + px;
            const int32_t value = op(target, at, uint8_t(s), byte);
            if (value >= 0)
                target.pixels[at] = uint8_t(value);
        }
    }
}

inline uint64_t Hash(const uint8_t* bytes, size_t count) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}
inline uint64_t Hash(const std::vector<uint8_t>& bytes) {
    return Hash(bytes.data(), bytes.size());
}

// A random picture of `width` x `height` with about `transparent` of 256
// pixels 0, and runs of one colour mixed in.
inline std::vector<uint8_t> RandomSprite(std::mt19937& random, uint32_t width, uint32_t height,
                                         uint32_t transparent = 90) {
    std::vector<uint8_t> pixels(size_t(width) * height);
    size_t i = 0;
    while (i < pixels.size()) {
        const uint32_t kind = random() % 256;
        const size_t run = 1 + random() % 40;
        const uint8_t colour = kind < transparent ? 0 : uint8_t(1 + random() % 255);
        const bool flat = kind < transparent || random() % 2;
        for (size_t n = 0; n < run && i < pixels.size(); ++n, ++i)
            pixels[i] = flat ? colour : uint8_t(1 + random() % 255);
    }
    return pixels;
}

} // namespace gdsref
