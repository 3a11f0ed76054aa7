// The death of a unit.
#include "orders/UnitDeath.h"

#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "orders/TransportOrders.h"

namespace {

constexpr uint8_t kDeathAnimation = 1;
constexpr uint32_t kSelfDestructing = 0x80000000u;
constexpr uint8_t kOrderFlagHideOnDeath = 0x04; // removed, not killed: no death is seen
constexpr uint16_t kHallucinationDeathSprite = 374;
constexpr uint32_t kHallucinationDeathSound = 619;

// A hallucination leaves no death animation: a puff and its sound.
void HallucinationPuff(CUnit* unit) {
    if (const auto play = SoundHooksInUse().playSoundAtUnit)
        play(kHallucinationDeathSound, unit, 1, 0);
    CThingy* puff = CreateThingy(kHallucinationDeathSprite, SpriteX(*unit), SpriteY(*unit), unit->owner);
    if (puff && puff->sprite && unit->sprite) {
        puff->sprite->elevation = uint8_t(unit->sprite->elevation + 1);
        puff->sprite->visibility = unit->sprite->visibility;
    }
}

} // namespace

void OrderDie(CUnit* unit) {
    if (unit->orderFlags & kOrderFlagHideOnDeath)
        HideUnit(unit);
    if (unit->subunit && IsSubunit(unit->subunit)) {
        // The turret's image joins the unit's sprite and dies with it.
        CUnit* turret = unit->subunit;
        if (turret->sprite && unit->sprite && unit->sprite->firstImage)
            MovePrimaryImage(*turret->sprite, *unit->sprite);
        RemoveUnitNow(turret);
        unit->subunit = nullptr;
    }
    unit->orderState = 1;
    if (unit->sprite && !(SpriteFlags(unit->sprite) & kSpriteHidden)) {
        const bool hallucination =
            (unit->statusFlags & kUnitHallucination) && !(unit->statusFlags & kSelfDestructing);
        if (!hallucination) {
            // Forced: a sprite that refuses new animations still plays its death.
            SetSpriteFlags(unit->sprite, 0, kSpriteNoRestart);
            PlaySpriteAnimation(unit->sprite, kDeathAnimation);
            RemoveUnit(unit);
            return;
        }
        HallucinationPuff(unit);
    }
    RemoveUnit(unit);
    FreeUnitSprite(unit->sprite);
    unit->sprite = nullptr;
}
