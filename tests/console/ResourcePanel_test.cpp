// The resource counts step toward their values, the supply colours, and the
// card tooltips' costs and texts.
#include "console/CardTooltips.h"
#include "console/ConsoleFrame.h"
#include "console/ResourcePanel.h"
#include "objects/UnitTypes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(ResourcePanelTest, ACountRunsTowardItsValueBySixteenthsPlusOne) {
    std::vector<int32_t> shown = {0};
    // The limit of 100 steps makes a count that never arrives fail the test instead of looping
    // forever.
    while (shown.back() != 1000 && shown.size() < 100)
        shown.push_back(StepResourceCount(shown.back(), 1000, false));
    ASSERT_GE(shown.size(), 4u);
    // From 0 the distance is 1000, so the step is 1000 / 16 + 1 = 63. The next distance is 937,
    // and 58 + 1 = 59 more gives 122.
    EXPECT_EQ(shown[1], 63);
    EXPECT_EQ(shown[2], 122);
    EXPECT_EQ(shown.back(), 1000);
    EXPECT_EQ(StepResourceCount(1000, 0, false), 1000 - 62 - 1) << "down: d / 16 - 1, toward zero";
    // A distance of -1 divides to 0, so only the extra 1 moves the count over its last steps.
    EXPECT_EQ(StepResourceCount(10, 9, false), 9);
    EXPECT_EQ(StepResourceCount(0, 1000, true), 1000) << "a jump";
    EXPECT_EQ(StepResourceCount(5, 5, false), 5);
}

TEST(ResourcePanelTest, SupplyIsShownInWholeUnitsInTheColourOfWhetherItIsCovered) {
    char text[32];
    FormatSupply(17, 20, text, sizeof text);
    // Supply is kept in halves and the used part rounds up: 17 shows as 9, 20 as 10. The literal
    // is split because a hex escape takes in all hex digits that follow, so "\x079" would be a
    // single escape.
    EXPECT_EQ(std::string(text), std::string("\x07"
                                             "9\x01/10"));
    FormatSupply(21, 20, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string("\x06"
                                             "11\x01/10"));
}

// Borrows one type's entries in the shared unit tables and puts them back. The tooltip's own state
// is not saved but set to fixed values afterwards.
class TooltipTest : public ::testing::Test {
  protected:
    static constexpr uint16_t kType = 200;
    void SetUp() override {
        saved_ = {UnitTypeMineralCost[kType], UnitTypeGasCost[kType], UnitTypeSupplyRequired[kType]};
        savedFlags_ = UnitTypeFlags[kType];
        savedGroup_ = UnitTypeGroupFlags[kType];
    }
    void TearDown() override {
        UnitTypeMineralCost[kType] = saved_[0];
        UnitTypeGasCost[kType] = saved_[1];
        // The three costs share an array of 16-bit values, so the 8-bit supply was widened on
        // saving and is narrowed again here.
        UnitTypeSupplyRequired[kType] = uint8_t(saved_[2]);
        UnitTypeFlags[kType] = savedFlags_;
        UnitTypeGroupFlags[kType] = savedGroup_;
        TooltipCosts.fill(0);
        TooltipLevel = 0;
        ConsoleRace = 1;
    }
    std::array<uint16_t, 3> saved_{};
    uint32_t savedFlags_ = 0;
    uint8_t savedGroup_ = 0;
};

TEST_F(TooltipTest, AUnitShowsItsTwoCostsAndItsRacesSupplyInWholeUnits) {
    UnitTypeMineralCost[kType] = 50;
    UnitTypeGasCost[kType] = 25;
    UnitTypeSupplyRequired[kType] = 4;
    UnitTypeFlags[kType] = 0;
    UnitTypeGroupFlags[kType] = 0x2; // race 1
    SetTooltipCosts(kTooltipUnit, kType);
    EXPECT_EQ(TooltipCosts[0], 50);
    EXPECT_EQ(TooltipCosts[1], 25);
    EXPECT_EQ(TooltipCosts[6], 2) << "race 1's supply slot";
    EXPECT_EQ(TooltipCosts[5] + TooltipCosts[7], 0);
    // Supply 1 is half a unit, and two units a purchase make one whole unit.
    UnitTypeFlags[kType] = 0x400; // two units a purchase
    UnitTypeSupplyRequired[kType] = 1;
    SetTooltipCosts(kTooltipUnit, kType);
    EXPECT_EQ(TooltipCosts[6], 1);
    // The supply slot held 1 from the call before, so the 0 also shows that each call clears what
    // the last one left.
    SetTooltipCosts(kTooltipUnitNoSupply, kType);
    EXPECT_EQ(TooltipCosts[6], 0);
    EXPECT_EQ(TooltipCosts[0], 50);
}

TEST_F(TooltipTest, TheSecondResourceIconIsTheConsoleRaces) {
    // Icon frames do not follow the order of the cost slots. Slot 1 takes its frame from the
    // console's race, here 1 + 2 = 3, while slots 4 and 7 map to frames 7 and 4.
    ConsoleRace = 2;
    EXPECT_EQ(CostIconFrame(1), 3);
    EXPECT_EQ(CostIconFrame(0), 0);
    EXPECT_EQ(CostIconFrame(4), 7) << "race 0's energy";
    EXPECT_EQ(CostIconFrame(7), 4) << "race 0's supply";
}

TEST_F(TooltipTest, TheTextBeginsAfterTheKeyAndKindAndAShortStringIsEmpty) {
    char text[128];
    // The first byte is the key and the second the kind. The literal is split because 'B' is a hex
    // digit and would otherwise become part of the escape.
    TooltipText("b\x01"
                "Build a depot",
                text, sizeof text);
    EXPECT_STREQ(text, "Build a depot");
    // The literal holds only the key and its terminator, so skipping two bytes without a check
    // would read past its end.
    TooltipText("b", text, sizeof text);
    EXPECT_STREQ(text, "") << "too short for its kind byte";
    TooltipText(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "");
    TooltipLevel = 2;
    // This kind adds a second line that ends with TooltipLevel. Only its last character is
    // checked, not its wording.
    TooltipText("u\x02"
                "Armour",
                text, sizeof text);
    EXPECT_EQ(std::string(text).substr(0, 7), "Armour\n");
    EXPECT_EQ(std::string(text).back(), '2');
}

} // namespace
