// The call-site ids of the game random generator's combat draws, in one
// table so that no two draws share an id by accident (the generator counts
// its calls per id). Other subsystems keep their ids beside their code.
#pragma once
#include <cstdint>

enum : uint8_t {
    kRandomWeaponCooldown = 12,      // the -1..+2 frames added to a weapon's cooldown
    kRandomTargetPick = 19,          // a random pick among the best attack candidates
    kRandomIdleOrderPick = 29,       // the first guard timer of a unit that becomes idle
    kRandomLaunchSpin = 52,          // the side of a spinning bullet's launch
    kRandomBulletMiss = 53,          // whether a shot at a covered target misses
    kRandomChainPick = 54,           // the unit a chained hit strikes
    kRandomCritterStep = 55,         // the direction and length of a critter's walk
    kRandomLarvaStep = 56,           // the step of a wandering larva
    kRandomSpellCooldown = 57,       // the -1..+2 frames added to a spell's cooldown
    kRandomOverlayDraw = 58,         // the point a new damage overlay takes
    kRandomColourShuffle = 59,       // the players' colour slots at the match start
    kRandomChildLifeTimer = 60,      // the frames a hangar child lives on after its parent died
    kRandomRecallSound = 61,         // which of the two recall sounds plays
    kRandomHallucinationFacing = 62, // the facing a hallucination's copy takes
    kRandomAiAttackTarget = 63,      // the target region a scripted computer player's wave takes
    kRandomAiChargeList = 64,        // the enemy player whose units an all-out attacker tries first
};
