// The network session: provider binding, listing, creating, joining, ending.
#include "match/NetSession.h"

#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetLoopback.h"
#include "match/GameDescription.h"
#include "match/LobbyCommands.h"
#include "match/LobbyEntry.h"
#include "match/LobbyStates.h"
#include "match/NetError.h"
#include "match/NetHousekeeping.h"
#include "match/SavedGame.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>

// Binds a network provider and opens, joins and closes games on it. InitNetProvider must succeed
// first; after that games can be listed, and one is hosted with CreateNetGame or entered with
// JoinNetGame, which ends in AdoptJoinedGame. Success is recorded in LocalNetPlayerId, GameHost
// and MultiplayerGame, which the rest of the match reads. EndNetSession leaves the game but keeps
// the provider, so another game can follow without binding again.
uint32_t NetProviderId = kNoNetProvider;

namespace {

NetDeviceStepFn gDeviceStep = nullptr;

constexpr uint32_t kMinMessageSize = 128;
constexpr uint32_t kMinTurnsInTransit = 2;
constexpr uint32_t kMaxTurnsInTransit = 8;

const char* PlayerName() {
    return LocalPlayerName[0] ? LocalPlayerName : kDefaultPlayerName;
}

// Reports the library's last error and undoes the binding. The error is read before KNetDestroy,
// so the cleanup cannot replace it. The result is false so that callers can return it directly.
bool Failed(uint32_t messageId, bool fatal) {
    HandleNetError(KErrGetLastError(), messageId, nullptr, 0, fatal);
    KNetDestroy();
    NetProviderId = kNoNetProvider;
    return false;
}

// The turn size and pipeline depth of the provider's caps.
bool TakeCaps(uint32_t providerId) {
    NETCAPS caps{};
    caps.size = sizeof(caps);
    if (!KNetGetProviderCaps(&caps) || caps.maxMessageSize < kMinMessageSize) {
        // The call may have succeeded with caps that are too small, so an error is set here for
        // Failed to report.
        KErrSetLastError(KERR_NET_PROVIDER_FAILED);
        return false;
    }
    MaxTurnSize = std::min(caps.maxMessageSize, kTurnBufferCapacity);
    // The loopback provider gets a depth of 1. For others the caps are held between 2 and 8: 0
    // becomes 2, 5 stays 5 and 20 becomes 8.
    TurnLatency = providerId == KNET_LOOPBACK_ID
                      ? 1
                      : std::clamp(caps.turnsInTransit, kMinTurnsInTransit, kMaxTurnsInTransit);
    return true;
}

} // namespace

void SetNetDeviceStep(NetDeviceStepFn step) {
    gDeviceStep = step;
}

INTERFACEDATA& NetProviderCallbacks() {
    // Static, so the address handed to the library stays valid for the whole run and later changes
    // reach the same record.
    static INTERFACEDATA callbacks{KNET_INTERFACEDATA_SIZE, {}};
    return callbacks;
}

bool InitNetProvider(uint32_t providerId) {
    PROGRAMDATA program;
    FillProgramInfo(program);
    PLAYERDATA player{};
    player.size = KNET_PLAYERDATA_SIZE;
    player.name = PlayerName();
    player.description = "";
    // Set to the real id only at the very end, so each early return leaves no provider recorded.
    NetProviderId = kNoNetProvider;
    const bool local = providerId == KNET_LOOPBACK_ID;
    if (KNetInitializeProvider(providerId, &program, &player, &NetProviderCallbacks(), nullptr) != 1)
        return Failed(local ? kNetMsgLocalProviderFailed : kNetMsgProviderFailed, local);
    if (!TakeCaps(providerId))
        return Failed(kNetMsgProviderCaps, false);
    if (gDeviceStep && !gDeviceStep(program, player, NetProviderCallbacks(), providerId)) {
        KNetDestroy();
        return false;
    }
    // Binding removed every handler: the session's go in after it.
    if (!RegisterNetEventHandlers()) {
        // Reported while the provider is still bound, because the fatal path leaves the game
        // through the library. It is fatal for any provider, unlike the failures above.
        NetFatalError(kNetMsgEventHandlersFailed, nullptr, __FILE__, __LINE__, true);
        KNetDestroy();
        return false;
    }
    NetProviderId = providerId;
    return true;
}

bool EnumNetGames(std::vector<ListedNetGame>& games) {
    // The library takes a plain function, so the lambda cannot capture and reaches the caller's
    // list through this pointer. Only one listing can therefore run at a time.
    static std::vector<ListedNetGame>* collecting = nullptr;
    games.clear();
    collecting = &games;
    const uint32_t listed = KNetEnumGamesEx(
        0, 0,
        [](const GAMEENTRY* entry) -> uint32_t {
            collecting->push_back({entry->id, entry->name ? entry->name : "", entry->currentPlayers,
                                   entry->maxPlayers, entry->description ? entry->description : ""});
            return 1;
        },
        nullptr);
    collecting = nullptr;
    // Games whose names compare equal keep the provider's order. At most 128 characters are
    // compared.
    std::stable_sort(games.begin(), games.end(), [](const ListedNetGame& a, const ListedNetGame& b) {
        return KStrCompareNoCaseN(a.name.c_str(), b.name.c_str(), 128) < 0;
    });
    return listed == 1;
}

bool CreateNetGame(const char* name, const char* password, uint32_t maxPlayers, uint32_t savedGameId) {
    uint32_t netPlayer = 0;
    // Filled before the game is created, because its encoded text is what the library announces.
    // It stays replaced even when creation fails, while the player number and the flags change
    // only on success.
    NetGameDescription = NewGameDescription(PlayerName(), name);
    NetGameDescription.savedGameId = savedGameId;
    NetGameDescription.maxPlayers = uint8_t(std::min<uint32_t>(maxPlayers, KNET_MAX_PLAYERS));
    char description[kGameDescriptionTextSize];
    EncodeGameDescription(description, NetGameDescription, sizeof description);
    if (KNetCreateGame(name, password, description, 0, nullptr, 0, maxPlayers, PlayerName(), "",
                       &netPlayer) != 1) {
        ReportLastNetError(kNetMsgCreateFailed, nullptr, 0);
        return false;
    }
    LocalNetPlayerId = int32_t(netPlayer);
    GameHost = true;
    MultiplayerGame = true;
    return true;
}

bool JoinNetGame(uint32_t gameId, const char* name, const char* password) {
    uint32_t netPlayer = 0;
    if (KNetJoinGame(gameId, name, password, PlayerName(), "", &netPlayer) != 1) {
        // Read before reporting, since it picks the message.
        const bool otherVersion = KErrGetLastError() == KERR_NET_OTHER_PRODUCT;
        ReportLastNetError(otherVersion ? kNetMsgJoinOtherVersion : kNetMsgJoinFailed, nullptr, 0);
        return false;
    }
    return AdoptJoinedGame(netPlayer);
}

bool AdoptJoinedGame(uint32_t netPlayer) {
    // A game whose description does not read, or that takes no joiners now,
    // is left at once.
    if (!GetJoinedGameInfo()) {
        LeaveNetGame(kLeaveReasonNormal);
        // Set after leaving, so that the leave cannot overwrite the error the caller may read. No
        // message is shown here, and the player number and flags keep their values.
        KErrSetLastError(KERR_NET_JOIN_REFUSED);
        return false;
    }
    LocalNetPlayerId = int32_t(netPlayer);
    GameHost = false;
    MultiplayerGame = true;
    return true;
}

uint32_t NetGamePlayerCount() {
    uint32_t lowest = 0, highest = 0, count = 0;
    // A failed query counts as no players.
    return KNetGetPlayerIdRange(&lowest, &highest, &count) == 1 ? count : 0;
}

void EndNetSession() {
    // A resumed game's saved game is not played once its session ends.
    if (ResumedGame.active) {
        CloseSavedGame();
        ResumedGame = {};
    }
    if (!KNetIsInGame())
        return;
    // The lobby transfer is closed while the game it belongs to still exists.
    CloseLobbyTransfer();
    LeaveNetGame(kLeaveReasonNormal);
    LocalNetPlayerId = -1;
    GameHost = false;
}
