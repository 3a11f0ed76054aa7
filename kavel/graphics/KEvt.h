// The event handler registry: handlers registered under (type, id, subtype)
// and called newest first when an event with that key is dispatched. A
// handler may stop the rest of its chain; handler sets of a (type, id) can be
// pushed and popped as levels. Registering and removing handlers while a
// dispatch runs, also from within a handler and from other threads, is safe:
// the registry's lock is never held while a handler runs.
#pragma once
#include <cstdint>

// Packs a four-letter event type, first letter in the most significant byte.
constexpr uint32_t KEvtType(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

using KEvtHandler = void (*)(void* event);

// Calls the handlers of (type, id, subtype), newest first, until one breaks
// the chain; 1 when a handler ran, 0 when none is registered.
uint32_t KEvtDispatch(uint32_t type, uint32_t id, uint32_t subtype, void* event);
// Adds a handler to the front of its chain; 0 with error 87 for a null handler.
uint32_t KEvtRegisterHandler(uint32_t type, uint32_t id, uint32_t subtype, uint32_t reserved,
                             KEvtHandler handler);
// Removes a handler; 0 when it was not registered there.
uint32_t KEvtUnregisterHandler(uint32_t type, uint32_t id, uint32_t subtype, KEvtHandler handler);
// Removes every handler of (type, id) on every level.
uint32_t KEvtUnregisterType(uint32_t type, uint32_t id);
// Ends the newest level of (type, id), bringing back the handlers of the one
// before; pushing starts a new, empty level. 0 when there is no level to pop.
uint32_t KEvtPopHandlers(uint32_t type, uint32_t id);
uint32_t KEvtPushHandlers(uint32_t type, uint32_t id);
// Called by a handler: the handlers after it are not called for this event.
uint32_t KEvtBreakHandlerChain(void* event);
// Removes every handler.
uint32_t KEvtDestroy();
