#include "objects/UnitStateHash.h"

#include "objects/CFlingy.h"
#include "objects/CSprite.h"

namespace {

uint32_t Rol3(uint32_t value) {
    return value << 3 | value >> 29;
}

} // namespace

uint32_t UnitStateHash(const CUnit& unit) {
    // The sprite's position (the flingy's own without a sprite), sign-extended.
    const int32_t x = SpriteX(unit);
    const int32_t y = SpriteY(unit);
    uint32_t h = uint32_t(unit.shields) ^ (uint32_t(unit.unitType) << 3);
    h = uint32_t(uint16_t(unit.energy)) ^ Rol3(h);
    h = uint32_t(x) ^ Rol3(h);
    h = uint32_t(y) ^ Rol3(h);
    // Arithmetic shift: the whole hit points, rounded up.
    h = uint32_t((int64_t(unit.hitPoints) + 255) >> 8) ^ Rol3(h);
    return Rol3(h);
}

uint32_t ActiveUnitsHash() {
    uint32_t h = 0;
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        h = Rol3(h ^ UnitStateHash(*unit));
    return h;
}
