// Units coming into a match: the opening information written when a match
// begins (the local player, and the type and race of the eight players), and
// the free spot where a unit placed beside something can stand: its point
// when free, else the first free position on rectangular rings of growing
// size round it, on the 8-pixel grid, within bounds.
#pragma once
#include "objects/UnitServices.h"

#include <array>
#include <cstdint>

struct OpeningInformation {
    uint32_t localPlayer = 0;
    std::array<uint8_t, 8> slotTypes{};
    uint32_t spare1 = 0;
    std::array<uint8_t, 8> slotRaces{};
    uint32_t spare2 = 0;
};
extern OpeningInformation OpeningInfo;

// Fills OpeningInfo from the player slots as they stand now.
void InitStartInfo();
// Whether `other`, on the map, keeps `unit` from standing where their boxes meet.
bool BlocksFreeSpot(const CUnit* other, const CUnit* unit);
// The spot for `unit` at or round (x, y); written to (outX, outY). False
// with UnitErrorText 60 when there is none.
bool FindFreeSpot(const SpotBounds* bounds, const CUnit* unit, int32_t x, int32_t y, int32_t& outX,
                  int32_t& outY, bool allowSearch);
// Installs FindFreeSpot as the unit services' free-spot search (match start).
void InstallNewUnitSpots();
