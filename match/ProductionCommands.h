// The executors of the production and building commands: train (0x1F),
// cancel a queue slot (0x20), research and
// upgrade and their cancels (0x30 to 0x33). Each acts on the
// acting player's single selected unit and checks every operand before it
// indexes anything by it; what a unit may make is decided by its
// requirement list (CanMakeUnit).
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
// Research (0x30, u8 tech), upgrade (0x32, u8 upgrade) and their cancels
// (0x31, 0x33).
void ExecResearch(const uint8_t* command, uint32_t length);
void ExecUpgrade(const uint8_t* command, uint32_t length);
void ExecCancelResearch(const uint8_t* command, uint32_t length);
void ExecCancelUpgrade(const uint8_t* command, uint32_t length);
// Unit morph (0x23, u16 type): every selected unit of the acting player that
// may morph into the type queues it (paying) and begins order 42. Building
// morph (0x35, u16 type 130..152): the single selected building of that
// range queues the type and begins order 43, which pays.
void ExecUnitMorph(const uint8_t* command, uint32_t length);
void ExecBuildingMorph(const uint8_t* command, uint32_t length);
