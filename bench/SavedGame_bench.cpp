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

void BM_SavedGame(benchmark::State& state) {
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
            const std::string save = (folder / "bench.sng").string();
            const std::string bulk = (folder / "bulk.bin").string();
            std::vector<std::vector<uint8_t>> parts = BulkOfASave();
            const uint64_t hash = harness::HashMatchState();
            bool same = true;
            ReportTimeRatio(
                state, [&] { same = match.Save(save, error) && same; },
                [&] { same = ImplodeAll(parts, bulk) && same; }, 5, "save_ratio");
            ReportTimeRatio(
                state, [&] { same = LoadThroughTheStart(save) && harness::HashMatchState() == hash && same; },
                [&] { same = StartAgain(large.seed) && ExplodeAll(parts, bulk) && same; }, 3, "load_ratio");
            if (!same)
                state.SkipWithError("a save did not load back to its hash");
            state.counters["file_bytes"] = double(std::filesystem::file_size(save, ec));
            // The harness's own match comes back for its release order.
            match.Load(save, error);
            match.End();
        }
    }
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_SavedGame)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
