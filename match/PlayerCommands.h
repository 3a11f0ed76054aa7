// The executors of the player and game commands: restart (0x08), shared
// vision (0x0D), alliances (0x0E), pause and resume (0x10, 0x11), cheats
// (0x12), the lobby's latency-status bit (0x38, 0x39), a player leaving in a
// replay (0x57) and chat lines (0x5C). Each acts for
// the acting player only, and what the game options forbid does nothing on
// every machine alike.
#pragma once
#include <array>
#include <cstdint>

enum : uint8_t {
    kCmdLatencyStatusOn = 0x38,
    kCmdLatencyStatusOff = 0x39,
};

// Pauses each player still has in a multiplayer game (3 at match start).
constexpr uint8_t kPausesPerPlayer = 3;
extern std::array<uint8_t, 8> PlayerPausesLeft;
// The chat command's text: 80 bytes after the code and the player byte.
constexpr uint32_t kChatTextBytes = 80;

// What the executors ask of the interface, the palette and the session
// above the match. Unset entries do nothing (queries: the value beside them).
struct PlayerCommandHooks {
    bool (*isPaused)() = nullptr; // false
    void (*pauseGame)() = nullptr;
    void (*resumeGame)() = nullptr;
    void (*greyPalette)() = nullptr;
    void (*restorePalette)() = nullptr;
    void (*updateAllianceColours)() = nullptr;
    // When the local player's alliances change; the chat dialog resets
    // its recipients when it sends to allies.
    void (*resetChatRecipientsToAllies)() = nullptr;
    void (*applyCheatFlags)(uint32_t flags, const char* playerName) = nullptr;
    void (*printChatMessage)(uint8_t player, const char* text, bool fromReplay) = nullptr;
    void (*setLatencyStatus)(uint32_t netPlayer, bool on) = nullptr;
    void (*playerLeft)(uint8_t player, uint8_t reason) = nullptr;
};
PlayerCommandHooks SetPlayerCommandHooks(const PlayerCommandHooks& hooks);
const PlayerCommandHooks& PlayerCommandHooksInUse();

// Installs the executors below and gives every player its pauses (match start).
void InstallPlayerCommands();

void ExecRestart(const uint8_t* command, uint32_t length);
void ExecSharedVision(const uint8_t* command, uint32_t length);
void ExecAlliance(const uint8_t* command, uint32_t length);
void ExecPause(const uint8_t* command, uint32_t length);
void ExecResume(const uint8_t* command, uint32_t length);
void ExecCheat(const uint8_t* command, uint32_t length);
void ExecLatencyStatus(const uint8_t* command, uint32_t length);
void ExecPlayerLeftInReplay(const uint8_t* command, uint32_t length);
void ExecChat(const uint8_t* command, uint32_t length);
// The game options allow changing alliances (and sharing vision with players).
bool OptionsAllowAlliances();

// Clears the targets of the acting player's weapon orders that are now allies.
void ClearTargetsOnAlliance();
