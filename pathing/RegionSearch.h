// The coarse level of ground path finding: a best-first search over the graph
// of pathing regions from the origin's region to the goal's, written as a
// list of region ids into a path request. A goal out of reach still gives a
// route: it ends as near the goal as the origin's connected group allows.
// Also the chokepoint search of the computer player, which cuts regions out
// of the graph for a while and puts them back.
#pragma once
#include <array>
#include <cstdint>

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
extern RegionHeap RegionNodeHeap;

// Heap operations (exposed for their tests).
void RegionNodeHeapPush(RegionHeap& heap, TREGIONNODE* node);
TREGIONNODE* RegionNodeHeapPop(RegionHeap& heap);
void RegionNodeHeapSiftDown(uint32_t index, RegionHeap& heap);
void RegionNodeHeapClear(RegionHeap& heap);

// Fills the request's route (regions, regionCount, routeLength, regionIndex
// -1, unreachable, statistics). False when origin and goal share a region
// (nothing written) or no region could be listed.
bool FindRegionPath(TPATHREQUEST& request);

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
// Takes the region out of each neighbour's list, remembering the lists.
void DetachRegionFromNeighbours(uint16_t region);
// Puts every remembered list back, newest first.
void RestoreRegionNeighbours();
// Up to three chokepoint regions between two regions of one group; returns
// how many were written and a status above. Every neighbour list is as it was
// on return.
uint32_t FindAlternativeRegionPath(int32_t minIndex, uint16_t regionA, uint16_t regionB, int32_t maxIndex,
                                   std::array<uint16_t, 3>& chokepoints, uint32_t& status);
// FindAlternativeRegionPath with maxIndex from firstMaxIndex to lastMaxIndex
// in turn, until one writes 1 to maxCount chokepoints: that count (0 when
// none does). The attempts share the route searches they have in common.
uint32_t FindFirstAlternativeRegionPath(int32_t minIndex, uint16_t regionA, uint16_t regionB,
                                        int32_t firstMaxIndex, int32_t lastMaxIndex, uint32_t maxCount,
                                        std::array<uint16_t, 3>& chokepoints);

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
