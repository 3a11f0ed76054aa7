// The executors of the selection and order commands: select, right-click,
// stop and hold position. Each runs on every machine for the acting player
// (ActivePlayerId, ActiveSelectionId) and re-checks that the units still
// exist, belong to that player and may take the order; a command that no
// longer applies does nothing, on every machine alike. The stream runner has
// already checked the operands' ranges.
#pragma once
#include "objects/CUnit.h"
#include "state/OrderIds.h"

#include <cstdint>

// Command codes executed here besides those CommandStream.h names.
enum : uint8_t {
    kCmdStop = 0x1A,
    kCmdHoldPosition = 0x2B,
};
// Orders given by the executors.

// Installs the executors below and empties every selection (match start).
void InstallCommandExecutors();

// 0x09: n ids; the acting selection becomes the live ones among them.
void ExecSelect(const uint8_t* command, uint32_t length);
// 0x0A and 0x0B: n ids added to or removed from the acting selection.
void ExecSelectAdd(const uint8_t* command, uint32_t length);
void ExecSelectRemove(const uint8_t* command, uint32_t length);
// 0x13: u8 action (0 store, 1 recall, 2 add), u8 group 0..17.
void ExecHotkey(const uint8_t* command, uint32_t length);
// 0x15: i16 x, i16 y, u16 target id (0: none), u16 unit type (228: none),
// u8 order, u8 queued flag: the order for the acting player's own selected
// units that may take it; points off the map, unknown orders and unit types
// past the table do nothing.
void ExecTargetedOrder(const uint8_t* command, uint32_t length);
// 0x14: i16 x, i16 y, u16 target id (0: none), u16 unit type (228: none),
// u8 queued flag.
void ExecRightClick(const uint8_t* command, uint32_t length);
// 0x1A and 0x2B: u8 queued flag.
void ExecStop(const uint8_t* command, uint32_t length);
void ExecHoldPosition(const uint8_t* command, uint32_t length);

// Gives each unit of the acting selection the order its right-click kind
// chooses for the point or target unit.
void IssueRightClickToSelection(int16_t x, int16_t y, CUnit* target, uint16_t unitType, bool queued);
// Gives the order to each unit of the acting selection that may take it on
// the target or point; ground groups sent to open ground keep formation.
void GiveTargetedOrderToSelection(int16_t x, int16_t y, CUnit* target, uint16_t unitType, uint8_t order,
                                  bool queued);
// Whether the unit takes a targeted order at all, and whether it may be
// its own target for the order.
bool CanTakeTargetedOrder(const CUnit* unit, uint8_t order);
bool CanTargetSelf(uint8_t order, const CUnit* unit);
// The hold order of a unit type: its own hold order where it has one, else 107.
uint8_t HoldOrderOfType(uint16_t unitType);
// The filter of the immediate and queueable orders (the acting player's
// completed, working, unburrowed unit not busy with its own version of the
// order), and the order given as such a command gives it.
bool TakesPlainCommandOrder(const CUnit* unit);
void GiveQueueableOrder(CUnit* unit, uint8_t orderId, bool queued);
