// The terrain of the install's two-player maps, for the contact sheet's
// previews and for tests.
#pragma once
#include <cstdint>
#include <vector>

namespace tools {

constexpr uint32_t kDatakitMapSize = 64; // tiles a side
// The league map of "maps", signed for this name.
constexpr char kDatakitLeagueMapName[] = "(2)Ladder Crossing.grv";
// The tile ids of the two-player map on tileset `tileset`, row by row.
std::vector<uint16_t> DatakitTwoPlayerTiles(uint16_t tileset);

} // namespace tools
