// What the computer player asks of the match around it, through a small
// table that tests replace for a scope (KScopedHooks): the game time, the
// slot types, the unit counts, chat lines, a computer player's turn and the
// opcodes whose subsystem is still missing. An unset entry reads the real
// game state (the trigger clock, the player slots, the player's unit list,
// the game screen's text line); an unset stand-in or turn does nothing.
#pragma once
#include "ai/AiOpcodes.h"
#include "kavel/core/KHooks.h"

#include <cstdint>

struct AiScriptThread;

// The operands an opcode read, in stream order (texts not included).
struct AiOperands {
    uint32_t count = 0;
    uint32_t values[3] = {};
};

struct AiHooks {
    // Seconds of game time (ElapsedGameTime).
    uint32_t (*elapsedGameTime)() = nullptr;
    // The slot type of a player; unset: the player slot's type.
    uint8_t (*playerSlotType)(uint8_t player) = nullptr;
    // The player's units of a type: completed only, or every owned one.
    uint32_t (*unitCount)(uint16_t type, bool completedOnly, uint8_t player) = nullptr;
    // A chat line of a player (opcode `say`).
    void (*chatLine)(uint8_t player, const char* text) = nullptr;
    // An opcode whose subsystem is missing: its thread's step ends after it.
    void (*standIn)(AiScriptThread& thread, AiOp op, const AiOperands& operands) = nullptr;
    // Told of a computer player's turn after its budget, guard, captain and town steps.
    void (*playerTurn)(uint8_t player) = nullptr;
};

// Installs a table; returns the one it replaces.
AiHooks SetAiHooks(const AiHooks& hooks);
const AiHooks& AiHooksInUse();

// The calls through the table.
uint32_t AiElapsedGameTime();
uint8_t AiPlayerSlotType(uint8_t player);
// `CountPlayerUnits`: types 5 and 30 count together.
uint32_t CountPlayerUnits(uint16_t type, bool completedOnly, uint8_t player);
// The player's units of the type alone (no pairing): completed, or all.
uint32_t AiUnitCount(uint16_t type, bool completedOnly, uint8_t player);
void AiChatLine(uint8_t player, const char* text);
