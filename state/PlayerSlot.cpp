// The player slot table.
#include "state/PlayerSlot.h"

// Holds the slot table and empties it, leaving each slot its own index as player id.
std::array<PlayerSlot, kPlayerSlotCount> PlayerSlots{};

void ResetPlayerSlots(uint32_t networkPlayerId) {
    for (uint32_t i = 0; i < kPlayerSlotCount; ++i) {
        PlayerSlots[i] = PlayerSlot{};
        PlayerSlots[i].playerId = i;
        PlayerSlots[i].networkPlayerId = networkPlayerId;
    }
}
