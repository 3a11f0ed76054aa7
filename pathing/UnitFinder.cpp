// The unit finder's sorted edge arrays, its queries over them, box distances
// and occupied tiles.
#include "pathing/UnitFinder.h"

#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/FinderCells.h"
#include "pathing/PathData.h"
#include "pathing/Repulse.h"
#include "pathing/UnitCollision.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <cstring>
#include <utility>

FinderArray UnitFinderX;
FinderArray UnitFinderY;
uint32_t FinderEntryCount = 0;
std::array<CUnit*, kFinderResultSlots> FinderResults{};
std::array<uint32_t, kFinderMarkCount> FinderMarks{};
uint32_t FinderStamp = 0;
uint16_t FinderLargestWidth = 0;
uint16_t FinderLargestHeight = 0;
// Each indexed unit's four edge coordinates: what the entries hold.
std::array<FinderBox, kFinderMarkCount> FinderBoxes{};

namespace {

constexpr TFINDERENTRY kEmptyEntry{0xFFFFFFFFu, -1};

int32_t gWidestSpan = 0;
int32_t gTallestSpan = 0;

// The nesting stack: the first free result slot, the depth and the saved
// positions of the open lists.
uint32_t gResultPosition = 0;
uint32_t gDepth = 0;
std::array<uint32_t, kFinderStackDepth> gSaved{};

CUnit* UnitOfIndex(uint32_t index) {
    KAVEL_ASSERT(index >= 1 && index <= kUnitPoolSize);
    return &UnitTable[index - 1];
}

CUnit* UnitAt(const FinderArray& array, uint32_t i) {
    return UnitOfIndex(array[i].unit);
}

// A record cleared by the pool's reset holds 0 in its indices, not -1: it
// counts as indexed only when its left entry really is its own.
bool IsIndexed(const CUnit* unit) {
    const int32_t left = unit->finderIndices[kFinderLeft];
    return left >= 0 && uint32_t(left) < FinderEntryCount &&
           UnitFinderX[uint32_t(left)].unit == UnitIndex(unit);
}

// The two index fields of a unit that point into an array.
uint32_t FirstField(const FinderArray& array) {
    return &array == &UnitFinderX ? kFinderLeft : kFinderTop;
}

// For each entry, which of its unit's two fields of the array names its
// place (0 the left or top one, 1 the right or bottom one), kept beside the
// entries so that moving an entry updates its unit's field without reading
// the unit record first.
using FinderSides = std::array<uint8_t, kFinderEntryCount>;
FinderSides gSidesX{};
FinderSides gSidesY{};

FinderSides& SidesOf(const FinderArray& array) {
    return &array == &UnitFinderX ? gSidesX : gSidesY;
}

// The field of the entry's unit that names the entry's place `place`, found
// by the side kept beside the entry.
int32_t& FieldHolding(const FinderArray& array, const FinderSides& sides, uint32_t place) {
    CUnit* unit = UnitAt(array, place);
    int32_t& field = unit->finderIndices[FirstField(array) + sides[place]];
    KAVEL_ASSERT(field == int32_t(place));
    return field;
}

// Moves the entries at places first..last - 1 by `by` places (up when
// positive, down when negative), and the field of each one's unit that names
// its place with it.
void ShiftEntries(FinderArray& array, uint32_t first, uint32_t last, int32_t by) {
    KAVEL_ASSERT(first <= last && int64_t(first) + by >= 0 && int64_t(last) + by <= int64_t(array.size()));
    const uint32_t field = FirstField(array);
    FinderSides& sides = SidesOf(array);
    for (uint32_t i = first; i < last; ++i)
        UnitOfIndex(array[i].unit)->finderIndices[field + sides[i]] = int32_t(i) + by;
    const size_t n = last - first;
    const uint32_t to = uint32_t(int32_t(first) + by);
    std::memmove(&array[to], &array[first], n * sizeof(TFINDERENTRY));
    std::memmove(&sides[to], &sides[first], n);
}

// Puts a unit's two edges {low, high} (low <= high) into an array of `count`
// entries where inserting low and then high, each at the lower bound of its
// coordinate, would put them, moving every other entry once: the entries
// between the two places by one, those above both by two. A match start
// inserts thousands of units, each of whose edges would otherwise shift half
// the array. Returns the places of low and high; the count does not change
// here.
std::pair<uint32_t, uint32_t> InsertEdges(FinderArray& array, uint32_t count, uint32_t unitIndex, int32_t low,
                                          int32_t high) {
    KAVEL_ASSERT(low <= high && count + 2 <= array.size());
    const uint32_t lowPlace = FinderLowerBound(1, array, low);
    const uint32_t highBound = FinderLowerBound(1, array, high);
    ShiftEntries(array, highBound, count, 2);
    ShiftEntries(array, lowPlace, highBound, 1);
    // Equal edges: the high one, inserted second, goes before the low one.
    const uint32_t highPlace = high > low ? highBound + 1 : lowPlace;
    const uint32_t lowFinal = high > low ? lowPlace : lowPlace + 1;
    array[lowFinal] = {unitIndex, low};
    array[highPlace] = {unitIndex, high};
    SidesOf(array)[lowFinal] = 0;
    SidesOf(array)[highPlace] = 1;
    return {lowFinal, highPlace};
}

// Takes a unit's two entries at places `a` and `b` out of an array of
// `count` entries (the count before removal), moving every other entry once
// as InsertEdges does: those between the two places down by one, those above
// both by two. The freed entries at the end are emptied.
void RemoveEdges(FinderArray& array, uint32_t count, uint32_t a, uint32_t b) {
    const uint32_t low = std::min(a, b), high = std::max(a, b);
    KAVEL_ASSERT(low < high && high < count);
    ShiftEntries(array, low + 1, high, -1);
    ShiftEntries(array, high + 1, count, -2);
    FinderSides& sides = SidesOf(array);
    for (uint32_t i = count - 2; i < count; ++i) {
        array[i] = kEmptyEntry;
        sides[i] = 0;
    }
}

// Moves the entry a unit's field names up past smaller coordinates or down
// past greater ones. The entries passed each move one place back, as
// swapping it with each in turn would leave them, but each unit field is
// written once.
void SinkUp(FinderArray& array, CUnit* unit, uint32_t field) {
    FinderSides& sides = SidesOf(array);
    const uint32_t from = uint32_t(unit->finderIndices[field]);
    const TFINDERENTRY moving = array[from];
    const uint8_t movingSide = sides[from];
    uint32_t i = from;
    for (; i + 1 < FinderEntryCount && array[i + 1].coordinate < moving.coordinate; ++i) {
        --FieldHolding(array, sides, i + 1);
        array[i] = array[i + 1];
        sides[i] = sides[i + 1];
    }
    array[i] = moving;
    sides[i] = movingSide;
    unit->finderIndices[field] = int32_t(i);
}

void SinkDown(FinderArray& array, CUnit* unit, uint32_t field) {
    FinderSides& sides = SidesOf(array);
    const uint32_t from = uint32_t(unit->finderIndices[field]);
    const TFINDERENTRY moving = array[from];
    const uint8_t movingSide = sides[from];
    uint32_t i = from;
    for (; i > 0 && array[i - 1].coordinate > moving.coordinate; --i) {
        ++FieldHolding(array, sides, i - 1);
        array[i] = array[i - 1];
        sides[i] = sides[i - 1];
    }
    array[i] = moving;
    sides[i] = movingSide;
    unit->finderIndices[field] = int32_t(i);
}

// Moves a unit's two entries of an array (fields lowField and the one after)
// to their places after both coordinates moved by d. The entry ahead in the
// direction of the move goes first, so that the other never stops at it
// with smaller (or greater) coordinates beyond: the high edge's entry for a
// move up, the low edge's for a move down, except for a box without width
// (or height), whose two entries share a coordinate in either order.
void SinkPair(FinderArray& array, CUnit* unit, uint32_t lowField, int32_t d) {
    const uint32_t highField = lowField + 1;
    const bool highAhead = unit->finderIndices[highField] > unit->finderIndices[lowField];
    if (d > 0) {
        SinkUp(array, unit, highAhead ? highField : lowField);
        SinkUp(array, unit, highAhead ? lowField : highField);
    } else if (d < 0) {
        SinkDown(array, unit, highAhead ? lowField : highField);
        SinkDown(array, unit, highAhead ? highField : lowField);
    }
}

// Writes one list from the result position on. A list that would not fit
// the slots left fails: nothing is opened.
class ListWriter {
  public:
    ListWriter() : ok_(gDepth < kFinderStackDepth), start_(gResultPosition), pos_(gResultPosition) {}
    void Add(CUnit* unit) {
        // One slot always stays for the terminator.
        if (pos_ + 1 >= kFinderResultSlots) {
            ok_ = false;
            return;
        }
        FinderResults[pos_++] = unit;
    }
    // Add when `take`, without a branch on it: the slot is written either
    // way and kept only when taken (a slot past the list is free).
    void AddIf(CUnit* unit, bool take) {
        if (pos_ + 1 >= kFinderResultSlots) {
            ok_ = ok_ && !take;
            return;
        }
        FinderResults[pos_] = unit;
        pos_ += take ? 1 : 0;
    }
    bool Ok() const { return ok_; }
    CUnit** Finish() {
        if (!ok_)
            return nullptr;
        FinderResults[pos_] = nullptr;
        gSaved[gDepth++] = start_;
        gResultPosition = pos_ + 1;
        return &FinderResults[start_];
    }

  private:
    bool ok_;
    uint32_t start_;
    uint32_t pos_;
};

// The queries around a unit list nothing for a hidden or unindexed unit.
bool IsShownAndIndexed(const CUnit* unit) {
    return !(SpriteFlags(unit->sprite) & kSpriteHidden) && IsIndexed(unit);
}

// Walks an array from entry `from` upward (step 1) or downward (step -1)
// while the entry's coordinate passes `within`, handing each entry's unit
// other than `self` that passes `hit` to `visit` (a unit may come twice)
// until `visit` answers true to stop. Returns whether it stopped.
template <typename Within, typename Hit, typename Visit>
bool WalkEntries(const FinderArray& array, int64_t from, int32_t step, const CUnit* self, Within within,
                 Hit hit, Visit visit) {
    // The visits only read the finder: the count, the boxes and the mover's
    // index stay in registers across them, and the mover is told apart by
    // its index without forming every entry's record address.
    const int64_t count = FinderEntryCount;
    const FinderBox* const boxes = FinderBoxes.data();
    const uint32_t selfIndex = UnitIndex(self);
    // One unsigned test keeps k within [0, count).
    for (int64_t k = from; uint64_t(k) < uint64_t(count) && within(array[size_t(k)].coordinate); k += step) {
        // The box beside the entries: an entry's unit is indexed, and its
        // record stays unread unless it is visited. The box tests and the
        // mover's test are joined without branches (`hit` answers by `&`):
        // in a crowd their answers follow no pattern, and one test of the
        // joined answer mispredicts far less than a chain of them.
        const uint32_t u = array[size_t(k)].unit;
        const bool boxHit = hit(boxes[u]);
        const bool candidate = (u != selfIndex) & boxHit;
        if (candidate && visit(UnitOfIndex(u)))
            return true;
    }
    return false;
}

// A visit that lists every unit and never stops.
auto ListInto(ListWriter& writer) {
    return [&writer](CUnit* unit) {
        writer.Add(unit);
        return false;
    };
}

// The first entry at or above `value`, known to be at or before `place`
// (an entry holding value): mostly `place` itself, as its neighbour below is
// smaller. Otherwise the run of entries holding value is searched from
// `place` down in doubling steps: a crowd's units share their edges, but
// the run is short beside the array.
uint32_t FirstAtOrAboveFrom(const FinderArray& array, uint32_t place, int32_t value) {
    KAVEL_ASSERT(place < FinderEntryCount && array[place].coordinate == value);
    // Entries from `high` on hold value; the entry at `low` (or the array's
    // start, low = -1) is below it.
    int64_t high = place, step = 1;
    while (high - step >= 0 && array[size_t(high - step)].coordinate >= value) {
        high -= step;
        step *= 2;
    }
    int64_t low = std::max<int64_t>(high - step, -1);
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (array[size_t(middle)].coordinate >= value)
            high = middle;
        else
            low = middle;
    }
    return uint32_t(high);
}

// The last entry at or below `value`, known to be at or after `place`,
// searched as FirstAtOrAboveFrom does, upward.
int64_t LastAtOrBelowFrom(const FinderArray& array, uint32_t place, int32_t value) {
    KAVEL_ASSERT(place < FinderEntryCount && array[place].coordinate == value);
    const int64_t count = FinderEntryCount;
    int64_t low = place, step = 1;
    while (low + step < count && array[size_t(low + step)].coordinate <= value) {
        low += step;
        step *= 2;
    }
    int64_t high = std::min(low + step, count);
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (array[size_t(middle)].coordinate <= value)
            low = middle;
        else
            high = middle;
    }
    return low;
}

// The strip a unit's box sweeps along one axis: up from the first entry at
// its high edge when d > 0, down from the last entry at its low edge when
// d < 0. `lowField` names the unit's entry of the low edge in the array, the
// one after it that of the high edge. Returns whether `visit` stopped it.
template <typename Hit, typename Visit>
bool WalkSwept(const FinderArray& array, uint32_t lowField, int32_t low, int32_t high, int32_t d,
               const CUnit* self, Hit hit, Visit visit) {
    const std::array<int32_t, 4>& f = self->finderIndices;
    if (d > 0)
        return WalkEntries(
            array, FirstAtOrAboveFrom(array, uint32_t(f[lowField + 1]), high), 1, self,
            [&](int32_t c) { return c <= high + d; }, hit, visit);
    if (d < 0)
        return WalkEntries(
            array, LastAtOrBelowFrom(array, uint32_t(f[lowField]), low), -1, self,
            [&](int32_t c) { return c >= low + d; }, hit, visit);
    return false;
}

// The units in the strip an indexed unit sweeps moving by (dx, dy), in the
// order of the x walk and then the y walk, handed to `visit` until it
// answers true. Returns whether it did.
template <typename Visit>
bool WalkMovePath(int32_t dx, const CUnit* unit, int32_t dy, Visit visit) {
    const FinderBox b = FinderBoxes[UnitIndex(unit)];
    const int32_t sweptTop = b.top + dy, sweptBottom = b.bottom + dy;
    const int32_t sweptLeft = b.left + dx, sweptRight = b.right + dx;
    const auto sweptVertically = [sweptTop, sweptBottom](const FinderBox& o) {
        return (o.bottom >= sweptTop) & (o.top <= sweptBottom);
    };
    const auto sweptHorizontally = [sweptLeft, sweptRight](const FinderBox& o) {
        return (o.right >= sweptLeft) & (o.left <= sweptRight);
    };
    return WalkSwept(UnitFinderX, kFinderLeft, b.left, b.right, dx, unit, sweptVertically, visit) ||
           WalkSwept(UnitFinderY, kFinderTop, b.top, b.bottom, dy, unit, sweptHorizontally, visit);
}

// Keeps in order the units of an open list that pass the test; the list's
// end (and the next free slot) move back accordingly.
template <typename Keep>
CUnit** KeepInPlace(CUnit** list, Keep keep) {
    if (!list)
        return nullptr;
    CUnit** out = list;
    for (CUnit** in = list; *in; ++in) {
        if (keep(*in))
            *out++ = *in;
    }
    *out = nullptr;
    gResultPosition = uint32_t(out - FinderResults.data()) + 1;
    return list;
}

// Whether the x entry at `place` of a unit with box `b` is its first entry
// at or after `firstPlace`, where the entries from `firstPlace` on are those
// at or right of `left`: a right entry is first unless the left one is in
// the walk too, which comes before it unless the box has no width (then both
// share a coordinate and their places decide).
bool FirstXEntryFrom(uint32_t place, const FinderBox& b, int32_t left) {
    if (b.left == b.right) [[unlikely]] {
        const std::array<int32_t, 4>& f = UnitOfIndex(UnitFinderX[place].unit)->finderIndices;
        return uint32_t(std::min(f[kFinderLeft], f[kFinderRight])) == place;
    }
    return (gSidesX[place] == 0) | (b.left < left);
}

// The walk of FindUnitsInRect, writing into an open writer: each unit with an
// x entry from `left` up to `right` (excluded), at the first of them, whose
// box has its bottom at least `top` and its top above `bottom`. A unit's
// bottom entry lies at or after c exactly when its bottom is at least `top`,
// and its top entry before i exactly when its top is below `bottom`.
void CollectInRect(ListWriter& writer, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const uint32_t c = FinderLowerBound(1, UnitFinderY, top);
    const uint32_t i = std::max(c, FinderLowerBound(1, UnitFinderY, bottom));
    if (c >= i)
        return;
    for (uint32_t j = FinderLowerBound(1, UnitFinderX, left);
         j < FinderEntryCount && UnitFinderX[j].coordinate < right; ++j) {
        const uint32_t u = UnitFinderX[j].unit;
        const FinderBox& b = FinderBoxes[u];
        // Tested without branches: in a crowd the answers follow no pattern.
        const bool meetsY = (b.bottom >= top) & (b.top < bottom);
        writer.AddIf(UnitOfIndex(u), meetsY & FirstXEntryFrom(j, b, left));
    }
}

// Whether an owner's bit is set; an owner past the bits is always kept.
bool OwnerKept(uint16_t owners, uint8_t owner) {
    return (owner >= 16) | (((uint32_t(owners) >> (owner & 15u)) & 1u) != 0);
}

// Lists the units that `forEachUnit` visits (1-based indices) which have an
// x entry in [xLow, xEnd) and pass `keep`(unit, box), as a walk over those
// entries lists them: each once, by the place of its first x entry there.
// The callers visit the cells around their rectangle instead of walking the
// x strip, which in a crowd holds the units of the whole band across the map.
template <typename ForEachUnit, typename Keep>
void ListByFirstXEntry(ListWriter& writer, int32_t xLow, int32_t xEnd, ForEachUnit forEachUnit, Keep keep) {
    // Place and unit in one key: places stay below 2^12, units below 2^11.
    static_assert(kFinderEntryCount < (1u << 12) && kFinderMarkCount <= (1u << 11));
    std::array<uint32_t, kFinderMarkCount> keys;
    uint32_t count = 0;
    // The units are first taken without a branch, each written and kept by
    // advancing the count on the joined tests (`keep` answers by `&` and
    // `|`): in a crowd the answers follow no pattern. Only the units taken
    // have their records read for their places.
    forEachUnit([&](uint32_t u) {
        const FinderBox& b = FinderBoxes[u];
        const bool leftIn = (b.left >= xLow) & (b.left < xEnd);
        const bool rightIn = (b.right >= xLow) & (b.right < xEnd);
        KAVEL_ASSERT(count < keys.size());
        keys[count] = u;
        count += ((leftIn | rightIn) & keep(u, b)) ? 1u : 0u;
    });
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t u = keys[i];
        const FinderBox& b = FinderBoxes[u];
        const bool leftIn = (b.left >= xLow) & (b.left < xEnd);
        const std::array<int32_t, 4>& f = UnitOfIndex(u)->finderIndices;
        const bool rightIn = (b.right >= xLow) & (b.right < xEnd);
        const int32_t firstOfBoth = std::min(f[kFinderLeft], f[kFinderRight]);
        const int32_t onlyOne = leftIn ? f[kFinderLeft] : f[kFinderRight];
        const int32_t place = (leftIn & rightIn) ? firstOfBoth : onlyOne;
        keys[i] = uint32_t(place) << 11 | u;
    }
    std::sort(keys.begin(), keys.begin() + count);
    for (uint32_t i = 0; i < count; ++i)
        writer.Add(UnitOfIndex(keys[i] & 0x7FFu));
}

// CollectInRect keeping the units of the owners whose bits are set. The
// owners kept beside the cells spare the records of the others.
void CollectOwnersInRect(ListWriter& writer, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint16_t owners) {
    const uint32_t c = FinderLowerBound(1, UnitFinderY, top);
    if (c >= std::max(c, FinderLowerBound(1, UnitFinderY, bottom)))
        return;
    // Lists without any of the owners are passed over; an owner past the
    // bits has them all.
    const FinderCellRange cells = FinderCellsAround(left, top, right, bottom);
    ListByFirstXEntry(
        writer, left, right, [&](auto visit) { ForEachUnitInFinderCellsOfOwners(cells, owners, visit); },
        [&](uint32_t u, const FinderBox& b) {
            return OwnerKept(owners, FinderCellOwnerOf(u)) & (b.bottom >= top) & (b.top < bottom);
        });
}

CUnit** QueryRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ListWriter writer;
    if (writer.Ok())
        CollectInRect(writer, left, top, right, bottom);
    return writer.Finish();
}

UnitExtents ExtentsOf(const CUnit* unit) {
    return UnitTypeExtentsOf(unit->unitType);
}

// The box of the distance tests: a subunit measures with its parent.
UnitDistanceBox DistanceBox(const CUnit* unit, bool useParent) {
    const CUnit* source = useParent && IsSubunit(unit) && unit->subunit ? unit->subunit : unit;
    const UnitExtents e = ExtentsOf(source);
    const int32_t x = SpriteX(*source);
    const int32_t y = SpriteY(*source);
    return {x - e.left, y - e.up, x + e.right, y + e.down};
}

int32_t Gap(int32_t aLow, int32_t aHigh, int32_t bLow, int32_t bHigh) {
    if (aLow >= bHigh + 1)
        return aLow - (bHigh + 1);
    if (bLow >= aHigh + 1)
        return bLow - (aHigh + 1);
    return 0;
}

void ForEachFootprintTile(const CUnit* unit, int32_t x, int32_t y, uint32_t setBits, uint32_t clearBits) {
    const int32_t w = UnitTypePlacementBox[2 * unit->unitType];
    const int32_t h = UnitTypePlacementBox[2 * unit->unitType + 1];
    const int32_t column0 = x / 32 - w / 64;
    const int32_t row0 = y / 32 - h / 64;
    for (int32_t row = row0; row < row0 + h / 32; ++row) {
        for (int32_t column = column0; column < column0 + w / 32; ++column) {
            if (!IsInsideMap(column, row))
                continue;
            uint32_t& flags = TileFlags[MapTileIndex(uint32_t(column), uint32_t(row))];
            flags = (flags | setBits) & ~clearBits;
        }
    }
}

} // namespace

void InitUnitFinder() {
    UnitFinderX.fill(kEmptyEntry);
    UnitFinderY.fill(kEmptyEntry);
    gSidesX.fill(0);
    gSidesY.fill(0);
    FinderEntryCount = 0;
    FinderMarks.fill(0);
    FinderResults.fill(nullptr);
    FinderStamp = 0;
    FinderBoxes.fill({});
    ClearFinderCells();
    gWidestSpan = gTallestSpan = 0;
    gSaved.fill(0);
    gResultPosition = 0;
    gDepth = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    for (uint16_t type = 0; type < kUnitTypeCount; ++type) {
        const UnitExtents e = UnitTypeExtentsOf(type);
        width = std::max(width, uint32_t(e.left + e.right + 1));
        height = std::max(height, uint32_t(e.up + e.down + 1));
    }
    FinderLargestWidth = uint16_t(std::min<uint32_t>(width, 0xFFFF));
    FinderLargestHeight = uint16_t(std::min<uint32_t>(height, 0xFFFF));
}

uint32_t FinderLowerBound(uint32_t first, const FinderArray& array, int32_t value) {
    // Entries below `bound` come before the place: with first = 0 that is
    // every coordinate up to value. Halving without a branch on the
    // comparison, which a crowd makes unpredictable.
    const int32_t bound = first ? value : value + 1;
    if (first == 0 && value == INT32_MAX)
        return FinderEntryCount;
    const TFINDERENTRY* base = array.data();
    uint32_t n = FinderEntryCount;
    if (n == 0)
        return 0;
    while (n > 1) {
        const uint32_t half = n / 2;
        base = base[half].coordinate < bound ? base + half : base;
        n -= half;
    }
    return uint32_t(base - array.data()) + (base->coordinate < bound ? 1u : 0u);
}

void FinderInsertUnit(CUnit* unit) {
    if (IsSubunit(unit) || IsIndexed(unit))
        return;
    KAVEL_ASSERT(FinderEntryCount + 2 <= kFinderEntryCount);
    const uint32_t u = UnitIndex(unit);
    const UnitExtents e = ExtentsOf(unit);
    const int32_t x = SpriteX(*unit);
    const int32_t y = SpriteY(*unit);
    const auto [left, right] = InsertEdges(UnitFinderX, FinderEntryCount, u, x - e.left, x + e.right);
    const auto [top, bottom] = InsertEdges(UnitFinderY, FinderEntryCount, u, y - e.up, y + e.down);
    unit->finderIndices[kFinderLeft] = int32_t(left);
    unit->finderIndices[kFinderRight] = int32_t(right);
    unit->finderIndices[kFinderTop] = int32_t(top);
    unit->finderIndices[kFinderBottom] = int32_t(bottom);
    FinderEntryCount += 2;
    FinderBoxes[u] = {x - e.left, y - e.up, x + e.right, y + e.down};
    PlaceInFinderCell(u, FinderBoxes[u]);
    gWidestSpan = std::max<int32_t>(gWidestSpan, e.left + e.right);
    gTallestSpan = std::max<int32_t>(gTallestSpan, e.up + e.down);
}

int32_t FinderWidestSpan() {
    return gWidestSpan;
}

int32_t FinderTallestSpan() {
    return gTallestSpan;
}

void FinderRemoveUnit(CUnit* unit) {
    if (!IsIndexed(unit))
        return;
    std::array<int32_t, 4>& f = unit->finderIndices;
    RemoveEdges(UnitFinderX, FinderEntryCount, uint32_t(f[kFinderLeft]), uint32_t(f[kFinderRight]));
    RemoveEdges(UnitFinderY, FinderEntryCount, uint32_t(f[kFinderTop]), uint32_t(f[kFinderBottom]));
    FinderEntryCount -= 2;
    f.fill(-1);
    TakeOutOfFinderCell(UnitIndex(unit));
}

void FinderMoveUnit(int32_t dx, CUnit* unit, int32_t dy) {
    if (!IsIndexed(unit) || (dx == 0 && dy == 0))
        return;
    UnitFinderX[uint32_t(unit->finderIndices[kFinderLeft])].coordinate += dx;
    UnitFinderX[uint32_t(unit->finderIndices[kFinderRight])].coordinate += dx;
    UnitFinderY[uint32_t(unit->finderIndices[kFinderTop])].coordinate += dy;
    UnitFinderY[uint32_t(unit->finderIndices[kFinderBottom])].coordinate += dy;
    FinderBox& box = FinderBoxes[UnitIndex(unit)];
    box = {box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
    PlaceInFinderCell(UnitIndex(unit), box);
    SinkPair(UnitFinderX, unit, kFinderLeft, dx);
    SinkPair(UnitFinderY, unit, kFinderTop, dy);
}

void AddUnitToSpatialIndexes(CUnit* unit) {
    FinderInsertUnit(unit);
    if (unit->statusFlags & kUnitGroundedBuilding)
        SetOccupiedTiles(unit, SpriteX(*unit), SpriteY(*unit));
    MarkUnitCollisions(unit);
    if (unit->statusFlags & kUnitAirborne)
        AddRepulseUnit(unit);
}

void RemoveUnitFromSpatialIndexes(CUnit* unit) {
    FinderRemoveUnit(unit);
    if (unit->statusFlags & kUnitGroundedBuilding)
        ClearOccupiedTiles(unit, SpriteX(*unit), SpriteY(*unit));
    if (unit->statusFlags & kUnitAirborne)
        RemoveRepulseUnit(unit);
}

void SetOccupiedTiles(const CUnit* unit, int32_t x, int32_t y) {
    ForEachFootprintTile(unit, x, y, kTileOccupied, 0);
}

void ClearOccupiedTiles(const CUnit* unit, int32_t x, int32_t y) {
    ForEachFootprintTile(unit, x, y, 0, kTileOccupied);
}

FinderBox FinderBoxOf(const CUnit* unit) {
    KAVEL_ASSERT(IsIndexed(unit));
    return FinderBoxes[UnitIndex(unit)];
}

uint32_t FinderBoxesOverlap(const CUnit* a, const CUnit* b) {
    const FinderBox p = FinderBoxOf(a);
    const FinderBox q = FinderBoxOf(b);
    return q.right >= p.left && p.right >= q.left && q.bottom >= p.top && p.bottom >= q.top;
}

CUnit** FindUnitsInRect(const TRECT16& rect) {
    return QueryRect(rect.left, rect.top, rect.right, rect.bottom);
}

CUnit** FindUnitsInRectOfOwners(const TRECT16& rect, uint16_t owners) {
    // Without owners only owners past the bits are kept, which the cells'
    // owners do not tell apart.
    if (owners == 0 || !FinderCellOwnersReady())
        return KeepInPlace(FindUnitsInRect(rect),
                           [owners](const CUnit* unit) { return OwnerKept(owners, unit->owner); });
    ListWriter writer;
    if (writer.Ok())
        CollectOwnersInRect(writer, rect.left, rect.top, rect.right, rect.bottom, owners);
    return writer.Finish();
}

uint16_t FinderOwnersInRect(const TRECT16& rect) {
    return FinderCellOwners(FinderCellsAround(rect.left, rect.top, rect.right, rect.bottom));
}

CUnit** FindUnitsInRectFiltered(const TRECT16& rect, FinderPredicate predicate, void* arg) {
    CUnit** list = FindUnitsInRect(rect);
    if (!predicate)
        return list;
    return KeepInPlace(list, [predicate, arg](CUnit* unit) { return predicate(unit, arg) != 0; });
}

CUnit** FindUnitsAtPoint(int32_t x, int32_t y) {
    CUnit** list = QueryRect(x, y, x + FinderLargestWidth, y + FinderLargestHeight);
    return KeepInPlace(list, [x, y](CUnit* unit) {
        const FinderBox b = FinderBoxOf(unit);
        return b.left <= x && x < b.right && b.top <= y && y < b.bottom;
    });
}

CUnit** FindUnitsInRectByEdges(const TRECT16& rect) {
    ListWriter writer;
    if (!writer.Ok())
        return nullptr;
    const int32_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    const bool narrow = right - left + 1 < FinderLargestWidth;
    const bool shallow = bottom - top + 1 < FinderLargestHeight;
    // A narrow rectangle's strip reaches as far as the widest unit type
    // could; the entries past the widest indexed box beyond `right` belong
    // to boxes that start right of the rectangle, which are never listed.
    const int32_t stripEnd =
        narrow ? std::min(left + FinderLargestWidth - 1, right + gWidestSpan + 1) : right;
    // A unit is listed at its first x entry in the strip when it reaches the
    // rectangle and one of its y edges lies in the y strip. The y strip's
    // entries are those with coordinates in [top, yEnd), so its edges are
    // tested by value instead of walking it.
    const int32_t yEnd = shallow ? top + FinderLargestHeight - 1 : bottom;
    const auto inYStrip = [top, yEnd](int32_t v) { return (v >= top) & (v < yEnd); };
    // Every unit listed has its box meeting the rectangle, so the cells
    // around it hold them all.
    const FinderCellRange cells = FinderCellsAround(left, top, right, bottom);
    ListByFirstXEntry(
        writer, left, stripEnd, [&](auto visit) { ForEachUnitInFinderCells(cells, visit); },
        [&](uint32_t, const FinderBox& b) {
            const bool reachesX = !narrow | (b.left <= right);
            return reachesX & (inYStrip(b.top) | inYStrip(b.bottom)) & (!shallow | (b.top <= bottom));
        });
    return writer.Finish();
}

CUnit** FindUnitsInRegion(uint16_t region) {
    if (!PathingData || region >= kMaxRegions)
        return QueryRect(0, 0, 0, 0);
    const TREGION& r = PathingData->regions[region];
    CUnit** list = QueryRect(r.left, r.top, r.right, r.bottom);
    return KeepInPlace(list,
                       [region](CUnit* unit) { return RegionAt(SpriteY(*unit), SpriteX(*unit)) == region; });
}

CUnit** FindUnitsNearUnit(const CUnit* unit, int32_t mx, int32_t my) {
    ListWriter writer;
    if (!writer.Ok() || !IsShownAndIndexed(unit))
        return writer.Finish(); // null when it could not open, else empty
    // Indexed, as just checked: the box is read without the check again.
    const FinderBox b = FinderBoxes[UnitIndex(unit)];
    const auto verticalHit = [&](const FinderBox& o) {
        return (o.bottom >= b.top - my) & (o.top < b.bottom + my);
    };
    const auto horizontalHit = [&](const FinderBox& o) { return (o.right >= b.left) & (o.left < b.right); };
    const auto& f = unit->finderIndices;
    const auto list = ListInto(writer);
    WalkEntries(
        UnitFinderX, f[kFinderRight] + 1, 1, unit, [&](int32_t c) { return c < b.right + mx; }, verticalHit,
        list);
    WalkEntries(
        UnitFinderX, f[kFinderLeft] - 1, -1, unit, [&](int32_t c) { return c >= b.left - mx; }, verticalHit,
        list);
    WalkEntries(
        UnitFinderY, f[kFinderBottom] + 1, 1, unit, [&](int32_t c) { return c < b.bottom + my; },
        horizontalHit, list);
    WalkEntries(
        UnitFinderY, f[kFinderTop] - 1, -1, unit, [&](int32_t c) { return c >= b.top - my; }, horizontalHit,
        list);
    return writer.Finish();
}

CUnit** FindUnitsInMovePath(int32_t dx, const CUnit* unit, int32_t dy) {
    ListWriter writer;
    if (!writer.Ok() || !IsShownAndIndexed(unit))
        return writer.Finish(); // null when it could not open, else empty
    WalkMovePath(dx, unit, dy, ListInto(writer));
    return writer.Finish();
}

CUnit* FindFirstUnitInMovePath(int32_t dx, const CUnit* unit, int32_t dy, MovePathTest accept) {
    KAVEL_ASSERT(accept);
    if (!IsShownAndIndexed(unit))
        return nullptr;
    CUnit* first = nullptr;
    WalkMovePath(dx, unit, dy, [&](CUnit* other) {
        first = accept(unit, other) ? other : nullptr;
        return first != nullptr;
    });
    return first;
}

CUnit** FindUnitsTouchingTypeBox(const CUnit* unit, int32_t x, int32_t y) {
    const int32_t w = FinderLargestWidth / 2;
    const int32_t h = FinderLargestHeight / 2;
    CUnit** list = QueryRect(x - w - 1, y - h - 1, x + w + 1, y + h + 1);
    const UnitExtents d = ExtentsOf(unit);
    return KeepInPlace(list, [&](CUnit* o) {
        const UnitExtents e = ExtentsOf(o);
        const int32_t cx = SpriteX(*o);
        const int32_t cy = SpriteY(*o);
        return cx - d.right - e.left - 1 <= x && x <= cx + d.left + e.right + 1 &&
               cy - d.down - e.up - 1 <= y && y <= cy + d.up + e.down + 1;
    });
}

CUnit** FindUnitSpritesAtPoint(int32_t y, int32_t x) {
    CUnit** list = QueryRect(x - 32, y - 32, x + FinderLargestWidth + 32, y + FinderLargestHeight + 32);
    const auto clickBox = Sprites().clickBox;
    return KeepInPlace(list, [&](CUnit* o) {
        if (!o->sprite || !clickBox)
            return false;
        const SpriteBox b = clickBox(o->sprite);
        return b.left <= x && x < b.right && b.top <= y && y < b.bottom;
    });
}

void FinderPop() {
    KAVEL_ASSERT(gDepth > 0);
    --gDepth;
    gResultPosition = gSaved[gDepth];
}

uint32_t FinderDepth() {
    return gDepth;
}

CUnit** FinderList::end() const {
    if (!list_)
        return nullptr;
    CUnit** p = list_;
    while (*p)
        ++p;
    return p;
}

UnitDistanceBox MeasureDistanceBox(const CUnit* unit) {
    return DistanceBox(unit, true);
}

int32_t BoxDistanceToUnit(const UnitDistanceBox& p, const CUnit* b) {
    const UnitDistanceBox q = DistanceBox(b, false);
    const int32_t gx = Gap(p.left, p.right, q.left, q.right);
    const int32_t gy = Gap(p.top, p.bottom, q.top, q.bottom);
    return ApproxDistance(0, gx, 0, gy);
}

int32_t UnitBoxDistance(const CUnit* a, const CUnit* b) {
    return BoxDistanceToUnit(MeasureDistanceBox(a), b);
}

int32_t UnitBoxDistanceToPoint(const CUnit* unit, int32_t x, int32_t y) {
    const UnitDistanceBox p = DistanceBox(unit, true);
    const int32_t gx = x < p.left ? p.left - x : std::max(x - (p.right + 1), 0);
    const int32_t gy = y < p.top ? p.top - y : std::max(y - (p.bottom + 1), 0);
    return ApproxDistance(0, gx, 0, gy);
}

uint32_t UnitWithinRange(const CUnit* a, int32_t range, const CUnit* b) {
    return UnitBoxDistance(a, b) <= range ? 1 : 0;
}

CUnit* FindUnitOfTypeAt(int32_t x, int32_t y, uint16_t unitType) {
    struct Query {
        int32_t x, y;
        uint16_t unitType;
    } query{x, y, unitType};
    const auto holdsThePoint = [](CUnit* unit, void* arg) -> uint32_t {
        const Query& q = *static_cast<const Query*>(arg);
        if (unit->unitType != q.unitType || !unit->sprite)
            return 0;
        if (unit->unitType >= kUnitTypeCount)
            return 0;
        const int32_t width = UnitTypePlacementBox[2 * unit->unitType];
        const int32_t height = UnitTypePlacementBox[2 * unit->unitType + 1];
        const int32_t dx = unit->sprite->x + width / 2 - q.x;
        const int32_t dy = unit->sprite->y + height / 2 - q.y;
        return dx >= 0 && dx < width && dy >= 0 && dy < height;
    };
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    const TRECT16 around{clamp16(x - 96), clamp16(y - 96), clamp16(x + 96), clamp16(y + 96)};
    CUnit** found = FindUnitsInRectFiltered(around, holdsThePoint, &query);
    if (!found)
        return nullptr;
    CUnit* const first = found[0];
    FinderPop();
    return first;
}

void InstallUnitSpatialIndexes() {
    UnitSpatialHooks spatial = UnitSpatialHooksInUse();
    spatial.finderInsertUnit = FinderInsertUnit;
    spatial.finderMoveUnit = FinderMoveUnit;
    spatial.addToSpatialIndexes = AddUnitToSpatialIndexes;
    spatial.removeFromSpatialIndexes = RemoveUnitFromSpatialIndexes;
    spatial.setOccupiedTiles = SetOccupiedTiles;
    spatial.clearOccupiedTiles = ClearOccupiedTiles;
    spatial.markUnitCollisions = MarkUnitCollisions;
    spatial.addRepulseUnit = AddRepulseUnit;
    SetUnitSpatialHooks(spatial);
    UnitPoolHooks pool = UnitPoolHooksInUse();
    pool.initRepulse = InitRepulseAngles;
    pool.initFinder = InitUnitFinder;
    SetUnitPoolHooks(pool);
}
