// The unit code's side of creep coverage: the creep sources are the
// buildings of the creep race standing on the map, found in the active unit
// list, and a building's footprint is its type's placement box.
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "scenario/Creep.h"

namespace {

uint32_t UnitCreepSourcesInBox(const CreepRect& box, CreepSource* out, uint32_t capacity) {
    uint32_t count = 0;
    for (CUnit* unit = ActiveUnitList().head; unit && count < capacity; unit = unit->Next()) {
        const uint16_t type = unit->unitType;
        if (!(unit->statusFlags & kUnitGroundedBuilding) || type >= kUnitTypeCount)
            continue;
        if (!(UnitTypeFlags[type] & kTypeBuilding) || !(UnitTypeGroupFlags[type] & kGroupRace0))
            continue;
        const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom)
            continue;
        out[count++] = CreepSource{type, x, y, (unit->statusFlags & kUnitCompleted) != 0};
    }
    return count;
}

void UnitFootprint(uint16_t type, uint32_t& width, uint32_t& height) {
    if (type >= kUnitTypeCount)
        return;
    width = UnitTypePlacementBox[2 * type];
    height = UnitTypePlacementBox[2 * type + 1];
}

} // namespace

void InstallUnitCreepSources() {
    CreepSourcesInBox = UnitCreepSourcesInBox;
    CreepUnitFootprint = UnitFootprint;
}

uint32_t QueueCreepRecede(const CUnit& unit) {
    return QueueCreepRecedeAt((unit.statusFlags & kUnitCompleted) != 0, SpriteX(unit), SpriteY(unit),
                              unit.unitType);
}

void CancelCreepRecedeOf(const CUnit& unit) {
    CancelCreepRecede((unit.statusFlags & kUnitCompleted) != 0, SpriteX(unit), SpriteY(unit), unit.unitType);
}
