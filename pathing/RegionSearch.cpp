// Best-first search over regions, costs in 1/256 pixel. Bounded work: at most
// 350 nodes and 125 open nodes; a full store or open set ends the route at the
// best open node.
#include "pathing/RegionSearch.h"

#include "objects/Directions.h"
#include "pathing/PathData.h"
#include "pathing/UnitPath.h"

#include "host/HostAssert.h"
#include <deque>
#include <optional>
#include <vector>

RegionHeap RegionNodeHeap;

namespace {

TREGIONNODE HeapSentinel{0, 0, 0, nullptr, nullptr, -1, -1, -1};

// The node store of the one search that runs at a time (searches do not
// nest); kept here so that a search does not clear 350 nodes it may not use.
std::array<TREGIONNODE, kRegionSearchNodes> SearchNodes;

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

uint16_t* MutableNeighbourList(uint16_t id) {
    TREGION& region = RegionRecord(id);
    if (region.neighbourPoolIndex < 0)
        return region.inlineNeighbours.data();
    return PathingData->neighbourPool.data() + region.neighbourPoolIndex;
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
    explicit RegionSearch(TPATHREQUEST& request) : request_(request) {
        origin_ = {int32_t(request.originX) << 8, int32_t(request.originY) << 8};
        goal_ = {int32_t(request.goalX) << 8, int32_t(request.goalY) << 8};
    }
    ~RegionSearch() { ClearLinks(); }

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
        return reinterpret_cast<TREGIONNODE*>(RegionRecord(id).searchLink);
    }
    TREGIONNODE* NewNode(uint16_t id, TREGIONNODE* parent, int32_t cost, int32_t estimate) {
        TREGIONNODE& node = nodes_[used_++];
        node = {0, id, 0, &RegionRecord(id), parent, estimate, cost, cost + estimate};
        RegionRecord(id).searchLink = reinterpret_cast<uintptr_t>(&node);
        return &node;
    }
    void ClearLinks() {
        for (uint32_t i = 0; i < used_; ++i)
            nodes_[i].regionRecord->searchLink = 0;
        used_ = 0;
    }
    TREGIONNODE* Pass();
    TREGIONNODE* NearestToAim() const;
    bool WriteRoute(TREGIONNODE* end);

    TPATHREQUEST& request_;
    Point origin_{}, goal_{}, aim_{};
    uint16_t group_ = 0;
    uint16_t target_ = 0;
    uint16_t endRegion_ = 0;
    bool connected_ = false;
    std::array<TREGIONNODE, kRegionSearchNodes>& nodes_ = SearchNodes;
    uint32_t used_ = 0;
};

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
    RegionHeap& heap = RegionNodeHeap;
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
        const uint32_t examined =
            record.group == group ? record.walkableNeighbourCount : record.neighbourCount;
        const uint16_t* list = record.neighbourPoolIndex < 0
                                   ? record.inlineNeighbours.data()
                                   : PathingData->neighbourPool.data() + record.neighbourPoolIndex;
        // The neighbours' records lie scattered over the region table: ask
        // for all of them before the first is read, so that their cache
        // misses overlap instead of following one another.
        for (uint32_t i = 0; i < examined; ++i)
            __builtin_prefetch(&regions[list[i]]);
        const Point from = pointOf(n->region, record);
        for (uint32_t i = 0; i < examined; ++i) {
            const uint16_t m = list[i];
            const TREGION& neighbour = regions[m];
            TREGIONNODE* o = reinterpret_cast<TREGIONNODE*>(neighbour.searchLink);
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

// Neighbour-list edits of one alternative search, newest last: the list of
// `region` lost the entry `detached` at `at`; putting it back there undoes it.
struct AreaFixup {
    uint16_t region;
    uint16_t detached;
    uint8_t at;
};
std::vector<AreaFixup> AreaFixups;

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

bool FindRegionPath(TPATHREQUEST& request) {
    KAVEL_ASSERT(PathingData != nullptr);
    RegionSearch search(request);
    return search.Run();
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

void DetachRegionFromNeighbours(uint16_t region) {
    const TREGION& r = RegionRecord(region);
    // A region is never its own neighbour, so its list stays as it is while
    // its neighbours' lists change.
    const uint16_t* const neighbours = RegionNeighbourList(region);
    for (uint32_t k = 0; k < r.neighbourCount; ++k) {
        const uint16_t n = neighbours[k];
        KAVEL_ASSERT(n != region);
        TREGION& record = RegionRecord(n);
        uint16_t* list = MutableNeighbourList(n);
        uint32_t at = 0;
        while (at < record.neighbourCount && list[at] != region)
            ++at;
        KAVEL_ASSERT(at < record.neighbourCount); // neighbour lists are symmetric
        for (uint32_t i = at; i + 1 < record.neighbourCount; ++i)
            list[i] = list[i + 1];
        AreaFixups.push_back({n, region, uint8_t(at)});
        --record.walkableNeighbourCount;
        --record.neighbourCount;
    }
}

void RestoreRegionNeighbours() {
    while (!AreaFixups.empty()) {
        const AreaFixup fixup = AreaFixups.back();
        AreaFixups.pop_back();
        TREGION& record = RegionRecord(fixup.region);
        uint16_t* list = MutableNeighbourList(fixup.region);
        ++record.walkableNeighbourCount;
        ++record.neighbourCount;
        for (uint32_t i = record.neighbourCount - 1u; i > fixup.at; --i)
            list[i] = list[i - 1];
        list[fixup.at] = fixup.detached;
    }
}

namespace {

// The route searches of one pair of regions, each kept with the chokepoints
// that were detached for it (in the order they were detached), so that the
// attempts of FindFirstAlternativeRegionPath that detach the same ones
// search once. A search starts from the request as the search before it
// (with one chokepoint fewer) left it, as one request serves them in turn.
class RouteSearches {
  public:
    RouteSearches(uint16_t regionA, uint16_t regionB) {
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
        search.found = FindRegionPath(search.request);
        searches_.push_back(std::move(search));
    }
    struct Search {
        std::vector<uint16_t> detached;
        TPATHREQUEST request;
        bool found = false;
    };
    const Search& After(const std::vector<uint16_t>& detached) {
        for (const Search& search : searches_)
            if (search.detached == detached)
                return search;
        KAVEL_ASSERT(!detached.empty() && AreaFixups.empty());
        Search search;
        search.detached = detached;
        search.request = After(std::vector<uint16_t>(detached.begin(), detached.end() - 1)).request;
        for (const uint16_t region : detached)
            DetachRegionFromNeighbours(region);
        search.found = FindRegionPath(search.request);
        RestoreRegionNeighbours();
        searches_.push_back(std::move(search));
        return searches_.back();
    }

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
                               std::array<uint16_t, 3>& chokepoints, uint32_t& status) {
    const RouteSearches::Search& first = searches.After({});
    status = PickRouteChokepoint(first.found, minIndex, first.request, maxIndex, chokepoints[0]);
    if (status != kChokepointFound)
        return 0;
    const int32_t firstLength = first.request.regionCount;
    std::vector<uint16_t> detached;
    int32_t lastLength = firstLength;
    for (uint32_t i = 1; i <= 3; ++i) {
        detached.push_back(chokepoints[i - 1]);
        const RouteSearches::Search& search = searches.After(detached);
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
    RouteSearches searches(regionA, regionB);
    return AlternativeRegionPath(minIndex, maxIndex, searches, chokepoints, status);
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
std::deque<PairSearches> RouteMemo;

// The pair's searches: the memo's, or else made in `local` when no scope lives.
RouteSearches& SearchesFor(uint16_t regionA, uint16_t regionB, std::optional<RouteSearches>& local) {
    if (RouteMemoScopes == 0)
        return local.emplace(regionA, regionB);
    for (PairSearches& pair : RouteMemo)
        if (pair.regionA == regionA && pair.regionB == regionB)
            return pair.searches;
    RouteMemo.push_back({regionA, regionB, RouteSearches(regionA, regionB)});
    return RouteMemo.back().searches;
}

} // namespace

ScopedRegionRouteMemo::ScopedRegionRouteMemo() {
    ++RouteMemoScopes;
}

ScopedRegionRouteMemo::~ScopedRegionRouteMemo() {
    KAVEL_ASSERT(RouteMemoScopes > 0);
    if (--RouteMemoScopes == 0)
        RouteMemo.clear();
}

uint32_t FindFirstAlternativeRegionPath(int32_t minIndex, uint16_t regionA, uint16_t regionB,
                                        int32_t firstMaxIndex, int32_t lastMaxIndex, uint32_t maxCount,
                                        std::array<uint16_t, 3>& chokepoints) {
    std::optional<RouteSearches> local;
    RouteSearches* searches = nullptr;
    for (int32_t maxIndex = firstMaxIndex; maxIndex <= lastMaxIndex; ++maxIndex) {
        int32_t min = minIndex;
        uint32_t status = 0;
        if (!RouteChecksPass(min, regionA, regionB, maxIndex, status))
            continue;
        if (!searches)
            searches = &SearchesFor(regionA, regionB, local);
        const uint32_t n = AlternativeRegionPath(min, maxIndex, *searches, chokepoints, status);
        if (n >= 1 && n <= maxCount)
            return n;
    }
    return 0;
}
