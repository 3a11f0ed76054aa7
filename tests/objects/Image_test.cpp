/*
 * Exercises the image pool from allocation to saved games: free lists, overlays linked into a
 * sprite, frame choice by direction, screen rectangles, pixel hits and placement previews. Most
 * tests make a sprite, hang overlays on its primary image, then read the fields the calls left
 * behind. The pools, view position, unit table and hook state are globals, so slot numbers such as
 * 0 and 4999 hold only from a freshly set up pool, and tests that borrow a global pointer or table
 * entry put it back. The save tests turn live records into bytes, load them again, and patch
 * single fields to see the load refused.
 */
#include "objects/CImage.h"

#include "kavel/core/KHooks.h"

#include "draw/DrawOrder.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "tests/objects/SpriteTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using objectstest::MemorySave;

constexpr uint16_t kCustomImage = 300;

// Row 0 is three pixels of colour 5, two transparent, then colour 6 to the
// end; the other rows colour 7.
std::vector<uint8_t> OffsetFrameGrp() {
    // The 80 pixels form a frame 10 wide and 8 high. Only row 0 has a transparent gap, so it alone
    // can tell one column from its neighbour in the pixel test.
    std::vector<uint8_t> pixels(80, 7);
    for (uint32_t x = 0; x < 10; ++x)
        pixels[x] = x < 3 ? 5 : x < 5 ? 0 : 6;
    return objectstest::OffsetFrameGrp(pixels);
}

class ImageTest : public objectstest::SpriteWorld {};

// Allocation takes the head of the list. The order 0, 4999, 4998 and so on is what results when
// slots 0 to 4999 are inserted in turn, each right after the head. Many expectations further down
// rely on the first image made being slot 0.
TEST_F(ImageTest, FreeListsHandOutFirstThenLastDownward) {
    EXPECT_EQ(AllocImage(), &ImageTable[0]);
    EXPECT_EQ(AllocImage(), &ImageTable[4999]);
    CImage* third = AllocImage();
    EXPECT_EQ(third, &ImageTable[4998]);
    // A returned record goes right after the head: handed out second.
    CImage* a = AllocImage();
    CImage* b = AllocImage();
    // By now slots 4997 (a) and 4996 (b) are out and 4995 is the head. Putting a behind the head
    // means the next allocation still gives 4995 and the one after it gives a.
    ImageFreeList.InsertAfterHead(a);
    (void)b;
    EXPECT_EQ(AllocImage(), &ImageTable[4995]);
    EXPECT_EQ(AllocImage(), a);
    EXPECT_EQ(CircleImageList.head, &CircleImages[0]);
    EXPECT_EQ(CircleImageList.head->next, &CircleImages[kCircleImageCount - 1]);
    EXPECT_EQ(HealthBarImages[3].drawFunction, kDrawHealthBar);
    EXPECT_EQ(HealthBarImages[3].grp->frameCount, 1);
    EXPECT_EQ(PlacementOutlineImages[0].imageType, kPlacementOutlineImageType);
}

// The table fits (direction + 4) / 8 rounded down, which runs from 0 to 32; a result above 16
// becomes 32 minus itself and is mirrored. Direction 132 gives 17, so column 15 flipped, while 131
// gives 16 and stays unflipped. Direction 252 gives 32, which must not wrap to 0 before the
// comparison: it shows column 0, but mirrored. The draw routine has to change together with the
// flip flag.
TEST_F(ImageTest, DirectionsPickColumnsAndMirrorTheLeftHalf) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage& image = *sprite->primaryImage;
    struct Case {
        uint8_t direction;
        uint8_t column;
        bool flipped;
    };
    constexpr Case kCases[] = {{0, 0, false},    {3, 0, false},    {4, 1, false},   {11, 1, false},
                               {124, 16, false}, {131, 16, false}, {132, 15, true}, {139, 15, true},
                               {252, 0, true},   {255, 0, true},   {64, 8, false},  {192, 8, true}};
    for (const Case& c : kCases) {
        SetImageDirection(image, c.direction);
        EXPECT_EQ(image.directionFrame, c.column) << int(c.direction);
        EXPECT_EQ(bool(image.imageFlags & kImageFlipped), c.flipped) << int(c.direction);
        EXPECT_EQ(image.frameIndex, c.column) << int(c.direction);
        EXPECT_EQ(image.drawRoutine,
                  c.flipped ? ImageDrawTableEntry(0).flipped : ImageDrawTableEntry(0).normal);
    }
    // This call takes the direction in 32 steps, so no rounding is involved: 20 is above 16 and
    // becomes 32 - 20 = 12, mirrored.
    SetImageDirection32(image, 20);
    EXPECT_EQ(image.directionFrame, 12);
    EXPECT_TRUE(image.imageFlags & kImageFlipped);
}

TEST_F(ImageTest, FixedImagesKeepTheirColumnButAttachedOnesFollowTheirPoint) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage* fixed = CreateOverlayImage(*sprite->primaryImage, tools::kDatakitSquareImage, 0, 0, true);
    ASSERT_NE(fixed, nullptr);
    // The attached flag is set by hand after creation, so the offsets of 0, 0 given above are
    // replaced by the attachment point only when the direction is next set.
    fixed->imageFlags |= kImageAttached;
    SetImageDirection(*fixed, 64);
    EXPECT_EQ(fixed->directionFrame, 0) << "no turning flag";
    EXPECT_EQ(fixed->offsetX, tools::kDatakitDiscAttachX);
    EXPECT_EQ(fixed->offsetY, tools::kDatakitDiscAttachY);
    // Mirrored with the primary image.
    SetImageDirection(*sprite->primaryImage, 200);
    // The attached image does not learn by itself that the primary turned here; its offset is
    // worked out again by this call. Direction 200 gives column 25, which is mirrored, so the
    // horizontal offset changes sign.
    UpdateAttachedOffset(*fixed);
    EXPECT_EQ(fixed->offsetX, -tools::kDatakitDiscAttachX);
}

// An overlay is linked directly beside the image it is created on, before it when the last
// argument is true and after it when false. That is why the middle ring, made after the shadow,
// lands between the primary and the shadow and leaves the sprite's last image alone. The sprite's
// end pointers move only when the new image passes an end.
TEST_F(ImageTest, OverlaysAboveTheFirstAndBelowTheLastBecomeTheEnds) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage* primary = sprite->primaryImage;
    CImage* top = CreateOverlayImage(*primary, tools::kDatakitRingImage, 1, 2, true);
    CImage* bottom = CreateOverlayImage(*primary, tools::kDatakitShadowImage, 0, 9, false);
    CImage* middle = CreateOverlayImage(*primary, tools::kDatakitRingImage, 0, 0, false);
    EXPECT_EQ(sprite->firstImage, top);
    EXPECT_EQ(sprite->lastImage, bottom);
    EXPECT_EQ(sprite->primaryImage, primary);
    // Walking the next links checks the chain itself, not just the two end pointers. The at() call
    // throws if the chain is longer than expected, and the count afterwards catches one that is
    // too short.
    const std::vector<CImage*> order = {top, primary, middle, bottom};
    size_t n = 0;
    for (CImage* image = sprite->firstImage; image; image = image->next, ++n)
        EXPECT_EQ(image, order.at(n));
    EXPECT_EQ(n, order.size());
    EXPECT_EQ(top->offsetX, 1);
    EXPECT_EQ(bottom->drawFunction, kDrawShadow);
    // A turning overlay takes the image's column, mirrored when it is.
    SetImageDirection(*primary, 160); // column 20: 12 flipped
    CImage* turret = CreateOverlayImage(*primary, tools::kDatakitTurretImage, 0, 0, true);
    EXPECT_EQ(turret->directionFrame, 12);
    EXPECT_TRUE(turret->imageFlags & kImageFlipped);
}

TEST_F(ImageTest, CloakedUnitsHideOverlaysNotDrawnWhileCloaked) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CUnit unit;
    unit.statusFlags = kUnitCloaked;
    // Overlay creation looks at the unit in this global rather than at one passed in. It points to
    // a local here, so it must be cleared before the test returns or later code would follow a
    // dangling pointer.
    IscriptUnit = &unit;
    CImage* hidden = CreateOverlayImage(*sprite->primaryImage, tools::kDatakitRingImage, 0, 0, true);
    IscriptUnit = nullptr;
    EXPECT_TRUE(hidden->imageFlags & kImageHidden);
}

// The screen rectangle and the dirty area belong to the display above the
// simulation: without its hooks an image keeps no rectangle, and everything
// the simulation holds of it is the same as with them.
TEST_F(ImageTest, WithoutTheDisplayAnImageKeepsNoScreenRectangleAndTheSameState) {
    ASSERT_TRUE(InstallImageGrp(kCustomImage, OffsetFrameGrp()));
    CSprite* shown = Make(tools::kDatakitDiscSprite, 100, 100);
    const CImage* drawn = CreateOverlayImage(*shown->primaryImage, kCustomImage, 3, -1, true);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->visibleWidth, 10);
    // The hooks are emptied only after the first overlay was made, so that one has a rectangle to
    // compare with. Everything created from here to the end of the test runs without a display.
    const KScopedHooks<ImageDisplayHooks> none(SetImageDisplayHooks, ImageDisplayHooks{});
    CSprite* unseen = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage* bare = CreateOverlayImage(*unseen->primaryImage, kCustomImage, 3, -1, true);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->visibleWidth, 0);
    EXPECT_EQ(bare->mapX, 0);
    EXPECT_EQ(bare->frameIndex, drawn->frameIndex);
    EXPECT_EQ(bare->imageFlags, drawn->imageFlags);
    EXPECT_EQ(bare->scriptPosition, drawn->scriptPosition);
    SetSpriteVisibility(*unseen, 0); // nothing to dirty, and no display to tell
    EXPECT_EQ(unseen->visibility, 0);
    // Freeing must also work with no display to receive a dirty area; a null grp is what marks the
    // record as free.
    FreeImage(bare);
    EXPECT_EQ(bare->grp, nullptr);
}

// The position is the sprite's point plus the overlay's offset, plus the frame's offset, minus
// half the graphic's size. Mirroring measures the frame's offset from the right edge instead: 103
// + 20 - 10 - 4 = 109, against 87 unflipped. Each case then moves the view and recomputes the
// rectangle, because setting the view variables alone updates no image.
TEST_F(ImageTest, RectanglesFollowTheFrameOffsetsAndClipToTheView) {
    ASSERT_TRUE(InstallImageGrp(kCustomImage, OffsetFrameGrp()));
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage* image = CreateOverlayImage(*sprite->primaryImage, kCustomImage, 3, -1, true);
    // a = 103; mapX = a + 4 - 20; mapY = 100 - 1 + 2 - 15.
    EXPECT_EQ(image->mapX, 87);
    EXPECT_EQ(image->mapY, 86);
    EXPECT_EQ(image->screenX, 87);
    EXPECT_EQ(image->visibleWidth, 10);
    SetImageFlip(*image, true);
    UpdateImageRect(*image);
    EXPECT_EQ(image->mapX, 103 + 20 - 10 - 4);

    struct Case {
        int16_t viewX, viewY;
        int16_t screenX, screenY, clipLeft, clipTop, width, height;
    };
    // The flipped box is at (109, 86), 10 x 8.
    constexpr Case kCases[] = {
        {0, 0, 109, 86, 0, 0, 10, 8},   {112, 0, 0, 86, 3, 0, 7, 8},      {112, 90, 0, 0, 3, 4, 7, 4},
        {-525, 0, 634, 86, 0, 0, 6, 8}, {0, -310, 109, 396, 0, 0, 10, 4}, {200, 0, 0, 86, 91, 0, -81, 8},
    };
    for (const Case& c : kCases) {
        ViewX = c.viewX;
        ViewY = c.viewY;
        UpdateImageRect(*image);
        EXPECT_EQ(image->screenX, c.screenX) << c.viewX << "," << c.viewY;
        EXPECT_EQ(image->screenY, c.screenY) << c.viewX << "," << c.viewY;
        EXPECT_EQ(image->clipLeft, c.clipLeft) << c.viewX << "," << c.viewY;
        EXPECT_EQ(image->clipTop, c.clipTop) << c.viewX << "," << c.viewY;
        EXPECT_EQ(image->visibleWidth, c.width) << c.viewX << "," << c.viewY;
        EXPECT_EQ(image->visibleHeight, c.height) << c.viewX << "," << c.viewY;
    }
}

// Choosing a frame the graphic does not have is allowed and has to stay harmless: the frame lookup
// gives null data and the rectangle ends up with no positive width. Callers must check for that
// before reading pixels.
TEST_F(ImageTest, FramesPastTheFileAreNotDrawn) {
    CSprite* sprite = Make(tools::kDatakitDiamondSprite, 100, 100);
    CImage& image = *sprite->primaryImage;
    SetImageFrameSet(image, 5); // the diamond has one frame
    EXPECT_EQ(ImageFrame(image).data, nullptr);
    UpdateImageRect(image);
    EXPECT_LE(image.visibleWidth, 0);
}

TEST_F(ImageTest, PixelTestLooksOneColumnToTheLeft) {
    ASSERT_TRUE(InstallImageGrp(kCustomImage, OffsetFrameGrp()));
    const FrameRef frame = ImageGrpTable[kCustomImage]->frames[0];
    // Row 0: columns 0-2 opaque, 3-4 transparent, 5-9 opaque.
    struct Case {
        int32_t x;
        bool hit;
    };
    // The test at x reads column x - 1, so 3 hits through opaque column 2 and 5 misses through
    // transparent column 4. At the left edge 0 still hits, although there is no column before it.
    // The range check uses x itself, so 10 misses even though column 9 is opaque.
    constexpr Case kCases[] = {{0, true}, {1, true}, {3, true},   {4, false}, {5, false},
                               {6, true}, {9, true}, {10, false}, {-1, false}};
    for (const Case& c : kCases)
        EXPECT_EQ(FramePixelHit(frame, c.x, 0), c.hit) << c.x;
    EXPECT_TRUE(FramePixelHit(frame, 4, 7)) << "a full row";
    EXPECT_FALSE(FramePixelHit(frame, 4, 8)) << "below the frame";
}

TEST_F(ImageTest, FreeingDirtiesTheAreaAndUnlinks) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage* top = CreateOverlayImage(*sprite->primaryImage, tools::kDatakitRingImage, 0, 0, true);
    // Creating the ring may already have marked cells, so they are cleared first; the cell checked
    // below can then only have been set by the freeing.
    std::memset(DirtyCells, 0, sizeof DirtyCells);
    FreeImage(top);
    EXPECT_EQ(sprite->firstImage, sprite->primaryImage);
    EXPECT_EQ(top->grp, nullptr);
    EXPECT_EQ(DirtyCells[5 * kDirtyColumns + 5], 1) << "the ring covered (88..112, 88..112)";
    // The freed record goes behind the head of the free list, not in front of it, so it is the
    // second one handed out.
    EXPECT_EQ(ImageFreeList.head->next, top);
}

// Saved-game sections.

class ImageSaveTest : public ImageTest {
  protected:
    // Makes five images and frees one, which leaves four live records and a free slot between
    // them. The mix covers an unlinked neighbour, a mirrored primary image and two separate
    // sprites, so links, flags and owners all have something to lose in a save.
    void Populate() {
        CSprite* a = Make(tools::kDatakitDiscSprite, 100, 100, 2);
        CImage* ring = CreateOverlayImage(*a->primaryImage, tools::kDatakitRingImage, 4, 5, true);
        CreateOverlayImage(*a->primaryImage, tools::kDatakitShadowImage, 0, 7, false);
        SetImageDirection(*a->primaryImage, 200);
        CSprite* b = Make(tools::kDatakitArrowSprite, 300, 900, 5);
        CreateOverlayImage(*b->primaryImage, tools::kDatakitShadowImage, 0, 7, false);
        FreeImage(ring);
    }
    // Returns the whole section as bytes: a 16-bit count with the low byte first, then one 66-byte
    // entry for each live image.
    static std::vector<uint8_t> Saved() {
        MemorySave save;
        EXPECT_TRUE(SaveImages(save.Sink()));
        return save.bytes;
    }
};

TEST_F(ImageSaveTest, SavedRecordsComeBackIdentical) {
    Populate();
    const std::vector<uint8_t> first = Saved();
    const uint32_t count = first[0] | first[1] << 8;
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(first.size(), 2u + count * 66u);
    // The copy keeps the pointers as they were before the pool is reset. They can be compared
    // directly after the load because each record must return to its own slot in the same table.
    std::vector<CImage> before(ImageTable.begin(), ImageTable.end());
    MemorySave save;
    save.bytes = first;
    InitImages();
    ASSERT_TRUE(LoadImages(save.Source()));
    EXPECT_EQ(Saved(), first);
    for (uint32_t i = 0; i < kImagePoolSize; ++i) {
        EXPECT_EQ(ImageTable[i].grp, before[i].grp) << i;
        // Free records are skipped because their links belong to the free list, which the load
        // rebuilds in a different order from the one InitImages makes.
        if (!before[i].grp)
            continue;
        EXPECT_EQ(ImageTable[i].prev, before[i].prev) << i;
        EXPECT_EQ(ImageTable[i].next, before[i].next) << i;
        EXPECT_EQ(ImageTable[i].parentSprite, before[i].parentSprite) << i;
        EXPECT_EQ(ImageTable[i].drawRoutine, before[i].drawRoutine) << i;
        EXPECT_EQ(ImageTable[i].frameIndex, before[i].frameIndex) << i;
    }
    // Free records in ascending order.
    EXPECT_EQ(ImageFreeList.head, &ImageTable[1]);
    EXPECT_EQ(ImageFreeList.head->next, &ImageTable[2]);
}

TEST_F(ImageSaveTest, AnEmptyPoolSavesACountOfZero) {
    EXPECT_EQ(Saved(), (std::vector<uint8_t>{0, 0}));
}

// Records hold pointers in memory but numbers in the file. If saving converts them in place, it
// must turn them back on the failing path too, or the running game would be left with numbers
// where it expects pointers. Two failure points are tried, and the links are compared after each.
TEST_F(ImageSaveTest, AFailedWriteFailsAndLeavesThePoolAlone) {
    Populate();
    std::vector<CImage> before(ImageTable.begin(), ImageTable.end());
    for (int32_t failAt : {0, 1}) {
        MemorySave save;
        save.failAt = failAt;
        EXPECT_FALSE(SaveImages(save.Sink())) << failAt;
        for (uint32_t i = 0; i < kImagePoolSize; ++i) {
            ASSERT_EQ(ImageTable[i].grp, before[i].grp);
            ASSERT_EQ(ImageTable[i].prev, before[i].prev);
            ASSERT_EQ(ImageTable[i].parentSprite, before[i].parentSprite);
        }
    }
}

// A health bar's draw parameter is a pointer to its unit, and the unit may have died or its slot
// been reused by the time the section is loaded. The same bytes, saved with generation 2, are
// loaded against three states of the unit. Order 0 with state 1 counts as dead and generation 3 as
// a different unit; both must give a zero parameter, while the load itself still succeeds.
TEST_F(ImageSaveTest, BarsOfDeadOrReusedUnitsLoadWithoutTheirUnit) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage& bar = *sprite->primaryImage;
    CUnit& unit = UnitTable[4];
    unit = CUnit{};
    unit.sprite = sprite;
    unit.orderId = 3;
    unit.generation = 2;
    SetImageDrawFunction(bar, kDrawHealthBar);
    bar.drawParam = reinterpret_cast<uintptr_t>(&unit);
    const std::vector<uint8_t> saved = Saved();
    struct Case {
        uint8_t orderId, orderState, generation;
        bool kept;
    };
    constexpr Case kCases[] = {{3, 0, 2, true}, {0, 1, 2, false}, {3, 0, 3, false}};
    for (const Case& c : kCases) {
        unit.orderId = c.orderId;
        unit.orderState = c.orderState;
        unit.generation = c.generation;
        MemorySave save;
        save.bytes = saved;
        ASSERT_TRUE(LoadImages(save.Source()));
        EXPECT_EQ(ImageTable[0].drawParam, c.kept ? reinterpret_cast<uintptr_t>(&unit) : 0u)
            << int(c.orderId);
    }
    // The unit table outlives the test, and this entry still points to the test's sprite.
    unit = CUnit{};
}

TEST_F(ImageSaveTest, DamagedSectionsAreRefusedAndChangeNothing) {
    Populate();
    const std::vector<uint8_t> good = Saved();
    std::vector<CImage> before(ImageTable.begin(), ImageTable.end());
    // Entry k begins at 2 + 66k: u16 index, then the record (prev at +2,
    // next at +6, image type at +10, grp at +46, sprite at +62).
    const auto with = [&good](size_t at, uint32_t value, size_t width) {
        std::vector<uint8_t> bytes = good;
        for (size_t b = 0; b < width; ++b)
            bytes[at + b] = uint8_t(value >> (8 * b));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const uint32_t firstIndex = good[2] | good[3] << 8;
    // Entry indexes count from 0, so 5000 is the first bad one, while links count from 1 with 0 as
    // none, so 5001 is the first bad link. A link of 3000 is in range but names slot 2999, which
    // is not among the saved records.
    const Case kCases[] = {
        {"count over the pool", with(0, 5001, 2)},
        {"index outside the pool", with(2, 5000, 2)},
        {"index twice", with(2 + 66, firstIndex, 2)},
        {"next outside the pool", with(2 + 6, 5001, 4)},
        {"next names a free record", with(2 + 6, 3000, 4)},
        {"image type outside the table", with(2 + 10, 999, 2)},
        {"grp outside the table", with(2 + 46, 1000, 4)},
        {"grp of a type without graphics", with(2 + 46, 1, 4)},
        {"sprite outside the pool", with(2 + 62, 2501, 4)},
        {"short block", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    // The cases run one after another on the same pool, so a refused load that had already
    // replaced graphics would show up at once. LoadImages therefore has to finish its checks
    // before it changes them.
    for (const Case& c : kCases) {
        MemorySave save;
        save.bytes = c.bytes;
        EXPECT_FALSE(LoadImages(save.Source())) << c.what;
        for (uint32_t i = 0; i < kImagePoolSize; ++i)
            ASSERT_EQ(ImageTable[i].grp, before[i].grp) << c.what;
    }
}

TEST_F(ImageSaveTest, SelfLinkedRecordsAreARing) {
    Populate();
    std::vector<uint8_t> bytes = Saved();
    // The first entry's prev and next both name itself.
    const uint32_t self = (bytes[2] | bytes[3] << 8) + 1u;
    for (size_t at : {size_t(4), size_t(8)}) {
        for (size_t b = 0; b < 4; ++b)
            bytes[at + b] = uint8_t(self >> (8 * b));
    }
    MemorySave save;
    save.bytes = bytes;
    EXPECT_FALSE(LoadImages(save.Source()));
}

} // namespace

namespace {

TEST_F(ImageTest, PlacementPreviewsShowAGraphicUnderTheBoxOutline) {
    // The table holds two values for each unit type, width then height, so type 106 uses entries
    // 212 and 213. They are set back to zero at the end because the table is shared.
    UnitTypePlacementBox[2 * 106] = 96;
    UnitTypePlacementBox[2 * 106 + 1] = 64;
    CSprite* sprite = Make(tools::kDatakitRingSprite, 400, 300);
    // The packed offset carries x in the low half and y in the high half, each read as a signed
    // byte: 0x03 is 3 and 0xFE is -2. Read as a 16-bit number, the y part would be 254.
    CImage* preview = AddPlacementPreview(*sprite, tools::kDatakitDiamondImage, 0x00FE0003u, 106);
    ASSERT_NE(preview, nullptr);
    CImage* outline = sprite->firstImage;
    EXPECT_EQ(outline->imageType, kPlacementOutlineImageType);
    EXPECT_EQ(outline->next, preview);
    EXPECT_EQ(preview->imageType, kPlacementPreviewImageType);
    EXPECT_EQ(preview->grp, ImageGrpTable[tools::kDatakitDiamondImage]);
    EXPECT_EQ(preview->offsetX, 3);
    EXPECT_EQ(preview->offsetY, -2);
    EXPECT_EQ(outline->grp->width, 96);
    EXPECT_EQ(ImageFrame(*outline).height, 64);
    // The outline's box: 403 - 48, 298 - 32.
    EXPECT_EQ(outline->mapX, 355);
    EXPECT_EQ(outline->mapY, 266);
    RemovePlacementPreview(*sprite);
    EXPECT_EQ(sprite->firstImage, sprite->primaryImage);
    EXPECT_EQ(sprite->lastImage, sprite->primaryImage);
    // The preview returns to its own list rather than the main image pool, again behind the head.
    EXPECT_EQ(PlacementPreviewList.head->next, preview);
    // A second preview is added so that FreeSideImages can be seen to unlink it as well, without
    // RemovePlacementPreview being called first.
    AddPlacementPreview(*sprite, tools::kDatakitDiamondImage, 0, 106);
    FreeSideImages();
    EXPECT_EQ(sprite->firstImage, sprite->primaryImage);
    UnitTypePlacementBox[2 * 106] = 0;
    UnitTypePlacementBox[2 * 106 + 1] = 0;
}

} // namespace
