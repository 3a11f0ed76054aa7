/*
 * Checks the run-length records that describe which pixels of a picture are opaque. A row is a
 * list of byte pairs, an opaque count and then a transparent count, closed by (0, 0); the opaque
 * pixels themselves sit in front of the runs in the same buffer. RowPairs reads the runs directly
 * where the exact encoding matters, while OpaqueMap asks KTransIsPixelOpaque so that random masks
 * can be compared with a plain pixel loop. The dirty-cell tests first set the grid geometry, which
 * later calls depend on. Records are released with KTransDelete by the test that made them.
 */
#include "kavel/core/KErr.h"
#include "kavel/graphics/KTrans.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// The pairs of one row of a record, (0, 0) included.
Pairs RowPairs(const TRANS* record, uint32_t row) {
    const uint8_t* p = record->buffer + record->runOffset;
    for (uint32_t r = 0; r < row; ++r) {
        // Both bytes must be zero to end a row. A pair such as (0, 252) starts with zero and is
        // still a real run.
        while (p[0] || p[1])
            p += 2;
        p += 2;
    }
    Pairs pairs;
    for (;; p += 2) {
        pairs.emplace_back(p[0], p[1]);
        if (!p[0] && !p[1])
            return pairs;
    }
}

// Opaque-ness of every pixel of a record, through KTransIsPixelOpaque.
std::vector<uint8_t> OpaqueMap(const TRANS* record) {
    std::vector<uint8_t> map;
    for (uint32_t y = 0; y < record->height; ++y)
        for (uint32_t x = 0; x < record->width; ++x)
            map.push_back(uint8_t(KTransIsPixelOpaque(record, int32_t(x), int32_t(y))));
    return map;
}

// Pixels of value 0 become transparent and other values opaque. The caller owns the record and
// must delete it.
HKTRANS MakeMask(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
    HKTRANS out = nullptr;
    EXPECT_EQ(KTransCreateMask(pixels.data(), width, height, 8, nullptr, 0, &out), 1u);
    return out;
}

} // namespace

TEST(KTransCreate, RunsPixelsAndBounds) {
    const std::vector<uint8_t> row = {0, 0, 5, 5, 0, 7, 0, 0};
    HKTRANS record = nullptr;
    ASSERT_EQ(KTransCreate(row.data(), 8, 1, 8, nullptr, 0, &record), 1u);
    // Two transparent pixels open the row, so the first pair has an opaque count of 0. Then come
    // two opaque and one transparent, and last one opaque and two transparent.
    EXPECT_EQ(RowPairs(record, 0), (Pairs{{0, 2}, {2, 1}, {1, 2}, {0, 0}}));
    // Only the opaque pixels 5, 5 and 7 are stored. They take three bytes, yet the runs begin at
    // offset 4.
    EXPECT_EQ(record->runOffset, 4u);
    EXPECT_EQ(record->buffer[0], 5);
    EXPECT_EQ(record->buffer[2], 7);
    // The bounds enclose the opaque pixels only: the first is at x 2 and the last at x 5, so right
    // is 6.
    EXPECT_EQ((std::vector<int32_t>{record->left, record->top, record->right, record->bottom}),
              (std::vector<int32_t>{2, 0, 6, 1}));
    KTransDelete(record);

    // Now value 5 is the transparent one and the zeros are opaque. The row reads two opaque, two
    // transparent, four opaque.
    ASSERT_EQ(KTransCreate(row.data(), 8, 1, 8, nullptr, 0x1000005, &record), 1u);
    EXPECT_EQ(RowPairs(record, 0), (Pairs{{2, 2}, {4, 0}, {0, 0}}));
    KTransDelete(record);
}

TEST(KTransCreate, LongRunsSplitAt252AndFullRunsAddNoEmptyPair) {
    struct Case {
        uint32_t width;
        uint8_t value;
        Pairs expected;
    };
    // A run longer than 252 continues in a further pair, so 300 becomes 252 and 48. At exactly 252
    // one pair is enough, and no pair of zeros may follow it, as that would read as the end of an
    // extra row.
    const Case kCases[] = {
        {300, 9, {{252, 0}, {48, 0}, {0, 0}}},
        {300, 0, {{0, 252}, {0, 48}, {0, 0}}},
        {252, 9, {{252, 0}, {0, 0}}},
        {252, 0, {{0, 252}, {0, 0}}},
        {0, 0, {{0, 0}}},
    };
    for (const Case& c : kCases) {
        // The pitch is one more than the width, so that a width of 0 can be tested without a pitch
        // of 0. The second row starts at width + 1 and ends at 2 * width + 1, which is the size of
        // the buffer.
        std::vector<uint8_t> pixels(size_t(c.width) * 2 + 1, c.value);
        HKTRANS record = nullptr;
        const RECT area = {0, 0, int32_t(c.width), 2};
        ASSERT_EQ(KTransCreate(pixels.data(), c.width + 1, 2, 8, &area, 0, &record), 1u);
        EXPECT_EQ(RowPairs(record, 0), c.expected) << c.width;
        EXPECT_EQ(RowPairs(record, 1), c.expected) << c.width << " second row";
        if (c.value == 0) {
            EXPECT_EQ(record->right, 0);
        }
        KTransDelete(record);
    }
}

TEST(KTransCreate, MissingArgumentsAreInvalidParameters) {
    const std::vector<uint8_t> pixels(16, 1);
    struct Case {
        const char* what;
        const uint8_t* pixels;
        uint32_t pitch, height;
    };
    const Case kCases[] = {
        {"no pixels", nullptr, 4, 4}, {"pitch 0", pixels.data(), 0, 4}, {"height 0", pixels.data(), 4, 0}};
    for (const Case& c : kCases) {
        // Starts as a non-null value that is never followed, so the null check below proves that a
        // failed call resets the output.
        HKTRANS record = reinterpret_cast<HKTRANS>(1);
        KErrSetLastError(0);
        EXPECT_EQ(KTransCreate(c.pixels, c.pitch, c.height, 8, nullptr, 0, &record), 0u) << c.what;
        EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(record, nullptr) << c.what;
    }
}

TEST(KTransCreate, RefusesBadDepthAndAreasOutsideThePicture) {
    const std::vector<uint8_t> pixels(16, 1);
    HKTRANS record = reinterpret_cast<HKTRANS>(1);
    EXPECT_EQ(KTransCreate(pixels.data(), 4, 4, 24, nullptr, 0, &record), 0u);
    EXPECT_EQ(record, nullptr);
    // The picture is 4 by 4. In order: right edge too far, bottom too far, left below zero, left
    // beyond right, top beyond bottom.
    const RECT kBad[] = {{0, 0, 5, 4}, {0, 0, 4, 5}, {-1, 0, 2, 2}, {3, 0, 2, 2}, {0, 3, 2, 1}};
    for (const RECT& area : kBad)
        EXPECT_EQ(KTransCreate(pixels.data(), 4, 4, 8, &area, 0, &record), 0u)
            << area.left << "," << area.right;
}

TEST(KTransBlit, DrawsOpaquePixelsAndCopiesThroughMask) {
    std::mt19937 rng(3);
    // The width is odd and smaller than the screen pitch used below, so mixing up the two would
    // shift the rows and fail the comparison.
    const uint32_t w = 37, h = 9;
    std::vector<uint8_t> sprite(w * h);
    for (uint8_t& p : sprite)
        p = uint8_t(rng() % 3 == 0 ? 0 : rng());
    HKTRANS record = nullptr;
    ASSERT_EQ(KTransCreate(sprite.data(), w, h, 8, nullptr, 0, &record), 1u);
    const uint32_t pitch = 64;
    // The background value fills the whole screen, so a stray write beside the sprite shows up as
    // well as a missing pixel.
    std::vector<uint8_t> screen(pitch * 20, 0xAA), expected = screen;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (sprite[y * w + x])
                expected[(y + 3) * pitch + x + 5] = sprite[y * w + x];
    KTransBlt(screen.data(), 5, 3, pitch, record);
    EXPECT_EQ(screen, expected);

    // Here the record only decides where to copy; the colours come from source. Pixels that are
    // transparent in the record keep the value 1 in dest.
    std::vector<uint8_t> source(w * h);
    for (uint8_t& p : source)
        p = uint8_t(rng());
    std::vector<uint8_t> dest(w * h, 1), want = dest;
    for (uint32_t i = 0; i < w * h; ++i)
        if (sprite[i])
            want[i] = source[i];
    KTransBltUsingMask(dest.data(), source.data(), w, 0, record);
    EXPECT_EQ(dest, want);

    // Positions outside the record count as not opaque on either side: the first column past the
    // right edge, then the one before the left.
    EXPECT_EQ(KTransIsPixelOpaque(record, int32_t(w), 0), 0u);
    EXPECT_EQ(KTransIsPixelOpaque(record, -1, 0), 0u);
    for (uint32_t i = 0; i < w * h; ++i)
        EXPECT_EQ(KTransIsPixelOpaque(record, int32_t(i % w), int32_t(i / w)), sprite[i] ? 1u : 0u);
    KTransDelete(record);
}

TEST(KTransLifetime, DuplicateAndDeleteKeepTheLastBlockAsSpare) {
    const std::vector<uint8_t> pixels = {1, 0, 2, 0};
    HKTRANS a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(KTransCreate(pixels.data(), 4, 1, 8, nullptr, 0, &a), 1u);
    ASSERT_EQ(KTransDuplicate(a, &b), 1u);
    EXPECT_NE(a->buffer, b->buffer);
    EXPECT_EQ(OpaqueMap(a), OpaqueMap(b));
    // Read before the deletes, because b must not be used once its record is gone. The capacity
    // expected further down is based on it.
    const uint32_t secondCapacity = b->capacity;
    EXPECT_EQ(KTransDelete(a), 1u);
    EXPECT_EQ(KTransDelete(b), 1u);
    EXPECT_EQ(KTransDelete(b), 0u); // no longer live
    // A mask built from masks starts with the spare block, the second one,
    // grown in a step of 4096 bytes to hold a row.
    const std::vector<uint8_t> row(8, 1);
    HKTRANS mask = MakeMask(row, 8, 1);
    ASSERT_EQ(KTransCombine(mask, mask, 0, 0, KTRANS_OR, &c), 1u);
    EXPECT_EQ(c->capacity, secondCapacity + 4096);
    KTransDelete(c);
    KTransDelete(mask);
}

TEST(KTransMasks, InvertSwapsRuns) {
    // As runs this is (2, 3) and (4, 0). Inverted, the row begins with two transparent pixels, so
    // it needs a first pair with an opaque count of 0.
    std::vector<uint8_t> row = {1, 1, 0, 0, 0, 1, 1, 1, 1};
    HKTRANS mask = MakeMask(row, 9, 1), inverted = nullptr;
    ASSERT_EQ(KTransInvert(mask, &inverted), 1u);
    EXPECT_EQ(RowPairs(inverted, 0), (Pairs{{0, 2}, {3, 4}, {0, 0}}));
    KTransDelete(inverted);
    KTransDelete(mask);

    row.assign(10, 0);
    mask = MakeMask(row, 10, 1);
    ASSERT_EQ(KTransInvert(mask, &inverted), 1u);
    EXPECT_EQ(RowPairs(inverted, 0), (Pairs{{10, 0}, {0, 0}}));
    KTransDelete(inverted);
    KTransDelete(mask);
}

// Every mode and offset against a per-pixel reference.
TEST(KTransMasks, CombineMatchesAPixelReference) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        // Widths go up to 300, past the limit of 252 for one run, so rows with split runs take
        // part too.
        const uint32_t aw = 1 + rng() % 300, ah = 1 + rng() % 4, bw = 1 + rng() % 300, bh = 1 + rng() % 4;
        std::vector<uint8_t> a(aw * ah), b(bw * bh);
        // A density of 1 makes the first mask fully transparent, since a remainder by 1 is 0.
        // Higher values make it mostly opaque.
        const uint32_t density = 1 + rng() % 4;
        for (uint8_t& p : a)
            p = uint8_t(rng() % density != 0);
        for (uint8_t& p : b)
            p = uint8_t(rng() % 3 != 0);
        // The offsets run from -200 to 199 and from -4 to 3, so the second mask may overlap the
        // first partly or miss it altogether.
        const int32_t dx = int32_t(rng() % 400) - 200, dy = int32_t(rng() % 8) - 4;
        const uint32_t mode = rng() % 4;
        HKTRANS ma = MakeMask(a, aw, ah), mb = MakeMask(b, bw, bh), out = nullptr;
        ASSERT_EQ(KTransCombine(ma, mb, dx, dy, mode, &out), 1u);
        std::vector<uint8_t> want;
        for (uint32_t y = 0; y < ah; ++y)
            for (uint32_t x = 0; x < aw; ++x) {
                // The result has the size of the first mask, and the second is shifted by (dx,
                // dy). With dx 10, pixel x 12 looks at column 2 of the second mask.
                const int32_t bx = int32_t(x) - dx, by = int32_t(y) - dy;
                const bool rowInB = by >= 0 && by < int32_t(bh);
                const bool inB = rowInB && bx >= 0 && bx < int32_t(bw) && b[size_t(by) * bw + size_t(bx)];
                const bool inA = a[y * aw + x];
                bool r = false;
                switch (mode) {
                    case KTRANS_OR:
                        r = inA || inB;
                        break;
                    case KTRANS_AND:
                        r = inA && inB;
                        break;
                    case KTRANS_OR_NOT:
                        // Rows and columns outside the second mask are treated differently. A row
                        // it does not reach comes out transparent, even where the first mask is
                        // opaque; in a row it does reach, columns beyond its sides count as not
                        // set and come out opaque.
                        r = rowInB ? (inA || !inB) : false;
                        break;
                    default:
                        r = inA && !inB;
                        break;
                }
                want.push_back(uint8_t(r));
            }
        EXPECT_EQ(OpaqueMap(out), want) << "round " << round << " mode " << mode << " dx " << dx;
        KTransDelete(out);
        KTransDelete(mb);
        KTransDelete(ma);
    }
}

TEST(KTransDirtyCells, GridGeometry) {
    // A cell width of 12, which is not a power of two, is refused; 16 is accepted.
    EXPECT_EQ(KTransSetDirtyGrid(640, 480, 12, 16), 0u);
    EXPECT_EQ(KTransSetDirtyGrid(640, 480, 16, 16), 1u);
}

TEST(KTransDirtyCells, MarkCoversPartlyCoveredCells) {
    ASSERT_EQ(KTransSetDirtyGrid(640, 480, 16, 16), 1u);
    std::vector<uint8_t> pixels(20 * 20, 1);
    HKTRANS record = nullptr;
    ASSERT_EQ(KTransCreate(pixels.data(), 20, 20, 8, nullptr, 0, &record), 1u);
    // A screen of 640 by 480 in cells of 16 by 16 makes 40 columns and 30 rows, one byte per cell.
    std::vector<uint8_t> grid(40 * 30, 0);
    // Bounds 0..20 at x 10: pixels 10..29 touch cell columns 0 and 1; rows likewise.
    ASSERT_EQ(KTransMarkDirtyCells(grid.data(), 2, 10, 10, record, 0), 1u);
    for (uint32_t row = 0; row < 30; ++row)
        for (uint32_t column = 0; column < 40; ++column)
            EXPECT_EQ(grid[row * 40 + column], (row < 2 && column < 2) ? 2 : 0) << row << "," << column;
    // Near the edge of the screen nothing outside the grid is touched.
    ASSERT_EQ(KTransMarkDirtyCells(grid.data(), 1, 630, 470, record, 0), 1u);
    EXPECT_EQ(grid[29 * 40 + 39], 1);
    EXPECT_EQ(KTransMarkDirtyCells(grid.data(), 1, 0, 0, record, 1), 0u);
    EXPECT_EQ(KTransMarkDirtyCells(grid.data(), 0, 0, 0, record, 0), 0u);
    KTransDelete(record);
}

TEST(KTransDirtyCells, IntersectKeepsMarkedCellsOnly) {
    ASSERT_EQ(KTransSetDirtyGrid(640, 480, 16, 16), 1u);
    const std::vector<uint8_t> screen(640 * 480, 1);
    HKTRANS mask = MakeMask(screen, 640, 480), out = nullptr;
    std::vector<uint8_t> grid(40 * 30, 0);
    // Column 2 of row 1 covers pixels 32 to 47 across and 16 to 31 down. That is why rows 16 and
    // 31 are marked below, and rows 15 and 32 are not.
    grid[1 * 40 + 2] = 1;
    ASSERT_EQ(KTransIntersectDirtyCells(mask, grid.data(), 3, &out), 1u);
    for (uint32_t row : {0u, 15u, 16u, 31u, 32u, 479u}) {
        const bool marked = row >= 16 && row < 32;
        // The counts add up to 640. The transparent stretch after the cell is 592 pixels long and
        // splits at x 252 and 504, the same places as in a plain row, which makes its first part
        // 204.
        const Pairs markedRow = {{0, 32}, {16, 204}, {0, 252}, {0, 136}, {0, 0}};
        const Pairs plainRow = {{0, 252}, {0, 252}, {0, 136}, {0, 0}};
        EXPECT_EQ(RowPairs(out, row), marked ? markedRow : plainRow) << row;
    }
    KTransDelete(out);
    KTransDelete(mask);
}

TEST(KTransDirtyCells, IntersectMatchesAPixelReference) {
    // This gives 8 columns and 12 rows of cells. Cells are wider than they are high, so swapping
    // the two sizes would not go unnoticed.
    ASSERT_EQ(KTransSetDirtyGrid(64, 48, 8, 4), 1u);
    std::mt19937 rng(5);
    std::vector<uint8_t> pixels(64 * 48), grid(8 * 12);
    for (uint8_t& p : pixels)
        p = uint8_t(rng() % 5 != 0);
    // Cells get values 0 to 3 while the test asks for bit 1. Values 1 and 3 must keep their
    // pixels, and 2 must clear them although it is not zero.
    for (uint8_t& c : grid)
        c = uint8_t(rng() % 4);
    HKTRANS mask = MakeMask(pixels, 64, 48), out = nullptr;
    ASSERT_EQ(KTransIntersectDirtyCells(mask, grid.data(), 1, &out), 1u);
    std::vector<uint8_t> want;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            want.push_back(uint8_t(pixels[y * 64 + x] && (grid[(y / 4) * 8 + x / 8] & 1)));
    EXPECT_EQ(OpaqueMap(out), want);
    KTransDelete(out);
    KTransDelete(mask);
}
