// Orders 153, 154 and 155.
#include "orders/Beacons.h"

#include "kavel/core/KHooks.h"
#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/HeldItems.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/UnitQueries.h"
#include "pathing/UnitFinder.h"

namespace {

// Three orders hand a beacon on from one to the next. Order 155 tests the spot at the order target
// once, moves the beacon there if it is allowed, and goes on to 153 either way. Order 153 waits on
// the clock in gHooks, creates the flag at the beacon's position and issues 154. Order 154 passes
// the units found in the beacon's box to TouchBeaconUnit, which announces and kills captured
// flags.
BeaconHooks gHooks;

constexpr uint8_t kOrderFlagNext = 0x01;
constexpr uint8_t kOrderFlagRemoved = 0x04;
constexpr uint8_t kScanPause = 15;
constexpr uint16_t kTextCannotPlaceHere = 856;
constexpr uint32_t kNoticeCannotPlaceFirst = 159;

uint32_t ElapsedSeconds() {
    return gHooks.elapsedGameSeconds ? gHooks.elapsedGameSeconds() : 0;
}

bool IsFlag(const CUnit* unit) {
    return unit->unitType == kFlagItemType;
}

// A beacon the local player has selected while a placement is going on (the
// beacon's own move) ends that placement: the beacon no longer moves. The
// logic frame runs for the local selection.
void LeavePlacementOf(const CUnit* beacon) {
    const UnitServices& s = Services();
    if (beacon->sprite && (beacon->sprite->spriteFlags & kSpriteSelected) && s.placementActive &&
        s.placementActive())
        CallService(&UnitServices::cancelPlacement);
}

UnitRect BoxOf(const CUnit* unit) {
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    return {int16_t(x - e.left), int16_t(y - e.up), int16_t(x + e.right), int16_t(y + e.down)};
}

// First tile of a box of size pixels round the centre: centre 320 and size 64 give (320 - 32) / 32
// = 9.
int32_t PlacementTileOf(int32_t centre, int32_t size) {
    return (centre - size / 2) / 32;
}

// The beacon leaves the spatial indexes before its position changes and enters them again
// afterwards, so they do not keep it under the old position.
void MoveBeaconTo(CUnit* beacon, int32_t x, int32_t y) {
    RemoveUnitFromSpatialIndexes(beacon);
    SetUnitPosition(x, beacon, y);
    AddUnitToSpatialIndexes(beacon);
    SetUnitButtonSet(beacon, kNoUnitType);
}

} // namespace

BeaconHooks SetBeaconHooks(const BeaconHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

void OrderPlaceBeacon(CUnit* beacon) {
    // Returning leaves the order in place, so the wait goes on: 599 seconds still waits, 600 does
    // not.
    if (ElapsedSeconds() < kBeaconFlagDelaySeconds)
        return;
    SetUnitButtonSet(beacon, kNoUnitType);
    LeavePlacementOf(beacon);
    if (CUnit* flag = CreateUnit(kFlagItemType, SpriteX(*beacon), SpriteY(*beacon), beacon->owner)) {
        InitNewUnitState(flag);
        AddUnitToGame(flag);
    } else {
        // A failed creation is reported but not tried again, as the scan order is issued in both
        // cases.
        ReportUnitError(beacon->owner);
    }
    IssueImmediateOrder(beacon, kOrderScanForTouches);
}

void TouchBeaconUnit(CUnit* unit, const CUnit* beacon) {
    if (unit->owner == beacon->owner) {
        const CUnit* held = (UnitTypeFlags[unit->unitType] & kTypeWorker) ? HeldUnitOf(unit) : nullptr;
        if (held && IsFlag(held)) {
            AnnounceItemEvent(held->owner, kCaptureNotice);
            KillHeldUnit(unit);
        }
        // The owner's units stop here, so the beacon's own flag is not captured by lying on it.
        return;
    }
    if (IsFlag(unit)) {
        AnnounceItemEvent(unit->owner, kCaptureNotice);
        unit->orderFlags |= kOrderFlagRemoved;
        KillUnit(unit);
    }
}

void OrderScanForTouches(CUnit* beacon) {
    ForEachUnitFound(FindUnitInRect, BoxOf(beacon), [beacon](CUnit* unit) {
        if (unit != beacon)
            TouchBeaconUnit(unit, beacon);
    });
    beacon->orderTickTimer = kScanPause;
}

void OrderRelocateAndBeacon(CUnit* beacon) {
    const uint16_t type = beacon->unitType;
    const int32_t x = beacon->orderTarget.x, y = beacon->orderTarget.y;
    const int32_t tileX = PlacementTileOf(x, UnitTypePlacementBox[2 * type]);
    const int32_t tileY = PlacementTileOf(y, UnitTypePlacementBox[2 * type + 1]);
    // A refusal leaves the beacon where it stands. The notice is 159 plus the race, so race 2 gets
    // 161.
    if (CheckPlacement(beacon, beacon->owner, tileX, tileY, type, 0, false, false, false) != kPlacementOk)
        PlayLocalSoundAndText(beacon->owner, kTextCannotPlaceHere,
                              kNoticeCannotPlaceFirst + GetUnitRace(beacon));
    else
        MoveBeaconTo(beacon, x, y);
    beacon->orderFlags |= kOrderFlagNext;
    QueueBareOrder(kOrderPlaceBeacon, beacon, true);
    BeginNextOrder(beacon);
}
