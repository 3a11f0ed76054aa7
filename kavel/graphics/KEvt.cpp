// Event handler registry. Records of (type, id) hash by type XOR id; their
// handler sets hash by subtype; both grow at half load. A dispatch walks one
// chain by sequence number, newest first, and lets go of the lock while a
// handler runs; when anything changed meanwhile it finds its place again by
// sequence number rather than trusting a pointer that may be gone.
#include "kavel/graphics/KEvt.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"

#include <atomic>

namespace {

// Keeps callbacks in a two-level hash table and calls those whose type, id and subtype match an
// event. Registering stamps each handler with a rising sequence number and puts it at the head of
// its chain, so a chain reads from the highest number down. Dispatching, changing handlers and
// asking for a break meet in one table under gLock; the helpers in the unnamed namespace take no
// lock themselves and count on their caller holding it. Each change raises a flag that tells
// running dispatches that their saved pointer may be stale. Pushing and popping swap the whole
// handler set of a (type, id).
constexpr const char* kTag = "KEvt";

struct EVTHANDLER {
    uint32_t subtype;
    uint32_t sequence;
    KEvtHandler function;
    EVTHANDLER* next;
};

struct EVTHANDLERSET {
    EVTHANDLER** buckets;
    uint32_t size;
    uint32_t count;
    // The level below this one, or null on the lowest. Each set owns its own handler nodes, so
    // freeing one level leaves the others intact.
    EVTHANDLERSET* saved;
};

struct EVTTYPEREC {
    uint32_t type;
    uint32_t id;
    // The last number given out, shared by the subtypes and levels of this record. Popping a level
    // does not wind it back.
    uint32_t sequence;
    EVTHANDLERSET* current;
    EVTTYPEREC* next;
};

struct BREAKCMD {
    BREAKCMD* next;
    // Compared by address only and never read through.
    void* event;
};

struct EventHandlerTable {
    EVTTYPEREC** buckets = nullptr;
    uint32_t size = 0;
    uint32_t count = 0;
    // Raised by each function that adds, removes or swaps handlers. While it is down, a dispatch
    // may go on from the pointer it saved before it released the lock.
    bool changed = false;
    BREAKCMD* breaks = nullptr;
};

host::Lock gLock;
EventHandlerTable gTable;
std::atomic<uint32_t> gActiveDispatches{0};

// The zero fill is relied on: a new set starts with no buckets and size 0, and a new record with
// sequence 0.
template <typename T>
T* Allocate(const char* tag, uint32_t count = 1) {
    return static_cast<T*>(KMemAlloc(uint32_t(sizeof(T)) * count, tag, __LINE__, KMEM_ZERO));
}

void Free(void* p) {
    KMemFree(p, kTag, __LINE__, 0);
}

// The smallest power of two greater than 2 x n + 2.
uint32_t GrownSize(uint32_t n) {
    // With n = 2 the limit is 6 and the result 8; with n = 0 it is 4. Sizes must stay powers of
    // two because buckets are chosen with size - 1 as a mask.
    uint32_t size = 1;
    while (size <= 2 * n + 2)
        size *= 2;
    return size;
}

EVTTYPEREC* FindRecord(uint32_t type, uint32_t id) {
    // Before the first registration there is no bucket array, and the mask of size 0 would select
    // every bit.
    if (!gTable.size)
        return nullptr;
    for (EVTTYPEREC* r = gTable.buckets[(type ^ id) & (gTable.size - 1)]; r; r = r->next)
        if (r->type == type && r->id == id)
            return r;
    return nullptr;
}

void GrowTable() {
    const uint32_t size = GrownSize(gTable.count);
    EVTTYPEREC** buckets = Allocate<EVTTYPEREC*>(kTag, size);
    for (uint32_t b = 0; b < gTable.size; ++b) {
        for (EVTTYPEREC* r = gTable.buckets[b]; r;) {
            EVTTYPEREC* next = r->next;
            // Putting records at the head reverses their order, which does no harm: a (type, id)
            // has one record, so a search finds the same one in any order.
            EVTTYPEREC*& head = buckets[(r->type ^ r->id) & (size - 1)];
            r->next = head;
            head = r;
            r = next;
        }
    }
    if (gTable.buckets)
        Free(gTable.buckets);
    gTable.buckets = buckets;
    gTable.size = size;
}

// Moves every handler to a larger bucket array, appending at the tails so
// each chain keeps its newest-first order.
void GrowSet(EVTHANDLERSET& set) {
    // Grows from the old size, not the count: 0 becomes 4, then 16, then 64.
    const uint32_t size = set.size == 0 ? 4 : GrownSize(set.size);
    EVTHANDLER** buckets = Allocate<EVTHANDLER*>(kTag, size);
    for (uint32_t b = 0; b < set.size; ++b) {
        for (EVTHANDLER* h = set.buckets[b]; h;) {
            EVTHANDLER* next = h->next;
            h->next = nullptr;
            // Handlers that share a new bucket also shared an old one, since the larger mask only
            // adds bits. Appending in walking order therefore keeps their sequence falling.
            EVTHANDLER** tail = &buckets[h->subtype & (size - 1)];
            while (*tail)
                tail = &(*tail)->next;
            *tail = h;
            h = next;
        }
    }
    if (set.buckets)
        Free(set.buckets);
    set.buckets = buckets;
    set.size = size;
}

void FreeSet(EVTHANDLERSET* set) {
    for (uint32_t b = 0; b < set->size; ++b) {
        for (EVTHANDLER* h = set->buckets[b]; h;) {
            EVTHANDLER* next = h->next;
            Free(h);
            h = next;
        }
    }
    if (set->buckets)
        Free(set->buckets);
    Free(set);
}

void FreeRecord(EVTTYPEREC* record) {
    for (EVTHANDLERSET* set = record->current; set;) {
        // Read before FreeSet, which releases the set that holds the link.
        EVTHANDLERSET* saved = set->saved;
        FreeSet(set);
        set = saved;
    }
    Free(record);
}

bool RemoveRecord(uint32_t type, uint32_t id) {
    if (!gTable.size)
        return false;
    // Walks the links rather than the records, so that the head of a bucket and a record in
    // mid-chain are unlinked by the same assignment.
    for (EVTTYPEREC** link = &gTable.buckets[(type ^ id) & (gTable.size - 1)]; *link; link = &(*link)->next) {
        EVTTYPEREC* record = *link;
        if (record->type != type || record->id != id)
            continue;
        *link = record->next;
        FreeRecord(record);
        --gTable.count;
        gTable.changed = true;
        return true;
    }
    return false;
}

EVTHANDLERSET* CopySet(const EVTHANDLERSET& from) {
    EVTHANDLERSET* copy = Allocate<EVTHANDLERSET>(kTag);
    copy->size = from.size;
    copy->count = from.count;
    copy->saved = nullptr;
    if (from.size)
        copy->buckets = Allocate<EVTHANDLER*>(kTag, from.size);
    for (uint32_t b = 0; b < from.size; ++b) {
        // Copies keep their sequence numbers and their order, so a dispatch under way when a level
        // is pushed finds its place in the copy.
        EVTHANDLER** tail = &copy->buckets[b];
        for (const EVTHANDLER* h = from.buckets[b]; h; h = h->next) {
            EVTHANDLER* c = Allocate<EVTHANDLER>(kTag);
            *c = EVTHANDLER{h->subtype, h->sequence, h->function, nullptr};
            *tail = c;
            tail = &c->next;
        }
    }
    return copy;
}

// Takes the break request for `event` when there is one.
bool TakeBreak(void* event, bool all) {
    bool found = false;
    for (BREAKCMD** link = &gTable.breaks; *link;) {
        BREAKCMD* cmd = *link;
        if (cmd->event != event) {
            link = &cmd->next;
            continue;
        }
        *link = cmd->next;
        KMemFree(cmd, "BREAKCMD", -2, 0);
        found = true;
        // With `all` false the first match ends the search; with it true, repeated requests for
        // the same event are cleared in one pass.
        if (!all)
            return true;
    }
    return found;
}

const EVTHANDLER* NextWithSubtype(const EVTHANDLER* from, uint32_t subtype) {
    for (const EVTHANDLER* h = from; h; h = h->next)
        if (h->subtype == subtype)
            return h;
    return nullptr;
}

// The registry takes its place in the library's teardown order.
[[maybe_unused]] const bool kRegistered = [] {
    // Runs as a side effect of initialising the constant. Only the third slot is filled, with the
    // function that empties the registry.
    KCoreRegisterModule(KCoreModule::Events, {nullptr, nullptr, KEvtDestroy, nullptr});
    return true;
}();

} // namespace

uint32_t KEvtRegisterHandler(uint32_t type, uint32_t id, uint32_t subtype, uint32_t reserved,
                             KEvtHandler handler) {
    if (reserved || !handler) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    host::LockGuard guard(gLock);
    EVTTYPEREC* record = FindRecord(type, id);
    if (!record) {
        // Tested before the insertion, so an empty table (0 >= 0) gets its first 4 buckets here
        // and the mask below is valid. The third record then finds 2 >= 2 and grows the table to
        // 8.
        if (gTable.count >= gTable.size / 2)
            GrowTable();
        record = Allocate<EVTTYPEREC>(kTag);
        record->type = type;
        record->id = id;
        record->current = Allocate<EVTHANDLERSET>(kTag);
        EVTTYPEREC*& head = gTable.buckets[(type ^ id) & (gTable.size - 1)];
        record->next = head;
        head = record;
        ++gTable.count;
    }
    EVTHANDLERSET& set = *record->current;
    // The same test gives a new set its first buckets; nothing may index them before this point.
    if (set.count >= set.size / 2)
        GrowSet(set);
    EVTHANDLER* h = Allocate<EVTHANDLER>(kTag);
    // Taken after GrowSet, which replaces the bucket array.
    EVTHANDLER*& head = set.buckets[subtype & (set.size - 1)];
    *h = EVTHANDLER{subtype, ++record->sequence, handler, head};
    head = h;
    ++set.count;
    gTable.changed = true;
    return 1;
}

uint32_t KEvtDispatch(uint32_t type, uint32_t id, uint32_t subtype, void* event) {
    // Counted before the lock is taken, so another dispatch does not take itself for the only one
    // while this one is starting.
    ++gActiveDispatches;
    // Handlers are accepted only below this number, so the first search starts from the newest.
    uint32_t lastSequence = 0xFFFFFFFF;
    const EVTHANDLER* next = nullptr;
    uint32_t called = 0;
    for (;;) {
        gLock.Enter();
        // Checked before each handler. This is where a break asked for by the previous handler
        // takes effect.
        if (TakeBreak(event, false)) {
            gLock.Leave();
            break;
        }
        if (!next || gTable.changed) {
            const EVTTYPEREC* record = FindRecord(type, id);
            if (!record || !record->current->size) {
                gLock.Leave();
                break;
            }
            const EVTHANDLERSET& set = *record->current;
            next = set.buckets[subtype & (set.size - 1)];
            // Skips what has already run. If handlers 3, 2 and 1 are registered and 3 removes 2,
            // the next search passes over numbers from 3 up and lands on 1. A handler that 3 adds
            // to the same record gets 4 and waits for the next dispatch.
            while (next && (next->subtype != subtype || next->sequence >= lastSequence))
                next = next->next;
            // With other dispatches active, nested or on other threads, the flag stays up, because
            // they may hold pointers from before the change and must search again too.
            if (gActiveDispatches.load() == 1)
                gTable.changed = false;
            if (!next) {
                gLock.Leave();
                break;
            }
        }
        // Copied out under the lock, since the handler may unregister itself and free this node
        // while it runs.
        const KEvtHandler function = next->function;
        const uint32_t sequence = next->sequence;
        next = NextWithSubtype(next->next, subtype);
        gLock.Leave();
        function(event);
        called = 1;
        if (!next)
            break;
        lastSequence = sequence;
    }
    --gActiveDispatches;
    host::LockGuard guard(gLock);
    // Drops requests that the loop did not take, such as one from the last handler in the chain,
    // so they cannot stop a later dispatch that uses the same address.
    if (gTable.breaks)
        TakeBreak(event, true);
    return called;
}

uint32_t KEvtUnregisterHandler(uint32_t type, uint32_t id, uint32_t subtype, KEvtHandler handler) {
    host::LockGuard guard(gLock);
    EVTTYPEREC* record = FindRecord(type, id);
    if (!record || !record->current->size)
        return 0;
    EVTHANDLERSET& set = *record->current;
    uint32_t removed = 0;
    for (EVTHANDLER** link = &set.buckets[subtype & (set.size - 1)]; *link;) {
        EVTHANDLER* h = *link;
        // A null handler matches all handlers of the subtype. A handler registered twice is
        // removed twice, as the walk does not stop at the first match. Only the current level is
        // touched.
        if (h->subtype != subtype || (handler && h->function != handler)) {
            link = &h->next;
            continue;
        }
        *link = h->next;
        Free(h);
        --set.count;
        ++removed;
        gTable.changed = true;
    }
    return removed != 0;
}

uint32_t KEvtUnregisterType(uint32_t type, uint32_t id) {
    host::LockGuard guard(gLock);
    return RemoveRecord(type, id) ? 1 : 0;
}

uint32_t KEvtPushHandlers(uint32_t type, uint32_t id) {
    host::LockGuard guard(gLock);
    EVTTYPEREC* record = FindRecord(type, id);
    if (!record)
        return 0;
    // The new level starts as a copy of the current one, so the same handlers go on being called
    // until the level is changed.
    EVTHANDLERSET* copy = CopySet(*record->current);
    copy->saved = record->current;
    record->current = copy;
    gTable.changed = true;
    return 1;
}

uint32_t KEvtPopHandlers(uint32_t type, uint32_t id) {
    host::LockGuard guard(gLock);
    gTable.changed = true;
    EVTTYPEREC* record = FindRecord(type, id);
    if (!record)
        return 0;
    EVTHANDLERSET* saved = record->current->saved;
    if (!saved) {
        // The lowest level has nothing beneath it, so popping it removes the whole record and
        // still returns 1.
        RemoveRecord(type, id);
        return 1;
    }
    FreeSet(record->current);
    record->current = saved;
    return 1;
}

uint32_t KEvtBreakHandlerChain(void* event) {
    host::LockGuard guard(gLock);
    BREAKCMD* cmd = static_cast<BREAKCMD*>(KMemAlloc(sizeof(BREAKCMD), "BREAKCMD", -2, KMEM_ZERO));
    cmd->event = event;
    // Only queues the request; the dispatch finds it when it next takes the lock.
    BREAKCMD** tail = &gTable.breaks;
    while (*tail)
        tail = &(*tail)->next;
    *tail = cmd;
    return 1;
}

uint32_t KEvtDestroy() {
    host::LockGuard guard(gLock);
    for (uint32_t b = 0; b < gTable.size; ++b) {
        for (EVTTYPEREC* r = gTable.buckets[b]; r;) {
            EVTTYPEREC* next = r->next;
            FreeRecord(r);
            r = next;
        }
    }
    if (gTable.buckets)
        Free(gTable.buckets);
    gTable.buckets = nullptr;
    gTable.size = 0;
    gTable.count = 0;
    while (gTable.breaks) {
        BREAKCMD* next = gTable.breaks->next;
        KMemFree(gTable.breaks, "BREAKCMD", -2, 0);
        gTable.breaks = next;
    }
    // A dispatch still running must search again; it then finds size 0 and ends without touching
    // freed nodes.
    gTable.changed = true;
    return 1;
}
