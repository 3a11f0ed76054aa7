/*
 * Tests sprite frame files from the writer, through the load check and frame lookup, to the pixels
 * drawn. Files are built in memory with tools::WriteGrp, reached through a FrameRef and drawn into
 * a bitmap, which is compared with hand-worked values, a per-pixel model, or the same frame drawn
 * from its codes. The blitters take their target and lookup tables from globals, so DrawTarget
 * must be set before a draw, and the fixture refills the tables because some tests overwrite them.
 * The later tests cover the decoded form of a frame, which must give the same pixels as the codes.
 */
#include "kavel/core/KMem.h"
#include "shell/gds/grp.h"
#include "shell/gds/vidblit.h"
#include "tests/shell/gds/GdsReference.h"
#include "tools/GrpWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using gdsref::Picture;

// Encodes the frames in memory. ASSERT_TRUE cannot be used in a function that returns a value, so
// a refused write is recorded as a failure and the test goes on with whatever is in out. The area
// size goes into the file header, where GrpGetFrame reads it back as w and h.
std::vector<uint8_t> WriteFrames(const std::vector<tools::GrpFrameSource>& frames, tools::GrpFormat format,
                                 uint16_t areaWidth = 64, uint16_t areaHeight = 64) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(tools::WriteGrp(areaWidth, areaHeight, frames, format, out, error)) << error;
    return out;
}

// The pixels are expected row by row, width * height of them, with 0 for a hole. The size is not
// checked here.
tools::GrpFrameSource Frame(uint32_t width, uint32_t height, std::vector<uint8_t> pixels) {
    tools::GrpFrameSource f;
    f.width = width;
    f.height = height;
    f.pixels = std::move(pixels);
    return f;
}

// A target picture with a pattern, as the screen bitmap the blitters draw into.
struct Target {
    Picture picture;
    // Points into picture.pixels, so that vector must not be resized after construction, and a
    // copied Target would still draw into the original's pixels.
    _GDSBITMAP bitmap{};
    Target(int32_t width, int32_t height, uint32_t seed) {
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(size_t(width) * height);
        // The same seed gives the same pattern, so two targets built alike start equal and any
        // later difference comes from the drawing.
        std::mt19937 random(seed);
        for (uint8_t& p : picture.pixels)
            p = uint8_t(random());
        bitmap = {uint16_t(width), uint16_t(height), picture.pixels.data()};
    }
};

class GrpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetColourRemapTable();
        for (uint32_t i = 0; i < 256; ++i) {
            // Levels run from 0 to 8: colour 5 has level 5 and colour 9 has level 0. The threshold
            // tests rely on 8 being the highest level.
            LuminanceLevels[i] = uint8_t(i % 9);
            ShadowRemapTable[i] = uint8_t(i / 2);
        }
    }
    // DrawTarget points at a bitmap local to the test body, which is gone by now. Clearing it
    // keeps the stale pointer from reaching the next test.
    void TearDown() override { DrawTarget = nullptr; }
};

// --- The file check at load -------------------------------------------------

TEST_F(GrpTest, WrittenFilesPassTheCheckInBothForms) {
    std::mt19937 random(7);
    std::vector<tools::GrpFrameSource> frames;
    for (uint32_t n = 0; n < 5; ++n)
        frames.push_back(Frame(1 + n * 13, 2 + n * 7, gdsref::RandomSprite(random, 1 + n * 13, 2 + n * 7)));
    const std::vector<uint8_t> rle = WriteFrames(frames, tools::GrpFormat::RunLength);
    const std::vector<uint8_t> plain = WriteFrames(frames, tools::GrpFormat::Plain);
    // The caller names the form, since the data behind the frame table differs: row offsets and
    // codes in one, bare pixels in the other.
    EXPECT_TRUE(GrpCheck(rle.data(), uint32_t(rle.size()), GrpKind::RunLength));
    EXPECT_TRUE(GrpCheck(plain.data(), uint32_t(plain.size()), GrpKind::Plain));
}

TEST_F(GrpTest, DamagedFilesAreRefusedAtLoad) {
    std::vector<uint8_t> good =
        WriteFrames({Frame(8, 2, std::vector<uint8_t>(16, 5))}, tools::GrpFormat::RunLength);
    // The 6-byte header and one 8-byte frame entry come first, so the frame's data, which opens
    // with its row table, starts at byte 14.
    const uint32_t dataAt = 6 + 8;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        GrpKind kind;
    };
    // Each case spoils a fresh copy of a file with one 8x2 frame. Byte 3 of the frame entry is the
    // height and bytes 4 to 7 hold the data offset, 14 here, low byte first. A count of 9 would
    // need 6 + 9 * 8 = 78 bytes. Row offsets are 16 bits and count from the frame's data, so
    // offset 1 falls inside the 4-byte row table. The code 0x3F asks for a run of 63 with one byte
    // left in the file.
    const Case cases[] = {
        {"shorter than a header", [](std::vector<uint8_t>& f) { f.resize(5); }, GrpKind::RunLength},
        {"table past the end", [](std::vector<uint8_t>& f) { f[0] = 9; }, GrpKind::RunLength},
        {"frame offset past the end", [](std::vector<uint8_t>& f) { f[6 + 4] = 0xF0; }, GrpKind::RunLength},
        {"offset past the end behind the wide bit",
         [](std::vector<uint8_t>& f) {
             // The offset becomes 0x8001000E. Bit 31 is the wide bit, and the other bits give
             // 0x1000E, or 65,550, so the check has to drop the bit and still refuse what is left.
             f[6 + 6] = 0x01;
             f[6 + 7] = 0x80;
         },
         GrpKind::RunLength},
        {"row offset outside the file", [&](std::vector<uint8_t>& f) { f[dataAt + 2] = 0xFF; },
         GrpKind::RunLength},
        {"row offset into its own table", [&](std::vector<uint8_t>& f) { f[dataAt] = 1; },
         GrpKind::RunLength},
        {"run longer than the file", [](std::vector<uint8_t>& f) { f[f.size() - 2] = 0x3F; },
         GrpKind::RunLength},
        {"row that ends early", [](std::vector<uint8_t>& f) { f.pop_back(); }, GrpKind::RunLength},
        {"plain pixels past the end", [](std::vector<uint8_t>& f) { f[6 + 3] = 200; }, GrpKind::Plain},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file);
        // The size is taken after the damage, because some cases shorten the file.
        EXPECT_FALSE(GrpCheck(file.data(), uint32_t(file.size()), c.kind)) << c.what;
    }
}

TEST_F(GrpTest, GetFrameMasksTheCountAndTheWideBit) {
    const std::vector<uint8_t> pixels(300 * 2, 7);
    std::vector<uint8_t> file =
        WriteFrames({Frame(4, 1, {1, 2, 3, 4}), Frame(300, 2, pixels)}, tools::GrpFormat::Plain, 320, 10);
    _GDSBITMAP b{};
    int16_t x = -1, y = -1, w = 0, h = 0;
    // A number equal to the count gives frame 0.
    GrpGetFrame(2, &b, file.data(), &x, &y, &w, &h);
    EXPECT_EQ(b.width, 4);
    EXPECT_EQ(b.bits[3], 4);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 10);
    // Bit 31 of the offset: 256 wider than the width byte, data at the low 31 bits.
    GrpGetFrame(1, &b, file.data(), &x, &y, &w, &h);
    // 300 is stored as a width byte of 44, and the wide bit adds 256.
    EXPECT_EQ(b.width, 300);
    // Before frame 1's data come 6 bytes of header, 16 of the two table entries and the 4 pixels
    // of frame 0. The bits point into the file itself, so they are valid only as long as its
    // buffer is.
    EXPECT_EQ(b.bits, file.data() + 6 + 16 + 4);
    // A count with bit 15 set counts as its low 15 bits.
    file[1] |= 0x80;
    ASSERT_TRUE(GrpCheck(file.data(), uint32_t(file.size()), GrpKind::Plain));
    // 5 is past the count of 2 and gives frame 0. A remainder, 5 % 2 = 1, would have given the
    // 300-wide frame instead.
    GrpGetFrame(5, &b, file.data(), &x, &y, &w, &h);
    EXPECT_EQ(b.width, 4);
    // No frames: nothing is handed out.
    file[0] = 0;
    // The count word is now 0x8000, whose low 15 bits are 0.
    file[1] = 0x80;
    EXPECT_EQ(GrpGetFrame(0, &b, file.data(), &x, &y, &w, &h), nullptr);
    EXPECT_EQ(b.bits, nullptr);
    EXPECT_EQ(GrpFrameRef(file.data(), 0).data, nullptr);
}

// A row table entry has 16 bits, so no row can start further than 65,535 bytes into the frame's
// data. Alternating colours 1 and 2 leave no run of one colour to shorten, and the literals alone
// come to 511 * 255 = 130,305 bytes. The width of 511 is the largest that a width byte and the
// wide bit can hold, 255 + 256.
TEST_F(GrpTest, WriterRefusesRowsTheRowTableCannotReach) {
    // Rows of incompressible literals: 255 rows of 511 pixels pass 65,535 bytes.
    std::vector<uint8_t> pixels(511 * 255);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(1 + (i % 2));
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(
        tools::WriteGrp(511, 255, {Frame(511, 255, pixels)}, tools::GrpFormat::RunLength, out, error));
    // The message has to name the row table, so that a refusal for some other reason does not
    // pass.
    EXPECT_NE(error.find("row table"), std::string::npos);
}

// --- The blitters -----------------------------------------------------------

enum class Mode { Remap, Buffer, Threshold, WarpTable, Warp, Tinted, Blended, Shadow };

struct Blitter {
    const char* name;
    Mode mode;
    bool mirrored;
};

// Both directions of each mode. A new mode needs its two entries here and a case in both
// RunBlitter and ModelOf; without one, RunBlitter draws nothing and ModelOf returns an empty
// function.
constexpr Blitter kBlitters[] = {
    {"remap", Mode::Remap, false},
    {"remap mirrored", Mode::Remap, true},
    {"buffer", Mode::Buffer, false},
    {"buffer mirrored", Mode::Buffer, true},
    {"threshold", Mode::Threshold, false},
    {"threshold mirrored", Mode::Threshold, true},
    {"warp table", Mode::WarpTable, false},
    {"warp table mirrored", Mode::WarpTable, true},
    {"warp", Mode::Warp, false},
    {"warp mirrored", Mode::Warp, true},
    {"tinted", Mode::Tinted, false},
    {"tinted mirrored", Mode::Tinted, true},
    {"blended", Mode::Blended, false},
    {"blended mirrored", Mode::Blended, true},
    {"shadow", Mode::Shadow, false},
    {"shadow mirrored", Mode::Shadow, true},
};

struct Tables {
    std::vector<uint8_t> tint = std::vector<uint8_t>(256);
    // Indexed by sprite colour * 256 + target colour, so 65,536 bytes cover each pair.
    std::vector<uint8_t> blend = std::vector<uint8_t>(65536);
    // Read as rows of clip.width bytes without gaps. The largest clip in the random test is 300 x
    // 60 = 18,000 bytes, well within these 131,072.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(512 * 256);
    int8_t threshold = 3;
    explicit Tables(uint32_t seed) {
        std::mt19937 random(seed);
        for (uint8_t& v : tint)
            v = uint8_t(random());
        for (uint8_t& v : blend)
            v = uint8_t(random());
        for (uint8_t& v : buffer)
            v = uint8_t(random());
    }
};

// x and y place the top left corner of the clip window in the target, not that of the whole frame.
void RunBlitter(const Blitter& b, int32_t x, int32_t y, const FrameRef& f, const FrameClip& c,
                const Tables& t) {
    switch (b.mode) {
        case Mode::Remap:
            return b.mirrored ? DrawRleFrameFlipped(x, y, f, c) : DrawRleFrame(x, y, f, c);
        case Mode::Buffer:
            return b.mirrored ? DrawRleFrameFromBufferFlipped(x, y, f, c, t.buffer.data())
                              : DrawRleFrameFromBuffer(x, y, f, c, t.buffer.data());
        case Mode::Threshold:
            return b.mirrored ? DrawRleFrameThresholdFlipped(x, y, f, c, t.threshold)
                              : DrawRleFrameThreshold(x, y, f, c, t.threshold);
        case Mode::WarpTable:
            return b.mirrored ? DrawRleFrameWarpTableFlipped(x, y, f, c) : DrawRleFrameWarpTable(x, y, f, c);
        case Mode::Warp:
            return b.mirrored ? DrawRleFrameWarpFlipped(x, y, f, c) : DrawRleFrameWarp(x, y, f, c);
        case Mode::Tinted:
            return b.mirrored ? DrawRleFrameTintedFlipped(x, y, f, c, t.tint.data())
                              : DrawRleFrameTinted(x, y, f, c, t.tint.data());
        case Mode::Blended:
            return b.mirrored ? DrawRleFrameBlendedFlipped(x, y, f, c, t.blend.data())
                              : DrawRleFrameBlended(x, y, f, c, t.blend.data());
        case Mode::Shadow:
            return b.mirrored ? DrawRleFrameShadowFlipped(x, y, f, c) : DrawRleFrameShadow(x, y, f, c);
    }
}

// The value each operation writes, stated per pixel.
gdsref::PixelOp ModelOf(const Blitter& b, const Tables& t) {
    const int32_t dir = b.mirrored ? -1 : 1;
    switch (b.mode) {
        case Mode::Remap:
            return [](Picture&, size_t, uint8_t s, int32_t) { return int32_t(ColourRemapTable[s]); };
        case Mode::Buffer:
            return [](Picture&, size_t, uint8_t, int32_t byte) { return byte; };
        case Mode::Threshold:
            return [&t](Picture&, size_t, uint8_t s, int32_t) {
                // The level is that of the remapped colour, not of the sprite's own, and it must
                // be above the threshold: at threshold 3, level 3 is left out and level 4 is
                // drawn.
                const uint8_t c = ColourRemapTable[s];
                return int32_t(LuminanceLevels[c]) > t.threshold ? int32_t(c) : -1;
            };
        case Mode::WarpTable:
        case Mode::Warp: {
            const bool byLevel = b.mode == Mode::WarpTable;
            return [dir, byLevel](Picture& p, size_t at, uint8_t s, int32_t) {
                const int64_t size = int64_t(p.pixels.size());
                const int64_t offset = byLevel ? LuminanceLevels[s] : s;
                // The source is read from the picture being drawn, ahead of the pixel or,
                // mirrored, behind it, so where it falls on a pixel already drawn the drawing
                // order shows in the result. One wrap is enough, because the offset is at most 255
                // and the target is larger than that. In a 160x60 target, index 9,500 with offset
                // 200 gives 9,700 - 9,600 = 100.
                int64_t source = int64_t(at) + dir * offset;
                if (source >= size)
                    source -= size;
                if (source < 0)
                    source += size;
                return int32_t(p.pixels[size_t(source)]);
            };
        }
        case Mode::Tinted:
            return [&t](Picture& p, size_t at, uint8_t, int32_t) { return int32_t(t.tint[p.pixels[at]]); };
        case Mode::Blended:
            return [&t](Picture& p, size_t at, uint8_t s, int32_t) {
                return int32_t(t.blend[size_t(s) * 256 + p.pixels[at]]);
            };
        case Mode::Shadow:
            return [](Picture& p, size_t at, uint8_t, int32_t) {
                return int32_t(ShadowRemapTable[p.pixels[at]]);
            };
    }
    return {};
}

TEST_F(GrpTest, EveryBlitterMatchesThePerPixelModelOnRandomFramesAndClips) {
    std::mt19937 random(2024);
    const Tables tables(99);
    for (uint32_t trial = 0; trial < 60; ++trial) {
        const uint32_t width = 1 + random() % 300, height = 1 + random() % 60;
        const std::vector<uint8_t> file =
            WriteFrames({Frame(width, height, gdsref::RandomSprite(random, width, height))},
                        tools::GrpFormat::RunLength, 400, 80);
        ASSERT_TRUE(GrpCheck(file.data(), uint32_t(file.size()), GrpKind::RunLength));
        const FrameRef frame = GrpFrameRef(file.data(), 0);
        ASSERT_EQ(frame.width, width);
        // The window stays inside the frame: left and top are below its size, and width and height
        // are at least 1 and at most what remains.
        FrameClip clip;
        clip.left = int32_t(random() % width);
        clip.top = int32_t(random() % height);
        clip.width = 1 + int32_t(random() % (width - clip.left));
        clip.height = 1 + int32_t(random() % (height - clip.top));
        // x runs from -40 to 159 and y from -20 to 59, so windows can cross each edge of the
        // 160x60 target.
        const int32_t x = int32_t(random() % 200) - 40, y = int32_t(random() % 80) - 20;
        for (const Blitter& b : kBlitters) {
            Target fast(160, 60, trial), model(160, 60, trial);
            DrawTarget = &fast.bitmap;
            RunBlitter(b, x, y, frame, clip, tables);
            // The window cut to the target, as the blitter cuts it.
            const int32_t cutLeft = std::max(0, -x), cutTop = std::max(0, -y);
            // At x = -10 a clip 50 wide loses 10 columns and keeps 40; at x = 150 a clip 30 wide
            // keeps 10. Zero or less means that nothing is visible, and then the blitter has to
            // leave its target unchanged, as the model stays.
            const int32_t w = std::min(clip.width - cutLeft, 160 - std::max(x, 0));
            const int32_t h = std::min(clip.height - cutTop, 60 - std::max(y, 0));
            if (w > 0 && h > 0) {
                // The buffer stays in step with the caller's window.
                std::vector<uint8_t> buffer(size_t(w) * h);
                // A mirrored blitter's buffer rows begin at the window's right edge, so columns
                // cut on the right drop bytes from the start of the row. At x = 150 with a clip 30
                // wide, w is 10 and cutRight is 20: the mirrored row uses bytes 20 to 29, the
                // plain one bytes 0 to 9.
                const int32_t cutRight = clip.width - cutLeft - w;
                for (int32_t i = 0; i < h; ++i)
                    for (int32_t j = 0; j < w; ++j)
                        buffer[size_t(i) * w + j] = tables.buffer[size_t(i + cutTop) * clip.width +
                                                                  (b.mirrored ? cutRight : cutLeft) + j];
                // The reference is given a window that is already cut, so the cut is worked out
                // here, apart from the blitter's own.
                gdsref::DrawFrame(model.picture, frame.data, frame.width, std::max(x, 0), std::max(y, 0),
                                  clip.left + cutLeft, clip.top + cutTop, w, h, b.mirrored,
                                  ModelOf(b, tables), buffer.data());
            }
            EXPECT_EQ(gdsref::Hash(fast.picture.pixels), gdsref::Hash(model.picture.pixels))
                << b.name << " trial " << trial << " frame " << width << "x" << height << " clip "
                << clip.left << "," << clip.top << " " << clip.width << "x" << clip.height << " at " << x
                << "," << y;
        }
    }
}

// A row of: transparent 10, literal 5 (1..5), one colour 20 (9), transparent rest.
std::vector<uint8_t> EdgeRow() {
    std::vector<uint8_t> row(40, 0);
    for (int i = 0; i < 5; ++i)
        row[10 + size_t(i)] = uint8_t(1 + i);
    for (int i = 15; i < 35; ++i)
        row[size_t(i)] = 9;
    return row;
}

TEST_F(GrpTest, SkipsAndCutsEnterAndEndRunsInTheMiddle) {
    const std::vector<uint8_t> file = WriteFrames({Frame(40, 1, EdgeRow())}, tools::GrpFormat::RunLength);
    const FrameRef frame = GrpFrameRef(file.data(), 0);
    struct Case {
        const char* what;
        FrameClip clip;
        std::vector<uint8_t> expected; // the first pixels of the target row
    };
    // The target starts as zeros and SetUp has reset the remap table, so the expected rows hold
    // the sprite's colours as they are and 0 where nothing is drawn.
    const Case cases[] = {
        // A transparent run of 10 and a clip left of 4: the first opaque pixel 6 after x.
        {"transparent run entered", {4, 0, 8, 1}, {0, 0, 0, 0, 0, 0, 1, 2}},
        // A literal run of 5 and a clip left of 12: its last 3 bytes at x.
        {"literal entered", {12, 0, 5, 1}, {3, 4, 5, 9, 9}},
        // A clip width of 3 ends a one-colour run of 20 after 3 pixels.
        {"colour run cut", {15, 0, 3, 1}, {9, 9, 9, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(40, 0);
        _GDSBITMAP target{40, 1, pixels.data()};
        DrawTarget = &target;
        DrawRleFrame(0, 0, frame, c.clip);
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + long(c.expected.size())), c.expected)
            << c.what;
    }
}

TEST_F(GrpTest, MirroredBlitterDrawsTheFirstPixelAtTheRightEdgeAndHonoursTheWideBit) {
    std::vector<uint8_t> row(300, 0);
    row[0] = 77;
    const std::vector<uint8_t> file = WriteFrames({Frame(300, 1, row)}, tools::GrpFormat::RunLength, 300, 1);
    const FrameRef frame = GrpFrameRef(file.data(), 0);
    ASSERT_EQ(frame.width, 300);
    std::vector<uint8_t> pixels(320, 0);
    _GDSBITMAP target{320, 1, pixels.data()};
    DrawTarget = &target;
    DrawRleFrameFlipped(5, 0, frame, {0, 0, 300, 1});
    // Mirrored, column 0 lands on the last column of the window, 5 + 300 - 1 = 304. With the wide
    // bit lost the frame would be only 44 wide and the pixel would not be here.
    EXPECT_EQ(pixels[5 + 299], 77);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 77), 1);
}

TEST_F(GrpTest, ThresholdMinusOneDrawsEveryOpaquePixelAndEightDrawsNone) {
    const std::vector<uint8_t> file = WriteFrames({Frame(40, 1, EdgeRow())}, tools::GrpFormat::RunLength);
    const FrameRef frame = GrpFrameRef(file.data(), 0);
    std::vector<uint8_t> pixels(40, 0);
    _GDSBITMAP target{40, 1, pixels.data()};
    DrawTarget = &target;
    // No level is above 8, so the blank row must stay blank. This call has to come before the one
    // with -1, which fills the row.
    DrawRleFrameThreshold(0, 0, frame, {0, 0, 40, 1}, 8);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), 40);
    // Colour 9 has level 0, so only a threshold below 0 draws its 20 pixels.
    DrawRleFrameThreshold(0, 0, frame, {0, 0, 40, 1}, -1);
    EXPECT_EQ(pixels, EdgeRow());
}

TEST_F(GrpTest, WarpOnTheLastRowReadsTheFirstRowsOfItsOwnTarget) {
    // A target smaller than the screen: the warp wraps at its own size.
    Target target(100, 10, 5);
    const std::vector<uint8_t> before = target.picture.pixels;
    const std::vector<uint8_t> file =
        WriteFrames({Frame(4, 1, {200, 200, 200, 200})}, tools::GrpFormat::RunLength);
    DrawTarget = &target.bitmap;
    // Column 96 of row 9 is index 996. Colour 200 reads index 1,196, which wraps at 1,000 to 196,
    // in row 1. The expected values come from the copy taken before the draw.
    DrawRleFrameWarp(96, 9, GrpFrameRef(file.data(), 0), {0, 0, 4, 1});
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(target.picture.pixels[996 + size_t(i)], before[size_t(996 + i + 200 - 1000)]) << i;
}

TEST_F(GrpTest, AWindowOutsideTheTargetIsCutNotWrittenPastIt) {
    const std::vector<uint8_t> file =
        WriteFrames({Frame(50, 50, std::vector<uint8_t>(2500, 3))}, tools::GrpFormat::RunLength);
    const FrameRef frame = GrpFrameRef(file.data(), 0);
    // A target inside a larger block whose guard bytes must stay untouched.
    std::vector<uint8_t> block(32 * 32 + 2 * 64, 0xEE);
    // 64 guard bytes lie on each side of the 1,024 target pixels.
    _GDSBITMAP target{32, 32, block.data() + 64};
    std::fill(target.bits, target.bits + 32 * 32, 0);
    DrawTarget = &target;
    // A window larger than the frame, reaching past every side of the target.
    DrawRleFrame(-10, -10, frame, {-5, -5, 80, 80});
    DrawRleFrameFlipped(20, 20, frame, {0, 0, 50, 50});
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(block[i], 0xEE);
        EXPECT_EQ(block[block.size() - 1 - i], 0xEE);
    }
    // The frame is 50 pixels each way and starts near -10, so it reaches past row and column 31
    // and the target must be full of colour 3. Cutting too much would leave zeros.
    EXPECT_EQ(std::count(target.bits, target.bits + 32 * 32, 3), 32 * 32);
}

TEST_F(GrpTest, ClipFrameGivesTheWindowInsideTargetAndBounds) {
    const std::vector<uint8_t> file =
        WriteFrames({Frame(20, 10, std::vector<uint8_t>(200, 3))}, tools::GrpFormat::RunLength);
    const FrameRef frame = GrpFrameRef(file.data(), 0);
    // The bits can be null because clipping needs only the target's size.
    _GDSBITMAP target{100, 100, nullptr};
    int32_t x = 0, y = 0;
    FrameClip clip{};
    // The 20x10 frame at -5, 95 hangs 5 columns over the left edge, which leaves 15 columns from
    // column 5 on, drawn at x = 0. Only 5 of its rows fit above row 100. With null bounds the
    // target alone sets the limits.
    ASSERT_TRUE(GrpClipFrame(frame, -5, 95, target, nullptr, x, y, clip));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 95);
    EXPECT_EQ(clip.left, 5);
    EXPECT_EQ(clip.width, 15);
    EXPECT_EQ(clip.height, 5);
    // These bounds end well before column 50, so nothing of the frame is left and the call returns
    // false.
    const int32_t bounds[4] = {10, 10, 12, 12};
    EXPECT_FALSE(GrpClipFrame(frame, 50, 50, target, bounds, x, y, clip));
}

} // namespace

// --- Decoded frames ---------------------------------------------------------

// A run-length frame file with its frames' references and decoded forms.
struct DecodedFile {
    // The frames hold pointers into these bytes, so the vector must not change size while they are
    // in use, and a copied DecodedFile would still refer to the original's bytes.
    std::vector<uint8_t> file;
    std::vector<FrameRef> frames;
    DecodedFrames store;
    explicit DecodedFile(std::vector<uint8_t> bytes, size_t budget = SIZE_MAX) : file(std::move(bytes)) {
        EXPECT_TRUE(GrpCheck(file.data(), uint32_t(file.size()), GrpKind::RunLength));
        // Read without the mask for bit 15, so the file's count must have that bit clear, as it
        // has for the few frames written here.
        const uint32_t count = file[0] | (file[1] << 8);
        for (uint32_t n = 0; n < count; ++n)
            frames.push_back(GrpFrameRef(file.data(), n));
        // Sets decoded on the frames whose decoded form is kept. It stays null where the budget
        // does not allow it or no colour is free to mark holes.
        DecodeGrpFrames(frames, budget, store);
    }
};

// Remap tables: identity, a player's eight colours, changes in three blocks,
// and more changes than the decoded drawing takes (the codes draw then).
std::vector<std::vector<uint8_t>> RemapTables(std::mt19937& random) {
    std::vector<std::vector<uint8_t>> tables;
    std::vector<uint8_t> identity(256);
    for (uint32_t i = 0; i < 256; ++i)
        identity[i] = uint8_t(i);
    tables.push_back(identity);
    std::vector<uint8_t> player = identity;
    for (uint32_t i = 8; i < 16; ++i)
        player[i] = uint8_t(random());
    tables.push_back(player);
    std::vector<uint8_t> blocks = player;
    // The table is applied once: 0xFF gives 0x41 and must not go on to 3. Colour 0xF7 gives 0,
    // which still has to be written and not taken for a hole.
    blocks[0x41] = 3;
    blocks[0xF7] = 0;
    blocks[0xFF] = 0x41;
    tables.push_back(blocks);
    std::vector<uint8_t> many(256);
    for (uint8_t& v : many)
        v = uint8_t(random());
    tables.push_back(many);
    return tables;
}

TEST_F(GrpTest, DecodedFramesDrawTheSamePixelsAsTheirCodesWithEveryKernel) {
    std::mt19937 random(77);
    const DecodedDrawKernel kernels[] = {DecodedDrawKernel::Portable, DecodedDrawKernel::Shuffle16,
                                         DecodedDrawKernel::Shuffle32};
    uint32_t compared = 0;
    for (uint32_t trial = 0; trial < 40; ++trial) {
        const uint32_t width = 1 + random() % 300, height = 1 + random() % 40;
        DecodedFile decoded(WriteFrames({Frame(width, height, gdsref::RandomSprite(random, width, height))},
                                        tools::GrpFormat::RunLength, 400, 80));
        const FrameRef frame = decoded.frames[0];
        ASSERT_NE(frame.decoded, nullptr);
        // With decoded set to null the same frame is drawn from its run-length codes, and that
        // gives the expected pixels.
        FrameRef codes = frame;
        codes.decoded = nullptr;
        FrameClip clip;
        // Every fifth trial moves the window 3 columns to the left, so it can start before the
        // frame's first column.
        clip.left = int32_t(random() % width) - (trial % 5 == 0 ? 3 : 0);
        clip.top = int32_t(random() % height);
        // The window can also end up to 4 columns past the frame's right edge, where there are no
        // pixels to draw.
        clip.width = 1 + int32_t(random() % (width - std::max(clip.left, 0) + 4));
        clip.height = 1 + int32_t(random() % (height - clip.top));
        const int32_t x = int32_t(random() % 200) - 40, y = int32_t(random() % 80) - 20;
        for (const std::vector<uint8_t>& table : RemapTables(random)) {
            std::memcpy(ColourRemapTable, table.data(), 256);
            for (const bool mirrored : {false, true}) {
                Target expected(160, 60, trial);
                DrawTarget = &expected.bitmap;
                mirrored ? DrawRleFrameFlipped(x, y, codes, clip) : DrawRleFrame(x, y, codes, clip);
                for (const DecodedDrawKernel kernel : kernels) {
                    if (!DecodedDrawKernelSupported(kernel))
                        continue;
                    // The call returns the kernel that was in use. It is put back right after the
                    // draw, so that other drawings do not run with this one.
                    const DecodedDrawKernel before = SetDecodedDrawKernel(kernel);
                    Target fast(160, 60, trial);
                    DrawTarget = &fast.bitmap;
                    mirrored ? DrawRleFrameFlipped(x, y, frame, clip) : DrawRleFrame(x, y, frame, clip);
                    SetDecodedDrawKernel(before);
                    EXPECT_EQ(fast.picture.pixels, expected.picture.pixels)
                        << "trial " << trial << " kernel " << int(kernel) << (mirrored ? " mirrored" : "")
                        << " frame " << width << "x" << height << " clip " << clip.left << "," << clip.top
                        << " " << clip.width << "x" << clip.height << " at " << x << "," << y;
                    ++compared;
                }
            }
        }
    }
    // 40 trials, 4 tables and 2 directions make 320 comparisons, the number reached with a single
    // supported kernel. Fewer would mean that kernels were skipped until none was left.
    EXPECT_GE(compared, 40u * 4 * 2);
}

// The cloak's warp-then-threshold and blend-then-threshold drawings in one
// walk against the two blitters one after the other from the codes alone:
// frames of a few colours up to more than the rows tell of, luminance tables
// whose offsets stay within the one-walk reach, reach it exactly or pass it,
// windows at the target's first and last rows (where a warp's read would
// wrap) and both directions.
TEST_F(GrpTest, TheCloaksOneWalkDrawsWhatItsTwoBlittersDraw) {
    std::mt19937 random(4242);
    const Tables tables(7);
    const uint32_t levelRanges[] = {9, 65, 200};
    const int8_t thresholds[] = {-1, 0, 3, 7};
    const uint32_t colourCounts[] = {3, 16, 64, 255, 40};
    constexpr int32_t kWidth = 400, kHeight = 50;
    for (uint32_t trial = 0; trial < 60; ++trial) {
        const uint32_t width = 1 + random() % 300, height = 1 + random() % 40;
        std::vector<uint8_t> pixels = gdsref::RandomSprite(random, width, height);
        // Colours are drawn at random and can repeat, so the frame may use fewer than this count.
        std::vector<uint8_t> palette(colourCounts[trial % 5]);
        for (uint8_t& c : palette)
            c = uint8_t(1 + random() % 255);
        // Holes stay 0 and opaque pixels stay opaque, since the palette holds only 1 to 255. With
        // 3 colours, pixel value 10 becomes palette[1].
        for (uint8_t& p : pixels)
            p = p ? palette[p % palette.size()] : 0;
        DecodedFile decoded(
            WriteFrames({Frame(width, height, pixels)}, tools::GrpFormat::RunLength, 400, 80));
        const FrameRef frame = decoded.frames[0];
        ASSERT_NE(frame.decoded, nullptr);
        FrameRef codes = frame;
        codes.decoded = nullptr;
        FrameClip clip;
        clip.left = int32_t(random() % width);
        clip.top = int32_t(random() % height);
        clip.width = 1 + int32_t(random() % (width - clip.left));
        clip.height = 1 + int32_t(random() % (height - clip.top));
        // A third at the top edge, a third reaching the bottom one.
        const int32_t x = int32_t(random() % 200) - 40;
        // A window 20 rows high in the second group starts at row 50 - 10 = 40, so its lower half
        // is cut off. The third group starts at row 5.
        const int32_t y = trial % 3 == 0   ? -int32_t(random() % 4)
                          : trial % 3 == 1 ? kHeight - clip.height / 2
                                           : 5;
        // The remainder is at most range - 1, so the largest offsets are 8, 64 and 199. trial % 3
        // picks y as well, which pairs the ranges with the top edge, the bottom edge and row 5 in
        // that order.
        const uint32_t range = levelRanges[trial % 3];
        for (uint32_t c = 0; c < 256; ++c)
            LuminanceLevels[c] = uint8_t(random() % range);
        std::vector<std::vector<uint8_t>> remaps = RemapTables(random);
        std::memcpy(ColourRemapTable, remaps[trial % remaps.size()].data(), 256);
        const int8_t threshold = thresholds[trial % 4];
        for (const bool mirrored : {false, true}) {
            // 0 is the warp walk; 1 and 2 are the blended walk with its flag off and on.
            for (const int32_t walk : {0, 1, 2}) {
                const auto oneWalk = [&](const FrameRef& f) {
                    if (walk == 0)
                        DrawRleFrameWarpThenThreshold(x, y, f, clip, threshold, mirrored);
                    else
                        DrawRleFrameBlendedThenThreshold(x, y, f, clip, tables.blend.data(), walk == 2,
                                                         threshold, mirrored);
                };
                Target expected(kWidth, kHeight, trial), fast(kWidth, kHeight, trial);
                DrawTarget = &expected.bitmap;
                oneWalk(codes);
                DrawTarget = &fast.bitmap;
                oneWalk(frame);
                EXPECT_EQ(fast.picture.pixels, expected.picture.pixels)
                    << "trial " << trial << " walk " << walk << (mirrored ? " mirrored" : "") << " frame "
                    << width << "x" << height << " clip " << clip.left << "," << clip.top << " " << clip.width
                    << "x" << clip.height << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(GrpTest, DecodedRowsKeepTheOpaqueColumnsAndMarkHolesWithAnUnusedColour) {
    // Row 0: EdgeRow (opaque 10..34); row 1 all transparent.
    std::vector<uint8_t> pixels = EdgeRow();
    pixels.resize(80, 0);
    DecodedFile decoded(WriteFrames({Frame(40, 2, pixels)}, tools::GrpFormat::RunLength));
    const DecodedFrame* d = decoded.frames[0].decoded;
    ASSERT_NE(d, nullptr);
    // begin is the first opaque column and end is one past the last. An empty row has the two
    // equal.
    EXPECT_EQ(d->rows[0].begin, 10);
    EXPECT_EQ(d->rows[0].end, 35);
    EXPECT_EQ(d->rows[1].begin, d->rows[1].end);
    // Holes between begin and end are stored as this colour, so it must not be one that the frame
    // draws.
    EXPECT_FALSE(d->Uses(d->transparent));
    EXPECT_TRUE(d->Uses(9));
    // A row's stored pixels start at column begin, so index 4 is column 14, the last of the
    // literals.
    EXPECT_EQ(d->pixels[d->rows[0].offset + 4], 5);
    // Colours 1..5 and 9 are the frame's ranks 0..5, all in row 0.
    EXPECT_EQ(d->Rank(9), 5u);
    // The rank is the number of used colours below the one asked for. Colour 6 is not in the frame
    // and still gives 5, the same as colour 9, so a rank alone does not tell whether a colour is
    // used.
    EXPECT_EQ(d->Rank(6), 5u);
    // One bit for each rank in the row: ranks 0 to 5 give binary 111111, or 0x3F.
    EXPECT_EQ(d->rows[0].colourRanks, 0x3Fu);
    EXPECT_EQ(d->rows[1].colourRanks, 0u);
    // Row 0 stores 35 - 10 = 25 pixels and the empty row stores none.
    EXPECT_EQ(decoded.store.Bytes(), sizeof(DecodedFrame) + 2 * sizeof(DecodedRow) + 25);
}

TEST_F(GrpTest, FramesPastTheBudgetOrUsingEveryColourKeepOnlyTheirCodes) {
    std::vector<uint8_t> everyColour(256 * 2);
    // Index 0 would give 0, a hole, so it becomes 1. The first 256 pixels are then 1, 1, 2, 3 and
    // so on up to 255.
    for (size_t i = 0; i < everyColour.size(); ++i)
        everyColour[i] = uint8_t(i % 256 == 0 ? 1 : i % 256);
    // Literal 0 is opaque in a run-length file; the writer takes 0 as a hole,
    // so colour 0 is put into the file's codes by hand below.
    std::vector<uint8_t> file =
        WriteFrames({Frame(256, 1, std::vector<uint8_t>(everyColour.begin(), everyColour.begin() + 256)),
                     Frame(20, 3, std::vector<uint8_t>(60, 7)), Frame(20, 3, std::vector<uint8_t>(60, 8))},
                    tools::GrpFormat::RunLength, 300, 10);
    const FrameRef first = GrpFrameRef(file.data(), 0);
    // The first two bytes of the frame's data are row 0's offset, low byte first, counted from
    // that data.
    const uint8_t* code = first.data + (first.data[0] | (first.data[1] << 8));
    // The row's literals: find the byte holding colour 1 at column 0 and make it 0.
    const size_t at = size_t(code - file.data());
    ASSERT_LT(file[at], 0x40) << "a literal run first";
    // The byte after the run's code is column 0. Colour 1 is still there at column 1, so all 256
    // colours are now in use and none is left to mark holes.
    file[at + 1] = 0;
    const size_t oneFrame = sizeof(DecodedFrame) + 3 * sizeof(DecodedRow) + 60;
    // The budget is one and a half of the 20x3 frames. The first frame keeps no decoded form and
    // so takes none of it, the second fits, and the third would bring the total to two.
    DecodedFile decoded(file, oneFrame + oneFrame / 2);
    EXPECT_EQ(decoded.frames[0].decoded, nullptr) << "every colour is opaque somewhere";
    EXPECT_NE(decoded.frames[1].decoded, nullptr);
    EXPECT_EQ(decoded.frames[2].decoded, nullptr) << "past the budget";
    EXPECT_LE(decoded.store.Bytes(), oneFrame + oneFrame / 2);
}
