/*
 * Checks several small rules behind special orders: the type a mode switch leads to, the value
 * comparison for an area, the flags of lifting off and landing, who may be healed, and the
 * nearest-unit searches. The first two are plain functions and need no world. The others run in a
 * UnitWorld with the unit queries installed and every player allied only with itself, so units of
 * different players are enemies.
 */
#include "orders/SpecialOrders.h"

#include "orders/CombatInstall.h"
#include "orders/UnitQueries.h"
#include "orders/UnitSearches.h"
#include "tests/orders/UnitWorld.h"

namespace {

using orderstest::kElthariFighter;
using orderstest::kFighter;
using orderstest::kOrvaniHall;

constexpr uint32_t kTypeOrganic = 0x10000;

class SpecialOrdersTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        InstallUnitQueries();
        for (uint8_t p = 0; p < kPlayerCount; ++p)
            for (uint8_t q = 0; q < kPlayerCount; ++q)
                AllianceTable[p][q] = p == q ? 1 : 0;
    }
    void TearDown() override {
        // The query hooks are emptied before the base fixture takes its world down.
        SetUnitQueryHooks({});
        UnitWorld::TearDown();
    }
};

// A type with no other mode comes back unchanged, as 0 does. Type 5 gives 30 and 30 gives 30
// again, so asking twice changes nothing.
TEST(ModeSwitchType, EachModeTypeNamesTheOtherAndOthersThemselves) {
    EXPECT_EQ(ModeSwitchType(5), 30);
    EXPECT_EQ(ModeSwitchType(23), 25);
    EXPECT_EQ(ModeSwitchType(30), 30);
    EXPECT_EQ(ModeSwitchType(0), 0);
}

// The first value must be more than twice the second: 401 passes against 200, 400 does not, and
// neither does 0 against 0. In the last case the double is 0x100000000, which would wrap to 0 in
// 32 bits and let the rule pass.
TEST(AreaRule, TheAllyValueAtExactlyHalfRefuses) {
    EXPECT_FALSE(AreaRuleHolds(400, 200));
    EXPECT_TRUE(AreaRuleHolds(401, 200));
    EXPECT_FALSE(AreaRuleHolds(0, 0));
    EXPECT_FALSE(AreaRuleHolds(0xFFFFFFFFu, 0x80000000u)) << "twice the ally sum does not wrap";
}

TEST_F(SpecialOrdersTest, ABuildingLiftsOffAndLandsAgain) {
    CUnit* hall = Make(kOrvaniHall, 640, 640, 0);
    ASSERT_TRUE(hall->statusFlags & kUnitGroundedBuilding);
    SetLiftedState(hall);
    EXPECT_FALSE(hall->statusFlags & kUnitGroundedBuilding);
    EXPECT_TRUE(hall->statusFlags & kUnitTakesTypeFacing);
    EXPECT_TRUE(hall->statusFlags & kUnitFullMovement);
    // Landing undoes what lifting set and also returns the movement state to 0.
    SetLandedState(hall);
    EXPECT_TRUE(hall->statusFlags & kUnitGroundedBuilding);
    EXPECT_FALSE(hall->statusFlags & (kUnitTakesTypeFacing | kUnitFullMovement));
    EXPECT_EQ(hall->movementState, 0);
}

TEST_F(SpecialOrdersTest, OnlyAWoundedOrganicAllyOnTheGroundMayBeHealed) {
    // The fighter type is made organic first; otherwise the positive check below would not test
    // the wound.
    UnitTypeFlags[kFighter] |= kTypeOrganic;
    CUnit* healer = Make(kFighter, 320, 320, 0);
    CUnit* wounded = Make(kFighter, 360, 320, 0);
    // Hit points are in 256ths, so this is 10 points.
    wounded->hitPoints = 10 * 256;
    EXPECT_TRUE(CanHealTarget(healer, wounded));
    struct Case {
        const char* what;
        void (*change)(CUnit* target, CUnit* healer);
    };
    const Case cases[] = {
        {"at full health", [](CUnit* t, CUnit*) { t->hitPoints = int32_t(UnitTypeHitPoints[t->unitType]); }},
        {"an enemy", [](CUnit* t, CUnit*) { t->owner = 1; }},
        {"airborne", [](CUnit* t, CUnit*) { t->statusFlags |= kUnitAirborne; }},
        {"disabled", [](CUnit* t, CUnit*) { t->statusFlags |= kUnitDisabled; }},
        {"of the neutral player", [](CUnit* t, CUnit*) { t->owner = kNeutralPlayer; }},
        {"healed by a hallucination", [](CUnit*, CUnit* h) { h->statusFlags |= kUnitHallucination; }},
    };
    for (const Case& c : cases) {
        // The changes touch only the target's hit points, owner and status and the healer's
        // status, and just these are restored. A new case that changes another field has to
        // restore that field as well.
        CUnit saved = *wounded;
        const uint32_t healerStatus = healer->statusFlags;
        c.change(wounded, healer);
        EXPECT_FALSE(CanHealTarget(healer, wounded)) << c.what;
        wounded->hitPoints = saved.hitPoints;
        wounded->owner = saved.owner;
        wounded->statusFlags = saved.statusFlags;
        healer->statusFlags = healerStatus;
    }
    EXPECT_FALSE(CanHealTarget(healer, healer));
    EXPECT_FALSE(CanHealTarget(healer, nullptr));
}

TEST_F(SpecialOrdersTest, NearestSearchesKeepTheirFiltersAndTheFirstOfEqualDistances) {
    CUnit* unit = Make(kFighter, 640, 640, 0);
    Make(kFighter, 700, 640, 0);               // own: never an enemy
    // East and west are both exactly 100 pixels away, so either may be the answer, but a repeated
    // search has to return the same one.
    CUnit* east = Make(kFighter, 740, 640, 1); // armed enemy, 100 pixels
    CUnit* west = Make(kFighter, 540, 640, 1); // armed enemy, 100 pixels too
    CUnit* other = Make(kElthariFighter, 640, 1200, 1);
    CUnit* armed = FindNearestArmedEnemy(unit);
    EXPECT_TRUE(armed == east || armed == west);
    EXPECT_EQ(FindNearestArmedEnemy(unit), armed) << "the same one every time";
    // This one is 560 pixels off and farther than the two fighters, so it is found by its type;
    // with kNoUnitType the type no longer matters and the nearer enemy wins.
    EXPECT_EQ(FindNearestEnemyOfType(unit, kElthariFighter), other);
    EXPECT_EQ(FindNearestEnemyOfType(unit, kNoUnitType), armed);
    // The seek range counts in steps of 32 pixels, so the expected answer is worked out from the
    // table: an enemy at 100 pixels is found only if the range reaches that far.
    EXPECT_EQ(FindAttackableGroundEnemy(unit) != nullptr, UnitTypeSeekRange[kFighter] * 32 >= 100);
    unit->statusFlags |= kUnitHoldingFire;
    EXPECT_EQ(FindAttackableGroundEnemy(unit), nullptr);
    EXPECT_EQ(FindNearestDisabledUnit(1, 640, 640), nullptr);
    other->statusFlags |= kUnitDisabled;
    EXPECT_EQ(FindNearestDisabledUnit(1, 640, 640), other);
}

} // namespace
