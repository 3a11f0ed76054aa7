// Feeds arbitrary scenario files to the reader: the version check and the
// header, briefing and game phases with a small tileset loaded. Whatever the
// input, the reader must stay inside it and inside the map's arrays.
// FUZZ_SECONDS=30
#include "scenario/MapArchive.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Triggers.h"
#include "state/Terrain.h"
#include "tools/ScenarioWriter.h"

#include <cstring>
#include <vector>

namespace {

void LoadSmallTileset() {
    TileGroups.assign(16, TTILEGROUP{});
    for (uint32_t g = 0; g < TileGroups.size(); ++g)
        for (uint32_t place = 0; place < 16; ++place)
            TileGroups[g].words[kTileGroupFirstMegaTileWord + place] = uint16_t(g * 2 + place % 3);
    MegaTileFlags.assign(40, kTileWalkable);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        SetVerificationBlock(tools::MakeVerificationBlock());
        LoadSmallTileset();
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return 0;
    // A copy of exactly the input's size, so that any read past it is caught.
    const std::vector<uint8_t> file(data, data + size);
    ScenarioSettings = ScenarioMatchSettings{};
    ScenarioSettings.expansionGame = size % 2 == 0;
    ScenarioSettings.gameOptions[8] = size % 7 == 0 ? 1 : 0;
    ResetPlayerSlots(0xFFFFFFFF);
    ScenarioInfo info;
    if (RunScenarioPhase(file.data(), uint32_t(file.size()), kPhaseHeader, &info)) {
        for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot)
            PlayerSlots[slot].type = MapPlayerSlots[slot].type;
        ApplyScenarioForces(info);
        if (const char* title = GetScenarioString(info.nameId))
            (void)std::strlen(title);
    }
    RunBriefingPhase(file.data(), uint32_t(file.size()));
    LoadRuleTables();
    ResetScenarioPlacements();
    RunScenarioPhase(file.data(), uint32_t(file.size()), kPhaseGame, nullptr);
    for (uint32_t id = 0; id < 8; ++id)
        if (const char* text = GetScenarioString(id))
            (void)std::strlen(text);
    return 0;
}
