// The script's area orders: each gives its order only to the player's units
// inside the area that it is meant for, and a replaced order goes first.
#include "ai/AiTactics.h"

#include "ai/AiBanker.h"
#include "ai/AiDefence.h"
#include "ai/AiGuards.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "state/OrderIds.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

namespace {

using aitest::AiRegionTest;

constexpr uint8_t kP = 1;
constexpr uint8_t kOther = 2;
constexpr uint16_t kSoldier = 20;
constexpr uint16_t kTransportType = 11;

class AiTacticsTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        InstallOrderQueueServices();
        InstallMoveTargets();
        savedCapacity_ = UnitTypeTransportCapacity[kTransportType];
        savedSize_ = UnitTypeTransportSize[kSoldier];
        UnitTypeTransportCapacity[kTransportType] = 8;
        UnitTypeTransportSize[kSoldier] = 1;
    }
    void TearDown() override {
        UnitTypeTransportCapacity[kTransportType] = savedCapacity_;
        UnitTypeTransportSize[kSoldier] = savedSize_;
        AiRegionTest::TearDown();
    }
    CUnit* Mover(uint16_t type, uint16_t region, uint8_t player) {
        CUnit* unit = Placed(type, region, player);
        unit->statusFlags |= kUnitFullMovement;
        return unit;
    }
    // The area: regions 2 to 4 of the line, rows 0 to 199.
    static AiArea Area() { return AiArea{XOf(2) - 16, 0, XOf(4) + 15, 199}; }

  private:
    uint8_t savedCapacity_ = 0;
    uint8_t savedSize_ = 0;
};

TEST_F(AiTacticsTest, AreaOrdersReachOnlyThePlayersUnitsInTheArea) {
    struct Case {
        const char* name;
        void (*order)(const AiArea&, uint8_t);
        uint8_t expected;
    };
    const Case cases[] = {
        {"roam", [](const AiArea& a, uint8_t p) { AiAreaOrder187(p, a); }, kOrderCritterRoam},
        {"go to the player's area", AiAreaGoToPlayerArea, kOrderPatrol},
        {"board", AiAreaBoardTransports, kOrderEnterTransport},
        {"unload", AiAreaUnload, kOrderMoveAndUnload},
    };
    for (const Case& c : cases) {
        const bool transports = c.expected == kOrderMoveAndUnload;
        const uint16_t type = transports ? kTransportType : kSoldier;
        CUnit* inside = Mover(type, 3, kP);
        CUnit* outside = Mover(type, 8, kP);
        CUnit* foreign = Mover(type, 3, kOther);
        CUnit* carrier = c.expected == kOrderEnterTransport ? Mover(kTransportType, 6, kP) : nullptr;
        AiPlayers[kP].areaLeft = 100;
        AiPlayers[kP].areaRight = 300;
        AiPlayers[kP].areaTop = AiPlayers[kP].areaBottom = 40;
        c.order(Area(), kP);
        EXPECT_EQ(inside->orderId, c.expected) << c.name;
        EXPECT_NE(outside->orderId, c.expected) << c.name;
        EXPECT_NE(foreign->orderId, c.expected) << c.name;
        if (c.expected == kOrderPatrol) {
            EXPECT_EQ(inside->orderTarget.x, 200) << c.name;
            EXPECT_EQ(inside->orderTarget.y, 40) << c.name;
        }
        if (carrier) {
            EXPECT_EQ(inside->orderTarget.unit, carrier) << c.name;
        }
        for (CUnit* u : {inside, outside, foreign, carrier})
            if (u)
                FinderRemoveUnit(u); // out of the next case's area
    }
}

// Moving units only: a building in the area stays as it is.
TEST_F(AiTacticsTest, OnlyMovingUnitsGoToThePlayersArea) {
    CUnit* standing = Placed(kSoldier, 3, kP);
    AiAreaGoToPlayerArea(Area(), kP);
    EXPECT_NE(standing->orderId, kOrderPatrol);
}

// A hit burrows the burrowing type unless it is burrowed or burrowing
// already; a hit on a neighbour (not direct) leaves it as it is.
TEST_F(AiTacticsTest, TheBurrowingTypeBurrowsWhenItIsHit) {
    struct Case {
        bool direct;
        bool burrowed;
        uint8_t order;
        uint8_t expected;
    };
    const Case cases[] = {
        {true, false, kOrderComputerIdle, kOrderBurrow},
        {false, false, kOrderComputerIdle, kOrderComputerIdle},
        {true, true, kOrderComputerIdle, kOrderComputerIdle},
        {true, false, kOrderBurrow, kOrderBurrow},
    };
    CUnit* attacker = Mover(kSoldier, 5, kOther);
    for (const Case& c : cases) {
        CUnit* unit = Placed(103, 3, kP);
        unit->orderId = c.order;
        if (c.burrowed)
            unit->statusFlags |= kUnitBurrowed;
        AiUnitAttacked(unit, attacker, c.direct, true);
        EXPECT_EQ(unit->orderId, c.expected) << c.direct << c.burrowed;
    }
}

// A guard hit by an unseen attacker: its home region's escort comes to it;
// without one the nearest free detector goes to where it stands.
TEST_F(AiTacticsTest, AnUnseenAttackerBringsTheEscortElseTheNearestFreeDetector) {
    CUnit* attacker = Mover(kSoldier, 6, kOther);
    CUnit* guard = Mover(kSoldier, 3, kP);
    AiGuard* record = AddAiGuardRecord(SpriteX(*guard), kP, kSoldier, SpriteY(*guard));
    ASSERT_NE(record, nullptr);
    record->unit = guard;
    guard->aiRecord = record;
    CUnit* escort = Mover(kSoldier, 2, kP);
    AiRegionArrays[kP][3].escort = escort;
    AiRespondToHiddenAttacker(guard, attacker);
    EXPECT_EQ(escort->orderId, kOrderAiRegionMove);
    EXPECT_EQ(escort->orderTarget.unit, guard);
    EXPECT_TRUE(AiPlayers[kP].flags & kAiPlayerAttackPrepared);

    AiRegionArrays[kP][3].escort = nullptr;
    CUnit* far = Mover(9, 9, kP);
    CUnit* near = Mover(9, 5, kP);
    CUnit* busy = Mover(9, 4, kP);
    for (CUnit* d : {far, near, busy}) {
        d->orderId = kOrderComputerIdle;
        d->trainQueue.fill(kNoUnitType); // trains nothing
    }
    busy->orderId = kOrderMove;
    AiRespondToHiddenAttacker(guard, attacker);
    EXPECT_EQ(near->orderId, kOrderComputerAttackMove);
    EXPECT_EQ(near->orderTarget.x, SpriteX(*guard));
    EXPECT_EQ(far->orderId, kOrderComputerIdle);
    EXPECT_EQ(busy->orderId, kOrderMove);
}

// Escorts only once the player has prepared an attack; the escort follows
// its record while it moves and is let go when it stops.
TEST_F(AiTacticsTest, AnEscortFollowsAMovingRecordAndIsLetGoWhenItStops) {
    static AiLinks member;
    CUnit* escort = Mover(kSoldier, 2, kP);
    AiRegion& idle = AiRegionArrays[kP][3];
    AiRegion& moving = AiRegionArrays[kP][9];
    idle.firstNode = moving.firstNode = &member;
    SetAiRegionState(kAiRegionAttacking, moving);
    EXPECT_FALSE(AiAttachEscort(escort)) << "no attack prepared";
    AiPlayers[kP].flags |= kAiPlayerAttackPrepared;
    ASSERT_TRUE(AiAttachEscort(escort));
    EXPECT_EQ(moving.escort, escort);
    EXPECT_TRUE(AiIsEscort(escort));
    EXPECT_EQ(escort->moveTargetX, XOf(9));

    escort->exactY = 700 << 8; // far below the centre: it keeps going
    EXPECT_TRUE(AiEscortStep(escort));
    EXPECT_EQ(escort->moveTargetX, XOf(9));
    EXPECT_EQ(escort->moveTargetY, 16);
    escort->exactX = (XOf(9) - 100) << 8; // near: it stops where it is
    escort->exactY = 16 << 8;
    EXPECT_TRUE(AiEscortStep(escort));
    EXPECT_EQ(escort->moveTargetX, XOf(9) - 100);
    SetAiRegionState(kAiRegionGuarded, moving);
    EXPECT_FALSE(AiEscortStep(escort));
    EXPECT_EQ(moving.escort, nullptr);
    EXPECT_FALSE(AiIsEscort(escort));
    EXPECT_EQ(escort->moveTargetX, SpriteX(*escort));
    idle.firstNode = moving.firstNode = nullptr;
}

// Once the player has a finished bunker, its units in the area enter the
// nearest one; without a finished bunker nobody moves.
TEST_F(AiTacticsTest, UnitsInTheAreaEnterTheNearestBunkerOnceOneIsFinished) {
    constexpr uint16_t kBunker = 125;
    const uint8_t savedCapacity = UnitTypeTransportCapacity[kBunker];
    const uint32_t savedFlags = UnitTypeFlags[kBunker];
    UnitTypeTransportCapacity[kBunker] = 4;
    UnitTypeFlags[kBunker] = 0;
    static uint32_t finishedBunkers = 0;
    AiHooks hooks = AiHooksInUse();
    hooks.unitCount = [](uint16_t type, bool, uint8_t) { return type == kBunker ? finishedBunkers : 0u; };
    const KScopedHooks<AiHooks> restore(SetAiHooks, hooks);
    CUnit* bunker = Placed(kBunker, 5, kP);
    Placed(kBunker, 10, kP);
    CUnit* soldier = Mover(kSoldier, 3, kP);
    for (const uint32_t finished : {0u, 1u}) {
        finishedBunkers = finished;
        AiAreaEnterBunkers(Area(), kP);
        EXPECT_EQ(soldier->orderId == kOrderEnterTransport, finished == 1) << finished;
    }
    EXPECT_EQ(soldier->orderTarget.unit, bunker);
    UnitTypeTransportCapacity[kBunker] = savedCapacity;
    UnitTypeFlags[kBunker] = savedFlags;
}

} // namespace
