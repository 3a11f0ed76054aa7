// A computer player's base under attack in a real match: the attack reaches
// the computer through the combat code, the base's region is marked
// attacked, the building stamp holds requests back, the hall's neighbours
// are alerted and the base's units kill the attacker.
#include "ai/AiBanker.h"
#include "ai/AiRegions.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/Damage.h"
#include "orders/OrderQueue.h"
#include "pathing/PathData.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kAi = 1;
constexpr uint8_t kAttacker = 0;
constexpr int16_t kHallX = 2560, kHallY = 2560; // player 1's base in the computer-towns match

class AiDefenceMatchTest : public matchtest::HarnessFixture {};

CUnit* HallOf(uint8_t player) {
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        if (unit->unitType == 106)
            return unit;
    return nullptr;
}

uint32_t CountOwned(uint8_t player) {
    uint32_t n = 0;
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        n += unit->orderId != kOrderDie ? 1 : 0;
    return n;
}

TEST_F(AiDefenceMatchTest, ABaseUnderAttackDefendsItselfAndKillsTheAttacker) {
    Start(harness::ComputerTownsScenario(1));
    Run(6000); // the town stands, its guards are trained
    CUnit* hall = HallOf(kAi);
    ASSERT_NE(hall, nullptr);
    ASSERT_GT(CountOwned(kAi), 8u);
    CUnit* raider = CreateUnit(matchtest::kWalker, kHallX + 96, kHallY + 64, kAttacker);
    ASSERT_NE(raider, nullptr);
    ASSERT_TRUE(CompleteUnitCreation(raider));
    // The raider's first shot, through the combat code's damage path.
    IssueOrderTargetingUnit(hall, raider, kOrderAttack);
    DamageUnit(8 << 8, hall, raider, kAttacker, false);
    const AiRegion* record = AiRegionRecord(kAi, RegionAt(SpriteY(*hall), SpriteX(*hall)));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->flags & kAiRegionAttacked) << "the hall's region is marked attacked";
    EXPECT_NE(AiPlayers[kAi].requestBlockTime, 0u) << "the attacked building stamped its player";
    uint32_t answering = 0;
    for (const CUnit* unit = PlayerUnitList(kAi); unit; unit = unit->playerNext)
        answering += unit->orderTarget.unit == raider || unit->provokerUnit == raider ? 1 : 0;
    EXPECT_GE(answering, 2u) << "the hall's neighbours were alerted";
    bool killed = false;
    for (int frame = 0; frame < 1200 && !killed; ++frame) {
        Run(1);
        killed = raider->orderId == kOrderDie || !raider->sprite || raider->hitPoints == 0;
    }
    EXPECT_TRUE(killed) << "the base's units killed the raider";
}

} // namespace
