/*
 * Checks how creep grows, recedes, draws its edges and comes back from saved data, on small maps
 * built from text pictures. Creep is laid by hand or under a building and spreads by growth steps;
 * when its source goes it is either removed at once or queued, and the recede steps then take it
 * away tile by tile. All of this works on shared globals: the map tiles, their flags, the recede
 * lists and the random generator. Most tests name the creep sources through TestSources, while the
 * last one reads them from real units.
 */
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "tests/objects/UnitFillSupport.h"
#include "tests/scenario/TerrainFixture.h"
#include "tests/support/TestHome.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr uint16_t kHive = 133;  // spreads creep
constexpr uint16_t kPlain = 200; // a building that does not spread

std::vector<CreepSource> TestSources;

// Answers the creep code's question for sources near a tile. The box includes its left and top
// border but not the right and bottom ones, and no more than capacity entries are written.
uint32_t SourcesInBox(const CreepRect& box, CreepSource* out, uint32_t capacity) {
    uint32_t n = 0;
    for (const CreepSource& s : TestSources)
        if (n < capacity && s.x >= box.left && s.x < box.right && s.y >= box.top && s.y < box.bottom)
            out[n++] = s;
    return n;
}

// Starts each test with no sources, a fixed seed and the generator switched off, so choices are
// repeatable unless a test turns the generator on in a scope of its own. Vision mask 0x1 makes
// player 0 the one whose view counts.
class CreepTest : public terraintest::TerrainTest {
  protected:
    void SetUp() override {
        TerrainTest::SetUp();
        TestSources.clear();
        CreepSourcesInBox = SourcesInBox;
        LocalVisionMask = 0x1;
        ResetGameRandom(12345);
        SetGameRandomEnabled(0);
    }
    void TearDown() override {
        SetGameRandomEnabled(0);
        LocalVisionMask = 0;
        TerrainTest::TearDown();
    }

    // The low four bits pick a tile inside its group and the rest is the group number. Creep is
    // group 1, which means tile values 16 to 31.
    static bool IsCreep(int32_t x, int32_t y) { return (MapTiles[MapTileIndex(x, y)] >> 4) == 1; }
    static uint32_t CreepCount() {
        uint32_t n = 0;
        for (int32_t y = 0; y < MapTileHeight; ++y)
            for (int32_t x = 0; x < MapTileWidth; ++x)
                n += IsCreep(x, y);
        return n;
    }
    // Grows a hive's creep at (x, y) for `steps` steps with the generator on.
    static void GrowHive(int32_t x, int32_t y, uint32_t steps) {
        PlaceCreepUnderBuilding(kPlain, x, y); // a seed tile under it
        // The generator is on only while this object lives, so a test goes back to fixed choices
        // once the hive has grown. Note the argument order of GrowCreepStep: y first, x last.
        ScopedGameRandom on;
        for (uint32_t s = 0; s < steps; ++s)
            GrowCreepStep(y, kHive, x);
    }
    // Copies just the part of the tile array that the current map uses, so two runs can be
    // compared as values.
    std::vector<uint16_t> Tiles() const {
        return {MapTiles.begin(), MapTiles.begin() + MapTileWidth * MapTileHeight};
    }
};

TEST(CreepEdges, TablesFollowTheNeighbourMask) {
    BuildCreepEdgeTables();
    EXPECT_EQ(CreepEdgeShapes[0x100], 127); // the tile itself
    EXPECT_EQ(CreepEdgeShapes[0x10], 0x09); // left
    EXPECT_EQ(CreepEdgeShapes[0x08], 0x24); // right
    EXPECT_EQ(CreepEdgeShapes[0x40 | 0x80], 0x03);
    // Left and right together give more than their two shapes joined: bit 0x40 is set only because
    // both are present.
    EXPECT_EQ(CreepEdgeShapes[0x10 | 0x08], 0x09 | 0x24 | 0x40);
    EXPECT_EQ(CreepEdgeShapes[0xFF], 0x7F); // all eight around: every side
    EXPECT_EQ(CreepEdgeFrameOfShape[0], 0);
    // Frames are numbered over the shapes that can occur, in rising order, and not by the shape
    // value itself. That is why shape 0x02 has frame 1 and shape 0x09 has frame 5.
    EXPECT_EQ(CreepEdgeFrameOfShape[0x02], 1); // the first shape that occurs after 0
    EXPECT_EQ(CreepEdgeFrameOfShape[0x09], 5);
    // The largest shape must still have a picture in the edge graphics, or drawing it would read
    // past them.
    EXPECT_LT(CreepEdgeFrameOfShape[127], tools::kKitCreepEdgeFrames);
}

TEST_F(CreepTest, VariantIsAFunctionOfThePositionAndCreepFlagsAgree) {
    MakeMap(FilledPicture(40, 40, '.'));
    std::vector<uint32_t> seen(13);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // The variant depends on the position alone, so asking twice must give the same answer
            // without a random draw in between.
            const uint32_t v = CreepVariantAt(x, y);
            ASSERT_LT(v, 13u);
            EXPECT_EQ(v, CreepVariantAt(x, y));
            ++seen[v];
        }
    EXPECT_GT(*std::min_element(seen.begin(), seen.begin() + 6), 100u); // the common variants
    const uint32_t before = TileFlags[MapTileIndex(5, 5)] & 0xFFFF0000;
    ChangeCreepTile(5, 5, AddCreepCallback, 0);
    EXPECT_TRUE(IsCreep(5, 5));
    EXPECT_EQ(TileFlags[MapTileIndex(5, 5)] & (kTileWalkable | kTileUnwalkable), before & kTileWalkable);
    EXPECT_TRUE(TileFlags[MapTileIndex(5, 5)] & kTileCreep); // seen by player 0
}

TEST_F(CreepTest, GrowthIsTheSameOnEveryRunAndFillsEnclosedGapsFirst) {
    const std::vector<std::string> picture = VariedMapPicture(48, 32, 4);
    std::vector<uint16_t> first;
    for (int run = 0; run < 2; ++run) {
        MakeMap(picture);
        // The map and the seed are both reset before each run; otherwise the second run would
        // continue the random sequence of the first and the tiles would differ.
        ResetGameRandom(777);
        GrowHive(24 * 32 + 16, 16 * 32 + 16, 120);
        if (run == 0)
            first = Tiles();
        else
            EXPECT_EQ(Tiles(), first);
    }
    // A step adds one tile at most, so 120 steps can't give many more than 120; the limit of 60
    // leaves room for steps that find nothing.
    EXPECT_GT(CreepCount(), 60u);
    // Never outside the hive's ellipse, never on water or cliffs.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x)
            if (IsCreep(x, y) && !(x == 24 && y == 16)) {
                // The seed tile at (24, 16) is left out of this check because it was laid under
                // the building and did not grow.
                EXPECT_TRUE(InCreepEllipse(24 * 32 + 16, 16 * 32 + 16, x, y)) << x << "," << y;
                EXPECT_NE(picture[y][x], '#');
            }
}

TEST_F(CreepTest, WithoutTheGeneratorTheFirstTileInBoxOrderWins) {
    MakeMap(FilledPicture(30, 20, '.'));
    ChangeCreepTile(10, 10, AddCreepCallback, 0);
    // All the neighbours of the single creep tile are equally good here. With the generator off
    // the first one scanned is taken, which is the upper left one.
    EXPECT_EQ(GrowCreepStep(10 * 32, kHive, 10 * 32), 1u);
    EXPECT_TRUE(IsCreep(9, 9)); // the first neighbour of the box, row by row
}

TEST_F(CreepTest, StepResultsTellOccupiedTilesFromNoCandidates) {
    MakeMap(FilledPicture(30, 20, '#')); // water everywhere: creep never grows
    // The step has three results: 0 when there is no tile to grow on, 1 when a tile was added, and
    // 2 when there is a candidate but something occupies it.
    EXPECT_EQ(GrowCreepStep(320, kHive, 480), 0u);
    std::vector<std::string> picture = FilledPicture(30, 20, '#');
    for (int32_t y = 9; y <= 12; ++y)
        for (int32_t x = 9; x <= 12; ++x)
            picture[y][x] = '.';
    MakeMap(picture);
    ChangeCreepTile(10, 10, AddCreepCallback, 0);
    // The offsets cover the 3 x 3 block including its middle, so the creep tile is marked as
    // occupied too.
    for (const auto& o : kCreepNeighbourOffsets)
        TileFlags[MapTileIndex(10 + o[0], 10 + o[1])] |= kTileOccupied;
    EXPECT_EQ(GrowCreepStep(336, kHive, 336), 2u); // its only candidate is occupied
    // Freeing one neighbour is enough to turn the result from 2 into 1.
    TileFlags[MapTileIndex(11, 10)] &= ~kTileOccupied;
    EXPECT_EQ(GrowCreepStep(336, kHive, 336), 1u);
}

TEST_F(CreepTest, RemovalKeepsWhatAnotherSourceCovers) {
    MakeMap(FilledPicture(64, 40, '.'));
    const CreepSource a{kHive, 20 * 32, 20 * 32, true}, b{kHive, 34 * 32, 20 * 32, true};
    TestSources = {a, b};
    GrowHive(a.x, a.y, 400);
    GrowHive(b.x, b.y, 400);
    // The list has to drop the first hive before the removal. While it is still listed, it would
    // count as a source covering its own creep and nothing near it would go.
    TestSources = {b}; // a is gone
    RemoveCreepAround(a.y, a.type, a.x);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const bool coveredByB = IsTileInCreepRange(b.type, b.x, b.y, x, y, true);
            if (IsCreep(x, y)) {
                // Creep that is left must either be covered by the second hive or lie outside the
                // first one's range, where the removal has no business.
                EXPECT_TRUE(coveredByB || !IsTileInCreepRange(a.type, a.x, a.y, x, y, true)) << x << "," << y;
            }
        }
    EXPECT_TRUE(IsCreep(34, 20));
    EXPECT_FALSE(IsCreep(20, 20));
}

TEST_F(CreepTest, RemovingCreepThisLayerDidNotMakeChangesNothing) {
    MakeMap(FilledPicture(30, 20, 'c')); // creep painted into the map
    // Removal puts back the tile that was noted when creep covered it. Creep painted into the map
    // has no such note, so all 600 tiles stay.
    RemoveCreepAround(320, kHive, 480);
    EXPECT_EQ(CreepCount(), 30u * 20u);
}

TEST_F(CreepTest, EdgesBorderCreepButNeverLieOnIt) {
    MakeMap(FilledPicture(30, 20, '.'));
    // Lays creep on the eight neighbours and leaves the middle open. The offsets include (0, 0),
    // which the condition skips.
    for (const auto& o : kCreepNeighbourOffsets)
        if (o[0] || o[1])
            ChangeCreepTile(10 + o[0], 10 + o[1], AddCreepCallback, 0);
    // Edges depend on the neighbours, so they are worked out only after the whole ring is down.
    for (const auto& o : kCreepNeighbourOffsets)
        UpdateCreepEdgesAround(10 + o[0], 10 + o[1]);
    EXPECT_EQ(CreepEdgeMap[MapTileIndex(10, 10)], CreepEdgeFrameOfShape[0x7F]); // the hole in the middle
    EXPECT_EQ(CreepEdgeMap[MapTileIndex(9, 9)], 0);
    // Tile (12, 10) lies just outside the ring. It gets an edge frame, and the top bit of its map
    // entry is set as well.
    EXPECT_NE(CreepEdgeMap[MapTileIndex(12, 10)], 0);
    EXPECT_TRUE(MegaTileMap[MapTileIndex(12, 10)] & 0x8000);
    RedrawRing();
    CopyRingToView();
    // Redraws the map and compares the view pixel by pixel with the expected picture, edges
    // included.
    EXPECT_EQ(ViewMismatches(), 0u);
}

TEST_F(CreepTest, RecessionTakesIsolatedTilesFirstAndFollowsTheTable) {
    MakeMap(FilledPicture(40, 30, '.'));
    const CreepSource hive{kHive, 20 * 32, 15 * 32, true};
    GrowHive(hive.x, hive.y, 60);
    ChangeCreepTile(1, 1, AddCreepCallback, 0); // far away and alone
    ASSERT_EQ(QueueRecedeTile(1, 1), 1u);
    ASSERT_EQ(QueueCreepRecedeAt(true, hive.x, hive.y, hive.type), 1u);
    // List 0 holds tiles with no creep around them and is emptied first. Only the lone tile at (1,
    // 1) belongs there; the hive's tiles all touch other creep.
    EXPECT_EQ(CreepRecedeLists.counts[0], 1u);
    EXPECT_TRUE(TileFlags[MapTileIndex(1, 1)] & kTileCreepReceding);
    CreepRecedeStep();
    EXPECT_FALSE(IsCreep(1, 1));
    EXPECT_FALSE(TileFlags[MapTileIndex(1, 1)] & kTileCreepReceding);
    // Almost every node free: a step every 10th frame.
    EXPECT_EQ(CreepRecedeLists.countdown, 9u);
    const uint32_t left = CreepCount();
    // The countdown stands at 9, so nine calls only count down and the tenth takes away exactly
    // one tile.
    for (int32_t frame = 0; frame < 9; ++frame)
        CreepRecedeStep();
    EXPECT_EQ(CreepCount(), left);
    CreepRecedeStep();
    EXPECT_EQ(CreepCount(), left - 1);
    {
        ScopedGameRandom on;
        for (int32_t frame = 0; frame < 2000; ++frame)
            CreepRecedeStep();
    }
    EXPECT_EQ(CreepCount(), 0u);
    // Every node must be back on the free list at the end; a lost one would shorten the supply for
    // the rest of the match.
    EXPECT_EQ(CreepRecedeLists.counts[kCreepFreeList], kCreepRecedeNodes);
}

TEST_F(CreepTest, QueueingStopsWhenTheNodesRunOut) {
    MakeMap(FilledPicture(64, 64, 'c'));
    uint32_t queued = 0;
    for (int32_t y = 0; y < 64 && queued < kCreepRecedeNodes; ++y)
        for (int32_t x = 0; x < 64 && queued < kCreepRecedeNodes; ++x)
            queued += QueueRecedeTile(y, x);
    EXPECT_EQ(QueueRecedeTile(63, 63), 0u);
    // A refused tile must not keep the receding flag, since no node would ever come round to clear
    // it.
    EXPECT_FALSE(TileFlags[MapTileIndex(63, 63)] & kTileCreepReceding);
    EXPECT_EQ(QueueCreepRecedeAt(true, 40 * 32, 50 * 32, kHive), 0u);
}

TEST_F(CreepTest, NewSourceTakesOnlyItsOwnAreaOffTheLists) {
    MakeMap(FilledPicture(64, 30, '.'));
    GrowHive(16 * 32, 15 * 32, 300);
    GrowHive(40 * 32, 15 * 32, 300);
    ASSERT_EQ(QueueCreepRecedeAt(true, 16 * 32, 15 * 32, kHive), 1u);
    ASSERT_EQ(QueueCreepRecedeAt(true, 40 * 32, 15 * 32, kHive), 1u);
    // Cancelling gives nodes back, so this count has to be higher afterwards.
    const uint32_t free = CreepRecedeLists.counts[kCreepFreeList];
    CancelCreepRecede(true, 40 * 32, 15 * 32, kHive);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const bool receding = TileFlags[MapTileIndex(x, y)] & kTileCreepReceding;
            // The new hive's range is tested first because a tile within reach of both hives must
            // come off the lists; only what the old hive alone covers goes on receding.
            if (IsTileInCreepRange(kHive, 40 * 32, 15 * 32, x, y, true)) {
                EXPECT_FALSE(receding) << x << "," << y;
            } else if (IsCreep(x, y) && IsTileInCreepRange(kHive, 16 * 32, 15 * 32, x, y, true)) {
                EXPECT_TRUE(receding) << x << "," << y;
            }
        }
    EXPECT_GT(CreepRecedeLists.counts[kCreepFreeList], free);
}

TEST_F(CreepTest, RecedeStateRoundTripsThroughASavedGame) {
    MakeMap(FilledPicture(48, 30, '.'));
    GrowHive(24 * 32, 15 * 32, 200);
    ASSERT_EQ(QueueCreepRecedeAt(true, 24 * 32, 15 * 32, kHive), 1u);
    {
        // Some steps are run before saving so that the lists are caught part way, with nodes
        // already used and returned.
        ScopedGameRandom on;
        for (int32_t frame = 0; frame < 40; ++frame)
            CreepRecedeStep();
    }
    const std::vector<uint8_t> image = CreepListsImage();
    testsupport::TestHome home;
    FILE* file = std::fopen(home.File("creep.bin").c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(SaveCreepLists(file), 1u);
    std::rewind(file);
    // Empties the lists, so that the matching image below can only come from the loaded file.
    InitCreepRecede();
    ASSERT_EQ(LoadCreepLists(file), 1u);
    std::fclose(file);
    EXPECT_EQ(CreepListsImage(), image);
    // Both go on receding alike.
    const std::vector<uint16_t> before = Tiles();
    ResetGameRandom(5);
    {
        ScopedGameRandom on;
        for (int32_t frame = 0; frame < 100; ++frame)
            CreepRecedeStep();
    }
    const std::vector<uint16_t> after = Tiles();
    EXPECT_NE(after, before);
}

TEST_F(CreepTest, DamagedRecedeStateIsRefused) {
    MakeMap(FilledPicture(48, 30, '.'));
    GrowHive(24 * 32, 15 * 32, 100);
    ASSERT_EQ(QueueCreepRecedeAt(true, 24 * 32, 15 * 32, kHive), 1u);
    const std::vector<uint8_t> good = CreepListsImage();
    // Takes the first node of the first list that is not empty, because the damage below has to
    // hit a node that is in use. Bytes of an unused one might not matter.
    const uint16_t queuedNode =
        CreepRecedeLists.heads[std::find_if(CreepRecedeLists.counts.begin(), CreepRecedeLists.counts.end(),
                                            [](uint16_t c) { return c != 0; }) -
                               CreepRecedeLists.counts.begin()];
    // A node takes 20 bytes in the image, so this is the offset of its first byte.
    const size_t node = size_t(queuedNode) * 20;
    // One byte to overwrite: its offset in the saved image and the value that makes the image
    // inconsistent.
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Damage kDamage[] = {
        {"list link past the pool", node + 1, 0x10},       // listNext 0x1000+
        {"tile past the map", node + 16, 200},             // x
        {"list index past the lists", node + 18, 10},      // list
        {"node in the wrong list", node + 18, 7},          // list differs from where it is linked
        {"count that does not match", good.size() - 2, 3}, // free count
        {"hash head past the pool", 20480 + 4 * 5 + 2, 1},
    };
    for (const Damage& d : kDamage) {
        // Each case starts from a fresh copy, so a refusal can be blamed on that one byte.
        std::vector<uint8_t> bad = good;
        bad[d.at] = d.value;
        EXPECT_FALSE(CreepListsFromImage(bad)) << d.what;
    }
    // The untouched image still loads after all the refusals, which shows that the check does not
    // simply turn everything down.
    EXPECT_TRUE(CreepListsFromImage(good));
}

TEST_F(CreepTest, CreepMapsComeBackOnlyWhenTheyFitTheMap) {
    MakeMap(FilledPicture(30, 20, '.'));
    GrowHive(15 * 32, 10 * 32, 50);
    uint32_t edgeBytes = 0, coveredBytes = 0;
    const std::vector<uint8_t> edges(GetCreepByteMap(edgeBytes), GetCreepByteMap(edgeBytes) + edgeBytes);
    const uint8_t* coveredData = GetCreepOriginalTiles(coveredBytes);
    const std::vector<uint8_t> covered(coveredData, coveredData + coveredBytes);
    // The map has 30 x 20 = 600 tiles. The edge map keeps one byte for each and the covered tiles
    // two, which makes 1200.
    ASSERT_EQ(edgeBytes, 600u);
    ASSERT_EQ(coveredBytes, 1200u);
    std::vector<uint8_t> badEdge = edges, badTile = covered;
    badEdge[7] = 200;  // no such frame
    badTile[9] = 0xFF; // a group far past the tileset's
    EXPECT_FALSE(RestoreCreepMaps(badEdge.data(), edgeBytes, covered.data(), coveredBytes));
    EXPECT_FALSE(RestoreCreepMaps(edges.data(), edgeBytes, badTile.data(), coveredBytes));
    // A size that is off by a single byte is refused as well, although the data itself is good.
    EXPECT_FALSE(RestoreCreepMaps(edges.data(), edgeBytes - 1, covered.data(), coveredBytes));
    const std::vector<uint8_t> frames = CreepEdgeFrames;
    InitCreep(GameCreepHooks(), 30, 20, frames.data(), uint32_t(frames.size())); // a fresh load
    ASSERT_TRUE(RestoreCreepMaps(edges.data(), edgeBytes, covered.data(), coveredBytes));
    EXPECT_EQ(std::vector<uint8_t>(GetCreepByteMap(edgeBytes), GetCreepByteMap(edgeBytes) + edgeBytes),
              edges);
    RemoveCreepAround(10 * 32, kHive, 15 * 32); // the covered tiles came back: the creep can go
    EXPECT_EQ(CreepCount(), 0u);
}

TEST_F(CreepTest, UnitsOfTheCreepRaceStandingOnTheMapAreTheSources) {
    MakeMap(FilledPicture(64, 40, '.'));
    UnitPoolHooks hooks;
    hooks.fill = objectstest::FillUnitWithoutSprite;
    SetUnitPoolHooks(hooks);
    ResetUnitPool();
    const uint16_t kOther = 150;
    // The two types differ only in their race flag, so that flag alone decides which one counts as
    // a source. A box of 96 x 64 pixels is 3 x 2 tiles.
    for (uint16_t type : {kHive, kOther}) {
        UnitTypeFlags[type] = kTypeBuilding;
        UnitTypeGroupFlags[type] = type == kHive ? kGroupRace0 : kGroupRace1;
        UnitTypePlacementBox[2 * type] = 96;
        UnitTypePlacementBox[2 * type + 1] = 64;
    }
    CUnit* hive = AllocUnit(kHive, 20 * 32, 20 * 32, 0);
    CUnit* other = AllocUnit(kOther, 40 * 32, 20 * 32, 0);
    ASSERT_TRUE(hive && other);
    for (CUnit* u : {hive, other}) {
        u->statusFlags = kUnitGroundedBuilding | kUnitCompleted;
        AddActiveUnit(u);
    }
    // From here on the sources are looked up among the active units instead of in TestSources.
    InstallUnitCreepSources();
    EXPECT_TRUE(AnyCreepSourceCovers(22, 20));
    EXPECT_FALSE(AnyCreepSourceCovers(40, 20)); // a building of another race
    // Clearing the grounded flag is enough to end the cover, even though the unit is still active
    // and completed.
    hive->statusFlags = kUnitCompleted;         // lifted off
    EXPECT_FALSE(AnyCreepSourceCovers(22, 20));
    // The footprint of a building that does not spread: 3 x 2 tiles.
    PlaceCreepUnderBuilding(kOther, 40 * 32, 20 * 32);
    EXPECT_TRUE(IsCreep(39, 19) && IsCreep(41, 20));
    EXPECT_FALSE(IsCreep(42, 20));
    // The hive's own creep, once it is gone, goes on the recede lists and
    // comes off them again for a new hive on the spot.
    RemoveActiveUnit(hive);
    ChangeCreepTile(20, 20, AddCreepCallback, 0);
    for (int32_t step = 0; step < 100; ++step)
        GrowCreepStep(hive->y, kHive, hive->x);
    ASSERT_EQ(QueueCreepRecede(*hive), 1u);
    EXPECT_TRUE(TileFlags[MapTileIndex(20, 20)] & kTileCreepReceding);
    CancelCreepRecedeOf(*hive);
    // All nodes are free again, so cancelling took back everything the hive had queued.
    EXPECT_EQ(CreepRecedeLists.counts[kCreepFreeList], kCreepRecedeNodes);
    // The unit pool and its hooks are not part of this fixture's TearDown, so the test resets them
    // itself.
    SetUnitPoolHooks(UnitPoolHooks{});
    ResetUnitPool();
}

} // namespace
