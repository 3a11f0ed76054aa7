// What a tileset gives the graphics layer: the palette pictures load into,
// the brightness level of each colour, the shadow table taken from the
// tileset's light tables, the identity colour remapping and the colour
// cycles of its animated colours (water, lava and the like).
#pragma once
#include "kavel/graphics/KPalette.h"

#include <cstdint>

constexpr uint32_t kLightTableSize = 8192; // 32 rows of 256
constexpr uint32_t kShadowLightRow = 18;

// One cycle of a tileset's cycle list; a period of 0 ends the list.
struct TilesetCycle {
    const PALETTEENTRY* list; // null: the range rotates
    uint8_t period;
    uint8_t first, last;
    uint8_t length;
};

// The palette pictures load their colours into (the title picture too).
extern PALETTEENTRY TilesetPalette[kPaletteSize];

// LuminanceLevels from a palette: (28 B + 77 R + 151 G + 4096) >> 13, 0..8.
void BuildLuminanceLevels(const PALETTEENTRY* palette);
// ShadowRemapTable from row 18 of a light table; false when the table is
// shorter than its 8,192 bytes (the shadow table is then left alone).
bool SetShadowFromLightTable(const uint8_t* lightTable, uint32_t size);
// Clears the eight colour cycles and fills one per entry of the list up to
// its first zero period: enabled when bit k of the mask is set for entry k.
void SetupColourCycles(const TilesetCycle* cycles, uint32_t count, uint16_t cycleMask);
// The identity remapping, then the levels of the palette: what the tileset
// loading does before it loads the light table.
void PrepareTilesetColours(const PALETTEENTRY* palette);
