// The palette pipeline: the palette on screen and the one fades move
// towards, gamma correction on the way to the display, fades to and from
// black, the instant switch to grey, colour cycling of the terrain's animated
// colours, and the fixed interface colours matched to the palette in use.
#pragma once
#include "kavel/graphics/KPalette.h"

#include <cstdint>

constexpr uint32_t kColourCycleCount = 8;
constexpr uint32_t kUiColourCount = 26;
constexpr int32_t kMaxFadeSteps = 10;

struct ColourCycle {
    uint8_t enabled; // a record with 0 is skipped
    uint8_t period;  // frames between steps; 0 ends the list
    uint8_t countdown;
    uint8_t first;
    uint8_t phase;
    uint8_t last;             // inclusive
    const PALETTEENTRY* list; // colours to cycle through, or null to rotate the range
    uint8_t length;
};

extern PALETTEENTRY Palette[kPaletteSize];
extern PALETTEENTRY FadeFromPalette[kPaletteSize];
extern PALETTEENTRY PaletteTarget[kPaletteSize];
// Set while the screen is black and the layers are not drawn; the program
// begins faded out.
extern uint8_t PaletteFadedOut;
// Percent; 100 is no correction.
extern int32_t Gamma;
extern uint8_t UiColours[kUiColourCount];
extern ColourCycle ColourCycles[kColourCycleCount];

// Copies entries into PaletteTarget from `first` on (clipped to the palette).
void PaletteSetEntries(const PALETTEENTRY* entries, uint32_t count, uint32_t first);
// Sends all of Palette to the display, gamma-corrected.
void PaletteApply();
// Gamma-corrects red, green and blue of `count` entries; the flags bytes of
// the destination are left alone.
void GammaCorrect(const PALETTEENTRY* source, PALETTEENTRY* dest, uint32_t count);
// Palette = from + step x (target - from) / steps per channel, then sent.
void PaletteBlendStep(int32_t step, int32_t steps);
// Moves Palette to PaletteTarget in at most 10 steps (0: at once).
void PaletteFade(int32_t steps);
void PaletteFadeOut(int32_t steps);
void PaletteFadeIn(int32_t steps);
// Shows the grey levels of Palette at once (PaletteTarget becomes them).
void PaletteFadeToGrey();
// The grey level of an entry as the pause screen shows it.
uint8_t GreyOf(const PALETTEENTRY& entry);

// The nearest-colour search the callers pass: (argument, 0, colour with red
// in the low byte) -> palette index.
using NearestColourFn = uint8_t (*)(const void* argument, uint32_t reserved, uint32_t rgb);
void MatchUiColours(NearestColourFn nearest, const void* argument);
// The interface colour i as 0x00BBGGRR.
uint32_t UiColourRgb(uint32_t index);

// Advances the colour cycles one frame and sends the ranges that changed.
void ColourCycleTick();
// Steps the records from index k on while their first index is at most
// `limit`; returns the first record it did not look at.
uint32_t CycleColours(uint32_t k, uint32_t limit);
void ClearColourCycles();

// Screen refresh used by the fades; set by the dialog layer (until then the
// screen layers are drawn when the screen can be presented).
using RefreshScreenFn = void (*)();
void SetRefreshScreenHook(RefreshScreenFn hook);
void RefreshScreenNow();
