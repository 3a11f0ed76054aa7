// The install's composed movies: the maker's logo fading in and out, and
// the opening scene (the land at dusk panning past, a column of units
// crossing the plain, the game's name fading in), painted with the art kit
// in the menus' palette and written by our movie writer.
#pragma once
#include "tools/SmkWriter.h"

#include <cstdint>

namespace tools {

// The composed movies: 0 the logo ("smk\\quelmarn.smk"), 1 the opening
// ("smk\\korvintr.smk"), both with sound; 2 the short silent scene every
// campaign movie shows.
uint32_t DatakitSceneMovieCount();
const char* DatakitSceneMovieName(uint32_t id);
SmkMovie DatakitSceneMovie(uint32_t id);

} // namespace tools
