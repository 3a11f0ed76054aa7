// The computer players' table of base locations (start locations and
// resource clusters): records 1 to 249, the count in use and the refresh
// countdown. Finding the locations on the map comes with the expansion
// steps; here are the table, its reset and its saved form.
#pragma once
#include <array>
#include <cstdint>
#include <span>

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

// Match start of a new game, after the units are placed: the table afresh
// from the start locations and the clusters of resources.
void CreateBaseLocations();
// Every logic frame; every 450th the totals and occupied flags are counted again.
void RefreshBaseLocations();
// Takes a location that is neither occupied nor claimed (it becomes
// claimed); false for a taken location or an index outside the table.
bool ClaimBaseLocation(uint32_t index);
// The next location after the index that is neither occupied nor claimed;
// false when none is left up to the count.
bool NextFreeBaseLocation(uint32_t& index);
// Where the player expands from a location: the nearest free location of
// the first class of the mode's preference list (by ground route, else by
// air); it becomes claimed. 0 when none.
uint32_t ChooseExpansionLocation(uint8_t player, uint32_t from, uint32_t mode);

// Distances along the pathing regions, in 32-pixel units: the straight
// distance inside one region or along a route of at most two regions, the
// sum of the legs through the route's region centres otherwise, and
// kNoRegionPath for points of different groups or without a route. The route
// is searched between the two regions' centres, so that it depends on the
// regions alone and a search may keep it for every point of a region.
constexpr int32_t kNoRegionPath = 9999;
int32_t RegionPathDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// What RegionPathDistance knows from the first point and the second point's
// region: every point of that region finishes the distance from it.
struct RegionPathLeg {
    enum Kind : uint8_t { Straight, None, Route };
    Kind kind = Straight;
    int32_t sum = 0;              // pixels up to the last region but one (Route)
    int32_t lastX = 0, lastY = 0; // that region's centre in pixels (Route)
};
RegionPathLeg RegionPathLegTo(int32_t x1, int32_t y1, uint16_t region2);
int32_t FinishRegionPathDistance(const RegionPathLeg& leg, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Whether the player's units may go from a to b: true for one region, two
// groups, no route or a route of at most two regions; else false when a
// region strictly between the ends asks for help, holds a threat or was
// attacked (flag 0x20) in the player's records.
bool RouteIsSafe(uint16_t a, uint16_t b, uint8_t player);

// The regions through which enemies reach a region (at most 24).
constexpr uint32_t kEntryRegionSlots = 24;
struct EntryRegionList {
    std::array<uint16_t, kEntryRegionSlots> regions{};
    uint32_t count = 0;
};
extern EntryRegionList EntryRegions;
// Appends a region not yet in the list; nothing once the list is full.
void AddEntryRegion(uint16_t region);
bool IsEntryRegion(uint16_t region);
// Of the entry regions, the one farthest along the paths from the player's
// bunkers, colonies and cannons' nearest (the first on a tie); false for an
// empty list.
bool FarthestEntryRegion(uint8_t player, uint16_t& region);
// The route enemies take from one region to another: the regions of the
// first of the alternative-route attempts 2 to 6 that gives 1 to maxLength
// of them; 0 when none does.
uint32_t EnemyRouteRegions(uint16_t from, uint16_t to, uint32_t maxLength, std::array<uint16_t, 3>& regions);
// The entry regions of a region: for every player the player is not allied
// with, the route from that player's unit nearest to the region's centre.
void FindExpansionEntryRegions(uint8_t player, uint16_t region, uint32_t maxLength);
// The route length a town's entry regions take.
constexpr uint32_t kTownRouteLength = 4;
// Where a computer player will found a town.
struct TownSite {
    uint8_t player = 0;
    int32_t x = 0;
    int32_t y = 0;
};
// Searches, together on the worker threads, the enemy routes that the
// founding of these towns will ask for, so that the frame that founds them
// finds them in the match's route memo (KeepRegionRoutesForMatch). Only the
// memo changes: the answers are the same whether they come from it or not.
void SearchTownRoutesAhead(std::span<const TownSite> towns);
// A base's region: the player's idle record there is guarded and defended
// (and permanent with the scripted-mission flag).
void GuardIdleBaseRegion(uint8_t player, uint16_t region);
// A new town's surroundings: the idle regions within the depth of the
// region at the point (2 when no enemy route leads in) are guarded and
// defended, the walk ending at the entry regions.
void MarkTownRegions(int32_t x, int32_t y, uint8_t player, uint32_t depth);

struct CUnit;
// The first location whose centre the resource reaches; 0 for none.
uint32_t FindBaseLocationForResource(const CUnit* unit);
// The nearest location: with the scripted-mission flag any location from
// the point, else locations 1 to 8 (the start locations) from the player's
// start location; the later index wins a tie; 0 when none.
uint32_t FindNearestBaseLocation(uint8_t player, int32_t x, int32_t y);
// Workers a location's minerals employ, and with three per gas unit.
uint32_t BaseLocationMineralWorkers(uint32_t index, uint8_t player);
uint32_t BaseLocationWorkerCapacity(uint32_t index, uint8_t player);
// The location's gas units (not mineral fields), nearest to its centre first.
void BaseLocationGasUnits(uint32_t index, CUnit*& first, CUnit*& second, CUnit*& third);
CUnit* BaseLocationMineralField(uint32_t index);
// Where the location's town hall goes: 192 pixels from its farthest
// resource toward the centre when the centre lies farther, else the centre.
void BaseLocationHallSpot(uint32_t index, int32_t& x, int32_t& y);

// The enemy base the player's melee wave goes for, seen from the region: the
// region on the path to it where the enemy is first met (the target, 2500 for
// none) and a large region three steps before it (the staging region, 2500
// for none). A young match's only enemy base, a strong start location, is
// not attacked yet.
uint16_t ChooseAttackBase(uint8_t player, uint16_t region, uint16_t& staging);
// The enemy strength along the path between two regions; 99999999 for
// regions of different groups, 100000000 without a path.
uint32_t PathEnemyStrength(uint16_t from, uint16_t to, uint8_t player, uint16_t& target, uint16_t& stage);
