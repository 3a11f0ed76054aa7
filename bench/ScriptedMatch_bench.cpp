// The scripted skirmish scaled to the full unit pool: two bases, each with
// 849 fighters in a block before it (1,700 units), that march on each
// other's base at once and fight until the victory triggers defeat a side (or
// 8,000 frames), headless at the fastest speed through the real heartbeat.
// "timesRealTime" is the game time the whole match covers at 42 ms a frame
// over the time it took to run (goal: at least 100); "framesPerSecond" is
// the logic frames a second over the match, "bullets" the mean number in
// flight, "decidedAt" the frame at which the victory triggers defeated a side (0:
// not decided) and "worstFrame" the slowest frame as a fraction of 42 ms.
// The match's per-frame hashes are checked against a second run of the
// first 200 frames, so the measured match is the deterministic one; only the
// frames are timed, not the hashing. The label gives the state hash after
// the last frame, which two builds of the same simulation share.
#include "match/CommandExecutors.h"
#include "match/CommandStream.h"
#include "objects/CBullet.h"
#include "state/OrderIds.h"
#include "tools/Datakit.h"
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr uint32_t kMaxFrames = 8000;
constexpr uint32_t kCheckedFrames = 200;
constexpr uint16_t kFighter = 0;
constexpr uint16_t kMainBuilding = 106;
constexpr int32_t kColumns = 30;
constexpr int32_t kFightersPerSide = 849;
constexpr int32_t kSpacing = 32;

// Selects `units` twelve at a time and orders each group to attack-move.
void MarchOn(harness::Scenario& s, uint8_t player, const std::vector<uint32_t>& units, int16_t x, int16_t y) {
    for (size_t first = 0; first < units.size(); first += kMaxCommandUnits) {
        harness::ScriptedCommand select;
        select.frame = 5;
        select.player = player;
        select.kind = harness::CommandKind::Select;
        select.units.assign(units.begin() + long(first),
                            units.begin() + long(std::min(units.size(), first + kMaxCommandUnits)));
        harness::ScriptedCommand order;
        order.frame = 5;
        order.player = player;
        order.bytes = {kCmdTargetedOrder,
                       uint8_t(x),
                       uint8_t(uint16_t(x) >> 8),
                       uint8_t(y),
                       uint8_t(uint16_t(y) >> 8),
                       0,
                       0,
                       uint8_t(kNoUnitType),
                       uint8_t(kNoUnitType >> 8),
                       kOrderAttackMove,
                       0};
        s.commands.push_back(select);
        s.commands.push_back(order);
    }
}

harness::Scenario FullPoolSkirmish() {
    harness::Scenario s;
    s.name = "skirmish1700";
    s.seed = 0x1700;
    s.picture = FilledPicture(128, 128, '.');
    const int16_t baseX[2] = {400, 3700}, baseY[2] = {2048, 2048};
    const int32_t blockLeft[2] = {700, 3380 - kSpacing * (kColumns - 1)};
    for (uint8_t side = 0; side < 2; ++side) {
        s.units.push_back({kMainBuilding, side, baseX[side], baseY[side]});
        std::vector<uint32_t> fighters;
        for (int32_t i = 0; i < kFightersPerSide; ++i) {
            fighters.push_back(uint32_t(s.units.size()));
            s.units.push_back({kFighter, side, int16_t(blockLeft[side] + kSpacing * (i % kColumns)),
                               int16_t(1600 + kSpacing * (i / kColumns))});
        }
        MarchOn(s, side, fighters, baseX[1 - side], baseY[1 - side]);
    }
    s.triggers = tools::MeleeVictoryRules(); // decided as the skirmish is
    return s;
}

void BM_ScriptedMatch(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("scripted_match_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    double seconds = 0, worst = 0, bullets = 0;
    uint32_t frames = 0, decidedAt = 0;
    uint64_t finalHash = 0;
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.string(), error)) {
            state.SkipWithError(error.c_str());
            std::filesystem::remove_all(folder, ec);
            return;
        }
        const harness::Scenario scenario = FullPoolSkirmish();
        for (auto _ : state) {
            if (!match.Start(scenario, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            std::vector<uint64_t> hashes;
            uint64_t flying = 0;
            seconds = 0;
            for (frames = 0; frames < kMaxFrames && match.DefeatedPlayer() < 0; ++frames) {
                const auto before = std::chrono::steady_clock::now();
                match.RunFrame();
                const double frameSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
                // Only the frames count: the hashes of the check are not the match's work.
                seconds += frameSeconds;
                worst = std::max(worst, frameSeconds);
                flying += BulletCount;
                if (frames < kCheckedFrames)
                    hashes.push_back(harness::HashMatchState());
            }
            finalHash = harness::HashMatchState();
            bullets = double(flying) / std::max<uint32_t>(frames, 1);
            decidedAt = match.DefeatedPlayer() >= 0 ? frames : 0;
            // The same start again gives the same frames.
            if (!match.Start(scenario, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            for (uint32_t i = 0; i < hashes.size(); ++i) {
                match.RunFrame();
                if (harness::HashMatchState() != hashes[i]) {
                    state.SkipWithError("a second run of the match went another way");
                    break;
                }
            }
        }
    }
    std::filesystem::remove_all(folder, ec);
    state.counters["timesRealTime"] = seconds > 0 ? frames * kFrameSeconds / seconds : 0;
    state.counters["framesPerSecond"] = seconds > 0 ? frames / seconds : 0;
    state.counters["bullets"] = bullets;
    state.counters["decidedAt"] = decidedAt;
    state.counters["worstFrame"] = worst / kFrameSeconds;
    char label[32];
    std::snprintf(label, sizeof label, "state %016llx", static_cast<unsigned long long>(finalHash));
    state.SetLabel(label);
}
BENCHMARK(BM_ScriptedMatch)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
