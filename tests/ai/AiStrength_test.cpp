// The strength table from unit and weapon tables made here, pinned value by
// value so every compiler and machine must compute the same bits; the rows'
// rules for types without weapons and the types scaled to nothing; damage
// rates and threats of units.
#include "ai/AiStrength.h"

#include "objects/CUnit.h"
#include "objects/WeaponTypes.h"
#include "tests/orders/HandlerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Tables with a spread of hit points, shields, weapons and cooldowns
// (cooldown 0 among them), a subunit and the types that borrow weapons.
void FillTables() {
    for (uint32_t t = 0; t < kUnitTypeCount; ++t) {
        UnitTypeHitPoints[t] = (t % 50) * 256 * 3 + (t % 4) * 64;
        UnitTypeHasShields[t] = t % 3 == 0;
        UnitTypeShields[t] = uint16_t(t % 7 * 10);
        UnitTypeSubunit[t] = kUnitTypeCount;
        UnitTypeGroundWeapon[t] = t % 5 == 0 ? kNoWeapon : uint8_t(t % kWeaponTypeCount);
        UnitTypeAirWeapon[t] = t % 4 == 0 ? kNoWeapon : uint8_t(t * 7 % kWeaponTypeCount);
    }
    UnitTypeSubunit[3] = 4;
    for (uint32_t w = 0; w < kWeaponTypeCount; ++w) {
        WeaponDamage[w] = uint16_t(5 + w * 3 % 60);
        WeaponDamageFactor[w] = uint8_t(1 + w % 3);
        WeaponCooldown[w] = uint8_t(w % 23);
        WeaponMaxRange[w] = 32 + w * 11 % 300;
    }
}

// clang-format off
constexpr uint32_t kPinnedAir[kUnitTypeCount] = {
#include "tests/ai/AiStrengthAir.inc"
};
constexpr uint32_t kPinnedGround[kUnitTypeCount] = {
#include "tests/ai/AiStrengthGround.inc"
};
// clang-format on

class AiStrengthTest : public orderstest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        FillTables();
        InitAiStrength();
    }
};

TEST_F(AiStrengthTest, EveryValueOfTheTableIsPinned) {
    if (std::getenv("KORV_PRINT_STRENGTH")) {
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t t = 0; t < kUnitTypeCount; ++t)
                std::printf("%u,%s", StrengthTable[row][t],
                            t % 12 == 11 || t + 1 == kUnitTypeCount ? "\n" : " ");
    }
    for (uint32_t t = 0; t < kUnitTypeCount; ++t) {
        EXPECT_EQ(StrengthTable[kStrengthAirRow][t], kPinnedAir[t]) << "type " << t;
        EXPECT_EQ(StrengthTable[kStrengthGroundRow][t], kPinnedGround[t]) << "type " << t;
    }
}

TEST_F(AiStrengthTest, TheFormulaOnOneWeapon) {
    // hp 40 + 30 = 70; d = 20 x 2 = 40; cd 8; range 128:
    // sqrt(70 x (81920 / 8) / 256 + 40 x 128 / 8) x 7.58 = sqrt(2800 + 640) x 7.58 = 444.59...
    UnitTypeHitPoints[30] = 30 * 256;
    UnitTypeHasShields[30] = 1;
    UnitTypeShields[30] = 40;
    WeaponDamage[9] = 20;
    WeaponDamageFactor[9] = 2;
    WeaponCooldown[9] = 8;
    WeaponMaxRange[9] = 128;
    EXPECT_EQ(WeaponStrength(30, 9), 444u);
    UnitTypeHitPoints[30] = 0;
    UnitTypeShields[30] = 0;
    EXPECT_EQ(WeaponStrength(30, 9), 0u); // no hit points: no strength
    // A cooldown of 0 counts as 1 instead of dividing by 0.
    UnitTypeHitPoints[30] = 256;
    WeaponCooldown[9] = 0;
    EXPECT_EQ(WeaponStrength(30, 9), uint32_t(std::sqrt(double(1 * 40 * 2048 / 256 + 40 * 128)) * 7.58));
}

TEST_F(AiStrengthTest, RowsOfTypesWithoutWeaponsAndTypesScaledToNothing) {
    UnitTypeGroundWeapon[120] = UnitTypeAirWeapon[120] = kNoWeapon;
    UnitTypeGroundWeapon[121] = 9;
    UnitTypeAirWeapon[121] = kNoWeapon;
    UnitTypeHitPoints[121] = 100 * 256;
    for (uint16_t t : {13, 73, 85}) {
        UnitTypeGroundWeapon[t] = UnitTypeAirWeapon[t] = 9;
        UnitTypeHitPoints[t] = 100 * 256;
    }
    InitAiStrength();
    EXPECT_EQ(StrengthTable[kStrengthAirRow][120], 1u);
    EXPECT_EQ(StrengthTable[kStrengthGroundRow][120], 1u);
    EXPECT_EQ(StrengthTable[kStrengthAirRow][121], 0u);
    EXPECT_GT(StrengthTable[kStrengthGroundRow][121], 1u);
    for (uint16_t t : {13, 73, 85}) {
        EXPECT_EQ(StrengthTable[kStrengthAirRow][t], 0u) << t;
        EXPECT_EQ(StrengthTable[kStrengthGroundRow][t], 0u) << t;
    }
    for (uint16_t t : {35, 36, 59, 97}) {
        EXPECT_EQ(StrengthTable[kStrengthAirRow][t], 0u) << t;
        EXPECT_EQ(StrengthTable[kStrengthGroundRow][t], 0u) << t;
    }
}

TEST_F(AiStrengthTest, ADamagedHallucinationCountsForNothing) {
    UnitTypeHasShields[20] = 0;
    UnitTypeHitPoints[20] = 100 * 256;
    StrengthTable[kStrengthGroundRow][20] = 400;
    CUnit* unit = Unit(20, 100, 100, 1);
    unit->hitPoints = 100 * 256;
    EXPECT_EQ(EstimateDamageRate(unit, 0, kStrengthGroundRow), 400u);
    unit->hitPoints = 50 * 256;
    EXPECT_EQ(EstimateDamageRate(unit, 0, kStrengthGroundRow), 200u);
    EXPECT_EQ(AiThreatValue(kStrengthGroundRow, unit), 400u * 128 / 50);
    unit->statusFlags |= kUnitHallucination;
    EXPECT_EQ(EstimateDamageRate(unit, 0, kStrengthGroundRow), 0u);
    EXPECT_EQ(AiThreatValue(kStrengthGroundRow, unit), 0u);
    unit->hitPoints = 100 * 256;
    EXPECT_EQ(EstimateDamageRate(unit, 0, kStrengthGroundRow), 400u);
}

} // namespace
