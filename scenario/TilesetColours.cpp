// The tileset's colour tables for the graphics layer.
#include "scenario/TilesetColours.h"

#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"

#include <cstring>

// Fills the graphics layer's colour tables from a tileset's palette, light table and cycle list.
PALETTEENTRY TilesetPalette[kPaletteSize] = {};

void BuildLuminanceLevels(const PALETTEENTRY* palette) {
    for (uint32_t i = 0; i < kPaletteSize; ++i) {
        const PALETTEENTRY& e = palette[i];
        // The weights add up to 256 and 4096 rounds to the nearest level: white gives 65280 + 4096
        // = 69376, and shifted by 13 that is level 8.
        LuminanceLevels[i] = uint8_t((28 * e.peBlue + 77 * e.peRed + 151 * e.peGreen + 4096) >> 13);
    }
}

bool SetShadowFromLightTable(const uint8_t* lightTable, uint32_t size) {
    if (!lightTable || size < kLightTableSize)
        return false;
    std::memcpy(ShadowRemapTable, lightTable + kShadowLightRow * 256, 256);
    return true;
}

void SetupColourCycles(const TilesetCycle* cycles, uint32_t count, uint16_t cycleMask) {
    ClearColourCycles();
    // The period is read only after k has passed both bounds, so a full list needs no closing zero
    // entry.
    for (uint32_t k = 0; k < count && k < kColourCycleCount && cycles[k].period; ++k) {
        const TilesetCycle& c = cycles[k];
        ColourCycles[k] = ColourCycle{
            uint8_t((cycleMask >> k) & 1), c.period, c.period, c.first, 0, c.last, c.list, c.length};
    }
}

void PrepareTilesetColours(const PALETTEENTRY* palette) {
    ResetColourRemapTable();
    BuildLuminanceLevels(palette);
}
