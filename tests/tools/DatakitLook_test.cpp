// The install's art held to measures: labels readable on their skins in
// every state and texts on the menu's background, terrain types apart, unit
// figures inside their frames with shadows and player markings, a frame for
// every facing and pose the tables and scripts name.
#include "kavel/graphics/KBmp.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitFigures.h"
#include "tools/DatakitGraphics.h"
#include "tools/DatakitSheet.h"
#include "tools/DatakitTileset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace tools::art;

constexpr double kMinimumContrast = 4.5;

double MinimumContrast(const std::vector<PALETTEENTRY>& palette, uint8_t text, const uint8_t* pixels,
                       uint32_t stride, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    double lowest = 21;
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            lowest = std::min(lowest, ContrastRatio(RgbOf(palette[text]),
                                                    RgbOf(palette[pixels[size_t(y) * stride + size_t(x)]])));
    return lowest;
}

TEST(DatakitLook, ButtonLabelsContrastWithTheSkinInEveryState) {
    const std::vector<PALETTEENTRY> palette = tools::DatakitGamePalette();
    const std::vector<uint8_t> colours = tools::DatakitTextColours();
    const std::vector<tools::GrpFrameSource> frames = tools::DatakitSkinFrames(0);
    // The frame a frame button shows and the colour set its label takes.
    struct State {
        const char* name;
        uint32_t frame, set;
    };
    constexpr State kStates[] = {
        {"normal", 1, 1}, {"under the mouse", 1, 2}, {"pressed", 2, 1}, {"disabled", 0, 3}};
    for (const State& s : kStates) {
        const tools::GrpFrameSource& f = frames[s.frame];
        // The face inside the bevel, where the label lies; strong and soft glyph pixels.
        for (const uint32_t entry : {1u, 2u}) {
            const double c = MinimumContrast(palette, colours[s.set * 8 + entry], f.pixels.data(), f.width, 4,
                                             4, int32_t(f.width) - 5, int32_t(f.height) - 5);
            EXPECT_GE(c, kMinimumContrast) << s.name << " glyph entry " << entry;
        }
    }
}

TEST(DatakitLook, MenuTextsContrastWithTheBackgroundUnderThem) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::BuildDatakit(install, error)) << error;
    const std::vector<uint8_t>* pcx = install.Find("glue\\PalMm\\BackGnd.pcx");
    ASSERT_NE(pcx, nullptr);
    std::vector<uint8_t> pixels(640 * 480);
    PALETTEENTRY palette[256] = {};
    uint32_t w = 0, h = 0, bits = 0;
    ASSERT_EQ(KBmpDecodeImage(KBMP_FORMAT_PCX, pcx->data(), uint32_t(pcx->size()), palette, pixels.data(),
                              uint32_t(pixels.size()), &w, &h, &bits),
              1u);
    const std::vector<PALETTEENTRY> pal(palette, palette + 256);
    const std::vector<uint8_t> colours = tools::DatakitTextColours();
    // The main menu's texts (rez\gluMain.bin): where each lies and the
    // colour sets it is drawn in (static texts set 0; the items shown as
    // buttons take set 1, set 2 under the mouse).
    struct Text {
        const char* what;
        int32_t left, top, right, bottom;
        std::vector<uint32_t> sets;
    };
    const Text kTexts[] = {
        {"title", 220, 20, 419, 59, {0}}, // the centred name's extent          {"first line", 40, 290, 599,
                                          // 309, {0}},
        {"second line", 40, 310, 599, 329, {0}},
        {"version", 400, 456, 631, 473, {0}},
        {"campaigns", 60, 120, 279, 149, {1, 2}},
        {"meet", 360, 120, 579, 149, {1, 2}},
        {"draw", 60, 210, 279, 239, {1, 2}},
        {"leave", 360, 210, 579, 239, {1, 2}},
        {"the realm", 456, 400, 583, 429, {1, 2}},
    };
    for (const Text& t : kTexts)
        for (const uint32_t set : t.sets)
            EXPECT_GE(MinimumContrast(pal, colours[set * 8 + 1], pixels.data(), 640, t.left, t.top, t.right,
                                      t.bottom),
                      kMinimumContrast)
                << t.what << " in set " << set;
}

const std::vector<uint8_t>& FileOf(const std::vector<tools::DatakitFile>& files, const char* end) {
    for (const tools::DatakitFile& f : files)
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, end) == 0)
            return f.bytes;
    static const std::vector<uint8_t> kNone;
    return kNone;
}

// The mean colour a tile group shows on a map: every pixel of its
// megatiles (of the group's first 16 tiles) in the tileset's palette.
Rgb MeanOfGroup(const std::vector<tools::DatakitFile>& files, const std::vector<PALETTEENTRY>& palette,
                uint16_t group) {
    const std::vector<uint8_t>& cv5 = FileOf(files, ".cv5");
    const std::vector<uint8_t>& vx4 = FileOf(files, ".vx4");
    const std::vector<uint8_t>& vr4 = FileOf(files, ".vr4");
    double r = 0, g = 0, b = 0, n = 0;
    for (uint32_t place = 0; place < 16; ++place) {
        const size_t word = size_t(group) * 52 + 20 + place * 2;
        const uint32_t mega = uint32_t(cv5[word] | cv5[word + 1] << 8);
        for (uint32_t mini = 0; mini < 16; ++mini) {
            const size_t at = size_t(mega) * 32 + mini * 2;
            const uint32_t image = uint32_t(vx4[at] | vx4[at + 1] << 8) >> 1;
            for (uint32_t p = 0; p < 64; ++p) {
                const PALETTEENTRY& e = palette[vr4[size_t(image) * 64 + p]];
                r += e.peRed;
                g += e.peGreen;
                b += e.peBlue;
                ++n;
            }
        }
    }
    return {uint8_t(r / n), uint8_t(g / n), uint8_t(b / n)};
}

TEST(DatakitLook, TerrainTypesDifferInLightnessOrColour) {
    // Two types read apart on a map when their mean lightness (CIELAB L)
    // differs by at least 6, or their mean colours (hue and saturation, the
    // CIELAB a-b plane) by at least 12. The table of differences is printed.
    constexpr double kMinimumLightness = 6.0, kMinimumColour = 12.0;
    const char* const kGroupNames[] = {"", "creep", "low", "high", "water", "cliff", "rough"};
    for (uint32_t t = 0; t < 8; ++t) {
        const std::vector<tools::DatakitFile> files = tools::DatakitTilesetFiles(t);
        const std::vector<PALETTEENTRY> palette = tools::DatakitTilesetPalette(t);
        std::printf("%-9s", tools::kKitTilesetNames[t]);
        for (uint16_t a = 1; a < tools::kKitGroupCount; ++a)
            for (uint16_t b = uint16_t(a + 1); b < tools::kKitGroupCount; ++b) {
                const Lab la = LabOf(MeanOfGroup(files, palette, a)),
                          lb = LabOf(MeanOfGroup(files, palette, b));
                const double dl = std::fabs(la.l - lb.l);
                const double dc = std::hypot(la.a - lb.a, la.b - lb.b);
                std::printf(" %s/%s L%.0f c%.0f", kGroupNames[a], kGroupNames[b], dl, dc);
                EXPECT_TRUE(dl >= kMinimumLightness || dc >= kMinimumColour)
                    << tools::kKitTilesetNames[t] << ": " << kGroupNames[a] << " and " << kGroupNames[b]
                    << " differ by L " << dl << ", colour " << dc;
            }
        std::printf("\n");
    }
}

TEST(DatakitLook, EveryFigureFrameStaysInsideItsBoxWithShadowAndMarkings) {
    for (const tools::DatakitFigure& f : tools::DatakitFigures()) {
        const uint32_t facings = FigureTurns(f.figure) ? 17 : 1;
        for (uint32_t pose = 0; pose < FigurePoses(f.figure); ++pose)
            for (uint32_t facing = 0; facing < facings; ++facing) {
                const Canvas c = PaintFigure(f.figure, f.race, facing, pose);
                ASSERT_EQ(c.width, FigureSize(f.figure));
                uint32_t edge = 0, shadow = 0, marks = 0, outline = 0;
                for (int32_t y = 0; y < int32_t(c.height); ++y)
                    for (int32_t x = 0; x < int32_t(c.width); ++x) {
                        const uint8_t v = c.At(x, y);
                        const bool border =
                            x == 0 || y == 0 || x + 1 == int32_t(c.width) || y + 1 == int32_t(c.height);
                        edge += border && v != 0;
                        shadow += v == kShadowColour;
                        outline += v == kOutlineColour;
                        marks += v >= kPlayerSlotFirst && v < kPlayerSlotFirst + 8;
                    }
                const std::string where = std::string(f.file) + " pose " + std::to_string(pose) + " facing " +
                                          std::to_string(facing);
                EXPECT_EQ(edge, 0u) << where << ": the figure reaches its frame's edge";
                EXPECT_GT(shadow, 8u) << where;
                EXPECT_GT(outline, 8u) << where;
                // Dying figures burn: their markings may be gone.
                const bool fallen = FigureTurns(f.figure) ? pose >= uint32_t(Pose::Dying1) : pose >= 2;
                const bool field = f.figure == Figure::Crystals || f.figure == Figure::GasVent;
                if (!field && !fallen) {
                    EXPECT_GT(marks, 2u) << where << ": no markings in the player's colours";
                }
            }
    }
}

TEST(DatakitLook, EveryFacingAndPoseTheScriptsNameHasAFrame) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::BuildDatakit(install, error)) << error;
    for (const tools::DatakitFigure& f : tools::DatakitFigures()) {
        const std::vector<uint8_t>* grp = install.Find(std::string("unit\\") + f.file);
        ASSERT_NE(grp, nullptr) << f.file;
        const uint32_t frames = uint32_t((*grp)[0] | (*grp)[1] << 8) & 0x7FFF;
        // Movers play frame sets 0, 17, 34, 51, 68, 85 and 102 (still, two
        // steps, attack, three dying), each with 17 facings; buildings play
        // frames 0 and 2..4.
        const uint32_t needed = FigureTurns(f.figure) ? 102 + 17 : FigurePoses(f.figure) > 1 ? 5 : 1;
        EXPECT_GE(frames, needed) << f.file;
        // A third-race building also has its unlit frame, the one after its poses.
        const uint32_t unlit = tools::HasUnpoweredFrame(f) ? 1 : 0;
        EXPECT_EQ(frames, FigurePoses(f.figure) * (FigureTurns(f.figure) ? 17u : 1u) + unlit) << f.file;
    }
}

TEST(DatakitLook, TheContactSheetShowsTheWholeInstall) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::BuildDatakit(install, error)) << error;
    tools::SheetImage sheet;
    ASSERT_TRUE(tools::RenderDatakitSheet(install, sheet, error)) << error;
    EXPECT_EQ(sheet.rgb.size(), size_t(sheet.width) * sheet.height * 3);
    EXPECT_GT(sheet.height, 2000u);
    // Far more than the dark ground: the pictures, frames and tiles.
    size_t drawn = 0;
    for (size_t i = 0; i < sheet.rgb.size(); i += 3)
        drawn += sheet.rgb[i] != 24 || sheet.rgb[i + 1] != 24 || sheet.rgb[i + 2] != 24;
    EXPECT_GT(drawn, sheet.rgb.size() / 3 / 3);
}

// The score screen draws each value over its player's bar in the static
// texts' colours: every slot's bar keeps them readable and stays a shade of
// the slot's own colour.
TEST(DatakitLook, ScoreBarNumbersContrastWithEveryBarColour) {
    const std::vector<PALETTEENTRY> palette = tools::DatakitGamePalette();
    const std::vector<uint8_t> colours = tools::DatakitTextColours();
    for (uint32_t slot = 0; slot < 8; ++slot) {
        const uint8_t bar = tools::DatakitScoreBarColour(slot);
        EXPECT_GE(bar, kPlayerRowsFirst + slot * kPlayerRowLength) << slot;
        EXPECT_LT(bar, kPlayerRowsFirst + (slot + 1) * kPlayerRowLength) << slot;
        for (const uint32_t entry : {1u, 2u})
            EXPECT_GE(MinimumContrast(palette, colours[entry], &bar, 1, 0, 0, 0, 0), kMinimumContrast)
                << "slot " << slot << " glyph entry " << entry;
    }
}

// Scroll-bar arrows: frames 16..21 point up then down, 22..27 left then
// right, each direction disabled, normal and pressed. The arrow's mark lies
// towards the side it points: its widest column (or row) is away from it.
TEST(DatakitLook, ScrollArrowsPointOutwardInEveryState) {
    const std::vector<tools::GrpFrameSource> frames = tools::DatakitSkinFrames(0);
    const uint8_t mark = uint8_t(kUiGoldFirst + 13);
    for (uint32_t n = 16; n <= 27; ++n) {
        const tools::GrpFrameSource& f = frames[n];
        const bool vertical = n < 22, towardsStart = (n - 16) % 6 < 3;
        // The marks across the arrow at each position along it.
        std::vector<int32_t> across(vertical ? f.height : f.width, 0);
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x) {
                const uint8_t p = f.pixels[y * f.width + x];
                const bool marked = (n - 16) % 3 == 0 ? p == UiLookOf(UiState::Disabled).label : p == mark;
                across[vertical ? y : x] += marked ? 1 : 0;
            }
        const auto widest = std::max_element(across.begin(), across.end()) - across.begin();
        int32_t first = -1, last = -1;
        for (size_t i = 0; i < across.size(); ++i)
            if (across[i] > 0) {
                first = first < 0 ? int32_t(i) : first;
                last = int32_t(i);
            }
        const int32_t tip = towardsStart ? first : last;
        ASSERT_GT(across[size_t(widest)], 1) << "frame " << n << " has no arrow";
        ASSERT_GE(tip, 0) << "frame " << n;
        if (towardsStart)
            EXPECT_LT(tip, widest) << "frame " << n << " points the wrong way";
        else
            EXPECT_GT(tip, widest) << "frame " << n << " points the wrong way";
    }
}

// The slider's track, ticks and thumb, disabled and normal: the thumb has
// the measured thumb size, and the normal thumb stands out of the normal
// track's middle tile it lies on.
TEST(DatakitLook, SliderThumbStandsOutOfItsTrack) {
    const std::vector<tools::GrpFrameSource> frames = tools::DatakitSkinFrames(0);
    for (uint32_t n = 91; n <= 96; ++n)
        EXPECT_EQ(frames[n].width, frames[92].width) << "track frame " << n;
    EXPECT_EQ(frames[98].width, frames[97].width);
    EXPECT_EQ(frames[100].width, frames[99].width);
    EXPECT_EQ(frames[100].height, frames[99].height);
    const tools::GrpFrameSource &thumb = frames[100], &track = frames[95];
    uint32_t differing = 0;
    for (uint32_t y = 0; y < track.height; ++y)
        for (uint32_t x = 0; x < track.width; ++x)
            differing += thumb.pixels[y * thumb.width + x] != track.pixels[y * track.width + x] ? 1 : 0;
    EXPECT_GT(differing, track.width * track.height / 2);
    // A normal tick is drawn; the thumb is taller than the track under it.
    EXPECT_NE(frames[98].pixels[frames[98].width * 2], 0);
    EXPECT_GT(thumb.height, track.height);
}

} // namespace
