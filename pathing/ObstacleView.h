// The obstacle view of the point path search. For now it holds the probe
// set-up: how a contour record (the map's header or a local view laid out
// like it) is told the box of the mover whose clearance is asked.
#pragma once
#include <cstdint>

struct TCONTOURS;

// Box adjustments (up, -right, -down, left) and the widened ones, one pixel
// further out, of a box with the given reaches from its centre.
void SetProbeBox(TCONTOURS& record, int32_t right, int32_t down, int32_t left, int32_t up);
// The same with a unit type's extents; with bit 15 of the argument set, a
// square whose reach is the low 15 bits.
void SetProbeUnitType(TCONTOURS& record, uint32_t type);
