// Control timers: periodic work of controls and screens without a frame
// clock, identified by (owner control, 16-bit id), kept in one list sorted by
// due time and fired by the message pump. A timer fires at most once per
// pass and is rescheduled from the time of that pass, so a late program
// skips ticks instead of catching up.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

using DlgTimerFn = void (*)(_CTRL* owner, uint16_t id);

struct _DLGTIMER {
    _DLGTIMER* next;
    _CTRL* owner;
    DlgTimerFn callback; // null: the owner gets user message 8 with the id
    uint32_t firedAt;    // tick count when set or last fired
    uint32_t interval;   // milliseconds
    uint16_t id;
};

// Timer ids the toolkit uses itself.
enum : uint16_t {
    kTimerCaretBlink = 2,
    kTimerShowDelay = 12, // every shown dialog, 100 ms
    kTimerListTracking = 43,
    kTimerAnimation = 72,
};

// The running timers, earliest due first; the ones fired in the current pass.
extern _DLGTIMER* ActiveTimers;
extern _DLGTIMER* FiredTimers;

// Sets up a timer, or resets the one (owner, id) has: it is due `interval`
// milliseconds from now.
void DlgSetTimer(uint16_t id, _CTRL* owner, uint32_t interval, DlgTimerFn callback);
// Stops and frees the timer (owner, id); 0 when there is none.
uint32_t DlgKillTimer(uint16_t id, _CTRL* owner);
// Stops and frees every timer of the owner.
void DlgKillTimers(_CTRL* owner);
// Fires the due timers, each at most once; called by the message pump.
void DlgRunTimers();
