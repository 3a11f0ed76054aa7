// The AI frame with eight computer players and a full pool of 100 script
// threads: the install's melee script for each player and 92 threads that
// run twenty instructions (jumps, counts, calls) every frame, the worst load
// a frame's script pass can meet. "worstFrameFraction" is the slowest of
// 1,000 frames as a fraction of the 42 ms frame, "frameFraction" the median;
// "ratio" compares a frame with a bare walk that counts down every thread's
// wait (the least the runner must do).
#include "ai/AiFrame.h"
#include "ai/AiHooks.h"
#include "ai/AiMelee.h"
#include "ai/AiScripts.h"
#include "state/GameRandom.h"
#include "tools/AiScriptAssembler.h"
#include "tools/Datakit.h"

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

double Seconds(void (*body)()) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

} // namespace
