// The minimap's unit dots in a headless match: what the local player sees
// is drawn in its colours, what it does not see is neither drawn nor
// counted, and the fingerprints follow the local sight.
#include "console/Minimap.h"

#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/UnitTypes.h"
#include "shell/gds/palette.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

constexpr uint16_t kBuilding = 106;

class MinimapUnitsTest : public HarnessFixture {
  protected:
    void TearDown() override {
        FreeMinimapBuffers();
        LocalVisionMask = 1;
    }
    static void Draw() {
        int32_t insetX = 0, insetY = 0;
        SetMinimapScale(insetX, insetY);
        MinimapTerrainHidden = 1; // dots on black
        for (uint32_t p = 0; p < PlayerMinimapColours.size(); ++p)
            PlayerMinimapColours[p] = uint8_t(100 + p);
        UiColours[kUiOwnDot] = 90;
        RefreshMinimap();
    }
    static uint8_t PixelAt(int32_t x, int32_t y) { return MinimapBitmap.bits[y * MinimapWidth + x]; }
    // The minimap pixel of a unit's dot's top-left corner (64-tile map).
    static void DotCorner(const CUnit& unit, int32_t& x, int32_t& y) {
        const int32_t w = uint8_t(UnitTypePlacementBox[2 * unit.unitType]);
        const int32_t h = uint8_t(UnitTypePlacementBox[2 * unit.unitType + 1]);
        x = std::max(SpriteX(unit) - w / 2, 0) / 32 * 2;
        y = std::max(SpriteY(unit) - h / 2, 0) / 32 * 2;
    }
};

TEST_F(MinimapUnitsTest, SeenUnitsGetDotsInTheirColoursAndUnseenOnesNone) {
    Start(OpenGround({{kWalker, 0, 400, 400},
                      {kWalker, 1, 460, 400},
                      {kWalker, 1, 1800, 1800},
                      {kBuilding, 0, 400, 800}}));
    Run(12); // the units' sight reaches their sprites' visibility, before the neighbours fight
    Draw();
    struct Case {
        uint32_t placement;
        uint8_t colour; // 0: no dot
    };
    const Case kCases[] = {{0, 90}, {1, 101}, {2, 0}, {3, 90}};
    for (const Case& c : kCases) {
        int32_t x = 0, y = 0;
        DotCorner(*Unit(c.placement), x, y);
        EXPECT_EQ(PixelAt(x, y), c.colour) << "placement " << c.placement;
        EXPECT_EQ(PixelAt(x + 1, y + 1), c.colour) << "placement " << c.placement;
    }
    EXPECT_EQ(MinimapDotCount, 3u);
    // The building's footprint gives a dot of 2 to 4 pixels a side.
    int32_t bx = 0, by = 0;
    DotCorner(*Unit(3), bx, by);
    const int32_t w = uint8_t(UnitTypePlacementBox[2 * kBuilding]) * 2 / 32;
    const int32_t expected = std::clamp(w, 2, 4);
    EXPECT_EQ(PixelAt(bx + expected - 1, by), 90);
    EXPECT_EQ(PixelAt(bx + expected, by), 0);
}

TEST_F(MinimapUnitsTest, TheFingerprintsFollowTheLocalSight) {
    Start(OpenGround({{kWalker, 0, 400, 400}, {kWalker, 1, 1800, 1800}}));
    Run(12); // the units' sight reaches their sprites' visibility, before the neighbours fight
    Draw();
    const uint32_t ownDots = MinimapDotCount;
    uint32_t xorBits = 0, dots = 0;
    MinimapSyncValues(xorBits, dots);
    EXPECT_EQ(dots, ownDots);
    EXPECT_EQ(xorBits, uint32_t(Unit(0)->sprite->visibility ^ Unit(1)->sprite->visibility));
    // Player 1's machine sees its own unit and not the other.
    LocalPlayerId = 1;
    LocalVisionMask = 2;
    RefreshMinimap();
    EXPECT_EQ(MinimapDotCount, 1u);
    uint32_t otherXor = 0;
    MinimapSyncValues(otherXor, dots);
    EXPECT_EQ(otherXor, xorBits) << "every machine folds every unit's bits";
    LocalPlayerId = 0;
}

TEST_F(MinimapUnitsTest, ABuildingsDotFollowsItsTypesBoxFromOneRefreshToTheNext) {
    Start(OpenGround({{kBuilding, 0, 400, 800}}));
    Run(12);
    Draw();
    const uint16_t kept = UnitTypePlacementBox[2 * kBuilding];
    struct Case {
        uint16_t boxWidth;
        int32_t side; // dot pixels across on a 64-tile map: width * 2 / 32, kept to 2..4
    };
    const Case kCases[] = {{32, 2}, {48, 3}, {96, 4}, {32, 2}};
    for (const Case& c : kCases) {
        UnitTypePlacementBox[2 * kBuilding] = c.boxWidth;
        RefreshMinimap();
        int32_t x = 0, y = 0;
        DotCorner(*Unit(0), x, y);
        EXPECT_EQ(PixelAt(x + c.side - 1, y), 90) << "box " << c.boxWidth;
        EXPECT_EQ(PixelAt(x + c.side, y), 0) << "box " << c.boxWidth;
    }
    UnitTypePlacementBox[2 * kBuilding] = kept;
}

// An enemy building the local player never saw is remembered on its first
// refresh, yet its dot shows only once the ground under it is explored.
TEST_F(MinimapUnitsTest, ARememberedBuildingShowsOnlyOnExploredGround) {
    Start(OpenGround({{kWalker, 0, 400, 400}, {kBuilding, 1, 1600, 1600}}));
    Run(12);
    ASSERT_FALSE(RememberedList.Empty()) << "the unseen building is remembered";
    Draw();
    int32_t x = 0, y = 0;
    DotCorner(*Unit(1), x, y);
    EXPECT_EQ(PixelAt(x, y), 0) << "unexplored ground";
    for (uint32_t& flags : TileFlags)
        flags &= ~uint32_t(1u << 8); // player 0 explored everything, but sees little
    RefreshMinimap();
    EXPECT_EQ(PixelAt(x, y), 101) << "the remembered building on explored ground";
    EXPECT_EQ(MinimapDotCount, 1u) << "remembered buildings are not counted";
}

} // namespace
