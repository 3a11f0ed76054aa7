// The placement box in a headless match: cells painted by the placement
// check (compared with a footprint test of our own), the click's command,
// the cursor off the map view.
#include "ingame/PlacementBox.h"

#include "ingame/InputMode.h"
#include "ingame/Selection.h"
#include "match/TurnBuffer.h"
#include "objects/UnitAccessors.h"
#include "shell/cur.h"
#include "shell/gds/palette.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tests/match/HarnessFixture.h"

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

constexpr uint16_t kDepot = 106;
constexpr uint8_t kBuild = 30;

class PlacementBoxTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        // A builder of player 0 and a walker of player 1 standing at tile
        // (12, 9), on ground every player sees.
        Start(OpenGround({{kWalker, 0, 300, 220}, {kWalker, 1, 12 * 32 + 16, 9 * 32 + 16}}));
        for (uint32_t& flags : TileFlags)
            flags &= ~uint32_t(kTileUnexploredMask | kTileHiddenMask);
        InstallSelection();
        InitPlacementBox();
        // The console lies below the map view, as the match screen's panel.
        ConsoleMaskTop = kMapViewHeight;
        ConsoleMaskBottom = kMapViewHeight;
        ViewX = ViewY = 0;
        ViewTileX = ViewTileY = 0;
        CUnit* builder = Unit(0);
        SetSelection(&builder, 1);
        TurnBufferLength = 0;
    }
    void TearDown() override {
        if (Placement.active)
            CancelPlacement();
        SetSelection(nullptr, 0);
    }
};

// Whether a footprint tile meets a unit's box (the walker's), by our own test.
bool TileMeetsUnit(int32_t tileX, int32_t tileY, const CUnit* unit) {
    const UnitBox b = GetUnitBox(unit);
    return b.left < (tileX + 1) * 32 && b.right >= tileX * 32 && b.top < (tileY + 1) * 32 &&
           b.bottom >= tileY * 32;
}

TEST_F(PlacementBoxTest, CellsShowTheCheckAndAClickSendsThePlacement) {
    const int32_t cols = UnitTypePlacementBox[2 * kDepot] / 32,
                  rows = UnitTypePlacementBox[2 * kDepot + 1] / 32;
    ASSERT_GT(cols, 1);
    // Over the walker: the tiles it stands on are red, the others green.
    MouseX = 11 * 32 + 5;
    MouseY = 8 * 32 + 5;
    BeginPlacement(kDepot, kBuild);
    ASSERT_TRUE(Placement.active);
    EXPECT_EQ(Placement.tileX, 11);
    EXPECT_EQ(Placement.tileY, 8);
    uint32_t width = 0, height = 0;
    const uint8_t* pixels = PlacementBoxPixels(1, width, height);
    const int32_t dx = (int32_t(width) - cols * 32) / 2, dy = (int32_t(height) - rows * 32) / 2;
    uint32_t blocked = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const bool meets = TileMeetsUnit(11 + c, 8 + r, Unit(1));
            const uint8_t shown = PlacementShownCode(1, uint32_t(r), uint32_t(c));
            EXPECT_EQ(shown != 0, meets) << r << "," << c;
            blocked += meets;
            // The dither's first pixel carries the cell's colour.
            EXPECT_EQ(pixels[size_t(dy + r * 32) * width + size_t(dx + c * 32)],
                      UiColours[meets ? 0x14 : 0x13]);
        }
    }
    EXPECT_GT(blocked, 0u);
    EXPECT_NE(Placement.result, 0) << "a blocked spot";
    _EVENT click{};
    click.type = uint16_t(EventType::LeftDown);
    click.x = int16_t(MouseX);
    click.y = int16_t(MouseY);
    PlacementLeftClick(&click);
    EXPECT_TRUE(Placement.active) << "a blocked spot keeps the mode";
    EXPECT_EQ(TurnBufferLength, 0u);
    // Off the map view (over the console) the boxes hide.
    MouseY = 420;
    UpdatePlacementBox();
    EXPECT_EQ(PlacementShownCode(1, 0, 0), kCellNotPainted);
    // Open ground: every cell green, and the click queues 0x0C and ends the mode.
    MouseX = 5 * 32 + 5;
    MouseY = 9 * 32 + 5;
    UpdatePlacementBox();
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            EXPECT_EQ(PlacementShownCode(1, uint32_t(r), uint32_t(c)), 0) << r << "," << c;
    click.x = int16_t(MouseX);
    click.y = int16_t(MouseY);
    PlacementLeftClick(&click);
    EXPECT_FALSE(Placement.active);
    const std::vector<uint8_t> queued(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength);
    EXPECT_EQ(queued, (std::vector<uint8_t>{0x0C, kBuild, 5, 0, 9, 0, uint8_t(kDepot), 0}));
}

} // namespace
