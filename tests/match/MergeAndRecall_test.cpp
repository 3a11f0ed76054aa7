// Merging, recall and the battery's working animation in a running match:
// the commands a player sends pair the units, the units walk together and
// become one; a recall brings the caster's own units to it.
#include "orders/MergeAndRecall.h"

#include "match/MergeCommands.h"
#include "objects/CFlingy.h"
#include "objects/UnitTypes.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

namespace matchtest {
namespace {

constexpr uint16_t kSeer = 67;
constexpr uint16_t kBlade = 61;
constexpr uint16_t kTidecaller = 71;
constexpr uint16_t kWarden = 65;
constexpr uint16_t kProvider = 156;
constexpr uint16_t kBattery = 172;

// Adds two helpers to the shared fixture: a builder for targeted-order commands, and a frame loop
// that stops once an order has died out.
class MergeAndRecallTest : public HarnessFixture {
  protected:
    // The right-click message serves as the template. Its first byte becomes the targeted-order
    // code and the order goes in just before the last byte, so the result is one byte longer and
    // the closing byte stays last.
    static std::vector<uint8_t> TargetedOrderBytes(int16_t x, int16_t y, uint16_t target, uint8_t order) {
        std::vector<uint8_t> bytes = RightClickBytes(x, y, target);
        bytes[0] = kCmdTargetedOrder;
        bytes.insert(bytes.end() - 1, order);
        return bytes;
    }
    // Runs until no unit of the player runs the order any more.
    static void RunWhileAnyRuns(uint8_t order, uint32_t most) {
        // The order is looked for before each frame, so no frame runs if nobody has it. Reaching
        // the limit is not reported, so the checks after a call must show whether the order really
        // ended.
        for (uint32_t i = 0; i < most && AnyRuns(order); ++i)
            Run(1);
    }
    // Walks the whole active list and does not look at the owner, so a unit of either player that
    // runs the order keeps the wait going.
    static bool AnyRuns(uint8_t order) {
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->orderId == order)
                return true;
        return false;
    }
};

TEST_F(MergeAndRecallTest, PairedSeersWalkTogetherAndBecomeOneGiantWhoseKillCountWrapsAtAByte) {
    Start(OpenGround({{kSeer, 0, 600, 600}, {kSeer, 0, 700, 640}, {kSeer, 0, 1400, 1400}}));
    Run(4);
    CUnit* a = Unit(0);
    CUnit* b = Unit(1);
    CUnit* far = Unit(2);
    // Each count fits in a byte but their sum of 300 does not, so the later check tells a wrapped
    // sum, 44, from one held at 255.
    a->killCount = 200;
    b->killCount = 100;
    // The third seer has no partner left once the first two pair up.
    Send(0, SelectBytes({UnitToId(a), UnitToId(b), UnitToId(far)}));
    Send(0, {kCmdMergeInto68});
    Run(1);
    EXPECT_EQ(a->orderId, kOrderMergeInto68);
    EXPECT_EQ(b->orderId, kOrderMergeInto68);
    EXPECT_NE(far->orderId, kOrderMergeInto68);
    // The waits follow the two stages of a merge: first the walk together, then the finishing
    // order. The second wait would end at once if it came first, because nobody would be finishing
    // yet.
    RunWhileAnyRuns(kOrderMergeInto68, 400);
    RunWhileAnyRuns(kOrderMergeFinish, 100);
    const auto owned = OwnedUnits(0);
    // The count is asked first because at() throws for a type that is absent; this way a missing
    // giant reads as 0 and fails as an ordinary check.
    EXPECT_EQ(owned.count(kMergedType68) ? owned.at(kMergedType68) : 0u, 1u);
    EXPECT_EQ(owned.at(kSeer), 1u) << "only the unpaired seer is left";
    // Either seer may be the one that lives on. The one left with order 0 is taken as used up, so
    // the giant is a unless a has that order.
    CUnit* giant = a->orderId != 0 ? a : b;
    EXPECT_EQ(giant->unitType, kMergedType68);
    EXPECT_EQ(giant->killCount, uint8_t(300)) << "the 8-bit sum: 200 + 100 wraps to 44";
    EXPECT_TRUE(giant->statusFlags & kUnitFullMovement) << "it moves again once the merge is done";
    EXPECT_NE(giant->orderId, kOrderMergeFinish);
}

TEST_F(MergeAndRecallTest, TwoBladesBecomeAVisibleDuskGiantWithFiftyEnergy) {
    Start(OpenGround({{kBlade, 0, 600, 600}, {kBlade, 0, 660, 600}}));
    Run(4);
    CUnit* a = Unit(0);
    CUnit* b = Unit(1);
    Send(0, SelectBytes({UnitToId(a), UnitToId(b)}));
    Send(0, {kCmdMergeInto63});
    Run(1);
    ASSERT_EQ(a->orderId, kOrderMergeInto63);
    RunWhileAnyRuns(kOrderMergeInto63, 400);
    CUnit* giant = a->orderId != 0 ? a : b;
    ASSERT_EQ(giant->unitType, kMergedType63);
    // Energy is kept in 256ths, so fifty is 12800. A lower bound is used because the giant's
    // energy may not stand still after the merge.
    EXPECT_GE(giant->energy, 50 * 256);
    EXPECT_FALSE(giant->statusFlags & kUnitCloaked);
    RunWhileAnyRuns(kOrderMergeFinish, 100);
    EXPECT_EQ(OwnedUnits(0).at(kMergedType63), 1u);
}

TEST_F(MergeAndRecallTest, AMergeEndsWhenThePartnerTakesAnotherOrder) {
    Start(OpenGround({{kSeer, 0, 500, 600}, {kSeer, 0, 1300, 600}}));
    Run(4);
    CUnit* a = Unit(0);
    CUnit* b = Unit(1);
    Send(0, SelectBytes({UnitToId(a), UnitToId(b)}));
    Send(0, {kCmdMergeInto68});
    // The seers start 800 pixels apart, so after three frames they are still walking and there is
    // a merge to break off.
    Run(3);
    ASSERT_EQ(a->orderId, kOrderMergeInto68);
    // Only b is selected, so the stop reaches b alone. That a also leaves the order must come from
    // its own check on its partner.
    Send(0, SelectBytes({UnitToId(b)}));
    Send(0, {kCmdStop, 0});
    Run(3);
    EXPECT_NE(a->orderId, kOrderMergeInto68);
    RunWhileAnyRuns(kOrderMergeInto68, 200);
    EXPECT_EQ(OwnedUnits(0).at(kSeer), 2u);
}

TEST_F(MergeAndRecallTest, AnotherPlayersSeersAreNotPairedByTheCommand) {
    Start(OpenGround({{kSeer, 1, 600, 600}, {kSeer, 1, 660, 600}}));
    Run(4);
    // Player 0 names units of player 1. The test does not care whether the selection or the merge
    // command turns them away, only that neither seer takes the order.
    Send(0, SelectBytes({UnitToId(Unit(0)), UnitToId(Unit(1))}));
    Send(0, {kCmdMergeInto68});
    Run(1);
    EXPECT_NE(Unit(0)->orderId, kOrderMergeInto68);
    EXPECT_NE(Unit(1)->orderId, kOrderMergeInto68);
}

TEST_F(MergeAndRecallTest, RecallBringsOnlyTheCastersOwnUnitsAndCostsItsEnergyOnce) {
    Start(OpenGround({{kTidecaller, 0, 400, 400},
                      {kWarden, 0, 1500, 1500},
                      {kWarden, 0, 1530, 1500},
                      {kWarden, 1, 1500, 1530},
                      {kProvider, 0, 1560, 1440}}));
    Run(4);
    CUnit* caster = Unit(0);
    CUnit* own = Unit(1);
    CUnit* hallucination = Unit(2);
    CUnit* other = Unit(3);
    CUnit* building = Unit(4);
    // Both wardens of player 0 have the same type and owner, so this flag alone decides between
    // them. The four refusals below each have their own cause: a hallucination, another owner, a
    // building, and the caster itself.
    hallucination->statusFlags |= kUnitHallucination;
    EXPECT_FALSE(RecallCandidate(hallucination, caster));
    EXPECT_FALSE(RecallCandidate(other, caster));
    EXPECT_FALSE(RecallCandidate(building, caster));
    EXPECT_FALSE(RecallCandidate(caster, caster));
    EXPECT_TRUE(RecallCandidate(own, caster));
    caster->energy = 200 * 256;
    Send(0, SelectBytes({UnitToId(caster)}));
    Send(0, TargetedOrderBytes(1500, 1500, 0, kOrderRecall));
    Run(1);
    EXPECT_EQ(caster->orderId, kOrderRecall);
    const uint16_t afterCost = caster->energy;
    // The caster had 200 and may have at most 51 left, so at least 149 must have gone within the
    // first frame.
    EXPECT_LE(afterCost, 50 * 256 + 256);
    RunWhileAnyRuns(kOrderRecall, 100);
    EXPECT_GE(caster->energy, afterCost) << "the energy went once, when the recall began";
    // The warden started 2200 away by this sum of both distances, so a value below 120 can only
    // mean that it was brought to the caster.
    EXPECT_LT(std::abs(SpriteX(*own) - 400) + std::abs(SpriteY(*own) - 400), 120);
    // The x position is enough for those left behind: they began at 1500 or beyond, and the caster
    // stands at 400.
    EXPECT_GT(SpriteX(*hallucination), 1400);
    EXPECT_GT(SpriteX(*other), 1400);
    EXPECT_GT(SpriteX(*building), 1400);
}

TEST_F(MergeAndRecallTest, ARecallWithoutEnoughEnergyMovesNothing) {
    Start(OpenGround({{kTidecaller, 0, 400, 400}, {kWarden, 0, 1500, 1500}}));
    Run(4);
    CUnit* caster = Unit(0);
    caster->energy = 20 * 256;
    Send(0, SelectBytes({UnitToId(caster)}));
    Send(0, TargetedOrderBytes(1500, 1500, 0, kOrderRecall));
    RunWhileAnyRuns(kOrderRecall, 100);
    EXPECT_GT(SpriteX(*Unit(1)), 1400);
    EXPECT_GE(caster->energy, 20 * 256);
}

TEST_F(MergeAndRecallTest, TheTidecallerBeginsWithItsCloakingField) {
    Start(OpenGround({{kTidecaller, 0, 400, 400}}));
    Run(4);
    EXPECT_EQ(Unit(0)->secondaryOrderId, 131);
    EXPECT_NE(Unit(0)->orderId, kOrderSetFieldCloak);
}

TEST_F(MergeAndRecallTest, TheBatteryRunsItsWorkingAnimationOnlyWhileAUnitTakesItsEnergy) {
    Start(OpenGround({{kProvider, 0, 600, 600}, {kBattery, 0, 760, 600}, {kWarden, 0, 700, 800}}));
    Run(4);
    CUnit* battery = Unit(1);
    CUnit* own = Unit(2);
    battery->energy = 100 * 256;
    // With no shields the warden has something to take from the battery; the loop below ends at 60
    // points or after 300 frames.
    own->shields = 0;
    Send(0, SelectBytes({UnitToId(own)}));
    Send(0, RightClickBytes(760, 600, UnitToId(battery)));
    bool working = false;
    for (int i = 0; i < 300 && own->shields < 60 * 256; ++i) {
        Run(1);
        // The state is sampled after each frame and remembered once seen, because the loop may end
        // on a frame when the battery is already at rest. It counts only while the warden is
        // recharging and is the battery's target.
        if (own->orderId == kOrderRechargeAtBattery && battery->orderTarget.unit == own)
            working = working || (battery->secondaryOrderId == 68 && battery->secondaryOrderState == 1);
    }
    EXPECT_TRUE(working);
    Run(10);
    EXPECT_EQ(battery->secondaryOrderId, 68) << "the battery keeps its secondary order between units";
    EXPECT_EQ(battery->secondaryOrderState, 0) << "and is back at rest";
}

} // namespace
} // namespace matchtest
