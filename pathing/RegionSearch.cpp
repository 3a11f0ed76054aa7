// Best-first search over regions, costs in 1/256 pixel. Bounded work: at most
// 350 nodes and 125 open nodes; a full store or open set ends the route at the
// best open node.
#include "pathing/RegionSearch.h"

#include "objects/Directions.h"
#include "pathing/PathData.h"
#include "pathing/UnitPath.h"

#include "host/HostAssert.h"
#include "host/HostWorkers.h"
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

TREGIONNODE HeapSentinel{0, 0, 0, nullptr, nullptr, -1, -1, -1};

// The scratch of the searches the main thread makes.
RegionSearchState MainSearchState;

void Place(RegionHeap& heap, uint32_t index, const RegionHeapSlot& slot) {
    heap.slots[index] = slot;
    slot.node->heapSlot = uint16_t(index);
}

void SiftUp(RegionHeap& heap, uint32_t index) {
    const RegionHeapSlot slot = heap.slots[index];
    // Among equal keys the newer node ends nearer the top. Keys are never
    // negative, so the sentinel's key of -1 stops the climb at the root.
    while (heap.slots[index / 2].key >= slot.key) {
        Place(heap, index, heap.slots[index / 2]);
        index /= 2;
    }
    Place(heap, index, slot);
}

// The node's key changed while it is open: it moves up or down from its slot.
void Reposition(RegionHeap& heap, TREGIONNODE* node, int32_t oldKey) {
    const uint32_t i = node->heapSlot;
    KAVEL_ASSERT(i >= 1 && i <= heap.size && heap.slots[i].node == node);
    heap.slots[i].key = node->key;
    if (node->key < oldKey)
        SiftUp(heap, i);
    else
        RegionNodeHeapSiftDown(i, heap);
}

TREGION& RegionRecord(uint16_t id) {
    return PathingData->regions[id];
}

struct Point {
    int32_t x;
    int32_t y;
};

int32_t Distance(Point a, Point b) {
    return ApproxDistance(a.x, b.x, a.y, b.y);
}

Point CentreOf(uint16_t id) {
    const TREGION& r = RegionRecord(id);
    return {r.centerX, r.centerY};
}

// One search: the node store of the pass and its bookkeeping.
class RegionSearch {
  public:
    RegionSearch(TPATHREQUEST& request, RegionSearchState& state)
        : request_(request), state_(state), nodes_(state.nodes) {
        origin_ = {int32_t(request.originX) << 8, int32_t(request.originY) << 8};
        goal_ = {int32_t(request.goalX) << 8, int32_t(request.goalY) << 8};
        ClearLinks();
    }

    bool Run();

  private:
    Point PointOf(uint16_t id, const TREGION& record) const {
        if (id == request_.originRegion)
            return origin_;
        if (id == target_)
            return goal_;
        return {record.centerX, record.centerY};
    }
    Point PointOf(uint16_t id) const { return PointOf(id, RegionRecord(id)); }
    TREGIONNODE* NodeOf(uint16_t id) const {
        const RegionSearchState::Mark mark = state_.marks[id];
        return mark.pass == state_.pass ? &nodes_[mark.node] : nullptr;
    }
    TREGIONNODE* NewNode(uint16_t id, TREGIONNODE* parent, int32_t cost, int32_t estimate) {
        TREGIONNODE& node = nodes_[used_];
        node = {0, id, 0, &RegionRecord(id), parent, estimate, cost, cost + estimate};
        state_.marks[id] = {state_.pass, uint16_t(used_)};
        ++used_;
        return &node;
    }
    // Forgets every node: a new pass number makes every region's mark stale
    // without clearing the table (cleared only when the number wraps).
    void ClearLinks() {
        used_ = 0;
        if (++state_.pass != 0)
            return;
        state_.marks.fill({});
        state_.pass = 1;
    }
    const uint16_t* ExaminedNeighbours(uint16_t id, const TREGION& record, const uint16_t* list,
                                       uint32_t& examined);
    TREGIONNODE* Pass();
    TREGIONNODE* NearestToAim() const;
    bool WriteRoute(TREGIONNODE* end);

    TPATHREQUEST& request_;
    Point origin_{}, goal_{}, aim_{};
    uint16_t group_ = 0;
    uint16_t target_ = 0;
    uint16_t endRegion_ = 0;
    bool connected_ = false;
    RegionSearchState& state_;
    std::array<TREGIONNODE, kRegionSearchNodes>& nodes_;
    uint32_t used_ = 0;
    std::array<uint16_t, 256> keptNeighbours_{};
};

// The neighbours a node examines while regions are taken out, as if each
// had been cut from its neighbours' lists in turn: the list without them,
// with the examined count lowered by one for each entry lost. A region taken
// out was cut from the lists as they were then, so the list of one taken out
// still holds those taken out after it (it matters only when the search
// starts there).
const uint16_t* RegionSearch::ExaminedNeighbours(uint16_t id, const TREGION& record, const uint16_t* list,
                                                 uint32_t& examined) {
    if (state_.detachedCount == 0)
        return list;
    const auto all = std::span(state_.detached).first(state_.detachedCount);
    const auto detached = all.first(uint32_t(std::find(all.begin(), all.end(), id) - all.begin()));
    uint32_t kept = 0;
    for (uint32_t i = 0; i < record.neighbourCount; ++i)
        if (std::find(detached.begin(), detached.end(), list[i]) == detached.end())
            keptNeighbours_[kept++] = list[i];
    const uint32_t lost = record.neighbourCount - kept;
    examined = examined > lost ? examined - lost : 0;
    return keptNeighbours_.data();
}

TREGIONNODE* RegionSearch::NearestToAim() const {
    const TREGIONNODE* best = &nodes_[0];
    int32_t bestEstimate = Distance(CentreOf(nodes_[0].region), aim_);
    for (uint32_t i = 1; i < used_; ++i) {
        if (nodes_[i].estimate < bestEstimate) {
            bestEstimate = nodes_[i].estimate;
            best = &nodes_[i];
        }
    }
    return const_cast<TREGIONNODE*>(best);
}

TREGIONNODE* RegionSearch::Pass() {
    RegionHeap& heap = state_.heap;
    RegionNodeHeapClear(heap);
    request_.regionNodesUsed = 0;
    request_.regionHeapPeak = 0;
    const uint16_t first = connected_ ? request_.originRegion : target_;
    endRegion_ = connected_ ? target_ : request_.originRegion;
    aim_ = connected_ ? goal_ : origin_;
    RegionNodeHeapPush(heap, NewNode(first, nullptr, 0, kFirstNodeEstimate));
    // Kept in locals: the loop's stores to nodes and the heap could otherwise
    // be taken to change them, and they would be read again on every step.
    TREGION* const regions = PathingData->regions.data();
    const uint16_t group = group_, originRegion = request_.originRegion, target = target_;
    const Point origin = origin_, goal = goal_, aim = aim_;
    const auto pointOf = [&](uint16_t id, const TREGION& record) {
        return id == originRegion ? origin : id == target ? goal : Point{record.centerX, record.centerY};
    };
    for (;;) {
        if (heap.size == 0) {
            request_.unreachable = 1;
            return NearestToAim();
        }
        TREGIONNODE* n = RegionNodeHeapPop(heap);
        if (n->region == endRegion_)
            return n;
        n->closed = 1;
        const TREGION& record = *n->regionRecord;
        uint32_t examined = record.group == group ? record.walkableNeighbourCount : record.neighbourCount;
        const uint16_t* list = ExaminedNeighbours(
            n->region, record,
            record.neighbourPoolIndex < 0 ? record.inlineNeighbours.data()
                                          : PathingData->neighbourPool.data() + record.neighbourPoolIndex,
            examined);
        // The neighbours' records lie scattered over the region table: ask
        // for all of them before the first is read, so that their cache
        // misses overlap instead of following one another.
        for (uint32_t i = 0; i < examined; ++i)
            __builtin_prefetch(&regions[list[i]]);
        const Point from = pointOf(n->region, record);
        for (uint32_t i = 0; i < examined; ++i) {
            const uint16_t m = list[i];
            const TREGION& neighbour = regions[m];
            TREGIONNODE* o = NodeOf(m);
            // A step is never negative: a known node that already costs no
            // more than this one cannot be improved through it, so its step
            // is not measured.
            if (o != nullptr && (o == n->parent || o->cost <= n->cost))
                continue;
            const Point to = pointOf(m, neighbour);
            int32_t step = Distance(from, to);
            if (neighbour.group != group)
                step *= 2;
            if (o == nullptr) {
                RegionNodeHeapPush(heap, NewNode(m, n, n->cost + step, Distance(to, aim)));
                if (heap.size >= kRegionHeapCapacity)
                    break;
                if (used_ >= kRegionSearchNodes)
                    break;
                continue;
            }
            if (n->cost + step >= o->cost)
                continue;
            o->parent = n;
            o->cost = n->cost + step;
            const int32_t key = o->cost + o->estimate;
            if (o->closed == 0) {
                if (key != o->key) {
                    const int32_t old = o->key;
                    o->key = key;
                    Reposition(heap, o, old);
                }
            } else {
                o->closed = 0;
                o->key = key;
                RegionNodeHeapPush(heap, o);
            }
            if (heap.size >= kRegionHeapCapacity)
                break;
        }
        if (heap.size > request_.regionHeapPeak)
            request_.regionHeapPeak = uint16_t(heap.size);
        if (heap.size >= kRegionHeapCapacity) {
            request_.regionHeapPeak = kRegionHeapCapacity;
            return RegionNodeHeapPop(heap);
        }
        if (used_ >= kRegionSearchNodes) {
            if (heap.size == 0) {
                request_.unreachable = 1;
                return NearestToAim();
            }
            return RegionNodeHeapPop(heap);
        }
    }
}

bool RegionSearch::WriteRoute(TREGIONNODE* end) {
    uint32_t count = 0;
    if (connected_) {
        for (const TREGIONNODE* n = end; n; n = n->parent)
            ++count;
        // Walk from the end back; keep only the 50 nearest the origin.
        uint32_t position = count;
        for (const TREGIONNODE* n = end; n; n = n->parent) {
            --position;
            if (position < kRequestListLength)
                request_.regions[position] = n->region;
        }
    } else {
        for (const TREGIONNODE* n = end; n && RegionRecord(n->region).group == group_; n = n->parent) {
            if (count < kRequestListLength)
                request_.regions[count] = n->region;
            ++count;
        }
    }
    request_.regionCount = int16_t(count < kRequestListLength ? count : kRequestListLength);
    request_.routeLength = uint8_t(count);
    request_.regionIndex = -1;
    return count > 0;
}

bool RegionSearch::Run() {
    if (request_.originRegion == request_.goalRegion)
        return false;
    request_.unreachable = 0;
    group_ = RegionRecord(request_.originRegion).group;
    target_ = request_.goalRegion;
    connected_ = RegionRecord(target_).group == group_;
    TREGIONNODE* end = Pass();
    if (!connected_ && end->region != request_.originRegion) {
        target_ = end->region;
        ClearLinks();
        connected_ = true;
        end = Pass();
    }
    request_.regionNodesUsed = uint16_t(used_);
    return WriteRoute(end);
}

} // namespace

constexpr RegionHeapSlot kPastTheEnd{INT32_MAX, nullptr};

void RegionNodeHeapClear(RegionHeap& heap) {
    heap.slots[0] = {HeapSentinel.key, &HeapSentinel};
    heap.slots[1] = kPastTheEnd;
    heap.size = 0;
}

void RegionNodeHeapPush(RegionHeap& heap, TREGIONNODE* node) {
    KAVEL_ASSERT(heap.size < kRegionHeapCapacity);
    KAVEL_ASSERT(node->key >= 0);
    heap.slots[0] = {HeapSentinel.key, &HeapSentinel};
    heap.slots[++heap.size] = {node->key, node};
    heap.slots[heap.size + 1] = kPastTheEnd;
    SiftUp(heap, heap.size);
}

TREGIONNODE* RegionNodeHeapPop(RegionHeap& heap) {
    KAVEL_ASSERT(heap.size > 0);
    TREGIONNODE* top = heap.slots[1].node;
    const RegionHeapSlot last = heap.slots[heap.size];
    heap.slots[heap.size--] = kPastTheEnd;
    if (heap.size > 0) {
        heap.slots[1] = last;
        RegionNodeHeapSiftDown(1, heap);
    }
    top->heapSlot = 0;
    return top;
}

void RegionNodeHeapSiftDown(uint32_t index, RegionHeap& heap) {
    const RegionHeapSlot slot = heap.slots[index];
    for (;;) {
        const uint32_t left = index * 2;
        if (left > heap.size)
            break;
        // The slot past the last holds the largest key: a missing right
        // child is never taken.
        const uint32_t child = left + uint32_t(heap.slots[left + 1].key < heap.slots[left].key);
        if (heap.slots[child].key >= slot.key)
            break;
        Place(heap, index, heap.slots[child]);
        index = child;
    }
    Place(heap, index, slot);
}

bool FindRegionPathAvoiding(TPATHREQUEST& request, std::span<const uint16_t> detached,
                            RegionSearchState& state) {
    KAVEL_ASSERT(PathingData != nullptr);
    KAVEL_ASSERT(detached.size() <= kMaxDetachedRegions);
    std::copy(detached.begin(), detached.end(), state.detached.begin());
    state.detachedCount = uint32_t(detached.size());
    RegionSearch search(request, state);
    const bool found = search.Run();
    state.detachedCount = 0;
    return found;
}

namespace {

// The chokepoint of a searched route (`found`: the search's result).
uint32_t PickRouteChokepoint(bool found, int32_t minIndex, const TPATHREQUEST& request, int32_t maxIndex,
                             uint16_t& region) {
    if (!found || request.unreachable)
        return kChokepointNoRoute;
    if (request.regionCount < minIndex)
        return kChokepointRouteTooShort;
    const int32_t last = maxIndex < request.regionCount - 2 ? maxIndex : request.regionCount - 2;
    if (last < minIndex)
        return kChokepointRouteTooShort;
    uint32_t bestCount = 0;
    for (int32_t i = minIndex; i <= last; ++i) {
        const uint16_t id = request.regions[uint32_t(i)];
        const uint32_t count = RegionRecord(id).obstacleGroupCount;
        if (count != 0 && count >= bestCount) {
            bestCount = count;
            region = id;
        }
    }
    return bestCount == 0 ? kChokepointNone : kChokepointFound;
}

} // namespace

uint32_t FindRouteChokepoint(int32_t minIndex, TPATHREQUEST& request, int32_t maxIndex, uint16_t& region) {
    const bool found = FindRegionPath(request);
    return PickRouteChokepoint(found, minIndex, request, maxIndex, region);
}

namespace {

// The route searches of one pair of regions, each kept with the chokepoints
// that were detached for it (in the order they were detached), so that the
// attempts of FindFirstAlternativeRegionPath that detach the same ones
// search once. A search starts from the request as the search before it
// (with one chokepoint fewer) left it, as one request serves them in turn.
class RouteSearches {
  public:
    RouteSearches(uint16_t regionA, uint16_t regionB, RegionSearchState& state) {
        Search search;
        TPOINT16 from, to;
        RegionCenterPoint(regionB, from);
        RegionCenterPoint(regionA, to);
        search.request.originX = from.x;
        search.request.originY = from.y;
        search.request.goalX = search.request.adjustedGoalX = to.x;
        search.request.goalY = search.request.adjustedGoalY = to.y;
        search.request.originRegion = regionB;
        search.request.goalRegion = regionA;
        search.found = FindRegionPathAvoiding(search.request, {}, state);
        searches_.push_back(std::move(search));
    }
    struct Search {
        std::vector<uint16_t> detached;
        TPATHREQUEST request;
        bool found = false;
    };
    const Search& After(const std::vector<uint16_t>& detached, RegionSearchState& state) {
        for (const Search& search : searches_)
            if (search.detached == detached)
                return search;
        KAVEL_ASSERT(!detached.empty());
        Search search;
        search.detached = detached;
        search.request = After(std::vector<uint16_t>(detached.begin(), detached.end() - 1), state).request;
        search.found = FindRegionPathAvoiding(search.request, detached, state);
        searches_.push_back(std::move(search));
        return searches_.back();
    }

    const std::deque<Search>& All() const { return searches_; }

  private:
    std::deque<Search> searches_; // a deque: a search handed out stays where it is
};

bool RouteChecksPass(int32_t& minIndex, uint16_t regionA, uint16_t regionB, int32_t maxIndex,
                     uint32_t& status) {
    if (regionA == regionB) {
        status = kChokepointRouteTooShort;
        return false;
    }
    if (minIndex < 2)
        minIndex = 2;
    if (maxIndex < minIndex) {
        status = kChokepointRouteTooShort;
        return false;
    }
    if (RegionRecord(regionA).group != RegionRecord(regionB).group) {
        status = kChokepointNoRoute;
        return false;
    }
    return true;
}

// One attempt: the route's chokepoint, then up to two more, each found on
// the route that avoids the ones before it.
uint32_t AlternativeRegionPath(int32_t minIndex, int32_t maxIndex, RouteSearches& searches,
                               RegionSearchState& state, std::array<uint16_t, 3>& chokepoints,
                               uint32_t& status) {
    const RouteSearches::Search& first = searches.After({}, state);
    status = PickRouteChokepoint(first.found, minIndex, first.request, maxIndex, chokepoints[0]);
    if (status != kChokepointFound)
        return 0;
    const int32_t firstLength = first.request.regionCount;
    std::vector<uint16_t> detached;
    int32_t lastLength = firstLength;
    for (uint32_t i = 1; i <= 3; ++i) {
        detached.push_back(chokepoints[i - 1]);
        const RouteSearches::Search& search = searches.After(detached, state);
        uint16_t found = 0;
        const uint32_t s = PickRouteChokepoint(search.found, minIndex, search.request, maxIndex, found);
        lastLength = search.request.regionCount;
        if (i < 3 && s == kChokepointFound)
            chokepoints[i] = found;
        status = s;
        if (s == kChokepointNone)
            return 0;
        if (s == kChokepointNoRoute || s == kChokepointRouteTooShort) {
            status = kChokepointFound;
            return i;
        }
    }
    if (firstLength + 10 < lastLength) {
        status = kChokepointLongDetour;
        return 3;
    }
    status = kChokepointNone;
    return 0;
}

} // namespace

uint32_t FindAlternativeRegionPath(int32_t minIndex, uint16_t regionA, uint16_t regionB, int32_t maxIndex,
                                   std::array<uint16_t, 3>& chokepoints, uint32_t& status) {
    if (!RouteChecksPass(minIndex, regionA, regionB, maxIndex, status))
        return 0;
    RouteSearches searches(regionA, regionB, MainSearchState);
    return AlternativeRegionPath(minIndex, maxIndex, searches, MainSearchState, chokepoints, status);
}

namespace {

// The route searches of the pairs of regions asked about while a memo scope
// lives, in the order they were first asked for (a deque: a pair's searches
// stay where they are as others are added).
struct PairSearches {
    uint16_t regionA;
    uint16_t regionB;
    RouteSearches searches;
};
uint32_t RouteMemoScopes = 0;
bool RouteMemoForMatch = false;
constexpr size_t kMatchRouteMemoPairs = 4096;
std::deque<PairSearches> RouteMemo;
// Each pair's place in the memo, for finding it among many in a long match.
std::map<uint32_t, PairSearches*> RouteMemoIndex;
// The region graph the memo's searches were made on.
uint32_t RouteMemoGraph = 0;

uint32_t PairKey(uint16_t regionA, uint16_t regionB) {
    return uint32_t(regionA) << 16 | regionB;
}

// The plain searches (none taken out) asked for while a memo scope lives, by
// the points and regions they start from and head for: units sent together
// from one place to another, or asking again from where they stand, have the
// route searched once. A slot keeps the last search that hashed to it.
struct PlainSearchKey {
    int16_t originX, originY, goalX, goalY;
    uint16_t originRegion, goalRegion;
    bool operator==(const PlainSearchKey&) const = default;
};
struct PlainSearchEntry {
    uint32_t epoch = 0; // the entry holds a search while this is PlainSearchEpoch
    PlainSearchKey key{};
    bool found = false;
    uint8_t unreachable = 0;
    uint8_t routeLength = 0;
    int16_t regionCount = 0;
    uint16_t nodesUsed = 0;
    uint16_t heapPeak = 0;
    std::array<uint16_t, kRequestListLength> regions{};
};
constexpr uint32_t kPlainSearchSlots = 8192;
std::vector<PlainSearchEntry> PlainSearches;
uint32_t PlainSearchEpoch = 1;

void ForgetPlainSearches() {
    if (++PlainSearchEpoch != 0)
        return;
    std::fill(PlainSearches.begin(), PlainSearches.end(), PlainSearchEntry{});
    PlainSearchEpoch = 1;
}

PlainSearchKey PlainSearchKeyOf(const TPATHREQUEST& request) {
    return {request.originX, request.originY,      request.goalX,
            request.goalY,   request.originRegion, request.goalRegion};
}

PlainSearchEntry& PlainSearchSlot(const PlainSearchKey& key) {
    if (PlainSearches.empty())
        PlainSearches.resize(kPlainSearchSlots);
    uint32_t h = (uint32_t(uint16_t(key.originX)) | uint32_t(uint16_t(key.originY)) << 16) * 0x9E3779B1u;
    h ^= (uint32_t(uint16_t(key.goalX)) | uint32_t(uint16_t(key.goalY)) << 16) * 0x85EBCA77u;
    h ^= (uint32_t(key.originRegion) | uint32_t(key.goalRegion) << 16) * 0xC2B2AE3Du;
    return PlainSearches[(h ^ h >> 16) & (kPlainSearchSlots - 1)];
}

// Writes into the request what the kept search wrote into its own.
bool ReplayPlainSearch(const PlainSearchEntry& entry, TPATHREQUEST& request) {
    request.unreachable = entry.unreachable;
    request.routeLength = entry.routeLength;
    request.regionCount = entry.regionCount;
    request.regionIndex = -1;
    request.regionNodesUsed = entry.nodesUsed;
    request.regionHeapPeak = entry.heapPeak;
    std::copy_n(entry.regions.begin(), uint32_t(entry.regionCount), request.regions.begin());
    return entry.found;
}

void KeepPlainSearch(const PlainSearchKey& key, bool found, const TPATHREQUEST& request,
                     PlainSearchEntry& entry) {
    KAVEL_ASSERT(request.regionCount >= 0 && uint32_t(request.regionCount) <= kRequestListLength);
    entry.epoch = PlainSearchEpoch;
    entry.key = key;
    entry.found = found;
    entry.unreachable = request.unreachable;
    entry.routeLength = request.routeLength;
    entry.regionCount = request.regionCount;
    entry.nodesUsed = request.regionNodesUsed;
    entry.heapPeak = request.regionHeapPeak;
    std::copy_n(request.regions.begin(), uint32_t(request.regionCount), entry.regions.begin());
}

void ClearRouteMemo() {
    RouteMemo.clear();
    RouteMemoIndex.clear();
    ForgetPlainSearches();
}

// A memo made on another map's (or a loaded game's) regions is forgotten
// before it is read.
void DropStaleRouteMemo() {
    if (RouteMemoGraph == PathingDataGeneration)
        return;
    ClearRouteMemo();
    RouteMemoGraph = PathingDataGeneration;
}

PairSearches* MemoPair(uint16_t regionA, uint16_t regionB) {
    const auto at = RouteMemoIndex.find(PairKey(regionA, regionB));
    return at == RouteMemoIndex.end() ? nullptr : at->second;
}

RouteSearches& Remember(uint16_t regionA, uint16_t regionB, RouteSearches&& searches) {
    KAVEL_ASSERT(MemoPair(regionA, regionB) == nullptr);
    RouteMemo.push_back({regionA, regionB, std::move(searches)});
    RouteMemoIndex[PairKey(regionA, regionB)] = &RouteMemo.back();
    return RouteMemo.back().searches;
}

// The pair's searches: the memo's, or else made in `local` when no scope lives.
RouteSearches& SearchesFor(uint16_t regionA, uint16_t regionB, std::optional<RouteSearches>& local) {
    if (RouteMemoScopes == 0)
        return local.emplace(regionA, regionB, MainSearchState);
    DropStaleRouteMemo();
    if (PairSearches* pair = MemoPair(regionA, regionB))
        return pair->searches;
    return Remember(regionA, regionB, RouteSearches(regionA, regionB, MainSearchState));
}

void EndMemoScope() {
    KAVEL_ASSERT(RouteMemoScopes > 0);
    if (--RouteMemoScopes == 0)
        ClearRouteMemo();
}

} // namespace

bool FindRegionPath(TPATHREQUEST& request) {
    // Origin and goal in one region write nothing, and cost nothing to find so.
    if (RouteMemoScopes == 0 || request.originRegion == request.goalRegion)
        return FindRegionPathAvoiding(request, {}, MainSearchState);
    DropStaleRouteMemo();
    const PlainSearchKey key = PlainSearchKeyOf(request);
    PlainSearchEntry& entry = PlainSearchSlot(key);
    if (entry.epoch == PlainSearchEpoch && entry.key == key)
        return ReplayPlainSearch(entry, request);
    const bool found = FindRegionPathAvoiding(request, {}, MainSearchState);
    KeepPlainSearch(key, found, request, entry);
    return found;
}

ScopedRegionRouteMemo::ScopedRegionRouteMemo() {
    // A match's memo is let go of when it has grown large, at the start of a
    // scope, where no search of it is in use.
    if (RouteMemoForMatch && RouteMemoScopes == 1 && RouteMemo.size() >= kMatchRouteMemoPairs)
        ClearRouteMemo();
    ++RouteMemoScopes;
}

ScopedRegionRouteMemo::~ScopedRegionRouteMemo() {
    EndMemoScope();
}

void KeepRegionRoutesForMatch() {
    ForgetRegionRoutesOfMatch();
    RouteMemoForMatch = true;
    ++RouteMemoScopes;
}

void ForgetRegionRoutesOfMatch() {
    if (!RouteMemoForMatch)
        return;
    RouteMemoForMatch = false;
    EndMemoScope();
}

namespace {

// The attempts of FindFirstAlternativeRegionPath on the pair's searches,
// which `searchesFor` gives when the first attempt passes the checks.
template <class SearchesFor>
uint32_t FirstAlternative(const AlternativeRouteQuery& query, SearchesFor&& searchesFor,
                          RegionSearchState& state, std::array<uint16_t, 3>& chokepoints) {
    RouteSearches* searches = nullptr;
    for (int32_t maxIndex = query.firstMaxIndex; maxIndex <= query.lastMaxIndex; ++maxIndex) {
        int32_t min = query.minIndex;
        uint32_t status = 0;
        if (!RouteChecksPass(min, query.regionA, query.regionB, maxIndex, status))
            continue;
        if (!searches)
            searches = searchesFor();
        const uint32_t n = AlternativeRegionPath(min, maxIndex, *searches, state, chokepoints, status);
        if (n >= 1 && n <= query.maxCount)
            return n;
    }
    return 0;
}

} // namespace

uint32_t FindFirstAlternativeRegionPath(const AlternativeRouteQuery& query,
                                        std::array<uint16_t, 3>& chokepoints) {
    std::optional<RouteSearches> local;
    return FirstAlternative(
        query, [&] { return &SearchesFor(query.regionA, query.regionB, local); }, MainSearchState,
        chokepoints);
}

namespace {

// A query whose pair the memo lacks, searched on a worker: the pair's
// searches (none when no attempt passed the checks) and the answer.
struct RouteJob {
    uint32_t query = 0;
    std::optional<RouteSearches> searches;
    AlternativeRouteAnswer answer;
};

// The scratch of the workers' searches, one per worker slot (slot 0, the
// calling thread, uses the main thread's).
std::vector<std::unique_ptr<RegionSearchState>> WorkerSearchStates;

RegionSearchState& SearchStateOfSlot(uint32_t slot) {
    if (slot == 0)
        return MainSearchState;
    KAVEL_ASSERT(slot <= WorkerSearchStates.size());
    return *WorkerSearchStates[slot - 1];
}

void KeepWorkerSearchStates(uint32_t workers) {
    while (WorkerSearchStates.size() < workers)
        WorkerSearchStates.push_back(std::make_unique<RegionSearchState>());
}

// The queries to search on the workers: with a memo scope, the first asking
// of each pair the memo lacks (a later one is answered from the memo once
// the first is in it); without, every query. `jobOf` gets each query's job.
std::vector<RouteJob> RouteJobs(std::span<const AlternativeRouteQuery> queries, std::vector<int32_t>& jobOf) {
    std::vector<RouteJob> jobs;
    jobs.reserve(queries.size());
    jobOf.assign(queries.size(), -1);
    const bool memo = RouteMemoScopes != 0;
    if (memo)
        DropStaleRouteMemo();
    for (uint32_t i = 0; i < queries.size(); ++i) {
        const AlternativeRouteQuery& q = queries[i];
        const auto samePair = [&](const RouteJob& job) {
            return queries[job.query].regionA == q.regionA && queries[job.query].regionB == q.regionB;
        };
        if (memo && (MemoPair(q.regionA, q.regionB) || std::any_of(jobs.begin(), jobs.end(), samePair)))
            continue;
        jobOf[i] = int32_t(jobs.size());
        jobs.push_back({i, std::nullopt, {}});
    }
    return jobs;
}

} // namespace

void StartRegionSearchWorkers() {
    host::StartWorkers();
    KeepWorkerSearchStates(host::WorkerCount());
}

void FindFirstAlternativeRegionPaths(std::span<const AlternativeRouteQuery> queries,
                                     std::span<AlternativeRouteAnswer> answers) {
    KAVEL_ASSERT(PathingData != nullptr);
    KAVEL_ASSERT(answers.size() == queries.size());
    std::vector<int32_t> jobOf;
    std::vector<RouteJob> jobs = RouteJobs(queries, jobOf);
    KeepWorkerSearchStates(host::WorkerCount());
    // A job reads only the region table and writes only its own record and
    // its slot's scratch.
    auto search = [&](uint32_t index, uint32_t slot) {
        RouteJob& job = jobs[index];
        const AlternativeRouteQuery& q = queries[job.query];
        RegionSearchState& state = SearchStateOfSlot(slot);
        job.answer.count = FirstAlternative(
            q, [&] { return &job.searches.emplace(q.regionA, q.regionB, state); }, state,
            job.answer.chokepoints);
    };
    host::RunWorkerTasks(uint32_t(jobs.size()), search);
    // In the queries' order, as one call after the other would: a job's
    // searches enter the memo before a later query of the pair reads it.
    for (uint32_t i = 0; i < queries.size(); ++i) {
        const AlternativeRouteQuery& q = queries[i];
        if (jobOf[i] < 0) {
            answers[i] = {};
            answers[i].count = FindFirstAlternativeRegionPath(q, answers[i].chokepoints);
            continue;
        }
        RouteJob& job = jobs[uint32_t(jobOf[i])];
        answers[i] = job.answer;
        if (RouteMemoScopes != 0 && job.searches)
            Remember(q.regionA, q.regionB, std::move(*job.searches));
    }
}

std::vector<uint16_t> RouteMemoListing() {
    std::vector<uint16_t> listing;
    for (const PairSearches& pair : RouteMemo) {
        listing.insert(listing.end(), {pair.regionA, pair.regionB, uint16_t(pair.searches.All().size())});
        for (const RouteSearches::Search& search : pair.searches.All()) {
            listing.push_back(uint16_t(search.detached.size()));
            listing.insert(listing.end(), search.detached.begin(), search.detached.end());
            const TPATHREQUEST& r = search.request;
            listing.insert(listing.end(), {uint16_t(search.found), uint16_t(r.unreachable),
                                           uint16_t(r.regionCount), uint16_t(r.routeLength)});
            const uint32_t count = r.regionCount > 0 ? uint32_t(r.regionCount) : 0;
            listing.insert(listing.end(), r.regions.begin(), r.regions.begin() + count);
        }
    }
    return listing;
}
