// The art kit: palettes built from a few base colours per ramp, the colour
// measures, noise, shading and the small painting helpers.
#include "tools/ArtKit.h"

#include "tools/FntWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace tools::art {

namespace {

// Base colours of a tileset: one per terrain ramp, and its water.
struct TilesetLook {
    // Indexed by Ramp, so a row's colours must stand in that enum's order: TilesetPalette gives
    // entry r to the ramp at kTerrainFirst + r * kRampLength.
    std::array<Rgb, size_t(Ramp::Count)> ramps;
    Rgb water;
};
// Low ground, high ground, rough, cliff, crystal, creep; then water. High
// ground is lighter than low ground, rough darker and greyer, cliffs the
// darkest, so each reads apart by luminance as well as by texture.
constexpr TilesetLook kTilesetLooks[kTilesetCount] = {
    {{{{150, 108, 66}, {196, 164, 112}, {98, 84, 70}, {82, 62, 48}, {70, 150, 240}, {118, 52, 120}}},
     {36, 84, 150}}, // badlands: dirt and sandstone
    {{{{104, 110, 124}, {150, 156, 168}, {76, 80, 70}, {58, 62, 78}, {70, 150, 240}, {118, 52, 120}}},
     {16, 24, 70}}, // platform: plating over space
    {{{{120, 116, 96}, {170, 164, 140}, {146, 124, 62}, {64, 58, 52}, {70, 150, 240}, {118, 52, 120}}},
     {30, 90, 130}}, // install: worn plating
    {{{{92, 82, 78}, {140, 128, 118}, {126, 106, 98}, {52, 40, 40}, {70, 150, 240}, {118, 52, 120}}},
     {200, 70, 20}}, // ash world: ash over lava
    {{{{74, 116, 46}, {126, 148, 74}, {86, 74, 44}, {76, 66, 56}, {70, 150, 240}, {118, 52, 120}}},
     {30, 96, 116}}, // jungle: grass and moss
    {{{{206, 172, 112}, {168, 124, 84}, {136, 108, 80}, {112, 88, 78}, {70, 150, 240}, {118, 52, 120}}},
     {40, 110, 150}}, // desert: sand and red rock
    {{{{136, 166, 204}, {168, 184, 210}, {104, 116, 134}, {72, 84, 108}, {70, 150, 240}, {118, 52, 120}}},
     {20, 60, 120}}, // ice: snow and blue ice
    {{{{88, 78, 110}, {126, 116, 148}, {104, 82, 70}, {52, 44, 64}, {70, 150, 240}, {118, 52, 120}}},
     {40, 40, 110}}, // twilight: violet stone
};

// The player colours by slot: the middle of each row is the colour itself.
constexpr Rgb kPlayerColours[kPlayerCount] = {
    {212, 28, 24},   // red
    {28, 76, 222},   // blue
    {24, 186, 164},  // teal
    {100, 28, 184},  // purple
    {244, 140, 16},  // orange
    {104, 52, 16},   // brown
    {236, 236, 236}, // white
    {240, 232, 40},  // yellow
    {16, 132, 16},   // green
    {220, 84, 174},  // magenta
    {180, 230, 60},  // lime
    {16, 226, 236},  // cyan
};
// Race materials: Kril chitin, Orvani steel, Elthari gold.
constexpr Rgb kRaceColours[3] = {{120, 84, 70}, {128, 140, 150}, {214, 178, 96}};
// The interface's panel steel and gold.
constexpr Rgb kUiSteel = {70, 98, 132};
constexpr Rgb kUiGold = {214, 170, 64};

// Moves from `a` (t = 0) to `b` (t = 1): Mix(100, 200, 0.25) is 125. The sum is done in double, so
// b below a works too, and the clamp keeps a t outside 0..1 from wrapping the byte.
uint8_t Mix(uint8_t a, uint8_t b, double t) {
    return uint8_t(std::clamp(std::lround(a + (b - a) * t), 0L, 255L));
}
Rgb MixRgb(Rgb a, Rgb b, double t) {
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}
PALETTEENTRY Entry(Rgb c) {
    return {c.r, c.g, c.b, 0};
}

// A ramp from the base's shadow (darker and cooler) through the base (a
// little past the middle) to its highlight (towards warm white).
// `vivid` ramps (the player colours) first brighten the colour itself and
// pale less, so their light shades stay saturated.
void PutRamp(std::vector<PALETTEENTRY>& p, uint32_t first, uint32_t length, Rgb base, bool vivid = false) {
    // Blue keeps a larger share and gains 8, which cools the shadow: the red player's {212, 28,
    // 24} becomes {38, 5, 14}.
    const Rgb shadow = {uint8_t(base.r * 0.18), uint8_t(base.g * 0.2),
                        uint8_t(std::min(255.0, base.b * 0.28 + 8))};
    // Scales all three channels by what takes the largest one to full, so the hue stays. The 1 in
    // the list keeps a black base from dividing by zero.
    const double lift = 255.0 / std::max({base.r, base.g, base.b, uint8_t(1)});
    const Rgb bright = {uint8_t(std::min(255.0, base.r * lift)), uint8_t(std::min(255.0, base.g * lift)),
                        uint8_t(std::min(255.0, base.b * lift))};
    const Rgb highlight =
        vivid ? MixRgb(bright, Rgb{255, 250, 236}, 0.3) : MixRgb(base, Rgb{255, 250, 236}, 0.62);
    // At this step the ramp holds the base colour itself: step 4 of 8 or step 8 of 16.
    // PlayerMiddle's + 4 relies on it. The length must be at least 2, as a length of 1 would
    // divide zero by zero below.
    const uint32_t middle = length / 2;
    for (uint32_t s = 0; s < length; ++s) {
        // The halves have different step sizes, so that both ends are reached exactly. With length
        // 8, steps 0 to 4 go in quarters from shadow to base, and 5 to 7 in thirds from base to
        // highlight.
        const Rgb c = s <= middle ? MixRgb(shadow, base, double(s) / middle)
                                  : MixRgb(base, highlight, double(s - middle) / (length - 1 - middle));
        p[first + s] = Entry(c);
    }
}

// Fills the entries that do not depend on a tileset: player rows 16..111, greys 112..127, race
// ramps 128..151, glow 248..254 and white 255. The terrain range 152..247 stays zero until
// TilesetPalette writes it.
std::vector<PALETTEENTRY> SharedPalette() {
    std::vector<PALETTEENTRY> p(256);
    for (uint32_t player = 0; player < kPlayerCount; ++player)
        PutRamp(p, kPlayerRowsFirst + player * kPlayerRowLength, kPlayerRowLength, kPlayerColours[player],
                true);
    // Slots 8..15 show the first player's colours where a picture is not remapped.
    for (uint32_t n = 0; n < kPlayerRowLength; ++n)
        p[kPlayerSlotFirst + n] = p[kPlayerRowsFirst + n];
    for (uint32_t s = 0; s < 16; ++s) {
        // Runs from 12 to 237, so the greys reach neither black nor white; the 6 added to blue
        // below cools them slightly.
        const uint8_t v = uint8_t(12 + s * 15);
        p[kGreyFirst + s] = {v, v, uint8_t(std::min(255, v + 6)), 0};
    }
    for (uint32_t race = 0; race < 3; ++race)
        PutRamp(p, kRaceFirst + race * kRaceLength, kRaceLength, kRaceColours[race]);
    for (uint32_t i = 0; i < 7; ++i) // glowing fire, dark red to yellow
        p[kGlowFirst + i] = {255, uint8_t(40 + i * 32), uint8_t(i * 10), 0};
    p[kWhite] = {255, 255, 255, 0};
    return p;
}

// Undoes the sRGB transfer curve, since luminance and CIELAB need linear light. The darkest
// channel values (up to 10) take the straight segment, the rest the power curve.
double Linear(uint8_t channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The straight segment replaces the cube root near zero, where the root would be infinitely steep.
// LabF(0) is 16/116, which makes the lightness of black 116 * 16/116 - 16 = 0.
double LabF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

} // namespace

Rgb RgbOf(const PALETTEENTRY& e) {
    return {e.peRed, e.peGreen, e.peBlue};
}

double RelativeLuminance(Rgb c) {
    // The weights sum to 1, so white gives 1 and black 0.
    return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

double ContrastRatio(Rgb a, Rgb b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. The 0.05
    // avoids a division by zero and sets the upper limit: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Lab LabOf(Rgb c) {
    const double r = Linear(c.r), g = Linear(c.g), b = Linear(c.b);
    // x and z are divided by the D65 white point, so for a grey x, y and z come out nearly equal
    // and its a and b lie close to 0.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double LabDistance(Rgb a, Rgb b) {
    const Lab p = LabOf(a), q = LabOf(b);
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

double HueOf(Rgb c) {
    const Lab lab = LabOf(c);
    const double h = std::atan2(lab.b, lab.a) * 180.0 / 3.14159265358979;
    // atan2 answers in -180..180; a negative angle is turned once round, so -90 becomes 270. For a
    // near grey the angle rests on rounding remainders, so ChromaOf should be looked at before the
    // hue is relied on.
    return h < 0 ? h + 360 : h;
}

double ChromaOf(Rgb c) {
    const Lab lab = LabOf(c);
    return std::sqrt(lab.a * lab.a + lab.b * lab.b);
}

std::vector<PALETTEENTRY> TilesetPalette(uint32_t tileset) {
    // A number past the last tileset wraps round: 9 uses the look of 1.
    const TilesetLook& look = kTilesetLooks[tileset % kTilesetCount];
    std::vector<PALETTEENTRY> p = SharedPalette();
    // Water: 13 shades whose cycling makes the ripples move.
    for (uint32_t s = 0; s <= kWaterLast - kWaterFirst; ++s) {
        // One full sine period over the 13 shades, so the last leads into the first without a jump
        // when the range is cycled. The factor stays within 0.44..1, so the products below fit a
        // byte.
        const double wave = 0.72 + 0.28 * std::sin(s * 3.14159265358979 * 2 / 13);
        // Shade 6 alone is drawn 35% towards pale blue: a single glint that travels as the colours
        // cycle.
        p[kWaterFirst + s] = Entry(MixRgb(
            Rgb{uint8_t(look.water.r * wave), uint8_t(look.water.g * wave), uint8_t(look.water.b * wave)},
            Rgb{200, 230, 255}, s == 6 ? 0.35 : 0.0));
    }
    p[14] = {8, 8, 12, 0};
    p[15] = {24, 24, 30, 0};
    // Six ramps of 16 fill 152..247 and end just below kGlowFirst.
    for (uint32_t r = 0; r < uint32_t(Ramp::Count); ++r)
        PutRamp(p, kTerrainFirst + r * kRampLength, kRampLength, look.ramps[r]);
    return p;
}

std::vector<PALETTEENTRY> MenuPalette() {
    // Starts from a complete tileset palette and then overwrites parts of it, so the interface
    // ramps must be written after this call or the rough and creep ramps would replace them.
    std::vector<PALETTEENTRY> p = TilesetPalette(0);
    for (uint32_t i = 1; i < 16; ++i) // cool dark greys for grounds and shadows
        p[i] = {uint8_t(i * 15), uint8_t(i * 15), uint8_t(std::min<uint32_t>(255, i * 15 + 8)), 0};
    PutRamp(p, kUiPanelFirst, kRampLength, kUiSteel);
    PutRamp(p, kUiGoldFirst, kRampLength, kUiGold);
    return p;
}

std::array<uint8_t, kPlayerCount * kPlayerRowLength> PlayerColourRows() {
    std::array<uint8_t, kPlayerCount * kPlayerRowLength> rows{};
    // Row by row, dark to light: player 2, shade 3 is element 19 and holds palette index 35. The
    // values match the places where SharedPalette puts the player ramps.
    for (uint32_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(kPlayerRowsFirst + i);
    return rows;
}

std::array<uint8_t, kPlayerCount> MinimapColours() {
    std::array<uint8_t, kPlayerCount> colours{};
    for (uint32_t player = 0; player < kPlayerCount; ++player)
        colours[player] = PlayerMiddle(player);
    return colours;
}

// The braces follow UiLook's field order: face, light, dark, border, label, labelEdge. The values
// are palette indices that only give the intended colours under MenuPalette, which puts steel and
// gold where a tileset has its rough and creep ramps.
UiLook UiLookOf(UiState state) {
    const auto panel = [](uint32_t s) { return uint8_t(kUiPanelFirst + s); };
    const auto gold = [](uint32_t s) { return uint8_t(kUiGoldFirst + s); };
    switch (state) {
        case UiState::Normal:
            return {panel(5), panel(10), panel(2), gold(6), uint8_t(kUiGoldFirst + 15), gold(13)};
        case UiState::Hover:
            return {panel(6), panel(11), panel(2), gold(9), kWhite, gold(15)};
        case UiState::Pressed:
            // Light and dark trade places here: the top-left edge gets the darker steel 1 and the
            // bottom-right the lighter 7, so BevelBox draws the button sunken.
            return {panel(3), panel(1), panel(7), gold(6), gold(14), gold(12)};
        case UiState::Disabled:
        case UiState::Count:
            break;
    }
    // Disabled uses the plain greys that MenuPalette writes to 1..15, with no steel or gold. In a
    // tileset's palette the same indices are mostly water.
    return {3, 5, 1, 6, 12, 11};
}

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the result is the same on every platform. The
    // constant added to y keeps x = y = seed = 0 from giving 0, which the steps below would leave
    // at 0.
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    // A multiplication carries only towards the high bits; these shifts bring the high bits back
    // down. Noise needs that, as it keeps just the low 8 bits.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

uint32_t Noise(int32_t x, int32_t y, uint32_t scale, uint32_t seed) {
    // A scale of 0 counts as 1; at 1 every pixel is a grid corner and the noise is unsmoothed.
    const int32_t s = int32_t(std::max<uint32_t>(scale, 1));
    // Division rounding down, for negative positions too: with s = 8, x = -1 falls in cell -1, at
    // 7/8 of its width. Plain integer division would put it in cell 0 and break the pattern at the
    // axes.
    const int32_t gx = x >= 0 ? x / s : (x - s + 1) / s, gy = y >= 0 ? y / s : (y - s + 1) / s;
    const double fx = double(x - gx * s) / s, fy = double(y - gy * s) / s;
    const auto corner = [&](int32_t dx, int32_t dy) {
        return double(Hash(uint32_t(gx + dx), uint32_t(gy + dy), seed) & 255);
    };
    // Eases the weight in and out (0.25 becomes 0.15625). Its slope is zero at the cell borders,
    // so neighbouring cells meet without visible creases.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * sx;
    const double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * sx;
    return uint32_t(top + (bottom - top) * sy);
}

// Put clips each pixel, so the rectangle may hang over the canvas; a zero or negative width or
// height draws nothing. BevelBox relies on both for small boxes.
void Canvas::Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t c) {
    for (int32_t yy = y; yy < y + h; ++yy)
        for (int32_t xx = x; xx < x + w; ++xx)
            Put(xx, yy, c);
}

void Canvas::Blit(const Canvas& source, int32_t x, int32_t y) {
    for (uint32_t yy = 0; yy < source.height; ++yy)
        for (uint32_t xx = 0; xx < source.width; ++xx)
            if (const uint8_t v = source.pixels[size_t(yy) * source.width + xx])
                Put(x + int32_t(xx), y + int32_t(yy), v);
}

Canvas Canvas::Mirrored() const {
    Canvas out(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            out.pixels[size_t(y) * width + x] = pixels[size_t(y) * width + (width - 1 - x)];
    return out;
}

void BevelBox(Canvas& c, int32_t x, int32_t y, int32_t w, int32_t h, const UiLook& look, int32_t bevel) {
    // The border is what stays visible of this fill: the outermost pixel ring, whatever the bevel.
    c.Fill(x, y, w, h, look.border);
    // Ring i lies i pixels inside the box. The dark edges are drawn after the light ones and so
    // take the two corners they share, top right and bottom left.
    for (int32_t i = 1; i <= bevel; ++i) {
        c.Fill(x + i, y + i, w - 2 * i, 1, look.light);        // top
        c.Fill(x + i, y + i, 1, h - 2 * i, look.light);        // left
        c.Fill(x + i, y + h - 1 - i, w - 2 * i, 1, look.dark); // bottom
        c.Fill(x + w - 1 - i, y + i, 1, h - 2 * i, look.dark); // right
    }
    // Inset by the border and the bevel on each side: a 20 by 10 box with bevel 2 gets a 14 by 4
    // face.
    c.Fill(x + bevel + 1, y + bevel + 1, w - 2 * bevel - 2, h - 2 * bevel - 2, look.face);
}

double LightOf(double nx, double ny, double nz) {
    // From the upper left and a little in front.
    constexpr double lx = -0.48, ly = -0.62, lz = 0.62;
    // The light vector is about one unit long and y grows downwards, so negative ly means from
    // above. A surface facing the viewer, (0, 0, 1), gets 0.62; one turned away gets 0, not a
    // negative value.
    return std::clamp(nx * lx + ny * ly + nz * lz, 0.0, 1.0);
}

uint32_t ShadeOf(double light, uint32_t length) {
    // Rounds to the nearest shade: light 0.5 on 16 shades is 7.5 and gives 8. The length must be
    // at least 1, as 0 - 1 would wrap to a huge unsigned number.
    return uint32_t(std::clamp(std::lround(light * (length - 1)), 0L, long(length - 1)));
}

void Outline(Canvas& c, uint8_t outline) {
    // Neighbours are tested in this copy; in the canvas itself each new outline pixel would count
    // as drawn and the outline would spread.
    const Canvas before = c;
    for (int32_t y = 0; y < int32_t(c.height); ++y)
        for (int32_t x = 0; x < int32_t(c.width); ++x) {
            if (before.At(x, y))
                continue;
            // Only the four direct neighbours count, so corners stay open diagonally. At gives 0
            // outside the canvas, so the edges need no special case, but a shape touching the
            // canvas edge gets no outline on that side.
            if (before.At(x - 1, y) || before.At(x + 1, y) || before.At(x, y - 1) || before.At(x, y + 1))
                c.Put(x, y, outline);
        }
}

void DropShadow(Canvas& c, int32_t dx, int32_t dy, uint8_t shadow) {
    const Canvas before = c;
    // The rows are scanned downwards, so this ends as the lowest row with a drawn pixel. On a
    // blank canvas it stays 0 and the second scan draws nothing.
    int32_t bottom = 0;
    for (int32_t y = 0; y < int32_t(c.height); ++y)
        for (int32_t x = 0; x < int32_t(c.width); ++x)
            if (before.At(x, y))
                bottom = y;
    for (int32_t y = 0; y < int32_t(c.height); ++y)
        for (int32_t x = 0; x < int32_t(c.width); ++x) {
            // Each drawn pixel casts one shadow pixel at half its height above the foot: with
            // bottom 20 and dy 2, y = 10 lands on 20 - 5 + 2 = 17. Two rows may share a target,
            // which just repeats the same colour.
            if (!before.At(x, y))
                continue;
            // Squashed towards the silhouette's foot.
            const int32_t sy = bottom - (bottom - y) / 2 + dy, sx = x + dx;
            // Tested against the copy, so the shadow goes only where the picture was empty and
            // ends up beneath it.
            if (c.Inside(sx, sy) && !before.At(sx, sy))
                c.Put(sx, sy, shadow);
        }
}

namespace {

const FntFontSource* FontOf(const TextStyle& style, std::string& error) {
    // One font per height and weight, kept until the program ends. Map entries do not move when
    // others are added, so the returned pointers stay valid. The map has no lock, so text must be
    // measured and drawn from one thread at a time.
    static std::map<std::pair<uint32_t, bool>, FntFontSource> fonts;
    const auto key = std::make_pair(style.pixelHeight, style.bold);
    const auto it = fonts.find(key);
    if (it != fonts.end())
        return &it->second;
    FntFontSource font;
    // A failure is not stored: nullptr comes back and the next call with this style tries again.
    if (!RasteriseFont(DejaVuFontPath(style.bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf"),
                       style.pixelHeight, style.pixelHeight, 33, 126, font, error))
        return nullptr;
    return &fonts.emplace(key, std::move(font)).first->second;
}

int32_t Advance(const FntFontSource& font, char ch) {
    // char may be signed; without the cast, bytes from 128 up could turn negative and fail the
    // range test wrongly.
    const uint8_t code = uint8_t(ch);
    if (code < font.first || code > font.last)
        return font.maxWidth / 2;
    const FntGlyphSource& g = font.glyphs[code - font.first];
    // One pixel of space follows each glyph: width 7 with offset 1 advances by 9.
    return int32_t(g.width + g.xOffset + 1);
}

} // namespace

int32_t TextWidth(const std::string& text, const TextStyle& style) {
    std::string error;
    const FntFontSource* font = FontOf(style, error);
    // The error text is dropped here. DrawTextCentred still reports it, because DrawText asks for
    // the same font again.
    if (!font)
        return 0;
    int32_t width = 0;
    for (const char ch : text)
        width += Advance(*font, ch);
    return width;
}

bool DrawText(Canvas& c, const std::string& text, int32_t x, int32_t y, const TextStyle& style,
              std::string& error) {
    const FntFontSource* font = FontOf(style, error);
    if (!font)
        return false;
    // Pass 0 lays down the shadows of the whole text and pass 1 the glyphs, so a letter's shadow
    // cannot cover the letter before it.
    for (const int32_t pass : {0, 1}) {
        if (pass == 0 && !style.shadow)
            continue;
        int32_t pen = x;
        for (const char ch : text) {
            const uint8_t code = uint8_t(ch);
            if (code >= font->first && code <= font->last) {
                const FntGlyphSource& g = font->glyphs[code - font->first];
                for (uint32_t gy = 0; gy < g.height; ++gy)
                    for (uint32_t gx = 0; gx < g.width; ++gx) {
                        const uint8_t v = g.pixels[size_t(gy) * g.width + gx];
                        // Glyph pixels are 0 for empty, 2 for strong and otherwise soft. The
                        // shadow pass uses strong and soft alike.
                        if (!v)
                            continue;
                        const int32_t px = pen + int32_t(g.xOffset + gx), py = y + int32_t(g.yOffset + gy);
                        if (pass == 0)
                            c.Put(px + 1, py + 1, style.shadow);
                        else
                            c.Put(px, py, v == 2 ? style.colour : style.edge);
                    }
            }
            // Characters outside the font draw nothing but still move the pen, by the same Advance
            // that TextWidth sums, so measured and drawn widths agree.
            pen += Advance(*font, ch);
        }
    }
    return true;
}

bool DrawTextCentred(Canvas& c, const std::string& text, int32_t centreX, int32_t y, const TextStyle& style,
                     std::string& error) {
    // With a width of 41 and centre 100 the text starts at 80.
    return DrawText(c, text, centreX - TextWidth(text, style) / 2, y, style, error);
}

namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    // Inverted on entry and again on return, so an earlier result can be passed as `crc` to
    // continue over more data.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones or zero, which applies the polynomial only when the bit
        // shifted out is set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Highest byte first, the order PNG uses for lengths, sizes and checksums and zlib for its
// Adler-32.
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutBe32(out, uint32_t(data.size()));
    // Taken after the length, because the checksum covers the type and the data but not the
    // length. It is an index, not a pointer, as the inserts may move the buffer.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(out.data() + start, out.size() - start));
}

} // namespace

// `rgb` must hold at least width * height * 3 bytes, row by row from the top; the size is not
// checked.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    PutChunk(out, "IHDR", header);
    // The rows, each after its filter byte 0, in stored deflate blocks.
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (width * 3 + 1));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + size_t(y) * width * 3, rgb.begin() + size_t(y + 1) * width * 3);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block has a 16-bit length, hence at most 65535 bytes: 100000 bytes make blocks of
    // 65535 and 34465. The test for 0 gives an empty picture its one, final block.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // 1 marks the last block. The type bits stay 0 for "stored", and since such blocks end on
        // a whole byte, the block header can be written as a byte of its own.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        // The length and then its complement, low byte first, unlike the numbers written by
        // PutBe32.
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        if (raw.empty())
            break;
    }
    // Adler-32 over the uncompressed rows with their filter bytes, not over the block headers.
    // Reducing at every step keeps both sums below 65521, so they fit the two halves of the final
    // word.
    uint32_t a = 1, b = 0;
    for (const uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, (b << 16) | a);
    PutChunk(out, "IDAT", z);
    PutChunk(out, "IEND", {});
    return out;
}

} // namespace tools::art
