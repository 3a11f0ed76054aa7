// The beacons of the capture game type: a beacon may be moved to another
// spot while the game is young (order 155); from the tenth game minute it
// raises its flag item beside it (order 153) and watches for touches (order
// 154): a worker of the beacon's player that brings another player's flag,
// or another player's flag lying on the beacon, counts a capture for the
// flag's player and the flag is gone.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Game seconds before a beacon raises its flag.
constexpr uint32_t kBeaconFlagDelaySeconds = 600;
// The stat_txt string of a capture announcement (the item notices' own).
constexpr uint16_t kCaptureNotice = 129;

void OrderPlaceBeacon(CUnit* beacon);       // 153
void OrderScanForTouches(CUnit* beacon);    // 154
void OrderRelocateAndBeacon(CUnit* beacon); // 155, each frame

// Order 154's test of one unit whose box meets the scanning beacon's box.
void TouchBeaconUnit(CUnit* unit, const CUnit* beacon);

// What the beacons ask of the match: the game clock's seconds (unset: 0,
// so no flag is ever raised).
struct BeaconHooks {
    uint32_t (*elapsedGameSeconds)() = nullptr;
};
BeaconHooks SetBeaconHooks(const BeaconHooks& hooks);
