// The install's graphics: the game palette with the font-colour pictures of
// the menus and of matches, the fonts of both font sets rasterised from the
// DejaVu fonts, and the nineteen cursor frame files.
#include "tools/DatakitGraphics.h"

#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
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
constexpr uint32_t kCursorSize = kDatakitCursorArea;
constexpr uint8_t kCursorHotSpot = 63;
constexpr uint32_t kCursorFrames = 2;

} // namespace

// A cursor frame: a triangle with a dark outline whose tip is the hot spot,
// its colour and shape changed by the kind and the frame, so that every file
// and frame differs. The game's cursors are drawn in the shared greys, which
// every tileset's palette keeps, so that they show the same over any
// terrain; the menus' arrows are gold.
GrpFrameSource DatakitCursorFrame(uint32_t kind, uint32_t frame, bool menuGold) {
    GrpFrameSource f;
    f.width = 20 + kind % 5;
    f.height = 20 + frame;
    f.x = kCursorHotSpot;
    f.y = kCursorHotSpot;
    f.pixels.assign(size_t(f.width) * f.height, 0);
    // A light fill with a dark outline, a shade lighter in the second frame.
    const uint8_t fill = menuGold ? uint8_t(art::kUiGoldFirst + 9 + (kind % 4) + frame * 2)
                                  : art::GreyIndex(9 + (kind % 4) + frame * 2);
    const uint8_t outline = menuGold ? uint8_t(1) : art::GreyIndex(0);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint32_t span = std::min(f.width, y + 1 + kind % 3);
        for (uint32_t x = 0; x < span; ++x)
            f.pixels[size_t(y) * f.width + x] =
                (x == 0 || x + 1 == span || y + 1 == f.height) ? outline : fill;
    }
    return f;
}

namespace {

// The player colour rows (12 x 8) and the minimap colours (12 x 1).
void AddPlayerColours(DatakitInstall& install, const std::vector<PALETTEENTRY>& palette) {
    const auto rows = art::PlayerColourRows();
    std::vector<uint8_t> picture;
    kbmp::WritePcx(picture, palette.data(), rows.data(), art::kPlayerRowLength, art::kPlayerCount);
    install.AddArchiveFile("game\\tunit.pcx", std::move(picture));
    const auto minimap = art::MinimapColours();
    picture.clear();
    kbmp::WritePcx(picture, palette.data(), minimap.data(), art::kPlayerCount, 1);
    install.AddArchiveFile("game\\tminimap.pcx", std::move(picture));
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
            frames.push_back(DatakitCursorFrame(kind, frame, false));
        std::vector<uint8_t> bytes;
        if (!WriteGrp(kCursorSize, kCursorSize, frames, GrpFormat::RunLength, bytes, error))
            return false;
        install.AddArchiveFile(std::string("cursor\\") + kCursorNames[kind] + ".grp", std::move(bytes));
    }
    return true;
}

} // namespace

std::vector<PALETTEENTRY> DatakitGamePalette() {
    return art::MenuPalette();
}

std::vector<uint8_t> DatakitTextColours() {
    // 24 sets of 8; a glyph's strong pixels take entry 1, its soft edge
    // entry 2. Set 0 static texts (gold), 1 button labels, 2 labels under
    // the mouse, 3 disabled labels; the rest run down the gold ramp, so every
    // colour code stays readable on the dark panels.
    std::vector<uint8_t> colours(192);
    for (uint32_t k = 0; k < 24; ++k)
        for (uint32_t n = 0; n < 8; ++n)
            colours[k * 8 + n] = uint8_t(art::kUiGoldFirst + 15 - (n + k / 8) % 6);
    const auto set = [&](uint32_t k, uint8_t strong, uint8_t edge) {
        for (uint32_t n = 0; n < 8; ++n)
            colours[k * 8 + n] = n == 2 ? edge : strong;
        colours[k * 8 + 7] = art::kUiShadowText;
    };
    set(0, art::kUiBodyText, uint8_t(art::kUiGoldFirst + 9));
    const art::UiLook normal = art::UiLookOf(art::UiState::Normal);
    const art::UiLook hover = art::UiLookOf(art::UiState::Hover);
    const art::UiLook disabled = art::UiLookOf(art::UiState::Disabled);
    set(1, normal.label, normal.labelEdge);
    set(2, hover.label, hover.labelEdge);
    set(3, disabled.label, disabled.labelEdge);
    return colours;
}

std::vector<uint8_t> DatakitMatchTextColours() {
    // The menus' gold and steel ramps and dark greys are terrain and water in
    // a tileset's palette: in a match the texts take the third race's gold
    // and the shared greys, which every tileset keeps.
    std::vector<uint8_t> colours = DatakitTextColours();
    for (uint8_t& c : colours) {
        if (c >= art::kUiGoldFirst && c < art::kUiGoldFirst + art::kRampLength)
            c = art::RaceIndex(2, uint32_t(c - art::kUiGoldFirst) / 2);
        else if (c >= art::kUiPanelFirst && c < art::kUiPanelFirst + art::kRampLength)
            c = art::GreyIndex(uint32_t(c - art::kUiPanelFirst));
        else if (c >= 1 && c < 16)
            c = art::GreyIndex(c - 1);
    }
    return colours;
}

bool DatakitAddGraphics(DatakitInstall& install, std::string& error) {
    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    const std::vector<uint8_t> colours = DatakitTextColours();
    std::vector<uint8_t> picture;
    kbmp::WritePcx(picture, palette.data(), colours.data(), uint32_t(colours.size()), 1);
    install.AddArchiveFile("glue\\title\\tFont.pcx", picture);
    picture.clear();
    const std::vector<uint8_t> matchColours = DatakitMatchTextColours();
    kbmp::WritePcx(picture, palette.data(), matchColours.data(), uint32_t(matchColours.size()), 1);
    install.AddArchiveFile("game\\tFontGam.pcx", picture);
    AddPlayerColours(install, palette);
    return AddFonts(install, error) && AddCursors(install, error);
}

} // namespace tools
