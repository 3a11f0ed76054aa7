// Secondary orders, hidden units and burrowing. Beside its current order a
// unit runs a secondary order once per frame: training (38), larva spawning
// (78), creep spreading with larvae (102), keeping itself cloaked (109), the
// end of a secondary order (110), the cloaking field for the owner's units
// nearby (131) and the upkeep of hallucinations (149). Units on the hidden
// list (loaded, inside a building) have an update of their own and keep only
// their cloak requests. Burrowing runs orders 116 (go under), 117 (stay) and
// 118 (come up); a burrowed unit keeps itself cloaked.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

constexpr uint8_t kSecondaryNothing = 23;
constexpr uint8_t kSecondaryHallucinationUpkeep = 149;
constexpr uint8_t kSecondaryEnding = 110;
constexpr uint8_t kSecondaryCloakNearby = 131;

// What the secondary orders ask of the layers above. Unset: nothing (the
// creep grows no further).
struct SecondaryOrderHooks {
    // One creep growth step around (x, y); false when nothing was left to grow.
    bool (*growCreepStep)(int32_t x, int32_t y) = nullptr;
    // A computer player's burrowed unit may cast or look for a target.
    void (*aiBurrowedTurn)(CUnit* unit) = nullptr;
};
SecondaryOrderHooks SetSecondaryOrderHooks(const SecondaryOrderHooks& hooks);

// The unit's secondary order for one frame, after its order.
void RunSecondaryOrder(CUnit* unit);
// One frame of a unit on the hidden list: its turret first, movement,
// timers, the hidden order dispatch, secondary orders and its sprite.
void UpdateHiddenUnit(CUnit* unit);

// Order handlers: 101 (secondary 102), 103 (secondary 23), 116, 117, 118.
void OrderSetSecondary102(CUnit* unit);
void OrderSetSecondary23(CUnit* unit);
void OrderBurrow(CUnit* unit);
void OrderBurrowed(CUnit* unit);
void OrderUnburrow(CUnit* unit);
// A burrowing or burrowed unit comes up (type 103 always).
void QueueUnburrow(CUnit* unit);
void EnterBurrowedState(CUnit* unit);
void LeaveBurrowedState(CUnit* unit);
