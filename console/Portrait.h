// The portrait's transmissions: a scenario trigger makes a unit type's
// portrait talk for a given time, remembering the place it speaks of; in a
// single-player game the end of the talk ends the local player's trigger
// wait. The talk's timer runs in real time, checked once per drawn frame.
// The portrait's videos and static are not drawn yet: the timing, the
// place and the unit type talking are kept for them.
#pragma once
#include <cstdint>

extern uint32_t TransmissionActive;
extern uint16_t TransmissionUnitType;
// The view position of the last transmission's place (the last-event jump).
extern int32_t LastEventX, LastEventY;

// A match's console is built: no talk, the last event at the view.
void InitPortrait();
// The unit type talks for `ms` milliseconds from `now`; x = -1: no place.
void StartTransmission(int32_t x, uint32_t ms, uint16_t unitType, int32_t y, uint32_t now);
// The talk's end (its timer, or the skip of a trigger wait): in a
// single-player game the local player's trigger wait is released.
void EndTransmission();
// Once per drawn frame: a talk whose time has come ends.
void UpdatePortrait(uint32_t now);
// (max(0, x - 320), max(0, y - 200)).
void SetLastEventPosition(int32_t x, int32_t y);
