// The coarse level of ground path finding: a best-first search over the graph
// of pathing regions from the origin's region to the goal's, written as a
// list of region ids into a path request. A goal out of reach still gives a
// route: it ends as near the goal as the origin's connected group allows.
// Also the chokepoint search of the computer player, which searches again as
// if regions were cut out of the graph, and can search on several threads.
#pragma once
#include "pathing/PathData.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct TPATHREQUEST;
struct TREGION;

constexpr uint32_t kRegionSearchNodes = 350;
constexpr uint32_t kRegionHeapCapacity = 125;
constexpr int32_t kFirstNodeEstimate = 0x400000;

struct TREGIONNODE {
    uint8_t closed = 0;
    uint16_t region = 0;
    uint16_t heapSlot = 0; // the node's slot in the open set while it is in it
    TREGION* regionRecord = nullptr;
    TREGIONNODE* parent = nullptr;
    int32_t estimate = 0;
    int32_t cost = 0;
    int32_t key = 0;
};

// The open set: a 1-based binary min-heap on key; slot 0 holds a sentinel
// whose key is -1. Each slot keeps its node's key beside the node, so that
// sifting compares without reading the nodes.
struct RegionHeapSlot {
    int32_t key = 0;
    TREGIONNODE* node = nullptr;
};
// The slot after the last one in use holds the largest key, so that sifting
// down picks the smaller child without asking whether a right child exists.
struct RegionHeap {
    std::array<RegionHeapSlot, kRegionHeapCapacity + 2> slots{};
    uint32_t size = 0;
};

constexpr uint32_t kMaxDetachedRegions = 3;

// The scratch of one search: the node store, the open set, the node each
// region has in the current pass and the regions taken out of the graph.
// Searches on several threads at once each use a state of their own; the
// region table is only read.
struct RegionSearchState {
    struct Mark {
        uint32_t pass = 0; // the region's node belongs to this pass
        uint16_t node = 0; // its index in the node store
    };
    std::array<TREGIONNODE, kRegionSearchNodes> nodes{};
    RegionHeap heap;
    std::array<Mark, kMaxRegions> marks{};
    uint32_t pass = 0;
    std::array<uint16_t, kMaxDetachedRegions> detached{};
    uint32_t detachedCount = 0;
};

// Heap operations (exposed for their tests).
void RegionNodeHeapPush(RegionHeap& heap, TREGIONNODE* node);
TREGIONNODE* RegionNodeHeapPop(RegionHeap& heap);
void RegionNodeHeapSiftDown(uint32_t index, RegionHeap& heap);
void RegionNodeHeapClear(RegionHeap& heap);

// Fills the request's route (regions, regionCount, routeLength, regionIndex
// -1, unreachable, statistics). False when origin and goal share a region
// (nothing written) or no region could be listed. While a route memo (below)
// is kept, a search asked again with the same origin and goal points and
// regions is answered from the memo, as the search would answer it.
bool FindRegionPath(TPATHREQUEST& request);
// FindRegionPath in the given scratch, searching as if the detached regions
// (at most kMaxDetachedRegions) were taken out of every neighbour list:
// removed from each list with the list's counts lowered by one for each
// region it lost. Their own lists still lead out of them.
bool FindRegionPathAvoiding(TPATHREQUEST& request, std::span<const uint16_t> detached,
                            RegionSearchState& state);

enum : uint32_t {
    kChokepointFound = 0,
    kChokepointLongDetour = 1,
    kChokepointNoRoute = 2,
    kChokepointNone = 3,
    kChokepointRouteTooShort = 4,
};
// The chokepoint of the request's route between minIndex and maxIndex: the
// region with the most obstacle groups (the later on ties). A status above.
uint32_t FindRouteChokepoint(int32_t minIndex, TPATHREQUEST& request, int32_t maxIndex, uint16_t& region);
// Up to three chokepoint regions between two regions of one group; returns
// how many were written and a status above. The neighbour lists are only
// read.
uint32_t FindAlternativeRegionPath(int32_t minIndex, uint16_t regionA, uint16_t regionB, int32_t maxIndex,
                                   std::array<uint16_t, 3>& chokepoints, uint32_t& status);
// The arguments of one FindFirstAlternativeRegionPath call, and its result.
struct AlternativeRouteQuery {
    int32_t minIndex = 0;
    uint16_t regionA = 0;
    uint16_t regionB = 0;
    int32_t firstMaxIndex = 0;
    int32_t lastMaxIndex = 0;
    uint32_t maxCount = 0;
};
struct AlternativeRouteAnswer {
    uint32_t count = 0;
    std::array<uint16_t, 3> chokepoints{};
    bool operator==(const AlternativeRouteAnswer&) const = default;
};
// FindAlternativeRegionPath from regionA to regionB with maxIndex from
// firstMaxIndex to lastMaxIndex in turn, until one writes 1 to maxCount
// chokepoints: that count (0 when none does). The attempts share the route
// searches they have in common.
uint32_t FindFirstAlternativeRegionPath(const AlternativeRouteQuery& query,
                                        std::array<uint16_t, 3>& chokepoints);
// Answers each query as FindFirstAlternativeRegionPath would, called for the
// queries one after the other with fresh chokepoint arrays, and leaves the
// route memo as those calls would; the pairs the memo lacks are searched on
// the worker threads at once. The answers do not depend on the number of
// workers. Main thread only.
void FindFirstAlternativeRegionPaths(std::span<const AlternativeRouteQuery> queries,
                                     std::span<AlternativeRouteAnswer> answers);

// Starts the worker threads and makes their search scratch, so that the
// first FindFirstAlternativeRegionPaths does not wait for either.
void StartRegionSearchWorkers();

// While one of these lives, FindFirstAlternativeRegionPath keeps the route
// searches of every pair of regions it is asked about, and a pair asked
// about again is answered from them without searching. The region graph
// must not change meanwhile: it changes only when a map's pathing data is
// made or loaded, never within a frame. The last scope to end forgets them.
class ScopedRegionRouteMemo {
  public:
    ScopedRegionRouteMemo();
    ~ScopedRegionRouteMemo();
    ScopedRegionRouteMemo(const ScopedRegionRouteMemo&) = delete;
    ScopedRegionRouteMemo& operator=(const ScopedRegionRouteMemo&) = delete;
};
// Keeps a route memo from now until ForgetRegionRoutesOfMatch (or the next
// call), beside the scopes above: the region graph is fixed for a whole
// match, so routes searched at the match's start or in one frame answer the
// same questions in any later frame. A memo made on other pathing data (a
// new map or a loaded game) is forgotten before it is read.
void KeepRegionRoutesForMatch();
void ForgetRegionRoutesOfMatch();

// The memo's contents in order, flat, for comparing two memos: per pair its
// regions and search count, then per search the regions it took out, whether
// it found a route, and the route.
std::vector<uint16_t> RouteMemoListing();
