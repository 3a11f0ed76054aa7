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
        ResetCommandExecutors();
        AppendReplayCommandHook = nullptr;
        MultiplayerGame = false;
        ReplayPlayback = false;
        CampaignMission = 0;
        ResetNetErrors();
        GameSpeed = 4;
    }
    void TearDown() override {
        KNetDestroy();
        SetMatchHooks({});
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
};

// The bytes of a command.
using Bytes = std::vector<uint8_t>;

} // namespace matchtest
