// When a computer player attacks beyond the waves its script prepares: the
// script's tests of a prepared wave against the enemy, the wait for running
// attacks, the all-out attack and the regrouping of every unit into one
// wave, the melee player's automatic waves, and the late-game check that
// regroups a player that has become much stronger than its enemies.
#pragma once
#include <cstdint>

struct CUnit;

// Opcode 66: 1 when the prepared wave is stronger in either kind than the
// enemy within 1024 pixels of its target; 0 also when nothing can be attacked.
uint32_t CompareAttackStrength(int32_t x, int32_t y, uint8_t player);
// Opcode 73: the condition of test 0..13 on the enemy owning the buildings
// nearest the prepared wave's target (0 for any other test); the prepared
// attack is dropped again whatever the outcome.
uint32_t EnemyCompositionTest(int32_t x, int32_t y, uint8_t player, uint8_t test);
// Whether some record of the player hunts, stages or attacks.
bool AiPlayerAttacking(uint8_t player);
// Mode not 0: every unit charges the nearest enemy; mode 0: every unit not
// yet in a wave regroups into one wave (while the regroup countdown is 0).
void AiAllUnitsAttack(uint8_t mode, uint8_t player);
// One unit of the all-out attack: it attacks the nearest enemy it may and
// leaves the computer player's records.
void AiChargeNearestEnemy(CUnit* unit);
// Whether every entry of the attack list is matched by a distinct ready unit.
bool AiAttackForceReady(uint8_t player);
// A melee computer player's automatic wave toward the enemy base chosen for it.
void AiMeleeAttackCheck(uint8_t player);
// From game second 360 on (and only without scripted missions): the flag
// 0x200 of every computer player, and the regrouping of one whose army is
// more than twice its enemies' sum.
void AiLateGameCheck();

// The countdown that keeps a regrouping from repeating (lowered with the
// player's timers at its turn).
uint8_t& AiRegroupCountdown(uint8_t player);
constexpr uint8_t kAiRegroupTurns = 24;
constexpr uint32_t kAiLateGameFromSecond = 360;
