// What combat asks of the subsystems that are still to come or sit above the
// order layer: unit counting and the death count (economy), the computer
// player's answers, the status effects of ability weapons and a few others
// (sounds go through the object layer's sound hooks). Each entry is a named stand-in until its owner installs
// it: unset, it does the least named beside it, so combat runs on its own.
#pragma once
#include "kavel/core/KHooks.h"
#include "objects/CUnit.h"

#include <cstdint>

struct CBullet;

struct CombatHooks {
    // Economy: a unit of `player` killed `unit` (player -1 for none). Unset: nothing.
    void (*countUnitDeath)(int32_t player, CUnit* unit) = nullptr;
    // Economy: finished units of a type a player owns. Unset: counted from
    // the player's unit list.
    uint32_t (*completedUnitCount)(uint8_t player, uint16_t type) = nullptr;
    // Computer player. Unset: false, null, true and nothing.
    bool (*aiTargetMarked)(const CUnit* unit, const CUnit* target) = nullptr;
    CUnit* (*pickBetterTarget)(CUnit* unit, CUnit* first,
                               CUnit* second) = nullptr; // unset: first, else second
    CUnit* (*aiSuggestedTarget)(CUnit* unit, bool airborne) = nullptr;
    bool (*aiPointAllowed)(const CUnit* unit, int32_t x, int32_t y) = nullptr;               // unset: true
    bool (*aiPathAllowed)(uint8_t player, uint16_t toRegion, uint16_t fromRegion) = nullptr; // unset: true
    void (*aiUnitAttacked)(CUnit* unit, CUnit* attacker, uint32_t kind, uint32_t flag) = nullptr;
    bool (*aiGuardTarget)(CUnit* unit) = nullptr; // the computer redirected the unit
    bool (*aiGuardAtHome)(CUnit* unit) = nullptr;
    void (*aiUseHitPointAbility)(CUnit* unit) = nullptr;
    void (*aiAnswerAttack)(CUnit* unit, CUnit* target) = nullptr;
    // A computer unit calling a strike asks its player to cloak it. Unset: nothing.
    void (*aiCloakUnit)(CUnit* unit) = nullptr;
    // The computer's group attack-move (order 158): true when the group
    // logic held the unit this run (it follows its leader, waits for its
    // group, or stops for a pickup in its region); unset: false. Then the
    // request to keep the unit in its region; unset: nothing.
    bool (*aiGroupHoldsUnit)(CUnit* unit) = nullptr;
    void (*aiReturnToRegion)(CUnit* unit) = nullptr;
    // Ability effects of weapons (status effects, fields, spawned units),
    // by effect id: the bullet, its target and its source. Unset: nothing.
    void (*abilityEffect)(uint8_t effect, CBullet* bullet) = nullptr;
    // The unit's armour upgrade level (unset: the owner's level of the
    // type's armour upgrade).
    uint8_t (*unitArmor)(const CUnit* unit) = nullptr;
    // A hit takes `amount` from the unit's absorbing pool (unset: subtracted).
    void (*reduceAbsorbPool)(CUnit* unit, uint32_t amount) = nullptr;
    // Shows the shield flash toward `direction` (unset: nothing).
    void (*shieldFlash)(CUnit* unit, uint8_t direction) = nullptr;
};
// Installs a whole table and returns the one it replaced.
CombatHooks SetCombatHooks(const CombatHooks& hooks);
const CombatHooks& CombatHooksInUse();

// The owner's level of an upgrade through the unit rules (0 unset).
uint8_t PlayerUpgradeLevel(uint8_t player, uint8_t upgrade);
// The alliance of two units' owners (player 11 counts as its sprite's player).
bool UnitsAllied(const CUnit* a, const CUnit* b);

// The damage-overlay data of the image layer, still to come. Unset: no
// overlays (count 0) and no steps.
struct DamageOverlayHooks {
    uint32_t (*overlayCount)(const CUnit* unit) = nullptr;
    // add: one more flame step (a light flame, or a light one becomes heavy);
    // else one step less.
    void (*step)(CUnit* unit, bool add) = nullptr;
};
DamageOverlayHooks SetDamageOverlayHooks(const DamageOverlayHooks& hooks);
const DamageOverlayHooks& DamageOverlayHooksInUse();
