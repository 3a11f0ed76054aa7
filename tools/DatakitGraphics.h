// The palette and text colours the synthetic install's pictures carry, for
// tests that draw with them.
#pragma once
#include "kavel/graphics/KPalette.h"
#include "tools/GrpWriter.h"

#include <cstdint>
#include <vector>

namespace tools {

// The install's game palette: black, greys, eight colour ramps, white.
std::vector<PALETTEENTRY> DatakitGamePalette();
// The 192 bytes of the font-colour pictures: 24 sets of 8 palette indices.
std::vector<uint8_t> DatakitTextColours();
// The same in the colours every tileset's palette keeps ("game\\tFontGam.pcx",
// the match's text colours).
std::vector<uint8_t> DatakitMatchTextColours();
// Frame `frame` of cursor kind `kind` (the arrow is kind 0) in a 128 x 128
// frame area with its tip at (63, 63): in the shared greys for the game's
// cursors, or gold for the menus' arrows.
GrpFrameSource DatakitCursorFrame(uint32_t kind, uint32_t frame, bool menuGold);
constexpr uint32_t kDatakitCursorArea = 128;

} // namespace tools
