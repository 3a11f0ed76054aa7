// The computer player's hooks in the life of units: a unit made by another,
// a unit gained otherwise, a unit that leaves its care, the target filter's
// question about marked targets; the order handlers of the escort (159),
// the rescuable units (161) and the provoked neutral (162); the alliance
// opcodes and the nearest-unit finders. The simulation sits below the AI:
// InstallAiGameHooks puts these into its hook tables at every match start.
#pragma once
#include "objects/CFlingy.h"
#include "objects/Directions.h"

#include <cstdint>
#include <functional>

struct CUnit;
struct AiArea;

// Alliance values.
constexpr uint8_t kAllianceEnemy = 0;
constexpr uint8_t kAllianceAllied = 1;
constexpr uint8_t kAllianceAlliedVictory = 2;

// The accepted unit of a list nearest to (x, y) by ApproxDistance; the first
// found keeps a tie.
template <typename Unit, typename Next, typename Accept>
Unit* NearestUnit(Unit* first, Next next, int32_t x, int32_t y, Accept accept) {
    Unit* best = nullptr;
    int32_t bestDistance = 0;
    for (Unit* unit = first; unit; unit = std::invoke(next, unit)) {
        if (!accept(unit))
            continue;
        const int32_t distance = ApproxDistance(SpriteX(*unit), x, SpriteY(*unit), y);
        if (!best || distance < bestDistance) {
            best = unit;
            bestDistance = distance;
        }
    }
    return best;
}

// A unit's owner as the computer player counts it: owner 11's units are
// counted as their sprite's player.
uint8_t EffectiveOwner(const CUnit* unit);
// Whether the player's alliance value toward the owner is not 0.
bool IsAlliedWith(uint8_t player, uint8_t owner);

void AiTakeNewUnit(CUnit* unit, CUnit* maker);
void AiAdoptUnit(CUnit* unit);
void AiReleaseUnit(CUnit* unit, bool dead);
bool AiTargetMarked(const CUnit* unit, const CUnit* target);

void TurnHostileOnAttack(CUnit* unit);
void RescuableUnitOrder(CUnit* unit);
void AiRegionEscortOrder(CUnit* unit);

void MakePlayerAlliedToAll(uint8_t player);
void AiSendUnitsToRegion(uint8_t player, int32_t x, int32_t y);
void SetAllianceInArea(const AiArea& area, uint8_t player, uint8_t value);

// The nearest unit to the centre of the point's region that the player is
// not allied with; null when none. Ties keep the first found.
CUnit* AiFindNearestEnemy(int32_t x, int32_t y, uint8_t player);
// The owner's unit nearest to (x, y) on walkable ground that the player is
// not allied with; null when none.
CUnit* AiFindNearestUnitOfPlayer(uint8_t owner, uint8_t player, int32_t x, int32_t y);

// Puts the hooks into the unit services and the order dispatch; called by
// the match start once those tables are set, before any unit is made.
void InstallAiGameHooks();
