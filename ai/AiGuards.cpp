#include "ai/AiGuards.h"

#include "ai/AiHooks.h"
#include "host/HostAssert.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "state/PlayerSlot.h"

AiGuardPoolType AiGuards;
std::array<AiLinks*, 8> AiGuardLists{};

namespace {

constexpr uint8_t kAiFlagNotAGuard = 0x2;

} // namespace

void InitAiGuards() {
    AiGuards.Init();
    AiGuardLists.fill(nullptr);
}

AiGuard* FirstAiGuard(uint8_t player) {
    return player < AiGuardLists.size() ? static_cast<AiGuard*>(AiGuardLists[player]) : nullptr;
}

AiGuard* AddAiGuardRecord(int16_t x, uint8_t player, uint16_t type, int16_t y) {
    KAVEL_ASSERT(player < AiGuardLists.size());
    AiGuard* guard = AiGuards.Take(AiGuardLists[player]);
    if (!guard)
        return nullptr;
    guard->kind = kAiRecordGuard;
    guard->unit = nullptr;
    guard->unitType = type;
    guard->homeX = guard->placeX = x;
    guard->homeY = guard->placeY = y;
    guard->lossCount = 0;
    return guard;
}

AiGuard* AddAiGuard(CUnit* unit) {
    if (unit->owner >= AiGuardLists.size() || AiPlayerSlotType(unit->owner) != kSlotComputer ||
        (UnitTypeAiFlags[unit->unitType] & kAiFlagNotAGuard))
        return nullptr;
    const int16_t x = SpriteX(*unit), y = SpriteY(*unit);
    AiGuard* guard = nullptr;
    for (AiGuard* g = FirstAiGuard(unit->owner); g; g = static_cast<AiGuard*>(g->next)) {
        if (!g->unit && g->unitType == unit->unitType && g->placeX == x && g->placeY == y) {
            guard = g;
            break;
        }
    }
    if (!guard)
        guard = AddAiGuardRecord(x, unit->owner, unit->unitType, y);
    if (!guard)
        return nullptr;
    guard->unit = unit;
    guard->homeX = guard->placeX = x;
    guard->homeY = guard->placeY = y;
    guard->lossCount = 0;
    unit->aiRecord = guard;
    return guard;
}

void AiGuardLosesUnit(AiGuard& guard) {
    guard.unit = nullptr;
    if (guard.lossCount < kAiGuardLossLimit)
        ++guard.lossCount;
}
