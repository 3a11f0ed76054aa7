// The placement box's ghosts on geysers and orphaned add-ons.
#include "ingame/PlacementPreviews.h"

#include "objects/CFlingy.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/FlingyTypes.h"
#include "objects/ImageGraphics.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/RequirementLists.h"
#include "state/ObjectCounts.h"

namespace {

// Decides which neutral units get a ghost of the building being placed and attaches those ghosts
// to their sprites. BuildPlacementPreviews walks the neutral player's units either for geysers or
// for add-ons, and both walks end in ShowAddonPreview, which works out the offset and adds the
// image. A successful addition sets gShown, and ReleasePlacementPreviews relies on that flag, so
// new ghosts should go through ShowAddonPreview too.
constexpr uint16_t kGeyser = 188;
constexpr uint16_t kGasBuildings[] = {110, 149, 157};
constexpr uint32_t kTypeAddonFlag = 0x2;
constexpr uint8_t kGroupKeepsAddons = 0x2; // the race whose buildings take up add-ons
constexpr int32_t kCell = 32;

// True from the first ghost added until the release; it does not count them.
bool gShown = false;

bool IsGasBuilding(uint16_t type) {
    for (const uint16_t gas : kGasBuildings)
        if (type == gas)
            return true;
    return false;
}

// Axis 0 is x and 1 is y. The entry is read as signed 16 bits, so 0xFFE0 means -32; types outside
// the building range have no entry and give 0.
int32_t AddonOffset(uint16_t type, uint32_t axis) {
    if (type < kFirstBuildingType || type >= kFirstBuildingType + kBuildingTypeSlots)
        return 0;
    return int16_t(UnitTypeAddonPosition[2 * (type - kFirstBuildingType) + axis]);
}

void PreviewGasBuildingsOnGeysers(uint16_t placedType) {
    for (CUnit* unit = PlayerUnitList(kNeutralPlayer); unit; unit = unit->playerNext)
        if (unit->unitType == kGeyser)
            ShowAddonPreview(placedType, unit);
}

// The parent beside an add-on whose producer is the placed type, where the
// parent's footprint is clear for the builder.
void PreviewParentOnAddon(uint16_t placedType, const CUnit* builder, CUnit* addon) {
    RequirementError = kReqErrNone;
    if (ProducerOfUnitType(addon->unitType) != placedType || !builder)
        return;
    const int32_t width = UnitTypePlacementBox[2 * addon->unitType];
    const int32_t height = UnitTypePlacementBox[2 * addon->unitType + 1];
    // Signed 16-bit values, divided with truncation as the footprint's tiles are.
    const int16_t left = int16_t(SpriteX(*addon) - width / 2 - AddonOffset(addon->unitType, 0));
    const int16_t top = int16_t(SpriteY(*addon) - height / 2 - AddonOffset(addon->unitType, 1));
    // The check takes the column before the builder and the row after the owner; 0 means
    // placeable.
    if (CheckPlacementForBox(placedType, left / kCell, builder, builder->owner, top / kCell) == 0)
        ShowAddonPreview(placedType, addon);
}

// Units without a sprite are passed over because the position is read from it, and so are those
// whose order is 0.
void PreviewParentsOnAddons(uint16_t placedType, const CUnit* builder) {
    for (CUnit* unit = PlayerUnitList(kNeutralPlayer); unit; unit = unit->playerNext)
        if ((UnitTypeFlags[unit->unitType] & kTypeAddonFlag) && unit->sprite && unit->orderId != 0)
            PreviewParentOnAddon(placedType, builder, unit);
}

} // namespace

// Each table's answer is checked before it indexes the next, so a bad entry ends in
// kImageTypeCount, which callers must test for.
uint16_t UnitTypeImage(uint16_t type) {
    if (type >= kUnitTypeCount)
        return kImageTypeCount;
    const uint8_t flingy = UnitTypeFlingy[type];
    if (flingy >= kFlingyTypeCount)
        return kImageTypeCount;
    const uint16_t sprite = FlingySprite[flingy];
    return sprite < kSpriteTypeCount ? SpriteTypeImage[sprite] : kImageTypeCount;
}

bool ShowAddonPreview(uint16_t placedType, CUnit* unit) {
    if (!unit || !unit->sprite || placedType >= kUnitTypeCount)
        return false;
    const uint16_t image = UnitTypeImage(placedType);
    if (image >= kImageTypeCount)
        return false;
    // Distance from the unit's centre to the ghost's centre. A parent 128 by 96 beside an add-on
    // 64 by 64 with position 128, 32 gives 64 - 32 - 128 = -96 and 48 - 32 - 32 = -16.
    const int32_t dx = UnitTypePlacementBox[2 * placedType] / 2 -
                       UnitTypePlacementBox[2 * unit->unitType] / 2 - AddonOffset(unit->unitType, 0);
    const int32_t dy = UnitTypePlacementBox[2 * placedType + 1] / 2 -
                       UnitTypePlacementBox[2 * unit->unitType + 1] / 2 - AddonOffset(unit->unitType, 1);
    // Packs x in the low half and y in the high half. The 16-bit casts keep a negative x from
    // spilling into y: -96 and -16 become 0xFFF0FFA0.
    const uint32_t offsets = uint32_t(uint16_t(dx)) | uint32_t(uint16_t(dy)) << 16;
    if (!AddPlacementPreview(*unit->sprite, image, offsets, placedType))
        return false;
    gShown = true;
    return true;
}

// Add-ons get no ghosts. Existing ghosts stay, so callers release them first.
void BuildPlacementPreviews(uint16_t placedType, const CUnit* builder) {
    if (placedType >= kUnitTypeCount || (UnitTypeFlags[placedType] & kTypeAddonFlag))
        return;
    if (IsGasBuilding(placedType))
        PreviewGasBuildingsOnGeysers(placedType);
    else if (UnitTypeGroupFlags[placedType] & kGroupKeepsAddons)
        PreviewParentsOnAddons(placedType, builder);
}

void ReleasePlacementPreviews() {
    if (!gShown)
        return;
    FreeSideImages();
    gShown = false;
}

// Adds one ghost without rebuilding the others; a null unit is ignored.
void PreviewAddonOnUnit(uint16_t placedType, CUnit* unit) {
    if (IsGasBuilding(placedType) && unit && unit->owner == kNeutralPlayer)
        ShowAddonPreview(placedType, unit);
}

bool PlacementPreviewsShown() {
    return gShown;
}
