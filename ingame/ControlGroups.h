// The local side of control groups: the digit keys recall a group at once
// from the local copy of the groups and send command 0x13 so that every
// machine follows; Ctrl and Shift with a digit send the store and add
// commands; a double press of a digit centres the view on the group.
#pragma once
#include <cstdint>

// Selects the group's usable units at once and queues its recall.
void RecallControlGroup(uint32_t group);
// Recalls the newest recent group holding the unit; false when none does.
bool RecallGroupOfUnit(uint16_t unitId);
// Centres the map view on the live units of hotkey group 0..9.
void CenterViewOnGroup(uint32_t group);
// Queues the store (replace) or the add of the local selection to a group.
void QueueStoreControlGroup(uint32_t group, bool replace);
