// Larva spawn points, sides, traffic counters and stray tests round a
// building on creep.
#include "../pathing/MovementWorld.h"

#include "orders/BuildingPlacement.h"
#include "orders/Larvae.h"

namespace movementworld {
namespace {

constexpr uint16_t kNest = 131;
constexpr uint32_t kCreep = 0x400000;

class Larvae : public MovementTest {
  protected:
    void SetUp() override {
        MovementTest::SetUp();
        // The extents run left, top, right, bottom from the centre. Round (304, 192) they give 304
        // - 48 = 256, 192 - 32 = 160, 304 + 47 = 351 and 192 + 31 = 223.
        SetType(kNest, {48, 32, 47, 31}, 0, 0);
        SetType(kLarvaType, {8, 8, 7, 7}, 0, 0);
        ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
        // Creep on the tiles 4..14 of rows 2..10; the nest stands on 8..10 of rows 5 and 6.
        SetTileFlags(9, 11, kCreep, 4, 2);
        nest = Spawn(kNest, 8 * 32 + 48, 5 * 32 + 32);
        SetTileFlags(2, 3, 0x8000000, 8, 5);
    }
    // The nest's box: left 256, top 160, right 351, bottom 223.
    CUnit* nest = nullptr;
};

TEST_F(Larvae, SpawnPointsFollowTheSideCounters) {
    struct Case {
        const char* what;
        std::array<int16_t, 4> traffic; // left, top, right, bottom
        MapPoint expected;
    };
    // Each point lies 10 pixels outside the box, as in 256 - 10 = 246 or 223 + 10 = 233. The
    // results fit a scan in the order bottom, left, right, top in which only a strictly lower
    // counter takes over. With {29, 10, 28, 30} it goes 30, 29, 28, 10 and ends at the top; with
    // {5, 10, 28, 30} it stops at the left's 5.
    const std::vector<Case> cases = {
        {"all quiet: bottom middle", {0, 0, 0, 0}, {304, 233}},
        {"workers below: left middle", {0, 0, 0, 30}, {246, 192}},
        {"below and left busy: right middle", {29, 0, 0, 30}, {361, 192}},
        {"top only below every side taken", {29, 10, 28, 30}, {304, 150}},
        {"top not below the best", {5, 10, 28, 30}, {246, 192}},
    };
    for (const Case& c : cases) {
        for (uint8_t side = 0; side < 4; ++side)
            SetLarvaSideTraffic(nest, side, c.traffic[side]);
        // The start value lies off the map, so a point that was never written can't match an
        // expected one.
        MapPoint p{-1, -1};
        ASSERT_TRUE(FindLarvaSpawnPoint(nest, p)) << c.what;
        EXPECT_EQ(p.x, c.expected.x) << c.what;
        EXPECT_EQ(p.y, c.expected.y) << c.what;
    }
}

TEST_F(Larvae, APointWhoseNextStepIsNotUsableIsSkipped) {
    // The bottom middle is on creep but 22 pixels further down lies a footprint.
    SetTileFlags(1, 1, 0x8000000, 9, 7);
    MapPoint p{-1, -1};
    ASSERT_TRUE(FindLarvaSpawnPoint(nest, p));
    EXPECT_EQ(p.x, 246) << "the left middle instead";
    // No creep anywhere: nothing is written.
    ClearTileFlags(kCreep, 9, 11, 4, 2);
    MapPoint q{-7, -7};
    EXPECT_FALSE(FindLarvaSpawnPoint(nest, q));
    EXPECT_EQ(q.x, -7);
}

TEST_F(Larvae, TrafficMarksTheArrivalSideAndLowersTheOthers) {
    struct Case {
        MapPoint worker;
        uint8_t side;
    };
    const std::vector<Case> cases = {
        {{300, 100}, kLarvaTop},
        {{300, 300}, kLarvaBottom},
        {{256, 192}, kLarvaRight}, // exactly on the left edge: the right side
        {{200, 192}, kLarvaLeft},
    };
    for (const Case& c : cases) {
        // Starting from 5 keeps the two effects apart: the arrival side jumps to 30 while the
        // other three drop by one to 4.
        for (uint8_t side = 0; side < 4; ++side)
            SetLarvaSideTraffic(nest, side, 5);
        CUnit* worker = Spawn(kWalker, c.worker.x, c.worker.y);
        MarkLarvaTraffic(nest, worker);
        for (uint8_t side = 0; side < 4; ++side)
            EXPECT_EQ(LarvaSideTraffic(nest, side), side == c.side ? 30 : 4)
                << int(c.side) << " " << int(side);
    }
}

TEST_F(Larvae, SidesAndStrayTests) {
    struct Case {
        MapPoint larva;
        uint8_t side;
    };
    // The side follows from the box edge the larva is beyond: 240 is left of 256, 150 above 160,
    // 360 right of 351 and 240 below 223. A larva beyond no edge gets the bottom.
    const std::vector<Case> cases = {
        {{240, 192}, kLarvaLeft},   {{300, 150}, kLarvaTop},    {{360, 192}, kLarvaRight},
        {{300, 240}, kLarvaBottom}, {{300, 192}, kLarvaBottom}, // inside the box
    };
    for (const Case& c : cases) {
        CUnit* larva = Spawn(kLarvaType, c.larva.x, c.larva.y);
        larva->linkedUnit = nest;
        SetLarvaSide(larva);
        EXPECT_EQ(larva->orderState, c.side);
        int32_t x = 0, y = 0;
        GetLarvaStrayPoint(larva, x, y);
        EXPECT_TRUE(ChkLarvaStray(larva, x, y)) << "the stray point lies on the larva's side";
        EXPECT_FALSE(ChkLarvaStray(larva, 304, 192)) << "the nest's middle is on no side";
    }
    CUnit* orphan = Spawn(kLarvaType, 100, 100);
    // Without a building the stray test accepts even (0, 0), and the stray point call leaves its
    // outputs at 11 and 12.
    EXPECT_TRUE(ChkLarvaStray(orphan, 0, 0));
    int32_t x = 11, y = 12;
    GetLarvaStrayPoint(orphan, x, y);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 12);
}

TEST_F(Larvae, CountingStopsOnTheThirdVisibleLarvaOfTheBuilding) {
    // The count is a global that IsCountedLarva raises from call to call, so it must be zeroed
    // before a new count.
    NearbyLarvaCount = 0;
    CUnit* other = Spawn(kNest, 16 * 32, 12 * 32);
    CUnit* mine1 = Spawn(kLarvaType, 300, 240);
    CUnit* theirs = Spawn(kLarvaType, 310, 240);
    CUnit* mine2 = Spawn(kLarvaType, 320, 240);
    CUnit* mine3 = Spawn(kLarvaType, 330, 240);
    mine1->linkedUnit = mine2->linkedUnit = mine3->linkedUnit = nest;
    theirs->linkedUnit = other;
    // The result is nonzero only when the count reaches three. The other nest's larva adds
    // nothing, so four calls end with a count of 3.
    EXPECT_EQ(IsCountedLarva(mine1, nest), 0u);
    EXPECT_EQ(IsCountedLarva(theirs, nest), 0u);
    EXPECT_EQ(IsCountedLarva(mine2, nest), 0u);
    EXPECT_EQ(IsCountedLarva(mine3, nest), 1u);
    EXPECT_EQ(NearbyLarvaCount, 3);
}

TEST_F(Larvae, AWanderingLarvaWithASideOutsideTheFourIsRefused) {
    CUnit* larva = Spawn(kLarvaType, 300, 240);
    larva->orderId = kLarvaWanderOrder;
    larva->orderState = 3;
    EXPECT_TRUE(LarvaSideIsValid(larva));
    larva->orderState = 4;
    EXPECT_FALSE(LarvaSideIsValid(larva));
    // The state is still 4 here, so only the change of order makes the larva valid again.
    larva->orderId = 2;
    EXPECT_TRUE(LarvaSideIsValid(larva)) << "other orders keep their own states";
}

} // namespace
} // namespace movementworld
