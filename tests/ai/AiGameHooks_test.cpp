// The computer player's hooks in the life of units, on the orders tests'
// unit world: adoption and release, the tracked unit, marked targets, the
// rescue and the provoked neutral, the alliance opcodes and the finders.
#include "ai/AiGameHooks.h"
#include "ai/AiTactics.h"

#include "ai/AiBanker.h"
#include "ai/AiGuards.h"
#include "ai/AiScripts.h"
#include "orders/CombatHooks.h"
#include "orders/OrderDispatch.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "tests/orders/HandlerTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kSoldier = 20;
constexpr uint16_t kDepot = 10;
constexpr uint16_t kManaged = 21; // a type the AI leaves to its towns
constexpr uint8_t kHumanIdle = 12;
constexpr uint8_t kAttackUnit = 10;
constexpr uint8_t kSlotAlliedToAll = 3;
constexpr uint8_t kSlotRescuable = 7;

class AiGameHooksTest : public orderstest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        InstallOrderQueueServices();
        ResetPlayerSlots(0);
        InitAiPlayers();
        InitAiGuards();
        UnitTypeAiFlags = {};
        UnitTypeAiFlags[kManaged] = 0x2;
        UnitTypeHumanIdleOrder.fill(kHumanIdle);
        UnitTypeAttackOrder.fill(kAttackUnit);
        UnitTypeFlags[kDepot] = kTypeBuilding | kTypeResourceDepot;
    }
    void TearDown() override {
        ResetPlayerSlots(0);
        HandlerTest::TearDown();
    }
    CUnit* Placed(uint16_t type, int16_t x, int16_t y, uint8_t player) {
        CUnit* unit = Unit(type, x, y, player);
        unit->statusFlags |= kUnitCompleted;
        FinderInsertUnit(unit);
        return unit;
    }
};

TEST_F(AiGameHooksTest, AComputersUnitBecomesAGuardAndItsLossIsCounted) {
    PlayerSlots[1].type = kSlotComputer;
    CUnit* soldier = Placed(kSoldier, 300, 200, 1);
    CUnit* managed = Placed(kManaged, 320, 200, 1);
    CUnit* human = Placed(kSoldier, 340, 200, 0);
    for (CUnit* unit : {soldier, managed, human})
        AiAdoptUnit(unit);
    ASSERT_NE(soldier->aiRecord, nullptr);
    AiGuard* guard = static_cast<AiGuard*>(soldier->aiRecord);
    EXPECT_EQ(guard->kind, kAiRecordGuard);
    EXPECT_EQ(guard->unit, soldier);
    EXPECT_EQ(guard->homeX, 300);
    EXPECT_EQ(FirstAiGuard(1), guard);
    EXPECT_EQ(managed->aiRecord, nullptr); // no town yet to join
    EXPECT_EQ(human->aiRecord, nullptr);

    AiReleaseUnit(soldier, true);
    EXPECT_EQ(soldier->aiRecord, nullptr);
    EXPECT_EQ(guard->unit, nullptr);
    EXPECT_EQ(guard->lossCount, 1);
    // A new soldier at the guard's place takes the record back.
    CUnit* again = Placed(kSoldier, 300, 200, 1);
    AiAdoptUnit(again);
    EXPECT_EQ(again->aiRecord, guard);
    EXPECT_EQ(guard->lossCount, 0);
}

TEST_F(AiGameHooksTest, TheTrackedUnitIsTheFirstOfItsTypeAndIsReplacedWhenItGoes) {
    PlayerSlots[2].type = kSlotComputer;
    CUnit* first = Placed(kAiTrackedUnitType, 100, 100, 2);
    CUnit* second = Placed(kAiTrackedUnitType, 200, 100, 2);
    AiAdoptUnit(first);
    AiAdoptUnit(second);
    EXPECT_EQ(AiPlayers[2].trackedUnit, first);
    AiReleaseUnit(first, true);
    EXPECT_EQ(AiPlayers[2].trackedUnit, second);
}

TEST_F(AiGameHooksTest, MarkedTargetsAreSkippedOnlyByComputerGroundUnitsOutOfRange) {
    PlayerSlots[1].type = kSlotComputer;
    CUnit* computer = Placed(kSoldier, 100, 100, 1);
    CUnit* human = Placed(kSoldier, 100, 140, 0);
    CUnit* target = Placed(kSoldier, 400, 400, 3);
    target->statusFlags |= kUnitAiTargetMark;
    EXPECT_TRUE(AiTargetMarked(computer, target));
    EXPECT_FALSE(AiTargetMarked(human, target));
    computer->statusFlags |= kUnitAirborne;
    EXPECT_FALSE(AiTargetMarked(computer, target));
    computer->statusFlags &= ~kUnitAirborne;
    target->statusFlags &= ~kUnitAiTargetMark;
    EXPECT_FALSE(AiTargetMarked(computer, target));
}

// A human unit within 64 pixels of a rescuable, completed, placed resource
// depot takes over every unit of the rescuable player; next to a rescuable
// soldier it takes only that soldier.
TEST_F(AiGameHooksTest, RescueTakesEveryUnitNextToADepotButOnlyTheSoldierOtherwise) {
    for (const bool depot : {true, false}) {
        SCOPED_TRACE(depot ? "depot" : "soldier");
        ResetUnitPool();
        InitUnitFinder();
        PlayerSlots[0].type = kSlotHuman;
        PlayerSlots[1].type = kSlotAlliedToAll;
        CUnit* rescued = Placed(depot ? kDepot : kSoldier, 600, 600, 1);
        if (depot)
            rescued->statusFlags |= kUnitGroundedBuilding;
        CUnit* far = Placed(kSoldier, 1500, 1500, 1);
        rescued->orderId = far->orderId = kOrderRescuable;
        CUnit* rescuer = Placed(kSoldier, 600 + 70, 600, 0);
        RescuableUnitOrder(rescued); // 70 pixels away: out of reach
        EXPECT_EQ(rescued->owner, 1);
        EXPECT_EQ(rescued->mainTimer, 1);
        rescued->mainTimer = 0;
        (void)rescuer;
        Placed(kSoldier, 600 - 50, 600, 0);
        RescuableUnitOrder(rescued);
        EXPECT_EQ(rescued->owner, 0);
        EXPECT_EQ(rescued->orderId, kHumanIdle);
        EXPECT_EQ(far->owner, depot ? 0 : 1);
        EXPECT_EQ(PlayerUnitList(1) == nullptr, depot);
    }
}

// A provoked neutral unit turns its whole player into a computer player at
// war with the provoker's owner; the provoked unit goes for the provoker.
TEST_F(AiGameHooksTest, AProvokedNeutralBecomesAComputerPlayerAtWarWithTheProvoker) {
    PlayerSlots[0].type = kSlotHuman;
    PlayerSlots[2].type = kSlotRescuable;
    AllianceTable[0][2] = AllianceTable[2][0] = kAllianceAllied;
    CUnit* provoked = Placed(kSoldier, 200, 200, 2);
    CUnit* friendUnit = Placed(kSoldier, 400, 200, 2);
    CUnit* provoker = Placed(kSoldier, 240, 200, 0);
    RightClickHooks canAttack;
    canAttack.canAttackTarget = [](const CUnit*, const CUnit*, bool) { return true; };
    SetRightClickHooks(canAttack);
    provoked->provokerUnit = provoker;
    TurnHostileOnAttack(provoked);
    EXPECT_EQ(PlayerSlots[2].type, kSlotComputer);
    EXPECT_EQ(AllianceTable[0][2], kAllianceEnemy);
    EXPECT_EQ(AllianceTable[2][0], kAllianceEnemy);
    EXPECT_EQ(provoked->provokerUnit, nullptr);
    EXPECT_EQ(provoked->orderId, kAttackUnit);
    EXPECT_EQ(provoked->orderTarget.unit, provoker);
    EXPECT_EQ(friendUnit->orderId, orderstest::kIdleOrder);
    EXPECT_NE(provoked->aiRecord, nullptr);
    EXPECT_NE(friendUnit->aiRecord, nullptr);
}

TEST_F(AiGameHooksTest, AProvokerOfTheSameOwnerOnlyClearsTheReference) {
    PlayerSlots[2].type = kSlotRescuable;
    CUnit* provoked = Placed(kSoldier, 200, 200, 2);
    provoked->provokerUnit = Placed(kSoldier, 240, 200, 2);
    TurnHostileOnAttack(provoked);
    EXPECT_EQ(provoked->provokerUnit, nullptr);
    EXPECT_EQ(PlayerSlots[2].type, kSlotRescuable);
    EXPECT_EQ(provoked->aiRecord, nullptr);
}

TEST_F(AiGameHooksTest, APlayerAlliedToAllReleasesItsUnitsAndBecomesRescuable) {
    PlayerSlots[4].type = kSlotComputer;
    CUnit* unit = Placed(kSoldier, 200, 200, 4);
    AiAdoptUnit(unit);
    AiGuard* guard = static_cast<AiGuard*>(unit->aiRecord);
    ASSERT_NE(guard, nullptr);
    QueueOrderAtPoint(unit, 6, 300, 300, false);
    MakePlayerAlliedToAll(4);
    EXPECT_EQ(PlayerSlots[4].type, kSlotAlliedToAll);
    for (uint32_t other = 0; other < kPlayerCount; ++other) {
        EXPECT_EQ(AllianceTable[4][other], kAllianceAllied);
        EXPECT_EQ(AllianceTable[other][4], kAllianceAllied);
    }
    EXPECT_EQ(unit->aiRecord, nullptr);
    EXPECT_EQ(guard->lossCount, 1);
    EXPECT_EQ(unit->orderId, kOrderRescuable); // the interruptible move went, 161 began
}

TEST_F(AiGameHooksTest, AreaAlliancesChangeOnlyTowardOwnersInTheArea) {
    Placed(kSoldier, 100, 100, 1);
    Placed(kSoldier, 150, 120, 2);
    Placed(kSoldier, 130, 110, 0);
    Placed(kSoldier, 900, 900, 3);
    AllianceTable[0][3] = kAllianceAllied;
    SetAllianceInArea(AiArea{50, 50, 200, 200}, 0, kAllianceAlliedVictory);
    EXPECT_EQ(AllianceTable[0][1], kAllianceAlliedVictory);
    EXPECT_EQ(AllianceTable[0][2], kAllianceAlliedVictory);
    EXPECT_EQ(AllianceTable[0][0], 0);
    EXPECT_EQ(AllianceTable[0][3], kAllianceAllied);
    SetAllianceInArea(AiArea{50, 50, 200, 200}, 0, kAllianceEnemy);
    EXPECT_EQ(AllianceTable[0][1], kAllianceEnemy);
}

TEST_F(AiGameHooksTest, TheNearestEnemyIsThePlacedUnitClosestToThePointThatIsNotAllied) {
    CUnit* nearAlly = Placed(kDepot, 110, 100, 1);
    CUnit* nearEnemy = Placed(kDepot, 160, 100, 2);
    CUnit* tie = Placed(kDepot, 40, 100, 3);
    CUnit* notPlaced = Placed(kSoldier, 101, 100, 2);
    for (CUnit* unit : {nearAlly, nearEnemy, tie})
        unit->statusFlags |= kUnitGroundedBuilding;
    (void)notPlaced;
    AllianceTable[0][1] = kAllianceAllied;
    // Two at 60 pixels: the first found in the active list wins.
    CUnit* first = nullptr;
    for (CUnit* unit = ActiveUnitList().head; unit && !first; unit = unit->Next())
        if (unit == tie || unit == nearEnemy)
            first = unit;
    EXPECT_EQ(AiFindNearestEnemy(100, 100, 0), first);
    AllianceTable[0][3] = kAllianceAllied;
    EXPECT_EQ(AiFindNearestEnemy(100, 100, 0), nearEnemy);
    AllianceTable[0][2] = kAllianceAllied;
    EXPECT_EQ(AiFindNearestEnemy(100, 100, 0), nullptr);
}

TEST_F(AiGameHooksTest, TheInstallPutsTheHandlersIntoTheSimulationsTables) {
    const CombatHooks combat = CombatHooksInUse();
    InstallAiGameHooks();
    EXPECT_EQ(OrderDispatchHooksInUse().rescuableUnitOrder, &RescuableUnitOrder);
    EXPECT_EQ(OrderDispatchHooksInUse().turnHostileOnAttack, &TurnHostileOnAttack);
    EXPECT_EQ(OrderDispatchHooksInUse().aiRegionEscortOrder, &AiRegionEscortOrder);
    EXPECT_EQ(CombatHooksInUse().aiTargetMarked, &AiTargetMarked);
    EXPECT_EQ(CombatHooksInUse().aiUseHitPointAbility, &AiUseHitPointAbility);
    EXPECT_EQ(CombatHooksInUse().aiCloakUnit, &AiCloakUnit);
    EXPECT_NE(CombatHooksInUse().pickBetterTarget, nullptr);
    EXPECT_EQ(Services().aiAdoptUnit, &AiAdoptUnit);
    EXPECT_EQ(Services().aiTakeNewUnit, &AiTakeNewUnit);
    EXPECT_NE(Services().issueImmediateOrder, nullptr); // entries of others are kept
    SetOrderDispatchHooks({});
    SetCombatHooks(combat);
    // The guard orders read a guard's kind and home and move its home.
    PlayerSlots[1].type = kSlotComputer;
    CUnit* unit = Placed(kSoldier, 300, 200, 1);
    AiAdoptUnit(unit);
    const GenericOrderHooks& generic = GenericOrderHooksInUse();
    ASSERT_NE(generic.aiRecordKind, nullptr);
    EXPECT_EQ(generic.aiRecordKind(unit), kAiRecordGuard);
    generic.setAiGuardPosition(unit, 500, 520);
    int16_t x = 0, y = 0;
    ASSERT_TRUE(generic.aiGuardPoint(unit, &x, &y));
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 520);
    EXPECT_FALSE(generic.aiGuardPoint(Placed(kSoldier, 10, 10, 0), &x, &y));
}

// A unit made by a computer player's unit is taken in (its tracked unit
// here); one made by a human's unit is left alone.
TEST_F(AiGameHooksTest, ANewUnitIsTakenInOnlyWhenItsMakerIsAComputers) {
    PlayerSlots[1].type = kSlotComputer;
    CUnit* humanMaker = Placed(kSoldier, 100, 100, 0);
    CUnit* computerMaker = Placed(kSoldier, 200, 100, 1);
    CUnit* made = Placed(kAiTrackedUnitType, 220, 100, 1);
    AiTakeNewUnit(made, humanMaker);
    EXPECT_EQ(AiPlayers[1].trackedUnit, nullptr);
    AiTakeNewUnit(made, nullptr);
    EXPECT_EQ(AiPlayers[1].trackedUnit, nullptr);
    AiTakeNewUnit(made, computerMaker);
    EXPECT_EQ(AiPlayers[1].trackedUnit, made);
}

// Order 159 acts once its order timer ran out, and sets it to 15; without a
// region record to escort, a unit moves on to its state of looking for one.
TEST_F(AiGameHooksTest, TheEscortOrderWaitsOnItsTimerAndLooksForARecord) {
    CUnit* unit = Placed(kSoldier, 300, 300, 1);
    unit->orderState = 0;
    unit->mainTimer = 3;
    AiRegionEscortOrder(unit);
    EXPECT_EQ(unit->orderState, 0);
    unit->mainTimer = 0;
    AiRegionEscortOrder(unit);
    EXPECT_EQ(unit->orderState, 2);
    EXPECT_EQ(unit->mainTimer, 15);
    // With a target it heads for it and keeps its state.
    CUnit* target = Placed(kSoldier, 600, 500, 1);
    unit->orderState = 0;
    unit->mainTimer = 0;
    unit->orderTarget.unit = target;
    AiRegionEscortOrder(unit);
    EXPECT_EQ(unit->orderState, 0);
    EXPECT_EQ(unit->moveTargetX, 600);
    EXPECT_EQ(unit->moveTargetY, 500);
}

} // namespace
