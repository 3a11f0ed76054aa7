// Creep round a new building: which tiles of the area take it, the trimmed
// corners, the rows and columns at the map's edges.
#include "orders/CreepSpread.h"

#include "state/Terrain.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

std::set<std::pair<int32_t, int32_t>> gLaid;

class CreepSpreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SetMapSize(16, 16));
        for (uint32_t i = 0; i < 16u * 16u; ++i)
            TileFlags[i] = kTileWalkable;
        gLaid.clear();
        CreepSpreadHooks hooks;
        hooks.addCreep = [](int32_t x, int32_t y) {
            EXPECT_LT(uint32_t(x), 16u);
            EXPECT_LT(uint32_t(y), 16u) << "a row outside the map was reached";
            return gLaid.insert({x, y}).second;
        };
        previous = SetCreepSpreadHooks(hooks);
    }
    void TearDown() override { SetCreepSpreadHooks(previous); }
    static uint32_t& At(int32_t x, int32_t y) { return TileFlags[uint32_t(y) * 16 + uint32_t(x)]; }
    CreepSpreadHooks previous;
};

TEST_F(CreepSpreadTest, ATrimmedSixByFourAreaTakesTwentyTiles) {
    EXPECT_EQ(SpreadCreepOverTiles(2, 2, 6, 4, true), 20u);
    EXPECT_FALSE(gLaid.count({2, 2}));
    EXPECT_FALSE(gLaid.count({7, 5}));
    EXPECT_TRUE(gLaid.count({3, 2}));
    gLaid.clear();
    EXPECT_EQ(SpreadCreepOverTiles(2, 2, 6, 4, false), 24u);
}

TEST_F(CreepSpreadTest, TilesThatRefuseCreepAreSkipped) {
    At(3, 3) |= kTilePartlyWalkable;
    At(4, 3) |= kTileOccupied;
    At(5, 3) |= kTileBottomEdge;
    At(6, 4) |= kTileBottomEdge; // the tile above it takes none either
    SpreadCreepOverTiles(3, 3, 4, 1, false);
    EXPECT_TRUE(gLaid.empty());
}

TEST_F(CreepSpreadTest, AnAreaOverTheMapsEdgesReachesOnlyTilesInside) {
    // Over the top left corner: rows -1.. and columns -2.. are never read or
    // laid; of the 3 x 2 tiles inside, the area's corner (2, 1) is trimmed.
    EXPECT_EQ(SpreadCreepOverTiles(-2, -1, 5, 3, true), 5u);
    for (const auto& [x, y] : gLaid) {
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
    }
    gLaid.clear();
    SpreadCreepOverTiles(14, 15, 5, 3, false);
    EXPECT_EQ(gLaid.size(), 2u) << "only the last row's two tiles";
}

} // namespace
