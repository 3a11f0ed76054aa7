// Contours of the map's walk map and the queries over contour lists. Every
// query begins with a binary search on the sorted list and walks only the
// entries within the box's reach.
#include "pathing/Contours.h"

#include "kavel/core/KMem.h"
#include "pathing/PathData.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

uint8_t* MiniTileWalkMap = nullptr;

namespace {

// The lengths and capacities are 16-bit fields of the saved header: the lists
// may grow only while their capacity stays representable.
constexpr int32_t kContourCapacityLimit = 32500;

// Adjustment index of each end, by list: {low inner, low outer, high inner, high outer}.
constexpr std::array<std::array<uint8_t, 4>, kContourListCount> kEndAdjust = {{
    {3, 1, 1, 3},
    {0, 2, 2, 0},
    {3, 1, 1, 3},
    {0, 2, 2, 0},
}};

struct ListView {
    const TCONTOUR* entries;
    int32_t length;
};

ListView List(const TCONTOURS& record, uint32_t side) {
    return {record.lists[side], record.lengths[side] > 0 ? record.lengths[side] : 0};
}

// Number of entries whose position is at most value.
int32_t CountAtMost(ListView list, int32_t value) {
    return contour_scan::FirstAtLeast(list.entries, list.length, value + 1);
}

// Index of the first entry whose position is at least value.
int32_t FirstAtLeast(ListView list, int32_t value) {
    return contour_scan::FirstAtLeast(list.entries, list.length, value);
}

int32_t AdjustedLow(const TCONTOURS& record, const TCONTOUR& c) {
    return c.low + record.adjust[c.codes & kContourLowAdjustMask];
}

int32_t AdjustedHigh(const TCONTOURS& record, const TCONTOUR& c) {
    return c.high + record.adjust[(c.codes >> kContourHighAdjustShift) & 3];
}

int32_t AdjustedPosition(const TCONTOURS& record, const TCONTOUR& c) {
    return c.position + record.adjust[c.side];
}

bool BothEndsOuter(const TCONTOUR& c) {
    return (c.codes & (kContourLowOuter | kContourHighOuter)) == (kContourLowOuter | kContourHighOuter);
}

// ---- Building the map's lists ----

class ContourBuilder {
  public:
    explicit ContourBuilder(TCONTOURS& header) : header_(header) {}

    bool Append(uint32_t side, const TCONTOUR& contour) {
        if (!GrowWhenFull()) {
            return false;
        }
        header_.lists[side][header_.lengths[side]++] = contour;
        return true;
    }

  private:
    bool GrowWhenFull() {
        bool full = false;
        for (uint32_t side = 0; side < kContourListCount; ++side) {
            full = full || header_.lengths[side] >= header_.capacities[side];
        }
        if (!full) {
            return true;
        }
        const int32_t capacity = header_.capacities[0] + kContourCapacityStep;
        if (capacity > kContourCapacityLimit) {
            return false;
        }
        for (uint32_t side = 0; side < kContourListCount; ++side) {
            TCONTOUR* grown = AllocContourList(uint32_t(capacity));
            std::copy_n(header_.lists[side], header_.lengths[side], grown);
            KMEM_FREE(header_.lists[side]);
            header_.lists[side] = grown;
            header_.capacities[side] = int16_t(capacity);
        }
        return true;
    }

    TCONTOURS& header_;
};

TCONTOUR MakeContour(uint32_t side, int32_t position, int32_t i0, int32_t i1, bool lowInner, bool highInner) {
    const std::array<uint8_t, 4>& adjust = kEndAdjust[side];
    TCONTOUR c;
    c.position = int16_t(position);
    c.low = int16_t(lowInner ? i0 * 8 - 1 : i0 * 8);
    c.high = int16_t(highInner ? i1 * 8 + 8 : i1 * 8 + 7);
    c.side = uint8_t(side);
    c.codes = uint8_t((lowInner ? adjust[0] : adjust[1]) | (highInner ? adjust[2] : adjust[3]) << 2 |
                      (lowInner ? 0 : kContourLowOuter) | (highInner ? 0 : kContourHighOuter));
    return c;
}

bool OpenAt(int32_t mx, int32_t my, int32_t width, int32_t height) {
    return mx >= 0 && my >= 0 && mx < width && my < height &&
           (MiniTileWalkMap[size_t(my) * kWalkMapSide + size_t(mx)] & kWalkBlocked) == 0;
}

// Emits the runs of one mini-tile row for a side whose runs follow rows (0
// and 2). Direction bits are set only on open mini-tiles.
bool EmitRowRuns(ContourBuilder& builder, uint32_t side, uint8_t bit, int32_t my, int32_t width,
                 int32_t height) {
    const uint8_t* cells = MiniTileWalkMap + size_t(my) * kWalkMapSide;
    const int32_t position = side == kContourAbove ? my * 8 - 1 : my * 8 + 8;
    const uint64_t anyBit = 0x0101010101010101ull * bit;
    for (int32_t i = 0; i < width; ++i) {
        // Most mini-tiles face no wall: pass eight at a time.
        uint64_t word = 0;
        while ((i & 7) == 0 && i + 8 <= width && (std::memcpy(&word, cells + i, 8), (word & anyBit) == 0)) {
            i += 8;
        }
        if (i >= width || (cells[i] & bit) == 0) {
            continue;
        }
        const int32_t i0 = i;
        while (i + 1 < width && (cells[i + 1] & bit) != 0) {
            ++i;
        }
        const bool lowInner = !OpenAt(i0 - 1, my, width, height),
                   highInner = !OpenAt(i + 1, my, width, height);
        if (!builder.Append(side, MakeContour(side, position, i0, i, lowInner, highInner))) {
            return false;
        }
    }
    return true;
}

// Bit i set: mini-tile from + i of a walk-map row has direction bit `bit`
// (count at most 64). Reads whole words of eight cells: rows are
// kWalkMapSide cells long whatever the map's width.
uint64_t EdgeBits(const uint8_t* cells, int32_t from, int32_t count, uint8_t bit) {
    const int32_t shift = std::countr_zero(uint32_t(bit));
    uint64_t bits = 0;
    for (int32_t i = 0; i < count; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, cells + from + i, sizeof word);
        // One bit per cell in its byte's lowest place, gathered into a byte:
        // the product's top byte has cell c's bit at place c.
        const uint64_t flags = (word >> shift) & 0x0101010101010101ull;
        bits |= ((flags * 0x0102040810204080ull) >> 56) << i;
    }
    return count < 64 ? bits & ((uint64_t(1) << count) - 1) : bits;
}

// Runs along columns (sides 1 and 3), followed row by row: each column's run
// in progress starts at runStart and is emitted where it ends. A row is taken
// 64 columns at a time, as bits: only the columns where a run starts or ends
// need work.
class ColumnRuns {
  public:
    ColumnRuns(uint32_t side, uint8_t bit, int32_t width, int32_t height)
        : side_(side), bit_(bit), width_(width), height_(height), runStart_(size_t(width), -1),
          inRun_(size_t(width) / 64 + 1, 0) {}

    // Takes mini-tile row my (height_ ends every run still open).
    bool Row(ContourBuilder& builder, int32_t my) {
        const uint8_t* cells = my < height_ ? MiniTileWalkMap + size_t(my) * kWalkMapSide : nullptr;
        for (int32_t from = 0; from < width_; from += 64) {
            const int32_t count = std::min(64, width_ - from);
            const uint64_t edges = cells != nullptr ? EdgeBits(cells, from, count, bit_) : 0;
            uint64_t& inRun = inRun_[size_t(from) / 64];
            for (uint64_t changes = edges ^ inRun; changes != 0; changes &= changes - 1) {
                const int32_t mx = from + std::countr_zero(changes);
                int32_t& start = runStart_[size_t(mx)];
                if (start < 0) {
                    start = my;
                    continue;
                }
                const int32_t position = side_ == kContourRight ? mx * 8 + 8 : mx * 8 - 1;
                const bool lowInner = !OpenAt(mx, start - 1, width_, height_);
                const bool highInner = !OpenAt(mx, my, width_, height_);
                if (!builder.Append(side_,
                                    MakeContour(side_, position, start, my - 1, lowInner, highInner))) {
                    return false;
                }
                start = -1;
            }
            inRun = edges;
        }
        return true;
    }

  private:
    uint32_t side_;
    uint8_t bit_;
    int32_t width_, height_;
    std::vector<int32_t> runStart_;
    std::vector<uint64_t> inRun_; // bit per column: a run is in progress
};

void TrimAndSort(TCONTOURS& header) {
    for (uint32_t side = 0; side < kContourListCount; ++side) {
        TCONTOUR* old = header.lists[side];
        const int16_t length = header.lengths[side];
        header.lists[side] = nullptr;
        if (length > 0) {
            header.lists[side] = AllocContourList(uint32_t(length));
            std::copy_n(old, length, header.lists[side]);
            SortContourList(header.lists[side], length);
        }
        KMEM_FREE(old);
    }
}

} // namespace

void SortContourList(TCONTOUR* list, int16_t length) {
    KAVEL_ASSERT(length >= 0);
    const auto key = [](const TCONTOUR& c) { return std::tuple(c.position, c.low, c.high, c.side, c.codes); };
    std::sort(list, list + length, [&key](const TCONTOUR& a, const TCONTOUR& b) { return key(a) < key(b); });
}

void AllocMiniTileWalkMap() {
    KAVEL_ASSERT(MiniTileWalkMap == nullptr);
    MiniTileWalkMap = static_cast<uint8_t*>(KMEM_ALLOC(kWalkMapSide * kWalkMapSide, KMEM_ZERO));
}

void FreeMiniTileWalkMap() {
    if (MiniTileWalkMap != nullptr) {
        KMEM_FREE(MiniTileWalkMap);
        MiniTileWalkMap = nullptr;
    }
}

TCONTOURS* AllocContourHeader() {
    return std::construct_at(static_cast<TCONTOURS*>(KMEM_ALLOC(sizeof(TCONTOURS), KMEM_ZERO)));
}

void FreeContourHeader(TCONTOURS* header) {
    KMEM_FREE(header);
}

TCONTOUR* AllocContourList(uint32_t capacity) {
    TCONTOUR* list = static_cast<TCONTOUR*>(KMEM_ALLOC(capacity * uint32_t(sizeof(TCONTOUR)), KMEM_ZERO));
    std::uninitialized_default_construct_n(list, capacity);
    return list;
}

void FreeContours(TCONTOURS& header) {
    for (TCONTOUR*& list : header.lists) {
        if (list != nullptr) {
            KMEM_FREE(list);
            list = nullptr;
        }
    }
}

namespace {

bool BuildContourEdges(TCONTOURS& header) {
    for (uint32_t side = 0; side < kContourListCount; ++side) {
        header.lists[side] = AllocContourList(uint32_t(kContourFirstCapacity));
        header.lengths[side] = 0;
        header.capacities[side] = kContourFirstCapacity;
    }
    const int32_t width = int32_t(MapTileWidth) * 4;
    const int32_t height = int32_t(MapTileHeight) * 4;
    ContourBuilder builder(header);
    ColumnRuns right(kContourRight, kWalkEdgeRight, width, height);
    ColumnRuns left(kContourLeft, kWalkEdgeLeft, width, height);
    bool ok = true;
    for (int32_t row = 0; row <= height && ok; ++row) {
        if (row < height) {
            ok = EmitRowRuns(builder, kContourAbove, kWalkEdgeAbove, row, width, height) &&
                 EmitRowRuns(builder, kContourBelow, kWalkEdgeBelow, row, width, height);
        }
        ok = ok && right.Row(builder, row) && left.Row(builder, row);
    }
    FreeMiniTileWalkMap();
    if (!ok) {
        return false;
    }
    TrimAndSort(header);
    return true;
}

// Cuts a rectangle at one wall whose span [l, h] overlaps the rectangle's
// extent [lo, hi] along it: the wall is cut off along the axis on which it is
// farther from the point (`along` the point's coordinate along the wall,
// `distance` its distance across), else the rectangle's side facing the wall
// moves to `facing`.
void CutAtWall(int32_t l, int32_t h, int32_t along, int32_t distance, int32_t& lo, int32_t& hi, int32_t& side,
               int32_t facing) {
    if (std::min(h, hi) < std::max(l, lo)) {
        return;
    }
    if (along < l && distance < l - along) {
        hi = l - 1;
    } else if (h < along && distance < along - h) {
        lo = h + 1;
    } else {
        side = facing;
    }
}

// Whether a move from `from` to `to` across the walls of one list meets one
// whose adjusted span overlaps [lo, hi]. A short wall strictly inside the
// range with two outer corners does not block: the box slides past its ends.
bool MoveMeetsWall(const TCONTOURS& record, uint32_t side, int32_t from, int32_t to, int32_t lo, int32_t hi) {
    const ListView list = List(record, side);
    const int32_t a = record.adjust[side];
    auto blocks = [&](const TCONTOUR& c) {
        const int32_t l = AdjustedLow(record, c), h = AdjustedHigh(record, c);
        return std::min(h, hi) >= std::max(l, lo) && !(lo < l && h < hi && BothEndsOuter(c));
    };
    if (side == kContourAbove || side == kContourLeft) {
        for (int32_t i = CountAtMost(list, from - a) - 1; i >= 0 && list.entries[i].position + a >= to; --i) {
            if (blocks(list.entries[i])) {
                return true;
            }
        }
        return false;
    }
    for (int32_t i = FirstAtLeast(list, from - a); i < list.length && list.entries[i].position + a <= to;
         ++i) {
        if (blocks(list.entries[i])) {
            return true;
        }
    }
    return false;
}

// Whether a wall of one list lies within the box's reach of the point:
// `across` is the point's coordinate across the walls, `along` along them,
// and the walls' ends are widened by lowAdjust and highAdjust.
bool BoxMeetsWall(const TCONTOURS& record, uint32_t side, int32_t across, int32_t along, int32_t lowAdjust,
                  int32_t highAdjust) {
    const ListView list = List(record, side);
    const int32_t a = record.adjust[side];
    auto blocks = [&](const TCONTOUR& c) {
        return c.low + lowAdjust <= along && along <= c.high + highAdjust;
    };
    if (side == kContourAbove || side == kContourLeft) {
        for (int32_t i = FirstAtLeast(list, across) - 1; i >= 0 && list.entries[i].position + a >= across;
             --i) {
            if (blocks(list.entries[i])) {
                return true;
            }
        }
        return false;
    }
    for (int32_t i = CountAtMost(list, across); i < list.length && list.entries[i].position + a <= across;
         ++i) {
        if (blocks(list.entries[i])) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CreateContours(TPATHDATA& pathData) {
    TCONTOURS* header = AllocContourHeader();
    header->signs = {1, -1, -1, 1};
    pathData.contours = header;
    return BuildContourEdges(*header);
}

uint32_t BoxClearOfContours(const TCONTOURS& record, int32_t x, int32_t y) {
    // The ends are widened by the box's fixed side reaches, not by the codes.
    const std::array<int16_t, 4>& adj = record.adjust;
    const bool blocked = BoxMeetsWall(record, kContourAbove, y, x, adj[1], adj[3]) ||
                         BoxMeetsWall(record, kContourRight, x, y, adj[2], adj[0]) ||
                         BoxMeetsWall(record, kContourBelow, y, x, adj[1], adj[3]) ||
                         BoxMeetsWall(record, kContourLeft, x, y, adj[2], adj[0]);
    return blocked ? 0 : 1;
}

TRECT16& ContourFreeBox(const TCONTOURS& record, int32_t x, int32_t y, TRECT16& rect) {
    const std::array<int16_t, 4>& adj = record.adjust;
    const std::array<ListView, 4> lists = {List(record, 0), List(record, 1), List(record, 2),
                                           List(record, 3)};
    // Lists 0 and 3 are walked downward, 1 and 2 upward.
    std::array<int32_t, 4> cursor = {CountAtMost(lists[0], y - adj[0]) - 1,
                                     FirstAtLeast(lists[1], x - adj[1]), FirstAtLeast(lists[2], y - adj[2]),
                                     CountAtMost(lists[3], x - adj[3]) - 1};
    std::array<bool, 4> finished{};
    int32_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    bool tookAny = true;
    while (tookAny) {
        tookAny = false;
        for (uint32_t side = 0; side < kContourListCount; ++side) {
            const bool downward = side == kContourAbove || side == kContourLeft;
            if (finished[side] || cursor[side] < 0 || cursor[side] >= lists[side].length) {
                continue;
            }
            const TCONTOUR& c = lists[side].entries[cursor[side]];
            cursor[side] += downward ? -1 : 1;
            tookAny = true;
            const int32_t p = AdjustedPosition(record, c);
            const int32_t l = AdjustedLow(record, c);
            const int32_t h = AdjustedHigh(record, c);
            // The list ends at the first wall past the rectangle's side.
            const bool past = side == kContourAbove   ? p < top
                              : side == kContourRight ? p > right
                              : side == kContourBelow ? p > bottom
                                                      : p < left;
            if (past) {
                finished[side] = true;
            } else if (side == kContourAbove) {
                CutAtWall(l, h, x, y - p, left, right, top, p + 1);
            } else if (side == kContourRight) {
                CutAtWall(l, h, y, p - x, top, bottom, right, p - 1);
            } else if (side == kContourBelow) {
                CutAtWall(l, h, x, p - y, left, right, bottom, p - 1);
            } else {
                CutAtWall(l, h, y, x - p, top, bottom, left, p + 1);
            }
        }
    }
    rect = {int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)};
    return rect;
}

uint32_t ContourMoveClear(int32_t y0, const TCONTOURS& record, int32_t x0, int32_t x1, int32_t y1) {
    const int32_t xmin = std::min(x0, x1), xmax = std::max(x0, x1);
    const int32_t ymin = std::min(y0, y1), ymax = std::max(y0, y1);
    if ((y0 < y1 && MoveMeetsWall(record, kContourBelow, y0, y1, xmin, xmax)) ||
        (y0 > y1 && MoveMeetsWall(record, kContourAbove, y0, y1, xmin, xmax))) {
        return 0;
    }
    if ((x1 < x0 && MoveMeetsWall(record, kContourLeft, x0, x1, ymin, ymax)) ||
        (x0 < x1 && MoveMeetsWall(record, kContourRight, x0, x1, ymin, ymax))) {
        return 0;
    }
    return 1;
}

uint32_t SegmentHitsRect(TPOINT16& p0, TPOINT16& p1, const TRECT16& rect) {
    constexpr uint32_t kLeftOut = 1, kRightOut = 2, kBelowOut = 4, kAboveOut = 8;
    auto code = [&](int32_t x, int32_t y) {
        uint32_t c = 0;
        c |= x < rect.left ? kLeftOut : 0;
        c |= x > rect.right ? kRightOut : 0;
        c |= y > rect.bottom ? kBelowOut : 0;
        c |= y < rect.top ? kAboveOut : 0;
        return c;
    };
    int32_t x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
    uint32_t c0 = code(x0, y0), c1 = code(x1, y1);
    while (c0 != 0 || c1 != 0) {
        if ((c0 & c1) != 0) {
            return 0;
        }
        const bool first = c0 != 0;
        const uint32_t c = first ? c0 : c1;
        int32_t x = 0, y = 0;
        if (c & kAboveOut) {
            y = rect.top;
            x = x0 + (x1 - x0) * (y - y0) / (y1 - y0);
        } else if (c & kBelowOut) {
            y = rect.bottom;
            x = x0 + (x1 - x0) * (y - y0) / (y1 - y0);
        } else if (c & kRightOut) {
            x = rect.right;
            y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        } else {
            x = rect.left;
            y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
        if (first) {
            x0 = x, y0 = y, c0 = code(x, y);
        } else {
            x1 = x, y1 = y, c1 = code(x, y);
        }
    }
    p0 = {int16_t(x0), int16_t(y0)};
    p1 = {int16_t(x1), int16_t(y1)};
    return 1;
}
