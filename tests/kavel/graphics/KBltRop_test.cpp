/*
 * Checks raster operations at three levels: the program text made from a code, the blits that
 * carry it out, and the cache of compiled streams. Texts are run on the plain model and must yield
 * bits 16-23 of their code. Blits are compared byte by byte with results worked out apart from
 * them, including bytes around the rectangle that must stay as they were. The clipping and tiling
 * tests mostly use a plain source copy, so that a wrong byte points to the geometry. The cache is
 * shared by the whole process, so its tests start with KBltDestroy.
 */
#include "kavel/graphics/KBltRop.h"

#include "CodeReference.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The standard meaning of a ternary code: bit (4p + 2s + d) of bits 16-23.
uint8_t TernaryByte(uint32_t code, uint8_t p, uint8_t s, uint8_t d) {
    // For 0x8800C6 the table is 0x88, with bits 3 and 7 set. Those are the indexes where s and d
    // are both 1, whatever p is, so the result is s & d.
    const uint32_t truth = (code >> 16) & 0xFF;
    uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const uint32_t index = (((p >> bit) & 1u) << 2) | (((s >> bit) & 1u) << 1) | ((d >> bit) & 1u);
        out = uint8_t(out | (((truth >> index) & 1u) << bit));
    }
    return out;
}

// What a program text computes on the truth-table inputs, by the plain model.
uint8_t TruthOfText(const std::string& text) {
    // Bit i of 0xAA, 0xCC and 0xF0 holds d, s and p of table index i, so one run on single bytes
    // yields the whole truth table. S&D gives 0xCC & 0xAA = 0x88.
    uint8_t d = 0xAA;
    const uint8_t s = 0xCC;
    coderef::Machine m;
    // Programs find the pattern in register C.
    m.c = 0xF0F0F0F0;
    m.d = reinterpret_cast<uintptr_t>(&d);
    m.s = reinterpret_cast<uintptr_t>(&s);
    std::string byteText = text;
    // Width 1 is required here, because source and destination are single bytes and a wider access
    // would run past them.
    if (!byteText.empty() && byteText[0] == '#')
        byteText[0] = '1';
    coderef::Program(byteText).Run(m);
    return d;
}

std::string CompiledText(uint32_t code, uint32_t normalise = 0) {
    char buffer[64];
    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value.
    EXPECT_EQ(KBltCompileRop(code, buffer, sizeof(buffer), normalise), 1u);
    return buffer;
}

// The text writes C for the pattern and keeps the '#' that is replaced by a width before a run.
struct RopText {
    uint32_t code;
    const char* text;
};

// Each text can be checked by hand from left to right. For 0xB8074A: C^D is 0xF0 ^ 0xAA = 0x5A, &S
// gives 0x48, and ^C gives 0xB8.
constexpr RopText kListedCodes[] = {
    {0xCC0020, "# D=S"},       {0xF00021, "# D=C"},       {0x8800C6, "# D=S&D"},   {0xEE0086, "# D=S|D"},
    {0xB8074A, "# D=C^D&S^C"}, {0xE20746, "# D=D^C&S^D"}, {0x220326, "# D=S^1&D"}, {0x30032A, "# D=S^1&C"},
    {0xFC008A, "# D=S|C"},     {0xC000CA, "# D=S&C"},     {0xBB0226, "# D=S^1|D"}, {0xF3022A, "# D=S^1|C"},
    {0x330008, "# D=S^1"},
};

TEST(KBltCompileRop, GivesTheProgramsOfTheListedCodes) {
    for (const RopText& c : kListedCodes) {
        EXPECT_EQ(CompiledText(c.code), c.text) << std::hex << c.code;
        // Runs the listed text, not the compiled one, so a mistake in the list itself would show.
        EXPECT_EQ(TruthOfText(c.text), (c.code >> 16) & 0xFF) << c.text;
    }
}

// With the last argument set, three codes turn into the plain pattern fill, so the caller must
// supply the pattern that produces the wanted result. Without it the text does the work itself:
// D^D^1 gives all ones and D^D gives zero.
TEST(KBltCompileRop, NormalisesPatternInversionBlacknessAndWhiteness) {
    EXPECT_EQ(CompiledText(0x0F0001, 1), "# D=C");
    EXPECT_EQ(CompiledText(0xFF0062, 1), "# D=C");
    EXPECT_EQ(CompiledText(0x000042, 1), "# D=C");
    EXPECT_EQ(CompiledText(0x0F0001), "# D=C^1");
    EXPECT_EQ(CompiledText(0xFF0062), "# D=D^D^1");
    EXPECT_EQ(CompiledText(0x000042), "# D=D^D");
}

TEST(KBltCompileRop, ReportsWhetherTheTextFitted) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(KBltCompileRop(0x8800C6, buffer, 5, 0), 0u);
    // Five bytes hold "# D=" and its terminator, so a cut text still ends properly.
    EXPECT_STREQ(buffer, "# D=");
    // Eight bytes are exactly the seven characters and the terminator.
    EXPECT_EQ(KBltCompileRop(0x8800C6, buffer, 8, 0), 1u);
    EXPECT_STREQ(buffer, "# D=S&D");
    const struct {
        uint32_t code;
        char* buffer;
        uint32_t size;
    } kBad[] = {{0, buffer, 16}, {0xCC0020, nullptr, 16}, {0xCC0020, buffer, 0}};
    for (const auto& c : kBad) {
        // Cleared first, so an 87 left by an earlier call cannot pass for this one.
        KErrSetLastError(0);
        EXPECT_EQ(KBltCompileRop(c.code, c.buffer, c.size, 0), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
}

// Whatever bits 0-15 say, the text computes the truth table of bits 16-23.
TEST(KBltCompileRop, EveryTruthTableGetsAProgramThatComputesIt) {
    const std::vector<uint8_t> noise = coderef::RandomBytes(2 * 256, 77);
    for (uint32_t truth = 0; truth < 256; ++truth) {
        // Four lower halves for each table: zero, two random bytes, and the low parts of two
        // listed codes.
        for (uint32_t low : {0u, uint32_t(noise[2 * truth] | (noise[2 * truth + 1] << 8)), 0x20u, 0xC6u}) {
            const uint32_t code = (truth << 16) | low;
            // The code 0 is refused as an argument, as the test above shows, so this one
            // combination is left out.
            if (code == 0)
                continue;
            const std::string text = CompiledText(code);
            EXPECT_EQ(TruthOfText(text), truth) << std::hex << code << " " << text;
        }
    }
}

// ---------------------------------------------------------------------------
// Blits

struct Surface {
    std::vector<uint8_t> bytes;
    uint8_t* at(size_t offset) { return bytes.data() + offset; }
};

// Runs a code over a rectangle and checks every byte of both buffers against
// the standard meaning, the head and tail bytes of a row taking the pattern's
// low byte and the words between its four bytes.
void CheckRop(uint32_t code, uint32_t pattern, int32_t width, int32_t height, size_t offset, int32_t pitch,
              uint32_t seed) {
    // The two extra rows and 16 bytes cover the start offsets and the source pitch, which is one
    // byte larger, for the small heights used here.
    const size_t size = size_t(height + 2) * size_t(pitch) + 16;
    const std::vector<uint8_t> start = coderef::RandomBytes(size, seed);
    const std::vector<uint8_t> src = coderef::RandomBytes(size, seed + 1);
    // The untouched copy in start supplies the old destination values for the expected results.
    std::vector<uint8_t> dst = start;
    uint8_t* d = dst.data() + offset;
    // The source starts 3 bytes in and has a pitch one larger, so its alignment relative to the
    // destination changes from row to row.
    ASSERT_EQ(KBltRop(d, src.data() + 3, width, height, pitch, pitch + 1, pattern, code), 1u);

    uint32_t effectivePattern = pattern;
    if (code == 0x0F0001)
        effectivePattern = ~pattern;
    // Taken from the real address and not from the offset, since the split into bytes and words
    // depends on it.
    const uint32_t head =
        std::min<uint32_t>(uint32_t((0 - reinterpret_cast<uintptr_t>(d)) & 3), uint32_t(width));
    const uint32_t words = (uint32_t(width) - head) / 4;
    for (size_t i = 0; i < size; ++i) {
        const ptrdiff_t rel = ptrdiff_t(i) - ptrdiff_t(offset);
        // Positions before the rectangle need -1 explicitly: integer division rounds toward zero
        // and would put them in row 0.
        const ptrdiff_t row = rel >= 0 ? rel / pitch : -1;
        const ptrdiff_t col = rel >= 0 ? rel % pitch : -1;
        // This also covers the gap between the end of one row and the start of the next.
        if (row < 0 || row >= height || col >= width) {
            ASSERT_EQ(dst[i], start[i]) << "outside the rectangle at " << i;
            continue;
        }
        // Lane 0 is the pattern's low byte. With 3 head bytes and a width of 10, columns 0 to 2
        // use lane 0, columns 3 to 6 use lanes 0 to 3, and columns 7 to 9 use lane 0 again.
        uint32_t lane = 0;
        const bool aligned =
            code == 0xF00021 && (reinterpret_cast<uintptr_t>(d) & 3) == 0 && (width & 3) == 0;
        if (aligned)
            lane = uint32_t(col) & 3;
        else if (uint32_t(col) >= head && uint32_t(col) < head + 4 * words)
            lane = (uint32_t(col) - head) & 3;
        const uint8_t p = uint8_t(effectivePattern >> (8 * lane));
        const uint8_t s = src[3 + size_t(row) * size_t(pitch + 1) + size_t(col)];
        uint32_t meaning = code;
        // These codes are blitted as a pattern fill. For 0x0F0001 the pattern was inverted above,
        // so taking the code's own meaning would invert it twice.
        if (code == 0x0F0001 || code == 0xFF0062 || code == 0x000042)
            meaning = 0xF00021;
        uint8_t expected = TernaryByte(meaning, p, s, start[i]);
        if (code == 0xFF0062)
            expected = 0xFF;
        if (code == 0x000042)
            expected = 0x00;
        // A failure leaves only this function, so callers that want to stop early must ask for it
        // themselves.
        ASSERT_EQ(dst[i], expected) << std::hex << "code " << code << std::dec << " row " << row << " col "
                                    << col;
    }
}

// The first shape has odd bytes at the row ends, the second has rows that follow each other
// without a gap. Both patterns repeat one byte, so the lane cannot affect these results.
TEST(KBltRop, EveryTruthTableMatchesItsMeaning) {
    uint32_t seed = 1;
    for (uint32_t truth = 0; truth < 256; ++truth) {
        SCOPED_TRACE(truth);
        CheckRop(truth << 16, 0x5B5B5B5B, 37, 3, 1, 41, seed++);
        CheckRop(truth << 16, 0x0C0C0C0C, 64, 2, 0, 64, seed++);
        // Stops after the first bad table to avoid a flood of messages from the remaining ones.
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(KBltRop, ListedCodesMatchTheirMeaningOverOddShapes) {
    struct Shape {
        int32_t width, height;
        size_t offset;
        int32_t pitch;
    };
    // Widths 1 to 3 can end before an aligned address is reached, and 640, 641 and 1000 lie at and
    // beyond the width of the first cached stream.
    constexpr Shape kShapes[] = {{1, 1, 0, 3}, {2, 3, 1, 5},     {3, 2, 3, 7},     {10, 4, 1, 10},
                                 {5, 5, 2, 9}, {640, 3, 0, 640}, {641, 2, 3, 700}, {1000, 2, 1, 1001}};
    uint32_t seed = 1000;
    for (const RopText& c : kListedCodes)
        for (const Shape& s : kShapes)
            for (uint32_t pattern : {0x37373737u, 0x11223344u}) {
                // Names the code and width in a failure message, which CheckRop alone would give
                // only in part.
                SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(s.width));
                CheckRop(c.code, pattern, s.width, s.height, s.offset, s.pitch, seed++);
            }
    // These three codes replace the pattern or invert it, so they are checked apart from the list.
    for (uint32_t code : {0x0F0001u, 0xFF0062u, 0x000042u})
        for (const Shape& s : kShapes)
            CheckRop(code, 0x66666666, s.width, s.height, s.offset, s.pitch, seed++);
}

TEST(KBltRop, FillAtAnOddAddressGoesThroughThePatternProgram) {
    std::vector<uint8_t> buffer(32, 0);
    EXPECT_EQ(KBltRop(buffer.data() + 1, nullptr, 10, 1, 10, 0, 0x44332211, 0xF00021), 1u);
    // From an address one past a multiple of 4, three head bytes take 0x11, one word takes 0x11 to
    // 0x44 from the low byte up, and three tail bytes take 0x11 again.
    const uint8_t expected[12] = {0, 0x11, 0x11, 0x11, 0x11, 0x22, 0x33, 0x44, 0x11, 0x11, 0x11, 0};
    EXPECT_EQ(0, std::memcmp(buffer.data(), expected, sizeof(expected)));
    EXPECT_GE(KBltGetRopStreamWidth(0xF00021), 640u);
}

TEST(KBltRop, NormalisedBlacknessWritesZerosIntoBothRows) {
    std::vector<uint8_t> buffer(32, 0xAB);
    EXPECT_EQ(KBltRop(buffer.data() + 1, nullptr, 10, 2, 16, 0, 0x12345678, 0x000042), 1u);
    for (size_t i = 0; i < 32; ++i) {
        // The rows start at 1 and, one pitch later, at 17, each 10 bytes long. The nonzero pattern
        // passed in must not show.
        const bool inside = (i >= 1 && i < 11) || (i >= 17 && i < 27);
        EXPECT_EQ(buffer[i], inside ? 0x00 : 0xAB) << i;
    }
}

TEST(KBltRop, CopiesRowsOrOneBlock) {
    const std::vector<uint8_t> src = coderef::RandomBytes(4096, 3);
    std::vector<uint8_t> block(4096, 0), rows(4096, 0);
    // Both pitches equal the width, so the eight rows form one run of 512 bytes; the byte behind
    // it must stay zero.
    EXPECT_EQ(KBltRop(block.data(), src.data(), 64, 8, 64, 64, 0, 0xCC0020), 1u);
    EXPECT_EQ(0, std::memcmp(block.data(), src.data(), 512));
    EXPECT_EQ(block[512], 0);
    // Different pitches force a copy row by row.
    EXPECT_EQ(KBltRop(rows.data() + 1, src.data(), 13, 3, 20, 30, 0, 0xCC0020), 1u);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(0, std::memcmp(rows.data() + 1 + 20 * r, src.data() + 30 * r, 13)) << r;
    // Index 14 is the first byte behind the first row, 1 + 13.
    EXPECT_EQ(rows[14], 0);
    // Scrolling a picture up by one row in place.
    std::vector<uint8_t> picture = coderef::RandomBytes(10 * 16, 4);
    const std::vector<uint8_t> before = picture;
    // Source and destination overlap, and each row must be read before it is overwritten. Nine of
    // ten rows move, so the source ends at the last row.
    EXPECT_EQ(KBltRop(picture.data(), picture.data() + 16, 16, 9, 16, 16, 0, 0xCC0020), 1u);
    EXPECT_EQ(0, std::memcmp(picture.data(), before.data() + 16, 9 * 16));
}

TEST(KBltRop, EmptyRectanglesAreSuccessAndMissingBuffersAreRefused) {
    std::vector<uint8_t> buffer(16, 7);
    EXPECT_EQ(KBltRop(buffer.data(), buffer.data(), 0, 5, 16, 16, 0, 0x8800C6), 1u);
    EXPECT_EQ(KBltRop(buffer.data(), buffer.data(), 5, -1, 16, 16, 0, 0x8800C6), 1u);
    // Null buffers pass when the rectangle is empty, so size has to be judged before the pointers.
    EXPECT_EQ(KBltRop(nullptr, nullptr, 0, 0, 0, 0, 0, 0xCC0020), 1u);
    KErrSetLastError(0);
    EXPECT_EQ(KBltRop(nullptr, buffer.data(), 4, 1, 4, 4, 0, 0xCC0020), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    // This code combines source and destination, so a missing source is an error.
    EXPECT_EQ(KBltRop(buffer.data(), nullptr, 4, 1, 4, 4, 0, 0x8800C6), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    // The table 0x55 depends on the destination alone, so the null source is accepted here: 7
    // becomes 0xF8 in the first three bytes.
    EXPECT_EQ(KBltRop(buffer.data(), nullptr, 3, 1, 4, 4, 0, 0x550009), 1u); // not D
    EXPECT_EQ(buffer[0], uint8_t(~7));
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(buffer[i], i < 3 ? uint8_t(~7) : 7);
}

// ---------------------------------------------------------------------------
// Cache

TEST(KBltGetRopStream, CompilesAWiderStreamOnlyWhenARowNeedsIt) {
    // The table 0x66 is source XOR destination.
    const uint32_t code = 0x660046;
    KBltDestroy();
    EXPECT_EQ(KBltGetRopStreamWidth(code), 0u);
    HKCODESTREAM first = KBltGetRopStream(100, code);
    ASSERT_NE(first, nullptr);
    // A request for 100 yields a stream for 640, so that narrower rows can share it.
    EXPECT_EQ(KBltGetRopStreamWidth(code), 640u);
    // The same handle comes back, as 640 still fits the stream.
    EXPECT_EQ(KBltGetRopStream(640, code), first);
    HKCODESTREAM wide = KBltGetRopStream(1000, code);
    ASSERT_NE(wide, nullptr);
    EXPECT_NE(wide, first); // the narrow one stays alive until the module goes down
    EXPECT_EQ(KBltGetRopStreamWidth(code), 1000u);
    // After the wider stream exists, narrow requests get it as well.
    EXPECT_EQ(KBltGetRopStream(640, code), wide);
    EXPECT_EQ(KBltInitialize(), 1u);
    EXPECT_EQ(KBltInitialize(), 1u);
    // One call empties the cache although KBltInitialize was called twice, so those calls are not
    // counted against each other.
    EXPECT_EQ(KBltDestroy(), 1u);
    EXPECT_EQ(KBltGetRopStreamWidth(code), 0u);
}

TEST(KBltGetRopStream, ConcurrentBlitsShareTheCacheSafely) {
    KBltDestroy();
    // Workers count mismatches in an atomic, and the one check is made after all of them have
    // ended.
    std::atomic<int> wrong{0};
    std::vector<host::Thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            // Each thread starts at a different width and grows past 640, so streams are replaced
            // while other threads may still be running the older ones.
            for (int32_t width = 50 + t; width < 2400; width += 97) {
                // The buffers belong to one pass of one thread, so the cache is the only thing the
                // blits share.
                std::vector<uint8_t> dst(size_t(width), 0x0F), src(size_t(width), 0x3C);
                KBltRop(dst.data(), src.data(), width, 1, width, width, 0, 0x660046);
                for (uint8_t v : dst)
                    if (v != (0x0F ^ 0x3C))
                        ++wrong;
            }
        });
    }
    for (host::Thread& thread : threads)
        thread.Join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------
// Clipped and tiled

TEST(KBltRopClipped, NegativeLeftIsRaisedWithoutShorteningTheRectangle) {
    std::vector<uint8_t> dst(640 * 480, 0);
    const std::vector<uint8_t> src = coderef::RandomBytes(64 * 16, 5);
    // The rectangle is 15 wide. Its left edge moves from -5 to 0 and the width is kept, so columns
    // 0 to 14 are drawn, starting with source column 0.
    const RECT to{-5, 0, 10, 10};
    const SIZE toSize{640, 480};
    const SIZE fromSize{64, 16};
    EXPECT_EQ(KBltRopClipped(dst.data(), &to, &toSize, 640, src.data(), nullptr, &fromSize, 64, 0, 0xCC0020),
              1u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool drawn = y < 10 && x < 15;
            EXPECT_EQ(dst[size_t(y) * 640 + size_t(x)], drawn ? src[size_t(y) * 64 + size_t(x)] : 0)
                << x << "," << y;
        }
}

TEST(KBltRopClipped, DrawsOnlyWhatBothSurfacesHold) {
    // The rectangles are given as left, top, right, bottom, with right and bottom outside the
    // area.
    struct Case {
        RECT to;
        RECT from;
        int32_t left, top, width, height; // expected area, 0 x 0 for nothing
    };
    // The drawn size is the smallest of what the rectangles and surfaces allow: from 30 only 2
    // columns remain of 32, and a source starting at 35, 38 has 5 by 2 left of 40 by 40. The span
    // from INT32_MIN to INT32_MAX does not fit in an int32_t and draws nothing.
    constexpr Case kCases[] = {
        {{2, 3, 8, 6}, {1, 1, 40, 40}, 2, 3, 6, 3},       // plain
        {{10, 10, 10, 20}, {0, 0, 40, 40}, 0, 0, 0, 0},   // empty
        {{12, 5, 4, 9}, {0, 0, 40, 40}, 0, 0, 0, 0},      // inverted
        {{30, 30, 60, 60}, {0, 0, 40, 40}, 30, 30, 2, 2}, // past the right and bottom
        {{32, 0, 50, 10}, {0, 0, 40, 40}, 0, 0, 0, 0},    // right of the surface
        {{0, 40, 10, 50}, {0, 0, 40, 40}, 0, 0, 0, 0},    // below the surface
        {{-20, 0, -10, 10}, {0, 0, 40, 40}, 0, 0, 0, 0},  // left of the surface
        {{0, -30, 8, -1}, {0, 0, 40, 40}, 0, 0, 0, 0},    // above the surface
        {{0, 0, 20, 20}, {35, 38, 60, 60}, 0, 0, 5, 2},   // the source runs out
        {{0, 0, 20, 20}, {-9, -9, -1, -1}, 0, 0, 0, 0},   // source before its surface
        {{INT32_MIN, 0, INT32_MAX, 4}, {0, 0, 40, 40}, 0, 0, 0, 0},
        {{0, 0, INT32_MAX, 4}, {0, 0, INT32_MAX, INT32_MAX}, 0, 0, 32, 4},
    };
    const std::vector<uint8_t> src = coderef::RandomBytes(40 * 40, 6);
    const SIZE toSize{32, 32};
    const SIZE fromSize{40, 40};
    for (const Case& c : kCases) {
        std::vector<uint8_t> dst(32 * 32, 0);
        EXPECT_EQ(
            KBltRopClipped(dst.data(), &c.to, &toSize, 32, src.data(), &c.from, &fromSize, 40, 0, 0xCC0020),
            1u);
        // A negative source origin is raised to 0, like the destination's.
        const int32_t fx = std::max(c.from.left, 0), fy = std::max(c.from.top, 0);
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x) {
                // An expected size of 0 by 0 makes this false everywhere, so the whole surface
                // must stay zero.
                const bool drawn = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
                const uint8_t expected =
                    drawn ? src[size_t(fy + y - c.top) * 40 + size_t(fx + x - c.left)] : 0;
                ASSERT_EQ(dst[size_t(y) * 32 + size_t(x)], expected)
                    << c.to.left << "," << c.to.top << " at " << x << "," << y;
            }
    }
}

// With neither a rectangle nor a surface size there is no extent to draw, so the call fails with
// 87. The destination size alone is enough, and a pattern fill needs no source.
TEST(KBltRopClipped, RefusesABlitThatNothingBounds) {
    std::vector<uint8_t> dst(64, 0);
    KErrSetLastError(0);
    EXPECT_EQ(KBltRopClipped(dst.data(), nullptr, nullptr, 8, nullptr, nullptr, nullptr, 0, 0, 0xF00021), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    const SIZE size{8, 8};
    EXPECT_EQ(
        KBltRopClipped(dst.data(), nullptr, &size, 8, nullptr, nullptr, nullptr, 0, 0x09090909, 0xF00021),
        1u);
    for (uint8_t v : dst)
        EXPECT_EQ(v, 9);
}

TEST(KBltRopTiled, RepeatsTheTileFromItsOffset) {
    // An 8 x 8 tile at (4, 2) of a 16-wide source.
    std::vector<uint8_t> src(16 * 12);
    // The 192 bytes all differ, so a wrong byte tells exactly which source position was read.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i);
    const RECT tile{4, 2, 12, 10};
    // The offsets say which tile column and row land on the rectangle's top left corner.
    struct Case {
        RECT to;
        int32_t offsetX, offsetY;
    };
    // In the first row an offset of 3 leaves 8 - 3 = 5 columns of the first tile, then come 8
    // whole ones and the last 7 of the 20.
    constexpr Case kCases[] = {
        {{0, 0, 20, 8}, 3, 0},                              // blocks of 5, 8 and 7 columns
        {{2, 1, 27, 19}, -3, 5},  {{0, 0, 9, 9}, -20, -13}, // offsets beyond a tile either way
        {{1, 1, 30, 4}, 17, 100}, {{-6, -3, 12, 10}, 2, 1}, // partly before the buffer: clipped
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> dst(40 * 24, 0xEE);
        EXPECT_EQ(
            KBltRopTiled(dst.data(), &c.to, 40, src.data(), &tile, 16, c.offsetX, c.offsetY, 0, 0xCC0020),
            1u);
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const bool inside = x >= std::max(c.to.left, 0) && x < c.to.right &&
                                    y >= std::max(c.to.top, 0) && y < c.to.bottom;
                uint8_t expected = 0xEE;
                if (inside) {
                    // The remainder of a negative number is negative in C++, so 8 is added and the
                    // remainder taken again: -3 becomes 5. Counting starts at the unclipped left
                    // edge, so with left -6 and offset 2 the column x = 0 shows tile column 0.
                    const int32_t tx = (((x - c.to.left + c.offsetX) % 8) + 8) % 8;
                    const int32_t ty = (((y - c.to.top + c.offsetY) % 8) + 8) % 8;
                    expected = src[size_t(2 + ty) * 16 + size_t(4 + tx)];
                }
                ASSERT_EQ(dst[size_t(y) * 40 + size_t(x)], expected)
                    << c.to.left << "," << c.to.top << " at " << x << "," << y;
            }
    }
}

TEST(KBltRopTiled, EmptyDestinationsDrawNothingAndEmptyTilesAreRefused) {
    std::vector<uint8_t> dst(64, 0xEE);
    const std::vector<uint8_t> src(64, 1);
    const RECT tile{0, 0, 4, 4};
    const RECT empty{0, 5, 8, 5};
    const RECT inverted{8, 0, 2, 4};
    const RECT before{-9, -9, -1, -1};
    // A rectangle with no area, a reversed one and one wholly before the buffer count as success
    // and leave every byte alone.
    for (const RECT& to : {empty, inverted, before})
        EXPECT_EQ(KBltRopTiled(dst.data(), &to, 8, src.data(), &tile, 8, 0, 0, 0, 0xCC0020), 1u);
    for (uint8_t v : dst)
        EXPECT_EQ(v, 0xEE);
    const RECT to{0, 0, 8, 8};
    // A tile without width or height, or a reversed one, cannot be repeated, so the call fails
    // with 87 even though the destination is valid.
    for (const RECT& badTile : {RECT{0, 0, 0, 4}, RECT{0, 0, 4, 0}, RECT{4, 4, 0, 0}}) {
        KErrSetLastError(0);
        EXPECT_EQ(KBltRopTiled(dst.data(), &to, 8, src.data(), &badTile, 8, 0, 0, 0, 0xCC0020), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
    // A pattern tiled without a source.
    EXPECT_EQ(KBltRopTiled(dst.data(), &to, 8, nullptr, &tile, 8, 1, 1, 0x05050505, 0xF00021), 1u);
    // The pattern has four equal bytes, so the blocks that the offsets cut the rectangle into
    // leave no visible seams.
    for (uint8_t v : dst)
        EXPECT_EQ(v, 5);
}

} // namespace
