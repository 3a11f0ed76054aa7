// The free box of the obstacle view: its nearest walls are those a contour
// scan from the point toward each side of the window finds in the local
// lists, also when unit sides lie right at the ends of the sides' ranges.
#include "MovementWorld.h"

#include "pathing/Contours.h"
#include "pathing/ObstacleView.h"
#include "pathing/UnitCollision.h"
#include "state/Terrain.h"

#include <algorithm>
#include <array>

namespace movementworld {
namespace {

class ObstacleFreeBox : public MovementTest {};

// The walker's reaches: left 8, up 7, right 7, down 6. Each offset puts a
// walker's box side at the end of a side's range nearest the point (just
// clear of the mover's box), or one pixel further in or out.
struct Neighbour {
    int32_t dx, dy;
};
constexpr Neighbour kNeighbours[] = {
    {0, 13},  {0, 12},    {0, 14},  // below: its top at the mover's bottom plus one
    {15, 0},  {14, 0},    {16, 0},  // right: its left at the mover's right plus one
    {-16, 0}, {-15, 0},   {-17, 0}, // left: its right at the mover's left minus one
    {0, -14}, {0, -13},   {0, -15}, // above: its bottom at the mover's top minus one
    {40, 30}, {-50, -20}, {9, 60},  // further off, across the corners
};

TEST_F(ObstacleFreeBox, NearestWallsAreThoseOfAScanFromThePoint) {
    ASSERT_TRUE(BuildTiles(MazePicture(32, 18)));
    uint32_t closedByUnits = 0, trials = 0;
    for (int32_t y = 40; y < 560; y += 37) {
        for (int32_t x = 40; x < 1000; x += 53) {
            if (!CanUnitTypeStandAt(x, kWalker, y))
                continue;
            ResetUnits();
            CUnit* mover = Spawn(kWalker, x, y);
            for (const Neighbour& n : kNeighbours) {
                if ((x * 7 + y * 3 + n.dx) % 3 != 0)
                    Spawn(kWalker, x + n.dx, y + n.dy);
            }
            TOBSTACLEVIEW& view = ObstacleView;
            InitObstacleView(view, *PathingData->contours);
            SetProbeUnitType(view.header, kWalker);
            view.mover = mover;
            view.aimX = view.aimY = -1;
            view.targetUnit = nullptr;
            view.localLengths = {};
            BuildObstacleBox(x, view, y, kDirAll);
            // The header now holds the local lists; the window before the
            // free box closed it is the full reach round the point.
            const int32_t top = std::max(y - kViewReach, 0), left = std::max(x - kViewReach, 0);
            const int32_t right = std::min<int32_t>(x + kViewReach, int32_t(MapPixelWidth) - 1);
            const int32_t bottom = std::min<int32_t>(y + kViewReach, int32_t(MapPixelHeight) - 1);
            const TCONTOURS& h = view.header;
            EXPECT_EQ(view.nearestEdges[0], FirstContourUp(y, h, x, x, top - 1)) << x << "," << y;
            EXPECT_EQ(view.nearestEdges[1], FirstContourRight(x, h, y, y, right + 1)) << x << "," << y;
            EXPECT_EQ(view.nearestEdges[2], FirstContourDown(y, h, x, x, bottom + 1)) << x << "," << y;
            EXPECT_EQ(view.nearestEdges[3], FirstContourLeft(x, h, y, y, left - 1)) << x << "," << y;
            // The sides of the neighbours just clear of the mover.
            const std::array<int32_t, 4> touching = {y - 8, x + 7, y + 6, x - 9};
            for (uint32_t side = 0; side < 4; ++side) {
                const TCONTOUR* e = view.nearestEdges[side];
                closedByUnits += e && e->position == touching[side] ? 1 : 0;
            }
            ++trials;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(trials, 100u);
    EXPECT_GT(closedByUnits, 100u) << "many free boxes end at a unit's side";
}

} // namespace
} // namespace movementworld
