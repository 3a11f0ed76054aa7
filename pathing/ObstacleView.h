// The obstacle view of the point path search: around the point being
// expanded, copies of the nearby contour edges and of the facing box sides of
// the units in the way, in four local lists laid out like the map's contour
// header so that the contour queries run on them unchanged; the free box
// around the point; and the candidate points (where the mover's box meets a
// wall, and the corners the quadrant walkers find) with the directions worth
// searching from each.
#pragma once
#include "objects/CUnit.h"
#include "pathing/Contours.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct CUnit;

// Direction bits of a point search node and of candidates (y grows downward).
enum : uint8_t {
    kDirUpRight = 0x01,
    kDirDownRight = 0x02,
    kDirDownLeft = 0x04,
    kDirUpLeft = 0x08,
    kDirUp = 0x10,
    kDirRight = 0x20,
    kDirDown = 0x40,
    kDirLeft = 0x80,
    kDirAll = 0xFF,
};

constexpr uint32_t kViewCandidates = 32;
constexpr uint32_t kViewExploredRects = 40;
constexpr int32_t kViewReach = 64;
// A local list holds the merged wall edges of one side within the window
// (a 129-pixel window on the 8-pixel mini-tile grid gives well under 128)
// plus one box side of every unit that can be in the way, so no edge is ever
// dropped for want of room.
constexpr uint32_t kViewWallEdges = 128;
constexpr uint32_t kViewEdgeCapacity = kViewWallEdges + kUnitPoolSize;

struct TVIEWCANDIDATE {
    int16_t x = 0;
    int16_t y = 0;
    uint8_t directions = 0;
    uint8_t goal = 0;
};

struct TOBSTACLEVIEW {
    // The queries' header: during an expansion its lists are the local ones
    // and its adjustments describe the mover's box.
    TCONTOURS header;
    int16_t pointX = 0, pointY = 0;
    const CUnit* mover = nullptr;
    int16_t aimX = 0, aimY = 0;
    const CUnit* targetUnit = nullptr;
    // Where the mover's centre touches the target's box: left, top, right, bottom.
    std::array<int16_t, 4> contactBox{-32000, -32000, -32000, -32000};
    // Nearest edges above, right, below and left that closed the free box.
    std::array<const TCONTOUR*, 4> nearestEdges{};
    // The window, after the free box search the free box itself.
    int16_t windowLeft = 0, windowTop = 0, windowRight = 0, windowBottom = 0;
    int16_t candidateCount = 0;
    uint8_t goalFound = 0;
    uint8_t directions = 0;
    std::array<TVIEWCANDIDATE, kViewCandidates> candidates{};
    // A bit per CandidateFilterBit of every plain candidate listed since the
    // list was emptied: a clear bit proves a point is not listed yet.
    uint64_t candidateFilter = 0;
    std::array<TCONTOUR*, 4> savedLists{};
    std::array<int16_t, 4> savedLengths{};
    int16_t exploredCount = 0;
    std::array<TRECT16, kViewExploredRects> exploredRects{};
    std::array<int16_t, 4> localLengths{};
    std::array<std::array<TCONTOUR, kViewEdgeCapacity>, 4> localLists{};
};

// The one view, shared by every point search.
extern TOBSTACLEVIEW ObstacleView;

// Box adjustments (up, -right, -down, left) and the widened ones, one pixel
// further out, of a box with the given reaches from its centre.
void SetProbeBox(TCONTOURS& record, int32_t right, int32_t down, int32_t left, int32_t up);
// The same with a unit type's extents; with bit 15 of the argument set, a
// square whose reach is the low 15 bits.
void SetProbeUnitType(TCONTOURS& record, uint32_t type);

// Takes the map's list pointers, lengths and signs (once per search).
void InitObstacleView(TOBSTACLEVIEW& view, const TCONTOURS& contourHeader);
// The candidates of one expansion from (x, y) with the wanted directions:
// the free box, the walkers of the wanted quadrants, and the explored
// rectangles handed to `markExplored` (null: not recorded).
using ExploredRectSink = void (*)(const TRECT16& rect);
void TraceContourDetour(TOBSTACLEVIEW& view, int32_t x, int32_t y, uint8_t directions,
                        ExploredRectSink markExplored);
// Builds the local lists, the free box and the side candidates around (x, y).
void BuildObstacleBox(int32_t x, TOBSTACLEVIEW& view, int32_t y, uint8_t directions);
void CollectContourEdges(TOBSTACLEVIEW& view);
void CollectUnitEdges(TOBSTACLEVIEW& view);
// Inserts an edge into the local list of its side from `cursor`, merging it
// with a collinear entry it overlaps or touches; cursor moves to the entry.
void InsertEdgeMerged(const TCONTOUR& edge, TOBSTACLEVIEW& view, int32_t& cursor);

// For the walkers.
// Whether (x, y) lies on the border of a box (left, top, right, bottom).
inline bool PointOnBoxBorder(const std::array<int16_t, 4>& box, int32_t x, int32_t y) {
    const bool onSide = (x == box[0] || x == box[2]) && y >= box[1] && y <= box[3];
    const bool onTopOrBottom = (y == box[1] || y == box[3]) && x >= box[0] && x <= box[2];
    return onSide || onTopOrBottom;
}
// One of 64 bits chosen by a point, for the filter of listed candidates.
inline uint64_t CandidateFilterBit(int32_t x, int32_t y) {
    const uint32_t mixed = uint32_t(x) * 0x9E3779B1u + uint32_t(y) * 0x85EBCA77u;
    return uint64_t(1) << (mixed >> 26);
}
// Inline, as the walkers propose a point for every corner they turn.
inline void AddCandidatePoint(TOBSTACLEVIEW& view, int32_t x, int32_t y, uint8_t directions) {
    if (x == view.pointX && y == view.pointY)
        return;
    const bool goal =
        (view.targetUnit && PointOnBoxBorder(view.contactBox, x, y)) || (x == view.aimX && y == view.aimY);
    if (uint32_t(view.candidateCount) >= kViewCandidates)
        return; // dropped; a dropped goal leaves the search to its fallback
    if (goal) {
        view.candidates[uint32_t(view.candidateCount++)] = {int16_t(x), int16_t(y), kDirAll, 1};
        view.goalFound = 1;
        return;
    }
    // Most points are new: their filter bit, clear, says so with a single
    // test, where the look for an earlier entry would mispredict its exit.
    const uint64_t filterBit = CandidateFilterBit(x, y);
    if ((view.candidateFilter & filterBit) == 0) {
        view.candidateFilter |= filterBit;
        view.candidates[uint32_t(view.candidateCount++)] = {int16_t(x), int16_t(y), directions, 0};
        return;
    }
    // The point goes into the first free entry before the look for an
    // earlier one at the same point, which then needs no bound: it stops
    // there at the latest. The first word of an entry is its x and y.
    static_assert(offsetof(TVIEWCANDIDATE, x) == 0 && offsetof(TVIEWCANDIDATE, y) == 2);
    TVIEWCANDIDATE* const added = &view.candidates[uint32_t(view.candidateCount)];
    *added = {int16_t(x), int16_t(y), directions, 0};
    uint32_t point;
    std::memcpy(&point, added, sizeof point);
    TVIEWCANDIDATE* same = view.candidates.data();
    for (;; ++same) {
        uint32_t other;
        std::memcpy(&other, same, sizeof other);
        if (other == point && !same->goal)
            break;
    }
    if (same != added) {
        same->directions &= directions;
        return;
    }
    ++view.candidateCount;
}
// These two run for every strip a walker sweeps, so they are inline.
inline uint32_t AddGoalIfInBox(TOBSTACLEVIEW& view, const TRECT16& box) {
    // One test of the four bounds, bitwise: each answer alone is data, while
    // the aim seldom lies in a strip. An empty box holds no aim.
    const bool inBox = (view.aimX >= box.left) & (view.aimX <= box.right) & (view.aimY >= box.top) &
                       (view.aimY <= box.bottom);
    if (!inBox)
        return 0;
    if (uint32_t(view.candidateCount) >= kViewCandidates)
        return 0; // no room: the goal is dropped and the search falls back
    view.candidates[uint32_t(view.candidateCount++)] = {view.aimX, view.aimY, kDirAll, 1};
    view.goalFound = 1;
    return 0;
}
inline void AddExploredRect(TOBSTACLEVIEW& view, const TRECT16& rect) {
    if (uint32_t(view.exploredCount) >= kViewExploredRects)
        return;
    view.exploredRects[uint32_t(view.exploredCount++)] = rect;
}
