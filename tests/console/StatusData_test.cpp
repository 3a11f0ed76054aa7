// The data page's redraw test: a refresh redraws only when a value it shows
// changed, and the hit-point text shows shields only for types with them.
#include "console/StatusData.h"

#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "state/MatchShared.h"
#include "tests/console/SavedTypeFields.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr uint16_t kType = 0;

class StatusDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved.Set(40, 20, true);
        unit.unitType = kType;
        unit.hitPoints = 40 * 256;
        unit.shields = 20 * 256;
        StatusCache = {};
    }
    void TearDown() override { StatusCache = {}; }
    void Show() {
        StatusCache = {};
        StatusCache.unit = &unit;
        StatusCache.unitType = unit.unitType;
        StatusCache.hitPoints = unit.hitPoints;
        StatusCache.shields = unit.shields / 256;
        StatusCache.energy = unit.energy / 256;
        StatusCache.kills = unit.killCount;
        StatusCache.selected = 1;
    }
    CUnit unit;
    CUnit other;
    consoletest::SavedTypeFields saved{kType};
};

TEST_F(StatusDataTest, TheCacheRefreshesOnlyOnAChange) {
    struct Case {
        const char* what;
        void (*change)(CUnit& unit);
        bool redraw;
    };
    const Case kCases[] = {
        {"nothing", [](CUnit&) {}, false},
        {"a fraction of a shield point", [](CUnit& u) { u.shields += 100; }, false},
        {"hit points", [](CUnit& u) { u.hitPoints -= 256; }, true},
        {"a shield point", [](CUnit& u) { u.shields -= 256; }, true},
        {"energy", [](CUnit& u) { u.energy += 256; }, true},
        {"a kill", [](CUnit& u) { ++u.killCount; }, true},
        {"the type", [](CUnit& u) { u.unitType = 1; }, true},
    };
    for (const Case& c : kCases) {
        SetUp();
        Show();
        c.change(unit);
        EXPECT_EQ(StatusDataChanged(&unit, 1), c.redraw) << c.what;
    }
    Show();
    EXPECT_TRUE(StatusDataChanged(&other, 1)) << "another unit";
    EXPECT_TRUE(StatusDataChanged(&unit, 2)) << "a larger selection";
    StatusCache = {};
    EXPECT_FALSE(StatusDataChanged(nullptr, 0)) << "still nothing selected";
}

TEST_F(StatusDataTest, HitPointTextShowsShieldsOfTypesThatHaveThem) {
    char text[32] = {};
    unit.hitPoints = 39 * 256 + 1; // whole points round up
    unit.shields = 7 * 256 + 200;  // whole shields truncate
    FormatHitPoints(&unit, text, sizeof(text));
    EXPECT_EQ(std::string(text), "40/40  7/20");
    UnitTypeHasShields[kType] = 0;
    FormatHitPoints(&unit, text, sizeof(text));
    EXPECT_EQ(std::string(text), "40/40");
}

} // namespace
