// The scenario's hand-over of placed units to the unit code.
#include "state/ScenarioHooks.h"

#include "kavel/core/KHooks.h"

#include <algorithm>

namespace {
// Keeps the one installed table of unit hooks, all null at first, and works out starting energy.
ScenarioUnitHooks gScenarioHooks;
} // namespace

const ScenarioUnitHooks& ScenarioUnitHooksInUse() {
    return gScenarioHooks;
}

ScenarioUnitHooks SetScenarioUnitHooks(const ScenarioUnitHooks& hooks) {
    return KReplaceHooks(gScenarioHooks, hooks);
}

uint32_t EnergyFromPercent(uint8_t percent, uint32_t maxEnergy) {
    const uint64_t whole = maxEnergy / 256;
    // Fractions are cut before the percentage: 50 percent of 51,199 is 99 of 199 points, so
    // 25,344.
    const uint64_t energy = std::min<uint64_t>(uint64_t(percent) * whole / 100, whole) * 256;
    return energy > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(energy);
}
