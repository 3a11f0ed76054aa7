// The command card's button actions. An action never changes the game
// itself: it queues a command for the next turn (every machine carries it
// out), or puts the game screen into order targeting or building placement,
// or switches the card to a menu. Several check costs or energy first and
// answer with a notice instead of acting.
#pragma once
#include "console/ButtonSets.h"

#include <cstdint>
#include <string_view>

// The action by its name without the "BtnAct" prefix; null when none.
ButtonAction ButtonActionNamed(std::string_view name);

// The cost check before a morph or a placement for the console unit's owner:
// the pending cost, the supply, then first and second resource with their
// notices. True when everything is there.
bool CheckConsoleUnitCost(uint16_t type);
// Whether some selected unit has the tech's energy (1/256 units, computed in
// 32 bits); otherwise the energy notice of the console unit's race.
bool HasEnergyForTech(uint8_t tech);
bool HasEnergyForCloak();

// The targeting orders of a spell: unit, fog and ground order; false for a
// tech that starts no targeting.
struct SpellOrders {
    uint8_t unit = 0, fog = 0, ground = 0;
};
bool SpellTargetingOrders(uint8_t tech, SpellOrders& orders);

void BtnActTrain(uint16_t type, uint8_t queued);
void BtnActStop(uint16_t argument, uint8_t queued);
void BtnActBuild30(uint16_t type, uint8_t queued);
void BtnActCastSpell(uint16_t tech, uint8_t queued);
void BtnActSelectLarvae(uint16_t argument, uint8_t queued);
void SetModeButtonSetAction(uint16_t set, uint8_t queued);
