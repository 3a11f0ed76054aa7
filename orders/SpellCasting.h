// Casting spells through orders: sixteen cast orders share one handler that
// walks into range, re-checks the target, pays the tech's energy, cools down
// and plays the order's cast animation, whose script launches the spell's
// weapon; the weapon's hit applies the effect (orders/StatusEffects). The
// absorbing pool (order 141) is applied directly. Energy is not tested or
// spent while cheat flag 0x800 is set.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Messages of casting (the game's string table): too little energy by the
// caster's race, and a target that turned invalid.
enum : uint16_t {
    kSpellNoEnergyRace0 = 864,
    kSpellNoEnergyRace1 = 865,
    kSpellNoEnergyRace2 = 866,
    kSpellNoEnergyNoRace = 868,
    kSpellAbsorbPoolError = 880,
};
constexpr uint8_t kCastSignalDone = 0x02;

// Where casting shows its messages. Unset: the local player's text of the
// string through PlayLocalSoundAndText; an error also with its race's beep.
struct SpellCastHooks {
    // The energy message in the status line (no beep).
    void (*showStatusText)(uint8_t player, uint16_t stringId) = nullptr;
    // An error with the race's beep.
    void (*showErrorAndBeep)(const CUnit* unit, uint16_t stringId) = nullptr;
    // A computer player's caster cast (its cast-happened flag).
    void (*aiCastHappened)(CUnit* unit) = nullptr;
};
SpellCastHooks SetSpellCastHooks(const SpellCastHooks& hooks);

uint16_t EnergyShortageMessage(const CUnit* unit);
// The string to the unit's owner with the race's error beep (through the hook).
void ShowOrderError(const CUnit* unit, uint16_t stringId);
// Too little energy for the cost: the race's message for the local player's
// own command, the next queued order or the idle order, and true.
bool EndsCastForLackOfEnergy(CUnit* unit, uint32_t cost);
// The handler of orders 113, 115, 119..122, 142..147 (but 144's own
// entry), 180, 181, 185 and 186.
void OrderCastSpell(CUnit* unit);
// Order 141: the absorbing pool on the order's target unit.
void OrderCastAbsorbPool(CUnit* unit);
// True when the caster is in range of, and facing, its target unit and can
// pay; ends the order otherwise, showing the check's message.
bool PrepareTargetedCast(uint16_t errorId, CUnit* unit, uint8_t tech, int32_t range, uint32_t* outCost);
bool ApproachCastTarget(int32_t range, CUnit* unit);
bool ApproachSpellTarget(CUnit* unit, bool firstRun);
