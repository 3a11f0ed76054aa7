// Unsticking on builder maps: who is left alone, the escape from a wall
// tile, the two stuck units' one-in-four step, the segment clipping, and a
// crowd pushed together in a corridor that walks free.
#include "MovementWorld.h"

#include "pathing/Contours.h"
#include "pathing/UnitCollision.h"
#include "pathing/Unstick.h"

namespace movementworld {
namespace {

// Hooks the movement code up to the real UnstickUnit and notes each traced state number in
// Traced(). The base set-up runs first, because it must not overwrite the hooks installed here.
class Unstick : public MovementTest {
  protected:
    void SetUp() override {
        MovementTest::SetUp();
        MovementHooks hooks;
        hooks.unstickUnit = UnstickUnit;
        hooks.trace = [](const CUnit*, uint8_t state) { Traced().insert(state); };
        SetMovementHooks(hooks);
    }
};

TEST_F(Unstick, FreeAirAndHeldUnitsAreLeftWhereTheyAre) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    CUnit* free = Spawn(kWalker, 100, 100);
    // The count is taken before the generator is switched on and compared after the call. A stray
    // draw for a free unit would shift the random sequence for everything after it.
    const uint32_t draws = GameRandomTotalCalls;
    {
        ScopedGameRandom random;
        EXPECT_FALSE(UnstickUnit(free));
    }
    EXPECT_EQ(GameRandomTotalCalls, draws) << "no draw for a unit standing free";
    // Two flyers on exactly the same spot still do not count as stuck.
    CUnit* flyer = Spawn(kFlyer, 200, 200);
    Spawn(kFlyer, 200, 200);
    EXPECT_FALSE(UnstickUnit(flyer));
    CUnit* a = Spawn(kWalker, 300, 300);
    Spawn(kWalker, 302, 300);
    a->statusFlags |= kUnitUninterruptible;
    EXPECT_FALSE(UnstickUnit(a));
    EXPECT_TRUE(a->statusFlags & kUnitCollides) << "asks again later";
    EXPECT_EQ(a->path, nullptr);
}

TEST_F(Unstick, AUnitOnAWallTileNextToOpenGroundGoesToTheNearestTileCentre) {
    std::vector<std::string> rows = FilledPicture(24, 16, '.');
    for (uint32_t x = 5; x < 9; ++x)
        rows[5][x] = '#';
    ASSERT_TRUE(BuildTiles(rows));
    // The unit stands at (208, 164), four pixels into a wall tile of row 5, so the open row above
    // is the nearest way out.
    CUnit* u = Spawn(kWalker, 6 * 32 + 16, 5 * 32 + 4);
    ASSERT_FALSE(CanUnitTypeStandAt(u->x, kWalker, u->y));
    ASSERT_TRUE(UnstickUnit(u));
    ASSERT_NE(u->path, nullptr);
    const TPATH::Point w = u->path->Waypoint(0);
    EXPECT_EQ(w.x % 32, 16);
    EXPECT_EQ(w.y % 32, 16);
    EXPECT_TRUE(CanUnitTypeStandAt(w.x, kWalker, w.y)) << w.x << "," << w.y;
    // The centre of row 4 is y 144, 20 pixels away, and that of row 6 is y 208, 44 away. Either
    // one fits the limit of 48.
    EXPECT_LE(std::abs(w.y - u->y), 48);
}

TEST_F(Unstick, TwoUnitsStuckOnEachOtherStepAwayOnceInFour) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    uint32_t stayed = 0, tries = 400;
    for (uint32_t i = 0; i < tries; ++i) {
        ResetUnits();
        // Each try has its own fixed seed, 1000 to 1399, so the draws vary between tries but the
        // total is the same on every run.
        ResetGameRandom(1000 + i);
        CUnit* a = Spawn(kWalker, 300, 200);
        CUnit* b = Spawn(kWalker, 304, 200);
        b->movementState = 12;
        ScopedGameRandom random;
        const TPOINT16 p = ResolveUnitBlock(a);
        stayed += p.x == a->x && p.y == a->y;
    }
    // A one-in-four step leaves about 300 of the 400 tries in place; the limits are 240 and 360.
    EXPECT_GT(stayed, tries * 6 / 10);
    EXPECT_LT(stayed, tries * 9 / 10);
}

TEST(UnstickSegments, ClippingKeepsTheInsideOrTheOutsideInOrder) {
    const TRECT16 box{10, 10, 20, 20};
    struct Case {
        UnstickSegment segment;
        bool keepInside;
        std::vector<std::array<int16_t, 4>> expected;
    };
    // The box borders belong to the inside: the inner piece runs from 10 to 20, and the outer
    // pieces stop at 9 and start again at 21.
    const std::vector<Case> cases = {
        {{0, 15, 30, 15}, true, {{10, 15, 20, 15}}},
        {{0, 15, 30, 15}, false, {{0, 15, 9, 15}, {21, 15, 30, 15}}},
        {{15, 0, 15, 12}, false, {{15, 0, 15, 9}}},
        {{0, 5, 30, 5}, true, {}},
        {{0, 5, 30, 5}, false, {{0, 5, 30, 5}}},
        {{12, 12, 18, 12}, false, {}},
    };
    for (const Case& c : cases) {
        // One segment can become two, so the array needs spare room for the pieces written back
        // into it.
        UnstickSegment segs[4] = {c.segment};
        const uint32_t n = ClipSegments(1, segs, box, c.keepInside);
        ASSERT_EQ(n, c.expected.size());
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ((std::array<int16_t, 4>{segs[i].x1, segs[i].y1, segs[i].x2, segs[i].y2}),
                      c.expected[i]);
        }
    }
}

// A corridor two tiles high; six walkers put down on top of one another.
TEST_F(Unstick, ACrowdStuckInACorridorGetsFree) {
    std::vector<std::string> rows = FilledPicture(24, 16, '#');
    for (uint32_t x = 2; x < 22; ++x)
        rows[6][x] = rows[7][x] = '.';
    ASSERT_TRUE(BuildTiles(rows));
    for (uint32_t i = 0; i < 6; ++i)
        Spawn(kWalker, 10 * 32 + int32_t(i) * 3, 7 * 32 + int32_t(i % 2) * 4);
    const auto overlapping = [this]() {
        uint32_t n = 0;
        for (const CUnit* a : units_) {
            // Comparing the pointers counts each pair once and keeps a unit from being paired with
            // itself.
            for (const CUnit* b : units_)
                n += a < b && UnitOverlapsTypeBox(a, b->unitType, b->x, b->y);
        }
        return n;
    };
    ASSERT_GT(overlapping(), 0u);
    for (CUnit* u : units_)
        u->movementState = 12;
    for (uint32_t f = 0; f < 400 && overlapping() > 0; ++f)
        Frame();
    EXPECT_EQ(overlapping(), 0u);
    // Coming apart is not enough: nobody may have been pushed into the corridor's walls.
    for (const CUnit* u : units_)
        EXPECT_TRUE(CanUnitTypeStandAt(u->x, kWalker, u->y)) << u->x << "," << u->y;
}

} // namespace
} // namespace movementworld
