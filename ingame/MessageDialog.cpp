// The chat audience.
#include "ingame/MessageDialog.h"

#include "match/PlayerForces.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

uint8_t ChatTarget = kChatToEverybody;
uint16_t ChatRecipients = 0;

namespace {

constexpr uint8_t kGameTypeToAllies = 15;
constexpr uint32_t kNetPlayerBits = 16;

uint16_t NetPlayerBit(uint32_t slot) {
    const uint32_t id = PlayerSlots[slot].networkPlayerId;
    return id < kNetPlayerBits ? uint16_t(1u << id) : 0;
}

bool AlliedWithLocal(uint32_t player) {
    return LocalPlayerId < kPlayerCount && AllianceTable[LocalPlayerId][player] != 0;
}

} // namespace

void AddForceToRecipients(uint8_t force) {
    for (uint32_t p = 0; p < 8; ++p)
        if (PlayerSlots[p].type == kSlotHuman && PlayerSlots[p].force == force)
            ChatRecipients = uint16_t(ChatRecipients | NetPlayerBit(p));
}

void SelectAllyRecipients() {
    ChatRecipients = 0;
    const bool teams = IsTeamGame();
    for (uint32_t p = 0; p < 8; ++p) {
        if (!AlliedWithLocal(p))
            continue;
        if (teams)
            AddForceToRecipients(PlayerSlots[p].force);
        else if (PlayerSlots[p].type == kSlotHuman) // a computer slot has no machine to hear it
            ChatRecipients = uint16_t(ChatRecipients | NetPlayerBit(p));
    }
}

void ResetChatAudience() {
    SelectAllyRecipients();
    ChatTarget = ScenarioSettings.gameOptions[0] == kGameTypeToAllies && !ReplayPlayback ? kChatToAllies
                                                                                        : kChatToEverybody;
}
