// Energy, cloaking, detection and ability targets.
#include "orders/UnitEnergy.h"

#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteCloak.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/CombatHooks.h"
#include "orders/MovementOps.h"
#include "orders/UnitQueries.h"
#include "orders/UnitUpdate.h"
#include "orders/Weapons.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Manages energy, cloaking and detection, and decides whether an ability may be used on a target.
// Energy is counted in 1/256 of a point. Cloaking by energy pays a cost and sets a secondary
// order, while fields and burrowing raise a hold count that puts the unit on a linked list
// starting here. Cloaking marks the unit's visibility mask for recomputing, and the detection code
// then rebuilds it from nearby detectors, shared vision and status effects. The installer hands
// these functions to the rule, movement, update and service hooks through which other code reaches
// them.
CUnit* gCloakListHead = nullptr;

// In 1/256 of a point: 64000 is 250 points, 51200 is 200 and 12800 is 50. The largest still fits
// the 16 bits that SpendEnergy writes back.
constexpr uint32_t kLargeEnergy = 64000;
constexpr uint32_t kNormalEnergy = 51200;
constexpr uint32_t kMergingEnergyCap = 12800;
constexpr uint8_t kCloakSoundVolumeGate = 1;
constexpr uint32_t kCloakedStatus = kUnitCloaked | kUnitRequestedCloak;
constexpr uint32_t kTileSpellGround = kTileWalkable | kTileSharedCreep;
constexpr uint8_t kDetectionRefreshPhases = 30;
constexpr int32_t kMovingAngleSlack = 32;
constexpr uint8_t kWeaponNone = 130;
constexpr uint32_t kTechCount = 44;

// Pairs a unit type with the upgrade that lifts its cap from kNormalEnergy to kLargeEnergy.
struct EnergyUpgrade {
    uint16_t type;
    uint8_t upgrade;
};
constexpr EnergyUpgrade kEnergyUpgrades[] = {{1, 21},  {8, 22},  {9, 19},  {12, 23}, {34, 51}, {45, 31},
                                             {46, 32}, {60, 47}, {63, 49}, {67, 40}, {71, 44}};

bool TypeIn(uint16_t type, std::initializer_list<uint16_t> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool IsBuildingType(uint16_t type) {
    return type < kUnitTypeCount && (UnitTypeFlags[type] & kTypeBuilding);
}

bool IsBuilding(const CUnit* unit) {
    return IsBuildingType(unit->unitType);
}

// Edges are worked out in 32 bits and narrowed last, so a far edge saturates at 32767 instead of
// wrapping. With x 20 and r 96 the left edge becomes 0 and the right 116.
UnitRect SquareClampedToMap(int32_t x, int32_t y, int32_t r) {
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    int32_t left = x - r, top = y - r, right = x + r, bottom = y + r;
    const bool leftClamped = left < 0, topClamped = top < 0;
    left = std::max(left, 0);
    top = std::max(top, 0);
    // The far edges are clamped only when the near ones were not.
    if (!leftClamped)
        right = std::min(right, int32_t(MapPixelWidth));
    if (!topClamped)
        bottom = std::min(bottom, int32_t(MapPixelHeight));
    return {clamp16(left), clamp16(top), clamp16(right), clamp16(bottom)};
}

// Not clamped to the map: a unit at x 100 with r 300 gets a left edge of -200.
UnitRect SquareAroundUnit(const CUnit* unit, int32_t r) {
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    return {clamp16(x - r), clamp16(y - r), clamp16(x + r), clamp16(y + r)};
}

// The player's own bit plus the mask of shared vision. The two bounds guard different things: a
// shift by 32 or more is undefined, and the table has only kPlayerCount entries.
uint32_t OwnerVision(uint8_t player) {
    uint32_t mask = player < 32 ? 1u << player : 0;
    if (player < kPlayerCount)
        mask |= SharedVisionMask[player];
    return mask;
}

// Each set bit is a player whose shared vision is added. Marks of 5 keep bits 0 and 2 and add the
// masks of players 0 and 2.
uint32_t MarksVision(uint8_t marks) {
    uint32_t mask = marks;
    for (uint32_t player = 0; player < 8; ++player) {
        if (marks & (1u << player))
            mask |= SharedVisionMask[player];
    }
    return mask;
}

bool IsWorkingDetector(const CUnit* d) {
    return (UnitTypeFlags[d->unitType] & kTypeDetector) && (d->statusFlags & kUnitCompleted) &&
           !IsUnitDisabled(d) && d->markerBits == 0;
}

// Passed through the box search as its argument; the mask gathers bits from one detector after
// another.
struct DetectionSearch {
    const CUnit* unit;
    uint32_t mask;
};

// Adds what a detector d contributes to the unit's mask.
void TryDetector(DetectionSearch& search, const CUnit* d) {
    const CUnit* unit = search.unit;
    if (d == unit || (d->statusFlags & kUnitHallucination) || !IsWorkingDetector(d))
        return;
    // A detector helps only if its owner already has the unit's position in view, by the sprite's
    // visibility bits. Those are eight bits, so owners of 8 and above are turned away before the
    // shift.
    const uint8_t visibility = unit->sprite ? unit->sprite->visibility : 0;
    if (d->owner >= 8 || !(visibility & (1u << d->owner)))
        return;
    // Grounded buildings use one fixed range already in pixels; for others the sight range is in
    // tiles and has to be scaled.
    const int32_t range = (d->statusFlags & kUnitGroundedBuilding)
                              ? int32_t(kBuildingDetectionRange)
                              : int32_t(UnitSightRange(d, false)) * int32_t(kTilePixels);
    if (!UnitWithinRange(d, range, unit))
        return;
    // Whoever has marked the detector shares what it detects, along with its owner and the players
    // in the owner's shared vision.
    search.mask |= d->playerMarks | OwnerVision(d->owner);
}

// Returns 0 so that the search goes on: every detector in the box may add bits, not just the
// first.
uint32_t VisitDetector(CUnit* candidate, void* arg) {
    TryDetector(*static_cast<DetectionSearch*>(arg), candidate);
    return 0;
}

bool CarriesItem(const CUnit* unit) {
    const auto carries = UnitQueryHooksInUse().carriesItem;
    return carries && carries(unit);
}

// The signs are tested before the casts to unsigned. SpellGroundAt relies on this test to keep
// points off the map away from the tile lookup.
bool PointInsideMap(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && uint32_t(x) < MapPixelWidth && uint32_t(y) < MapPixelHeight;
}

bool SpellGroundAt(int32_t x, int32_t y) {
    return PointInsideMap(x, y) && TileHasFlags(MapPoint{x, y}, kTileSpellGround, 0);
}

// Shared by CheckSpellTarget and SpellTargetStillValid, so an ability accepted without a check
// when ordered is not refused for its target when cast.
bool TechNeedsNoCheck(uint8_t tech) {
    return tech == 2 || tech == 4 || tech == 14 || tech == 15 || tech == 17 || tech == 19 || tech == 21 ||
           tech == 22 || tech == 25 || tech == 31;
}

// Argument of the field's box search; newlyHeld becomes true when at least one unit gains the
// field flag in this pass.
struct FieldSearch {
    CUnit* source;
    int32_t range;
    bool newlyHeld;
};

uint32_t VisitFieldUnit(CUnit* candidate, void* arg) {
    auto& field = *static_cast<FieldSearch*>(arg);
    const CUnit* source = field.source;
    if (candidate->owner != source->owner || TypeIn(candidate->unitType, {71, 86, 14}) ||
        IsBuilding(candidate) || (candidate->statusFlags & kUnitHallucination) ||
        (UnitTypeFlags[candidate->unitType] & kTypeKeepsOrigin) || candidate->orderId == kOrderEmerge ||
        !UnitWithinRange(source, field.range, candidate))
        return 0;
    // Runs on every pass, also for units already flagged, so the hold count is renewed; only the
    // flag below tells a new unit from one already covered.
    RequestCloak(candidate);
    if (!(candidate->statusFlags & kUnitFieldCloaked)) {
        candidate->statusFlags |= kUnitFieldCloaked;
        field.newlyHeld = true;
    }
    return 0;
}

// Whether both move in directions more than 32 steps apart, or only the unit moves.
bool RangeGrowsWithHalt(const CUnit* unit, const CUnit* target) {
    const bool moving = unit->movementFlags & kFlingyMoving;
    if (!moving)
        return false;
    if (!(target->movementFlags & kFlingyMoving))
        return true;
    // With both moving, a difference of exactly 32 does not count and 33 does.
    return DirectionDifference(unit->movementDirection, target->movementDirection) > kMovingAngleSlack;
}

void RefreshLocalDetectedLook(CUnit* unit, bool seen) {
    if (!unit->sprite)
        return;
    if (seen)
        ShowSpriteDetected(*unit->sprite);
    else
        HideSpriteDetected(*unit->sprite);
}

void CloakOne(CUnit* unit) {
    if (unit->sprite)
        BeginSpriteCloak(*unit->sprite);
    // The marker value makes the next UpdateDetection refresh the sprite's look even if the local
    // player's view of the unit has not changed.
    unit->visibilityMask = kDetectionRecompute;
    // The two bits tell the stages apart: this leaves just kUnitCloaked, DecloakOne leaves just
    // kUnitRequestedCloak, and CloakUnitAtOnce sets both.
    unit->statusFlags = (unit->statusFlags | kUnitCloaked) & ~kUnitRequestedCloak;
}

void DecloakOne(CUnit* unit) {
    if (unit->sprite)
        BeginSpriteDecloak(*unit->sprite);
    unit->statusFlags = (unit->statusFlags & ~kUnitCloaked) | kUnitRequestedCloak;
}

void GiveCloakingSecondary(CUnit* unit) {
    // An order already running is left alone, so asking twice does not reset its state.
    if (unit->secondaryOrderId == kSecondaryCloaking)
        return;
    unit->secondaryOrderId = kSecondaryCloaking;
    unit->secondaryOrderX = 0;
    unit->secondaryOrderY = 0;
    unit->buildUnit = nullptr;
    unit->secondaryOrderState = 0;
}

void AskForCommandCard(const CUnit* unit) {
    if (!ReplayPlayback && unit->owner == LocalPlayerId)
        RequestConsoleRefresh();
}

} // namespace

// ---- Energy ----

void SpendEnergy(CUnit* unit, uint32_t amount) {
    if (CheatFlags & kCheatFreeEnergy)
        return;
    // Stops at zero instead of wrapping: spending 2560 from 1000 leaves 0. Callers that must
    // refuse an unaffordable cost ask LacksEnergy first.
    unit->energy = uint16_t(unit->energy > amount ? unit->energy - amount : 0);
}

bool LacksEnergy(const CUnit* unit, uint32_t amount) {
    return !(CheatFlags & kCheatFreeEnergy) && unit->energy < amount;
}

// The type flag wins outright; next comes the upgrade table, where any level above zero gives the
// large cap. Types in neither get the normal cap.
uint32_t MaxEnergy(const CUnit* unit) {
    if (unit->unitType < kUnitTypeCount && (UnitTypeFlags[unit->unitType] & kTypeMoreEnergy))
        return kLargeEnergy;
    for (const EnergyUpgrade& e : kEnergyUpgrades) {
        if (unit->unitType == e.type)
            return PlayerUpgradeLevel(unit->owner, e.upgrade) != 0 ? kLargeEnergy : kNormalEnergy;
    }
    return kNormalEnergy;
}

// A type 63 unit in the first state of its merge order is held to 50 points; once the state moves
// on, the usual cap applies.
uint32_t UnitEnergyCap(const CUnit* unit) {
    if (unit->unitType == 63 && unit->orderId == kOrderMergeFinish && unit->orderState == 0)
        return kMergingEnergyCap;
    return MaxEnergy(unit);
}

// Converts whole points to 1/256 units, so a cost of 25 becomes 6400. A tech out of range or a
// cost hook that is not set gives 0, which StartCloaking treats as free.
uint32_t TechEnergy(uint8_t tech) {
    const auto cost = UnitRules().techEnergyCost;
    return tech < kTechCount && cost ? uint32_t(cost(tech)) * 256 : 0;
}

// ---- Cloaking ----

uint8_t CloakTechOfUnit(const CUnit* unit) {
    if (TypeIn(unit->unitType, {1, 16, 51, 99, 100, 104}))
        return 10;
    if (TypeIn(unit->unitType, {8, 21}))
        return 9;
    return kTechNone;
}

// Uses the same two groups of types as CloakTechOfUnit; a type added to one needs adding to the
// other.
uint32_t CloakEnergyDrain(const CUnit* unit) {
    if (TypeIn(unit->unitType, {1, 16, 51, 99, 100, 104}))
        return 10;
    if (TypeIn(unit->unitType, {8, 21}))
        return 13;
    return 0;
}

// Pays the starting cost and sets the secondary order, but does not itself change the cloaked
// status. With too little energy nothing happens at all.
void StartCloaking(CUnit* unit) {
    if (unit->statusFlags & kUnitCloaked)
        return;
    if (!(CheatFlags & kCheatFreeEnergy)) {
        const uint32_t cost = TechEnergy(CloakTechOfUnit(unit));
        if (unit->energy < cost)
            return;
        SpendEnergy(unit, cost);
    }
    GiveCloakingSecondary(unit);
}

// The head has to be compared as well, because a unit alone on the list has both links null.
bool IsOnCloakList(const CUnit* unit) {
    return unit == gCloakListHead || unit->cloakPrev || unit->cloakNext;
}

// Only the step from 0 to 1 can link the unit, so repeated requests cannot insert it twice. The
// count stops at 255 instead of wrapping to 0, and a unit already cloaked gains the hold without
// being listed.
void RequestCloak(CUnit* unit) {
    unit->cloakHold = uint8_t(std::min(255, unit->cloakHold + 1));
    if (unit->cloakHold != 1 || (unit->statusFlags & kUnitCloaked) || IsOnCloakList(unit))
        return;
    unit->cloakPrev = nullptr;
    unit->cloakNext = gCloakListHead;
    if (gCloakListHead)
        gCloakListHead->cloakPrev = unit;
    gCloakListHead = unit;
    RequestConsoleRefresh();
}

// Does nothing and returns 0 while any hold remains. With none left it returns 1 and clears the
// field flag, even for a unit that was not listed.
uint32_t RemoveFromCloakList(CUnit* unit) {
    if (unit->cloakHold != 0)
        return 0;
    // Read before the links are cleared, since afterwards a listed unit could not be told from an
    // unlisted one.
    const bool listed = IsOnCloakList(unit);
    if (unit->cloakPrev)
        unit->cloakPrev->cloakNext = unit->cloakNext;
    if (unit->cloakNext)
        unit->cloakNext->cloakPrev = unit->cloakPrev;
    if (gCloakListHead == unit)
        gCloakListHead = unit->cloakNext;
    unit->cloakPrev = unit->cloakNext = nullptr;
    unit->statusFlags &= ~kUnitFieldCloaked;
    if (listed)
        RequestConsoleRefresh();
    return 1;
}

CUnit* CloakListHead() {
    return gCloakListHead;
}

void SetCloakListHead(CUnit* unit) {
    gCloakListHead = unit;
}

// Only the head is dropped; the links and hold counts in the units stay as they are.
void ClearCloakList() {
    gCloakListHead = nullptr;
}

bool CloakingField(CUnit* unit) {
    // The range of the unit's air weapon serves as the field's radius. The box only preselects
    // candidates, and VisitFieldUnit applies the exact range.
    const int32_t r = int32_t(WeaponRange(unit, UnitAirWeapon(unit)));
    FieldSearch field{unit, r, false};
    FindUnitInBox(SquareClampedToMap(SpriteX(*unit), SpriteY(*unit), r), VisitFieldUnit, &field);
    if (field.newlyHeld)
        RequestConsoleRefresh();
    return field.newlyHeld;
}

void RequestConsoleRefresh() {
    CallService(&UnitServices::invalidateConsole);
}

void CloakUnit(CUnit* unit, uint16_t sound) {
    // A burrowed unit cloaks silently and at once, while others play the sound and begin the
    // gradual sprite effect, turret included.
    const bool burrowed = unit->statusFlags & kUnitBurrowed;
    if (!burrowed)
        GamePlaySoundAtUnit(sound, unit, kCloakSoundVolumeGate, 0);
    if (burrowed) {
        CloakUnitAtOnce(unit);
    } else {
        AskForCommandCard(unit);
        CloakOne(unit);
        if (unit->subunit)
            CloakOne(unit->subunit);
    }
    // Must follow the cloaking, which sets the recompute marker. The timer is then restarted
    // because the mask is fresh.
    UpdateDetection(unit);
    unit->detectionTimer = kDetectionRefreshPhases;
}

void DecloakUnit(CUnit* unit, uint16_t sound) {
    const bool burrowed = unit->statusFlags & kUnitBurrowed;
    if (!burrowed)
        GamePlaySoundAtUnit(sound, unit, kCloakSoundVolumeGate, 0);
    AskForCommandCard(unit);
    // Burrowed units drop the cloak in one step, with both status bits cleared; others go through
    // DecloakOne, which keeps kUnitRequestedCloak set.
    if (burrowed) {
        if (unit->sprite) {
            ClearSpriteCloak(*unit->sprite);
            ShowUncloakedImages(*unit->sprite);
        }
        unit->statusFlags &= ~kCloakedStatus;
        return;
    }
    DecloakOne(unit);
    if (unit->subunit)
        DecloakOne(unit->subunit);
}

void CloakUnitAtOnce(CUnit* unit) {
    if (unit->statusFlags & kUnitCloaked)
        return;
    // Has to precede the status change below: RequestCloak does not list a unit that is already
    // cloaked.
    RequestCloak(unit);
    if (unit->sprite)
        SetSpriteCloakMode(0, *unit->sprite, 3, 0);
    unit->statusFlags |= kCloakedStatus;
    GiveCloakingSecondary(unit);
    unit->visibilityMask = kDetectionRecompute;
}

// ---- Detection ----

bool HasStatusEffect(const CUnit* unit) {
    // Any one of these is enough for DetectionMask to show the unit to all players. The speed
    // boost timer is not among them.
    return unit->absorbAmount || unit->disableTimer || unit->disableTimer2 || unit->effectTimer ||
           unit->slowTimer || unit->freezeTimer || unit->effectTimer2 || unit->sporeCount;
}

uint32_t DetectionMask(const CUnit* unit) {
    // Settled before the search, since no detector could add to a mask that already covers all
    // players.
    if (HasStatusEffect(unit) || CarriesItem(unit))
        return kDetectAllPlayers;
    DetectionSearch search{unit, 0};
    // The square is a coarse first pass with one size for all detectors; TryDetector then applies
    // each detector's own range. Sight-only units are walked from their own list and meet the same
    // tests.
    FindUnitInBox(SquareAroundUnit(unit, int32_t(kDetectionSquare)), VisitDetector, &search);
    for (CUnit* d = SightOnlyUnitList().head; d; d = d->Next())
        TryDetector(search, d);
    search.mask |= unit->playerMarks | OwnerVision(unit->owner) | MarksVision(unit->playerMarks);
    return search.mask;
}

void UpdateDetection(CUnit* unit) {
    const uint32_t before = unit->visibilityMask;
    const uint32_t after = DetectionMask(unit);
    unit->visibilityMask = after;
    // The marker is excluded by name because its bits may overlap the local vision mask and would
    // pass for a real sighting.
    const bool seenBefore = (before & LocalVisionMask) != 0 && before != kDetectionRecompute;
    const bool seenNow = (after & LocalVisionMask) != 0;
    // Sprites are touched only when the local view flips. With a local mask of 4, going from 1 to
    // 5 shows the unit, and going from 5 to 4 changes nothing.
    if (before == kDetectionRecompute || seenBefore != seenNow) {
        RefreshLocalDetectedLook(unit, seenNow);
        if (unit->subunit)
            RefreshLocalDetectedLook(unit->subunit, seenNow);
    }
}

// ---- Ability targets ----

uint16_t TechTypeError(uint8_t tech, uint16_t unitType) {
    // Used when the target is given by type alone, so owner, damage and completion cannot be
    // tested. The one accepted pair is tech 12 on type 106; everything else returns an error.
    if (tech == 6 || tech == 7)
        return kSpellErrorBuilding;
    if (tech == 12)
        return unitType == 106 ? 0 : kSpellErrorNotWounded;
    if (tech == 16)
        return kSpellErrorOwnOrganic;
    return kSpellErrorInvalidTarget;
}

uint16_t TechTargetError(const CUnit* target, uint8_t player, uint8_t tech) {
    // Comes before the switch, so a frozen target is refused whatever the tech.
    if (target->freezeTimer)
        return kSpellErrorFrozen;
    const bool building = IsBuilding(target);
    // Returns 0 for an acceptable target, otherwise the message to show. Techs not listed are
    // refused, so callers must first deal with tech 3 and those of TechNeedsNoCheck.
    switch (tech) {
        case 6:
        case 7:
        case 24:
        case 30:
            return building ? kSpellErrorBuilding : 0;
        case 12:
            return target->unitType == 106 && (target->statusFlags & kUnitCompleted) &&
                           IsType106BelowHalf(target)
                       ? 0
                       : kSpellErrorNotWounded;
        case 16:
            return building || target->owner != player || GetUnitRace(target) != 0 || target->unitType == 35
                       ? kSpellErrorOwnOrganic
                       : 0;
        case 20:
            if (target->unitType == 73)
                return kSpellErrorInvalidTarget;
            return building ? kSpellErrorBuilding : 0;
        case 27:
            if (target->owner == player)
                return kSpellErrorOwnUnit;
            if (building)
                return kSpellErrorBuilding;
            return TypeIn(target->unitType, {13, 35, 36, 59, 73, 85, 97}) ? kSpellErrorInvalidTarget : 0;
        case 29:
            if (building)
                return kSpellErrorBuilding;
            return UsesEnergy(target) ? 0 : kSpellErrorNoEnergy;
        default:
            return kSpellErrorInvalidTarget;
    }
}

bool CheckSpellTarget(uint8_t tech, const CUnit* target, uint16_t targetType, const CUnit* caster, int32_t x,
                      int32_t y, uint16_t* outMessage) {
    // The caller may pass no place for the message; on success nothing is written there.
    const auto refuse = [outMessage](uint16_t message) {
        if (outMessage)
            *outMessage = message;
        return false;
    };
    if (TechNeedsNoCheck(tech))
        return true;
    if (tech == 3) // a point spell: the point must be on the map, on walkable ground or creep
        return SpellGroundAt(x, y) ? true : refuse(kSpellErrorUnwalkable);
    if (!target && targetType == kNoUnitType)
        return refuse(kSpellErrorNoTarget);
    // Without a targetable unit, the type must stand in for it and be targetable itself. Past this
    // test a targetType of kNoUnitType means target is not null, which the call to TechTargetError
    // depends on.
    if (!target || (target->statusFlags & kUnitUntargetable)) {
        if (targetType >= kNoUnitType || (UnitTypeFlags[targetType] & kTypeUntargetable))
            return refuse(kSpellErrorInvalidTarget);
    }
    uint16_t message = 0;
    if (targetType == kNoUnitType)
        message = TechTargetError(target, caster->owner, tech);
    else
        message = TechTypeError(tech, targetType);
    return message == 0 ? true : refuse(message);
}

// Returns 0 while the target still holds and 1 when it no longer does, the reverse of what the
// name suggests.
uint32_t SpellTargetStillValid(const CUnit* unit) {
    const CUnit* target = unit->orderTarget.unit;
    // Units with an AI record meet extra conditions, mostly dropping casts on targets that already
    // have the effect or are not worth it.
    if (unit->aiRecord) {
        switch (unit->orderId) {
            case kOrderCastTech1:
            case kOrderCastTech22:
                if (!target || IsUnitDisabled(target))
                    return 1;
                break;
            case kOrderCastTech18:
                if (!target || target->playerMarks)
                    return 1;
                break;
            case kOrderCastTech2:
                if (target) {
                    // Both thresholds are 100 points in 1/256 units, 25600; a target reaching
                    // either one keeps the cast going.
                    const bool energetic = UsesEnergy(target) && target->energy >= 100 * 256;
                    const bool shielded = target->shields >= 100 * 256;
                    if (!energetic && !shielded)
                        return 1;
                }
                break;
            case kOrderCastTech7:
                if (!target || target->effectTimer)
                    return 1;
                break;
            case kOrderCastTech15:
                if (!target || target->effectTimer2)
                    return 1;
                break;
            case kOrderCastTech17:
                if (target && target->slowTimer)
                    return 1;
                break;
            default:
                break;
        }
    }
    const uint8_t order = unit->orderId;
    if (order >= kOrderTypeCount)
        return 1;
    // Orders that use a weapon are judged by the weapon's rules alone and never reach the tech
    // checks.
    if (OrderUsesWeapon[order])
        return target && WeaponCanTarget(OrderTypeWeapon[order], target, unit) ? 0 : 1;
    const uint8_t tech = OrderTypeTech[order];
    if (tech >= kTechNone || TechNeedsNoCheck(tech))
        return 0;
    if (tech == 3)
        return SpellGroundAt(unit->orderTarget.x, unit->orderTarget.y) ? 0 : 1;
    if (!target || (target->statusFlags & kUnitUntargetable))
        return 1;
    return TechTargetError(target, unit->owner, tech) != 0 ? 1 : 0;
}

bool OrderTargetInRange(const CUnit* unit) {
    if (!OrderTargetVisibleToOwner(unit))
        return false;
    const uint8_t order = unit->orderId;
    const uint8_t weapon = order < kOrderTypeCount ? OrderTypeWeapon[order] : kWeaponNone;
    int32_t r = int32_t(WeaponRange(unit, weapon));
    if (const CUnit* target = unit->orderTarget.unit) {
        // The halt distance is in 1/256 pixel, so 2048 adds 8 pixels. Against a unit it counts
        // only when RangeGrowsWithHalt says so; against a point it is always added.
        if (RangeGrowsWithHalt(unit, target))
            r += HaltDistance(*unit) >> 8;
        return UnitWithinRange(unit, r, target) != 0;
    }
    // The exact position is in 1/256 pixel, so the target is scaled up to match and the result
    // scaled back down to pixels.
    const int32_t distance = ApproxDistance(unit->exactX, int32_t(unit->orderTarget.x) << 8, unit->exactY,
                                            int32_t(unit->orderTarget.y) << 8) >>
                             8;
    return r + (HaltDistance(*unit) >> 8) >= distance;
}

// ---- Copies ----

void CopyStatusEffects(CUnit* destination, const CUnit* source) {
    CUnit* d = destination;
    const CUnit* s = source;
    // Each timer keeps the longer of the two, so copying never shortens an effect the destination
    // already has.
    d->absorbAmount = std::max(d->absorbAmount, s->absorbAmount);
    d->absorbTimer = std::max(d->absorbTimer, s->absorbTimer);
    d->speedBoostTimer = std::max(d->speedBoostTimer, s->speedBoostTimer);
    d->slowTimer = std::max(d->slowTimer, s->slowTimer);
    d->disableTimer = std::max(d->disableTimer, s->disableTimer);
    d->disableTimer2 = std::max(d->disableTimer2, s->disableTimer2);
    d->freezeTimer = std::max(d->freezeTimer, s->freezeTimer);
    d->effectTimer2 = std::max(d->effectTimer2, s->effectTimer2);
    // The source and player move together with the timer, so the effect stays credited to whoever
    // caused the longer one.
    if (s->effectTimer > d->effectTimer) {
        d->effectTimer = s->effectTimer;
        d->effectSource = s->effectSource;
        d->effectPlayer = s->effectPlayer;
    }
    d->playerMarks |= s->playerMarks;
    d->markerBits |= s->markerBits;
    // Count and timers are overwritten as a pair, not merged, so that they keep matching each
    // other.
    d->sporeCount = s->sporeCount;
    d->sporeTimers = s->sporeTimers;
}

uint16_t AcidOverlayImage(const CUnit* unit) {
    const uint32_t flags = UnitTypeFlags[unit->unitType];
    const uint16_t size = (flags & kTypeFlagClass1) ? 1 : (flags & kTypeFlagClass2) ? 2 : 0;
    // Four images per size, one step for every two spores and no further than the fourth. Five
    // spores on a class 2 unit give 986 + 2 + 8 = 996.
    return uint16_t(986 + std::min(3, unit->sporeCount >> 1) + 4 * size);
}

// ---- Installation ----

void InstallUnitEnergy() {
    // Each hook set is copied, changed in its own entries and written back, so entries installed
    // by others survive.
    UnitRuleHooks rules = UnitRules();
    rules.maxEnergy = MaxEnergy;
    SetUnitRuleHooks(rules);

    MovementOpsHooks movement = MovementOpsHooksInUse();
    movement.lacksEnergy = LacksEnergy;
    movement.spendEnergy = SpendEnergy;
    movement.cloakEnergyDrain = CloakEnergyDrain;
    movement.energyCap = UnitEnergyCap;
    SetMovementOpsHooks(movement);

    UnitUpdateHooks update = UnitUpdateHooksInUse();
    update.updateDetection = UpdateDetection;
    SetUnitUpdateHooks(update);

    UnitServices services = Services();
    services.cloakUnit = CloakUnit;
    services.decloakUnit = DecloakUnit;
    services.removeFromCloakList = [](CUnit* unit) { RemoveFromCloakList(unit); };
    SetUnitServices(services);
    ClearCloakList();
}
