// The score screen's files: its dialog "rez\\gluScore.bin", the pictures of
// its six variants (a folder per race and outcome), its glue strings and the
// replay-name dialog's picture in every palette set.
#include "host/HostAssert.h"
#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitGraphics.h"
#include "tools/DatakitScenery.h"
#include "tools/DialogBuilder.h"
#include "tools/GrpWriter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tools {

namespace {

// Builds what the score screen shows and files it in the install: a dialog laid out from text,
// pictures drawn in palette indices and a GRP of icons and bar tiles. DatakitAddScoreScreen drives
// the work. It makes the shared pictures once and stores them in every variant's folder, painting
// only the main picture anew per variant. The row and total sizes feed both the dialog text and
// the pictures, so the two stay matched when a constant changes. The screen's strings go a
// separate way, through DatakitScoreGlueStrings, into a list that the caller passes in.
constexpr uint32_t kReplayDialogSide = 368;
// The position is the variant number: variant / 2 picks the race and variant % 2 the outcome,
// which is how MainPicture reads it. Reordering the folders would give them the wrong tint.
constexpr const char* kScoreFolders[] = {"glue\\scoreRd\\", "glue\\scoreRv\\", "glue\\scoreOd\\",
                                         "glue\\scoreOv\\", "glue\\scoreEd\\", "glue\\scoreEv\\"};
constexpr uint32_t kScreenWidth = 640, kScreenHeight = 480;
// The eighth row starts at 136 + 7 * 38 = 402 and ends at 435, just above the rule that
// MainPicture draws at 438. The pitch exceeds the height by 4, which is the gap between rows.
constexpr int32_t kRowTop = 136, kRowPitch = 38, kRowHeight = 34;
constexpr int32_t kRowLeft = 20, kRowRight = 619;
constexpr uint32_t kTabWidth = 140, kTabHeight = 56;
constexpr uint32_t kTotalWidth = 76;
constexpr uint32_t kIconSide = 24;
constexpr uint32_t kTileWidth = 8, kTileHeight = 20;
// Eight colour slots: frames 6k + 6 (bar) and 6k + 9 (track) for k = 0..7.
constexpr uint32_t kColourSlots = 8;

// The value columns: left edges, each kColumnWidth wide.
constexpr int32_t kColumnLeft[] = {230, 334, 438};
// The columns step by 104, leaving 4 pixels between them. The last one ends at 537, and the total
// runs from 542 to 617, inside the row's right edge at 619.
constexpr int32_t kColumnWidth = 100;
constexpr int32_t kTotalLeft = 542;

// Both corners are inclusive, so a control is r - l + 1 wide; this is why the callers subtract 1
// after adding a width.
std::string Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

// The controls by id: background 1, title 2, tabs 3..6, Continue 7, the
// heading 8, the game time 9, column titles 10..12, eight rows of six
// controls from 13 and the save-replay button 61.
std::string ScoreDialogText() {
    std::string t = "dialog pos 0,0 size 640,480 flags visible|nobackground\n";
    t += "picture id 1 rect 0,0,639,479 flags visible\n";
    t += "ctext id 2 rect 120,14,519,45 text \"\" flags visible|huge\n";
    t += "ltext id 8 rect 40,52,339,67 text \"Results\" flags visible\n";
    t += "rtext id 9 rect 340,52,599,67 text \"\" flags visible\n";
    const char* tabs[] = {"Overall", "Units", "Structures", "Resources"};
    for (int32_t i = 0; i < 4; ++i) {
        // The tabs start at 40, 180, 320 and 460, each 136 pixels wide with 4 pixels to the next.
        const int32_t left = 40 + i * 140;
        t += "option id " + std::to_string(3 + i) + " rect " + Rect(left, 72, left + 135, 99) + " text \"" +
             tabs[i] + "\" flags visible|interactive\n";
    }
    for (int32_t c = 0; c < 3; ++c)
        t += "ctext id " + std::to_string(10 + c) + " rect " +
             Rect(kColumnLeft[c], 112, kColumnLeft[c] + kColumnWidth - 1, 127) + " text \"\" flags visible\n";
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t top = kRowTop + r * kRowPitch, bottom = top + kRowHeight - 1;
        // Row r owns six ids in a run: the inset picture, the name, three values and the total.
        // The last row takes 55 to 60, so a ninth row would collide with the button at 61.
        const int32_t id = 13 + 6 * r;
        t += "picture id " + std::to_string(id) + " rect " + Rect(kRowLeft, top, kRowRight, bottom) + "\n";
        t += "ltext id " + std::to_string(id + 1) + " rect " + Rect(kRowLeft + 2, top, 226, bottom) +
             " text \"\"\n";
        // From top + 7 to top + 26 is 20 pixels, the height of the bar tiles in ScoreGrp.
        for (int32_t c = 0; c < 3; ++c)
            t += "ltext id " + std::to_string(id + 2 + c) + " rect " +
                 Rect(kColumnLeft[c], top + 7, kColumnLeft[c] + kColumnWidth - 1, top + 26) + " text \"\"\n";
        // This box is kTotalWidth by 24 pixels, the size at which scorebox.pcx is made.
        t += "ltext id " + std::to_string(id + 5) + " rect " +
             Rect(kTotalLeft, top + 5, kTotalLeft + int32_t(kTotalWidth) - 1, top + 28) + " text \"\"\n";
    }
    t += "button id 61 rect 40,444,219,471 text \"Save replay\" flags visible|interactive frame 0\n";
    t +=
        "button id 7 rect 440,444,599,471 text \"Continue\" flags visible|interactive|enter|escape frame 0\n";
    return t;
}

std::vector<uint8_t> Pcx(const art::Canvas& c) {
    std::vector<uint8_t> pcx;
    kbmp::WritePcx(pcx, DatakitGamePalette().data(), c.pixels.data(), c.width, c.height);
    return pcx;
}

uint8_t PlayerColour(uint32_t slot) {
    return uint8_t(art::kPlayerRowsFirst + slot * art::kPlayerRowLength + 5);
}

// The background: the menus' ground with a panel behind the table, tinted by
// the variant's race so that the six variants differ.
std::vector<uint8_t> MainPicture(uint32_t variant) {
    // The ground must be painted before the two rules below, since it covers the rows they lie in.
    art::Canvas c(kScreenWidth, kScreenHeight,
                  uint8_t(art::kRaceFirst + (variant / 2) * art::kRaceLength + 1));
    PaintTextGround(c, 12, 8, 627, 475);
    // Odd variants take the race ramp's shade 6 and even ones shade 3, so variant 3 gets shade 6
    // of race 1.
    const uint8_t edge = uint8_t(art::kRaceFirst + (variant / 2) * art::kRaceLength + (variant % 2 ? 6 : 3));
    c.Fill(12, 104, 616, 2, edge);
    c.Fill(12, 438, 616, 2, edge);
    return Pcx(c);
}

std::vector<uint8_t> Plain(uint32_t width, uint32_t height, uint8_t ground, uint8_t edge) {
    art::Canvas c(width, height, ground);
    c.Fill(0, 0, int32_t(width), 1, edge);
    c.Fill(0, int32_t(height) - 1, int32_t(width), 1, edge);
    c.Fill(0, 0, 1, int32_t(height), edge);
    c.Fill(int32_t(width) - 1, 0, 1, int32_t(height), edge);
    return Pcx(c);
}

// "tminimap.pcx": its first 12 pixels are the colour slots' palette indices.
std::vector<uint8_t> ColourPicture() {
    // The last four of the 16 pixels stay 0. Twelve colours are written although ScoreGrp makes
    // bars for eight slots.
    art::Canvas c(16, 1, 0);
    for (uint32_t k = 0; k < 12; ++k)
        c.pixels[k] = PlayerColour(k);
    return Pcx(c);
}

GrpFrameSource Frame(uint32_t width, uint32_t height, uint8_t colour, uint8_t edge) {
    GrpFrameSource f;
    f.width = width;
    f.height = height;
    f.pixels.assign(size_t(width) * height, colour);
    // The edge runs along the top and bottom only, so tiles laid side by side join into one bar
    // without seams.
    for (uint32_t x = 0; x < width; ++x) {
        f.pixels[x] = edge;
        f.pixels[size_t(height - 1) * width + x] = edge;
    }
    return f;
}

// "iScore.grp": frames 0..2 unused, 3..5 the race icons, then per colour
// slot k a bar tile (6k + 6) and a darker track tile (6k + 9).
bool ScoreGrp(std::vector<uint8_t>& out, std::string& error) {
    // The count is 54, while the highest frame set below is 6 * 7 + 9 = 51. Bars and tracks are 3
    // apart in steps of 6, so they never share a frame.
    const uint32_t count = 6 * kColourSlots + 6;
    // Every frame starts as a grey tile, so the numbers that nothing below fills still hold valid
    // pixels.
    std::vector<GrpFrameSource> frames(count,
                                       Frame(kTileWidth, kTileHeight, art::kGreyFirst + 2, art::kGreyFirst));
    for (uint32_t race = 0; race < 3; ++race) {
        GrpFrameSource icon =
            Frame(kIconSide, kIconSide, uint8_t(art::kRaceFirst + race * art::kRaceLength + 5),
                  uint8_t(art::kRaceFirst + race * art::kRaceLength + 7));
        for (uint32_t y = 8; y < 16; ++y)
            for (uint32_t x = 8; x < 16; ++x)
                icon.pixels[y * kIconSide + x] = art::kWhite;
        frames[race + 3] = icon;
    }
    for (uint32_t k = 0; k < kColourSlots; ++k) {
        frames[6 * k + 6] = Frame(kTileWidth, kTileHeight, DatakitScoreBarColour(k), PlayerColour(k));
        frames[6 * k + 9] = Frame(kTileWidth, kTileHeight, art::kGreyFirst + 3, art::kGreyFirst + 1);
    }
    return WriteGrp(uint16_t(kIconSide), uint16_t(kIconSide), frames, GrpFormat::Plain, out, error);
}

// Glue strings 4..20 and 177 (178, "Replay", the map list already has).
void AddScoreStrings(std::vector<std::string>& strings) {
    // The list only ever grows here; a longer one keeps its length and its other texts.
    strings.resize(std::max<size_t>(strings.size(), 180));
    const std::pair<uint32_t, const char*> kTexts[] = {
        {4, "Units"},      {5, "Structures"}, {6, "Resources"},      {7, "Produced"}, {8, "Killed"},
        {9, "Lost"},       {10, "Built"},     {11, "Razed"},         {12, "Lost"},    {13, "Gas gathered"},
        {14, "Minerals"},  {15, "Spent"},     {16, "Game time: %s"}, {17, "Defeat"},  {18, "Victory!"},
        {19, "Game over"}, {20, "Draw"},      {177, "Replay saved"},
    };
    // String numbers count from 1, so number 177 lies at index 176.
    for (const auto& [n, text] : kTexts)
        strings[n - 1] = text;
}

} // namespace

// Picks the brightest of the slot's shades on which both text colours reach the wanted contrast.
// If no shade reaches it, the one with the highest contrast is taken.
uint8_t DatakitScoreBarColour(uint32_t slot) {
    KAVEL_ASSERT(slot < kColourSlots);
    constexpr double kLabelContrast = 4.5;
    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    const std::vector<uint8_t> text = DatakitTextColours();
    // Set 0: the static texts' strong and soft glyph pixels.
    const auto contrast = [&](uint8_t ground) {
        // The weaker of the two ratios counts, because a ground must suit the strong and the soft
        // glyph pixels alike.
        return std::min(art::ContrastRatio(art::RgbOf(palette[text[1]]), art::RgbOf(palette[ground])),
                        art::ContrastRatio(art::RgbOf(palette[text[2]]), art::RgbOf(palette[ground])));
    };
    const auto luminance = [&](uint8_t index) { return art::ContrastRatio(art::RgbOf(palette[index]), {}); };
    // Index 0 in best means that no shade has passed yet, which relies on no player shade having
    // index 0.
    uint8_t best = 0, fallback = PlayerColour(slot);
    for (uint32_t shade = 0; shade < art::kPlayerRowLength; ++shade) {
        const uint8_t index = uint8_t(art::kPlayerRowsFirst + slot * art::kPlayerRowLength + shade);
        if (contrast(index) > contrast(fallback))
            fallback = index;
        if (contrast(index) >= kLabelContrast && (best == 0 || luminance(index) > luminance(best)))
            best = index;
    }
    return best != 0 ? best : fallback;
}

const char* DatakitScoreFolder(uint32_t variant) {
    // A variant past the table gives an empty string, not a null pointer.
    return variant < std::size(kScoreFolders) ? kScoreFolders[variant] : "";
}

std::vector<std::string> DatakitScoreGlueStrings(std::vector<std::string> strings) {
    AddScoreStrings(strings);
    return strings;
}

bool DatakitAddScoreScreen(DatakitInstall& install, std::string& error) {
    // These pictures are filed before the steps that can fail, so install has already gained files
    // when the function returns false.
    const std::vector<uint8_t> replayPanel = DatakitPanelPicture(kReplayDialogSide, kReplayDialogSide);
    for (const std::string& folder : DatakitPaletteSetFolders())
        install.AddArchiveFile(folder + "pReplay.pcx", replayPanel);
    std::vector<uint8_t> dialog;
    if (!BuildDialogResource(ScoreDialogText(), dialog, error)) {
        error = "rez\\gluScore.bin: " + error;
        return false;
    }
    install.AddArchiveFile("rez\\gluScore.bin", std::move(dialog));
    std::vector<uint8_t> grp;
    if (!ScoreGrp(grp, error))
        return false;
    const std::vector<uint8_t> colours = ColourPicture();
    const std::vector<uint8_t> tab = Plain(kTabWidth, kTabHeight, art::kGreyFirst + 2, art::kGreyFirst + 6);
    // The inset is 600 x 34 pixels, exactly the rectangle of a row's picture control.
    const std::vector<uint8_t> inset =
        Plain(uint32_t(kRowRight - kRowLeft + 1), kRowHeight, art::kUiTextGround, art::kGreyFirst + 5);
    const std::vector<uint8_t> box = Plain(kTotalWidth, 24, art::kGreyFirst + 1, art::kUiGoldFirst + 10);
    for (uint32_t v = 0; v < std::size(kScoreFolders); ++v) {
        const std::string folder = kScoreFolders[v];
        install.AddArchiveFile(folder + "iScore.grp", grp);
        install.AddArchiveFile(folder + "tminimap.pcx", colours);
        install.AddArchiveFile(folder + "pMain.pcx", MainPicture(v));
        install.AddArchiveFile(folder + "untab.pcx", tab);
        install.AddArchiveFile(folder + "pInset.pcx", inset);
        install.AddArchiveFile(folder + "scorebox.pcx", box);
    }
    return true;
}

} // namespace tools
