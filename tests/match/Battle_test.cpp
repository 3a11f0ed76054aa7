// Two players' groups fighting in a real match: they find each other, shoot,
// lose hit points and die, and the same start gives the same battle.
#include "objects/CBullet.h"
#include "objects/CFlingy.h"
#include "orders/CombatHooks.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace {

using matchtest::HarnessFixture;

class BattleTest : public HarnessFixture {
  protected:
    // The targeted-order command: the right-click command's operands with
    // the order id before the queued flag.
    static std::vector<uint8_t> TargetedOrderBytes(int16_t x, int16_t y, uint16_t target, uint8_t order) {
        std::vector<uint8_t> bytes = RightClickBytes(x, y, target);
        bytes[0] = kCmdTargetedOrder;
        // The queued flag is the last byte, so inserting before end() - 1 puts the order ahead of
        // it and makes the command one byte longer than a right-click.
        bytes.insert(bytes.end() - 1, order);
        return bytes;
    }
    struct Outcome {
        std::vector<uint64_t> hashes;
        // Indexed by player number, so the scenario may place units for players 0 and 1 only.
        std::array<uint32_t, 2> survivors{};
        std::vector<uint32_t> survivingPlacements;
        uint32_t mostBullets = 0;
        int32_t hitPointsLost = 0;
    };
    // Starts the scenario afresh on each call and follows units by placement index, which finds
    // the same unit again after the fight. A unit that is gone adds nothing to the second sum, so
    // all its hit points count as lost: two units of 40, one dead and one left with 25, give 80 -
    // 25 = 55.
    static Outcome Fight(uint32_t frames) {
        const harness::Scenario s = harness::BattleScenario();
        Start(s);
        Outcome out;
        int32_t before = 0;
        for (uint32_t i = 0; i < s.units.size(); ++i)
            before += Unit(i)->hitPoints;
        for (uint32_t f = 0; f < frames; ++f) {
            match->RunFrame();
            out.hashes.push_back(harness::HashMatchState());
            // The peak is kept because the bullets may all be gone by the last frame.
            out.mostBullets = std::max(out.mostBullets, BulletCount);
        }
        int32_t after = 0;
        for (uint32_t i = 0; i < s.units.size(); ++i) {
            const CUnit* u = Unit(i);
            if (!u)
                continue;
            after += u->hitPoints;
            ++out.survivors[s.units[i].player];
            out.survivingPlacements.push_back(i);
        }
        out.hitPointsLost = before - after;
        return out;
    }
};

TEST_F(BattleTest, TwoGroupsFightUntilOneSideIsGone) {
    const Outcome o = Fight(1500);
    EXPECT_GT(o.mostBullets, 0u) << "shots were fired";
    EXPECT_GT(o.hitPointsLost, 0);
    EXPECT_TRUE(o.survivors[0] == 0 || o.survivors[1] == 0)
        << "survivors " << o.survivors[0] << " and " << o.survivors[1];
    // Rules out both sides being gone, which the check above would accept.
    EXPECT_GT(o.survivors[0] + o.survivors[1], 0u);
}

TEST_F(BattleTest, TheSameStartGivesTheSameBattle) {
    const Outcome first = Fight(600);
    const Outcome second = Fight(600);
    EXPECT_EQ(first.survivingPlacements, second.survivingPlacements);
    // Equal sizes are required before both lists are indexed. The loop then stops at the first
    // frame where the battles part; entry 0 is the state after frame 1.
    ASSERT_EQ(first.hashes.size(), second.hashes.size());
    for (size_t i = 0; i < first.hashes.size(); ++i)
        ASSERT_EQ(first.hashes[i], second.hashes[i]) << "frame " << i + 1;
}

TEST_F(BattleTest, AttackMoveSendsOnlyTheActingPlayersUnitsAtTheEnemy) {
    constexpr uint8_t kAttackMove = 14;
    Start(OpenGround({{matchtest::kWalker, 0, 300, 800},
                      {matchtest::kWalker, 0, 300, 840},
                      {matchtest::kWalker, 1, 1500, 800},
                      {matchtest::kWalker, 1, 1500, 840}}));
    const int32_t enemyBefore = Unit(2)->hitPoints + Unit(3)->hitPoints;
    // Player 1 selects player 0's unit: it may not order it.
    Send(1, SelectBytes({match->PlacedId(0)}));
    Send(1, TargetedOrderBytes(1500, 800, 0, kAttackMove));
    // Both refused commands are checked before the valid one is sent, since afterwards the unit
    // carries order 14 and these checks could tell nothing.
    EXPECT_NE(Unit(0)->orderId, kAttackMove);
    // Off the map: nothing.
    Send(0, SelectBytes({match->PlacedId(0), match->PlacedId(1)}));
    Send(0, TargetedOrderBytes(-5, 800, 0, kAttackMove));
    EXPECT_NE(Unit(0)->orderId, kAttackMove);
    Send(0, TargetedOrderBytes(1500, 820, 0, kAttackMove));
    EXPECT_EQ(Unit(0)->orderId, kAttackMove);
    EXPECT_EQ(Unit(1)->orderId, kAttackMove);
    Run(900);
    int32_t enemyAfter = 0;
    for (uint32_t p : {2u, 3u})
        enemyAfter += Unit(p) ? Unit(p)->hitPoints : 0;
    EXPECT_LT(enemyAfter, enemyBefore) << "the group met the enemy and fought";
}

} // namespace

namespace {

// The hook below captures nothing, so it counts its calls and finds its answer through these two
// globals.
uint32_t gGroupHeld = 0;
bool gHoldTheGroup = false;

} // namespace

// The computer's group attack-move (order 158): the unit walks to the order
// point and ends the order there; while the computer's group logic holds it,
// it stays where it is.
TEST_F(BattleTest, TheComputersGroupAttackMoveEndsAtThePointUnlessTheGroupHoldsTheUnit) {
    struct Case {
        const char* name;
        bool hold;
    };
    for (const Case c : {Case{"walks and ends", false}, Case{"held by its group", true}}) {
        SCOPED_TRACE(c.name);
        Start(OpenGround({{0, 0, 300, 300}}));
        // Back to zero, or the second case could pass on calls counted in the first.
        gGroupHeld = 0;
        gHoldTheGroup = c.hold;
        // A copy of the hooks in use, so that only the group question is replaced.
        CombatHooks hooks = CombatHooksInUse();
        hooks.aiGroupHoldsUnit = [](CUnit*) {
            ++gGroupHeld;
            return gHoldTheGroup;
        };
        const CombatHooks previous = SetCombatHooks(hooks);
        CUnit* unit = Unit(0);
        IssueOrderAtPoint(unit, kOrderAiAttackMove, 700, 300);
        EXPECT_EQ(unit->orderId, kOrderAiAttackMove);
        bool ended = false;
        // Stops on the first frame with another order, so the position checked below is where the
        // order ended; a held unit goes through all 600 frames.
        for (uint32_t f = 0; f < 600 && !ended; ++f) {
            match->RunFrame();
            ended = unit->orderId != kOrderAiAttackMove;
        }
        // Put back before the next case takes its copy, and before later tests run.
        SetCombatHooks(previous);
        EXPECT_GT(gGroupHeld, 0u) << "the group logic was asked";
        if (c.hold) {
            EXPECT_FALSE(ended) << "the order goes on while the group holds the unit";
        } else {
            EXPECT_TRUE(ended);
            // Whole positions from 693 to 707 pass, after a start at 300.
            EXPECT_LT(std::abs(SpriteX(*unit) - 700), 8) << "it ended the order at the point";
        }
    }
}
