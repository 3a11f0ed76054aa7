// The turn buffer: the local player's commands of its next network turn, and
// the senders that pack a command's operands. Nothing the local player does
// changes the game directly; it becomes a command here, the turn pipeline
// sends the buffer as one turn, and every machine runs it at the same turn.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kTurnBufferCapacity = 512;
constexpr uint8_t kNoHotkeyGroup = 255;

extern std::array<uint8_t, kTurnBufferCapacity> TurnBuffer;
extern uint32_t TurnBufferLength;
// The provider's largest turn (128..512) and the turns kept in transit (1 for
// single player, 2..8 from the provider's caps); set when the game is joined.
extern uint32_t MaxTurnSize;
extern uint32_t TurnLatency;
// Set while a match runs; clear in the lobby.
extern uint32_t InMatchTurns;
// The selection the local player last announced (unit ids, 0 for none).
extern std::array<uint16_t, 12> LastSentSelection;
extern uint8_t LastHotkeyGroup;
extern uint32_t LastHotkeyTick;

// Appends one command; sends the buffer first when the command would not fit
// (in a match, and only while the pipeline has room: else it is dropped; in
// the lobby it is dropped).
void QueueCommand(const uint8_t* data, uint32_t length);
// Sends the buffer as one turn now (an empty one as the keep-alive 0x05) and
// starts the next, which in a match opens with the sync command.
void SendTurn();
// On: in-match turns on, the desync history reset, the first sync command
// queued. Off: in-match turns off.
void SetMatchTurnMode(bool on);
// Forgets the buffer and the announced selection (match start).
void ResetTurnBuffer();

// Senders. Unit ids are the 16-bit ids (pool index + 1, generation above).
// A new selection of `count` units: 0x09 with all of them when that is
// shorter, else 0x0B with the removed and 0x0A with the added ones.
void QueueSelectCommands(uint32_t count, const uint16_t* units);
// 0x13: action 0 store, 1 recall (the units are the group's), 2 add. A second
// recall of one group within 500 ms centres the view on it.
void QueueHotkeyCommand(uint8_t group, uint8_t action, const uint16_t* units, uint32_t count);
// 0x06 with the time and the name (at most 27 characters); only the lowest
// network player of the game queues it.
void QueueSaveGameCommand(const char* name);
void QueueGameSpeedCommand(uint8_t speed);
void QueuePauseCommand();
void QueueResumeCommand();
void QueueCheatCommand(uint32_t flags);
void QueueRightClickCommand(uint16_t target, int16_t x, int16_t y, uint16_t unitType, uint8_t queued);
void QueueTargetedOrderCommand(uint8_t order, uint16_t target, int16_t x, int16_t y, uint16_t unitType,
                               uint8_t queued);
void QueueUnitButtonCommand(uint16_t unit);
// A unit leaves every selection: it leaves the announced one too.
void ForgetSentSelectionUnit(uint16_t unit);
