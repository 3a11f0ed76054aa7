#include "ai/AiGuards.h"

#include "ai/AiHooks.h"
#include "host/HostAssert.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "state/PlayerSlot.h"

std::array<AiGuard, kAiGuardCount> AiGuardPool;

namespace {

constexpr uint8_t kAiFlagNotAGuard = 0x2;

AiUnitRecord* gFreeHead = nullptr;
std::array<AiUnitRecord*, 8> gLists{};

void LinkAtHead(AiUnitRecord& record, AiUnitRecord*& head) {
    record.prev = nullptr;
    record.next = head;
    if (head)
        head->prev = &record;
    head = &record;
}

void Unlink(AiUnitRecord& record, AiUnitRecord*& head) {
    if (record.prev)
        record.prev->next = record.next;
    else
        head = record.next;
    if (record.next)
        record.next->prev = record.prev;
    record.next = record.prev = nullptr;
}

uint8_t OwnerOf(const AiGuard& guard) {
    for (uint8_t player = 0; player < gLists.size(); ++player)
        for (const AiUnitRecord* r = gLists[player]; r; r = r->next)
            if (r == &guard)
                return player;
    return uint8_t(gLists.size());
}

} // namespace

void InitAiGuards() {
    for (uint32_t i = 0; i < kAiGuardCount; ++i) {
        AiGuard& guard = AiGuardPool[i];
        guard = AiGuard{};
        guard.prev = i ? &AiGuardPool[i - 1] : nullptr;
        guard.next = i + 1 < kAiGuardCount ? &AiGuardPool[i + 1] : nullptr;
    }
    gFreeHead = &AiGuardPool[0];
    gLists.fill(nullptr);
}

AiGuard* FirstAiGuard(uint8_t player) {
    return player < gLists.size() ? static_cast<AiGuard*>(gLists[player]) : nullptr;
}

AiGuard* FirstFreeAiGuard() {
    return static_cast<AiGuard*>(gFreeHead);
}

AiGuard* AddAiGuardRecord(int16_t x, uint8_t player, uint16_t type, int16_t y) {
    KAVEL_ASSERT(player < gLists.size());
    AiGuard* guard = FirstFreeAiGuard();
    if (!guard)
        return nullptr;
    Unlink(*guard, gFreeHead);
    LinkAtHead(*guard, gLists[player]);
    guard->kind = kAiRecordGuard;
    guard->inUse = true;
    guard->unit = nullptr;
    guard->unitType = type;
    guard->homeX = guard->placeX = x;
    guard->homeY = guard->placeY = y;
    guard->lossCount = 0;
    return guard;
}

AiGuard* AddAiGuard(CUnit* unit) {
    if (unit->owner >= gLists.size() || AiPlayerSlotType(unit->owner) != kSlotComputer ||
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

void FreeAiGuard(AiGuard& guard) {
    const uint8_t owner = OwnerOf(guard);
    if (owner < gLists.size())
        Unlink(guard, gLists[owner]);
    guard = AiGuard{};
    LinkAtHead(guard, gFreeHead);
}
