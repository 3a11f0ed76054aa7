// Attack decisions: the late-game check's second and its regrouping margin,
// the scripted-mission switch, the wait for running attacks, the enemy
// composition test that leaves no attack behind, the strength comparison,
// the regrouping into one wave and the melee player's automatic wave.
#include "ai/AiAttackDecisions.h"

#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiMilitary.h"
#include "ai/AiStrength.h"
#include "objects/UnitTypes.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"
#include "tests/ai/AiWaveFixture.h"

#include <gtest/gtest.h>

namespace {

using aitest::Elapsed;

// Checks when a computer player attacks and what each decision leaves behind. The tests write
// strengths, flags, region records and the elapsed time straight into the shared tables, call a
// decision function and read the outcome from its result and the same tables. A started wave shows
// in the player's staging region, while the late-game check shows in a flag and the attack time.
// Where an attack has to move units, they are filed in a region's record first.
constexpr uint8_t kP = aitest::kWaveP;
constexpr uint8_t kEnemy = aitest::kWaveEnemy;
constexpr uint16_t kSoldier = aitest::kWaveSoldier;

class AiAttackDecisionsTest : public aitest::AiWaveTest {
  protected:
    // Soldiers of the owner in the region, of the given ground strength in all.
    void Army(uint8_t owner, uint16_t region, uint16_t strength) {
        // One unit stands for the whole army. Further calls for the same region add up: 99 and
        // then 1 make 100.
        CUnit* unit = Placed(kSoldier, region, owner);
        unit->groundStrength = strength;
    }
};

// The strengths are ground strengths; the two flags say whether the strongest flag and a new
// attack time are expected.
struct LateCase {
    const char* name;
    uint32_t second;
    uint16_t army, enemy;
    bool strongest, regroups;
};

TEST_F(AiAttackDecisionsTest, TheLateGameCheckActsFromSecond360AndRegroupsOnlyAboveTwiceTheEnemy) {
    // The rows stand on both sides of each limit: seconds 359 and 360, seconds 2699 and 2700, and
    // strengths 100 and 101 against 50. In the early regrouping, 6000 is above both 5999 and twice
    // 2999, which is 5998.
    const LateCase cases[] = {
        {"second 359 does nothing", 359, 101, 50, false, false},
        {"second 360 sets the flag", 360, 101, 50, true, false},
        {"exactly twice late does not regroup", 2700, 100, 50, true, false},
        {"more than twice late regroups", 2700, 101, 50, true, true},
        {"more than twice before 2700 needs an army above 5999", 2699, 101, 50, true, false},
        {"a big army regroups early", 360, 6000, 2999, true, true},
        {"weaker: no flag", 2700, 40, 50, false, false},
    };
    CUnit* own = Placed(kSoldier, 3, kP);
    CUnit* enemy = Placed(kSoldier, 9, kEnemy);
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        own->groundStrength = c.army;
        enemy->groundStrength = c.enemy;
        // The same two units serve every row, so whatever the row before left in the player's
        // record must go first.
        AiPlayers[kP].flags = 0;
        AiPlayers[kP].attackTime = 0;
        Elapsed() = c.second;
        AiLateGameCheck();
        EXPECT_EQ((AiPlayers[kP].flags & kAiPlayerStrongest) != 0, c.strongest);
        // A regrouping sets the attack time 160 seconds back, to 2540 at second 2700 and to 200 at
        // second 360. Zero means that the check left it alone.
        EXPECT_EQ(AiPlayers[kP].attackTime, c.regroups ? c.second - 160 : 0u);
    }
}

TEST_F(AiAttackDecisionsTest, AnyScriptedMissionSwitchesTheLateGameCheckOff) {
    Army(kP, 3, 101);
    Army(kEnemy, 9, 50);
    // Only player 5 gets the flag. Strengths and time are those of the table row that does
    // regroup, so the flag alone makes the difference.
    AiPlayers[5].flags |= kAiPlayerScriptedMission;
    Elapsed() = 2700;
    AiLateGameCheck();
    EXPECT_EQ(AiPlayers[kP].flags & kAiPlayerStrongest, 0);
    EXPECT_EQ(AiPlayers[kP].attackTime, 0u);
}

TEST_F(AiAttackDecisionsTest, TheRegroupingGathersTheArmyIntoOneWaveOnce) {
    TwoBases();
    CUnit* soldier = Placed(kSoldier, 3, kP);
    {
        ScopedGameRandom random;
        AttachUnitToAiRegion(AiRegionArrays[kP][3], soldier, true);
        // The first argument 0 asks for the regrouping; the all-out attack further down passes 1.
        AiAllUnitsAttack(0, kP);
    }
    const AiRegion* staging = AiStagingRecord(kP);
    // Stops the test on null, because the next lines read through the pointer.
    ASSERT_NE(staging, nullptr);
    EXPECT_EQ(staging->state, kAiRegionStaging);
    EXPECT_EQ(static_cast<const AiMilitary*>(soldier->aiRecord)->region, staging);
    EXPECT_EQ(AiRegroupCountdown(kP), kAiRegroupTurns);
    EXPECT_TRUE(AiPlayerAttacking(kP));
    // A second regrouping waits for the countdown.
    const uint16_t before = AiPlayers[kP].stagingRegion;
    AiAllUnitsAttack(0, kP);
    EXPECT_EQ(AiPlayers[kP].stagingRegion, before);
}

TEST_F(AiAttackDecisionsTest, TheCompositionTestLeavesNoAttackBehindAndFailsPastTest13) {
    TwoBases();
    for (uint8_t test : {uint8_t(0), uint8_t(14)}) {
        SCOPED_TRACE(test);
        // Added anew for each test number, since the call empties the list whether the test passes
        // or fails.
        AiAttackListAdd(2, kP, kSoldier);
        uint32_t result = 0;
        {
            ScopedGameRandom random;
            result = EnemyCompositionTest(XOf(2), 100, kP, test);
        }
        EXPECT_EQ(result, test == 0 ? 1u : 0u);
        EXPECT_EQ(AiPlayers[kP].stagingRegion, 0);
        EXPECT_EQ(AiPlayers[kP].attackList[0], 0);
        EXPECT_FALSE(AiPlayerAttacking(kP));
    }
}

TEST_F(AiAttackDecisionsTest, TheWaveMustBeStrongerInOneKindThanTheEnemyNearItsTarget) {
    TwoBases();
    // Two listed soldiers of 50 make a ground strength of 100 and an air strength of 0, so only
    // the ground comparison can be won: 100 beats 99 but not 100.
    StrengthTable[kStrengthGroundRow][kSoldier] = 50;
    StrengthTable[kStrengthAirRow][kSoldier] = 0;
    AiAttackListAdd(2, kP, kSoldier);
    Army(kEnemy, 10, 99);
    {
        ScopedGameRandom random;
        EXPECT_EQ(CompareAttackStrength(XOf(2), 100, kP), 1u);
    }
    Army(kEnemy, 10, 1);
    EXPECT_EQ(CompareAttackStrength(XOf(2), 100, kP), 0u) << "100 against 100 is not stronger";
    // Takes away the staging left by the earlier comparisons, so that the last one starts without
    // a wave.
    ResetStagingRegions(kP);
    AiPlayers[kP].stagingRegion = 0;
    AiNothingToAttack(kP) = 1;
    EXPECT_EQ(CompareAttackStrength(XOf(2), 100, kP), 0u) << "nothing to attack";
}

// Both checks expect no staging region, but for different reasons: first the permission is
// missing, then the listed soldier does not exist.
TEST_F(AiAttackDecisionsTest, AMeleePlayerSendsItsAutomaticWaveOnlyWhenAllowedAndReady) {
    TwoBases();
    AiPlayers[kP].meleeWaveCounter = 1;
    AiMeleeAttackCheck(kP);
    EXPECT_EQ(AiPlayers[kP].stagingRegion, 0) << "flag 0x800 not set";
    AiPlayers[kP].flags |= kAiPlayerWavesAllowed;
    AiAttackListAdd(1, kP, kSoldier);
    AiMeleeAttackCheck(kP);
    EXPECT_EQ(AiPlayers[kP].stagingRegion, 0) << "no soldier to match the list";
}

} // namespace

namespace {

TEST_F(AiAttackDecisionsTest, TheEnemyOnThePathSetsTheMeleeWavesTargetAndItsStageThreeRegionsBefore) {
    AiRegionArrays[kP][9][kAiEnemyGround] = 30;
    AiRegionArrays[kP][10][kAiEnemyAir] = 50;
    uint16_t target = 0, stage = 0;
    // The path between regions 10 and 2 crosses both enemies, and ground and air strength add up:
    // 30 + 50 = 80. The target is the enemy region nearer to region 2, and the stage lies three
    // regions further on, 9 - 3 = 6.
    EXPECT_EQ(PathEnemyStrength(10, 2, kP, target, stage), 80u);
    EXPECT_EQ(target, 9);
    EXPECT_EQ(stage, 6);
    EXPECT_EQ(PathEnemyStrength(10, 10, kP, target, stage), 50u);
    EXPECT_EQ(target, 10);
    // On the new map no ground path joins the two regions, and 99999999 comes back in place of a
    // strength.
    MakeMap(12, 8);
    EXPECT_EQ(PathEnemyStrength(10, 2, kP, target, stage), 99999999u) << "another ground group";
}

} // namespace

namespace {

// The all-out attack: a unit that can move charges the nearest enemy (a unit
// without a weapon moves to it) and leaves the computer player's records;
// one that cannot move stays.
TEST_F(AiAttackDecisionsTest, InTheAllOutAttackEachMovingUnitChargesTheNearestEnemyAndLeavesItsRecord) {
    CUnit* charger = Placed(kSoldier, 3, kP);
    // Full movement is the only thing that sets the two soldiers apart.
    charger->statusFlags |= kUnitFullMovement;
    CUnit* stayer = Placed(kSoldier, 3, kP);
    {
        ScopedGameRandom random;
        AttachUnitToAiRegion(AiRegionArrays[kP][3], charger, true);
        AttachUnitToAiRegion(AiRegionArrays[kP][3], stayer, true);
    }
    Placed(kSoldier, 9, kEnemy);
    // Three columns from the charger, against six for the enemy in region 9, so the one placed
    // later must be chosen.
    CUnit* near = Placed(kSoldier, 6, kEnemy);
    {
        ScopedGameRandom random;
        AiAllUnitsAttack(1, kP);
    }
    EXPECT_EQ(charger->orderId, kOrderMove);
    EXPECT_EQ(charger->orderTarget.unit, near);
    EXPECT_EQ(charger->aiRecord, nullptr);
    EXPECT_NE(stayer->aiRecord, nullptr) << "without full movement it does not charge";
}

} // namespace
