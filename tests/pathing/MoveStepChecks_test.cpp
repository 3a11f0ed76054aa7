// Step checks and the small rules of the movement states.
#include "MovementWorld.h"

#include "objects/CFlingy.h"
#include "pathing/MoveStepChecks.h"
#include "pathing/UnitCollision.h"

namespace movementworld {
namespace {

// Runs step checks and single movement states on one walled map. Checks on a step read the global
// PendingStep, so Pending has to be called before them; state tests set movementState by hand,
// call RunMovementState once or more and look at the state left behind.
class StepChecks : public MovementTest {
  protected:
    void SetUp() override {
        MovementTest::SetUp();
        ASSERT_TRUE(BuildTiles(WallWithGap()));
    }
    // Describes a step without moving the unit. The exact position holds 256 units per pixel,
    // hence the shift, and has to agree with the whole-pixel one. The next call overwrites it,
    // whichever unit it was for.
    static void Pending(const CUnit* u, int32_t dx, int32_t dy) {
        PendingStep.nextX = int16_t(u->x + dx);
        PendingStep.nextY = int16_t(u->y + dy);
        PendingStep.nextExactX = PendingStep.nextX << 8;
        PendingStep.nextExactY = PendingStep.nextY << 8;
    }
    // A unit with a one-waypoint path toward (x, y), moving there.
    CUnit* Mover(int32_t x, int32_t y, int32_t toX, int32_t toY) {
        // Target, waypoint and path all name the same point, so no state finds them in
        // disagreement.
        CUnit* u = Spawn(kWalker, x, y);
        u->moveTargetX = u->nextWaypointX = int16_t(toX);
        u->moveTargetY = u->nextWaypointY = int16_t(toY);
        SetDirectPath(u, int16_t(toX), int16_t(toY), int16_t(toX), int16_t(toY));
        return u;
    }
};

TEST_F(StepChecks, SideOfBlocker) {
    CUnit* a = Spawn(kFlyer, 200, 200); // a square box
    CUnit* b = Spawn(kFlyer, 200, 200);
    EXPECT_EQ(SideOfBlocker(a, b), 1u) << "all gaps equal: east";
    a->unitType = b->unitType = kWalker; // wider than high: the vertical gaps are smaller
    EXPECT_EQ(SideOfBlocker(a, b), 2u);
    struct Case {
        int32_t dx, dy;
        uint32_t side;
    };
    // The result names the side of b on which a lies: 0 north, 1 east, 2 south, 3 west. An x of
    // 160 against 200 gives 3, and an offset of two pixels is already enough to override the tie
    // above.
    constexpr Case kCases[] = {{-40, 0, 3}, {40, 0, 1}, {0, -40, 0}, {0, 40, 2}, {-2, 0, 3}, {0, -3, 0}};
    for (const Case& c : kCases) {
        a->x = int16_t(200 + c.dx);
        a->y = int16_t(200 + c.dy);
        EXPECT_EQ(SideOfBlocker(a, b), c.side) << c.dx << "," << c.dy;
    }
}

TEST_F(StepChecks, WallSlideDirectionOfAStepStraightUp) {
    CUnit* u = Spawn(kWalker, 100, 100);
    Pending(u, 0, -4);
    struct Case {
        uint8_t velocity, slide;
    };
    // A full turn is 256, with 0 up and 64 east. Headings 0 and 200 are within a quarter turn of
    // the upward step and give the sideways directions 64 and 192; 100 and 150 are further off and
    // give 255.
    constexpr Case kCases[] = {{100, 255}, {0, 64}, {200, 192}, {150, 255}};
    for (const Case& c : kCases) {
        u->velocityDirection = c.velocity;
        EXPECT_EQ(WallSlideDirection(u), c.slide) << int(c.velocity);
    }
}

TEST_F(StepChecks, ContourBoxIsRecomputedOnTheFirstStep) {
    CUnit* u = Spawn(kWalker, 5 * 32, 5 * 32);
    // A fresh unit starts with an empty box, so the check has to fill it before it can answer; the
    // expectations below read what it stored, with index 0 on the left and 2 on the right.
    ASSERT_EQ(u->contourBounds, (std::array<int16_t, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(MoveCrossesContour(u, 2, 0));
    EXPECT_LE(u->contourBounds[0], u->x);
    EXPECT_GE(u->contourBounds[2], u->x + 2);
    EXPECT_LT(u->contourBounds[2], 10 * 32) << "the wall at tile column 10 bounds it";
    // A step into the wall crosses its contour.
    CUnit* w = Spawn(kWalker, 10 * 32 - 9, 5 * 32);
    EXPECT_TRUE(MoveCrossesContour(w, 6, 0));
    Pending(w, 6, 0);
    EXPECT_TRUE(StepHitsTerrain(w));
    Pending(w, -6, 0);
    EXPECT_FALSE(StepHitsTerrain(w));
}

TEST_F(StepChecks, UnitsWithoutGroundPathingAreLimitedByTheMapEdge) {
    CUnit* f = Spawn(kFlyer, 20, 300);
    // The centre would stay on the map at x 11, so it is the box around it that decides.
    Pending(f, -9, 0);
    EXPECT_TRUE(StepHitsTerrain(f)) << "box would leave the map on the left";
    Pending(f, 200, 0);
    EXPECT_FALSE(StepHitsTerrain(f)) << "walls do not matter";
}

TEST_F(StepChecks, StepBlockerIsTheGroundUnitInTheWay) {
    CUnit* u = Spawn(kWalker, 100, 300);
    CUnit* other = Spawn(kWalker, 120, 300);
    Pending(u, 8, 0);
    EXPECT_EQ(FindStepBlocker(u), other);
    EXPECT_EQ(FindGroundStepBlocker(u), other);
    other->statusFlags |= kUnitPassThrough;
    EXPECT_EQ(FindStepBlocker(u), nullptr);
    // Cleared again so that the next null result comes from the step's direction and not from the
    // flag.
    other->statusFlags &= ~kUnitPassThrough;
    Pending(u, -8, 0);
    EXPECT_EQ(FindStepBlocker(u), nullptr) << "moving away";
    EXPECT_TRUE(CollidesWith(u, nullptr));
    EXPECT_FALSE(CollidesWith(u, u));
    EXPECT_TRUE(CollidesWith(other, u));
}

TEST_F(StepChecks, BlockerHeadsTowardTheUnit) {
    CUnit* u = Spawn(kWalker, 100, 300);
    CUnit* b = Spawn(kWalker, 160, 300);
    // Only the heading changes between the two checks; the positions stay the same.
    b->movementDirection = 192; // west, toward u
    EXPECT_TRUE(BlockerHeadsTowardUnit(u, b));
    b->movementDirection = 64; // east, away
    EXPECT_FALSE(BlockerHeadsTowardUnit(u, b));
}

TEST_F(StepChecks, SideStepAroundABlocker) {
    CUnit* u = Mover(100, 300, 300, 300);
    CUnit* b = Spawn(kWalker, 120, 300);
    u->velocityDirection = 64;
    EXPECT_EQ(SideStepDirection(b, u), 128) << "east blocker, heading east: south first";
    // The waypoint is at x 300, east of the unit, so a westward heading leaves no side-step. -1
    // lies outside the directions 0 to 255 and cannot be mistaken for one.
    u->velocityDirection = 192;
    EXPECT_EQ(SideStepDirection(b, u), -1) << "waypoint behind the unit";
}

// --- Rules of the states ----------------------------------------------------

TEST_F(StepChecks, StatesOutsideTheTableAndUnusedStatesDoNothing) {
    CUnit* u = Mover(100, 300, 300, 300);
    for (uint8_t s : {36, 200, 2, 8}) {
        u->movementState = s;
        RunMovementState(u);
        EXPECT_EQ(u->movementState, s);
        EXPECT_EQ(u->x, 100);
    }
}

TEST_F(StepChecks, HeldUnitWaitsForTheActionAnimation) {
    CUnit* u = Mover(100, 300, 300, 300);
    u->statusFlags |= kUnitActionAnimation;
    u->movementState = 0;
    RunMovementState(u);
    EXPECT_EQ(u->movementState, 1);
    RunMovementState(u);
    EXPECT_EQ(u->movementState, 1);
    u->statusFlags &= ~kUnitActionAnimation;
    // Emptied so that an entry for state 0 can only come from the next run, not from the first one
    // above.
    Traced().clear();
    RunMovementState(u);
    EXPECT_TRUE(Traced().count(0)) << "chooses again in the same frame";
    EXPECT_NE(u->movementState, 1);
}

TEST_F(StepChecks, BlockedTimerSaturates) {
    CUnit* u = Spawn(kWalker, 100, 300);
    // Already at the top of its range: one more count must leave it at 255 instead of wrapping to
    // 0.
    u->blockedTimer = 255;
    u->movementState = 33;
    RunMovementState(u);
    EXPECT_EQ(u->blockedTimer, 255);
    EXPECT_EQ(u->movementState, 11);
}

TEST_F(StepChecks, SideStepStartCapsTheSavedSpeed) {
    struct Case {
        uint8_t control;
        int32_t saved, capped;
    };
    // With control 0 the speed is halved but not below 256, and never raised: 600 gives 300, 400
    // gives 256 rather than 200, and 200 stays. Control 1 leaves it alone.
    constexpr Case kCases[] = {{0, 400, 256}, {0, 600, 300}, {0, 200, 200}, {1, 600, 600}};
    for (const Case& c : kCases) {
        CUnit* u = Mover(100, 200, 300, 200);
        u->movementControl = c.control;
        u->path->savedSpeed = c.saved;
        u->path->savedDirection = 0;
        u->movementState = 31;
        RunMovementState(u);
        ASSERT_NE(u->path, nullptr);
        EXPECT_EQ(u->path->savedSpeed, c.capped) << int(c.control) << " " << c.saved;
    }
}

TEST_F(StepChecks, PlanningAroundAtTheTargetLeavesNoBlockerSet) {
    CUnit* u = Spawn(kWalker, 100, 300);
    CUnit* b = Spawn(kWalker, 140, 300);
    // The path's end is the unit's own position, so there is nothing left to plan: the path must
    // go, and the global blocker must not stay set.
    SetDirectPath(u, 100, 300, 100, 300);
    u->path->blockerId = UnitToId(b);
    u->movementState = 19;
    RunMovementState(u);
    EXPECT_EQ(PathBlockerUnit, nullptr);
    EXPECT_EQ(u->path, nullptr);
}

TEST_F(StepChecks, ArrivalGroundPassesTheUnstickCheckAirDoesNot) {
    CUnit* g = Spawn(kWalker, 100, 300);
    g->movementState = 11;
    RunMovementState(g);
    // One run passes through several states, and both units end in state 10, so only the trace
    // shows which way each one went. It is cleared before the flyer's run for that reason.
    EXPECT_TRUE(Traced().count(12));
    EXPECT_EQ(g->movementState, 10);
    Traced().clear();
    CUnit* f = Spawn(kFlyer, 300, 100);
    f->movementState = 11;
    RunMovementState(f);
    EXPECT_FALSE(Traced().count(12));
    EXPECT_TRUE(Traced().count(9));
    EXPECT_EQ(f->movementState, 10);
}

} // namespace
} // namespace movementworld

namespace movementworld {
namespace {

TEST_F(StepChecks, AYoungPathIsNotThrownAwayOnACollision) {
    struct Case {
        uint32_t age;
        uint8_t state;
    };
    // The limit is seven frames: with FrameCount at 100, a path created at 94 keeps state 28,
    // while one from 93 goes on to state 19. The path itself survives in all three cases.
    constexpr Case kCases[] = {{0, 28}, {6, 28}, {7, 19}};
    for (const Case& c : kCases) {
        // Each case places its units on the same spots, so those of the case before have to go
        // first.
        ResetUnits();
        CUnit* u = Mover(100, 300, 300, 300);
        CUnit* blocker = Spawn(kWalker, 120, 300);
        u->velocityDirection = 192; // the waypoint lies behind: no side-step, outcome 5
        FrameCount = 100;
        u->path->createdFrame = 100 - c.age;
        u->path->blockerId = UnitToId(blocker);
        u->movementState = 28;
        RunMovementState(u);
        EXPECT_EQ(u->movementState, c.state) << c.age;
        EXPECT_NE(u->path, nullptr) << c.age;
    }
}

} // namespace
} // namespace movementworld
