// The lobby's direct messages beside the turns: the host's description of
// the game for a newcomer (0x4A, its end 0x50, the force names 0x4B), join
// notices (0x49), chat and whispers (0x4C, 0x4D), kick notices (0x4E) and
// the map transfer's traffic (0x4F). Each is checked for its size, its
// sender and the lobby's state before it is taken.
#pragma once
#include <array>
#include <cstdint>

enum : uint8_t {
    kLobbyMsgJoinNotice = 0x49,
    kLobbyMsgGameInfo = 0x4A,
    kLobbyMsgForceNames = 0x4B,
    kLobbyMsgChat = 0x4C,
    kLobbyMsgWhisper = 0x4D,
    kLobbyMsgKick = 0x4E,
    kLobbyMsgTransfer = 0x4F,
    kLobbyMsgGameInfoEnd = 0x50,
    kLobbyMsgNothing = 0x51,
    kLobbyMsgIgnored = 0x52,
};
constexpr uint32_t kLobbyGameInfoBytes = 63;
constexpr uint32_t kLobbyForceNameBytes = 30;
constexpr uint32_t kLobbyChatLimit = 119;

extern std::array<std::array<char, kLobbyForceNameBytes + 1>, 4> LobbyForceNames;

void SendJoinNotice(uint32_t netId);
void SendGameInfo(uint32_t player);
void SendForceNames(uint32_t player);
// A slash command is taken by the chat's commands (true, nothing is sent);
// false when the text was not sent (120 characters or more).
bool SendLobbyChat(const char* text);
bool SendLobbyWhisper(uint32_t netId, const char* text);
// The notice three times, then the player is dropped.
void SendKickNotice(uint8_t reason, uint32_t player);
void SendMapChunk(const uint8_t* message, uint32_t n, uint32_t player);
// Takes one waiting message: the code handled, 0x51 for none, 0x52 when it
// was ignored.
uint8_t ReceiveLobbyMessages();
// The handling of one message (for the poll and for tests).
uint8_t HandleLobbyMessage(uint32_t sender, const uint8_t* data, uint32_t size);
// The host's side of a newcomer: a banned name is kicked (reason 1), in
// state 4 before the start the player gets the game's description, else it
// is kicked (reason 4).
void GreetNewPlayer(uint32_t player);

bool IsBanned(const char* name);
// A player name that may stand in a server command ("/stats %s", "/astat
// %s"): not empty, no blank, no '/' and no control character, so that it
// cannot add words or a second command to the text.
bool NameFitsServerCommand(const char* name);
// The online service's provider code ("GATH").
constexpr uint32_t kOnlineServiceProvider = 0x47415448;
void AddBan(const char* name);
// Empties the ban list and the force names (a new lobby).
void ResetLobbyMessages();
