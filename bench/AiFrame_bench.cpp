// The AI frame with eight computer players and a full pool of 100 script
// threads: the install's melee script for each player and 92 threads that
// run twenty instructions (jumps, counts, calls) every frame, the worst load
// a frame's script pass can meet. "worstFrameFraction" is the slowest of
// 1,000 frames as a fraction of the 42 ms frame, "frameFraction" the median;
// "ratio" compares a frame with a bare walk that counts down every thread's
// wait (the least the runner must do).
// AiMatchFrame: the AI frame in the large computer match (eight bases on
// 256 x 256 tiles of varied terrain with resources between them; the local
// player's slot made a computer player too, with its melee script started
// as the match start starts the others'), over 3,000 logic frames of the
// match: "worstFrameFraction" the slowest AI frame as a fraction of the
// 42 ms frame (goal: at most 0.10), "frameFraction" the median, and
// "shareOfLogic" the AI frames' part of the whole logic frames measured in
// the same run, "worstFrame" the frame that was slowest (0: the first, where
// every player founds its town).
#include "ai/AiFrame.h"
#include "ai/AiHooks.h"
#include "ai/AiMelee.h"
#include "ai/AiScripts.h"
#include "bench/BenchMatch.h"
#include "kavel/core/KHooks.h"
#include "scenario/ScenarioSections.h"
#include "state/GameRandom.h"
#include "state/MatchHooks.h"
#include "state/PlayerSlot.h"
#include "tools/AiScriptAssembler.h"
#include "tools/Datakit.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr int kFrames = 1000;

const char* const kBusyScript = R"(
script "Busy" Busy
Busy:
    jump_if_owned 7 A
A:  call Sub
    jump_random 128 B
B:  wait_completed 0 7
    jump_after_minutes 0 C
C:  skip_word 1
    nop
    jump_if_none_owned 8 D
D:  call Sub
    wait 0
    goto Busy
Sub:
    nop
    return
)";

bool SetUp() {
    AiHooks hooks;
    hooks.playerSlotType = [](uint8_t) { return uint8_t(1); };
    hooks.unitCount = [](uint16_t type, bool, uint8_t) { return uint32_t(type & 1); };
    SetAiHooks(hooks);
    std::vector<uint8_t> main, expansion;
    std::string error;
    if (!tools::AssembleAiScript(tools::DatakitAiScriptText(false) + kBusyScript, false, main, error) ||
        !tools::AssembleAiScript(tools::DatakitAiScriptText(true), true, expansion, error) ||
        !SetAiScriptImages(main, expansion, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    ResetAiFrameCounters();
    ResetGameRandom(7);
    for (uint8_t player = 0; player < 8; ++player)
        StartMeleeAiScript(player, player % 3, 100 + 200 * player, 300, false);
    bool inExpansion = false;
    const uint32_t busy = FindAiScript(AiScriptId("Busy"), inExpansion);
    while (StartAiScript(nullptr, uint8_t(ActiveAiThreadCount() & 7), busy, false)) {
    }
    return ActiveAiThreadCount() == kAiThreadCount;
}

// The runner's least work: follow the list and count a wait down (on a copy,
// so the threads' own waits stay as the frames left them).
void BareWalk() {
    static uint32_t waits[kAiThreadCount] = {};
    uint32_t i = 0;
    for (const AiScriptThread* t = FirstActiveAiThread(); t; t = t->next, ++i)
        benchmark::DoNotOptimize(waits[i] = t->wait - 1);
}

void AiFrameBench(benchmark::State& state) {
    if (!SetUp()) {
        state.SkipWithError("the scripts did not assemble");
        return;
    }
    std::vector<double> frames;
    double bare = 0;
    for (auto _ : state) {
        frames.clear();
        const ScopedGameRandom random;
        for (int frame = 0; frame < kFrames; ++frame)
            frames.push_back(Seconds(AiFrame));
        bare = Seconds([] {
            for (int frame = 0; frame < kFrames; ++frame)
                BareWalk();
        });
    }
    std::sort(frames.begin(), frames.end());
    double total = 0;
    for (double f : frames)
        total += f;
    state.counters["worstFrameFraction"] = frames.back() / kFrameSeconds;
    state.counters["frameFraction"] = frames[frames.size() / 2] / kFrameSeconds;
    state.counters["ratio"] = total / bare;
    state.counters["threads"] = ActiveAiThreadCount();
}

BENCHMARK(AiFrameBench)->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr uint32_t kMatchFrames = 3000;
std::vector<double> gAiFrameTimes;

void TimedAiFrame() {
    const auto start = std::chrono::steady_clock::now();
    AiFrame();
    gAiFrameTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The local player's slot plays as a computer player as well.
void MakeLocalPlayerComputer() {
    PlayerSlots[0].type = kSlotComputer;
    StartMeleeAiScript(0, PlayerSlots[0].race, StartLocations[0].x, StartLocations[0].y, false);
}

void AiMatchFrame(benchmark::State& state) {
    BenchFolder folder("ai_match_frame_bench");
    harness::MatchHarness match;
    std::string error;
    if (!match.OpenInstall(folder.Path(), error) || !match.Start(harness::LargeComputerScenario(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    MakeLocalPlayerComputer();
    MatchHooks hooks = MatchHooksInUse();
    hooks.aiFrame = TimedAiFrame;
    const KScopedHooks<MatchHooks> restore(SetMatchHooks, hooks);
    double logic = 0;
    for (auto _ : state) {
        gAiFrameTimes.clear();
        logic += Seconds([&] {
            for (uint32_t frame = 0; frame < kMatchFrames; ++frame)
                match.RunFrame();
        });
    }
    const auto worst = std::max_element(gAiFrameTimes.begin(), gAiFrameTimes.end());
    state.counters["worstFrame"] = double(worst - gAiFrameTimes.begin());
    std::vector<double> frames = gAiFrameTimes;
    double total = 0;
    for (double f : frames)
        total += f;
    std::sort(frames.begin(), frames.end());
    state.counters["worstFrameFraction"] = frames.empty() ? 0 : frames.back() / kFrameSeconds;
    state.counters["frameFraction"] = frames.empty() ? 0 : frames[frames.size() / 2] / kFrameSeconds;
    state.counters["shareOfLogic"] = total / (logic / double(state.iterations()));
    state.counters["aiFrames"] = double(frames.size());
    state.counters["threads"] = ActiveAiThreadCount();
}

BENCHMARK(AiMatchFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
