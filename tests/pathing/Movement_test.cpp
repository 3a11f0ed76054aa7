// Scripted moves on builder maps: units cross regions and arrive, stop short
// of unreachable goals, get around blockers, fly straight, and give the same
// positions frame by frame on every run.
#include "MovementWorld.h"

#include "pathing/MoveStepChecks.h"

namespace movementworld {
namespace {

// Adds nothing to the fixture; TEST_F takes the suite's name from the class.
class Movement : public MovementTest {};

TEST_F(Movement, GroundUnitGoesAroundAWallAndArrives) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 3 * 32 + 16);
    const int32_t gx = 20 * 32 + 16, gy = 3 * 32 + 16;
    ASSERT_NE(RegionAt(u->y, u->x), RegionAt(gy, gx));
    Order(u, gx, gy);
    int32_t lowest = 0;
    uint32_t frames = 0;
    // Order left the state at 0, so the loop starts even though Spawn already placed the unit on a
    // valid target. It ends at state 10, or with frames at 2000 if the unit never rests.
    for (; frames < 2000 && u->movementState != 10; ++frames) {
        Frame();
        lowest = std::max<int32_t>(lowest, u->y);
    }
    ASSERT_LT(frames, 2000u);
    // The wall fills rows 0 to 10 of column 10, so its lower edge is at y = 11 * 32 = 352. Start
    // and goal both lie at y = 112, so only a detour through the gap takes the unit below that
    // edge.
    EXPECT_GT(lowest, 11 * 32) << "through the gap below the wall";
    EXPECT_EQ(u->x, gx);
    EXPECT_EQ(u->y, gy);
    EXPECT_EQ(u->path, nullptr);
    EXPECT_EQ(PathRecordsInUse(), 0u);
    // Through the ground cycle: decide, ask, follow, arrive, unstick check, rest.
    EXPECT_EQ(u->movementState, 10);
    // The trace hook records each state as its handler runs, while movementState shows only the
    // one a frame ends in.
    for (uint8_t s : {9, 17, 25, 11, 12})
        EXPECT_TRUE(Traced().count(s)) << int(s);
}

// A walled room in the right half that nothing can enter.
std::vector<std::string> ClosedRoom() {
    // The walls take columns 14 to 20 and rows 3 to 9, which leaves columns 15 to 19 and rows 4 to
    // 8 free inside. A goal in tile (17, 6) is walkable but sealed off.
    std::vector<std::string> rows(16, std::string(24, '.'));
    for (uint32_t x = 14; x <= 20; ++x)
        rows[3][x] = rows[9][x] = '#';
    for (uint32_t y = 3; y <= 9; ++y)
        rows[y][14] = rows[y][20] = '#';
    return rows;
}

TEST_F(Movement, UnreachableGoalStopsShortAndArrives) {
    ASSERT_TRUE(BuildTiles(ClosedRoom()));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 6 * 32 + 16);
    const int32_t gx = 17 * 32 + 16, gy = 6 * 32 + 16;
    Order(u, gx, gy);
    // A timeout returns limit + 1, here 2001, so it fails this check.
    ASSERT_LT(RunUntilResting(2000), 2000u);
    EXPECT_TRUE(u->statusFlags & kUnitMoveTargetReplaced);
    // The arrival is compared with the unit's own target and not with gx and gy, because the
    // ordered goal was replaced by another point.
    EXPECT_EQ(u->x, u->moveTargetX);
    EXPECT_EQ(u->y, u->moveTargetY);
    EXPECT_TRUE(u->x < 14 * 32 || u->x > 21 * 32 || u->y < 3 * 32 || u->y > 10 * 32) << "outside the room";
    EXPECT_EQ(PathRecordsInUse(), 0u);
}

TEST_F(Movement, AirUnitFliesStraightOverTheWall) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    CUnit* u = Spawn(kFlyer, 3 * 32 + 16, 5 * 32 + 16);
    u->statusFlags = kAirMover;
    // With all four directions already on the goal's bearing there is no turning arc, so y can be
    // checked for equality in every frame.
    u->facing = u->movementDirection = u->velocityDirection = u->desiredDirection =
        64; // east, toward the goal
    const int32_t gx = 20 * 32 + 16, gy = 5 * 32 + 16;
    Order(u, gx, gy);
    uint32_t frames = 0;
    // The loop ends on position, since a flyer is expected in state 7 throughout and so never
    // shows the resting state 10.
    for (; frames < 500 && (u->x != gx || u->y != gy); ++frames) {
        Frame();
        EXPECT_EQ(u->y, gy) << "frame " << frames;
        EXPECT_EQ(u->movementState, 7);
    }
    EXPECT_LT(frames, 500u);
    EXPECT_EQ(u->x, gx);
}

TEST_F(Movement, GroundUnitWithoutPathingGetsAOneWaypointPath) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 5 * 32 + 16);
    u->statusFlags &= ~kUnitGroundPathing;
    ASSERT_TRUE(RequestUnitPath(u, 200, 180));
    ASSERT_NE(u->path, nullptr);
    EXPECT_EQ(u->path->waypointCount, 1);
    EXPECT_EQ(u->path->Waypoint(0).x, 200);
    EXPECT_EQ(u->path->Waypoint(0).y, 180);
    // Spawn set the move target to the unit's own position, (112, 176), so these values can only
    // come from the request.
    EXPECT_EQ(u->moveTargetX, 200);
    EXPECT_EQ(u->moveTargetY, 180);
}

TEST_F(Movement, GroundUnitWithoutPathingReportsAFullPathPool) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 5 * 32 + 16);
    u->statusFlags &= ~kUnitGroundPathing;
    // Takes records until the pool returns null, so the request below finds none.
    for (uint32_t r = 1, w = 1; AllocUnitPath(r, w);)
        ;
    EXPECT_FALSE(RequestUnitPath(u, 200, 180)) << "no record left: the unit must wait and ask again";
    EXPECT_EQ(u->path, nullptr);
}

TEST_F(Movement, WalkerGetsPastAStandingBlocker) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    CUnit* u = Spawn(kWalker, 3 * 32, 6 * 32);
    // The blocker gets no order, and its target is its own position. RunUntilResting waits for it
    // too, so it must also reach state 10.
    CUnit* blocker = Spawn(kWalker, 8 * 32, 6 * 32);
    const int32_t gx = 14 * 32, gy = 6 * 32;
    Order(u, gx, gy);
    ASSERT_LT(RunUntilResting(3000), 3000u);
    EXPECT_EQ(u->x, gx);
    EXPECT_EQ(u->y, gy);
    EXPECT_EQ(blocker->x, 8 * 32);
    EXPECT_TRUE(Traced().count(28)) << "blocked by the unit";
    EXPECT_TRUE(Traced().count(31) && Traced().count(32)) << "side-stepped";
}

// A planner that heads straight for the goal whatever lies between.
bool StraightAtTheGoal(TPATHREQUEST& r) {
    // The smallest route across regions: origin and goal region, with the goal itself as the
    // single waypoint.
    r.regions[0] = r.originRegion;
    r.regions[1] = r.goalRegion;
    r.regionCount = 2;
    r.routeLength = 2;
    r.regionIndex = 0;
    r.waypoints[0] = {r.goalX, r.goalY};
    r.waypointCount = 1;
    r.waypointIndex = 0;
    return true;
}

TEST_F(Movement, WalkerSlidesAlongAWallItRunsInto) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    PathLegPlanner planner;
    planner.planPathAcrossRegions = StraightAtTheGoal;
    SetPathLegPlanner(planner);
    CUnit* u = Spawn(kWalker, 7 * 32, 3 * 32);
    Order(u, 13 * 32, 7 * 32);
    // Uses EXPECT and not ASSERT, so a failure cannot return before the planner is put back below.
    for (uint32_t f = 0; f < 300; ++f) {
        Frame();
        // The walker reaches 8 pixels left and 7 right, and the wall covers x = 320 to 351, so a
        // centre from 313 to 359 overlaps it.
        EXPECT_FALSE(u->x + 7 >= 10 * 32 && u->x - 8 < 11 * 32 && u->y < 11 * 32)
            << "inside the wall, frame " << f;
    }
    SetPathLegPlanner({});
    EXPECT_TRUE(Traced().count(34)) << "blocked by terrain";
    EXPECT_TRUE(Traced().count(35)) << "slid along the wall";
}

TEST_F(Movement, WalkersMeetingHeadOnGetPastEachOther) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    CUnit* a = Spawn(kWalker, 3 * 32, 6 * 32);
    CUnit* b = Spawn(kWalker, 14 * 32, 6 * 32);
    // The targets are 2 pixels below and above the shared row, so the two cross almost head-on.
    Order(a, 14 * 32, 6 * 32 + 2);
    Order(b, 3 * 32, 6 * 32 - 2);
    ASSERT_LT(RunUntilResting(3000), 3000u);
    EXPECT_EQ(a->x, a->moveTargetX);
    EXPECT_EQ(b->x, b->moveTargetX);
    EXPECT_EQ(a->y, a->moveTargetY);
    EXPECT_EQ(b->y, b->moveTargetY);
    EXPECT_TRUE(Traced().count(28)) << "blocked";
    EXPECT_TRUE(Traced().count(29)) << "waited for the other to move";
}

TEST_F(Movement, PathPoolExhaustionLeavesTheUnitWaitingThenItMoves) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 3 * 32 + 16);
    std::vector<TPATH*> taken;
    // The pointers are kept so that one record can be handed back later.
    for (uint32_t r = 1, w = 1; TPATH *p = AllocUnitPath(r, w);)
        taken.push_back(p);
    ASSERT_EQ(taken.size(), 1024u);
    Order(u, 20 * 32 + 16, 3 * 32 + 16);
    for (uint32_t f = 0; f < 40; ++f) {
        Frame();
        EXPECT_EQ(u->path, nullptr);
    }
    EXPECT_TRUE(Traced().count(15));
    EXPECT_TRUE(u->movementState == 16 || u->movementState == 11 || u->movementState == 10)
        << int(u->movementState);
    // One record back: the next order finds its way.
    CUnit holder;
    // FreeUnitPath takes a unit, so a temporary one carries the record back to the pool.
    holder.path = taken.back();
    FreeUnitPath(&holder);
    // A new order sets the state to 0; without it the unit could already count as resting short of
    // the goal.
    Order(u, 20 * 32 + 16, 3 * 32 + 16);
    ASSERT_LT(RunUntilResting(2000), 2000u);
    EXPECT_EQ(u->x, 20 * 32 + 16);
    EXPECT_EQ(u->y, 3 * 32 + 16);
}

// Eight walkers crossing each other's way around a wall.
class Crowd : public MovementTest {
  protected:
    void Start() {
        ASSERT_TRUE(BuildTiles(WallWithGap()));
        for (uint32_t i = 0; i < 8; ++i) {
            // Even walkers go left and odd ones right, each to the height mirrored about y = 200:
            // walker 0 goes from (576, 80) to (128, 320), walker 1 from (160, 120) to (608, 280).
            const int32_t y = int32_t(2 + i) * 40;
            CUnit* u = Spawn(kWalker, i % 2 ? 5 * 32 : 18 * 32, y);
            Order(u, i % 2 ? 19 * 32 : 4 * 32, 400 - y);
        }
    }
    std::vector<uint32_t> Run(bool saveHalfway) {
        std::vector<uint32_t> hashes;
        for (uint32_t f = 0; f < 600; ++f) {
            // The swap comes before the frame with index 60, so the first 60 hashes cannot differ
            // because of it.
            if (saveHalfway && f == 60)
                SaveAndLoadPaths();
            hashes.push_back(Frame());
        }
        return hashes;
    }
    // The pool through its saved form, the units' references as saved numbers.
    void SaveAndLoadPaths() {
        // The numbers must be taken before the pool is reset, while the path pointers still refer
        // to live records. Number 0 stands for no path.
        std::vector<uint32_t> numbers;
        for (const CUnit* u : units_)
            numbers.push_back(PathSaveNumber(u->path));
        EXPECT_GT(PathRecordsInUse(), 0u) << "walkers are under way when saved";
        PathPoolImage image;
        SavePathPool(image);
        InitPathPool();
        ASSERT_TRUE(LoadPathPool(image));
        for (uint32_t i = 0; i < units_.size(); ++i) {
            units_[i]->path = PathFromSaveNumber(numbers[i]);
            EXPECT_EQ(units_[i]->path == nullptr, numbers[i] == 0);
        }
    }
};

TEST_F(Crowd, TwoRunsGiveTheSamePositionsEveryFrame) {
    Start();
    const std::vector<uint32_t> first = Run(false);
    // Restores the random seed, frame 0 and the first unit slot, and clears units_, which would
    // otherwise still list the first run's walkers.
    ResetUnits();
    Start();
    const std::vector<uint32_t> second = Run(false);
    ASSERT_EQ(first.size(), second.size());
    // Stops at the first frame that differs, as later frames build on it.
    for (uint32_t f = 0; f < first.size(); ++f)
        ASSERT_EQ(first[f], second[f]) << "frame " << f;
}

TEST_F(Crowd, PathsSurviveASaveAndLoad) {
    Start();
    const std::vector<uint32_t> plain = Run(false);
    ResetUnits();
    Start();
    // Only the path pool goes through the image; units, finder and random state carry on
    // untouched, so a difference points to the paths.
    const std::vector<uint32_t> saved = Run(true);
    for (uint32_t f = 0; f < plain.size(); ++f)
        ASSERT_EQ(plain[f], saved[f]) << "frame " << f;
}

TEST_F(Crowd, EveryWalkerArrives) {
    Start();
    // All eight must be in state 10 in the same frame, not merely each at some time.
    ASSERT_LT(RunUntilResting(4000), 4000u);
    ExpectEveryUnitAtItsMoveTarget();
}

} // namespace
} // namespace movementworld
