// The tileset's colour tables for the graphics layer.
#include "draw/TilesetColours.h"

#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"

#include <cstdint>
#include <cstring>

// Derives colour tables from a tileset's palette and its cycle definitions. PrepareTilesetColours
// sets up the luminance levels, while BuildCycleColourMask and InitColourCycles both read the same
// definition, so the mask and the running cycles agree when given the same tileset.
// NearestPaletteColor depends on that mask, which must be built before colours are matched.
PALETTEENTRY TilesetPalette[kPaletteSize] = {};

void BuildLuminanceLevels(const PALETTEENTRY* palette) {
    for (uint32_t i = 0; i < kPaletteSize; ++i) {
        const PALETTEENTRY& e = palette[i];
        // The weights add up to 256 and 4096 rounds to the nearest level, so the results run from
        // 0 for black to 8 for white.
        LuminanceLevels[i] = uint8_t((28 * e.peBlue + 77 * e.peRed + 151 * e.peGreen + 4096) >> 13);
    }
}

bool SetShadowFromLightTable(const uint8_t* lightTable, uint32_t size) {
    // A table that is too short leaves the current shadow row in place.
    if (!lightTable || size < kLightTableSize)
        return false;
    std::memcpy(ShadowRemapTable, lightTable + kShadowLightRow * 256, 256);
    return true;
}

void SetupColourCycles(const TilesetCycle* cycles, uint32_t count, uint16_t cycleMask) {
    ClearColourCycles();
    // Stops at the first entry with period 0. The slots beyond it stay as ClearColourCycles left
    // them.
    for (uint32_t k = 0; k < count && k < kColourCycleCount && cycles[k].period; ++k) {
        const TilesetCycle& c = cycles[k];
        // Bit k of the mask decides whether cycle k starts active.
        ColourCycles[k] = ColourCycle{
            uint8_t((cycleMask >> k) & 1), c.period, c.period, c.first, 0, c.last, c.list, c.length};
    }
}

void PrepareTilesetColours(const PALETTEENTRY* palette) {
    ResetColourRemapTable();
    BuildLuminanceLevels(palette);
}

uint8_t CycleColourMask[kPaletteSize] = {};

namespace {

// Each tileset's cycle definition: the mask of entries that start active and
// up to three (period, first, last) ranges that rotate.
struct TilesetCycleDefinition {
    uint16_t mask;
    uint32_t count;
    TilesetCycle cycles[3];
};
constexpr TilesetCycleDefinition kBadlandsCycles = {
    7, 3, {{nullptr, 8, 1, 6, 0}, {nullptr, 8, 7, 13, 0}, {nullptr, 8, 248, 254, 0}}};
constexpr TilesetCycleDefinition kNoCycles = {0, 0, {}};
constexpr TilesetCycleDefinition kAshCycles = {
    7, 3, {{nullptr, 8, 1, 4, 0}, {nullptr, 8, 5, 8, 0}, {nullptr, 8, 9, 12, 0}}};
constexpr TilesetCycleDefinition kDesertCycles = {3, 2, {{nullptr, 8, 1, 13, 0}, {nullptr, 8, 248, 254, 0}}};
// Indexed by tileset number: 1 and 2 have no cycles, 0 and 4 share one definition, and 5 to 7
// share another.
constexpr const TilesetCycleDefinition* kTilesetCycles[8] = {
    &kBadlandsCycles, &kNoCycles,     &kNoCycles,     &kAshCycles,
    &kBadlandsCycles, &kDesertCycles, &kDesertCycles, &kDesertCycles};

const TilesetCycleDefinition& CyclesOf(uint32_t tileset) {
    // The mask keeps the index inside the 8 entries, so 8 reads as 0.
    return *kTilesetCycles[tileset & 7];
}

} // namespace

bool IsCycleColour(uint32_t tileset, uint32_t index) {
    const TilesetCycleDefinition& d = CyclesOf(tileset);
    for (uint32_t k = 0; k < d.count; ++k)
        if (index >= d.cycles[k].first && index <= d.cycles[k].last)
            return true;
    return false;
}

void BuildCycleColourMask(uint32_t tileset) {
    for (uint32_t i = 0; i < kPaletteSize; ++i)
        CycleColourMask[i] = IsCycleColour(tileset, i) ? 1 : 0;
}

void InitColourCycles(uint32_t tileset) {
    const TilesetCycleDefinition& d = CyclesOf(tileset);
    SetupColourCycles(d.cycles, d.count, d.mask);
}

uint8_t NearestPaletteColor(const PALETTEENTRY* palette, uint32_t rgb) {
    // Red is in the lowest byte, so 0x0000FF is pure red.
    const int32_t red = int32_t(rgb & 0xFF), green = int32_t((rgb >> 8) & 0xFF),
                  blue = int32_t((rgb >> 16) & 0xFF);
    uint8_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (uint32_t i = 0; i < kPaletteSize; ++i) {
        // A rotating entry changes colour on screen, so it can't stand for a fixed one. If all
        // entries were masked, the result would be 0.
        if (CycleColourMask[i])
            continue;
        const int32_t dr = palette[i].peRed - red, dg = palette[i].peGreen - green,
                      db = palette[i].peBlue - blue;
        const int64_t distance = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
        // The strict comparison keeps the lowest index when two colours are equally near.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = uint8_t(i);
        }
    }
    return best;
}

// Adapts the search to a callback signature; the palette must point to kPaletteSize entries, and
// the middle argument is ignored.
uint8_t NearestPaletteColorFn(const void* palette, uint32_t, uint32_t rgb) {
    return NearestPaletteColor(static_cast<const PALETTEENTRY*>(palette), rgb);
}
