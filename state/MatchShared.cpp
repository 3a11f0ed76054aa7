// Match-wide values read by the unit code.
#include "state/MatchShared.h"

// Defines the match-wide values as plain globals that start at zero, false or null, except the
// view tiles. The reset gives the first group its starting values again for the next match, while
// the frame count and the view carry on.
std::array<std::array<uint8_t, kPlayerCount>, kPlayerCount> AllianceTable{};
uint32_t CheatFlags = 0;
uint8_t LocalPlayerId = 0;
uint8_t ActivePlayerId = 0;
bool ReplayPlayback = false;
uint32_t LocalVisionMask = 0;
uint32_t ReplayVisionMask = 0;
bool ReplayShowAll = false;
std::array<uint32_t, kPlayerCount> SharedVisionMask{};
const void* MapStringTable = nullptr;
const void* StatTxtTable = nullptr;
const void* NetworkStringTable = nullptr;
std::array<CUnit*, kSelectionSlots> CurrentSelection{};
uint32_t FrameCount = 0;
bool TileRefreshDue = false;
bool MultiplayerGame = false;
int32_t ViewX = 0;
int32_t ViewY = 0;
// Tile 0 is a real position, so an unset view needs another value.
uint16_t ViewTileX = 0xFFFF;
uint16_t ViewTileY = 0xFFFF;

void ResetMatchShared() {
    AllianceTable = {};
    CheatFlags = 0;
    LocalPlayerId = 0;
    ActivePlayerId = 0;
    ReplayPlayback = false;
    LocalVisionMask = 0;
    ReplayVisionMask = 0;
    ReplayShowAll = false;
    SharedVisionMask = {};
    // Only the pointers are dropped; nothing is freed here.
    MapStringTable = nullptr;
    StatTxtTable = nullptr;
    NetworkStringTable = nullptr;
    CurrentSelection = {};
}
