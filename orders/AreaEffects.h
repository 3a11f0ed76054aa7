// The two area operations of effect weapons: every unit in the square of 64
// pixels round a point is visited. The air effect puts acid on the enemy
// flyers of a player that player can see; the ground effect drains every
// unit but the source that is neither untargetable nor burrowed, and lets it
// react to the source.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

constexpr int32_t kAreaEffectHalf = 64;

void AirEffectAroundPoint(int32_t y, int32_t x, uint8_t player);
void AreaEffectAroundPoint(int32_t y, int32_t x, CUnit* source);
// The per-unit steps, as the searches call them; both always answer 0 so
// that every unit of the square is visited.
uint32_t AirAreaEffectUnit(CUnit* unit, uint8_t player);
uint32_t GroundAreaEffectUnit(CUnit* unit, CUnit* source);
