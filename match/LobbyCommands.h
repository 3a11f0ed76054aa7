// The lobby's command streams and the direct messages. Before a match the
// turns carry each player's lobby changes as lobby commands, run on every
// machine in network player order; the host answers join requests there.
// Beside the turns, chat lines and notices arrive as direct messages.
// Commands that change the game's set-up (the start, slot changes, player
// records, slot states and moves, the final parameters) are taken from the
// host only.
#pragma once
#include <array>
#include <cstdint>

enum : uint8_t {
    kLobbyStartGame = 0x3C,
    kLobbyDownloadPercent = 0x3D,
    kLobbySlotChange = 0x3E,
    kLobbyPlayerInfo = 0x3F,
    kLobbyJoinRequest = 0x40,
    kLobbySetRace = 0x41,
    kLobbySetTeam = 0x42,
    kLobbySetForce = 0x43,
    kLobbySlotState = 0x44,
    kLobbyMoveSlot = 0x45,
    kLobbyGameParams = 0x48,
    kLobbyReadyMark = 0x54,
    kLobbyGameModeStep = 0x5B,
};
constexpr uint16_t kJoinProtocolVersion = 5;
// Refusal reasons of a join.
enum : uint8_t {
    kJoinNoOpenSlot = 2,
    kJoinNotAccepting = 4,
    kJoinWrongSavedGame = 5,
    kJoinWrongVersion = 7,
};
constexpr uint32_t kLobbyAcceptingPlayers = 4;

extern std::array<uint8_t, 8> LobbyReady;
extern std::array<uint32_t, 8> DownloadPercent;
extern bool GameHost;

// The receivers of the lobby screens, and what the host's join handling asks
// of them. Unset entries do nothing (queries: the value beside them).
struct LobbyReceivers {
    void (*command)(const uint8_t* command, uint32_t length, uint32_t sender) = nullptr;
    void (*downloadTextChanged)(uint32_t sender) = nullptr;
    void (*gameModeStep)() = nullptr;
    uint32_t (*lobbyState)() = nullptr;    // 0
    uint32_t (*hostNetPlayer)() = nullptr; // 0
    void (*kick)(uint8_t reason, uint32_t sender) = nullptr;
    // After a join took a slot: the slot-change and player-info commands,
    // the join notice and the full flag of the game.
    void (*joined)(uint8_t slot, uint32_t sender, uint16_t firstValue, uint16_t secondValue) = nullptr;
    // Direct messages: whether the sender's lobby record is in use, its
    // name, and the text line for a notice.
    bool (*isLobbyRecordInUse)(uint32_t sender) = nullptr; // true
    const char* (*lobbyName)(uint32_t sender) = nullptr;   // ""
    void (*showNotice)(const char* line) = nullptr;
    void (*printChat)(uint8_t player, const char* text) = nullptr;
    uint32_t (*chatVisibleMask)() = nullptr; // 0xFF
    // The chat's slash commands, offered a lobby chat line before it is
    // sent: 1 when the line was one (then nothing is sent).
    uint32_t (*chatCommand)(const char* text) = nullptr; // 0
    // A new lobby hears every player again.
    void (*resetChatFilter)() = nullptr;
};
LobbyReceivers SetLobbyReceivers(const LobbyReceivers& receivers);
const LobbyReceivers& LobbyReceiversInUse();

// Whether the host takes network player `sender`'s race choice for slot
// `target` (the lobby screens offer only what it takes): a playable race,
// not in a resumed game, in a melee-style game or on a map computer slot
// offered as open; on the sender's own slot, a slot of its own team, or
// from the host a lobby computer's slot or a slot of a team with a computer.
bool RaceChoiceAllowed(uint32_t sender, uint8_t target, uint8_t race);
// One network player's lobby stream; an unknown or cut-off command ends it.
void RunLobbyCommands(const uint8_t* data, uint32_t length, uint32_t sender);
// The host's answer to a join request (0x40, 18 bytes) from `sender`.
void HandleJoinRequest(const uint8_t* command, uint32_t sender);
// One chat (type 0) or notice (type 1) part of a direct message; the bytes
// it used, 0 to drop the rest of the message.
uint32_t HandleChatMessage(uint32_t size, uint32_t sender, const uint8_t* part, bool isNotice);
// Serves every waiting direct message.
void ReceiveDirectMessages();
// Clears the ready marks and download figures (a new lobby).
void ResetLobbyCommands();
// Fills the match hooks' lobby stream and direct-message entries.
void InstallLobbyCommands();

// Chat lines and whispers leave as direct messages of one part: the kind
// (0 chat, 1 a whisper, shown as a notice), a byte the receiver skips, and
// the text with its terminator, at most 79 characters.
enum : uint8_t {
    kChatMessageChat = 0,
    kChatMessageWhisper = 1,
};
constexpr uint32_t kChatMessageTextLimit = 79;
// The message bytes of a text (cut to its limit).
uint32_t BuildChatMessage(uint8_t kind, const char* text, uint8_t (&message)[kChatMessageTextLimit + 3]);
// Sends a chat part to one network player; a failed send goes through the
// network error path (message 91, fatal) and gives false.
bool SendChatMessage(uint8_t kind, const char* text, uint32_t netPlayer);
// A typed line to each network player 0..7 whose bit is in `recipients` and
// who is in the game; nothing for an empty text or no recipients. Slash
// commands are the chat entry's, which takes them before it sends.
void SendChatText(const char* text, uint16_t recipients);
// The network player takes part in the game (the lobby's record of it is in
// use; without the lobby's answer, a human slot names it).
bool NetPlayerPresent(uint32_t netPlayer);
