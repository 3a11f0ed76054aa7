// What unit creation, completion and removal (and the collision order step)
// ask of the subsystems above the object layer: orders and abilities, the
// player's selection and console, the computer player, creep and power
// fields. Those subsystems install their operations when a match is set up;
// tests install their own. An operation left unset does nothing (or answers
// the value named beside it), so the object layer runs on its own.
#pragma once
#include "kavel/core/KHooks.h"
#include "objects/CUnit.h"

#include <cstdint>
#include <utility>

// A rectangle in pixels, bounds included, that a free-spot search keeps to.
struct SpotBounds {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};

struct UnitServices {
    // Order queue and orders. Queued orders are added with no target and
    // unit type 228.
    void (*issueImmediateOrder)(CUnit* unit, uint8_t order) = nullptr;
    void (*queueOrder)(CUnit* unit, uint8_t order) = nullptr;
    void (*insertOrderAtHead)(CUnit* unit, uint8_t order) = nullptr;
    void (*beginNextOrder)(CUnit* unit) = nullptr;
    void (*finishOrder)(CUnit* unit) = nullptr;
    // The order at the head or tail of the queue; 189 (none) when empty.
    uint8_t (*headOrder)(const CUnit* unit) = nullptr;
    uint8_t (*tailOrder)(const CUnit* unit) = nullptr;
    void (*removeHeadOrder)(CUnit* unit) = nullptr;
    void (*removeTailOrder)(CUnit* unit) = nullptr;
    // Removes every queued order whose target unit is `target`.
    void (*removeOrdersTargeting)(CUnit* unit, const CUnit* target) = nullptr;
    void (*killUnit)(CUnit* unit) = nullptr;
    void (*stopMoving)(CUnit* unit) = nullptr;
    // Unset: the unit is put there clamped (position, sprite, finder).
    void (*setUnitPosition)(int32_t x, CUnit* unit, int32_t y) = nullptr;
    void (*relocateUnit)(int32_t x, CUnit* unit, int32_t y) = nullptr;
    // Unset: the hidden unit is put on the map by the creation code.
    void (*showUnit)(CUnit* unit) = nullptr;
    void (*applyUnitSight)(CUnit* unit) = nullptr;
    void (*replaceUnitImage)(CUnit* unit, bool useConstructionImage) = nullptr;
    // A free spot for the unit near (x, y) within the bounds (null: the
    // square reaching 128 pixels round the point), searching rings round the
    // point when it is taken and allowSearch is set; the spot is written back
    // into (x, y). False when there is none.
    bool (*findFreeSpot)(const SpotBounds* bounds, const CUnit* unit, int32_t& x, int32_t& y,
                         bool allowSearch) = nullptr;
    void (*applyUnitTypeUpgrades)(CUnit* unit) = nullptr;
    void (*updateUnitSpeed)(CUnit* unit) = nullptr;
    void (*cloakUnit)(CUnit* unit, uint16_t sound) = nullptr;
    void (*decloakUnit)(CUnit* unit, uint16_t sound) = nullptr;
    void (*removeFromCloakList)(CUnit* unit) = nullptr;
    void (*releaseHangarChildren)(CUnit* unit) = nullptr;
    void (*releaseHeldUnit)(CUnit* unit) = nullptr;
    // A placed unit the scenario marks as a hallucination becomes one.
    void (*makeHallucination)(CUnit* unit) = nullptr;
    // False when the passenger finds no room outside.
    bool (*unloadUnit)(CUnit* unit) = nullptr;
    void (*attachToNearbyParent)(CUnit* unit) = nullptr;
    void (*detachAddon)(CUnit* building) = nullptr;
    void (*cancelUnitInProgress)(CUnit* unit) = nullptr;
    void (*clearTrainQueue)(CUnit* unit) = nullptr;
    void (*abortResearch)(CUnit* unit) = nullptr;
    void (*abortUpgrade)(CUnit* unit) = nullptr;
    void (*clearWaitingQueue)(CUnit* resource) = nullptr;
    void (*workerLeaveResource)(CUnit* resource, CUnit* worker) = nullptr;
    void (*forgetBulletTarget)(CUnit* unit) = nullptr;
    // Runs the death animation of a thingy a unit kept (typeData word 5).
    void (*releaseThingy)(void* thingy) = nullptr;
    void (*removeSelectionCircle)(CUnit* unit) = nullptr;
    void (*changeUnitType)(CUnit* unit, uint16_t type) = nullptr;
    void (*setUnitOwner)(CUnit* unit, uint8_t player) = nullptr;
    void (*setUnitSpriteOwner)(CUnit* unit, uint8_t player) = nullptr;
    void (*markPowerFieldsDirty)() = nullptr;
    void (*removePowerProvider)(CUnit* unit) = nullptr;
    void (*endOrderTargeting)() = nullptr;
    void (*adjustUnitCounts)(CUnit* unit, int32_t delta) = nullptr;
    void (*adjustCompletedCounts)(CUnit* unit, int32_t delta) = nullptr;
    uint32_t (*gameRandom)(uint32_t callerId) = nullptr; // answers 0 unset
    bool (*gameRandomEnabled)() = nullptr;               // answers false unset
    // Creep (scenario).
    bool (*spreadsCreep)(uint16_t type, uint32_t flag) = nullptr;
    void (*spreadCreepAroundBuilding)(CUnit* unit) = nullptr;
    void (*placeCreepUnderBuilding)(uint16_t type, int32_t x, int32_t y) = nullptr;
    void (*cancelCreepRecede)(CUnit* unit) = nullptr;
    bool (*queueCreepRecede)(CUnit* unit) = nullptr; // answers true unset
    void (*removeCreepAround)(CUnit* unit) = nullptr;
    // Building placement check of a scripted creation (tile position).
    bool (*checkCreatePlacement)(uint8_t player, uint16_t type, int32_t tileX, int32_t tileY) = nullptr;
    void (*setResourceImageByAmount)(CUnit* unit) = nullptr;
    // Selection, console and screen.
    void (*unselectUnit)(CUnit* unit) = nullptr;
    void (*setSelection)(CUnit* const* units, uint32_t count) = nullptr;
    void (*invalidateConsole)() = nullptr;
    // The console portrait's unit; forgetting hides the portrait.
    const CUnit* (*portraitUnit)() = nullptr;
    void (*forgetPortrait)() = nullptr;
    bool (*placementActive)() = nullptr;
    bool (*canPlaceWithOrder)() = nullptr; // the placement under way is still allowed
    void (*cancelPlacement)() = nullptr;
    void (*refreshPlacementOverlays)() = nullptr;
    void (*previewAddonOnUnit)(CUnit* unit) = nullptr;
    void (*printTextLine)(const char* text, uint8_t colour) = nullptr;
    // The player's slot type (1 computer, 2 human, 3 and 7 from maps).
    uint8_t (*playerSlotType)(uint8_t player) = nullptr;
    // Computer player. A unit made by another unit (trained, morphed, built)
    // is handed over with its maker; any other unit it gains is adopted.
    void (*aiTakeNewUnit)(CUnit* unit, CUnit* maker) = nullptr;
    // A building a worker raised joins that worker's town.
    void (*aiAddToMakersTown)(CUnit* unit, CUnit* maker) = nullptr;
    void (*aiAdoptUnit)(CUnit* unit) = nullptr;
    void (*aiForgetDeadUnit)(CUnit* unit) = nullptr;
    void (*aiRemoveFromTown)(CUnit* unit) = nullptr;
    void (*aiForgetTrackedUnit)(CUnit* unit) = nullptr;
    void (*aiReleaseRecord)(CUnit* unit) = nullptr; // a kind-1 record: unit cleared, loss counted
    void (*aiBuildingLost)() = nullptr;
    // A computer player's worker that carries one resource unit more per load
    // (unset: none does).
    bool (*aiExtraHarvest)(const CUnit* worker) = nullptr;
    // The unit's strength kept as its ground value (kind 0) and air value (kind 1).
    uint16_t (*estimateDamageRate)(const CUnit* unit, uint32_t kind) = nullptr;
};

// Installs a whole table and returns the one it replaced.
UnitServices SetUnitServices(const UnitServices& services);
const UnitServices& Services();

// Runs a service when it is installed; nothing otherwise.
template <typename Op, typename... Args>
void CallService(Op UnitServices::*op, Args&&... args) {
    KCallHook(Services(), op, std::forward<Args>(args)...);
}

// The pathing layer's spatial structures, which unit creation, placement and
// removal keep up to date: the unit finder, the occupied tiles, the
// collision marks and the air repulse. Pathing installs them at match set-up
// (InstallUnitSpatialIndexes); unset, a unit enters none of them.
struct UnitSpatialHooks {
    void (*finderInsertUnit)(CUnit* unit) = nullptr;
    void (*finderMoveUnit)(int32_t dx, CUnit* unit, int32_t dy) = nullptr;
    void (*addToSpatialIndexes)(CUnit* unit) = nullptr;
    void (*removeFromSpatialIndexes)(CUnit* unit) = nullptr;
    void (*setOccupiedTiles)(const CUnit* unit, int32_t x, int32_t y) = nullptr;
    void (*clearOccupiedTiles)(const CUnit* unit, int32_t x, int32_t y) = nullptr;
    void (*markUnitCollisions)(CUnit* unit) = nullptr;
    void (*addRepulseUnit)(CUnit* unit) = nullptr;
};
UnitSpatialHooks SetUnitSpatialHooks(const UnitSpatialHooks& hooks);
const UnitSpatialHooks& UnitSpatialHooksInUse();

// Runs a spatial hook when it is installed; nothing otherwise.
template <typename Op, typename... Args>
void CallSpatialHook(Op UnitSpatialHooks::*op, Args&&... args) {
    KCallHook(UnitSpatialHooksInUse(), op, std::forward<Args>(args)...);
}
