// Our ".smk" writer against FFmpeg's decoder: every frame and palette comes
// back exactly as encoded, and the sound track comes back sample for sample.
#include "host/HostMovie.h"
#include "tools/SmkWriter.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The bytes are borrowed, so the vector must outlive this object. ReadMemory and SeekMemory share
// the position.
struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    int64_t position = 0;
};

// Reads like a file: near the end it returns what is left, so asking for 64 bytes with 10 left
// gives 10, and at the end it gives 0.
int32_t ReadMemory(void* context, uint8_t* buffer, int32_t count) {
    auto* f = static_cast<MemoryFile*>(context);
    const int64_t left = int64_t(f->bytes->size()) - f->position;
    const int32_t n = int32_t(std::min<int64_t>(count, std::max<int64_t>(left, 0)));
    std::memcpy(buffer, f->bytes->data() + f->position, size_t(n));
    f->position += n;
    return n;
}

// The position just past the last byte is allowed. A refused seek returns -1 and leaves the
// position as it was.
int64_t SeekMemory(void* context, int64_t position) {
    auto* f = static_cast<MemoryFile*>(context);
    if (position < 0 || position > int64_t(f->bytes->size()))
        return -1;
    return f->position = position;
}

// The reader keeps the address of file, so the MemoryFile must stay in place until the movie is
// closed.
host::MovieReader ReaderOf(MemoryFile& file) {
    return {&file, ReadMemory, SeekMemory, int64_t(file.bytes->size())};
}

} // namespace

TEST(SmkWriter, TheSmallestFileIsTheFormatsExample) {
    tools::SmkMovie m;
    m.width = m.height = 4;
    m.frames.resize(1);
    m.frames[0].pixels.assign(16, 1);
    m.frames[0].hasPalette = true;
    m.frames[0].palette[1] = {255, 255, 255};
    const std::vector<uint8_t> bytes = tools::WriteSmk(m);
    // Header, sizes and types, then the trees: one fill leaf 0x0103.
    ASSERT_GE(bytes.size(), 119u);
    // The trees start at 109: 104 header bytes, then 4 bytes of size and 1 type byte for the only
    // frame.
    const std::vector<uint8_t> trees(bytes.begin() + 109, bytes.begin() + 119);
    EXPECT_EQ(trees, (std::vector<uint8_t>{0xD8, 0x80, 0x02, 0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x00}));
    // One key frame: the full palette chunk (772 bytes) and 4 bytes of video.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 104, bytes.begin() + 109),
              (std::vector<uint8_t>{0x09, 0x03, 0x00, 0x00, 0x01}));
    // The frame takes 772 + 4 = 776 = 0x308 bytes. Its size field reads 0x309 because the low bit
    // marks a key frame.
    EXPECT_EQ(bytes.size(), 119u + 776u);
}

TEST(SmkWriter, RefusesWhatTheFormatCannotHold) {
    tools::SmkMovie m;
    // Smacker video is coded in blocks of 4 by 4 pixels, and 6 is not a multiple of 4.
    m.width = 6;
    m.height = 4;
    std::string error;
    EXPECT_TRUE(tools::WriteSmk(m, &error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(SmkWriter, FfmpegDecodesEveryFrameAndPaletteExactly) {
    // A negative rate counts in units of 10 microseconds, so -6667 must come back as 66670
    // microseconds per frame.
    const tools::SmkMovie m = tools::MakeShapesMovie(64, 48, 12, -6667, true);
    const std::vector<uint8_t> bytes = tools::WriteSmk(m);
    MemoryFile file{&bytes};
    host::MovieInfo info;
    host::Movie* movie = host::MovieOpen(ReaderOf(file), true, &info);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.frameCount, 12u);
    EXPECT_EQ(info.frameMicroseconds, 66670u);
    EXPECT_EQ(info.trackRate[0], 22050u);
    std::vector<int16_t> sound, expectedSound;
    for (uint32_t i = 0; i < 12; ++i) {
        ASSERT_EQ(host::MovieDecodeNext(movie), 1) << i;
        EXPECT_EQ(host::MovieFrameNumber(movie), int32_t(i));
        int32_t pitch = 0;
        const uint8_t* pixels = host::MoviePixels(movie, &pitch);
        // The pitch must equal the width, since the comparison below reads the rows as one
        // unbroken run of pixels.
        ASSERT_EQ(pitch, 64);
        EXPECT_TRUE(std::equal(m.frames[i].pixels.begin(), m.frames[i].pixels.end(), pixels)) << i;
        EXPECT_EQ(host::MoviePaletteChanged(movie), i == 0 || i == 6) << i;
        const host::PaletteColor* palette = host::MoviePalette(movie);
        // Only frames 0 and 6 bring a palette, so the frames after each are checked against the
        // last one given: frame 5 against 0, frame 11 against 6.
        const tools::SmkFrame& withPalette = m.frames[i < 6 ? 0 : 6];
        for (int c = 0; c < 256; ++c) {
            ASSERT_EQ(palette[c].red, withPalette.palette[size_t(c)].red) << c;
            ASSERT_EQ(palette[c].green, withPalette.palette[size_t(c)].green) << c;
            ASSERT_EQ(palette[c].blue, withPalette.palette[size_t(c)].blue) << c;
        }
        expectedSound.insert(expectedSound.end(), m.frames[i].audio.begin(), m.frames[i].audio.end());
        // Sound is collected along the way and compared only as a whole, so the test does not
        // depend on how the decoder divides the samples among frames.
        host::MovieTakeSound(movie, 1, sound);
    }
    // 0 means the end of the movie, where 1 meant a decoded frame. The sound is asked for once
    // more afterwards to catch samples still held back.
    EXPECT_EQ(host::MovieDecodeNext(movie), 0);
    host::MovieTakeSound(movie, 1, sound);
    EXPECT_EQ(sound, expectedSound);
    // Back to the start: the first frame again, with its palette.
    ASSERT_TRUE(host::MovieRewind(movie));
    ASSERT_EQ(host::MovieDecodeNext(movie), 1);
    EXPECT_EQ(host::MovieFrameNumber(movie), 0);
    EXPECT_TRUE(host::MoviePaletteChanged(movie));
    host::MovieClose(movie);
}

TEST(SmkWriter, TheChangedRectangleHoldsTheMovingSquare) {
    const tools::SmkMovie m = tools::MakeShapesMovie(64, 48, 3, 100, false);
    const std::vector<uint8_t> bytes = tools::WriteSmk(m);
    MemoryFile file{&bytes};
    host::Movie* movie = host::MovieOpen(ReaderOf(file), false, nullptr);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(host::MovieDecodeNext(movie), 1);
    host::Rect r = host::MovieChangedRect(movie);
    // There is no earlier picture to compare the first frame with, so it counts as changed over
    // the full width.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 64);
    ASSERT_EQ(host::MovieDecodeNext(movie), 1);
    r = host::MovieChangedRect(movie);
    // Each pixel that differs between the frames must lie inside the rectangle, whose right and
    // bottom edges are exclusive. The rectangle may be larger than the change, so the width check
    // after the loop rules out one that simply spans the picture.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if (m.frames[1].pixels[size_t(y * 64 + x)] != m.frames[0].pixels[size_t(y * 64 + x)]) {
                ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom) << x << "," << y;
            }
    EXPECT_LT(r.right - r.left, 64);
    host::MovieClose(movie);
}

TEST(SmkWriter, DamagedMoviesAreRefused) {
    std::vector<uint8_t> bytes = tools::WriteSmk(tools::MakeShapesMovie(16, 16, 2, 100, false));
    struct Case {
        size_t offset;
        uint8_t value;
    };
    // Signature, width, rate, frame count; then a frame size past the file's
    // end, for the first frame and the second.
    const Case kCases[] = {{0, 'X'}, {5, 0x40}, {16, 0}, {13, 0xFF}, {107, 0x40}, {110, 0x01}};
    for (const Case& c : kCases) {
        std::vector<uint8_t> damaged = bytes;
        damaged[c.offset] = c.value;
        MemoryFile file{&damaged};
        host::Movie* movie = host::MovieOpen(ReaderOf(file), false, nullptr);
        EXPECT_EQ(movie, nullptr) << c.offset;
        host::MovieClose(movie);
    }
    // Cut short: the header alone opens (or not) but never decodes past the data.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 120);
    MemoryFile file{&cut};
    host::Movie* movie = host::MovieOpen(ReaderOf(file), false, nullptr);
    if (movie) {
        // Zero and negative results are both accepted, as long as no frame is reported.
        EXPECT_LE(host::MovieDecodeNext(movie), 0);
        host::MovieClose(movie);
    }
}
