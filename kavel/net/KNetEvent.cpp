// The user-event queue and the game's event handlers, over the library's
// event dispatcher: type "KNET", id 1 for game events, id 2 for control
// commands.
#include "kavel/net/KNetEvent.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/KEvt.h"
#include "kavel/net/KNetInternal.h"

#include <optional>

namespace {

constexpr uint32_t kGameEvents = 1;
constexpr uint32_t kControlCommands = 2;
// Marks an event that concerns no single player; KNetDeliverEvents passes it on without adding the
// id base.
constexpr uint32_t kEveryPlayer = 0xFFFFFFFF;

uint32_t EventType() {
    return KNetFourCC("KNET");
}

uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

// Holds the event lock only while it moves one event out, so a handler that runs later can post
// new events without blocking on it.
std::optional<USEREVENT> TakeFirst() {
    KNetContext& net = KNetState();
    host::LockGuard guard(net.eventLock);
    if (net.events.empty())
        return std::nullopt;
    USEREVENT event = std::move(net.events.front());
    net.events.pop_front();
    return event;
}

} // namespace

uint32_t KNetRegisterEventHandler(uint32_t eventId, KNetEventHandler handler) {
    if (!handler)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    if (!KEvtRegisterHandler(EventType(), kGameEvents, eventId, 0, handler))
        return Fail(KERR_NOT_ENOUGH_MEMORY);
    return 1;
}

uint32_t KNetUnregisterEventHandler(uint32_t eventId, KNetEventHandler handler) {
    if (!handler)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    if (!KEvtUnregisterHandler(EventType(), kGameEvents, eventId, handler))
        return Fail(KERR_NET_HANDLER_NOT_REGISTERED);
    return 1;
}

// Copies the data, so the caller may release its own at once. Null data or a size of 0 is
// delivered as a null pointer with size 0.
uint32_t KNetPostEvent(uint32_t eventId, uint32_t slot, const void* data, uint32_t size) {
    USEREVENT event{eventId, slot, {}, false};
    if (data && size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        event.data.assign(bytes, bytes + size);
        event.hasData = true;
    }
    KNetContext& net = KNetState();
    host::LockGuard guard(net.eventLock);
    net.events.push_back(std::move(event));
    return 1;
}

void KNetDeliverEvents() {
    uint32_t base = 0;
    {
        // The network lock is released before any handler runs. The base is read once and serves
        // the whole delivery.
        host::LockGuard guard(KNetLock());
        base = KNetState().playerIdBase;
    }
    // Runs until the queue is empty, including events that handlers post meanwhile.
    while (std::optional<USEREVENT> event = TakeFirst()) {
        // "Every player" stays -1 whatever the id base.
        const uint32_t player = event->player == kEveryPlayer ? kEveryPlayer : event->player + base;
        // Slot 2 with base 1 is delivered as player 3. The data belongs to the local event, so a
        // handler must copy what it wants to keep.
        KNETEVENT delivered{event->eventId, player, event->hasData ? event->data.data() : nullptr,
                            uint32_t(event->data.size())};
        KEvtDispatch(EventType(), kGameEvents, event->eventId, &delivered);
    }
}

void KNetFreeEvents() {
    KNetContext& net = KNetState();
    host::LockGuard guard(net.eventLock);
    net.events.clear();
}

// Removes the control-command handlers too, so KNetRegisterControlHandlers has to run again before
// commands are handled.
void KNetRemoveAllHandlers() {
    KEvtUnregisterType(EventType(), kGameEvents);
    KEvtUnregisterType(EventType(), kControlCommands);
}
