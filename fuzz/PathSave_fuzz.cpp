// Feeds pathing blocks to the block loader: whatever it accepts must answer
// every region lookup and neighbour walk inside the block.
//
// A whole block is about 750 KB, so an input is a short list of edits to a
// real saved block instead (the first byte picks the block: 0 a small map's
// without contours, 1 a varied map's with them; both made once by the map
// builder): each edit writes, inserts or erases a few bytes at an offset.
// Tiles whose map entry and split record no edit reached answer as in the
// unedited block, whose lookups are checked once at start, so a run looks
// up only the tiles an edit may have changed. An input starting with any
// other byte is taken as the whole block.
// FUZZ_SECONDS=20
#include "pathing/Contours.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "pathing/PathSave.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kTiles = kRegionMapSide * kRegionMapSide;
constexpr int32_t kTilePixels = 32;
constexpr size_t kMaxInput = 1u << 20; // the largest saved block is well below
constexpr uint32_t kMaxEdits = 32;
// Where the region map and the split records lie in a saved block.
constexpr size_t kMapAt = 20;
constexpr size_t kSplitsAt = kMapAt + 2 * kTiles;
constexpr size_t kSplitsEnd = kSplitsAt + 6 * size_t(kMaxSplitTiles);

struct Base {
    std::vector<uint8_t> block;
    // For each split record, the tiles whose entry names it.
    std::vector<std::vector<uint32_t>> tilesOfSplit;
};

uint32_t LookUpTile(uint32_t tile) {
    const int32_t tx = int32_t(tile % kRegionMapSide), ty = int32_t(tile / kRegionMapSide);
    // A mini-tile that moves from tile to tile, so that every bit of a split
    // tile's mask is read somewhere.
    const int32_t miniTile = (tx + ty * 5) % 16;
    const int32_t y = ty * kTilePixels + (miniTile / 4) * 8, x = tx * kTilePixels + (miniTile % 4) * 8;
    return RegionAt(y, x) + RegionAtCoarse(y, x);
}

uint32_t LookUpEveryTile() {
    uint32_t sum = 0;
    for (uint32_t tile = 0; tile < kTiles; ++tile)
        sum += LookUpTile(tile);
    return sum;
}

uint32_t WalkEveryNeighbourList() {
    uint32_t sum = 0;
    for (uint16_t id = 0; id < PathingData->regionCount; ++id) {
        const uint16_t* list = nullptr;
        GetRegionNeighbours(id, list);
        for (uint32_t i = 0; i < PathingData->regions[id].neighbourCount; ++i)
            sum += PathingData->regions[list[i]].group;
    }
    return sum;
}

bool SaveBlock(const BuiltMap& map, bool withContours, Base& base) {
    if (!InstallBuiltMap(map) || CreatePathRegions() == 0)
        return false;
    if (!withContours) {
        FreeContours(*PathingData->contours);
        FreeContourHeader(PathingData->contours);
        PathingData->contours = nullptr;
    }
    base.block.assign(PathingSaveSize(), 0);
    const bool saved = SavePathingData(base.block.data(), uint32_t(base.block.size()), PathPoolImage{}) == 1;
    FreePathingData();
    if (!saved)
        return false;
    // The unedited block loads, and every lookup in it is checked here.
    static PathPoolImage pool;
    if (LoadPathingData(base.block.data(), uint32_t(base.block.size()), pool) == 0)
        return false;
    base.tilesOfSplit.assign(kMaxSplitTiles, {});
    for (uint32_t tile = 0; tile < kTiles; ++tile) {
        const uint16_t entry = PathingData->regionMap[tile];
        if (entry >= kSplitTileBase && entry - kSplitTileBase < kMaxSplitTiles)
            base.tilesOfSplit[entry - kSplitTileBase].push_back(tile);
    }
    LookUpEveryTile();
    WalkEveryNeighbourList();
    FreePathingData();
    return true;
}

const std::vector<Base>& Bases() {
    static const std::vector<Base> bases = [] {
        std::vector<Base> made(2);
        if (!SaveBlock(BuildMapFromTiles(FilledPicture(16, 8, '.')), false, made[0]) ||
            !SaveBlock(BuildMapFromTiles(VariedMapPicture(40, 30, 9)), true, made[1]))
            made.clear();
        return made;
    }();
    return bases;
}

// Every run loads into this one block, which stays mapped: a fresh block
// would cost each run the page faults of zeroing it and releasing it again.
bool LoadIntoKeptBlock(const uint8_t* data, size_t size) {
    static TPATHDATA* const block = AllocPathingData();
    static PathPoolImage pool;
    return LoadPathingDataInto(*block, data, uint32_t(size), pool) == 1;
}

// What the edits reached: every tile (an insert or erase before the end of
// the split records moves them all), or these tiles and split records.
struct Reached {
    bool everything = false;
    bool resized = false;
    std::vector<std::pair<size_t, size_t>> writes; // offset and count
    std::vector<uint32_t> tiles;
    std::vector<uint32_t> splits;
};

void NoteWrite(size_t at, size_t count, Reached& reached) {
    for (size_t i = std::max(at, kMapAt); i < std::min(at + count, kSplitsAt); ++i)
        reached.tiles.push_back(uint32_t((i - kMapAt) / 2));
    for (size_t i = std::max(at, kSplitsAt); i < std::min(at + count, kSplitsEnd); ++i)
        reached.splits.push_back(uint32_t((i - kSplitsAt) / 6));
}

// Replaces `erased` bytes at `at` by `count` bytes of `bytes`. The block is
// built anew in a kept buffer with two copies that do not overlap: moving the
// tail of a 750 KB block in place went through the sanitizer's byte-wise
// memmove and cost more than loading the block.
void Splice(std::vector<uint8_t>& block, size_t at, size_t erased, const uint8_t* bytes, size_t count) {
    static std::vector<uint8_t> spliced;
    const size_t tail = block.size() - at - erased;
    spliced.resize(at + count + tail);
    std::memcpy(spliced.data(), block.data(), at);
    if (count != 0)
        std::memcpy(spliced.data() + at, bytes, count);
    std::memcpy(spliced.data() + at + count, block.data() + at + erased, tail);
    block.swap(spliced);
}

// Applies the edits: a kind byte (write, insert, erase), a 24-bit offset
// (taken modulo the block's size plus one), a count, and for writes and
// inserts the bytes themselves.
void ApplyEdits(const uint8_t* data, size_t size, std::vector<uint8_t>& block, Reached& reached) {
    for (uint32_t edit = 0; edit < kMaxEdits && size >= 5; ++edit) {
        const uint8_t kind = data[0] % 3;
        const size_t at =
            (size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16) % (block.size() + 1);
        size_t count = data[4];
        data += 5;
        size -= 5;
        if (kind == 2) {
            count = std::min(count, block.size() - at);
            Splice(block, at, count, nullptr, 0);
        } else {
            count = std::min(count, size);
            if (kind == 0) {
                count = std::min(count, block.size() - at);
                std::memcpy(block.data() + at, data, count);
            } else {
                Splice(block, at, 0, data, count);
            }
            data += count;
            size -= count;
        }
        if (kind == 0) {
            NoteWrite(at, count, reached);
            reached.writes.emplace_back(at, count);
            continue;
        }
        reached.resized = true;
        if (at < kSplitsEnd)
            reached.everything = true;
    }
}

uint32_t LookUpReachedTiles(const Base& base, const Reached& reached) {
    uint32_t sum = 0;
    for (uint32_t tile : reached.tiles)
        sum += LookUpTile(tile);
    for (uint32_t split : reached.splits)
        for (uint32_t tile : base.tilesOfSplit[split])
            sum += LookUpTile(tile);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput)
        return 0;
    const std::vector<Base>& bases = Bases();
    if (bases.empty())
        return 0;
    if (data[0] >= bases.size()) {
        if (!LoadIntoKeptBlock(data, size))
            return 0;
        const uint32_t sum = LookUpEveryTile() + WalkEveryNeighbourList();
        DetachPathingData();
        return int(sum & 0);
    }
    // The edited block is kept from run to run: after a run that only wrote
    // bytes the base's bytes go back where it wrote, after one that inserted
    // or erased bytes the next run copies the base whole.
    static std::vector<uint8_t> block;
    static const Base* copied = nullptr;
    const Base& base = bases[data[0]];
    if (copied != &base) {
        block.assign(base.block.begin(), base.block.end());
        copied = &base;
    }
    Reached reached;
    ApplyEdits(data + 1, size - 1, block, reached);
    uint32_t sum = 0;
    if (LoadIntoKeptBlock(block.data(), block.size())) {
        sum = (reached.everything ? LookUpEveryTile() : LookUpReachedTiles(base, reached)) +
              WalkEveryNeighbourList();
        DetachPathingData();
    }
    if (reached.resized)
        copied = nullptr;
    else
        for (const auto& [at, count] : reached.writes)
            std::memcpy(block.data() + at, base.block.data() + at, count);
    return int(sum & 0);
}
