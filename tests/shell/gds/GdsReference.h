// Plain models of the graphics layer's fast paths, one pixel at a time, for
// the tests to compare the fast code with: frame pixels read by walking the
// row code from its start, the frame blitters as per-pixel loops, and a hash
// of a picture.
#pragma once
#include "kavel/graphics/KPalette.h"
#include "tools/Fnv1a.h"

#include <array>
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
    return tools::Fnv1aOf(bytes, count);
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

// The table rule stated without the cell index: each pair's candidates are
// found by scanning the whole palette for the members of a cell. Rows of
// `rowStep` apart are computed (the others stay 0).
inline std::vector<uint8_t> BlendTableByScan(const PALETTEENTRY* p, int32_t a, int32_t rowStep) {
    auto cellOf = [](int32_t r, int32_t g, int32_t b) {
        return std::array<int32_t, 3>{r / 16, g / 16, b / 16};
    };
    std::vector<bool> candidate(256, true);
    for (uint32_t i = 1; i < 256; ++i)
        candidate[i] = !(p[i].peRed == p[i - 1].peRed && p[i].peGreen == p[i - 1].peGreen &&
                         p[i].peBlue == p[i - 1].peBlue);
    static const int8_t kOrder[26][3] = {
        {-1, 0, 0},  {0, -1, 0}, {0, 0, -1}, {1, 0, 0},    {0, 1, 0},   {0, 0, 1},   {-1, 1, 0},
        {-1, 0, 1},  {1, -1, 0}, {0, -1, 1}, {1, 0, -1},   {0, 1, -1},  {-1, -1, 0}, {-1, 0, -1},
        {0, -1, -1}, {1, 1, 0},  {1, 0, 1},  {0, 1, 1},    {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1},
        {1, 1, -1},  {1, -1, 1}, {-1, 1, 1}, {-1, -1, -1}, {1, 1, 1},
    };
    std::vector<uint8_t> table(65536);
    for (int32_t i = 0; i < 256; i += rowStep)
        for (int32_t j = 0; j < 256; ++j) {
            if (i == 0 || j == 0 || i == j) {
                table[size_t(i) * 256 + j] = uint8_t(i == 0 ? j : i);
                continue;
            }
            const int32_t r = (p[i].peRed * (8 - a) + p[j].peRed * a) / 8;
            const int32_t g = (p[i].peGreen * (8 - a) + p[j].peGreen * a) / 8;
            const int32_t b = (p[i].peBlue * (8 - a) + p[j].peBlue * a) / 8;
            const auto target = cellOf(r, g, b);
            int32_t best = -1, bestDistance = 0x7FFFFFFF;
            auto scan = [&](std::array<int32_t, 3> cell) {
                bool any = false;
                for (int32_t k = 255; k >= 0; --k) {
                    if (!candidate[size_t(k)] || cellOf(p[k].peRed, p[k].peGreen, p[k].peBlue) != cell)
                        continue;
                    any = true;
                    const int32_t d = (p[k].peRed - r) * (p[k].peRed - r) +
                                      (p[k].peGreen - g) * (p[k].peGreen - g) +
                                      (p[k].peBlue - b) * (p[k].peBlue - b);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = k;
                    }
                }
                return any;
            };
            if (!scan(target)) {
                for (const auto& n : kOrder) {
                    scan({target[0] + n[0], target[1] + n[1], target[2] + n[2]});
                    if (best >= 0 && bestDistance <= 1024)
                        break;
                }
            }
            table[size_t(i) * 256 + j] = uint8_t(best >= 0 ? best : i);
        }
    return table;
}

} // namespace gdsref
