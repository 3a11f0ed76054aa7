/*
 * Exercises the collision rules between units and terrain on a small map built by the shared world
 * fixture. The tests place units, set their flags, orders or targets directly, call one pathing
 * function and compare the result with pixel arithmetic. Much of the input is global state: the
 * alliance table, tile flags, two obstacle settings, and the script hooks and unit services. The
 * fixture resets some of it around each test, and tests that change type tables put them back
 * themselves. Lists returned as raw pointers stay open until FinderPop, so several tests end by
 * checking that the finder depth is 0.
 */
#include "pathing/UnitCollision.h"

#include "objects/FlingyTypes.h"
#include "objects/UnitServices.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "tests/pathing/UnitWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace unitworld;

// Blocking between two gatherers turns on this pair of orders, and a queue headed by 82 also
// changes what RestoreUnitCollision does.
constexpr uint8_t kGatherOrder = 82;
constexpr uint8_t kReturnOrder = 84;

class UnitCollisionTest : public UnitWorldTest {
  protected:
    void SetUp() override {
        UnitWorldTest::SetUp();
        // Each player is allied with itself and with nobody else through this loop, so a test has
        // to set an alliance between two players explicitly.
        for (uint8_t p = 0; p < kPlayerCount; ++p)
            AllianceTable[p][p] = 1;
        // Either of these settings can turn a moving unit into an obstacle, so both start neutral.
        PathBlockerUnit = nullptr;
        ObstaclesIncludeMoving = 0;
    }
    void TearDown() override {
        // Hooks and services are installed globally. Empty ones replace them here so that a test's
        // lambdas do not answer calls made by the next test.
        SetScratchScriptHooks({});
        SetUnitServices({});
        UnitWorldTest::TearDown();
    }
};

TEST_F(UnitCollisionTest, TheBlockingRule) {
    CUnit* mover = Place(kSmall, 100, 100);
    CUnit* other = Place(kSmall, 200, 100);
    CUnit* building = Place(kBuilding, 400, 400);
    building->statusFlags = kUnitGroundedBuilding;
    CUnit* larva = Place(kLarva, 300, 100);
    CUnit* enemy = Place(kSmall, 500, 100);
    enemy->owner = 1;

    // The first argument is the unit that moves and the second the one in its way. The rule is not
    // symmetric, as the larva checks show from both sides.
    EXPECT_EQ(IsBlockingUnit(mover, other), 1u) << "a plain mover is blocked";
    EXPECT_EQ(IsBlockingUnit(mover, larva), 0u) << "larvae never block";
    EXPECT_EQ(IsBlockingUnit(larva, other), 0u) << "larvae pass units";
    EXPECT_EQ(IsBlockingUnit(larva, building), 1u) << "but not buildings";

    enemy->statusFlags |= kUnitPassableToOthers;
    EXPECT_EQ(IsBlockingUnit(mover, enemy), 0u) << "passable to an enemy mover";
    // The row is the owner of the unit in the way, the column the mover's owner. This one entry is
    // enough to make the passable unit block.
    AllianceTable[1][0] = 1;
    EXPECT_EQ(IsBlockingUnit(mover, enemy), 1u) << "not to an allied one";

    struct Case {
        bool otherGathers;
        uint8_t otherOrder;
        uint8_t moverOrder;
        uint32_t blocked;
    };
    // With a mover that is itself passable to gatherers, only the first row blocks: the other unit
    // has the flag and order 82, and the mover does not have order 84. Changing any one of these
    // three lets the mover through.
    const Case kGatherers[] = {
        {true, kGatherOrder, 0, 1},
        {true, kGatherOrder, kReturnOrder, 0},
        {true, 81, 0, 0},
        {false, kGatherOrder, 0, 0},
    };
    mover->statusFlags |= kUnitPassableToGatherers;
    for (const Case& c : kGatherers) {
        // Assigned rather than combined, so no flag from the previous row survives.
        other->statusFlags = c.otherGathers ? uint32_t(kUnitPassableToGatherers) : 0u;
        other->orderId = c.otherOrder;
        mover->orderId = c.moverOrder;
        EXPECT_EQ(IsBlockingUnit(mover, other), c.blocked) << int(c.otherOrder) << " " << int(c.moverOrder);
    }
    EXPECT_EQ(IsBlockingUnit(mover, building), 1u) << "a gatherer is blocked by buildings";
}

TEST_F(UnitCollisionTest, MovingUnitsAreObstaclesOnlyWhenAsked) {
    CUnit* mover = Place(kSmall, 100, 100);
    CUnit* walker = Place(kSmall, 140, 100);
    // A target away from its position, 400 against 140, is what makes this unit count as moving.
    walker->moveTargetX = 400;
    EXPECT_EQ(IsPathObstacle(walker, mover), 0u);
    // Being named here makes the walker an obstacle even while moving units in general are
    // ignored.
    PathBlockerUnit = walker;
    EXPECT_EQ(IsPathObstacle(walker, mover), 1u);
    PathBlockerUnit = nullptr;
    ObstaclesIncludeMoving = 1;
    EXPECT_EQ(IsPathObstacle(walker, mover), 1u);
    EXPECT_EQ(IsPathObstacle(mover, mover), 0u) << "never its own obstacle";
    EXPECT_EQ(IsPathObstacle(mover, nullptr), 1u);
    // Cleared first, so the list below can hold the walker only if the listing function counts
    // moving units by itself.
    ObstaclesIncludeMoving = 0;
    const FinderList list(ListPathObstaclesInRect({0, 0, 300, 300}, mover));
    EXPECT_EQ(std::vector<CUnit*>(list.begin(), list.end()), (std::vector<CUnit*>{walker}))
        << "the rect list counts moving units";
    // The listing must leave the setting as it found it, or later obstacle tests would start to
    // include moving units.
    EXPECT_EQ(ObstaclesIncludeMoving, 0u);
}

// All four neighbours leave a gap of 5 pixels to the mover's box, within the 8 asked for. On the
// right, for example, 120 - 8 = 112 against the mover's edge at 107. What decides is therefore
// movement and pathing flags, not distance.
TEST_F(UnitCollisionTest, MovingObstaclesNearTheMover) {
    CUnit* mover = Place(kSmall, 100, 100);
    CUnit* walking = Place(kSmall, 120, 100);
    walking->moveTargetX = 500;
    // Near enough, but without a move target of its own it is left out.
    CUnit* standing = Place(kSmall, 100, 118);
    CUnit* flying = Place(kSmall, 80, 100);
    flying->moveTargetX = 500;
    // This unit is moving and near, yet with no pathing flags it is not listed.
    flying->pathingFlags = 0;
    CUnit* second = Place(kSmall, 100, 82);
    second->moveTargetY = 500;
    uint32_t count = 0;
    // The third argument caps the number of entries; the call with 1 below cuts the same result to
    // a single unit. A null entry ends the list in both cases.
    CUnit** list = ListMovingObstacles(8, mover, 8, count);
    ASSERT_NE(list, nullptr);
    // The unit above meets the mover's box on two sides and is listed twice.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(list[0], walking);
    EXPECT_EQ(list[1], second);
    EXPECT_EQ(list[2], second);
    EXPECT_EQ(list[3], nullptr);
    // Must come after the last read of the list and before the next query, since each open list
    // holds a place on the finder's stack.
    FinderPop();
    list = ListMovingObstacles(8, mover, 1, count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(list[1], nullptr);
    FinderPop();
    (void)standing;
}

TEST_F(UnitCollisionTest, SpotBlockerIsTheLargestBlockingUnit) {
    // The last argument keeps the unit out of the finder, so it cannot turn up as its own blocker.
    CUnit* placed = Place(kSmall, 0, 0, false);
    Place(kMid, 210, 200);
    CUnit* large = Place(kLarge, 190, 200);
    // The result keeps two answers apart: a unit in the way is reported in unit, while the map
    // edge or unwalkable ground sets refused.
    const SpotBlocker blocked = FindSpotBlocker(placed, {200, 200});
    EXPECT_EQ(blocked.unit, large);
    EXPECT_FALSE(blocked.refused);
    const SpotBlocker free = FindSpotBlocker(placed, {600, 600});
    EXPECT_EQ(free.unit, nullptr);
    EXPECT_FALSE(free.refused);
    EXPECT_TRUE(FindSpotBlocker(placed, {3, 200}).refused) << "left extent 8 reaches past the edge";
    // Tile 18 covers pixels 576 to 607 in both directions, so it lies under the spot at 600,600
    // that was free a moment ago.
    TileFlags[MapTileIndex(18, 18)] = 0;
    EXPECT_TRUE(FindSpotBlocker(placed, {600, 600}).refused) << "not walkable";
    EXPECT_EQ(FinderDepth(), 0u);
}

TEST_F(UnitCollisionTest, ContactRingOnAllFourSides) {
    CUnit* target = Place(kSmall, 200, 200); // 192..207 x 193..206
    // Its own position plays no part: the extents of its type and the point passed in decide the
    // contact.
    CUnit* mover = Place(kSmall, 0, 0, false);
    // Ring: left 192 - 7 - 1 = 184, right 207 + 8 + 1 = 216, top 193 - 6 - 1 = 186, bottom 206 + 7 + 1 = 214.
    struct Case {
        int16_t x, y;
        uint32_t contact;
    };
    // Contact means exactly on the ring, corners included. One pixel inward (185) or outward (183)
    // fails, and so does 184,215, which is in the left column but below the bottom row at 214.
    const Case kCases[] = {
        {184, 200, 1}, {216, 200, 1}, {200, 186, 1}, {200, 214, 1}, {184, 186, 1},
        {216, 214, 1}, {185, 200, 0}, {183, 200, 0}, {215, 200, 0}, {217, 200, 0},
        {200, 187, 0}, {200, 185, 0}, {200, 213, 0}, {200, 215, 0}, {184, 215, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(IsContactPosition(target, mover, {c.x, c.y}), c.contact) << c.x << "," << c.y;
}

TEST_F(UnitCollisionTest, BoxOverlapIncludesEdges) {
    CUnit* unit = Place(kSmall, 200, 200);
    // Touching on the right: 200 + 7 + 8 = 215 for a second small unit.
    EXPECT_EQ(UnitOverlapsTypeBox(unit, kSmall, 215, 200), 1u);
    EXPECT_EQ(UnitOverlapsTypeBox(unit, kSmall, 216, 200), 0u);
    // The upper edge of the second box is 213 - 7 = 206, equal to the first box's lower edge, and
    // shared edges overlap. At 214 it is 207 and the boxes are apart.
    EXPECT_EQ(TypeBoxesOverlap(unit, 200, 200, kSmall, 200, 213), 1u);
    EXPECT_EQ(TypeBoxesOverlap(unit, 200, 200, kSmall, 200, 214), 0u);
}

TEST_F(UnitCollisionTest, CollisionMarksOfAPlacedUnit) {
    CUnit* building = Place(kBuilding, 400, 400);
    building->statusFlags = kUnitGroundedBuilding;
    CUnit* inside = Place(kSmall, 400, 400);
    MarkUnitCollisions(inside);
    EXPECT_TRUE(inside->statusFlags & kUnitCollides);
    // The building overlaps the unit just as much, but only the unit receives the mark.
    EXPECT_FALSE(building->statusFlags & kUnitCollides);

    CUnit* placed = Place(kSmall, 100, 100);
    CUnit* touching = Place(kSmall, 115, 100); // left edge 107 = placed's right edge
    // Its box starts at 108 and 133, just past the placed unit's right edge at 107 and well below
    // its bottom at 106.
    CUnit* clear = Place(kSmall, 116, 140);
    CUnit* flyer = Place(kFlyer, 100, 100);
    flyer->statusFlags = kUnitAirborne;
    MarkUnitCollisions(placed);
    EXPECT_TRUE(touching->statusFlags & kUnitCollides);
    EXPECT_TRUE(placed->statusFlags & kUnitCollides) << "a ground unit marks itself";
    EXPECT_FALSE(clear->statusFlags & kUnitCollides);
    EXPECT_FALSE(flyer->statusFlags & kUnitCollides);
    EXPECT_EQ(FinderDepth(), 0u);
}

// A tile is 32 pixels wide and is split into 4 by 4 mini tiles of 8. Flag 5 is row 1, column 1, so
// within tile 1,1 only pixels 40 to 47 are walkable in each direction.
TEST_F(UnitCollisionTest, WalkabilityByTileAndMiniTile) {
    TileFlags[MapTileIndex(1, 1)] = kTilePartlyWalkable;
    MegaTileMap[MapTileIndex(1, 1)] = 0x8001; // the top bit is not part of the index
    MiniTileFlags.assign(2, TMINITILEFLAGS{});
    MiniTileFlags[1].flags[5] = kMiniTileWalkable;    // row 1, column 1
    TileFlags[MapTileIndex(2, 1)] = kTileSharedCreep; // creep counts as walkable
    TileFlags[MapTileIndex(3, 1)] = 0;
    TileFlags[MapTileIndex(4, 1)] = kTilePartlyWalkable;
    // Only two mini tile records exist, so index 40 has none and the tile must read as not
    // walkable.
    MegaTileMap[MapTileIndex(4, 1)] = 40; // past the tileset
    struct Case {
        int32_t x, y;
        uint32_t walkable;
    };
    const Case kCases[] = {
        {32 + 8, 32 + 8, 1}, {32 + 15, 32 + 15, 1}, {32 + 16, 32 + 8, 0}, {32, 32, 0},   {64 + 3, 40, 1},
        {96 + 3, 40, 0},     {128, 40, 0},          {-1, 40, 0},          {10, 2048, 0}, {0, 0, 1}};
    // The function takes y before x, the reverse of the case rows.
    for (const Case& c : kCases)
        EXPECT_EQ(IsWalkableAt(c.y, c.x), c.walkable) << c.x << "," << c.y;
    MiniTileFlags.clear();
    // The small type reaches 8 pixels left and 7 right. At 8 it starts on pixel 0, and at 2040 it
    // ends on 2047, the map's last pixel; one step further out either way fails.
    EXPECT_EQ(CanUnitTypeStandAt(8, kSmall, 100), 1u);
    EXPECT_EQ(CanUnitTypeStandAt(7, kSmall, 100), 0u);
    EXPECT_EQ(CanUnitTypeStandAt(2048 - 8, kSmall, 100), 1u);
    EXPECT_EQ(CanUnitTypeStandAt(2048 - 7, kSmall, 100), 0u);
    EXPECT_EQ(BoxFitsAt(100, 100, 16, 16), 1u);
    EXPECT_EQ(BoxFitsAt(7, 100, 16, 16), 0u);
}

// A walk animation whose frames each report 4 pixels before modifiers.
uint32_t gFramesRun = 0;
ScratchScriptHooks WalkOfFourPixels() {
    ScratchScriptHooks hooks;
    hooks.loadPrimaryState = [](const CUnit*) { return true; };
    hooks.animation = []() -> uint8_t { return 11; };
    // Succeeds only for the number the animation hook reports, so another animation cannot be
    // measured by mistake.
    hooks.beginAnimation = [](uint8_t animation) -> uint32_t { return animation == 11; };
    hooks.runFrame = [](CUnit*) -> uint32_t {
        ++gFramesRun;
        return 4 * 256;
    };
    return hooks;
}

TEST_F(UnitCollisionTest, AnimatedSpeedAppliesTheModifiersOnce) {
    SetScratchScriptHooks(WalkOfFourPixels());
    CUnit* unit = Place(kSmall, 100, 100);
    unit->movementControl = kFlingyControlScript;
    struct Case {
        uint8_t boost;
        uint8_t slow;
        bool upgrade;
        int32_t speed;
    };
    // Boost doubles 1024 to 2048 and slow takes a quarter off, giving 768. Boost or upgrade
    // together with slow cancels to 1024, and boost with upgrade still doubles only once.
    const Case kCases[] = {
        {0, 0, false, 1024}, {1, 0, false, 2048}, {0, 1, false, 768},
        {1, 1, false, 1024}, {0, 1, true, 1024},  {1, 0, true, 2048},
    };
    for (const Case& c : kCases) {
        unit->speedBoostTimer = c.boost;
        unit->slowTimer = c.slow;
        unit->statusFlags = c.upgrade ? uint32_t(kUnitSpeedUpgrade) : 0u;
        gFramesRun = 0;
        EXPECT_EQ(ComputeAnimatedSpeed(unit), 1u);
        EXPECT_EQ(unit->topSpeed, c.speed) << int(c.boost) << int(c.slow) << c.upgrade;
        // Thirty-two frames of 1024 give a top speed of 1024, so the result is a per-frame value
        // and not the total.
        EXPECT_EQ(gFramesRun, 32u);
    }
    unit->movementControl = kFlingyControlSpeed;
    unit->topSpeed = 5;
    EXPECT_EQ(ComputeAnimatedSpeed(unit), 0u);
    EXPECT_EQ(unit->topSpeed, 5) << "only script-driven movement is measured";
}

TEST_F(UnitCollisionTest, ForecastOfFlingyMotion) {
    // These tables are shared by all units of a type and are restored at the end. The checks in
    // between are EXPECT, which do not leave the test early and skip that.
    const auto savedAcceleration = FlingyAcceleration;
    const auto savedTurn = FlingyTurnRate;
    const auto savedFlingy = UnitTypeFlingy;
    UnitTypeFlingy[kSmall] = 1;
    FlingyAcceleration[1] = 64;
    FlingyTurnRate[1] = 40;
    CUnit* unit = Place(kSmall, 100, 100);
    // Straight north, matching direction 0, so no turning bends the forecast.
    unit->nextWaypointX = 100;
    unit->nextWaypointY = 0;
    unit->movementDirection = 0;
    unit->topSpeed = 512;
    unit->currentSpeed = 0;
    PredictedPoint points[2];
    EXPECT_EQ(PredictUnitPositions(unit, 2, 4, points), 1u);
    // Speeds 64, 128, ... 512 in 1/256 pixel per frame, heading north.
    EXPECT_EQ(points[0].x, 100);
    // The first four frames add 64 + 128 + 192 + 256 = 640, or 2.5 pixels, and 97.5 becomes 97.
    // All eight add 2304, exactly 9 pixels, which gives 91.
    EXPECT_EQ(points[0].y, 97);
    EXPECT_EQ(points[1].y, 91);
    FlingyAcceleration = savedAcceleration;
    FlingyTurnRate = savedTurn;
    UnitTypeFlingy = savedFlingy;
}

// Order queue of one unit for the collision order step.
std::vector<uint8_t> gQueue;
uint32_t gFinished = 0;

TEST_F(UnitCollisionTest, RestoringCollisionEndsPassThrough) {
    UnitServices services;
    services.headOrder = [](const CUnit*) -> uint8_t { return gQueue.empty() ? kNoOrder : gQueue.front(); };
    // Valid only while the queue holds an order, since erasing from an empty vector is undefined.
    services.removeHeadOrder = [](CUnit*) { gQueue.erase(gQueue.begin()); };
    services.insertOrderAtHead = [](CUnit*, uint8_t order) { gQueue.insert(gQueue.begin(), order); };
    services.queueOrder = [](CUnit*, uint8_t order) { gQueue.push_back(order); };
    services.finishOrder = [](CUnit*) { ++gFinished; };
    SetUnitServices(services);
    CUnit* unit = Place(kSmall, 100, 100);
    unit->statusFlags |= kUnitPassThrough | kUnitPassableToGatherers;
    // A gather order next: order 151 goes in front of it and the pass-through stays.
    unit->orderId = 5;
    gQueue = {kGatherOrder, 6};
    gFinished = 0;
    RestoreUnitCollision(unit);
    EXPECT_EQ(gQueue, (std::vector<uint8_t>{151, kGatherOrder, 6}));
    EXPECT_EQ(gFinished, 1u);
    EXPECT_TRUE(unit->statusFlags & kUnitPassThrough);
    // Order 0 keeps order 151 from being put in front, though the head is the same gather order as
    // before.
    unit->orderId = 0;
    gQueue = {kGatherOrder};
    RestoreUnitCollision(unit);
    EXPECT_EQ(gQueue, (std::vector<uint8_t>{kGatherOrder})) << "a dying unit queues nothing";
    // Otherwise the unit collides again and idles when nothing is queued.
    gQueue.clear();
    const uint8_t savedIdle = UnitTypeIdleOrder[kSmall];
    UnitTypeIdleOrder[kSmall] = 3;
    // Any value other than 0 would do; it makes the reset checked below visible.
    unit->movementState = 9;
    // The unit still has order 0, and the idle order is queued all the same.
    RestoreUnitCollision(unit);
    UnitTypeIdleOrder[kSmall] = savedIdle;
    EXPECT_FALSE(unit->statusFlags & (kUnitPassThrough | kUnitPassableToGatherers));
    EXPECT_TRUE(unit->statusFlags & kUnitCollides) << "marked against itself";
    EXPECT_EQ(gQueue, (std::vector<uint8_t>{3}));
    EXPECT_EQ(unit->movementState, 0);
    // Each of the three calls finished the current order once, including the one that queued
    // nothing.
    EXPECT_EQ(gFinished, 3u);
}

} // namespace
