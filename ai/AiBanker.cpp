#include "ai/AiBanker.h"

#include "ai/AiHooks.h"
#include "objects/CUnit.h"
#include "state/PlayerSlot.h"

std::array<AiPlayer, kAiPlayerCount> AiPlayers;
uint32_t AiLevelSetting = 1;

namespace {

bool IsComputerUnit(const CUnit* unit) {
    return unit->owner < kAiPlayerCount && AiPlayerSlotType(unit->owner) == kSlotComputer;
}

} // namespace

void InitAiPlayers() {
    for (AiPlayer& player : AiPlayers) {
        player = AiPlayer{};
        player.level = 1;
    }
    AiLevelSetting = 1;
}

void AiTrackUnitWhenNone(CUnit* unit) {
    if (unit->unitType != kAiTrackedUnitType || !IsComputerUnit(unit))
        return;
    AiPlayer& record = AiPlayers[unit->owner];
    if (!record.trackedUnit)
        record.trackedUnit = unit;
}

void AiForgetTrackedUnit(CUnit* unit) {
    if (unit->unitType != kAiTrackedUnitType || unit->owner >= kAiPlayerCount)
        return;
    AiPlayer& record = AiPlayers[unit->owner];
    if (record.trackedUnit != unit)
        return;
    record.trackedUnit = nullptr;
    for (CUnit* other = PlayerUnitList(unit->owner); other; other = other->playerNext) {
        if (other != unit && other->unitType == kAiTrackedUnitType) {
            record.trackedUnit = other;
            return;
        }
    }
}

bool AiTypeLimitReached(uint8_t player, uint16_t type) {
    if (player >= kAiPlayerCount || type >= kUnitTypeCount)
        return true;
    const uint8_t limit = AiPlayers[player].unitTypeLimits[type];
    if (limit == 0)
        return false;
    return limit == kAiNoneAllowed || CountPlayerUnits(type, false, player) >= limit;
}
