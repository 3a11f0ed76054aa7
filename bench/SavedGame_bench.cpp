// Saving and loading a match with the full unit pool (the harness's large
// scenario: 1,700 units on a 256 x 256 map) against the codec alone over the
// same bulk of bytes: the unit records, the match state record, the three
// terrain maps and the pathing block, imploded into a file and exploded back.
// "save_ratio" is the whole save over imploding those bytes; "load_ratio" is
// the whole load through the match start over a match start of the same map
// and exploding those bytes (goal: at most 1.5 each). Every save loads back
// to the hash it was saved with, which the run checks.
#include "bench/BenchMatchStart.h"
#include "bench/BenchRatio.h"
#include "match/GameStateBlock.h"
#include "match/MatchEnd.h"
#include "match/MatchStart.h"
#include "match/SavedGame.h"
#include "objects/UnitTableSave.h"
#include "pathing/PathSave.h"
#include "pathing/UnitPath.h"
#include "state/CompressedBlock.h"
#include "state/Terrain.h"
#include "tools/MatchHarness.h"

#include "state/MatchShared.h"
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

// The bulk of a save's bytes before compression.
std::vector<std::vector<uint8_t>> BulkOfASave() {
    std::vector<std::vector<uint8_t>> parts;
    std::vector<uint8_t> units;
    for (const CUnit& u : UnitTable) {
        if (!u.sprite)
            continue;
        units.resize(units.size() + kUnitEntrySaveBytes);
        PackUnitRecord(u, units.data() + units.size() - kUnitRecordSaveBytes);
    }
    parts.push_back(std::move(units));
    std::vector<uint8_t> state(kGameStateBlockBytes);
    WriteGameStateBlock(state.data());
    parts.push_back(std::move(state));
    const auto bytesOf = [](const auto& array) {
        const auto* p = reinterpret_cast<const uint8_t*>(array.data());
        return std::vector<uint8_t>(p, p + sizeof(array[0]) * array.size());
    };
    parts.push_back(bytesOf(MapTiles));
    parts.push_back(bytesOf(MegaTileMap));
    parts.push_back(bytesOf(TileFlags));
    PathPoolImage pool;
    SavePathPool(pool);
    std::vector<uint8_t> pathing(PathingSaveSize());
    SavePathingData(pathing.data(), uint32_t(pathing.size()), pool);
    parts.push_back(std::move(pathing));
    return parts;
}

bool ImplodeAll(const std::vector<std::vector<uint8_t>>& parts, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = true;
    for (const auto& part : parts)
        ok = ok && WriteCompressedBlock(part.data(), uint32_t(part.size()), file) != 0;
    return std::fclose(file) == 0 && ok;
}

bool ExplodeAll(std::vector<std::vector<uint8_t>>& parts, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = true;
    for (auto& part : parts)
        ok = ok && ReadCompressedBlock(part.data(), uint32_t(part.size()), file) == 1;
    std::fclose(file);
    return ok;
}

// The load as the load command makes it: the checked head, then the match
// start that reads the sections.
bool LoadThroughTheStart(const std::string& path) {
    SavedGameHeader header;
    std::string why;
    if (!ReadSavedGameFile(path, header, why))
        return false;
    EndMatch(4);
    OpenSavedGameForStart(path, header);
    SinglePlayerStartPending = true;
    FixedSessionSeed = header.randomSeed;
    const bool ok = StartMatch();
    FixedSessionSeed = 0;
    LocalPlayerId = 0;
    LocalVisionMask = 1;
    return ok;
}

// What both benchmarks measure on: the large scenario after 20 frames, its
// save, and the bulk of the save's bytes imploded beside it.
struct Bench {
    harness::MatchHarness& match;
    std::string save;
    std::string bulk;
    std::vector<std::vector<uint8_t>> parts;
    uint64_t hash = 0;
    uint32_t seed = 0;
};

template <typename Body>
void WithALargeMatch(benchmark::State& state, Body body) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("saved_game_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    {
        harness::MatchHarness match;
        std::string error;
        const harness::Scenario large = harness::LargeScenario();
        if (!match.OpenInstall(folder.string(), error) || !match.Start(large, error)) {
            state.SkipWithError(error.c_str());
        } else {
            for (int i = 0; i < 20; ++i)
                match.RunFrame();
            Bench b{match,         (folder / "bench.sng").string(), (folder / "bulk.bin").string(),
                    BulkOfASave(), harness::HashMatchState(),       large.seed};
            if (!match.Save(b.save, error) || !ImplodeAll(b.parts, b.bulk))
                state.SkipWithError(error.c_str());
            else
                body(b);
            state.counters["file_bytes"] = double(std::filesystem::file_size(b.save, ec));
            // The harness's own match comes back for its release order.
            match.Load(b.save, error);
            match.End();
        }
    }
    std::filesystem::remove_all(folder, ec);
}

void BM_SaveGame(benchmark::State& state) {
    WithALargeMatch(state, [&state](Bench& b) {
        bool same = true;
        std::string error;
        ReportTimeRatio(
            state, [&] { same = b.match.Save(b.save, error) && same; },
            [&] { same = ImplodeAll(b.parts, b.bulk) && same; }, 5, "save_ratio");
        if (!same || harness::HashMatchState() != b.hash)
            state.SkipWithError("a save changed the match");
    });
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadGame(benchmark::State& state) {
    WithALargeMatch(state, [&state](Bench& b) {
        bool same = true;
        ReportTimeRatio(
            state, [&] { same = LoadThroughTheStart(b.save) && harness::HashMatchState() == b.hash && same; },
            [&] { same = StartAgain(b.seed) && ExplodeAll(b.parts, b.bulk) && same; }, 3, "load_ratio");
        if (!same)
            state.SkipWithError("a save did not load back to its hash");
    });
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
