// Units enter transports (mobile carriers) and bunkers (grounded buildings
// whose passengers fire from inside) and leave them again. A loaded unit is
// taken off the map and remembered by id in one of the carrier's load slots;
// its container link (linkedUnit) names the carrier, status 0x40 marks it
// carried, and in a bunker 0x20 replaces its ability to move.
#pragma once
#include "objects/CUnit.h"
#include "orders/HiddenUnits.h"

#include <cstdint>

// Takes the first free slot of the carrier; false (nothing changed) when the
// carrier has none.
bool LoadUnitInto(CUnit* carrier, CUnit* unit);
// Takes the unit out of its carrier's slots: with relocate it is moved to the
// carrier, else it is shown again with the carrier's unload sound. Nothing
// is cleared in the carrier when no slot holds the unit's id.
void LeaveTransport(CUnit* unit, bool relocate);
// Puts one loaded unit down at the nearest free spot next to its carrier;
// false when the carrier may not unload now or no spot is free.
bool UnloadUnit(CUnit* unit);
// The nearest free spot for the unit round the carrier's position.
bool FindSpotNearCarrier(const CUnit* carrier, const CUnit* unit, int32_t& x, int32_t& y);

void OrderEnterTransport(CUnit* unit);   // 92
void OrderTransportIdle(CUnit* carrier); // 93
void OrderPickUpUnit(CUnit* carrier);    // 94
void OrderCallIntoCarrier(CUnit* unit);  // 95
void OrderAwaitTransport(CUnit* unit);   // 96, also run for hidden units
void OrderUnloadAll(CUnit* carrier);     // 111
void OrderMoveAndUnload(CUnit* carrier); // 112

// The flash at the bunker's firing port that faces where a passenger fires.
void BunkerFiringFlash(CUnit* unit);

// The frames between two unloads of a mobile carrier.
constexpr uint8_t kUnloadPauseFrames = 15;

// Fills the unit services' unload entry (a dying carrier's passengers).
void InstallTransportOrders();
