// Attack waves and hunting groups on the captain's column map (region r is
// tile column r - 1, its neighbours r - 1 and r + 1): the attack map, the
// staging region in front of the enemy, a wave that gathers, launches and
// becomes a hunt, the time-out, a lost entry, and the hunting group's target.
#include "ai/AiAttackWaves.h"

#include "ai/AiBanker.h"
#include "ai/AiMilitary.h"
#include "objects/UnitTypes.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tests/ai/AiWaveFixture.h"

#include <gtest/gtest.h>

namespace {

using aitest::Elapsed;

// Follows an attack from the map of territory and front to the hunt. PrepareAiAttack turns the
// player's attack list into a staging region, RequestAttackUnits files units under it, and
// StepAttackRegion keeps them there until they have gathered or time is up. The launch hands them
// to the target region's record, from which StepHuntingRegion leads them on to the next enemy.
// Between these calls the state lives in the shared player and region tables, so the tests change
// units, records and the elapsed time by hand.
constexpr uint8_t kP = aitest::kWaveP;
constexpr uint8_t kEnemy = aitest::kWaveEnemy;
constexpr uint16_t kSoldier = aitest::kWaveSoldier;
constexpr uint16_t kFlyer = 21;
constexpr uint16_t kHall = aitest::kWaveHall;
constexpr uint16_t kSkippedByAir = 124;

class AiAttackWavesTest : public aitest::AiWaveTest {
  protected:
    void SetUp() override {
        AiWaveTest::SetUp();
        UnitTypeFlags[kFlyer] = kTypeAirborne;
    }
    // The unit stands in one region and is filed in the record of another or the same one, since
    // position and record are separate. A flyer gets its airborne flag before it is filed.
    CUnit* Filed(uint16_t type, uint16_t region, uint16_t recordRegion) {
        CUnit* unit = Placed(type, region, kP);
        if (type == kFlyer)
            unit->statusFlags |= kUnitAirborne;
        ScopedGameRandom random;
        EXPECT_TRUE(AttachUnitToAiRegion(AiRegionArrays[kP][recordRegion], unit, true));
        return unit;
    }
    // Writes only the x position of the fake sprite. The record stays as it was, so a unit can
    // arrive without any movement being simulated.
    static void MoveTo(CUnit* unit, uint16_t region) { orderstest::Fake(unit->sprite)->x = XOf(region); }
    static const AiRegion* RecordOf(const CUnit* unit) { return AiFiledRecord(unit); }
    // A missing staging region is reported as a failure, and record 0 is handed back so that the
    // caller still gets a valid reference.
    AiRegion& Staging() {
        AiRegion* staging = AiStagingRecord(kP);
        EXPECT_NE(staging, nullptr);
        return staging ? *staging : AiRegionArrays[kP][0];
    }
    void Step(AiRegion& record) {
        ScopedGameRandom random;
        StepAttackRegion(record);
    }
};

TEST_F(AiAttackWavesTest, TheTerritorySpreadsFromTheOwnBaseUpToTheFront) {
    TwoBases();
    AiAttackMap map;
    BuildAttackMap(kP, map);
    EXPECT_EQ(map[2], kAttackMapOwn);
    // Region 1 lies behind the base, so the territory spreads both ways.
    for (uint16_t r : {1, 3, 4, 5, 6, 7, 8, 9})
        EXPECT_EQ(map[r], kAttackMapTerritory) << r;
    EXPECT_EQ(map[10], kAttackMapFront);
    EXPECT_EQ(map[11], kAttackMapBuffer) << "beyond the front the territory does not spread";
}

TEST_F(AiAttackWavesTest, APlayerWithoutBuildingsSpreadsFromItsUnits) {
    // Without a building, the soldier's region takes the place of the base as the start of the
    // spread.
    Placed(kSoldier, 5, kP);
    Placed(kHall, 8, kEnemy);
    AiAttackMap map;
    BuildAttackMap(kP, map);
    EXPECT_EQ(map[5], kAttackMapOwn);
    EXPECT_EQ(map[7], kAttackMapTerritory);
    EXPECT_EQ(map[8], kAttackMapFront);
}

TEST_F(AiAttackWavesTest, TheStagingRegionLiesFourStepsBeforeTheTargetAndMustBeLarge) {
    TwoBases();
    AiAttackMap map;
    BuildAttackMap(kP, map);
    // The result is the region plus one, which leaves 0 to mean none. The front itself counts as
    // the first step: 10, 9, 8, 7 makes region 7 the fourth, returned as 8.
    EXPECT_EQ(ChooseStagingRegion(map, 10, kP, XOf(2), 100, false, false), 7u + 1);
    EXPECT_EQ(ChooseStagingRegion(map, 9, kP, XOf(2), 100, false, false), 0u) << "not a front";
    // Too small at distance 4: distance 3 only when near, else 5.
    PathingData->regions[7].tileCount = 59;
    EXPECT_EQ(ChooseStagingRegion(map, 10, kP, XOf(2), 100, false, false), 6u + 1);
    EXPECT_EQ(ChooseStagingRegion(map, 10, kP, XOf(2), 100, true, false), 8u + 1);
    // A region under attack is never a staging region.
    AiRegionArrays[kP][6].flags |= kAiRegionAttacked;
    // Region 7 is too small and region 6 is under attack, so the search goes on to region 5,
    // returned as 6.
    EXPECT_EQ(ChooseStagingRegion(map, 10, kP, XOf(2), 100, false, false), 5u + 1);
}

TEST_F(AiAttackWavesTest, AWaveGathersAtItsStagingRegionLaunchesAndHunts) {
    TwoBases();
    AiAttackListAdd(2, kP, kSoldier);
    CUnit* a = Filed(kSoldier, 3, 3);
    CUnit* b = Filed(kSoldier, 3, 3);
    {
        ScopedGameRandom random;
        // The answer is 0 while the script has to wait for the wave and 1 when it may go on, be it
        // because the wave has left or because there is nothing to attack.
        ASSERT_EQ(PrepareAiAttack(kP, XOf(2), 100, true, false), 0u);
    }
    AiRegion& staging = Staging();
    EXPECT_EQ(staging.region, 7);
    EXPECT_EQ(staging.state, kAiRegionStaging);
    EXPECT_EQ(staging.targetRegion, 10);
    EXPECT_EQ(AiPlayers[kP].attackTime, Elapsed());
    EXPECT_TRUE(AiPlayers[kP].flags & kAiPlayerAttackPrepared);
    {
        ScopedGameRandom random;
        RequestAttackUnits(staging);
    }
    // The soldiers change records at once although they still stand in region 3. The launch looks
    // at where they are, so the first step must leave the wave staging.
    EXPECT_EQ(RecordOf(a), &staging);
    EXPECT_EQ(RecordOf(b), &staging);
    Step(staging);
    EXPECT_EQ(staging.state, kAiRegionStaging) << "its units are still on their way";
    EXPECT_EQ(PrepareAiAttack(kP, XOf(2), 100, true, false), 0u) << "opcode 14 keeps waiting";
    // Both listed soldiers now stand in the staging region, which completes the wave long before
    // any time-out.
    MoveTo(a, 7);
    MoveTo(b, 7);
    Step(staging);
    EXPECT_EQ(staging.state, kAiRegionIdle);
    EXPECT_EQ(AiRegionArrays[kP][10].state, kAiRegionHunting);
    // The launch moves the units into the record of the target region, and the staging region is
    // free for another wave.
    EXPECT_EQ(RecordOf(a), &AiRegionArrays[kP][10]);
    EXPECT_EQ(RecordOf(b), &AiRegionArrays[kP][10]);
    EXPECT_EQ(PrepareAiAttack(kP, XOf(2), 100, true, false), 1u) << "the wave has left";
}

TEST_F(AiAttackWavesTest, AnIncompleteWaveLeavesWhenItsTimeIsUp) {
    TwoBases();
    AiAttackListAdd(3, kP, kSoldier);
    {
        ScopedGameRandom random;
        ASSERT_EQ(PrepareAiAttack(kP, XOf(2), 100, true, false), 0u);
    }
    AiRegion& staging = Staging();
    // These two are filed in the staging region and already stand there. The list asks for three,
    // so only the time can send them off.
    CUnit* a = Filed(kSoldier, 7, 7);
    Filed(kSoldier, 7, 7);
    const uint32_t prepared = Elapsed();
    // The limit is tried from both sides: 119 seconds after the preparation the wave still waits,
    // at 120 it leaves with two soldiers.
    Elapsed() = prepared + 119;
    Step(staging);
    EXPECT_EQ(staging.state, kAiRegionStaging) << "one soldier is still missing";
    Elapsed() = prepared + 120;
    Step(staging);
    EXPECT_EQ(staging.state, kAiRegionIdle);
    EXPECT_EQ(RecordOf(a), &AiRegionArrays[kP][10]);
    EXPECT_EQ(AiPlayers[kP].attackTime, 0u) << "a timed-out attack time is cleared";
}

TEST_F(AiAttackWavesTest, AnEntryLostWhileStagingDoesNotHoldTheWave) {
    TwoBases();
    AiAttackListAdd(2, kP, kSoldier);
    {
        ScopedGameRandom random;
        ASSERT_EQ(PrepareAiAttack(kP, XOf(2), 100, true, false), 0u);
    }
    AiRegion& staging = Staging();
    Filed(kSoldier, 7, 7);
    CUnit* dying = Filed(kSoldier, 7, 7);
    // The unit is forgotten while its record pointer is still set; only then does the test give it
    // the null record and the order of a dying unit.
    AiForgetDeadUnit(dying, true);
    dying->aiRecord = nullptr;
    dying->orderId = kOrderDie;
    std::array<uint16_t, kAiAttackListSlots> list{};
    CountMissingAttackTypes(staging, list, true);
    // Nobody replaces the lost soldier, yet the entry reads as covered, so the next step launches
    // the wave with the one soldier left.
    EXPECT_EQ(list[0], kAiAttackTypeCovered);
    Step(staging);
    EXPECT_EQ(staging.state, kAiRegionIdle);
    EXPECT_EQ(AiRegionArrays[kP][10].state, kAiRegionHunting);
}

TEST_F(AiAttackWavesTest, WithNothingToAttackTheFallbackStopsFurtherPreparations) {
    Placed(kHall, 2, kP);
    EXPECT_EQ(PrepareAiAttack(kP, XOf(2), 100, true, false), 1u);
    EXPECT_EQ(AiNothingToAttack(kP), 0) << "without fallback nothing is remembered";
    // This form of the call remembers that it found no target. The mark outlasts the building of
    // an enemy hall, so the next preparation still answers 1.
    EXPECT_EQ(PrepareAiAttack(kP, XOf(2), 100, false, true), 1u);
    EXPECT_EQ(AiNothingToAttack(kP), 1);
    Placed(kHall, 10, kEnemy);
    EXPECT_EQ(PrepareAiAttack(kP, XOf(2), 100, true, false), 1u) << "until the player's next turn";
    // Lowering the timers ends the mark, and the same call now finds the hall in region 10 and
    // stages a wave.
    LowerAiPlayerTimers(kP);
    EXPECT_EQ(PrepareAiAttack(kP, XOf(2), 100, true, false), 0u);
}

TEST_F(AiAttackWavesTest, AHuntGoesOnToTheNearestEnemyAndEndsWithoutOne) {
    CUnit* soldier = Filed(kSoldier, 3, 3);
    AiRegion& hunt = AiRegionArrays[kP][3];
    SetAiRegionState(kAiRegionHunting, hunt);
    Placed(kSoldier, 9, kEnemy);
    // Three columns from the hunters, against six for region 9. The hunting state and the soldier
    // both move to this region, and region 3 falls idle.
    Placed(kSoldier, 6, kEnemy);
    StepHuntingRegion(hunt);
    EXPECT_EQ(hunt.state, kAiRegionIdle);
    EXPECT_EQ(AiRegionArrays[kP][6].state, kAiRegionHunting);
    EXPECT_EQ(RecordOf(soldier), &AiRegionArrays[kP][6]);
    AiRegion& empty = AiRegionArrays[kP][5];
    SetAiRegionState(kAiRegionHunting, empty);
    StepHuntingRegion(empty);
    EXPECT_EQ(empty.state, kAiRegionIdle) << "a hunt without units ends";
}

TEST_F(AiAttackWavesTest, AnAirGroupNeverHuntsTheTypesItMustNotChase) {
    Filed(kFlyer, 3, 3);
    AiRegion& hunt = AiRegionArrays[kP][3];
    SetAiRegionState(kAiRegionHunting, hunt);
    // This enemy is only one column away and the soldier six, so distance alone would pick the
    // wrong one.
    Placed(kSkippedByAir, 4, kEnemy);
    CUnit* far = Placed(kSoldier, 9, kEnemy);
    EXPECT_EQ(AiChooseTarget(hunt), far);
}

TEST_F(AiAttackWavesTest, ABigHuntingGroupBecomesStateTwo) {
    AiRegion& hunt = AiRegionArrays[kP][3];
    SetAiRegionState(kAiRegionHunting, hunt);
    // Twenty units are enough for a big group. No enemy is placed, yet the step changes the state
    // instead of ending the hunt.
    for (int i = 0; i < 20; ++i)
        Filed(kSoldier, 3, 3);
    StepHuntingRegion(hunt);
    EXPECT_EQ(hunt.state, kAiRegionHuntingBig);
}

} // namespace

namespace {

// Equal enemy strength: the earlier candidate stays unless the later one is
// more than 640 pixels nearer to the player's first town.
TEST_F(AiAttackWavesTest, OfTwoEquallyWeakTargetsTheLaterWinsOnlyWhenMuchNearerTheTown) {
    MakeMap(100, 1000);
    ASSERT_NE(NewAiTown(kP, XOf(1), 100), nullptr);
    const uint16_t farThenNear[] = {60, 20};
    // The result is an index into the list, not a region. With the town in region 1 and columns of
    // 32 pixels, region 60 is 1,888 pixels away and region 20 only 608.
    EXPECT_EQ(PickWeakestTarget(kP, 2, farThenNear), 1u) << "1,280 pixels nearer";
    const uint16_t closeTogether[] = {30, 20};
    EXPECT_EQ(PickWeakestTarget(kP, 2, closeTogether), 0u) << "only 320 pixels nearer";
    // A weaker later target wins unless it lies more than 640 pixels farther.
    Placed(kSoldier, 20, kEnemy)->groundStrength = 50;
    const uint16_t strongFirst[] = {20, 38};
    // Region 38 has no enemy strength and lies 18 columns farther than region 20, which is 576
    // pixels and within the 640 allowed. Region 60 is 1,280 pixels farther, so there the stronger
    // but nearer target stays.
    EXPECT_EQ(PickWeakestTarget(kP, 2, strongFirst), 1u);
    const uint16_t strongFirstFarSecond[] = {20, 60};
    EXPECT_EQ(PickWeakestTarget(kP, 2, strongFirstFarSecond), 0u);
}

} // namespace
