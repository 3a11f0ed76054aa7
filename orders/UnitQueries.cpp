// Unit searches over the finder, sight and the small unit queries.
#include "orders/UnitQueries.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/Directions.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "pathing/Mask.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>

namespace {

// Finds units and answers questions about single units through gHooks, the shared table of
// function pointers that SetUnitQueryHooks swaps as a whole. First-match searches open a finder
// list and hand it to FirstAccepted, which tests the entries and closes the list again.
// Nearest-unit searches open no list: they work out four start cursors and pass them to
// NearestUnitSearch, which walks the finder's sorted edge arrays outward. For the fog,
// ApplyUnitSight combines the range from UnitSightRange with the player mask from UnitSightMask.
// The queries test the hooks they need before calling them, so an empty table gives empty answers.
UnitQueryHooks gHooks;

constexpr uint32_t kAxisX = 0;
constexpr uint32_t kAxisY = 1;
constexpr uint8_t kAllPlayersMask = 0xFF;
constexpr uint32_t kPlayerSightMask = 0xFF; // only players 0..7 see
constexpr uint8_t kMarkedSightRange = 2;
constexpr uint8_t kUnfinishedBuildingSight = 4;
constexpr uint8_t kUpgradedSightRange = 11;

// Unit types whose owners' upgrades raise their sight to the maximum.
struct SightUpgrade {
    uint16_t type;
    uint8_t upgrade;
};
constexpr SightUpgrade kSightUpgrades[] = {{1, 20}, {42, 25}, {70, 41}, {84, 38}};

// Runs a list query and keeps the first accepted unit.
CUnit* FirstAccepted(CUnit** list, UnitPredicate predicate, void* arg) {
    // A null list means that nothing was opened, so finderPop must not run here: it would close a
    // list belonging to an outer query.
    if (!list)
        return nullptr;
    CUnit* found = nullptr;
    // The loop breaks instead of returning, because the list has to be popped on every path,
    // including an empty list and an early match. A predicate may run a query of its own as long
    // as that query pops its list before it returns.
    for (CUnit** at = list; *at; ++at) {
        if (!predicate || predicate(*at, arg)) {
            found = *at;
            break;
        }
    }
    if (gHooks.finderPop)
        gHooks.finderPop();
    return found;
}

UnitRect SquareAround(int32_t radius, int32_t x, int32_t y) {
    // Coordinates are narrowed to 16 bits, so the centre plus or minus the radius must stay within
    // -32768..32767.
    return {int16_t(x - radius), int16_t(y - radius), int16_t(x + radius), int16_t(y + radius)};
}

int32_t LowerBound(uint32_t axis, int32_t value) {
    // The first argument 1 asks for the first entry at or above the value. Without the hook the
    // answer is 0, which leaves the backward cursors at -1, already finished.
    return gHooks.finderLowerBound ? int32_t(gHooks.finderLowerBound(1, axis, value)) : 0;
}

uint8_t Upgrade(uint8_t player, uint8_t upgrade) {
    return UnitRules().upgradeLevel ? UnitRules().upgradeLevel(player, upgrade) : 0;
}

bool HasCloakState(const CUnit* unit) {
    return unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak);
}

} // namespace

UnitQueryHooks SetUnitQueryHooks(const UnitQueryHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const UnitQueryHooks& UnitQueryHooksInUse() {
    return gHooks;
}

// ---------------------------------------------------------------------------
// Searches

CUnit* FindUnitInRect(const UnitRect& rect, UnitPredicate predicate, void* arg) {
    return gHooks.findUnitsInRect ? FirstAccepted(gHooks.findUnitsInRect(rect), predicate, arg) : nullptr;
}

CUnit* FindUnitOfOwnersInRect(const UnitRect& rect, uint16_t owners, UnitPredicate predicate, void* arg) {
    if (gHooks.findUnitsInRectOfOwners)
        return FirstAccepted(gHooks.findUnitsInRectOfOwners(rect, owners), predicate, arg);
    // Without an owner-filtered list the plain list is used and the owner test is wrapped around
    // the caller's predicate. The wrapper can live on the stack because the search is over before
    // this function returns.
    struct OfOwners {
        uint16_t owners;
        UnitPredicate predicate;
        void* arg;
    } ofOwners{owners, predicate, arg};
    const auto test = [](CUnit* unit, void* a) -> uint32_t {
        const auto* o = static_cast<OfOwners*>(a);
        // The check against 16 keeps the shift inside the mask and lets higher owners through.
        // With owners 0x0005, units of owners 0 and 2 pass, owner 1 is refused and owner 16
        // passes.
        if (unit->owner < 16 && !((o->owners >> unit->owner) & 1u))
            return 0;
        return !o->predicate || o->predicate(unit, o->arg);
    };
    return FindUnitInRect(rect, test, &ofOwners);
}

CUnit* FindUnitInBox(const UnitRect& rect, UnitPredicate predicate, void* arg) {
    return gHooks.findUnitsInRectByEdges ? FirstAccepted(gHooks.findUnitsInRectByEdges(rect), predicate, arg)
                                         : nullptr;
}

CUnit* FindUnitAround(int32_t radius, int32_t x, int32_t y, UnitPredicate predicate, void* arg) {
    return FindUnitInRect(SquareAround(radius, x, y), predicate, arg);
}

CUnit* FindNearestUnitAround(int32_t radius, int32_t x, int32_t y, UnitPredicate predicate, void* arg) {
    const int32_t i = LowerBound(kAxisX, x);
    const int32_t j = LowerBound(kAxisY, y);
    // The backward cursors start just below the first entry at or above the point and the forward
    // cursors start on it, so each axis is split without gap or overlap. With i = 4 of 10 entries,
    // one cursor visits 3 down to 0 and the other 4 up to 9. Passing null as self excludes no
    // unit.
    return NearestUnitSearch(SquareAround(radius, x, y), nullptr, x, y, i - 1, j - 1, i, j, predicate, arg);
}

CUnit* FindNearestUnit(CUnit* unit, const UnitRect& rect, UnitPredicate predicate, void* arg) {
    const int32_t cx = SpriteX(*unit);
    const int32_t cy = SpriteY(*unit);
    // A unit with a hidden sprite is searched from its position, like a bare point, and its
    // finderIndices are not read.
    if (SpriteFlags(unit->sprite) & kSpriteHidden) {
        const int32_t i = LowerBound(kAxisX, cx);
        const int32_t j = LowerBound(kAxisY, cy);
        return NearestUnitSearch(rect, unit, cx, cy, i - 1, j - 1, i, j, predicate, arg);
    }
    // finderIndices: left, right, top, bottom.
    const std::array<int32_t, 4>& f = unit->finderIndices;
    // The backward cursors start before the unit's right and bottom entries and the forward ones
    // after its left and top entries, so entries between its own edges are covered from both
    // sides. Meeting a unit twice is harmless, since a second offer at the same distance changes
    // nothing.
    return NearestUnitSearch(rect, unit, cx, cy, f[1] - 1, f[3] - 1, f[0] + 1, f[2] + 1, predicate, arg);
}

CUnit* FindNearestUnitInSquare(int32_t radius, CUnit* unit, UnitPredicate predicate, void* arg) {
    return FindNearestUnit(unit, SquareAround(radius, SpriteX(*unit), SpriteY(*unit)), predicate, arg);
}

namespace {

// One nearest search in progress: the shrinking rectangle and the best so far.
struct NearestSweep {
    int16_t left, top, right, bottom;
    int32_t cx, cy;
    int32_t best;
    CUnit* result = nullptr;
    const CUnit* self;
    UnitPredicate predicate;
    void* arg;

    void Offer(CUnit* candidate) {
        if (candidate == self || (predicate && !predicate(candidate, arg)))
            return;
        const int32_t d = ApproxDistance(SpriteX(*candidate), cx, SpriteY(*candidate), cy);
        // The strict comparison keeps the first unit met among equally distant ones, so the order
        // of the cursor steps decides ties.
        if (d < best) {
            best = d;
            result = candidate;
        }
    }
};

} // namespace

CUnit* NearestUnitSearch(UnitRect rect, const CUnit* self, int32_t cx, int32_t cy, int32_t backX,
                         int32_t backY, int32_t fwdX, int32_t fwdY, UnitPredicate predicate, void* arg) {
    if (!gHooks.finderEntryCount || !gHooks.finderEntryUnit)
        return nullptr;
    const int32_t count = int32_t(gHooks.finderEntryCount());
    // A backward cursor may start at -1 and a forward one at count, both meaning finished. The
    // assertion rules out the opposite ends, where the first step would read outside the edge
    // arrays.
    KAVEL_ASSERT(backX < count && backY < count && fwdX >= 0 && fwdY >= 0);
    NearestSweep s{rect.left, rect.top, rect.right, rect.bottom, cx, cy, 0, nullptr, self, predicate, arg};
    // The starting best is the distance to the farthest corner, so units in the corners of the
    // rectangle can still be accepted. A unit at exactly that distance is not.
    s.best = ApproxDistance(0, std::max(rect.right - cx, cx - rect.left), 0,
                            std::max(rect.bottom - cy, cy - rect.top));
    // One step of a cursor: the unit it names is a candidate when it lies
    // inside the rectangle across the cursor's axis; a unit past the
    // rectangle along the axis stops the cursor.
    auto step = [&](int32_t& cursor, uint32_t axis, bool backward) {
        CUnit* u = gHooks.finderEntryUnit(axis, uint32_t(cursor));
        const bool onX = axis == kAxisX;
        const int32_t along = onX ? SpriteX(*u) : SpriteY(*u);
        const int32_t across = onX ? SpriteY(*u) : SpriteX(*u);
        const int32_t low = onX ? s.left : s.top;
        const int32_t high = onX ? s.right : s.bottom;
        if (backward ? along < low : along >= high) {
            // Both values fail the loop's range tests, so a stopped cursor is never stepped again.
            cursor = backward ? -2 : count + 1;
            return;
        }
        cursor += backward ? -1 : 1;
        const int32_t crossLow = onX ? s.top : s.left;
        const int32_t crossHigh = onX ? s.bottom : s.right;
        if (crossLow <= across && across < crossHigh)
            s.Offer(u);
    };

    bool anyActive = true;
    while (anyActive) {
        anyActive = false;
        // Each round moves every live cursor by one entry, which keeps the four directions in
        // balance and finds near units early. A step either advances or stops its cursor, so the
        // loop ends.
        const int32_t bestBefore = s.best;
        if (backX >= 0) {
            anyActive = true;
            step(backX, kAxisX, true);
        }
        if (fwdX < count) {
            anyActive = true;
            step(fwdX, kAxisX, false);
        }
        if (backY >= 0) {
            anyActive = true;
            step(backY, kAxisY, true);
        }
        if (fwdY < count) {
            anyActive = true;
            step(fwdY, kAxisY, false);
        }
        // The rectangle shrinks only between rounds, so all four steps of a round see the same
        // bounds. If best falls to 100 around cx = 500, left and right become at least 400 and at
        // most 600, and cursors past them stop on their next step. Taking the maximum and minimum
        // with the old bounds prevents it from growing again.
        if (s.best < bestBefore) {
            s.left = int16_t(std::max<int32_t>(s.left, cx - s.best));
            s.right = int16_t(std::min<int32_t>(s.right, cx + s.best));
            s.top = int16_t(std::max<int32_t>(s.top, cy - s.best));
            s.bottom = int16_t(std::min<int32_t>(s.bottom, cy + s.best));
        }
    }
    return s.result;
}

// ---------------------------------------------------------------------------
// Sight and visibility

uint8_t UnitSightRange(const CUnit* unit, bool ignoreMarkers) {
    const uint32_t status = unit->statusFlags;
    // The order of the tests sets the priority: an unfinished building sees 4 tiles even when it
    // carries markers, and markers cut the range to 2 even when the sight upgrade is present. A
    // morphing building is not held to 4 and goes on to the later tests.
    if ((status & kUnitGroundedBuilding) && !(status & kUnitCompleted) && !IsMorphingBuilding(unit))
        return kUnfinishedBuildingSight;
    if (!ignoreMarkers && unit->markerBits != 0)
        return kMarkedSightRange;
    for (const SightUpgrade& s : kSightUpgrades) {
        if (unit->unitType == s.type && Upgrade(unit->owner, s.upgrade) > 0)
            return kUpgradedSightRange;
    }
    return UnitTypeSightRange[unit->unitType];
}

uint32_t UnitSightMask(const CUnit* unit) {
    const bool carries = gHooks.carriesItem && gHooks.carriesItem(unit);
    if (carries || (unit->unitType == 215 && unit->orderId == kOrderItemDropped))
        return kAllPlayersMask;
    uint32_t mask = unit->playerMarks;
    if (unit->owner < 8)
        mask |= SharedVisionMask[unit->owner];
    // Sharing is followed one step only, because the loop tests playerMarks and not the growing
    // mask. With owner 2 sharing 0x0C, marks 0x01 and player 0 sharing 0x01, the result is 0x0D.
    for (uint32_t player = 0; player < 8; ++player) { // playerMarks holds bits 0..7
        if (unit->playerMarks & (1u << player))
            mask |= SharedVisionMask[player];
    }
    // A shared-vision bit of a player slot above 7 names no one who can see;
    // left in, it would push the mask past 255 and ApplySight would reveal
    // nothing at all.
    return mask & kPlayerSightMask;
}

void ApplyUnitSight(const CUnit* unit) {
    if (unit->owner >= 8 && unit->playerMarks == 0)
        return;
    if (unit->unitType == 14)
        return;
    ApplySight(UnitSightRange(unit, false), UnitSightMask(unit), SpriteX(*unit), SpriteY(*unit),
               (unit->statusFlags & kUnitAirborne) != 0);
}

bool IsTargetVisibleToOwner(const CUnit* target, const CUnit* unit) {
    const uint32_t bit = 1u << unit->owner;
    if (target) {
        // Either cloak flag is enough to require detection, so a unit that has only requested a
        // cloak is already tested. Detection alone does not suffice: the sprite must also be
        // visible to the owner.
        if (HasCloakState(target) && !(target->visibilityMask & bit))
            return false;
        const uint8_t visibility = gHooks.spriteVisibility ? gHooks.spriteVisibility(target->sprite) : 0;
        return (visibility & bit) != 0;
    }
    const int32_t column = unit->orderTarget.x / int32_t(kTilePixels);
    const int32_t row = unit->orderTarget.y / int32_t(kTilePixels);
    // Negative coordinates need their own test because division rounds toward zero: x = -5 gives
    // column 0, which would pass as a tile inside the map.
    if (unit->orderTarget.x < 0 || unit->orderTarget.y < 0 || !IsInsideMap(column, row))
        return false;
    // A set bit in the tile flags means hidden from that player, the reverse of the sprite's
    // visibility bits above.
    return (TileFlags[MapTileIndex(uint32_t(column), uint32_t(row))] & kTileHiddenMask & bit) == 0;
}

bool OrderTargetVisibleToOwner(const CUnit* unit) {
    return IsTargetVisibleToOwner(unit->orderTarget.unit, unit);
}

// ---------------------------------------------------------------------------
// Other queries

uint8_t RightClickKind(const CUnit* unit) {
    if (unit->unitType == 103 && (unit->statusFlags & kUnitBurrowed))
        return 3;
    const uint8_t kind = UnitTypeRightClickKind[unit->unitType];
    // A rally point changes only kind 0; a building whose type has another kind keeps it.
    if (kind == 0 && (unit->statusFlags & kUnitGroundedBuilding) && HasRallyPoint(unit))
        return 2;
    return kind;
}

bool UnitHasImageType(uint16_t imageType, const CUnit* unit) {
    if (!gHooks.spriteHasImageType)
        return false;
    if (unit->sprite && gHooks.spriteHasImageType(unit->sprite, imageType))
        return true;
    return unit->subunit && unit->subunit->sprite &&
           gHooks.spriteHasImageType(unit->subunit->sprite, imageType);
}

void RemoveImageTypeRange(CUnit* unit, uint16_t first, uint16_t last) {
    if (!gHooks.freeImageInRange)
        return;
    // The subunit is tried only when the unit's own sprite had no image in the range, which keeps
    // the removal to one image per call.
    if (unit->sprite && gHooks.freeImageInRange(unit->sprite, first, last))
        return;
    if (unit->subunit && unit->subunit->sprite)
        gHooks.freeImageInRange(unit->subunit->sprite, first, last);
}

void SetUnitButtonSet(CUnit* unit, uint16_t buttonSet) {
    if (!IsUnitDisabled(unit) || (UnitTypeFlags[unit->unitType] & kTypeBuilding) || buttonSet == kNoUnitType)
        unit->buttonSet = buttonSet;
}

bool IsUnitOffScreen(const CUnit* unit) {
    const int32_t column = SpriteX(*unit) / int32_t(kTilePixels);
    const int32_t row = SpriteY(*unit) / int32_t(kTilePixels);
    // The view is widened by a margin of tiles. With ViewTileX and ViewTileY both 10, columns 8 to
    // 32 and rows 8 to 25 count as on screen.
    return column + 2 < ViewTileX || row + 2 < ViewTileY || ViewTileX + 22 < column || ViewTileY + 15 < row;
}

void CenterViewOnUnit(const CUnit* unit) {
    if (!gHooks.setViewPosition)
        return;
    const int32_t tile = int32_t(kTilePixels);
    // The position is rounded down to a whole tile before the offset is taken off. A unit at
    // (1000, 500) gives (992, 480) and so a view at (672, 288). Near the left or top map edge the
    // result is negative and is passed on as it is.
    gHooks.setViewPosition(SpriteX(*unit) / tile * tile - 320, SpriteY(*unit) / tile * tile - 192);
}
