// The large headless match (1,700 units of eight players on 256 x 256
// tiles) with every slot taken for a computer player and the computer
// players' records and regions set up for it; the hooks go back when this
// goes.
#pragma once
#include "ai/AiBanker.h"
#include "ai/AiHooks.h"
#include "ai/AiRegions.h"
#include "bench/BenchMatch.h"
#include "state/PlayerSlot.h"
#include "tools/MatchHarness.h"

#include <benchmark/benchmark.h>
#include <string>

class LargeAiMatch {
  public:
    LargeAiMatch(const std::string& stem, benchmark::State& state) : folder_(stem) {
        std::string error;
        if (!match_.OpenInstall(folder_.Path(), error) || !match_.Start(harness::LargeScenario(), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        AiHooks hooks;
        hooks.playerSlotType = [](uint8_t) { return uint8_t(kSlotComputer); };
        previous_ = SetAiHooks(hooks);
        InitAiPlayers();
        InitAiRegions(false);
        InitAiRegions(true);
        started_ = true;
    }
    ~LargeAiMatch() {
        if (started_)
            SetAiHooks(previous_);
    }
    LargeAiMatch(const LargeAiMatch&) = delete;
    LargeAiMatch& operator=(const LargeAiMatch&) = delete;
    bool Started() const { return started_; }

  private:
    BenchFolder folder_;
    harness::MatchHarness match_;
    AiHooks previous_{};
    bool started_ = false;
};
