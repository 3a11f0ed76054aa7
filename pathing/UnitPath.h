// Unit paths: the fixed pool of 1024 path records, the request record through
// which every path search takes its inputs and leaves its results, and the
// step from a unit's move target to the next waypoint it heads for (keep the
// waypoint, step along the leg, plan the next leg, or plan a new route).
// Also the two travel queries that orders and the computer player ask.
#pragma once
#include "pathing/PathSave.h"

#include <array>
#include <cstdint>

struct CUnit;

constexpr uint32_t kPathRecordBytes = 128;
constexpr uint32_t kPathHeaderBytes = 32;
constexpr uint32_t kPathDataBytes = kPathRecordBytes - kPathHeaderBytes;
constexpr uint32_t kRequestListLength = 50;

// Bit of TPATH::moveFlags: the move target changed after the path was made.
constexpr uint8_t kPathRebuild = 0x01;

struct TPATH {
    int16_t originX = 0, originY = 0;
    int16_t waypointX = 0, waypointY = 0;
    int16_t destinationX = 0, destinationY = 0;
    uint32_t createdFrame = 0;
    uint32_t blockerId = 0;
    int32_t savedSpeed = 0;
    uint8_t moveFlags = 0;
    uint8_t recheckDelay = 0;
    uint8_t savedDirection = 0;
    uint8_t routeLength = 0;
    uint8_t regionCount = 0;
    uint8_t regionIndex = 0;
    uint8_t waypointCount = 0;
    uint8_t waypointIndex = 0;
    // waypointCount waypoints (x, y as i16), then regionCount region ids (u16),
    // little-endian as in the saved game.
    std::array<uint8_t, kPathDataBytes> data{};

    struct Point {
        int16_t x;
        int16_t y;
    };
    Point Waypoint(uint32_t i) const;
    void SetWaypoint(uint32_t i, int16_t x, int16_t y);
    uint16_t Region(uint32_t i) const;
    void SetRegion(uint32_t i, uint16_t id);
};

struct TPATHREQUEST {
    CUnit* unit = nullptr;
    int16_t originX = 0, originY = 0;
    int16_t goalX = 0, goalY = 0;
    CUnit* targetUnit = nullptr;
    std::array<int16_t, 4> contactBox{-32000, -32000, -32000, -32000};
    int16_t adjustedGoalX = 0, adjustedGoalY = 0;
    uint8_t unreachable = 0;
    uint8_t searchIncomplete = 0;
    uint8_t goalReplaced = 0;
    uint8_t goalFinal = 0;
    std::array<uint16_t, kRequestListLength> regions{};
    int16_t regionIndex = -1;
    int16_t regionCount = 0;
    struct Point {
        int16_t x = 0;
        int16_t y = 0;
    };
    std::array<Point, kRequestListLength> waypoints{};
    uint16_t waypointIndex = 0;
    uint16_t waypointCount = 0;
    uint8_t routeLength = 0;
    std::array<uint8_t, 3> reserved{};
    std::array<int16_t, 4> boxExtents{};
    uint16_t originRegion = 0;
    uint16_t goalRegion = 0;
    uint16_t regionNodesUsed = 0;
    uint16_t pointNodesUsed = 0;
    uint16_t regionHeapPeak = 0;
    uint16_t pointHeapPeak = 0;
};

// The pool and its free list (null when every record is in use).
extern TPATH* PathPool;
extern TPATH* PathFreeList;

// The leg planner: plans the waypoints of a new route (regions found by the
// region search) or of the next leg along the stored regions. Each returns
// true when the request holds at least one region and one waypoint. Until the
// fine planner is installed, a leg runs straight between region centres.
struct PathLegPlanner {
    bool (*planPathAcrossRegions)(TPATHREQUEST& request) = nullptr;
    bool (*planNextPathLeg)(TPATHREQUEST& request) = nullptr;
};
void SetPathLegPlanner(const PathLegPlanner& planner);
// The straight planners (also the defaults).
bool PlanStraightPathAcrossRegions(TPATHREQUEST& request);
bool PlanStraightNextPathLeg(TPATHREQUEST& request);

// What the path code asks of the order layer: the move target operations
// (the order code's SetMoveTarget and SetInterceptMoveTarget install here).
// Unset entries use the least form given beside each.
struct PathOrderHooks {
    // Default: the flingy's move target and next waypoint become the point.
    void (*setMoveTarget)(CUnit* unit, int16_t x, int16_t y) = nullptr;
    // Default: the move target becomes the point (as setMoveTarget).
    void (*setInterceptMoveTarget)(CUnit* unit, int16_t x, int16_t y) = nullptr;
};
// Installs a whole table and returns the one it replaced.
PathOrderHooks SetPathOrderHooks(const PathOrderHooks& hooks);
// Sets the unit's move target through the installed operation.
void CallSetMoveTarget(CUnit* unit, int16_t x, int16_t y);
// The point part of setting a move target (the default operation): nothing
// when the point is the move target already; else the path is marked for
// rebuilding, the point clamped for the type, stored (with no target unit)
// when it differs, and the retarget delay restarted.
void SetUnitMoveTargetPoint(CUnit* unit, int16_t x, int16_t y);

// Match set-up: allocates (once) and zeroes the pool and links all records
// into the free list, record 1 first.
void InitPathPool();
// Releases the pool (with the loaded map); nothing when none.
void FreePathPool();
// Records handed out now.
uint32_t PathRecordsInUse();
// Cuts the counts to what a record holds and unlinks the first free record;
// null when the free list is empty.
TPATH* AllocUnitPath(uint32_t& regionCount, uint32_t& waypointCount);
// Returns the unit's record to the head of the free list and clears the
// unit's path; the record, or null when the unit had none.
TPATH* FreeUnitPath(CUnit* unit);
// A record filled with the request's lists and counters; null when the pool
// is exhausted. Origin, waypoint and destination are the caller's.
TPATH* CreatePathFromRequest(const TPATHREQUEST& request);
// The request for the path's next leg from the unit's position.
void LoadPathRequest(TPATHREQUEST& request, const TPATH& path, CUnit* unit);
// A one-waypoint path, reusing the unit's record; null only when the unit had
// none and the pool is exhausted.
TPATH* SetDirectPath(CUnit* unit, int16_t waypointX, int16_t waypointY, int16_t destX, int16_t destY);
int32_t DistanceToRequestGoal(const CUnit* unit, const TPATHREQUEST& request);
// True when the unit is to keep heading for its current waypoint.
bool IsPathWaypointCurrent(const CUnit* unit);
// True with the unit's path in place and the next waypoint written; false
// with the unit left without a path (the route failed or the pool is full).
bool BuildUnitPath(CUnit* unit, int16_t destX, int16_t destY, int16_t& nextX, int16_t& nextY);
// True when the unit has a waypoint to head for; false when no path could be
// made (the unit then has none).
bool RequestUnitPath(CUnit* unit, int16_t destX, int16_t destY);
// True when the unit has no path or its recheck delay is 0; otherwise counts
// the delay down and returns false.
bool PathDelayElapsed(CUnit* unit);
void SetPathDelay(CUnit* unit, uint8_t frames);
// Ground units: whether the point lies in the unit's connected region group.
bool UnitCanReach(const CUnit* unit, int32_t x, int32_t y);
// Travel distance in pixels; 32767 for a point out of reach, 32766 when the
// region search fails.
int32_t PathDistanceTo(const CUnit* unit, int32_t x, int32_t y);
// The region in which a region route from `from` toward `to` ends.
uint16_t ReachableRegionToward(CUnit* unit, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);

// The unit table's saved reference to a path: the record's 1-based number
// (0 = none). The first record is number 1, so it survives a save.
uint32_t PathSaveNumber(const TPATH* path);
// The record in use that a saved number names; null for 0, a number past
// the pool or a free record.
TPATH* PathFromSaveNumber(uint32_t number);
// The pool in its saved form.
void SavePathPool(PathPoolImage& image);
// Takes a saved pool after checking it: the free list's links (in range, each
// record once), and for every record in use its counts (fitting the record,
// indices inside them), its waypoints (inside the map) and its region ids
// (inside the block). Returns false with the pool unchanged when a check
// fails. The pathing block and the map size are loaded first.
bool LoadPathPool(const PathPoolImage& image);
