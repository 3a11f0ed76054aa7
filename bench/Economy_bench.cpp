// Two economy measures.
// BM_HarvestFrame: eight bases, each of 50 workers mining 8 mineral fields
// and 5 main buildings keeping their train queues full, in a headless
// match; the median logic frame as "frameFraction" of the 42 ms frame of
// the fastest game speed (goal: at most 0.05). The run checks that the
// minerals rose and that units were trained.
// BM_CanMakeUnit: the compiled production lists of the game against the
// same rules written as plain C++ here, over the same units with the same
// answers (checked before timing); "overPlainCode" is the lists' time over
// the plain code's (goal: at most 2).
#include "bench/BenchRatio.h"
#include "match/CommandStream.h"
#include "objects/UnitCounts.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "state/MatchShared.h"
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace {

// Divides the median to give the share of a frame: a median of 0.0021 s reports as 0.05.
constexpr double kFrameSeconds = 0.042;
constexpr uint16_t kWorker = 7;
constexpr uint16_t kMainBuilding = 106;
constexpr uint16_t kSupplyBuilding = 109;
constexpr uint16_t kField = 176;
constexpr uint32_t kBases = 8;
constexpr uint32_t kWorkersPerBase = 50;
constexpr uint32_t kProducersPerBase = 5;
constexpr uint32_t kFieldsPerBase = 8;

// Holds positions in Scenario::units, not unit pointers. AddCommands uses them as selection
// entries and click targets, so units may only be appended once a base has been recorded.
struct Base {
    std::vector<uint32_t> workers, producers, fields;
};

// Bases on a 4 x 2 grid of 512 x 1024 pixel cells of a 128 x 64 tile map.
harness::Scenario EightBases(std::vector<Base>& bases) {
    harness::Scenario s;
    s.name = "economy-bench";
    s.seed = 0xBA5E;
    s.picture = FilledPicture(128, 64, '.');
    bases.assign(kBases, {});
    for (uint32_t b = 0; b < kBases; ++b) {
        // b % 4 picks the column and b / 4 the row: base 5 lands in column 1, row 1, so left is
        // 576 and top is 1088.
        const int16_t left = int16_t(512 * (b % 4) + 64);
        const int16_t top = int16_t(1024 * (b / 4) + 64);
        const uint8_t player = uint8_t(b);
        Base& base = bases[b];
        for (uint32_t f = 0; f < kFieldsPerBase; ++f) {
            // The size before the push is the index the new unit will get, so this line must come
            // before the push_back. The producers and workers below are recorded the same way.
            base.fields.push_back(uint32_t(s.units.size()));
            s.units.push_back({kField, kNeutralPlayer, int16_t(left + 48 * f + 32), top});
        }
        // Three buildings fill the first row and two the second: p = 4 goes to column 1, row 1, at
        // left + 192 and top + 560.
        for (uint32_t p = 0; p < kProducersPerBase; ++p) {
            base.producers.push_back(uint32_t(s.units.size()));
            s.units.push_back({kMainBuilding, player, int16_t(left + 64 + 128 * (p % 3)),
                               int16_t(top + 400 + 160 * (p / 3))});
        }
        // No command refers to these buildings, so their indices are not kept.
        for (uint32_t k = 0; k < 4; ++k)
            s.units.push_back({kSupplyBuilding, player, int16_t(left + 64 + 128 * k), int16_t(top + 880)});
        // Rows of 17 workers, 24 pixels apart, fill the gap between the fields and the main
        // buildings: 50 workers make rows of 17, 17 and 16, at top + 120, 144 and 168.
        for (uint32_t w = 0; w < kWorkersPerBase; ++w) {
            base.workers.push_back(uint32_t(s.units.size()));
            s.units.push_back(
                {kWorker, player, int16_t(left + 16 + 24 * (w % 17)), int16_t(top + 120 + 24 * (w / 17))});
        }
    }
    return s;
}

// Sets only what every command needs. The caller fills in units, target or bytes to suit the kind.
harness::ScriptedCommand Command(uint32_t frame, uint8_t player, harness::CommandKind kind) {
    harness::ScriptedCommand c;
    c.frame = frame;
    c.player = player;
    c.kind = kind;
    return c;
}

// Needs the bases that EightBases filled for this same scenario. The commands are appended base by
// base, so the list as a whole is not in frame order.
void AddCommands(harness::Scenario& s, const std::vector<Base>& bases) {
    for (uint32_t b = 0; b < kBases; ++b) {
        const Base& base = bases[b];
        const uint8_t player = uint8_t(b);
        // A selection holds at most kMaxCommandUnits, so the workers are sent out in groups, the
        // last one cut off at 50. Each group acts in frame 1 + first, at the latest frame 50,
        // which is before the producers are first selected in frame 80.
        for (uint32_t first = 0; first < kWorkersPerBase; first += kMaxCommandUnits) {
            harness::ScriptedCommand select = Command(1 + first, player, harness::CommandKind::Select);
            for (uint32_t w = first; w < std::min<uint32_t>(first + kMaxCommandUnits, kWorkersPerBase); ++w)
                select.units.push_back(base.workers[w]);
            s.commands.push_back(select);
            // The click applies to the player's current selection, so it has to follow its Select
            // within the same frame.
            harness::ScriptedCommand click = Command(1 + first, player, harness::CommandKind::RightClick);
            // Successive groups take successive fields, starting again at the first after eight,
            // so the workers do not all crowd onto one field.
            click.target = int32_t(base.fields[(first / kMaxCommandUnits) % kFieldsPerBase]);
            s.commands.push_back(click);
        }
        // Every 100 frames each producer's queue is topped up to five.
        for (uint32_t frame = 80; frame < 3000; frame += 100) {
            for (const uint32_t producer : base.producers) {
                harness::ScriptedCommand select = Command(frame, player, harness::CommandKind::Select);
                select.units = {producer};
                s.commands.push_back(select);
                // Five are sent whatever the queue already holds, enough to fill it even when it
                // is empty.
                for (int i = 0; i < 5; ++i) {
                    harness::ScriptedCommand train = Command(frame, player, harness::CommandKind::Raw);
                    train.bytes = {kCmdTrain, uint8_t(kWorker), 0};
                    s.commands.push_back(train);
                }
            }
        }
    }
}

void BM_HarvestFrame(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("economy_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    {
        // The enclosing scope destroys the harness before remove_all deletes the folder it was
        // opened on.
        harness::MatchHarness match;
        std::string error;
        std::vector<Base> bases;
        harness::Scenario s = EightBases(bases);
        AddCommands(s, bases);
        if (!match.OpenInstall(folder.string(), error) || !match.Start(s, error)) {
            state.SkipWithError(error.c_str());
        } else {
            // Set after Start and before the first frame, so the balance read into start is 100000
            // for player 0.
            for (int32_t& minerals : PlayerMinerals)
                minerals = 100000; // enough for every queued worker
            const int32_t start = PlayerMinerals[0];
            // Untimed warm-up: the workers are sent out and the first production rounds, in frames
            // 80, 180 and 280, are issued before any frame is measured.
            for (uint32_t i = 0; i < 300; ++i)
                match.RunFrame();
            std::vector<double> frames;
            for (auto _ : state) {
                for (uint32_t i = 0; i < 100; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    match.RunFrame();
                    // Frames are timed one by one, because the result is a median over frames
                    // rather than the loop's average.
                    frames.push_back(
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
                }
            }
            // Player 0 stands for all eight. Owning more than the 50 workers placed at the start
            // means that at least one was trained.
            const bool mined =
                GatheredMinerals[0] > 0 && OwnedUnitCounts[kWorker][0] > int32_t(kWorkersPerBase);
            if (!mined || PlayerMinerals[0] == start)
                state.SkipWithError("the workers did not mine or the producers did not train");
            // Puts the median in the middle place without a full sort. The 400 samples of four
            // iterations give index 200, the upper of the two middle values.
            std::nth_element(frames.begin(), frames.begin() + long(frames.size() / 2), frames.end());
            state.counters["frameFraction"] = frames.empty() ? 0 : frames[frames.size() / 2] / kFrameSeconds;
            state.counters["units"] = double(UnitCount);
            state.counters["gatheredByPlayer0"] = double(GatheredMinerals[0]);
            match.End();
        }
    }
    std::filesystem::remove_all(folder, ec);
}
// Four iterations of 100 frames after the warm-up come to 700 frames, well inside the production
// rounds, which end at frame 2980. With far more iterations the queues would run dry during the
// timing.
BENCHMARK(BM_HarvestFrame)->Unit(benchmark::kMillisecond)->Iterations(4);

// The game's rule "unit 7: producer 106; not-making; grounded" as plain code.
int32_t PlainCanMakeWorker(const CUnit* unit, uint8_t player) {
    // The queue is a ring of five, and (slot + 4) % 5 is its last place counted from the current
    // slot: slot 2 gives place 1. A real unit type there means the queue is full.
    if (unit->owner != player || !(unit->statusFlags & kUnitCompleted) ||
        unit->trainQueue[(unit->trainQueueSlot + 4) % 5] < kNoUnitType)
        return 0;
    // A wrong producer gives -1, while a right one that cannot train now gives 0.
    if (unit->unitType != kMainBuilding)
        return -1;
    if (IsTrainingUnit(unit) || IsBuildingAddon(unit))
        return 0;
    return (unit->statusFlags & kUnitGroundedBuilding) ? 1 : 0;
}

void BM_CanMakeUnit(benchmark::State& state) {
    std::vector<CUnit> units(64);
    // The remainders mix the outcomes: unit 2 can train, unit 1 has the wrong owner, unit 6 is a
    // worker and unit 10 is not grounded.
    for (size_t i = 0; i < units.size(); ++i) {
        CUnit& u = units[i];
        u.unitType = i % 3 == 0 ? kWorker : kMainBuilding;
        u.owner = uint8_t(i % 2);
        u.statusFlags = kUnitCompleted | (i % 5 == 0 ? 0u : uint32_t(kUnitGroundedBuilding));
        u.trainQueue.fill(kNoUnitType);
        u.orderId = 23;
        u.secondaryOrderId = 23;
    }
    CompletedUnitCounts[kMainBuilding][0] = 1;
    ResetRequirementIndexes(); // built from the game's tables on first use
    bool same = true;
    for (const CUnit& u : units) {
        const int32_t ours = CanMakeUnit(kWorker, &u, 0);
        const int32_t plain = PlainCanMakeWorker(&u, 0);
        // Only "can make" is compared, so 0 and -1 count as the same answer.
        same = same && (ours == 1) == (plain == 1);
    }
    if (!same) {
        state.SkipWithError("the lists and the plain code disagree");
        return;
    }
    // Both loops add their results here and the sum is kept alive at the end, so the compiler
    // cannot drop the calls.
    int32_t sink = 0;
    ReportTimeRatio(
        state,
        [&] {
            for (const CUnit& u : units)
                sink += CanMakeUnit(kWorker, &u, 0);
        },
        [&] {
            for (const CUnit& u : units)
                sink += PlainCanMakeWorker(&u, 0);
        },
        2000, "overPlainCode");
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_CanMakeUnit)->Iterations(20);

} // namespace
