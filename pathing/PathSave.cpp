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

void ReadRegion(KByteReader& in, TREGION& r) {
    uint32_t link = 0, list = 0, cx = 0, cy = 0;
    std::array<uint16_t, 4> bounds{};
    in.ReadU16(r.kind);
    in.ReadU16(r.group);
    in.ReadU16(r.tileCount);
    in.ReadU8(r.walkableNeighbourCount);
    in.ReadU8(r.neighbourCount);
    in.ReadU32(link);
    in.ReadU32(list);
    in.ReadU32(cx);
    in.ReadU32(cy);
    for (uint16_t& v : bounds) {
        in.ReadU16(v);
    }
    in.ReadU8(r.obstacleGroupCount);
    in.ReadU8(r.edgeNeighbourCount);
    in.ReadBytes(r.reserved.data(), r.reserved.size());
    for (uint16_t& id : r.inlineNeighbours) {
        in.ReadU16(id);
    }
    r.searchLink = link;
    r.neighbourPoolIndex = int32_t(list);
    r.centerX = int32_t(cx);
    r.centerY = int32_t(cy);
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
// lookup may trust it.
bool BlockIsConsistent(const TPATHDATA& p) {
    if (p.regionCount == 0 || p.regionCount > kMaxRegions || p.neighbourPoolUsed > kNeighbourPoolSize ||
        p.splitTileCount > kMaxSplitTiles) {
        return false;
    }
    for (uint16_t entry : p.regionMap) {
        const bool region = entry < p.regionCount;
        const bool split = entry >= kSplitTileBase && uint32_t(entry - kSplitTileBase) < p.splitTileCount;
        if (!region && !split) {
            return false;
        }
    }
    for (uint32_t i = 0; i < p.splitTileCount; ++i) {
        if (p.splitTiles[i].clearRegion >= p.regionCount || p.splitTiles[i].setRegion >= p.regionCount) {
            return false;
        }
    }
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

uint32_t LoadPathingData(const uint8_t* buffer, uint32_t size, PathPoolImage& pool) {
    KByteReader in(buffer, size);
    uint32_t tag = 0, freeHead = 0;
    in.ReadU32(tag);
    in.ReadU32(freeHead);
    if (!in.Ok() || (tag & 0xFFFF) != kPathSaveTag || freeHead > kPathPoolRecords) {
        return 0;
    }
    TPATHDATA* p = AllocPathingData();
    in.ReadU16(p->regionCount);
    in.ReadU16(p->reserved);
    in.ReadU32(p->neighbourPoolUsed);
    in.ReadU32(p->splitTileCount);
    for (uint16_t& entry : p->regionMap) {
        in.ReadU16(entry);
    }
    for (TSPLITTILE& split : p->splitTiles) {
        in.ReadU16(split.mask);
        in.ReadU16(split.clearRegion);
        in.ReadU16(split.setRegion);
    }
    for (TREGION& region : p->regions) {
        ReadRegion(in, region);
    }
    for (uint16_t& id : p->neighbourPool) {
        in.ReadU16(id);
    }
    uint32_t contourPointer = 0;
    in.ReadU32(contourPointer);
    TCONTOURS* header = nullptr;
    bool ok = in.Ok() && (contourPointer != 0) == (tag > 0xFFFF) && BlockIsConsistent(*p);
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
