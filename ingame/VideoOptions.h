// The video options of the options dialog: gamma, colour cycling and unit
// portraits, read from the settings at start-up and written back at exit.
#pragma once
#include <cstdint>

constexpr int32_t kGammaMin = 60;
constexpr int32_t kGammaMax = 140;
constexpr int32_t kGammaDefault = 100;
constexpr uint32_t kUnitPortraitsMax = 2;

// 1 while the terrain's colours cycle.
extern uint32_t ColourCyclingEnabled;
// 0 none, 1 still pictures, 2 animated portraits.
extern uint32_t UnitPortraits;

// Registers the saving at exit, then reads "Gamma" (kept within 60..140,
// else 100) into the graphics layer's Gamma, "ColorCycle" (nonzero gives 1;
// default 1) and "UnitPortraits" (at most 2; default 2) under "Korvantis".
void LoadVideoOptions();
// Exit callback: writes the three values back unless the exit is fatal.
void SaveVideoOptions(uint8_t fatal);
