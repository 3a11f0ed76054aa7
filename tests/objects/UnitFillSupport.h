// A unit pool filling without sprites, for tests that fill the whole pool or
// need no pictures: the record takes its type, owner and place and joins its
// player's list.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

namespace objectstest {

inline bool FillUnitWithoutSprite(CUnit* unit, uint16_t type, int16_t x, int16_t y, uint8_t player) {
    RaiseUnitGeneration(unit);
    unit->unitType = type;
    unit->owner = player;
    unit->x = x;
    unit->y = y;
    AddToPlayerList(unit);
    return true;
}

} // namespace objectstest
