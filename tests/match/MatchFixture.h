// A match module on the loopback provider with a clock the test moves: every
// test starts from an empty hook table, plain executors and a fresh match.
#pragma once
#include "host/HostThread.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetLoopback.h"
#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "shell/options.h"
#include "state/GameRandom.h"
#include "state/MatchHooks.h"

#include <gtest/gtest.h>
#include <vector>

namespace matchtest {

inline uint32_t& Clock() {
    static uint32_t now = 0;
    return now;
}

class MatchFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock() = 100000;
        host::SetTickSource([] { return Clock(); });
        SetMatchHooks({});
        previousSteps_ = SetLogicFrameSteps(QuietSteps());
        ResetCommandExecutors();
        AppendReplayCommandHook = nullptr;
        MultiplayerGame = false;
        ReplayPlayback = false;
        CampaignMission = 0;
        ResetNetErrors();
        GameSpeed = 4;
        // A session of eight players each commanding their own slot; a match
        // ended earlier in the process leaves every id at none.
        for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n)
            NetPlayerToPlayer[n] = NetPlayerToSelectionPlayer[n] = n;
        LocalPlayerId = 0;
        LocalSelectionId = 0;
        LocalNetPlayerId = 0;
        RestoreActiveIds();
    }
    void TearDown() override {
        KNetDestroy();
        SetMatchHooks({});
        SetLogicFrameSteps(previousSteps_);
        ResetCommandExecutors();
        AppendReplayCommandHook = nullptr;
        ReplayPlayback = false;
        MultiplayerGame = false;
        host::SetTickSource(nullptr);
    }

    // Binds the loopback provider and resets the match module for it.
    void StartSession(const KNetLoopbackSettings& settings = {}, uint32_t seed = 1234) {
        ASSERT_EQ(KNetLoopbackStart(settings), 1u);
        ResetMatchModule(seed);
    }

    static void Advance(uint32_t ms) { Clock() += ms; }
    // Changes one step of the logic frame for this test (the others do nothing).
    template <typename Change>
    static void ChangeSteps(Change change) {
        LogicFrameSteps steps = LogicFrameStepsInUse();
        change(steps);
        SetLogicFrameSteps(steps);
    }

  private:
    LogicFrameSteps previousSteps_ = SimulationSteps();
};

// The bytes of a command.
using Bytes = std::vector<uint8_t>;

} // namespace matchtest
