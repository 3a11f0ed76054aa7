// Small questions many order handlers ask of single units: the first or the
// nearest unit of the unit finder that passes a test, the sight a unit gives
// and its application to the fog, whether an order's target can be seen,
// the right-click kind, image-type tests and removals, the command-card
// button set and two view operations.
#pragma once
#include "objects/CUnit.h"

#include <array>
#include <cstdint>

// A rectangle in pixels.
struct UnitRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};

// Accepts a candidate with a nonzero answer; arg is passed through.
using UnitPredicate = uint32_t (*)(CUnit* candidate, void* arg);

// The unit finder, its sprite and image operations and the view, as the
// queries reach them. Their owners install these; unset queries find nothing
// and unset operations do nothing.
struct UnitQueryHooks {
    // Open a finder list (null-terminated) on the finder's stack; null when
    // none could be opened. finderPop closes the newest list.
    CUnit** (*findUnitsInRect)(const UnitRect& rect) = nullptr;
    CUnit** (*findUnitsInRectByEdges)(const UnitRect& rect) = nullptr;
    void (*finderPop)() = nullptr;
    // The list of findUnitsInRect keeping the units of the owners whose bits
    // are set, in order.
    CUnit** (*findUnitsInRectOfOwners)(const UnitRect& rect, uint16_t owners) = nullptr;
    // The finder's edge arrays (axis 0: x, 1: y): the shared entry count, the
    // unit an entry names, and the first entry at least (first = 1) or above
    // (first = 0) a value.
    uint32_t (*finderEntryCount)() = nullptr;
    CUnit* (*finderEntryUnit)(uint32_t axis, uint32_t index) = nullptr;
    uint32_t (*finderLowerBound)(uint32_t first, uint32_t axis, int32_t value) = nullptr;
    // Whether the unit carries the special item (also inside its cargo).
    bool (*carriesItem)(const CUnit* unit) = nullptr;
    // The players the sprite is drawn for (a bit per player).
    uint8_t (*spriteVisibility)(const CSprite* sprite) = nullptr;
    bool (*spriteHasImageType)(const CSprite* sprite, uint16_t imageType) = nullptr;
    // Frees the sprite's first image with a type in first..last; false when none.
    bool (*freeImageInRange)(CSprite* sprite, uint16_t first, uint16_t last) = nullptr;
    void (*setViewPosition)(int32_t x, int32_t y) = nullptr;
};
// Installs a whole table and returns the one it replaced.
UnitQueryHooks SetUnitQueryHooks(const UnitQueryHooks& hooks);
const UnitQueryHooks& UnitQueryHooksInUse();

// Searches: each runs one finder query and closes it before it returns.
// The first unit of the rectangle's list the predicate accepts (the first of
// all without a predicate); null when none.
CUnit* FindUnitInRect(const UnitRect& rect, UnitPredicate predicate, void* arg);
// FindUnitInRect over the units of the owners whose bits are set (a bit per
// player; an owner past the sixteen bits is always searched).
CUnit* FindUnitOfOwnersInRect(const UnitRect& rect, uint16_t owners, UnitPredicate predicate, void* arg);
// The same over the units whose box overlaps the rectangle.
CUnit* FindUnitInBox(const UnitRect& rect, UnitPredicate predicate, void* arg);
// Every unit a search over the rectangle visits (FindUnitInRect or
// FindUnitInBox), collected first so that the action, which may kill or
// change units, never runs inside the finder query.
using UnitSearch = CUnit* (*)(const UnitRect& rect, UnitPredicate predicate, void* arg);
template <typename Visit>
void ForEachUnitFound(UnitSearch search, const UnitRect& rect, Visit visit) {
    std::array<CUnit*, kUnitPoolSize> found{};
    uint32_t count = 0;
    struct Collect {
        std::array<CUnit*, kUnitPoolSize>* found;
        uint32_t* count;
    } collect{&found, &count};
    search(
        rect,
        [](CUnit* unit, void* arg) -> uint32_t {
            auto* c = static_cast<Collect*>(arg);
            if (*c->count < c->found->size())
                (*c->found)[(*c->count)++] = unit;
            return 0;
        },
        &collect);
    for (uint32_t i = 0; i < count; ++i)
        visit(found[i]);
}
CUnit* FindUnitAround(int32_t radius, int32_t x, int32_t y, UnitPredicate predicate, void* arg);
// The accepted unit nearest to (x, y) inside the square; the first met on
// equal distances; null when none.
CUnit* FindNearestUnitAround(int32_t radius, int32_t x, int32_t y, UnitPredicate predicate, void* arg);
// The accepted unit nearest to the unit inside the rectangle, never the unit itself.
CUnit* FindNearestUnit(CUnit* unit, const UnitRect& rect, UnitPredicate predicate, void* arg);
CUnit* FindNearestUnitInSquare(int32_t radius, CUnit* unit, UnitPredicate predicate, void* arg);
// The sweep over the finder's edge arrays from four cursors, shrinking the
// rectangle as nearer units are found.
CUnit* NearestUnitSearch(UnitRect rect, const CUnit* self, int32_t cx, int32_t cy, int32_t backX,
                         int32_t backY, int32_t fwdX, int32_t fwdY, UnitPredicate predicate, void* arg);

// Sight and visibility.
// The unit's sight range in tiles (0..11).
uint8_t UnitSightRange(const CUnit* unit, bool ignoreMarkers);
// The players the unit's sight reveals the map for (bits 0..7).
uint32_t UnitSightMask(const CUnit* unit);
// Reveals the unit's sight for its owner and those sharing its vision.
void ApplyUnitSight(const CUnit* unit);
// With a target unit: whether the unit's owner sees it (a cloaked target
// only when detected); without: whether the owner sees the unit's order
// target tile (a tile outside the map is not seen).
bool IsTargetVisibleToOwner(const CUnit* target, const CUnit* unit);
bool OrderTargetVisibleToOwner(const CUnit* unit);

// Other queries.
uint8_t RightClickKind(const CUnit* unit);
bool UnitHasImageType(uint16_t imageType, const CUnit* unit);
// Frees at most one image with a type in first..last: the unit's, else its subunit's.
void RemoveImageTypeRange(CUnit* unit, uint16_t first, uint16_t last);
// A disabled unit keeps its button set, unless it is a building or the set is none.
void SetUnitButtonSet(CUnit* unit, uint16_t buttonSet);
bool IsUnitOffScreen(const CUnit* unit);
void CenterViewOnUnit(const CUnit* unit);
