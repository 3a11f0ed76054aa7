// Contours: the straight runs of the boundary between walkable and blocked
// mini-tiles, in four lists by the side on which the blocked area lies, and
// the box and segment queries over them. The queries take any record laid out
// like TCONTOURS (the map's lists, or unit boxes of the obstacle view).
#pragma once
#include <array>
#include <cstdint>

struct TPATHDATA;

// Sides, also the list numbers.
enum : uint8_t { kContourAbove = 0, kContourRight = 1, kContourBelow = 2, kContourLeft = 3 };

// Bits of TCONTOUR::codes.
enum : uint8_t {
    kContourLowAdjustMask = 0x03,
    kContourHighAdjustShift = 2,
    kContourLowOuter = 0x10,
    kContourHighOuter = 0x20,
};

struct TCONTOUR {
    int16_t position = 0; // the pixel line of blocked pixels next to the run
    int16_t low = 0;      // first pixel of the run along the line
    int16_t high = 0;     // last pixel
    uint8_t side = 0;
    uint8_t codes = 0;
};

constexpr uint32_t kContourListCount = 4;
constexpr int16_t kContourFirstCapacity = 5000;
constexpr int16_t kContourCapacityStep = 2500;

struct TCONTOURS {
    std::array<TCONTOUR*, kContourListCount> lists{};
    std::array<int16_t, kContourListCount> lengths{};
    std::array<int16_t, kContourListCount> capacities{};
    // Box reach per side: top, -right, -bottom, left; written by the caller
    // before a query.
    std::array<int16_t, kContourListCount> adjust{};
    std::array<int16_t, kContourListCount> signs{}; // 1, -1, -1, 1: toward the open side
    std::array<int16_t, kContourListCount> widened{};
};

struct TRECT16 {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// The mini-tile walk map: 1024 x 1024 bytes, row-major, 0x80 blocked, else the
// direction bits below of the sides that face a blocked mini-tile or the
// map's edge. Made by the region builder, freed by CreateContours.
constexpr uint32_t kWalkMapSide = 1024;
enum : uint8_t {
    kWalkBlocked = 0x80,
    kWalkEdgeAbove = 0x01,
    kWalkEdgeRight = 0x02,
    kWalkEdgeBelow = 0x04,
    kWalkEdgeLeft = 0x08,
};
extern uint8_t* MiniTileWalkMap;
// Allocates the zeroed walk map into MiniTileWalkMap.
void AllocMiniTileWalkMap();
// Frees it and clears the pointer; nothing when it is not allocated.
void FreeMiniTileWalkMap();

// Sorts a list by position, then low end, then high end and codes: a total
// order, so a list comes out the same whatever sort the library has.
void SortContourList(TCONTOUR* list, int16_t length);
// Builds the map's contour lists from the walk map (over the current map
// size), hangs the header on the block and frees the walk map. Returns false
// when a list would outgrow the 16-bit length of the saved header.
bool CreateContours(TPATHDATA& pathData);
// Allocates a zeroed contour header; FreeContourHeader frees one.
TCONTOURS* AllocContourHeader();
void FreeContourHeader(TCONTOURS* header);
// Allocates a zeroed list of `capacity` entries for a header.
TCONTOUR* AllocContourList(uint32_t capacity);
// Frees the four lists of a header (not the header) and clears their pointers.
void FreeContours(TCONTOURS& header);

// First contour met scanning from position `from` toward `to` whose adjusted
// span overlaps [spanLow, spanHigh]; null when none. Inline: the point
// search asks them many times at every point it expands, mostly of the
// obstacle view's short local lists.
inline const TCONTOUR* FirstContourUp(int32_t from, const TCONTOURS& record, int32_t spanLow,
                                      int32_t spanHigh, int32_t to);
inline const TCONTOUR* FirstContourRight(int32_t from, const TCONTOURS& record, int32_t spanLow,
                                         int32_t spanHigh, int32_t to);
inline const TCONTOUR* FirstContourDown(int32_t from, const TCONTOURS& record, int32_t spanLow,
                                        int32_t spanHigh, int32_t to);
inline const TCONTOUR* FirstContourLeft(int32_t from, const TCONTOURS& record, int32_t spanLow,
                                        int32_t spanHigh, int32_t to);
// 1 when no contour touches the record's box around (x, y), else 0.
uint32_t BoxClearOfContours(const TCONTOURS& record, int32_t x, int32_t y);
// Shrinks rect around (x, y) until no contour overlaps it; returns it.
TRECT16& ContourFreeBox(const TCONTOURS& record, int32_t x, int32_t y, TRECT16& rect);
// 1 when a box moving from (x0, y0) to (x1, y1) meets no blocking contour.
uint32_t ContourMoveClear(int32_t y0, const TCONTOURS& record, int32_t x0, int32_t x1, int32_t y1);
// Clips the segment p0-p1 to rect; 1 with the clipped ends written back when
// the segment meets the rectangle, else 0 (ends unchanged).
struct TPOINT16;
uint32_t SegmentHitsRect(TPOINT16& p0, TPOINT16& p1, const TRECT16& rect);

namespace contour_scan {

// Index of the first entry whose position is at least `value` (the lower
// bound). Halving with the half chosen by a conditional move, not a branch:
// which half holds the bound is a coin toss at every step, while the number
// of steps depends only on the length, the same for the many queries of one
// list.
inline int32_t FirstAtLeast(const TCONTOUR* list, int32_t length, int32_t value) {
    if (length <= 0)
        return 0;
    const TCONTOUR* first = list;
    int32_t count = length;
    while (count > 1) {
        const int32_t half = count / 2;
        first = first[half].position < value ? first + half : first;
        count -= half;
    }
    return int32_t(first - list) + int32_t(first->position < value);
}

// Whether the contour's span, widened by the record's box, overlaps [low, high].
inline bool SpanOverlaps(const TCONTOURS& record, const TCONTOUR& c, int32_t low, int32_t high) {
    const int32_t adjustedLow = c.low + record.adjust[c.codes & kContourLowAdjustMask];
    const int32_t adjustedHigh = c.high + record.adjust[(c.codes >> kContourHighAdjustShift) & 3];
    return (high < adjustedHigh ? high : adjustedHigh) >= (low > adjustedLow ? low : adjustedLow);
}

// From entry `first` toward lower positions while the position is at least
// `to` - a: the first entry whose adjusted span overlaps [spanLow, spanHigh].
inline const TCONTOUR* ScanDownFrom(uint32_t side, int32_t first, const TCONTOURS& record, int32_t spanLow,
                                    int32_t spanHigh, int32_t to) {
    const TCONTOUR* list = record.lists[side];
    const int32_t a = record.adjust[side];
    for (int32_t i = first; i >= 0 && list[i].position >= to - a; --i) {
        if (SpanOverlaps(record, list[i], spanLow, spanHigh))
            return &list[i];
    }
    return nullptr;
}

// From entry `first` toward higher positions while the position is at most
// `to` - a, with the same overlap test.
inline const TCONTOUR* ScanUpFrom(uint32_t side, int32_t first, const TCONTOURS& record, int32_t spanLow,
                                  int32_t spanHigh, int32_t to) {
    const TCONTOUR* list = record.lists[side];
    const int32_t length = record.lengths[side];
    const int32_t a = record.adjust[side];
    for (int32_t i = first; i < length && list[i].position <= to - a; ++i) {
        if (SpanOverlaps(record, list[i], spanLow, spanHigh))
            return &list[i];
    }
    return nullptr;
}

// Scan toward lower positions (lists 0 and 3).
inline const TCONTOUR* Downward(uint32_t side, int32_t from, const TCONTOURS& record, int32_t spanLow,
                                int32_t spanHigh, int32_t to) {
    const int32_t length = record.lengths[side];
    if (length <= 0)
        return nullptr;
    // The entries at most `from - a` are those before the first one above it.
    const int32_t first = FirstAtLeast(record.lists[side], length, from - record.adjust[side] + 1) - 1;
    return ScanDownFrom(side, first, record, spanLow, spanHigh, to);
}

// Scan toward higher positions (lists 1 and 2).
inline const TCONTOUR* Upward(uint32_t side, int32_t from, const TCONTOURS& record, int32_t spanLow,
                              int32_t spanHigh, int32_t to) {
    const int32_t length = record.lengths[side];
    if (length <= 0)
        return nullptr;
    const int32_t first = FirstAtLeast(record.lists[side], length, from - record.adjust[side]);
    return ScanUpFrom(side, first, record, spanLow, spanHigh, to);
}

} // namespace contour_scan

inline const TCONTOUR* FirstContourUp(int32_t from, const TCONTOURS& record, int32_t spanLow,
                                      int32_t spanHigh, int32_t to) {
    return contour_scan::Downward(kContourAbove, from, record, spanLow, spanHigh, to);
}
inline const TCONTOUR* FirstContourLeft(int32_t from, const TCONTOURS& record, int32_t spanLow,
                                        int32_t spanHigh, int32_t to) {
    return contour_scan::Downward(kContourLeft, from, record, spanLow, spanHigh, to);
}
inline const TCONTOUR* FirstContourRight(int32_t from, const TCONTOURS& record, int32_t spanLow,
                                         int32_t spanHigh, int32_t to) {
    return contour_scan::Upward(kContourRight, from, record, spanLow, spanHigh, to);
}
inline const TCONTOUR* FirstContourDown(int32_t from, const TCONTOURS& record, int32_t spanLow,
                                        int32_t spanHigh, int32_t to) {
    return contour_scan::Upward(kContourBelow, from, record, spanLow, spanHigh, to);
}
