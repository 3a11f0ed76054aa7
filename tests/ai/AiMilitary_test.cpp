// Military units: filing under region records (state 3 passes units on),
// the move toward the record's region, the unit step, forgetting the dead
// (attack-list loss in a staging region, the call for help), spare units.
#include "ai/AiMilitary.h"

#include "ai/AiRegionStrength.h"
#include "ai/AiStrength.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

namespace {

using aitest::AiRegionTest;

constexpr uint8_t kP = 1;
constexpr uint16_t kSoldier = 20;

class AiMilitaryTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        InstallOrderQueueServices();
    }
};

TEST_F(AiMilitaryTest, FilingCountsGroundUnitsAndSendsTheUnitToTheRegion) {
    CUnit* unit = Placed(kSoldier, 2, kP);
    AiRegion& record = AiRegionArrays[kP][6];
    {
        ScopedGameRandom random;
        ASSERT_TRUE(AttachUnitToAiRegion(record, unit, false));
    }
    EXPECT_TRUE(IsCaptainUnit(unit));
    EXPECT_EQ(record[kAiGroundUnits], 1);
    EXPECT_EQ(unit->orderId, kOrderAttackMoveToRegion);
    // The point is scattered around region 6's centre, in its ground group.
    EXPECT_LT(std::abs(unit->orderTarget.x - aitest::AiRegionTest::XOf(6)), 260);
    AiMilitary* node = static_cast<AiMilitary*>(unit->aiRecord);
    EXPECT_EQ(node->region, &record);
    DetachAiMilitary(*node, record);
    EXPECT_EQ(record[kAiGroundUnits], 0);
    EXPECT_EQ(record.firstNode, nullptr);
}

TEST_F(AiMilitaryTest, ARecordAskingForHelpPassesUnitsToTheirOwnRegion) {
    CUnit* unit = Placed(kSoldier, 2, kP);
    AiRegion& asking = AiRegionArrays[kP][6];
    SetAiRegionState(kAiRegionAsksHelp, asking);
    ScopedGameRandom random;
    ASSERT_TRUE(AttachUnitToAiRegion(asking, unit, false));
    EXPECT_EQ(static_cast<AiMilitary*>(unit->aiRecord)->region, &AiRegionArrays[kP][2]);
    CUnit* other = Placed(kSoldier, 2, kP);
    ASSERT_TRUE(AttachUnitToAiRegion(asking, other, true));
    EXPECT_EQ(static_cast<AiMilitary*>(other->aiRecord)->region, &asking);
}

TEST_F(AiMilitaryTest, TheDeadMarkTheAttackListOrCallForHelp) {
    ScopedGameRandom random;
    AiRegion& staging = AiRegionArrays[kP][4];
    SetAiRegionState(kAiRegionStaging, staging);
    AiAttackListAdd(2, kP, kSoldier);
    CUnit* a = Placed(kSoldier, 4, kP);
    AttachUnitToAiRegion(staging, a, true);
    EXPECT_TRUE(AiForgetDeadUnit(a, true));
    EXPECT_EQ(AiPlayers[kP].attackList[0], kAiAttackEntryTaken);
    EXPECT_EQ(AiPlayers[kP].attackList[1], kSoldier + 1) << "one entry, never more";
    EXPECT_EQ(staging.firstNode, nullptr);
    // A guarded region's unit killed away from it, with no base there: state 3.
    AiRegion& guarded = AiRegionArrays[kP][8];
    SetAiRegionState(kAiRegionGuarded, guarded);
    CUnit* b = Placed(kSoldier, 2, kP);
    AttachUnitToAiRegion(guarded, b, true);
    AiForgetDeadUnit(b, false);
    EXPECT_EQ(guarded.state, kAiRegionGuarded) << "not killed";
    CUnit* c = Placed(kSoldier, 2, kP);
    AttachUnitToAiRegion(guarded, c, true);
    AiForgetDeadUnit(c, true);
    EXPECT_EQ(guarded.state, kAiRegionAsksHelp);
    // Threat references go, and an enemy's death lowers the wanted strengths.
    CUnit* enemy = Placed(kSoldier, 5, 3);
    AiRegionArrays[kP][5].antiGroundThreat = enemy;
    AiRegionArrays[kP][5][kAiWantedGround] = 100;
    StrengthTable[kStrengthGroundRow][kSoldier] = 30;
    EXPECT_FALSE(AiForgetDeadUnit(enemy, true));
    EXPECT_EQ(AiRegionArrays[kP][5].antiGroundThreat, nullptr);
    EXPECT_EQ(AiRegionArrays[kP][5][kAiWantedGround], 70);
}

TEST_F(AiMilitaryTest, TheUnitStepStopsInItsRegionOrMovesThere) {
    ScopedGameRandom random;
    AiRegion& record = AiRegionArrays[kP][3];
    CUnit* here = Placed(kSoldier, 3, kP);
    CUnit* away = Placed(kSoldier, 9, kP);
    AttachUnitToAiRegion(record, here, true);
    AttachUnitToAiRegion(record, away, true);
    IssueImmediateOrder(away, kOrderComputerIdle);
    AiMilitaryUnitOrder(away);
    EXPECT_EQ(away->orderId, kOrderAttackMove);
    here->moveTargetX = 900;
    AiMilitaryUnitOrder(here);
    EXPECT_EQ(here->moveTargetX, SpriteX(*here)) << "stopped where it stands";
    EXPECT_TRUE(AiUnitRegionIdle(here));
    EXPECT_FALSE(AiUnitRegionFighting(here, false));
    SetAiRegionState(kAiRegionStaging, record);
    EXPECT_TRUE(AiUnitRegionFighting(here, false));
    EXPECT_FALSE(AiUnitRegionFighting(here, true));
}

TEST_F(AiMilitaryTest, ASpareUnitComesFromARegionStrongerThanItWants) {
    ScopedGameRandom random;
    AiRegion& record = AiRegionArrays[kP][3];
    CUnit* near = Placed(kSoldier, 3, kP);
    CUnit* far = Placed(kSoldier, 3, kP, 400);
    for (CUnit* unit : {near, far}) {
        unit->groundStrength = 10;
        AttachUnitToAiRegion(record, unit, true);
    }
    RecountAiRegionStrength(record); // ground strength 20, nothing wanted
    EXPECT_EQ(AiFindSpareUnit(kP, aitest::AiRegionTest::XOf(3), kSoldier, 90), near);
    record[kAiWantedGround] = 10;
    EXPECT_EQ(AiFindSpareUnit(kP, aitest::AiRegionTest::XOf(3), kSoldier, 90), nullptr);
    record[kAiWantedGround] = 0;
    SetAiRegionState(kAiRegionHunting, record);
    EXPECT_EQ(AiFindSpareUnit(kP, aitest::AiRegionTest::XOf(3), kSoldier, 90), nullptr);
}

} // namespace
