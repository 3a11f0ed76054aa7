// Installing combat for a match.
#include "orders/CombatInstall.h"

#include "objects/AnimationScripts.h"
#include "objects/CBullet.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/AttackOrders.h"
#include "orders/BulletDamage.h"
#include "orders/Damage.h"
#include "orders/FireWeapon.h"
#include "orders/GenericOrders.h"
#include "orders/MapFeatureOrders.h"
#include "orders/MoveTargets.h"
#include "orders/RightClick.h"
#include "orders/TargetAcquisition.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/UnitUpdate.h"
#include "orders/Weapons.h"
#include "pathing/Contours.h"
#include "pathing/Mask.h"
#include "pathing/UnitFinder.h"
#include "shell/init.h"

namespace {

TRECT16 ToFinderRect(const UnitRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Axis 0 is the X list; every other value selects the Y list.
const FinderArray& FinderAxis(uint32_t axis) {
    return axis == 0 ? UnitFinderX : UnitFinderY;
}

void InstallScriptHooks() {
    // Built from an empty table, not from the one in use: an entry not set below goes back to its
    // default on install. InstallBulletHooks works the same way.
    IscriptHooks h;
    h.bulletDamage = BulletDamage;
    h.bulletSourceUnit = [](const CBullet* b) { return b->sourceUnit; };
    h.orderSignalOf = [](CFlingy* object) -> uint8_t* {
        // The cast is unchecked, and a CFlingy need not be a bullet. BulletIndex must answer
        // nonzero before orderSignal is touched; otherwise the script gets null.
        auto* b = static_cast<CBullet*>(object);
        return BulletIndex(b) ? &b->orderSignal : nullptr;
    };
    h.hitTargetDirectly = HitTargetDirectly;
    h.fireUnitWeapon = FireUnitWeapon;
    h.fireWeapon = FireWeapon;
    h.fireWeaponVolley = FireWeaponVolley;
    h.fireWeaponAtTargetPoint = FireWeaponAtTargetPoint;
    h.weaponDamageFactor = [](uint8_t w) {
        // A weapon id past the table answers factor 1 instead of reading beyond the array.
        return w < kWeaponTypeCount ? WeaponDamageFactor[w] : uint8_t(1);
    };
    h.setWeaponForwardOffset = [](uint8_t w, uint8_t offset) {
        // This hook writes to a shared table, so an id past its end is dropped.
        if (w < kWeaponTypeCount)
            WeaponForwardOffset[w] = offset;
    };
    h.resumeQueuedOrder = ResumeQueuedOrder;
    h.endActionAnimation = EndActionAnimation;
    h.weaponImpactPoint = WeaponImpactPoint;
    h.expansionActive = [] { return ExpansionActive != 0; };
    SetIscriptHooks(h);
}

void InstallBulletHooks() {
    BulletHooks h;
    h.coverValue = TargetCoverValue;
    h.findBounceTarget = FindBounceTarget;
    h.bulletDamage = BulletDamage;
    SetBulletHooks(h);
}

void InstallOrderHooks() {
    // Starts from the table in use, so entries installed by others and not named here survive. The
    // right-click and unit update tables below are treated the same way.
    GenericOrderHooks g = GenericOrderHooksInUse();
    g.acquireRandomTarget = AcquireRandomTarget;
    g.tryAttackInPlace = TryAttackInPlace;
    g.orderCallStrike = OrderCallStrike;
    g.findAttackTarget = [](CUnit* unit) { return FindAttackTarget(unit, false, true, false); };
    g.weaponMinRange = [](uint8_t w) { return w < kWeaponTypeCount ? WeaponMinRange[w] : 0u; };
    g.weaponRange = WeaponRange;
    g.isTargetWithinRange = IsTargetWithinRange;
    g.orderLarvaWander = OrderLarvaWander;
    g.resolveRightClickWhenSeen = ResolveRightClickWhenSeen;
    SetGenericOrderHooks(g);

    // Copy, change one entry, write back. InstallUnitQueries later reads the services afresh, so
    // this entry is still there when it adds its own.
    UnitServices s = Services();
    s.forgetBulletTarget = ForgetBulletTarget;
    SetUnitServices(s);

    // What a right click asks of combat and abilities to tell the player
    // why the clicked units cannot act, and the marks it leaves on the map.
    RightClickHooks r = RightClickHooksInUse();
    r.techTargetError = TechTargetError;
    r.canAttackTarget = CanAttackTarget;
    r.targetOutOfReach = TargetOutOfReach;
    r.insideMinimumRange = TargetInsideMinRange;
    r.findRememberedImageAt = [](int16_t x, int16_t y) -> CSprite* {
        CThingy* remembered = FindThingyAt(x, y);
        return remembered ? remembered->sprite : nullptr;
    };
    r.setSelectionFlash = [](CSprite* sprite, uint8_t frames) { sprite->flashCounter = frames; };
    r.showOrderMarker = ShowOrderMarker;
    SetRightClickHooks(r);

    UnitUpdateHooks u = UnitUpdateHooksInUse();
    u.damageUnit = [](CUnit* unit, int32_t damage, uint8_t player) {
        // With a null attacker DamageUnit skips the reaction, the alert and the kill credit, so
        // the final true has no effect. The player still matters: it decides the cheat test and is
        // passed to the death count.
        DamageUnit(damage, unit, nullptr, player, true);
    };
    SetUnitUpdateHooks(u);
}

} // namespace

void LoadCombatTables() {
    LoadWeaponTypes();
    InitBullets();
}

void InstallUnitQueries() {
    UnitQueryHooks q = UnitQueryHooksInUse();
    q.findUnitsInRect = [](const UnitRect& r) { return FindUnitsInRect(ToFinderRect(r)); };
    q.findUnitsInRectByEdges = [](const UnitRect& r) { return FindUnitsInRectByEdges(ToFinderRect(r)); };
    q.finderPop = FinderPop;
    q.findUnitsInRectOfOwners = [](const UnitRect& r, uint16_t owners) {
        return FindUnitsInRectOfOwners(ToFinderRect(r), owners);
    };
    q.finderEntryCount = [] { return FinderEntryCount; };
    q.finderEntryUnit = [](uint32_t axis, uint32_t index) {
        const FinderArray& a = FinderAxis(axis);
        // Finder entries hold unit ids, so the id is turned into a pointer here. An index at or
        // past the end of the axis answers null, which lets a caller step off the list without
        // reading beyond it.
        return index < a.size() ? IdToUnit(uint16_t(a[index].unit)) : nullptr;
    };
    q.finderLowerBound = [](uint32_t first, uint32_t axis, int32_t value) {
        return FinderLowerBound(first, FinderAxis(axis), value);
    };
    // A null sprite counts as visible to nobody.
    q.spriteVisibility = [](const CSprite* sprite) { return sprite ? sprite->visibility : uint8_t(0); };
    SetUnitQueryHooks(q);

    UnitServices s = Services();
    // Units made outside a match (the lobby's map preview) have no fog to clear.
    s.applyUnitSight = [](CUnit* unit) {
        // Tested at each call, not at install time, so one installed hook serves both before and
        // after the fog mask is ready.
        if (FogMaskReady())
            ApplyUnitSight(unit);
    };
    SetUnitServices(s);
}

void InstallCombat() {
    InstallScriptHooks();
    InstallBulletHooks();
    InstallOrderHooks();
    InstallUnitQueries();
}
