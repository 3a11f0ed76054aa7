/*
 * Follows colours from the palette arrays to the display. Fades blend FadeFromPalette towards
 * PaletteTarget into Palette, PaletteApply sends Palette out with gamma added, and ColourCycleTick
 * moves entries of Palette and shows the change. The tests check both Palette and the palette the
 * display received, because gamma makes the two differ. The arrays, the cycle records, Gamma and
 * PaletteFadedOut are globals shared by all these calls, so the fixture clears the arrays and
 * cycles before each test.
 */
#include "host/HostThread.h"
#include "shell/gds/palette.h"
#include "tests/shell/gds/GdsTestSupport.h"
#include "tools/ArtKit.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

class PaletteTest : public gdstest::HeadlessScreenTest {
  protected:
    void SetUp() override {
        HeadlessScreenTest::SetUp();
        std::memset(Palette, 0, sizeof(Palette));
        std::memset(PaletteTarget, 0, sizeof(PaletteTarget));
        std::memset(FadeFromPalette, 0, sizeof(FadeFromPalette));
        ClearColourCycles();
    }
    void TearDown() override {
        ClearColourCycles();
        HeadlessScreenTest::TearDown();
    }
    // Reads what the display was given and not Palette, so it also fails when a change was never
    // sent out.
    void ExpectShown(uint32_t index, uint8_t r, uint8_t g, uint8_t b) {
        const std::vector<host::PaletteColor> shown = PresentedPalette();
        EXPECT_EQ(shown[index].red, r) << index;
        EXPECT_EQ(shown[index].green, g) << index;
        EXPECT_EQ(shown[index].blue, b) << index;
    }
};

TEST_F(PaletteTest, BlendStepTruncatesTowardsZero) {
    FadeFromPalette[5] = {0, 255, 10, 0};
    PaletteTarget[5] = {255, 0, 10, 0};
    // Step 1 of 3 covers a third of the distance: 0 + 255 / 3 = 85 going up and 255 - 255 / 3 =
    // 170 going down. Equal ends stay at 10.
    PaletteBlendStep(1, 3);
    EXPECT_EQ(Palette[5].peRed, 85);
    EXPECT_EQ(Palette[5].peGreen, 170);
    EXPECT_EQ(Palette[5].peBlue, 10);
    ExpectShown(5, 85, 170, 10);
}

int gSteps = 0;
uint32_t gNow = 0;

TEST_F(PaletteTest, FadeTakesAtMostTenStepsAndEndsAtTheTarget) {
    gNow = 1000;
    // Each reading of the clock moves it on by 3, so the fade runs through its duration without
    // real waiting and the step count does not depend on the machine's speed.
    host::SetTickSource([] { return gNow += 3; });
    PaletteTarget[7] = {200, 100, 50, 0};
    const uint32_t presents = host::VideoPresentCount();
    PaletteFade(25);
    // The first blend (step 0) and then ten steps.
    EXPECT_EQ(host::VideoPresentCount() - presents, 11u);
    EXPECT_EQ(Palette[7].peRed, 200);
    ExpectShown(7, 200, 100, 50);
    PaletteTarget[7] = {1, 2, 3, 0};
    const uint32_t before = host::VideoPresentCount();
    // A duration of 0 goes to the target with a single present.
    PaletteFade(0);
    EXPECT_EQ(host::VideoPresentCount() - before, 1u);
    ExpectShown(7, 1, 2, 3);
    // Takes the fake clock away again, as it is set for the whole process and would outlast this
    // test.
    host::SetTickSource(nullptr);
}

TEST_F(PaletteTest, FadeOutAndInHappenOnceEach) {
    int refreshes = 0;
    // The hook's lambda has no captures, so it reaches the local count through a static pointer,
    // which is set anew on each run.
    static int* counter = nullptr;
    counter = &refreshes;
    SetRefreshScreenHook([] { ++*counter; });
    Palette[3] = {90, 90, 90, 0};
    PaletteFadedOut = 0;
    PaletteFadeOut(0);
    EXPECT_EQ(PaletteFadedOut, 1);
    EXPECT_EQ(Palette[3].peRed, 0);
    // The screen is already faded out, so this call does nothing and the refresh count stays at 1.
    // The second fade in below is ignored in the same way.
    PaletteFadeOut(0);
    EXPECT_EQ(refreshes, 1);
    PaletteTarget[3] = {40, 50, 60, 0};
    PaletteFadeIn(0);
    EXPECT_EQ(PaletteFadedOut, 0);
    EXPECT_EQ(Palette[3].peGreen, 50);
    PaletteFadeIn(0);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(PaletteTest, GammaIsAppliedOnTheWayToTheDisplayOnly) {
    Palette[9] = {128, 128, 128, 0};
    Gamma = 100;
    PaletteApply();
    ExpectShown(9, 128, 128, 128);
    // 128 is taken as 0.5 of 256. A result of 168 fits an exponent of 0.6, as 0.5 ^ 0.6 x 256 =
    // 168.9 before truncation, just as Gamma 60 goes with 1.4. Higher values brighten.
    Gamma = 140;
    PaletteApply();
    ExpectShown(9, 168, 168, 168);
    // Palette keeps the plain colour, so applying it repeatedly does not compound the correction.
    EXPECT_EQ(Palette[9].peRed, 128);
    Gamma = 60;
    PaletteApply();
    ExpectShown(9, 97, 97, 97); // truncate (0.5 ^ 1.4 x 256)
}

TEST_F(PaletteTest, GreyLevelsAndTheSwitchToGrey) {
    EXPECT_EQ(GreyOf({255, 0, 0, 0}), 76);
    EXPECT_EQ(GreyOf({0, 255, 0, 0}), 150);
    EXPECT_EQ(GreyOf({0, 0, 255, 0}), 27);
    Palette[4] = {255, 0, 0, 0x42};
    FadeFromPalette[4] = {1, 1, 1, 0};
    PaletteFadeToGrey();
    EXPECT_EQ(Palette[4].peRed, 76);
    EXPECT_EQ(Palette[4].peBlue, 76);
    EXPECT_EQ(FadeFromPalette[4].peRed, 1);
}

TEST_F(PaletteTest, InterfaceColoursAskTheNearestColourOfEachFixedColour) {
    // The callback returns the low byte of the colour plus the int behind its argument. gSteps is
    // 0, so the results are the plain red parts, and a wrong argument pointer would upset them.
    MatchUiColours([](const void* argument, uint32_t,
                      uint32_t rgb) { return uint8_t((rgb & 0xFF) + *static_cast<const int*>(argument)); },
                   &gSteps);
    EXPECT_EQ(UiColours[0], 255);
    EXPECT_EQ(UiColours[1], 224);
    EXPECT_EQ(UiColours[15], 0);
    EXPECT_EQ(UiColours[20], 207);         // red
    EXPECT_EQ(UiColourRgb(25), 0xFFFF00u); // cyan
}

TEST_F(PaletteTest, RotateCycleStepsEveryThirdTick) {
    for (uint8_t i = 1; i <= 6; ++i)
        Palette[i] = {i, 0, 0, 0};
    // The record is enabled, steps on every third tick and covers entries 1 to 6. Without a list
    // it rotates the colours already in Palette.
    ColourCycles[0] = {1, 3, 3, 1, 0, 6, nullptr, 0};
    ColourCycleTick();
    ColourCycleTick();
    EXPECT_EQ(Palette[1].peRed, 1);
    ColourCycleTick();
    // Entry 6 moves to 1 and 1..5 move to 2..6.
    const uint8_t expected[7] = {0, 6, 1, 2, 3, 4, 5};
    for (uint32_t i = 1; i <= 6; ++i)
        EXPECT_EQ(Palette[i].peRed, expected[i]) << i;
    ExpectShown(1, 6, 0, 0);
}

TEST_F(PaletteTest, ListCyclesAndAZeroPeriodHidesTheRecordsAfterIt) {
    static const PALETTEENTRY kList[3] = {{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}};
    ColourCycles[0] = {1, 1, 1, 200, 0, 201, kList, 3};
    ColourCycles[1] = {0, 0, 0, 0, 0, 0, nullptr, 0}; // ends the list
    ColourCycles[2] = {1, 1, 1, 50, 0, 52, nullptr, 0};
    Palette[50] = {1, 0, 0, 0};
    Palette[52] = {3, 0, 0, 0};
    // A list cycle writes list items into its range and moves its start on by one each tick: the
    // first tick gives items 1 and 2 (20, 30), the second items 2 and 0 (30, 10).
    ColourCycleTick();
    EXPECT_EQ(Palette[200].peRed, 20);
    EXPECT_EQ(Palette[201].peRed, 30);
    EXPECT_EQ(Palette[50].peRed, 1); // hidden behind the zero period
    ColourCycleTick();
    EXPECT_EQ(Palette[200].peRed, 30);
    EXPECT_EQ(Palette[201].peRed, 10);
    // A disabled record is skipped but does not end the list.
    ColourCycles[1] = {0, 1, 1, 100, 0, 101, nullptr, 0};
    ColourCycleTick();
    EXPECT_EQ(Palette[50].peRed, 3);
}

} // namespace

namespace {

// Every interface colour the toolkit matches has a close colour in the
// install's menu palette and in every tileset's palette (leaving out the
// cycling entries, which the matching never picks).
TEST(InstallPalettes, HoldCloseMatchesForTheInterfaceColours) {
    constexpr double kClose = 15.0; // CIELAB units
    // The menu palette comes first, so index 0 in a failure message means the menu and index n
    // means tileset n - 1.
    std::vector<std::vector<PALETTEENTRY>> palettes = {tools::art::MenuPalette()};
    for (uint32_t t = 0; t < tools::art::kTilesetCount; ++t)
        palettes.push_back(tools::art::TilesetPalette(t));
    for (size_t p = 0; p < palettes.size(); ++p)
        for (uint32_t i = 0; i < kUiColourCount; ++i) {
            const uint32_t rgb = UiColourRgb(i);
            // Red is in the lowest byte of the packed colour, then green, then blue.
            const tools::art::Rgb want{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};
            double best = 1e9;
            for (uint32_t e = 0; e < kPaletteSize; ++e) {
                // The cycling entries are left out for tilesets only. In the menu palette, index
                // 0, every entry may match.
                const bool cycling = p > 0 && ((e >= 1 && e <= 13) || (e >= 248 && e <= 254));
                if (!cycling)
                    best = std::min(best, tools::art::LabDistance(want, tools::art::RgbOf(palettes[p][e])));
            }
            EXPECT_LE(best, kClose) << "palette " << p << " interface colour " << i;
        }
}

} // namespace
