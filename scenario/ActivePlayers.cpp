// The active-player iterator.
#include "scenario/ActivePlayers.h"

#include "scenario/ScenarioReader.h"
#include "scenario/Victory.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

// Walks the players still in the match by stepping an index the caller holds. NextActivePlayer
// takes that index as a player, or in a team game as a place in TeamLeaderSlots, and skips those
// StillPlaying turns down. IsActivePlayer repeats the same walk from the start, so the two agree.
std::array<uint8_t, kMaxTeams> TeamLeaderSlots{kNoTeamLeader, kNoTeamLeader, kNoTeamLeader, kNoTeamLeader};

namespace {

constexpr uint8_t kTeamModeByte = 16;

bool StillPlaying(uint32_t player) {
    // Also catches kNoTeamLeader (255), before it could index PlayerSlots.
    if (player >= kNoActivePlayer)
        return false;
    const uint8_t type = PlayerSlots[player].type;
    if (!SlotTypeInMatch(type))
        return false;
    if (type != kSlotComputer && type != kSlotHuman)
        return true;
    const uint8_t result = PlayerGameResults[player];
    return result != kGameResultLeft && result != kGameResultDefeated;
}

} // namespace

bool SlotTypeInMatch(uint8_t type) {
    return type == kSlotComputer || type == kSlotHuman || type == 3 || type == 4 || type == 7;
}

bool TeamModeGame() {
    return MultiplayerGame && ScenarioSettings.gameOptions[kTeamModeByte] != 0;
}

uint32_t NextActivePlayer(int32_t& iterator) {
    const bool teams = TeamModeGame();
    const int32_t end = teams ? int32_t(kMaxTeams) : int32_t(kNoActivePlayer);
    while (++iterator < end) {
        const uint32_t player = teams ? TeamLeaderSlots[size_t(iterator)] : uint32_t(iterator);
        if (StillPlaying(player))
            return player;
    }
    // Set back to the end, so further calls keep returning kNoActivePlayer without the iterator
    // climbing.
    iterator = end;
    return kNoActivePlayer;
}

bool IsActivePlayer(uint32_t player) {
    int32_t it = kActivePlayersStart;
    for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it))
        if (p == player)
            return true;
    return false;
}
