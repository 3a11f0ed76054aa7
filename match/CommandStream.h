// The command stream: every change a player makes to a match travels as a game
// command (a code byte and operands of a length fixed by the code). At each
// turn every machine runs every player's stream through RunCommandStream, on
// behalf of that player, so all machines change the game alike; replays feed
// their recorded commands through the same runner.
#pragma once
#include <cstdint>

// Command codes the match code names.
enum : uint8_t {
    kCmdKeepAlive = 0x05,
    kCmdSaveGame = 0x06,
    kCmdLoadGame = 0x07,
    kCmdRestart = 0x08,
    kCmdSelect = 0x09,
    kCmdSelectAdd = 0x0A,
    kCmdSelectRemove = 0x0B,
    kCmdPlaceBuilding = 0x0C,
    kCmdSharedVision = 0x0D,
    kCmdAlliance = 0x0E,
    kCmdGameSpeed = 0x0F,
    kCmdPause = 0x10,
    kCmdResume = 0x11,
    kCmdCheat = 0x12,
    kCmdHotkey = 0x13,
    kCmdRightClick = 0x14,
    kCmdTargetedOrder = 0x15,
    kCmdTrain = 0x1F,
    kCmdCancelTrain = 0x20,
    kCmdUnitMorph = 0x23,
    kCmdUnload = 0x29,
    kCmdResearch = 0x30,
    kCmdCancelResearch = 0x31,
    kCmdUpgrade = 0x32,
    kCmdCancelUpgrade = 0x33,
    kCmdBuildingMorph = 0x35,
    kCmdSync = 0x37,
    kCmdSetLatency = 0x55,
    kCmdReplaySpeed = 0x56,
    kCmdPlayerLeft = 0x57,
    kCmdMinimapPing = 0x58,
    kCmdChat = 0x5C,
};
constexpr uint8_t kFirstCommandCode = 0x05;
constexpr uint8_t kLastCommandCode = 0x5C;
constexpr uint32_t kCommandCodeCount = kLastCommandCode + 1;
// A save or load command's name holds at most 28 bytes with its NUL.
constexpr uint32_t kCommandNameBytes = 28;
// Selection commands carry at most 12 unit ids.
constexpr uint32_t kMaxCommandUnits = 12;

// An executor gets the command's bytes (code first) and its full length; it
// acts for the active player (TurnPipeline.h).
using CommandExecutor = void (*)(const uint8_t* command, uint32_t length);
// Installs the executor of a code (null: the command does nothing).
void SetCommandExecutor(uint8_t code, CommandExecutor executor);
CommandExecutor GetCommandExecutor(uint8_t code);
// Puts back the built-in executors and clears the others.
void ResetCommandExecutors();

// The replay recorder: gets every executed command that replays keep, with
// its sender's network player id. Null: nothing is recorded.
using ReplayRecorderFn = void (*)(const uint8_t* command, uint32_t length, uint32_t netPlayer);
extern ReplayRecorderFn AppendReplayCommandHook;

// Per-turn counters, set by the caller of RunCommandStream.
extern uint32_t KeepAliveCount;
extern uint32_t DesyncDetected;

// Runs a player's stream. Returns 0 when the whole stream was used; a
// negative value when the stream failed at a command (cut off, or a save or
// load name that is not a valid text: the caller ignores the rest); a
// positive value, the bytes from that code on, when it ended at a code that
// ends a stream. A command whose operands name no valid unit, unit type,
// order, tech, upgrade or train slot is dropped and the stream goes on.
int32_t RunCommandStream(const uint8_t* data, uint32_t length, bool fromReplay);

// The length of a text including its NUL when it ends within
// min(maxLength, available) bytes and holds only allowed bytes; 0 otherwise.
// Control bytes 9..13, 18, 19, 20 and 26 are formatting, passed only with
// `allowFormatting`; the other control bytes 1..31 are colour codes, passed
// only with `allowColourCodes`.
uint32_t ValidateNetText(uint32_t maxLength, uint32_t available, bool allowColourCodes, const char* text,
                         bool allowFormatting);

// The little-endian u16 operand at `offset` of a command whose length the
// stream has checked.
uint16_t CommandOperandU16(const uint8_t* command, uint32_t offset);

// The length by which replay playback skips a command of the live stream
// (-1: none, the stream ends there). Codes 0x09..0x0B take 2 + 2n instead.
int32_t CommandLength(uint8_t code);
// True for the commands the live stream still executes during replay playback.
bool IsPlaybackLiveCommand(uint8_t code);
// True for the commands handed on to the replay recorder.
bool IsRecordedCommand(uint8_t code);
