/*
 * Checks the sprite pool, the map rows that sprites are linked into, their image lists, cloning,
 * and the saved form of it all. The tests work on global tables, which the fixture sets up afresh
 * for each test, so expected pool indices and row heads can be written as plain numbers. A sprite
 * leaves the free list when created, sits in the row of its y / 32, and returns to the free list
 * once an update finds it without images. The save tests write images before sprites and read them
 * back in that order, then damage single fields to show that a refused load leaves the pool as it
 * was.
 */
#include "objects/CSprite.h"

#include "objects/CFlingy.h"
#include "objects/FlingyTypes.h"
#include "objects/SpriteLink.h"
#include "tests/objects/SpriteTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using objectstest::MemorySave;

class SpriteTest : public objectstest::SpriteWorld {
  protected:
    // Follows next from the head, so it ends only on a list without a ring.
    static uint32_t RowLength(uint32_t row) {
        uint32_t n = 0;
        for (CSprite* s = SpriteRows[row].head; s; s = s->next)
            ++n;
        return n;
    }
    static uint32_t FreeSprites() {
        uint32_t n = 0;
        for (CSprite* s = SpriteFreeList.head; s; s = s->next)
            ++n;
        return n;
    }
    // Counts table entries that own an image. A sprite that has lost its images but is still
    // linked in a row is not counted here, though RowLength does count it.
    static uint32_t UsedSprites() {
        uint32_t n = 0;
        for (const CSprite& s : SpriteTable)
            n += s.firstImage != nullptr;
        return n;
    }
};

TEST_F(SpriteTest, AFreshPoolHandsOutFirstThenLastDownward) {
    // Freed sprites go in just behind the head of the free list, as later tests check through
    // head->next. Filling an empty list that way with 0 to 2499 gives 0, 2499, 2498 and so on down
    // to 1, which is the order seen here. Other tests rely on these indices.
    EXPECT_EQ(Make(tools::kDatakitDiscSprite, 10, 10)->index, 0);
    EXPECT_EQ(Make(tools::kDatakitDiscSprite, 10, 10)->index, 2499);
    EXPECT_EQ(Make(tools::kDatakitDiscSprite, 10, 10)->index, 2498);
}

TEST_F(SpriteTest, CreationSetsUpTheSpriteAndItsPrimaryImage) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 330, 3);
    EXPECT_EQ(sprite->player, 3);
    EXPECT_EQ(sprite->visibility, 0xFF);
    EXPECT_EQ(sprite->elevation, 4);
    EXPECT_EQ(sprite->width, 32);
    EXPECT_EQ(sprite->height, 32);
    ASSERT_NE(sprite->primaryImage, nullptr);
    EXPECT_EQ(sprite->firstImage, sprite->primaryImage);
    EXPECT_EQ(sprite->lastImage, sprite->primaryImage);
    EXPECT_EQ(sprite->primaryImage->imageType, tools::kDatakitDiscImage);
    EXPECT_EQ(sprite->primaryImage->imageFlags & (kImageTurns | kImageClickable),
              kImageTurns | kImageClickable);
    // The row is y / 32, so 330 falls in row 10, which covers 320 to 351.
    EXPECT_EQ(SpriteRows[10].head, sprite);
    CSprite* hidden = Make(tools::kDatakitHiddenSprite, 100, 100);
    // Compared for equality, not as a bit test: a fresh hidden sprite carries this flag and no
    // other.
    EXPECT_EQ(hidden->spriteFlags, kSpriteStartsHidden);
    EXPECT_EQ(hidden->visibility, 0);
}

TEST_F(SpriteTest, PositionsOffTheMapAreRefused) {
    // 64 tiles of 32 pixels make 2048, so 2047 is the last valid coordinate, as the final check of
    // this test shows.
    EXPECT_EQ(CreateSprite(tools::kDatakitDiscSprite, 2048, 10, 0), nullptr) << "x = map width";
    EXPECT_EQ(CreateSprite(tools::kDatakitDiscSprite, 10, 2048, 0), nullptr);
    EXPECT_EQ(CreateSprite(tools::kDatakitDiscSprite, -1, 10, 0), nullptr) << "negative as unsigned";
    EXPECT_EQ(SpriteFreeList.head, &SpriteTable[0]) << "refusals took nothing";
    EXPECT_NE(CreateSprite(tools::kDatakitDiscSprite, 2047, 2047, 0), nullptr);
}

TEST_F(SpriteTest, RowsClampToTheMap) {
    struct Case {
        int32_t y;
        uint32_t row;
    };
    // 31 / 32 is 0, 32 / 32 is 1 and 2047 / 32 is 63. 5000 / 32 would be 156 and is held at 63,
    // the last row of a 64-tile map, while a negative y is held at 0.
    constexpr Case kCases[] = {{-10, 0}, {0, 0}, {31, 0}, {32, 1}, {2047, 63}, {5000, 63}};
    for (const Case& c : kCases)
        EXPECT_EQ(SpriteRowOf(c.y), c.row) << c.y;
}

TEST_F(SpriteTest, MovesChangeRowsAndFlagRedrawOnlyWhenMoved) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage* image = sprite->primaryImage;
    // Cleared by hand so that a flag found set afterwards can only come from MoveSprite.
    image->imageFlags &= uint16_t(~kImageRedraw);
    MoveSprite(*sprite, 100, 100);
    EXPECT_FALSE(image->imageFlags & kImageRedraw);
    // y = 110 is still in row 3 (96 to 127), so the sprite is moved and redrawn but stays in its
    // row.
    MoveSprite(*sprite, 120, 110);
    EXPECT_TRUE(image->imageFlags & kImageRedraw);
    EXPECT_EQ(SpriteRows[3].head, sprite);
    // 700 / 32 is 21, so the sprite has to be unlinked from row 3 as well as linked into row 21;
    // both ends are checked.
    MoveSprite(*sprite, 120, 700);
    EXPECT_EQ(SpriteRows[3].head, nullptr);
    EXPECT_EQ(SpriteRows[21].head, sprite);
}

TEST_F(SpriteTest, ImagesAddedBeforeAfterAndFirst) {
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage* primary = sprite->primaryImage;
    CImage* after = SpriteAddImageAfterPrimary(*sprite, tools::kDatakitShadowImage, 0, 0, 0);
    CImage* before = SpriteAddImageBeforePrimary(*sprite, tools::kDatakitRingImage, 0, 0, 0);
    CImage* first = SpriteAddImageFirst(*sprite, tools::kDatakitTurretImage, 0, 0, 8);
    const std::vector<CImage*> order = {first, before, primary, after};
    // at() throws beyond the fourth entry, so a list with an image too many fails instead of
    // reading past the vector.
    size_t n = 0;
    for (CImage* image = sprite->firstImage; image; image = image->next)
        EXPECT_EQ(image, order.at(n++));
    EXPECT_EQ(sprite->lastImage, after);
    EXPECT_EQ(sprite->primaryImage, primary);
    EXPECT_EQ(first->directionFrame, 8);
}

TEST_F(SpriteTest, ASpriteWhoseLastImageEndsGoesBackToTheFreeList) {
    ImageScriptOps ops;
    // Each image frees itself when its script runs, so one update goes through a list that
    // disappears under it, and the sprite has to be released in that same update.
    ops.run = [](CImage& image) { FreeImage(&image); };
    SetImageScriptOps(ops);
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    SpriteAddImageFirst(*sprite, tools::kDatakitRingImage, 0, 0, 0);
    UpdateSprite(*sprite);
    EXPECT_EQ(sprite->firstImage, nullptr);
    EXPECT_EQ(SpriteRows[3].head, nullptr);
    // The head is still record 2499, next in line since the sprite took record 0; a returned
    // sprite goes in behind it.
    EXPECT_EQ(SpriteFreeList.head->next, sprite);
}

TEST_F(SpriteTest, ClonesCopyEverythingButCirclesAndBars) {
    CSprite* source = Make(tools::kDatakitDiscSprite, 100, 100, 4);
    // Facing 200 puts the disc on a mirrored frame, so the kImageFlipped check on the copy shows
    // that the facing was carried over.
    SetSpriteDirection(*source, 200);
    SetImageFrameSet(*source->primaryImage, 0);
    SpriteAddImageAfterPrimary(*source, tools::kDatakitShadowImage, 0, 6, 0);
    AddCircleImage(*source, 1, kSelectionCircleImageType);
    // A bar is recognised by its draw function, not by its image type: this is an ordinary ring
    // image until kDrawHealthBar is set, and the copy must then leave it out.
    SetImageDrawFunction(*SpriteAddImageFirst(*source, tools::kDatakitRingImage, 0, 0, 0), kDrawHealthBar);
    CSprite* copy = CloneSprite(*source);
    ASSERT_NE(copy, nullptr);
    std::vector<uint16_t> types;
    for (CImage* image = copy->firstImage; image; image = image->next)
        types.push_back(image->imageType);
    EXPECT_EQ(types, (std::vector<uint16_t>{tools::kDatakitDiscImage, tools::kDatakitShadowImage}));
    EXPECT_EQ(copy->primaryImage, copy->firstImage);
    EXPECT_EQ(copy->primaryImage->frameIndex, source->primaryImage->frameIndex);
    EXPECT_EQ(copy->primaryImage->imageFlags & kImageFlipped, kImageFlipped);
    EXPECT_EQ(copy->player, 4);
}

TEST_F(SpriteTest, CloningNothingLeavesNoEmptySprite) {
    CSprite* source = Make(tools::kDatakitDiscSprite, 100, 100);
    AddCircleImage(*source, 0, kSelectionCircleImageType);
    // With the primary image drawn as a bar and the only other image a circle, nothing is left to
    // copy.
    SetImageDrawFunction(*source->primaryImage, kDrawHealthBar);
    const uint32_t used = UsedSprites();
    EXPECT_EQ(CloneSprite(*source), nullptr);
    EXPECT_EQ(UsedSprites(), used);
    // The row is checked too, because UsedSprites would miss a copy without images that was left
    // linked in it.
    EXPECT_EQ(RowLength(3), 1u);
}

TEST_F(SpriteTest, APrimaryImageMovesToAnotherSprite) {
    CSprite* a = Make(tools::kDatakitDiscSprite, 100, 100);
    CSprite* b = Make(tools::kDatakitSquareSprite, 200, 100);
    // Kept before the move, since MovePrimaryImage leaves a->primaryImage null.
    CImage* moved = a->primaryImage;
    SpriteAddImageFirst(*a, tools::kDatakitRingImage, 0, 0, 0);
    MovePrimaryImage(*a, *b);
    EXPECT_EQ(a->primaryImage, nullptr);
    EXPECT_EQ(a->lastImage->imageType, tools::kDatakitRingImage);
    EXPECT_EQ(b->firstImage, moved);
    EXPECT_EQ(moved->parentSprite, b);
    // The disc image had kImageTurns when it was created, so the move itself must have cleared it.
    EXPECT_FALSE(moved->imageFlags & kImageTurns);
}

TEST_F(SpriteTest, TheFlingyLayerReachesSpritesThroughTheInstalledOperations) {
    LoadFlingyTypes();
    CFlingy flingy;
    // The last argument is the heading: 64 gives direction frame 8, one frame for every 8 units.
    ASSERT_TRUE(InitFlingy(1, 400, 300, flingy, 2, 64));
    ASSERT_NE(flingy.sprite, nullptr);
    EXPECT_EQ(flingy.sprite->spriteType, tools::kDatakitArrowSprite);
    EXPECT_EQ(flingy.sprite->primaryImage->directionFrame, 8);
    SetFlingyPosition(flingy, 450, 900);
    EXPECT_EQ(flingy.sprite->y, 900);
    // 900 / 32 is 28, so the new position went through the sprite's own move, which relinks rows,
    // and was not just stored in y.
    EXPECT_EQ(SpriteRows[28].head, flingy.sprite);
}

// Saved-game sections.

class SpriteSaveTest : public SpriteTest {
  protected:
    // Takes records 0, 2499, 2498 and 2497, then frees 2499 so that the used indices have a gap.
    // Row 3 keeps two sprites and row 46 (1500 / 32) has one. Saves made after this hold three
    // entries.
    void Populate() {
        Make(tools::kDatakitDiscSprite, 100, 100, 1);
        CSprite* b = Make(tools::kDatakitArrowSprite, 110, 100, 2);
        Make(tools::kDatakitSquareSprite, 120, 100, 3);
        CSprite* d = Make(tools::kDatakitDiamondSprite, 500, 1500, 4);
        SpriteAddImageFirst(*d, tools::kDatakitRingImage, 0, 0, 0);
        // Values a new sprite would not have, so a load that dropped them would show in the
        // comparison.
        d->elevation = 9;
        d->spriteFlags = kSpriteSelected;
        FreeSprite(b);
    }
    // Sprites refer to images by pool position, so images are written first and LoadBoth reads
    // them first.
    static std::vector<uint8_t> SavedBoth() {
        MemorySave save;
        EXPECT_TRUE(SaveImages(save.Sink()));
        EXPECT_TRUE(SaveSprites(save.Sink()));
        return save.bytes;
    }
    static std::vector<uint8_t> SavedSprites() {
        MemorySave save;
        EXPECT_TRUE(SaveSprites(save.Sink()));
        return save.bytes;
    }
    static bool LoadBoth(const std::vector<uint8_t>& bytes) {
        MemorySave save;
        save.bytes = bytes;
        // One source serves both loads because Source() rewinds to the start; a second call would
        // hand the image section to LoadSprites.
        const LoadSource source = save.Source();
        return LoadImages(source) && LoadSprites(source);
    }
};

TEST_F(SpriteSaveTest, AnEmptyPoolSavesZerosOnly) {
    const std::vector<uint8_t> bytes = SavedSprites();
    // A two-byte count, then 256 row heads and 256 row tails of four bytes each, written even when
    // all rows are empty.
    ASSERT_EQ(bytes.size(), 2u + 2048u);
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0);
}

// A death begun by an order whose script ends at once frees the last image
// outside the update: the next update returns the sprite to the pool, and
// a save made then loads.
TEST_F(SpriteSaveTest, ASpriteWhoseLastImageEndedOutsideItsUpdateGoesBackToThePool) {
    Make(tools::kDatakitDiscSprite, 100, 100);
    CSprite* dying = Make(tools::kDatakitSquareSprite, 120, 100);
    ImageScriptOps ops;
    // The image is freed as soon as an animation is set, so the sprite loses its last image
    // without UpdateSprite being involved.
    ops.setAnimation = [](CImage& image, uint8_t) { FreeImage(&image); };
    SetImageScriptOps(ops);
    SpriteRunAnimation(*dying, 1, true);
    ASSERT_EQ(dying->firstImage, nullptr);
    EXPECT_EQ(RowLength(3), 2u); // still linked: nothing has updated it yet
    UpdateSprite(*dying);
    EXPECT_EQ(RowLength(3), 1u);
    EXPECT_EQ(SpriteFreeList.head->next, dying);
    const uint32_t free = FreeSprites();
    UpdateSprite(*dying); // an owner that updates it again changes nothing
    EXPECT_EQ(FreeSprites(), free);
    const std::vector<uint8_t> bytes = SavedBoth();
    // Both pools are emptied first, so what is found after the load cannot be left over from
    // before the save.
    InitImages();
    ResetSpritePool();
    EXPECT_TRUE(LoadBoth(bytes));
}

TEST_F(SpriteSaveTest, SavedSpritesComeBackIdentical) {
    Populate();
    const std::vector<uint8_t> bytes = SavedBoth();
    // Images and sprites live in fixed tables, so links restored to the same records have the same
    // addresses and can be compared as pointers.
    std::vector<CSprite> before(SpriteTable.begin(), SpriteTable.end());
    const std::array<ObjectList<CSprite>, kSpriteRowCount> rows = SpriteRows;
    InitImages();
    ResetSpritePool();
    ASSERT_TRUE(LoadBoth(bytes));
    EXPECT_EQ(SavedBoth(), bytes);
    for (uint32_t i = 0; i < kSpritePoolSize; ++i) {
        ASSERT_EQ(SpriteTable[i].firstImage, before[i].firstImage) << i;
        // Free entries are skipped: the load builds the free list anew in rising order, so their
        // links differ from before.
        if (!before[i].firstImage)
            continue;
        EXPECT_EQ(SpriteTable[i].next, before[i].next) << i;
        EXPECT_EQ(SpriteTable[i].x, before[i].x) << i;
        EXPECT_EQ(SpriteTable[i].elevation, before[i].elevation) << i;
        EXPECT_EQ(SpriteTable[i].index, i);
    }
    for (uint32_t r = 0; r < kSpriteRowCount; ++r) {
        EXPECT_EQ(SpriteRows[r].head, rows[r].head) << r;
        EXPECT_EQ(SpriteRows[r].tail, rows[r].tail) << r;
    }
    // After a load the lowest free index is handed out first.
    EXPECT_EQ(Make(tools::kDatakitDiscSprite, 10, 10)->index, 1);
    EXPECT_EQ(Make(tools::kDatakitDiscSprite, 10, 10)->index, 2);
}

TEST_F(SpriteSaveTest, AFailedWriteFails) {
    Populate();
    // MemorySave fails from call number failAt on: 0 refuses the very first write, 3 lets three
    // through. A failure at each of these points must reach the caller.
    for (int32_t failAt : {0, 1, 2, 3}) {
        MemorySave save;
        save.failAt = failAt;
        EXPECT_FALSE(SaveSprites(save.Sink())) << failAt;
    }
}

TEST_F(SpriteSaveTest, DamagedSectionsAreRefusedAndChangeNothing) {
    Populate();
    MemorySave images;
    ASSERT_TRUE(SaveImages(images.Sink()));
    const std::vector<uint8_t> good = SavedSprites();
    const uint32_t count = good[0] | good[1] << 8;
    ASSERT_EQ(count, 3u);
    // With three entries of 38 bytes the heads start at 2 + 114 = 116 and the tails at 116 + 1024
    // = 1140.
    const size_t heads = 2 + count * 38;
    const size_t tails = heads + 1024;
    // Works on a fresh copy of the good section and writes the value low byte first, so each case
    // carries only its own damage.
    const auto with = [&good](size_t at, uint32_t value, size_t width) {
        std::vector<uint8_t> bytes = good;
        for (size_t b = 0; b < width; ++b)
            bytes[at + b] = uint8_t(value >> (8 * b));
        return bytes;
    };
    // Entry k begins at 2 + 38k: u16 index, then prev +2, next +6, type +10,
    // player +12, primary +26, first +30, last +34.
    const uint32_t first = good[2] | good[3] << 8;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Links are stored as index + 1 with 0 for none, so 2501 names sprite index 2500, one past the
    // pool, and first + 1 is the first entry itself. Row 46 holds the sprite at y 1500; clearing
    // its head leaves that sprite unreachable. Setting y to 200 asks for row 6 while the sprite is
    // linked in row 3. Row 100 lies beyond the 64 rows of the map.
    const Case kCases[] = {
        {"count over the pool", with(0, 2501, 2)},
        {"index outside the pool", with(2, 2500, 2)},
        {"index twice", with(2 + 38, first, 2)},
        {"sprite type outside the table", with(2 + 10, 517, 2)},
        {"player outside the table", with(2 + 12, 12, 1)},
        {"no first image", with(2 + 30, 0, 4)},
        {"first image outside the pool", with(2 + 30, 5001, 4)},
        {"image list not ending at the last image", with(2 + 34, 4000, 4)},
        {"row head outside the pool", with(heads + 3 * 4, 2501, 4)},
        {"row tail not the end of the list", with(tails + 3 * 4, first + 1 == 1 ? 2 : 1, 4)},
        {"row beyond the map", with(heads + 100 * 4, first + 1, 4)},
        {"sprite linked to itself", with(2 + 6, first + 1, 4)},
        {"sprite in no row", with(heads + 46 * 4, 0, 4)},
        {"sprite in another row than its y's", with(2 + 24, 200, 2)},
        {"short row table", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    // Every slot is compared after each refusal, free ones too, so the loader has to finish its
    // checks before it writes to the table.
    std::vector<CSprite> before(SpriteTable.begin(), SpriteTable.end());
    for (const Case& c : kCases) {
        MemorySave save;
        save.bytes = c.bytes;
        EXPECT_FALSE(LoadSprites(save.Source())) << c.what;
        for (uint32_t i = 0; i < kSpritePoolSize; ++i) {
            ASSERT_EQ(SpriteTable[i].firstImage, before[i].firstImage) << c.what;
            ASSERT_EQ(SpriteTable[i].next, before[i].next) << c.what;
        }
    }
}

TEST_F(SpriteSaveTest, ARingOfSpritesInARowIsRefused) {
    Make(tools::kDatakitDiscSprite, 100, 100);
    Make(tools::kDatakitDiscSprite, 110, 100);
    std::vector<uint8_t> bytes = SavedSprites();
    // The two sprites of row 3 (indices 0 and 2499): make the second point
    // back at the first and the first's prev at the second.
    ASSERT_EQ(bytes[2] | bytes[3] << 8, 0);
    const auto put = [&bytes](size_t at, uint32_t value) {
        for (size_t b = 0; b < 4; ++b)
            bytes[at + b] = uint8_t(value >> (8 * b));
    };
    // Stored links are index + 1, so 2500 means sprite 2499 and the 1 below means sprite 0. Each
    // link is valid by itself; only the ring they form is wrong, and a walk along next until null
    // would never end on it.
    put(2 + 2, 2500);   // prev of sprite 0
    put(2 + 38 + 6, 1); // next of sprite 2499
    MemorySave save;
    save.bytes = bytes;
    EXPECT_FALSE(LoadSprites(save.Source()));
}

} // namespace
