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

// Palette entries whose colours cycle in the loaded tileset (1) or not (0).
extern uint8_t CycleColourMask[kPaletteSize];
// Fills CycleColourMask from tileset `tileset`'s cycle definition.
void BuildCycleColourMask(uint32_t tileset);
// True when palette index `index` lies in a cycling range of the tileset.
bool IsCycleColour(uint32_t tileset, uint32_t index);
// The eight colour cycles of a tileset at match start (none for 1 and 2).
void InitColourCycles(uint32_t tileset);
// Among the palette indices that do not cycle (CycleColourMask 0), the one
// nearest to `rgb` (red in bits 0..7, green 8..15, blue 16..23) by squared
// distance, the first of equals; 0 when every index cycles.
uint8_t NearestPaletteColor(const PALETTEENTRY* palette, uint32_t rgb);
// NearestPaletteColor in the form MatchUiColours takes (the argument is the palette).
uint8_t NearestPaletteColorFn(const void* palette, uint32_t reserved, uint32_t rgb);
