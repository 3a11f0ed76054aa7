// Fog of war drawing. Levels are interpolated with integer steps and a lookup
// table; uniform blocks skip the per-pixel steps, fully visible blocks are not
// touched, and between full redraws only changed tiles are marked and only
// dirty cells shaded.
#include "draw/FogDraw.h"

#include "kavel/core/KMem.h"
#include "pathing/Mask.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <cstring>

// Darkens the map view in stages that pass levels through shared grids. ComputeScreenFog turns
// tile flags into levels and smooths them, InterpolateScreenFog spreads the smoothed levels over
// blocks of 8 pixels, and DrawFogOverlay shades each block from its four corners. RedrawChangedFog
// runs the first stage itself and marks what differs from the levels it last recorded, so
// interpolation comes after it and before the overlay. InitFogDrawing must come first, since the
// stages work in the grids it allocates.
uint8_t FogFullLevel = 31;
uint8_t* FogTileGrid = nullptr;
uint8_t* FogSmoothGrid = nullptr;
uint8_t* FogPrevGrid = nullptr;
uint8_t* FogShadeGrid = nullptr;
std::array<std::array<uint8_t, 4>, 32 * 32> FogLerpTable{};

namespace {

constexpr uint32_t kShadeRows = 56;    // 14 tile rows of 4 blocks
constexpr uint32_t kShadeColumns = 84; // 21 tiles of 4 blocks
constexpr uint32_t kDirtyCellRows = kFogViewHeight / 16;

uint8_t& Grid(uint8_t* grid, uint32_t column, uint32_t row) {
    return grid[row * kFogGridColumns + column];
}

uint8_t TileLevel(uint32_t flags, const FogView& view) {
    const uint8_t full = FogFullLevel;
    if (view.replayPlayback) {
        if (view.replayShowAll) {
            return full;
        }
        // A set flag bit means hidden from that player, so one shown player with a clear bit is
        // enough: mask 3 with low flag bits 01 gives the full level through the second player. The
        // next byte is read the same way for explored tiles. An empty mask gives 0.
        const uint32_t shown = view.replayVisionMask & 0xFF;
        if (~flags & shown) {
            return full;
        }
        return (~(flags >> 8) & shown) ? kFogExploredLevel : 0;
    }
    // Tested first, so a tile with both local bits set is black rather than explored.
    if (flags & view.localExploredMask) {
        return 0;
    }
    return (flags & view.localVisionMask) ? kFogExploredLevel : full;
}

uint8_t* AllocGrid(uint32_t bytes) {
    return static_cast<uint8_t*>(KMEM_ALLOC(bytes, KMEM_ZERO));
}

// Takes the pointer by reference and nulls it, so freeing twice does nothing the second time.
void FreeGrid(uint8_t*& grid) {
    if (grid != nullptr) {
        KMEM_FREE(grid);
        grid = nullptr;
    }
}

// Shades one 8 x 8 block from its four corner levels.
void ShadeBlock(uint8_t* pixels, int32_t pitch, const uint8_t* darkness, uint32_t tl, uint32_t tr,
                uint32_t bl, uint32_t br) {
    const uint32_t full = FogFullLevel;
    if (tl == tr && tl == bl && tl == br) {
        // The full level leaves the pixels as they are.
        if (tl == full) {
            return;
        }
        for (int32_t row = 0; row < 8; ++row) {
            uint8_t* line = pixels + row * pitch;
            // Level 0 writes palette index 0 directly, without the darkness table.
            if (tl == 0) {
                std::memset(line, 0, 8);
                continue;
            }
            // The table holds 256 entries per level, one for each pixel value.
            const uint8_t* shade = darkness + tl * 256;
            for (int32_t k = 0; k < 8; ++k) {
                line[k] = shade[line[k]];
            }
        }
        return;
    }
    // Left and right levels of each row in 1/256, pixel k from the left
    // moving from the left level toward the right one.
    int32_t a = int32_t(tl) * 256, b = int32_t(tr) * 256;
    // A corner difference times 256 over 8 rows is the difference times 32. From 31 down to 15
    // that is -512 a row, two levels, and the ninth row would hold exactly 15.
    const int32_t stepA = (int32_t(bl) - int32_t(tl)) * 32, stepB = (int32_t(br) - int32_t(tr)) * 32;
    for (int32_t row = 0; row < 8; ++row, a += stepA, b += stepB) {
        uint8_t* line = pixels + row * pitch;
        // The difference is a multiple of 32, so the shift loses nothing.
        const int32_t step = (a - b) >> 3;
        for (int32_t k = 0; k < 8; ++k) {
            // The last pixel has the right level itself and the first is one step short of the
            // left one. With 31 on the left and 0 on the right the step is 992, giving 27 at k = 0
            // and 0 at k = 7.
            const int32_t level = (b + (7 - k) * step) >> 8;
            line[k] = darkness[level * 256 + line[k]];
        }
    }
}

// Shades a rectangle of the view aligned to 8 pixels.
void ShadeFogRect(const FogTarget& target, const FogView& view, int32_t left, int32_t top, int32_t right,
                  int32_t bottom) {
    // The view's offset inside its first tile, in blocks: viewX 40 is block 5, so columns start at
    // block 1 of that tile.
    const uint32_t rowPhase = uint32_t(view.viewY / 8) % 4, columnPhase = uint32_t(view.viewX / 8) % 4;
    for (int32_t by = top; by < bottom; by += 8) {
        const uint8_t* upper = FogShadeGrid + (uint32_t(by) / 8 + rowPhase) * kFogShadePitch;
        // Corners are read one row and one column past the rectangle. At a width of 640 and phase
        // 3 the last column read is 79 + 3 + 1 = 83, the last one that InterpolateScreenFog fills.
        const uint8_t* lower = upper + kFogShadePitch;
        for (int32_t bx = left; bx < right; bx += 8) {
            const uint32_t column = uint32_t(bx) / 8 + columnPhase;
            ShadeBlock(target.pixels + by * target.pitch + bx, target.pitch, target.darknessTable,
                       upper[column], upper[column + 1], lower[column], lower[column + 1]);
        }
    }
}

int32_t ShadedWidth(const FogTarget& target) {
    // Rounded down to whole blocks because ShadeBlock writes all 8 columns; a width of 637 is
    // shaded up to 632.
    return std::min<int32_t>(target.width, kFogViewWidth) & ~7;
}
int32_t ShadedHeight(const FogTarget& target) {
    return std::min<int32_t>(target.height, kFogViewHeight) & ~7;
}

} // namespace

void InitFogDrawing() {
    // Each pair of levels gets its four values at quarter steps: 31 to 0 gives 31, 23, 15, 7. The
    // right level is left out, as the next tile starts with it.
    for (uint32_t l = 0; l < 32; ++l) {
        for (uint32_t r = 0; r < 32; ++r) {
            for (uint32_t k = 0; k < 4; ++k) {
                // floor(l + k * (r - l) / 4); the sum is never negative.
                FogLerpTable[l * 32 + r][k] =
                    uint8_t((4 * int32_t(l) + int32_t(k) * (int32_t(r) - int32_t(l))) / 4);
            }
        }
    }
    FogFullLevel = 31;
    // Releases the grids of an earlier call, so initialising again does not leak them.
    FreeFogDrawing();
    FogTileGrid = AllocGrid(kFogGridBytes);
    FogSmoothGrid = AllocGrid(kFogGridBytes);
    FogPrevGrid = AllocGrid(kFogGridBytes);
    FogShadeGrid = AllocGrid(kFogShadeBytes);
}

void FreeFogDrawing() {
    FreeGrid(FogTileGrid);
    FreeGrid(FogSmoothGrid);
    FreeGrid(FogPrevGrid);
    FreeGrid(FogShadeGrid);
}

void ComputeScreenFog(const FogView& view) {
    KAVEL_ASSERT(FogTileGrid != nullptr && MapTileWidth > 0 && MapTileHeight > 0);
    const int32_t viewTileX = view.viewX / int32_t(kTilePixels),
                  viewTileY = view.viewY / int32_t(kTilePixels);
    // The grid starts one tile above and left of the view, which gives the smoothing below
    // neighbours for the first visible tile.
    for (uint32_t row = 0; row < kFogGridRows; ++row) {
        // Tiles off the map read the nearest edge tile.
        const int32_t tileY = std::clamp(viewTileY - 1 + int32_t(row), 0, int32_t(MapTileHeight) - 1);
        for (uint32_t column = 0; column < kFogGridColumns; ++column) {
            const int32_t tileX = std::clamp(viewTileX - 1 + int32_t(column), 0, int32_t(MapTileWidth) - 1);
            Grid(FogTileGrid, column, row) =
                TileLevel(TileFlags[MapTileIndex(uint32_t(tileX), uint32_t(tileY))], view);
        }
    }
    // The outermost rows and columns serve as neighbours only and get no smoothed level.
    for (uint32_t row = 1; row + 1 < kFogGridRows; ++row) {
        for (uint32_t column = 1; column + 1 < kFogGridColumns; ++column) {
            auto t = [&](uint32_t c, uint32_t r) { return uint32_t(Grid(FogTileGrid, c, r)); };
            const uint32_t sides =
                t(column, row - 1) + t(column, row + 1) + t(column - 1, row) + t(column + 1, row);
            const uint32_t corners = t(column - 1, row - 1) + t(column + 1, row - 1) +
                                     t(column - 1, row + 1) + t(column + 1, row + 1);
            // The weights 4, 4 x 2 and 4 x 1 add up to 16, so a uniform area keeps its level. A
            // single tile at 31 among zeros becomes 124 >> 4 = 7.
            Grid(FogSmoothGrid, column, row) = uint8_t((4 * t(column, row) + 2 * sides + corners) >> 4);
        }
    }
}

void RedrawChangedFog(const FogView& view) {
    ComputeScreenFog(view);
    const int32_t phaseX = view.viewX % int32_t(kTilePixels), phaseY = view.viewY % int32_t(kTilePixels);
    for (uint32_t row = 1; row + 1 < kFogGridRows; ++row) {
        uint32_t column = 1;
        while (column + 1 < kFogGridColumns) {
            // Both grids are indexed by position in the view, so scrolling can show up as a change
            // just as a change of vision does.
            if (Grid(FogSmoothGrid, column, row) == Grid(FogPrevGrid, column, row)) {
                ++column;
                continue;
            }
            const uint32_t first = column;
            // Neighbouring changed tiles are joined into one rectangle, and each is recorded as
            // seen on the way.
            while (column + 1 < kFogGridColumns &&
                   Grid(FogSmoothGrid, column, row) != Grid(FogPrevGrid, column, row)) {
                Grid(FogPrevGrid, column, row) = Grid(FogSmoothGrid, column, row);
                ++column;
            }
            // A tile's shading depends on its neighbours: mark one tile more
            // on every side of the run.
            const int32_t left = (int32_t(first) - 1) * 32 - phaseX - 32;
            // Grid row 1 is the view's first tile row, hence the - 1. At phase 0 a single change
            // at column 1, row 1 covers pixels 0..31 and marks -32..63 in both directions, edges
            // included.
            const int32_t top = (int32_t(row) - 1) * 32 - phaseY - 32;
            const int32_t right = (int32_t(column) - 1) * 32 - phaseX + 32 - 1;
            const int32_t bottom = top + 3 * 32 - 1;
            if (FogMaskHooksInUse().markScreenDirty != nullptr) {
                FogMaskHooksInUse().markScreenDirty(left, top, right, bottom);
            }
        }
    }
}

void InterpolateScreenFog() {
    KAVEL_ASSERT(FogShadeGrid != nullptr);
    for (uint32_t t = 0; t < kShadeRows / 4; ++t) {
        for (uint32_t i = 0; i < kShadeColumns / 4; ++i) {
            // Column 0 and row 0 are the border, so tile i has its own level at i + 1, and that
            // level stands at its top left corner.
            const int32_t tl = Grid(FogSmoothGrid, i + 1, t + 1), tr = Grid(FogSmoothGrid, i + 2, t + 1);
            const int32_t bl = Grid(FogSmoothGrid, i + 1, t + 2), br = Grid(FogSmoothGrid, i + 2, t + 2);
            for (uint32_t s = 0; s < 4; ++s) {
                // In 1/256 steps: a quarter of the way down per sub-row.
                const int32_t left = (tl * 256 + int32_t(s) * (bl - tl) * 64) >> 8;
                // The sides are interpolated downwards first, then the table fills in between
                // them. From 0 down to 31, sub-row 2 gives 31 x 128 >> 8 = 15.
                const int32_t right = (tr * 256 + int32_t(s) * (br - tr) * 64) >> 8;
                std::memcpy(FogShadeGrid + (4 * t + s) * kFogShadePitch + 4 * i,
                            FogLerpTable[uint32_t(left) * 32 + uint32_t(right)].data(), 4);
            }
        }
    }
}

void DrawFogOverlay(const FogTarget& target, const FogView& view, bool full) {
    KAVEL_ASSERT(target.pixels != nullptr && target.darknessTable != nullptr && FogShadeGrid != nullptr);
    const int32_t width = ShadedWidth(target), height = ShadedHeight(target);
    if (full) {
        ShadeFogRect(target, view, 0, 0, width, height);
        return;
    }
    // Shading replaces pixels in place, so a partial draw expects the dirty cells to hold freshly
    // drawn pixels; shading a cell twice would send its pixels through the darkness table again.
    KAVEL_ASSERT(target.dirtyCells != nullptr);
    for (uint32_t row = 0; row < kDirtyCellRows; ++row) {
        const uint8_t* cells = target.dirtyCells + row * kDirtyCellColumns;
        uint32_t column = 0;
        while (column < kDirtyCellColumns) {
            if (cells[column] == 0) {
                ++column;
                continue;
            }
            const uint32_t first = column;
            // A run of dirty cells is shaded in one call; cells are 16 pixels wide, so its edges
            // keep the 8-pixel alignment.
            while (column < kDirtyCellColumns && cells[column] != 0) {
                ++column;
            }
            // The cut to the shaded height can leave bottom at or above top, and then nothing is
            // shaded.
            const int32_t top = int32_t(row) * 16, bottom = std::min(top + 16, height);
            ShadeFogRect(target, view, int32_t(first) * 16, top, std::min(int32_t(column) * 16, width),
                         bottom);
        }
    }
}
