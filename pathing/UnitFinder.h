// The unit finder: every unit on the map that is not a subunit keeps its
// bounding box in two sorted arrays of box edges (x and y), and rectangle and
// point queries binary-search them instead of walking the pool. Queries write
// into one shared result list with a four-level stack for nested queries.
// Also here: box distances for weapon and order ranges, and the tiles that
// buildings occupy.
#pragma once
#include "objects/CUnit.h"

#include <array>
#include <cstdint>

struct TRECT16;

// Sizes, all following from the pool's: two edges per unit in each array, one
// result slot per unit plus the terminators of the open lists, one mark per
// 1-based unit index.
constexpr uint32_t kFinderEntryCount = 2 * kUnitPoolSize;
constexpr uint32_t kFinderResultSlots = kUnitPoolSize + 2;
constexpr uint32_t kFinderMarkCount = kUnitPoolSize + 1;
constexpr uint32_t kFinderStackDepth = 4;

// Which of CUnit::finderIndices holds which edge.
enum : uint32_t { kFinderLeft = 0, kFinderRight = 1, kFinderTop = 2, kFinderBottom = 3 };

struct TFINDERENTRY {
    uint32_t unit = 0; // 1-based pool index
    int32_t coordinate = 0;
};
using FinderArray = std::array<TFINDERENTRY, kFinderEntryCount>;

extern FinderArray UnitFinderX;
extern FinderArray UnitFinderY;
// Entries in use in each array (both always hold the same number).
extern uint32_t FinderEntryCount;
extern std::array<CUnit*, kFinderResultSlots> FinderResults;
extern std::array<uint32_t, kFinderMarkCount> FinderMarks;
extern uint32_t FinderStamp;
// The largest width and height (extents summed plus one) over all unit types.
extern uint16_t FinderLargestWidth;
extern uint16_t FinderLargestHeight;

// Maintenance.
// Empties both arrays (every entry -1), clears marks, results and the stack,
// and measures the largest unit type.
void InitUnitFinder();
// Indexes a unit at its sprite position; nothing for a subunit or a unit
// already indexed.
void FinderInsertUnit(CUnit* unit);
// Takes the unit's four entries out; nothing when it is not indexed.
void FinderRemoveUnit(CUnit* unit);
// Shifts the unit's box by (dx, dy), keeping both arrays sorted.
void FinderMoveUnit(int32_t dx, CUnit* unit, int32_t dy);
// Finder, occupied tiles (grounded buildings), collision marks and, for an
// airborne unit, the repulse grid.
void AddUnitToSpatialIndexes(CUnit* unit);
void RemoveUnitFromSpatialIndexes(CUnit* unit);
// Sets or clears the occupied bit on the tiles of the type's placement box
// centred at (x, y); tiles outside the map are left alone.
void SetOccupiedTiles(const CUnit* unit, int32_t x, int32_t y);
void ClearOccupiedTiles(const CUnit* unit, int32_t x, int32_t y);
// With first = 1 the index of the first entry whose coordinate is at least
// value, with first = 0 the first one above value.
uint32_t FinderLowerBound(uint32_t first, const FinderArray& array, int32_t value);
// 1 when the two indexed boxes overlap, edges included, else 0.
uint32_t FinderBoxesOverlap(const CUnit* a, const CUnit* b);
// The unit's finder box from its entries (left, top, right, bottom).
struct FinderBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
FinderBox FinderBoxOf(const CUnit* unit);
// Each indexed unit's box by its 1-based index, kept beside the entries so
// that a walk over an array tests boxes without reading the unit records.
extern std::array<FinderBox, kFinderMarkCount> FinderBoxes;
// The box of the unit an entry belongs to.
inline const FinderBox& FinderBoxOfEntry(const TFINDERENTRY& entry) {
    return FinderBoxes[entry.unit];
}
// The largest right - left and bottom - top of any box indexed since the
// finder was last emptied (boxes only move once indexed): a box that meets a
// strip has its low edge at most this far before the strip.
int32_t FinderWidestSpan();
int32_t FinderTallestSpan();

// Queries. Each opens a list on the result stack and returns its first slot;
// the list ends with null. The caller closes it with FinderPop once it no
// longer reads it, lists being closed in reverse order. A query returns null,
// opening nothing, when four lists are open already or when its results
// would not fit the slots left.
CUnit** FindUnitsInRect(const TRECT16& rect);
// FindUnitsInRect keeping in order the units the predicate accepts (all
// without a predicate).
using FinderPredicate = uint32_t (*)(CUnit* unit, void* arg);
CUnit** FindUnitsInRectFiltered(const TRECT16& rect, FinderPredicate predicate, void* arg);
// Units whose box contains the point (right and bottom edges excluded).
CUnit** FindUnitsAtPoint(int32_t x, int32_t y);
// Units whose box overlaps the rectangle, also when the box is larger.
CUnit** FindUnitsInRectByEdges(const TRECT16& rect);
// FindUnitsInRect keeping, in order, the units of the owners whose bits are
// set (a bit per player; an owner past the sixteen bits is always kept).
CUnit** FindUnitsInRectOfOwners(const TRECT16& rect, uint16_t owners);
// Every owner (a bit per player) that may have a unit in the list
// FindUnitsInRect gives for the rectangle, and maybe more; without a list.
uint16_t FinderOwnersInRect(const TRECT16& rect);
// Units whose sprite position lies in the pathing region.
CUnit** FindUnitsInRegion(uint16_t region);
// Units with an edge just outside the unit's box (a unit may come twice).
CUnit** FindUnitsNearUnit(const CUnit* unit, int32_t marginX, int32_t marginY);
// Units in the strip the unit sweeps moving by (dx, dy).
CUnit** FindUnitsInMovePath(int32_t dx, const CUnit* unit, int32_t dy);
// The first unit FindUnitsInMovePath would list that `accept` takes (given
// the moving unit and the other), or null; without a list, stopping there.
using MovePathTest = bool (*)(const CUnit* mover, const CUnit* other);
CUnit* FindFirstUnitInMovePath(int32_t dx, const CUnit* unit, int32_t dy, MovePathTest accept);
// Units touching or overlapping the box a unit of the given unit's type would
// have at (x, y); the unit itself is not excluded.
CUnit** FindUnitsTouchingTypeBox(const CUnit* unit, int32_t x, int32_t y);
// Units whose sprite's clickable box contains the point (y first).
CUnit** FindUnitSpritesAtPoint(int32_t y, int32_t x);
// Closes the newest open list.
void FinderPop();
// Lists open now (0 to 4).
uint32_t FinderDepth();

// An open list closed when the scope ends; empty when the query failed.
class FinderList {
  public:
    explicit FinderList(CUnit** list) : list_(list) {}
    ~FinderList() {
        if (list_)
            FinderPop();
    }
    FinderList(const FinderList&) = delete;
    FinderList& operator=(const FinderList&) = delete;
    bool Opened() const { return list_ != nullptr; }
    CUnit** begin() const { return list_; }
    CUnit** end() const;

  private:
    CUnit** list_;
};

// The first unit the finder lists within 96 pixels of the point that is of
// exactly `unitType` and whose placement box, centred on its sprite, holds
// the point; null when there is none.
CUnit* FindUnitOfTypeAt(int32_t x, int32_t y, uint16_t unitType);

// Puts the finder, the occupied tiles, the collision marks and the repulse
// behind unit creation and removal (UnitSpatialHooks) and their match
// set-up steps into the unit pool's hooks. Match set-up, beside
// InstallUnitCreation.
void InstallUnitSpatialIndexes();

// Distances in pixels between boxes (a subunit measures with its parent's
// position and type).
int32_t UnitBoxDistance(const CUnit* a, const CUnit* b);
// The first unit's box of UnitBoxDistance, measured once for a search that
// measures many others from it, and the distance of another unit from it.
struct UnitDistanceBox {
    int32_t left, top, right, bottom;
};
UnitDistanceBox MeasureDistanceBox(const CUnit* unit);
int32_t BoxDistanceToUnit(const UnitDistanceBox& box, const CUnit* other);
int32_t UnitBoxDistanceToPoint(const CUnit* unit, int32_t x, int32_t y);
// 1 when UnitBoxDistance(a, b) <= range, else 0.
uint32_t UnitWithinRange(const CUnit* a, int32_t range, const CUnit* b);
