// Player colours as the drawing pass needs them: each player's row of eight
// palette indices that replaces entries 8..15 of the colour remap table while
// its sprites are drawn, the colour slot each player received, and which row
// a sprite of a player is drawn with.
#pragma once
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

constexpr uint32_t kPlayerColourEntries = 8;
constexpr uint32_t kPlayerColourFirstIndex = 8;
extern std::array<std::array<uint8_t, kPlayerColourEntries>, kPlayerCount> PlayerColourRows;
extern std::array<uint32_t, 8> ColourSlot;
// 2: units are drawn in relation colours (the game screen sets it).
extern uint8_t AllianceColourMode;
// The colour row being drawn with (set by DrawSprite).
extern uint8_t CurrentColourSlot;

// Identity slots and distinct default rows (until the colour pictures load).
void ResetPlayerColours();
// The colour row to draw a sprite of the player with.
uint8_t GetPlayerColor(uint8_t player);
