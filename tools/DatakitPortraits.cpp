// The portraits of the install: the name table "arr\\portdata.tbl", the
// portrait table "arr\\portdata.dat" (110 portraits: the idle and talking
// base names, the chances of the four idle variants), the portrait dialog,
// the frame picture of each console letter, and the movies: a head of each
// race (and a neutral one) in the race's material against a dark screen,
// two idle variants that look about and blink and three talking ones whose
// mouths move, painted with the art kit in the match palette and written
// by our movie writer.
#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DatakitStatus.h"
#include "tools/DialogBuilder.h"
#include "tools/SmkWriter.h"
#include "tools/TblWriter.h"

#include <cmath>
#include <cstdio>

namespace tools {

namespace {

constexpr uint32_t kPortraits = 110;
constexpr uint32_t kWidth = 60, kHeight = 56;
constexpr uint32_t kFrames = 16;
constexpr uint32_t kIdleVariants = 2, kTalkVariants = 3;
constexpr char kLetters[] = {'r', 'o', 'e', 'n'};

// The portraits the install's units name: each race's and the neutral one.
struct PortraitKind {
    uint32_t id;
    int32_t race; // -1: neutral
    const char* idle;
    const char* talk;
};
constexpr PortraitKind kKinds[] = {
    {38, 0, "krl\\krlfid", "krl\\krltlk"},
    {17, 1, "orv\\orvfid", "orv\\orvtlk"},
    {60, 2, "elt\\eltfid", "elt\\elttlk"},
    {0, -1, "ntr\\ntrfid", "ntr\\ntrtlk"},
};

uint8_t Material(int32_t race, uint32_t shade) {
    return race < 0 ? art::GreyIndex(4 + shade) : art::RaceIndex(uint32_t(race), shade);
}

// One frame: scanlines, the head (an ellipse lit from the top left), the
// eyes and the mouth; `look` turns the head, `blink` closes the eyes and
// `mouth` opens the mouth 0..3 pixels.
art::Canvas PortraitFrame(int32_t race, double look, bool blink, int32_t mouth) {
    art::Canvas c(kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        c.Fill(0, int32_t(y), int32_t(kWidth), 1, art::GreyIndex(y % 3 == 0 ? 2 : 1));
    const double cx = kWidth / 2.0 + look * 4, cy = kHeight / 2.0 + 2;
    art::FillEllipse(c, cx, cy, 17, 21, [race](double nx, double ny) {
        const double light = art::LightOf(nx, ny, std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny)));
        return Material(race, art::ShadeOf(light, 8));
    });
    const uint8_t eye = race < 0 ? art::kWhite : art::PlayerMiddle(uint32_t(race) * 3 + 1);
    for (const int32_t side : {-1, 1}) {
        const int32_t ex = int32_t(cx + side * 7 + look * 2), ey = int32_t(cy - 4);
        if (blink)
            c.Fill(ex - 3, ey, 6, 1, art::GreyIndex(0));
        else
            c.Fill(ex - 3, ey - 2, 6, 4, eye);
    }
    const int32_t mx = int32_t(cx + look * 2) - 6, my = int32_t(cy + 9);
    c.Fill(mx, my, 12, 1 + mouth, art::GreyIndex(0));
    return c;
}

SmkMovie PortraitMovie(int32_t race, bool talking, uint32_t variant) {
    const std::vector<PALETTEENTRY> palette = art::TilesetPalette(0);
    SmkMovie movie;
    movie.width = kWidth;
    movie.height = kHeight;
    movie.frameRate = 100;
    for (uint32_t f = 0; f < kFrames; ++f) {
        const double t = double(f) / kFrames;
        double look = 0;
        bool blink = false;
        int32_t mouth = 0;
        if (talking) {
            mouth = int32_t((f * (variant + 2) + variant) % 4);
            look = 0.3 * std::sin(t * 6.283 + variant);
        } else {
            look = variant == 0 ? std::sin(t * 6.283) : (f < kFrames / 2 ? -1.0 : 1.0);
            blink = f == 5 + variant * 4;
        }
        const art::Canvas c = PortraitFrame(race, look, blink, mouth);
        SmkFrame frame;
        frame.pixels = c.pixels;
        if (f == 0) {
            frame.hasPalette = true;
            for (uint32_t i = 0; i < 256; ++i)
                frame.palette[i] = {palette[i].peRed, palette[i].peGreen, palette[i].peBlue};
        }
        movie.frames.push_back(std::move(frame));
    }
    return movie;
}

std::vector<uint8_t> PortraitTable() {
    // Columns: the idle base names (u32 string numbers), the talking ones,
    // then the four idle variants' chances (u8): the two variants each half.
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> idle(kPortraits, 0), talk(kPortraits, 0);
    std::vector<uint8_t> chances(kPortraits * 4, 0);
    for (uint32_t k = 0; k < std::size(kKinds); ++k) {
        const uint32_t id = kKinds[k].id;
        idle[id] = 1 + 2 * k;
        talk[id] = 2 + 2 * k;
        chances[0 * kPortraits + id] = 50;
        chances[1 * kPortraits + id] = 50;
    }
    const auto put32 = [&bytes](uint32_t v) {
        for (uint32_t i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t v : idle)
        put32(v);
    for (uint32_t v : talk)
        put32(v);
    bytes.insert(bytes.end(), chances.begin(), chances.end());
    return bytes;
}

// The frame over the movie: a bevelled rim in the race's material, clear
// inside (colour 0).
std::vector<uint8_t> FramePicture(uint32_t letter) {
    art::Canvas c(kWidth, kHeight);
    const int32_t race = letter < 3 ? int32_t(letter) : 1;
    const uint8_t light = Material(race, 6), dark = art::GreyIndex(0);
    c.Fill(0, 0, kWidth, 2, light);
    c.Fill(0, 0, 2, kHeight, light);
    c.Fill(0, kHeight - 2, kWidth, 2, dark);
    c.Fill(kWidth - 2, 0, 2, kHeight, dark);
    for (const int32_t x : {2, int32_t(kWidth) - 4})
        for (const int32_t y : {2, int32_t(kHeight) - 4})
            c.Fill(x, y, 2, 2, Material(race, 4));
    const std::vector<PALETTEENTRY> palette = art::TilesetPalette(0);
    std::vector<uint8_t> bytes;
    kbmp::WritePcx(bytes, palette.data(), c.pixels.data(), c.width, c.height);
    return bytes;
}

// The portrait's dialog: the movie (1) in the well between the data page
// and the menu button, and the hotkey of the last-event jump (-10).
constexpr const char kPortraitDialog[] = R"(# The portrait.
dialog pos 400,403 size 62,58 flags visible
picture id 1 rect 1,1,60,56
ltext id -10 rect 0,0,1,1 text " "
)";

} // namespace

uint32_t DatakitPortraitMovieCount() {
    return uint32_t(std::size(kKinds)) * (kIdleVariants + kTalkVariants);
}

bool DatakitAddPortraits(DatakitInstall& install, std::string& error) {
    std::vector<std::string> names;
    for (const PortraitKind& k : kKinds) {
        names.push_back(k.idle);
        names.push_back(k.talk);
    }
    std::vector<uint8_t> bytes;
    if (!WriteStringTable(names, bytes, error))
        return false;
    install.AddArchiveFile("arr\\portdata.tbl", std::move(bytes));
    install.AddArchiveFile("arr\\portdata.dat", PortraitTable());
    bytes.clear();
    if (!BuildDialogResource(kPortraitDialog, bytes, error))
        return false;
    install.AddArchiveFile("rez\\statport.bin", std::move(bytes));
    for (uint32_t letter = 0; letter < std::size(kLetters); ++letter)
        install.AddArchiveFile(std::string("game\\") + kLetters[letter] + "conover.pcx",
                               FramePicture(letter));
    for (const PortraitKind& k : kKinds)
        for (const bool talking : {false, true})
            for (uint32_t v = 0; v < (talking ? kTalkVariants : kIdleVariants); ++v) {
                std::vector<uint8_t> movie = WriteSmk(PortraitMovie(k.race, talking, v), &error);
                if (movie.empty())
                    return false;
                install.AddArchiveFile(std::string("portrait\\") + (talking ? k.talk : k.idle) +
                                           std::to_string(v) + ".smk",
                                       std::move(movie));
            }
    return true;
}

// The portrait ids the install's unit types show, by race (group flag 0x1,
// 0x2, 0x4; none: the neutral one).
uint16_t DatakitPortraitOfRace(uint32_t groupFlags) {
    if (groupFlags & 0x1)
        return 38;
    if (groupFlags & 0x4)
        return 60;
    if (groupFlags & 0x2)
        return 17;
    return 0;
}

} // namespace tools
