// The local half of an order that waits for its target: the click on the
// map (or the minimap) checks that the selected units can carry the order
// out on that target, shows the first problem in the status line with an
// error sound, or sends the targeted-order command 0x15 and plays the
// acknowledgement. The executor of 0x15 gives the order on every machine
// (match/CommandExecutors.h).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

constexpr uint16_t kNoError = 0xFFFF;

// What the checks ask of combat, spells, the console and sound; unset
// checks answer as noted, unset reports do nothing.
struct TargetedOrderHooks {
    // Whether the unit may cast the tech on the target (error id through `error`). Unset: yes.
    bool (*checkSpellTarget)(const CUnit* unit, uint8_t tech, const CUnit* target, uint16_t type, int32_t x,
                             int32_t y, uint16_t* error) = nullptr;
    // Whether the unit lacks the energy (1/256 points). Unset: no.
    bool (*lacksEnergy)(const CUnit* unit, uint32_t energy) = nullptr;
    // The unit's own weapons: whether they reach a unit type or a target. Unset: yes.
    bool (*canAttackUnitType)(uint16_t type, const CUnit* unit) = nullptr;
    bool (*canAttackTarget)(const CUnit* target, const CUnit* unit) = nullptr;
    // Another weapon: whether it can hit the target. Unset: yes.
    bool (*weaponCanTarget)(uint8_t weapon, const CUnit* target, const CUnit* unit) = nullptr;
    // A target out of reach, or inside the minimum range. Unset: no.
    bool (*targetOutOfReach)(const CUnit* unit, const CUnit* target) = nullptr;
    bool (*insideMinimumRange)(const CUnit* unit, const CUnit* target) = nullptr;
    // A weapon's target error string. Unset: 0.
    uint16_t (*weaponTargetErrorString)(uint8_t weapon) = nullptr;
    // Reports: a string and a sound for a player; an error string (0: no
    // text) with the error sound of the unit's race; the acknowledgement.
    void (*playSoundAndText)(uint8_t player, uint16_t string, uint16_t sound) = nullptr;
    void (*showErrorAndBeep)(const CUnit* unit, uint8_t player, uint16_t string) = nullptr;
    void (*unitAck)(CUnit* unit) = nullptr;
};
TargetedOrderHooks SetTargetedOrderHooks(const TargetedOrderHooks& hooks);
// The game's checks (weapons, energy, spell targets) and reports (texts and
// sounds through the sound hooks), installed at start-up.
void InstallTargetedOrderChecks();

// The target click: the unit under the point (or null) and the type of a
// fog-covered object there (228: none). Nothing unless target selection is on.
void IssueTargetedOrder(int32_t x, int32_t y, CUnit* target, uint16_t type);
// The text of a failed weapon order.
uint16_t ChooseTargetErrorText(uint8_t weapon, uint16_t error, const CUnit* target);
// The left click on the map while target selection is on.
uint32_t TargetingClickOnMap(int16_t screenX, int16_t screenY);
