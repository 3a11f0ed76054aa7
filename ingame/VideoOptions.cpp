// Gamma, colour cycling and unit portraits as stored settings.
#include "ingame/VideoOptions.h"

#include "kavel/core/KReg.h"
#include "shell/appaddex.h"
#include "shell/gds/palette.h"
#include "shell/options.h"

// Holds two of the three video settings and moves all three between the stored options and the
// running program, replacing unusable stored values on the way in.
uint32_t ColourCyclingEnabled = 1;
uint32_t UnitPortraits = kUnitPortraitsMax;

namespace {

constexpr const char* kGammaValue = "Gamma";
constexpr const char* kColourCycleValue = "ColorCycle";
constexpr const char* kUnitPortraitsValue = "UnitPortraits";

uint32_t Load(const char* name, uint32_t fallback) {
    uint32_t value = fallback;
    // Returns fallback rather than value, so a failed load cannot pass on anything written to
    // value.
    if (!KRegLoadValue(kOptionsKey, name, 0, &value))
        return fallback;
    return value;
}

} // namespace

void LoadVideoOptions() {
    RegisterExitCallback(SaveVideoOptions);
    const uint32_t gamma = Load(kGammaValue, kGammaDefault);
    // Compared unsigned, so a stored negative number looks huge and fails too. 140 is kept, while
    // 141 gives 100, not the nearest limit.
    Gamma = (gamma >= uint32_t(kGammaMin) && gamma <= uint32_t(kGammaMax)) ? int32_t(gamma) : kGammaDefault;
    ColourCyclingEnabled = Load(kColourCycleValue, 1) ? 1 : 0;
    const uint32_t portraits = Load(kUnitPortraitsValue, kUnitPortraitsMax);
    UnitPortraits = portraits <= kUnitPortraitsMax ? portraits : kUnitPortraitsMax;
}

void SaveVideoOptions(uint8_t fatal) {
    if (fatal)
        return;
    KRegSaveValue(kOptionsKey, kGammaValue, 0, uint32_t(Gamma));
    KRegSaveValue(kOptionsKey, kColourCycleValue, 0, ColourCyclingEnabled);
    KRegSaveValue(kOptionsKey, kUnitPortraitsValue, 0, UnitPortraits);
}
