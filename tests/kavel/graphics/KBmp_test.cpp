/*
 * Checks the picture readers and writers against known bytes. Pixels go through our writers, or
 * files are put together by hand, and KBmpDecodeImage must give back the expected size, pixels and
 * palette or refuse the file with an error. Many tests go through Decode, which asks for the size
 * first and the pixels second, as a caller would. HandPcx and HandTga let a test choose header
 * fields freely, while PutLE32 changes fields of a good BMP. GIF is only written here, so its
 * tests look at the bytes themselves.
 */
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KBmpFormats.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using testsupport::HomeTest;

namespace {

// Red is the index itself, so no two entries are alike. Blue wraps at 256: entry 100 is 100, 155
// and 700 - 512 = 188.
std::vector<PALETTEENTRY> TestPalette() {
    std::vector<PALETTEENTRY> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = PALETTEENTRY{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    return palette;
}

// A fixed seed repeats the same pixels on each run. Fewer levels give more equal neighbours and so
// more runs to code.
std::vector<uint8_t> RandomPixels(uint32_t count, uint32_t seed, uint32_t levels = 256) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> pixels(count);
    for (uint8_t& p : pixels)
        p = uint8_t(rng() % levels);
    return pixels;
}

// What Decode found. If the size query fails, pixels and palette stay empty, so a test must check
// the result before it indexes either of them.
struct Decoded {
    uint32_t result, width, height, bits;
    std::vector<uint8_t> pixels;
    std::vector<PALETTEENTRY> palette;
};

Decoded Decode(const std::vector<uint8_t>& file, uint32_t format = KBMP_FORMAT_AUTO) {
    // Starts all fields at zero, so a size that is still zero after a failed query means that the
    // decoder put nothing else there.
    Decoded d{};
    d.result = KBmpDecodeImage(format, file.data(), uint32_t(file.size()), nullptr, nullptr, 0, &d.width,
                               &d.height, &d.bits);
    if (!d.result)
        return d;
    // Bytes per pixel are the bits rounded up to whole bytes. The 0xEE filling makes pixels the
    // decoder left out visible, and the odd palette entries below do the same for colours.
    d.pixels.assign(size_t(d.width) * d.height * ((d.bits + 7) / 8), 0xEE);
    d.palette.assign(256, PALETTEENTRY{1, 2, 3, 4});
    // Replaces the result of the size query, so a file with a good header but damaged pixel data
    // also ends with 0.
    d.result = KBmpDecodeImage(format, file.data(), uint32_t(file.size()), d.palette.data(), d.pixels.data(),
                               uint32_t(d.pixels.size()), nullptr, nullptr, nullptr);
    return d;
}

// Compares colours only and leaves peFlags out. Both palettes must have 256 entries, which is not
// so for a Decoded whose size query failed.
bool SamePalette(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
    for (size_t i = 0; i < 256; ++i)
        if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue)
            return false;
    return true;
}

} // namespace

TEST(KBmpRoundTrip, EveryWriterReadsBackThroughTheReader) {
    const std::vector<PALETTEENTRY> palette = TestPalette();
    struct Case {
        const char* what;
        uint32_t width, height;
    };
    // The widths are chosen for the filler that BMP rows need to reach a multiple of 4: rows of 5
    // grow to 8, 1 to 4 and 301 to 304, while 8 needs none.
    constexpr Case kSizes[] = {{"odd", 5, 3}, {"one", 1, 1}, {"wide", 301, 2}, {"multiple of 4", 8, 4}};
    for (const Case& size : kSizes) {
        // With six levels about one pixel in six equals its neighbour, so the PCX coder meets runs
        // as well as single bytes.
        const std::vector<uint8_t> pixels = RandomPixels(size.width * size.height, size.width, 6);
        std::vector<uint8_t> pcx, bmp, tga;
        kbmp::WritePcx(pcx, palette.data(), pixels.data(), size.width, size.height);
        kbmp::WriteBmp(bmp, palette.data(), pixels.data(), size.width, size.height);
        kbmp::WriteTga(tga, palette.data(), pixels.data(), size.width, size.height, 8, size.width);
        for (const auto* file : {&pcx, &bmp, &tga}) {
            const Decoded d = Decode(*file);
            ASSERT_EQ(d.result, 1u) << size.what;
            EXPECT_EQ(d.width, size.width);
            EXPECT_EQ(d.height, size.height);
            EXPECT_EQ(d.bits, 8u);
            EXPECT_EQ(d.pixels, pixels) << size.what;
            EXPECT_TRUE(SamePalette(d.palette, palette)) << size.what;
        }
    }
}

TEST(KBmpRoundTrip, TrueColourTgaHonoursThePitch) {
    for (const uint32_t bits : {24u, 32u}) {
        // The pitch is five bytes more than a row uses: 9 and 14 at 24 bits, 12 and 17 at 32 bits.
        // A writer that took the pitch for the row length, or the reverse, would shift the second
        // row.
        const uint32_t w = 3, h = 2, row = w * bits / 8, pitch = row + 5;
        const std::vector<uint8_t> padded = RandomPixels(pitch * h, bits);
        std::vector<uint8_t> tga;
        kbmp::WriteTga(tga, nullptr, padded.data(), w, h, bits, pitch);
        const Decoded d = Decode(tga);
        ASSERT_EQ(d.result, 1u);
        EXPECT_EQ(d.bits, bits);
        // The decoded rows lie close together, so row y starts at y * row there but at y * pitch
        // in the source. The five filler bytes are random and must not turn up in the result.
        for (uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(std::vector<uint8_t>(d.pixels.begin() + y * row, d.pixels.begin() + (y + 1) * row),
                      std::vector<uint8_t>(padded.begin() + y * pitch, padded.begin() + y * pitch + row));
    }
}

TEST(KBmpPcx, LineCodingCases) {
    struct Case {
        std::vector<uint8_t> line;
        std::vector<uint8_t> coded;
    };
    // A byte with its two top bits set is a count, held in the low six bits, so a run is at most
    // 63 long. Of 64 fives, 0xFF 0x05 covers 63 and the last stands alone. A lone 0xC8 would be
    // read as a count, so it needs 0xC1 in front even for a run of one.
    const Case kCases[] = {
        {std::vector<uint8_t>(64, 5), {0xFF, 0x05, 0x05}},
        {std::vector<uint8_t>(64, 0xC8), {0xFF, 0xC8, 0xC1, 0xC8}},
        {{0xC5}, {0xC1, 0xC5}},
        {{0xC5, 0xC5}, {0xC2, 0xC5}},
        {{1, 2, 2}, {1, 0xC2, 2}},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> out;
        kbmp::EncodePcxLine(c.line.data(), uint32_t(c.line.size()), out);
        EXPECT_EQ(out, c.coded);
    }
}

namespace {

// A PCX file made by hand: header fields, coded bytes, optional palette.
std::vector<uint8_t> HandPcx(uint16_t xmax, uint16_t ymax, uint8_t planes, uint16_t bytesPerLine,
                             const std::vector<uint8_t>& coded, bool palette) {
    // The header is 128 bytes. Fields not set below stay zero, among them the left and top edges,
    // so the size depends on xmax and ymax alone.
    std::vector<uint8_t> file(128, 0);
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    // The edges are the last column and row, low byte first, so an xmax of 2 means a width of 3.
    file[8] = uint8_t(xmax);
    file[9] = uint8_t(xmax >> 8);
    file[10] = uint8_t(ymax);
    file[11] = uint8_t(ymax >> 8);
    file[65] = planes;
    file[66] = uint8_t(bytesPerLine);
    file[67] = uint8_t(bytesPerLine >> 8);
    file.insert(file.end(), coded.begin(), coded.end());
    if (palette) {
        // The palette is the last 769 bytes: the 0x0C mark and 256 entries of three equal bytes,
        // so entry n is the grey n, n, n.
        file.push_back(0x0C);
        for (int i = 0; i < 768; ++i)
            file.push_back(uint8_t(i / 3));
    }
    return file;
}

} // namespace

TEST(KBmpPcx, PlanesInterleaveInReverseAndFillerIsDropped) {
    // Width 3, three planes of 4 bytes: R line, G line, B line per row.
    const std::vector<uint8_t> coded = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 0x3F, 9};
    const Decoded d = Decode(HandPcx(2, 0, 3, 4, coded, false));
    ASSERT_EQ(d.result, 1u);
    EXPECT_EQ(d.bits, 24u);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{7, 4, 1, 8, 5, 2, 0x3F, 6, 3}));
}

TEST(KBmpPcx, RunsCrossRowsZeroCountsAndShortBuffers) {
    // A run of 5 over rows of 3: the first row and two pixels of the next;
    // 0xC0 takes its data byte and makes no pixel.
    const std::vector<uint8_t> coded = {0xC5, 7, 0xC0, 9, 8};
    // The size is 3 by 2. Five sevens, nothing from the zero count and one 8 make exactly six
    // pixels.
    std::vector<uint8_t> file = HandPcx(2, 1, 1, 3, coded, true);
    const Decoded d = Decode(file);
    ASSERT_EQ(d.result, 1u);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{7, 7, 7, 7, 7, 8}));
    EXPECT_EQ(d.palette[5].peRed, 5); // last 768 bytes, 0x0C not checked
    // The call is told of 2 bytes although the vector has 4, so the last two show whether it
    // writes past the stated length. A short buffer is not an error: it takes the pixels that fit.
    std::vector<uint8_t> small(4, 0xEE);
    EXPECT_EQ(KBmpDecodeImage(0, file.data(), uint32_t(file.size()), nullptr, small.data(), 2, nullptr,
                              nullptr, nullptr),
              1u);
    EXPECT_EQ(small, (std::vector<uint8_t>{7, 7, 0xEE, 0xEE}));
}

TEST(KBmpPcx, DamagedHeadersAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // Each file breaks one rule of the header. In the second, an xmax of 9 means 10 pixels, while
    // a line holds just 4 bytes.
    const Case kCases[] = {
        {"no planes", HandPcx(3, 3, 0, 4, {}, true)},
        {"width over bytes per line", HandPcx(9, 0, 1, 4, {}, true)},
        {"inverted extent",
         [] {
             std::vector<uint8_t> f = HandPcx(0, 0, 1, 4, {}, true);
             f[4] = 5; // xmin 5 > xmax 0
             return f;
         }()},
        {"short header", std::vector<uint8_t>{0x0A, 0x05, 1, 8}},
    };
    for (const Case& c : kCases) {
        // Clears the error left by earlier calls, so a value found afterwards comes from this one.
        // No pixel buffer is given, so the refusal must come from the header check.
        KErrSetLastError(0);
        uint32_t w = 1;
        EXPECT_EQ(KBmpDecodeImage(0, c.file.data(), uint32_t(c.file.size()), nullptr, nullptr, 0, &w, nullptr,
                                  nullptr),
                  0u)
            << c.what;
        EXPECT_NE(KErrGetLastError(), 0u) << c.what;
    }
}

namespace {

// Builds a TGA from its 18-byte header and the bytes that follow. The values first, length and
// entryBits describe the colour map. In the descriptor, 0x20 means rows from top to bottom, 0x10
// pixels from right to left, and the low four bits count the alpha bits.
std::vector<uint8_t> HandTga(uint8_t mapType, uint8_t type, uint16_t first, uint16_t length,
                             uint8_t entryBits, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor,
                             const std::vector<uint8_t>& rest) {
    // The length of the identification text is zero, so rest begins right after the header: first
    // the colour map if there is one, then the pixels. Two-byte fields are stored low byte first.
    std::vector<uint8_t> f = {0,
                              mapType,
                              type,
                              uint8_t(first),
                              uint8_t(first >> 8),
                              uint8_t(length),
                              uint8_t(length >> 8),
                              entryBits,
                              0,
                              0,
                              0,
                              0,
                              uint8_t(w),
                              uint8_t(w >> 8),
                              uint8_t(h),
                              uint8_t(h >> 8),
                              depth,
                              descriptor};
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

} // namespace

TEST(KBmpTga, StorageOrdersPacketsAndColourMaps) {
    // Bottom to top: stored rows A then B give B then A.
    Decoded d = Decode(HandTga(0, 2, 0, 0, 0, 1, 2, 24, 0x00, {1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{2, 2, 2, 1, 1, 1}));
    // Right to left (with top to bottom).
    std::vector<uint8_t> map(16 * 3, 0);
    std::vector<uint8_t> rest = map;
    rest.insert(rest.end(), {1, 2, 3});
    d = Decode(HandTga(1, 1, 0, 16, 24, 3, 1, 8, 0x30, rest));
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{3, 2, 1}));
    // A run packet of 3 and a raw packet of 2.
    rest = map;
    // The top bit of a packet's first byte marks a run, and the low seven bits hold the count less
    // one. So 0x82 repeats the 4 three times, and 0x01 is followed by two pixels as they are, 5
    // and 6.
    rest.insert(rest.end(), {0x82, 4, 0x01, 5, 6});
    d = Decode(HandTga(1, 9, 0, 16, 24, 5, 1, 8, 0x20, rest));
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{4, 4, 4, 5, 6}));
    // A 32-bit map of 8 entries from entry 16.
    std::vector<uint8_t> map32;
    // Entries are stored blue, green, red, alpha. The first has blue 0 and red 2, and the last,
    // with i = 7, has alpha 0x87, which is expected in peFlags.
    for (uint8_t i = 0; i < 8; ++i)
        map32.insert(map32.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(0x80 + i)});
    // The single pixel, placed straight after the 32 bytes of the map.
    map32.push_back(16);
    d = Decode(HandTga(1, 1, 16, 8, 32, 1, 1, 8, 0x20, map32));
    ASSERT_EQ(d.result, 1u);
    EXPECT_EQ(d.palette[16].peRed, 2);
    EXPECT_EQ(d.palette[16].peBlue, 0);
    EXPECT_EQ(d.palette[23].peFlags, 0x87);
    // The map covers entries 16 to 23. Decode filled the palette with 1, 2, 3, 4 beforehand, so
    // the zeros in entries 24 and 15 show that the decoder clears what the map does not cover.
    EXPECT_EQ(d.palette[24].peFlags, 0);
    EXPECT_EQ(d.palette[15].peRed, 0);
}

TEST(KBmpTga, InvalidHeadersAndDamagedPacketsFail) {
    const std::vector<uint8_t> map(16 * 3, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint32_t result;
    };
    // Puts the pixel bytes behind the 48 bytes of a 16-entry map, where the decoder looks for
    // them.
    auto withMap = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> rest = map;
        rest.insert(rest.end(), tail.begin(), tail.end());
        return rest;
    };
    // The map cases fail by arithmetic: 250 + 16 = 266 entries is more than 256, and 200 entries
    // need 600 bytes where only 49 follow. In the last two, 0x83 promises a run of four but its
    // pixel has two of its three bytes, which is refused; 0x81 is a whole run of two in a picture
    // of four, which is accepted although the picture is not full.
    const Case kCases[] = {
        {"interleaved", HandTga(0, 2, 0, 0, 0, 1, 1, 24, 0x40, {1, 2, 3}), 0},
        {"depth 16", HandTga(0, 2, 0, 0, 0, 1, 1, 16, 0, {1, 2}), 0},
        {"type 3", HandTga(0, 3, 0, 0, 0, 1, 1, 24, 0, {1, 2, 3}), 0},
        {"32-bit without 8 alpha bits", HandTga(0, 2, 0, 0, 0, 1, 1, 32, 0x20, {1, 2, 3, 4}), 0},
        {"map past 256", HandTga(1, 1, 250, 16, 24, 1, 1, 8, 0x20, withMap({0})), 0},
        {"map reaching past the data", HandTga(1, 1, 0, 200, 24, 1, 1, 8, 0x20, withMap({0})), 0},
        {"packet cut in a pixel", HandTga(0, 10, 0, 0, 0, 4, 1, 24, 0x20, {0x83, 1, 2}), 0},
        {"packets ending early", HandTga(0, 10, 0, 0, 0, 4, 1, 24, 0x20, {0x81, 1, 2, 3}), 1},
    };
    for (const Case& c : kCases) {
        KErrSetLastError(0);
        EXPECT_EQ(Decode(c.file).result, c.result) << c.what;
        if (c.result == 0) {
            EXPECT_NE(KErrGetLastError(), 0u) << c.what << ": a failure leaves its reason";
        }
    }
}

// A 1024 by 1024 picture of 32 bits in one colour is 40 KiB of run-length
// packets and 4 MiB of pixels: it loads, as the bound is on the decoded size.
TEST_F(HomeTest, AllocLoadTakesAHighlyCompressedTrueColourTga) {
    std::vector<uint8_t> packets;
    // 0xFF is the longest run, 128 pixels, so 8192 packets of five bytes fill the picture exactly.
    for (uint32_t i = 0; i < 1024 * 1024 / 128; ++i)
        packets.insert(packets.end(), {0xFF, 10, 20, 30, 255});
    // 0x28 joins the top-to-bottom bit with the 8 alpha bits that a 32-bit file has to declare.
    const std::vector<uint8_t> file = HandTga(0, 10, 0, 0, 0, 1024, 1024, 32, 0x28, packets);
    home.Write("big.tga", std::string(file.begin(), file.end()));
    KFileSetBasePath(home.Path().c_str()); // the file layer keeps the folder of an earlier test
    void* pixels = nullptr;
    uint32_t width = 0, height = 0, bits = 0;
    ASSERT_EQ(KBmpAllocLoadImage("big.tga", nullptr, &pixels, &width, &height, &bits, 0, nullptr), 1u)
        << KErrGetLastError();
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 1024u);
    EXPECT_EQ(bits, 32u);
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    // The red byte of the very last pixel, at offset 4194302, which is right only if the packets
    // were decoded to the end.
    EXPECT_EQ(p[4 * (1024 * 1024 - 1) + 2], 30);
    KMemFree(pixels, "test", 0, 0);
}

namespace {

// A sound 8-bit BMP with the test palette, which the tests then damage one field at a time. The
// pixels must number w * h.
std::vector<uint8_t> OurBmp(uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> file;
    const std::vector<PALETTEENTRY> palette = TestPalette();
    kbmp::WriteBmp(file, palette.data(), pixels.data(), w, h);
    return file;
}

// Overwrites four bytes with the low byte first and leaves the file's length alone, so all four
// must already exist. The value 0x10000 becomes 0, 0, 1, 0.
void PutLE32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(KBmpBmp, LayoutOfOurFiles) {
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> file = OurBmp(3, 2, pixels);
    // Headers of 14 and 40 bytes and a palette of 256 * 4 put the pixels at 1078. Two rows of 3,
    // each filled up to 4, add 8 bytes.
    EXPECT_EQ(file.size(), 1086u);
    EXPECT_EQ(file[34], 8); // image size
    // The bottom row comes first in the file, and a zero fills each row up to 4 bytes.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 1078, file.end()),
              (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(KBmpBmp, TopDownFilesShortFieldsAndShortBuffers) {
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> file = OurBmp(4, 2, pixels);
    // Negative height: rows stored top first.
    std::vector<uint8_t> topDown = file;
    // The height is at offset 22. Stored as 0xFFFFFFFE it reads back as -2: still two rows, but in
    // the opposite order.
    PutLE32(topDown, 22, uint32_t(-2));
    // Rows of four pixels need no filler, so the pixels can be copied in as they are.
    std::copy(pixels.begin(), pixels.end(), topDown.begin() + 1078);
    EXPECT_EQ(Decode(topDown).pixels, pixels);
    // A buffer of 5 bytes takes the top row and one byte more.
    std::vector<uint8_t> small(6, 0xEE);
    EXPECT_EQ(KBmpDecodeImage(0, file.data(), uint32_t(file.size()), nullptr, small.data(), 5, nullptr,
                              nullptr, nullptr),
              1u);
    EXPECT_EQ(small, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xEE}));
    // Rows cut off by the end of the data are refused, not read past.
    std::vector<uint8_t> cut(file.begin(), file.end() - 3);
    EXPECT_EQ(Decode(cut).result, 0u);
    // Zero and negative widths are refused.
    std::vector<uint8_t> bad = file;
    // Offset 18 holds the width.
    PutLE32(bad, 18, 0);
    EXPECT_EQ(Decode(bad).result, 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

// A header query that fails gives no size: the outputs stay as they were set
// first (zero), whichever check refused the header.
TEST(KBmpBmp, FailedHeaderQueryGivesNoSize) {
    const std::vector<uint8_t> file = OurBmp(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> runLength = file, huge = file;
    // Offset 30 holds the compression kind, and 1 means run-length coding, which the decoder
    // refuses.
    PutLE32(runLength, 30, 1);
    // 0x10000 squared is 2 to the power 32, which is 0 when cut to 32 bits. The size therefore has
    // to be checked in wider arithmetic, or the picture would seem to need no bytes at all.
    PutLE32(huge, 18, 0x10000);
    PutLE32(huge, 22, 0x10000);
    for (const std::vector<uint8_t>* bad : {&runLength, &huge}) {
        const Decoded d = Decode(*bad);
        EXPECT_EQ(d.result, 0u);
        EXPECT_EQ(d.width, 0u);
        EXPECT_EQ(d.height, 0u);
        EXPECT_EQ(d.bits, 0u);
    }
}

TEST(KBmpGif, OnePixelIsThreeNineBitCodes) {
    // Codes are packed from the lowest bit up: 256 + 7 * 512 + 257 * 262144 is 0x04040F00, stored
    // as 00 0F 04 04. 256 is the clear code and 257 the end code. The result opens with the
    // block's length and has neither the code-size byte nor the closing zero.
    const uint8_t pixel = 7;
    // 256, 7, 257 in 9 bits each: 27 bits in 4 bytes, one sub-block.
    EXPECT_EQ(kbmp::EncodeGifLzw(&pixel, 1), (std::vector<uint8_t>{4, 0x00, 0x0F, 0x04, 0x04}));
}

TEST(KBmpGif, FileFrameAndSubBlocks) {
    const std::vector<PALETTEENTRY> palette = TestPalette();
    const std::vector<uint8_t> pixels = RandomPixels(200 * 200, 1);
    std::vector<uint8_t> file;
    kbmp::WriteGif(file, palette.data(), pixels.data(), 200, 200);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
    // 0xF7 states that a global colour table follows and that it has 256 entries.
    EXPECT_EQ(file[10], 0xF7);
    EXPECT_EQ(file[file.size() - 2], 0x00);
    EXPECT_EQ(file.back(), 0x3B);
    // Skips the signature and screen descriptor (13 bytes), the colour table (768), the image
    // descriptor (10) and the code-size byte (1), which leads to the first sub-block's length at
    // 792.
    size_t pos = 13 + 768 + 10 + 1;
    size_t blocks = 0;
    while (file[pos] != 0) {
        const size_t length = file[pos];
        pos += 1 + length;
        // A block followed by another must be full at 255 bytes; only the last may be shorter.
        if (file[pos] != 0) {
            EXPECT_EQ(length, 255u);
        }
        ++blocks;
    }
    EXPECT_GT(blocks, 10u);
    // The walk has to stop at the zero that closes the blocks, just before the final 0x3B. A wrong
    // length anywhere would lead it elsewhere.
    EXPECT_EQ(pos, file.size() - 2);
}

TEST_F(HomeTest, SaveChoosesTheFormatByExtension) {
    const std::vector<PALETTEENTRY> palette = TestPalette();
    const std::vector<uint8_t> pixels = RandomPixels(12, 4);
    struct Case {
        const char* name;
        uint8_t first;
    };
    // The extension is matched without regard to case, and a name without one becomes a BMP. The
    // dot in "dir.x" belongs to the folder, so it must not be taken for an extension. A TGA starts
    // with 0, the length of its identification text.
    constexpr Case kCases[] = {{"shot.PCX", 0x0A},    {"shot.bmp", 'B'}, {"shot", 'B'},
                               {"dir.x\\noext", 'B'}, {"shot.gif", 'G'}, {"shot.tga", 0}};
    for (const Case& c : kCases) {
        ASSERT_EQ(KBmpSaveImage(c.name, palette.data(), pixels.data(), 4, 3, 8), 1u) << c.name;
        const std::string bytes = home.Read(c.name);
        ASSERT_FALSE(bytes.empty()) << c.name;
        EXPECT_EQ(uint8_t(bytes[0]), c.first) << c.name;
    }
    // The twelve bytes now serve as four 24-bit pixels. PCX refuses this depth and must leave no
    // file with content behind, while TGA takes it.
    EXPECT_EQ(KBmpSaveImage("deep.pcx", nullptr, pixels.data(), 4, 1, 24), 0u);
    EXPECT_TRUE(home.Read("deep.pcx").empty());
    EXPECT_EQ(KBmpSaveImage("deep.tga", nullptr, pixels.data(), 4, 1, 24), 1u);
    // At 8 bits the pixels are indices, so a save without a palette is refused.
    EXPECT_EQ(KBmpSaveImage("x.pcx", nullptr, pixels.data(), 4, 1, 8), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}
