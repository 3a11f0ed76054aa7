// Military units: filing under region records (state 3 passes units on),
// the move toward the record's region, the unit step, forgetting the dead
// (attack-list loss in a staging region, the call for help), spare units.
#include "ai/AiMilitary.h"

#include "ai/AiRegionStrength.h"
#include "ai/AiStrength.h"
#include "pathing/PathData.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using aitest::AiRegionTest;

constexpr uint8_t kP = 1;
constexpr uint16_t kSoldier = 20;

class AiMilitaryTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        // The slot becomes a computer player only after the base SetUp has run, so nothing done
        // there can replace the value. The same holds for the map size and the order queue
        // services below.
        PlayerSlots[kP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        InstallOrderQueueServices();
    }
};

// The soldier stands in region 2 but is filed under region 6, so being counted there and being
// sent there can both be seen. Detaching must then undo the count and empty the list.
TEST_F(AiMilitaryTest, FilingCountsGroundUnitsAndSendsTheUnitToTheRegion) {
    CUnit* unit = Placed(kSoldier, 2, kP);
    AiRegion& record = AiRegionArrays[kP][6];
    {
        // The scope covers only the attach, whose scattered target point draws random numbers. The
        // checks after it need none.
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

// The third argument decides who keeps the unit. With false, a record in the asking state hands it
// to the record of region 2, where it stands; with true, the asking record itself keeps it.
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
    // Two entries are added, each holding the type plus one, here 21. One death in the staging
    // region may turn only the first into the taken mark, and the second must still read 21.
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
    // Units b and c both stand in region 2 while filed under region 8, and differ only in the
    // second argument of AiForgetDeadUnit. The state has to stay guarded for b, because c's change
    // is measured against it.
    AttachUnitToAiRegion(guarded, b, true);
    AiForgetDeadUnit(b, false);
    EXPECT_EQ(guarded.state, kAiRegionGuarded) << "not killed";
    CUnit* c = Placed(kSoldier, 2, kP);
    AttachUnitToAiRegion(guarded, c, true);
    AiForgetDeadUnit(c, true);
    EXPECT_EQ(guarded.state, kAiRegionAsksHelp);
    // Threat references go, and an enemy's death lowers the wanted strengths.
    CUnit* enemy = Placed(kSoldier, 5, 3);
    // This enemy was never filed under a record, hence the false result, yet region 5 must still
    // let go of it. The threat pointer is cleared and the wanted ground strength drops by the
    // type's table value: 100 - 30 = 70.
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
    // Attaching can already have given the unit an order. Setting it idle first means the attack
    // move seen afterwards can only come from the unit step.
    IssueImmediateOrder(away, kOrderComputerIdle);
    AiMilitaryUnitOrder(away);
    EXPECT_EQ(away->orderId, kOrderAttackMove);
    // A target away from the unit's position makes the stop visible: the step has to bring it back
    // to the sprite's own x.
    here->moveTargetX = 900;
    AiMilitaryUnitOrder(here);
    EXPECT_EQ(here->moveTargetX, SpriteX(*here)) << "stopped where it stands";
    EXPECT_TRUE(AiUnitRegionIdle(here));
    EXPECT_FALSE(AiUnitRegionFighting(here, false));
    // Only the record's state changes here, not the unit. In a staging region the answer depends
    // on the second argument: true when it is false, and false when it is true.
    SetAiRegionState(kAiRegionStaging, record);
    EXPECT_TRUE(AiUnitRegionFighting(here, false));
    EXPECT_FALSE(AiUnitRegionFighting(here, true));
}

TEST_F(AiMilitaryTest, ASpareUnitComesFromARegionStrongerThanItWants) {
    ScopedGameRandom random;
    AiRegion& record = AiRegionArrays[kP][3];
    // Both soldiers belong to region 3, and the second is placed at y 400. With equal strengths,
    // distance from the search point at y 90 decides between them.
    CUnit* near = Placed(kSoldier, 3, kP);
    CUnit* far = Placed(kSoldier, 3, kP, 400);
    for (CUnit* unit : {near, far}) {
        unit->groundStrength = 10;
        AttachUnitToAiRegion(record, unit, true);
    }
    RecountAiRegionStrength(record); // ground strength 20, nothing wanted
    EXPECT_EQ(AiFindSpareUnit(kP, aitest::AiRegionTest::XOf(3), kSoldier, 90), near);
    // With 10 of the 20 wanted, the surplus equals one soldier's strength, and that is not yet
    // enough to give one away.
    record[kAiWantedGround] = 10;
    EXPECT_EQ(AiFindSpareUnit(kP, aitest::AiRegionTest::XOf(3), kSoldier, 90), nullptr);
    record[kAiWantedGround] = 0;
    // The wanted strength is back at 0, so the refusal now comes from the hunting state alone.
    SetAiRegionState(kAiRegionHunting, record);
    EXPECT_EQ(AiFindSpareUnit(kP, aitest::AiRegionTest::XOf(3), kSoldier, 90), nullptr);
}

// Files the unit under the record without any order, as a saved game leaves it.
void FileQuietly(AiRegion& record, CUnit* unit) {
    // The node goes in at the head of the record's list and is then linked both ways, to the unit
    // and to the record. Nothing here raises the record's unit counts, so tests that read those
    // must attach units the normal way.
    AiMilitary* node = AiMilitaryRecords.Take(record.firstNode);
    // A failed ASSERT leaves only this helper, not the test that called it, which would go on with
    // an unfiled unit.
    ASSERT_NE(node, nullptr);
    node->kind = kAiRecordMilitary;
    node->unit = unit;
    node->region = &record;
    unit->aiRecord = node;
}

// Region 5's ground neighbours are 4 and 6, in that order.
struct EscapeCase {
    const char* what;
    uint8_t state4, state6;
    // The number of the region whose centre the transport must be sent to, so 4 or 6 in the table
    // below.
    uint16_t expected;
};

// The cases pin down two rules: a better class of state wins wherever it stands in the list, and
// within one class the later neighbour wins. Two idle regions therefore give 6, while a guarded
// region 4 beats an idle region 6.
TEST_F(AiMilitaryTest, ATransportThatCannotUnloadMovesToTheBestClassedNeighbour) {
    constexpr EscapeCase kCases[] = {
        {"both idle: the last in list order", kAiRegionIdle, kAiRegionIdle, 6},
        {"a guarded one before an idle one", kAiRegionGuarded, kAiRegionIdle, 4},
        {"an attacking one before a guarded one: the last wins", kAiRegionAttacking, kAiRegionReinforced, 6},
        {"an idle one before one asking for help", kAiRegionIdle, kAiRegionAsksHelp, 4},
        {"both busy: the last", kAiRegionUnderAttack, kAiRegionHunting, 6},
        {"a staging one before one under attack", kAiRegionStaging, kAiRegionUnderAttack, 4},
    };
    for (const EscapeCase& c : kCases) {
        // Each case gets a new transport, so an order left from the case before cannot make this
        // one pass.
        CUnit* transport = Placed(kSoldier, 5, kP);
        // The states are written straight into the records, without SetAiRegionState, so that only
        // the two values under test change.
        AiRegionArrays[kP][4].state = c.state4;
        AiRegionArrays[kP][6].state = c.state6;
        AiMoveToNeighbourRegion(transport);
        EXPECT_EQ(transport->orderId, kOrderMoveAndUnload) << c.what;
        EXPECT_EQ(transport->orderTarget.x, XOf(c.expected)) << c.what;
    }
    // Without ground neighbours it is sent to its own region's centre.
    CUnit* alone = Placed(kSoldier, 5, kP, 700);
    // With the neighbour count at 0 the states set by the last case no longer matter, and the
    // unit's own region is all that is left to choose.
    PathingData->regions[5].walkableNeighbourCount = 0;
    AiMoveToNeighbourRegion(alone);
    EXPECT_EQ(alone->orderId, kOrderMoveAndUnload);
    EXPECT_EQ(alone->orderTarget.x, XOf(5));
    EXPECT_EQ(alone->orderTarget.y, 16);
    // An unwalkable choice asks for the nearest guarded region instead (none here).
    PathingData->regions[5].walkableNeighbourCount = 2;
    PathingData->regions[6].kind = kRegionUnwalkable;
    // Region 4 still has the staging state from the last case. Region 6 must win the choice for
    // its unwalkable kind to matter, since a walkable choice would give the move and unload order.
    AiRegionArrays[kP][6].state = kAiRegionGuarded;
    CUnit* stranded = Placed(kSoldier, 5, kP, 900);
    stranded->aiRecord = nullptr;
    AiMoveToNeighbourRegion(stranded);
    EXPECT_NE(stranded->orderId, kOrderMoveAndUnload);
}

// A hunting group in region 2: the leader at y 1000, a follower 300 pixels
// behind it, both far from the region's centre (y 16).
class AiGroupMoveTest : public AiMilitaryTest {
  protected:
    void SetUp() override {
        AiMilitaryTest::SetUp();
        // The size is set well above the 59 tiles of the small region case, so that rule stays out
        // of the way unless a test lowers it.
        for (uint32_t r = 1; r < PathingData->regionCount; ++r)
            PathingData->regions[r].tileCount = 256;
        record = &AiRegionArrays[kP][2];
        SetAiRegionState(kAiRegionHunting, *record);
        leader = Placed(kSoldier, 2, kP, 1000);
        follower = Placed(kSoldier, 2, kP, 1300);
        // Quiet filing matters here: an attach could issue orders and disturb the positions and
        // targets that these tests compare.
        FileQuietly(*record, leader);
        FileQuietly(*record, follower);
        record->leader = leader;
    }
    AiRegion* record = nullptr;
    CUnit* leader = nullptr;
    CUnit* follower = nullptr;
};

struct FollowCase {
    const char* what;
    // Each change breaks one condition of the starting position. The lambdas capture nothing,
    // which is what lets them convert to this plain function pointer.
    void (*change)(AiRegion& record, CUnit* leader, CUnit* follower);
    bool needNotFollow;
};

// At the start the follower is 300 pixels from its leader and 1284 from the region's centre, past
// both limits of 128 and 384. Every case after the first should release it through its own rule.
TEST_F(AiGroupMoveTest, AFollowerFarFromItsLeaderAndRegionFollowsUnlessARuleLetsItGo) {
    const FollowCase cases[] = {
        {"far from both", [](AiRegion&, CUnit*, CUnit*) {}, false},
        {"a big hunt moves freely", [](AiRegion& r, CUnit*, CUnit*) { r.state = kAiRegionHuntingBig; }, true},
        {"no leader", [](AiRegion& r, CUnit*, CUnit*) { r.leader = nullptr; }, true},
        {"the leader rides a transport", [](AiRegion&, CUnit* l, CUnit*) { l->statusFlags |= kUnitCarried; },
         true},
        {"the leader's region has 59 tiles",
         [](AiRegion&, CUnit*, CUnit*) { PathingData->regions[2].tileCount = 59; }, true},
        {"within 128 pixels of the leader",
         [](AiRegion&, CUnit*, CUnit* f) { f->y = orderstest::Fake(f->sprite)->y = 1120; }, true},
        {"within 384 pixels of the region's centre",
         [](AiRegion&, CUnit* l, CUnit* f) {
             // Both units move so that only the region rule can apply: they are still 290 pixels
             // apart, over 128, while the follower is 390 - 16 = 374 pixels from the centre, under
             // 384.
             l->y = orderstest::Fake(l->sprite)->y = 100;
             f->y = orderstest::Fake(f->sprite)->y = 390;
         },
         true},
    };
    for (const FollowCase& c : cases) {
        // The cases share one group, so everything a change may touch is put back first. Unit and
        // sprite positions are set together to keep them in agreement.
        SetAiRegionState(kAiRegionHunting, *record);
        record->leader = leader;
        PathingData->regions[2].tileCount = 256;
        leader->statusFlags &= ~kUnitCarried;
        leader->y = orderstest::Fake(leader->sprite)->y = 1000;
        follower->y = orderstest::Fake(follower->sprite)->y = 1300;
        c.change(*record, leader, follower);
        EXPECT_EQ(AiUnitNeedNotFollow(follower), c.needNotFollow) << c.what;
        // The leader's question is the other side of the follower's: it waits just when its
        // follower still has to follow and it is still the record's leader.
        EXPECT_EQ(AiLeaderShouldWait(leader), !c.needNotFollow && record->leader == leader) << c.what;
    }
    EXPECT_TRUE(AiUnitNeedNotFollow(leader)) << "the leader leads";
    // The stranger stands where the follower does but was never filed under a record, so there is
    // no group for it to follow.
    CUnit* stranger = Placed(kSoldier, 2, kP, 1300);
    EXPECT_TRUE(AiUnitNeedNotFollow(stranger)) << "no filed unit";
}

TEST_F(AiGroupMoveTest, TheMoveOrderHoldsTheFollowerTheWaitingLeaderAndUnitsAwaitingAPickup) {
    EXPECT_TRUE(AiGroupHoldsUnit(follower));
    EXPECT_EQ(follower->moveTargetUnit, leader) << "it follows the leader";
    // A far target is needed to show that the leader was really stopped, by the target falling
    // back to its own position.
    leader->moveTargetY = 2000;
    EXPECT_TRUE(AiGroupHoldsUnit(leader));
    EXPECT_EQ(leader->moveTargetY, SpriteY(*leader)) << "the leader stops for its group";
    // 400 pixels behind the follower no longer holds the leader back.
    follower->y = orderstest::Fake(follower->sprite)->y = 1400;
    EXPECT_FALSE(AiLeaderShouldWait(leader));
    // A unit of the group waiting for a transport in the open stops the others.
    record->leader = nullptr;
    EXPECT_FALSE(AiRegionHasPickup(follower));
    leader->orderId = kOrderAwaitTransport;
    EXPECT_TRUE(AiRegionHasPickup(follower));
    EXPECT_FALSE(AiRegionHasPickup(leader)) << "another unit's wait, not its own";
    follower->moveTargetY = 2000;
    EXPECT_TRUE(AiGroupHoldsUnit(follower));
    EXPECT_EQ(follower->moveTargetY, SpriteY(*follower));
    leader->statusFlags |= kUnitCarried;
    EXPECT_FALSE(AiRegionHasPickup(follower)) << "already picked up";
    leader->statusFlags &= ~kUnitCarried;
    // The waiting unit is in the open again, so the big hunt state alone must switch off both the
    // pickup rule and the hold.
    record->state = kAiRegionHuntingBig;
    EXPECT_FALSE(AiRegionHasPickup(follower));
    EXPECT_FALSE(AiGroupHoldsUnit(follower));
}

TEST_F(AiGroupMoveTest, AUnitAtItsMoveTargetOutsideItsRegionHeadsBack) {
    AiReturnToRegion(follower);
    EXPECT_NE(follower->orderId, kOrderAiAttackMove) << "inside its region it stays";
    // The unit stands in region 7 but is filed under region 2. The target of its way back must be
    // the centre of the record's region, not of the one it stands in.
    CUnit* away = Placed(kSoldier, 7, kP, 500);
    FileQuietly(*record, away);
    away->moveTargetX = 900;
    AiReturnToRegion(away);
    EXPECT_NE(away->orderId, kOrderAiAttackMove) << "still on its way";
    // Moving the target onto the unit's own x makes it count as arrived, the only change from the
    // call before.
    away->moveTargetX = SpriteX(*away);
    AiReturnToRegion(away);
    EXPECT_EQ(away->orderId, kOrderAiAttackMove);
    EXPECT_EQ(away->orderTarget.x, XOf(2));
    EXPECT_EQ(away->orderTarget.y, 16);
}

struct ClassCase {
    const char* what;
    std::vector<uint16_t> types;
    bool burrowed, airborne;
    // The two weapon answers are negative, so an empty record gives true for both, and a single
    // suitable weapon in the group turns one to false.
    bool hasGround, noGroundWeapon, noAirWeapon;
};

// A weapon counts only when it can be used: the burrower's ground weapon is ignored until the unit
// is burrowed. A unit also counts as a ground unit only while it is not airborne.
TEST_F(AiMilitaryTest, ARecordsGroupIsClassedByGroundUnitsAndWeapons) {
    constexpr uint16_t kGroundGun = 30, kAirGun = 31, kUnarmed = 32, kBurrower = 103, kTurretCarrier = 33;
    UnitTypeGroundWeapon[kGroundGun] = 1;
    UnitTypeAirWeapon[kAirGun] = 2;
    UnitTypeGroundWeapon[kBurrower] = 3;
    const ClassCase cases[] = {
        {"nobody", {}, false, false, false, true, true},
        {"a ground gun", {kGroundGun}, false, false, true, false, true},
        {"airborne air guns", {kAirGun, kUnarmed}, false, true, false, true, false},
        {"a burrower above ground", {kBurrower}, false, false, true, true, true},
        {"a burrower burrowed", {kBurrower}, true, false, true, false, true},
        {"a turret's air weapon", {kTurretCarrier}, false, false, true, true, false},
    };
    for (const ClassCase& c : cases) {
        AiRegion& record = AiRegionArrays[kP][8];
        // All cases use the record of region 8, so it is emptied first. The loop ends because each
        // detach takes the head node out of the list.
        while (record.firstNode)
            DetachAiMilitary(*static_cast<AiMilitary*>(record.firstNode), record);
        for (const uint16_t type : c.types) {
            CUnit* unit = Placed(type, 8, kP);
            if (c.burrowed)
                unit->statusFlags |= kUnitBurrowed;
            if (c.airborne)
                unit->statusFlags |= kUnitAirborne;
            // The turret is not filed under the record itself. Its air weapon can be found only
            // through the carrier's subunit pointer.
            if (type == kTurretCarrier)
                unit->subunit = Placed(kAirGun, 8, kP);
            FileQuietly(record, unit);
        }
        const AiRegionUnitClasses classes = ClassifyRegionUnits(record);
        EXPECT_EQ(classes.hasGroundUnit, c.hasGround) << c.what;
        EXPECT_EQ(classes.noGroundWeapon, c.noGroundWeapon) << c.what;
        EXPECT_EQ(classes.noAirWeapon, c.noAirWeapon) << c.what;
    }
}

} // namespace
