/*
 * Runs the push that spreads crowded flyers, with a seeded generator in place of the random
 * service so that each outcome repeats. Flyer places a unit and files it in the grid of counts.
 * Step offers the unit's current position as the pending step, lets UpdateRepulse change it,
 * copies the result back and files the unit again. Filing draws from the same seed that the whole
 * fixture shares, so the order in which units are made is part of a test's input.
 */
#include "pathing/Repulse.h"

#include "objects/CFlingy.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "tests/pathing/UnitWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace unitworld;

// The game's generator: 22695477 x + 1, the result bits 16 to 30.
uint32_t gSeed = 0;
// The argument is ignored, and the product wraps at 32 bits. Each call moves the shared seed on,
// so one extra draw shifts all later ones. Seed 99 becomes 2246852224, whose upper half is 34284,
// and the mask leaves 1516.
uint32_t NextRandom(uint32_t) {
    gSeed = gSeed * 22695477u + 1u;
    return (gSeed >> 16) & 0x7FFF;
}

class RepulseTest : public UnitWorldTest {
  protected:
    void SetUp() override {
        UnitWorldTest::SetUp();
        UnitServices services;
        services.gameRandom = NextRandom;
        SetUnitServices(services);
        gSeed = 1234;
    }
    void TearDown() override {
        SetUnitServices({});
        UnitWorldTest::TearDown();
    }

    // The flags are overwritten, not merged, and must be set before filing, because a unit that is
    // not airborne is not counted.
    CUnit* Flyer(int32_t x, int32_t y) {
        CUnit* unit = Place(kFlyer, x, y, false);
        unit->statusFlags = kUnitAirborne | kUnitFullMovement;
        unit->pathingFlags = 0;
        AddRepulseUnit(unit);
        return unit;
    }

    // One movement step of a unit that wants to stay where it is.
    static void Step(CUnit* unit) {
        // The pending step starts at the unit's own position, so any displacement left after
        // UpdateRepulse comes from the push alone.
        PendingStep.nextExactX = unit->exactX;
        PendingStep.nextExactY = unit->exactY;
        PendingStep.nextX = unit->x;
        PendingStep.nextY = unit->y;
        const uint32_t pushed = UpdateRepulse(unit);
        const int32_t x = std::clamp<int32_t>(PendingStep.nextX, 0, 2047);
        const int32_t y = std::clamp<int32_t>(PendingStep.nextY, 0, 2047);
        unit->x = int16_t(x);
        unit->y = int16_t(y);
        unit->exactX = PendingStep.nextExactX;
        unit->exactY = PendingStep.nextExactY;
        // Filing follows the new coordinates and takes the value UpdateRepulse returned for this
        // same step.
        MoveRepulseUnit(unit, pushed);
    }

    // The state byte holds two values: the low three bits count down from at most 7, and the high
    // four are the jitter. 0x30 is countdown 0 with jitter 3.
    static uint8_t Countdown(const CUnit* unit) { return unit->repulse[kRepulseState] & 7; }
};

// The count of 1 is the unit itself, so a cell must hold more than that before anything is pushed.
TEST_F(RepulseTest, ALoneFlyerIsNeverPushed) {
    CUnit* unit = Flyer(500, 500);
    EXPECT_EQ(RepulseCountAt(500, 500), 1);
    for (int i = 0; i < 20; ++i) {
        Step(unit);
        EXPECT_EQ(Countdown(unit), 0);
    }
    EXPECT_EQ(unit->x, 500);
    EXPECT_EQ(unit->y, 500);
}

struct Positions {
    std::vector<std::pair<int32_t, int32_t>> points;
    bool operator==(const Positions&) const = default;
};

TEST_F(RepulseTest, ACrowdIsPushedApartAlikeOnEveryRun) {
    const auto run = [this](uint32_t seed) {
        // Pool, grid, placement counter and seed all carry over between runs; leaving one as it
        // was would let the first run influence the second.
        ResetUnitPool();
        ClearRepulseGrid();
        next_ = 0;
        gSeed = seed;
        std::vector<CUnit*> crowd;
        for (int32_t i = 0; i < 6; ++i) {
            // All six start in one 48-pixel cell, at most 5 + 1 = 6 pixels apart, so a final
            // spread above 20 needs a real push.
            CUnit* unit = Flyer(500 + i, 500 + (i % 2));
            unit->moveTargetX = 500;
            unit->moveTargetY = 500;
            crowd.push_back(unit);
        }
        for (int frame = 0; frame < 200; ++frame) {
            for (CUnit* unit : crowd)
                Step(unit);
        }
        Positions out;
        for (const CUnit* unit : crowd)
            out.points.emplace_back(unit->x, unit->y);
        return std::make_pair(out, crowd);
    };
    const auto [first, crowd] = run(99);
    // This run resets the pool that the first run's pointers refer to, so only the copied
    // positions of the first run are used from here on.
    const auto [again, crowdAgain] = run(99);
    EXPECT_EQ(first, again);
    // Spread out: no two still share a pixel, and the crowd's extent grew.
    int32_t spread = 0;
    for (size_t i = 0; i < first.points.size(); ++i) {
        for (size_t j = i + 1; j < first.points.size(); ++j) {
            EXPECT_NE(first.points[i], first.points[j]);
            spread = std::max(spread, std::abs(first.points[i].first - first.points[j].first) +
                                          std::abs(first.points[i].second - first.points[j].second));
        }
    }
    EXPECT_GT(spread, 20);
    // Each pushed unit near the point has taken its own spot as its target.
    for (const CUnit* unit : crowdAgain) {
        if (std::abs(unit->x - 500) <= 23 && std::abs(unit->y - 500) <= 23) {
            EXPECT_EQ(IsAtMoveTarget(unit), 1);
        }
    }
}

TEST_F(RepulseTest, EdgesBendTheDirectionBack) {
    CUnit* unit = Flyer(20, 500); // within 12 + 32 of the left edge
    struct Case {
        int32_t x, y;
        uint8_t before, after;
    };
    // Directions are bytes with 256 to the turn, clockwise from north at 0. Turning back adds 128
    // and wraps: 192 + 128 = 320, which is 64.
    const Case kCases[] = {
        {20, 500, 192, 64},   // west turns east
        {20, 500, 64, 64},    // east stays
        {2040, 500, 64, 192}, // east turns west at the right edge
        {500, 20, 0, 128},    // north turns south at the top
        {500, 2040, 128, 0},  // south turns north at the bottom
        {500, 500, 192, 192}, // nothing in the middle
    };
    for (const Case& c : kCases) {
        unit->x = int16_t(c.x);
        unit->y = int16_t(c.y);
        // With the target on the unit itself there is no way ahead to steer by, which leaves the
        // edge as the only influence.
        unit->moveTargetX = int16_t(c.x);
        unit->moveTargetY = int16_t(c.y);
        unit->repulse[kRepulseDirection] = c.before;
        unit->repulse[kRepulseState] = 0x30;
        AimRepulse(unit);
        EXPECT_EQ(unit->repulse[kRepulseDirection], c.after) << c.x << "," << c.y << " " << int(c.before);
        // The 100 and 1900 only sort the table's cases; they are not where bending begins.
        const bool nearEdge = c.x < 100 || c.x > 1900 || c.y < 100 || c.y > 1900;
        EXPECT_EQ(unit->repulse[kRepulseState] >> 4, nearEdge ? 0 : 3) << "jitter cleared at edges";
    }
}

TEST_F(RepulseTest, AimKeepsDriftingToOneSideOfTheWay) {
    CUnit* unit = Flyer(500, 500);
    unit->moveTargetX = 500;
    unit->moveTargetY = 100; // due north: the way's direction is 0
    // Steps of 17 give 16 starting directions around the whole circle, from 0 to 255.
    for (uint32_t d = 0; d < 256; d += 17) {
        unit->repulse[kRepulseDirection] = uint8_t(d);
        AimRepulse(unit);
        // As the way is 0, the direction itself is the offset, read as signed: 200 becomes -56,
        // which lies in the left-hand range.
        const int8_t offset = int8_t(unit->repulse[kRepulseDirection]);
        EXPECT_TRUE((offset >= 32 && offset <= 63) || (offset >= -64 && offset <= -33)) << d;
    }
}

TEST_F(RepulseTest, OneUnitLeftStopsThePush) {
    // Both units fall in column 10 and row 10, so the first step finds company and starts the
    // countdown at 7. Once b is gone, the next step drops it straight to 0.
    CUnit* a = Flyer(500, 500);
    CUnit* b = Flyer(510, 505);
    Step(a);
    EXPECT_EQ(Countdown(a), 7);
    RemoveRepulseUnit(b);
    const int32_t x = a->x, y = a->y;
    Step(a);
    EXPECT_EQ(Countdown(a), 0);
    EXPECT_EQ(a->x, x);
    EXPECT_EQ(a->y, y);
}

TEST_F(RepulseTest, CountersStopAtTheirLimits) {
    std::vector<CUnit*> units;
    // One filing more than the 255 the counter can hold.
    for (int i = 0; i < 256; ++i)
        units.push_back(Flyer(500, 500));
    EXPECT_EQ(RepulseCountAt(500, 500), 255);
    for (CUnit* unit : units)
        RemoveRepulseUnit(unit);
    EXPECT_EQ(RepulseCountAt(500, 500), 0);
    // Removing a unit again at zero must not wrap the count to 255.
    RemoveRepulseUnit(units[0]);
    EXPECT_EQ(RepulseCountAt(500, 500), 0);
}

TEST_F(RepulseTest, OnlyFlyingNonBuildingsTakePart) {
    CUnit* ground = Place(kSmall, 500, 500, false);
    AddRepulseUnit(ground);
    EXPECT_EQ(RepulseCountAt(500, 500), 0);
    CUnit* hangarChild = Flyer(700, 700);
    EXPECT_EQ(RepulseCountAt(700, 700), 1);
    // Removed before its type changes, so the final 0 shows that filing was refused for the type,
    // the airborne flag being still set.
    RemoveRepulseUnit(hangarChild);
    hangarChild->unitType = 73;
    AddRepulseUnit(hangarChild);
    EXPECT_EQ(RepulseCountAt(700, 700), 0);
}

TEST_F(RepulseTest, TheFirstFilingDrawsDirectionAndJitter) {
    // Must come before Flyer, since filing makes the draw.
    gSeed = 0;
    CUnit* unit = Flyer(500, 500);
    // First draw from seed 0: 1 -> (1 >> 16) & 0x7FFF = 0: direction 0, jitter 15.
    EXPECT_EQ(unit->repulse[kRepulseDirection], 0);
    EXPECT_EQ(unit->repulse[kRepulseState] >> 4, 15);
    EXPECT_EQ(unit->repulse[kRepulseColumn], 500 / 48);
    EXPECT_EQ(unit->repulse[kRepulseRow], 500 / 48);
}

} // namespace
