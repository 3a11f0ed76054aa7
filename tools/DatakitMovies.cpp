// The composed movies: each frame painted on an art-kit canvas in the menus'
// palette; fades run through the frame palettes, the title fades in through
// an ordered dither of its letters.
#include "tools/DatakitMovies.h"

#include "tools/DatakitScenery.h"
#include "tools/UnitArt.h"

#include <algorithm>
#include <string>

namespace tools {

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr int32_t kFifteenPerSecond = -6667;
constexpr uint32_t kLongFrames = 45;
constexpr uint32_t kShortFrames = 8;

constexpr const char* kNames[] = {"smk\\quelmarn.smk", "smk\\korvintr.smk", "campaign scene"};

std::array<SmkColor, 256> PaletteAt(double brightness) {
    const std::vector<PALETTEENTRY> menu = art::MenuPalette();
    std::array<SmkColor, 256> out{};
    for (uint32_t i = 0; i < 256; ++i)
        out[i] = {uint8_t(menu[i].peRed * brightness), uint8_t(menu[i].peGreen * brightness),
                  uint8_t(menu[i].peBlue * brightness)};
    return out;
}

// A figure placed with its markings in player `player`'s colours (the
// menus' palette keeps greys in the player slots).
void PlaceFigure(art::Canvas& c, const art::Canvas& figure, int32_t x, int32_t y, uint32_t player) {
    for (uint32_t fy = 0; fy < figure.height; ++fy)
        for (uint32_t fx = 0; fx < figure.width; ++fx) {
            uint8_t v = figure.pixels[size_t(fy) * figure.width + fx];
            if (!v)
                continue;
            if (v >= art::kPlayerSlotFirst && v < art::kPlayerSlotFirst + 8)
                v = uint8_t(art::kPlayerRowsFirst + player * art::kPlayerRowLength +
                            (v - art::kPlayerSlotFirst));
            c.Put(x + int32_t(fx), y + int32_t(fy), v);
        }
}

// Copies the drawn pixels of `layer` where the dither lets `amount` (0..1) through.
void FadeIn(art::Canvas& c, const art::Canvas& layer, double amount) {
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
            const uint8_t v = layer.pixels[size_t(y) * c.width + x];
            if (v && (art::Hash(x, y, 9) & 255) < amount * 256)
                c.pixels[size_t(y) * c.width + x] = v;
        }
}

SmkFrame FrameOf(const art::Canvas& c, bool palette, double brightness) {
    SmkFrame f;
    f.pixels = c.pixels;
    f.hasPalette = palette;
    if (palette)
        f.palette = PaletteAt(brightness);
    return f;
}

SmkMovie LogoMovie() {
    SmkMovie m{kWidth, kHeight, kFifteenPerSecond, 0, 0, false, {}};
    art::Canvas c(kWidth, kHeight, 1);
    // The maker's emblem: a gold ring around a tower, the name below.
    art::FillEllipse(c, 160, 100, 44, 44, [](double nx, double ny) {
        const double r = nx * nx + ny * ny;
        return r > 0.72 ? uint8_t(art::kUiGoldFirst + (nx + ny < 0 ? 14 : 8)) : uint8_t(2);
    });
    c.Fill(150, 72, 20, 52, uint8_t(art::kUiGoldFirst + 12));
    c.Fill(146, 68, 28, 6, uint8_t(art::kUiGoldFirst + 14));
    c.Fill(156, 84, 8, 10, 2);
    art::TextStyle style;
    style.pixelHeight = 20;
    style.bold = true;
    style.colour = uint8_t(art::kUiGoldFirst + 14);
    style.edge = uint8_t(art::kUiGoldFirst + 10);
    std::string error;
    art::DrawTextCentred(c, "QUELMARN", 160, 162, style, error);
    style.pixelHeight = 11;
    style.bold = false;
    art::DrawTextCentred(c, "ENTERTAINMENT", 160, 188, style, error);
    for (uint32_t k = 0; k < kLongFrames; ++k) {
        const double brightness = k < 12                  ? k / 12.0
                                  : k >= kLongFrames - 12 ? (kLongFrames - 1 - k) / 12.0
                                                          : 1.0;
        const bool fading = k < 13 || k >= kLongFrames - 13;
        m.frames.push_back(FrameOf(c, fading || k == 0, brightness));
    }
    return m;
}

// The land panning past, a column of Orvani troopers and a tank crossing
// the plain, and (in the long cut) the game's name fading in.
SmkMovie SceneMovie(uint32_t frames, bool withTitle) {
    SmkMovie m{kWidth, kHeight, kFifteenPerSecond, 0, 0, false, {}};
    art::Canvas title(kWidth, kHeight);
    std::string error;
    if (withTitle)
        PaintGameName(title, kWidth / 2, 30, 44, error);
    // The land is painted once, wide enough for the pan, and cut per frame.
    constexpr uint32_t kPan = 4;
    art::Canvas land(kWidth + frames * kPan, kHeight);
    PaintLandscape(land, 1, 0, SceneMood::Dusk);
    for (uint32_t k = 0; k < frames; ++k) {
        art::Canvas c(kWidth, kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            std::copy_n(land.pixels.begin() + long(size_t(y) * land.width + k * kPan), kWidth,
                        c.pixels.begin() + long(size_t(y) * kWidth));
        // The column marches east across the plain, a step each frame.
        for (uint32_t u = 0; u < 4; ++u) {
            const bool tank = u == 3;
            const art::Figure figure = tank ? art::Figure::Tank : art::Figure::Fighter;
            const uint32_t pose = 1 + (k + u) % 2;
            const art::Canvas body = art::PaintFigure(figure, 1, 8, pose);
            const int32_t x = int32_t(k * 5) - 60 + int32_t(u) * 44, y = 150 + int32_t(u % 2) * 18;
            PlaceFigure(c, body, x - int32_t(body.width / 2), y - int32_t(body.height / 2), 0);
            if (tank) {
                const art::Canvas turret = art::PaintFigure(art::Figure::Turret, 1, 8, 0);
                PlaceFigure(c, turret, x - int32_t(turret.width / 2), y - int32_t(turret.height / 2) - 4, 0);
            }
        }
        // Two swarmers fly the other way, high over the plain.
        for (uint32_t u = 0; u < 2; ++u) {
            const art::Canvas flyer = art::PaintFigure(art::Figure::Flyer, 0, 24 - 8, 1 + k % 2);
            PlaceFigure(c, flyer.Mirrored(), 330 - int32_t(k * 7) + int32_t(u) * 40, 96 + int32_t(u) * 22, 3);
        }
        if (withTitle && k >= frames / 2)
            FadeIn(c, title, double(k - frames / 2 + 1) / (frames - frames / 2));
        const double brightness = k < 8 ? (k + 1) / 8.0 : 1.0;
        m.frames.push_back(FrameOf(c, k < 8 || k == 0, brightness));
    }
    return m;
}

void AddSound(SmkMovie& movie) {
    // The test movie's rising tone; its pictures (small here) are not used.
    const SmkMovie tone = MakeShapesMovie(16, 16, uint32_t(movie.frames.size()), movie.frameRate, true);
    movie.audioRate = tone.audioRate;
    movie.audioStereo = tone.audioStereo;
    for (size_t k = 0; k < movie.frames.size() && k < tone.frames.size(); ++k)
        movie.frames[k].audio = tone.frames[k].audio;
}

} // namespace

uint32_t DatakitSceneMovieCount() {
    return uint32_t(std::size(kNames));
}

const char* DatakitSceneMovieName(uint32_t id) {
    return kNames[std::min<uint32_t>(id, DatakitSceneMovieCount() - 1)];
}

SmkMovie DatakitSceneMovie(uint32_t id) {
    SmkMovie movie = id == 0 ? LogoMovie() : SceneMovie(id == 1 ? kLongFrames : kShortFrames, id == 1);
    if (id < 2)
        AddSound(movie);
    return movie;
}

} // namespace tools
