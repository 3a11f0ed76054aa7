// The computer player's ability searches and casting: the answering reach,
// the area rule at exactly half, order 122's second search, the target
// marks that keep two casters off one target, a caster already on its
// target, and the player's cast timer.
#include "ai/AiSpellCasting.h"

#include "ai/AiAbilityTargets.h"
#include "ai/AiBanker.h"
#include "ai/AiInterpreter.h"
#include "ai/AiScripts.h"
#include "ai/AiTowns.h"
#include "objects/TechTypes.h"
#include "objects/UnitAccessors.h"
#include "objects/WeaponTypes.h"
#include "orders/CombatInstall.h"
#include "orders/GenericOrders.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/SpecialOrders.h"
#include "orders/UnitQueries.h"
#include "scenario/Triggers.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "tests/ai/AiFixture.h"
#include "tests/orders/TechUseRules.h"
#include "tests/orders/UnitWorld.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using orderstest::kElthariFighter;
using orderstest::kFighter;

constexpr uint8_t kAi = 1;
constexpr uint8_t kEnemy = 0;
constexpr uint16_t kLockOnCaster = 45;
constexpr uint8_t kLockOnWeapon = 57;
constexpr uint8_t kAreaWeapon = 84;
constexpr uint8_t kShieldWeapon = 33;

// Every tech the casters use may be used.
constexpr const char* kUseRules = "use 2:\nuse 13:\nuse 17:\nuse 18:\n";

class AiSpellCastingTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        InstallUnitQueries();
        InstallOrderQueueServices();
        InitAiPlayers();
        orderstest::TechUseRules::AllyEachPlayerWithItselfOnly();
        std::string error;
        ASSERT_TRUE(techUse_.Install(kUseRules, error)) << error;
        savedTargets_ = WeaponTargetFlags;
        for (uint8_t weapon : {kLockOnWeapon, kAreaWeapon, kShieldWeapon})
            WeaponTargetFlags[weapon] = kWeaponTargetsAir | kWeaponTargetsGround;
    }
    void TearDown() override {
        WeaponTargetFlags = savedTargets_;
        techUse_.Restore();
        SetUnitQueryHooks({});
        SetOrderQueueHooks({});
        UnitWorld::TearDown();
    }
    // A unit seen by both players with the given whole hit points.
    CUnit* Placed(uint16_t type, int16_t x, int16_t y, uint8_t player, int32_t hitPoints = 200) {
        CUnit* unit = Make(type, x, y, player);
        unit->sprite->visibility = 0xFF;
        unit->hitPoints = hitPoints << 8;
        return unit;
    }
    CUnit* Caster(int16_t x, int16_t y, uint16_t type = kLockOnCaster) {
        CUnit* caster = Placed(kFighter, x, y, kAi);
        caster->unitType = type;
        caster->energy = 250 * 256;
        return caster;
    }

    orderstest::TechUseRules techUse_;
    WeaponColumn<uint16_t> savedTargets_{};
};

TEST_F(AiSpellCastingTest, AnsweringAnAttackLooksOnly288PixelsAround) {
    CUnit* caster = Caster(400, 400);
    CUnit* far = Placed(kFighter, 700, 400, kEnemy);
    EXPECT_EQ(FindAiTargetForOrder121(false, caster), far) << "2048 pixels when not answering";
    EXPECT_EQ(FindAiTargetForOrder121(true, caster), nullptr);
    CUnit* near = Placed(kFighter, 680, 400, kEnemy);
    EXPECT_EQ(FindAiTargetForOrder121(true, caster), near);
    // Unseen or allied units are never proposed.
    near->sprite->visibility = 0;
    far->owner = kAi;
    EXPECT_EQ(FindAiTargetForOrder121(false, caster), nullptr);
}

TEST_F(AiSpellCastingTest, TheAreaRuleRefusesAnAllyValueOfExactlyHalf) {
    struct Case {
        int32_t allyHitPoints;
        bool answering;
        int32_t enemyHitPoints;
        bool holds;
    };
    const Case cases[] = {
        {150, false, 300, false}, // twice the allies equals the enemies
        {149, false, 300, true},
        {0, false, 249, false}, // too little to be worth it
        {0, true, 249, true},   // unless answering an attack
    };
    CUnit* caster = Caster(1800, 200);
    int16_t x = 200;
    for (const Case& c : cases) {
        CUnit* target = Placed(kFighter, x, 1500, kEnemy, c.enemyHitPoints);
        if (c.allyHitPoints)
            Placed(kFighter, int16_t(x + 20), 1500, kAi, c.allyHitPoints);
        x = int16_t(x + 400);
        EXPECT_EQ(AreaRuleAround(kAreaWeapon, target, caster, c.answering), c.holds)
            << c.allyHitPoints << " against " << c.enemyHitPoints;
    }
}

TEST_F(AiSpellCastingTest, Order122TriesItsEnergySearchOnlyWhenNotAnswering) {
    CUnit* caster = Caster(400, 400, 9);
    // No shields anywhere; an enemy with 250 energy within reach.
    CUnit* drained = Placed(kFighter, 500, 400, kEnemy);
    const uint32_t savedFlags = UnitTypeFlags[kFighter];
    UnitTypeFlags[kFighter] |= kTypeHasEnergy;
    drained->energy = 250 * 256;
    EXPECT_EQ(FindAiTargetForOrder122(false, caster), drained);
    EXPECT_EQ(FindAiTargetForOrder122(true, caster), nullptr);
    drained->energy = 199 * 256;
    EXPECT_EQ(FindAiTargetForOrder122(false, caster), nullptr) << "at least 200 energy around it";
    UnitTypeFlags[kFighter] = savedFlags;
}

TEST_F(AiSpellCastingTest, TwoCastersNeverChooseOneMarkedTargetAndACasterOnItsTargetKeepsItsOrder) {
    CUnit* first = Caster(400, 400);
    CUnit* second = Caster(420, 400);
    CUnit* target = Placed(kFighter, 600, 400, kEnemy);
    ASSERT_TRUE(AiCastSpells(first, false));
    EXPECT_EQ(first->orderId, 121);
    EXPECT_EQ(first->orderTarget.unit, target);
    EXPECT_EQ(first->orderQueueTail->orderId, kOrderMove) << "a lock-on is followed by a move home";
    EXPECT_FALSE(AiCastSpells(second, false)) << "the target carries the mark";
    EXPECT_NE(second->orderId, 121);
    // Proposed again to the caster already on it: nothing new.
    target->aiActionFlags = 0;
    const int32_t nodes = OrderNodesInUse;
    EXPECT_FALSE(AiCastSpells(first, false));
    EXPECT_EQ(OrderNodesInUse, nodes);
}

TEST_F(AiSpellCastingTest, TheCastTimerStopsAllButForcedCastsAndTheOrderCodeAsksTheStep) {
    CUnit* caster = Caster(400, 400);
    Placed(kFighter, 600, 400, kEnemy);
    AiPlayers[kAi].timers[1] = 5;
    InstallAiSpellCasting();
    ASSERT_NE(GenericOrderHooksInUse().aiCastSpells, nullptr);
    EXPECT_FALSE(GenericOrderHooksInUse().aiCastSpells(caster));
    EXPECT_TRUE(AiCastSpells(caster, true));
    EXPECT_EQ(caster->orderId, 121);
    SetGenericOrderHooks({});
}

TEST_F(AiSpellCastingTest, NoEnergyOrNoUseRuleCastsNothing) {
    CUnit* caster = Caster(400, 400);
    Placed(kFighter, 600, 400, kEnemy);
    const uint16_t savedCost = TechEnergyCost[13];
    TechEnergyCost[13] = 100;
    caster->energy = 99 * 256;
    EXPECT_FALSE(AiCanCastTech(caster, 13, 121));
    EXPECT_FALSE(AiCastSpells(caster, true));
    caster->energy = 100 * 256;
    EXPECT_TRUE(AiCanCastTech(caster, 13, 121));
    TechEnergyCost[13] = savedCost;
    EXPECT_FALSE(AiCanCastTech(caster, 44, 121)) << "only the 44 techs";
}

TEST_F(AiSpellCastingTest, AUnitSeekingRepairFindsItsTownsRepairerAndTheInstallAsksForIt) {
    const uint32_t savedFlags = UnitTypeFlags[kFighter];
    UnitTypeFlags[kFighter] |= kTypeWorker;
    CUnit* wounded = Placed(kElthariFighter, 400, 400, kAi);
    CUnit* plain = Placed(kFighter, 450, 400, kAi);
    CUnit* repairer = Placed(kFighter, 900, 400, kAi);
    AiTown town;
    AiWorker plainRecord, repairerRecord;
    plainRecord.kind = repairerRecord.kind = kAiRecordWorker;
    plainRecord.town = repairerRecord.town = &town;
    plain->aiRecord = &plainRecord;
    repairer->aiRecord = &repairerRecord;
    EXPECT_EQ(FindAiTargetForOrder49(wounded), nullptr) << "the town names no repairer";
    town.repairer = repairer;
    InstallAiSpellCasting();
    ASSERT_NE(GenericOrderHooksInUse().findHealer, nullptr);
    EXPECT_EQ(GenericOrderHooksInUse().findHealer(wounded), repairer);
    repairer->statusFlags |= kUnitCarried;
    EXPECT_EQ(FindAiTargetForOrder49(wounded), nullptr) << "not from inside a transport";
    plain->aiRecord = repairer->aiRecord = nullptr;
    SetGenericOrderHooks({});
    UnitTypeFlags[kFighter] = savedFlags;
}

} // namespace

namespace {

constexpr uint16_t kStriker = 1;
constexpr uint16_t kSilo = 108;
constexpr uint16_t kMissile = 14;

// A strike counts what cannot walk away and the workers: the hall alone
// (1500) is worth one, a lone worker or walking fighters are not.
TEST_F(AiSpellCastingTest, TheStrikeAreaSearchTakesTheNearestWorthwhileUnitInsideItsArea) {
    CUnit* striker = Caster(200, 200, kStriker);
    CUnit* walker = Placed(kFighter, 400, 400, kEnemy, 900);
    walker->statusFlags |= kUnitFullMovement;
    EXPECT_EQ(StrikeValueAround(walker, kAi), 0u) << "a walking fighter does not count";
    CUnit* lone = Placed(kFighter, 600, 400, kEnemy, 300);
    lone->statusFlags &= ~kUnitFullMovement;
    EXPECT_EQ(StrikeValueAround(lone, kAi), 300u);
    // Nothing worth it in the area: the last unit looked at inside it.
    CUnit* found = FindUnitInAiArea(striker, 300, 300, 700, 500);
    EXPECT_TRUE(found == walker || found == lone);
    CUnit* hall = Placed(orderstest::kOrvaniHall, 1400, 1400, kEnemy, 1500);
    hall->statusFlags &= ~kUnitFullMovement;
    EXPECT_GE(StrikeValueAround(hall, kAi), 800u);
    EXPECT_EQ(FindUnitInAiArea(striker, 300, 300, 700, 500), found) << "the hall lies outside the area";
    // The corners belong to the area.
    EXPECT_EQ(FindUnitInAiArea(striker, 300, 300, 1400, 1400), hall);
    EXPECT_EQ(FindUnitInAiArea(striker, 1401, 1401, 1600, 1600), nullptr);
    // An ally's hall is no target, nor counted.
    hall->owner = kAi;
    EXPECT_EQ(StrikeValueAround(hall, kAi), 0u);
    EXPECT_NE(FindUnitInAiArea(striker, 300, 300, 1400, 1400), hall);
    EXPECT_EQ(FindAiTargetForOrder126(striker), nullptr);
}

// The computer's striker calls the silo's missile on the most valuable
// square once its delay has passed; the missile is kept for it, the delay
// begins again, and the strike order follows its target.
TEST_F(AiSpellCastingTest, AStrikerCallsTheSilosMissileOnceTheDelayHasPassed) {
    CUnit* striker = Caster(200, 200, kStriker);
    CUnit* silo = Placed(kSilo, 300, 600, kAi);
    CUnit* missile = Placed(kMissile, 300, 600, kAi);
    CUnit* hall = Placed(orderstest::kOrvaniHall, 1400, 1400, kEnemy, 1500);
    hall->statusFlags &= ~kUnitFullMovement;
    EXPECT_FALSE(AiCastSpells(striker, true)) << "no missile in the silo";
    silo->typeData.Pointer(5) = missile;
    silo->typeData.Pointer(6) = missile;
    AiPlayers[kAi].delayMinutes = 1;
    AiPlayers[kAi].timeMark = 100;
    ElapsedGameTime = 159;
    EXPECT_FALSE(AiCastSpells(striker, true)) << "the delay has not passed";
    ElapsedGameTime = 160;
    ASSERT_TRUE(AiCastSpells(striker, true));
    EXPECT_EQ(striker->orderId, kOrderChooseStrikeKind);
    EXPECT_EQ(striker->orderTarget.unit, hall);
    EXPECT_EQ(missile->linkedUnit, striker);
    EXPECT_EQ(AiPlayers[kAi].timeMark, 160u);
    EXPECT_FALSE(AiCastSpells(striker, true)) << "the delay begins again";
    // The strike order follows a unit target, or calls the strike at a point.
    OrderChooseStrikeKind(striker);
    EXPECT_EQ(striker->orderId, kOrderTrackStrikeTarget);
    EXPECT_EQ(striker->orderTarget.unit, hall);
    IssueOrderAtPoint(striker, kOrderChooseStrikeKind, 900, 700);
    OrderChooseStrikeKind(striker);
    EXPECT_EQ(striker->orderId, kOrderCallStrike);
    EXPECT_EQ(striker->orderTarget.x, 900);
    EXPECT_EQ(striker->orderTarget.y, 700);
    ElapsedGameTime = 0;
}

// The script's strike in its area: the first idle striker calls the ready
// missile on the area's worthwhile target, or on the area's centre when
// nothing stands in it; a striker that is busy is passed over.
TEST_F(AiSpellCastingTest, TheScriptsStrikeInItsAreaTakesTheFirstIdleStriker) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: strike_in_area\nend\n"));
    CUnit* busy = Caster(200, 200, kStriker);
    busy->orderId = kOrderMove;
    CUnit* striker = Caster(240, 200, kStriker);
    striker->orderId = kOrderComputerIdle;
    CUnit* silo = Placed(kSilo, 300, 600, kAi);
    CUnit* missile = Placed(kMissile, 300, 600, kAi);
    silo->typeData.Pointer(5) = missile;
    silo->typeData.Pointer(6) = missile;
    const AiArea empty{1000, 1000, 1200, 1100};
    ASSERT_NE(StartId("EnBk", kAi, &empty), nullptr);
    RunAiScripts();
    RunAiScripts();
    EXPECT_EQ(busy->orderId, kOrderMove);
    EXPECT_EQ(striker->orderId, kOrderChooseStrikeKind);
    EXPECT_EQ(striker->orderTarget.unit, nullptr);
    EXPECT_EQ(striker->orderTarget.x, 1100);
    EXPECT_EQ(striker->orderTarget.y, 1050);
    EXPECT_EQ(missile->linkedUnit, striker);
    // The missile is kept: the next strike finds none ready.
    CUnit* hall = Placed(orderstest::kOrvaniHall, 1400, 1400, kEnemy, 1500);
    hall->statusFlags &= ~kUnitFullMovement;
    busy->orderId = kOrderComputerIdle;
    const AiArea withHall{1300, 1300, 1500, 1500};
    ASSERT_NE(StartId("EnBk", kAi, &withHall), nullptr);
    RunAiScripts();
    RunAiScripts();
    EXPECT_EQ(busy->orderId, kOrderComputerIdle);
    missile->linkedUnit = nullptr;
    ASSERT_NE(StartId("EnBk", kAi, &withHall), nullptr);
    RunAiScripts();
    RunAiScripts();
    EXPECT_EQ(busy->orderId, kOrderChooseStrikeKind);
    EXPECT_EQ(busy->orderTarget.unit, hall);
}

} // namespace
