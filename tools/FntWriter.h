// Writes the game's ".fnt" bitmap fonts from glyph pictures, and rasterises
// a TrueType font into such pictures with FreeType. Independent of the
// game's reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// One glyph: its box and where the box lies from the pen. Pixels: 0
// transparent, 1..8 the text colour index 0..7.
struct FntGlyphSource {
    uint32_t width = 0, height = 0; // at most 255 each
    uint32_t xOffset = 0, yOffset = 0;
    std::vector<uint8_t> pixels;
};

struct FntFontSource {
    uint8_t first = 33, last = 255;
    uint8_t maxWidth = 0, height = 0;
    std::vector<FntGlyphSource> glyphs; // last - first + 1 of them
};

// The pixel codes of one glyph box: (skip << 3) | index.
std::vector<uint8_t> EncodeFntGlyph(const FntGlyphSource& glyph);
bool WriteFnt(const FntFontSource& font, std::vector<uint8_t>& out, std::string& error);

// Rasterises codes first..last (Windows-1252 characters) of a TrueType font
// at `pixelHeight` into glyph pictures: strong coverage in colour index 1,
// the soft edge in index 2. `lineHeight` becomes the font's height.
bool RasteriseFont(const std::string& fontPath, uint32_t pixelHeight, uint32_t lineHeight, uint8_t first,
                   uint8_t last, FntFontSource& out, std::string& error);
// The path of a font of the fonts-dejavu-core package ("DejaVuSans.ttf").
std::string DejaVuFontPath(const std::string& fileName);

} // namespace tools
