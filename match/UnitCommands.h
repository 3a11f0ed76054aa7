// The executors of the unit commands that take no target: the immediate
// orders (0x1B, 0x1C, 0x1D), returning cargo (0x1E), cancelling a unit or
// building still in progress (0x18 for the one selected unit, 0x19 for
// every selected one) and cancelling the unit a building is adding (0x34).
// Each takes only the acting player's units and runs the order's own
// permission test before it changes anything.
#pragma once
#include <cstdint>

enum : uint8_t {
    kCmdCancelInProgress = 0x18,
    kCmdCancelAllInProgress = 0x19,
    kCmdImmediate52 = 0x1B,
    kCmdRecallChildren = 0x1C,
    kCmdImmediateNothing = 0x1D,
    kCmdReturnCargo = 0x1E,
    kCmdCancelAddon = 0x34,
};

// Installs the executors below (match start, with the other executors).
void InstallUnitCommands();

void ExecImmediateOrder(const uint8_t* command, uint32_t length);
void ExecReturnCargo(const uint8_t* command, uint32_t length);
void ExecCancelInProgress(const uint8_t* command, uint32_t length);
void ExecCancelAllInProgress(const uint8_t* command, uint32_t length);
void ExecCancelAddon(const uint8_t* command, uint32_t length);
