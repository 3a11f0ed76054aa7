// The fog mask: per tile and player whether the tile is visible now and
// whether it was ever explored, kept in the low 16 bits of TileFlags. Units
// reveal it through their sight shapes; every 100 logic frames it falls back
// to fog and the units apply their sight again.
#pragma once
#include <cstddef>
#include <cstdint>

// Reveal bits of the cheat word.
enum : uint32_t {
    kFogCheatRevealAndExplore = 0x1,
    kFogCheatShowMap = 0x4000,
};
// TileFlags bit that stops sight spreading past a tile.
constexpr uint32_t kTileBlocksView = 0x01000000;

// What the fog mask reads and tells of the match and the screen; their
// owners fill it in. A null field reads as zero and a null call does nothing.
struct FogMaskHooks {
    uint8_t* mapViewLayerFlags = nullptr; // 0x01 full redraw pending, 0x02 partial redraw pending
    void (*invalidateMapView)() = nullptr;
    void (*markMapViewLayerDirty)() = nullptr; // marks the map view's rectangle dirty
    // Marks the screen cells of an inclusive pixel rectangle dirty.
    void (*markScreenDirty)(int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
};
// The table in use, and the setter that installs a whole one and returns
// the one it replaced.
const FogMaskHooks& FogMaskHooksInUse();
FogMaskHooks SetFogMaskHooks(const FogMaskHooks& hooks);

// What the sight of one unit needs: the owner's mask with the players sharing
// its vision, its sight index (range - 1, 0 to 11), its sprite position and
// whether it is airborne.
struct SightSource {
    uint32_t sightIndex = 0;
    uint32_t playerMask = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool airborne = false;
};

// At terrain load: nothing seen or explored, the fog tables and grids, the
// sight lists for the current map width.
void InitFogMask();
// Frees the sight lists and the fog grids.
void FreeFogMask();
// Reveals sight shape `sightIndex` around pixel (x, y) for the players in
// playerMask (bits 0 to 7); nothing for a mask above 255 or an index past the
// last shape.
// Whether the sight shapes are built: only while a match has its fog.
bool FogMaskReady();
void ApplySight(uint32_t sightIndex, uint32_t playerMask, int32_t x, int32_t y, bool airborne);
// Tells the fog mask that TileFlags were written outside it (a saved game's
// terrain, a map's tiles or fog): sight applied before then is applied in
// full again, not taken as already shown.
void ForgetAppliedSight();
// The 100-frame refresh: every tile back to not visible (exploration kept),
// unless a reveal cheat holds.
void ClearVisibilityBits();
// ClearVisibilityBits, then every source applies its sight again.
void RefreshSight(const SightSource* sources, size_t count);
// Applies the reveal cheat bits to the whole map.
void ApplyMapRevealCheat();
// Ground level of the mini-tile under the pixel: 2 high, 1 middle, 0 low; a
// creep tile answers from the tile under its creep.
uint32_t GroundHeightAt(int32_t y, int32_t x);
