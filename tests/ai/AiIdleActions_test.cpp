// The computer player's idle actions by unit type: stationary types hold,
// a transport with passengers unloads, an escaping type goes to the nearest
// guarded region, a type joins the provoked units of its owner near it, a
// hidden unit drops its cloak, other types do nothing; and the order code
// asks for them.
#include "ai/AiGuards.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegions.h"
#include "ai/AiSpellCasting.h"
#include "orders/GenericOrders.h"
#include "orders/OrderQueue.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kP = 1;
constexpr uint16_t kSoldier = 20;
constexpr uint16_t kWorker = 25;
constexpr uint8_t kUnchanged = 3; // the fixture's idle order

class AiIdleActionsTest : public aitest::AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        InstallOrderQueueServices();
        UnitTypeFlags[kWorker] |= kTypeWorker;
        GiveRegionsTheirBoxes();
    }
    // A unit with an AI record (a guard post where it stands), as the idle
    // order hands only those over, and nothing in training.
    CUnit* Idle(uint16_t type, uint16_t region, int16_t y = 100) {
        CUnit* unit = Placed(type, region, kP, y);
        unit->trainQueue.fill(kNoUnitType);
        AiGuard* post = AddAiGuardRecord(SpriteX(*unit), kP, type, y);
        EXPECT_NE(post, nullptr);
        post->unit = unit;
        unit->aiRecord = post;
        return unit;
    }
    static void Load(CUnit* carrier, CUnit* passenger) {
        carrier->loadedUnits[0] = UnitToId(passenger);
        passenger->statusFlags |= kUnitCarried;
    }
};

struct HoldCase {
    uint16_t type;
    bool acts;
    uint8_t order;
};

TEST_F(AiIdleActionsTest, StationaryTypesHoldAndOthersDoNothing) {
    constexpr HoldCase kCases[] = {
        {124, true, kOrderStationaryGuard}, {144, true, kOrderStationaryGuard},
        {146, true, kOrderStationaryGuard}, {162, true, kOrderStationaryGuard},
        {kSoldier, false, kUnchanged},      {42, false, kUnchanged},
    };
    for (const HoldCase& c : kCases) {
        CUnit* unit = Idle(c.type, 3);
        EXPECT_EQ(AiIdleUnitAction(unit), c.acts) << c.type;
        EXPECT_EQ(unit->orderId, c.order) << c.type;
    }
}

TEST_F(AiIdleActionsTest, ATransportWithPassengersUnloadsAndAnEscapingTypeSeeksAGuardedBase) {
    CUnit* transport = Idle(42, 3);
    Load(transport, Placed(kSoldier, 3, kP));
    EXPECT_TRUE(AiIdleUnitAction(transport));
    EXPECT_EQ(transport->orderId, kOrderUnloadAll);

    // Type 69 without a guarded base region: it unloads when loaded, else nothing.
    CUnit* escaper = Idle(69, 3, 300);
    EXPECT_FALSE(AiIdleUnitAction(escaper));
    Load(escaper, Placed(kSoldier, 3, kP, 300));
    EXPECT_TRUE(AiIdleUnitAction(escaper));
    EXPECT_EQ(escaper->orderId, kOrderUnloadAll);

    // With region 7 guarded and holding a worker it goes there.
    Placed(kWorker, 7, kP);
    SetAiRegionState(kAiRegionGuarded, AiRegionArrays[kP][7]);
    CUnit* other = Idle(69, 3, 500);
    {
        ScopedGameRandom random;
        EXPECT_TRUE(AiIdleUnitAction(other));
    }
    EXPECT_EQ(other->orderId, kOrderMove);
    EXPECT_EQ(other->orderTarget.x, XOf(7));
}

TEST_F(AiIdleActionsTest, AUnitJoinsTheFirstProvokedUnitOfItsOwnerWithin640Pixels) {
    CUnit* helper = Idle(71, 2);
    CUnit* far = Placed(kSoldier, 2, kP, 100 + 700);
    CUnit* enemy = Placed(kSoldier, 9, 3);
    far->provokerUnit = enemy;
    EXPECT_FALSE(AiIdleUnitAction(helper)) << "700 pixels away";
    CUnit* near = Placed(kSoldier, 2, kP, 100 + 600);
    near->provokerUnit = enemy;
    EXPECT_TRUE(AiIdleUnitAction(helper));
    EXPECT_EQ(helper->orderId, kOrderAttackMove);
    EXPECT_EQ(helper->orderTarget.y, 700);
}

TEST_F(AiIdleActionsTest, AnIdleHiddenUnitDropsItsCloakUnlessTheCaptainCommandsIt) {
    constexpr uint16_t kHider = 30;
    UnitTypeFlags[kHider] |= 0x200;
    CUnit* hider = Idle(kHider, 4);
    hider->secondaryOrderId = kOrderInterrupting;
    AiIdleUnitAction(hider);
    EXPECT_EQ(hider->secondaryOrderId, kOrderClearSecondary);

    CUnit* filed = Placed(kHider, 4, kP, 300);
    filed->trainQueue.fill(kNoUnitType);
    {
        ScopedGameRandom random;
        ASSERT_TRUE(AttachUnitToAiRegion(AiRegionArrays[kP][4], filed, true));
    }
    filed->secondaryOrderId = kOrderInterrupting;
    AiIdleUnitAction(filed);
    EXPECT_EQ(filed->secondaryOrderId, kOrderInterrupting);
}

TEST_F(AiIdleActionsTest, TheComputerIdleOrderAsksForTheAction) {
    InstallAiSpellCasting();
    ASSERT_NE(GenericOrderHooksInUse().aiIdleUnitAction, nullptr);
    CUnit* holder = Idle(124, 3);
    EXPECT_TRUE(GenericOrderHooksInUse().aiIdleUnitAction(holder));
    EXPECT_EQ(holder->orderId, kOrderStationaryGuard);
}

} // namespace
