// Our picture files against another program's: what we write ImageMagick
// reads with the same size and colours, and what ImageMagick writes we read
// with the same colours. Skipped where ImageMagick is not installed.
#include "host/HostFile.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KBmpFormats.h"
#include "tests/support/TestHome.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

const char* kConvert = "/usr/bin/convert";

// The command's output is thrown away, as only its exit status matters. std::system gives zero
// when the program ran and succeeded, so a missing program makes this false.
bool HaveImageMagick() {
    const std::string probe = std::string(kConvert) + " -version >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

class ImageMagickTest : public testsupport::HomeTest {
  protected:
    // A skip raised in SetUp keeps the test body from running, so the tests themselves need no
    // check for the program.
    void SetUp() override {
        if (!HaveImageMagick())
            GTEST_SKIP() << "ImageMagick (" << kConvert
                         << ") is not installed; install the imagemagick package";
    }
    // The arguments pass through a shell, so callers put file paths in single quotes and may add a
    // redirection of their own. Error text is dropped, and only a zero exit status counts as
    // success.
    bool Run(const std::string& arguments) {
        const std::string command = std::string(kConvert) + " " + arguments + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    // The picture's pixels as 8-bit red, green, blue, through ImageMagick.
    std::string ReadAsRgb(const std::string& file) {
        // Raw RGB has no header, so the dump is exactly three bytes per pixel, row after row from
        // the top: a 37 by 23 picture gives 2553 bytes. Each call reuses the same dump file.
        const std::string raw = home.File("dump.rgb");
        EXPECT_TRUE(Run("'" + file + "' -depth 8 'rgb:" + raw + "'")) << file;
        std::string bytes;
        host::ReadWholeFile(raw, bytes);
        return bytes;
    }
};

// Gives 256 different colours, so a wrong index shows as a wrong colour. The factors 37 and 91 are
// odd, so red and green each take every byte value once as the products wrap. Entry 7 is red 270 -
// 256 = 14, green 640 - 512 = 128, blue 248.
std::vector<PALETTEENTRY> SpreadPalette() {
    std::vector<PALETTEENTRY> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = PALETTEENTRY{uint8_t(i * 37 + 11), uint8_t(i * 91 + 3), uint8_t(255 - i), 0};
    return palette;
}

// Looks each index up in the palette, so that pictures are compared by colour. Another program may
// number the same colours differently, and a comparison of indices would then fail for no good
// reason.
std::string ExpectedRgb(const std::vector<uint8_t>& pixels, const std::vector<PALETTEENTRY>& palette) {
    std::string rgb;
    for (const uint8_t p : pixels) {
        rgb.push_back(char(palette[p].peRed));
        rgb.push_back(char(palette[p].peGreen));
        rgb.push_back(char(palette[p].peBlue));
    }
    return rgb;
}

// Where two byte strings first differ, or -1: keeps failure output short.
long FirstDifference(const std::string& a, const std::string& b) {
    if (a == b)
        return -1;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return long(i);
    // All common bytes agree but the lengths differ, so the end of the shorter string is the first
    // difference: "abc" against "abcd" gives 3.
    return long(n);
}

// The same seed gives the same pixels on each run, so a failure can be repeated. Values lie in 0
// to levels - 1; few levels make equal neighbours more common, which gives the run-length coders
// something to do.
std::vector<uint8_t> Pixels(uint32_t count, uint32_t levels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> pixels(count);
    for (uint8_t& p : pixels)
        p = uint8_t(rng() % levels);
    return pixels;
}

} // namespace

TEST_F(ImageMagickTest, ReadsWhatWeWrite) {
    const std::vector<PALETTEENTRY> palette = SpreadPalette();
    struct Case {
        const char* name;
        uint32_t width, height, levels;
    };
    // The 300x300 GIF of 256 levels fills the 4096-entry table several
    // times, so code-size growth and clear codes are both exercised.
    constexpr Case kCases[] = {{"ours.pcx", 37, 23, 256},  {"ours.bmp", 37, 23, 256},
                               {"ours.tga", 37, 23, 256},  {"ours.gif", 37, 23, 256},
                               {"big.gif", 300, 300, 256}, {"runs.gif", 320, 200, 3},
                               {"big.pcx", 640, 480, 4}};
    for (const Case& c : kCases) {
        // The width is also the seed, so the four 37 by 23 cases save identical pixels. If just
        // one of them fails, the cause lies in its format and not in the picture.
        const std::vector<uint8_t> pixels = Pixels(c.width * c.height, c.levels, c.width);
        ASSERT_EQ(KBmpSaveImage(c.name, palette.data(), pixels.data(), c.width, c.height, 8), 1u) << c.name;
        const std::string size = home.File("size.txt");
        // The second command runs only if the first exits with an error. Both send their output to
        // the same file, which the shell empties first, so nothing from a failed first try stays
        // in front of the size.
        ASSERT_TRUE(
            Run("identify -format '%w %h' '" + home.File(c.name) + "' > '" + size + "'") ||
            std::system(("identify -format '%w %h' '" + home.File(c.name) + "' > '" + size + "'").c_str()) ==
                0);
        // The format string has no line end, so the text must match exactly, as in "37 23".
        EXPECT_EQ(home.Read("size.txt"), std::to_string(c.width) + " " + std::to_string(c.height)) << c.name;
        EXPECT_EQ(FirstDifference(ReadAsRgb(home.File(c.name)), ExpectedRgb(pixels, palette)), -1) << c.name;
    }
}

TEST_F(ImageMagickTest, ReadsTrueColourTgaWeWrite) {
    const uint32_t w = 19, h = 7;
    // Three random bytes per pixel, 19 * 7 * 3 = 399 in all, with no filler between rows. At 24
    // bits the bytes are the colours themselves, so no palette is passed.
    const std::vector<uint8_t> bgr = Pixels(w * h * 3, 256, 5);
    ASSERT_EQ(KBmpSaveImage("deep.tga", nullptr, bgr.data(), w, h, 24), 1u);
    std::string rgb;
    // Our 24-bit pixels are stored blue, green, red. Turning each group of three round gives the
    // order that ReadAsRgb returns.
    for (size_t i = 0; i < bgr.size(); i += 3)
        rgb += {char(bgr[i + 2]), char(bgr[i + 1]), char(bgr[i])};
    EXPECT_EQ(FirstDifference(ReadAsRgb(home.File("deep.tga")), rgb), -1);
}

TEST_F(ImageMagickTest, WeReadWhatItWrites) {
    // A picture of 40 colours given to ImageMagick as raw RGB. Its TGA files
    // are written with the top-left origin stated: from raw input it would
    // otherwise declare a bottom-left origin over rows stored top first.
    const uint32_t w = 29, h = 17;
    const std::vector<PALETTEENTRY> palette = SpreadPalette();
    // Forty indices mean at most 40 colours, so the "-type Palette" cases can hold the picture
    // without loss and an exact comparison is fair.
    const std::vector<uint8_t> indices = Pixels(w * h, 40, 9);
    const std::string rgb = ExpectedRgb(indices, palette);
    const std::string source = home.File("source.rgb");
    ASSERT_TRUE(host::WriteWholeFile(source, rgb.data(), rgb.size()));
    // Raw RGB carries no size or depth of its own, so both must be stated before the input name.
    const std::string geometry =
        "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 'rgb:" + source + "'";
    struct Case {
        const char* name;
        const char* options;
        // The depth our decoder must report, which proves that ImageMagick really wrote the kind
        // of file the case is meant to test.
        uint32_t bits;
    };
    constexpr Case kCases[] = {
        {"im8.pcx", "-type Palette", 8},
        {"im24.pcx", "-type TrueColor", 24},
        {"im8.bmp", "-type Palette -compress None BMP3:", 8},
        {"im24.bmp", "-type TrueColor -compress None BMP3:", 24},
        {"im8.tga", "-type Palette -orient TopLeft", 8},
        {"im24.tga", "-type TrueColor -orient TopLeft", 24},
        {"rle8.tga", "-type Palette -orient TopLeft -compress RLE", 8},
        {"rle24.tga", "-type TrueColor -orient TopLeft -compress RLE", 24},
    };
    for (const Case& c : kCases) {
        std::string options = c.options;
        std::string prefix;
        // "BMP3:" selects the format and has to stand directly before the output name, not among
        // the options. It is cut from the end of the options and put into the prefix: "-type
        // Palette -compress None BMP3:" leaves "-type Palette -compress None ".
        if (const size_t colon = options.find("BMP3:"); colon != std::string::npos) {
            prefix = "BMP3:";
            options.erase(colon);
        }
        ASSERT_TRUE(Run(geometry + " " + options + " '" + prefix + home.File(c.name) + "'")) << c.name;
        std::string bytes;
        ASSERT_TRUE(host::ReadWholeFile(home.File(c.name), bytes));
        uint32_t width = 0, height = 0, bits = 0;
        // Without buffers the call only reports the size and depth. These are needed to size the
        // pixel buffer for the second call: 29 * 17 pixels take 493 bytes at 8 bits and 1479 at
        // 24.
        ASSERT_EQ(KBmpDecodeImage(0, bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, 0, &width,
                                  &height, &bits),
                  1u)
            << c.name;
        EXPECT_EQ(width, w) << c.name;
        EXPECT_EQ(height, h) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
        std::vector<uint8_t> pixels(size_t(w) * h * (bits / 8));
        std::vector<PALETTEENTRY> read(256);
        ASSERT_EQ(KBmpDecodeImage(0, bytes.data(), uint32_t(bytes.size()), read.data(), pixels.data(),
                                  uint32_t(pixels.size()), nullptr, nullptr, nullptr),
                  1u)
            << c.name;
        std::string got;
        // Both depths are brought to red, green, blue before comparing. At 8 bits the colours come
        // from the palette read from the file, whose order is ImageMagick's own choice; at 24 bits
        // the stored blue, green, red is turned round.
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            if (bits == 8)
                got += {char(read[pixels[i]].peRed), char(read[pixels[i]].peGreen),
                        char(read[pixels[i]].peBlue)};
            else
                got += {char(pixels[3 * i + 2]), char(pixels[3 * i + 1]), char(pixels[3 * i])};
        }
        EXPECT_EQ(FirstDifference(got, rgb), -1) << c.name;
    }
}
