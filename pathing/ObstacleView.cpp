// The obstacle view: local edge lists, the free box and candidate points.
#include "pathing/ObstacleView.h"

#include "objects/UnitTypes.h"
#include "pathing/ContourWalkers.h"
#include "pathing/FinderCells.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

TOBSTACLEVIEW ObstacleView;

namespace {

constexpr uint32_t kSquareProbe = 0x8000;
// Codes of unit box sides: a horizontal side's ends widen by the mover's
// right and left reach, a vertical side's by its down and up reach; both ends
// are outer corners.
constexpr uint8_t kUnitHorizontalCodes = 0x3D;
constexpr uint8_t kUnitVerticalCodes = 0x32;

int32_t AdjustedLow(const TCONTOURS& h, const TCONTOUR& c) {
    return c.low + h.adjust[c.codes & kContourLowAdjustMask];
}
int32_t AdjustedHigh(const TCONTOURS& h, const TCONTOUR& c) {
    return c.high + h.adjust[(c.codes >> kContourHighAdjustShift) & 3];
}
bool SpanMeets(const TCONTOURS& h, const TCONTOUR& c, int32_t low, int32_t high) {
    return AdjustedLow(h, c) <= high && AdjustedHigh(h, c) >= low;
}

// InsertEdgeMerged's work, inline in the loops that copy edges: a crowd's
// searches insert several unit edges at every point they expand.
[[gnu::always_inline]] inline void MergeOrInsertEdge(const TCONTOUR& edge, TOBSTACLEVIEW& view,
                                                     int32_t& cursor) {
    const uint32_t side = edge.side;
    KAVEL_ASSERT(side < 4);
    std::array<TCONTOUR, kViewEdgeCapacity>& list = view.localLists[side];
    const int32_t count = view.localLengths[side];
    const TCONTOURS& h = view.header;
    const int32_t newLow = AdjustedLow(h, edge), newHigh = AdjustedHigh(h, edge);
    int32_t i = std::max<int32_t>(cursor, 0);
    while (i < count &&
           (list[uint32_t(i)].position < edge.position ||
            (list[uint32_t(i)].position == edge.position && AdjustedHigh(h, list[uint32_t(i)]) < newLow)))
        ++i;
    if (i < count && list[uint32_t(i)].position == edge.position &&
        newHigh >= AdjustedLow(h, list[uint32_t(i)]) - 1) {
        TCONTOUR& entry = list[uint32_t(i)];
        entry.low = std::min(entry.low, edge.low);
        entry.high = std::max(entry.high, edge.high);
        cursor = i;
        return;
    }
    // Room for every wall edge and one side of every unit: see kViewEdgeCapacity.
    KAVEL_ASSERT(uint32_t(count) < kViewEdgeCapacity);
    if (uint32_t(count) >= kViewEdgeCapacity)
        return;
    std::copy_backward(list.begin() + i, list.begin() + count, list.begin() + count + 1);
    list[uint32_t(i)] = edge;
    view.localLengths[side] = int16_t(count + 1);
    cursor = i;
}

// Where the last range of each map list began: the points one search
// expands, and the searches of one crowd, lie close together, so the next
// range is found by galloping from there rather than halving the whole list.
std::array<int32_t, 4> gMapListHints{};

// The lower bound of `position` in the list, galloping from `at` forward
// (when the entry at `at` lies before the position) or backward.
[[gnu::noinline]] int32_t GallopToFirstAtOrAfter(const TCONTOUR* list, int32_t length, int32_t position,
                                                 int32_t at, bool atOrAfter) {
    const auto before = [position](const TCONTOUR& c, int32_t) { return c.position < position; };
    int32_t low, high;
    if (!atOrAfter) {
        // Forward: entries up to `at` lie before the position.
        int32_t step = 1;
        while (at + step < length && list[at + step].position < position) {
            at += step;
            step *= 2;
        }
        low = at + 1;
        high = std::min(at + step, length);
    } else {
        // Backward: entries from `at` on lie at or after the position.
        int32_t step = 1;
        while (at - step >= 0 && list[at - step].position >= position) {
            at -= step;
            step *= 2;
        }
        low = std::max(at - step + 1, 0);
        high = at;
    }
    return int32_t(std::lower_bound(list + low, list + high, 0, before) - list);
}

// The index of the first entry at or after `position` (the lower bound),
// galloping from `hint`, which is then moved to the answer. Inline, as most
// looks end at the hint.
[[gnu::always_inline]] inline int32_t FirstAtOrAfter(const TCONTOUR* list, int32_t length, int32_t position,
                                                     int32_t& hint) {
    const int32_t at = std::clamp(hint, 0, length);
    // Often no entry lies between the last range's start and this one's.
    const bool atOrAfter = at == length || list[at].position >= position;
    if (atOrAfter && (at == 0 || list[at - 1].position < position)) {
        hint = at;
        return at;
    }
    hint = GallopToFirstAtOrAfter(list, length, position, at, atOrAfter);
    return hint;
}

// Copies the entries of a map list whose positions lie in [from, to] and
// whose adjusted span meets [low, high] into the local list of the side
// (inline in the four calls of each expansion: most copy an edge or none).
[[gnu::always_inline]] inline void CopyMapEdges(TOBSTACLEVIEW& view, uint32_t side, int32_t from, int32_t to,
                                                int32_t low, int32_t high) {
    const TCONTOUR* list = view.savedLists[side];
    const int32_t length = view.savedLengths[side];
    if (!list || length <= 0 || to < from)
        return;
    const TCONTOUR* first = list + FirstAtOrAfter(list, length, from, gMapListHints[side]);
    int32_t cursor = 0;
    for (const TCONTOUR* c = first; c < list + length && c->position <= to; ++c) {
        if (SpanMeets(view.header, *c, low, high))
            MergeOrInsertEdge(*c, view, cursor);
    }
}

CUnit* FinderUnit(const FinderArray& array, uint32_t i) {
    return &UnitTable[array[i].unit - 1];
}

bool CountsAsObstacle(const TOBSTACLEVIEW& view, const CUnit* unit) {
    // The mover is never an obstacle to itself, which needs no look at it.
    if (unit == view.mover)
        return unit == view.targetUnit;
    return unit == view.targetUnit || IsPathObstacle(unit, view.mover);
}

// Whether each unit is in the way, asked once between two set-ups of the
// view: a search sets the view up once, and nothing moves while it runs.
// Each entry is the stamp of the set-up that asked, shifted left by one,
// with the answer in bit 0: one load tells both.
std::array<uint32_t, kFinderMarkCount> gInTheWay{};
uint32_t gViewStamp = 0;
constexpr uint32_t kLastViewStamp = 0x7FFFFFFF;

void NextViewStamp() {
    if (++gViewStamp > kLastViewStamp) {
        gInTheWay.fill(0);
        gViewStamp = 1;
    }
}

// Asks and keeps the answer; apart from the look-up below so that the
// look-up, which most calls end in, stays small enough to be inlined.
[[gnu::noinline]] bool AskInTheWay(const TOBSTACLEVIEW& view, uint32_t unitIndex) {
    const bool answer = CountsAsObstacle(view, &UnitTable[unitIndex - 1]);
    gInTheWay[unitIndex] = gViewStamp << 1 | (answer ? 1u : 0u);
    return answer;
}

bool InTheWay(const TOBSTACLEVIEW& view, uint32_t unitIndex) {
    const uint32_t entry = gInTheWay[unitIndex];
    if (entry >> 1 != gViewStamp)
        return AskInTheWay(view, unitIndex);
    return (entry & 1) != 0;
}

// The units in the way whose boxes meet a rectangle, found once per
// expansion from the finder's cells, as 1-based unit indices in no particular order (each side
// sorts the edges it takes). With more than `kNearUnits`, each side walks its
// own strip instead.
constexpr uint32_t kNearUnits = 256;
struct NearUnits {
    bool complete = false;
    uint32_t count = 0;
    // One entry more than kept: every box tested is written, at the count
    // or, once full, in the spare entry, and only one that meets the
    // rectangle advances the count.
    std::array<uint32_t, kNearUnits + 1> units;
    std::array<FinderBox, kNearUnits + 1> boxes;
};

// Entries [first, end) of an array whose coordinates lie in [low, high].
std::pair<uint32_t, uint32_t> EntriesWithin(const FinderArray& array, int32_t low, int32_t high) {
    const auto begin = array.begin(), count = array.begin() + FinderEntryCount;
    const auto first =
        std::partition_point(begin, count, [low](const TFINDERENTRY& e) { return e.coordinate < low; });
    const auto end =
        std::partition_point(first, count, [high](const TFINDERENTRY& e) { return e.coordinate <= high; });
    return {uint32_t(first - begin), uint32_t(end - begin)};
}

// A box's four sides side by side (left, top, right, bottom), to be tested
// against four bounds at once.
using BoxLanes = int32_t __attribute__((vector_size(16)));
static_assert(sizeof(BoxLanes) == sizeof(FinderBox));
static_assert(offsetof(FinderBox, left) == 0 && offsetof(FinderBox, top) == 4 &&
              offsetof(FinderBox, right) == 8 && offsetof(FinderBox, bottom) == 12);

// 1 when every side of the box lies within its bounds, else 0. A box meets
// a rectangle when its left and top are at most the rectangle's right and
// bottom and its right and bottom at least its left and top: one
// comparison of all four sides at a time, in the tightest loop of a
// crowd's searches.
uint32_t BoxWithin(const FinderBox& box, const BoxLanes& lowest, const BoxLanes& highest) {
    BoxLanes sides;
    std::memcpy(&sides, &box, sizeof sides);
    const BoxLanes outside = (sides < lowest) | (sides > highest);
    std::array<uint64_t, 2> halves;
    std::memcpy(halves.data(), &outside, sizeof halves);
    return (halves[0] | halves[1]) == 0 ? 1 : 0;
}

// The units in the way of each finder list, gathered on the list's first
// look in a search and kept until the next set-up of the view: nothing moves
// while a search runs, so a list holds the same units and each the same box
// and answer at every point the search expands. Later looks at the list then
// test only the boxes of its units in the way, which in a moving crowd are
// few or none, instead of every unit of its cells. The units keep their
// list's order. Each unit sits in one list, so the pool holds every unit a
// search can gather; should it fill all the same (a unit moved while the
// search ran), every list is gathered afresh.
struct GatheredList {
    uint32_t stamp = 0;
    uint16_t first = 0;
    uint16_t count = 0;
};
struct GatheredUnits {
    std::array<GatheredList, kFinderCellLists> lists{};
    std::array<uint16_t, kFinderCellLinks> units{};
    std::array<FinderBox, kFinderCellLinks> boxes{};
    uint32_t used = 0;
    uint32_t stamp = 0;
};
GatheredUnits gGathered;

void ForgetGatheredLists() {
    gGathered.used = 0;
    if (++gGathered.stamp > kLastViewStamp) {
        gGathered.lists.fill({});
        gGathered.stamp = 1;
    }
}

// Gathers the units in the way of one finder list. Each unit is asked here
// once a search, straight: no other look at the list asks again.
[[gnu::noinline]] void GatherUnitsInTheWay(const TOBSTACLEVIEW& view, uint32_t list) {
    GatheredList& gathered = gGathered.lists[list];
    gathered.stamp = gGathered.stamp;
    gathered.first = uint16_t(gGathered.used);
    for (uint32_t u = finder_cells::heads[list]; u != 0; u = finder_cells::next[u]) {
        if (!CountsAsObstacle(view, &UnitTable[u - 1]))
            continue;
        if (gGathered.used == kFinderCellLinks) {
            // Only when a unit moved while the search ran: start afresh,
            // with room for every unit of one list.
            ForgetGatheredLists();
            GatherUnitsInTheWay(view, list);
            return;
        }
        gGathered.units[gGathered.used] = uint16_t(u);
        gGathered.boxes[gGathered.used++] = FinderBoxes[u];
    }
    gathered.count = uint16_t(gGathered.used - gathered.first);
}

// The units in the way of one finder list, gathered on the first look.
const GatheredList& UnitsInTheWayOf(const TOBSTACLEVIEW& view, uint32_t list) {
    GatheredList& gathered = gGathered.lists[list];
    if (gathered.stamp == gGathered.stamp)
        return gathered;
    // Most cells a search looks at hold no unit at all.
    if (finder_cells::heads[list] == 0)
        gathered = {gGathered.stamp, 0, 0};
    else
        GatherUnitsInTheWay(view, list);
    return gathered;
}

// The units in the way whose boxes meet the rectangle, from the gathered
// lists of the cells around it, in the order of the cells and of each list.
void FindNearUnits(const TOBSTACLEVIEW& view, NearUnits& near, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) {
    const BoxLanes lowest = {INT32_MIN, INT32_MIN, left, top},
                   highest = {right, bottom, INT32_MAX, INT32_MAX};
    // The count runs on past kNearUnits when more boxes meet the rectangle,
    // which makes the list incomplete; their boxes go to the spare entry.
    uint32_t met = 0;
    ForEachFinderCellList(FinderCellsAround(left, top, right, bottom), [&](uint32_t list) {
        const GatheredList& gathered = UnitsInTheWayOf(view, list);
        const uint32_t end = uint32_t(gathered.first) + gathered.count;
        for (uint32_t k = gathered.first; k < end; ++k) {
            const uint32_t at = std::min(met, kNearUnits);
            near.boxes[at] = gGathered.boxes[k];
            near.units[at] = gGathered.units[k];
            met += BoxWithin(gGathered.boxes[k], lowest, highest);
        }
    });
    near.complete = met <= kNearUnits;
    near.count = std::min(met, kNearUnits);
}

// Inserts the unit edges of one side, which come in position order. An
// edge past the last one's position goes nowhere before the last one's
// place, so the look for its place starts there; an edge at the same
// position may merge with any entry of that position, and looks from the
// first of them (the list is in position order, so every entry before that
// one lies before the edge, as a look from the start would find).
class UnitEdgeInserter {
  public:
    explicit UnitEdgeInserter(TOBSTACLEVIEW& view) : view_(view) {}
    [[gnu::always_inline]] void Insert(const TCONTOUR& edge) {
        if (edge.position < lastPosition_)
            cursor_ = 0;
        else if (edge.position == lastPosition_)
            cursor_ = FirstAtPosition(view_.localLists[edge.side], cursor_, edge.position);
        lastPosition_ = edge.position;
        MergeOrInsertEdge(edge, view_, cursor_);
    }

  private:
    // The first entry of the run of `position` that holds `at`.
    static int32_t FirstAtPosition(const std::array<TCONTOUR, kViewEdgeCapacity>& list, int32_t at,
                                   int32_t position) {
        KAVEL_ASSERT(at >= 0 && list[uint32_t(at)].position == position);
        while (at > 0 && list[uint32_t(at - 1)].position == position)
            --at;
        return at;
    }

    TOBSTACLEVIEW& view_;
    int32_t cursor_ = 0;
    int32_t lastPosition_ = INT32_MIN;
};

// Side s's edge from a box given as lanes (left, top, right, bottom): above
// takes the bottom, right the left, below the top and left the right side;
// a horizontal side spans left to right, a vertical one top to bottom.
[[gnu::always_inline]] inline TCONTOUR SideEdge(uint32_t s, const FinderBox& box) {
    constexpr std::array<uint32_t, 4> kTakenLane = {3, 0, 1, 2};
    constexpr std::array<uint8_t, 2> kCodes = {kUnitHorizontalCodes, kUnitVerticalCodes};
    std::array<int32_t, 4> lanes;
    std::memcpy(lanes.data(), &box, sizeof lanes);
    const uint32_t vertical = s & 1;
    return {int16_t(lanes[kTakenLane[s]]), int16_t(lanes[vertical]), int16_t(lanes[2 + vertical]), uint8_t(s),
            kCodes[vertical]};
}

// The box edge each side takes, as SideEdge gives it.
constexpr std::array<uint32_t, 4> kSideFields = {kFinderBottom, kFinderLeft, kFinderTop, kFinderRight};

// One side of the units in the way: the units whose kSideFields[contour]
// edge lies in [low, high] of `array` and whose box meets the window along
// the side (the other axis: left <= acrossHigh and right >= acrossLow, or
// the same with top and bottom), each giving that box side as an edge of
// `contour`.
struct UnitSide {
    const FinderArray& array;
    int32_t low, high;
    int32_t acrossLow, acrossHigh;
    uint8_t contour;
};

using UnitSides = std::array<UnitSide, 4>;

// Which of the four sides (above, right, below, left, in that order) take a
// box, tested all at once: a side takes a box whose `field` edge lies in its
// range and whose box meets the window across the side (left <= acrossHigh
// and right >= acrossLow for a horizontal side, the same with top and bottom
// for a vertical one). Lane s holds side s's bounds.
class SideTests {
  public:
    explicit SideTests(const UnitSides& sides) {
        for (uint32_t s = 0; s < 4; ++s) {
            KAVEL_ASSERT(sides[s].contour == s);
            low_[s] = sides[s].low;
            high_[s] = sides[s].high;
            acrossLow_[s] = sides[s].acrossLow;
            acrossHigh_[s] = sides[s].acrossHigh;
        }
    }
    // Bit s set when side s takes the box.
    uint32_t Taking(const FinderBox& box) const {
        BoxLanes sides;
        std::memcpy(&sides, &box, sizeof sides);
        // Above takes the bottom edge, right the left, below the top and
        // left the right one.
        const BoxLanes position = __builtin_shufflevector(sides, sides, 3, 0, 1, 2);
        const BoxLanes acrossFirst = __builtin_shufflevector(sides, sides, 0, 1, 0, 1);
        const BoxLanes acrossLast = __builtin_shufflevector(sides, sides, 2, 3, 2, 3);
        const BoxLanes outside =
            (position < low_) | (position > high_) | (acrossFirst > acrossHigh_) | (acrossLast < acrossLow_);
        const BoxLanes taken = ~outside & BoxLanes{1, 2, 4, 8};
        return uint32_t(taken[0] | taken[1] | taken[2] | taken[3]);
    }

  private:
    BoxLanes low_, high_, acrossLow_, acrossHigh_;
};

// The edges of one side in its array's order, from a walk over its strip.
void WalkUnitSide(TOBSTACLEVIEW& view, const UnitSide& side, const SideTests& tests) {
    const auto [first, end] = EntriesWithin(side.array, side.low, side.high);
    UnitEdgeInserter inserter(view);
    for (uint32_t i = first; i < end; ++i) {
        // The window test first, on the box kept beside the entries: most
        // units in range lie beside the window, and their records stay unread.
        const FinderBox& box = FinderBoxOfEntry(side.array[i]);
        if ((tests.Taking(box) >> side.contour & 1) == 0)
            continue;
        CUnit* unit = FinderUnit(side.array, i);
        if (unit->finderIndices[kSideFields[side.contour]] == int32_t(i) &&
            InTheWay(view, side.array[i].unit))
            inserter.Insert(SideEdge(side.contour, box));
    }
}

// The key of an edge a side takes from a near unit: the side in the top
// bits, the near unit's place in the side's array next, the near unit's
// number in the low bits. Ordering the keys orders the edges side by side,
// and within a side as the side's array does.
constexpr uint32_t kNearUnitBits = 8;
constexpr uint32_t kPlaceBits = 12;
constexpr uint32_t kSideShift = kNearUnitBits + kPlaceBits;
constexpr uint32_t kNearUnitMask = (1u << kNearUnitBits) - 1;
constexpr uint32_t kPlaceMask = (1u << kPlaceBits) - 1;
static_assert(kNearUnits <= 1u << kNearUnitBits);
static_assert(kFinderEntryCount <= 1u << kPlaceBits);
constexpr uint32_t kMostTakenEdges = 4 * kNearUnits;
// Keys are ordered by counting each key's rank, eight keys against eight at
// a time, with fixed loops and no data-dependent branch; beyond this many,
// as in a dense crowd, by a sort.
constexpr uint32_t kRankBlock = 8;
constexpr uint32_t kRankedKeys = 64;
constexpr int32_t kNoKey = INT32_MAX; // pads the last block: ranks after every key

// Room past the last key for the padding of its block and the writes of the
// padding's rank.
using TakenKeys = std::array<int32_t, kMostTakenEdges + kRankBlock>;
using KeyLanes = int32_t __attribute__((vector_size(16)));

// Writes the keys of block `bi` to `ordered` at their ranks among the keys
// of `blocks` blocks: a lane's rank is the number of keys below it, a true
// comparison being -1 in its lane, with each block compared in its four
// rotations.
[[gnu::always_inline]] inline void RankBlock(const TakenKeys& keys, uint32_t bi, uint32_t blocks,
                                             TakenKeys& ordered) {
    KeyLanes low, high, lowRank = {}, highRank = {};
    std::memcpy(&low, &keys[bi * kRankBlock], sizeof low);
    std::memcpy(&high, &keys[bi * kRankBlock + 4], sizeof high);
    for (uint32_t bj = 0; bj < blocks; ++bj) {
        KeyLanes otherLow, otherHigh;
        std::memcpy(&otherLow, &keys[bj * kRankBlock], sizeof otherLow);
        std::memcpy(&otherHigh, &keys[bj * kRankBlock + 4], sizeof otherHigh);
#pragma GCC unroll 4
        for (uint32_t turn = 0; turn < 4; ++turn) {
            lowRank -= low > otherLow;
            lowRank -= low > otherHigh;
            highRank -= high > otherLow;
            highRank -= high > otherHigh;
            otherLow = __builtin_shufflevector(otherLow, otherLow, 1, 2, 3, 0);
            otherHigh = __builtin_shufflevector(otherHigh, otherHigh, 1, 2, 3, 0);
        }
    }
#pragma GCC unroll 4
    for (uint32_t lane = 0; lane < 4; ++lane) {
        ordered[uint32_t(lowRank[lane])] = low[lane];
        ordered[uint32_t(highRank[lane])] = high[lane];
    }
}

// Orders the distinct keys [0, count) of `keys` into `ordered`.
void OrderKeys(TakenKeys& keys, uint32_t count, TakenKeys& ordered) {
    if (count > kRankedKeys) {
        std::copy_n(keys.begin(), count, ordered.begin());
        std::sort(ordered.begin(), ordered.begin() + count);
        return;
    }
    std::fill_n(keys.begin() + count, kRankBlock, kNoKey);
    // Most windows take at most one block of edges: ranked then without
    // loops whose ends vary.
    if (count <= kRankBlock) {
        RankBlock(keys, 0, 1, ordered);
        return;
    }
    const uint32_t blocks = (count + kRankBlock - 1) / kRankBlock;
    for (uint32_t bi = 0; bi < blocks; ++bi)
        RankBlock(keys, bi, blocks, ordered);
}

// The same edges from the near units, which hold every unit a side takes:
// each near unit is tested for the four sides at once, and gives a key for
// each side, kept when the side takes it; the ordered keys then give each
// side's edges in its array's order, in one pass over all four sides.
void CopyNearUnitEdges(TOBSTACLEVIEW& view, const NearUnits& near, const SideTests& tests) {
    TakenKeys keys, ordered;
    uint32_t count = 0;
    for (uint32_t k = 0; k < near.count; ++k) {
        const uint32_t taking = tests.Taking(near.boxes[k]);
        KeyLanes indices;
        std::memcpy(&indices, UnitTable[near.units[k] - 1].finderIndices.data(), sizeof indices);
        // Each side's place: above takes the bottom, right the left, below
        // the top and left the right edge.
        static_assert(kSideFields[0] == 3 && kSideFields[1] == 0 && kSideFields[2] == 2 &&
                          kSideFields[3] == 1,
                      "the lanes below pick kSideFields");
        const KeyLanes places = __builtin_shufflevector(indices, indices, 3, 0, 2, 1);
        const KeyLanes lane = (KeyLanes{0, 1, 2, 3} << int32_t(kSideShift)) |
                              ((places & int32_t(kPlaceMask)) << int32_t(kNearUnitBits)) | int32_t(k);
        for (uint32_t s = 0; s < 4; ++s)
            KAVEL_ASSERT((taking >> s & 1) == 0 || uint32_t(places[s]) < kFinderEntryCount);
        // Each key is written and kept when its side takes the box.
        keys[count] = lane[0];
        count += taking & 1;
        keys[count] = lane[1];
        count += taking >> 1 & 1;
        keys[count] = lane[2];
        count += taking >> 2 & 1;
        keys[count] = lane[3];
        count += taking >> 3;
    }
    OrderKeys(keys, count, ordered);
    std::array<UnitEdgeInserter, 4> inserters = {UnitEdgeInserter(view), UnitEdgeInserter(view),
                                                 UnitEdgeInserter(view), UnitEdgeInserter(view)};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t key = uint32_t(ordered[i]), s = key >> kSideShift;
        inserters[s].Insert(SideEdge(s, near.boxes[key & kNearUnitMask]));
    }
}

void RestoreMapLists(TOBSTACLEVIEW& view) {
    for (uint32_t d = 0; d < 4; ++d) {
        view.header.lists[d] = view.savedLists[d];
        view.header.lengths[d] = view.savedLengths[d];
    }
}

void UseLocalLists(TOBSTACLEVIEW& view) {
    for (uint32_t d = 0; d < 4; ++d) {
        view.header.lists[d] = view.localLists[d].data();
        view.header.lengths[d] = view.localLengths[d];
    }
}

// The nearest entry of a local list to the point whose adjusted span holds
// `across`: the last one for the sides above and left, the first one for the
// sides right and below. Every entry of a local list lies between the point
// and the window's side (the copies take no other), so the whole list is the
// range a contour scan from the point to the window's side would look at,
// and the scan needs neither a look for its start nor a bound on positions.
template <uint32_t kSide>
[[gnu::always_inline]] inline const TCONTOUR* NearestLocalEdge(const TOBSTACLEVIEW& view, int32_t across) {
    const TCONTOURS& h = view.header;
    const TCONTOUR* list = view.localLists[kSide].data();
    const int32_t length = view.localLengths[kSide];
    KAVEL_ASSERT(h.lists[kSide] == list && h.lengths[kSide] == length);
    if constexpr (kSide == kContourAbove || kSide == kContourLeft) {
        for (int32_t i = length - 1; i >= 0; --i) {
            if (contour_scan::SpanOverlaps(h, list[i], across, across))
                return &list[i];
        }
    } else {
        for (int32_t i = 0; i < length; ++i) {
            if (contour_scan::SpanOverlaps(h, list[i], across, across))
                return &list[i];
        }
    }
    return nullptr;
}

// Whether the local list of a side holds only positions in [low, high]
// (the list is in position order).
[[maybe_unused]] bool LocalListWithin(const TOBSTACLEVIEW& view, uint32_t side, int32_t low, int32_t high) {
    const int32_t length = view.localLengths[side];
    const auto& list = view.localLists[side];
    return length == 0 || (list[0].position >= low && list[uint32_t(length - 1)].position <= high);
}

// Closes the window at the nearest wall on each axis ray and keeps the walls.
void FindFreeBox(TOBSTACLEVIEW& view, int32_t x, int32_t y) {
    const std::array<int16_t, 4>& adj = view.header.adjust;
    // The ranges a scan from the point to each side of the window covers.
    KAVEL_ASSERT(LocalListWithin(view, kContourAbove, view.windowTop - 1 - adj[0], y - adj[0]));
    KAVEL_ASSERT(LocalListWithin(view, kContourRight, x - adj[1], view.windowRight + 1 - adj[1]));
    KAVEL_ASSERT(LocalListWithin(view, kContourBelow, y - adj[2], view.windowBottom + 1 - adj[2]));
    KAVEL_ASSERT(LocalListWithin(view, kContourLeft, view.windowLeft - 1 - adj[3], x - adj[3]));
    const TCONTOUR* up = NearestLocalEdge<kContourAbove>(view, x);
    if (up)
        view.windowTop = int16_t(up->position + adj[0] + 1);
    const TCONTOUR* right = NearestLocalEdge<kContourRight>(view, y);
    if (right)
        view.windowRight = int16_t(right->position + adj[1] - 1);
    const TCONTOUR* down = NearestLocalEdge<kContourBelow>(view, x);
    if (down)
        view.windowBottom = int16_t(down->position + adj[2] - 1);
    const TCONTOUR* left = NearestLocalEdge<kContourLeft>(view, y);
    if (left)
        view.windowLeft = int16_t(left->position + adj[3] + 1);
    view.nearestEdges = {up, right, down, left};
}

uint8_t PruneDirections(const TOBSTACLEVIEW& view, int32_t x, int32_t y, uint8_t directions) {
    const bool top = view.windowTop == y, right = view.windowRight == x;
    const bool bottom = view.windowBottom == y, left = view.windowLeft == x;
    uint8_t clear = 0;
    clear |= top ? kDirUp : 0;
    clear |= right ? kDirRight : 0;
    clear |= bottom ? kDirDown : 0;
    clear |= left ? kDirLeft : 0;
    clear |= top && right ? kDirUpRight : 0;
    clear |= right && bottom ? kDirDownRight : 0;
    clear |= bottom && left ? kDirDownLeft : 0;
    clear |= left && top ? kDirUpLeft : 0;
    return uint8_t(directions & ~clear);
}

} // namespace

void SetProbeBox(TCONTOURS& record, int32_t right, int32_t down, int32_t left, int32_t up) {
    record.adjust = {int16_t(up), int16_t(-right), int16_t(-down), int16_t(left)};
    record.widened = {int16_t(up + 1), int16_t(-right - 1), int16_t(-down - 1), int16_t(left + 1)};
}

void SetProbeUnitType(TCONTOURS& record, uint32_t type) {
    if (type & kSquareProbe) {
        const int32_t a = int32_t(type & (kSquareProbe - 1));
        SetProbeBox(record, a, a, a, a);
        return;
    }
    const UnitExtents e = UnitTypeExtentsOf(uint16_t(type));
    SetProbeBox(record, e.right, e.down, e.left, e.up);
}

void InitObstacleView(TOBSTACLEVIEW& view, const TCONTOURS& contourHeader) {
    for (uint32_t d = 0; d < 4; ++d) {
        view.savedLists[d] = contourHeader.lists[d];
        view.savedLengths[d] = contourHeader.lengths[d];
    }
    RestoreMapLists(view);
    view.header.signs = contourHeader.signs;
    NextViewStamp();
    ForgetGatheredLists();
}

void InsertEdgeMerged(const TCONTOUR& edge, TOBSTACLEVIEW& view, int32_t& cursor) {
    MergeOrInsertEdge(edge, view, cursor);
}

void CollectContourEdges(TOBSTACLEVIEW& view) {
    const std::array<int16_t, 4>& adj = view.header.adjust;
    const int32_t x = view.pointX, y = view.pointY;
    const int32_t l = view.windowLeft, t = view.windowTop, r = view.windowRight, b = view.windowBottom;
    CopyMapEdges(view, kContourAbove, t - adj[0] - 1, y - adj[0] - 1, l, r);
    CopyMapEdges(view, kContourRight, x - adj[1] + 1, r - adj[1] + 1, t, b);
    CopyMapEdges(view, kContourBelow, y - adj[2] + 1, b - adj[2] + 1, l, r);
    CopyMapEdges(view, kContourLeft, l - adj[3] - 1, x - adj[3] - 1, t, b);
}

void CollectUnitEdges(TOBSTACLEVIEW& view) {
    const std::array<int16_t, 4> adj = view.header.adjust;
    const int32_t x = view.pointX, y = view.pointY;
    const int32_t l = view.windowLeft, t = view.windowTop, r = view.windowRight, b = view.windowBottom;
    // A box meets the window along a horizontal side when its left is at
    // most r - adj[1] and its right at least l - adj[3]; along a vertical
    // side the same with top, b - adj[2], bottom and t - adj[0].
    const int32_t xLow = l - adj[3], xHigh = r - adj[1], yLow = t - adj[0], yHigh = b - adj[2];
    // Every unit a side takes has its box meeting the window widened by the
    // mover's reach and one pixel. Most windows of a moving crowd hold no
    // unit in the way, and then no side has an edge to take.
    NearUnits near;
    FindNearUnits(view, near, xLow - 1, yLow - 1, xHigh + 1, yHigh + 1);
    if (near.complete && near.count == 0)
        return;
    const UnitSides sides = {{
        {UnitFinderY, t - adj[0] - 1, y - adj[0] - 1, xLow, xHigh, kContourAbove},
        {UnitFinderX, x - adj[1], r - adj[1] + 1, yLow, yHigh, kContourRight},
        {UnitFinderY, y - adj[2], b - adj[2] + 1, xLow, xHigh, kContourBelow},
        {UnitFinderX, l - adj[3] - 1, x - adj[3] - 1, yLow, yHigh, kContourLeft},
    }};
    const SideTests tests(sides);
    if (near.complete) {
        CopyNearUnitEdges(view, near, tests);
        return;
    }
    for (const UnitSide& side : sides)
        WalkUnitSide(view, side, tests);
}

void BuildObstacleBox(int32_t x, TOBSTACLEVIEW& view, int32_t y, uint8_t directions) {
    view.candidateCount = 0;
    view.candidateFilter = 0;
    view.exploredCount = 0;
    view.pointX = int16_t(x);
    view.pointY = int16_t(y);
    view.windowLeft = int16_t(std::max(x - kViewReach, 0));
    view.windowTop = int16_t(std::max(y - kViewReach, 0));
    view.windowRight = int16_t(std::min<int32_t>(x + kViewReach, int32_t(MapPixelWidth) - 1));
    view.windowBottom = int16_t(std::min<int32_t>(y + kViewReach, int32_t(MapPixelHeight) - 1));
    // Sides that no wanted direction uses collapse onto the point.
    if ((directions & (kDirUp | kDirUpLeft | kDirUpRight)) == 0)
        view.windowTop = int16_t(y);
    if ((directions & (kDirRight | kDirUpRight | kDirDownRight)) == 0)
        view.windowRight = int16_t(x);
    if ((directions & (kDirDown | kDirDownRight | kDirDownLeft)) == 0)
        view.windowBottom = int16_t(y);
    if ((directions & (kDirLeft | kDirDownLeft | kDirUpLeft)) == 0)
        view.windowLeft = int16_t(x);
    CollectContourEdges(view);
    CollectUnitEdges(view);
    UseLocalLists(view);
    FindFreeBox(view, x, y);
    directions = PruneDirections(view, x, y, directions);
    const std::array<const TCONTOUR*, 4>& near = view.nearestEdges;
    if (directions & kDirUp) {
        AddCandidatePoint(view, x, view.windowTop, near[0] ? 0xA6 : 0xBF);
        directions |= kDirUpLeft | kDirUpRight;
    }
    if (directions & kDirRight) {
        AddCandidatePoint(view, view.windowRight, y, near[1] ? 0x5C : 0x7F);
        directions |= kDirUpRight | kDirDownRight;
    }
    if (directions & kDirDown) {
        AddCandidatePoint(view, x, view.windowBottom, near[2] ? 0xA9 : 0xEF);
        directions |= kDirDownRight | kDirDownLeft;
    }
    if (directions & kDirLeft) {
        AddCandidatePoint(view, view.windowLeft, y, near[3] ? 0x53 : 0xDF);
        directions |= kDirDownLeft | kDirUpLeft;
    }
    view.directions = directions;
}

void TraceContourDetour(TOBSTACLEVIEW& view, int32_t x, int32_t y, uint8_t directions,
                        ExploredRectSink markExplored) {
    // The header keeps the last expansion's local lists: nothing before
    // BuildObstacleBox points it at the new ones reads them (the copy of
    // the map's edges reads the saved lists).
    view.localLengths = {};
    view.goalFound = 0;
    BuildObstacleBox(x, view, y, directions);
    if (view.directions & kDirUpRight)
        WalkUpRight(view);
    if (view.directions & kDirDownRight)
        WalkDownRight(view);
    if (view.directions & kDirDownLeft)
        WalkDownLeft(view);
    if (view.directions & kDirUpLeft)
        WalkUpLeft(view);
    if (markExplored) {
        for (int32_t i = 0; i < view.exploredCount; ++i)
            markExplored(view.exploredRects[uint32_t(i)]);
    }
}
