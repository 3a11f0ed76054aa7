// Damages a computer player's saved form byte by byte: the input is a list
// of 4-byte patches (block, 16-bit offset, XOR value) on a save with one
// record of every kind. A damaged save must be refused or taken without a
// crash or an overrun, and what is taken must save and load again to the
// same bytes.
// FUZZ_SECONDS=20
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGuards.h"
#include "ai/AiOpcodes.h"
#include "ai/AiPools.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "tools/AiScriptAssembler.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A save with a region record, a military node, a guard, a town with a
// worker and a building, a tracked unit and a thread.
AiBlocks MakeSave() {
    std::string error;
    std::vector<uint8_t> main, expansion;
    tools::AssembleAiScript("script \"EnBk\" S\nS: wait 3\nend\n", false, main, error);
    tools::AssembleAiScript("", true, expansion, error);
    SetAiScriptImages(main, expansion, error);
    InitAiPlayers();
    InitAiGuards();
    InitAiRegions(false);
    for (auto& regions : AiRegionArrays)
        regions.resize(8);
    InitAiTowns();
    CreateBaseLocations();
    AiPlayers[1].trackedUnit = &UnitTable[3];
    AiGuard* guard = AddAiGuardRecord(10, 1, 5, 20);
    guard->unit = &UnitTable[4];
    AiMilitary* node = AiMilitaryRecords.Take(AiRegionArrays[2][3].firstNode);
    node->region = &AiRegionArrays[2][3];
    node->unit = &UnitTable[5];
    AiTown* town = AiTowns.Take(AiTownLists[1]);
    town->player = 1;
    AiWorker* worker = AiWorkers.Take(town->firstWorker);
    worker->town = town;
    AiBuilding* building = AiBuildings.Take(town->firstBuilding);
    building->town = town;
    building->slotKinds = {kAiSlotRegion, kAiSlotGuard, kAiSlotTown, 0, 0};
    building->slotTargets = {&AiRegionArrays[2][3], guard, town, nullptr, nullptr};
    bool inExpansion = false;
    StartAiScript(nullptr, 1, FindAiScript(AiScriptId("EnBk"), inExpansion), false);
    AiBlocks blocks;
    WriteAiBlocks(blocks);
    return blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const AiBlocks good = MakeSave();
    AiBlocks blocks = good;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        std::vector<uint8_t>& block = blocks[data[at] % blocks.size()];
        if (block.empty())
            continue;
        const size_t offset = size_t(data[at + 1] | data[at + 2] << 8) % block.size();
        block[offset] ^= data[at + 3];
    }
    std::string error;
    if (!ReadAiBlocks(blocks, 3, error))
        return 0;
    AiBlocks again;
    WriteAiBlocks(again);
    if (!ReadAiBlocks(again, 3, error))
        std::abort(); // what was taken must load again
    AiBlocks third;
    WriteAiBlocks(third);
    if (third != again)
        std::abort(); // and save to the same bytes
    return 0;
}
