// Destinations where ground units can stand: a point the player clicked on a
// cliff, inside a wall or on ground the units cannot reach moves first into a
// region reachable from where they come, then onto the centre of a tile of
// that region near the point, then in 8-pixel steps off unwalkable tiles.
#pragma once
#include <cstdint>

struct CUnit;

struct SpotPoint {
    int16_t x = 0;
    int16_t y = 0;
};
struct SpotExtents {
    int16_t left = 0, up = 0, right = 0, down = 0;
};

// 0 with the point unchanged when the unit's type can stand there; else the
// point moves (SearchFreeSpot from the unit's position) and 1.
uint32_t FindFreeSpotForUnitType(const CUnit* unit, SpotPoint& point);
// The same for a box of width x height (a group's box), coming from `from`.
uint32_t FindFreeSpotForBox(int32_t height, SpotPoint& point, int32_t width, SpotPoint from);
// The three stages; always 1.
uint32_t SearchFreeSpot(SpotPoint& point, const SpotExtents& extents, SpotPoint from);
