// The point path search and the choice of each leg of a route.
#include "pathing/PointSearch.h"

#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/ObstacleView.h"
#include "pathing/PathData.h"
#include "pathing/RegionSearch.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>

namespace {

// ---- Explored area: columns of the map, each with sorted row intervals ----

constexpr uint32_t kExploredLists = 128;
constexpr uint32_t kExploredIntervals = 10;
// Up to this many inner column bounds, a column is found by a walk.
constexpr uint32_t kColumnsWalked = 8;
// After the last column's end, the bounds are this, beyond every map
// coordinate, so that a search for a column can run over all the bounds
// there can be.
constexpr int32_t kBeyond = 1 << 30;
// Up to this many columns after a split move as a run of this length, the
// same whatever their number; more, as blocks of their own length.
constexpr uint32_t kColumnRun = 8;

struct Interval {
    int32_t low;
    int32_t high;
};
// Ends each list: its rows lie beyond every map row, so that the scans stop
// at it without counting.
constexpr Interval kListEnd = {kBeyond, kBeyond};
// A list takes a power of two of bytes, so that its place is its index
// shifted: the masks look lists up by column on every candidate.
struct alignas(128) IntervalList {
    uint32_t count = 0;
    // The used intervals, then kListEnd.
    std::array<Interval, kExploredIntervals + 1> entries{kListEnd};
};

// Room for a run from the last column.
using ColumnBounds = std::array<int32_t, kExploredLists + 2 + kColumnRun>;
// The bounds of one column ending at `right`, kBeyond after it.
constexpr ColumnBounds OneColumn(int32_t right) {
    ColumnBounds bounds{};
    bounds.fill(kBeyond);
    bounds[0] = 0;
    bounds[1] = right;
    return bounds;
}

struct ExploredArea {
    // Column c covers x from bounds[c] to bounds[c + 1] - 1; after the last
    // column's end come kBeyond.
    ColumnBounds bounds = OneColumn(0);
    std::array<uint8_t, kExploredLists + 1 + kColumnRun> listOf{};
    std::array<IntervalList, kExploredLists> lists{};
    // One column, of no intervals, before the first reset too.
    uint32_t columns = 1;
};
ExploredArea gExplored;
// Counts the changes to the explored area: a node whose directions were
// masked at the current count needs no masking again. A node's count of 0
// means "never masked", so the count skips 0 when it wraps.
uint32_t gExploredChanges = 0;

void NoteExploredChange() {
    if (++gExploredChanges == 0)
        gExploredChanges = 1;
}

// The column holding x: the bounds rise, so the count of inner bounds at or
// before x. A search splits the map into a handful of columns, which a walk
// along the bounds passes sooner than a binary search would.
[[gnu::always_inline]] inline uint32_t ColumnOf(int32_t x) {
    const int32_t* inner = gExplored.bounds.data() + 1;
    const uint32_t n = gExplored.columns - 1;
    if (n <= kColumnsWalked) {
        // The walk stops at the last column's end or at kBeyond after it.
        uint32_t c = 0;
        while (inner[c] <= x)
            ++c;
        return std::min(c, n);
    }
    // More columns: a search over the longest list of inner bounds there
    // can be, kBeyond after the last, in a fixed number of steps that each
    // advance by a comparison without a branch; a loop over the steps of the
    // search's own length would end at a count that changes with the
    // columns.
    static_assert(kExploredLists == 128, "the steps cover 127 inner bounds");
    uint32_t before = 0;
#pragma GCC unroll 8
    for (uint32_t step = 64; step > 0; step /= 2)
        before += uint32_t(inner[before + step - 1] <= x) * step;
    // A point at or past the map's right edge lies in the last column.
    return std::min(before, n);
}

// Moves `from[0]` .. `from[n - 1]` to `from[1]` .. `from[n]`.
template <uint32_t n, typename T>
void MoveUpByOne(T* from) {
    std::array<T, n> run;
    std::copy_n(from, n, run.begin());
    std::copy_n(run.begin(), n, from + 1);
}

// Splits column c at x (inside it) into two with copies of one list; false
// when no list is free. Inline in the marking, whose calls of it would
// otherwise make it save its registers on every rectangle.
[[gnu::always_inline]] inline bool SplitColumn(uint32_t c, int32_t x) {
    ExploredArea& a = gExplored;
    if (a.columns >= kExploredLists)
        return false;
    // The columns after c move up by one: a few as a run of fixed length,
    // past whose end the bounds are kBeyond and move up as such and the
    // lists are never read; more as a block of bounds and a block of lists.
    if (a.columns - c <= kColumnRun) {
        MoveUpByOne<kColumnRun>(a.bounds.data() + c + 1);
        MoveUpByOne<kColumnRun>(a.listOf.data() + c + 1);
    } else {
        std::copy_backward(a.bounds.begin() + c + 1, a.bounds.begin() + a.columns + 1,
                           a.bounds.begin() + a.columns + 2);
        std::copy_backward(a.listOf.begin() + c + 1, a.listOf.begin() + a.columns,
                           a.listOf.begin() + a.columns + 1);
    }
    a.bounds[c + 1] = x;
    a.listOf[c + 1] = uint8_t(a.columns);
    // Only the used intervals and the end: the rest of a list is never read.
    const IntervalList& from = a.lists[a.listOf[c]];
    IntervalList& to = a.lists[a.columns];
    to.count = from.count;
    std::copy(from.entries.begin(), from.entries.begin() + from.count + 1, to.entries.begin());
    ++a.columns;
    return true;
}

// The scans stop at the list's end, which neither precedes, touches nor
// merges with any rows.
bool InsertInterval(IntervalList& list, int32_t low, int32_t high) {
    uint32_t i = 0;
    while (list.entries[i].high + 1 < low)
        ++i;
    if (list.entries[i].low - 1 <= high) {
        Interval& e = list.entries[i];
        e.low = std::min(e.low, low);
        e.high = std::max(e.high, high);
        while (list.entries[i + 1].low - 1 <= e.high) {
            e.high = std::max(e.high, list.entries[i + 1].high);
            // The end moves down with the rest.
            std::copy(list.entries.begin() + i + 2, list.entries.begin() + list.count + 1,
                      list.entries.begin() + i + 1);
            --list.count;
        }
        return true;
    }
    if (list.count >= kExploredIntervals)
        return false;
    std::copy_backward(list.entries.begin() + i, list.entries.begin() + list.count + 1,
                       list.entries.begin() + list.count + 2);
    list.entries[i] = {low, high};
    ++list.count;
    return true;
}

// The column's first interval reaching down to y, else its list's end
// (which starts below every y).
[[gnu::always_inline]] inline const Interval& FirstReaching(uint32_t column, int32_t y) {
    const Interval* e = gExplored.lists[gExplored.listOf[column]].entries.data();
    while (e->high < y)
        ++e;
    return *e;
}

// Adds the rectangle's rows to each column it spans, splitting columns at
// its left edge and after its right edge. What finds no room (a column past
// the last list, an interval past a full list) is dropped with the rest of
// the rectangle. The obstacle view calls it for every rectangle it traces.
void MarkExplored(const TRECT16& rect) {
    NoteExploredChange();
    uint32_t c = ColumnOf(rect.left);
    if (rect.left > gExplored.bounds[c]) {
        if (!SplitColumn(c, rect.left))
            return;
        ++c;
    }
    if (rect.right < rect.left)
        return;
    // Each column starts at or before the right edge, so the edge's next
    // pixel lies after the start: a column that ends past the rectangle is
    // split there, and the loop's own test ends it at the next column.
    for (; c < gExplored.columns && gExplored.bounds[c] <= rect.right; ++c) {
        const int32_t after = rect.right + 1;
        if (after < gExplored.bounds[c + 1] && !SplitColumn(c, after))
            return;
        if (!InsertInterval(gExplored.lists[gExplored.listOf[c]], rect.top, rect.bottom))
            return;
    }
}

// Inline in the search's loops, which mask every candidate they meet.
[[gnu::always_inline]] inline uint8_t MaskExplored(int32_t x, int32_t y, uint8_t directions) {
    const uint32_t c = ColumnOf(x);
    const Interval* in = &FirstReaching(c, y);
    if (in->low == kBeyond)
        return directions;
    // The interval reaches y: y is inside it, on its top row, on its bottom
    // row, or both, by whether it starts above y and ends below it.
    static constexpr std::array<uint8_t, 4> kRowMasks = {0x5F, 0x19, 0x46, 0x00};
    const uint8_t g = kRowMasks[(in->low < y ? 2u : 0u) | (y < in->high ? 1u : 0u)];
    uint8_t k = g;
    if (x == gExplored.bounds[c]) {
        k = uint8_t(g | 0x8C);
        if (c > 0) {
            const Interval* left = &FirstReaching(c - 1, y);
            if (left->low <= y) {
                k = left->low < y ? uint8_t((g & 0x77) | 0x04) : uint8_t(g | 0x0C);
                if (y < left->high)
                    k &= uint8_t(~0x04);
            }
        }
    }
    uint8_t result = k;
    if (x == gExplored.bounds[c + 1] - 1) {
        result = uint8_t(k | 0x23);
        if (c + 1 < gExplored.columns) {
            const Interval* right = &FirstReaching(c + 1, y);
            if (right->low <= y) {
                result = right->low < y ? uint8_t((k & 0xDE) | 0x02) : uint8_t((k & 0xDF) | 0x03);
                if (y < right->high)
                    result &= uint8_t(~0x02);
            }
        }
    }
    return uint8_t(directions & result);
}

// ---- Nodes, the open set and region marks ----

std::array<TPOINTNODE, kPointSearchNodes> gNodes;
uint32_t gNodeCount = 0;
// Stands in slot 0 of the heap. Neither it nor the end node below is
// written after start-up.
TPOINTNODE gSentinel = {.key = -1};
// Stands in the slot after the last, so that a parent whose left child is
// the last compares two children without a test: a key above every key is
// never chosen.
TPOINTNODE gHeapEnd = {.key = INT32_MAX};
std::array<TPOINTNODE*, kPointHeapCapacity + 2> gHeap{};
uint32_t gHeapSize = 0;

// Keys are costs and distances, never negative: the sentinel's key of -1 in
// slot 0 stops the climb at the top.
void HeapSiftUp(uint32_t i, TPOINTNODE* node) {
    KAVEL_ASSERT(node->key >= 0);
    while (gHeap[i / 2]->key >= node->key) {
        gHeap[i] = gHeap[i / 2];
        i /= 2;
    }
    gHeap[i] = node;
}
void HeapSiftDown(uint32_t i, TPOINTNODE* node) {
    gHeap[gHeapSize + 1] = &gHeapEnd;
    for (;;) {
        uint32_t child = 2 * i;
        if (child > gHeapSize)
            break;
        // The right child only when strictly smaller: ties go left.
        child += gHeap[child + 1]->key < gHeap[child]->key ? 1u : 0u;
        if (gHeap[child]->key >= node->key)
            break;
        gHeap[i] = gHeap[child];
        i = child;
    }
    gHeap[i] = node;
}
void HeapPush(TPOINTNODE* node) {
    KAVEL_ASSERT(gHeapSize < kPointHeapCapacity);
    HeapSiftUp(++gHeapSize, node);
}
TPOINTNODE* HeapPop() {
    TPOINTNODE* top = gHeap[1];
    TPOINTNODE* last = gHeap[gHeapSize--];
    if (gHeapSize > 0)
        HeapSiftDown(1, last);
    return top;
}
void HeapReposition(TPOINTNODE* node, bool keyFell) {
    uint32_t slot = gHeapSize;
    while (slot > 0 && gHeap[slot] != node)
        --slot;
    if (slot == 0)
        return;
    if (keyFell)
        HeapSiftUp(slot, node);
    else
        HeapSiftDown(slot, node);
}

void ForEachWalkableNeighbour(uint16_t region, uint16_t skip, auto&& visit) {
    const uint16_t* list = nullptr;
    const uint32_t walkable = GetRegionNeighbours(region, list);
    for (uint32_t i = 0; i < walkable; ++i) {
        if (list[i] != skip && !visit(i, list[i]))
            return;
    }
}

// The state of one search.
struct Search {
    TPATHREQUEST& request;
    int32_t aimX, aimY;
    uint16_t target;
    bool realTarget;
    bool doubling;
    bool final;
    uint16_t goalRegion;
    uint16_t markRegion;
    bool goalSeen = false;
    bool stop = false;
    int32_t openInTarget = 0;
    int32_t openInMarked = 0;
    // The marked regions: the mark region's walkable neighbours other than
    // the origin region. They are looked up in the mark region's neighbour
    // list rather than marked in the shared region table, whose records
    // would each cost a cache miss to mark, to ask and to clear again.
    const uint16_t* markList = nullptr;
    uint32_t markCount = 0;
    // The last region asked whether it is marked, and the answer: the
    // candidates of an expansion mostly lie in one region.
    uint16_t lastAsked = kNoTargetRegion;
    bool lastMarked = false;
};

bool InMarkList(const Search& s, uint16_t region) {
    if (region == s.request.originRegion)
        return false;
    return std::find(s.markList, s.markList + s.markCount, region) != s.markList + s.markCount;
}

bool IsMarked(Search& s, uint16_t region) {
    if (region != s.lastAsked) {
        s.lastAsked = region;
        s.lastMarked = InMarkList(s, region);
    }
    return s.lastMarked;
}

// The flags are 0 or 1.
void CountOpen(Search& s, const TPOINTNODE& n, int32_t delta) {
    s.openInTarget += int32_t(n.inTarget) * delta;
    s.openInMarked += int32_t(n.marked) * delta;
}

[[gnu::always_inline]] inline void Open(Search& s, TPOINTNODE* n) {
    n->closed = 0;
    HeapPush(n);
    CountOpen(s, *n, 1);
}

// The nodes after the first by their point, in an open-addressed table: an
// expansion asks for every candidate's node, and the nodes after the first
// never share a point (a point gets a node only when it has none).
constexpr uint32_t kNodeSlots = 512;
static_assert(kNodeSlots >= 2 * kPointSearchNodes);
// A slot holds its search's stamp plus its node; a slot holding another
// search's stamp is empty, so that a search starts without emptying any.
// Stamps are multiples of kSearchStamp; 0 is never one, so a table of zeros
// is empty.
constexpr uint32_t kSearchStamp = 0x10000;
std::array<uint32_t, kNodeSlots> gNodeSlots{};
uint32_t gSlotStamp = 0;

uint32_t NodeSlot(int32_t x, int32_t y) {
    const uint32_t key = uint32_t(uint16_t(x)) << 16 | uint16_t(y);
    return (key * 0x9E3779B1u) >> 23;
}

// Empties every slot by a new stamp; when the stamps wrap, by clearing.
void EmptyNodeSlots() {
    gSlotStamp += kSearchStamp;
    if (gSlotStamp == 0) {
        gNodeSlots.fill(0);
        gSlotStamp = kSearchStamp;
    }
}

// The node of the point, else null with the free slot where its probe ended,
// the one its node is to take.
TPOINTNODE* FindNode(int32_t x, int32_t y, uint32_t& freeSlot) {
    for (uint32_t slot = NodeSlot(x, y);; slot = (slot + 1) % kNodeSlots) {
        const uint32_t i = gNodeSlots[slot] - gSlotStamp;
        if (i >= kSearchStamp) {
            freeSlot = slot;
            return nullptr;
        }
        if (gNodes[i].x == x && gNodes[i].y == y)
            return &gNodes[i];
    }
}

// Takes a fresh node for a point that has none, in the free slot FindNode
// gave for it.
TPOINTNODE& NewNode(uint32_t freeSlot) {
    KAVEL_ASSERT(gNodeSlots[freeSlot] - gSlotStamp >= kSearchStamp);
    const uint32_t i = gNodeCount++;
    gNodeSlots[freeSlot] = gSlotStamp + i;
    return gNodes[i];
}

// Expands n; returns false when the node storage or the open set filled.
bool Expand(Search& s, TPOINTNODE* n) {
    if (gHeapSize >= kPointHeapCapacity || gNodeCount >= kPointSearchNodes)
        return false;
    TraceContourDetour(ObstacleView, n->x, n->y, n->directions, MarkExplored);
    bool producedGoal = false;
    bool roomLeft = true;
    for (int32_t k = 0; k < ObstacleView.candidateCount && roomLeft; ++k) {
        const TVIEWCANDIDATE& c = ObstacleView.candidates[uint32_t(k)];
        const uint16_t r = RegionAt(c.y, c.x);
        const uint8_t inTarget = r == s.target ? 1 : 0;
        const uint8_t marked = IsMarked(s, r) ? 1 : 0;
        // A goal keeps its directions unmasked; every other d is masked now.
        const bool maskedNow = !c.goal;
        uint8_t d;
        if (c.goal) {
            producedGoal = true;
            d = c.directions;
        } else if (c.directions == 0) {
            d = 0;
        } else {
            d = MaskExplored(c.x, c.y, c.directions);
            if (d == 0)
                continue;
        }
        uint32_t freeSlot = 0;
        TPOINTNODE* m = FindNode(c.x, c.y, freeSlot);
        // The way back to the parent or to n itself never shortens a path.
        if (m && (m == n->parent || m == n))
            continue;
        int32_t step = FinePointDistance(c.x, c.y, n->x, n->y);
        // Doubled outside the target and origin regions, without a branch on
        // the candidate's region.
        step <<= int32_t(s.doubling) & int32_t(r != s.target) & int32_t(r != s.request.originRegion);
        if (!m) {
            TPOINTNODE& fresh = NewNode(freeSlot);
            fresh = TPOINTNODE{};
            fresh.x = c.x;
            fresh.y = c.y;
            fresh.region = r;
            fresh.marked = marked;
            fresh.inTarget = inTarget;
            fresh.goal = c.goal;
            fresh.directions = d;
            fresh.maskedAt = maskedNow ? gExploredChanges : 0;
            fresh.parent = n;
            fresh.estimate = FinePointDistance(c.x, c.y, s.aimX, s.aimY);
            fresh.cost = n->cost + step;
            fresh.key = fresh.cost + fresh.estimate;
            if (d == 0 && !c.goal) {
                fresh.closed = 1;
            } else {
                Open(s, &fresh);
                roomLeft = gHeapSize < kPointHeapCapacity;
            }
            roomLeft = roomLeft && gNodeCount < kPointSearchNodes;
            continue;
        }
        const int32_t cost = n->cost + step;
        if (cost < m->cost) {
            const int32_t oldKey = m->key;
            m->parent = n;
            m->cost = cost;
            m->key = cost + m->estimate;
            if (!m->closed) {
                if (m->key != oldKey)
                    HeapReposition(m, m->key < oldKey);
            } else {
                m->directions = d;
                m->maskedAt = maskedNow ? gExploredChanges : 0;
                m->goal = c.goal;
                Open(s, m);
            }
            roomLeft = gHeapSize < kPointHeapCapacity;
        } else if (!m->closed) {
            // Directions masked before, and with a mask of now, stay masked now.
            m->directions &= d;
            if (maskedNow)
                m->maskedAt = gExploredChanges;
        }
    }
    if (producedGoal)
        s.goalSeen = true;
    return roomLeft;
}

int64_t FallbackScore(const Search& s, const TPOINTNODE& n) {
    int64_t score;
    if (n.region == s.goalRegion || n.region == s.target)
        score = int64_t(n.estimate) + n.cost / 2;
    else if (n.marked)
        score = int64_t(n.estimate) * 3 / 2;
    else if (n.region == s.request.originRegion)
        score = int64_t(n.estimate) * 2;
    else
        score = int64_t(n.estimate) * 4;
    return n.closed ? score * 32 : score;
}

// No goal node was reached: the end is the nearest node when the search is
// enclosed, else the node with the best score.
TPOINTNODE* Fallback(Search& s) {
    s.request.searchIncomplete = 1;
    // The nodes in each marked region, by its place in the mark list.
    std::array<uint16_t, 256> nodesIn;
    std::fill_n(nodesIn.begin(), s.markCount, uint16_t(0));
    int32_t expandable = 0, expandableInGoal = 0;
    for (uint32_t i = 1; i < gNodeCount; ++i) {
        TPOINTNODE& n = gNodes[i];
        if (n.marked)
            ++nodesIn[uint32_t(std::find(s.markList, s.markList + s.markCount, n.region) - s.markList)];
        if (n.closed)
            continue;
        // Masking again by an unchanged explored area changes nothing.
        if (n.directions != 0 && n.maskedAt != gExploredChanges)
            n.directions = MaskExplored(n.x, n.y, n.directions);
        if (n.directions == 0) {
            n.closed = 1;
            if (n.inTarget)
                --s.openInTarget;
            continue;
        }
        ++expandable;
        if (n.region == s.goalRegion)
            ++expandableInGoal;
    }
    const uint16_t* list = nullptr;
    if (s.final && GetRegionNeighbours(s.markRegion, list) > 0) {
        expandable = expandableInGoal;
        // A marked region's count is 1 and one more for each node in it.
        ForEachWalkableNeighbour(s.markRegion, s.request.originRegion, [&](uint32_t i, uint16_t) {
            const int32_t mark = 1 + nodesIn[i];
            if (mark < 2) {
                ++expandable;
                return false;
            }
            expandable = std::max<int32_t>(expandable - mark / 2, 0);
            return true;
        });
    }
    TPOINTNODE* best = &gNodes[0];
    if (expandable == 0 && s.openInTarget == 0) {
        gNodes[0].estimate = FinePointDistance(s.request.originX, s.request.originY, s.aimX, s.aimY);
        for (uint32_t i = 1; i < gNodeCount; ++i) {
            const TPOINTNODE& n = gNodes[i];
            if ((s.final || n.region == s.request.originRegion) && n.estimate < best->estimate)
                best = &gNodes[i];
        }
        s.request.goalReplaced = 1;
        s.request.goalFinal = 1;
        return best;
    }
    int64_t bestScore = 0x400000;
    for (uint32_t i = 1; i < gNodeCount; ++i) {
        const int64_t score = FallbackScore(s, gNodes[i]);
        if (score < bestScore) {
            bestScore = score;
            best = &gNodes[i];
        }
    }
    return best;
}

// Takes nodes from the open set until one ends the search; null means the
// fallback chooses the end.
TPOINTNODE* RunSearch(Search& s) {
    while (gHeapSize > 0) {
        TPOINTNODE* n = HeapPop();
        if (n->goal) {
            s.request.goalReplaced = 1;
            return n;
        }
        if (n->directions != 0 && n->maskedAt != gExploredChanges)
            n->directions = MaskExplored(n->x, n->y, n->directions);
        const uint32_t used = gNodeCount;
        if (s.openInTarget > 0 && !s.goalSeen && (!s.final || used >= 150))
            s.stop = true;
        if (s.openInMarked > 0 && !s.goalSeen && used >= 200)
            s.stop = true;
        if (n->inTarget) {
            if (s.stop)
                return n;
            --s.openInTarget;
        }
        n->closed = 1;
        if (n->marked) {
            --s.openInMarked;
            if (s.stop)
                return nullptr;
        }
        if (s.goalSeen || s.stop || n->directions == 0)
            continue;
        const bool roomLeft = Expand(s, n);
        s.request.pointHeapPeak = uint16_t(std::max<uint32_t>(s.request.pointHeapPeak, gHeapSize));
        if (!roomLeft) {
            if (!(s.goalSeen || s.openInTarget > 0))
                return nullptr;
        }
    }
    return nullptr;
}

bool IsUntouchableTarget(uint16_t type) {
    return type >= 194 && type <= 199;
}

// The move target unit, else the first path obstacle touching the mover's
// box at the goal.
CUnit* LegTargetUnit(TPATHREQUEST& request) {
    CUnit* mover = request.unit;
    if (mover->moveTargetUnit)
        return mover->moveTargetUnit;
    FinderList list(FindUnitsTouchingTypeBox(mover, request.adjustedGoalX, request.adjustedGoalY));
    if (!list.Opened())
        return nullptr;
    for (CUnit* u : list) {
        if (IsPathObstacle(u, mover))
            return u;
    }
    return nullptr;
}

std::array<int16_t, 4> ContactBoxOf(const CUnit* target, const CUnit* mover) {
    const UnitExtents t = UnitTypeExtentsOf(target->unitType);
    const UnitExtents m = UnitTypeExtentsOf(mover->unitType);
    const int32_t tx = SpriteX(*target), ty = SpriteY(*target);
    return {int16_t(tx - t.left - m.right - 1), int16_t(ty - t.up - m.down - 1),
            int16_t(tx + t.right + m.left + 1), int16_t(ty + t.down + m.up + 1)};
}

// Walks a square spiral of rings of side 1, 3, ... maxSide around (cx, cy)
// with `step` between positions: each ring from its top-left corner right,
// down, left and up, side positions an edge. Stops when `visit` says so.
template <typename Visit>
bool SquareSpiral(int32_t cx, int32_t cy, int32_t step, int32_t maxSide, Visit visit) {
    static constexpr std::array<int32_t, 4> kDx = {1, 0, -1, 0};
    static constexpr std::array<int32_t, 4> kDy = {0, 1, 0, -1};
    for (int32_t side = 1; side <= maxSide; side += 2) {
        const int32_t half = (side - 1) / 2;
        int32_t x = cx - half * step, y = cy - half * step;
        for (uint32_t edge = 0; edge < 4; ++edge) {
            for (int32_t k = 0; k < side; ++k) {
                if (visit(x + kDx[edge] * k * step, y + kDy[edge] * k * step))
                    return true;
            }
            x += kDx[edge] * (side - 1) * step;
            y += kDy[edge] * (side - 1) * step;
        }
    }
    return false;
}

uint16_t TileRegion(int32_t tx, int32_t ty) {
    const uint16_t entry = PathingData->regionMap[uint32_t(ty) * kRegionMapSide + uint32_t(tx)];
    if (entry >= kSplitTileBase)
        return PathingData->splitTiles[entry - kSplitTileBase].clearRegion;
    return entry;
}

bool BoxCoversUnwalkableTile(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t ty = top / 32; ty <= bottom / 32; ++ty) {
        for (int32_t tx = left / 32; tx <= right / 32; ++tx) {
            const uint16_t entry = PathingData->regionMap[uint32_t(ty) * kRegionMapSide + uint32_t(tx)];
            if (entry < kSplitTileBase && PathingData->regions[entry].kind == kRegionUnwalkable)
                return true;
        }
    }
    return false;
}

void ResetRequestForLeg(TPATHREQUEST& request) {
    request.originRegion = RegionAt(request.originY, request.originX);
    request.goalRegion = RegionAt(request.goalY, request.goalX);
    request.adjustedGoalX = request.goalX;
    request.adjustedGoalY = request.goalY;
    request.unreachable = request.searchIncomplete = request.goalReplaced = request.goalFinal = 0;
    if (request.unit) {
        const UnitExtents e = UnitTypeExtentsOf(request.unit->unitType);
        request.boxExtents = {int16_t(-e.left), int16_t(-e.up), int16_t(e.right), int16_t(e.down)};
    }
    request.regionNodesUsed = request.pointNodesUsed = 0;
    request.regionHeapPeak = request.pointHeapPeak = 0;
}

} // namespace

void ResetExploredArea() {
    NoteExploredChange();
    // Only the bounds the last search used go back to kBeyond: the rest are.
    ExploredArea& a = gExplored;
    std::fill(a.bounds.begin() + 2, a.bounds.begin() + a.columns + 1, kBeyond);
    a.bounds[0] = 0;
    a.bounds[1] = int32_t(MapPixelWidth);
    a.columns = 1;
    gExplored.listOf[0] = 0;
    gExplored.lists[0].count = 0;
    gExplored.lists[0].entries[0] = kListEnd;
}

void MarkExploredRect(const TRECT16& rect) {
    MarkExplored(rect);
}

uint8_t MaskExploredDirections(int32_t x, int32_t y, uint8_t directions) {
    return MaskExplored(x, y, directions);
}

uint32_t PointNodesCreated() {
    return gNodeCount;
}

void StoreWaypoints(uint32_t count, TPATHREQUEST& request, const TPOINT16* points) {
    request.waypointCount = 0;
    request.waypointIndex = 0;
    if (count < 2)
        return;
    // points[count - 2] down to points[0]: the origin is left out.
    const uint32_t n = count - 1;
    const uint32_t kept = std::min<uint32_t>(n, kRequestListLength);
    for (uint32_t i = 0; i + 1 < kept; ++i)
        request.waypoints[i] = {points[count - 2 - i].x, points[count - 2 - i].y};
    request.waypoints[kept - 1] = {points[0].x, points[0].y};
    request.waypointCount = uint16_t(kept);
}

void FindRegionTileNear(TPATHREQUEST& request, uint16_t region) {
    const TREGION& r = PathingData->regions[region];
    const int32_t px =
        std::clamp<int32_t>(request.adjustedGoalX, r.left, std::max<int32_t>(r.left, r.right - 1));
    const int32_t py =
        std::clamp<int32_t>(request.adjustedGoalY, r.top, std::max<int32_t>(r.top, r.bottom - 1));
    int32_t foundX = 0, foundY = 0;
    const bool found = SquareSpiral(px / 32, py / 32, 1, 15, [&](int32_t tx, int32_t ty) {
        if (tx < 0 || ty < 0 || tx >= MapTileWidth || ty >= MapTileHeight || TileRegion(tx, ty) != region)
            return false;
        foundX = tx * 32 + 16;
        foundY = ty * 32 + 16;
        return true;
    });
    if (found) {
        request.adjustedGoalX = int16_t(foundX);
        request.adjustedGoalY = int16_t(foundY);
    } else {
        TPOINT16 centre;
        RegionCenterPoint(region, centre);
        request.adjustedGoalX = centre.x;
        request.adjustedGoalY = centre.y;
    }
    request.goalFinal = 1;
}

bool NudgeOffUnwalkable(const TPATHREQUEST& request, int32_t& x, int32_t& y) {
    const std::array<int16_t, 4>& b = request.boxExtents;
    return SquareSpiral(x, y, 8, 9, [&](int32_t cx, int32_t cy) {
        const int32_t left = cx + b[0], top = cy + b[1], right = cx + b[2], bottom = cy + b[3];
        if (left < 0 || top < 0 || right >= int32_t(MapPixelWidth) || bottom >= int32_t(MapPixelHeight))
            return false;
        if (BoxCoversUnwalkableTile(left, top, right, bottom))
            return false;
        x = cx;
        y = cy;
        return true;
    });
}

bool SearchPointPath(TPATHREQUEST& request, int32_t aimX, int32_t aimY, uint16_t targetRegion) {
    KAVEL_ASSERT(PathingData && PathingData->contours && request.unit);
    Search s{request, aimX, aimY, targetRegion, false, false, false, 0, 0};
    s.final = aimX == request.adjustedGoalX && aimY == request.adjustedGoalY;
    s.realTarget = targetRegion < 2500;
    s.doubling = s.realTarget && PathingData->regions[targetRegion].kind != kRegionUnwalkable;
    s.goalRegion = RegionAt(request.adjustedGoalY, request.adjustedGoalX);
    s.markRegion = s.realTarget ? targetRegion : s.goalRegion;
    s.markCount = GetRegionNeighbours(s.markRegion, s.markList);
    request.pointNodesUsed = 0;
    request.pointHeapPeak = 0;

    TOBSTACLEVIEW& view = ObstacleView;
    InitObstacleView(view, *PathingData->contours);
    SetProbeUnitType(view.header, request.unit->unitType);
    view.mover = request.unit;
    view.aimX = int16_t(aimX);
    view.aimY = int16_t(aimY);
    view.targetUnit = request.targetUnit;
    view.contactBox = request.contactBox;
    ResetExploredArea();
    gHeap[0] = &gSentinel;
    gHeapSize = 0;

    EmptyNodeSlots();
    gNodeCount = 1;
    TPOINTNODE& first = gNodes[0];
    first = TPOINTNODE{};
    first.x = request.originX;
    first.y = request.originY;
    first.region = request.originRegion;
    first.directions = kDirAll;
    first.estimate = first.key = kFirstNodeEstimate;
    HeapPush(&first);

    TPOINTNODE* end = RunSearch(s);
    if (!end)
        end = Fallback(s);
    request.pointNodesUsed = uint16_t(gNodeCount);
    // Kept between searches: its points have initialisers, and a local
    // array would be cleared on every search.
    static std::array<TPOINT16, 128> chain;
    uint32_t count = 0;
    for (const TPOINTNODE* n = end; n && count < chain.size(); n = n->parent)
        chain[count++] = {n->x, n->y};
    StoreWaypoints(count, request, chain.data());
    return request.waypointCount > 0;
}

bool GetClosestReachable(TPATHREQUEST& request) {
    request.regionIndex = int16_t(request.regionIndex + 1);
    if (request.regionIndex >= request.regionCount)
        return false;
    int32_t i = request.regionIndex;
    while (i < request.regionCount && request.regions[uint32_t(i)] != request.originRegion)
        ++i;
    if (i >= request.regionCount)
        return false;
    request.regionIndex = int16_t(i);
    bool final = request.regionCount - i < 4;
    int32_t aimX = request.adjustedGoalX, aimY = request.adjustedGoalY;
    if (!final) {
        TPOINT16 centre;
        RegionCenterPoint(request.regions[uint32_t(i) + 2], centre);
        aimX = centre.x;
        aimY = centre.y;
    }
    uint16_t next = kNoTargetRegion;
    if (i == request.regionCount - 1) {
        if (request.goalRegion != request.originRegion) {
            // The goal lies beyond the route's end: the leg ends in this region.
            FindRegionTileNear(request, request.originRegion);
            final = true;
        }
    } else {
        next = request.regions[uint32_t(i) + 1];
    }
    request.targetUnit = nullptr;
    request.contactBox = {-32000, -32000, -32000, -32000};
    if (final) {
        CUnit* target = LegTargetUnit(request);
        if (target && !IsUntouchableTarget(target->unitType)) {
            request.targetUnit = target;
            request.contactBox = ContactBoxOf(target, request.unit);
            if (PointOnBoxBorder(request.contactBox, request.originX, request.originY)) {
                request.waypoints[0] = {request.originX, request.originY};
                request.waypointCount = 1;
                request.waypointIndex = 0;
                request.adjustedGoalX = request.originX;
                request.adjustedGoalY = request.originY;
                request.goalReplaced = 1;
                request.goalFinal = 0;
                return true;
            }
        } else {
            int32_t x = aimX, y = aimY;
            if (NudgeOffUnwalkable(request, x, y) && (x != aimX || y != aimY)) {
                aimX = x;
                aimY = y;
                request.adjustedGoalX = int16_t(x);
                request.adjustedGoalY = int16_t(y);
            }
        }
    }
    const bool found = SearchPointPath(request, aimX, aimY, next);
    if (found) {
        const TPATHREQUEST::Point last = request.waypoints[request.waypointCount - 1u];
        if (request.goalReplaced) {
            if (final || last.x != aimX || last.y != aimY) {
                request.adjustedGoalX = last.x;
                request.adjustedGoalY = last.y;
            } else {
                request.goalReplaced = 0;
            }
        }
        if (!request.goalReplaced && next == kNoTargetRegion) {
            request.adjustedGoalX = last.x;
            request.adjustedGoalY = last.y;
            request.goalFinal = 1;
            request.goalReplaced = 1;
        }
    }
    return found;
}

bool PlanPathAcrossRegions(TPATHREQUEST& request) {
    ResetRequestForLeg(request);
    if (request.originRegion == request.goalRegion) {
        request.regions[0] = request.originRegion;
        request.regionCount = 1;
        request.regionIndex = -1;
        request.routeLength = 1;
    } else if (!FindRegionPath(request)) {
        return false;
    }
    request.regionIndex = -1;
    return GetClosestReachable(request);
}

bool PlanNextPathLeg(TPATHREQUEST& request) {
    if (request.originX == request.goalX && request.originY == request.goalY)
        return false;
    ResetRequestForLeg(request);
    return GetClosestReachable(request);
}

void InstallPointPathPlanner() {
    PathLegPlanner planner;
    planner.planPathAcrossRegions = PlanPathAcrossRegions;
    planner.planNextPathLeg = PlanNextPathLeg;
    SetPathLegPlanner(planner);
}
