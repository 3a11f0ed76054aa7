// The lobby command table, the host's join handling and the chat messages.
#include "match/LobbyCommands.h"

#include "kavel/core/KStr.h"

#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "match/CommandStream.h"
#include "match/NetError.h"
#include "match/TurnPipeline.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstdio>
#include <cstring>

std::array<uint8_t, 8> LobbyReady = {};
std::array<uint32_t, 8> DownloadPercent = {};
bool GameHost = false;

namespace {

LobbyReceivers gReceivers;

constexpr uint32_t kChatBytes = 80;
constexpr uint32_t kNetStringNotice = 80;
constexpr uint8_t kSlotOpenType = kSlotOpen;

// The length of a lobby command of the code (0: not a lobby command).
uint32_t LobbyCommandLength(uint8_t code) {
    switch (code) {
        case kCmdKeepAlive:
        case kLobbyStartGame:
        case kLobbyReadyMark:
        case kLobbyGameModeStep:
            return 1;
        case 0x3A:
        case 0x3B:
        case kLobbyDownloadPercent:
        case kLobbySetTeam:
        case kLobbySetForce:
            return 2;
        case kLobbySetRace:
        case kLobbySlotState:
        case kLobbyMoveSlot:
            return 3;
        case kLobbySlotChange:
            return 6;
        case kLobbyPlayerInfo:
            return 8;
        case kLobbyGameParams:
            return 13;
        case kLobbyJoinRequest:
            return 18;
        default:
            return 0;
    }
}

bool FromHostOnly(uint8_t code) {
    switch (code) {
        case kLobbyStartGame:
        case kLobbySlotChange:
        case kLobbyPlayerInfo:
        case kLobbySlotState:
        case kLobbyMoveSlot:
        case kLobbyGameParams:
            return true;
        default:
            return false;
    }
}

uint32_t HostNetPlayer() {
    return gReceivers.hostNetPlayer ? gReceivers.hostNetPlayer() : 0;
}

void StoreDownloadPercent(uint8_t percent, uint32_t sender) {
    const uint32_t kept = percent > 100 ? 0 : percent;
    if (DownloadPercent[sender] == kept)
        return;
    DownloadPercent[sender] = kept;
    KCallHook(gReceivers, &LobbyReceivers::downloadTextChanged, sender);
}

void RunLobbyCommand(const uint8_t* command, uint32_t length, uint32_t sender) {
    const uint8_t code = command[0];
    if (FromHostOnly(code) && sender != HostNetPlayer())
        return;
    switch (code) {
        case kCmdKeepAlive:
        case 0x3A:
        case 0x3B:
            return;
        case kLobbyDownloadPercent:
            StoreDownloadPercent(command[1], sender);
            return;
        case kLobbyJoinRequest:
            HandleJoinRequest(command, sender);
            return;
        case kLobbyReadyMark:
            LobbyReady[sender] = 1;
            return;
        case kLobbyGameModeStep:
            if (sender == 0)
                KCallHook(gReceivers, &LobbyReceivers::gameModeStep);
            return;
        default:
            KCallHook(gReceivers, &LobbyReceivers::command, command, length, sender);
            return;
    }
}

void Kick(uint8_t reason, uint32_t sender) {
    KCallHook(gReceivers, &LobbyReceivers::kick, reason, sender);
}

// The first open slot of the lobby, or 8.
uint8_t FindFreeSlot() {
    for (uint8_t slot = 0; slot < 8; ++slot) {
        if (PlayerSlots[slot].type == kSlotOpenType)
            return slot;
    }
    return 8;
}

void RunOneMessage(uint32_t sender, const uint8_t* data, uint32_t size) {
    while (size > 0 && data[0] <= 2) {
        const uint8_t type = data[0];
        const uint32_t used = type == 2 ? 0 : HandleChatMessage(size, sender, data, type == 1);
        if (used == 0 || used > size)
            return;
        data += used;
        size -= used;
    }
}

} // namespace

LobbyReceivers SetLobbyReceivers(const LobbyReceivers& receivers) {
    return KReplaceHooks(gReceivers, receivers);
}

const LobbyReceivers& LobbyReceiversInUse() {
    return gReceivers;
}

void ResetLobbyCommands() {
    LobbyReady.fill(0);
    DownloadPercent.fill(0);
}

void RunLobbyCommands(const uint8_t* data, uint32_t length, uint32_t sender) {
    if (!data || sender >= KNET_MAX_PLAYERS)
        return;
    uint32_t at = 0;
    while (at < length) {
        const uint32_t commandLength = LobbyCommandLength(data[at]);
        if (commandLength == 0 || commandLength > length - at)
            return;
        RunLobbyCommand(data + at, commandLength, sender);
        at += commandLength;
    }
}

void HandleJoinRequest(const uint8_t* command, uint32_t sender) {
    if (!GameHost || sender >= KNET_MAX_PLAYERS)
        return;
    const uint32_t state = gReceivers.lobbyState ? gReceivers.lobbyState() : 0;
    if (state != kLobbyAcceptingPlayers) {
        Kick(kJoinNotAccepting, sender);
        return;
    }
    if (CommandOperandU16(command, 11) != kJoinProtocolVersion) {
        Kick(kJoinWrongVersion, sender);
        return;
    }
    uint8_t slot = FindFreeSlot();
    // A player joining again gets its old slot back, reopened first.
    for (int32_t s = 7; s >= 0; --s) {
        PlayerSlot& old = PlayerSlots[size_t(s)];
        if (old.networkPlayerId == sender && old.type != kSlotOpenType && old.type != kSlotInactive) {
            old.type = kSlotOpenType;
            slot = uint8_t(s);
        }
    }
    if (slot > 7 || PlayerSlots[slot].type != kSlotOpenType) {
        Kick(kJoinNoOpenSlot, sender);
        return;
    }
    PlayerSlot& taken = PlayerSlots[slot];
    taken.playerId = slot;
    taken.networkPlayerId = sender;
    taken.type = kSlotHuman;
    char name[KNET_PROVIDER_NAME_SIZE] = {};
    if (!KNetGetPlayerName(sender, name, sizeof name))
        name[0] = 0;
    KStrCopy(taken.name, name, sizeof taken.name); // a longer name is cut to the slot's field
    KCallHook(gReceivers, &LobbyReceivers::joined, slot, sender,
              uint16_t(CommandOperandU16(command, 7) & 0xFF03), CommandOperandU16(command, 9));
}

uint32_t HandleChatMessage(uint32_t size, uint32_t sender, const uint8_t* part, bool isNotice) {
    if (sender > 7 || size < 2 || (gReceivers.isLobbyRecordInUse && !gReceivers.isLobbyRecordInUse(sender)))
        return 0;
    const char* text = reinterpret_cast<const char*>(part + 2);
    const uint32_t textLength = ValidateNetText(kChatBytes, size - 2, false, text, false);
    if (textLength == 0)
        return 0;
    const uint32_t used = textLength + 2;
    const uint32_t visible = gReceivers.chatVisibleMask ? gReceivers.chatVisibleMask() : 0xFF;
    const uint32_t player = NetPlayerToSelectionPlayer[sender];
    if (!(visible & (1u << sender)) || player > 7)
        return used;
    if (isNotice) {
        const char* format = GetNetworkString(kNetStringNotice);
        const char* name = gReceivers.lobbyName ? gReceivers.lobbyName(sender) : "";
        char line[256];
        // The table's text is used as a plain prefix, never as a format.
        std::snprintf(line, sizeof line, "%s %s %s", format ? format : "", name ? name : "", text);
        KCallHook(gReceivers, &LobbyReceivers::showNotice, line);
        return used;
    }
    // The line enters the replay at the frame in which it arrived.
    uint8_t command[2 + kChatBytes] = {kCmdChat, uint8_t(player)};
    std::memcpy(command + 2, text, textLength);
    if (AppendReplayCommandHook)
        AppendReplayCommandHook(command, sizeof command, sender);
    KCallHook(gReceivers, &LobbyReceivers::printChat, uint8_t(player), text);
    return used;
}

void ReceiveDirectMessages() {
    // A single-player game has nobody to hear from.
    if (!MultiplayerGame)
        return;
    for (;;) {
        uint32_t sender = 0, size = 0;
        const uint8_t* data = nullptr;
        if (!KNetReceiveMessage(&sender, &data, &size)) {
            // Nothing left, or a failure the session survives; anything
            // else ends the game through the network error path.
            const uint32_t error = KErrGetLastError();
            constexpr uint32_t kNotInGame = 0x8510006A, kCancelled = 1223, kAborted = 288;
            if (error != KERR_NET_NOTHING_WAITING && error != kNotInGame && error != kCancelled &&
                error != kAborted)
                ReportLastNetError(kNetMsgNetworkFailed, "lobby", 0);
            return;
        }
        if (data)
            RunOneMessage(sender, data, size);
    }
}

void InstallLobbyCommands() {
    MatchHooks hooks = MatchHooksInUse();
    hooks.runLobbyCommands = [](const uint8_t* data, uint32_t size) {
        if (ActiveNetPlayerId >= 0)
            RunLobbyCommands(data, size, uint32_t(ActiveNetPlayerId));
    };
    hooks.serveDirectMessages = ReceiveDirectMessages;
    SetMatchHooks(hooks);
}

uint32_t BuildChatMessage(uint8_t kind, const char* text, uint8_t (&message)[kChatMessageTextLimit + 3]) {
    message[0] = kind;
    message[1] = 0;
    const uint32_t length = uint32_t(strnlen(text, kChatMessageTextLimit));
    std::memcpy(message + 2, text, length);
    message[2 + length] = 0;
    return length + 3;
}

bool SendChatMessage(uint8_t kind, const char* text, uint32_t netPlayer) {
    uint8_t message[kChatMessageTextLimit + 3];
    const uint32_t length = BuildChatMessage(kind, text, message);
    if (KNetSendMessage(netPlayer, message, length))
        return true;
    if (!FatalNetErrorShown)
        ReportLastNetError(kNetMsgSendFailed, "chat", 0);
    return false;
}

bool NetPlayerPresent(uint32_t netPlayer) {
    if (netPlayer > 7)
        return false;
    if (gReceivers.isLobbyRecordInUse)
        return gReceivers.isLobbyRecordInUse(netPlayer);
    for (const PlayerSlot& slot : PlayerSlots)
        if (slot.type == kSlotHuman && slot.networkPlayerId == netPlayer)
            return true;
    return false;
}

void SendChatText(const char* text, uint16_t recipients) {
    if (!text || !text[0] || recipients == 0)
        return;
    for (uint32_t n = 0; n < 8; ++n)
        if ((recipients & (1u << n)) && NetPlayerPresent(n) && !SendChatMessage(kChatMessageChat, text, n))
            return;
}
