// Orders 148, 182 and 184.
#include "orders/Hallucinations.h"

#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteCloak.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/Damage.h"
#include "orders/HangarUnits.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderQueue.h"
#include "orders/SpellCasting.h"
#include "orders/Transports.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/UnitTypeChange.h"
#include "orders/Weapons.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/RandomCallerIds.h"

namespace {

// Creates hallucinated copies of units, turns existing units into hallucinations, and runs the
// orders that cast hallucination, take over a unit or drain its energy. The casts share one path:
// check the target, let PrepareTargetedCast decide whether the cast can happen now and at what
// cost, apply the effect, then pay and end the order. Copies and conversions share the marking
// rules: a unit leaves the unit counts before its hallucination flag is set and enters them again
// afterwards. Turrets and hangar children are handled along with their parent.
constexpr uint8_t kActionNextOrder = 0x01;
constexpr uint8_t kSecondaryHallucination = 149;
constexpr uint32_t kCopiesPerCast = 2;
constexpr uint8_t kTechHallucinate = 20, kTechTakeControl = 27, kTechDrain = 29;
constexpr uint16_t kErrorHallucinate = 899, kErrorTakeControl = 1326, kErrorDrain = 1330;
constexpr uint16_t kSoundHallucinate = 618, kSoundTakeControl = 1062, kSoundDrain = 1061;
constexpr uint16_t kImageHallucinate = 545;
constexpr uint16_t kImageTakeControl = 973; // + class
constexpr uint16_t kImageDrain = 979;       // + class
constexpr uint16_t kSpriteVanish = 500;     // + class
constexpr uint8_t kDrainWeapon = 106;
constexpr uint16_t kEnergyLostOnTakeover = 63;
constexpr uint32_t kDrawHallucination = 16;
constexpr uint32_t kFacings = 32;
// Hangar parents: the first pair lets its children go when it becomes a
// hallucination, the second keeps them, hallucinated too.
constexpr uint16_t kReleasingParents[] = {72, 82};
constexpr uint16_t kCopiedParents[] = {81, 83};

bool IsOneOf(uint16_t type, const uint16_t (&types)[2]) {
    return type == types[0] || type == types[1];
}

// The result is added to a base number to pick an effect: with the take-control image 973, class 2
// gives 975. When both flags are set, class 1 wins.
uint16_t FlagClass(const CUnit* unit) {
    const uint32_t flags = UnitTypeFlags[unit->unitType];
    return (flags & kTypeFlagClass1) ? 1 : (flags & kTypeFlagClass2) ? 2 : 0;
}

// The sprite an effect shows on: the turret's when the unit has one.
void AddEffectImage(CUnit* unit, uint16_t image) {
    CUnit* shown = unit->subunit ? unit->subunit : unit;
    if (shown->sprite)
        SpriteAddImageFirst(*shown->sprite, image, 0, 0, 0);
}

void ShowSpellSpriteAt(const CUnit* unit, uint16_t spriteType) {
    ShowSpriteAbove(spriteType, SpriteX(*unit), SpriteY(*unit), unit);
}

// Sight range is scaled by 32 to give a distance: a sight of 10 allows a cast from 320.
int32_t CastRange(const CUnit* caster) {
    return int32_t(UnitSightRange(caster, true)) * 32;
}

void StoreDamageRates(CUnit* unit) {
    if (const auto estimate = Services().estimateDamageRate) {
        unit->groundStrength = estimate(unit, 0);
        unit->airStrength = estimate(unit, 1);
    }
}

void MarkOne(CUnit* unit) {
    // The flag decides where a unit is counted, so it must be taken out under the old flags and
    // added back under the new ones. Setting the flag outside this pair would leave both counts
    // wrong.
    AdjustUnitCounts(unit, -1);
    SetUnitButtonSet(unit, kHallucinationButtonSet);
    unit->statusFlags |= kUnitHallucination | kUnitCompleted;
    unit->hitPoints = int32_t(UnitTypeHitPoints[unit->unitType]);
    AdjustUnitCounts(unit, +1);
    // There is no matching subtraction, because a copy first becomes completed here;
    // TurnIntoHallucination must subtract for units that were completed already.
    AdjustCompletedCounts(+1, unit, false);
    unit->orderFlags |= kActionNextOrder;
    QueueBareOrder(UnitTypeHumanIdleOrder[unit->unitType], unit, true);
    BeginNextOrder(unit);
    // The special drawing shows for the owner and in replays; to other players the unit looks like
    // a real one.
    if (unit->sprite && (ReplayPlayback || unit->owner == LocalPlayerId))
        SetSpriteDrawKind16(*unit->sprite, kDrawHallucination);
    // A turret gets no damage rates or upkeep order of its own, as these belong to the whole unit.
    if (!IsSubunit(unit)) {
        StoreDamageRates(unit);
        ResetSecondaryOrder(unit, kSecondaryHallucination);
    }
}

void LimitLife(CUnit* unit) {
    // Zero stands for no limit and gets one, a longer life is cut down, and a shorter remaining
    // life is kept.
    if (unit->lifeTimer == 0 || unit->lifeTimer > kHallucinationLife)
        unit->lifeTimer = kHallucinationLife;
}

// An existing unit (and, for a whole unit, what belongs to it) becomes a
// hallucination: counted apart from then on, with the upkeep that kills it
// at the first effect.
void TurnIntoHallucination(CUnit* unit) {
    // Remembered up front so that the completed counts change for completed units alone; a unit
    // still being built must not enter them.
    const bool completed = (unit->statusFlags & kUnitCompleted) != 0;
    AdjustUnitCounts(unit, -1);
    if (completed)
        AdjustCompletedCounts(-1, unit, false);
    SetUnitButtonSet(unit, kHallucinationButtonSet);
    unit->statusFlags |= kUnitHallucination;
    AdjustUnitCounts(unit, +1);
    if (completed)
        AdjustCompletedCounts(+1, unit, false);
    if (unit->sprite && (ReplayPlayback || unit->owner == LocalPlayerId))
        SetSpriteDrawKind16(*unit->sprite, kDrawHallucination);
    // A turret is finished here. This also keeps the recursion from running back to the parent
    // through the turret's own link.
    if (IsSubunit(unit))
        return;
    LimitLife(unit);
    StoreDamageRates(unit);
    ResetSecondaryOrder(unit, kSecondaryHallucination);
    if (unit->subunit && IsSubunit(unit->subunit))
        TurnIntoHallucination(unit->subunit);
    if (IsOneOf(unit->unitType, kReleasingParents)) {
        ReleaseHangarChildren(unit);
    } else if (IsOneOf(unit->unitType, kCopiedParents)) {
        for (CUnit* child = FirstDockedChild(unit); child; child = NextHangarChild(child))
            if (!(child->statusFlags & kUnitHallucination))
                TurnIntoHallucination(child);
    }
}

} // namespace

void ShowSpriteAbove(uint16_t spriteType, int16_t x, int16_t y, const CUnit* above) {
    CThingy* thingy = CreateThingy(spriteType, x, y, 0);
    if (!thingy || !thingy->sprite)
        return;
    // One level above the unit, so the effect is not hidden behind it. Without a sprite to compare
    // with, the effect keeps its own elevation.
    if (above->sprite)
        thingy->sprite->elevation = uint8_t(above->sprite->elevation + 1);
    RefreshSpriteVisibility(thingy->sprite);
}

void MarkHallucinationCopy(CUnit* unit) {
    MarkOne(unit);
    if (unit->subunit && IsSubunit(unit->subunit))
        MarkOne(unit->subunit);
}

CUnit* CreateHallucinationCopy(CUnit* source, uint8_t player) {
    CUnit* copy = CreateUnit(source->unitType, SpriteX(*source), SpriteY(*source), player);
    if (!copy) {
        ReportUnitError(player);
        return nullptr;
    }
    MarkHallucinationCopy(copy);
    // Marking does not limit the life, so a fresh copy needs this step; otherwise it could outlast
    // its time.
    LimitLife(copy);
    if (IsOneOf(copy->unitType, kCopiedParents))
        CopyHangarChildren(copy, source);
    // One record on either side is enough, so a copy made from or for a computer player's unit is
    // reported to that player's side.
    if (copy->aiRecord || source->aiRecord)
        CallService(&UnitServices::aiTakeNewUnit, copy, source);
    return copy;
}

void CopyHangarChildren(CUnit* copy, const CUnit* source) {
    // Docked and launched children are both copied, and the copies are docked: a source with 3
    // docked and 2 launched children gives a copy with up to 5 docked ones.
    for (CUnit* first : {FirstDockedChild(source), FirstLaunchedChild(source)}) {
        for (CUnit* child = first; child; child = NextHangarChild(child)) {
            // A failed creation skips that child alone; the loop goes on with the next.
            CUnit* made = CreateHallucinationCopy(child, copy->owner);
            if (made)
                DockHangarChild(copy, made);
        }
    }
}

void MakeHallucination(CUnit* unit) {
    // A second conversion would repeat the count changes and release or convert the children
    // again.
    if (!(unit->statusFlags & kUnitHallucination))
        TurnIntoHallucination(unit);
}

void InstallHallucinations() {
    // The current table is copied and one entry changed, so services installed earlier stay in
    // place.
    UnitServices services = Services();
    services.makeHallucination = MakeHallucination;
    SetUnitServices(services);
}

bool PlaceHallucination(CUnit* unit) {
    int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    // The unit's own position is both the start of the search and the place for its result. On
    // failure the copy has not been moved or shown, and the caller removes it.
    if (!FindFreeSpot(nullptr, unit, x, y, x, y, true))
        return false;
    SetUnitPosition(x, unit, y);
    if (unit->statusFlags & kUnitTakesTypeFacing) {
        // The draw is made even without a sprite, so the random sequence does not depend on one.
        // Facings are steps of 8: a draw of 5 gives 40, and 31 gives 248.
        const uint8_t d = uint8_t(GameRandomRange(kRandomHallucinationFacing, 0, kFacings));
        if (unit->sprite)
            SetSpriteDirection(*unit->sprite, uint8_t(d * 8));
        unit->facing = uint8_t((d * 8) & 0xF8);
    }
    ShowUnit(unit);
    return true;
}

void TakeControlOfUnit(CUnit* target, const CUnit* caster) {
    if (target->statusFlags & kUnitHallucination) {
        KillUnit(target);
        return;
    }
    const uint8_t player = caster->owner;
    // Loaded units change owner before their carrier does, so passengers do not stay with the old
    // player.
    for (uint32_t slot = 0; slot < kLoadedUnitSlots; ++slot)
        if (CUnit* loaded = GetLoadedUnit(target, slot))
            ChangeOwner(loaded, player);
    ChangeOwner(target, player);
    if (target->unitType == kEnergyLostOnTakeover)
        target->energy = 0;
}

void OrderHallucinate(CUnit* caster) {
    CUnit* target = caster->orderTarget.unit;
    if (!target) {
        OrderDone(caster);
        return;
    }
    uint32_t cost = 0;
    // A refusal leaves before anything is created or paid, and without OrderDone here.
    if (!PrepareTargetedCast(kErrorHallucinate, caster, kTechHallucinate, CastRange(caster), &cost))
        return;
    for (uint32_t i = 0; i < kCopiesPerCast; ++i) {
        CUnit* copy = CreateHallucinationCopy(target, caster->owner);
        if (!copy)
            break;
        if (!PlaceHallucination(copy)) {
            // No room: this copy goes and no further one is tried; the cast is paid all the same.
            RemoveUnitNow(copy);
            break;
        }
    }
    // Paid after the loop whatever came of it, even if no copy could be created.
    SpendEnergy(caster, cost);
    GamePlaySoundAtUnit(kSoundHallucinate, target, 1, 0);
    AddEffectImage(target, kImageHallucinate);
    OrderDone(caster);
}

void OrderTakeControl(CUnit* caster) {
    CUnit* target = caster->orderTarget.unit;
    if (!target) {
        OrderDone(caster);
        return;
    }
    // Taking over a unit of one's own would change nothing, so the order ends before any energy or
    // shields are lost.
    if (target->owner == caster->owner) {
        OrderDone(caster);
        return;
    }
    uint32_t cost = 0;
    if (!PrepareTargetedCast(kErrorTakeControl, caster, kTechTakeControl, CastRange(caster), &cost))
        return;
    // Tested here as well as in TakeControlOfUnit, so that a killed hallucination gets neither the
    // effect image nor an OrderDone.
    if (target->statusFlags & kUnitHallucination) {
        KillUnit(target);
    } else {
        AddEffectImage(target, uint16_t(kImageTakeControl + FlagClass(target)));
        TakeControlOfUnit(target, caster);
        // Ends the order the unit had from its former owner.
        OrderDone(target);
    }
    // The caster loses its shields in both cases, also when the target was a hallucination.
    caster->shields = 0;
    SpendEnergy(caster, cost);
    GamePlaySoundAtUnit(kSoundTakeControl, target, 1, 0);
    OrderDone(caster);
}

void OrderDrainEnergy(CUnit* caster) {
    CUnit* target = caster->orderTarget.unit;
    if (!target || !(UnitTypeFlags[target->unitType] & kTypeHasEnergy) ||
        (target->statusFlags & kUnitHallucination)) {
        OrderDone(caster);
        return;
    }
    uint32_t cost = 0;
    if (!PrepareTargetedCast(kErrorDrain, caster, kTechDrain, CastRange(caster), &cost))
        return;
    const int32_t energy = target->energy;
    if (energy != 0) {
        // The energy is used directly as damage in 1/256 points, so 12800 does 50 points before
        // the reductions of WeaponDamageUnit. It was read beforehand and is cleared after the hit.
        WeaponDamageUnit(energy, target, kDrainWeapon, 1, 0, caster, caster->owner);
        target->energy = 0;
        SpendEnergy(caster, cost);
        GamePlaySoundAtUnit(kSoundDrain, target, 1, 0);
    }
    // A target without energy costs nothing and makes no sound, but still shows the effect. A dead
    // one gets a separate sprite at its position instead of an image on its own sprite.
    if (IsUnitDead(target))
        ShowSpellSpriteAt(target, uint16_t(kSpriteVanish + FlagClass(target)));
    else
        AddEffectImage(target, uint16_t(kImageDrain + FlagClass(target)));
    OrderDone(caster);
}
