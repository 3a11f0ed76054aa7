// The computer players' table of base locations (start locations and
// resource clusters): records 1 to 249, the count in use and the refresh
// countdown. Finding the locations on the map comes with the expansion
// steps; here are the table, its reset and its saved form.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kBaseLocationSlots = 250;

struct BaseLocation {
    int16_t x = 0, y = 0;
    uint8_t mineralFields = 0;
    uint8_t gasUnits = 0;
    uint8_t startLocation = 0;
    uint8_t flags = 0;
    uint32_t minerals = 0;
    uint32_t gas = 0;
    std::array<uint8_t, 32> reserved{};
};

extern std::array<BaseLocation, kBaseLocationSlots> BaseLocations;
extern uint32_t BaseLocationCount;
extern uint32_t BaseLocationCountdown;

// Match start of a new game, after the units are placed: the table afresh.
void CreateBaseLocations();
