// Area operations round a point.
#include "orders/AreaEffects.h"

#include "objects/UnitTypes.h"
#include "orders/StatusEffects.h"
#include "orders/UnitQueries.h"

#include <algorithm>

namespace {

// Applies an acid or a drain effect to the units found in a square round a point; both entry
// points build the square here and run a per-unit step on each result.
UnitRect SquareAt(int32_t x, int32_t y) {
    // Clamped so a corner cannot wrap in 16 bits: x 32760 + 64 gives 32767.
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    return {clamp16(x - kAreaEffectHalf), clamp16(y - kAreaEffectHalf), clamp16(x + kAreaEffectHalf),
            clamp16(y + kAreaEffectHalf)};
}

} // namespace

uint32_t AirAreaEffectUnit(CUnit* unit, uint8_t player) {
    AcidAreaUnit(unit, player);
    return 0;
}

uint32_t GroundAreaEffectUnit(CUnit* unit, CUnit* source) {
    DrainAreaUnit(unit, source);
    return 0;
}

// Takes y before x, unlike SquareAt.
void AirEffectAroundPoint(int32_t y, int32_t x, uint8_t player) {
    ForEachUnitFound(FindUnitInRect, SquareAt(x, y),
                     [player](CUnit* unit) { AirAreaEffectUnit(unit, player); });
}

void AreaEffectAroundPoint(int32_t y, int32_t x, CUnit* source) {
    ForEachUnitFound(FindUnitInRect, SquareAt(x, y),
                     [source](CUnit* unit) { GroundAreaEffectUnit(unit, source); });
}
