// A producer's requests for the types other units turn into, in a real
// match: a merge sends the pair to each other, a missing pair drops the
// request, and a morph trains the type on the unit found, which leaves its
// record for the region that asked.
#include "AiFixture.h"
#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiTownProduction.h"
#include "ai/AiTowns.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "orders/GenericOrders.h"
#include "orders/RequirementLists.h"
#include "state/MatchHooks.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kAi = 1;
constexpr uint16_t kWorker = 7, kHall = 106;

class AiMergeProductionTest : public matchtest::HarnessFixture {
  protected:
    // Player 1's hall (placement 1) in a town and a worker; the melee
    // script's threads are ended, so that only the test asks for units.
    void StartBase() {
        harness::Scenario s = OpenGround(
            {{matchtest::kWalker, 0, 200, 200}, {kHall, kAi, 1000, 1000}, {kWorker, kAi, 1000, 1120}});
        s.computerPlayers = true;
        Start(s);
        while (AiScriptThread* thread = FirstActiveAiThread())
            FreeAiScriptThread(*thread);
        town = CreateAiTown(kAi, 1000, 1000, 0);
        ASSERT_NE(town, nullptr);
        PlayerMinerals[kAi] = PlayerGas[kAi] = 3000;
        RefreshAiBudget(kAi);
    }
    // A finished unit of the player filed under the record of its region.
    static CUnit* Filed(uint16_t type, int32_t x, int32_t y) {
        CUnit* unit = CreateUnit(type, int16_t(x), int16_t(y), kAi);
        EXPECT_NE(unit, nullptr) << "type " << type;
        if (!unit)
            return nullptr;
        EXPECT_TRUE(CompleteUnitCreation(unit));
        AiReleaseUnit(unit, false);
        AiRegion* record = AiRegionOfUnit(unit);
        EXPECT_NE(record, nullptr);
        if (record) {
            EXPECT_TRUE(AttachUnitToAiRegion(*record, unit, true));
        }
        return unit;
    }
    static void Ask(uint16_t type, AiRegion* record) {
        PushAiRequest(type, kAi, kAiRequestTown, 200, record);
    }

    AiTown* town = nullptr;
    const KScopedHooks<MatchHooks> restore_{SetMatchHooks, MatchHooksInUse()};
};

TEST_F(AiMergeProductionTest, AMergeRequestSendsThePairToEachOtherAndWithoutOneIsDropped) {
    StartBase();
    struct Case {
        uint16_t type;
        uint16_t parts;
        uint8_t order;
    };
    const Case cases[] = {{68, 67, kOrderMergeInto68}, {63, 61, kOrderMergeInto63}};
    int32_t y = 400;
    for (const Case& c : cases) {
        Ask(c.type, AiRegionOfUnit(Unit(1)));
        EXPECT_EQ(AiProducerStep(Unit(1)), 0u) << c.type << " without a pair";
        EXPECT_EQ(AiPlayers[kAi].requestCount, 0u) << c.type << ": dropped";

        CUnit* a = Filed(c.parts, 400, y);
        CUnit* b = Filed(c.parts, 480, y);
        ASSERT_TRUE(a && b);
        y += 200;
        Ask(c.type, AiRegionOfUnit(Unit(1)));
        EXPECT_EQ(AiProducerStep(Unit(1)), 0u) << c.type << ": the producer itself makes nothing";
        EXPECT_EQ(AiPlayers[kAi].requestCount, 0u) << c.type << ": started";
        EXPECT_EQ(a->orderId, c.order) << c.type;
        EXPECT_EQ(b->orderId, c.order) << c.type;
        EXPECT_EQ(a->orderTarget.unit, b) << c.type;
        EXPECT_EQ(b->orderTarget.unit, a) << c.type;
    }
    Run(30); // the merge orders run without harm
}

TEST_F(AiMergeProductionTest, AMorphRequestTrainsOnTheUnitFoundWhichJoinsTheAskingRegion) {
    StartBase();
    ASSERT_NE(Filed(133, 1600, 1600), nullptr); // what type 44 needs
    CUnit* flyer = Filed(43, 400, 400);
    ASSERT_NE(flyer, nullptr);
    AiRegion* asking = AiRegionOfUnit(Unit(1));
    ASSERT_NE(asking, nullptr);
    ASSERT_NE(asking, AiRegionOfUnit(flyer));
    Ask(44, asking);
    EXPECT_EQ(AiProducerStep(Unit(1)), 1u) << "error " << RequirementError;
    EXPECT_EQ(AiPlayers[kAi].requestCount, 0u);
    EXPECT_EQ(flyer->trainQueue[flyer->trainQueueSlot], 44);
    EXPECT_EQ(flyer->orderId, kOrderUnitMorph);
    ASSERT_NE(flyer->aiRecord, nullptr);
    ASSERT_EQ(flyer->aiRecord->kind, kAiRecordMilitary);
    EXPECT_EQ(static_cast<AiMilitary*>(flyer->aiRecord)->region, asking);
    EXPECT_EQ(Unit(1)->trainQueue[Unit(1)->trainQueueSlot], kNoUnitType) << "the hall trains nothing";
}

} // namespace
