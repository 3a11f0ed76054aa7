// The damage formula, hit points and kills, and the reactions to attacks.
#include "orders/Damage.h"

#include "host/HostAssert.h"
#include "objects/CBullet.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/ImageGraphics.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/BulletDamage.h"
#include "orders/CombatHooks.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/TargetAcquisition.h"
#include "orders/UnitQueries.h"
#include "orders/Weapons.h"
#include "pathing/Mask.h"
#include "pathing/UnitFinder.h"
#include "shell/init.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <algorithm>

// Rows are indexed by damage type and columns by the target's size class, in 1/256: 256 keeps the
// damage whole, 128 halves it and 64 quarters it. Type 2 against size 3 turns 20 points into 5.
const std::array<DamageFactorRow, 5> DamageFactorTable = {{
    {0, {0, 0, 0, 0}},
    {1, {0, 128, 192, 256}},
    {2, {0, 256, 128, 64}},
    {3, {0, 256, 256, 256}},
    {4, {0, 256, 256, 256}},
}};

namespace {

constexpr uint8_t kWeaponNoAlert = 34; // never raises the alert or the attacker's sight
constexpr uint8_t kShieldArmourUpgrade = 15;
constexpr uint8_t kDamageTypeIgnoresArmour = 4;
constexpr uint8_t kDamageTypeNoFlash = 0;
constexpr uint8_t kSlotHuman = 2;
constexpr int32_t kHelpRadius = 96;
constexpr uint32_t kTypeCanBurrow = 0x100000;

bool HasShields(const CUnit* unit) {
    return UnitTypeHasShields[unit->unitType] != 0;
}

uint8_t SlotTypeOf(int32_t player) {
    const auto slot = Services().playerSlotType;
    // Player -1, a number past the last slot and an unset service all answer 0, which is not
    // kSlotHuman.
    return slot && player >= 0 && player < int32_t(kPlayerCount) ? slot(uint8_t(player)) : 0;
}

// Under the cheat, hits of players that are not human do no damage; damage
// with no attacking player is kept.
bool CheatZeroesDamage(int32_t attackingPlayer) {
    return (CheatFlags & kCheatNoComputerDamage) && attackingPlayer >= 0 &&
           SlotTypeOf(attackingPlayer) != kSlotHuman;
}

void RecomputeStrength(CUnit* unit) {
    // Without the service the cached strengths keep their old values.
    const auto estimate = Services().estimateDamageRate;
    if (!estimate)
        return;
    // Kind 0 is the ground value and kind 1 the air value, as every other
    // place that caches them stores them.
    unit->groundStrength = estimate(unit, 0);
    unit->airStrength = estimate(unit, 1);
}

void ShieldFlash(CUnit* unit, uint8_t direction) {
    if (const auto flash = CombatHooksInUse().shieldFlash)
        flash(unit, direction);
}

void AlertUnderAttack(CUnit* unit) {
    if (const auto alert = SoundHooksInUse().underAttackAlert)
        alert(unit);
}

bool IsTransport(const CUnit* unit) {
    return UnitTypeTransportCapacity[unit->unitType] > 0;
}

void KillPassengers(CUnit* carrier, int32_t attackingPlayer) {
    for (const uint16_t id : carrier->loadedUnits) {
        CUnit* passenger = IdToLiveUnit(id);
        // Empty slots and stale ids give null. A passenger already dying is skipped so that it is
        // not killed and counted a second time.
        if (!passenger || passenger->orderId == kOrderDie)
            continue;
        KillUnit(passenger);
        if (const auto count = CombatHooksInUse().countUnitDeath)
            count(attackingPlayer, passenger);
    }
}

uint8_t SizeOf(const CUnit* unit) {
    // Clamped to the last column, so an odd size class cannot index past a factor row.
    return std::min<uint8_t>(UnitTypeSizeClass[unit->unitType], kUnitSizeCount - 1);
}

uint32_t FactorOf(uint8_t damageType, const CUnit* target) {
    // An unknown damage type has factor 0, which leaves ComputeWeaponDamage to fall back on its
    // minimum.
    return damageType < DamageFactorTable.size() ? DamageFactorTable[damageType].factors[SizeOf(target)] : 0;
}

struct HelpCall {
    CUnit* attacker;
    CUnit* victim;
};

uint32_t AskNeighbour(CUnit* neighbour, void* arg) {
    const HelpCall& call = *static_cast<const HelpCall*>(arg);
    if (neighbour != call.victim && neighbour->owner == call.victim->owner)
        NoteProvoker(call.attacker, neighbour);
    // Answers 0 for every unit, because the search is run for its calls to NoteProvoker and its
    // result is ignored.
    return 0;
}

// A unit without a computer record calls the units of its owner around it.
void CallNeighboursForHelp(CUnit* attacker, CUnit* unit) {
    HelpCall call{attacker, unit};
    // The box reaches 96 pixels each way from the sprite: for a unit at (500, 300) it runs from
    // (404, 204) to (596, 396).
    const UnitRect rect{int16_t(SpriteX(*unit) - kHelpRadius), int16_t(SpriteY(*unit) - kHelpRadius),
                        int16_t(SpriteX(*unit) + kHelpRadius), int16_t(SpriteY(*unit) + kHelpRadius)};
    FindUnitInBox(rect, AskNeighbour, &call);
}

void TakeAutoTarget(CUnit* unit, CUnit* attacker) {
    unit->provokerUnit = attacker;
    if (unit->subunit && IsSubunit(unit->subunit)) {
        // Copies the player from the main unit, so lastDamagePlayer must be up to date before this
        // is called; ReactToAttack sets it first.
        unit->subunit->lastDamagePlayer = unit->lastDamagePlayer;
        unit->subunit->provokerUnit = attacker;
    }
}

} // namespace

uint8_t UnitArmor(const CUnit* unit) {
    // An installed hook replaces the whole calculation, including the bonus of 2 below. The result
    // is in whole points, and ComputeWeaponDamage adds the type's base armour to it.
    if (const auto armor = CombatHooksInUse().unitArmor)
        return armor(unit);
    uint8_t level = PlayerUpgradeLevel(unit->owner, UnitTypeArmorUpgrade[unit->unitType]);
    if ((unit->unitType == 39 || unit->unitType == 48) && ExpansionActive &&
        ((UnitTypeFlags[unit->unitType] & kTypeMoreEnergy) || PlayerUpgradeLevel(unit->owner, 52)))
        level = uint8_t(level + 2);
    return level;
}

void ShowShieldFlash(CUnit* unit, uint8_t direction) {
    CSprite* sprite = unit->sprite;
    if (!sprite || !sprite->primaryImage)
        return;
    // The side facing the attacker: one of the shield overlay's 32 points.
    const uint8_t side = uint8_t(uint8_t(direction - kShieldFlashTurn) / 8);
    const CImage& primary = *sprite->primaryImage;
    // An image type outside the table has no overlay points, so the flash is placed without an
    // offset.
    const OverlayPoint at = primary.imageType < kImageTypeCount
                                ? OverlayFileOffset(ShieldOverlayTable[primary.imageType], primary, side)
                                : OverlayPoint{};
    SpriteAddImageBeforePrimary(*sprite, kShieldFlashImage, at.x, at.y, side);
}

void BulletHitUnit(CUnit* target, CBullet* bullet, uint32_t divisor) {
    // A hallucination's bullet still provokes the target and flashes its shields, but takes
    // nothing from it.
    if (bullet->bulletFlags & kBulletFromHallucination) {
        HitWithoutDamage(target, bullet->sourceUnit, bullet->weaponType, bullet->facing);
        return;
    }
    WeaponDamageUnit(GetWeaponDamage(target, bullet), target, bullet->weaponType, divisor, bullet->facing,
                     bullet->sourceUnit, bullet->player);
}

void HitTargetDirectly(CUnit* attacker) {
    CUnit* target = attacker->orderTarget.unit;
    if (!target)
        return;
    const uint8_t weapon = GroundWeapon(attacker);
    if (weapon >= kWeaponTypeCount)
        return; // a unit without a ground weapon has nothing to hit with
    if (attacker->statusFlags & kUnitHallucination) {
        HitWithoutDamage(target, attacker, weapon, attacker->facing);
        return;
    }
    const int32_t level = PlayerUpgradeLevel(attacker->owner, WeaponUpgrade[weapon]);
    // Scaled to 1/256 points, as the damage code expects. Base 10 with bonus 1 at level 2 gives 12
    // * 256 = 3072.
    const int32_t damage = (int32_t(WeaponDamage[weapon]) + level * int32_t(WeaponDamageBonus[weapon])) * 256;
    WeaponDamageUnit(damage, target, weapon, 1, attacker->facing, attacker, attacker->owner);
}

void HitWithoutDamage(CUnit* target, CUnit* attacker, uint8_t weapon, uint8_t direction) {
    if (target->hitPoints == 0 || (target->statusFlags & kUnitUntargetable))
        return;
    if (attacker) {
        // The no-alert weapon still provokes the target; it just passes false, so the attacker is
        // not revealed to the target's owner.
        ReactToAttack(target, attacker, weapon != kWeaponNoAlert);
        if (weapon != kWeaponNoAlert && attacker->owner != target->owner)
            AlertUnderAttack(target);
    }
    // Shields are in 1/256 points too, so 256 means at least one whole point is left.
    if (HasShields(target) && target->shields >= 256 && weapon < kWeaponTypeCount &&
        WeaponDamageType[weapon] != kDamageTypeNoFlash)
        ShieldFlash(target, direction);
}

// Works out the split of a hit without changing the target; WeaponDamageUnit applies it. The order
// is divisor, spores, absorbing pool, shields, armour, then size factor, and changing it changes
// the results. The weapon must be in the table and the divisor nonzero.
HitDamage ComputeWeaponDamage(int32_t damage, const CUnit* target, uint8_t weapon, uint32_t divisor) {
    KAVEL_ASSERT(weapon < kWeaponTypeCount && divisor != 0);
    HitDamage hit;
    uint32_t d = uint32_t(std::max(damage, 0));
    if (target->statusFlags & kUnitHallucination)
        d *= 2;
    // Spores are added after the division, so each adds a full point even to a split hit: 3072 / 3
    // with two spores gives 1024 + 512 = 1536.
    d = d / divisor + 256u * target->sporeCount;
    d = std::max<uint32_t>(d, kMinimumDamage);
    if (target->absorbAmount) {
        const uint32_t taken = std::min<uint32_t>(target->absorbAmount, d);
        hit.absorbed = int32_t(taken);
        d -= taken;
    }
    const uint8_t type = WeaponDamageType[weapon];
    // Less than one whole shield point gives no protection, and the hit goes straight to armour.
    if (HasShields(target) && target->shields > 255) {
        bool skip = false;
        if (type != kDamageTypeIgnoresArmour) {
            const uint32_t a = uint32_t(PlayerUpgradeLevel(target->owner, kShieldArmourUpgrade)) * 256;
            // Shield armour that matches or beats the hit stops it: the shields lose 128, half a
            // point, and nothing carries on to the hit points.
            if (a >= d) {
                d = 0;
                hit.shieldDamage = 128;
                hit.shielded = true;
                skip = true;
            } else {
                d -= a;
            }
        }
        if (!skip) {
            if (uint32_t(target->shields) < d) {
                // Shields too weak for the hit are used up and the rest goes on. With 1280 of
                // shields and no shield upgrade, a 3072 hit leaves 1792; one point of armour makes
                // that 1536, and a factor of 128 makes it 768, or 3 points.
                d -= uint32_t(target->shields);
                hit.shieldDamage = target->shields;
                hit.shielded = true;
            } else {
                hit.shieldDamage = int32_t(d);
                hit.shielded = d != 0;
                d = 0;
            }
        }
    }
    if (type != kDamageTypeIgnoresArmour) {
        const uint32_t a = (uint32_t(UnitTypeArmor[target->unitType]) + UnitArmor(target)) * 256;
        d = d > a ? d - a : 0;
    }
    // The product is taken in 64 bits so that a large hit cannot overflow before the division.
    d = uint32_t((uint64_t(d) * FactorOf(type, target)) / 256);
    // The minimum applies when the shields took no part. A hit they stopped may cost no hit points
    // at all.
    if (d < uint32_t(kMinimumDamage) && !hit.shielded)
        d = kMinimumDamage;
    hit.hitPointDamage = int32_t(d);
    return hit;
}

void WeaponDamageUnit(int32_t damage, CUnit* target, uint8_t weapon, uint32_t divisor, uint8_t direction,
                      CUnit* attacker, int32_t attackingPlayer) {
    if (target->hitPoints == 0 || (target->statusFlags & kUnitUntargetable))
        return;
    if (weapon >= kWeaponTypeCount || divisor == 0)
        return; // a hit of no weapon, or split by nothing, is refused
    if (CheatZeroesDamage(attackingPlayer))
        damage = 0;
    const HitDamage hit = ComputeWeaponDamage(damage, target, weapon, divisor);
    if (target->absorbAmount) {
        if (const auto reduce = CombatHooksInUse().reduceAbsorbPool)
            reduce(target, uint32_t(hit.absorbed));
        else
            target->absorbAmount = uint16_t(target->absorbAmount - hit.absorbed);
    }
    // Runs before the shields are lowered, so the reaction to the attack still sees their old
    // value.
    DamageUnit(hit.hitPointDamage, target, attacker, attackingPlayer, weapon != kWeaponNoAlert);
    if (hit.shieldDamage) {
        target->shields -= hit.shieldDamage;
        if (WeaponDamageType[weapon] != kDamageTypeNoFlash && target->shields)
            ShieldFlash(target, direction);
    }
    // DamageUnit refreshed the strengths before the shields changed, so they are worked out once
    // more.
    RecomputeStrength(target);
}

void DamageUnit(int32_t damage, CUnit* target, CUnit* attacker, int32_t attackingPlayer, bool notify) {
    if (target->hitPoints == 0)
        return;
    if (target->sprite && (target->sprite->spriteFlags & kSpriteSelected))
        RedrawHealthBar(*target->sprite);
    if (attacker)
        ReactToAttack(target, attacker, notify);
    // Tested again although WeaponDamageUnit has done so, because ComputeWeaponDamage raises a
    // zero hit to the minimum, and because other callers come here directly.
    if (CheatZeroesDamage(attackingPlayer))
        damage = 0;
    // Strictly greater: damage equal to the remaining hit points kills.
    if (target->hitPoints > damage) {
        target->hitPoints -= damage;
        RecomputeStrength(target);
        if (target->statusFlags & kUnitCompleted)
            UpdateDamageOverlays(target);
        if (attacker && attacker->owner != target->owner && notify)
            AlertUnderAttack(target);
        return;
    }
    // Passengers are killed before their carrier, while its list of loaded units is still as it
    // was. Buildings that hold units are left out, so this step does not kill their occupants.
    if (IsTransport(target) && !(UnitTypeFlags[target->unitType] & kTypeBuilding))
        KillPassengers(target, attackingPlayer);
    // Cleared before KillUnit, so a further hit on the same unit is turned away by the test at the
    // top.
    target->hitPoints = 0;
    KillUnit(target);
    if (const auto count = CombatHooksInUse().countUnitDeath)
        count(attackingPlayer, target);
    if (attacker && !UnitsAllied(attacker, target))
        CreditKill(attacker);
}

void ReactToAttack(CUnit* unit, CUnit* attacker, bool notify) {
    if (!attacker || attacker->owner == unit->owner)
        return;
    unit->lastDamagePlayer = attacker->owner;
    // A computer unit that already has a provoker keeps it here; a later attacker must pass
    // IsBetterProvoker below.
    if (unit->aiRecord && !unit->provokerUnit)
        TakeAutoTarget(unit, attacker);
    // Real damage: the computer player's direct reaction, neighbours alerted.
    if (const auto attacked = CombatHooksInUse().aiUnitAttacked)
        attacked(unit, attacker, 1, 0);
    // Reveals the attacker's surroundings to the victim's owner. The player mask has one bit per
    // owner, so player 3 gives 8, and owners from 8 up get no sight.
    if (notify && !IsCloakedFrom(attacker, unit) && unit->owner < 8)
        ApplySight(1, uint32_t(1) << unit->owner, SpriteX(*attacker), SpriteY(*attacker),
                   (attacker->statusFlags & kUnitAirborne) != 0);
    CUnit* answering = attacker;
    // For an attacker inside a building, the linked unit is the one to answer.
    if ((attacker->statusFlags & kUnitInBuilding) && attacker->linkedUnit)
        answering = attacker->linkedUnit;
    if (IsBetterProvoker(unit->provokerUnit, unit, answering))
        RetaliateAgainst(answering, unit);
    if (!unit->aiRecord)
        CallNeighboursForHelp(answering, unit);
}

void RetaliateAgainst(CUnit* attacker, CUnit* unit) {
    if (unit->unitType == 35)
        return;
    const bool burrowed = (unit->statusFlags & kUnitBurrowed) != 0;
    // A burrowed unit other than type 103 cannot answer from where it is: it is told to surface if
    // its type can burrow, and does nothing more this time.
    if (burrowed && unit->unitType != 103) {
        if (UnitTypeFlags[unit->unitType] & kTypeCanBurrow)
            QueueOrderFront(kOrderUnburrow, unit);
        return;
    }
    const bool building = (UnitTypeFlags[unit->unitType] & kTypeBuilding) != 0;
    const bool worker = (UnitTypeFlags[unit->unitType] & kTypeWorker) != 0;
    // Buildings take the target without the attack test. Workers, and units that cannot attack
    // this attacker, go on to the retreat below.
    if (building || (!worker && CanAttackTarget(attacker, unit, true))) {
        TakeAutoTarget(unit, attacker);
        return;
    }
    if (burrowed && !unit->aiRecord)
        return;
    CUnit* runner = IsSubunit(unit) && unit->subunit ? unit->subunit : unit;
    const auto home = CombatHooksInUse().aiGuardAtHome;
    // Retreat needs the aiGuardAtHome hook to agree; with the hook unset the unit stays put.
    if ((runner->statusFlags & kUnitFullMovement) && home && home(runner)) {
        const RetreatPoint p = ChooseRetreatPoint(attacker, runner);
        IssueOrderAtPoint(runner, kOrderMove, p.x, p.y);
    }
}

bool UpdateDamageOverlays(CUnit* unit) {
    const int32_t max = int32_t(UnitTypeHitPoints[unit->unitType]);
    const int32_t third = max / 3;
    const auto count = DamageOverlayHooksInUse().overlayCount;
    const int32_t n = count ? int32_t(count(unit)) : 0;
    if (n <= 0)
        return false;
    // The top two thirds of the hit points are cut into n + 1 steps. With a maximum of 300 and 3
    // overlays, third is 100 and step is 50: 300 hit points want state 3, 250 want 2, 200 want 1,
    // and 100 or fewer want 0.
    const int32_t step = (max - third) / (n + 1);
    if (step <= 0)
        return false; // a maximum this small has no steps to show
    const int32_t wanted = std::max((unit->hitPoints - third - (max - third) % step - 1) / step, 0);
    const auto stepOp = DamageOverlayHooksInUse().step;
    // The state counts down as damage grows, so a rising state means healing and takes flames
    // away, while a falling one adds them. It is kept up to date even when no step hook is
    // installed.
    while (unit->damageOverlayState < wanted) {
        if (stepOp)
            stepOp(unit, false);
        ++unit->damageOverlayState;
    }
    while (unit->damageOverlayState > wanted) {
        if (stepOp)
            stepOp(unit, true);
        --unit->damageOverlayState;
    }
    return true;
}
