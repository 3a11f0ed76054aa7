// Control timers: one singly linked list sorted by due time, and the list of
// those fired in the current pass, which wait there until the pass ends so
// that none fires twice in one pass.
#include "shell/dlg/timer.h"

#include "host/HostThread.h"
#include "kavel/core/KMem.h"
#include "shell/dlg/dlgevent.h"

#include "host/HostAssert.h"

_DLGTIMER* ActiveTimers = nullptr;
_DLGTIMER* FiredTimers = nullptr;

namespace {

enum : uint32_t { kUserTimer = 8 };

// Due times are compared by their difference, so the tick counter may wrap.
bool DueBefore(const _DLGTIMER* a, const _DLGTIMER* b) {
    return int32_t((a->firedAt + a->interval) - (b->firedAt + b->interval)) < 0;
}

// Puts a timer before the first one not due earlier than it.
void InsertByDueTime(_DLGTIMER* timer) {
    _DLGTIMER** link = &ActiveTimers;
    while (*link && DueBefore(*link, timer))
        link = &(*link)->next;
    timer->next = *link;
    *link = timer;
}

bool Unlink(_DLGTIMER** list, _DLGTIMER* timer) {
    for (_DLGTIMER** link = list; *link; link = &(*link)->next) {
        if (*link == timer) {
            *link = timer->next;
            timer->next = nullptr;
            return true;
        }
    }
    return false;
}

bool IsIn(const _DLGTIMER* list, const _DLGTIMER* timer) {
    for (const _DLGTIMER* t = list; t; t = t->next)
        if (t == timer)
            return true;
    return false;
}

_DLGTIMER* FindIn(_DLGTIMER* list, uint16_t id, const _CTRL* owner) {
    for (_DLGTIMER* t = list; t; t = t->next)
        if (t->owner == owner && t->id == id)
            return t;
    return nullptr;
}

// Takes the timer (owner, id) off whichever list holds it; null when none.
_DLGTIMER* Take(uint16_t id, const _CTRL* owner) {
    if (_DLGTIMER* t = FindIn(ActiveTimers, id, owner)) {
        Unlink(&ActiveTimers, t);
        return t;
    }
    if (_DLGTIMER* t = FindIn(FiredTimers, id, owner)) {
        Unlink(&FiredTimers, t);
        return t;
    }
    return nullptr;
}

void KillOwnerTimersIn(_DLGTIMER** list, const _CTRL* owner) {
    for (_DLGTIMER** link = list; *link;) {
        _DLGTIMER* t = *link;
        if (t->owner != owner) {
            link = &t->next;
            continue;
        }
        *link = t->next;
        KMEM_FREE(t);
    }
}

void Fire(_DLGTIMER* timer) {
    if (timer->callback)
        timer->callback(timer->owner, timer->id);
    else
        CtrlSendUserMsg(kUserTimer, timer->id, timer->owner);
}

} // namespace

void DlgSetTimer(uint16_t id, _CTRL* owner, uint32_t interval, DlgTimerFn callback) {
    _DLGTIMER* timer = Take(id, owner);
    if (!timer)
        timer = static_cast<_DLGTIMER*>(KMEM_ALLOC(sizeof(_DLGTIMER), 0));
    *timer = _DLGTIMER{nullptr, owner, callback, host::GetTickCount(), interval, id};
    InsertByDueTime(timer);
}

uint32_t DlgKillTimer(uint16_t id, _CTRL* owner) {
    _DLGTIMER* timer = Take(id, owner);
    if (!timer)
        return 0;
    KMEM_FREE(timer);
    return 1;
}

void DlgKillTimers(_CTRL* owner) {
    KillOwnerTimersIn(&ActiveTimers, owner);
    KillOwnerTimersIn(&FiredTimers, owner);
}

void DlgRunTimers() {
    const uint32_t now = host::GetTickCount();
    _DLGTIMER* timer = ActiveTimers;
    while (timer && int32_t(now - timer->firedAt - timer->interval) > 0) {
        timer->firedAt = now;
        _DLGTIMER* const successor = timer->next;
        Fire(timer);
        // The callback may have killed or reset its own timer.
        if (Unlink(&ActiveTimers, timer)) {
            timer->next = FiredTimers;
            FiredTimers = timer;
        }
        if (!IsIn(ActiveTimers, successor))
            break;
        timer = successor;
    }
    while (_DLGTIMER* fired = FiredTimers) {
        FiredTimers = fired->next;
        InsertByDueTime(fired);
    }
}
