// The lobby's map preview: the minimap panel in its preview mode over a map
// written by our scenario writer, loaded, shown and freed as the lobby does.
#include "console/MinimapPanel.h"

#include "console/Minimap.h"
#include "draw/TilesetColours.h"
#include "kavel/core/KMem.h"
#include "pathing/PathData.h"
#include "scenario/ScenarioSections.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gds/palette.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

constexpr uint16_t kMineralField = 176;
constexpr uint8_t kNeutral = 11;

uint32_t LiveBlocks() {
    const KMemCounters c = KMemGetCounters();
    return c.allocations - c.frees;
}

class MinimapPreviewTest : public HarnessFixture {
  protected:
    void TearDown() override {
        CloseMinimapPreview();
        DlgClosePending();
    }
    // A played map left behind as the lobby's map, its match ended.
    static void LeaveMap() {
        Start(OpenGround({{kMineralField, kNeutral, 800, 800}, {kWalker, 0, 1600, 800}}));
        match->End();
    }
    static uint8_t PixelAt(int32_t x, int32_t y) { return MinimapBitmap.bits[y * MinimapWidth + x]; }
    // The minimap pixel of the top-left corner of a dot of the type at a
    // map point (a 64-tile map).
    static void DotCorner(uint16_t type, int32_t mapX, int32_t mapY, int32_t& x, int32_t& y) {
        const int32_t w = uint8_t(UnitTypePlacementBox[2 * type]);
        const int32_t h = uint8_t(UnitTypePlacementBox[2 * type + 1]);
        x = std::max(mapX - w / 2, 0) / 32 * 2;
        y = std::max(mapY - h / 2, 0) / 32 * 2;
    }
    static uint8_t TerrainAt(int32_t x, int32_t y) { return MinimapTerrain[size_t(y) * MinimapWidth + x]; }
    static bool Visible(const _CTRL* c) { return c && (c->flags & kCtrlVisible); }
};

TEST_F(MinimapPreviewTest, ThePreviewShowsTheMapsTerrainAndNeutralUnitsInTheScreensPalette) {
    LeaveMap();
    // The screen's palette holds the map's colours in the reverse order.
    for (uint32_t i = 0; i < kPaletteSize; ++i)
        Palette[i] = TilesetPalette[kPaletteSize - 1 - i];
    UiColours[kUiResourceDot] = 77;

    LoadMinimapPreview();
    ASSERT_TRUE(MinimapDialog && MinimapPicture);
    EXPECT_TRUE(DlgIsOpen(MinimapDialog));
    EXPECT_FALSE(Visible(MinimapPicture)); // shown only while the lobby's settings are hovered
    ASSERT_TRUE(LoadMinimapPreviewMap());
    EXPECT_TRUE(MapDataLoaded);
    ASSERT_NE(MinimapBitmap.bits, nullptr);
    EXPECT_EQ(MinimapWidth, 128); // a 64-tile map at two pixels a tile

    // Every map colour is shown as the same colour of the screen's palette.
    for (uint32_t i = 0; i < kPaletteSize; ++i) {
        const PALETTEENTRY& want = TilesetPalette[i];
        const PALETTEENTRY& shown = Palette[MinimapPaletteMap[i]];
        EXPECT_TRUE(want.peRed == shown.peRed && want.peGreen == shown.peGreen && want.peBlue == shown.peBlue)
            << i;
    }
    // The mineral field is drawn, the player's walker is not.
    int32_t x = 0, y = 0;
    DotCorner(kMineralField, 800, 800, x, y);
    EXPECT_EQ(PixelAt(x, y), 77);
    DotCorner(kWalker, 1600, 800, x, y);
    EXPECT_EQ(PixelAt(x, y), TerrainAt(x, y));
    EXPECT_NE(TerrainAt(x, y), 77);

    ShowMinimapPreviewPicture(true);
    EXPECT_TRUE(Visible(MinimapPicture));
    ShowMinimapPreviewPicture(false);
    EXPECT_FALSE(Visible(MinimapPicture));
}

TEST_F(MinimapPreviewTest, ClosingFreesTheLoadedMapTheDialogAndItsPicture) {
    LeaveMap();
    // A first preview, so that what the program keeps once loaded is there.
    LoadMinimapPreview();
    ASSERT_TRUE(LoadMinimapPreviewMap());
    CloseMinimapPreview();
    FreeScenarioStrings();
    const uint32_t before = LiveBlocks();
    const int32_t dialogsBefore = OpenDialogCount;
    LoadMinimapPreview();
    ASSERT_TRUE(LoadMinimapPreviewMap());
    EXPECT_NE(PathingData, nullptr);
    const uint32_t loaded = LiveBlocks();
    EXPECT_TRUE(LoadMinimapPreviewMap()); // loaded once
    EXPECT_EQ(LiveBlocks(), loaded);

    CloseMinimapPreview();
    FreeScenarioStrings(); // the next map load replaces them
    EXPECT_EQ(MinimapDialog, nullptr);
    EXPECT_EQ(MinimapPicture, nullptr);
    EXPECT_EQ(OpenDialogCount, dialogsBefore);
    EXPECT_FALSE(MapDataLoaded);
    EXPECT_EQ(MinimapPreviewMode, 0);
    EXPECT_EQ(PathingData, nullptr);
    EXPECT_EQ(MinimapBitmap.bits, nullptr);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(MinimapPreviewTest, APreviewClosedBeforeItsMapLoadedClosesOnlyItsDialog) {
    LeaveMap();
    const int32_t dialogsBefore = OpenDialogCount;
    LoadMinimapPreview();
    EXPECT_EQ(OpenDialogCount, dialogsBefore + 1);
    CloseMinimapPreview();
    EXPECT_EQ(OpenDialogCount, dialogsBefore);
    EXPECT_EQ(MinimapDialog, nullptr);
    EXPECT_EQ(MinimapPreviewMode, 0);
}

// The preview loads the map with the game's random generator on; a match
// started after it plays exactly as one started without it, so machines that
// previewed and machines that did not stay in step.
TEST_F(MinimapPreviewTest, AMatchAfterAPreviewPlaysAsOneWithout) {
    const harness::Scenario s =
        OpenGround({{kMineralField, kNeutral, 800, 800}, {kWalker, 0, 400, 400}, {kWalker, 1, 1600, 1600}});
    const auto play = [&s] {
        Start(s);
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < 48; ++i) {
            match->RunFrame();
            lines.push_back(harness::HashLine(match->Frame(), harness::HashMatchState()));
        }
        match->End();
        return lines;
    };
    const std::vector<std::string> without = play();
    LoadMinimapPreview();
    ASSERT_TRUE(LoadMinimapPreviewMap());
    CloseMinimapPreview();
    EXPECT_EQ(play(), without);
}

} // namespace
