// Probe set-up of contour records.
#include "pathing/ObstacleView.h"

#include "objects/UnitTypes.h"
#include "pathing/Contours.h"

namespace {
constexpr uint32_t kSquareProbe = 0x8000;
}

void SetProbeBox(TCONTOURS& record, int32_t right, int32_t down, int32_t left, int32_t up) {
    record.adjust = {int16_t(up), int16_t(-right), int16_t(-down), int16_t(left)};
    record.widened = {int16_t(up + 1), int16_t(-right - 1), int16_t(-down - 1), int16_t(left + 1)};
}

void SetProbeUnitType(TCONTOURS& record, uint32_t type) {
    if (type & kSquareProbe) {
        const int32_t a = int32_t(type & (kSquareProbe - 1));
        SetProbeBox(record, a, a, a, a);
        return;
    }
    const UnitExtents e = UnitTypeExtentsOf(uint16_t(type));
    SetProbeBox(record, e.right, e.down, e.left, e.up);
}
