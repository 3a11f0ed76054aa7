// Writes ".grp" frame files from 8-bit pictures: plain frames (rows of
// pixels, for dialog graphics) or run-length coded frames (colour 0
// transparent, for sprites, cursors and console graphics). Independent of
// the game's reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct GrpFrameSource {
    uint8_t x = 0, y = 0;           // position inside the frame area
    uint32_t width = 0, height = 0; // width up to 511 (above 255 the wide bit), height up to 255
    std::vector<uint8_t> pixels;    // width x height palette indices
};

enum class GrpFormat { Plain, RunLength };

// The run-length code of one row: transparent runs of colour 0, one-colour
// runs of three or more, literals for the rest.
std::vector<uint8_t> EncodeGrpRow(const uint8_t* pixels, uint32_t width);

// Writes the file; false with a message for a frame too wide or tall, pixels
// of the wrong count, or run-length rows the 16-bit row table cannot reach.
bool WriteGrp(uint16_t areaWidth, uint16_t areaHeight, const std::vector<GrpFrameSource>& frames,
              GrpFormat format, std::vector<uint8_t>& out, std::string& error);

} // namespace tools
