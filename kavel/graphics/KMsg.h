// The library's window message layer: a window procedure that hands every
// message to the event registry as a MSGPARAMS record, so that modules attach
// handlers to single messages, keys, commands and system commands of a window
// instead of writing a procedure. It also keeps the library's main window, an
// optional stored client rectangle and a simple message loop with idle calls.
#pragma once
#include "host/HostWindow.h"
#include "kavel/graphics/KEvt.h"
#include "kavel/graphics/KRect.h"

#include <cstdint>

// The record every message handler receives. One record lives for the whole
// of one message; every handler of every pass sees and may change it.
struct MSGPARAMS {
    host::WindowHandle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    uint32_t notify;   // high 16 bits of wparam for WM_COMMAND, else 0
    uint32_t reserved; // not filled by the dispatcher
    uint32_t handled;  // nonzero: the window procedure returns result
    intptr_t result;
};

// The five event types: every message (subtype the message number), key down
// and key up (the virtual key), commands (the command id) and system commands.
constexpr uint32_t KMSG_EVENT_MESSAGE = KEvtType("KMSG");
constexpr uint32_t KMSG_EVENT_KEYDOWN = KEvtType("KMSJ");
constexpr uint32_t KMSG_EVENT_KEYUP = KEvtType("KMSK");
constexpr uint32_t KMSG_EVENT_COMMAND = KEvtType("KMSH");
constexpr uint32_t KMSG_EVENT_SYSCOMMAND = KEvtType("KMSI");

// Handlers receive the MSGPARAMS record as the registry's untyped event
// pointer (calling through a cast function type would be undefined).
using KMsgHandler = KEvtHandler;
inline MSGPARAMS* KMsgParams(void* event) {
    return static_cast<MSGPARAMS*>(event);
}
using KMsgIdleCallback = uint32_t (*)(uint32_t idleCount);

// Runs the handlers of the message (the window's, then for the main window
// those of window 0); always 1. Handled and result go to the out arguments.
uint32_t KMsgDispatchMessage(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                             uint32_t* handled, intptr_t* result);
// Pumps messages until the quit message and returns its wparam; the idle
// callback runs while the queue is empty and returns nonzero to be called
// again. A nonzero destroy flag shuts the library down afterwards.
uintptr_t KMsgDoMessageLoop(KMsgIdleCallback idle, uint32_t destroy);

// Registration: a null handler gives 0 with error 87. Window 0 registers an
// application-level handler that hears the main window's messages.
uint32_t KMsgRegisterMessage(host::WindowHandle window, uint32_t message, KMsgHandler handler);
uint32_t KMsgRegisterKeyDown(host::WindowHandle window, uint32_t virtualKey, KMsgHandler handler);
uint32_t KMsgRegisterKeyUp(host::WindowHandle window, uint32_t virtualKey, KMsgHandler handler);
uint32_t KMsgRegisterCommand(host::WindowHandle window, uint32_t commandId, KMsgHandler handler);
uint32_t KMsgRegisterSysCommand(host::WindowHandle window, uint32_t sysCommand, KMsgHandler handler);
// Removal: nonzero when a handler went; a null handler removes every handler
// of that window and subtype.
uint32_t KMsgUnregisterMessage(host::WindowHandle window, uint32_t message, KMsgHandler handler);
uint32_t KMsgUnregisterKeyDown(host::WindowHandle window, uint32_t virtualKey, KMsgHandler handler);
uint32_t KMsgUnregisterKeyUp(host::WindowHandle window, uint32_t virtualKey, KMsgHandler handler);
uint32_t KMsgUnregisterCommand(host::WindowHandle window, uint32_t commandId, KMsgHandler handler);
uint32_t KMsgUnregisterSysCommand(host::WindowHandle window, uint32_t sysCommand, KMsgHandler handler);

// Saves and restores the window's handlers of all five types as a level.
uint32_t KMsgPushHandlers(host::WindowHandle window);
uint32_t KMsgPopHandlers(host::WindowHandle window);
// No further handler of the running chain is called for this record.
uint32_t KMsgBreakHandlerChain(MSGPARAMS* params);

// The layer's window procedure; a nonzero reserved value gives null and 87.
host::WindowProc KMsgGetWindowProc(uint32_t reserved);
intptr_t KMsgWindowProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

uint32_t KMsgSetMainWindow(host::WindowHandle window);
host::WindowHandle KMsgGetMainWindow();
// A stored rectangle of all zeros counts as none; without one the main
// window's client rectangle is reported.
void KMsgSetClientRect(const RECT* rect);
uint32_t KMsgGetClientRect(RECT* rect);

// Forgets the window: the main window and stored rectangle when it is the
// main window, and every registration of it.
void KMsgReleaseWindow(host::WindowHandle window);
