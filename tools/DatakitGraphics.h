// The palette and text colours the synthetic install's pictures carry, for
// tests that draw with them.
#pragma once
#include "kavel/graphics/KPalette.h"

#include <cstdint>
#include <vector>

namespace tools {

// The install's game palette: black, greys, eight colour ramps, white.
std::vector<PALETTEENTRY> DatakitGamePalette();
// The 192 bytes of the font-colour pictures: 24 sets of 8 palette indices.
std::vector<uint8_t> DatakitTextColours();

} // namespace tools
