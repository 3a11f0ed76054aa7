// The hit-point bar of a selected unit (drawing function 11): a bar of 7
// rows for a unit with shields (their bar over its top 4 rows) or of 5
// rows, in the colour of its hit-point share, separated every third column,
// and for the local player's units a second bar of energy or of the time a
// temporary unit has left. Drawing only: the unit is read, never changed.
#pragma once
#include <array>
#include <cstdint>

// The bar colours, read from "game\\thpbar.pcx"; entry 18 is the separator
// and border colour.
constexpr uint32_t kHealthBarPaletteSize = 19;
extern std::array<uint8_t, kHealthBarPaletteSize> HealthBarPalette;
// Reads the bar colours; a missing or unreadable picture is fatal.
void LoadHealthBarPalette();

// The filled width of a bar `width` columns wide showing value of maximum:
// whole steps of 3 columns, at least 3 (a maximum of 0 fills the bar).
int32_t BarFill(int32_t value, int32_t maximum, int32_t width);

// Puts the bar's routine into the images' drawing table.
void InstallHealthBarDrawing();
