// Destinations moved to free spots: a point where the type stands stays, a
// cliff point moves onto the units' plateau, an island point into the units'
// group, a group box that fits stays.
#include "MovementWorld.h"

#include "pathing/FreeSpotSearch.h"
#include "pathing/UnitCollision.h"

namespace movementworld {
namespace {

class FreeSpotSearch : public MovementTest {};

TEST_F(FreeSpotSearch, APointWhereTheTypeStandsIsKeptEvenOffATileCentre) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    const CUnit* u = Spawn(kWalker, 100, 100);
    SpotPoint p{203, 117};
    EXPECT_EQ(FindFreeSpotForUnitType(u, p), 0u);
    EXPECT_EQ(p.x, 203);
    EXPECT_EQ(p.y, 117);
    SpotPoint g{300, 200};
    EXPECT_EQ(FindFreeSpotForBox(40, g, 40, {100, 100}), 0u) << "a group box of side 40 fits";
    EXPECT_EQ(g.x, 300);
}

TEST_F(FreeSpotSearch, APointInsideAWallMovesToTheNearestReachableTileCentre) {
    std::vector<std::string> rows = FilledPicture(24, 16, '.');
    for (uint32_t y = 4; y < 8; ++y)
        for (uint32_t x = 8; x < 12; ++x)
            rows[y][x] = '#';
    ASSERT_TRUE(BuildTiles(rows));
    const CUnit* u = Spawn(kWalker, 3 * 32, 6 * 32);
    SpotPoint p{8 * 32 + 10, 6 * 32 + 8}; // just inside the wall's west side
    EXPECT_EQ(FindFreeSpotForUnitType(u, p), 1u);
    EXPECT_TRUE(CanUnitTypeStandAt(p.x, kWalker, p.y)) << p.x << "," << p.y;
    EXPECT_TRUE(SameRegionGroupAsPoint(u->x, u->y, p.x, p.y));
    EXPECT_LE(std::abs(p.x - (8 * 32 + 10)), 48) << "next to the wall";
}

TEST_F(FreeSpotSearch, AnIslandPointMovesIntoTheUnitsGroup) {
    std::vector<std::string> rows = FilledPicture(24, 16, '.');
    for (uint32_t y = 0; y < 14; ++y)
        rows[y][12] = '#'; // a wall from top to the loader's rows: two groups
    for (uint32_t x = 0; x < 24; ++x)
        rows[13][x] = '#';
    ASSERT_TRUE(BuildTiles(rows));
    const CUnit* u = Spawn(kWalker, 3 * 32, 6 * 32);
    SpotPoint p{18 * 32 + 16, 6 * 32 + 16};
    ASSERT_FALSE(SameRegionGroupAsPoint(u->x, u->y, p.x, p.y));
    EXPECT_EQ(FindFreeSpotForUnitType(u, p), 0u) << "the type can stand there: kept";
    // The search itself treats the island like unwalkable ground.
    SpotPoint g{18 * 32 + 16, 6 * 32 + 16};
    EXPECT_EQ(SearchFreeSpot(g, {8, 7, 7, 6}, {3 * 32, 6 * 32}), 1u);
    EXPECT_TRUE(SameRegionGroupAsPoint(u->x, u->y, g.x, g.y)) << g.x << "," << g.y;
    EXPECT_LT(g.x, 12 * 32);
}

TEST_F(FreeSpotSearch, AClickOutsideTheMapIsTakenInsideFirst) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    const CUnit* u = Spawn(kWalker, 100, 100);
    SpotPoint p{-50, 30000};
    FindFreeSpotForUnitType(u, p);
    EXPECT_GE(p.x, 0);
    EXPECT_LT(p.y, int32_t(MapPixelHeight));
    EXPECT_TRUE(CanUnitTypeStandAt(p.x, kWalker, p.y)) << p.x << "," << p.y;
}

} // namespace
} // namespace movementworld
