/*
 * Checks that the unit, order and flingy tables load from the install's data, that values derived
 * from them are right, and that out-of-range indices or damaged files are caught. Each test calls
 * Open first, since the loaders read from what it opens, and then inspects or alters the global
 * tables. Weapon ranges and tech costs come in through UnitRuleHooks, which lets a test choose
 * them without weapon or tech data.
 */
#include "objects/UnitTypes.h"

#include "kavel/core/KErr.h"
#include "objects/CUnit.h"
#include "objects/FlingyTypes.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/errlog.h"
#include "shell/gamedata.h"
#include "shell/resources.h"
#include "tests/objects/ObjectsTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tools/DatWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kInvalidDataText = "The data is invalid.";
constexpr const char* kBadLengthText = "The file is not the size it should be.";

// The hooks are global, so they are put back to their defaults on both sides of a test. Teardown
// runs in the reverse order of setup, with the base class last.
class UnitTypesTest : public objectstest::FatalDialogTest {
  protected:
    void SetUp() override {
        FatalDialogTest::SetUp();
        SetUnitRuleHooks(UnitRuleHooks{});
    }
    void TearDown() override {
        SetUnitRuleHooks(UnitRuleHooks{});
        FatalDialogTest::TearDown();
    }

    // The install's units.dat with one byte changed.
    static std::vector<uint8_t> UnitsWith(uint32_t offset, uint8_t value) {
        // The install is built afresh and the file copied out of it, so the change reaches only
        // the returned bytes. EXPECT is used because ASSERT cannot appear in a function that
        // returns a value.
        tools::DatakitInstall install;
        std::string error;
        EXPECT_TRUE(tools::BuildDatakit(install, error)) << error;
        std::vector<uint8_t> bytes = *install.Find("arr\\units.dat");
        bytes.at(offset) = value;
        return bytes;
    }
};

TEST_F(UnitTypesTest, TablesLoadFromTheInstall) {
    Open();
    LoadUnitTables();
    LoadFlingyTypes();
    // The Orvani worker (type 7), the Elthari flyer (60), the Kril building (131).
    EXPECT_EQ(UnitTypeFlags[7], 0x18010008u); // an organic worker that walks and turns to its targets
    EXPECT_EQ(UnitTypeFlingy[7], 1);
    // Hit points are held in 256ths, so 60 is stored as 15360, while the shields below are whole
    // numbers.
    EXPECT_EQ(UnitTypeHitPoints[7], 60u * 256);
    EXPECT_EQ(UnitTypeGroupFlags[7], 0x2 | 0x8) << "race 1, counted as men";
    EXPECT_EQ(UnitTypeGroupFlags[131], 0x1 | 0x10) << "race 0, counted as a building";
    EXPECT_EQ(UnitTypeHasShields[60], 1);
    EXPECT_EQ(UnitTypeShields[60], 80);
    EXPECT_EQ(UnitTypeAirWeapon[60], 10);
    EXPECT_EQ(UnitTypeFlags[131], 0x1001u);
    EXPECT_EQ(UnitTypeExtentsOf(131).left, 56);
    EXPECT_EQ(UnitTypeExtentsOf(131).down, 39);
    EXPECT_EQ(UnitTypeSubunit[0], kNoUnitType);
    EXPECT_EQ(UnitTypeAvailability[227], 0);
    EXPECT_EQ(UnitTypeGroundWeapon[227], kNoWeapon);
    EXPECT_EQ(OrderUsesWeapon[10], 1);
    EXPECT_EQ(OrderTypeInterruptible[0], 0);
    EXPECT_EQ(OrderTypeObscuredOrder[188], kNoOrder);
    EXPECT_EQ(FlingyTopSpeed[1], 1280u);
    EXPECT_EQ(FlingyHaltDistance[1], 12226u);
    EXPECT_EQ(FlingyMovementControl[141], 1);
    // -1 means no bad entry was found. The "none" markers seen above, such as kNoUnitType and
    // kNoWeapon, therefore count as valid.
    EXPECT_EQ(FirstBadUnitTypeColumn(), -1);
    EXPECT_EQ(FirstBadOrderTypeColumn(), -1);
    EXPECT_EQ(FirstBadFlingyType(), -1);
}

TEST_F(UnitTypesTest, SeekRangesTakeTheLongestReach) {
    Open();
    UnitRuleHooks rules;
    rules.weaponMaxRange = [](uint8_t weapon) -> uint32_t { return weapon == 3 ? 200 : 64; };
    // Must come before LoadUnitTables, which already works out the seek ranges from the weapon
    // ranges.
    SetUnitRuleHooks(rules);
    LoadUnitTables();
    // The worker: seek range 1, weapon 3 reaching 200 pixels: 200 / 32 = 6.
    EXPECT_EQ(UnitTypeSeekRange[7], 6);
    // The fighter keeps its own 5 over its weapons' 64 / 32 = 2.
    EXPECT_EQ(UnitTypeSeekRange[0], 5);
    // A type with a subunit takes the subunit's seek range and weapons.
    UnitTypeSubunit[0] = 7;
    // Overwrites the 6 left by loading, so that both results below must come from weapon 3's reach
    // again. Without its subunit, type 0 would stay at 5.
    UnitTypeSeekRange[7] = 3;
    AdjustSeekRanges();
    EXPECT_EQ(UnitTypeSeekRange[0], 6);
    EXPECT_EQ(UnitTypeSeekRange[7], 6);
}

TEST_F(UnitTypesTest, OrderEnergyCostComesFromTheTech) {
    Open();
    LoadUnitTables();
    EXPECT_EQ(OrderEnergyCost(10), 0) << "no tech";
    UnitRuleHooks rules;
    rules.techEnergyCost = [](uint8_t tech) -> uint16_t { return tech == 3 ? 75 : 0; };
    SetUnitRuleHooks(rules);
    OrderTypeTech[10] = 3;
    // The hook gives whole energy points and the result is in 256ths: 75 becomes 19200.
    EXPECT_EQ(OrderEnergyCost(10), 75 * 256);
    OrderTypeTech[10] = 200;
    EXPECT_EQ(OrderEnergyCost(10), 0) << "above 43 is none";
}

TEST_F(UnitTypesTest, IndicesPastTheirTablesAreFound) {
    Open();
    LoadUnitTables();
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing and write only to
        // global tables.
        void (*damage)();
        int32_t column;
    };
    const Case kCases[] = {
        {"flingy", [] { UnitTypeFlingy[5] = 209; }, 0},
        {"subunit", [] { UnitTypeSubunit[5] = 229; }, 1},
        {"construction image", [] { UnitTypeConstructionImage[5] = 999; }, 4},
        {"idle order", [] { UnitTypeIdleOrder[5] = 189; }, 14},
        {"ground weapon", [] { UnitTypeGroundWeapon[5] = 131; }, 17},
        {"air weapon", [] { UnitTypeAirWeapon[227] = 200; }, 19},
    };
    for (const Case& c : kCases) {
        // Reloading wipes the damage of the case before. The check reports the first bad column,
        // so a flingy of 209 left in column 0 would hide every later case.
        LoadUnitTypes();
        c.damage();
        EXPECT_EQ(FirstBadUnitTypeColumn(), c.column) << c.what;
    }
    LoadOrderTypes();
    OrderTypeWeapon[3] = 131;
    EXPECT_EQ(FirstBadOrderTypeColumn(), 13);
    // Reloaded for the same reason: the bad weapon in column 13 would be reported before the tech
    // in column 14.
    LoadOrderTypes();
    OrderTypeTech[3] = 45;
    EXPECT_EQ(FirstBadOrderTypeColumn(), 14);
    LoadOrderTypes();
    OrderTypeObscuredOrder[3] = 190;
    EXPECT_EQ(FirstBadOrderTypeColumn(), 18);
}

TEST_F(UnitTypesTest, DamagedTablesAreRefused) {
    // units.dat column 0 is the flingy of each type: type 5 names flingy 250.
    Open({{"arr\\units.dat", UnitsWith(5, 250)}, {"arr\\orders.dat", {1, 2, 3}}});
    // EXPECT_EXIT runs the load in a child process, so the exit does not end the test and the
    // second load can follow. The text is a regular expression, hence the doubled escaping of the
    // backslash in the path. A full-sized file with a bad index and a file of three bytes must
    // give different messages.
    EXPECT_EXIT(LoadUnitTypes(), testing::ExitedWithCode(1),
                std::string("\narr\\\\units.dat\n") + kInvalidDataText);
    EXPECT_EXIT(LoadOrderTypes(), testing::ExitedWithCode(1),
                std::string("\narr\\\\orders.dat\n") + kBadLengthText);
}

} // namespace
