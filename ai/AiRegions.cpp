#include "ai/AiRegions.h"

#include "ai/AiBanker.h"
#include "pathing/PathData.h"

#include <algorithm>

AiMilitaryPool AiMilitaryRecords;
std::array<std::vector<AiRegion>, 8> AiRegionArrays;

void InitAiRegions(bool cut) {
    if (cut) {
        const uint32_t count = AiMapRegionCount();
        for (std::vector<AiRegion>& regions : AiRegionArrays)
            regions.resize(std::min<size_t>(count, regions.size()));
        return;
    }
    AiMilitaryRecords.Init();
    for (uint8_t player = 0; player < AiRegionArrays.size(); ++player) {
        std::vector<AiRegion>& regions = AiRegionArrays[player];
        regions.assign(kAiRegionSlots, AiRegion{});
        for (uint32_t r = 0; r < kAiRegionSlots; ++r) {
            regions[r].region = uint16_t(r);
            regions[r].player = player;
        }
    }
    for (AiPlayer& record : AiPlayers)
        record.defaultRegionDefence = kAiDefaultRegionDefence;
}

uint32_t AiMapRegionCount() {
    return PathingData ? std::min<uint32_t>(PathingData->regionCount, kAiRegionSlots) : 0;
}

uint32_t AiRegionToSavedIndex(const AiRegion* record) {
    if (!record || record->player >= AiRegionArrays.size() ||
        record->region >= AiRegionArrays[record->player].size())
        return 0;
    return uint32_t(record->player) * kAiRegionSlots + record->region + 1;
}

AiRegion* AiRegionFromSavedIndex(uint32_t index) {
    if (index == 0)
        return nullptr;
    const uint32_t player = (index - 1) / kAiRegionSlots, region = (index - 1) % kAiRegionSlots;
    if (player >= AiRegionArrays.size() || region >= AiRegionArrays[player].size())
        return nullptr;
    return &AiRegionArrays[player][region];
}
