// The point path search on builder maps: legs that round walls and standing
// units, the fallback short of an unreachable goal, the enclosed pocket, the
// candidates of the obstacle view and its walkers, the explored area, and
// walkers that move with the planner installed.
#include "MovementWorld.h"

#include "objects/Directions.h"
#include "pathing/ObstacleView.h"
#include "pathing/PointSearch.h"
#include "pathing/RegionSearch.h"
#include "pathing/UnitCollision.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace movementworld {
namespace {

class PointSearch : public MovementTest {
  protected:
    void SetUp() override {
        MovementTest::SetUp();
        InstallPointPathPlanner();
    }
    void TearDown() override {
        SetPathLegPlanner({});
        MovementTest::TearDown();
    }

    static TPATHREQUEST Request(CUnit* u, int32_t gx, int32_t gy) {
        TPATHREQUEST r;
        r.unit = u;
        r.originX = u->x;
        r.originY = u->y;
        r.goalX = int16_t(gx);
        r.goalY = int16_t(gy);
        return r;
    }

    // Every position along the leg from the unit's position, pixel by pixel,
    // lets the unit's type stand there.
    // Calls visit(waypoint index, x, y) for every pixel of the leg.
    template <typename Visit>
    static void ForEachLegPixel(const TPATHREQUEST& r, int32_t fromX, int32_t fromY, Visit visit) {
        int32_t x0 = fromX, y0 = fromY;
        for (uint32_t i = 0; i < r.waypointCount; ++i) {
            const int32_t x1 = r.waypoints[i].x, y1 = r.waypoints[i].y;
            const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
            for (int32_t k = 0; k <= steps; ++k)
                visit(i, steps ? x0 + (x1 - x0) * k / steps : x0, steps ? y0 + (y1 - y0) * k / steps : y0);
            x0 = x1;
            y0 = y1;
        }
    }
    static void ExpectLegWalkable(const CUnit* u, const TPATHREQUEST& r, int32_t fromX, int32_t fromY) {
        ForEachLegPixel(r, fromX, fromY, [u](uint32_t i, int32_t x, int32_t y) {
            EXPECT_TRUE(CanUnitTypeStandAt(x, u->unitType, y))
                << "waypoint " << i << " at (" << x << ", " << y << ")";
        });
    }

    // Plans legs from the unit's position until one ends at the goal; the
    // positions the legs went through.
    std::vector<TPATHREQUEST::Point> FollowLegs(CUnit* u, int32_t gx, int32_t gy, uint32_t maxLegs) {
        std::vector<TPATHREQUEST::Point> route;
        int32_t x = u->x, y = u->y;
        for (uint32_t leg = 0; leg < maxLegs; ++leg) {
            TPATHREQUEST r = Request(u, gx, gy);
            r.originX = int16_t(x);
            r.originY = int16_t(y);
            if (!PlanPathAcrossRegions(r))
                break;
            ExpectLegWalkable(u, r, x, y);
            if (HasFailure())
                break;
            for (uint32_t i = 0; i < r.waypointCount; ++i)
                route.push_back(r.waypoints[i]);
            x = r.waypoints[r.waypointCount - 1u].x;
            y = r.waypoints[r.waypointCount - 1u].y;
            if (x == gx && y == gy)
                break;
        }
        return route;
    }
};

TEST_F(PointSearch, LegsRoundAWallThroughItsGapAndReachTheGoal) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 3 * 32 + 16);
    const int32_t gx = 20 * 32 + 16, gy = 3 * 32 + 16;
    const std::vector<TPATHREQUEST::Point> route = FollowLegs(u, gx, gy, 12);
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back().x, gx);
    EXPECT_EQ(route.back().y, gy);
    int32_t lowest = 0;
    for (const TPATHREQUEST::Point& p : route)
        lowest = std::max<int32_t>(lowest, p.y);
    // The wall's last tile row is 10 (pixels up to 351); the walker's centre
    // passes below it by its up reach and a pixel.
    EXPECT_GE(lowest, 11 * 32 + 7) << "through the gap";
}

// The node table is emptied by a new stamp per search; when the stamps wrap
// it is cleared, and the stamp 0, which slots never written hold, is passed
// over. The same leg planned past the wrap must stay the same.
TEST_F(PointSearch, ALegPlannedAgainPastTheWrapOfTheNodeTableStampsIsTheSame) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 3 * 32 + 16);
    const int32_t gx = 20 * 32 + 16, gy = 3 * 32 + 16;
    TPATHREQUEST first = Request(u, gx, gy);
    ASSERT_TRUE(PlanPathAcrossRegions(first));
    ASSERT_GT(PointNodesCreated(), 2u);
    constexpr uint32_t kPastTheWrap = 0x10000 + 2;
    for (uint32_t k = 0; k < kPastTheWrap; ++k) {
        TPATHREQUEST r = Request(u, gx, gy);
        ASSERT_TRUE(PlanPathAcrossRegions(r)) << "search " << k;
        ASSERT_EQ(r.waypointCount, first.waypointCount) << "search " << k;
        for (uint32_t i = 0; i < r.waypointCount; ++i) {
            ASSERT_EQ(r.waypoints[i].x, first.waypoints[i].x) << "search " << k << " waypoint " << i;
            ASSERT_EQ(r.waypoints[i].y, first.waypoints[i].y) << "search " << k << " waypoint " << i;
        }
    }
}

TEST_F(PointSearch, ALegInOneRegionIsTheStraightLineToTheGoal) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    CUnit* u = Spawn(kWalker, 100, 100);
    TPATHREQUEST r = Request(u, 140, 120);
    ASSERT_EQ(RegionAt(100, 100), RegionAt(120, 140));
    ASSERT_TRUE(PlanPathAcrossRegions(r));
    ASSERT_EQ(r.waypointCount, 1u);
    EXPECT_EQ(r.waypoints[0].x, 140);
    EXPECT_EQ(r.waypoints[0].y, 120);
    EXPECT_EQ(r.adjustedGoalX, 140) << "the goal node ends the leg: the goal stays";
    EXPECT_EQ(r.adjustedGoalY, 120);
}

TEST_F(PointSearch, LegsRoundARowOfStandingUnits) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    CUnit* u = Spawn(kWalker, 40, 80);
    // A fence of units from y = 20 to 132 at x = 100, touching each other.
    std::vector<CUnit*> fence;
    for (int32_t y = 20; y <= 132; y += 14)
        fence.push_back(Spawn(kWalker, 100, y));
    const int32_t gx = 170, gy = 80;
    ASSERT_EQ(RegionAt(u->y, u->x), RegionAt(gy, gx)) << "one region: only the units are in the way";
    TPATHREQUEST r = Request(u, gx, gy);
    ASSERT_TRUE(PlanPathAcrossRegions(r));
    ASSERT_GT(r.waypointCount, 1u) << "not straight through the fence";
    // No waypoint and no pixel of the leg puts the walker's box over a fence unit.
    ForEachLegPixel(r, u->x, u->y, [&fence](uint32_t, int32_t x, int32_t y) {
        for (const CUnit* f : fence)
            EXPECT_FALSE(UnitOverlapsTypeBox(f, kWalker, x, y))
                << "over the unit at (" << f->x << ", " << f->y << ") at (" << x << ", " << y << ")";
    });
    EXPECT_EQ(r.waypoints[r.waypointCount - 1u].x, gx);
    EXPECT_EQ(r.waypoints[r.waypointCount - 1u].y, gy);
}

TEST_F(PointSearch, AGoalInsideAClosedPocketEndsTheLegOutsideIt) {
    ASSERT_TRUE(BuildTiles(PocketPicture(24, 16, 12, 4, 7)));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 7 * 32 + 16);
    const int32_t gx = 15 * 32 + 16, gy = 7 * 32 + 16; // the pocket's middle
    ASSERT_FALSE(SameRegionGroupAsPoint(u->x, u->y, gx, gy));
    const std::vector<TPATHREQUEST::Point> route = FollowLegs(u, gx, gy, 8);
    ASSERT_FALSE(route.empty());
    const TPATHREQUEST::Point end = route.back();
    EXPECT_TRUE(SameRegionGroupAsPoint(u->x, u->y, end.x, end.y)) << "the leg stays outside";
    // It ends beside the pocket's walls (tiles 12 to 18 both ways).
    const int32_t outside = std::max({12 * 32 - end.x, end.x - 19 * 32, 4 * 32 - end.y, end.y - 11 * 32});
    EXPECT_GT(outside, 0);
    EXPECT_LE(outside, 48) << "(" << end.x << ", " << end.y << ")";
}

TEST_F(PointSearch, AWalkerInsideAClosedPocketGetsNoWayOut) {
    ASSERT_TRUE(BuildTiles(PocketPicture(24, 16, 4, 4, 7)));
    CUnit* u = Spawn(kWalker, 7 * 32 + 16, 7 * 32 + 16);
    TPATHREQUEST r = Request(u, 20 * 32, 7 * 32);
    ASSERT_TRUE(PlanPathAcrossRegions(r));
    ExpectLegWalkable(u, r, u->x, u->y);
    const TPATHREQUEST::Point end = r.waypoints[r.waypointCount - 1u];
    EXPECT_LE(end.x, 10 * 32 - 7) << "stops at the pocket's east wall";
    EXPECT_GE(end.x, 9 * 32) << "as near to the goal as the pocket allows";
    EXPECT_EQ(r.goalReplaced, 1);
    EXPECT_EQ(r.goalFinal, 1);
    EXPECT_EQ(r.searchIncomplete, 1) << "the fallback chose the end";
}

TEST_F(PointSearch, AMazeIsCrossedLegByLeg) {
    ASSERT_TRUE(BuildTiles(MazePicture(32, 18)));
    CUnit* u = Spawn(kWalker, 1 * 32 + 16, 8 * 32 + 16);
    const int32_t gx = 30 * 32 + 16, gy = 8 * 32 + 16;
    const std::vector<TPATHREQUEST::Point> route = FollowLegs(u, gx, gy, 60);
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back().x, gx);
    EXPECT_EQ(route.back().y, gy);
}

TEST(PointSearchStore, AChainOfSixtyPointsKeepsFortyNineAndTheEnd) {
    std::vector<TPOINT16> chain(60);
    for (uint32_t i = 0; i < chain.size(); ++i)
        chain[i] = {int16_t(i), int16_t(1000 - i)};
    TPATHREQUEST r;
    StoreWaypoints(uint32_t(chain.size()), r, chain.data());
    ASSERT_EQ(r.waypointCount, 50u);
    EXPECT_EQ(r.waypoints[0].x, 58) << "the origin (point 59) is left out";
    EXPECT_EQ(r.waypoints[48].x, 10);
    EXPECT_EQ(r.waypoints[49].x, 0) << "the end stays last";
    const std::vector<std::tuple<uint32_t, uint32_t, int16_t>> cases = {{1, 0, 0}, {2, 1, 0}, {3, 2, 1}};
    for (const auto& [count, written, firstX] : cases) {
        TPATHREQUEST s;
        StoreWaypoints(count, s, chain.data());
        EXPECT_EQ(s.waypointCount, written) << count;
        if (written) {
            EXPECT_EQ(s.waypoints[0].x, firstX) << count;
        }
    }
}

class ObstacleViewTest : public PointSearch {
  protected:
    // The view round (x, y) with all directions, with the walker's box.
    void Build(int32_t x, int32_t y, bool walkers, const CUnit* mover = nullptr) {
        InitObstacleView(ObstacleView, *PathingData->contours);
        SetProbeUnitType(ObstacleView.header, kWalker);
        ObstacleView.mover = mover;
        ObstacleView.aimX = ObstacleView.aimY = -1;
        ObstacleView.targetUnit = nullptr;
        if (walkers) {
            TraceContourDetour(ObstacleView, x, y, kDirAll, nullptr);
        } else {
            ObstacleView.localLengths = {};
            BuildObstacleBox(x, ObstacleView, y, kDirAll);
        }
    }
    static std::map<std::pair<int32_t, int32_t>, uint32_t> Candidates() {
        std::map<std::pair<int32_t, int32_t>, uint32_t> found;
        for (int32_t i = 0; i < ObstacleView.candidateCount; ++i) {
            const TVIEWCANDIDATE& c = ObstacleView.candidates[uint32_t(i)];
            found[{c.x, c.y}] = c.directions;
        }
        return found;
    }
    // Marks `count` rectangles of rows 100..300, `width` pixels wide, the
    // first at `first` and each next `step` pixels on.
    static void MarkRectsInARow(int16_t count, int16_t first, int16_t step, int16_t width) {
        for (int16_t k = 0; k < count; ++k) {
            const int16_t left = int16_t(first + k * step);
            MarkExploredRect({left, 100, int16_t(left + width), 300});
        }
    }
};

TEST_F(ObstacleViewTest, OpenGroundGivesTheWindowAndEveryWalkersDefaultMasks) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    const int32_t x = 300, y = 200;
    Build(x, y, false);
    EXPECT_EQ(ObstacleView.windowLeft, x - 64);
    EXPECT_EQ(ObstacleView.windowRight, x + 64);
    EXPECT_EQ(ObstacleView.windowTop, y - 64);
    EXPECT_EQ(ObstacleView.windowBottom, y + 64);
    using Table = std::map<std::pair<int32_t, int32_t>, uint32_t>;
    EXPECT_EQ(Candidates(),
              (Table{{{x, y - 64}, 0xBF}, {{x + 64, y}, 0x7F}, {{x, y + 64}, 0xEF}, {{x - 64, y}, 0xDF}}));
    Build(x, y, true);
    // The side points keep the directions away from the point; the corners
    // carry each walker's default mask.
    EXPECT_EQ(Candidates(), (Table{{{x, y - 64}, 0x19},
                                   {{x + 64, y}, 0x23},
                                   {{x, y + 64}, 0x46},
                                   {{x - 64, y}, 0x8C},
                                   {{x + 64, y - 64}, 0x3B},
                                   {{x + 64, y + 64}, 0x67},
                                   {{x - 64, y + 64}, 0xCE},
                                   {{x - 64, y - 64}, 0x9D}}));
    EXPECT_EQ(ObstacleView.exploredCount, 4) << "one strip a walker";
}

TEST_F(ObstacleViewTest, WallsOnFourSidesCloseTheFreeBoxOneClearPixelAway) {
    // A room of one-tile walls round tile (5, 5), two tiles away on each side.
    std::vector<std::string> rows = FilledPicture(24, 16, '.');
    for (uint32_t k = 3; k <= 7; ++k)
        rows[3][k] = rows[7][k] = rows[k][3] = rows[k][7] = '#';
    ASSERT_TRUE(BuildTiles(rows));
    const int32_t x = 176, y = 176;
    Build(x, y, false);
    // Walker reaches: left 8, up 7, right 7, down 6.
    EXPECT_EQ(ObstacleView.windowTop, 4 * 32 + 7);
    EXPECT_EQ(ObstacleView.windowBottom, 7 * 32 - 6 - 1);
    EXPECT_EQ(ObstacleView.windowLeft, 4 * 32 + 8);
    EXPECT_EQ(ObstacleView.windowRight, 7 * 32 - 7 - 1);
    using Table = std::map<std::pair<int32_t, int32_t>, uint32_t>;
    EXPECT_EQ(Candidates(), (Table{{{x, ObstacleView.windowTop}, 0xA6},
                                   {{ObstacleView.windowRight, y}, 0x5C},
                                   {{x, ObstacleView.windowBottom}, 0xA9},
                                   {{ObstacleView.windowLeft, y}, 0x53}}));
    for (const auto& [point, mask] : Candidates())
        EXPECT_TRUE(CanUnitTypeStandAt(point.first, kWalker, point.second))
            << point.first << "," << point.second;
}

TEST_F(ObstacleViewTest, AGapInTheWallAboveIsProposedAtBothEnds) {
    // A wall along tile row 3 with a one-tile gap at column 7.
    std::vector<std::string> rows = FilledPicture(24, 16, '.');
    for (uint32_t x = 0; x < 24; ++x)
        rows[3][x] = x == 7 ? '.' : '#';
    ASSERT_TRUE(BuildTiles(rows));
    Build(280, 180, true);
    const int32_t y = 4 * 32 + 7; // one clear pixel below the wall for the walker's up reach
    ASSERT_EQ(ObstacleView.windowTop, y);
    const auto found = Candidates();
    const auto right = found.find({8 * 32 - 8, y}); // the gap's right end, the walker's right reach away
    const auto left = found.find({7 * 32 + 8, y});  // its left end, the walker's left reach away
    ASSERT_NE(right, found.end());
    ASSERT_NE(left, found.end());
    EXPECT_EQ(right->second & 0x18, 0x18u) << std::hex << right->second;
    EXPECT_EQ(left->second & 0x11, 0x11u) << std::hex << left->second;
    EXPECT_TRUE(CanUnitTypeStandAt(right->first.first, kWalker, y));
    EXPECT_TRUE(CanUnitTypeStandAt(left->first.first, kWalker, y));
}

TEST_F(ObstacleViewTest, UnitSidesBecomeEdgesButNotTheMoversOwn) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    CUnit* mover = Spawn(kWalker, 300, 200);
    Spawn(kWalker, 300, 240); // below: its top side faces the mover
    Spawn(kWalker, 314, 240); // beside it: the two top sides merge
    Build(300, 200, false, mover);
    EXPECT_EQ(ObstacleView.localLengths[kContourBelow], 1) << "two collinear sides, one edge";
    EXPECT_EQ(ObstacleView.localLengths[kContourAbove], 0) << "the mover's own box gives nothing";
    const TCONTOUR& e = ObstacleView.localLists[kContourBelow][0];
    EXPECT_EQ(e.position, 240 - 7);
    EXPECT_EQ(e.low, 300 - 8);
    EXPECT_EQ(e.high, 314 + 7);
    // The free box ends where the mover's box touches the lower units' tops.
    EXPECT_EQ(ObstacleView.windowBottom, 240 - 7 - 6 - 1);
}

// The unit edges of a window as a walk over each side's whole finder array
// inserts them: entries in array order, each the stated edge of its unit,
// in the side's range, meeting the window and in the way.
void ReferenceUnitEdges(TOBSTACLEVIEW& view) {
    const std::array<int16_t, 4> adj = view.header.adjust;
    const int32_t x = view.pointX, y = view.pointY;
    const int32_t l = view.windowLeft, t = view.windowTop, r = view.windowRight, b = view.windowBottom;
    struct Side {
        const FinderArray& array;
        uint32_t field;
        int32_t low, high;
        uint8_t contour;
    };
    const Side sides[] = {
        {UnitFinderY, kFinderBottom, t - adj[0] - 1, y - adj[0] - 1, kContourAbove},
        {UnitFinderX, kFinderLeft, x - adj[1], r - adj[1] + 1, kContourRight},
        {UnitFinderY, kFinderTop, y - adj[2], b - adj[2] + 1, kContourBelow},
        {UnitFinderX, kFinderRight, l - adj[3] - 1, x - adj[3] - 1, kContourLeft},
    };
    for (const Side& side : sides) {
        for (uint32_t i = 0; i < FinderEntryCount; ++i) {
            const int32_t c = side.array[i].coordinate;
            CUnit* unit = &UnitTable[side.array[i].unit - 1];
            if (c < side.low || c > side.high || unit->finderIndices[side.field] != int32_t(i))
                continue;
            const FinderBox u = FinderBoxOf(unit);
            const bool horizontal = side.contour == kContourAbove || side.contour == kContourBelow;
            const bool meets = horizontal ? r >= u.left + adj[1] && u.right + adj[3] >= l
                                          : b >= u.top + adj[2] && u.bottom + adj[0] >= t;
            if (!meets || !(unit == view.targetUnit || IsPathObstacle(unit, view.mover)))
                continue;
            const TCONTOUR edge =
                horizontal ? TCONTOUR{int16_t(c), int16_t(u.left), int16_t(u.right), side.contour, 0x3D}
                           : TCONTOUR{int16_t(c), int16_t(u.top), int16_t(u.bottom), side.contour, 0x32};
            int32_t cursor = 0;
            InsertEdgeMerged(edge, view, cursor);
        }
    }
}

// Compares the four local edge lists of a view with those of the reference
// filled from the same window; the count of sides that hold edges.
uint32_t SidesWithSameEdges(const TOBSTACLEVIEW& view, const TOBSTACLEVIEW& reference, int32_t trial,
                            int32_t x, int32_t y) {
    uint32_t withEdges = 0;
    for (uint32_t side = 0; side < 4; ++side) {
        if (view.localLengths[side] != reference.localLengths[side]) {
            ADD_FAILURE() << "trial " << trial << " side " << side << " at (" << x << ", " << y
                          << "): " << view.localLengths[side] << " edges, " << reference.localLengths[side]
                          << " expected";
            return withEdges;
        }
        for (int32_t i = 0; i < view.localLengths[side]; ++i) {
            const TCONTOUR& a = view.localLists[side][uint32_t(i)];
            const TCONTOUR& e = reference.localLists[side][uint32_t(i)];
            EXPECT_EQ(std::tie(a.position, a.low, a.high, a.side, a.codes),
                      std::tie(e.position, e.low, e.high, e.side, e.codes))
                << "trial " << trial << " side " << side << " edge " << i;
        }
        withEdges += view.localLengths[side] > 0 ? 1 : 0;
    }
    return withEdges;
}

TEST_F(ObstacleViewTest, UnitEdgesAreThoseOfAWalkOverEachSidesWholeArray) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    // A tall column, a long row, a dense block and scattered walkers, so that
    // windows meet strips that are long on one axis or the other.
    std::vector<CUnit*> units;
    for (int32_t k = 0; k < 24; ++k)
        units.push_back(Spawn(kWalker, 300 + (k % 2) * 9, 20 + k * 19));
    for (int32_t k = 0; k < 30; ++k)
        units.push_back(Spawn(kWalker, 20 + k * 24, 250 + (k % 3) * 5));
    for (int32_t k = 0; k < 36; ++k)
        units.push_back(Spawn(kWalker, 500 + (k % 6) * 15, 60 + (k / 6) * 14));
    uint32_t seed = 77;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 16) % range);
    };
    for (int32_t k = 0; k < 40; ++k)
        units.push_back(Spawn(kWalker, 12 + next(740), 12 + next(480)));
    auto reference = std::make_unique<TOBSTACLEVIEW>();
    uint32_t withEdges = 0;
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t x = 10 + next(748), y = 10 + next(492);
        TOBSTACLEVIEW& view = ObstacleView;
        InitObstacleView(view, *PathingData->contours);
        SetProbeUnitType(view.header, kWalker);
        view.mover = trial % 3 == 0 ? nullptr : units[uint32_t(next(int32_t(units.size())))];
        view.targetUnit = trial % 5 == 0 ? units[uint32_t(next(int32_t(units.size())))] : nullptr;
        view.pointX = int16_t(x);
        view.pointY = int16_t(y);
        view.windowLeft = int16_t(std::max(x - 64 + next(20), 0));
        view.windowTop = int16_t(std::max(y - 64 + next(20), 0));
        view.windowRight = int16_t(std::min(x + 64 - next(20), 767));
        view.windowBottom = int16_t(std::min(y + 64 - next(20), 511));
        view.localLengths = {};
        *reference = view;
        CollectUnitEdges(view);
        ReferenceUnitEdges(*reference);
        withEdges += SidesWithSameEdges(view, *reference, trial, x, y);
        if (HasFailure())
            return;
    }
    EXPECT_GT(withEdges, 300u) << "most windows meet units";
}

TEST_F(ObstacleViewTest, UnitEdgesStayThoseOfAWholeArrayWalkOverManyWindowsOfOneSearch) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    // A crowd of which every third unit is on its way elsewhere (never in
    // the way), so that the lists of units in the way a search keeps for
    // the cells it has looked at hold some of each cell's units.
    uint32_t seed = 5;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 16) % range);
    };
    std::vector<CUnit*> units;
    for (int32_t k = 0; k < 120; ++k) {
        CUnit* u = Spawn(kWalker, 12 + next(740), 12 + next(480));
        if (k % 3 == 0)
            u->moveTargetX = int16_t(u->moveTargetX + 40);
        units.push_back(u);
    }
    auto reference = std::make_unique<TOBSTACLEVIEW>();
    uint32_t withEdges = 0;
    for (int32_t search = 0; search < 6; ++search) {
        TOBSTACLEVIEW& view = ObstacleView;
        InitObstacleView(view, *PathingData->contours);
        SetProbeUnitType(view.header, kWalker);
        view.mover = search == 0 ? nullptr : units[uint32_t(next(int32_t(units.size())))];
        view.targetUnit = search % 2 == 1 ? units[uint32_t(3 * next(40))] : nullptr;
        // Windows that wander as a search's expansions do, each overlapping
        // cells the ones before it looked at.
        int32_t x = 20 + next(720), y = 20 + next(470);
        for (int32_t window = 0; window < 80; ++window) {
            x = std::clamp(x + next(97) - 48, 10, 757);
            y = std::clamp(y + next(97) - 48, 10, 501);
            view.pointX = int16_t(x);
            view.pointY = int16_t(y);
            view.windowLeft = int16_t(std::max(x - 64 + next(20), 0));
            view.windowTop = int16_t(std::max(y - 64 + next(20), 0));
            view.windowRight = int16_t(std::min(x + 64 - next(20), 767));
            view.windowBottom = int16_t(std::min(y + 64 - next(20), 511));
            view.localLengths = {};
            *reference = view;
            CollectUnitEdges(view);
            ReferenceUnitEdges(*reference);
            withEdges += SidesWithSameEdges(view, *reference, search * 100 + window, x, y);
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(withEdges, 600u) << "most windows meet units in the way";
}

TEST_F(ObstacleViewTest, AWindowMeetingMoreUnitsThanTheNearListHoldsWalksEachSide) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    // 320 standing units packed around the point: more than one window's
    // list of near units takes, so each side walks its strip instead.
    for (int32_t k = 0; k < 320; ++k)
        Spawn(kWalker, 234 + (k % 20) * 7, 146 + (k / 20) * 7);
    auto reference = std::make_unique<TOBSTACLEVIEW>();
    const std::vector<std::pair<int32_t, int32_t>> points = {{300, 200}, {280, 180}, {330, 230}, {240, 150}};
    uint32_t withEdges = 0;
    for (size_t trial = 0; trial < points.size(); ++trial) {
        const auto [x, y] = points[trial];
        TOBSTACLEVIEW& view = ObstacleView;
        InitObstacleView(view, *PathingData->contours);
        SetProbeUnitType(view.header, kWalker);
        view.pointX = int16_t(x);
        view.pointY = int16_t(y);
        view.windowLeft = int16_t(x - 64);
        view.windowTop = int16_t(y - 64);
        view.windowRight = int16_t(x + 64);
        view.windowBottom = int16_t(y + 64);
        view.localLengths = {};
        *reference = view;
        CollectUnitEdges(view);
        ReferenceUnitEdges(*reference);
        withEdges += SidesWithSameEdges(view, *reference, int32_t(trial), x, y);
        if (HasFailure())
            return;
    }
    EXPECT_GT(withEdges, 2u * points.size()) << "the sides meet the packed units";
}

// The wall edges of a window as a fresh binary search of each map list finds
// them: the entries from the range's first position on, in list order, whose
// adjusted span meets the window across the side.
void ReferenceWallEdges(TOBSTACLEVIEW& view) {
    const std::array<int16_t, 4> adj = view.header.adjust;
    const int32_t x = view.pointX, y = view.pointY;
    const int32_t l = view.windowLeft, t = view.windowTop, r = view.windowRight, b = view.windowBottom;
    const std::array<std::array<int32_t, 4>, 4> ranges = {{
        {t - adj[0] - 1, y - adj[0] - 1, l, r},
        {x - adj[1] + 1, r - adj[1] + 1, t, b},
        {y - adj[2] + 1, b - adj[2] + 1, l, r},
        {l - adj[3] - 1, x - adj[3] - 1, t, b},
    }};
    for (uint32_t side = 0; side < 4; ++side) {
        const TCONTOUR* list = view.savedLists[side];
        const TCONTOUR* end = list + view.savedLengths[side];
        const auto [from, to, low, high] = ranges[side];
        const TCONTOUR* c =
            std::lower_bound(list, end, from, [](const TCONTOUR& e, int32_t v) { return e.position < v; });
        int32_t cursor = 0;
        for (; from <= to && c < end && c->position <= to; ++c) {
            const int32_t adjustedLow = c->low + adj[c->codes & 3];
            const int32_t adjustedHigh = c->high + adj[(c->codes >> 2) & 3];
            if (adjustedLow <= high && adjustedHigh >= low)
                InsertEdgeMerged(*c, view, cursor);
        }
    }
}

TEST_F(ObstacleViewTest, WallEdgesAreThoseOfAFreshSearchOfEachMapList) {
    ASSERT_TRUE(BuildTiles(MazePicture(32, 18)));
    // Windows here and there in turn: each list's range is found again from
    // wherever the one before began, ahead of it or behind.
    uint32_t seed = 91;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 16) % range);
    };
    auto reference = std::make_unique<TOBSTACLEVIEW>();
    uint32_t withEdges = 0;
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t x = trial % 4 == 0 ? 10 + next(40) : 10 + next(1000);
        const int32_t y = 10 + next(550);
        TOBSTACLEVIEW& view = ObstacleView;
        InitObstacleView(view, *PathingData->contours);
        SetProbeUnitType(view.header, kWalker);
        view.pointX = int16_t(x);
        view.pointY = int16_t(y);
        view.windowLeft = int16_t(std::max(x - 64 + next(20), 0));
        view.windowTop = int16_t(std::max(y - 64 + next(20), 0));
        view.windowRight = int16_t(std::min(x + 64 - next(20), 1023));
        view.windowBottom = int16_t(std::min(y + 64 - next(20), 575));
        view.localLengths = {};
        *reference = view;
        CollectContourEdges(view);
        ReferenceWallEdges(*reference);
        withEdges += SidesWithSameEdges(view, *reference, trial, x, y);
        if (HasFailure())
            return;
    }
    EXPECT_GT(withEdges, 250u) << "many windows of the maze meet walls";
}

TEST_F(ObstacleViewTest, TheExploredAreaMasksDirections) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    ResetExploredArea();
    MarkExploredRect({100, 100, 200, 200});
    EXPECT_EQ(MaskExploredDirections(150, 150, kDirAll), 0) << "strictly inside";
    EXPECT_EQ(MaskExploredDirections(150, 100, kDirAll), 0x19) << "on the top edge: up and its quadrants";
    EXPECT_EQ(MaskExploredDirections(150, 200, kDirAll), 0x46) << "on the bottom edge";
    EXPECT_EQ(MaskExploredDirections(100, 150, kDirAll), 0x8C) << "on the left edge";
    EXPECT_EQ(MaskExploredDirections(200, 150, kDirAll), 0x23) << "on the right edge";
    EXPECT_EQ(MaskExploredDirections(300, 150, kDirAll), kDirAll) << "a column never explored";
}

TEST_F(ObstacleViewTest, ManyExploredColumnsAreEachFoundAgain) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    ResetExploredArea();
    // Narrow rectangles with gaps between them: each adds two columns, so
    // the area passes from a few columns to many.
    for (int16_t k = 0; k < 20; ++k) {
        const int16_t left = int16_t(20 + k * 36);
        MarkExploredRect({left, 100, int16_t(left + 20), 300});
        for (int16_t j = 0; j <= k; ++j) {
            const int32_t x = 20 + j * 36;
            EXPECT_EQ(MaskExploredDirections(x + 10, 200, kDirAll), 0)
                << "inside rectangle " << j << " of " << k;
            EXPECT_EQ(MaskExploredDirections(x + 28, 200, kDirAll), kDirAll)
                << "gap after " << j << " of " << k;
            EXPECT_EQ(MaskExploredDirections(x, 200, kDirAll), 0x8C) << "left edge of " << j << " of " << k;
            EXPECT_EQ(MaskExploredDirections(x + 20, 200, kDirAll), 0x23)
                << "right edge of " << j << " of " << k;
        }
    }
}

TEST_F(ObstacleViewTest, AResetForgetsEveryColumnOfTheLastArea) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    ResetExploredArea();
    MarkRectsInARow(12, 20, 36, 20);
    ResetExploredArea();
    // One rectangle reaching the map's right edge: the columns of before
    // are gone, and the last pixel column is the area's last.
    const int16_t right = int16_t(24 * 32 - 1);
    MarkExploredRect({400, 100, right, 300});
    // Left of the rectangle nothing is explored; its left edge and inside.
    const auto expectedAt = [](int32_t x) -> uint8_t { return x < 400 ? kDirAll : x == 400 ? 0x8C : 0; };
    for (int16_t k = 0; k < 12; ++k) {
        const int32_t x = 20 + k * 36;
        EXPECT_EQ(MaskExploredDirections(x, 200, kDirAll), expectedAt(x)) << "old left edge " << k;
        EXPECT_EQ(MaskExploredDirections(x + 20, 200, kDirAll), expectedAt(x + 20)) << "old right edge " << k;
    }
    EXPECT_EQ(MaskExploredDirections(right, 200, kDirAll), 0x23) << "the map's last pixel column";
    EXPECT_EQ(MaskExploredDirections(right, 350, kDirAll), kDirAll) << "below the rectangle";
}

// A search of many columns after one of even more: the columns of before
// must all be forgotten, including those past the new area's last.
TEST_F(ObstacleViewTest, AnAreaOfManyColumnsAfterOneOfMoreFindsOnlyItsOwn) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    ResetExploredArea();
    MarkRectsInARow(40, 10, 9, 4);
    ResetExploredArea();
    // Six rectangles spread over the map: thirteen columns, more than a
    // handful, every bound of them past the first of before.
    MarkRectsInARow(6, 100, 100, 40);
    for (int32_t k = 0; k < 6; ++k) {
        const int32_t x = 100 + k * 100;
        EXPECT_EQ(MaskExploredDirections(x + 20, 200, kDirAll), 0) << "inside rectangle " << k;
        EXPECT_EQ(MaskExploredDirections(x, 200, kDirAll), 0x8C) << "left edge of " << k;
        EXPECT_EQ(MaskExploredDirections(x + 40, 200, kDirAll), 0x23) << "right edge of " << k;
        EXPECT_EQ(MaskExploredDirections(x + 70, 200, kDirAll), kDirAll) << "gap after " << k;
    }
    EXPECT_EQ(MaskExploredDirections(50, 200, kDirAll), kDirAll) << "before the first";
}

// The search's measure is the game's distance approximation of the offsets
// in 1/256 pixels: every offset up to 400 pixels a side, and far ones up to
// the whole range of a coordinate.
TEST(FinePointDistance, EqualsTheApproximationInSubPixels) {
    const auto approximation = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        return ApproxDistance(x1 * 256, x2 * 256, y1 * 256, y2 * 256);
    };
    for (int32_t dx = -400; dx <= 400; ++dx) {
        for (int32_t dy = -400; dy <= 400; ++dy) {
            ASSERT_EQ(FinePointDistance(1000, 2000, 1000 + dx, 2000 + dy),
                      approximation(1000, 2000, 1000 + dx, 2000 + dy))
                << "offset (" << dx << ", " << dy << ")";
        }
    }
    uint32_t seed = 7;
    for (int32_t k = 0; k < 100000; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t x1 = int16_t(seed), y1 = int16_t(seed >> 16);
        seed = seed * 1664525u + 1013904223u;
        const int32_t x2 = int16_t(seed), y2 = int16_t(seed >> 16);
        ASSERT_EQ(FinePointDistance(x1, y1, x2, y2), approximation(x1, y1, x2, y2))
            << "(" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ")";
    }
    EXPECT_EQ(FinePointDistance(-32768, -32768, 32767, 32767), approximation(-32768, -32768, 32767, 32767));
}

// A plain model of the explored area: columns from left to right, each with
// its sorted row intervals, and the same limits (128 columns, 10 intervals a
// column) beyond which a rectangle's remaining columns are dropped.
class ExploredModel {
  public:
    explicit ExploredModel(int32_t width) : width_(width) { columns_.push_back({0, {}}); }

    void Mark(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        size_t c = ColumnOf(left);
        if (left > columns_[c].left) {
            if (!Split(c, left))
                return;
            ++c;
        }
        for (; right >= left && c < columns_.size() && columns_[c].left <= right; ++c) {
            if (right + 1 > columns_[c].left && right + 1 < End(c) && !Split(c, right + 1))
                return;
            if (!Insert(columns_[c].rows, top, bottom))
                return;
            if (right < End(c))
                break;
        }
    }

    uint8_t Mask(int32_t x, int32_t y, uint8_t directions) const {
        const size_t c = ColumnOf(x);
        const Row* in = FirstReaching(c, y);
        if (!in)
            return directions;
        uint8_t g = 0x5F;
        if (in->low < y && y < in->high)
            g = 0;
        else if (y <= in->low && y < in->high)
            g = 0x19;
        else if (in->low < y && y == in->high)
            g = 0x46;
        uint8_t k = g;
        if (x == columns_[c].left) {
            k = uint8_t(g | 0x8C);
            const Row* left = c > 0 ? FirstReaching(c - 1, y) : nullptr;
            if (left && left->low <= y) {
                k = left->low < y ? uint8_t((g & 0x77) | 0x04) : uint8_t(g | 0x0C);
                if (y < left->high)
                    k &= uint8_t(~0x04);
            }
        }
        uint8_t result = k;
        if (x == End(c) - 1) {
            result = uint8_t(k | 0x23);
            const Row* right = c + 1 < columns_.size() ? FirstReaching(c + 1, y) : nullptr;
            if (right && right->low <= y) {
                result = right->low < y ? uint8_t((k & 0xDE) | 0x02) : uint8_t((k & 0xDF) | 0x03);
                if (y < right->high)
                    result &= uint8_t(~0x02);
            }
        }
        return uint8_t(directions & result);
    }

    size_t Columns() const { return columns_.size(); }
    size_t FullColumns() const {
        return size_t(std::count_if(columns_.begin(), columns_.end(),
                                    [](const Column& c) { return c.rows.size() == 10; }));
    }
    // Every column's left bound and every interval's ends, for probes.
    template <typename Visit>
    void ForEachEdge(Visit visit) const {
        for (const Column& c : columns_) {
            for (const Row& r : c.rows)
                visit(c.left, r.low, r.high);
        }
    }

  private:
    struct Row {
        int32_t low, high;
    };
    struct Column {
        int32_t left;
        std::vector<Row> rows;
    };

    int32_t End(size_t c) const { return c + 1 < columns_.size() ? columns_[c + 1].left : width_; }
    size_t ColumnOf(int32_t x) const {
        size_t c = 0;
        while (c + 1 < columns_.size() && columns_[c + 1].left <= x)
            ++c;
        return c;
    }
    bool Split(size_t c, int32_t x) {
        if (columns_.size() >= 128)
            return false;
        columns_.insert(columns_.begin() + std::ptrdiff_t(c) + 1, Column{x, columns_[c].rows});
        return true;
    }
    // Merges [low, high] into the rows, joining rows it overlaps or touches.
    static bool Insert(std::vector<Row>& rows, int32_t low, int32_t high) {
        size_t i = 0;
        while (i < rows.size() && rows[i].high + 1 < low)
            ++i;
        if (i < rows.size() && rows[i].low - 1 <= high) {
            rows[i].low = std::min(rows[i].low, low);
            rows[i].high = std::max(rows[i].high, high);
            while (i + 1 < rows.size() && rows[i + 1].low - 1 <= rows[i].high) {
                rows[i].high = std::max(rows[i].high, rows[i + 1].high);
                rows.erase(rows.begin() + std::ptrdiff_t(i) + 1);
            }
            return true;
        }
        if (rows.size() >= 10)
            return false;
        rows.insert(rows.begin() + std::ptrdiff_t(i), Row{low, high});
        return true;
    }
    const Row* FirstReaching(size_t c, int32_t y) const {
        for (const Row& r : columns_[c].rows) {
            if (r.high >= y)
                return &r;
        }
        return nullptr;
    }

    int32_t width_;
    std::vector<Column> columns_;
};

// Random rectangles, from wide to one pixel, fill the area past both limits;
// after each one, the area answers as the model does at random points and at
// every column bound and interval end and their neighbours.
TEST_F(ObstacleViewTest, TheExploredAreaAnswersAsAPlainModelPastItsLimits) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    const int32_t width = 24 * 32, height = 16 * 32;
    uint32_t seed = 12345;
    const auto next = [&seed](int32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return int32_t((seed >> 8) % uint32_t(below));
    };
    size_t mostColumns = 0, mostFull = 0;
    for (int32_t area = 0; area < 12; ++area) {
        ResetExploredArea();
        ExploredModel model(width);
        const int32_t widest = area % 3 == 0 ? 300 : area % 3 == 1 ? 40 : 6;
        for (int32_t r = 0; r < 400; ++r) {
            const int32_t left = next(width), top = next(height);
            // Now and then an empty rectangle, whose left edge still splits.
            const int32_t right =
                std::min(width - 1, left + next(widest + 1) - (r % 17 == 0 ? widest + 1 : 0));
            const int32_t bottom = std::min(height - 1, top + next(widest + 1));
            MarkExploredRect({int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)});
            model.Mark(left, top, right, bottom);
            const auto probe = [&](int32_t x, int32_t y) {
                const uint8_t directions = uint8_t(next(256));
                ASSERT_EQ(MaskExploredDirections(x, y, directions), model.Mask(x, y, directions))
                    << "area " << area << " rectangle " << r << " at (" << x << ", " << y << ")";
            };
            for (int32_t k = 0; k < 8; ++k)
                probe(next(width), next(height));
            model.ForEachEdge([&](int32_t x, int32_t low, int32_t high) {
                for (const int32_t px : {x - 1, x, x + 1}) {
                    for (const int32_t py : {low - 1, low, low + 1, high - 1, high, high + 1})
                        probe(std::clamp(px, 0, width - 1), py);
                }
            });
            if (HasFailure())
                return;
        }
        mostColumns = std::max(mostColumns, model.Columns());
        mostFull = std::max(mostFull, model.FullColumns());
    }
    EXPECT_EQ(mostColumns, 128u) << "some area reached the column limit";
    EXPECT_GT(mostFull, 0u) << "some column reached the interval limit";
}

TEST_F(PointSearch, AWalkerWithThePlannerRoundsTheWallAndArrives) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    CUnit* u = Spawn(kWalker, 3 * 32 + 16, 3 * 32 + 16);
    const int32_t gx = 20 * 32 + 16, gy = 3 * 32 + 16;
    Order(u, gx, gy);
    int32_t lowest = 0;
    uint32_t frames = 0;
    for (; frames < 2000 && u->movementState != 10; ++frames) {
        Frame();
        lowest = std::max<int32_t>(lowest, u->y);
        ASSERT_TRUE(CanUnitTypeStandAt(u->x, kWalker, u->y)) << "frame " << frames;
    }
    ASSERT_LT(frames, 2000u);
    EXPECT_GT(lowest, 11 * 32);
    EXPECT_EQ(u->x, gx);
    EXPECT_EQ(u->y, gy);
}

// Walkers crossing the maze both ways.
class MazeCrowd : public PointSearch {
  protected:
    void Start() {
        ASSERT_TRUE(BuildTiles(MazePicture(32, 18)));
        for (uint32_t i = 0; i < 8; ++i) {
            const int32_t y = int32_t(2 + i) * 48;
            CUnit* u = Spawn(kWalker, i % 2 ? 2 * 32 : 29 * 32, y);
            Order(u, i % 2 ? 29 * 32 : 2 * 32, 16 * 32 - y);
        }
    }
    std::vector<uint32_t> Run(uint32_t frames) {
        std::vector<uint32_t> hashes;
        for (uint32_t f = 0; f < frames; ++f)
            hashes.push_back(Frame());
        return hashes;
    }
};

TEST_F(MazeCrowd, TwoRunsGiveTheSamePositionsEveryFrame) {
    Start();
    const std::vector<uint32_t> first = Run(500);
    ResetUnits();
    Start();
    const std::vector<uint32_t> second = Run(500);
    ASSERT_EQ(first, second);
}

TEST_F(MazeCrowd, EveryWalkerArrives) {
    Start();
    ASSERT_LT(RunUntilResting(8000), 8000u);
    ExpectEveryUnitAtItsMoveTarget();
}

} // namespace
} // namespace movementworld
