// The unit finder's cells: every indexed unit also sits in one cell of a
// fixed grid of 64-pixel squares, the cell of its box's top-left corner, or,
// when its box is wider or taller than a cell, in one list of large units.
// A query over a small rectangle of a crowded map visits the units of a few
// cells instead of every entry of a sorted array's strip, which in a dense
// crowd holds the units of the whole band across the map. The cells give
// sets of units, in no meaningful order: a query that lists units in an order
// sorts them itself.
#pragma once
#include "host/HostAssert.h"
#include <array>
#include <cstdint>
#include <cstring>

struct FinderBox;

constexpr int32_t kFinderCellShift = 6;
constexpr int32_t kFinderCellPixels = 1 << kFinderCellShift;
constexpr int32_t kFinderCellSide = 128; // cells on each axis (8,192 pixels)
// The list heads: one per cell, then the large units' list.
constexpr uint32_t kFinderLargeList = uint32_t(kFinderCellSide * kFinderCellSide);
constexpr uint32_t kFinderCellLists = kFinderLargeList + 1;
constexpr uint32_t kFinderCellLinks = 1701; // one per 1-based unit index

// Empties every cell.
void ClearFinderCells();
// Puts the unit (1-based index) in the cell of its box, taking it out of the
// cell it was in.
void PlaceInFinderCell(uint32_t unit, const FinderBox& box);
// Takes the unit out of its cell; nothing when it is in none.
void TakeOutOfFinderCell(uint32_t unit);

// The range of cells that holds every unit of a cell whose box meets
// [left, right] x [top, bottom].
struct FinderCellRange {
    int32_t left, top, right, bottom;
    uint32_t Count() const {
        return right < left || bottom < top ? 0 : uint32_t(right - left + 1) * uint32_t(bottom - top + 1);
    }
};
FinderCellRange FinderCellsAround(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The owners of each list's units (a bit per player), for searches that only
// want some owners' units. While gathered, a list's bits hold the owner of
// every unit in it, and may hold more (of units that have left it): a unit
// that enters a list adds its owner's bit. A unit changes owner only through
// the player lists, so the bits are gathered again before they answer once
// a unit has entered a player list since.
constexpr uint16_t kAllFinderOwners = 0xFFFF;
// Gathers the owners of every list; FinderCellOwners answers from them until
// DropFinderCellOwners or the cells are emptied.
void GatherFinderCellOwners();
void DropFinderCellOwners();
// Every owner that may have a unit in the cells of the range or among the
// large units; all owners while the owners are not gathered.
uint16_t FinderCellOwners(const FinderCellRange& range);
// Whether the owners are gathered and up to date (gathering them again when
// a unit has entered a player list since); while they are, the owner of
// every unit in the lists (1-based index) is kept beside the links.
bool FinderCellOwnersReady();
inline uint8_t FinderCellOwnerOf(uint32_t unit);

namespace finder_cells {
extern std::array<uint16_t, kFinderCellLists> heads;
extern std::array<uint16_t, kFinderCellLinks> next;
extern std::array<uint16_t, kFinderCellLists> owners;
extern bool ownersGathered;
extern std::array<uint8_t, kFinderCellLinks> ownerOf;
} // namespace finder_cells

// Inline: the owner searches ask it for every unit they visit.
inline uint8_t FinderCellOwnerOf(uint32_t unit) {
    KAVEL_ASSERT(finder_cells::ownersGathered && unit >= 1 && unit < kFinderCellLinks);
    return finder_cells::ownerOf[unit];
}

// Calls visit(list) for the list of every cell of the range, row by row,
// then for the large units' list.
template <typename Visit>
void ForEachFinderCellList(const FinderCellRange& range, Visit visit) {
    for (int32_t cy = range.top; cy <= range.bottom; ++cy) {
        const uint32_t row = uint32_t(cy * kFinderCellSide);
        for (int32_t cx = range.left; cx <= range.right; ++cx)
            visit(row + uint32_t(cx));
    }
    visit(kFinderLargeList);
}

// Calls visit(unit) for every unit of one list.
template <typename Visit>
void ForEachUnitInFinderList(uint32_t list, Visit visit) {
    using namespace finder_cells;
    for (uint32_t u = heads[list]; u != 0; u = next[u])
        visit(u);
}

// Calls visit(unit) for every unit in the cells of the range and every large
// unit.
template <typename Visit>
void ForEachUnitInFinderCells(const FinderCellRange& range, Visit visit) {
    ForEachFinderCellList(range, [&](uint32_t list) { ForEachUnitInFinderList(list, visit); });
}

// Calls visit(cx) for every cx in [first, last] whose owners in a row's run
// of the owners table include one of `wanted`, in order. Four cells are
// tested at once: a search for some owners' units in a crowd of others
// passes most cells, and a run of four without any at one test.
template <typename Visit>
void ForEachCellOfOwnersInRow(const uint16_t* rowOwners, int32_t first, int32_t last, uint16_t wanted,
                              Visit visit) {
    const uint64_t wantedInFour = uint64_t(wanted) * 0x0001000100010001u;
    int32_t cx = first;
    for (; cx + 3 <= last; cx += 4) {
        uint64_t four;
        std::memcpy(&four, rowOwners + cx, sizeof four);
        if ((four & wantedInFour) == 0)
            continue;
        for (int32_t i = cx; i < cx + 4; ++i)
            if (rowOwners[i] & wanted)
                visit(i);
    }
    for (; cx <= last; ++cx)
        if (rowOwners[cx] & wanted)
            visit(cx);
}

// ForEachUnitInFinderCells over the lists whose gathered owners include one
// of `owners`.
template <typename Visit>
void ForEachUnitInFinderCellsOfOwners(const FinderCellRange& range, uint16_t owners, Visit visit) {
    if (!finder_cells::ownersGathered) {
        ForEachUnitInFinderCells(range, visit);
        return;
    }
    for (int32_t cy = range.top; cy <= range.bottom; ++cy) {
        const uint32_t row = uint32_t(cy * kFinderCellSide);
        ForEachCellOfOwnersInRow(&finder_cells::owners[row], range.left, range.right, owners,
                                 [&](int32_t cx) { ForEachUnitInFinderList(row + uint32_t(cx), visit); });
    }
    if (finder_cells::owners[kFinderLargeList] & owners)
        ForEachUnitInFinderList(kFinderLargeList, visit);
}
