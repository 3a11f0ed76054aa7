// Right-click actions: the order each selected unit takes when the player
// right-clicks the ground or a unit, chosen by the unit type's right-click
// kind through a table of seven handlers; whether a unit may take such an
// order at all; the local feedback (message and sound) when no selected unit
// can act on the clicked target; and the flash of the order marker.
#pragma once
#include "objects/CUnit.h"

#include <array>
#include <cstdint>

constexpr uint32_t kRightClickKindCount = 7;
// The worker test's answer when no worker order applies.
constexpr uint8_t kNoWorkerOrder = 189;

// A handler: (unit, x, y, clicked unit or null, clicked unit type or 228) -> order id.
using RightClickHandler = uint8_t (*)(CUnit* unit, int16_t x, int16_t y, CUnit* clicked,
                                      uint16_t clickedType);
extern const std::array<RightClickHandler, kRightClickKindCount> RightClickAction;

// What the right-click code asks of combat, abilities, harvesting, thingies,
// the console and sound. Unset tests answer false (techTargetError: 0, no
// error), unset operations do nothing.
struct RightClickHooks {
    bool (*isOwnGasBuilding)(const CUnit* clicked, const CUnit* unit) = nullptr;
    uint16_t (*techTargetError)(const CUnit* target, uint8_t player, uint8_t tech) = nullptr;
    bool (*canAttackTarget)(const CUnit* target, const CUnit* unit, bool flag) = nullptr;
    bool (*targetOutOfReach)(const CUnit* unit, const CUnit* target) = nullptr;
    bool (*insideMinimumRange)(const CUnit* unit, const CUnit* target) = nullptr;
    // The sprite of a remembered building image at the point; null when none.
    CSprite* (*findRememberedImageAt)(int16_t x, int16_t y) = nullptr;
    void (*setSelectionFlash)(CSprite* sprite, uint8_t counter) = nullptr;
    void (*showOrderMarker)(int16_t x, int16_t y) = nullptr;
    // The local console's selection (12 slots, null for empty) and lead unit.
    CUnit* (*consoleSelectionSlot)(uint32_t slot) = nullptr;
    CUnit* (*consoleUnit)() = nullptr;
    // Sound: the listed least volume of a sound, whether effects are ducked,
    // and a sound played without position at a volume in percent.
    uint8_t (*soundMinVolume)(uint16_t sound) = nullptr;
    bool (*soundsDucked)() = nullptr;
    void (*soundPlayVolume)(uint16_t sound, uint32_t volume) = nullptr;
    // Shows a text of at most 218 characters in the status line for 7000 ms
    // and marks the status line for redrawing.
    void (*showStatusLine)(const char* text) = nullptr;
};
// Installs a whole table and returns the one it replaced.
RightClickHooks SetRightClickHooks(const RightClickHooks& hooks);
const RightClickHooks& RightClickHooksInUse();

// The handlers.
uint8_t RightClickNone(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType);
uint8_t RightClickUnit(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType);
uint8_t RightClickCarrier(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType);
uint8_t RightClickStatic(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType);
uint8_t RightClickWorker(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType);
uint8_t RightClickBuilderWorker(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType);
// A worker's order on a clicked resource, gas building or depot; 189 when none applies.
uint8_t WorkerRightClick(const CUnit* clicked, const CUnit* unit);

// The order the unit takes for a right-click, by its effective kind; 23
// (nothing) for a kind past the table.
uint8_t RightClickOrder(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType);
bool CanTakeRightClick(const CUnit* unit);
bool RightClickCanMove(const CUnit* unit);
// RightClickKind, with a hallucinated worker (kind 4 or 5) counting as kind 1.
uint8_t EffectiveRightClickKind(const CUnit* ignored, const CUnit* unit);

// Flashes a remembered image or the unit at the point, else shows the order
// marker there. Returns the remembered image's sprite found, or null.
CSprite* FlashOrderMarker(int16_t x, int16_t y, CUnit* unit);
// The decision of a right click on a remembered unit once its point comes
// into sight: the unit of that type there, when it still stands, becomes
// the click's target; the order that fits goes to the front of the queue
// and the walk there ends.
void ResolveRightClickWhenSeen(CUnit* unit, uint16_t unitType, int16_t x, int16_t y);

// True as soon as one unit of the local selection can act on the clicked
// unit (or the ground); otherwise plays and shows the first slot's reason
// and returns false.
bool RightClickFeedback(const CUnit* clicked);

// Order 39 makes the target (the unit itself when none) the rally unit and its
// position the rally point; order 40 makes the point the rally point and
// forgets the rally unit, so a new unit never follows an old rally unit.
void SetRallyFromOrder(CUnit* unit, uint8_t order, int16_t x, int16_t y, CUnit* target);
