/*
 * Starts the computer players' opening scripts. The race and the expansion flag pick a script id,
 * the id is looked up for its code offset, and a thread starts there with a small area around the
 * start location. Players whose thread did start are collected as town sites and handed to one
 * shared route search after the loop.
 */
#include "ai/AiMelee.h"

#include "ai/AiBaseLocations.h"
#include "ai/AiHooks.h"
#include "ai/AiOpcodes.h"
#include "ai/AiScripts.h"
#include "scenario/ScenarioSections.h"
#include "state/PlayerSlot.h"

#include <vector>

namespace {

constexpr uint32_t kMeleeIds[2][3] = {
    {AiScriptId("RMCu"), AiScriptId("OMCu"), AiScriptId("EMCu")},
    {AiScriptId("RMCx"), AiScriptId("OMCx"), AiScriptId("EMCx")},
};

} // namespace

uint32_t MeleeAiScriptId(uint8_t race, bool expansion) {
    return race < 3 ? kMeleeIds[expansion ? 1 : 0][race] : 0;
}

AiScriptThread* StartMeleeAiScript(uint8_t player, uint8_t race, int32_t x, int32_t y, bool expansion) {
    const uint32_t id = MeleeAiScriptId(race, expansion);
    if (id == 0)
        return nullptr;
    bool inExpansion = false;
    // Offset 0 means the id was not found; inExpansion reports which image holds the code and must
    // go along with the offset.
    const uint32_t offset = FindAiScript(id, inExpansion);
    if (offset == 0)
        return nullptr;
    const AiArea area{x - 1, y - 1, x + 1, y + 1};
    return StartAiScript(&area, player, offset, inExpansion);
}

void StartMeleeAiScripts(bool expansion) {
    std::vector<TownSite> towns;
    for (uint8_t player = 0; player < kStartLocationCount; ++player) {
        if (AiPlayerSlotType(player) != kSlotComputer)
            continue;
        const StartLocation& at = StartLocations[player];
        if (StartMeleeAiScript(player, PlayerSlots[player].race, at.x, at.y, expansion))
            towns.push_back({player, at.x, at.y});
    }
    // Each script founds its town at its start on the first frame, which
    // would otherwise search all the enemies' routes of all the towns.
    SearchTownRoutesAhead(towns);
}
