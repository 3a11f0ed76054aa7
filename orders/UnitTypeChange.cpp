// Type change and change of owner of a unit that keeps its record.
#include "orders/UnitTypeChange.h"

#include "host/HostAssert.h"
#include "kavel/core/KHooks.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/Research.h"
#include "orders/TargetAcquisition.h"
#include "orders/Training.h"
#include "orders/UnitUpdate.h"
#include "pathing/Repulse.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

namespace {

// Gives a unit another type or another owner while its record stays in use. A type change runs
// from ChangeUnitType through ReplaceUnitTypeKeepSprite to ReplaceUnitTypeCore: the outer layers
// take the unit out of the map structures and the counts, the core swaps sprite and type fields,
// and the layers put back on the way out what they took. A change of owner runs from ChangeOwner
// to SetUnitOwner, which moves unit and subunit between player lists. In both paths the removals
// come first, because they read the old type, flags, position and owner from the unit itself.
// Layers above are reached through gHooks and the service table.
UnitTypeChangeHooks gHooks;

constexpr uint8_t kSecondaryNone = 23;
constexpr uint8_t kSecondaryBuildAddon = 37;
constexpr uint16_t kSelectableAlwaysType = 36;
constexpr uint16_t kFirstNonUnitType = 106;
constexpr uint8_t kAnimCancelTraining = 20;
constexpr uint8_t kLastColouredPlayer = 7;
constexpr uint8_t kGroupFirstRace = 0x1;
constexpr uint8_t kGroupThirdRace = 0x4;
constexpr uint16_t kHeldItemType = 215;
constexpr uint32_t kHeldItemWord = 1;
// Status bits a unit takes from its type; the others belong to the unit.
constexpr uint32_t kTypeStatusBits = kUnitGroundedBuilding | kUnitAirborne | kUnitTakesTypeFacing |
                                     kUnitFullMovement | kUnitGroundPathing | kUnitPassThrough |
                                     kUnitUntargetable;
constexpr uint8_t kPathingGround = 0x01;
constexpr uint8_t kGroundElevationLimit = 12;

// A unit without a sprite counts as not shown, so it neither leaves nor enters the map structures.
bool IsShown(const CUnit* unit) {
    return unit->sprite && !(SpriteFlags(unit->sprite) & kSpriteHidden);
}

bool IsSelected(const CUnit* unit) {
    return unit->sprite && (unit->sprite->spriteFlags & kSpriteSelected);
}

bool IsGroundedBuilding(const CUnit* unit) {
    return unit->statusFlags & kUnitGroundedBuilding;
}

bool IsCompleted(const CUnit* unit) {
    return unit->statusFlags & kUnitCompleted;
}

uint32_t ImagesOf(const CSprite* sprite) {
    uint32_t count = 0;
    for (const CImage* image = sprite ? sprite->firstImage : nullptr; image; image = image->next)
        ++count;
    return count;
}

// A new sprite takes one sprite record and at least its primary image; the
// old sprite, freed first, gives its own back.
bool NewSpriteFits(const CUnit* unit) {
    // The unit's own sprite counts as free here because ReplaceUnitTypeCore frees it before
    // InitUnitTypeFields runs.
    const bool spriteFree = !SpriteFreeList.Empty() || unit->sprite;
    const bool imageFree = !ImageFreeList.Empty() || ImagesOf(unit->sprite) > 0;
    return spriteFree && imageFree;
}

// Must run before the type changes: the occupied tiles and the repulse entry are found through the
// old type's flags and position.
void LeaveSpatialStructures(CUnit* unit) {
    FinderRemoveUnit(unit);
    if (IsGroundedBuilding(unit))
        ClearOccupiedTiles(unit, SpriteX(*unit), SpriteY(*unit));
    if (unit->statusFlags & kUnitAirborne)
        RemoveRepulseUnit(unit);
}

// Reads the flags of the new type, so a ground unit that became airborne joins the repulse
// structure here although it had no entry to leave before.
void EnterSpatialStructures(CUnit* unit) {
    FinderInsertUnit(unit);
    if (IsGroundedBuilding(unit))
        SetOccupiedTiles(unit, SpriteX(*unit), SpriteY(*unit));
    MarkUnitCollisions(unit);
    if (unit->statusFlags & kUnitAirborne)
        AddRepulseUnit(unit);
}

// The timed effects on the unit end with its old type.
void ClearStatusTimers(CUnit* unit) {
    EndStatusTimers(unit);
    unit->disableTimer2 = 0;
    unit->sporeCount = 0;
    unit->sporeTimers = {};
}

// The fallback of 1 makes DropFromSelectionIfAlone return early, since it acts on counts above 1.
uint32_t ConsoleSelectionCount() {
    return gHooks.consoleSelectionCount ? gHooks.consoleSelectionCount() : 1;
}

// Called after the change, so CanJoinGroupSelection is asked about the unit in its new type. A
// unit that is the whole selection stays selected whatever it became.
void DropFromSelectionIfAlone(CUnit* unit, uint16_t newType) {
    if (!IsSelected(unit) || CanJoinGroupSelection(unit) || newType == kSelectableAlwaysType ||
        ConsoleSelectionCount() <= 1)
        return;
    CallService(&UnitServices::unselectUnit, unit);
    DeselectUnit(unit);
}

// Works on the type and the completed flag the unit has at the moment of the call. A change
// therefore needs one call with -1 before it and one with +1 after it, with the completed flag
// equal in both.
void AdjustCounts(CUnit* unit, int32_t delta) {
    CallService(&UnitServices::adjustUnitCounts, unit, delta);
    if (IsCompleted(unit))
        CallService(&UnitServices::adjustCompletedCounts, unit, delta);
}

// What the sprite keeps across its renewal.
struct KeptSprite {
    uint8_t visibility = 0;
    uint8_t flashCounter = 0;
    uint8_t selectionIndex = 0;
    bool selected = false;
    bool circle = false;
};

// Also takes the circle off the old sprite, so a caller must go on to RestoreSprite or the circle
// stays lost. Without a sprite the defaults come back, which restore to an unselected sprite
// without circle.
KeptSprite KeepSprite(CUnit* unit) {
    KeptSprite kept;
    CSprite* sprite = unit->sprite;
    if (!sprite)
        return kept;
    kept.visibility = sprite->visibility;
    kept.flashCounter = sprite->flashCounter;
    kept.selected = sprite->spriteFlags & kSpriteSelected;
    kept.selectionIndex = sprite->selectionIndex;
    kept.circle = sprite->spriteFlags & kSpriteCircleShown;
    RemoveSelectionCircle(sprite);
    return kept;
}

// Expects the fresh sprite of the new type. The circle comes back for a selected unit and also for
// one that had it only from a flash, in which case the restored counter lets TickSpriteFlash
// finish the blinking.
void RestoreSprite(CUnit* unit, const KeptSprite& kept) {
    CSprite* sprite = unit->sprite;
    if (!sprite)
        return;
    if (kept.selected) {
        sprite->spriteFlags |= kSpriteSelected;
        sprite->selectionIndex = kept.selectionIndex;
    }
    if (kept.selected || kept.circle)
        ShowSelectionCircle(*sprite, CircleColour(unit->owner));
    sprite->flashCounter = kept.flashCounter;
    SetSpriteVisibility(*sprite, kept.visibility);
}

// Only forgets buildUnit and cancels nothing; an add-on in progress has to be cancelled before
// this, as GiveUnitToNeutral does.
void ClearSecondaryOrder(CUnit* unit) {
    unit->secondaryOrderId = kSecondaryNone;
    unit->secondaryOrderX = 0;
    unit->secondaryOrderY = 0;
    unit->buildUnit = nullptr;
    unit->secondaryOrderState = 0;
}

bool BuildsUnfinishedAddon(const CUnit* unit) {
    return IsGroundedBuilding(unit) && unit->secondaryOrderId == kSecondaryBuildAddon && unit->buildUnit &&
           !IsCompleted(unit->buildUnit);
}

// The owner changes between the two list calls, so each runs with the owner whose list it works
// on. The circle has to come off first because ShowSelectionCircle does nothing while one is shown
// and the old colour would remain.
void MovePlayerList(CUnit* unit, uint8_t player) {
    const bool selected = IsSelected(unit);
    if (selected)
        RemoveSelectionCircle(unit->sprite);
    RemoveFromPlayerList(unit);
    unit->owner = player;
    if (selected)
        ShowSelectionCircle(*unit->sprite, CircleColour(player));
    AddToPlayerList(unit);
}

void MoveOwnerOnly(CUnit* unit, uint8_t player, bool keepCredit) {
    // An unfinished morphing building is marked completed for the time of the move, so the
    // completed counts go down for the old owner and up for the new one like those of a finished
    // building. The mark is taken back at the end.
    const bool morphing = IsMorphingBuilding(unit) && !IsCompleted(unit);
    if (morphing)
        unit->statusFlags |= kUnitCompleted;
    // The counts go down before the list move and up after it, because the owner they belong to is
    // read from the unit.
    CallService(&UnitServices::adjustUnitCounts, unit, -1);
    if (IsCompleted(unit))
        CallService(&UnitServices::adjustCompletedCounts, unit, -1);
    MovePlayerList(unit, player);
    CallService(&UnitServices::adjustUnitCounts, unit, +1);
    if (IsCompleted(unit))
        AdjustCompletedCounts(+1, unit, keepCredit);
    if (morphing)
        unit->statusFlags &= ~kUnitCompleted;
}

bool IsPoweredRaceBuilding(const CUnit* unit) {
    const uint8_t group = UnitTypeGroupFlags[unit->unitType];
    // A type that carries both race bits does not pass: group 0x4 does, group 0x5 does not.
    return IsGroundedBuilding(unit) && (group & kGroupThirdRace) && !(group & kGroupFirstRace);
}

void DropHeldItemFor(CUnit* unit, uint8_t player) {
    // The type check comes first because typeData holds other things for other types;
    // StopBuildingWork reads research ids from it.
    if (!(UnitTypeFlags[unit->unitType] & kTypeWorker))
        return;
    const CUnit* item = static_cast<const CUnit*>(unit->typeData.Pointer(kHeldItemWord));
    // The item is released when it belongs to the unit's new owner, or when the new owner is above
    // player 7, whoever owns the item.
    if (item && item->unitType == kHeldItemType && (item->owner == player || player > kLastColouredPlayer))
        CallService(&UnitServices::releaseHeldUnit, unit);
}

// Travels as the untyped argument of ForEachUnitTech and ForEachUnitUpgrade; it lives on the stack
// of ChangeOwner, so a callback must not keep the pointer.
struct Handover {
    uint8_t from;
    uint8_t to;
};

// Ids below the first expansion id pass at once. The others need an expansionActive entry that
// answers true; an unset entry keeps them back.
bool HandsOverExpansion(uint8_t id, uint8_t firstExpansionId) {
    if (id < firstExpansionId)
        return true;
    const auto expansion = ResearchTablesInUse().expansionActive;
    return expansion && expansion();
}

// Only adds: the new owner gets a tech it lacks, and the old owner's table is not written. Unset
// table entries turn the handover off.
int32_t HandOverTech(CUnit*, uint8_t tech, uint8_t researched, void* arg) {
    const Handover& h = *static_cast<const Handover*>(arg);
    const ResearchTables& t = ResearchTablesInUse();
    if (researched && HandsOverExpansion(tech, kFirstExpansionTech) && t.techResearched &&
        t.setTechResearched && !t.techResearched(h.to, tech))
        t.setTechResearched(h.to, tech);
    return 1;
}

// Raises a level and never lowers one: a unit bringing level 2 lifts an owner at level 1 to 2,
// while an owner at level 3 keeps 3.
int32_t HandOverUpgrade(CUnit*, uint8_t upgrade, uint8_t level, void* arg) {
    const Handover& h = *static_cast<const Handover*>(arg);
    const ResearchTables& t = ResearchTablesInUse();
    if (HandsOverExpansion(upgrade, kFirstExpansionUpgrade) && t.upgradeLevel && t.setUpgradeLevel &&
        t.upgradeLevel(h.to, upgrade) < level)
        t.setUpgradeLevel(h.to, upgrade, level);
    return 1;
}

int32_t ApplyOwnedUpgrade(CUnit* unit, uint8_t upgrade, uint8_t level, void*) {
    if (level > 0)
        ApplyUpgradeToUnits(upgrade, unit);
    return 1;
}

// Has to run while the old owner still stands in the unit, since the cancelled training, research
// and upgrade are that player's.
void StopBuildingWork(CUnit* unit) {
    if (!IsGroundedBuilding(unit))
        return;
    // The current slot holds a unit in training when its id is below 106; the empty mark and other
    // ids leave queue and animation alone. The modulo keeps the index inside the queue.
    if (unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots] < kFirstNonUnitType) {
        ClearTrainQueue(unit);
        PlaySpriteAnimation(unit->sprite, kAnimCancelTraining);
    }
    if (unit->typeData.Byte(9) != kNoTech)
        CancelResearch(unit);
    if (unit->typeData.Byte(10) != kNoUpgrade)
        CancelUpgrade(unit);
}

// These types are not covered by StopBuildingWork unless they are grounded buildings, so
// ChangeOwner clears their queue separately.
bool IsHangarOwnerType(uint16_t type) {
    return type == 72 || type == 81 || type == 82 || type == 83;
}

// Units for which an immediate order would break something off or make no sense: a building with
// its add-on under way, an unfinished unit, a carried one, and the types excluded by flag or id.
bool TakesNoIdleOrder(const CUnit* unit) {
    const uint16_t type = unit->unitType;
    return BuildsUnfinishedAddon(unit) || !IsCompleted(unit) || (UnitTypeFlags[type] & kTypeKeepsOrigin) ||
           type == 73 || type == 85 || type == 14 || (unit->statusFlags & kUnitCarried);
}

// Reads unit->owner, so it gives the new owner's order only after SetUnitOwner has run. Without
// the slot service the type 0 falls to the default, the human idle order.
uint8_t IdleOrderForSlot(const CUnit* unit) {
    const auto slot = Services().playerSlotType;
    switch (slot ? slot(unit->owner) : uint8_t(0)) {
        case 1:
            return UnitTypeComputerIdleOrder[unit->unitType];
        case 3:
            return kOrderRescuable;
        case 7:
            return kOrderTurnHostileOnAttack;
        default:
            return UnitTypeHumanIdleOrder[unit->unitType];
    }
}

uint16_t EstimateStrength(const CUnit* unit, uint32_t kind) {
    const auto estimate = Services().estimateDamageRate;
    return estimate ? estimate(unit, kind) : 0;
}

// Touches the sprite's colour and not unit->owner. Changing the player draws nothing by itself, so
// each image is marked for redraw; a sprite that already has the colour is skipped.
void RecolourSprite(CUnit* unit, uint8_t player) {
    CSprite* sprite = unit->sprite;
    if (!sprite || sprite->player == player)
        return;
    sprite->player = player;
    for (CImage* image = sprite->firstImage; image; image = image->next)
        image->imageFlags |= kImageRedraw;
}

} // namespace

UnitTypeChangeHooks SetUnitTypeChangeHooks(const UnitTypeChangeHooks& hooks) {
    return std::exchange(gHooks, hooks);
}

const UnitTypeChangeHooks& UnitTypeChangeHooksInUse() {
    return gHooks;
}

int32_t ScaledHitPoints(int32_t hitPoints, uint32_t oldMax, uint32_t newMax) {
    // The fraction is dropped before scaling: 5248 is 20.5 points and counts as 20. With maxima of
    // 40 and 80 points that gives 20 * 80 / 40 = 40 points, returned as 10240.
    const int64_t whole = hitPoints >> 8;
    const int64_t m = oldMax >> 8;
    const int64_t mNew = newMax >> 8;
    if (m == 0)
        return 256;
    // Multiplying before dividing keeps the precision, and 64 bits hold the product.
    const int64_t scaled = whole * mNew / m * 256;
    // One point of 40 scaled to a maximum of 35 gives 35 / 40 = 0; the result 1 keeps the unit
    // just above zero hit points.
    if (scaled == 0)
        return 1;
    return int32_t(std::min<int64_t>(scaled, INT32_MAX));
}

// What must survive is read into locals first, then the old sprite goes, InitUnitTypeFields fills
// in the new type, and the locals are written back. Counts, circle, cloak and map structures are
// left to the callers.
bool ReplaceUnitTypeCore(CUnit* unit, uint16_t newType) {
    KAVEL_ASSERT(unit && newType < kUnitTypeCount);
    if (!NewSpriteFits(unit))
        return false;
    const uint8_t orderId = unit->orderId;
    const uint8_t orderState = unit->orderState;
    const TTARGET target = unit->orderTarget;
    const int32_t hitPoints = unit->hitPoints;
    const uint16_t oldType = unit->unitType;
    // The sprite's colour can differ from the owner's, because ChangeOwner does not recolour for
    // players above 7; so it is carried over by itself.
    const uint8_t spritePlayer = SpritePlayer(unit->sprite, unit->owner);
    const int16_t x = int16_t(SpriteX(*unit));
    const int16_t y = int16_t(SpriteY(*unit));
    const uint8_t spriteFlags = unit->sprite ? unit->sprite->spriteFlags : uint8_t(0);

    unit->previousType = oldType;
    // Stored in whole points and at least 1: 128, half a point, is kept as 1.
    const int32_t whole = (hitPoints >> 8) & 0xFFFF;
    unit->previousHitPoints = uint16_t(whole ? whole : 1);
    if (unit->sprite) {
        // The old sprite must go before the new one is made, as NewSpriteFits counted its records
        // as available.
        FreeUnitSprite(unit->sprite);
        unit->sprite = nullptr;
    }
    if (unit->path && UnitPoolHooksInUse().freeUnitPath)
        UnitPoolHooksInUse().freeUnitPath(unit);
    if (!InitUnitTypeFields(unit, newType, x, y, unit->owner))
        return false; // unreachable after the check above but for a sprite off the map
    // Bits outside the mask, such as completed, pass through unchanged, while the masked ones come
    // wholly from the new type.
    unit->statusFlags = (unit->statusFlags & ~kTypeStatusBits) | UnitTypeStatusBits(newType);
    if (UnitTypeElevation[newType] < kGroundElevationLimit)
        unit->pathingFlags |= kPathingGround;
    else
        unit->pathingFlags &= uint8_t(~kPathingGround);
    // Carries hidden and burrowed to the new sprite; without this a hidden unit would appear and
    // ChangeUnitType would judge it as shown.
    if (unit->sprite)
        unit->sprite->spriteFlags |= uint8_t(spriteFlags & (kSpriteHidden | kSpriteBurrowed));
    // A build time of 0 becomes 1, so the remaining time is not zero at the start.
    const uint32_t time = UnitTypeBuildTime[newType];
    unit->remainingBuildTime = uint16_t(time ? time : 1);
    unit->hitPoints = ScaledHitPoints(hitPoints, UnitTypeHitPoints[oldType], UnitTypeHitPoints[newType]);
    unit->groundStrength = EstimateStrength(unit, 0);
    unit->airStrength = EstimateStrength(unit, 1);
    // Disabled and animation states end with the old type, while the uninterruptible bit is worked
    // out again from the order that is kept.
    unit->statusFlags &= ~(kUnitDisabled | kUnitUninterruptible | kUnitActionAnimation);
    if (!OrderTypeInterruptible[orderId])
        unit->statusFlags |= kUnitUninterruptible;
    RecolourSprite(unit, spritePlayer);
    // The flag is already that of the new type, so this empties the current slot of a unit that is
    // a grounded building after the change.
    if (IsGroundedBuilding(unit))
        unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots] = kNoUnitType;
    unit->orderId = orderId;
    unit->orderTarget = target;
    unit->orderState = orderState;
    // An unfinished unit gets no buttons, even when disabled. A finished one gets those of its
    // type, except that a disabled unit which is no building keeps the set it has.
    const uint16_t buttons = IsCompleted(unit) ? newType : kNoUnitType;
    if (!IsUnitDisabled(unit) || IsGroundedBuilding(unit) || buttons == kNoUnitType)
        unit->buttonSet = buttons;
    // These services get the unit itself, so they come after its type, order and flags are
    // settled.
    CallService(&UnitServices::applyUnitTypeUpgrades, unit);
    CallService(&UnitServices::updateUnitSpeed, unit);
    CallService(&UnitServices::invalidateConsole);
    return true;
}

bool ReplaceUnitTypeKeepSprite(CUnit* unit, uint16_t newType) {
    // Asked before KeepSprite and AdjustCounts, so that a refusal leaves circle and counts
    // untouched.
    if (!NewSpriteFits(unit))
        return false;
    const KeptSprite kept = KeepSprite(unit);
    const uint32_t cloak = unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak);
    // Takes the unit out under its old type; the call after the core adds it under the new one.
    AdjustCounts(unit, -1);
    const bool changed = ReplaceUnitTypeCore(unit, newType);
    AdjustCounts(unit, +1);
    unit->statusFlags |= cloak;
    RestoreSprite(unit, kept);
    return changed;
}

void ChangeSubunitType(CUnit* subunit, uint16_t newType) {
    // For a subunit the subunit field leads back to its parent.
    CUnit* parent = subunit->subunit;
    CUnit* const script = IscriptUnit;
    // The new sprite is made with the subunit as the running script unit. Afterwards the parent
    // takes that place, or the earlier unit when there is no parent.
    IscriptUnit = subunit;
    const uint32_t cloak = subunit->statusFlags & (kUnitCloaked | kUnitRequestedCloak);
    const bool changed = ReplaceUnitTypeCore(subunit, newType);
    IscriptUnit = parent ? parent : script;
    if (!changed || !subunit->sprite)
        return;
    subunit->statusFlags |= cloak;
    // The fresh sprite has to be marked again as belonging to the parent, then set at the parent's
    // overlay point and given its visibility.
    subunit->sprite->spriteFlags |= kSpritePartOfParent;
    if (parent && parent->sprite) {
        if (Sprites().overlayOffset) {
            const SpritePoint offset = Sprites().overlayOffset(parent->sprite, 2, 0);
            MoveSprite(*subunit->sprite, int16_t(SpriteX(*parent) + offset.x),
                       int16_t(SpriteY(*parent) + offset.y));
        }
        SetSpriteVisibility(*subunit->sprite, parent->sprite->visibility);
    }
}

bool ChangeUnitType(CUnit* unit, uint16_t newType) {
    KAVEL_ASSERT(unit && newType < kUnitTypeCount);
    // Checked before anything is taken apart, since a refusal further down would come after the
    // unit had left finder and tiles.
    if (!NewSpriteFits(unit))
        return false;
    // Remembered from before the change: a unit that did not leave the map structures must not be
    // entered a second time.
    const bool shown = IsShown(unit);
    if (shown)
        LeaveSpatialStructures(unit);
    const bool changed = ReplaceUnitTypeKeepSprite(unit, newType);
    // ReplaceUnitTypeKeepSprite has just put the cloak bits back; a unit that is now a grounded
    // building loses them, along with its secondary order.
    if (changed && IsGroundedBuilding(unit) && (unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak))) {
        if (unit->secondaryOrderId != kSecondaryNone)
            ClearSecondaryOrder(unit);
        unit->statusFlags &= ~(kUnitCloaked | kUnitRequestedCloak);
    }
    if (changed)
        DropFromSelectionIfAlone(unit, newType);
    CallService(&UnitServices::invalidateConsole);
    if (unit->sprite) {
        // The new type may not fit where the old one stood, for instance at the map edge. The move
        // comes before EnterSpatialStructures, so the unit is entered at its final place.
        const MapPoint kept{SpriteX(*unit), SpriteY(*unit)};
        const MapPoint clamped = ClampUnitPosition(unit->unitType, kept);
        if (clamped.x != kept.x || clamped.y != kept.y)
            SetUnitPosition(clamped.x, unit, clamped.y);
    }
    if (shown && IsShown(unit))
        EnterSpatialStructures(unit);
    const uint16_t subType = UnitTypeSubunit[newType];
    // Comes after the parent has its new sprite and final position, because the subunit's place is
    // worked out from them.
    if (changed && unit->subunit && IsSubunit(unit->subunit) && subType < kUnitTypeCount)
        ChangeSubunitType(unit->subunit, subType);
    ClearStatusTimers(unit);
    return changed;
}

void SetUnitSpriteOwner(CUnit* unit, uint8_t player) {
    RecolourSprite(unit, player);
    if (unit->subunit && IsSubunit(unit->subunit))
        RecolourSprite(unit->subunit, player);
}

void SetUnitOwner(CUnit* unit, uint8_t player, bool keepCredit) {
    KAVEL_ASSERT(unit && player < kPlayerCount);
    if (unit->owner == player)
        return;
    // The release has to see the old owner, while aiAdoptUnit further down sees the new one.
    KCallHook(gHooks, &UnitTypeChangeHooks::aiReleaseUnit, unit);
    MoveOwnerOnly(unit, player, keepCredit);
    DropAlliedTargets(unit);
    CallService(&UnitServices::invalidateConsole);
    if (IsPoweredRaceBuilding(unit))
        CallService(&UnitServices::markPowerFieldsDirty);
    CallService(&UnitServices::aiAdoptUnit, unit);
    // The subunit has its own owner field and counts, so it is moved like a unit, unless it
    // already belongs to the player.
    if (CUnit* sub = unit->subunit; sub && IsSubunit(sub) && sub->owner != player)
        MoveOwnerOnly(sub, player, keepCredit);
    CallService(&UnitServices::applyUnitTypeUpgrades, unit);
    DropHeldItemFor(unit, player);
}

void ChangeOwner(CUnit* unit, uint8_t player) {
    KAVEL_ASSERT(unit && player < kPlayerCount);
    // Keeps the old owner before SetUnitOwner overwrites it. Techs and levels are handed over
    // while the unit still belongs to that player.
    Handover handover{unit->owner, player};
    ForEachUnitTech(unit, HandOverTech, &handover);
    ForEachUnitUpgrade(unit, HandOverUpgrade, &handover);
    CallService(&UnitServices::unselectUnit, unit);
    DeselectUnit(unit);
    StopBuildingWork(unit);
    if (IsHangarOwnerType(unit->unitType))
        ClearTrainQueue(unit);
    SetUnitOwner(unit, player, true);
    // For a player above 7 the sprite keeps the colour it had.
    if (player <= kLastColouredPlayer)
        SetUnitSpriteOwner(unit, player);
    // Runs after the move, so the levels are applied to a unit that already belongs to the new
    // owner.
    ForEachUnitUpgrade(unit, ApplyOwnedUpgrade, nullptr);
    if (!TakesNoIdleOrder(unit))
        IssueImmediateOrder(unit, IdleOrderForSlot(unit));
}

void GiveUnitToNeutral(CUnit* unit) {
    // Comes before ChangeOwner, while the building still has its old owner. A building with an
    // unfinished add-on would also be refused the idle order by TakesNoIdleOrder.
    if (BuildsUnfinishedAddon(unit))
        CancelUnitInProgress(unit->buildUnit);
    ChangeOwner(unit, kNeutralPlayer);
    if (!(unit->statusFlags & kUnitHallucination) && unit->secondaryOrderId != kSecondaryNone)
        ClearSecondaryOrder(unit);
}

void InstallUnitTypeChange() {
    // Starts from the services in use, so the entries not set here stay as they are. The
    // setUnitOwner entry passes keepCredit as false, whereas ChangeOwner passes true.
    UnitServices services = Services();
    services.changeUnitType = [](CUnit* unit, uint16_t type) { ChangeUnitType(unit, type); };
    services.setUnitOwner = [](CUnit* unit, uint8_t player) { SetUnitOwner(unit, player, false); };
    services.setUnitSpriteOwner = SetUnitSpriteOwner;
    SetUnitServices(services);
}
