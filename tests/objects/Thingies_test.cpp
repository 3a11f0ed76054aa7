// Thingies: the two pools and their order, effects that end with their
// image, remembered buildings that go when the spot is seen again, the
// shared visibility refresh, the order marker, and the saved sections.
#include "objects/UnitTypes.h"
#include "state/MatchHooks.h"
#include "state/Terrain.h"
#include "tests/objects/ScriptTestSupport.h"

#include <gtest/gtest.h>

using namespace objectstest;

namespace {

// Used as an index into the placement box table, where SetUp gives it a box of known size.
constexpr uint16_t kBuildingType = 106;

class Thingies : public ScriptWorld {
  protected:
    void SetUp() override {
        ScriptWorld::SetUp();
        Script(R"(
script 0 2
anim 0 Idle
anim 2 Marker
Idle:
    wait 0
Marker:
    playframe 2
    wait 2
    hidemarker
    wait 0
)");
        ImageTypeFullAnimations[tools::kDatakitRingImage] = 1; // the order marker's image
        // Comes after the script and the animation flag are in place, because it creates the order
        // marker's sprite from the ring image.
        InitThingies();
        // The table holds width and height in pairs, at 2 * type and the entry after it. It is
        // global, so TearDown puts the old pair back for later tests.
        savedBox_[0] = UnitTypePlacementBox[2 * kBuildingType];
        savedBox_[1] = UnitTypePlacementBox[2 * kBuildingType + 1];
        UnitTypePlacementBox[2 * kBuildingType] = 64;
        UnitTypePlacementBox[2 * kBuildingType + 1] = 64;
    }
    void TearDown() override {
        UnitTypePlacementBox[2 * kBuildingType] = savedBox_[0];
        UnitTypePlacementBox[2 * kBuildingType + 1] = savedBox_[1];
        std::fill(TileFlags.begin(), TileFlags.end(), 0u);
        ScriptWorld::TearDown();
    }
    // Sets or clears the local player's not-visible bit on a tile.
    static void SetHidden(uint32_t column, uint32_t row, bool hidden) {
        // The low byte of a tile's flags has a not-visible bit for each player and the next byte a
        // not-explored bit. Bit 0 is player 0, the local player here, and only that bit is
        // changed.
        uint32_t& flags = TileFlags[MapTileIndex(column, row)];
        flags = hidden ? flags | 1u : flags & ~1u;
    }
    static void HideWholeMap() {
        for (uint32_t row = 0; row < MapTileHeight; ++row)
            for (uint32_t column = 0; column < MapTileWidth; ++column)
                SetHidden(column, row, true);
    }
    // ThingyIndex counts from 1: ThingyTable[0] gives 1 and ThingyTable[499] gives 500. Expected
    // lists in these tests use those numbers.
    static std::vector<uint32_t> Indices(const ObjectList<CThingy>& list) {
        std::vector<uint32_t> out;
        for (const CThingy* t = list.head; t; t = t->next)
            out.push_back(ThingyIndex(t));
        return out;
    }

  private:
    uint16_t savedBox_[2] = {};
};

TEST_F(Thingies, InitMakesTheHiddenOrderMarkerFromTheFirstRecord) {
    ASSERT_NE(OrderMarker, nullptr);
    EXPECT_EQ(OrderMarker, &ThingyTable[0]);
    EXPECT_EQ(OrderMarker->sprite->spriteType, kOrderMarkerSpriteType);
    EXPECT_TRUE(OrderMarker->sprite->spriteFlags & kSpriteStartsHidden);
    EXPECT_EQ(OrderMarker->sprite->visibility, 0);
    EXPECT_EQ(OrderMarkerShown, 0);
    // The marker took record 0, the first head, which leaves 499 down to 1. The remembered pool
    // has given nothing out, so its head is still record 0.
    EXPECT_EQ(ThingyFreeList.head, &ThingyTable[499]);
    EXPECT_EQ(ThingyFreeList.tail, &ThingyTable[1]);
    EXPECT_EQ(RememberedFreeList.head, &RememberedTable[0]);
    EXPECT_TRUE(RememberedList.Empty());
}

TEST_F(Thingies, AnExhaustedPoolGivesNullAndKeepsItsRecords) {
    // Starts at 1 because the order marker already holds one record of the pool.
    for (uint32_t i = 1; i < kThingyPoolSize; ++i)
        ASSERT_NE(CreateThingy(tools::kDatakitDiscSprite, 100, 100, 0), nullptr) << i;
    EXPECT_EQ(CreateThingy(tools::kDatakitDiscSprite, 100, 100, 0), nullptr);
    EXPECT_TRUE(ThingyFreeList.Empty());
    // A sprite that cannot be made (off the map) gives the record back.
    FreeSprite(ThingyList.head->next->sprite);
    // The sprite was freed without telling its thingy; the update notices and puts the record
    // back. The next creation takes that record, fails to make a sprite at x = 30000, and must
    // return it again.
    UpdateThingies();
    EXPECT_EQ(CreateThingy(tools::kDatakitDiscSprite, 30000, 100, 0), nullptr);
    EXPECT_FALSE(ThingyFreeList.Empty());
}

TEST_F(Thingies, ARememberedBuildingGoesOnTheFirstFrameItsBoxIsSeen) {
    HideWholeMap();
    CSprite* building = Make(tools::kDatakitSquareSprite, 200, 200);
    CThingy* remembered = CreateThingyFromSprite(kBuildingType, *building);
    ASSERT_NE(remembered, nullptr);
    EXPECT_EQ(remembered->thingyWord, kBuildingType);
    // The remembered thingy shows a copy, so it can outlast the building's own sprite.
    EXPECT_NE(remembered->sprite, building);
    UpdateThingies();
    EXPECT_NE(remembered->sprite, nullptr);
    // The 64 x 64 box around (200, 200) covers tiles 5..6 by 5..6.
    SetHidden(7, 6, false);
    UpdateThingies();
    EXPECT_NE(remembered->sprite, nullptr);
    // One visible tile out of the four is enough to drop the memory.
    SetHidden(6, 5, false);
    UpdateThingies();
    EXPECT_EQ(remembered->sprite, nullptr);
    EXPECT_TRUE(RememberedList.Empty());
}

TEST_F(Thingies, RememberedBoxModesReadVisibleAndExploredBits) {
    CSprite* building = Make(tools::kDatakitSquareSprite, 200, 200);
    CThingy* remembered = CreateThingyFromSprite(kBuildingType, *building);
    ASSERT_NE(remembered, nullptr);
    EXPECT_FALSE(RememberedBoxHidden(0, *remembered));
    EXPECT_FALSE(RememberedBoxHidden(1, *remembered));
    // Mode 1 is strict the other way round: a single unexplored tile makes the box count as
    // hidden, while the other three are explored.
    TileFlags[MapTileIndex(6, 6)] |= 0x100; // not explored by player 0
    EXPECT_TRUE(RememberedBoxHidden(1, *remembered));
    // A type past the table has no box to test, and the two modes then give opposite answers.
    remembered->thingyWord = kUnitTypeCount; // no box at all
    EXPECT_TRUE(RememberedBoxHidden(0, *remembered));
    EXPECT_FALSE(RememberedBoxHidden(1, *remembered));
}

TEST_F(Thingies, VisibilityComesFromTheTilesAndABoxOffTheMapKeepsIt) {
    CThingy* effect = CreateThingy(tools::kDatakitDiscSprite, 100, 100, 0);
    ASSERT_NE(effect, nullptr);
    CSprite& sprite = *effect->sprite;
    EXPECT_FALSE(RefreshObjectVisibility(*effect)); // seen by all, as before
    // Visibility is the inverse of the tile's not-visible byte: bits 0 and 2 set give 0xFA. (100,
    // 100) lies in tile (3, 3).
    TileFlags[MapTileIndex(3, 3)] = 0x05;           // players 0 and 2 do not see it
    EXPECT_TRUE(RefreshObjectVisibility(*effect));
    EXPECT_EQ(sprite.visibility, 0xFA);
    // A player loses sight only if every tile of the box hides the sprite, so the one hidden tile
    // among four does not count.
    EXPECT_FALSE(RefreshSpriteVisibilityBox(64, 64, &sprite)); // tiles 2..3: others see it
    EXPECT_EQ(sprite.visibility, 0xFF);
    sprite.x = 30000; // wholly off the map
    // The result is not a plain changed flag: here it is true with the visibility unchanged, and
    // above it was false although 0xFA became 0xFF.
    EXPECT_TRUE(RefreshSpriteVisibilityBox(32, 32, &sprite));
    EXPECT_EQ(sprite.visibility, 0xFF);
    // Starting from 0 shows that the old value is kept, which 0xFF alone could not tell from a
    // fresh result.
    sprite.visibility = 0;
    EXPECT_FALSE(RefreshSpriteVisibilityBox(32, 32, &sprite));
    EXPECT_EQ(sprite.visibility, 0);
    sprite.x = 100;
    // The explored box of the 32 x 32 disc at (100, 100) is the one tile (2, 2).
    TileFlags[MapTileIndex(3, 3)] = 0;
    // Bits 8 and 10 belong to players 0 and 2, so the result is again 0xFA, this time from the
    // explored byte.
    TileFlags[MapTileIndex(2, 2)] = 0x0100 | 0x0400; // unexplored by players 0 and 2
    EXPECT_FALSE(RefreshExploredVisibility(&sprite));
    EXPECT_EQ(sprite.visibility, 0xFA);
}

TEST_F(Thingies, TheOrderMarkerShowsUntilItsScriptHidesIt) {
    ShowOrderMarker(50, 60);
    CSprite& marker = *OrderMarker->sprite;
    // The marker is placed one pixel right of and below the given point.
    EXPECT_EQ(marker.x, 51);
    EXPECT_EQ(marker.y, 61);
    EXPECT_EQ(marker.primaryImage->frameSet, 2);
    EXPECT_EQ(OrderMarkerShown, 1);
    DrawOrderMarker();
    // The script's wait of 2 outlasts the first update; the second one reaches hidemarker.
    UpdateThingies();
    EXPECT_EQ(OrderMarkerShown, 1);
    UpdateThingies();
    EXPECT_EQ(OrderMarkerShown, 0);
    // Hiding keeps the sprite, so the marker can be shown again without creating one.
    EXPECT_EQ(OrderMarker->sprite, &marker);
}

TEST_F(Thingies, FindersTestTheBoxesOfRememberedImages) {
    CSprite* building = Make(tools::kDatakitSquareSprite, 200, 200);
    CThingy* remembered = CreateThingyFromSprite(kBuildingType, *building);
    ASSERT_NE(remembered, nullptr);
    // sx + 32 - x in 0..47 (the sprite is 48 wide), likewise y.
    struct Case {
        int32_t x, y;
        bool found;
    };
    // 200 + 32 - 232 is 0 and 200 + 32 - 185 is 47, the two ends of the range. 184 gives 48 and
    // 233 gives -1, both outside.
    constexpr Case kCases[] = {{232, 232, true}, {185, 185, true}, {184, 200, false}, {233, 200, false}};
    for (const Case& c : kCases)
        EXPECT_EQ(FindThingyAt(c.x, c.y) == remembered, c.found) << c.x << "," << c.y;
    EXPECT_EQ(FindThingyOfSpriteAt(tools::kDatakitSquareSprite, 200, 200, 10, 10), remembered);
    EXPECT_EQ(FindThingyOfSpriteAt(tools::kDatakitDiscSprite, 200, 200, 10, 10), nullptr);
    // The fourth hook answers true for any type, and the finder then passes over a building it
    // found before. The hooks are cleared again below, as they stay set until replaced.
    SetThingyHooks({nullptr, nullptr, nullptr, [](uint16_t) { return true; }});
    EXPECT_EQ(FindThingyAt(200, 200), nullptr);
    SetThingyHooks({});
}

// A click that hits no unit names the remembered building there, and a
// rally point on one makes it flash instead of showing the order marker.
TEST_F(Thingies, AClickAndARallyPointFindTheRememberedBuilding) {
    CSprite* building = Make(tools::kDatakitSquareSprite, 200, 200);
    CThingy* remembered = CreateThingyFromSprite(kBuildingType, *building);
    ASSERT_NE(remembered, nullptr);
    EXPECT_EQ(FogObjectTypeAt(232, 232), kBuildingType);
    EXPECT_EQ(FogObjectTypeAt(500, 500), kNoUnitType);
    CUnit producer;
    producer.rallyX = 232;
    producer.rallyY = 232;
    ShowRallyMarker(&producer);
    EXPECT_EQ(remembered->sprite->flashCounter, 31);
    EXPECT_EQ(OrderMarkerShown, 0);
    producer.rallyX = 500;
    producer.rallyY = 400;
    ShowRallyMarker(&producer);
    EXPECT_EQ(OrderMarker->sprite->x, 501);
    EXPECT_EQ(OrderMarkerShown, 1);
    // (0, 0) stands for no rally point. The marker is first shown at (10, 10), so an unwanted move
    // would change its x from 11.
    producer.rallyX = producer.rallyY = 0;
    ShowOrderMarker(10, 10);
    ShowRallyMarker(&producer);
    EXPECT_EQ(OrderMarker->sprite->x, 11) << "no rally point: no marker";
}

TEST_F(Thingies, SavedSectionsRoundTripAndListsComeBackInIndexOrder) {
    CThingy* a = CreateThingy(tools::kDatakitDiscSprite, 100, 100, 0);
    CThingy* b = CreateThingy(tools::kDatakitArrowSprite, 300, 100, 2);
    ASSERT_TRUE(a && b);
    MemorySave save;
    ASSERT_TRUE(SaveThingies(save.Sink()));
    // Ordinary: 3 records of 18 bytes; remembered: its u16 zero alone.
    ASSERT_EQ(save.bytes.size(), 2u + 3 * 18 + 2);
    EXPECT_EQ(save.bytes[0], 3);
    EXPECT_EQ(save.bytes[save.bytes.size() - 2], 0);
    EXPECT_EQ(save.bytes[save.bytes.size() - 1], 0);
    // Read before InitThingies, which resets the records a and b point to. The sprite pool is not
    // reset, so the saved sprite indices still lead to these two.
    CSprite* const spriteA = a->sprite;
    CSprite* const spriteB = b->sprite;
    InitThingies();
    ASSERT_TRUE(LoadThingies(save.Source()));
    // Counting from 1, these are the marker in record 0, then b in 498 and a in 499. Being saved
    // after a, b would come later if creation order were kept.
    EXPECT_EQ(Indices(ThingyList), (std::vector<uint32_t>{1, 499, 500}));
    EXPECT_EQ(ThingyTable[0].thingyWord, 1u);
    EXPECT_EQ(ThingyTable[499].sprite, spriteA);
    EXPECT_EQ(ThingyTable[498].sprite, spriteB);
    const std::vector<uint32_t> freeOrder = Indices(ThingyFreeList);
    EXPECT_TRUE(std::is_sorted(freeOrder.begin(), freeOrder.end()));
    // 500 records less the three in use.
    EXPECT_EQ(freeOrder.size(), 497u);
    EXPECT_EQ(Indices(RememberedFreeList).front(), 1u);
}

TEST_F(Thingies, DamagedSectionsAreRefusedAndChangeNothing) {
    CreateThingy(tools::kDatakitDiscSprite, 100, 100, 0);
    MemorySave save;
    ASSERT_TRUE(SaveThingies(save.Sink()));
    const std::vector<uint8_t> good = save.bytes;
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    const Case kCases[] = {
        {"pool index 500", 2, 0xF4}, // first record's index becomes 0x1F4
        {"count past the pool", 0, 0xFF},
        {"sprite index past the pool", 2 + 2 + 12 + 1, 0xFF},
        {"no sprite", 2 + 2 + 12, 0},
    };
    const std::vector<uint32_t> before = Indices(ThingyList);
    for (const Case& c : kCases) {
        save.bytes = good;
        // A case holds one byte, but these three fields need both: 0x01F4 is 500, 0xFFFF is the
        // largest count, and a sprite field of 0 means none. For the sprite index the high byte
        // alone already puts it far past the pool.
        if (std::string(c.name) == "pool index 500")
            save.bytes[3] = 0x01;
        if (std::string(c.name) == "count past the pool")
            save.bytes[1] = 0xFF;
        if (std::string(c.name) == "no sprite")
            save.bytes[c.at + 1] = 0;
        save.bytes[c.at] = c.value;
        EXPECT_FALSE(LoadThingies(save.Source())) << c.name;
        EXPECT_EQ(Indices(ThingyList), before) << c.name;
    }
    save.bytes = good;
    // The byte cut off is the high half of the remembered section's count. The ordinary section
    // before it is complete, yet the load as a whole must fail.
    save.bytes.pop_back();
    EXPECT_FALSE(LoadThingies(save.Source())) << "short";
}

} // namespace
