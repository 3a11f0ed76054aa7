// Saving and loading the pathing block field by field.
#include "pathing/PathSave.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"

#include "host/HostAssert.h"
#include <algorithm>

namespace {

// Bytes of one contour entry in the saved form (a region record takes 64,
// a split tile 6 and the block's head 12).
constexpr uint32_t kContourSaveBytes = 8;

uint32_t ContourEntries(const TCONTOURS& header) {
    uint32_t total = 0;
    for (int16_t length : header.lengths) {
        total += uint32_t(length > 0 ? length : 0);
    }
    return total;
}

void WriteRegion(KByteWriter& out, const TREGION& r, bool inUse) {
    out.WriteU16(r.kind);
    out.WriteU16(r.group);
    out.WriteU16(r.tileCount);
    out.WriteU8(r.walkableNeighbourCount);
    out.WriteU8(r.neighbourCount);
    out.WriteU32(uint32_t(r.searchLink));
    out.WriteU32(inUse ? uint32_t(r.neighbourPoolIndex) : 0);
    out.WriteU32(uint32_t(r.centerX));
    out.WriteU32(uint32_t(r.centerY));
    for (int16_t v : {r.left, r.top, r.right, r.bottom}) {
        out.WriteU16(uint16_t(v));
    }
    out.WriteU8(r.obstacleGroupCount);
    out.WriteU8(r.edgeNeighbourCount);
    out.WriteBytes(r.reserved.data(), r.reserved.size());
    for (uint16_t id : r.inlineNeighbours) {
        out.WriteU16(id);
    }
}

// A region record read as 32 16-bit fields: each pair of byte fields is one
// of them (the first byte low), each 32-bit field two (the low half first).
constexpr uint32_t kRegionSaveFields = 32;

void UnpackRegion(const uint16_t* f, TREGION& r) {
    const auto low = [](uint16_t field) { return uint8_t(field & 0xFF); };
    const auto high = [](uint16_t field) { return uint8_t(field >> 8); };
    const auto word = [f](uint32_t at) { return uint32_t(f[at]) | uint32_t(f[at + 1]) << 16; };
    r.kind = f[0];
    r.group = f[1];
    r.tileCount = f[2];
    r.walkableNeighbourCount = low(f[3]);
    r.neighbourCount = high(f[3]);
    r.searchLink = word(4);
    r.neighbourPoolIndex = int32_t(word(6));
    r.centerX = int32_t(word(8));
    r.centerY = int32_t(word(10));
    r.left = int16_t(f[12]);
    r.top = int16_t(f[13]);
    r.right = int16_t(f[14]);
    r.bottom = int16_t(f[15]);
    r.obstacleGroupCount = low(f[16]);
    r.edgeNeighbourCount = high(f[16]);
    uint8_t* reserved = r.reserved.data();
    for (uint32_t i = 0; i < r.reserved.size() / 2; ++i) {
        reserved[2 * i] = low(f[17 + i]);
        reserved[2 * i + 1] = high(f[17 + i]);
    }
    std::copy_n(f + 22, kInlineNeighbours, r.inlineNeighbours.begin());
}

// Every region record, a hundred records' fields read at a time (one read
// per field made loading a block several times slower).
void ReadRegions(KByteReader& in, TPATHDATA& p) {
    constexpr uint32_t kRun = 100;
    static_assert(kMaxRegions % kRun == 0);
    static_assert(kPathBlockSaveBytes == 12 + 2 * kRegionMapSide * kRegionMapSide + 6 * kMaxSplitTiles +
                                             2 * kRegionSaveFields * kMaxRegions + 2 * kNeighbourPoolSize +
                                             4);
    std::array<uint16_t, kRun * kRegionSaveFields> fields{};
    for (uint32_t first = 0; first < kMaxRegions; first += kRun) {
        if (!in.ReadU16s(fields.data(), fields.size())) {
            return;
        }
        TREGION* region = p.regions.data() + first;
        for (uint32_t i = 0; i < kRun; ++i) {
            UnpackRegion(fields.data() + i * kRegionSaveFields, region[i]);
        }
    }
}

void WriteHeaderFields(KByteWriter& out, const TCONTOURS& header) {
    // The list pointers mean nothing outside this process: written as 0.
    for (uint32_t i = 0; i < kContourListCount; ++i) {
        out.WriteU32(0);
    }
    for (const auto* field :
         {&header.lengths, &header.capacities, &header.adjust, &header.signs, &header.widened}) {
        for (int16_t v : *field) {
            out.WriteU16(uint16_t(v));
        }
    }
}

void ReadHeaderFields(KByteReader& in, TCONTOURS& header) {
    in.Skip(4 * kContourListCount);
    for (auto* field :
         {&header.lengths, &header.capacities, &header.adjust, &header.signs, &header.widened}) {
        for (int16_t& v : *field) {
            uint16_t raw = 0;
            in.ReadU16(raw);
            v = int16_t(raw);
        }
    }
}

// Every count and index of a loaded block must fit the block before any
// lookup may trust it. The checks run part by part as the block is read
// (the counts, the map, the split tiles, the regions with the neighbour
// pool), so a damaged block is refused without reading past the damage.
bool CountsFit(const TPATHDATA& p) {
    return p.regionCount != 0 && p.regionCount <= kMaxRegions && p.neighbourPoolUsed <= kNeighbourPoolSize &&
           p.splitTileCount <= kMaxSplitTiles;
}

bool MapEntriesFit(const TPATHDATA& p) {
    for (uint16_t entry : p.regionMap) {
        // An entry below kSplitTileBase wraps far above any split count.
        if (entry >= p.regionCount && uint32_t(entry) - kSplitTileBase >= p.splitTileCount) {
            return false;
        }
    }
    return true;
}

bool SplitTilesFit(const TPATHDATA& p) {
    for (uint32_t i = 0; i < p.splitTileCount; ++i) {
        if (p.splitTiles[i].clearRegion >= p.regionCount || p.splitTiles[i].setRegion >= p.regionCount) {
            return false;
        }
    }
    return true;
}

bool NeighbourListsFit(const TPATHDATA& p) {
    for (uint32_t id = 0; id < p.regionCount; ++id) {
        const TREGION& r = p.regions[id];
        if (uint32_t(r.walkableNeighbourCount) + r.edgeNeighbourCount > r.neighbourCount) {
            return false;
        }
        const uint16_t* list = nullptr;
        if (r.neighbourPoolIndex == -1) {
            if (r.neighbourCount > kInlineNeighbours) {
                return false;
            }
            list = r.inlineNeighbours.data();
        } else {
            if (r.neighbourPoolIndex < 0 ||
                uint32_t(r.neighbourPoolIndex) + r.neighbourCount > p.neighbourPoolUsed) {
                return false;
            }
            list = p.neighbourPool.data() + r.neighbourPoolIndex;
        }
        for (uint32_t i = 0; i < r.neighbourCount; ++i) {
            if (list[i] >= p.regionCount) {
                return false;
            }
        }
    }
    return true;
}

bool ReadContourList(KByteReader& in, uint32_t side, int16_t length, TCONTOUR*& list) {
    if (length < 0 || in.Remaining() < uint32_t(length) * kContourSaveBytes) {
        return false;
    }
    list = length > 0 ? AllocContourList(uint32_t(length)) : nullptr;
    for (int32_t i = 0; i < length; ++i) {
        TCONTOUR& c = list[i];
        uint16_t position = 0, low = 0, high = 0;
        in.ReadU16(position);
        in.ReadU16(low);
        in.ReadU16(high);
        in.ReadU8(c.side);
        in.ReadU8(c.codes);
        c.position = int16_t(position);
        c.low = int16_t(low);
        c.high = int16_t(high);
        // The side indexes the box adjustments: it must be the list's own.
        if (c.side != side) {
            return false;
        }
    }
    return in.Ok();
}

void FreeLoadedContours(TCONTOURS* header) {
    if (header != nullptr) {
        FreeContours(*header);
        FreeContourHeader(header);
    }
}

} // namespace

uint32_t PathingSaveSize() {
    KAVEL_ASSERT(PathingData != nullptr);
    const uint32_t base = 8 + kPathBlockSaveBytes + kPathPoolSaveBytes;
    if (PathingData->contours == nullptr) {
        return base;
    }
    return base + kContourHeaderSaveBytes + ContourEntries(*PathingData->contours) * kContourSaveBytes;
}

uint32_t SavePathingData(uint8_t* buffer, uint32_t size, const PathPoolImage& pool) {
    KAVEL_ASSERT(PathingData != nullptr);
    if (size != PathingSaveSize()) {
        return 0;
    }
    const TPATHDATA& p = *PathingData;
    KByteWriter out(buffer, size);
    out.WriteU32(p.contours != nullptr ? kPathSaveTagWithContours : kPathSaveTag);
    out.WriteU32(pool.freeHead);
    out.WriteU16(p.regionCount);
    out.WriteU16(p.reserved);
    out.WriteU32(p.neighbourPoolUsed);
    out.WriteU32(p.splitTileCount);
    for (uint16_t entry : p.regionMap) {
        out.WriteU16(entry);
    }
    for (const TSPLITTILE& split : p.splitTiles) {
        out.WriteU16(split.mask);
        out.WriteU16(split.clearRegion);
        out.WriteU16(split.setRegion);
    }
    for (uint32_t id = 0; id < kMaxRegions; ++id) {
        WriteRegion(out, p.regions[id], id < p.regionCount);
    }
    for (uint16_t id : p.neighbourPool) {
        out.WriteU16(id);
    }
    out.WriteU32(p.contours != nullptr ? 1 : 0); // non-zero exactly when contours follow
    if (p.contours != nullptr) {
        WriteHeaderFields(out, *p.contours);
        for (uint32_t side = 0; side < kContourListCount; ++side) {
            for (int32_t i = 0; i < p.contours->lengths[side]; ++i) {
                const TCONTOUR& c = p.contours->lists[side][i];
                out.WriteU16(uint16_t(c.position));
                out.WriteU16(uint16_t(c.low));
                out.WriteU16(uint16_t(c.high));
                out.WriteU8(c.side);
                out.WriteU8(c.codes);
            }
        }
    }
    out.WriteBytes(pool.records.data(), pool.records.size());
    KAVEL_ASSERT(out.Ok() && out.Remaining() == 0);
    return out.Ok() ? 1 : 0;
}

namespace {

// Mask, clear region and set region of each split tile, a thousand tiles'
// fields read at a time.
void ReadSplitTiles(KByteReader& in, TPATHDATA& p) {
    constexpr uint32_t kRun = 1000;
    static_assert(kMaxSplitTiles % kRun == 0);
    std::array<uint16_t, 3 * kRun> fields{};
    for (uint32_t first = 0; first < kMaxSplitTiles; first += kRun) {
        if (!in.ReadU16s(fields.data(), fields.size())) {
            return;
        }
        const uint16_t* field = fields.data();
        TSPLITTILE* split = p.splitTiles.data() + first;
        for (uint32_t i = 0; i < kRun; ++i) {
            split[i].mask = field[3 * i];
            split[i].clearRegion = field[3 * i + 1];
            split[i].setRegion = field[3 * i + 2];
        }
    }
}

// The block's parts before its contours, each checked once it is read.
bool ReadCheckedBlock(KByteReader& in, TPATHDATA& p) {
    in.ReadU16(p.regionCount);
    in.ReadU16(p.reserved);
    in.ReadU32(p.neighbourPoolUsed);
    in.ReadU32(p.splitTileCount);
    if (!in.Ok() || !CountsFit(p)) {
        return false;
    }
    in.ReadU16s(p.regionMap.data(), p.regionMap.size());
    if (!in.Ok() || !MapEntriesFit(p)) {
        return false;
    }
    ReadSplitTiles(in, p);
    if (!in.Ok() || !SplitTilesFit(p)) {
        return false;
    }
    ReadRegions(in, p);
    in.ReadU16s(p.neighbourPool.data(), p.neighbourPool.size());
    return in.Ok() && NeighbourListsFit(p);
}

// A block without contours has exactly one size, one with contours at least
// their header more: any other size is refused before anything is read.
bool SizeCanHold(uint32_t tag, uint32_t size) {
    const uint32_t base = 8 + kPathBlockSaveBytes + kPathPoolSaveBytes;
    return tag > 0xFFFF ? size >= base + kContourHeaderSaveBytes : size == base;
}

// The tag, the path pool's free head and the size, checked before a block is
// touched.
bool BlockHeadFits(const uint8_t* buffer, uint32_t size) {
    KByteReader in(buffer, size);
    uint32_t tag = 0, freeHead = 0;
    in.ReadU32(tag);
    in.ReadU32(freeHead);
    return in.Ok() && (tag & 0xFFFF) == kPathSaveTag && freeHead <= kPathPoolRecords &&
           SizeCanHold(tag, size);
}

} // namespace

uint32_t LoadPathingData(const uint8_t* buffer, uint32_t size, PathPoolImage& pool) {
    if (!BlockHeadFits(buffer, size)) {
        return 0;
    }
    TPATHDATA* p = AllocPathingData();
    if (LoadPathingDataInto(*p, buffer, size, pool) == 0) {
        KMEM_FREE(p);
        return 0;
    }
    return 1;
}

uint32_t LoadPathingDataInto(TPATHDATA& block, const uint8_t* buffer, uint32_t size, PathPoolImage& pool) {
    KAVEL_ASSERT(PathingData != &block);
    if (!BlockHeadFits(buffer, size)) {
        return 0;
    }
    KByteReader in(buffer, size);
    uint32_t tag = 0, freeHead = 0;
    in.ReadU32(tag);
    in.ReadU32(freeHead);
    bool ok = ReadCheckedBlock(in, block);
    uint32_t contourPointer = 0;
    in.ReadU32(contourPointer);
    TCONTOURS* header = nullptr;
    ok = ok && in.Ok() && (contourPointer != 0) == (tag > 0xFFFF);
    if (ok && tag > 0xFFFF) {
        header = AllocContourHeader();
        ReadHeaderFields(in, *header);
        for (uint32_t side = 0; side < kContourListCount && ok; ++side) {
            ok = in.Ok() && ReadContourList(in, side, header->lengths[side], header->lists[side]);
        }
    }
    const uint8_t* records = in.Current();
    ok = ok && in.Skip(kPathPoolSaveBytes) && in.Remaining() == 0;
    if (!ok) {
        FreeLoadedContours(header);
        return 0;
    }
    block.contours = header;
    PathingData = &block;
    ++PathingDataGeneration;
    std::copy_n(records, kPathPoolSaveBytes, pool.records.begin());
    pool.freeHead = freeHead;
    return 1;
}
