/*
 * Answers the computer player's questions about the match through one replaceable table, gHooks.
 * Each call looks at its entry first and falls back to the live game state when the entry is
 * unset, so a table may fill in just the entries it needs.
 */
#include "ai/AiHooks.h"

#include "objects/CUnit.h"
#include "scenario/Triggers.h"
#include "shell/window.h"
#include "state/PlayerSlot.h"

namespace {

AiHooks gHooks;

// Unit types whose counts are taken together.
constexpr uint16_t kPairedTypeA = 5;
constexpr uint16_t kPairedTypeB = 30;

// How long a computer player's chat line stays on the game screen.
constexpr uint32_t kChatLineMs = 7000;

// The player's list holds every unit it owns that is alive.
uint32_t CountInPlayerList(uint16_t type, bool completedOnly, uint8_t player) {
    // Players past the lists count as owning nothing, so callers need not check the range first.
    if (player >= kPlayerCount)
        return 0;
    uint32_t count = 0;
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        if (unit->unitType == type && (!completedOnly || (unit->statusFlags & kUnitCompleted)))
            ++count;
    return count;
}

} // namespace

// The returned table lets the caller put the former one back.
AiHooks SetAiHooks(const AiHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const AiHooks& AiHooksInUse() {
    return gHooks;
}

uint32_t AiElapsedGameTime() {
    return gHooks.elapsedGameTime ? gHooks.elapsedGameTime() : ElapsedGameTime;
}

uint8_t AiPlayerSlotType(uint8_t player) {
    if (gHooks.playerSlotType)
        return gHooks.playerSlotType(player);
    return player < kPlayerSlotCount ? PlayerSlots[player].type : uint8_t(kSlotInactive);
}

uint32_t AiUnitCount(uint16_t type, bool completedOnly, uint8_t player) {
    return gHooks.unitCount ? gHooks.unitCount(type, completedOnly, player)
                            : CountInPlayerList(type, completedOnly, player);
}

uint32_t CountPlayerUnits(uint16_t type, bool completedOnly, uint8_t player) {
    uint32_t count = AiUnitCount(type, completedOnly, player);
    // The partner type is added through AiUnitCount and not through this function, which would
    // call itself back and forth without end.
    if (type == kPairedTypeA)
        count += AiUnitCount(kPairedTypeB, completedOnly, player);
    else if (type == kPairedTypeB)
        count += AiUnitCount(kPairedTypeA, completedOnly, player);
    return count;
}

void AiChatLine(uint8_t player, const char* text) {
    // A hook receives the player as well; the screen line gets only the text and its duration.
    if (gHooks.chatLine)
        gHooks.chatLine(player, text);
    else
        KCallHook(ShellWindowHooksInUse(), &WindowHooks::printTextLine, kChatLineMs, text);
}
