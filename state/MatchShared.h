// The few match-wide values the unit code reads that belong to the match,
// scenario and console subsystems: the alliance table, cheat flags, who the
// local player is, what a replay shows, and the loaded string tables. Kept
// here, as plain data, until those subsystems own them.
#pragma once
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

// [a][b] nonzero: player a counts player b as an ally.
extern std::array<std::array<uint8_t, kPlayerCount>, kPlayerCount> AllianceTable;

enum : uint32_t {
    kCheatRevealMap = 0x1,
    kCheatFastBuild = 0x2, // build timers step by 16
    kCheatNoEnergy = 0x800,
    kCheatAllTechs = 0x1000,
    kCheatAllUnits = 0x2000,
    kCheatShowMap = 0x4000,
    kCheatNoSupply = 0x20000,
};
extern uint32_t CheatFlags;

extern uint8_t LocalPlayerId;
// The player whose commands run now; the creation error shows only for the local one.
extern uint8_t ActivePlayerId;
extern bool ReplayPlayback;
extern uint32_t LocalVisionMask;  // players whose sight the local display shows
extern uint32_t ReplayVisionMask; // players a replay shows
extern bool ReplayShowAll;

// Per player the players that receive its vision (the shared-vision command
// and triggers set it). Only bits 0..7 name players that can see.
extern std::array<uint32_t, kPlayerCount> SharedVisionMask;

// Loaded, checked string tables (".tbl" images), or null: the map's strings,
// "rez\\stat_txt.tbl" and "rez\\network.tbl".
extern const void* MapStringTable;
extern const void* StatTxtTable;
extern const void* NetworkStringTable;

// The local player's selection (12 units, the empty slots null, in order).
struct CUnit;
constexpr uint32_t kSelectionSlots = 12;
extern std::array<CUnit*, kSelectionSlots> CurrentSelection;

// Clears all of the above for a new match.
void ResetMatchShared();

// Kept by the match (the frame loop and the match start) and read by the
// simulation below it; ResetMatchShared leaves them alone.
// Logic frames run since the match started.
extern uint32_t FrameCount;
// This logic frame re-applies every unit's sight (every few frames).
extern bool TileRefreshDue;
extern bool MultiplayerGame;

// The local player's view of the map, which image screen rectangles follow:
// its size and its top-left pixel (multiples of 8), kept by the map view.
constexpr int32_t kMapViewWidth = 640;
constexpr int32_t kMapViewHeight = 400;
extern int32_t ViewX;
extern int32_t ViewY;
// ViewX / 32 and ViewY / 32; the scenario's start locations set them first
// (0xFFFF: no start location set the view).
extern uint16_t ViewTileX;
extern uint16_t ViewTileY;
