// The routines of drawing functions 12 and 14..17 against a per-pixel
// statement of what each draws, frame by frame, clipped and mirrored.
#include "draw/ImageDrawFunctions.h"

#include "draw/SpriteDraw.h"
#include "draw/Tileset.h"
#include "objects/CImage.h"
#include "objects/ImageGraphics.h"
#include "objects/PlayerColours.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"
#include "tools/GrpWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Leaves a margin on all sides of a 20 by 12 frame drawn at (7, 5), so stray writes beside the
// frame are seen by Compare.
constexpr int32_t kW = 48, kH = 32; // the screen
constexpr int32_t kFrameW = 20, kFrameH = 12;
constexpr int32_t kX = 7, kY = 5; // where the visible part is drawn

// A frame with transparent holes, player-colour pixels (8..15) and others.
std::vector<uint8_t> FramePixels() {
    std::vector<uint8_t> p(size_t(kFrameW) * kFrameH);
    for (int32_t y = 0; y < kFrameH; ++y)
        for (int32_t x = 0; x < kFrameW; ++x) {
            // v runs from 0 to 22: 0 to 3 become holes, 4 to 11 become 8 to 15 (4 gives 12, 8
            // gives 8), and 12 to 22 become 42 to 52.
            const int32_t v = (x * 7 + y * 3) % 23;
            p[size_t(y) * kFrameW + x] = v < 4 ? 0 : uint8_t(v < 12 ? 8 + v % 8 : 30 + v);
        }
    return p;
}

// Encodes pixels as a one-frame run-length GRP. The frame refers to data in bytes, so the Grp must
// outlive each draw that uses it.
struct Grp {
    std::vector<uint8_t> bytes;
    FrameRef frame{};
    explicit Grp(const std::vector<uint8_t>& pixels) {
        tools::GrpFrameSource s;
        s.width = kFrameW;
        s.height = kFrameH;
        s.pixels = pixels;
        std::string error;
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // write is reported with EXPECT.
        EXPECT_TRUE(tools::WriteGrp(kFrameW, kFrameH, {s}, tools::GrpFormat::RunLength, bytes, error))
            << error;
        frame = GrpFrameRef(bytes.data(), 0);
    }
};

// A visible part of the frame and its direction. For a mirrored frame the clip counts columns as
// they appear on screen, after mirroring.
struct Case {
    const char* name;
    FrameClip clip;
    bool flipped;
};
constexpr Case kCases[] = {{"whole", {0, 0, kFrameW, kFrameH}, false},
                           {"whole mirrored", {0, 0, kFrameW, kFrameH}, true},
                           {"cut left and top", {3, 2, kFrameW - 3, kFrameH - 2}, false},
                           {"cut right and bottom mirrored", {0, 0, kFrameW - 5, kFrameH - 4}, true}};

// Draws through the installed table into a private bitmap and compares the whole screen with a
// rule given per pixel. The tests call SetUp again before each case, to start from a fresh
// background and reset colour tables.
class ImageDrawFunctionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallImageDrawFunctions();
        ResetColourRemapTable();
        ResetPlayerColours();
        screen.assign(size_t(kW) * kH, 0);
        // Values 200 to 249 do not occur in FramePixels. The period of 50 differs from the width
        // of 48, so neighbouring rows differ and a shifted read shows.
        for (size_t i = 0; i < screen.size(); ++i)
            screen[i] = uint8_t(200 + i % 50);
        // Expectations need the pixel from before the draw, which the screen no longer holds
        // afterwards.
        background = screen;
        bitmap = {uint16_t(kW), uint16_t(kH), screen.data()};
        savedTarget = DrawTarget;
        DrawTarget = &bitmap;
    }
    void TearDown() override {
        DrawTarget = savedTarget;
        // The texture's record is a local of its test, so the global table must not keep the
        // pointer.
        ImageGrpTable[kTextureImageType] = nullptr;
        ResetPlayerColours();
        LightTables[0].clear();
    }
    void Draw(uint8_t function, const CImage& image, const FrameRef& frame, const Case& c) {
        const ImageDrawEntry& entry = ImageDrawTableEntry(function);
        (c.flipped ? entry.flipped : entry.normal)(image, kX, kY, frame, c.clip);
    }
    // The frame's pixel under the screen pixel, or -1 outside the visible part.
    static int32_t SourceAt(const std::vector<uint8_t>& pixels, const Case& c, int32_t sx, int32_t sy) {
        const int32_t i = sx - kX, j = sy - kY;
        if (i < 0 || j < 0 || i >= c.clip.width || j >= c.clip.height)
            return -1;
        // Mirroring counts from the frame's right edge: with left 0, i = 0 reads column 19. In the
        // last case the width is 15, so i = 14 reads column 5 and the frame's columns 0 to 4 are
        // the ones cut off.
        const int32_t col = c.flipped ? kFrameW - 1 - (c.clip.left + i) : c.clip.left + i;
        return pixels[size_t(c.clip.top + j) * kFrameW + size_t(col)];
    }
    // Calls expected(x, y, under) for each screen pixel, including those outside the frame, where
    // a rule returns under to say that nothing may be drawn.
    template <typename Expect>
    void Compare(const char* what, const Case& c, Expect expected) {
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const size_t at = size_t(y) * kW + x;
                const int32_t want = expected(x, y, background[at]);
                ASSERT_EQ(int32_t(screen[at]), want) << what << ", " << c.name << " at " << x << "," << y;
            }
    }
    std::vector<uint8_t> screen, background;
    _GDSBITMAP bitmap{};
    _GDSBITMAP* savedTarget = nullptr;
};

TEST_F(ImageDrawFunctionsTest, PlayerColouredDrawsInThePlayersRowAndGivesTheSpritesRowBack) {
    const std::vector<uint8_t> pixels = FramePixels();
    const Grp grp(pixels);
    for (const Case& c : kCases) {
        SetUp();
        // Sets the state as if a sprite of player 2 were being drawn, with both the slot and the
        // eight remap entries on row 2. The image asks for player 5, so the routine has to switch
        // rows and switch back.
        CurrentColourSlot = 2;
        std::memcpy(ColourRemapTable + kPlayerColourFirstIndex, PlayerColourRows[2].data(), 8);
        CImage image{};
        image.drawParam = 5;
        Draw(kDrawPlayerColoured, image, grp.frame, c);
        Compare("player colours", c, [&](int32_t x, int32_t y, uint8_t under) {
            const int32_t s = SourceAt(pixels, c, x, y);
            if (s <= 0)
                return int32_t(under);
            // Pixel 12, for example, becomes entry 12 - 8 = 4 of row 5, and pixels outside 8 to 15
            // keep their value.
            return s >= 8 && s < 16 ? int32_t(PlayerColourRows[5][size_t(s - 8)]) : s;
        });
        // The slot number and the table contents are checked apart, since either could be left on
        // row 5 alone.
        EXPECT_EQ(CurrentColourSlot, 2);
        EXPECT_EQ(0, std::memcmp(ColourRemapTable + kPlayerColourFirstIndex, PlayerColourRows[2].data(), 8));
    }
}

TEST_F(ImageDrawFunctionsTest, ShiftedDrawsThroughTheShiftTableAndRestoresTheRemapTable) {
    const std::vector<uint8_t> pixels = FramePixels();
    const Grp grp(pixels);
    // An inverted table changes each value, 12 into 243 for instance. Entry 0 becomes 255, so a
    // hole drawn by mistake would show.
    for (uint32_t i = 0; i < 256; ++i)
        ShiftTable[i] = uint8_t(255 - i);
    for (const Case& c : kCases) {
        SetUp();
        CImage image{};
        Draw(16, image, grp.frame, c);
        Compare("shifted", c, [&](int32_t x, int32_t y, uint8_t under) {
            const int32_t s = SourceAt(pixels, c, x, y);
            return s <= 0 ? int32_t(under) : int32_t(ShiftTable[size_t(s)]);
        });
        // After SetUp's reset the table maps each index to itself, and the draw must leave it that
        // way.
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(ColourRemapTable[i], i);
    }
}

TEST_F(ImageDrawFunctionsTest, TexturedTakesEachOpaquePixelFromTheTexturesFrame) {
    const std::vector<uint8_t> pixels = FramePixels();
    const Grp grp(pixels);
    std::vector<uint8_t> texturePixels(size_t(kFrameW) * kFrameH);
    // Values 60 to 149 leave no holes in the texture, and the period of 90 does not divide evenly
    // by the width of 20, so neighbouring rows differ.
    for (size_t i = 0; i < texturePixels.size(); ++i)
        texturePixels[i] = uint8_t(60 + i % 90);
    const Grp textureGrp(texturePixels);
    // Two frames make drawParam 1 the last valid index and 2 the first one past the end.
    const FrameRef textureFrames[] = {textureGrp.frame, textureGrp.frame};
    ImageGrp texture{2, kFrameW, kFrameH, textureFrames};
    for (const Case& c : kCases) {
        SetUp();
        ImageGrpTable[kTextureImageType] = &texture;
        CImage image{};
        image.drawParam = 1;
        Draw(kDrawTextured, image, grp.frame, c);
        // The texture is drawn unmirrored with the same clip; the frame's
        // opaque pixels take its pixels in the frame's order, so a
        // mirrored frame shows the texture mirrored.
        Compare("textured", c, [&](int32_t x, int32_t y, uint8_t under) {
            const int32_t s = SourceAt(pixels, c, x, y);
            if (s <= 0)
                return int32_t(under);
            // The texture column counts back from the clip's right edge: at width 15, i = 0 takes
            // column 14.
            const int32_t i = x - kX, k = c.flipped ? c.clip.width - 1 - i : i;
            return int32_t(texturePixels[size_t(c.clip.top + y - kY) * kFrameW + size_t(c.clip.left + k)]);
        });
    }
    SetUp();
    CImage beyond{};
    beyond.drawParam = 2; // past the texture's frames: nothing
    ImageGrpTable[kTextureImageType] = &texture;
    Draw(kDrawTextured, beyond, grp.frame, kCases[0]);
    EXPECT_EQ(screen, background);
}

TEST_F(ImageDrawFunctionsTest, OutlineDrawsTheSidesOfTheBoxThatAreVisible) {
    // The outline needs just the box's size, so the frame has no pixel data.
    const FrameRef box{0, 0, kFrameW, kFrameH, nullptr};
    UiColours[kOutlineUiColour] = 77;
    for (const Case& c : kCases) {
        SetUp();
        CImage image{};
        Draw(kDrawOutline, image, box, c);
        Compare("outline", c, [&](int32_t x, int32_t y, uint8_t under) {
            const int32_t i = x - kX, j = y - kY;
            if (i < 0 || j < 0 || i >= c.clip.width || j >= c.clip.height)
                return int32_t(under);
            const int32_t col = c.clip.left + i, row = c.clip.top + j;
            // Sides are judged in whole-box coordinates, so a cut does not create a new side: with
            // left 3 and top 2, only the right and bottom sides appear.
            const bool side = col == 0 || row == 0 || col == kFrameW - 1 || row == kFrameH - 1;
            return side ? 77 : int32_t(under);
        });
    }
}

TEST_F(ImageDrawFunctionsTest, WarpFadeTintsTheScreenThroughTheLevelsOfireRow) {
    const std::vector<uint8_t> pixels = FramePixels();
    const Grp grp(pixels);
    constexpr uint32_t kLevel = 50;
    for (const Case& c : kCases) {
        SetUp();
        LightTables[0].assign(64 * 256, 0);
        // Neighbouring entries differ, so reading the wrong row or column of the table gives a
        // wrong colour.
        for (size_t i = 0; i < LightTables[0].size(); ++i)
            LightTables[0][i] = uint8_t(i * 31 / 7);
        CImage image{};
        // The level is in the low byte. The 2 above it is there to show that higher bits do not
        // change the row.
        image.drawParam = kLevel | 2 << 8;
        Draw(kDrawWarpFade, image, grp.frame, c);
        Compare("warp fade", c, [&](int32_t x, int32_t y, uint8_t under) {
            const int32_t s = SourceAt(pixels, c, x, y);
            // The frame acts as a mask: its opaque pixels choose where to tint, and the colour
            // comes from row 50 at the screen's old pixel, so 200 reads entry 50 * 256 + 200.
            return s <= 0 ? int32_t(under) : int32_t(LightTables[0][kLevel * 256 + under]);
        });
    }
    SetUp(); // a level past the table draws nothing
    // Ten rows make level 50 too high. The table holds 1 throughout, a value missing from the
    // background, so any tint would be seen.
    LightTables[0].assign(10 * 256, 1);
    CImage image{};
    image.drawParam = kLevel;
    Draw(kDrawWarpFade, image, grp.frame, kCases[0]);
    EXPECT_EQ(screen, background);
}

} // namespace
