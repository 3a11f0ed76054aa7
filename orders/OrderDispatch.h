// Order dispatch: runs a unit's current order for one frame, in up to three
// stages (always, every frame unless disabled, and timed every ninth frame),
// and the smaller dispatch of units that are not on the map.
#pragma once

struct CUnit;

// Runs the current order of a unit on the map for one frame.
void DispatchOrder(CUnit* unit);
// Runs the current order of a unit on the hidden-unit list for one frame.
void DispatchHiddenOrder(CUnit* unit);
