// The fog mask bits: applying sight, the periodic refresh and the reveal cheat.
#include "pathing/Mask.h"

#include "kavel/core/KHooks.h"

#include "pathing/Los.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <array>

namespace {
FogMaskHooks gFogHooks;
} // namespace

const FogMaskHooks& FogMaskHooksInUse() {
    return gFogHooks;
}

FogMaskHooks SetFogMaskHooks(const FogMaskHooks& hooks) {
    return KReplaceHooks(gFogHooks, hooks);
}

namespace {

constexpr uint32_t kRevealCheats = kFogCheatRevealAndExplore | kFogCheatShowMap;
constexpr uint32_t kNotRevealed = 255; // a cell's scratch when sight did not reach it

// In a multiplayer game the reveal cheats never hold.
bool ClearRevealCheatsInMultiplayer() {
    if (!MultiplayerGame) {
        return false;
    }
    CheatFlags &= ~kRevealCheats;
    return true;
}

uint32_t MapTileCount() {
    return uint32_t(MapTileWidth) * MapTileHeight;
}

// Sight applied again from the same tile with the same shape, players, air
// and ground level reveals the same tiles: ground sight stops only at the
// terrain's bits, which stay as the tileset set them, and the tiles it cleared
// stay clear until the refresh hides them again. In a crowd most
// applications repeat one made since the last refresh, so each refresh
// period notes the applications made in it and skips their repeats. A probe
// run that finds no free slot leaves the application unnoted (it is then
// simply made again).
class AppliedSightTable {
  public:
    // A new period: every noted application is forgotten.
    void Forget() { ++period_; }
    // Whether `key` was noted in this period; notes it when it was not.
    bool Repeated(uint32_t key) {
        uint32_t slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
        for (uint32_t probe = 0; probe < kProbes; ++probe, slot = (slot + 1) & (kSlots - 1)) {
            Slot& s = slots_[slot];
            if (s.period != period_) {
                s = {key, period_};
                return false;
            }
            if (s.key == key)
                return true;
        }
        return false;
    }

  private:
    struct Slot {
        uint32_t key = 0;
        uint32_t period = 0; // no slot belongs to a period before the first
    };
    static constexpr uint32_t kSlotBits = 13;
    static constexpr uint32_t kSlots = 1u << kSlotBits;
    static constexpr uint32_t kProbes = 8;
    std::array<Slot, kSlots> slots_{};
    uint32_t period_ = 1;
};

AppliedSightTable gAppliedSight;

// The application's key: the tile (at most 256 x 256 of them), the shape,
// the players, the air and the viewer's ground level.
uint32_t SightKey(uint32_t tile, uint32_t sightIndex, uint32_t playerMask, bool airborne, uint32_t level) {
    KAVEL_ASSERT(tile <= 0xFFFF && sightIndex < 16 && playerMask <= 0xFF && level < 4);
    return tile | sightIndex << 16 | playerMask << 20 | uint32_t(airborne) << 28 | level << 29;
}

} // namespace

uint32_t GroundHeightAt(int32_t y, int32_t x) {
    KAVEL_ASSERT(x >= 0 && y >= 0);
    const uint32_t tileX = uint32_t(x) / kTilePixels, tileY = uint32_t(y) / kTilePixels;
    if (tileX >= MapTileWidth || tileY >= MapTileHeight) {
        return 0;
    }
    // The ground under any creep, from the tile ids every machine holds: the
    // displayed megatile follows the local player's sight and must not steer
    // the simulation.
    const uint32_t mega = MegaTileOfTile(TileUnderCreep(MapTileIndex(tileX, tileY))) & 0x7FFF;
    if (mega >= MiniTileFlags.size()) {
        return 0; // a megatile outside the tileset has no flags
    }
    const uint32_t mini = ((uint32_t(y) / kMiniTilePixels) % 4) * 4 + (uint32_t(x) / kMiniTilePixels) % 4;
    const uint16_t flags = MiniTileFlags[mega].flags[mini];
    if (flags & kMiniTileHighGround) {
        return 2;
    }
    return (flags & kMiniTileMiddleGround) ? 1 : 0;
}

void InitFogMask() {
    gAppliedSight.Forget();
    for (uint32_t& flags : TileFlags) {
        flags |= kTileHiddenMask | kTileUnexploredMask;
    }
    BuildSightLists(MapTileWidth);
}

void FreeFogMask() {
    gAppliedSight.Forget();
    FreeSightLists();
}

bool FogMaskReady() {
    return SightShapes[0].cells != nullptr;
}

namespace {

// Reveals a sight shape's cells around `centre` by clearing `clearing`'s
// zero bits; `OnMap` tells which cells lie on the map (every one for a shape
// wholly on it, which spares the test). Ground sight passes on from a
// revealed tile unless it meets `blocking`: an unrevealed one (scratch 255)
// holds the viewers' own bits and so never passes it on.
template <typename OnMap>
void RevealShape(const TSIGHTSHAPE& shape, uint32_t* centre, uint32_t clearing, bool airborne,
                 uint32_t blocking, OnMap onMap) {
    auto reveal = [&](TLOSCELL& cell) {
        uint32_t& flags = centre[cell.tileOffset];
        flags &= clearing;
        cell.scratch = flags;
    };
    const int32_t cellCount = shape.innerCount + shape.ringCount;
    if (airborne) {
        for (int32_t i = 0; i < cellCount; ++i) {
            if (onMap(shape.cells[i])) {
                reveal(shape.cells[i]);
            }
        }
        return;
    }
    for (int32_t i = 0; i < shape.innerCount; ++i) {
        TLOSCELL& cell = shape.cells[i];
        cell.scratch = kNotRevealed;
        if (onMap(cell)) {
            reveal(cell);
        }
    }
    for (int32_t i = shape.innerCount; i < cellCount; ++i) {
        TLOSCELL& cell = shape.cells[i];
        cell.scratch = kNotRevealed;
        if (!onMap(cell)) {
            continue;
        }
        if ((shape.cells[cell.secondParent].scratch & blocking) == 0 ||
            (shape.cells[cell.firstParent].scratch & blocking) == 0) {
            reveal(cell);
        }
    }
}

} // namespace

void ApplySight(uint32_t sightIndex, uint32_t playerMask, int32_t x, int32_t y, bool airborne) {
    if (playerMask > 0xFF || sightIndex >= kSightShapeCount || x < 0 || y < 0) {
        return;
    }
    const TSIGHTSHAPE& shape = SightShapes[sightIndex];
    KAVEL_ASSERT(shape.cells != nullptr);
    const int32_t tileX = x / int32_t(kTilePixels), tileY = y / int32_t(kTilePixels);
    if (tileX >= MapTileWidth || tileY >= MapTileHeight) {
        return;
    }
    const uint32_t tile = MapTileIndex(uint32_t(tileX), uint32_t(tileY));
    const uint32_t clearing = ~(playerMask | playerMask << 8);
    uint32_t* const centre = &TileFlags[tile];
    const bool whole = tileX >= shape.width / 2 && tileX + shape.width / 2 < MapTileWidth &&
                       tileY >= shape.height / 2 && tileY + shape.height / 2 < MapTileHeight;
    // The viewer's ground level decides which heights block its sight.
    uint32_t blocking = 0;
    uint32_t level = 0;
    if (!airborne) {
        level = GroundHeightAt(y, x);
        blocking = playerMask | kTileBlocksView | (level <= 1 ? uint32_t(kTileHighGround) : 0u) |
                   (level == 0 ? uint32_t(kTileMiddleGround) : 0u);
    }
    if (gAppliedSight.Repeated(SightKey(tile, sightIndex, playerMask, airborne, level)))
        return;
    if (whole) {
        RevealShape(shape, centre, clearing, airborne, blocking, [](const TLOSCELL&) { return true; });
        return;
    }
    RevealShape(shape, centre, clearing, airborne, blocking, [&](const TLOSCELL& cell) {
        return uint32_t(tileX + cell.dx) < MapTileWidth && uint32_t(tileY + cell.dy) < MapTileHeight;
    });
}

void ForgetAppliedSight() {
    gAppliedSight.Forget();
}

void ClearVisibilityBits() {
    gAppliedSight.Forget();
    ClearRevealCheatsInMultiplayer();
    if (gFogHooks.mapViewLayerFlags != nullptr && (*gFogHooks.mapViewLayerFlags & 0x01) == 0) {
        *gFogHooks.mapViewLayerFlags |= 0x02;
    }
    if (CheatFlags & kRevealCheats) {
        return;
    }
    if (gFogHooks.invalidateMapView != nullptr) {
        gFogHooks.invalidateMapView();
    }
    const uint32_t tiles = MapTileCount();
    for (uint32_t i = 0; i < tiles; ++i) {
        TileFlags[i] |= kTileHiddenMask;
    }
}

void RefreshSight(const SightSource* sources, size_t count) {
    ClearVisibilityBits();
    for (size_t i = 0; i < count; ++i) {
        const SightSource& s = sources[i];
        ApplySight(s.sightIndex, s.playerMask, s.x, s.y, s.airborne);
    }
}

void ApplyMapRevealCheat() {
    if (ClearRevealCheatsInMultiplayer()) {
        return;
    }
    const uint32_t cheats = CheatFlags;
    uint32_t cleared = 0;
    if (cheats & kFogCheatRevealAndExplore) {
        cleared = kTileHiddenMask | kTileUnexploredMask;
    } else if (cheats & kFogCheatShowMap) {
        cleared = kTileHiddenMask;
    }
    if (cleared != 0) {
        const uint32_t tiles = MapTileCount();
        for (uint32_t i = 0; i < tiles; ++i) {
            TileFlags[i] &= ~cleared;
        }
    }
    if (gFogHooks.mapViewLayerFlags != nullptr && (*gFogHooks.mapViewLayerFlags & 0x01) == 0) {
        *gFogHooks.mapViewLayerFlags |= 0x01;
        if (gFogHooks.markMapViewLayerDirty != nullptr) {
            gFogHooks.markMapViewLayerDirty();
        }
    }
}
