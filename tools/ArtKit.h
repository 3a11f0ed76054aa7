// The art kit of the synthetic install: one palette layout with shading
// ramps for every tileset, the player colours, the interface scheme, the
// colour measures the tests hold the art to (contrast, CIELAB distance), and
// the drawing helpers every datakit writer paints with (noise, shading,
// bevels, outlines, ellipses, text). One kit, so the menus, the terrain, the
// units and the movies share one look.
#pragma once
#include "kavel/graphics/KPalette.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools::art {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};
Rgb RgbOf(const PALETTEENTRY& e);

// Relative luminance (sRGB, 0..1) and the contrast ratio of two colours
// (1..21), the common accessibility measure.
double RelativeLuminance(Rgb c);
double ContrastRatio(Rgb a, Rgb b);
// CIELAB (D65) and the CIE76 colour difference.
struct Lab {
    double l = 0, a = 0, b = 0;
};
Lab LabOf(Rgb c);
double LabDistance(Rgb a, Rgb b);
// The hue angle in degrees (0..360) and the chroma of the CIELAB colour.
double HueOf(Rgb c);
double ChromaOf(Rgb c);

// The palette layout shared by the menu palette and every tileset's palette.
// 0 black (transparent in frames), 1..13 water (cycling in tilesets; greys
// in the menus), 8..15 the player colour slots of sprites, then the ramps.
enum class Ramp : uint8_t {
    LowGround,  // 16 shades of each terrain ramp, dark to light
    HighGround, //
    Rough,      // the menus: the interface's steel panel ramp
    Cliff,      //
    Crystal,    // the mineral fields
    Creep,      // the menus: the interface's gold ramp
    Count,
};
constexpr uint32_t kRampLength = 16;
constexpr uint8_t kWaterFirst = 1;
constexpr uint8_t kWaterLast = 13;
constexpr uint8_t kPlayerSlotFirst = 8; // sprites draw their markings in 8..15
constexpr uint8_t kPlayerRowsFirst = 16;
constexpr uint32_t kPlayerCount = 12;
constexpr uint32_t kPlayerRowLength = 8;
constexpr uint8_t kGreyFirst = 112; // 16 neutral greys, dark to light
constexpr uint8_t kRaceFirst = 128; // 3 races x 8 shades of their material
constexpr uint32_t kRaceLength = 8;
constexpr uint8_t kTerrainFirst = 152;
constexpr uint8_t kGlowFirst = 248; // 248..254: fire and lava (cycling)
constexpr uint8_t kWhite = 255;
constexpr uint8_t kUiPanelFirst = uint8_t(kTerrainFirst + uint32_t(Ramp::Rough) * kRampLength);
constexpr uint8_t kUiGoldFirst = uint8_t(kTerrainFirst + uint32_t(Ramp::Creep) * kRampLength);
constexpr uint32_t kTilesetCount = 8;

constexpr uint8_t RampIndex(Ramp ramp, uint32_t shade) {
    return uint8_t(kTerrainFirst + uint32_t(ramp) * kRampLength +
                   (shade < kRampLength ? shade : kRampLength - 1));
}
constexpr uint8_t GreyIndex(uint32_t shade) {
    return uint8_t(kGreyFirst + (shade < 16 ? shade : 15));
}
// Race 0 Kril (chitin), 1 Orvani (steel), 2 Elthari (gold and ivory).
constexpr uint8_t RaceIndex(uint32_t race, uint32_t shade) {
    return uint8_t(kRaceFirst + (race % 3) * kRaceLength + (shade < kRaceLength ? shade : kRaceLength - 1));
}
// A sprite's marking in the player's colour, shade 0 (dark) .. 7 (light).
constexpr uint8_t MarkIndex(uint32_t shade) {
    return uint8_t(kPlayerSlotFirst + (shade < 8 ? shade : 7));
}
constexpr uint8_t WaterIndex(uint32_t shade) {
    return uint8_t(kWaterFirst + (shade <= 12 ? shade : 12));
}

// The palette of tileset `tileset` (0..7): its terrain and water ramps and
// the shared unit, player and grey ramps.
std::vector<PALETTEENTRY> TilesetPalette(uint32_t tileset);
// The menus' palette: greys in 1..15, the steel and gold interface ramps in
// place of the rough and creep ramps, the first tileset's other ramps for
// the pictures.
std::vector<PALETTEENTRY> MenuPalette();
// The player colour rows of "game\\tunit.pcx" (12 rows of 8 palette indices,
// dark to light) and the 12 colours of "game\\tminimap.pcx".
std::array<uint8_t, kPlayerCount * kPlayerRowLength> PlayerColourRows();
std::array<uint8_t, kPlayerCount> MinimapColours();
// The middle entry of a player's row.
constexpr uint8_t PlayerMiddle(uint32_t player) {
    return uint8_t(kPlayerRowsFirst + player * kPlayerRowLength + 4);
}

// The interface scheme: the skin's faces and the label colours per state.
enum class UiState : uint8_t { Normal, Hover, Pressed, Disabled, Count };
struct UiLook {
    uint8_t face, light, dark, border; // the skin's face and its bevel
    uint8_t label, labelEdge;          // the label's strong and soft pixels
};
UiLook UiLookOf(UiState state);
// Static texts: the colour and what they stand on (the menus' panels).
constexpr uint8_t kUiTitleText = uint8_t(kUiGoldFirst + 14);
constexpr uint8_t kUiBodyText = uint8_t(kUiGoldFirst + 12);
constexpr uint8_t kUiTextGround = 2; // the darkest panel ground of the menus
constexpr uint8_t kUiShadowText = 1; // the drop shadow of large texts

// Deterministic value noise, 0..255, smooth at `scale` pixels.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed);
uint32_t Noise(int32_t x, int32_t y, uint32_t scale, uint32_t seed);

// An 8-bit picture to paint on; colour 0 is transparent.
struct Canvas {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    Canvas() = default;
    Canvas(uint32_t w, uint32_t h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    bool Inside(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height;
    }
    uint8_t At(int32_t x, int32_t y) const { return Inside(x, y) ? pixels[size_t(y) * width + x] : 0; }
    void Put(int32_t x, int32_t y, uint8_t c) {
        if (Inside(x, y))
            pixels[size_t(y) * width + x] = c;
    }
    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t c);
    // Copies `source` with its colour 0 left out, at (x, y).
    void Blit(const Canvas& source, int32_t x, int32_t y);
    // Copies `source` mirrored left to right.
    Canvas Mirrored() const;
};

// A bevelled box: a border, a light top-left and a dark bottom-right edge
// `bevel` pixels wide, the face between.
void BevelBox(Canvas& c, int32_t x, int32_t y, int32_t w, int32_t h, const UiLook& look, int32_t bevel);
// Fills the ellipse centred at (cx, cy) with radii rx, ry; the colour comes
// from `shade(nx, ny)` with nx, ny the position in the ellipse (-1..1).
template <typename Shade>
void FillEllipse(Canvas& c, double cx, double cy, double rx, double ry, Shade shade) {
    for (int32_t y = int32_t(cy - ry - 1); y <= int32_t(cy + ry + 1); ++y)
        for (int32_t x = int32_t(cx - rx - 1); x <= int32_t(cx + rx + 1); ++x) {
            const double nx = (x + 0.5 - cx) / rx, ny = (y + 0.5 - cy) / ry;
            if (nx * nx + ny * ny <= 1.0)
                c.Put(x, y, shade(nx, ny));
        }
}
// Lambert light from the upper left on a unit normal, 0..1.
double LightOf(double nx, double ny, double nz);
// A shade of a ramp `length` long for light 0..1.
uint32_t ShadeOf(double light, uint32_t length);
// Draws a one-pixel outline of colour `outline` around every drawn pixel.
void Outline(Canvas& c, uint8_t outline);
// The shadow of the drawn pixels: their silhouette squashed to half height
// and moved by (dx, dy), in colour `shadow`, under the picture.
void DropShadow(Canvas& c, int32_t dx, int32_t dy, uint8_t shadow);

// Text through the install's TrueType face: glyph strong pixels in `colour`,
// soft edges in `edge`; `shadow` (0: none) one pixel down and right.
struct TextStyle {
    uint32_t pixelHeight = 16;
    bool bold = false;
    uint8_t colour = kWhite, edge = kWhite, shadow = 0;
};
int32_t TextWidth(const std::string& text, const TextStyle& style);
bool DrawText(Canvas& c, const std::string& text, int32_t x, int32_t y, const TextStyle& style,
              std::string& error);
bool DrawTextCentred(Canvas& c, const std::string& text, int32_t centreX, int32_t y, const TextStyle& style,
                     std::string& error);

// A PNG file of RGB pixels (stored deflate blocks, no compression library).
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

} // namespace tools::art
