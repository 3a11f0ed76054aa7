// Small questions about units and small changes of unit state, asked from all
// over the game: health, boxes and distances, facing and speed, type and
// status tests, alliances, names, and the visibility of a box of map tiles.
#pragma once
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"

#include <algorithm>
#include <cstdint>

// Health. Whole hit points are (hitPoints + 255) >> 8, rounded up.
int32_t WholeHitPoints(const CUnit* unit);
int32_t GetMaxHitPoints(const CUnit* unit);
int32_t GetHitPointsAndShields(const CUnit* unit);
int32_t GetMaxHitPointsAndShields(const CUnit* unit);
bool IsHealthLow(const CUnit* unit);    // below 34 percent
bool IsHealthMiddle(const CUnit* unit); // 34 to 66 percent
bool IsType106BelowHalf(const CUnit* unit);

// Boxes are left, top, right, bottom in pixels.
struct UnitBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
struct MapPoint {
    int32_t x;
    int32_t y;
};
UnitBox GetUnitBox(const CUnit* unit);
UnitBox GetUnitTypeBoxAt(const CUnit* unit, int32_t x, int32_t y);
// Keeps the type's box inside the map, its lower edge off the last 32 rows.
MapPoint ClampUnitPosition(uint16_t type, MapPoint point);
MapPoint ClampPointToMap(MapPoint point);
// The 8.8 distance from the exact position to the pixel point.
int32_t DistanceToPoint(const CFlingy& flingy, int32_t x, int32_t y);
// True when the pixel point lies at most d pixels from the exact position.
bool IsWithinDistance(const CFlingy& flingy, int32_t x, int32_t y, int32_t d);

// Movement and facing.
// 0 away from the move target; on it 2 when the target was replaced by a path's end, else 1.
// Inline: the path search asks it of every unit near each point it expands.
inline int32_t IsAtMoveTarget(const CUnit* unit) {
    if (!SpriteIsAt(*unit, unit->moveTargetX, unit->moveTargetY))
        return 0;
    return unit->statusFlags & kUnitMoveTargetReplaced ? 2 : 1;
}
bool IsAtTargetWaypoint(const CFlingy& flingy);
bool IsFacingMovementWaypoint(const CFlingy& flingy);
bool IsFacingTargetWaypoint(const CFlingy& flingy);
// The next target waypoint becomes the point 16 pixels ahead in a direction of 32 steps.
void SetTargetWaypointAhead(uint8_t direction32, CFlingy& flingy);
// +1 for a speed boost, +1 for the owner's speed upgrade, -1 for slowing.
int32_t SpeedModifier(const CUnit* unit);
// The speed after the unit's boost, speed upgrade and slowing.
int32_t ApplySpeedModifiers(int32_t value, const CUnit* unit);
int32_t GetUnitTopSpeed(const CUnit* unit);
int32_t GetUnitAcceleration(const CUnit* unit);
// At most 127 whatever the modifiers: the rate is read as a signed byte, and a
// doubled rate must not wrap to 0.
uint8_t GetUnitTurnRate(const CUnit* unit);

// Type and status predicates.
// Inline: every unit's update asks it several times a frame.
inline bool IsSubunit(const CUnit* unit) {
    return unit && (UnitTypeFlags[unit->unitType] & kTypeSubunit);
}
// Unit types 3 and 17: walkers with a turret whose whole body also turns
// toward the order point, and whose missiles the sprite upgrade changes.
bool TurnsBodyWithTurret(const CUnit* unit);
bool IsUnitType45Or49(const CUnit* unit);
bool IsUnitType131To133(const CUnit* unit);
bool IsUnitType203To213(const CUnit* unit);
bool IsUnitType203Or209(const CUnit* unit);
bool IsUnitType1_16_99_100_104(const CUnit* unit);
bool IsUnitType89_90_93To96(const CUnit* unit);
bool IsHangarChild(const CUnit* unit);
bool IsType73Hangar(const CUnit* unit);
bool IsType85Hangar(const CUnit* unit);
bool IsHangarUnit(const CUnit* unit);
bool IsExtractorType(uint16_t type);
bool HasRallyPoint(const CUnit* unit);
bool IsMorphBuildingType(uint16_t type);
bool IsMorphingBuilding(const CUnit* unit);
bool IsResourceDepot(const CUnit* unit);
// Inline: asked by every requirement check.
inline bool IsUnitDisabled(const CUnit* unit) {
    return (unit->statusFlags & kUnitDisabled) || unit->disableTimer || unit->freezeTimer ||
           unit->disableTimer2;
}
bool IsReadyFlag8000Unit(const CUnit* unit);
bool UsesEnergy(const CUnit* unit);
bool HasStatus1000Or2000(const CUnit* unit);
bool HasStatus800Not10(const CUnit* unit);
bool IsCloakedFrom(const CUnit* unit, const CUnit* viewer);
bool IsLocalPlayerUnit(const CUnit* unit);
bool IsOwnerSlotType3Or4(const CUnit* unit);
bool IsUnitBusy(const CUnit* unit);
// Whether the train queue's slot n after the current one holds a unit type
// (below the first building type).
inline bool QueueSlotIsUnitType(const CUnit* unit, uint32_t n) {
    return unit->trainQueue[(unit->trainQueueSlot + n) % kTrainQueueSlots] < kFirstBuildingType;
}
bool CanJoinGroupSelection(const CUnit* unit);
bool HasActiveRightClick(const CUnit* unit);
int32_t GetUnitTypeFlagClass(const CUnit* unit);
bool UpgradeBelowMax(const CUnit* unit, uint8_t upgrade);

// Alliances; a unit of player 11 counts as its sprite's player.
bool IsEnemyUnit(const CUnit* a, const CUnit* b);
bool IsEnemyOfPlayer(const CUnit* unit, uint8_t player);
// The owners (a bit per player) whose units may be enemies of the unit: each
// owner not allied with it, player 11, whose units take their sprite's
// player, and the bits past the players.
uint16_t EnemyOwnerMask(const CUnit* unit);

// Names and race.
uint8_t GetUnitRace(const CUnit* unit); // 0, 1, 2, or 4 for none
uint8_t GetUnitTypeRace(uint16_t type); // the same by type (a type past the table: none)
// The race the interface speaks for (texts, sounds, gas buildings): the race
// bits tested 0x1, 0x4, 0x2 in that order; 4 for none or a type past the table.
uint8_t InterfaceRaceOfType(uint16_t type);
// The type's name; null when it names a map string and the map has none, ""
// for an index past a table or a type above 227.
const char* GetUnitTypeName(uint32_t type);
uint16_t GetUnitShownType(const CUnit* unit);
const char* GetUnitShownName(const CUnit* unit);
uint32_t GetUnitTimerStep(const CUnit* unit);
CUnit* GetWorkerTarget(const CUnit* unit);

// Tile boxes in tiles; tiles outside the map do not count.
struct TileBox {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
// The part of the box that lies inside the map (a box of no tiles when none
// does). Inline: every unit's visibility box is cut to the map each frame.
inline TileBox ClipToMap(TileBox box) {
    const int32_t left = std::max(box.x, 0);
    const int32_t top = std::max(box.y, 0);
    const int32_t right = std::min(box.x + std::max(box.width, 0), int32_t(MapTileWidth));
    const int32_t bottom = std::min(box.y + std::max(box.height, 0), int32_t(MapTileHeight));
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}
bool AllTilesHidden(TileBox box, uint8_t player);
bool AnyTileUnexplored(TileBox box, uint8_t player);
bool BoxHiddenFromViewer(TileBox box);
bool BoxPartlyUnexploredForViewer(TileBox box);
uint8_t PlayersSeeingBox(TileBox box);
// PlayersSeeingBox for a box of at least one tile wholly on the map. Inline:
// every unit's sprite asks it for its box each frame.
inline uint8_t PlayersSeeingMapBox(TileBox box) {
    KAVEL_ASSERT(box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0 &&
                 box.x + box.width <= MapTileWidth && box.y + box.height <= MapTileHeight);
    // A player sees the box unless every tile is hidden from it: the players
    // hidden everywhere are the tiles' hidden bits taken together.
    uint32_t hiddenEverywhere = kTileHiddenMask;
    const uint32_t first = MapTileIndex(uint32_t(box.x), uint32_t(box.y));
    for (uint32_t row = 0; row < uint32_t(box.height); ++row) {
        const uint32_t* tiles = &TileFlags[first + row * MapTileWidth];
        for (uint32_t column = 0; column < uint32_t(box.width); ++column)
            hiddenEverywhere &= tiles[column];
    }
    return uint8_t(~hiddenEverywhere);
}
uint8_t ExplorerPlayersOfBox(TileBox box);

// Sprite direction in 32 steps on every image.
void SetUnitSpriteDirection32(CUnit* unit, uint8_t step);

// State changes.
void ClearOrderTarget(CUnit* unit);
void SetUnitEnergy(CUnit* unit, uint8_t value);
void SetUnitAirborne(bool airborne, CUnit* unit);
void RefreshUnitElevationFlags(CUnit* unit);
// Pathing flag bit 0 (ground level): set while the sprite's elevation (the
// type's without a sprite) is below 12.
void RefreshUnitGroundLevel(CUnit* unit);
void SetStatus8000000(CUnit* unit);
void DisableUnit(CUnit* unit);
// Runs the animation on every image of the unit's sprite, when it has one; a
// sprite whose animation is locked only when forced.
void RunUnitAnimation(CUnit* unit, uint8_t animation, bool force);
// True when the animation script raised the order signal bit, which is then
// cleared: each signal is acted on once.
bool TakeOrderSignal(CUnit* unit, uint8_t bit);

// The next target waypoint becomes (x, y); so does the next waypoint, marking
// the directions unsettled, when it differs.
void SetNextWaypoint(CUnit* unit, int16_t x, int16_t y);
// Halts the flingy and keeps the move target inside the map for the type.
void StopMoving(CUnit* unit);
// StopMoving, then the next target waypoint becomes the move target.
void StopMovingNow(CUnit* unit);
