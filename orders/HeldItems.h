// What a worker carries: a resource load (minerals or gas, shown by a cargo
// image) or one unit, a pick-up item such as the flag of the capture game
// type, which waits on the ground for a worker that takes it (order 97) and,
// dropped where it cannot stay, goes home after a while (order 17). A held
// item is off the map; the worker shows its image and names it in its first
// type-data word, the item names its carrier and remembers its home.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Worker carryFlags: 0x1 gas, 0x2 minerals (the harvesting's), 0x4 a unit.
constexpr uint8_t kCarriesHeldUnit = 0x4;
constexpr uint16_t kFlagItemType = 215;
constexpr uint16_t kNoHeldOverlay = 999;
constexpr uint16_t kItemDropWaitFrames = 337;

// The unit the worker holds, or null.
CUnit* HeldUnitOf(const CUnit* worker);
// The worker holding the item, or null.
CUnit* CarrierOfItem(const CUnit* item);
// The image a held item shows on its carrier.
uint16_t HeldItemImage(uint16_t itemType);
// Frees the first shadow image (405..418), then the first carried image
// (392..404, else 958..959) and answers its type; 999 when there is none.
uint16_t RemoveHeldOverlays(CUnit* unit);
// Whether the unit carries the flag item, itself (a worker) or through a
// worker it has loaded.
bool CarriesItem(const CUnit* unit);

// The carrier takes the item off the map; a resource it carried is lost.
// Nothing when it already holds a unit.
void PickUpItem(CUnit* carrier, CUnit* item);
// The carrier puts its item down: at its own place when the item can stand
// there, else at the item's home, at the nearest free spot.
void ReleaseHeldUnit(CUnit* carrier);
// The carrier's item is destroyed with it (a trigger's kill of the carrier).
void KillHeldUnit(CUnit* carrier);

void OrderItemIdle(CUnit* item);    // 97: waits for a worker to take it
void OrderItemDropped(CUnit* item); // 17: goes home after 337 frames untaken

// What the items ask of the match: the game type's announcements when the
// flag is taken (125) or goes home (127), for the item's owner. Unset: none.
struct HeldItemHooks {
    void (*announceItemEvent)(uint8_t player, uint16_t stringId) = nullptr;
};
HeldItemHooks SetHeldItemHooks(const HeldItemHooks& hooks);
// Announces an item event of the game type (the beacons' captures too).
void AnnounceItemEvent(uint8_t player, uint16_t stringId);

// Fills the unit services' release entry and the queries' item test.
// Called by the match start.
void InstallHeldItems();
