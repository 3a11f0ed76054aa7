// A palette entry of the 8-bit display and of picture files: red, green,
// blue and a flags byte, four bytes each, 256 to a palette.
#pragma once
#include <cstdint>

struct PALETTEENTRY {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

constexpr uint32_t kPaletteSize = 256;
