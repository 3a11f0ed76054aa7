// The capture-the-flag game type's beacons: at the match start each playing
// slot (in a team game each team's leader) gets its race's beacon at a
// building spot near its start location, found by the computer players'
// spot search for the player's first worker. Installed into the trigger
// hooks with the computer players' match entries.
#pragma once
#include <cstdint>

struct CUnit;

constexpr uint16_t kFirstBeaconType = 197;

// The player's beacon near its start location; null when the player has no
// worker to search for, no spot is found or the unit cannot be made.
CUnit* PlaceFlagBeacon(uint8_t player);
void PlaceFlagBeacons();
void InstallFlagBeaconPlacement();
