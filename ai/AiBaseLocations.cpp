#include "ai/AiBaseLocations.h"

std::array<BaseLocation, kBaseLocationSlots> BaseLocations;
uint32_t BaseLocationCount = 0;
uint32_t BaseLocationCountdown = 0;

// The search for resource clusters and start locations comes with the
// expansion steps; until then the table starts empty in every match.
void CreateBaseLocations() {
    BaseLocations.fill(BaseLocation{});
    BaseLocationCount = 0;
    BaseLocationCountdown = 0;
}
