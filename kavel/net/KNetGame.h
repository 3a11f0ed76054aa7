// Kavel networking: games. The host creates a game and has the provider
// advertise it; others list the advertised games and join one through a
// handshake of control commands with the host. Leaving, dropping a player,
// handing the host role on, the game's mode and its fields complete a game's
// life. Turns, messages and datagrams inside a game run over packets here too.
#pragma once
#include "kavel/net/KNet.h"
#include "kavel/net/KNetConn.h"

#include <cstdint>
#include <vector>

// Errors of the game operations.
enum : uint32_t {
    KERR_NET_HOST_ONLY = 288,
    KERR_NET_NO_ANSWER = 1232,
    KERR_NET_JOIN_REFUSED = 0x85100067,
    KERR_NET_OTHER_PRODUCT = 0x85100079,
};

// Reasons for leaving beside KNET_LEAVE_SHUTDOWN.
enum : uint32_t {
    KNET_LEAVE_FAILED = 1,
    KNET_LEAVE_NEW_GAME = 2,
};

// Mode flags of a game.
constexpr uint32_t KNET_MODE_PRIVATE = 0x1;
constexpr uint32_t KNET_MODE_FULL = 0x2;
constexpr uint32_t KNET_MODE_ADVERTISED = 0x4;
constexpr uint32_t KNET_MODE_CLOSED = 0x8;

// Fields of KNetGetGameInfo.
constexpr uint32_t KNET_INFO_NAME = 1;
constexpr uint32_t KNET_INFO_PASSWORD = 2;
constexpr uint32_t KNET_INFO_DESCRIPTION = 3;
constexpr uint32_t KNET_INFO_MODE = 4;
constexpr uint32_t KNET_INFO_CREATE_DATA = 5;
constexpr uint32_t KNET_INFO_MAX_PLAYERS = 6;

// A game as the provider lists it or finds it to join; the in-memory form
// of the provider's record, its link and extra-data words widened to pointers.
struct GAMEREC {
    uint32_t id = 0;
    uint32_t mode = 0;
    uint8_t unread1[4] = {};
    KNetAddress hostAddress;
    uint8_t unread2[8] = {};
    uint32_t gameType = 0;
    char name[128] = {};
    char description[128] = {};
    GAMEREC* next = nullptr;
    const void* extra = nullptr; // the GAMESTATUS the host advertised, or null
    uint32_t extraSize = 0;
    uint32_t productCode = 0;
    uint32_t versionNumber = 0;
};

// What a host advertises with its game: size 12, players now, most players.
struct GAMESTATUS {
    uint32_t size = 12;
    uint32_t currentPlayers = 0;
    uint32_t maxPlayers = 0;
};
constexpr uint32_t KNET_GAMESTATUS_SIZE = 12;

// What KNetEnumGamesEx hands its callback.
struct GAMEENTRY {
    uint32_t size = 4;
    uint32_t id = 0;
    const char* name = nullptr;
    const char* description = nullptr;
    uint32_t gameType = 0;
    uint32_t currentPlayers = 0;
    uint32_t maxPlayers = 0;
};

using KNetGameCallback = uint32_t (*)(uint32_t id, const char* name, const char* description);
using KNetGameExCallback = uint32_t (*)(const GAMEENTRY* entry);

// Creates a game hosted by the local player (slot 0) and advertises it.
// Errors 87 (no out id, no name, maximum 0, no player name), 1204, or the
// provider's advertising error.
uint32_t KNetCreateGameEx(const char* name, const char* password, const char* description, uint32_t gameType,
                          uint32_t gameData, uint32_t mode, const void* createData, uint32_t createDataSize,
                          uint32_t maxPlayers, const char* playerName, const char* playerDescription,
                          uint32_t* playerId);
uint32_t KNetCreateGame(const char* name, const char* password, const char* description, uint32_t gameType,
                        const void* createData, uint32_t createDataSize, uint32_t maxPlayers,
                        const char* playerName, const char* playerDescription, uint32_t* playerId);
// Joins the game with the id (or, with id 0, the name). Errors 87, 1204, 1232
// (no answer), 0x85100067 (refused), 0x85100079 (another product or version),
// 0x85100069 (dropped at once), 8 (no connection), or the provider's own.
uint32_t KNetJoinGame(uint32_t gameId, const char* gameName, const char* password, const char* playerName,
                      const char* playerDescription, uint32_t* playerId);
// Drops the player of the slot at its next turn. Errors 1204, 87 (slot 255
// or the local slot), 0x85100070, 0x8510006A.
uint32_t KNetDropPlayer(uint32_t slot, uint32_t reason);
uint32_t KNetDropAllPlayers(uint32_t reason);
// Host only (288): sets the mode flags, optionally emptying the password.
uint32_t KNetSetGameMode(uint32_t mode, uint32_t clearPassword);
uint32_t KNetGetGameInfo(uint32_t index, void* buffer, uint32_t size, uint32_t* copied);
uint32_t KNetEnumGames(uint32_t value1, uint32_t value2, KNetGameCallback callback, uint32_t* outWord);
uint32_t KNetEnumGamesEx(uint32_t value1, uint32_t value2, KNetGameExCallback callback, uint32_t* outWord);
uint32_t KNetSelectGame(uint32_t flags, const PROGRAMDATA* program, const PLAYERDATA* player,
                        const INTERFACEDATA* interfaceData, const VERSIONDATA* version, uint32_t* playerId);

// Internal, under the network lock.
// True while this context plays a game over packets.
bool KNetInPacketGame();
// Registers the handlers of control commands 6 to 15.
void KNetRegisterGameHandlers();
// Leaves the packet game (nothing when there is none).
void KNetLeavePacketGame(uint32_t reason);
// Leaves that have reached their leave turn take effect.
void KNetProcessDrops();
// The joinable copies of the provider's list, each entry sized by its own
// extra data; empty on failure (the provider's error set) or no games.
struct KNetGameList {
    std::vector<GAMEREC> records; // linked in order through `next`
    std::vector<std::vector<uint8_t>> extras;
};
// Links the records in order and points each at its own extra data.
void KNetLinkGameList(KNetGameList& list);
bool KNetGetGameList(uint32_t value1, uint32_t value2, uint32_t* outWord, KNetGameList& list);

// Turns, messages and datagrams of the packet game, under the lock.
uint32_t KNetPacketSendTurn(const uint8_t* data, uint32_t size);
uint32_t KNetPacketReceiveTurns(uint32_t firstPlayer, uint32_t count, const uint8_t** data, uint32_t* sizes,
                                uint32_t* status);
uint32_t KNetPacketTurnsInTransit(uint32_t* count);
// Frees delivered turns every player has acknowledged past (null: all connections).
void KNetReleaseTurns(CONNREC* connection);

// The local player's turns received and not handed out from the host.
uint32_t KNetGetQueuedTurnCount(uint32_t* count);
// Sends to player id (-1: every player and the local one, -2: every remote one).
uint32_t KNetSendMessage(uint32_t player, const void* data, uint32_t size);
uint32_t KNetSendDatagram(uint32_t player, const void* data, uint32_t size);
// Takes the next message (datagram); the data stays valid until the next is
// taken from the same sender. Errors 87, 1204, 0x85100070, 0x85100069, 0x8510006B.
uint32_t KNetReceiveMessage(uint32_t* sender, const uint8_t** data, uint32_t* size);
uint32_t KNetReceiveDatagram(uint32_t* sender, const uint8_t** data, uint32_t* size);

// Online-service pass-through: the provider does the work; the library
// checks the arguments and adds the game's channel or the player names.
// A provider without the slot: 1204.
uint32_t KNetSendGameChannelText(const char* text);
// Reports the results of `count` slots from `firstSlot`; 1 also when the
// provider has no such slot.
uint32_t KNetReportGameResult(uint32_t firstSlot, uint32_t count, const uint32_t* results, uint32_t value1,
                              uint32_t value2);
// A "/" command for the server (87 without the leading "/"; 31 when refused);
// `reply`, when given, receives the server's answer.
uint32_t KNetSendServerCommand(const char* command, KNetServerReply reply);
// The end of a league match: the path of the replay's league copy, the
// league's game id and the result text (null for none). The provider's
// table holds the two texts as 32-bit pointers; here they are pointers.
// Error 87 without a replay path.
uint32_t KNetProviderReportGame(const char* replayPath, uint32_t gameId, const char* resultText);
uint32_t KNetProviderGetLeagueId(uint32_t* leagueId);

// Patch application statuses.
constexpr int32_t KNET_PATCH_NOTHING = 0;
constexpr int32_t KNET_PATCH_FAILED = -1;
// The files were changed and the program must be brought up to date by its
// installer: downloaded programs are never started.
constexpr int32_t KNET_PATCH_UPDATE_NEEDED = 2;

// Applies the downloaded patch archives the settings list ("Patch" /
// "Patches" of the online service): each must carry a verified signature;
// its "Prepatch.lst" deletes and extracts files of the program folder (paths
// that would leave the folder are refused). The changes are staged and made
// only when every archive checked out. Returns 1 with status 2, else 0 with
// status 0 (no patches) or -1 (an archive that cannot be opened or verified;
// nothing is changed). Error 87 for a null status.
uint32_t KNetApplyPatch(int32_t* status);
