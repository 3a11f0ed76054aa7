// Finding targets: the search for attack candidates around a unit sorted
// into six priority classes of at most 16 units each, the nearest or a
// random best candidate, issuing the attack order, the provoker a unit may
// answer, the periodic review of an attacking unit's target, the target
// choice of computer-player units, dropping targets that became allies, the
// retreat point, and the guard orders 2, 3 and 4.
#pragma once
#include "objects/CUnit.h"

#include <array>
#include <cstdint>

constexpr uint32_t kTargetPriorities = 6;
constexpr uint32_t kCandidatesPerPriority = 16;

// The shared scratch record of one search.
struct AttackCandidateLists {
    std::array<uint32_t, kTargetPriorities> counts{};
    std::array<std::array<CUnit*, kCandidatesPerPriority>, kTargetPriorities> units{};
    uint32_t maxRange = 0;
    uint32_t minRange = 0;
};
extern AttackCandidateLists AttackCandidates;

CUnit* AcquireTarget(CUnit* unit);
CUnit* AcquireRandomTarget(CUnit* unit);
uint32_t TargetPriority(const CUnit* searcher, CUnit* candidate);
void OrderAttackUnit(CUnit* target, CUnit* unit, bool automatic, bool answerDirectly);
bool RetaliateAgainstProvoker(CUnit* unit);
void NoteProvoker(CUnit* attacker, CUnit* victim);
bool IsBetterProvoker(const CUnit* current, const CUnit* victim, const CUnit* attacker);
// The re-examination of the target by the attack-like orders.
void ReviewAttackTarget(CUnit* unit);
bool FindAttackTarget(CUnit* unit, bool answerDirectly, bool allowAllTypes, bool keepInArea);
bool HasEnemyInRange(CUnit* unit);
void DropAlliedTargets(CUnit* unit);
// The move target of a planned path: (x, y), or, while the unit follows a
// moving moveTargetUnit, that unit's position led along its heading by three
// of the chaser's halt distances when the led point lies on the map. A new
// point also becomes the next waypoint and unsettles the flingy; the
// moveTargetUnit is kept.
void SetInterceptMoveTarget(CUnit* unit, int16_t x, int16_t y);
struct RetreatPoint {
    int16_t x;
    int16_t y;
};
RetreatPoint ChooseRetreatPoint(const CUnit* attacker, CUnit* unit);
bool TargetOffLimits(const CUnit* target, const CUnit* unit);
bool PointOffLimits(int32_t x, int32_t y, const CUnit* unit);

// The guard orders.
void PickIdleOrder(CUnit* unit);   // order 2
void GuardStep(CUnit* unit);       // order 3
void TurretGuardStep(CUnit* unit); // order 4
