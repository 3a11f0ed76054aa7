// Executing a building placement.
#include "match/PlaceBuilding.h"

#include "match/CommandStream.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "orders/BuildingPlacement.h"
#include "orders/OrderQueue.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

namespace {

// Carries out a player's command to place a building with one selected unit. ExecPlaceBuilding
// decodes the command and refuses bad values, a selection of more than one unit and orders the
// unit may not give. ExecutePlacement then tests the ground, works out the target point and passes
// it to IssuePlacementOrder, which takes the costs where they apply and gives the order. The hooks
// link this to costs, build queue and interface, and each may be null.
PlaceBuildingHooks gHooks;

constexpr uint32_t kTypeAddon = 0x2;
constexpr uint8_t kOrderLand = 71;
constexpr uint8_t kOrderPlaceAddon = 36;
constexpr uint8_t kOrderPlaceSame = 46;
constexpr uint8_t kOrderPlaceEarly = 155;
constexpr uint32_t kLastEarlySecond = 600;
constexpr uint16_t kTypeKeepsBusyBuilder = 41;
constexpr uint8_t kOrderBuilderBusy = 26;
constexpr uint8_t kOrderBuilderMorphing = 70;
constexpr uint32_t kStatusMorphing = 0x3000;
constexpr uint16_t kTypePlacesItself = 134;
constexpr int32_t kTile = int32_t(kTilePixels);

bool IsAddonType(uint16_t type) {
    // The range test matters as much as the flag: type - kFirstBuildingType later indexes the
    // add-on position table.
    return (UnitTypeFlags[type] & kTypeAddon) && type >= kFirstBuildingType &&
           type < kFirstBuildingType + kBuildingTypeSlots;
}

// Only these orders place buildings: build, land, place one's own type.
enum class PlaceRule : uint8_t { Make, OwnType, OwnTypeEarly, Never };

PlaceRule RuleOf(uint8_t order) {
    switch (order) {
        case 25:
        case 30:
        case 31:
        case 32:
        case 36:
            return PlaceRule::Make;
        case kOrderPlaceSame:
        case kOrderLand:
            return PlaceRule::OwnType;
        case kOrderPlaceEarly:
            return PlaceRule::OwnTypeEarly;
        default:
            // The order is a byte from the command, so whatever is not listed must end up refused.
            return PlaceRule::Never;
    }
}

bool CanIssue(const CUnit* unit, uint8_t order) {
    return order < kOrderTypeCount && unit->owner == ActivePlayerId && (unit->statusFlags & kUnitCompleted) &&
           !IsUnitDisabled(unit);
}

struct Footprint {
    int32_t width, height;
};
Footprint FootprintOf(uint16_t type) {
    // The table holds two entries per type, width then height: type 3 uses entries 6 and 7.
    return {UnitTypePlacementBox[2 * type], UnitTypePlacementBox[2 * type + 1]};
}

MapPoint CentreAt(uint16_t type, int32_t tileX, int32_t tileY) {
    const Footprint f = FootprintOf(type);
    // Turns the top left tile into the centre in pixels. If a tile is 32 pixels, a 96 by 64
    // footprint at tile (10, 5) gives (368, 192).
    return {tileX * kTile + f.width / 2, tileY * kTile + f.height / 2};
}

bool Passes(uint8_t code) {
    if (code == kPlacementOk)
        return true;
    // Only the message depends on whose machine this is. The returned answer does not, so the
    // command has the same outcome for all players.
    if (!ReplayPlayback && ActivePlayerId == LocalPlayerId && gHooks.reportPlacementCode)
        gHooks.reportPlacementCode(code);
    return false;
}

void IssuePlacementOrder(CUnit* unit, uint8_t order, MapPoint point, uint16_t type) {
    const int16_t x = int16_t(point.x), y = int16_t(point.y);
    // Landing goes first because it moves an existing building: no costs are taken and nothing is
    // queued.
    if (order == kOrderLand) {
        IssueOrderAtPoint(unit, order, x, y);
        return;
    }
    // A unit of type 41 already on order 26, or on order 70 with either of the 0x3000 bits set,
    // ignores the command. This comes before the costs, so nothing is taken for it.
    if (unit->unitType == kTypeKeepsBusyBuilder &&
        (unit->orderId == kOrderBuilderBusy ||
         (unit->orderId == kOrderBuilderMorphing && (unit->statusFlags & kStatusMorphing))))
        return;
    // These units place themselves, so they too skip the costs and the queue.
    if ((order == kOrderPlaceSame && unit->unitType == kTypePlacesItself) || order == kOrderPlaceEarly) {
        IssueOrderAtPoint(unit, order, x, y);
        return;
    }
    // A refusal stops here, before any order or queue entry exists. Without the hook the order
    // goes ahead and no costs are taken.
    if (gHooks.takeBuildCosts && !gHooks.takeBuildCosts(unit, type))
        return;
    if (order == kOrderPlaceAddon) {
        // The add-on's type goes with the order, which pays when it begins.
        IssueOrderAtPointWithType(unit, order, type, x, y);
        return;
    }
    IssueOrderAtPoint(unit, order, x, y);
    if (gHooks.queueBuild)
        gHooks.queueBuild(unit, type);
}

} // namespace

PlaceBuildingHooks SetPlaceBuildingHooks(const PlaceBuildingHooks& hooks) {
    const PlaceBuildingHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const PlaceBuildingHooks& PlaceBuildingHooksInUse() {
    return gHooks;
}

bool CanPlaceWithOrder(uint16_t type, uint8_t order, const CUnit* unit) {
    if (!unit || type >= kUnitTypeCount || !CanIssue(unit, order))
        return false;
    switch (RuleOf(order)) {
        case PlaceRule::Make:
            // Without the hook, any type below kUnitTypeCount is allowed.
            return !gHooks.canMakeUnit || gHooks.canMakeUnit(unit, type, ActivePlayerId);
        case PlaceRule::OwnType:
            return type == unit->unitType;
        case PlaceRule::OwnTypeEarly:
            // The limit is inclusive: 600 passes and 601 does not. Without the clock hook the time
            // counts as 0 and passes.
            return type == unit->unitType &&
                   (gHooks.elapsedGameTime ? gHooks.elapsedGameTime() : 0) <= kLastEarlySecond;
        case PlaceRule::Never:
            return false;
    }
    return false;
}

void ExecPlaceBuilding(const uint8_t* command, uint32_t length) {
    // Eight bytes cover the order in byte 1, the tile in bytes 2 to 5 and the type in bytes 6 and
    // 7.
    if (length < 8 || ActiveSelectionId >= kSelectionIds)
        return;
    const uint8_t order = command[1];
    const uint16_t tileX = CommandOperandU16(command, 2), tileY = CommandOperandU16(command, 4);
    const uint16_t type = CommandOperandU16(command, 6);
    // Checked before anything is indexed by them (the stream checked them too).
    if (type >= kUnitTypeCount || RuleOf(order) == PlaceRule::Never || tileX >= MapTileWidth ||
        tileY >= MapTileHeight)
        return;
    ResetSelectionIterator();
    CUnit* unit = NextCommandedUnit();
    // Asking for a second unit is how a larger selection is detected: exactly one must be
    // selected.
    if (!unit || NextSelectedUnit() || !CanPlaceWithOrder(type, order, unit))
        return;
    ExecutePlacement(type, order, tileX, tileY);
}

void ExecutePlacement(uint16_t type, uint8_t order, int32_t tileX, int32_t tileY) {
    // The check in ExecPlaceBuilding has moved the iterator past the unit, so it starts over. That
    // check is not repeated here, so a direct caller must have made sure the unit may give the
    // order.
    ResetSelectionIterator();
    CUnit* unit = NextCommandedUnit();
    if (!unit)
        return;
    if (IsAddonType(type)) {
        const uint32_t slot = type - kFirstBuildingType;
        // The tile given is the add-on's, and the parent's is found by taking off the offset in
        // whole tiles. With 32-pixel tiles and an offset of (96, 32), an add-on at (20, 11) puts
        // the parent at (17, 10).
        const int32_t parentX = tileX - UnitTypeAddonPosition[2 * slot] / kTile;
        const int32_t parentY = tileY - UnitTypeAddonPosition[2 * slot + 1] / kTile;
        uint8_t code = CheckPlacement(unit, unit->owner, tileX, tileY, type, 1, false, false, false);
        // Both places must be free. The parent's is tested only when the add-on's passes, so the
        // code reported is that of the first failure.
        if (code == kPlacementOk)
            code =
                CheckPlacement(unit, unit->owner, parentX, parentY, unit->unitType, 0, false, false, false);
        if (Passes(code))
            IssuePlacementOrder(unit, order, CentreAt(unit->unitType, parentX, parentY), type);
    } else {
        if (Passes(CheckPlacement(unit, unit->owner, tileX, tileY, type, 1, false, false, false)))
            IssuePlacementOrder(unit, order, CentreAt(type, tileX, tileY), type);
    }
    // Runs after a refused placement as well, but not when there was no unit.
    if (gHooks.refreshConsole)
        gHooks.refreshConsole();
}
