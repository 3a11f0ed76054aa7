// The timed effects abilities and special weapons put on units: a damage
// absorbing pool, a speed boost, a slow, a lock, a freeze, a stun, a damaging
// aura, a drain that never kills, acid stacks, and the sight-sharing and
// blinding markers. Each shows an overlay image on the unit (or its turret),
// counts down in steps of 8 frames, and ends with its overlay. Also here:
// the purge, the re-creation of running effects on a new sprite, the area
// routines the bullet effects call, the per-frame walk of the cloak list and
// its saved form. Timers are bytes that saturate; the unit fields are:
//   absorbAmount/absorbTimer  the pool     disableTimer   the lock
//   speedBoostTimer           the boost    disableTimer2  the stun
//   slowTimer                 the slow     freezeTimer    the freeze
//   effectTimer/Source/Player the aura     effectTimer2   the drain
//   effectTimer3              an area weapon's one-hit mark
//   playerMarks               sight markers, markerBits  blind markers
//   sporeCount/sporeTimers    acid stacks
#pragma once
#include "objects/CUnit.h"
#include "objects/SavedSection.h"

#include <cstdint>

struct CBullet;

constexpr uint16_t kAbsorbPoolAmount = 64000;
constexpr uint8_t kAbsorbPoolSteps = 168;
constexpr uint8_t kBoostSteps = 37;
constexpr uint8_t kSlowSteps = 75;
constexpr uint8_t kDrainSteps = 75;
constexpr uint8_t kAcidSteps = 150;
constexpr uint8_t kAcidMaxStacks = 9;
constexpr uint8_t kAuraWeapon = 34;
constexpr uint8_t kDrainWeapon = 60;
constexpr uint8_t kEnergyBurnWeapon = 33;
constexpr uint8_t kNoAuraPlayer = 8;
constexpr uint8_t kEffectLockSteps = 131;   // the lock of bullet effect 4
constexpr uint8_t kEffectFreezeSteps = 131; // the freeze of bullet effect 12
constexpr uint8_t kEffectStunSteps = 22;    // the stun of bullet effect 22

// Overlay image bases (plus the unit's size class 0, 1 or 2).
enum : uint16_t {
    kOverlayLock = 361,
    kOverlayFreeze = 365,
    kOverlayAbsorbFront = 371,
    kOverlayAbsorbBack = 374,
    kOverlayAbsorbHit = 377,
    kOverlayAura = 380,
    kOverlaySlow = 384,
    kOverlayDrain = 388,
    kOverlayPurge = 967,
    kOverlayBlind = 976,
    kOverlayStun = 982,
    kOverlayAcid = 986,
    kOverlayAcidLast = 997,
};

uint16_t OverlaySizeClass(const CUnit* unit);

void BeginAbsorbPool(CUnit* unit);
void ReduceAbsorbPool(CUnit* unit, uint32_t amount);
void BeginLock(CUnit* unit, uint8_t duration);
void BeginStun(CUnit* unit, uint8_t duration);
void BeginFreeze(CUnit* unit, uint8_t duration);
void DisableUnitForEffect(CUnit* unit);
void EndLock(CUnit* unit);
void EndStun(CUnit* unit);
void EndFreeze(CUnit* unit);
void BeginAura(CUnit* unit, CUnit* source, uint8_t player);
void AuraTick(CUnit* unit);
void BeginSlow(CUnit* unit);
void BeginDrain(CUnit* unit);
void AddAcidStack(CUnit* unit);
void StartSpeedBoost(CUnit* unit);
void AttachPlayerMarker(CUnit* unit, uint8_t player);
void AttachSightMarker(CUnit* unit, uint8_t player);
void PurgeStatusEffects(CUnit* unit);
// Removes every acid stack and its overlay.
void ClearAcid(CUnit* unit);

// The area routines of the bullet effects.
void SlowArea(int32_t x, int32_t y, CUnit* except);
void FreezeArea(int32_t x, int32_t y, CUnit* except);
void StunArea(int32_t x, int32_t y, CUnit* except);
void BurnEnergyArea(int32_t x, int32_t y, CUnit* except);
void KillTargetForEnergy(CUnit* target, CUnit* caster);
void SpawnPairFromTarget(CUnit* caster, CUnit* target);
void CreateWebUnit(int32_t x, int32_t y, uint8_t player);
// A unit of `type` for player 11 that others walk through, at the point
// clamped for its type, living at most lifeCap frames; the creation error
// goes to `player` when it cannot be made (null then).
CUnit* CreateEffectUnit(uint16_t type, int32_t x, int32_t y, uint8_t player, uint16_t lifeCap);
// The drain of an area weapon on one unit (never the attacker, an
// untargetable or a burrowed unit), which reacts to the attacker.
void DrainAreaUnit(CUnit* unit, CUnit* attacker);
// One acid stack on an enemy flyer of `player` that player can see.
void AcidAreaUnit(CUnit* unit, uint8_t player);
// The ability effect of a bullet's weapon effect id (4, 6..14, 16..18, 21, 22).
void ApplyBulletAbilityEffect(uint8_t effect, CBullet* bullet);

// The 8-frame step of every running effect.
void UpdateStatusEffects(CUnit* unit);
// Shows the running effects again on the unit's current sprite.
void ReapplyStatusEffects(CUnit* unit);
// The unit burrows: the pool's, aura's, slow's and drain's overlays go, the effects run on.
void HideEffectOverlays(CUnit* unit);

// Each frame after the orders: members without a request leave the list and
// decloak; members that asked only for themselves lose the field bit and cloak.
void RefreshCloakList();
// The list head as a u32 unit reference (index + 1 | generation << 11, 0 none).
// The load refuses an index past the pool or a generation that is not the
// live unit's.
bool SaveCloakList(const SaveSink& file);
// The head in its saved form (the unit's pool index and generation, 0 for
// none), and back: false for a head that names no live unit.
uint32_t SavedCloakListHead();
bool RestoreCloakListHead(uint32_t saved);
bool LoadCloakList(const LoadSource& file);

// What the effects ask of the match: the next frame's sight refresh (a
// blinding marker). Unset: nothing.
struct StatusEffectHooks {
    void (*requestSightRefresh)() = nullptr;
};
StatusEffectHooks SetStatusEffectHooks(const StatusEffectHooks& hooks);

// Installs the effect step, the cloak list walk and the bullets' ability
// effects into the unit update and combat. Called by the match start.
void InstallStatusEffects();
