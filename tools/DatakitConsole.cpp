// The console's files: the minimap panel's dialog, the blink marker frames
// and their colour rows, the data page with the units' wireframes and their
// colour strip.
#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DatakitGraphics.h"
#include "tools/DatakitStatus.h"
#include "tools/DialogBuilder.h"
#include "tools/GrpWriter.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tools {

namespace {

// The minimap panel: the dialog at screen row 315, the 128-pixel picture
// area at (6, 33) and the three buttons above it.
const char kMinimapDialog[] =
    R"(# The minimap panel: the picture (1), terrain (2), messages (3), alliances (4).
dialog pos 0,315 size 140,165 flags visible
picture id 1 rect 6,33,133,160 flags visible
button id 2 rect 6,6,45,27 text "Land" flags visible|interactive|small frame 0
button id 3 rect 49,6,88,27 text "Chat" flags visible|interactive|small frame 0
button id 4 rect 92,6,131,27 text "Allies" flags visible|interactive|small frame 0
)";

// The leaderboard over the map's top left, clear of the text lines below
// row 112: the two resource icons (-48, -49) over their columns, then eight
// rows of a colour swatch (-10 - row), the ranking's number (-20 - row) or
// the two resources (-30 - row, -40 - row); the title (-28) follows the
// first row's number.
std::string LeaderboardDialogText() {
    constexpr int32_t kRowTop = 12, kRowHeight = 12, kRows = 8;
    std::string text =
        "dialog pos 4,2 size 200," + std::to_string(kRowTop + kRows * kRowHeight) + " flags visible\n";
    const auto line = [&text](const char* kind, int32_t id, int32_t left, int32_t top, int32_t right,
                              int32_t bottom) {
        text += std::string(kind) + " id " + std::to_string(id) + " rect " + std::to_string(left) + "," +
                std::to_string(top) + "," + std::to_string(right) + "," + std::to_string(bottom) + "\n";
    };
    line("picture", -48, 14, 0, 27, 11);
    line("picture", -49, 76, 0, 89, 11);
    for (int32_t row = 0; row < kRows; ++row) {
        const int32_t top = kRowTop + row * kRowHeight, bottom = top + kRowHeight - 1;
        line("picture", -10 - row, 0, top + 2, 9, bottom - 1);
        line("ltext", -20 - row, 14, top, 69, bottom);
        line("ltext", -30 - row, 14, top, 69, bottom);
        line("ltext", -40 - row, 76, top, 131, bottom);
    }
    line("ltext", -28, 74, kRowTop, 199, kRowTop + kRowHeight - 1);
    return text;
}

constexpr uint32_t kBlinkArea = 128;
constexpr uint32_t kUnitTypes = 228;
constexpr uint32_t kWireframeSide = 64;
constexpr uint32_t kSmallWireframeSide = 20;
constexpr uint32_t kBlinkFrames = 20;
constexpr uint32_t kBlinkRows = 19;

// One blink frame: a ring around the area's centre that shrinks towards the
// point, bright first and fading; colours 1..7 are the shades of the row
// the minimap puts in entries 0..7.
GrpFrameSource BlinkFrame(uint32_t frame) {
    const int32_t radius = std::max<int32_t>(2, 24 - int32_t(frame) * 22 / int32_t(kBlinkFrames - 1));
    const uint8_t shade = uint8_t(std::max<int32_t>(1, 7 - int32_t(frame) / 4));
    const int32_t side = radius * 2 + 3;
    GrpFrameSource f;
    f.x = uint8_t(int32_t(kBlinkArea / 2) - radius - 1);
    f.y = f.x;
    f.width = uint32_t(side);
    f.height = uint32_t(side);
    f.pixels.assign(size_t(side) * side, 0);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const double d = std::hypot(x - radius - 1, y - radius - 1);
            if (std::fabs(d - radius) <= 0.75)
                f.pixels[size_t(y) * side + x] = shade;
        }
    return f;
}

// Row n holds the 8 shades of blink colour n: the players' colour rows,
// then greys, then white for the local player's pings (17) and gold for an
// ally's (18).
std::vector<uint8_t> BlinkColourRows() {
    const auto players = art::PlayerColourRows();
    std::vector<uint8_t> rows(size_t(kBlinkRows) * 8);
    for (uint32_t n = 0; n < kBlinkRows; ++n)
        for (uint32_t s = 0; s < 8; ++s) {
            uint8_t c = art::GreyIndex(8 + s);
            if (n < art::kPlayerCount)
                c = players[n * art::kPlayerRowLength + s];
            else if (n == 17)
                c = s >= 6 ? art::kWhite : art::GreyIndex(9 + s);
            else if (n == 18)
                c = uint8_t(art::kUiGoldFirst + 8 + s);
            rows[size_t(n) * 8 + s] = c;
        }
    return rows;
}

// The wireframe strip: 0 damaged (red), 1 unhurt (green), 2 neutral grey,
// 3..9 the shield's steps from full (bright blue) down, 10 a lost part
// (dark red), 11..23 the health shades between them.
std::vector<uint8_t> WireframeStrip() {
    std::vector<uint8_t> strip(24, art::GreyIndex(8));
    strip[0] = art::PlayerMiddle(0);
    strip[1] = art::PlayerMiddle(2);
    strip[2] = art::GreyIndex(7);
    for (uint32_t i = 3; i <= 9; ++i)
        strip[i] = art::WaterIndex(12 - (i - 3) * 2);
    strip[10] = uint8_t(art::kPlayerRowsFirst + 1);
    for (uint32_t i = 11; i < 24; ++i)
        strip[i] = uint8_t(art::kPlayerRowsFirst +
                           ((i % 3 == 0)   ? 2 * 8
                            : (i % 3 == 1) ? 4 * 8
                                           : 0) +
                           (i % 8));
    return strip;
}

// A unit type's wireframe: an outline in four parts (palette indices 208 to
// 211, one quarter each), a shield ring (192, 193) round it and a core in the
// four health shades (216 to 219), shaped by the type so that types differ.
// The group and cargo pictures' wireframes are the same at `side` pixels.
GrpFrameSource Wireframe(uint32_t type, uint32_t side) {
    GrpFrameSource f;
    f.width = f.height = side;
    f.pixels.assign(size_t(side) * side, 0);
    const double c = (side - 1) / 2.0;
    const double scale = double(side) / kWireframeSide;
    const double body = (18 + type % 5 * 2) * scale; // outline radius
    const double ring = 5 * scale, rim = std::max(1.5 * scale, 1.0), line = std::max(2 * scale, 1.0);
    const double corners = 1.0 + type % 3; // 1 round, 2 and 3 squarer
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const double dx = x - c, dy = y - c;
            const double p = 2 * corners;
            const double d = std::pow(std::pow(std::fabs(dx), p) + std::pow(std::fabs(dy), p), 1 / p);
            uint8_t colour = 0;
            if (d >= body + ring && d <= body + ring + rim)
                colour = uint8_t(192 + ((x + y) / 4) % 2);
            else if (d >= body - line && d <= body)
                colour = uint8_t(208 + (dx < 0 ? 0 : 1) + (dy < 0 ? 0 : 2));
            else if (d < body * 0.45)
                colour = uint8_t(216 + uint32_t(d / (body * 0.45) * 4) % 4);
            f.pixels[size_t(y) * side + x] = colour;
        }
    return f;
}

} // namespace

bool DatakitAddConsole(DatakitInstall& install, std::string& error) {
    std::vector<uint8_t> dialog;
    if (!BuildDialogResource(kMinimapDialog, dialog, error))
        return false;
    install.AddArchiveFile("rez\\minimap.bin", std::move(dialog));
    dialog.clear();
    if (!BuildDialogResource(LeaderboardDialogText(), dialog, error))
        return false;
    install.AddArchiveFile("rez\\statlb.bin", std::move(dialog));

    std::vector<GrpFrameSource> frames;
    for (uint32_t f = 0; f < kBlinkFrames; ++f)
        frames.push_back(BlinkFrame(f));
    std::vector<uint8_t> grp;
    if (!WriteGrp(uint16_t(kBlinkArea), uint16_t(kBlinkArea), frames, GrpFormat::RunLength, grp, error))
        return false;
    install.AddArchiveFile("game\\blink.grp", std::move(grp));

    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    const std::vector<uint8_t> rows = BlinkColourRows();
    std::vector<uint8_t> picture;
    kbmp::WritePcx(picture, palette.data(), rows.data(), 8, kBlinkRows);
    install.AddArchiveFile("game\\tblink.pcx", std::move(picture));

    const std::vector<uint8_t> strip = WireframeStrip();
    picture.clear();
    kbmp::WritePcx(picture, palette.data(), strip.data(), uint32_t(strip.size()), 1);
    install.AddArchiveFile("game\\twire.pcx", std::move(picture));

    if (!DatakitAddStatusPage(install, error) || !DatakitAddPortraits(install, error))
        return false;
    // The data page's big wireframes, then the group's and the cargo's.
    const struct {
        const char* name;
        uint32_t side;
    } files[] = {{"unit\\wirefram\\wirefram.grp", kWireframeSide},
                 {"unit\\wirefram\\grpwire.grp", kSmallWireframeSide},
                 {"unit\\wirefram\\tranwire.grp", kSmallWireframeSide}};
    for (const auto& file : files) {
        std::vector<GrpFrameSource> wireframes;
        for (uint32_t type = 0; type < kUnitTypes; ++type)
            wireframes.push_back(Wireframe(type, file.side));
        grp.clear();
        if (!WriteGrp(uint16_t(file.side), uint16_t(file.side), wireframes, GrpFormat::RunLength, grp, error))
            return false;
        install.AddArchiveFile(file.name, std::move(grp));
    }
    return true;
}

} // namespace tools
