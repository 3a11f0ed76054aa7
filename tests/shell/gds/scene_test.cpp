// The graphics layer end to end under the headless display: the synthetic
// install's fonts, text colours, palette and cursor frames loaded through the
// archive, layers composing frames, text and a blended picture into the
// screen bitmap, only dirty cells presented, fades and colour cycling, each
// compared with a reference drawn pixel by pixel.
#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/grp.h"
#include "shell/gds/picture.h"
#include "shell/gds/vidblit.h"
#include "tests/shell/gds/GdsReference.h"
#include "tests/shell/gds/GdsTestSupport.h"
#include "tools/Datakit.h"
#include "tools/DatakitGraphics.h"
#include "tools/GrpWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using gdsref::Picture;

// Reads a glyph of a ".fnt" file and paints it into the picture at its box
// position, one pixel at a time; returns the pen's advance.
int32_t ReferenceGlyph(Picture& picture, const std::vector<uint8_t>& fnt, uint8_t code, int32_t penX,
                       int32_t penY, const uint8_t* colours) {
    // Byte 4 holds the first character code. From byte 8 on there is one 4-byte offset per
    // character, lowest byte first, counted from the start of the file. The code must not lie
    // below the first one, or the table index would wrap.
    const uint8_t first = fnt[4];
    const size_t entry = 8 + 4 * size_t(code - first);
    const uint32_t offset =
        fnt[entry] | (fnt[entry + 1] << 8) | (fnt[entry + 2] << 16) | (uint32_t(fnt[entry + 3]) << 24);
    const uint8_t* g = fnt.data() + offset;
    // A glyph begins with its width, height and x and y offsets within the box. The coded pixels
    // follow these four bytes.
    const int32_t width = g[0], height = g[1];
    int32_t position = 0;
    for (const uint8_t* c = g + 4; position < width * height; ++c) {
        // The upper five bits skip transparent pixels and the lower three give the colour of the
        // next one: 0x1A skips 3 pixels and paints colour 2.
        position += *c >> 3;
        // A skip with colour 0 paints nothing, so such bytes can be chained for gaps above 31
        // pixels. A byte of 0 skips nothing and does paint one pixel of colour 0.
        if ((*c & 7) == 0 && (*c >> 3) != 0)
            continue;
        // The last skip can end at or past the glyph's final pixel, where painting would fall
        // outside its box.
        if (position >= width * height)
            break;
        // The position counts through the box row by row: in a glyph 10 wide, position 23 is
        // column 3 of row 2.
        picture.At(penX + g[2] + position % width, penY + g[3] + position / width) = colours[*c & 7];
        ++position;
    }
    return width + g[2] + 1;
}

constexpr int32_t kSpriteX = 100, kSpriteY = 120;
constexpr int32_t kTextX = 40, kTextY = 30;
constexpr int32_t kMouseX = 400, kMouseY = 300;
// The install's cursor frames start at the hot spot, point (63, 63) of their area.
constexpr int32_t kHotSpot = 63;
const char kText[] = "Korvantis 1.0";

// Input for the layer callbacks, kept global because their signature leaves no room for a pointer
// to it. The cursor memory belongs to the test that loaded it, which frees it.
struct Scene {
    std::vector<uint8_t> sprite;  // run-length grp
    std::vector<uint8_t> picture; // 64 x 32 picture blended into the dialog layer
    const void* cursor = nullptr; // cursor grp from the install
} gScene;

// Paints 8 x 8 blocks whose values rise along the diagonals from 16 to 16 + 79 + 59 = 154. None is
// 0, so background that reaches the display differs from the cleared surface.
void DrawBackground() {
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            ScreenBitmap.bits[y * 640 + x] = uint8_t(16 + (x / 8 + y / 8) % 200);
}

// Draws the frame whole, then cropped and flipped, then blended. The background has to come first,
// since the blended frame reads the pixels beneath it. The reference in the test repeats this
// order and these positions, so a change here needs the same change there.
void DrawMapView(int32_t, int32_t, uint32_t, const LayerView*) {
    DrawBackground();
    const FrameRef f = GrpFrameRef(gScene.sprite.data(), 0);
    DrawRleFrame(kSpriteX, kSpriteY, f, {0, 0, f.width, f.height});
    // The crop leaves out 3 columns on each side and 2 rows at top and bottom: 64 x 46 of the 70 x
    // 50 sprite.
    DrawRleFrameFlipped(kSpriteX + 100, kSpriteY, f, {3, 2, f.width - 6, f.height - 4});
    DrawRleFrameBlended(kSpriteX, kSpriteY + 80, f, {0, 0, f.width, f.height}, BlendTables[1]);
}

void DrawDialogs(int32_t, int32_t, uint32_t, const LayerView*) {
    FontSelect(FontNormal);
    FontDrawText(kText, kTextX, kTextY);
    FontSelect(nullptr);
    uint8_t percent = 50;
    // Blends at 50 percent over the map view's pixels. The reference computes the same result with
    // BlendTables[2], so the percentage and that table index go together.
    BlitEffect(64, {0, 0, 64, 32}, {300, 40, 364, 72}, gScene.picture.data(), kEffectBlend, &percent);
}

void DrawCursor(int32_t, int32_t, uint32_t, const LayerView*) {
    const FrameRef f = GrpFrameRef(gScene.cursor, 0);
    // A frame's offset counts from the corner of its area. Taking off the hot spot turns it into
    // an offset from the mouse position: a frame at 63, 63 starts exactly at the mouse.
    DrawRleFrame(kMouseX + f.x - kHotSpot, kMouseY + f.y - kHotSpot, f, {0, 0, f.width, f.height});
}

class SceneTest : public gdstest::HeadlessScreenTest {
  protected:
    // The install is written to the home directory before the archive in it can be opened. It is
    // also built in memory, so that tests can compare loaded data with its source files.
    void SetUp() override {
        HeadlessScreenTest::SetUp();
        std::string error;
        ASSERT_TRUE(tools::WriteDatakit(home.Path(), error)) << error;
        ASSERT_TRUE(tools::BuildDatakit(install, error)) << error;
        ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        ResetColourRemapTable();
    }
    void TearDown() override {
        FreeFontSet();
        EffectsFree();
        // A failed assertion in SetUp leaves the archive null, and TearDown still runs.
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
        HeadlessScreenTest::TearDown();
    }
    tools::DatakitInstall install;
    HKARCHIVE archive = nullptr;
};

TEST_F(SceneTest, InstallGraphicsLoadThroughTheGamesLoaders) {
    LoadFontSet(FontSetKind::Menus, LoadGameFile);
    ASSERT_NE(FontHuge, nullptr);
    EXPECT_EQ(FontNormal->height, 14);
    LoadFontSet(FontSetKind::Match, LoadGameFile);
    EXPECT_EQ(FontSmall->height, 8);
    for (const char* name : {"cursor\\arrow.grp", "cursor\\Time.grp", "cursor\\ScrollUL.grp"}) {
        uint32_t size = 0;
        void* grp = GrpLoad(name, GrpKind::RunLength, &size);
        const FrameRef f = GrpFrameRef(grp, 1);
        // The cursor's background must fit its buffer, as a larger cursor is refused when the
        // background is saved.
        EXPECT_LE(uint32_t(f.width) * f.height, kCursorBackgroundSize) << name;
        KMEM_FREE(grp);
    }
    _GDSBITMAP colours{};
    std::vector<PALETTEENTRY> palette(256);
    LoadPictureBitmap("game\\tFontGam.pcx", &colours, palette.data());
    // Stops the test on a wrong size, before 192 bytes are read from the bitmap below.
    ASSERT_EQ(colours.width * colours.height, 192);
    EXPECT_EQ(std::vector<uint8_t>(colours.bits, colours.bits + 192), tools::DatakitMatchTextColours());
    const std::vector<PALETTEENTRY> expected = tools::DatakitGamePalette();
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(palette[i].peGreen, expected[i].peGreen) << i;
    KMEM_FREE(colours.bits);
}

TEST_F(SceneTest, AMissingPictureIsAFatalFileError) {
    // The threadsafe style starts the test binary afresh for the child process instead of only
    // forking it. The setting is global, hence the return to the fast style at the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    _GDSBITMAP bitmap{};
    EXPECT_EXIT(LoadPictureBitmap("glue\\nothing.pcx", &bitmap, nullptr), ::testing::ExitedWithCode(1), "");
    GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(SceneTest, LayersComposeAndOnlyDirtyCellsReachTheDisplay) {
    // Fonts, text colours and the palette from the install.
    LoadFontSet(FontSetKind::Menus, LoadGameFile);
    _GDSBITMAP colours{};
    std::vector<PALETTEENTRY> palette(256);
    LoadPictureBitmap("game\\tFontGam.pcx", &colours, palette.data());
    SetTextColours(colours.bits, 192);
    KMEM_FREE(colours.bits);
    PaletteSetEntries(palette.data(), 256, 0);
    EffectsInit(nullptr, palette.data());
    void* cursor = GrpLoad("cursor\\arrow.grp", GrpKind::RunLength);
    gScene.cursor = cursor;
    // The fixed seed yields the same sprite and picture on every run, so a mismatch can be
    // reproduced.
    std::mt19937 random(31);
    tools::GrpFrameSource sprite;
    sprite.width = 70;
    sprite.height = 50;
    sprite.pixels = gdsref::RandomSprite(random, 70, 50);
    std::string error;
    ASSERT_TRUE(tools::WriteGrp(70, 50, {sprite}, tools::GrpFormat::RunLength, gScene.sprite, error));
    gScene.picture = gdsref::RandomSprite(random, 64, 32);

    // A console panel over the bottom 80 rows, the map seen through the rest.
    std::vector<uint8_t> panel(640 * 480, 0);
    // In the mask 0 lets the screen through and 1 covers it, so rows 400 to 479 must never be
    // presented.
    std::memset(panel.data() + 400 * 640, 1, 80 * 640);
    const _GDSBITMAP panelBitmap{640, 480, panel.data()};
    ASSERT_NE(AddBltMask(&panelBitmap, 0, 0), nullptr);

    ScreenLayers[kLayerMapView] = {1, kLayerDrawAlways, 0, 0, 640, 400, 0, DrawMapView};
    ScreenLayers[kLayerDialogs] = {1, kLayerDrawAlways, 0, 0, 640, 480, 0, DrawDialogs};
    // The cursor gets no flags here. InvalidateCursorLayer below sets its draw flag and marks its
    // cells.
    ScreenLayers[kLayerCursor] = {1, 0, kMouseX, kMouseY, 32, 32, 0, DrawCursor};
    // PaletteFadeIn works only from the faded-out state, and while that state lasts
    // DrawScreenLayers runs no layers, so the fade has to come before the pass.
    PaletteFadedOut = 1;
    PaletteFadeIn(2);
    EXPECT_EQ(PaletteFadedOut, 0);
    // Wipes what the setup may have shown or marked, so that only the regions marked from here on
    // can appear.
    KDrawClearSurface(0);
    std::memset(DirtyCells, 0, sizeof(DirtyCells));
    MarkScreenDirty(0, 0, 639, 63);     // the text and the picture
    // These are whole cells, columns 6 to 18 and rows 7 to 15, and they enclose all three sprites.
    MarkScreenDirty(96, 112, 303, 255); // the sprites
    InvalidateCursorLayer();
    DrawScreenLayers();

    // The reference, pixel by pixel.
    Picture ref;
    ref.width = 640;
    ref.height = 480;
    ref.pixels.resize(640 * 480);
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            ref.At(x, y) = uint8_t(16 + (x / 8 + y / 8) % 200);
    // The frame's data begins 14 bytes into this single-frame file. It is located by hand, while
    // the layer code goes through GrpFrameRef.
    const uint8_t* data = gScene.sprite.data() + 6 + 8;
    const auto remap = [](Picture&, size_t, uint8_t s, int32_t) { return int32_t(s); };
    gdsref::DrawFrame(ref, data, 70, kSpriteX, kSpriteY, 0, 0, 70, 50, false, remap);
    gdsref::DrawFrame(ref, data, 70, kSpriteX + 100, kSpriteY, 3, 2, 64, 46, true, remap);
    gdsref::DrawFrame(ref, data, 70, kSpriteX, kSpriteY + 80, 0, 0, 70, 50, false,
                      [](Picture& p, size_t at, uint8_t s, int32_t) {
                          // The source pixel picks a row of 256 in the table and the pixel already
                          // in the picture picks the column.
                          return int32_t(BlendTables[1][size_t(s) * 256 + p.pixels[at]]);
                      });
    const std::vector<uint8_t>& fnt = *install.Find("font\\font14.fnt");
    int32_t pen = kTextX;
    // A space has no glyph drawn and moves the pen by half of the font's byte 6. Other characters
    // move it by what ReferenceGlyph returns.
    for (const char* p = kText; *p; ++p)
        pen = *p == ' ' ? pen + fnt[6] / 2
                        : pen + ReferenceGlyph(ref, fnt, uint8_t(*p), pen, kTextY, TextColours[0]);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t s = gScene.picture[size_t(y) * 64 + x];
            uint8_t& d = ref.At(300 + x, 40 + y);
            d = BlendTables[2][size_t(d) + 256 * s];
        }
    // The screen bitmap holds everything but the cursor, which was put back.
    EXPECT_EQ(gdsref::Hash(screen), gdsref::Hash(ref.pixels));
    // The cursor goes into a copy, because the display shows it while the screen bitmap must not
    // keep it.
    Picture withCursor = ref;
    const FrameRef c = GrpFrameRef(cursor, 0);
    gdsref::DrawFrame(withCursor, c.data, c.width, kMouseX + c.x - kHotSpot, kMouseY + c.y - kHotSpot, 0, 0,
                      c.width, c.height, false, remap);
    // The display got exactly the dirty cells above the panel.
    std::vector<uint8_t> expected(640 * 480, 0);
    for (int32_t y = 0; y < 400; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            // The blended picture reaches down to row 71 but only rows up to 63 were marked, so
            // its last 8 rows are in the screen bitmap and not on the display.
            const bool dirty = (y < 64) || (x >= 96 && x < 304 && y >= 112 && y < 256) ||
                               // the cursor's cells: 300..331 touches rows 18..20
                               (x >= 400 && x < 432 && y >= 288 && y < 336);
            if (dirty)
                expected[size_t(y) * 640 + x] = withCursor.At(x, y);
        }
    const std::vector<uint8_t> presented = Presented();
    EXPECT_EQ(gdsref::Hash(presented), gdsref::Hash(expected));
    // The hashes only tell that something differs. This names the first wrong pixel and stops,
    // where a check of each pixel could flood the log.
    for (size_t i = 0; i < expected.size(); ++i)
        if (presented[i] != expected[i]) {
            ADD_FAILURE() << "first difference at " << i % 640 << "," << i / 640 << ": " << int(presented[i])
                          << " for " << int(expected[i]);
            break;
        }
    for (int32_t i = 0; i < kDirtyCellCount; ++i)
        ASSERT_EQ(DirtyCells[i], 0) << i;

    // The palette came up to the target; a rotating cycle turns the shown colours.
    std::vector<host::PaletteColor> shown = PresentedPalette();
    EXPECT_EQ(shown[20].red, palette[20].peRed);
    // Rotates entries 20 to 23 on every tick: the colour of 23 moves to 20 and that of 20 to 21.
    ColourCycles[0] = {1, 1, 1, 20, 0, 23, nullptr, 0};
    ColourCycleTick();
    shown = PresentedPalette();
    EXPECT_EQ(shown[20].green, palette[23].peGreen);
    EXPECT_EQ(shown[21].green, palette[20].peGreen);
    ClearColourCycles();

    // Fading out leaves a black screen and a black palette.
    PaletteFadeOut(2);
    // The palette is now faded out, so this pass blackens the screen instead of running the
    // layers.
    DrawScreenLayers();
    const std::vector<uint8_t> black = Presented();
    EXPECT_EQ(std::count(black.begin(), black.end(), 0), 640 * 480);
    shown = PresentedPalette();
    EXPECT_EQ(shown[100].red + shown[100].green + shown[100].blue, 0);
    // Released at the end because DrawCursor reaches it through gScene during a pass.
    KMEM_FREE(cursor);
}

} // namespace
