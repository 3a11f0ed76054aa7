// The building placement command 0x0C, on every machine: the one selected
// unit of the acting player gets the order that builds (or lands, or
// places) the type at the tile, when the order may place that type and the
// spot is still free when the command runs.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// What placing asks of the economy and the console; unset entries answer
// the value named beside them (or do nothing).
struct PlaceBuildingHooks {
    // Whether the unit may make the type now (requirements). Unset: yes.
    bool (*canMakeUnit)(const CUnit* unit, uint16_t type, uint8_t player) = nullptr;
    // The cost and supply checks of a building about to be ordered, with
    // their messages to the owner; false stops the order. Unset: paid.
    bool (*takeBuildCosts)(CUnit* builder, uint16_t type) = nullptr;
    // The type goes into the builder's queue (a unit building) or its
    // build-type field (a building making an add-on).
    void (*queueBuild)(CUnit* builder, uint16_t type) = nullptr;
    // The status-line text of a placement code for the local player.
    void (*reportPlacementCode)(uint8_t code) = nullptr;
    // A console refresh after a placement.
    void (*refreshConsole)() = nullptr;
    // Seconds of game time (order 155 is refused after 600). Unset: 0.
    uint32_t (*elapsedGameTime)() = nullptr;
};
PlaceBuildingHooks SetPlaceBuildingHooks(const PlaceBuildingHooks& hooks);
const PlaceBuildingHooks& PlaceBuildingHooksInUse();

// Whether the order may place the type with the unit: build orders (25,
// 30, 31, 32, 36) what the unit may make, orders 46 and 71 (and 155 in the
// first 600 seconds) the unit's own type; every other order never.
bool CanPlaceWithOrder(uint16_t type, uint8_t order, const CUnit* unit);
// 0x0C: u8 order, u16 tile x, u16 tile y, u16 unit type.
void ExecPlaceBuilding(const uint8_t* command, uint32_t length);
// The placement itself, after the checks of the executor.
void ExecutePlacement(uint16_t type, uint8_t order, int32_t tileX, int32_t tileY);
