// Window message layer. Every message becomes one MSGPARAMS record that goes
// to the event registry under the message type, then (for key down, key up,
// commands and system commands) a second time under the narrower type; the
// main window's messages are heard once more by the handlers of window 0.
#include "kavel/graphics/KMsg.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"

#include <array>

namespace {

// One record per window that has registrations, so that they can be dropped
// when the window goes or the library shuts down.
struct WNDREC {
    WNDREC* next;
    host::WindowHandle window;
};
constexpr const char* kWndRecTag = "WNDREC";

struct MessageLayer {
    host::WindowHandle mainWindow = 0;
    RECT clientRect = {0, 0, 0, 0};
    WNDREC* windows = nullptr; // in order of first registration
};
MessageLayer gLayer;

// The second dispatch of the messages 0x100 to 0x112: the narrower event type
// and how its subtype comes from wparam.
enum class SubtypeFrom : uint8_t { None, WholeWparam, LowWord };
struct MappedType {
    uint32_t type;
    SubtypeFrom subtype;
};
constexpr uint32_t kFirstMapped = 0x100;
constexpr std::array<MappedType, 19> kMapped = [] {
    std::array<MappedType, 19> table{};
    table[host::kWmKeyDown - kFirstMapped] = {KMSG_EVENT_KEYDOWN, SubtypeFrom::WholeWparam};
    table[host::kWmKeyUp - kFirstMapped] = {KMSG_EVENT_KEYUP, SubtypeFrom::WholeWparam};
    table[host::kWmCommand - kFirstMapped] = {KMSG_EVENT_COMMAND, SubtypeFrom::LowWord};
    table[host::kWmSysCommand - kFirstMapped] = {KMSG_EVENT_SYSCOMMAND, SubtypeFrom::WholeWparam};
    return table;
}();

// The five types in the order the push and pop of a window go through them.
constexpr std::array<uint32_t, 5> kLevelOrder = {KMSG_EVENT_COMMAND, KMSG_EVENT_SYSCOMMAND,
                                                 KMSG_EVENT_KEYDOWN, KMSG_EVENT_KEYUP, KMSG_EVENT_MESSAGE};
// ...and the order in which a released window's registrations are removed.
constexpr std::array<uint32_t, 5> kReleaseOrder = {
    KMSG_EVENT_MESSAGE, KMSG_EVENT_COMMAND, KMSG_EVENT_SYSCOMMAND, KMSG_EVENT_KEYUP, KMSG_EVENT_KEYDOWN};

WNDREC** FindLink(host::WindowHandle window) {
    WNDREC** link = &gLayer.windows;
    while (*link && (*link)->window != window)
        link = &(*link)->next;
    return link;
}

void RememberWindow(host::WindowHandle window) {
    WNDREC** link = FindLink(window);
    if (*link)
        return;
    auto* record = static_cast<WNDREC*>(KMemAlloc(sizeof(WNDREC), kWndRecTag, KERR_LINE_OBJECT, KMEM_ZERO));
    if (!record)
        return;
    record->window = window;
    *link = record; // the end of the list
}

// Both passes of one id: the message type, then the mapped type if any.
void DispatchPasses(host::WindowHandle id, MSGPARAMS& params) {
    KEvtDispatch(KMSG_EVENT_MESSAGE, id, params.message, &params);
    const uint32_t index = params.message - kFirstMapped; // wraps for messages below the range
    if (index >= kMapped.size())
        return;
    const MappedType& mapped = kMapped[index];
    if (mapped.subtype == SubtypeFrom::None)
        return;
    const uint32_t subtype =
        mapped.subtype == SubtypeFrom::LowWord ? uint32_t(params.wparam & 0xFFFF) : uint32_t(params.wparam);
    KEvtDispatch(mapped.type, id, subtype, &params);
}

uint32_t Register(uint32_t type, host::WindowHandle window, uint32_t subtype, KMsgHandler handler) {
    if (!handler) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    RememberWindow(window);
    return KEvtRegisterHandler(type, window, subtype, 0, handler);
}

uint32_t Unregister(uint32_t type, host::WindowHandle window, uint32_t subtype, KMsgHandler handler) {
    return KEvtUnregisterHandler(type, window, subtype, handler);
}

// Part of KDestroy: every window still on the list, first to last.
uint32_t ReleaseAllWindows() {
    while (gLayer.windows)
        KMsgReleaseWindow(gLayer.windows->window);
    return 1;
}

const bool gRegistered = [] {
    KCoreRegisterModule(KCoreModule::WindowMessages, {nullptr, nullptr, ReleaseAllWindows, nullptr});
    return true;
}();

} // namespace

uint32_t KMsgDispatchMessage(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                             uint32_t* handled, intptr_t* result) {
    if (handled)
        *handled = 0;
    if (result)
        *result = 0;
    MSGPARAMS params{};
    params.window = window;
    params.message = message;
    params.wparam = wparam;
    params.lparam = lparam;
    params.notify = message == host::kWmCommand ? uint32_t((wparam >> 16) & 0xFFFF) : 0;
    DispatchPasses(window, params);
    if (window != 0 && window == gLayer.mainWindow)
        DispatchPasses(0, params);
    if (message == host::kWmNcDestroy)
        KMsgReleaseWindow(window);
    if (handled)
        *handled = params.handled;
    if (result)
        *result = params.result;
    return 1;
}

intptr_t KMsgWindowProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    uint32_t handled = 0;
    intptr_t result = 0;
    if (KMsgDispatchMessage(window, message, wparam, lparam, &handled, &result) && handled)
        return result;
    return host::DefWindowProc(window, message, wparam, lparam);
}

uintptr_t KMsgDoMessageLoop(KMsgIdleCallback idle, uint32_t destroy) {
    uint32_t idleCount = 0;
    host::Message message{};
    for (;;) {
        // Idle calls only while nothing waits; a callback that answers 0
        // lets the loop block until a message comes.
        while (idle && !host::PeekMessage(message, 0, false)) {
            const uint32_t again = idle(idleCount);
            ++idleCount;
            if (!again)
                break;
        }
        if (!host::GetMessage(message, 0))
            break;
        host::TranslateMessage(message);
        host::DispatchMessage(message);
        idleCount = 0;
    }
    if (destroy)
        KDestroy();
    return message.wparam;
}

uint32_t KMsgRegisterMessage(host::WindowHandle window, uint32_t message, KMsgHandler handler) {
    return Register(KMSG_EVENT_MESSAGE, window, message, handler);
}
uint32_t KMsgRegisterKeyDown(host::WindowHandle window, uint32_t virtualKey, KMsgHandler handler) {
    return Register(KMSG_EVENT_KEYDOWN, window, virtualKey, handler);
}
uint32_t KMsgRegisterKeyUp(host::WindowHandle window, uint32_t virtualKey, KMsgHandler handler) {
    return Register(KMSG_EVENT_KEYUP, window, virtualKey, handler);
}
uint32_t KMsgRegisterCommand(host::WindowHandle window, uint32_t commandId, KMsgHandler handler) {
    return Register(KMSG_EVENT_COMMAND, window, commandId, handler);
}
uint32_t KMsgRegisterSysCommand(host::WindowHandle window, uint32_t sysCommand, KMsgHandler handler) {
    return Register(KMSG_EVENT_SYSCOMMAND, window, sysCommand, handler);
}

uint32_t KMsgUnregisterMessage(host::WindowHandle window, uint32_t message, KMsgHandler handler) {
    return Unregister(KMSG_EVENT_MESSAGE, window, message, handler);
}
uint32_t KMsgUnregisterKeyDown(host::WindowHandle window, uint32_t virtualKey, KMsgHandler handler) {
    return Unregister(KMSG_EVENT_KEYDOWN, window, virtualKey, handler);
}
uint32_t KMsgUnregisterKeyUp(host::WindowHandle window, uint32_t virtualKey, KMsgHandler handler) {
    return Unregister(KMSG_EVENT_KEYUP, window, virtualKey, handler);
}
uint32_t KMsgUnregisterCommand(host::WindowHandle window, uint32_t commandId, KMsgHandler handler) {
    return Unregister(KMSG_EVENT_COMMAND, window, commandId, handler);
}
uint32_t KMsgUnregisterSysCommand(host::WindowHandle window, uint32_t sysCommand, KMsgHandler handler) {
    return Unregister(KMSG_EVENT_SYSCOMMAND, window, sysCommand, handler);
}

uint32_t KMsgPushHandlers(host::WindowHandle window) {
    for (const uint32_t type : kLevelOrder)
        KEvtPushHandlers(type, window);
    return 1;
}

uint32_t KMsgPopHandlers(host::WindowHandle window) {
    for (const uint32_t type : kLevelOrder)
        KEvtPopHandlers(type, window);
    return 1;
}

uint32_t KMsgBreakHandlerChain(MSGPARAMS* params) {
    return KEvtBreakHandlerChain(params);
}

host::WindowProc KMsgGetWindowProc(uint32_t reserved) {
    if (reserved) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return nullptr;
    }
    return KMsgWindowProc;
}

uint32_t KMsgSetMainWindow(host::WindowHandle window) {
    gLayer.mainWindow = window;
    return 1;
}

host::WindowHandle KMsgGetMainWindow() {
    return gLayer.mainWindow;
}

void KMsgSetClientRect(const RECT* rect) {
    if (!rect) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return;
    }
    gLayer.clientRect = *rect;
}

uint32_t KMsgGetClientRect(RECT* rect) {
    if (!rect) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    const RECT& stored = gLayer.clientRect;
    if (stored.left || stored.top || stored.right || stored.bottom) {
        *rect = stored;
        return 1;
    }
    host::Rect client{};
    const bool known = host::GetClientRect(gLayer.mainWindow, client);
    *rect = RECT{client.left, client.top, client.right, client.bottom};
    return known ? 1 : 0;
}

void KMsgReleaseWindow(host::WindowHandle window) {
    if (window == gLayer.mainWindow) {
        gLayer.mainWindow = 0;
        gLayer.clientRect = RECT{0, 0, 0, 0};
    }
    WNDREC** link = FindLink(window);
    WNDREC* record = *link;
    if (!record)
        return;
    for (const uint32_t type : kReleaseOrder)
        KEvtUnregisterType(type, window);
    *link = record->next;
    KMemFree(record, kWndRecTag, KERR_LINE_OBJECT, 0);
}
