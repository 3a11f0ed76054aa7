// Two computer players of different races on a melee map, every player of
// the match a computer: their scripts gather, build, train and send waves
// until the melee game type defeats one of them, and a second run of the
// match gives the same hash at every frame.
#include "ai/AiBanker.h"
#include "ai/AiTowns.h"
#include "kavel/core/KHooks.h"
#include "objects/UnitCounts.h"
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
// drones out of its larvae, raises its gas building and the producer that
// costs gas, an army of hunters that hatch into its hands, and sends them in
// a wave.
TEST_F(AiMeleeMatchTest, TheKrilComputerGrowsWorkersAndAnArmyAndSendsAWave) {
    constexpr uint8_t kKril = 0;
    constexpr uint16_t kDrone = 41, kHunter = 37, kGasBuilding = 149, kProducer = 132;
    constexpr uint32_t kFrames = 12000;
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
    EXPECT_GE(most[kGasBuilding], 1u) << "its gas building";
    EXPECT_GE(most[kProducer], 1u) << "its producer, which costs gas";
    EXPECT_GE(most[kHunter], 6u) << "an army of hunters";
    EXPECT_GE(summary.WavesLaunched(kKril), 1u) << "its hunters set off in a wave";
}

// A computer of each race on its own base raises its race's gas building on
// the base's vent, sends workers into it (never more than four for the one
// building) and gathers gas, all within the first minutes of the match.
TEST_F(AiMeleeMatchTest, AComputerOfEachRaceRaisesItsGasBuildingOnTheVentAndGathersGas) {
    constexpr uint16_t kVent = 188;
    constexpr uint32_t kFrames = 9000;
    constexpr uint32_t kMostGasWorkers = 4;
    struct Computer {
        uint8_t player;
        uint16_t worker, gasBuilding;
    };
    // The towns scenario seats the Orvani, Elthari and Kril computers as
    // players 1, 2 and 3.
    constexpr Computer kComputers[] = {{1, 7, 110}, {2, 64, 157}, {3, 41, 149}};
    const harness::Scenario scenario = harness::ComputerTownsScenario(3);
    Start(scenario);
    std::map<uint8_t, std::pair<int32_t, int32_t>> vents;
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
        if (u->unitType == kVent)
            for (const Computer& c : kComputers)
                if (std::abs(SpriteX(*u) - scenario.startLocations[c.player].first) < 512 &&
                    std::abs(SpriteY(*u) - scenario.startLocations[c.player].second) < 512)
                    vents[c.player] = {SpriteX(*u), SpriteY(*u)};
    ASSERT_EQ(vents.size(), 3u);
    std::map<uint8_t, uint32_t> mostGasWorkers;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        match->RunFrame();
        std::map<uint8_t, uint32_t> gasWorkers;
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            for (const Computer& c : kComputers)
                if (u->owner == c.player && u->unitType == c.worker && u->aiRecord &&
                    static_cast<const AiWorker*>(u->aiRecord)->job >= 2)
                    ++gasWorkers[c.player];
        for (const Computer& c : kComputers)
            mostGasWorkers[c.player] = std::max(mostGasWorkers[c.player], gasWorkers[c.player]);
    }
    for (const Computer& c : kComputers) {
        SCOPED_TRACE(int(c.player));
        const CUnit* building = nullptr;
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == c.player && u->unitType == c.gasBuilding && (u->statusFlags & kUnitCompleted))
                building = u;
        ASSERT_NE(building, nullptr) << "a finished gas building";
        EXPECT_EQ(SpriteX(*building), vents[c.player].first) << "standing on the vent";
        EXPECT_EQ(SpriteY(*building), vents[c.player].second);
        EXPECT_GT(GatheredGas[c.player], 0);
        EXPECT_GE(mostGasWorkers[c.player], 1u);
        EXPECT_LE(mostGasWorkers[c.player], kMostGasWorkers);
    }
}

} // namespace
