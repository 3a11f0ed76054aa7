// Two computer players of different races on a melee map, every player of
// the match a computer: their scripts gather, build, train and send waves
// until the melee game type defeats one of them, and a second run of the
// match gives the same hash at every frame.
#include "ai/AiBanker.h"
#include "kavel/core/KHooks.h"
#include "state/MatchHooks.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"
#include "tools/MatchHarness.h"
#include "tools/MatchHarnessSummary.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

constexpr uint32_t kMostFrames = 40000;

class AiMeleeMatchTest : public matchtest::HarnessFixture {
  protected:
    struct Played {
        std::vector<uint64_t> hashes; // one per frame
        int32_t defeated = -1;
        uint32_t victorious = 0;
        std::array<uint32_t, 2> waves{};
    };
    // Runs the melee match of two computers until a player is defeated.
    static Played PlayToDecision() {
        Played played;
        Start(harness::ComputerMeleeScenario());
        EXPECT_EQ(PlayerSlots[0].type, kSlotComputer);
        EXPECT_EQ(PlayerSlots[1].type, kSlotComputer);
        harness::MatchSummary summary;
        while (played.hashes.size() < kMostFrames && match->DefeatedPlayer() < 0) {
            match->RunFrame();
            summary.Observe();
            played.hashes.push_back(harness::HashMatchState());
        }
        played.defeated = match->DefeatedPlayer();
        played.victorious = match->VictoriousPlayers();
        for (uint8_t p = 0; p < 2; ++p)
            played.waves[p] = summary.WavesLaunched(p);
        return played;
    }
    const KScopedHooks<MatchHooks> restore_{SetMatchHooks, MatchHooksInUse()};
};

TEST_F(AiMeleeMatchTest, TwoComputerPlayersPlayEachOtherToVictoryTheSameWayTwice) {
    const Played first = PlayToDecision();
    ASSERT_GE(first.defeated, 0) << "decided within " << kMostFrames << " frames";
    ASSERT_LT(first.defeated, 2);
    const uint32_t winner = 1 - uint32_t(first.defeated);
    EXPECT_GE(first.waves[winner], 2u) << "the winner attacked in waves";
    EXPECT_GE(first.waves[first.defeated], 1u) << "the loser sent a wave too";
    const Played second = PlayToDecision();
    EXPECT_EQ(second.defeated, first.defeated);
    EXPECT_EQ(second.victorious, first.victorious);
    ASSERT_EQ(second.hashes.size(), first.hashes.size());
    EXPECT_TRUE(second.hashes == first.hashes) << "the same hash at every frame";
}

// The Kril computer against the Orvani one: from its start units it grows
// drones out of its larvae, an army of hunters that hatch into its hands,
// and sends them in a wave.
TEST_F(AiMeleeMatchTest, TheKrilComputerGrowsWorkersAndAnArmyAndSendsAWave) {
    constexpr uint8_t kKril = 0;
    constexpr uint16_t kDrone = 41, kHunter = 37;
    constexpr uint32_t kFrames = 6000;
    Start(harness::KrilMeleeScenario());
    ASSERT_EQ(PlayerSlots[kKril].race, kKril);
    ASSERT_EQ(PlayerSlots[kKril].type, kSlotComputer);
    harness::MatchSummary summary;
    std::map<uint16_t, uint32_t> most;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        match->RunFrame();
        summary.Observe();
        for (const auto& [type, count] : OwnedUnits(kKril))
            most[type] = std::max(most[type], count);
    }
    EXPECT_GT(most[kDrone], 4u) << "more drones than the four it began with";
    EXPECT_GE(most[kHunter], 6u) << "an army of hunters";
    EXPECT_GE(summary.WavesLaunched(kKril), 1u) << "its hunters set off in a wave";
}

} // namespace
