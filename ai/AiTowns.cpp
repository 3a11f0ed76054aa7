#include "ai/AiTowns.h"

AiPool<AiTown, kAiTownCount> AiTowns;
AiPool<AiWorker, kAiWorkerCount> AiWorkers;
AiPool<AiBuilding, kAiBuildingCount> AiBuildings;
std::array<AiLinks*, 8> AiTownLists{};
uint32_t AiTownReviewCursor = 0;

void InitAiTowns() {
    AiWorkers.Init();
    AiBuildings.Init();
    AiTowns.Init();
    AiTownLists.fill(nullptr);
    AiTownReviewCursor = 0;
}
