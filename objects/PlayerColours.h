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

// Each player's minimap colour and, for circles, each player's relation to
// the local player (0 the local player, 1 allied, 2 not allied).
extern std::array<uint8_t, kPlayerCount> MinimapColours;
extern std::array<uint8_t, kPlayerCount> RelationColours;
// The colour a scenario's "COLR" section gave players 0..7.
extern std::array<uint8_t, 8> ScenarioPlayerColours;

// Identity slots and distinct default rows (until the colour pictures load).
void ResetPlayerColours();
// Reads "game\\tunit.pcx" (12 rows of 8) and "game\\tminimap.pcx" (12
// entries); identity slots. A picture that cannot be read is fatal.
void LoadPlayerColorPalettes();
// Unless the start positions are fixed and force is 0, the slots become a
// permutation drawn from the game random generator, player 7 first.
void ShuffleColorSlots(uint8_t force, bool fixedPositions);
// Players 0..7 take the rows and minimap colours of their slots.
void InitPlayerColors();
// A scenario's colour order (count entries, one colour per player).
void ApplyColorSlotOrder(uint32_t count, const uint8_t* order);
// Recomputes RelationColours from the alliances (during replay playback all
// 0 but player 11's, 1).
void UpdateAllianceColors();
// The colour row to draw a sprite of the player with.
uint8_t GetPlayerColor(uint8_t player);
// The colour slot (0..11, a row of the colour tables) whose colours player
// 0..7 is drawn in: the slot it took at the match start, or the colour the
// scenario's colour order gave it; players 8..11 keep their own.
uint32_t PlayerColourSlotOf(uint32_t player);
