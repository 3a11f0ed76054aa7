// Two computer players of different races in a real match: their melee
// scripts prepare waves, the waves gather at a staging region and set off,
// and the units that arrive hunt the enemy.
#include "ai/AiAttackDecisions.h"
#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiRegions.h"
#include "objects/CUnit.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"

#include <gtest/gtest.h>

namespace {

class AiAttackMatchTest : public matchtest::HarnessFixture {};

struct Seen {
    bool staging = false, hunting = false;
};

void Look(uint8_t player, Seen& seen) {
    for (const AiRegion& record : AiRegionArrays[player]) {
        seen.staging |= record.state == kAiRegionStaging;
        seen.hunting |= (record.state == kAiRegionHunting || record.state == kAiRegionHuntingBig ||
                         record.state == kAiRegionAttacking) &&
                        record.firstNode != nullptr;
    }
}

TEST_F(AiAttackMatchTest, BothComputerPlayersStageWavesThatSetOffAndHunt) {
    Start(harness::ComputerTownsScenario(2));
    std::array<Seen, 3> seen{};
    for (uint32_t step = 0; step < 120; ++step) {
        Run(100);
        for (uint8_t p = 1; p <= 2; ++p)
            Look(p, seen[p]);
    }
    for (uint8_t p = 1; p <= 2; ++p) {
        EXPECT_TRUE(seen[p].staging) << "player " << int(p) << " staged a wave";
        EXPECT_TRUE(seen[p].hunting) << "player " << int(p) << " sent units to hunt";
    }
}

} // namespace

namespace {

uint32_t UnitsOf(uint8_t player) {
    uint32_t n = 0;
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        ++n;
    return n;
}

// The waves go on until one of the two computer players has nothing left.
TEST_F(AiAttackMatchTest, TwoComputerPlayersOfDifferentRacesFightToADecision) {
    Start(harness::ComputerTownsScenario(2));
    uint32_t frames = 0;
    while (frames < 45000 && UnitsOf(1) != 0 && UnitsOf(2) != 0) {
        Run(500);
        frames += 500;
    }
    EXPECT_TRUE(UnitsOf(1) == 0 || UnitsOf(2) == 0) << "after " << frames << " frames";
    EXPECT_NE(UnitsOf(1) + UnitsOf(2), 0u) << "one of them wins";
}

} // namespace
