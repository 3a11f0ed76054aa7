// The install's graphics: the game palette with the font-colour pictures of
// the menus and of matches, the fonts of both font sets rasterised from the
// DejaVu fonts, and the nineteen cursor frame files.
#include "tools/DatakitGraphics.h"

#include "kavel/graphics/KBmpFormats.h"
#include "tools/Datakit.h"
#include "tools/FntWriter.h"
#include "tools/GrpWriter.h"

#include <algorithm>
#include <iterator>

namespace tools {

namespace {

struct FontFile {
    const char* name;
    const char* face;
    uint32_t pixelHeight;
};
// The menus use font10, font14, font16 and font16x; matches font8, font10,
// font16 and font16x.
constexpr FontFile kFonts[] = {
    {"font8", "DejaVuSans.ttf", 8},         {"font10", "DejaVuSans.ttf", 10},
    {"font14", "DejaVuSans.ttf", 14},       {"font16", "DejaVuSans.ttf", 16},
    {"font16x", "DejaVuSans-Bold.ttf", 16},
};

constexpr const char* kCursorNames[] = {
    "arrow",    "Illegal", "TargY",    "TargR",   "TargG",    "TargN",    "MagG",
    "MagR",     "MagY",    "Drag",     "Time",    "ScrollU",  "ScrollUR", "ScrollR",
    "ScrollDR", "ScrollD", "ScrollDL", "ScrollL", "ScrollUL",
};
// The frame area of a cursor file; the game puts point (63, 63) of it at the
// mouse, so every frame starts there with its tip.
constexpr uint32_t kCursorSize = 128;
constexpr uint8_t kCursorHotSpot = 63;
constexpr uint32_t kCursorFrames = 2;

// A cursor frame: a triangle with a dark outline whose tip is the hot spot,
// its colour and shape changed by the kind and the frame, so that every file
// and frame differs.
GrpFrameSource CursorFrame(uint32_t kind, uint32_t frame) {
    GrpFrameSource f;
    f.width = 20 + kind % 5;
    f.height = 20 + frame;
    f.x = kCursorHotSpot;
    f.y = kCursorHotSpot;
    f.pixels.assign(size_t(f.width) * f.height, 0);
    const uint8_t fill = uint8_t(0x80 + kind * 4 + frame);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint32_t span = std::min(f.width, y + 1 + kind % 3);
        for (uint32_t x = 0; x < span; ++x)
            f.pixels[size_t(y) * f.width + x] = (x == 0 || x + 1 == span) ? 1 : fill;
    }
    return f;
}

bool AddFonts(DatakitInstall& install, std::string& error) {
    for (const FontFile& font : kFonts) {
        FntFontSource source;
        if (!RasteriseFont(DejaVuFontPath(font.face), font.pixelHeight, font.pixelHeight, 1, 255, source,
                           error))
            return false;
        std::vector<uint8_t> bytes;
        if (!WriteFnt(source, bytes, error))
            return false;
        install.AddArchiveFile(std::string("font\\") + font.name + ".fnt", std::move(bytes));
    }
    return true;
}

bool AddCursors(DatakitInstall& install, std::string& error) {
    for (uint32_t kind = 0; kind < std::size(kCursorNames); ++kind) {
        std::vector<GrpFrameSource> frames;
        for (uint32_t frame = 0; frame < kCursorFrames; ++frame)
            frames.push_back(CursorFrame(kind, frame));
        std::vector<uint8_t> bytes;
        if (!WriteGrp(kCursorSize, kCursorSize, frames, GrpFormat::RunLength, bytes, error))
            return false;
        install.AddArchiveFile(std::string("cursor\\") + kCursorNames[kind] + ".grp", std::move(bytes));
    }
    return true;
}

} // namespace

std::vector<PALETTEENTRY> DatakitGamePalette() {
    std::vector<PALETTEENTRY> palette(256);
    // 0 black; 1..15 greys; then eight ramps of 30 colours for red, green,
    // blue, yellow, cyan, magenta, orange and violet; the last entries white.
    for (uint32_t i = 0; i < 16; ++i)
        palette[i] = {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0};
    constexpr uint8_t kHues[8][3] = {{255, 40, 40},  {40, 220, 40},  {50, 80, 255},  {255, 230, 60},
                                     {40, 230, 230}, {230, 60, 230}, {255, 140, 20}, {140, 70, 230}};
    for (uint32_t ramp = 0; ramp < 8; ++ramp) {
        for (uint32_t step = 0; step < 30; ++step) {
            const uint32_t i = 16 + ramp * 30 + step;
            const uint32_t level = 20 + step * 8; // 20 .. 252
            palette[i] = {uint8_t(kHues[ramp][0] * level / 255), uint8_t(kHues[ramp][1] * level / 255),
                          uint8_t(kHues[ramp][2] * level / 255), 0};
        }
    }
    palette[255] = {255, 255, 255, 0};
    return palette;
}

std::vector<uint8_t> DatakitTextColours() {
    // 24 sets of 8: set k runs down ramp k % 8 from bright to dark, its last
    // entry black (the glyphs' shadow).
    std::vector<uint8_t> colours(192);
    for (uint32_t k = 0; k < 24; ++k) {
        for (uint32_t n = 0; n < 8; ++n) {
            const uint32_t ramp = k % 8;
            colours[k * 8 + n] = n == 7 ? 0 : uint8_t(16 + ramp * 30 + 29 - n * 3 - k / 8);
        }
    }
    // Set 3 is the disabled look: greys.
    for (uint32_t n = 0; n < 8; ++n)
        colours[3 * 8 + n] = uint8_t(12 - n);
    return colours;
}

bool DatakitAddGraphics(DatakitInstall& install, std::string& error) {
    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    const std::vector<uint8_t> colours = DatakitTextColours();
    std::vector<uint8_t> picture;
    kbmp::WritePcx(picture, palette.data(), colours.data(), uint32_t(colours.size()), 1);
    install.AddArchiveFile("game\\tFontGam.pcx", picture);
    install.AddArchiveFile("glue\\title\\tFont.pcx", picture);
    return AddFonts(install, error) && AddCursors(install, error);
}

} // namespace tools
