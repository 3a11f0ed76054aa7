// The placement box in a headless match: cells painted by the placement
// check (compared with a footprint test of our own), the click's command,
// the cursor off the map view.
#include "ingame/PlacementBox.h"

#include "ingame/InputMode.h"
#include "ingame/PlacementPreviews.h"
#include "ingame/Selection.h"
#include "match/TurnBuffer.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/PowerFields.h"
#include "orders/RequirementLists.h"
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

// The ghosts of the building being placed on a unit's sprite.
uint32_t PreviewsOn(const CUnit* unit) {
    uint32_t n = 0;
    for (const CImage* image = unit->sprite ? unit->sprite->firstImage : nullptr; image; image = image->next)
        n += image->imageType == kPlacementPreviewImageType ? 1 : 0;
    return n;
}

// A building type of the install other than the depot and the gas building,
// with a footprint.
uint16_t AnotherBuilding(uint16_t after) {
    for (uint16_t t = after + 1; t < kFirstBuildingType + kBuildingTypeSlots; ++t)
        if (t != 110 && (UnitTypeFlags[t] & 0x1) && UnitTypePlacementBox[2 * t] != 0)
            return t;
    return kUnitTypeCount;
}

// A gas building shows a ghost over every neutral geyser while it is placed,
// and a parent over a neutral add-on it could take up; other buildings show
// none, and leaving the placement takes every ghost away.
TEST_F(PlacementBoxTest, GasBuildingsAndAddonParentsShowGhostsWhilePlaced) {
    constexpr uint16_t kGeyser = 188, kGasBuilding = 110, parent = kDepot;
    const uint16_t addon = AnotherBuilding(kDepot);
    const uint16_t plain = AnotherBuilding(addon);
    ASSERT_LT(plain, kUnitTypeCount);
    Start(OpenGround({{kWalker, 0, 300, 220},
                      {kGeyser, 11, 10 * 32, 4 * 32},
                      {kGeyser, 11, 20 * 32, 4 * 32},
                      {addon, 11, 20 * 32, 10 * 32}}));
    for (uint32_t& flags : TileFlags)
        flags &= ~uint32_t(kTileUnexploredMask | kTileHiddenMask);
    InitPlacementBox();
    CUnit* builder = Unit(0);
    SetSelection(&builder, 1);
    // The install has no add-ons: a building type becomes one, made by the
    // depot, which becomes a building of the race that takes up add-ons (the
    // match start loads the tables afresh).
    const uint32_t position = 2 * (addon - kFirstBuildingType);
    UnitTypeFlags[addon] |= 0x2;
    UnitTypeGroupFlags[parent] |= 0x2;
    UnitTypeAddonPosition[position] = UnitTypePlacementBox[2 * parent]; // the parent stands to its left
    UnitTypeAddonPosition[position + 1] = 0;
    const uint16_t words[] = {0, addon, kReqProducer, parent, kReqEnd, kReqEnd};
    const auto previousTable = SetRequirementTable(RequirementTable::Units, words);
    ASSERT_EQ(ProducerOfUnitType(addon), parent);
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t onGeysers, onAddon;
    };
    const Case kCases[] = {
        {"gas building", kGasBuilding, 1, 0},
        {"the add-on's parent", parent, 0, 1},
        {"a building that takes up nothing", plain, 0, 0},
    };
    for (const Case& c : kCases) {
        BeginPlacement(c.type, kBuild);
        EXPECT_EQ(PreviewsOn(Unit(1)), c.onGeysers) << c.name;
        EXPECT_EQ(PreviewsOn(Unit(2)), c.onGeysers) << c.name;
        EXPECT_EQ(PreviewsOn(Unit(3)), c.onAddon) << c.name;
        EXPECT_EQ(PlacementPreviewsShown(), c.onGeysers + c.onAddon > 0) << c.name;
        CancelPlacement();
        for (uint32_t i = 1; i <= 3; ++i)
            EXPECT_EQ(PreviewsOn(Unit(i)), 0u) << c.name << ": gone with the placement";
    }
    // Units that appear or go away during the placement: the ghosts are
    // built anew, not doubled.
    BeginPlacement(kGasBuilding, kBuild);
    RefreshPlacementPreviews();
    EXPECT_EQ(PreviewsOn(Unit(1)), 1u);
    CancelPlacement();
    SetRequirementTable(RequirementTable::Units, previousTable);
}

} // namespace

// While a building that needs power is placed, the power fields show, for
// any builder; other buildings leave them hidden.
TEST_F(PlacementBoxTest, OnlyABuildingThatNeedsPowerShowsThePowerFieldsWhilePlaced) {
    constexpr uint32_t kNeedsPower = 0x80000;
    uint16_t powered = kUnitTypeCount;
    for (uint16_t t = kFirstBuildingType;
         t < kFirstBuildingType + kBuildingTypeSlots && powered == kUnitTypeCount; ++t)
        if (UnitTypeFlags[t] & kNeedsPower)
            powered = t;
    ASSERT_NE(powered, kUnitTypeCount) << "the install has a building that needs power";
    ASSERT_FALSE(UnitTypeFlags[kDepot] & kNeedsPower);
    BeginPlacement(kDepot, kBuild);
    EXPECT_FALSE(PowerFieldsShown());
    CancelPlacement();
    BeginPlacement(powered, kBuild); // the builder is of the first race
    EXPECT_TRUE(PowerFieldsShown());
    CancelPlacement();
    EXPECT_FALSE(PowerFieldsShown());
}
