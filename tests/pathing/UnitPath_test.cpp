// The path pool: record cutting, the free list, waypoint keeping, travel
// distances and the checked saved form.
#include "MovementWorld.h"

#include "objects/Directions.h"
#include "pathing/RegionSearch.h"

namespace movementworld {
namespace {

// Checks the unit path pool through its public calls and by looking straight into its globals,
// PathPool and PathFreeList. Tests mostly build a small tile map, spawn a unit and request a path,
// which ties a pool record to the unit's path pointer. Expectations such as "the first path is
// PathPool[0]" need a pool with nothing taken yet, so the order of requests within a test matters.
// The saved-form tests copy the pool into an image, spoil or reload it, and compare the live pool
// afterwards.
class UnitPathTest : public MovementTest {};

TEST_F(UnitPathTest, CountsAreCutToWhatARecordHolds) {
    struct Case {
        uint32_t waypoints, regions, keptWaypoints, keptRegions;
    };
    // The expected counts fit 48 shared slots, a waypoint taking two (x and y) and a region one.
    // 20 waypoints use 40 slots, so 10 regions are cut to 8; 10 and 10 need 30 and stay whole.
    // Above 23 waypoints the count is cut to 23 and one region is kept.
    constexpr Case kCases[] = {
        {30, 10, 23, 1}, {20, 10, 20, 8}, {10, 10, 10, 10}, {24, 1, 23, 1}, {0, 48, 0, 48}};
    for (const Case& c : kCases) {
        // AllocUnitPath takes both counts by reference and writes back what it kept, regions
        // first, so it gets copies.
        uint32_t r = c.regions, w = c.waypoints;
        TPATH* p = AllocUnitPath(r, w);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(w, c.keptWaypoints) << c.waypoints << "/" << c.regions;
        EXPECT_EQ(r, c.keptRegions) << c.waypoints << "/" << c.regions;
    }
}

TEST_F(UnitPathTest, FirstRecordIsNumberOneAndSurvivesASave) {
    ASSERT_TRUE(BuildTiles(FilledPicture(16, 16, '.')));
    CUnit* u = Spawn(kWalker, 100, 100);
    ASSERT_TRUE(RequestUnitPath(u, 300, 120));
    ASSERT_EQ(u->path, &PathPool[0]);
    EXPECT_EQ(PathSaveNumber(u->path), 1u);
    EXPECT_EQ(PathSaveNumber(nullptr), 0u);
    PathPoolImage image;
    SavePathPool(image);
    // Save numbers start at 1 because 0 stands for no path. With record 1 taken, the free list
    // starts at record 2.
    EXPECT_EQ(image.freeHead, 2u);
    // Resetting the pool first means the values checked below must come from the image.
    InitPathPool();
    ASSERT_TRUE(LoadPathPool(image));
    EXPECT_EQ(PathFromSaveNumber(1), &PathPool[0]);
    EXPECT_EQ(PathPool[0].waypointX, 300);
    EXPECT_EQ(PathFromSaveNumber(2), nullptr) << "a free record is no unit's path";
    EXPECT_EQ(PathFromSaveNumber(0), nullptr);
    EXPECT_EQ(PathFromSaveNumber(1025), nullptr);
}

TEST_F(UnitPathTest, FreedRecordIsHandedOutNext) {
    ASSERT_TRUE(BuildTiles(FilledPicture(16, 16, '.')));
    CUnit* a = Spawn(kWalker, 100, 100);
    CUnit* b = Spawn(kWalker, 200, 100);
    ASSERT_TRUE(RequestUnitPath(a, 300, 300));
    ASSERT_TRUE(RequestUnitPath(b, 300, 200));
    EXPECT_EQ(a->path, &PathPool[0]);
    EXPECT_EQ(b->path, &PathPool[1]);
    TPATH* freed = FreeUnitPath(a);
    EXPECT_EQ(freed, &PathPool[0]);
    EXPECT_EQ(a->path, nullptr);
    EXPECT_EQ(FreeUnitPath(a), nullptr);
    // The free list works as a stack: the record freed last becomes its head.
    EXPECT_EQ(PathFreeList, &PathPool[0]);
    // A direct path reuses the unit's own record.
    TPATH* again = SetDirectPath(b, 50, 60, 70, 80);
    EXPECT_EQ(again, &PathPool[1]);
    EXPECT_EQ(again->waypointCount, 1);
    EXPECT_EQ(again->destinationX, 70);
    EXPECT_EQ(PathRecordsInUse(), 1u);
}

TEST_F(UnitPathTest, WaypointIsKeptByDistanceAndTurn) {
    ASSERT_TRUE(BuildTiles(FilledPicture(16, 16, '.')));
    CUnit* u = Spawn(kWalker, 100, 100);
    struct Case {
        int32_t distance;
        bool kept;
    };
    // The unit stands at x 100 and has a turn of 30 to make. A waypoint 10 pixels away is then
    // dropped, while 16 is already far enough to keep.
    constexpr Case kCases[] = {{10, false}, {16, true}, {17, true}};
    for (const Case& c : kCases) {
        // Gives back the previous pass's record before u->path is overwritten, or it would stay in
        // use with no owner.
        FreeUnitPath(u);
        TPATHREQUEST request;
        request.waypointCount = 3;
        request.regionCount = 1;
        request.waypoints[0] = {int16_t(100 + c.distance), 100};
        TPATH* p = CreatePathFromRequest(request);
        ASSERT_NE(p, nullptr);
        u->path = p;
        p->waypointX = int16_t(100 + c.distance);
        p->waypointY = 100;
        u->moveTargetX = 400;
        u->desiredDirection = 64;
        u->movementDirection = 64 + 30;
        EXPECT_EQ(IsPathWaypointCurrent(u), c.kept) << c.distance;
    }
    // With both directions equal, the same 10 pixels that failed above are enough; only distance
    // zero still drops the waypoint.
    u->movementDirection = 64;
    u->path->waypointX = 110;
    EXPECT_TRUE(IsPathWaypointCurrent(u)) << "no turn: keep it";
    u->path->waypointX = 100;
    EXPECT_FALSE(IsPathWaypointCurrent(u)) << "standing on it";
}

TEST_F(UnitPathTest, TravelDistances) {
    // Two rooms joined by a corridor, and an island walled off.
    std::vector<std::string> rows(16, std::string(24, '.'));
    // Column 12 is wall except at row 7, the one way between the rooms.
    for (uint32_t y = 0; y < 16; ++y)
        rows[y][12] = y == 7 ? '.' : '#';
    for (uint32_t x = 16; x <= 22; ++x)
        rows[10][x] = rows[14][x] = '#';
    for (uint32_t y = 10; y <= 14; ++y)
        rows[y][16] = rows[y][22] = '#';
    ASSERT_TRUE(BuildTiles(rows));
    CUnit* u = Spawn(kWalker, 2 * 32 + 16, 2 * 32 + 16);
    // 32767 is the answer for a target that cannot be reached. Tile (19, 12) lies inside the
    // walled box, and + 16 aims at the tile's centre.
    EXPECT_EQ(PathDistanceTo(u, 19 * 32 + 16, 12 * 32 + 16), 32767) << "the island";
    EXPECT_FALSE(UnitCanReach(u, 19 * 32 + 16, 12 * 32 + 16));
    EXPECT_TRUE(UnitCanReach(u, 20 * 32, 2 * 32));
    const int32_t far = PathDistanceTo(u, 20 * 32, 2 * 32);
    EXPECT_GT(far, 0);
    EXPECT_LT(far, 32766);
    // The unit is at (80, 80) and the target at (96, 80), hence 16.
    EXPECT_EQ(PathDistanceTo(u, 3 * 32, 2 * 32 + 16), 16) << "same region: straight";
    // For an unreachable target the search still returns a region, which must belong to the unit's
    // own connected group.
    const uint16_t end = ReachableRegionToward(u, u->x, u->y, 19 * 32 + 16, 12 * 32 + 16);
    EXPECT_EQ(PathingData->regions[end].group, PathingData->regions[RegionAt(u->y, u->x)].group);
    CUnit* flyer = Spawn(kFlyer, 100, 100);
    // A flyer ignores walls, so it gets the plain distance even to the island.
    EXPECT_EQ(PathDistanceTo(flyer, 19 * 32 + 16, 12 * 32 + 16),
              ApproxDistance(100, 19 * 32 + 16, 100, 12 * 32 + 16));
}

TEST_F(UnitPathTest, PathDelayCountsDown) {
    CUnit* u = Spawn(kWalker, 100, 100);
    EXPECT_TRUE(PathDelayElapsed(u)) << "no path";
    uint32_t r = 1, w = 1;
    u->path = AllocUnitPath(r, w);
    // Each query uses up one step of the delay: a delay of 2 fails twice and passes on the third
    // call.
    SetPathDelay(u, 2);
    EXPECT_FALSE(PathDelayElapsed(u));
    EXPECT_FALSE(PathDelayElapsed(u));
    EXPECT_TRUE(PathDelayElapsed(u));
}

class SavedPoolTest : public UnitPathTest {
  protected:
    // The saved form of a pool with one path in record 1.
    PathPoolImage SavedWithOnePath() {
        // EXPECT is needed here because gtest's ASSERT macros return without a value, which a
        // function returning an image cannot do.
        EXPECT_TRUE(BuildTiles(FilledPicture(16, 16, '.')));
        CUnit* u = Spawn(kWalker, 100, 100);
        EXPECT_TRUE(RequestUnitPath(u, 300, 120));
        PathPoolImage image;
        SavePathPool(image);
        return image;
    }
    // Stores the low byte first, the order of 16-bit fields in the image.
    static void Put16(PathPoolImage& image, uint32_t at, uint16_t v) {
        image.records[at] = uint8_t(v);
        image.records[at + 1] = uint8_t(v >> 8);
    }
};

TEST_F(SavedPoolTest, BadRecordsAreRefusedAndThePoolIsKept) {
    struct Case {
        const char* what;
        void (*spoil)(PathPoolImage&);
    };
    // Records are 128 bytes, and the waypoints start at offset 32 with 4 bytes each, so the region
    // list begins at 32 + 4 * count. Thirty waypoints would need 120 bytes where 96 remain. Offset
    // 128 * 2 is record 3, a free one: linking it back to record 2, the list's head, closes a
    // loop.
    const Case kCases[] = {
        {"waypoint count past the record", [](PathPoolImage& i) { i.records[30] = 30; }},
        {"waypoint index past the count", [](PathPoolImage& i) { i.records[31] = 9; }},
        {"region index past the count", [](PathPoolImage& i) { i.records[29] = 60; }},
        {"waypoint off the map", [](PathPoolImage& i) { Put16(i, 32, 0x7000); }},
        {"destination off the map", [](PathPoolImage& i) { Put16(i, 10, 0xFFFF); }},
        {"region past the block", [](PathPoolImage& i) { Put16(i, 32 + 4 * i.records[30], 4999); }},
        {"free head past the pool", [](PathPoolImage& i) { i.freeHead = 1025; }},
        {"free list loops", [](PathPoolImage& i) { Put16(i, 128 * 2, 2); }},
        {"free record names another", [](PathPoolImage& i) { Put16(i, 128 * 2 + 4, 7); }},
    };
    // Must run before the copy of PathPool[0] below, since it also fills the live pool.
    const PathPoolImage good = SavedWithOnePath();
    const TPATH before = PathPool[0];
    for (const Case& c : kCases) {
        PathPoolImage bad = good;
        c.spoil(bad);
        EXPECT_FALSE(LoadPathPool(bad)) << c.what;
        EXPECT_EQ(PathPool[0].waypointX, before.waypointX) << c.what;
        // A refused load must leave the list head at record 2 as well as the record contents.
        EXPECT_EQ(PathFreeList, &PathPool[1]) << c.what;
    }
    // The unspoiled image still loads, so the refusals above come from the spoiled fields.
    EXPECT_TRUE(LoadPathPool(good));
}

} // namespace
} // namespace movementworld
