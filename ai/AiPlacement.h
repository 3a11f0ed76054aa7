// Where a computer player puts a new building: a 64 x 64 map of candidate
// tiles around a search point, narrowed by the layout rules (same region
// group and height, route distance, calm regions, room around unwalkable
// ground, resources, depots and add-ons, spacing discs between turrets,
// power spreading, neighbour rules and free lines through the centre), then
// the remaining tile nearest to a reference point along the regions. Most
// rules are undone when they would leave no tile, so they act as
// preferences. The game-type set-up uses the same search for the flag
// beacons.
#pragma once
#include <array>
#include <cstdint>

struct CUnit;

constexpr int32_t kSpotMapSide = 64;
constexpr int32_t kSpotMapCentre = 32;
using SpotMap = std::array<uint8_t, kSpotMapSide * kSpotMapSide>;

// Search radii in tiles: most buildings, turrets, add-ons beside their producer.
constexpr int32_t kSpotRadiusDefault = 64;
constexpr int32_t kSpotRadiusTurret = 40;
constexpr int32_t kSpotRadiusAddon = 3;

// The spacing discs, largest first: side and rows ('x' a cell of the disc).
struct SpacingDisc {
    int32_t side = 0;
    std::array<const char*, 17> rows{};
};
extern const std::array<SpacingDisc, 4> SpacingDiscs;

// The free lines of the street pattern, cleared one after another.
struct StreetLine {
    int32_t column = 0, row = 0, columnStep = 0, rowStep = 0;
};
extern const std::array<StreetLine, 13> StreetPatternLines;

// The worker a spot is searched for while the map is built (the placement
// test's builder), and the unit the last power search went round.
extern const CUnit* PlacementBuilder;
extern CUnit* PowerSearchUnit;

// The type whose footprint the map is laid for (an add-on's parent).
uint16_t PlacementMappedType(uint16_t type);
bool IsTownHallType(uint16_t type);

// 1 with the spot (the centre of the placement box in pixels), 0 when no
// tile is left. `x` and `y` are the search point in pixels.
bool FindBuildingSpot(const CUnit* unit, uint16_t type, int32_t x, int32_t y, int32_t& spotX, int32_t& spotY,
                      int32_t radius);
// With `useCountdown`, nothing while the player's placement retry countdown
// runs, and a failure starts it.
bool FindSpotWithRetry(int32_t radius, uint16_t type, bool useCountdown, const CUnit* unit, int32_t x,
                       int32_t y, int32_t& spotX, int32_t& spotY);
bool FindAddonSpot(const CUnit* unit, bool useCountdown, uint16_t type, int32_t& spotX, int32_t& spotY);
// The countdown that holds back the player's next spot search (one of its
// turn timers, lowered at each of its turns).
uint8_t& AiPlacementRetryCountdown(uint8_t player);

// The candidate map alone (for the tests): every rule of the search applied.
void BuildPlacementMap(uint16_t mappedType, SpotMap& map, uint8_t player, int32_t x, int32_t y,
                       int32_t radius);
void StreetPattern(SpotMap& map);
