// The hit-point bar: its fill steps, and the screen it draws against a
// reference that decides every pixel on its own from the bar's rules.
#include "draw/HealthBarDraw.h"

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "orders/UnitEnergy.h"
#include "shell/gds/image.h"
#include "state/MatchShared.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint16_t kPlainType = 0;    // hit points only
constexpr uint16_t kShieldedType = 1; // shields and energy
// Type flag bit that gives a unit the second bar, provided the local player owns it.
constexpr uint32_t kEnergyFlag = 0x200000;
// Roomier than the largest bar drawn here, 31 by 13 at (5, 2), so pixels written just past a bar
// still land on the checked screen.
constexpr int32_t kScreenW = 64, kScreenH = 24;
// SetUp maps the entries used here, 0 to 18, to the colours 100 to 118, so 250 cannot be mistaken
// for a bar pixel.
constexpr uint8_t kBackground = 250;

// One bar to draw. The hp, shields and energy values are in 1/256 points, as the unit stores them,
// while UnitTypeShields holds whole points. The clip picks the visible part in the frame's own
// columns and rows.
struct BarCase {
    const char* name;
    uint16_t type;
    int32_t hp, shields, energy;
    uint8_t owner;
    int32_t width, height; // the bar's frame
    FrameClip clip;
};

// The palette entry of bar column c, row r, or -1 where the bar leaves the
// screen as it was. Rows of the tall bar and its shields, the low bar, the
// second bar, each filled left of its fill and empty after, separators
// on every third column.
int32_t ReferenceEntry(const BarCase& c, const CUnit& unit, int32_t col, int32_t row) {
    const bool shields = UnitTypeHasShields[c.type] != 0;
    const int32_t barRows = shields ? 7 : 5, lower = shields ? 8 : 6;
    // Hit points round up, so a unit with 1/256 of a point left still counts as having 1 and not
    // 0.
    const int32_t hp = (c.hp + 255) / 256, maximum = int32_t(UnitTypeHitPoints[c.type] / 256);
    // The colour share follows the whole percentage: 70 of 80 gives 87 and share 0, 60 of 100
    // gives 60 and share 1, 10 of 80 gives 12 and share 2.
    const int32_t percent = hp * 100 / maximum;
    const int32_t share = percent >= 66 ? 0 : percent >= 33 ? 1 : 2;
    const int32_t visibleRows = c.clip.height;
    // The hit-point bar needs its full height in the clip. With one row fewer, nothing of it is
    // expected.
    if (row < barRows && visibleRows >= barRows) {
        // The hit-point fill is measured over one column less than the frame; the shield and
        // energy fills below use the full width.
        const int32_t fill = BarFill(hp, maximum, c.width - 1);
        if (shields && row < 4) {
            static constexpr int32_t slant[] = {0, 2, 3, 5};
            // First multiple of 3 at or after the cut: left 5 gives 6, and left 6 gives 6 too. A
            // shield bar cut on the left has no separator in that column, so its first one is at
            // column 9.
            const int32_t firstGrid = (c.clip.left + 2) / 3 * 3;
            const bool slanted = c.clip.left == 0;
            // With its left end visible, the shield bar starts with a slanted edge two columns
            // wide, at column 0, 2, 3 and 5 for rows 0 to 3.
            if (slanted && col >= slant[row] && col < slant[row] + 2)
                return 18;
            // Column 0 is left out when the end is visible, because on rows 1 to 3 it lies left of
            // the slant and belongs to the hit-point bar.
            const bool grid = col % 3 == 0 && (slanted ? col >= 3 : col > firstGrid);
            if (grid)
                return 18;
            // Pixels left of the slant fall through to the hit-point rules below, so the two bars
            // share rows 0 to 3.
            if (!slanted || col >= slant[row]) {
                static constexpr int32_t filled[] = {18, 10, 11, 18}, empty[] = {18, 16, 17, 18};
                // Shields round down to whole points, unlike hit points, before the fill is taken.
                return col < BarFill(c.shields / 256, UnitTypeShields[c.type], c.width) ? filled[row]
                                                                                        : empty[row];
            }
        }
        if (col % 3 == 0)
            return 18;
        // Indexed by share, then row. The first and last rows are entry 18, the separator's
        // colour, and so frame the bar.
        static constexpr int32_t tall[3][7] = {
            {18, 0, 0, 1, 1, 2, 18}, {18, 3, 3, 4, 4, 5, 18}, {18, 6, 6, 7, 7, 8, 18}};
        static constexpr int32_t low[3][5] = {{18, 0, 1, 2, 18}, {18, 3, 4, 5, 18}, {18, 6, 7, 8, 18}};
        static constexpr int32_t tallEmpty[] = {18, 15, 15, 16, 16, 17, 18},
                                 lowEmpty[] = {18, 15, 16, 17, 18};
        if (col < fill)
            return shields ? tall[share][row] : low[share][row];
        return shields ? tallEmpty[row] : lowEmpty[row];
    }
    // The second bar takes five rows after one blank row. It is expected only when the clip ends
    // exactly at its last row: height 13 with shields leaves 13 - 8 = 5, while height 10 leaves 2
    // and drops it.
    const bool second = c.owner == LocalPlayerId && (UnitTypeFlags[c.type] & kEnergyFlag);
    if (second && row >= lower && row < lower + 5 && visibleRows - lower == 5) {
        if (col % 3 == 0)
            return 18;
        static constexpr int32_t filled[] = {18, 12, 13, 14, 18}, empty[] = {18, 15, 16, 17, 18};
        // The energy maximum comes from the unit through MaxEnergy, so the reference needs the
        // same unit that is drawn.
        const int32_t fill = BarFill(c.energy / 256, int32_t(MaxEnergy(&unit) / 256), c.width);
        return col < fill ? filled[row - lower] : empty[row - lower];
    }
    return -1;
}

// Draws into a small private bitmap with two made-up unit types. The unit type tables are shared
// globals, so TearDown clears what SetUp wrote there.
class HealthBarDrawTest : public ::testing::TestWithParam<BarCase> {
  protected:
    void SetUp() override {
        // Colour 100 + i names palette entry i, so a wrong pixel in a failure message tells which
        // entry was drawn.
        for (uint32_t i = 0; i < kHealthBarPaletteSize; ++i)
            HealthBarPalette[i] = uint8_t(100 + i);
        UnitTypeHasShields[kPlainType] = 0;
        UnitTypeHitPoints[kPlainType] = 100 * 256;
        UnitTypeFlags[kPlainType] = 0;
        UnitTypeHasShields[kShieldedType] = 1;
        UnitTypeShields[kShieldedType] = 60;
        UnitTypeHitPoints[kShieldedType] = 80 * 256;
        UnitTypeFlags[kShieldedType] = kEnergyFlag;
        LocalPlayerId = 0;
        InstallHealthBarDrawing();
        // The bitmap keeps a bare pointer to these pixels, so the vector is sized first and must
        // not be resized while it is the draw target.
        screen.assign(size_t(kScreenW) * kScreenH, kBackground);
        bitmap = {uint16_t(kScreenW), uint16_t(kScreenH), screen.data()};
        savedTarget = DrawTarget;
        DrawTarget = &bitmap;
    }
    void TearDown() override {
        DrawTarget = savedTarget;
        UnitTypeHasShields[kShieldedType] = 0;
        UnitTypeShields[kShieldedType] = 0;
        UnitTypeHitPoints[kPlainType] = UnitTypeHitPoints[kShieldedType] = 0;
        UnitTypeFlags[kShieldedType] = 0;
    }
    std::vector<uint8_t> screen;
    _GDSBITMAP bitmap{};
    _GDSBITMAP* savedTarget = nullptr;
};

TEST_P(HealthBarDrawTest, EveryPixelIsTheReferences) {
    const BarCase& c = GetParam();
    CUnit unit{};
    unit.unitType = c.type;
    unit.hitPoints = c.hp;
    unit.shields = c.shields;
    unit.energy = uint16_t(c.energy);
    unit.owner = c.owner;
    CImage image{};
    // The image carries the unit's address as its draw parameter, so the unit must outlive the
    // draw.
    image.drawParam = reinterpret_cast<uintptr_t>(&unit);
    // The frame has a size but no pixel data, since the bar is computed from the unit.
    const FrameRef frame{0, 0, uint16_t(c.width), uint8_t(c.height), nullptr};
    constexpr int32_t x = 5, y = 2;
    ImageDrawTableEntry(kDrawHealthBar).normal(image, x, y, frame, c.clip);
    uint32_t drawn = 0;
    for (int32_t sy = 0; sy < kScreenH; ++sy)
        for (int32_t sx = 0; sx < kScreenW; ++sx) {
            // The clipped part is drawn at x, so screen column 5 shows bar column 5 when the
            // clip's left is 5. The clip's top is not added because it is 0 in these cases.
            const int32_t col = sx - x + c.clip.left, row = sy - y;
            const bool inside = sx >= x && sx < x + c.clip.width && row >= 0 && row < c.clip.height;
            const int32_t entry = inside ? ReferenceEntry(c, unit, col, row) : -1;
            const uint8_t expected = entry < 0 ? kBackground : uint8_t(100 + entry);
            ASSERT_EQ(screen[size_t(sy) * kScreenW + sx], expected)
                << c.name << ": column " << col << ", row " << row;
            drawn += entry >= 0;
        }
    // Guards against a case where the reference expects nothing and an untouched screen would
    // pass.
    EXPECT_GT(drawn, 0u) << c.name;
}

// The cases reach each share, both ends of the clip and the second bar's conditions. Names contain
// letters only because they become part of the test names, where GoogleTest forbids spaces.
INSTANTIATE_TEST_SUITE_P(
    Bars, HealthBarDrawTest,
    ::testing::Values(
        BarCase{"aLowBarInTheMiddleShare", kPlainType, 60 * 256, 0, 0, 0, 28, 5, {0, 0, 28, 5}},
        BarCase{"aLowBarNearlyEmpty", kPlainType, 1, 0, 0, 0, 19, 5, {0, 0, 19, 5}},
        BarCase{"aLowBarCutOnTheLeft", kPlainType, 90 * 256, 0, 0, 0, 28, 5, {4, 0, 20, 5}},
        BarCase{"aLowBarCutOnTheRight", kPlainType, 30 * 256, 0, 0, 0, 28, 5, {0, 0, 13, 5}},
        BarCase{"shieldsAndEnergy", kShieldedType, 70 * 256, 40 * 256, 30 * 256, 0, 28, 13, {0, 0, 28, 13}},
        BarCase{
            "shieldsCutOnTheLeft", kShieldedType, 30 * 256, 59 * 256, 120 * 256, 0, 31, 13, {5, 0, 26, 13}},
        BarCase{"shieldsCutByAGridStep", kShieldedType, 10 * 256, 10 * 256, 0, 0, 31, 13, {6, 0, 25, 13}},
        BarCase{"anotherPlayersUnitShowsNoSecondBar",
                kShieldedType,
                80 * 256,
                60 * 256,
                50 * 256,
                1,
                28,
                13,
                {0, 0, 28, 13}},
        BarCase{"noSecondBarWhenTheBottomIsCut",
                kShieldedType,
                80 * 256,
                0,
                50 * 256,
                0,
                28,
                13,
                {0, 0, 28, 10}}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// Only the rows of a bar that are all on screen are drawn: a low bar with
// a row cut off draws nothing.
TEST_F(HealthBarDrawTest, ABarWithRowsCutOffIsNotDrawn) {
    // A plain TEST_F on the parameterised fixture, so GetParam must not be called here.
    CUnit unit{};
    unit.unitType = kPlainType;
    unit.hitPoints = 50 * 256;
    CImage image{};
    image.drawParam = reinterpret_cast<uintptr_t>(&unit);
    const FrameRef frame{0, 0, 28, 5, nullptr};
    // Top 1 and height 4 leave four of the five rows.
    ImageDrawTableEntry(kDrawHealthBar).normal(image, 3, 3, frame, FrameClip{0, 1, 28, 4});
    EXPECT_EQ(std::count(screen.begin(), screen.end(), kBackground), kScreenW * kScreenH);
}

TEST(BarFillTest, StepsOfThreeColumnsAtLeastThree) {
    struct Case {
        int32_t value, maximum, width, filled;
    };
    // With a = value * width / maximum in whole numbers, the fill is the multiple of 3 nearest to
    // a, but at least 3.
    const Case cases[] = {
        {0, 100, 27, 3},                    // empty still shows 3
        {4, 100, 100, 3},                   // a = 4
        {5, 100, 100, 6},                   // a = 5 rounds up a step
        {50, 100, 27, 12},                  // a = 13: 12 and one over
        {100, 100, 27, 27}, {7, 0, 27, 27}, // no maximum: full
        {2, 3, 28, 18},                     // a = 18
    };
    for (const Case& c : cases)
        EXPECT_EQ(BarFill(c.value, c.maximum, c.width), c.filled)
            << c.value << " of " << c.maximum << " over " << c.width;
}

// The bar's frame follows the sprite type's bar width (a grid of 3 and one
// more, at least 19) and the unit: 5 rows, 7 with shields, 6 more for energy.
TEST(HealthBarImageTest, TheFrameIsSizedForTheSpriteAndTheUnit) {
    InitImages();
    constexpr uint16_t kSpriteType = 200;
    struct Case {
        uint8_t barWidth;
        uint16_t type;
        uint16_t frameWidth;
        uint8_t frameHeight;
    };
    UnitTypeHasShields[kShieldedType] = 1;
    UnitTypeFlags[kShieldedType] = kEnergyFlag;
    // The width becomes the largest 3k + 1 that fits, and at least 19: 30 gives 28, 21 gives 19,
    // 34 stays 34. The shielded type's height is 7 + 6 = 13.
    const Case cases[] = {{30, kPlainType, 28, 5},
                          {21, kPlainType, 19, 5},
                          {0, kPlainType, 19, 5},
                          {34, kShieldedType, 34, 13}};
    for (const Case& c : cases) {
        SpriteTypeHealthBarWidth[kSpriteType - kFirstCircledSpriteType] = c.barWidth;
        CUnit unit{};
        unit.unitType = c.type;
        // The sprite holds only a selection index, so the bar finds its unit through this slot,
        // which must be filled before AddHealthBar.
        CurrentSelection[3] = &unit;
        CSprite sprite{};
        sprite.spriteType = kSpriteType;
        sprite.selectionIndex = 3;
        for (CImage& record : HealthBarImages) // as a record left mid-animation
            record.frameSet = record.frameIndex = 261;
        CImage* bar = AddHealthBar(sprite);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->frameIndex, 0) << "the bar's one frame";
        EXPECT_EQ(sprite.firstImage, bar);
        EXPECT_EQ(bar->grp->frames[0].width, c.frameWidth) << int(c.barWidth);
        EXPECT_EQ(bar->grp->frames[0].height, c.frameHeight) << int(c.barWidth);
        EXPECT_EQ(reinterpret_cast<const CUnit*>(bar->drawParam), &unit);
        // Taking the bar off again leaves the sprite's image list empty.
        RemoveHealthBarImage(sprite);
        EXPECT_EQ(sprite.firstImage, nullptr);
    }
    // The slot still points to a unit local to the loop, so it is cleared before another test can
    // read it.
    CurrentSelection[3] = nullptr;
    SpriteTypeHealthBarWidth[kSpriteType - kFirstCircledSpriteType] = 0;
    UnitTypeHasShields[kShieldedType] = 0;
    UnitTypeFlags[kShieldedType] = 0;
}

} // namespace
