// What the computer player asks of the match around it that has no home of
// its own yet, through a small table: the game time, the slot types, the
// unit counts, chat lines and the opcodes whose subsystem is still missing.
// Unset entries give 0 (the slot types default to the player slots).
#pragma once
#include "ai/AiOpcodes.h"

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
    // A computer player's turn (budget, guards, captain, towns).
    void (*playerTurn)(uint8_t player) = nullptr;
};

// Installs a table; returns the one it replaces.
AiHooks SetAiHooks(const AiHooks& hooks);
const AiHooks& AiHooksInUse();

// Installs a table for a scope and puts the previous one back after it.
class ScopedAiHooks {
  public:
    explicit ScopedAiHooks(const AiHooks& hooks) : previous_(SetAiHooks(hooks)) {}
    ~ScopedAiHooks() { SetAiHooks(previous_); }
    ScopedAiHooks(const ScopedAiHooks&) = delete;
    ScopedAiHooks& operator=(const ScopedAiHooks&) = delete;

  private:
    AiHooks previous_;
};

// The calls through the table.
uint32_t AiElapsedGameTime();
uint8_t AiPlayerSlotType(uint8_t player);
// `CountPlayerUnits`: types 5 and 30 count together.
uint32_t CountPlayerUnits(uint16_t type, bool completedOnly, uint8_t player);
