/*
 * Draws scenes of sprites through the real collect-and-draw pass and checks the pixels against
 * slow, plainly written reference drawings. A test makes sprites, sets the view, runs the pass,
 * and then looks at the shared screen buffer or at the dirty cells and image flags the pass left
 * behind. DecodeFrame unpacks frames for both references, so they do not depend on the drawing
 * kernels. The later tests cover visibility, replays, click boxes, hit tests and the client view
 * sample. The cloak tests at the end swap in simple lookup tables, so that the expected result can
 * be worked out for each pixel.
 */
#include "draw/SpriteDraw.h"

#include "draw/DrawOrder.h"
#include "objects/CSprite.h"
#include "objects/FlingyTypes.h"
#include "objects/SpriteCloak.h"
#include "objects/UnitTypes.h"
#include "shell/gds/vidblit.h"
#include "tests/objects/SpriteTestSupport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// The frame decoded pixel by pixel (0 transparent), rows top to bottom.
std::vector<uint8_t> DecodeFrame(const FrameRef& frame) {
    // Starts fully transparent, so skip codes only have to move x on and leave the zeros in place.
    std::vector<uint8_t> pixels(size_t(frame.width) * frame.height, 0);
    for (uint32_t y = 0; y < frame.height; ++y) {
        // The frame begins with one 16-bit little-endian offset per row, counted from frame.data
        // itself. Bytes 0x34 0x01 for a row mean that its codes start at frame.data + 0x134.
        const uint8_t* code = frame.data + (frame.data[2 * y] | frame.data[2 * y + 1] << 8);
        uint32_t x = 0;
        while (x < frame.width) {
            const uint8_t b = *code++;
            // The top bits choose the kind of code and the low bits give a length: 0x85 skips 5
            // pixels, 0x43 repeats the next byte 3 times, and 0x03 copies the 3 bytes that follow.
            // A row ends when x reaches the width, since there is no end code.
            if (b & 0x80) {
                x += b & 0x7F;
            } else if (b & 0x40) {
                const uint8_t colour = *code++;
                // The width test keeps a run that is longer than the rest of the row from spilling
                // into the next row of the buffer.
                for (uint32_t n = 0; n < uint32_t(b & 0x3F) && x < frame.width; ++n)
                    pixels[y * frame.width + x++] = colour;
            } else {
                for (uint32_t n = 0; n < b && x < frame.width; ++n)
                    pixels[y * frame.width + x++] = *code++;
            }
        }
    }
    return pixels;
}

// The drawing pass as plain rules: the visible sprites sorted by elevation,
// map row below elevation 5, flag 0x10 and index; each sprite's images from
// the last to the first, every opaque pixel of the frame (mirrored when
// flipped) at its map box less the view, inside the 640 x 400 view, through
// the player's colours for entries 8..15.
void ReferencePass(std::vector<uint8_t>& screen, uint32_t firstRow, uint32_t lastRow) {
    // Each call gathers the rows afresh through the SpriteRows lists and leaves the sprites
    // unchanged, so it can run after the real pass on the same scene.
    std::vector<CSprite*> sprites;
    for (uint32_t row = firstRow; row <= lastRow; ++row) {
        for (CSprite* s = SpriteRows[row].head; s; s = s->next) {
            if (s->visibility & LocalVisionMask)
                sprites.push_back(s);
        }
    }
    // From elevation 5 up the y part is 0 for both sprites, so flag 0x10 and then the index
    // decide. With equal elevation 4, y 90 sorts before y 100 and is drawn first, which puts y 100
    // on top. The index as the last part makes the order total, so std::sort not being stable does
    // not matter.
    const auto key = [](const CSprite* s) {
        return std::make_tuple(s->elevation, s->elevation < 5 ? s->y : 0, (s->spriteFlags & 0x10) != 0,
                               s->index);
    };
    std::sort(sprites.begin(), sprites.end(),
              [&](const CSprite* a, const CSprite* b) { return key(a) < key(b); });
    for (const CSprite* s : sprites) {
        // Going from lastImage back through prev paints the first image last, so it ends up on top
        // of the others of its sprite.
        for (const CImage* image = s->lastImage; image; image = image->prev) {
            if (image->imageFlags & kImageHidden || image->drawFunction != kDrawNormal)
                continue;
            const FrameRef frame = ImageFrame(*image);
            if (!frame.data)
                continue;
            const std::vector<uint8_t> pixels = DecodeFrame(frame);
            const bool flipped = image->imageFlags & kImageFlipped;
            for (int32_t r = 0; r < frame.height; ++r) {
                for (int32_t c = 0; c < frame.width; ++c) {
                    // Only the source column is mirrored: in a frame 10 wide, screen column 0
                    // takes pixel column 9. The box on the screen stays at mapX either way.
                    const uint8_t p = pixels[size_t(r) * frame.width + (flipped ? frame.width - 1 - c : c)];
                    const int32_t sx = image->mapX - ViewX + c;
                    const int32_t sy = image->mapY - ViewY + r;
                    // Signed arithmetic matters here, because an image partly left of or above the
                    // view gives negative sx or sy that must be dropped before the index is
                    // formed.
                    if (!p || sx < 0 || sx >= 640 || sy < 0 || sy >= 400)
                        continue;
                    screen[size_t(sy) * 640 + sx] = p >= 8 && p < 16 ? PlayerColourRows[s->player][p - 8] : p;
                }
            }
        }
    }
}

class SpriteDrawTest : public objectstest::SpriteWorld {
  protected:
    // A full redraw of the rows in view: every rectangle recomputed, every
    // cell dirty, then collect and draw.
    void FullPass(uint32_t firstRow, uint32_t lastRow) {
        // The boxes come first because drawing places images by mapX and mapY. Callers must set
        // ViewX and ViewY before this call.
        RefreshAllImageRects();
        std::memset(DirtyCells, 1, sizeof DirtyCells);
        CollectVisibleSprites(firstRow, lastRow);
        DrawSortedSprites();
    }
    void Scatter(uint32_t count, uint32_t seed) {
        // A generator of its own, seeded by the caller, lets a test build the same scene again,
        // which the comparison of decoded and coded frames relies on.
        std::mt19937 random(seed);
        const uint16_t types[] = {tools::kDatakitDiscSprite, tools::kDatakitArrowSprite,
                                  tools::kDatakitSquareSprite, tools::kDatakitDiamondSprite};
        for (uint32_t i = 0; i < count; ++i) {
            // C++ leaves the order in which these arguments call random() open, so another
            // compiler may build another scene from the same seed. Tests should therefore compare
            // two drawings from one run and not store a hash. Positions reach 759 and 519, past
            // the 640 x 400 view, so that clipping at its edges is exercised.
            CSprite* s = Make(types[random() % 4], int16_t(random() % 760), int16_t(random() % 520),
                              uint8_t(random() % 8));
            // Elevations 0 to 7 fall on both sides of 5, where the map row stops counting in the
            // draw order.
            s->elevation = uint8_t(random() % 8);
            SetSpriteDirection(*s, uint8_t(random()));
            if (random() % 5 == 0)
                SpriteAddImageFirst(*s, tools::kDatakitRingImage, int8_t(random() % 20), 0, 0);
            if (random() % 7 == 0)
                s->visibility = 2; // seen by player 1 only
        }
    }
};

TEST_F(SpriteDrawTest, APassDrawsByElevationAndRowAsThePlainRulesDo) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        // The pool and the images are emptied before each seed, so sprites of the scene before
        // cannot appear in this one.
        ResetSpritePool();
        InitImages();
        Scatter(300, seed);
        ViewX = int16_t(seed * 20);
        ViewY = int16_t(seed * 9);
        std::fill(screen.begin(), screen.end(), 0);
        // Sprites lie at y 519 at most, which is tile row 16 (519 / 32), so rows 0 to 20 take in
        // the whole scene.
        FullPass(0, 20);
        std::vector<uint8_t> expected(screen.size(), 0);
        ReferencePass(expected, 0, 20);
        EXPECT_EQ(objectstest::HashBytes(screen.data(), screen.size()),
                  objectstest::HashBytes(expected.data(), expected.size()))
            << seed;
        // The hashes give a short failure message, while this comparison of the bytes themselves
        // settles equality even if two different screens had the same hash.
        EXPECT_TRUE(std::equal(screen.begin(), screen.end(), expected.begin())) << seed;
    }
}

TEST_F(SpriteDrawTest, DecodedFramesDrawTheSameScenesAsTheirCodes) {
    // The same scenes drawn from frames loaded with their decoded forms and
    // from frames loaded without (a budget of 0), with every drawing kernel.
    struct View {
        uint32_t seed;
        int16_t x, y;
    };
    const View views[] = {{1, 0, 0}, {2, 37, 11}, {3, 120, 130}, {4, 5, 90}};
    const DecodedDrawKernel kernels[] = {DecodedDrawKernel::Portable, DecodedDrawKernel::Shuffle16,
                                         DecodedDrawKernel::Shuffle32};
    // Rebuilds the whole scene from the seed on each call, because reload frees the image data
    // that earlier sprites were drawn from. The hash it returns stands for the complete screen.
    const auto drawScene = [&](const View& v) {
        ResetSpritePool();
        InitImages();
        Scatter(400, v.seed);
        ViewX = v.x;
        ViewY = v.y;
        std::fill(screen.begin(), screen.end(), 0);
        FullPass(0, 30);
        return objectstest::HashBytes(screen.data(), screen.size());
    };
    // The budget takes effect while the images are loaded, so it is set after the old data is
    // freed and put back straight after loading. With budget 0 no frame gets a decoded form.
    const auto reload = [](size_t budget) {
        FreeImageData();
        const size_t before = SetDecodedFrameBudget(budget);
        LoadImageData(true);
        SetDecodedFrameBudget(before);
    };
    for (const View& v : views) {
        reload(0);
        ASSERT_EQ(DecodedFrameUsage().decodedFrames, 0u);
        const uint64_t codes = drawScene(v);
        reload(kDefaultDecodedFrameBudget);
        ASSERT_GT(DecodedFrameUsage().decodedFrames, 0u);
        EXPECT_EQ(DecodedFrameUsage().runLengthFrames, 0u) << "every frame fits the default budget";
        for (const DecodedDrawKernel kernel : kernels) {
            // A kernel the processor cannot run is skipped, so fewer kernels may be compared on
            // some machines.
            if (!DecodedDrawKernelSupported(kernel))
                continue;
            const DecodedDrawKernel before = SetDecodedDrawKernel(kernel);
            EXPECT_EQ(drawScene(v), codes) << "seed " << v.seed << " kernel " << int(kernel);
            // The kernel is a global choice, so the earlier one is put back before the next round
            // and for later tests.
            SetDecodedDrawKernel(before);
        }
    }
}

// Both sprites use the same picture, so the value of the pixel at (100, 100) tells which one is on
// top: it is near the centre of the diamond at y 100, but 10 rows below the centre of the one at y
// 90.
TEST_F(SpriteDrawTest, AHigherSpriteCoversALowerOneWhateverTheRow) {
    CSprite* low = Make(tools::kDatakitDiamondSprite, 100, 100, 1);
    CSprite* high = Make(tools::kDatakitDiamondSprite, 100, 90, 2);
    low->elevation = 4;
    high->elevation = 4;
    FullPass(0, 10);
    // Same elevation: the sprite further down the map (y 100) is drawn last.
    EXPECT_EQ(screen[100 * 640 + 100], 46) << "the diamond at y 100, near its centre";
    std::fill(screen.begin(), screen.end(), 0);
    // Elevation is compared before the row, so 5 against 4 wins although this sprite is further up
    // the map.
    high->elevation = 5;
    FullPass(0, 10);
    EXPECT_EQ(screen[100 * 640 + 100], 51) << "elevation 5 on top: 10 rows below its centre";
}

TEST_F(SpriteDrawTest, PlayerColoursReplaceEntriesEightToFifteen) {
    // Owned by player 5, so the draw must look up row 5: entry 8 becomes the first value of that
    // row, 201.
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 200, 200, 5);
    PlayerColourRows[5] = {201, 202, 203, 204, 205, 206, 207, 208};
    FullPass(0, 10);
    // The disc's centre uses entry 8, its rim higher entries.
    EXPECT_EQ(screen[200 * 640 + 200], 201);
    // Drawing leaves the last player's colours loaded in the shared remap table, and
    // CurrentColourSlot records whose they are.
    EXPECT_EQ(ColourRemapTable[8], 201);
    EXPECT_EQ(CurrentColourSlot, 5);
    (void)sprite;
}

TEST_F(SpriteDrawTest, CleanCellsAndSettledImagesAreNotDrawnAgain) {
    CSprite* sprite = Make(tools::kDatakitDiamondSprite, 300, 200);
    FullPass(0, 10);
    EXPECT_FALSE(sprite->primaryImage->imageFlags & kImageRedraw) << "cleared by drawing";
    std::fill(screen.begin(), screen.end(), 0);
    // With no dirty cell and no image flagged for redraw, the pass has nothing to do, so the
    // zeroed screen must stay zero to the last byte.
    std::memset(DirtyCells, 0, sizeof DirtyCells);
    CollectVisibleSprites(0, 10);
    DrawSortedSprites();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), std::ptrdiff_t(screen.size()));
    // One dirty cell under the image draws the whole image again.
    DirtyCells[(200 / 16) * kDirtyColumns + 300 / 16] = 1;
    CollectVisibleSprites(0, 10);
    DrawSortedSprites();
    EXPECT_NE(screen[170 * 640 + 300], 0) << "far from the dirty cell";
}

TEST_F(SpriteDrawTest, MovingASpriteDirtiesItsOldAndNewAreas) {
    CSprite* sprite = Make(tools::kDatakitDiamondSprite, 300, 200);
    FullPass(0, 10);
    // Clears the marks of the full pass, so the ones found below can only come from the move.
    std::memset(DirtyCells, 0, sizeof DirtyCells);
    MoveSprite(*sprite, 500, 200);
    RedrawSpriteRows(0, 10);
    EXPECT_EQ(DirtyCells[(200 / 16) * kDirtyColumns + 300 / 16], 1) << "old area";
    EXPECT_EQ(DirtyCells[(200 / 16) * kDirtyColumns + 500 / 16], 1) << "new area";
    // The 64-pixel wide diamond covers x 268 to 331 before the move and 468 to 531 after it. Cell
    // column 25 (x 400 to 415) lies between the two and must stay clean, which shows that the
    // areas are marked separately and not as one large box.
    EXPECT_EQ(DirtyCells[(200 / 16) * kDirtyColumns + 400 / 16], 0);
}

TEST_F(SpriteDrawTest, VisibilityChangesTouchTheScreenOnlyForTheLocalView) {
    CSprite* sprite = Make(tools::kDatakitDiamondSprite, 300, 200);
    FullPass(0, 10);
    std::memset(DirtyCells, 0, sizeof DirtyCells);
    // Bit 0 stands for the local player here. Clearing it must dirty the sprite's cells at once,
    // so that the next pass paints over what it covered.
    SetSpriteVisibility(*sprite, 0xFE); // local player 0 loses sight
    EXPECT_EQ(DirtyCells[(200 / 16) * kDirtyColumns + 300 / 16], 1);
    std::memset(DirtyCells, 0, sizeof DirtyCells);
    // Bit 0 is clear both before and after this change, so neither a cell nor the image's redraw
    // flag may be touched.
    SetSpriteVisibility(*sprite, 0x0E); // other players only
    EXPECT_EQ(std::count(std::begin(DirtyCells), std::end(DirtyCells), 1), 0);
    EXPECT_FALSE(sprite->primaryImage->imageFlags & kImageRedraw);
    SetSpriteVisibility(*sprite, 0x01); // comes into view
    EXPECT_TRUE(sprite->primaryImage->imageFlags & kImageRedraw);
    EXPECT_EQ(sprite->visibility, 0x01);
}

// During playback ReplayVisionMask decides what is collected in place of the local vision mask.
// The neutral sprite has visibility 0 and so matches no mask; only ReplayDisplayFlag lets it in.
TEST_F(SpriteDrawTest, ReplaysShowTheirPlayersAndNeutralSpritesWithTheDisplayFlag) {
    CSprite* mine = Make(tools::kDatakitDiscSprite, 100, 100, 0);
    CSprite* neutral = Make(tools::kDatakitDiscSprite, 150, 100, kNeutralPlayer);
    CSprite* other = Make(tools::kDatakitDiscSprite, 200, 100, 3);
    mine->visibility = 0x01;
    neutral->visibility = 0;
    other->visibility = 0x08;
    ReplayPlayback = true;
    ReplayVisionMask = 0x08;
    // Collects again on each call, so that changes to the replay globals between calls take
    // effect, then walks the result in draw order: PopSpritesInOrder gives the first sprite and
    // NextSpriteInOrder the rest until null.
    const auto collected = [&]() {
        CollectVisibleSprites(0, 10);
        std::vector<CSprite*> out;
        for (CSprite* s = PopSpritesInOrder(); s; s = NextSpriteInOrder())
            out.push_back(s);
        return out;
    };
    EXPECT_EQ(collected(), (std::vector<CSprite*>{other}));
    ReplayDisplayFlag = true;
    // Both sprites share a map row and elevation, so the index decides, and the one made later has
    // the lower index.
    EXPECT_EQ(collected(), (std::vector<CSprite*>{other, neutral})) << "by index: 2498, 2499";
    ReplayDisplayFlag = false;
    ReplayPlayback = false;
    EXPECT_EQ(collected(), (std::vector<CSprite*>{mine}));
}

TEST_F(SpriteDrawTest, ClickBoxesCoverTheClickableImagesOnly) {
    CSprite* ring = Make(tools::kDatakitRingSprite, 100, 100);
    // Filled with recognisable values, so that a failed call that wrote to the box would show.
    SpriteClickBox box{1, 2, 3, 4};
    EXPECT_FALSE(GetSpriteClickBox(*ring, box));
    EXPECT_EQ(box.left, 1) << "nothing written";
    EXPECT_FALSE(SpriteHitTest(*ring, 100, 100));
    CSprite* disc = Make(tools::kDatakitDiscSprite, 300, 200);
    // Shifts the 64 x 64 diamond 10 pixels right, so its box runs from 300 + 10 - 32 = 278 to 278
    // + 63 = 341. Right and bottom are inclusive. The diamond's box encloses the disc's, so the
    // joint box equals it.
    SpriteAddImageFirst(*disc, tools::kDatakitDiamondImage, 10, 0, 0);
    ASSERT_TRUE(GetSpriteClickBox(*disc, box));
    // Disc box 284..315 x 184..215, diamond 278..341 x 168..231.
    EXPECT_EQ(box.left, 278);
    EXPECT_EQ(box.top, 168);
    EXPECT_EQ(box.right, 341);
    EXPECT_EQ(box.bottom, 231);
}

TEST_F(SpriteDrawTest, HitsLookOneColumnLeftAndMirrorFlippedImages) {
    // Opaque in the frame's left three columns only.
    std::vector<uint8_t> pixels(80, 0);
    // The frame is 10 wide and 8 high, so y * 10 is the start of a row.
    for (uint32_t y = 0; y < 8; ++y)
        std::fill_n(pixels.begin() + y * 10, 3, uint8_t(5));
    ASSERT_TRUE(InstallImageGrp(300, objectstest::OffsetFrameGrp(pixels)));
    // The table entry is needed only while the image is made. It goes back to 0 before the hit
    // tests, which still succeed, so an image keeps the clickable state it had at creation.
    ImageTypeClickable[300] = 1;
    CSprite* sprite = Make(tools::kDatakitRingSprite, 100, 100);
    CImage* image = SpriteAddImageFirst(*sprite, 300, 0, 0, 0);
    ImageTypeClickable[300] = 0;
    // The picture is 40 wide with the frame 4 columns in, so the left edge is 100 - 20 + 4 = 84.
    ASSERT_EQ(image->mapX, 84);
    ASSERT_EQ(image->mapY, 87);
    struct Case {
        int32_t x;
        bool hit;
    };
    // Local x = x - 84; the pixel tested is column local x - 1 (column 0 for 0).
    constexpr Case kNormal[] = {{83, false}, {84, true}, {85, true}, {87, true}, {88, false}};
    for (const Case& c : kNormal)
        EXPECT_EQ(SpriteHitTest(*sprite, c.x, 90), c.hit) << c.x;
    EXPECT_FALSE(SpriteHitTest(*sprite, 85, 86)) << "above the frame";
    SetImageFlip(*image, true);
    // Recomputes the box after the flip. The 4-column margin is now on the right, so the left edge
    // becomes 100 + 20 - 4 - 10 = 106.
    UpdateImageRect(*image);
    ASSERT_EQ(image->mapX, 106);
    // Flipped: local x = 40 + mapX - 2 * 4 - x = 138 - x.
    constexpr Case kFlipped[] = {{138, true}, {135, true}, {134, false}, {139, false}, {120, false}};
    for (const Case& c : kFlipped)
        EXPECT_EQ(SpriteHitTest(*sprite, c.x, 90), c.hit) << c.x;
}

TEST_F(SpriteDrawTest, TheSampleCountsUnitSpritesOfTheRowsInViewWhenAsked) {
    LoadFlingyTypes();
    LoadUnitTables();
    // Marks the sprite types that units use, which needs the unit and flingy tables loaded above.
    // The ring is left unmarked and so is not counted.
    MarkUnitSpriteTypes();
    Make(tools::kDatakitArrowSprite, 100, 100); // a worker's sprite
    Make(tools::kDatakitArrowSprite, 140, 110);
    Make(tools::kDatakitRingSprite, 100, 100); // no unit shows it
    CollectVisibleSprites(0, 10);
    EXPECT_EQ(LastClientViewSample.taken, 0u) << "not asked for";
    SetSyncSampleRequest();
    CollectVisibleSprites(0, 10);
    EXPECT_EQ(LastClientViewSample.taken, 1u);
    // y 100 and y 110 both fall in tile row 3 (100 / 32 and 110 / 32), which gives a count of 2.
    // The ring at y 100 is in the same row and must not raise it to 3.
    EXPECT_EQ(LastClientViewSample.rows[3].count, 2);
    EXPECT_EQ(LastClientViewSample.rows[4].count, 0);
    // The collection before this one used up the request, so taken stays at 1.
    CollectVisibleSprites(0, 10);
    EXPECT_EQ(LastClientViewSample.taken, 1u) << "one sample per request";
}

} // namespace

// ---- The cloak functions, pixel by pixel against a reference drawing ----

class CloakDrawTest : public SpriteDrawTest {
  protected:
    // Saves the global tables and replaces them with ones whose results are easy to compute:
    // levels 0 to 3 from c % 4, and a blend that is the mean of source and destination.
    void SetUp() override {
        SpriteDrawTest::SetUp();
        std::memcpy(savedLevels, LuminanceLevels, sizeof savedLevels);
        savedTable = RemapTableList[kRemapTrans50].table;
        for (uint32_t c = 0; c < 256; ++c)
            LuminanceLevels[c] = uint8_t(c % 4);
        blend.resize(256 * 256);
        for (uint32_t s = 0; s < 256; ++s)
            for (uint32_t d = 0; d < 256; ++d)
                blend[s * 256 + d] = uint8_t((s + d) / 2);
        RemapTableList[kRemapTrans50].table = blend.data();
        // Neighbouring pixels differ by 7 modulo 256, so a copy from 1 to 3 pixels further along
        // shows up as a different value.
        for (size_t i = 0; i < screen.size(); ++i)
            screen[i] = uint8_t((i * 7 + i / 640 * 3) & 0xFF);
    }
    void TearDown() override {
        std::memcpy(LuminanceLevels, savedLevels, sizeof savedLevels);
        // The table in use points into blend, which dies with the fixture, so the old pointer must
        // be back before then.
        RemapTableList[kRemapTrans50].table = savedTable;
        SpriteDrawTest::TearDown();
    }
    // What the function draws over `before`, pixel by pixel.
    std::vector<uint8_t> Reference(const CImage& image, const std::vector<uint8_t>& before, uint8_t player) {
        // Reads come from before and writes go to out, so a shifted read cannot pick up a pixel
        // this drawing has already changed.
        std::vector<uint8_t> out = before;
        const FrameRef frame = ImageFrame(image);
        const std::vector<uint8_t> pixels = DecodeFrame(frame);
        const uint8_t f = image.drawFunction;
        const int32_t level = CloakLevel(image);
        const auto remap = [&](uint8_t p) { return p >= 8 && p < 16 ? PlayerColourRows[player][p - 8] : p; };
        for (int32_t r = 0; r < frame.height; ++r) {
            for (int32_t c = 0; c < frame.width; ++c) {
                const uint8_t p = pixels[size_t(r) * frame.width + c];
                const int32_t sx = image.mapX - ViewX + c, sy = image.mapY - ViewY + r;
                if (!p || sx < 0 || sx >= 640 || sy < 0 || sy >= 400)
                    continue;
                const size_t at = size_t(sy) * 640 + size_t(sx);
                // Functions 2 and 4 copy the background from LuminanceLevels[p] pixels further on,
                // using the frame's own colour p and not the player's. The others blend the
                // player's colour with the background.
                if (f == 2 || f == 4)
                    out[at] = before[(at + LuminanceLevels[p]) % before.size()];
                else
                    out[at] = blend[size_t(remap(p)) * 256 + before[at]];
                // Colours brighter than the cloak level are drawn solid over either effect, except
                // for function 6. Entry 8 becomes 201, which has level 1 in the test table: solid
                // at cloak level 0, but not at 1. At level 3 no colour is bright enough.
                if (f != 6 && LuminanceLevels[remap(p)] > level)
                    out[at] = remap(p);
            }
        }
        return out;
    }
    uint8_t savedLevels[256] = {};
    uint8_t* savedTable = nullptr;
    std::vector<uint8_t> blend;
};

TEST_F(CloakDrawTest, EveryCloakFunctionDrawsItsReferencePixels) {
    for (const uint8_t f : {2, 4, 5, 6, 7}) {
        for (const uint8_t level : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "function " << int(f) << " level " << int(level));
            CSprite* sprite = Make(tools::kDatakitDiscSprite, 200, 150, 3);
            PlayerColourRows[3] = {201, 202, 203, 204, 205, 206, 207, 208};
            CImage* image = sprite->primaryImage;
            SetImageDrawFunction(*image, f);
            SetCloakLevelAndDelay(*image, level, 3);
            // Reference reads mapX and mapY, so the boxes must be current before it runs.
            RefreshAllImageRects();
            const std::vector<uint8_t> before = screen;
            const std::vector<uint8_t> expected = Reference(*image, before, 3);
            FullPass(0, 20);
            EXPECT_EQ(screen, expected);
            // Guards against a pass and a reference that agree only because both left the screen
            // alone.
            EXPECT_NE(screen, before) << "something was drawn";
            // Puts the background back and frees the sprite, so that each combination starts from
            // the same screen with no sprite left from the last one.
            screen = before;
            FreeSprite(sprite);
        }
    }
}
