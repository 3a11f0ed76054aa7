// Held items: picking up, dropping and returning home.
#include "orders/HeldItems.h"

#include "host/HostAssert.h"
#include "kavel/core/KHooks.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderQueue.h"
#include "orders/Transports.h"
#include "orders/UnitQueries.h"
#include "pathing/UnitCollision.h"
#include "state/OrderIds.h"

namespace {

// Moves a unit between the ground and a worker's hands. A held item is hidden while two links tie
// it to its carrier: the worker's type data points to the item and the item's points back, and
// both change together with carryFlags and the overlay image. The item's own orders drive the
// pick-up: an idle item looks for a worker in reach and passes it to PickUpItem. ReleaseHeldUnit
// puts the item down under the idle order or, for a flag dropped at its carrier's place, under a
// countdown that ends at the home kept in the item's type data.
HeldItemHooks gHooks;

constexpr uint32_t kHeldUnitWord = 1; // the worker's
constexpr uint32_t kCarrierWord = 6;  // the item's
constexpr uint32_t kHomeXByte = 17;   // the item's home: word 5 as two u16
constexpr uint32_t kHomeYByte = 19;
// Word 5 starts at byte 17 and word 6 at byte 21, so the countdown at byte 25 lies just past the
// home position and the carrier link and overwrites neither.
constexpr uint32_t kWaitByte = 25; // the dropped item's countdown, a u16
constexpr uint8_t kCarriesResource = 0x3;
constexpr uint8_t kOrderFlagNext = 0x01;
constexpr uint8_t kOrderFlagRemoved = 0x04;
constexpr uint16_t kFirstShadowOverlay = 405, kLastShadowOverlay = 418;
constexpr uint16_t kFirstCarriedOverlay = 392, kLastCarriedOverlay = 404;
constexpr uint16_t kFirstSpecialOverlay = 958, kLastSpecialOverlay = 959;
constexpr uint16_t kItemImageBase = 177;
constexpr int32_t kPickUpReach = 24;
constexpr uint16_t kAnnounceTaken = 125;
constexpr uint16_t kAnnounceReturned = 127;
constexpr uint8_t kStateCounting = 1;

void Announce(uint8_t player, uint16_t stringId) {
    if (gHooks.announceItemEvent)
        gHooks.announceItemEvent(player, stringId);
}

bool IsWorker(const CUnit* unit) {
    return UnitTypeFlags[unit->unitType] & kTypeWorker;
}

void SetCarrier(CUnit* item, CUnit* carrier) {
    item->typeData.Pointer(kCarrierWord) = carrier;
}

// The pointer has to go along with the flags: HeldUnitOf reads it without looking at carryFlags,
// so a stale one would still make CarriesItem report an item.
void ClearHold(CUnit* carrier) {
    carrier->carryFlags = 0;
    carrier->typeData.Pointer(kHeldUnitWord) = nullptr;
}

CImage* FreeFirstInRange(CSprite& sprite, uint16_t first, uint16_t last) {
    CImage* image = FindImageInRange(sprite, first, last);
    if (image)
        FreeImage(image);
    return image;
}

// A resource bit outranks the held-unit bit: flags 0x4 give true, while 0x2 and 0x6 give false.
bool HoldsUnit(const CUnit* carrier) {
    return carrier->carryFlags && !(carrier->carryFlags & kCarriesResource);
}

void GoHome(CUnit* item) {
    SetUnitPosition(item->typeData.Word16(kHomeXByte), item, item->typeData.Word16(kHomeYByte));
}

// A completed worker on the ground, not a hallucination, with free hands;
// the flag is never taken by its own side.
uint32_t MayPickUp(CUnit* candidate, void* arg) {
    const CUnit* item = static_cast<const CUnit*>(arg);
    const uint32_t status = candidate->statusFlags;
    if (!IsWorker(candidate) || !(status & kUnitCompleted) || (status & (kUnitBurrowed | kUnitHallucination)))
        return 0;
    // Only a held unit rules the candidate out. A worker with a mineral or gas load passes, and
    // PickUpItem then discards that load.
    if (HoldsUnit(candidate))
        return 0;
    return item->unitType != kFlagItemType || candidate->owner != item->owner;
}

} // namespace

CUnit* HeldUnitOf(const CUnit* worker) {
    if (!IsWorker(worker))
        return nullptr;
    return static_cast<CUnit*>(worker->typeData.Pointer(kHeldUnitWord));
}

CUnit* CarrierOfItem(const CUnit* item) {
    return static_cast<CUnit*>(item->typeData.Pointer(kCarrierWord));
}

// Types 128 and 129 have images outside the common range; other types are shifted by 177, so the
// flag, type 215, gets 392. An image outside 392..404 and 958..959 would not be found again by
// RemoveHeldOverlays.
uint16_t HeldItemImage(uint16_t itemType) {
    if (itemType == 128)
        return kFirstSpecialOverlay;
    if (itemType == 129)
        return kLastSpecialOverlay;
    return uint16_t(itemType + kItemImageBase);
}

uint16_t RemoveHeldOverlays(CUnit* unit) {
    if (!unit->sprite)
        return kNoHeldOverlay;
    CSprite& sprite = *unit->sprite;
    // The shadow is freed even when no carried image follows and the answer is 999.
    FreeFirstInRange(sprite, kFirstShadowOverlay, kLastShadowOverlay);
    CImage* carried = FindImageInRange(sprite, kFirstCarriedOverlay, kLastCarriedOverlay);
    if (!carried)
        carried = FindImageInRange(sprite, kFirstSpecialOverlay, kLastSpecialOverlay);
    if (!carried)
        return kNoHeldOverlay;
    // The type is copied out first because the image must not be read once it is freed.
    const uint16_t type = carried->imageType;
    FreeImage(carried);
    return type;
}

bool CarriesItem(const CUnit* unit) {
    if (IsWorker(unit)) {
        const CUnit* held = HeldUnitOf(unit);
        return held && held->unitType == kFlagItemType;
    }
    if (!IsTransport(unit))
        return false;
    for (const uint16_t id : unit->loadedUnits) {
        // An id that no longer names a live unit gives null and is skipped.
        const CUnit* passenger = IdToLiveUnit(id);
        if (passenger && IsWorker(passenger)) {
            const CUnit* held = HeldUnitOf(passenger);
            if (held && held->unitType == kFlagItemType)
                return true;
        }
    }
    return false;
}

void PickUpItem(CUnit* carrier, CUnit* item) {
    KAVEL_ASSERT(carrier && item);
    if (carrier->carryFlags) {
        if (HoldsUnit(carrier))
            return;
        // The load the worker brought from a field is lost.
        RemoveHeldOverlays(carrier);
        // The flags restart from zero so that the held-unit bit set below stands alone. With a
        // resource bit left over, HoldsUnit would answer false and ReleaseHeldUnit would do
        // nothing.
        carrier->carryFlags = 0;
    }
    if (item->unitType == kFlagItemType)
        Announce(item->owner, kAnnounceTaken);
    HideUnit(item);
    item->orderFlags |= kOrderFlagNext;
    // This replaces the item's idle or dropped order, so a held item stops looking for workers and
    // its countdown stops.
    QueueBareOrder(kOrderNothing, item, true);
    BeginNextOrder(item);
    SetCarrier(item, carrier);
    if (carrier->sprite) {
        if (CImage* image =
                SpriteAddImageBeforePrimary(*carrier->sprite, HeldItemImage(item->unitType), 0, 0, 0)) {
            // Player colours on the image come from the item's owner, not the carrier's, so a
            // captured flag keeps its own side's colour.
            if (image->drawFunction == kDrawPlayerColoured)
                image->drawParam = item->owner;
            image->imageFlags |= kImageAttached;
            UpdateAttachedOffset(*image);
        }
    }
    carrier->typeData.Pointer(kHeldUnitWord) = item;
    carrier->carryFlags |= kCarriesHeldUnit;
    CallService(&UnitServices::invalidateConsole);
}

void ReleaseHeldUnit(CUnit* carrier) {
    if (!HoldsUnit(carrier))
        return;
    // The item must be read before ClearHold nulls the pointer to it.
    CUnit* item = HeldUnitOf(carrier);
    RemoveHeldOverlays(carrier);
    ClearHold(carrier);
    if (!item)
        return;
    SetCarrier(item, nullptr);
    // The carrier's place when the item's type may stand on its ground (the
    // carrier steps aside for the spot search), else the item's home.
    int32_t x = SpriteX(*carrier);
    int32_t y = SpriteY(*carrier);
    const bool atCarrier = CanUnitTypeStandAt(x, item->unitType, y) != 0;
    if (!atCarrier) {
        x = item->typeData.Word16(kHomeXByte);
        y = item->typeData.Word16(kHomeYByte);
    }
    int32_t spotX = x, spotY = y;
    // When no free spot is found the item goes to the wanted point itself, so it gets a position
    // either way.
    if (FindFreeSpot(nullptr, item, x, y, spotX, spotY, true))
        SetUnitPosition(spotX, item, spotY);
    else
        SetUnitPosition(x, item, y);
    // Only a flag left at the carrier's place counts down; a flag already sent home, or an item of
    // another type, goes straight to idle. The item is still hidden here, and both orders run
    // OrderItemIdle, which shows it.
    const bool waitsToGoHome = atCarrier && item->unitType == kFlagItemType;
    IssueImmediateOrder(item, waitsToGoHome ? uint8_t(kOrderItemDropped) : uint8_t(kOrderItemIdle));
    CallService(&UnitServices::invalidateConsole);
}

void KillHeldUnit(CUnit* carrier) {
    if (!carrier->carryFlags)
        return;
    RemoveHeldOverlays(carrier);
    // This needs the flags and the pointer, so it comes before ClearHold. For a resource load the
    // item is null: the load and its image vanish and nothing is killed.
    CUnit* item = HoldsUnit(carrier) ? HeldUnitOf(carrier) : nullptr;
    ClearHold(carrier);
    if (item) {
        SetCarrier(item, nullptr);
        item->orderFlags |= kOrderFlagRemoved;
        KillUnit(item);
    }
}

void OrderItemIdle(CUnit* item) {
    if (item->sprite && (SpriteFlags(item->sprite) & kSpriteHidden))
        ShowUnit(item);
    // The search runs each time the order does, so a worker that comes within 24 later is still
    // found.
    if (CUnit* worker = FindUnitAround(kPickUpReach, SpriteX(*item), SpriteY(*item), MayPickUp, item)) {
        PickUpItem(worker, item);
        CallService(&UnitServices::invalidateConsole);
    }
}

void OrderItemDropped(CUnit* item) {
    OrderItemIdle(item);
    // Without this test an item just handed to a worker would go on counting and be moved home
    // while held.
    if (item->orderId != kOrderItemDropped)
        return; // taken meanwhile
    // The first run only stores 337. The next 336 runs lower it to 1, and the run after that, the
    // 338th, sends the item home. Each run offers the item to nearby workers before it counts.
    if (item->orderState == 0) {
        item->typeData.SetWord16(kWaitByte, kItemDropWaitFrames);
        item->orderState = kStateCounting;
        return;
    }
    const uint16_t left = item->typeData.Word16(kWaitByte);
    if (left > 1) {
        item->typeData.SetWord16(kWaitByte, uint16_t(left - 1));
        return;
    }
    item->typeData.SetWord16(kWaitByte, 0);
    // The home position is used as it stands, without the free-spot search that ReleaseHeldUnit
    // makes.
    GoHome(item);
    Announce(item->owner, kAnnounceReturned);
    IssueImmediateOrder(item, kOrderItemIdle);
}

void AnnounceItemEvent(uint8_t player, uint16_t stringId) {
    Announce(player, stringId);
}

HeldItemHooks SetHeldItemHooks(const HeldItemHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

void InstallHeldItems() {
    // The table in use is copied, changed in one entry and stored back, so services installed by
    // other modules survive. The query hooks below are handled the same way.
    UnitServices services = Services();
    services.releaseHeldUnit = ReleaseHeldUnit;
    SetUnitServices(services);
    UnitQueryHooks queries = UnitQueryHooksInUse();
    queries.carriesItem = CarriesItem;
    SetUnitQueryHooks(queries);
}
