// The game phase of the scenario reader over a 128 x 128 map with 400 units
// and 64 triggers, against a reference that only copies every chunk's data
// once (the least work any reader of the file does).
#include "scenario/MapArchive.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "state/Terrain.h"
#include "tools/ScenarioWriter.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> BenchMap() {
    tools::ScenarioDescription d;
    d.width = 128;
    d.height = 128;
    d.slotTypes = {2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 7};
    d.strings = {"Bench", "A benchmark map."};
    // The upper part of a tile value runs from 0 to 7, matching the eight groups SetUpReader
    // makes, and the low four bits pick one of 16 places. Tile 21 gets 5 * 16 + 5 = 85.
    for (uint32_t i = 0; i < 128u * 128u; ++i)
        d.tiles.push_back(uint16_t((i % 8) << 4 | (i % 16)));
    for (uint16_t i = 0; i < 400; ++i)
        d.units.push_back(tools::ChkUnit{i, uint16_t(32 * (i % 100)), uint16_t(32 * (i / 4)),
                                         uint16_t(i % 200), uint8_t(i % 4), 0, 0x12, 80, 100, 100, 5000, 0, 0,
                                         0});
    tools::ChkTrigger t;
    t.playerCodes = {17};
    t.actions = {tools::ChkAction{0, 1, 0, 0, 0, 0, 0, 9, 0, 0}};
    d.triggers.assign(64, t);
    d.locations.assign(255, tools::ChkLocation{0, 0, 4096, 4096, 1, 0});
    return tools::BuildScenarioChk(d);
}

// Builds by hand the tile set and settings the reader runs with. Eight groups of 16 places number
// the megatiles 0 to 127, so MegaTileFlags needs 128 entries; more groups would need more flags.
void SetUpReader() {
    TileGroups.assign(8, TTILEGROUP{});
    for (uint32_t g = 0; g < 8; ++g)
        for (uint32_t place = 0; place < 16; ++place)
            TileGroups[g].words[kTileGroupFirstMegaTileWord + place] = uint16_t(g * 16 + place);
    MegaTileFlags.assign(128, kTileWalkable);
    SetVerificationBlock(tools::MakeVerificationBlock());
    ScenarioSettings.expansionGame = true;
    ResetPlayerSlots(0xFFFFFFFF);
}

void BM_GamePhase(benchmark::State& state) {
    SetUpReader();
    const std::vector<uint8_t> chk = BenchMap();
    ScenarioInfo info;
    if (!RunScenarioPhase(chk.data(), uint32_t(chk.size()), kPhaseHeader, &info)) {
        state.SkipWithError("header phase failed");
        return;
    }
    // Has to follow SetUpReader, whose ResetPlayerSlots call would otherwise come after these
    // types, and the header phase, which must succeed first.
    for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot)
        PlayerSlots[slot].type = MapPlayerSlots[slot].type;
    std::vector<uint8_t> copy(chk.size());
    const auto ours = [&] {
        // The game phase runs many times over the same bytes, so the rule tables and placements
        // are set up anew before each run. That work counts in the measured time.
        LoadRuleTables();
        ResetScenarioPlacements();
        benchmark::DoNotOptimize(RunScenarioPhase(chk.data(), uint32_t(chk.size()), kPhaseGame, nullptr));
    };
    const auto reference = [&] {
        // A chunk is an 8-byte head, with the data size in its last four bytes, followed by the
        // data. A chunk at 0 with 4 data bytes copies bytes 8 to 11 and puts the next head at 12.
        // The loop ends when no whole head is left. Data lands at the offset of its head, so the
        // copy needs no more room than the source.
        for (size_t at = 0; at + 8 <= chk.size();) {
            uint32_t size = 0;
            std::memcpy(&size, &chk[at + 4], 4);
            std::memcpy(copy.data() + at, &chk[at + 8], size);
            at += 8 + size;
        }
        benchmark::DoNotOptimize(copy.data());
    };
    ReportTimeRatio(state, ours, reference);
}
BENCHMARK(BM_GamePhase)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
