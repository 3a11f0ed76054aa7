// Depot and mineral-field searches.
#include "orders/UnitSearches.h"

#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "state/Terrain.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t kMineralSearchRange = 384;
constexpr int32_t kNearbyFieldRange = 256;
constexpr uint32_t kGatherBusyByte = 20;

int32_t PixelDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int32_t dx = std::abs(ax - bx), dy = std::abs(ay - by);
    return std::max(dx, dy) + std::min(dx, dy) / 2;
}

bool ExploredBy(uint8_t player, int32_t x, int32_t y) {
    if (player >= 8 || x < 0 || y < 0 || x >= int32_t(MapPixelWidth) || y >= int32_t(MapPixelHeight))
        return player >= 8;
    const uint32_t tile = MapTileIndex(uint32_t(x) / kTilePixels, uint32_t(y) / kTilePixels);
    return !(TileFlags[tile] & (0x100u << player));
}

template <typename Accept>
CUnit* NearestOnMap(int32_t x, int32_t y, int32_t range, Accept accept) {
    CUnit* best = nullptr;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!accept(unit))
            continue;
        const int32_t d = PixelDistance(x, y, SpriteX(*unit), SpriteY(*unit));
        if (d <= range && d < bestDistance) {
            best = unit;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

bool IsMineralFieldType(uint16_t type) {
    return type >= 176 && type <= 178;
}

bool IsGasBuildingType(uint16_t type) {
    return type == 110 || type == 149 || type == 157;
}

int32_t UnitBoxGap(const CUnit* a, const CUnit* b) {
    const UnitBox p = GetUnitBox(a), q = GetUnitBox(b);
    const int32_t dx = std::max({q.left - p.right, p.left - q.right, 0});
    const int32_t dy = std::max({q.top - p.bottom, p.top - q.bottom, 0});
    return std::max(dx, dy);
}

CUnit* FindNearestDepot(const CUnit* worker) {
    CUnit* best = nullptr;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    for (CUnit* unit = PlayerUnitList(worker->owner); unit; unit = unit->playerNext) {
        if (!IsResourceDepot(unit) || !(unit->statusFlags & kUnitCompleted))
            continue;
        const int32_t d = PixelDistance(SpriteX(*worker), SpriteY(*worker), SpriteX(*unit), SpriteY(*unit));
        if (d < bestDistance) {
            best = unit;
            bestDistance = d;
        }
    }
    return best;
}

CUnit* FindMineralFieldNear(const CUnit* worker, int32_t x, int32_t y) {
    const uint8_t owner = worker->owner;
    return NearestOnMap(x, y, kMineralSearchRange, [owner](const CUnit* unit) {
        return IsMineralFieldType(unit->unitType) && ExploredBy(owner, SpriteX(*unit), SpriteY(*unit));
    });
}

CUnit* FindNearbyMineralField(const CUnit* worker, const CUnit* busyField) {
    return NearestOnMap(SpriteX(*worker), SpriteY(*worker), kNearbyFieldRange,
                        [busyField](const CUnit* unit) {
                            return unit != busyField && IsMineralFieldType(unit->unitType) &&
                                   unit->typeData.Byte(kGatherBusyByte) == 0;
                        });
}
