#include "ai/AiHooks.h"

#include "state/PlayerSlot.h"

namespace {

AiHooks gHooks;

// Unit types whose counts are taken together.
constexpr uint16_t kPairedTypeA = 5;
constexpr uint16_t kPairedTypeB = 30;

uint32_t RawUnitCount(uint16_t type, bool completedOnly, uint8_t player) {
    return gHooks.unitCount ? gHooks.unitCount(type, completedOnly, player) : 0;
}

} // namespace

AiHooks SetAiHooks(const AiHooks& hooks) {
    const AiHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const AiHooks& AiHooksInUse() {
    return gHooks;
}

uint32_t AiElapsedGameTime() {
    return gHooks.elapsedGameTime ? gHooks.elapsedGameTime() : 0;
}

uint8_t AiPlayerSlotType(uint8_t player) {
    if (gHooks.playerSlotType)
        return gHooks.playerSlotType(player);
    return player < kPlayerSlotCount ? PlayerSlots[player].type : uint8_t(kSlotInactive);
}

uint32_t CountPlayerUnits(uint16_t type, bool completedOnly, uint8_t player) {
    uint32_t count = RawUnitCount(type, completedOnly, player);
    if (type == kPairedTypeA)
        count += RawUnitCount(kPairedTypeB, completedOnly, player);
    else if (type == kPairedTypeB)
        count += RawUnitCount(kPairedTypeA, completedOnly, player);
    return count;
}
