// The unit finder's cells: a list per cell threaded through per-unit links.
#include "pathing/FinderCells.h"

#include "pathing/UnitFinder.h"

#include "state/ObjectCounts.h"

#include "host/HostAssert.h"
#include <algorithm>

namespace finder_cells {
std::array<uint16_t, kFinderCellLists> heads{};
std::array<uint16_t, kFinderCellLinks> next{};
std::array<uint16_t, kFinderCellLists> owners{};
bool ownersGathered = false;
std::array<uint8_t, kFinderCellLinks> ownerOf{};
} // namespace finder_cells

namespace {

using finder_cells::heads;
using finder_cells::next;
using finder_cells::ownerOf;
using finder_cells::owners;
using finder_cells::ownersGathered;

static_assert(kFinderCellLinks == kFinderMarkCount);
constexpr uint32_t kNoList = 0xFFFFFFFF;

std::array<uint16_t, kFinderCellLinks> gPrevious{};
std::array<uint32_t, kFinderCellLinks> gListOf = [] {
    std::array<uint32_t, kFinderCellLinks> lists{};
    lists.fill(kNoList);
    return lists;
}();

// The widest and tallest box that has been in a cell since the cells were
// emptied: a query reaches back by these instead of a whole cell, since a
// box that meets its rectangle starts at most that far before it. Most maps
// hold no box in the cells half as large as a cell.
int32_t gCellBoxWidth = 0;
int32_t gCellBoxHeight = 0;
uint32_t gOwnersPlayerListEntries = 0;
// The lists whose owner bits are not zero, so that gathering the owners again
// clears only those and not the whole table: a frame has units in a few
// hundred of the cells, and the owners are gathered every frame.
std::array<uint16_t, kFinderCellLists> gOwnedLists{};
uint32_t gOwnedListCount = 0;
static_assert(kFinderCellLists <= 0x10000, "a list number fits the owned lists' entries");

// Notes the unit's owner and gives its bit.
uint16_t NoteOwner(uint32_t unit) {
    const uint8_t owner = UnitTable[unit - 1].owner;
    ownerOf[unit] = owner;
    return owner < kPlayerCount ? uint16_t(1u << owner) : kAllFinderOwners;
}

// Adds the unit's owner to the list's bits, noting a list that had none.
inline void AddListOwner(uint32_t list, uint32_t unit) {
    if (owners[list] == 0) {
        KAVEL_ASSERT(gOwnedListCount < gOwnedLists.size());
        gOwnedLists[gOwnedListCount++] = uint16_t(list);
    }
    owners[list] = uint16_t(owners[list] | NoteOwner(unit));
}

int32_t CellCoordinate(int32_t pixel) {
    return std::clamp(pixel >> kFinderCellShift, 0, kFinderCellSide - 1);
}

// A box that fits a cell is found from the cells a query's rectangle reaches
// back into (by the largest such box, at most a cell); a larger one is
// always visited.
uint32_t ListOfBox(const FinderBox& box) {
    if (box.right - box.left > kFinderCellPixels || box.bottom - box.top > kFinderCellPixels)
        return kFinderLargeList;
    return uint32_t(CellCoordinate(box.top) * kFinderCellSide + CellCoordinate(box.left));
}

void Unlink(uint32_t unit) {
    const uint32_t list = gListOf[unit];
    const uint16_t after = next[unit], before = gPrevious[unit];
    if (before != 0)
        next[before] = after;
    else
        heads[list] = after;
    if (after != 0)
        gPrevious[after] = before;
    gListOf[unit] = kNoList;
}

} // namespace

void ClearFinderCells() {
    heads.fill(0);
    next.fill(0);
    gPrevious.fill(0);
    gListOf.fill(kNoList);
    DropFinderCellOwners();
    gCellBoxWidth = gCellBoxHeight = 0;
}

void PlaceInFinderCell(uint32_t unit, const FinderBox& box) {
    KAVEL_ASSERT(unit >= 1 && unit < kFinderCellLinks);
    const uint32_t list = ListOfBox(box);
    if (list != kFinderLargeList) {
        gCellBoxWidth = std::max(gCellBoxWidth, box.right - box.left);
        gCellBoxHeight = std::max(gCellBoxHeight, box.bottom - box.top);
    }
    if (gListOf[unit] == list)
        return;
    if (gListOf[unit] != kNoList)
        Unlink(unit);
    const uint16_t head = heads[list];
    next[unit] = head;
    gPrevious[unit] = 0;
    if (head != 0)
        gPrevious[head] = uint16_t(unit);
    heads[list] = uint16_t(unit);
    gListOf[unit] = list;
    if (ownersGathered)
        AddListOwner(list, unit);
}

void TakeOutOfFinderCell(uint32_t unit) {
    KAVEL_ASSERT(unit >= 1 && unit < kFinderCellLinks);
    if (gListOf[unit] != kNoList)
        Unlink(unit);
}

FinderCellRange FinderCellsAround(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {CellCoordinate(left - gCellBoxWidth), CellCoordinate(top - gCellBoxHeight), CellCoordinate(right),
            CellCoordinate(bottom)};
}

void GatherFinderCellOwners() {
    for (uint32_t i = 0; i < gOwnedListCount; ++i)
        owners[gOwnedLists[i]] = 0;
    gOwnedListCount = 0;
    for (uint32_t unit = 1; unit < kFinderCellLinks; ++unit)
        if (gListOf[unit] != kNoList)
            AddListOwner(gListOf[unit], unit);
    ownersGathered = true;
    gOwnersPlayerListEntries = PlayerListEntries;
}

void DropFinderCellOwners() {
    ownersGathered = false;
}

bool FinderCellOwnersReady() {
    if (ownersGathered && gOwnersPlayerListEntries != PlayerListEntries)
        GatherFinderCellOwners();
    return ownersGathered;
}

uint16_t FinderCellOwners(const FinderCellRange& range) {
    if (!FinderCellOwnersReady())
        return kAllFinderOwners;
    uint16_t found = 0;
    ForEachFinderCellList(range, [&](uint32_t list) { found = uint16_t(found | owners[list]); });
    return found;
}
