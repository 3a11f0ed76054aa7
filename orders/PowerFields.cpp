// The power field's shape, the provider list, order 164 and the re-test.
#include "orders/PowerFields.h"

#include "host/HostAssert.h"
#include "kavel/core/KHooks.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/ImageGraphics.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/UnitUpdate.h"
#include "shell/grpfile.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <cstdlib>

namespace {

// Keeps providers in a doubly linked list and decides from one shared cell mask whether a point
// has power. An order links a provider in at the front, gives it a field sprite and sets a change
// flag. The next unit update sees the flag, tests the race's grounded buildings against the list,
// switches them on or off and clears the flag. The shape has to be built first, or no type that
// needs power can pass the test. Showing and hiding the field sprites is a separate path that
// leaves power itself alone.
constexpr uint16_t kFieldImage = 23;
constexpr uint16_t kFieldSprite = 321;
constexpr uint8_t kFieldElevation = 1;
constexpr int32_t kCell = 32;
constexpr uint32_t kTypeNeedsPower = 0x80000;
constexpr uint8_t kSlotNeverUnpowered = 3;
constexpr uint8_t kAnimPowerOff = 24;
constexpr uint8_t kAnimPowerOn = 27;
constexpr uint8_t kAnimWorking = 19;
constexpr uint32_t kFieldSpriteWord = 5;
constexpr uint16_t kProviderType = 156;

PowerFieldShape gShape;
CUnit* gProviders = nullptr;
bool gPowerChanged = false;
bool gFieldsShown = false;

// A lone provider has neither link set, so the comparison with the head is what recognises it.
bool IsProvider(const CUnit* unit) {
    return unit == gProviders || unit->previousProvider || unit->rallyUnit;
}

bool FramePicturePixel(const void* picture, int32_t x, int32_t y) {
    const FrameRef& frame = *static_cast<const FrameRef*>(picture);
    // The frame has its own offset within the picture, which is taken off to turn picture
    // coordinates into frame coordinates.
    return FramePixelHit(frame, x - frame.x, y - frame.y);
}

CSprite* FieldSprite(const CUnit* provider) {
    return static_cast<CSprite*>(provider->typeData.Pointer(kFieldSpriteWord));
}

bool ShowsFieldsOf(const CUnit* provider) {
    return !ReplayPlayback && provider->owner == LocalPlayerId;
}

void ShowFieldSprite(CSprite& field) {
    field.spriteFlags &= uint8_t(~kSpriteHidden);
    SetSpriteVisibility(field, LocalVisionMask);
}

void HideFieldSprite(CSprite& field) {
    field.spriteFlags |= kSpriteHidden;
    SetSpriteVisibility(field, 0);
}

// The provider's field picture: hidden unless the local player looks at
// power now (a provider selected, a powered building being placed).
bool CreatePowerFieldSprite(CUnit* provider) {
    // An existing sprite ends the call at once, so the show and hide loops can use this function
    // to make a missing sprite on demand.
    if (FieldSprite(provider))
        return true;
    if (!provider->sprite)
        return false;
    CSprite* field =
        CreateSprite(kFieldSprite, int16_t(SpriteX(*provider)), int16_t(SpriteY(*provider)), provider->owner);
    if (!field)
        return false;
    SetSpriteElevation(field, kFieldElevation);
    // The pointer must be stored before ShowPowerFields is called below: that function calls back
    // into this one for listed providers, and the early return above ends the recursion.
    provider->typeData.Pointer(kFieldSpriteWord) = field;
    if (ShowsFieldsOf(provider)) {
        if (gFieldsShown) {
            ShowFieldSprite(*field);
            return true;
        }
        // The provider was already selected when its field was made, so the fields of the local
        // player's whole list are turned on. Its own is included because OrderInitPowerProvider
        // links it before asking for the sprite.
        if (provider->sprite->spriteFlags & kSpriteSelected) {
            ShowPowerFields();
            return true;
        }
    }
    HideFieldSprite(*field);
    return true;
}

bool IsPoweredRaceBuilding(const CUnit* unit) {
    const uint8_t group = UnitTypeGroupFlags[unit->unitType];
    return (unit->statusFlags & kUnitGroundedBuilding) && (group & kGroupRace2) && !(group & kGroupRace0);
}

bool IsWorking(const CUnit* unit) {
    const CUnit* made = unit->orderTarget.unit;
    // The target unit is what this order is making; once that unit is completed the building no
    // longer counts as working.
    const bool building =
        unit->orderId == kOrderMorphToBuilding && made && !(made->statusFlags & kUnitCompleted);
    return building || unit->secondaryOrderId == kSecondaryTrain || unit->orderId == kOrderResearchUpgrade;
}

void SwitchPower(CUnit* unit) {
    const bool completed = unit->statusFlags & kUnitCompleted;
    // Read before the flag is changed, so that the animations run when power switches and not at
    // each re-test. An incomplete building gets the flag but no animation.
    const bool wasOff = unit->statusFlags & kUnitDisabled;
    if (PositionPoweredByProviders(unit->owner, SpriteX(*unit), SpriteY(*unit), unit->unitType)) {
        unit->statusFlags &= ~kUnitDisabled;
        if (wasOff && completed) {
            RunUnitAnimation(unit, kAnimPowerOn, true);
            // A building that regains power in the middle of production goes on to its working
            // animation after the power-on one.
            if (IsWorking(unit))
                RunUnitAnimation(unit, kAnimWorking, true);
        }
        return;
    }
    unit->statusFlags |= kUnitDisabled;
    // Runs at each re-test that finds no power, even if the building was already off, unlike the
    // animation below.
    KCallHook(OrderQueueHooksInUse(), &OrderQueueHooks::endActionAnimation, unit);
    if (!wasOff && completed)
        RunUnitAnimation(unit, kAnimPowerOff, true);
}

} // namespace

PowerFieldShape BuildPowerFieldShape(uint32_t width, uint32_t height, PixelTest opaque, const void* picture) {
    PowerFieldShape shape;
    // Counts the cells whose centre pixel, at 32 * i + 16, lies inside the picture: a width of 17
    // gives one cell, a width of 16 none.
    const int32_t w = int32_t((width + 15) >> 5), h = int32_t((height + 15) >> 5);
    shape.mask.assign(size_t(w) * size_t(h) * 4, 0);
    const int32_t columns = 2 * w;
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            const uint8_t b = opaque(picture, i * kCell + kCell / 2, j * kCell + kCell / 2) ? 1 : 0;
            // Writes one quarter cell to its four mirror places. With w = 4 and h = 3, cell (0, 0)
            // goes to columns 4 and 3, beside the centre, and to rows 0 and 5, the outer edges.
            for (const int32_t column : {w + i, w - 1 - i})
                for (const int32_t row : {j, 2 * h - 1 - j})
                    shape.mask[size_t(row) * size_t(columns) + size_t(column)] = b;
        }
    }
    shape.halfWidth = w * kCell;
    shape.halfHeight = h * kCell;
    return shape;
}

void InitPowerFieldShape() {
    gProviders = nullptr;
    gPowerChanged = false;
    const ImageGrp* grp = kFieldImage < ImageGrpTable.size() ? ImageGrpTable[kFieldImage] : nullptr;
    if (!grp || grp->frameCount == 0) {
        // An empty shape has half sizes of 0, so the distance test rejects every provider and
        // types that need power get none.
        gShape = {};
        return;
    }
    gShape = BuildPowerFieldShape(grp->width, grp->height, FramePicturePixel, &grp->frames[0]);
}

void ReleasePowerFieldShape() {
    gShape = {};
    gShape.mask.shrink_to_fit();
    gProviders = nullptr;
    gFieldsShown = false;
    gPowerChanged = false;
}

const PowerFieldShape& PowerField() {
    return gShape;
}

bool PositionPoweredByProviders(uint8_t player, int32_t x, int32_t y, uint16_t type) {
    if (type >= kUnitTypeCount || !(UnitTypeFlags[type] & kTypeNeedsPower))
        return true;
    const int32_t hw = gShape.halfWidth, hh = gShape.halfHeight;
    const int32_t columns = 2 * hw / kCell;
    for (const CUnit* p = gProviders; p; p = p->rallyUnit) {
        if (p->owner != player || !p->sprite)
            continue;
        const int32_t px = SpriteX(*p), py = SpriteY(*p);
        // Being strict at the edge keeps both indices below in range. With hw = 128, x - px runs
        // from -127 to 127, which gives columns 0 to 7 of 8.
        if (std::abs(px - x) >= hw || std::abs(py - y) >= hh)
            continue;
        // Adding the half size moves the origin from the provider to the field's top left corner,
        // so the divisions work on positive numbers.
        const size_t cell = size_t((y + hh - py) / kCell) * size_t(columns) + size_t((x + hw - px) / kCell);
        if (cell < gShape.mask.size() && gShape.mask[cell])
            return true;
    }
    return false;
}

CUnit* FirstPowerProvider() {
    return gProviders;
}

void RemovePowerProvider(CUnit* unit) {
    if (!IsProvider(unit))
        return;
    // Without a previous link the unit is the head, since IsProvider has passed, and the head
    // moves on to the next one.
    if (unit->previousProvider)
        unit->previousProvider->rallyUnit = unit->rallyUnit;
    else
        gProviders = unit->rallyUnit;
    if (unit->rallyUnit)
        unit->rallyUnit->previousProvider = unit->previousProvider;
    // Cleared links make IsProvider false, so a second removal does nothing. The change flag is
    // not set here.
    unit->previousProvider = nullptr;
    unit->rallyUnit = nullptr;
}

void MarkPowerChanged() {
    // Several changes before the next update share one sweep over the units.
    gPowerChanged = true;
}

bool PowerChangePending() {
    return gPowerChanged;
}

void OrderInitPowerProvider(CUnit* unit) {
    // Running the order again on a listed unit must not link it twice, which would corrupt the
    // list; the unit just goes to its idle order.
    if (IsProvider(unit)) {
        unit->orderFlags |= 0x1;
        QueueOrderFront(UnitTypeIdleOrder[unit->unitType], unit);
        BeginNextOrder(unit);
        return;
    }
    unit->previousProvider = nullptr;
    unit->rallyUnit = gProviders;
    if (gProviders)
        gProviders->previousProvider = unit;
    gProviders = unit;
    // Comes after the linking, because showing the new field may walk the list and has to find
    // this unit there.
    CreatePowerFieldSprite(unit);
    IssueImmediateOrder(unit, UnitTypeIdleOrder[unit->unitType]);
    MarkPowerChanged();
    FinishOrder(unit);
}

void UpdatePowerState() {
    // The sweep covers all active units, so it is skipped in updates where nobody asked for it.
    if (!gPowerChanged)
        return;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        // The slot's type is looked up only for an owner inside the table; a building with an
        // owner beyond it is still tested.
        if (!IsPoweredRaceBuilding(unit) ||
            (unit->owner < PlayerSlots.size() && PlayerSlots[unit->owner].type == kSlotNeverUnpowered))
            continue;
        SwitchPower(unit);
    }
    gPowerChanged = false;
    CallService(&UnitServices::invalidateConsole);
}

void ShowPowerFields() {
    for (CUnit* p = gProviders; p; p = p->rallyUnit) {
        if (!ShowsFieldsOf(p) || !CreatePowerFieldSprite(p))
            continue;
        ShowFieldSprite(*FieldSprite(p));
    }
    // Remembered so that a provider joining later shows its field at once.
    gFieldsShown = true;
}

void HidePowerFields() {
    // Goes through the providers of all owners, not just the local player's, so no field stays
    // visible.
    for (CUnit* p = gProviders; p; p = p->rallyUnit)
        if (CreatePowerFieldSprite(p))
            HideFieldSprite(*FieldSprite(p));
    gFieldsShown = false;
}

bool PowerFieldsShown() {
    return gFieldsShown;
}

void ReinitProvidersAfterLoad() {
    gProviders = nullptr;
    gFieldsShown = false;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (unit->unitType != kProviderType || unit->previousProvider)
            continue;
        // The head has no previous link; a lone provider is in the list once
        // its first order has run.
        if (unit->rallyUnit ||
            ((unit->statusFlags & kUnitCompleted) && unit->orderId != kOrderInitPowerProvider)) {
            // The other providers hang on this one through their saved next links, so the search
            // can stop here.
            gProviders = unit;
            break;
        }
    }
    MarkPowerChanged();
}

void InstallPowerFields() {
    // The current set is copied, changed and put back, so the entries not named here keep their
    // values.
    UnitServices services = Services();
    services.markPowerFieldsDirty = MarkPowerChanged;
    services.removePowerProvider = RemovePowerProvider;
    SetUnitServices(services);
    UnitUpdateHooks update = UnitUpdateHooksInUse();
    update.updatePowerFields = UpdatePowerState;
    SetUnitUpdateHooks(update);
    SetPlacementPowerTest(PositionPoweredByProviders);
}
