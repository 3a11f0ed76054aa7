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

// Runs of fields of one width are read together (kind, group and tile
// count; link, list, centre x and y; the four bounds).
void ReadRegion(KByteReader& in, TREGION& r) {
    std::array<uint16_t, 3> counts{};
    std::array<uint32_t, 4> words{};
    std::array<uint16_t, 4> bounds{};
    in.ReadU16s(counts.data(), counts.size());
    in.ReadU8(r.walkableNeighbourCount);
    in.ReadU8(r.neighbourCount);
    in.ReadU32s(words.data(), words.size());
    in.ReadU16s(bounds.data(), bounds.size());
    in.ReadU8(r.obstacleGroupCount);
    in.ReadU8(r.edgeNeighbourCount);
    in.ReadBytes(r.reserved.data(), r.reserved.size());
    in.ReadU16s(r.inlineNeighbours.data(), r.inlineNeighbours.size());
    r.kind = counts[0];
    r.group = counts[1];
    r.tileCount = counts[2];
    r.searchLink = words[0];
    r.neighbourPoolIndex = int32_t(words[1]);
    r.centerX = int32_t(words[2]);
    r.centerY = int32_t(words[3]);
    r.left = int16_t(bounds[0]);
    r.top = int16_t(bounds[1]);
    r.right = int16_t(bounds[2]);
    r.bottom = int16_t(bounds[3]);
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
    for (TREGION& region : p.regions) {
        ReadRegion(in, region);
    }
    in.ReadU16s(p.neighbourPool.data(), p.neighbourPool.size());
    return in.Ok() && NeighbourListsFit(p);
}

// A block without contours has exactly one size, one with contours at least
// their header more: any other size is refused before anything is read.
bool SizeCanHold(uint32_t tag, uint32_t size) {
    const uint32_t base = 8 + kPathBlockSaveBytes + kPathPoolSaveBytes;
    return tag > 0xFFFF ? size >= base + kContourHeaderSaveBytes : size == base;
}

} // namespace

uint32_t LoadPathingData(const uint8_t* buffer, uint32_t size, PathPoolImage& pool) {
    KByteReader in(buffer, size);
    uint32_t tag = 0, freeHead = 0;
    in.ReadU32(tag);
    in.ReadU32(freeHead);
    if (!in.Ok() || (tag & 0xFFFF) != kPathSaveTag || freeHead > kPathPoolRecords ||
        !SizeCanHold(tag, size)) {
        return 0;
    }
    TPATHDATA* p = AllocPathingData();
    bool ok = ReadCheckedBlock(in, *p);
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
        KMEM_FREE(p);
        return 0;
    }
    p->contours = header;
    PathingData = p;
    std::copy_n(records, kPathPoolSaveBytes, pool.records.begin());
    pool.freeHead = freeHead;
    return 1;
}
