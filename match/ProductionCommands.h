// The executors of the production and building commands: train (0x1F),
// cancel a queue slot (0x20) and place a building (0x0C). Each acts on the
// acting player's single selected unit and checks every operand before it
// indexes anything by it.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Queue positions of the cancel command that are not positions.
enum : uint16_t {
    kCancelLastSlot = 254,
    kCancelNothing = 255,
};

void InstallProductionCommands();

void ExecTrain(const uint8_t* command, uint32_t length);
void ExecCancelTrain(const uint8_t* command, uint32_t length);
void ExecPlaceBuilding(const uint8_t* command, uint32_t length);

// Whether the producer may make the type. The requirement lists are not
// built yet: this stands in for them, allowing a completed, working
// building of the acting player to train a unit (not a building) of its
// own race, and a worker to place a building of its own race.
bool CanMakeUnitWithoutRequirements(const CUnit* producer, uint16_t type, uint8_t player);
