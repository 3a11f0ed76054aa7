// Larvae: where the buildings of types 131 to 133 put a new larva (type 35),
// the traffic counters that keep new larvae off the side where workers
// arrive, and the tests that keep a wandering larva on its side and on creep.
// The spawn timer, the larva's creation and its wander order call these.
#pragma once
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"

#include <cstdint>

constexpr uint16_t kLarvaType = 35;
enum : uint8_t { kLarvaLeft = 0, kLarvaTop = 1, kLarvaRight = 2, kLarvaBottom = 3 };
// A side's counter when a worker arrives there; every arrival lowers the
// nonzero counters by one.
constexpr int16_t kLarvaTrafficMark = 30;
// The orders under which a larva's order state is its side.
constexpr uint8_t kLarvaWanderOrder = 77;
constexpr uint8_t kLarvaWanderOrder2 = 156;

// Raised by IsCountedLarva during one finder search; the caller zeroes it.
extern int8_t NearbyLarvaCount;

// The building's four side counters (left, top, right, bottom).
int16_t LarvaSideTraffic(const CUnit* building, uint8_t side);
void SetLarvaSideTraffic(CUnit* building, uint8_t side, int16_t value);

// Finder predicate: counts the building's visible larvae; true on the third.
uint32_t IsCountedLarva(CUnit* candidate, void* building);
// The point is on creep inside the map and a step of (dx, dy) further lands
// inside the map on walkable ground or creep that no building covers.
bool LarvaPointUsable(MapPoint point, int32_t dx, int32_t dy);
void SetLarvaSide(CUnit* larva);
bool FindLarvaSpawnPoint(const CUnit* building, MapPoint& point);
// Makes a larva of the building's owner at the point, its parent the
// building and its side set, and hands it to the building's town when the
// building has one. Null when no unit could be made.
CUnit* CreateBuildingLarva(CUnit* building, MapPoint point);
void MarkLarvaTraffic(CUnit* building, const CUnit* unit);
// Whether (x, y) lies beyond the parent's box edge on the larva's side.
bool ChkLarvaStray(const CUnit* larva, int32_t x, int32_t y);
// The point 10 pixels beyond the middle of the larva's side.
void GetLarvaStrayPoint(const CUnit* larva, int32_t& x, int32_t& y);
// A wandering larva's side must be 0..3: a saved game whose larva holds
// another value is refused when it loads.
bool LarvaSideIsValid(const CUnit* unit);
