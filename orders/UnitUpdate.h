// The per-frame unit update: once per logic frame every unit on the map
// moves, then each runs its timers, regeneration and orders; hidden,
// sight-only and dead units get their own steps. The walk order of the lists
// and of the steps is part of the simulation and the same on every machine.
// Units here have the game's real sprites.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Restagger periods: order timers every 150 frames over 0..7, detection
// timers every 300 frames over 0..29.
constexpr uint32_t kOrderTimerRestaggerFrames = 150;
constexpr uint32_t kDetectionRestaggerFrames = 300;
constexpr uint8_t kOrderTimerPhases = 8;
constexpr uint8_t kDetectionTimerPhases = 30;

// Per-frame regeneration in 1/256 points, and burning damage.
constexpr int32_t kShieldRegeneration = 7;
constexpr int32_t kHitPointRegeneration = 4;
constexpr int32_t kBurnDamage = 20;

// What the update asks of the subsystems still to come (status effects,
// combat, power, the game screen, the computer player). Unset entries use the
// least form named beside them.
struct UnitUpdateHooks {
    // Whether nothing of the local selection can act. Unset: the selection is
    // empty or every selected unit is disabled.
    bool (*selectionCannotAct)() = nullptr;
    // The selection-circle colour of a player's units. Unset: its relation
    // to the local player (RelationColour).
    uint8_t (*selectionCircleColour)(uint8_t player) = nullptr;
    // Clears the computer player's once-per-frame flag. Unset: nothing.
    void (*aiBeginUnitFrame)() = nullptr;
    // Recomputes which players detect a cloaked unit. Unset: nothing.
    void (*updateDetection)(CUnit* unit) = nullptr;
    // The status-effect step, every 8 frames. Unset: nothing.
    void (*updateStatusEffects)(CUnit* unit) = nullptr;
    // Hit points (1/256) clamped to the type's maximum, overlays refreshed.
    // Unset: clamped only.
    void (*setUnitHitPoints)(CUnit* unit, int32_t hitPoints) = nullptr;
    // Damage with no attacking unit, credited to a player, the attack
    // reaction on. Unset: the hit points drop and the unit is killed at 0.
    void (*damageUnit)(CUnit* unit, int32_t damage, uint8_t creditedPlayer) = nullptr;
    // The energy drain of the cloak list, then the power field. Unset: nothing.
    void (*drainCloakEnergy)() = nullptr;
    void (*updatePowerFields)() = nullptr;
};
// Installs a whole table and returns the one it replaced.
UnitUpdateHooks SetUnitUpdateHooks(const UnitUpdateHooks& hooks);
const UnitUpdateHooks& UnitUpdateHooksInUse();

// The splash hits recorded per frame: 32 slots of 16 (attacker, target)
// pairs; the update advances to the next slot each frame and empties it.
constexpr uint32_t kSplashHitSlots = 32;
constexpr uint32_t kSplashHitPairs = 16;
struct SplashHit {
    CUnit* attacker = nullptr;
    CUnit* target = nullptr;
};
struct SplashHitLog {
    SplashHit pairs[kSplashHitSlots][kSplashHitPairs] = {};
    uint32_t slot = 0;
    uint32_t count = 0; // pairs recorded in the current slot
};
extern SplashHitLog SplashHitRing;

// Selection-circle colours: a player's relation to the local player.
enum : uint8_t { kRelationSelf = 0, kRelationAlly = 1, kRelationEnemy = 2 };
uint8_t RelationColour(uint8_t player);

// Makes the logic frame run UpdateAllUnits (and, while the game is paused,
// TickActiveUnitFlashes) and connects the update's sprite steps to the
// thingies. Called when a match starts.
void InstallUnitUpdate();

// One frame of all units. Called only by the logic step.
void UpdateAllUnits();
// One frame of a unit of the active or sight-only list, then of its turret.
void UpdateUnit(CUnit* unit);
// Runs the unit's sprite for one frame; a sprite that lost its last image
// was freed, and the unit forgets it.
void UpdateUnitSprite(CUnit* unit);
// Timers, regeneration, the life timer and burning of one unit.
void UpdateUnitTimers(CUnit* unit);
// The movement step of a unit on the map, carrying its turret along.
void UpdateUnitMovement(CUnit* unit);
// Re-tests whether the local player still sees the unit; a unit just lost
// from sight leaves the selection and, if a building, its image in the fog.
void RefreshUnitVisibility(CUnit* unit);
// One frame of a sprite's selection flash: the circle shows while bit 0x8 of
// the counter is set and, when the flash ends, stays only on a selected sprite.
void TickSpriteFlash(CSprite* sprite, uint8_t colour);
// The flash of every unit on the map but turrets and hidden sprites, in its
// owner's relation colour: all that runs of the units while the game is paused.
void TickActiveUnitFlashes();
// The selection-circle colour of a player's units, and the circle put on a
// sprite in it (nothing when it shows one already).
uint8_t CircleColour(uint8_t player);
void ShowSelectionCircle(CSprite& sprite, uint8_t colour);
// Takes the selection circle (images 561..570) off a sprite.
void RemoveSelectionCircle(CSprite* sprite);
