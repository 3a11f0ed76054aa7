// The fine level of ground path finding: how far to plan this time along a
// region route, what the leg's goal really is (a point, or the box of a
// target unit to touch), and a best-first search over the candidate points
// the obstacle view proposes round each expanded point. A leg is at most 50
// waypoints; a goal that cannot be reached ends the leg where the search got
// nearest.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

struct TPATHREQUEST;
struct TRECT16;

constexpr uint32_t kPointSearchNodes = 250;
constexpr uint32_t kPointHeapCapacity = 150;
// Region id meaning "no target region".
constexpr uint16_t kNoTargetRegion = 8190;

struct TPOINTNODE {
    int16_t x = 0, y = 0;
    uint16_t region = 0;
    uint8_t marked = 0;
    uint8_t inTarget = 0;
    uint8_t goal = 0;
    uint8_t closed = 0;
    uint8_t directions = 0;
    // The explored area's change count when `directions` was last masked by it.
    uint32_t maskedAt = 0;
    TPOINTNODE* parent = nullptr;
    int32_t estimate = 0;
    int32_t cost = 0;
    int32_t key = 0;
};

// The search's measure between two points: the game's distance
// approximation of the offsets in 1/256 pixels. With whole-pixel offsets the
// approximation's shifts lose nothing, so it reduces to this exact form.
// Points are map positions, so their offsets are far from overflowing.
// The larger offset and the form are chosen by masks: both depend on the
// points, and a branch on them would often be mispredicted.
inline int32_t FinePointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t dx = std::abs(x1 - x2), dy = std::abs(y1 - y2);
    // Written as a swap by a mask: the compiler makes a branch of a maximum.
    const int32_t swap = (dx ^ dy) & -int32_t(dx < dy);
    const int32_t max = dx ^ swap, min = dy ^ swap;
    // The near-axis form, corrected to the other one off the axes.
    const int32_t offAxis = -int32_t(4 * min > max);
    return 256 * max + ((99 * min - 20 * max) & offAxis);
}

// The two entry points of the unit path code.
bool PlanPathAcrossRegions(TPATHREQUEST& request);
bool PlanNextPathLeg(TPATHREQUEST& request);
// Plans the leg after the request's regionIndex; true with a waypoint.
bool GetClosestReachable(TPATHREQUEST& request);
// The search itself toward `aim`, preferring the region `targetRegion`
// (kNoTargetRegion for none).
bool SearchPointPath(TPATHREQUEST& request, int32_t aimX, int32_t aimY, uint16_t targetRegion);
// points[0] is the end, points[count - 1] the origin.
struct TPOINT16;
void StoreWaypoints(uint32_t count, TPATHREQUEST& request, const TPOINT16* points);
// Moves adjustedGoal onto the nearest tile of the region (or its centre) and
// sets goalFinal.
void FindRegionTileNear(TPATHREQUEST& request, uint16_t region);
// Moves the point along 8-pixel rings to where the request's box lies inside
// the map and covers no whole unwalkable tile; false (point unchanged) when
// no place within 32 pixels does.
bool NudgeOffUnwalkable(const TPATHREQUEST& request, int32_t& x, int32_t& y);

// Where the current search has already traced the surroundings.
void ResetExploredArea();
void MarkExploredRect(const TRECT16& rect);
uint8_t MaskExploredDirections(int32_t x, int32_t y, uint8_t directions);

// The search's node statistics of the last search (for benchmarks).
uint32_t PointNodesCreated();

// Installs the point planner behind the unit path code (match start).
void InstallPointPathPlanner();
