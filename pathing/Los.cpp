// Building the sight shapes: a midpoint circle per radius, walked ring by
// ring so that every cell comes after the cells sight passes through to it.
#include "pathing/Los.h"

#include "kavel/core/KMem.h"

#include "host/HostAssert.h"
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Index 0 gives a shape 3 tiles wide, index 11 one of 25. The cells stay null and the counts zero
// until BuildShape fills them.
constexpr TSIGHTSHAPE ShapeOfIndex(uint32_t index) {
    TSIGHTSHAPE shape;
    shape.width = shape.height = int32_t(2 * (index + 1) + 1);
    shape.innerWidth = shape.innerHeight = 3;
    return shape;
}

std::array<TSIGHTSHAPE, kSightShapeCount> InitialShapes() {
    std::array<TSIGHTSHAPE, kSightShapeCount> shapes;
    for (uint32_t i = 0; i < kSightShapeCount; ++i) {
        shapes[i] = ShapeOfIndex(i);
    }
    return shapes;
}

struct GridCell {
    int32_t cellIndex = -1;
    bool inShape = false;
};

// Flags the disc of radius r on a (2r + 1)-square grid centred at (r, r).
void FlagDisc(std::vector<GridCell>& grid, int32_t r) {
    const int32_t side = 2 * r + 1;
    auto flagRow = [&](int32_t row, int32_t from, int32_t to) {
        for (int32_t column = from; column <= to; ++column) {
            grid[size_t(row * side + column)].inShape = true;
        }
    };
    int32_t j = 0, left = 0, right = 2 * r;
    // At the test below, d is r * r less the square of the next j and e is count * (count - 1),
    // with count the current half width. For r = 2 this flags the 5 x 5 square without its
    // corners, 21 cells.
    uint32_t d = uint32_t(r * r), e = uint32_t(r * (r - 1));
    int32_t f = 2 * r, count = r;
    for (;;) {
        flagRow(r - j, left, right);
        flagRow(r + j, left, right);
        flagRow(left, r - j, r + j);
        flagRow(right, r - j, r + j);
        d -= uint32_t(2 * j + 1); // wraps below zero: the comparison is unsigned
        if (d <= e) {
            --count;
            ++left;
            --right;
            e = e - uint32_t(f) + 2;
            f -= 2;
        }
        ++j;
        if (count < j) {
            break;
        }
    }
}

int32_t Sign(int32_t v) {
    return (v > 0) - (v < 0);
}

void BuildShape(TSIGHTSHAPE& shape, int32_t r, uint32_t mapWidth) {
    const int32_t side = 2 * r + 1;
    std::vector<GridCell> grid(size_t(side * side));
    auto at = [&](int32_t dx, int32_t dy) -> GridCell& { return grid[size_t((dy + r) * side + dx + r)]; };
    // For radius 1 FlagDisc alone flags a plus of 5 cells; the corners added here make the 9 that
    // innerCount assumes, so ringCount is 0 and not negative.
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            at(dx, dy).inShape = true;
        }
    }
    FlagDisc(grid, r);
    int32_t count = 0;
    for (const GridCell& cell : grid) {
        count += cell.inShape ? 1 : 0;
    }
    shape.innerCount = int32_t(kSightInnerCells);
    shape.ringCount = count - shape.innerCount;
    // The shape owns this block until FreeSightLists. The pointer is overwritten, so an older list
    // must be freed first.
    shape.cells = static_cast<TLOSCELL*>(KMEM_ALLOC(uint32_t(count) * uint32_t(sizeof(TLOSCELL)), KMEM_ZERO));
    std::uninitialized_default_construct_n(shape.cells, count);

    int32_t next = 0;
    auto add = [&](int32_t dx, int32_t dy) {
        GridCell& g = at(dx, dy);
        if (!g.inShape) {
            return;
        }
        TLOSCELL& cell = shape.cells[next];
        g.cellIndex = next++;
        cell.dx = int8_t(dx);
        cell.dy = int8_t(dy);
        // Cells above the centre step back: dx = -1, dy = -2 on a map 128 wide gives -257. Another
        // map width needs new lists.
        cell.tileOffset = dx + dy * int32_t(mapWidth);
        if (dx == 0 && dy == 0) {
            return;
        }
        // Toward the centre: the diagonal step, and off the axes and the
        // diagonals also the straight step along the larger coordinate.
        const int32_t first = at(dx - Sign(dx), dy - Sign(dy)).cellIndex;
        // Cell (3, 1) has parents (2, 0) and (2, 1), while (3, 3) has only (2, 2). Parents lie one
        // ring nearer, so they are already numbered.
        int32_t second = first;
        if (dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy)) {
            second = std::abs(dx) > std::abs(dy) ? at(dx - Sign(dx), dy).cellIndex
                                                 : at(dx, dy - Sign(dy)).cellIndex;
        }
        KAVEL_ASSERT(first >= 0 && second >= 0);
        cell.firstParent = uint16_t(first);
        cell.secondParent = uint16_t(second);
        cell.parentCount = first == second ? 1 : 2;
    };
    add(0, 0);
    // Each side starts one cell past the corner before it, so the four sides of 2k cells take
    // every corner once. The centre and ring 1 fill indices 0 to 8, the inner block that
    // RevealShape handles apart.
    for (int32_t k = 1; k <= r; ++k) {
        for (int32_t dx = -k + 1; dx <= k; ++dx) {
            add(dx, -k);
        }
        for (int32_t dy = -k + 1; dy <= k; ++dy) {
            add(k, dy);
        }
        for (int32_t dx = k - 1; dx >= -k; --dx) {
            add(dx, k);
        }
        for (int32_t dy = k - 1; dy >= -k; --dy) {
            add(-k, dy);
        }
    }
    KAVEL_ASSERT(next == count);
}

} // namespace

std::array<TSIGHTSHAPE, kSightShapeCount> SightShapes = InitialShapes();

void BuildSightLists(uint32_t mapWidth) {
    FreeSightLists();
    for (uint32_t i = 0; i < kSightShapeCount; ++i) {
        BuildShape(SightShapes[i], int32_t(i + 1), mapWidth);
    }
}

void FreeSightLists() {
    for (uint32_t i = 0; i < kSightShapeCount; ++i) {
        if (SightShapes[i].cells != nullptr) {
            KMEM_FREE(SightShapes[i].cells);
        }
        // This also nulls the pointer, so a second call finds nothing to free.
        SightShapes[i] = ShapeOfIndex(i);
    }
}
