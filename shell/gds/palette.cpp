// Palette, gamma, fades, grey levels, interface colours and colour cycling.
#include "shell/gds/palette.h"

#include "host/HostThread.h"
#include "kavel/graphics/KDraw.h"
#include "shell/gds/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps three palettes and moves colours between them: fades blend from FadeFromPalette to
// PaletteTarget into Palette, and Palette is what gets sent. Gamma is applied to a copy on the way
// out, so Palette itself stays uncorrected. PaletteFadedOut links the fades to the screen layers,
// which draw black while it is set. Fading out blacks PaletteTarget, so new entries must be set
// before fading in again.
PALETTEENTRY Palette[kPaletteSize] = {};
PALETTEENTRY FadeFromPalette[kPaletteSize] = {};
PALETTEENTRY PaletteTarget[kPaletteSize] = {};
uint8_t PaletteFadedOut = 1;
int32_t Gamma = 100;
uint8_t UiColours[kUiColourCount] = {};
ColourCycle ColourCycles[kColourCycleCount] = {};

namespace {

RefreshScreenFn gRefreshScreen = nullptr;

// Fixed interface colours, 0x00BBGGRR: sixteen greys from white down, then
// blue, yellow, green, dark green, red, orange, purple, brown, pink, cyan.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    // Red sits in the low byte: Rgb(0, 75, 227) is 0x00E34B00.
    return r | (g << 8) | (b << 16);
}
constexpr uint32_t kUiColourTable[kUiColourCount] = {
    Rgb(255, 255, 255), Rgb(224, 224, 224), Rgb(208, 208, 208), Rgb(192, 192, 192), Rgb(176, 176, 176),
    Rgb(160, 160, 160), Rgb(144, 144, 144), Rgb(128, 128, 128), Rgb(112, 112, 112), Rgb(96, 96, 96),
    Rgb(80, 80, 80),    Rgb(64, 64, 64),    Rgb(48, 48, 48),    Rgb(32, 32, 32),    Rgb(16, 16, 16),
    Rgb(0, 0, 0),       Rgb(0, 75, 227),    Rgb(255, 255, 79),  Rgb(0, 227, 43),    Rgb(0, 113, 21),
    Rgb(207, 0, 0),     Rgb(255, 146, 24),  Rgb(90, 24, 186),   Rgb(92, 60, 36),    Rgb(220, 84, 174),
    Rgb(0, 255, 255),
};

// With Gamma 150 the exponent is 0.5, so 64 becomes sqrt(0.25) * 256 = 128. The cap is needed
// because an exponent of 0 yields 256, which does not fit a byte.
uint8_t GammaChannel(uint8_t value, double exponent) {
    const double out = std::pow(value / 256.0, exponent) * 256.0;
    return uint8_t(std::min(255.0, std::trunc(out)));
}

// Sends entries first .. first + count - 1 of Palette, gamma-corrected.
void SendPalette(uint32_t first, uint32_t count) {
    PALETTEENTRY corrected[kPaletteSize];
    // The plain copy supplies the flags bytes, which the correction below does not write.
    std::memcpy(corrected + first, Palette + first, count * sizeof(PALETTEENTRY));
    if (Gamma != 100)
        GammaCorrect(Palette + first, corrected + first, count);
    KDrawUpdatePalette(first, count, corrected + first, 1);
}

uint8_t BlendChannel(uint8_t from, uint8_t to, int32_t step, int32_t steps) {
    // Multiplying before dividing keeps the fraction: from 200 to 50 at step 3 of 10 gives 200 -
    // 450 / 10 = 155. The last step lands exactly on the target.
    return uint8_t(from + step * (int32_t(to) - int32_t(from)) / steps);
}

// Moves the last colour to the front and the rest up by one; for the range 10 to 13, entry 13 goes
// to 10. Palette is changed in place, so 4 steps bring that range back.
void RotateColours(const ColourCycle& cycle) {
    if (cycle.last <= cycle.first)
        return;
    const PALETTEENTRY moved = Palette[cycle.last];
    std::memmove(Palette + cycle.first + 1, Palette + cycle.first,
                 size_t(cycle.last - cycle.first) * sizeof(PALETTEENTRY));
    Palette[cycle.first] = moved;
}

void CycleColourList(ColourCycle& cycle) {
    if (!cycle.length)
        return;
    cycle.phase = uint8_t((cycle.phase + 1) % cycle.length);
    uint32_t j = cycle.phase;
    // The counter is wider than a byte, so a range ending at 255 still terminates. A range longer
    // than the list repeats it.
    for (uint32_t i = cycle.first; i <= cycle.last; ++i) {
        Palette[i] = cycle.list[j];
        j = (j + 1) % cycle.length;
    }
}

} // namespace

void PaletteSetEntries(const PALETTEENTRY* entries, uint32_t count, uint32_t first) {
    if (!entries || first >= kPaletteSize)
        return;
    // At first = 250, a count of 20 is cut to 6. The check above keeps this subtraction from
    // wrapping.
    count = std::min(count, kPaletteSize - first);
    std::memcpy(PaletteTarget + first, entries, count * sizeof(PALETTEENTRY));
}

void PaletteApply() {
    SendPalette(0, kPaletteSize);
}

void GammaCorrect(const PALETTEENTRY* source, PALETTEENTRY* dest, uint32_t count) {
    if (Gamma == 100) {
        // At 100 whole entries are copied, flags included, and the two ranges may overlap.
        std::memmove(dest, source, count * sizeof(PALETTEENTRY));
        return;
    }
    const double exponent = (200 - Gamma) / 100.0;
    for (uint32_t i = 0; i < count; ++i) {
        dest[i].peRed = GammaChannel(source[i].peRed, exponent);
        dest[i].peGreen = GammaChannel(source[i].peGreen, exponent);
        dest[i].peBlue = GammaChannel(source[i].peBlue, exponent);
    }
}

void PaletteBlendStep(int32_t step, int32_t steps) {
    if (steps <= 0)
        return;
    // Blends from the fixed starting palette rather than the last result, so rounding does not
    // build up over the steps.
    for (uint32_t i = 0; i < kPaletteSize; ++i) {
        Palette[i].peRed = BlendChannel(FadeFromPalette[i].peRed, PaletteTarget[i].peRed, step, steps);
        Palette[i].peGreen = BlendChannel(FadeFromPalette[i].peGreen, PaletteTarget[i].peGreen, step, steps);
        Palette[i].peBlue = BlendChannel(FadeFromPalette[i].peBlue, PaletteTarget[i].peBlue, step, steps);
    }
    PaletteApply();
}

void PaletteFade(int32_t steps) {
    steps = std::min(steps, kMaxFadeSteps);
    if (steps <= 0) {
        // One step of one lands on the target whatever FadeFromPalette holds.
        PaletteBlendStep(1, 1);
        return;
    }
    const uint32_t begun = host::GetTickCount();
    PaletteBlendStep(0, steps);
    // Ticks wrap: compare by difference. The first step waits 10 ms after the
    // fade began; the later ones follow 10 ms apart.
    while (host::GetTickCount() - begun < 10)
        host::Sleep(1);
    for (int32_t step = 1; step <= steps; ++step) {
        if (step > 1)
            host::Sleep(10);
        PaletteBlendStep(step, steps);
    }
}

void PaletteFadeOut(int32_t steps) {
    if (PaletteFadedOut)
        return;
    std::memset(PaletteTarget, 0, sizeof(PaletteTarget));
    // Set before the fade; the refresh after it then blanks the screen bitmap while the palette is
    // already black.
    PaletteFadedOut = 1;
    std::memcpy(FadeFromPalette, Palette, sizeof(Palette));
    PaletteFade(steps);
    RefreshScreenNow();
}

void PaletteFadeIn(int32_t steps) {
    if (!PaletteFadedOut)
        return;
    // The palette is black before the layers are drawn, so the new picture stays unseen until the
    // fade starts.
    std::memset(Palette, 0, sizeof(Palette));
    PaletteApply();
    // Must be cleared before the refresh, or DrawScreenLayers would blank the screen instead of
    // drawing the layers.
    PaletteFadedOut = 0;
    RefreshScreenNow();
    std::memset(FadeFromPalette, 0, sizeof(FadeFromPalette));
    PaletteFade(steps);
}

uint8_t GreyOf(const PALETTEENTRY& e) {
    // The weights add up to 256 / 256, but each term is truncated by itself: white gives 150 + 27
    // + 76 = 253.
    return uint8_t((e.peGreen * 151) / 256 + (e.peBlue * 7) / 64 + (e.peRed * 77) / 256);
}

// Overwrites both Palette and PaletteTarget, so a caller that wants the colours back has to keep
// its own copy.
void PaletteFadeToGrey() {
    for (uint32_t i = 0; i < kPaletteSize; ++i) {
        const uint8_t grey = GreyOf(Palette[i]);
        PaletteTarget[i].peRed = grey;
        PaletteTarget[i].peGreen = grey;
        PaletteTarget[i].peBlue = grey;
    }
    PaletteBlendStep(1, 1);
}

void MatchUiColours(NearestColourFn nearest, const void* argument) {
    if (!nearest)
        return;
    for (uint32_t i = 0; i < kUiColourCount; ++i)
        UiColours[i] = nearest(argument, 0, kUiColourTable[i]);
}

uint32_t UiColourRgb(uint32_t index) {
    return index < kUiColourCount ? kUiColourTable[index] : 0;
}

uint32_t CycleColours(uint32_t k, uint32_t limit) {
    if (k >= kColourCycleCount || ColourCycles[k].period == 0)
        return k;
    // Starts as an empty range, so high stays below low when no cycle stepped and nothing is sent.
    uint32_t low = 255;
    uint32_t high = 0;
    // Stops at the first record beyond the limit, so records should be ordered by their first
    // index.
    while (k < kColourCycleCount && limit >= ColourCycles[k].first) {
        ColourCycle& cycle = ColourCycles[k];
        // A countdown of 3 steps on the third call. A countdown of 0 wraps to 255 and steps on the
        // 256th.
        if (cycle.enabled && --cycle.countdown == 0) {
            cycle.countdown = cycle.period;
            if (cycle.list)
                CycleColourList(cycle);
            else
                RotateColours(cycle);
            low = std::min<uint32_t>(low, cycle.first);
            high = std::max<uint32_t>(high, cycle.last);
        }
        ++k;
        if (k >= kColourCycleCount || ColourCycles[k].period == 0)
            break;
    }
    // Sends one span over the changed ranges, gaps included: cycles at 32 to 39 and 96 to 103 send
    // 72 entries from 32.
    if (high >= low)
        SendPalette(low, high - low + 1);
    return k;
}

void ColourCycleTick() {
    // Two passes give the low and high ranges a span each, so the entries between them need not be
    // sent. The second limit admits any first index.
    const uint32_t k = CycleColours(0, 128);
    if (k < kColourCycleCount)
        CycleColours(k, 256);
}

void ClearColourCycles() {
    std::memset(ColourCycles, 0, sizeof(ColourCycles));
}

void SetRefreshScreenHook(RefreshScreenFn hook) {
    gRefreshScreen = hook;
}

void RefreshScreenNow() {
    if (gRefreshScreen) {
        gRefreshScreen();
        return;
    }
    // PresentScreen goes first because it may mark all cells dirty for the drawing that follows.
    if (PresentScreen())
        DrawScreenLayers();
}
