// The lobby's direct messages.
#include "match/LobbyMessages.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "match/CommandStream.h"
#include "match/GameSetupSlots.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyEntry.h"
#include "match/LobbyStates.h"
#include "match/MapTransfer.h"
#include "match/NetError.h"
#include "match/NetSession.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "state/Terrain.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Sends and handles the lobby messages that travel outside the turns, each led by a code byte.
// ReceiveLobbyMessages takes one waiting message and passes it to HandleLobbyMessage, which checks
// the size through SizeFits before a handler looks at the sender and the lobby's state. On the
// host GreetNewPlayer turns a newcomer away or sends it the force names and the game info; on the
// client OnGameInfo turns that info into the shared map and slot globals and queues the join. Map
// transfer traffic is only wrapped and unwrapped here, and the transfer object does the rest.
std::array<std::array<char, kLobbyForceNameBytes + 1>, 4> LobbyForceNames = {};

namespace {

constexpr uint32_t kNetStringJoined = 74;
constexpr uint32_t kNetStringWhisperTo = 79;
constexpr uint32_t kNetStringWhisperFrom = 80;
constexpr uint32_t kKickRepeats = 3;
constexpr uint32_t kDropKicked = 3;
constexpr int32_t kSystemLine = 8;
constexpr int32_t kProgramLine = -1;
constexpr uint32_t kMaxTilesetIndex = 8;
constexpr size_t kProgramLineLimit = 259;

// Bans are held by name and last until ResetLobbyMessages clears them for a new lobby.
std::vector<std::string> gBans;

uint32_t LoadU16(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8);
}

// A failure is reported only while no fatal network error has been shown, so further failed sends
// add no second report. Callers get no result and carry on as if the message had gone out.
void Send(uint32_t player, const uint8_t* data, uint32_t size, const char* what) {
    if (!KNetSendMessage(player, data, size) && !FatalNetErrorShown)
        ReportLastNetError(kNetMsgSendFailed, what, 0);
}

void AddLine(int32_t sender, const char* text) {
    KCallHook(LobbyScreenHooksInUse(), &LobbyScreenHooks::addChatLine, sender, text);
}

// A failed lookup gives an empty string, which OnJoinNotice takes as the sign to drop the notice.
std::string PlayerName(uint32_t player) {
    char name[KNET_PROVIDER_NAME_SIZE] = {};
    if (!KNetGetPlayerName(player, name, sizeof name))
        return {};
    return name;
}

// The host is network player 0, the same number MakeTransfer gives the map transfer as its host
// id.
bool FromHost(uint32_t sender) {
    return sender == 0;
}

// The slot bytes of a game info are checked as a map's header is: types
// and races the map may hold, forces 0..4, tileset, size.
bool GameInfoValid(const uint8_t* m) {
    const uint32_t tileset = LoadU16(m + 1), width = LoadU16(m + 3), height = LoadU16(m + 5);
    // Each side must be a multiple of 32 from 32 to 256: 96 passes, 100 fails because it leaves 4.
    // Testing everything before OnGameInfo writes keeps a bad message from leaving the globals
    // half changed.
    if (tileset >= kMaxTilesetIndex || width == 0 || height == 0 || width % 32 || height % 32 ||
        width > 256 || height > 256)
        return false;
    // The arrays follow each other in the message: 12 types from byte 7, 12 races from 19 and 12
    // lobby slot types from 31.
    for (uint32_t k = 0; k < 12; ++k) {
        if (m[7 + k] > 8 || m[31 + k] > 8 || m[19 + k] > 7)
            return false;
    }
    for (uint32_t k = 0; k < 8; ++k)
        if (m[43 + k] > 4)
            return false;
    return true;
}

void OnGameInfo(uint32_t sender, const uint8_t* m) {
    // The state test lets one game info through per lobby: taking it moves the state to joining,
    // so a repeated one is dropped and cannot overwrite slots or queue a second join.
    if (GameHost || !FromHost(sender) || LobbyState != kLobbyOpened || !GameInfoValid(m))
        return;
    TilesetIndex = uint16_t(LoadU16(m + 1));
    MapTileWidth = uint16_t(LoadU16(m + 3));
    MapTileHeight = uint16_t(LoadU16(m + 5));
    for (uint32_t k = 0; k < 12; ++k) {
        PlayerSlot& slot = MapPlayerSlots[k];
        // The slot is reset first so that fields the message does not carry keep nothing from an
        // earlier map.
        slot = PlayerSlot{};
        slot.networkPlayerId = 0xFFFFFFFF;
        slot.playerId = k;
        slot.type = m[7 + k];
        slot.race = m[19 + k];
        slot.force = m[43 + k];
        LobbySlotTypes[k] = m[31 + k];
    }
    for (uint32_t f = 0; f < 4; ++f)
        MapForceFlags[f] = m[51 + f];
    std::memcpy(MapComputerSlotFlags.data(), m + 55, 8);
    // A resumed game's join says where this player began and was saved.
    QueueLobbyJoin(false);
    LobbyState = kLobbyJoining;
}

void OnJoinNotice(uint32_t sender, const uint8_t* m) {
    const uint32_t id = KLoadLE32(m + 1);
    if (!FromHost(sender) || id > 7 || int32_t(id) == LocalNetPlayerId)
        return;
    const std::string name = PlayerName(id);
    if (name.empty())
        return;
    const char* format = GetNetworkString(kNetStringJoined);
    char line[256];
    // The table's text is a prefix, never a format of outside text.
    std::snprintf(line, sizeof line, "%s %s", format ? format : "", name.c_str());
    AddLine(kSystemLine, line);
    // The online service's channel is told of the newcomer by name.
    if (NetProviderId == kOnlineServiceProvider && NameFitsServerCommand(name.c_str())) {
        const std::string command = "/astat " + name;
        KNetSendGameChannelText(command.c_str());
    }
}

void OnForceNames(uint32_t sender, const uint8_t* m) {
    // GreetNewPlayer leaves the names out under the same game type test, so the two conditions
    // must stay alike.
    if (GameHost || !FromHost(sender) || GameTypeReplacesMapRules())
        return;
    for (uint32_t f = 0; f < 4; ++f) {
        // Each name is ended within its 30 bytes.
        std::memcpy(LobbyForceNames[f].data(), m + 1 + f * kLobbyForceNameBytes, kLobbyForceNameBytes);
        LobbyForceNames[f][kLobbyForceNameBytes] = 0;
    }
}

// A present player whose chat the local player did not mute.
bool ChatSenderHeard(uint32_t sender) {
    // The range test comes first because the sender indexes LobbyPlayers. The mask holds one bit
    // per player: with a mask of 5 (binary 101), players 0 and 2 are heard and player 1 is not.
    // Without a mask hook every present player is heard.
    const auto& mask = LobbyReceiversInUse().chatVisibleMask;
    return sender <= 7 && LobbyPlayers[sender].present && (!mask || (mask() >> sender & 1));
}

void OnChat(uint32_t sender, const char* text, bool whisper) {
    if (!ChatSenderHeard(sender))
        return;
    // Public chat keeps the sender's number for the screen, while a whisper is built into one line
    // with the name in it and shown as the program's own.
    if (!whisper) {
        AddLine(int32_t(sender), text);
        return;
    }
    const char* format = GetNetworkString(kNetStringWhisperFrom);
    char line[256];
    std::snprintf(line, sizeof line, "%s %s %s", format ? format : "", LobbyPlayers[sender].name, text);
    AddLine(kProgramLine, line);
}

// The size each code needs (0: checked by the code itself).
bool SizeFits(uint8_t code, const uint8_t* data, uint32_t size) {
    // The handlers read fixed offsets without checking the size again, so a new code needs its
    // case here first; without one it falls to the default and is ignored.
    switch (code) {
        case kLobbyMsgJoinNotice:
            return size == 5;
        case kLobbyMsgGameInfo:
            return size == kLobbyGameInfoBytes;
        case kLobbyMsgForceNames:
            return size == 1 + 4 * kLobbyForceNameBytes;
        case kLobbyMsgKick:
            return size == 2;
        case kLobbyMsgChat:
        case kLobbyMsgWhisper:
            // The code byte is left out of the text's size, and the limit of 120 is 119 characters
            // and the closing zero.
            return size >= 2 && ValidateNetText(kLobbyChatLimit + 1, size - 1, false,
                                                reinterpret_cast<const char*>(data + 1), false) != 0;
        case kLobbyMsgTransfer:
            // The length field counts the payload without the three bytes before it, so a payload
            // of 10 needs a message of exactly 13. The size is tested first so that the two length
            // bytes exist when they are read.
            return size >= 3 && LoadU16(data + 1) + 3 == size;
        case kLobbyMsgGameInfoEnd:
            return size >= 1;
        default:
            return false;
    }
}

} // namespace

bool NameFitsServerCommand(const char* name) {
    if (!name || !name[0])
        return false;
    // The cast keeps bytes of 128 and above from turning negative where char is signed, which
    // would reject them as if they were blanks.
    for (const char* p = name; *p; ++p)
        if (uint8_t(*p) <= ' ' || *p == '/' || *p == 127)
            return false;
    return true;
}

void SendJoinNotice(uint32_t netId) {
    // The id is written lowest byte first, as OnJoinNotice reads it with KLoadLE32, whatever the
    // byte order of the machine.
    const uint8_t m[5] = {kLobbyMsgJoinNotice, uint8_t(netId), uint8_t(netId >> 8), uint8_t(netId >> 16),
                          uint8_t(netId >> 24)};
    Send(uint32_t(-2), m, sizeof m, "join notice");
}

// The offsets must match those in GameInfoValid and OnGameInfo; a field moved on one side alone
// would be read as another.
void SendGameInfo(uint32_t player) {
    uint8_t m[kLobbyGameInfoBytes] = {kLobbyMsgGameInfo};
    m[1] = uint8_t(TilesetIndex);
    m[2] = uint8_t(TilesetIndex >> 8);
    m[3] = uint8_t(MapTileWidth);
    m[4] = uint8_t(MapTileWidth >> 8);
    m[5] = uint8_t(MapTileHeight);
    m[6] = uint8_t(MapTileHeight >> 8);
    for (uint32_t k = 0; k < 12; ++k) {
        m[7 + k] = MapPlayerSlots[k].type;
        m[19 + k] = MapPlayerSlots[k].race;
        m[31 + k] = LobbySlotTypes[k];
    }
    for (uint32_t k = 0; k < 8; ++k)
        m[43 + k] = MapPlayerSlots[k].force;
    for (uint32_t f = 0; f < 4; ++f)
        m[51 + f] = MapForceFlags[f];
    std::memcpy(m + 55, MapComputerSlotFlags.data(), 8);
    Send(player, m, sizeof m, "game info");
    // The end mark is a message of one byte. HandleLobbyMessage changes nothing for it and just
    // returns its code to the caller.
    const uint8_t end = kLobbyMsgGameInfoEnd;
    Send(player, &end, 1, "game info");
}

void SendForceNames(uint32_t player) {
    uint8_t m[1 + 4 * kLobbyForceNameBytes] = {kLobbyMsgForceNames};
    // The 31st byte, the terminator, is not sent: a name that fills all 30 bytes arrives without a
    // zero, and OnForceNames adds it.
    for (uint32_t f = 0; f < 4; ++f)
        std::memcpy(m + 1 + f * kLobbyForceNameBytes, LobbyForceNames[f].data(), kLobbyForceNameBytes);
    Send(player, m, sizeof m, "force names");
}

bool SendLobbyChat(const char* text) {
    // The command hook sees the text before its length is tested, so a command it takes may be
    // longer than a chat line.
    if (const auto& command = LobbyReceiversInUse().chatCommand; command && command(text))
        return true;
    // Counting stops at 120, which is enough to tell that the text is too long without reading on
    // to its end.
    const size_t length = strnlen(text, kLobbyChatLimit + 1);
    if (length > kLobbyChatLimit)
        return false;
    // The buffer is zeroed beyond the code, so the terminator is already in place after the copy.
    // Sending length + 2 covers the code, the text and that zero: "hi" goes out as 4 bytes.
    uint8_t m[kLobbyChatLimit + 2] = {kLobbyMsgChat};
    std::memcpy(m + 1, text, length);
    Send(uint32_t(-1), m, uint32_t(length + 2), "chat");
    return true;
}

bool SendLobbyWhisper(uint32_t netId, const char* text) {
    const size_t length = strnlen(text, kLobbyChatLimit + 1);
    // The range test must stand before the presence test, since netId indexes LobbyPlayers.
    if (netId > 7 || !LobbyPlayers[netId].present || length > kLobbyChatLimit)
        return false;
    uint8_t m[kLobbyChatLimit + 2] = {kLobbyMsgWhisper};
    std::memcpy(m + 1, text, length);
    Send(netId, m, uint32_t(length + 2), "whisper");
    // The table's text takes the name (a text of another form is shown as
    // it stands), never outside text as a format.
    char name[sizeof LobbyPlayers[netId].name + 1] = {};
    // The stored name may fill its array without a terminator, so it is copied into a zeroed
    // buffer one byte longer.
    std::memcpy(name, LobbyPlayers[netId].name, strnlen(LobbyPlayers[netId].name, sizeof name - 1));
    const std::string line = NetworkStringWithName(kNetStringWhisperTo, name) + " " + text;
    AddLine(kProgramLine, line.substr(0, kProgramLineLimit).c_str());
    return true;
}

void SendKickNotice(uint8_t reason, uint32_t player) {
    const uint8_t m[2] = {kLobbyMsgKick, reason};
    // The notices go out before the drop, while the player can still be reached. A repeat only
    // sets the same leave reason again at the receiver. A number above 7 gets the notice but no
    // drop.
    for (uint32_t i = 0; i < kKickRepeats; ++i)
        Send(player, m, sizeof m, "kick");
    if (player <= 7)
        KNetDropPlayer(player, kDropKicked);
}

void SendMapChunk(const uint8_t* message, uint32_t n, uint32_t player) {
    // The length goes into 16 bits, so n must not pass 65535; a length of 200 is written as the
    // bytes 200 and 0.
    std::vector<uint8_t> m = {kLobbyMsgTransfer, uint8_t(n), uint8_t(n >> 8)};
    m.insert(m.end(), message, message + n);
    Send(player, m.data(), uint32_t(m.size()), "map transfer");
}

uint8_t HandleLobbyMessage(uint32_t sender, const uint8_t* data, uint32_t size) {
    // The range ends at the game info's end mark, which shuts out the two codes above it: they
    // exist only as return values. The empty test must come before the first byte is read.
    if (!data || size == 0 || data[0] < kLobbyMsgJoinNotice || data[0] > kLobbyMsgGameInfoEnd ||
        !SizeFits(data[0], data, size))
        return kLobbyMsgIgnored;
    const uint8_t code = data[0];
    switch (code) {
        case kLobbyMsgJoinNotice:
            OnJoinNotice(sender, data);
            break;
        case kLobbyMsgGameInfo:
            OnGameInfo(sender, data);
            break;
        case kLobbyMsgForceNames:
            OnForceNames(sender, data);
            break;
        case kLobbyMsgChat:
        case kLobbyMsgWhisper:
            OnChat(sender, reinterpret_cast<const char*>(data + 1), code == kLobbyMsgWhisper);
            break;
        case kLobbyMsgKick:
            // The host ignores kick notices, and a client takes them from the host alone.
            if (FromHost(sender) && !GameHost)
                SetLobbyLeaveReason(data[1]);
            break;
        case kLobbyMsgTransfer:
            if (MapTransfer* transfer = LobbyTransfer(); transfer && sender <= 7)
                transfer->Dispatch(data + 3, size - 3, uint8_t(sender));
            break;
        default:
            break;
    }
    // The code is returned even when the handler itself dropped the message, for example because
    // of its sender.
    return code;
}

uint8_t ReceiveLobbyMessages() {
    uint32_t sender = 0, size = 0;
    const uint8_t* data = nullptr;
    if (!KNetReceiveMessage(&sender, &data, &size)) {
        // Having nothing waiting is the normal end of a poll and stays silent. A real failure is
        // reported, yet returns the same code.
        if (KErrGetLastError() != KERR_NET_NOTHING_WAITING && !FatalNetErrorShown)
            ReportLastNetError(kNetMsgNetworkFailed, "lobby", 0);
        return kLobbyMsgNothing;
    }
    return HandleLobbyMessage(sender, data, size);
}

void GreetNewPlayer(uint32_t player) {
    if (!GameHost || player > 7)
        return;
    const std::string name = PlayerName(player);
    // The ban is tested before the state, so a banned player gets that reason even when the lobby
    // takes nobody any more.
    if (IsBanned(name.c_str())) {
        SendKickNotice(kLeaveBanned, player);
        return;
    }
    if (LobbyState != kLobbyMember || GameStartRequested) {
        SendKickNotice(kLeaveNotAccepting, player);
        return;
    }
    // The newcomer counts as unfinished from here on, so AllUsersDone stays false until AddUser
    // takes it over and its file is complete.
    if (MapTransfer* transfer = LobbyTransfer())
        transfer->MarkPending(uint8_t(player));
    // The names go ahead of the game info, because the client queues its join as soon as it takes
    // the info.
    if (!GameTypeReplacesMapRules())
        SendForceNames(player);
    SendGameInfo(player);
}

bool IsBanned(const char* name) {
    for (const std::string& ban : gBans)
        if (KStrCompareNoCaseN(ban.c_str(), name, 25) == 0)
            return true;
    return false;
}

void AddBan(const char* name) {
    if (!IsBanned(name))
        gBans.emplace_back(name, strnlen(name, 24));
}

// OpenLobby calls this before the host copies in its map's force names; the other way round the
// names would be lost.
void ResetLobbyMessages() {
    gBans.clear();
    for (auto& name : LobbyForceNames)
        name.fill(0);
}
