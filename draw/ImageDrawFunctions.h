// The drawing routines of the images' remaining drawing functions: the
// frame filled with a texture (12), in another player's colours (14), an
// outline of the frame's box (15), through the tileset's shift table (16),
// and the warp fade's mask tinting the screen (17). Drawing only: the image
// is read, never changed (function 17's update routine is the simulation's).
#pragma once
#include <cstdint>

// The image type whose frames texture drawing function 12.
constexpr uint16_t kTextureImageType = 210;
// The interface colour of outlines.
constexpr uint32_t kOutlineUiColour = 18;

// Puts the routines of functions 12 and 14..17 into the images' drawing table.
void InstallImageDrawFunctions();
