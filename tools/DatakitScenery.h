// The install's painted scenery in the menus' palette: a landscape at dusk
// (sky, far ridges, a fortress on a hill, the plain below) behind the title,
// the menu backgrounds and the movies, and the unit figures that cross it.
#pragma once
#include "tools/ArtKit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The mood of a scene: the sky's glow and how dark the land lies.
enum class SceneMood : uint8_t { Dusk, Night, Victory, Defeat };

// Paints the landscape over all of `c`: `pan` moves the land left (pixels
// of a 640-wide view; the far ridges move at half the speed).
void PaintLandscape(art::Canvas& c, uint32_t seed, int32_t pan, SceneMood mood);
// A plaque the menus put a label on: a bevelled panel in the normal look.
void PaintPlaque(art::Canvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom);
// A dark ground for texts, with a thin gold rule at its top and bottom.
void PaintTextGround(art::Canvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The game's name in large gold letters with a dark outline, centred at x.
bool PaintGameName(art::Canvas& c, int32_t centreX, int32_t top, uint32_t pixelHeight, std::string& error);

} // namespace tools
