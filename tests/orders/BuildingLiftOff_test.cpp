/*
 * Checks what a landing does to a unit beneath it, and how an add-on changes hands when it is
 * attached and detached. The fixture installs counting, order queue, type change and unit query
 * services on top of the unit world, because both parts act through owners, orders and counts. It
 * also fixes the alliances that decide which units a landing may remove. Removal is read from the
 * unit's order, not from its absence.
 */
#include "orders/BuildingLiftOff.h"

#include "objects/UnitCounts.h"
#include "orders/CombatInstall.h"
#include "orders/OrderQueue.h"
#include "orders/UnitQueries.h"
#include "orders/UnitTypeChange.h"
#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"

namespace {

using orderstest::kFighter;
using orderstest::kOrvaniHall;

constexpr uint16_t kSupplyBuilding = 109; // stands in for an add-on here

class BuildingLiftOffTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        ResetUnitCounts();
        InstallUnitCounting();
        InstallOrderQueueServices();
        InstallUnitTypeChange();
        InstallUnitQueries();
        // Players 0 and 1 are allied both ways, and any other player only with itself: [0][1] and
        // [2][2] are 1, [1][2] is 0.
        for (uint8_t p = 0; p < kPlayerCount; ++p)
            for (uint8_t q = 0; q < kPlayerCount; ++q)
                AllianceTable[p][q] = p == q || (p < 2 && q < 2) ? 1 : 0; // players 0 and 1 are allies
    }
    void TearDown() override {
        SetUnitQueryHooks({});
        UnitWorld::TearDown();
    }
    static bool Removed(const CUnit* unit) { return unit->orderId == kOrderDie; }
};

TEST_F(BuildingLiftOffTest, ALandingRemovesOnlyAlliedUnitsThatCannotStepAside) {
    CUnit* building = Make(kOrvaniHall, 640, 640, 0);
    struct Case {
        const char* what;
        uint8_t owner;
        bool burrowed;
        bool cannotMove;
        bool removed;
    };
    const Case cases[] = {
        {"an own armed unit that walks away", 0, false, false, false},
        {"an own armed unit that cannot move", 0, false, true, true},
        {"an ally's armed unit that cannot move", 1, false, true, true},
        {"an ally's burrowed unit", 1, true, false, true},
        {"an enemy's armed unit that cannot move", 2, false, true, false},
        {"an enemy's burrowed unit", 2, true, false, false},
    };
    // The right-click kind belongs to the type, not the unit, and 0 makes every fighter unable to
    // step aside. The usual value is put back at the end of each case so that the next one starts
    // from a fighter that can walk.
    const uint8_t walking = UnitTypeRightClickKind[kFighter];
    for (const Case& c : cases) {
        CUnit* unit = Make(kFighter, 620, 620, c.owner);
        UnitTypeRightClickKind[kFighter] = c.cannotMove ? 0 : walking;
        if (c.burrowed)
            unit->statusFlags |= kUnitBurrowed;
        // The return value is 0 whether or not the unit is removed, so the outcome has to be read
        // from the unit's order.
        EXPECT_EQ(CrushUnitsUnderLanding(unit, building), 0u) << c.what;
        EXPECT_EQ(Removed(unit), c.removed) << c.what;
        UnitTypeRightClickKind[kFighter] = walking;
    }
    EXPECT_EQ(CrushUnitsUnderLanding(building, building), 0u);
    EXPECT_FALSE(Removed(building)) << "the building never crushes itself";
}

TEST_F(BuildingLiftOffTest, AnAddonFollowsItsBuildingsOwnerAndIsLeftToTheNeutralPlayer) {
    CUnit* building = Make(kOrvaniHall, 640, 640, 2);
    // Starting as neutral makes the change of owner visible: the add-on goes from neutral to
    // player 2 and back, and player 2's count for the type goes 0, 1, 0.
    CUnit* addon = Make(kSupplyBuilding, 760, 680, kNeutralPlayer);
    AttachAddon(addon, building);
    EXPECT_EQ(building->typeData.Pointer(1), addon);
    EXPECT_EQ(addon->owner, 2);
    EXPECT_EQ(addon->sprite->player, 2);
    EXPECT_EQ(OwnedUnitCounts[kSupplyBuilding][2], 1);
    DetachAddon(building);
    EXPECT_EQ(building->typeData.Pointer(1), nullptr);
    EXPECT_EQ(addon->owner, kNeutralPlayer);
    EXPECT_EQ(OwnedUnitCounts[kSupplyBuilding][2], 0);
    DetachAddon(building); // nothing left to detach
    EXPECT_EQ(addon->owner, kNeutralPlayer);
}

} // namespace
