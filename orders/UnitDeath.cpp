// The death of a unit.
#include "orders/UnitDeath.h"

#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"

namespace {

constexpr uint8_t kDeathAnimation = 1;

} // namespace

void OrderDie(CUnit* unit) {
    if (unit->subunit && IsSubunit(unit->subunit)) {
        RemoveUnitNow(unit->subunit);
        unit->subunit = nullptr;
    }
    unit->orderState = 1;
    if (unit->sprite && !(SpriteFlags(unit->sprite) & kSpriteHidden)) {
        // Forced: a sprite that refuses new animations still plays its death.
        SetSpriteFlags(unit->sprite, 0, kSpriteNoRestart);
        PlaySpriteAnimation(unit->sprite, kDeathAnimation);
        RemoveUnit(unit);
        return;
    }
    RemoveUnit(unit);
    FreeUnitSprite(unit->sprite);
    unit->sprite = nullptr;
}
