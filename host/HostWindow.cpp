// Windows and the message queue. Windows are records in an ordered map by
// handle; the queue is one deque for the process, guarded by a mutex so that
// other threads may post. Input is pulled from the display backend and due
// timers are turned into messages whenever the queue is looked at.
#include "host/HostWindow.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace host {
namespace {

// A class as registered. Windows copy the procedure and the double-click flag when they are
// created, so unregistering a class leaves its existing windows working; cursor and background are
// looked up by class name when asked for.
struct WindowClass {
    WindowProc procedure;
    bool doubleClicks;
    uintptr_t cursor = 0;
    // A palette index; -1 means no background, and BeginPaint then skips the erase hook.
    int32_t background = -1;
};

struct WindowRecord {
    std::string className;
    std::string title;
    WindowProc procedure;
    uint32_t style;
    uint32_t exStyle;
    // Relative to the parent for a child, in screen coordinates for a window without a parent.
    // Right and bottom are exclusive.
    Rect rect;
    bool doubleClicks;
    // True while a kWmPaint for this window waits in the queue, so that many invalidations share
    // one message.
    bool paintQueued;
    // The window tree (children and owned windows only).
    WindowHandle parent = 0;
    // Stays 0 when there is a parent: a window is a child or owned, not both.
    WindowHandle owner = 0;
    uint32_t id = 0;
    std::vector<WindowHandle> children = {}; // topmost first
    std::map<std::string, intptr_t> props = {};
    // The update area in client coordinates; update and updateErase mean something only while
    // updateValid is set.
    bool updateValid = false;
    bool updateErase = false;
    Rect update{0, 0, 0, 0};
};

// A repeating timer. due is a tick count that may wrap, and queued holds back a second kWmTimer
// while one still waits in the queue.
struct Timer {
    WindowHandle window;
    uintptr_t id;
    uint32_t period;
    uint32_t due;
    bool queued;
};

// The last press of one mouse button, kept to recognise a double click. armed is cleared once a
// double click is made, so a third quick press starts over.
struct ClickMemory {
    uint32_t time = 0;
    int32_t x = -1000, y = -1000;
    bool armed = false;
};

// Windows, classes, timers and input state belong to the main thread; only
// the queue is shared with other threads.
std::map<std::string, WindowClass> gClasses;
// Handles only grow, so the map's order is the order of creation, which WindowFromPoint relies on.
// A record's address stays valid while other windows come and go, until its own entry is erased.
std::map<WindowHandle, WindowRecord> gWindows;
std::vector<Timer> gTimers;
// Handles start above 0 because 0 stands for no window throughout.
WindowHandle gNextHandle = 0x100;
WindowHandle gCapture = 0, gFocus = 0, gActive = 0, gInputWindow = 0;
// Turns typed UTF-8 into the game's code page (DeliverText).
std::atomic<TextConverter> gTextConverter{nullptr};
// Indexed by virtual key, mouse buttons included (1, 2 and 4). A key that is down holds 0x8000,
// which is negative as int16_t, hence the tests for < 0.
int16_t gKeyStates[256] = {};
int32_t gCursorX = 0, gCursorY = 0;
ClickMemory gClicks[3];
EraseHook gEraseHook = nullptr;

// Guards gQueue. It is not recursive, so nothing that calls Enqueue may run while it is held.
std::mutex gQueueLock;
std::condition_variable gQueueChanged;
std::deque<Message> gQueue;

constexpr uint32_t kDoubleClickMs = 500;
// Measured on each axis separately, from the first press.
constexpr int32_t kDoubleClickDistance = 4;

// Null for an unknown handle. A window procedure may destroy windows, so look the record up again
// after sending a message instead of keeping the pointer.
WindowRecord* Find(WindowHandle window) {
    const auto it = gWindows.find(window);
    return it == gWindows.end() ? nullptr : &it->second;
}

void Enqueue(const Message& message) {
    {
        std::lock_guard<std::mutex> guard(gQueueLock);
        gQueue.push_back(message);
    }
    // Notified after the lock is released, so that a woken waiter does not block on it at once.
    gQueueChanged.notify_all();
}

void QueueDueTimers() {
    const uint32_t now = GetTickCount();
    for (Timer& timer : gTimers) {
        // The signed difference keeps the test right when the tick count wraps: with due
        // 0xFFFFFFFB and now 5 the difference is 10, so the timer is due.
        if (timer.queued || int32_t(now - timer.due) < 0)
            continue;
        timer.queued = true;
        // Counted from now, so missed periods are not made up. With a period of 100 and due at
        // 1000, a look at 1350 queues one message and sets the next to 1450.
        timer.due = now + timer.period;
        Enqueue(Message{timer.window, kWmTimer, timer.id, 0, now});
    }
}

bool Matches(const Message& message, WindowHandle filter) {
    return filter == 0 || message.window == filter;
}

// Where keyboard input goes: the capturing window, else the focused one, else the input window.
// The result is 0 when none is set.
WindowHandle InputTarget() {
    if (gCapture && Find(gCapture))
        return gCapture;
    if (gFocus && Find(gFocus))
        return gFocus;
    return gInputWindow;
}

uintptr_t MouseKeyFlags() {
    uintptr_t flags = 0;
    if (gKeyStates[0x01] < 0)
        flags |= kMkLButton;
    if (gKeyStates[0x02] < 0)
        flags |= kMkRButton;
    if (gKeyStates[0x04] < 0)
        flags |= kMkMButton;
    if (gKeyStates[kVkShift] < 0)
        flags |= kMkShift;
    if (gKeyStates[kVkControl] < 0)
        flags |= kMkControl;
    return flags;
}

// A class by name: as registered, else compared without case, as the
// windowing system compares class names.
std::map<std::string, WindowClass>::iterator FindClass(const std::string& name) {
    // The exact name goes first because registration refuses only exact duplicates, so two classes
    // may differ in case alone.
    const auto exact = gClasses.find(name);
    if (exact != gClasses.end())
        return exact;
    return std::find_if(gClasses.begin(), gClasses.end(), [&](const auto& entry) {
        return entry.first.size() == name.size() &&
               std::equal(entry.first.begin(), entry.first.end(), name.begin(), [](char a, char b) {
                   // The cast matters: tolower is undefined for negative values, which a plain
                   // char above 0x7F can be.
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    });
}

// Children and owned windows: the windows that take mouse input by position.
bool IsRouted(const WindowRecord& w) {
    return w.parent != 0 || w.owner != 0;
}

bool Contains(const Rect& r, int32_t x, int32_t y) {
    // Left and top are inside, right and bottom outside, so adjoining rectangles do not share a
    // point.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A window that appears is painted with everything in it.
void InvalidateTree(WindowHandle window) {
    InvalidateRect(window, nullptr, true);
    if (const WindowRecord* w = Find(window)) {
        const std::vector<WindowHandle> children = w->children;
        // A hidden child is skipped with everything below it. Each visible window gets its own
        // update area and paint message.
        for (const WindowHandle child : children)
            if (IsWindowVisible(child))
                InvalidateTree(child);
    }
}

// Where a mouse message goes and its point there.
WindowHandle MouseTarget(int32_t& x, int32_t& y) {
    // Capture wins wherever the point lies. x and y are rewritten only for child and owned
    // windows: for a child at (10, 20) in a parent at (100, 50), the point (115, 75) becomes (5,
    // 5). Other targets receive the point as it came in.
    WindowHandle target = gCapture && Find(gCapture) ? gCapture : WindowFromPoint(x, y);
    if (target) {
        const WindowRecord* w = Find(target);
        if (w && IsRouted(*w))
            ScreenToClient(target, x, y);
        return target;
    }
    // Outside every child and owned window the mouse goes where it went
    // before they existed, but never to a control that merely has the focus.
    const WindowHandle fallback = InputTarget();
    const WindowRecord* w = Find(fallback);
    return w && IsRouted(*w) ? gInputWindow : fallback;
}

// Queues input for the InputTarget window; with no target the input is dropped.
void PostInput(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const WindowHandle target = InputTarget();
    if (target)
        Enqueue(Message{target, message, wparam, lparam, GetTickCount()});
}

} // namespace

bool RegisterWindowClass(const std::string& className, WindowProc procedure, bool doubleClicks) {
    // Refuses an empty name, a null procedure and a name already registered with the same
    // spelling.
    if (className.empty() || !procedure || gClasses.count(className))
        return false;
    gClasses[className] = WindowClass{procedure, doubleClicks};
    return true;
}

bool UnregisterWindowClass(const std::string& className) {
    return gClasses.erase(className) != 0;
}

// Makes a window with no parent or owner. Unlike CreateWindowEx it matches the class name exactly,
// sends kWmCreate without kWmNcCreate, and may make the new window the active and input window.
WindowHandle CreateWindowOfClass(const std::string& className, const std::string& title, uint32_t style,
                                 uint32_t exStyle, int32_t x, int32_t y, int32_t width, int32_t height) {
    const auto cls = gClasses.find(className);
    if (cls == gClasses.end())
        return 0;
    const WindowHandle handle = gNextHandle++;
    // The record must be in the map before kWmCreate is sent: SendMessage finds the procedure
    // through it, and the handler may already use the handle.
    gWindows[handle] = WindowRecord{className,
                                    title,
                                    cls->second.procedure,
                                    style,
                                    exStyle,
                                    {x, y, x + width, y + height},
                                    cls->second.doubleClicks,
                                    false};
    // An answer of -1 refuses the window. It is then dropped without any destroy messages and
    // before it can become active.
    if (SendMessage(handle, kWmCreate, 0, 0) == -1) {
        gWindows.erase(handle);
        return 0;
    }
    // The first window to succeed takes these roles; later ones take them only if they have become
    // vacant.
    if (!gActive)
        gActive = handle;
    if (!gInputWindow)
        gInputWindow = handle;
    return handle;
}

// Tears a window down from the top: kWmDestroy to the window, then its children in full, then
// kWmNcDestroy, and only then the record. Messages still queued for it stay there, and
// DispatchMessage answers them with 0.
bool DestroyWindow(WindowHandle window) {
    if (!Find(window))
        return false;
    SendMessage(window, kWmDestroy, 0, 0);
    // Children go after their parent has heard kWmDestroy, before its kWmNcDestroy.
    if (WindowRecord* w = Find(window)) {
        // A copy, because each child removes itself from the parent's list as it is destroyed.
        const std::vector<WindowHandle> children = w->children;
        for (const WindowHandle child : children)
            DestroyWindow(child);
    }
    // Sent while the record still exists, since SendMessage ignores unknown handles.
    SendMessage(window, kWmNcDestroy, 0, 0);
    // Looked up again because the handlers above may have changed the tree.
    if (WindowRecord* w = Find(window))
        if (WindowRecord* parent = Find(w->parent))
            std::erase(parent->children, window);
    gWindows.erase(window);
    // Timers go too, so no new kWmTimer is queued for a dead handle. The input roles below are
    // given up without any message.
    std::erase_if(gTimers, [window](const Timer& t) { return t.window == window; });
    if (gCapture == window)
        gCapture = 0;
    if (gFocus == window)
        gFocus = 0;
    if (gActive == window)
        gActive = 0;
    if (gInputWindow == window)
        gInputWindow = 0;
    return true;
}

bool IsWindow(WindowHandle window) {
    return Find(window) != nullptr;
}

// Looks at the window's own style bit only; a visible child of a hidden parent still counts as
// visible.
bool IsWindowVisible(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w && (w->style & kWsVisible);
}

bool IsIconic(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w && (w->style & kWsMinimize);
}

void ShowWindow(WindowHandle window, bool visible) {
    WindowRecord* w = Find(window);
    if (!w)
        return;
    const bool was = (w->style & kWsVisible) != 0;
    w->style = visible ? (w->style | kWsVisible) : (w->style & ~kWsVisible);
    // A window that is neither child nor owned changes its style bit and no more. The others get a
    // message and a repaint, but only on a real change.
    if (was == visible || !IsRouted(*w))
        return;
    SendMessage(window, kWmShowWindow, visible ? 1 : 0, 0);
    // A shown window is repainted with its children. A hidden child leaves a hole in its parent,
    // and its rectangle, being in the parent's coordinates, serves directly as the area to
    // repaint.
    if (visible)
        InvalidateTree(window);
    else if (w->parent)
        InvalidateRect(w->parent, &w->rect, true);
}

void MinimizeWindow(WindowHandle window, bool minimized) {
    if (WindowRecord* w = Find(window))
        w->style = minimized ? (w->style | kWsMinimize) : (w->style & ~kWsMinimize);
}

uint32_t GetWindowStyle(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w ? w->style : 0;
}

uint32_t GetWindowExStyle(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w ? w->exStyle : 0;
}

bool GetWindowRect(WindowHandle window, Rect& rect) {
    const WindowRecord* w = Find(window);
    if (!w)
        return false;
    // The rectangle as stored, so a child's is relative to its parent; GetScreenRect gives the
    // screen position.
    rect = w->rect;
    return true;
}

bool GetClientRect(WindowHandle window, Rect& rect) {
    const WindowRecord* w = Find(window);
    if (!w)
        return false;
    // There is no frame: the client area has the window's full size, moved to the origin.
    rect = Rect{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return true;
}

std::string GetWindowTitle(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w ? w->title : std::string();
}

void SetWindowTitle(WindowHandle window, const std::string& title) {
    if (WindowRecord* w = Find(window))
        w->title = title;
    VideoSetTitle(window, title);
}

WindowProc GetWindowProcedure(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w ? w->procedure : nullptr;
}

// Replaces the procedure for this window alone and returns the old one, so the new one can pass
// messages on to it. Null means nothing was changed.
WindowProc SetWindowProcedure(WindowHandle window, WindowProc procedure) {
    WindowRecord* w = Find(window);
    if (!w || !procedure)
        return nullptr;
    const WindowProc old = w->procedure;
    w->procedure = procedure;
    return old;
}

intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case kWmClose:
            DestroyWindow(window);
            return 0;
        case kWmNcCreate:
            // Must not be 0, which CreateWindowEx takes as a refusal.
            return 1;
        case kWmSetText:
            SetWindowTitle(window, lparam ? reinterpret_cast<const char*>(lparam) : "");
            return 1;
        case kWmGetText: {
            // wparam is the buffer's size; the copy is always terminated.
            char* buffer = reinterpret_cast<char*>(lparam);
            if (!buffer || wparam == 0)
                return 0;
            const std::string title = GetWindowTitle(window);
            // Leaves one byte for the terminator: a buffer of 6 receives "Setti" from "Settings"
            // and the result is 5.
            const size_t count = std::min<size_t>(title.size(), wparam - 1);
            title.copy(buffer, count);
            buffer[count] = 0;
            return intptr_t(count);
        }
        case kWmGetTextLength:
            // Without the terminator, so a buffer for kWmGetText needs one byte more.
            return intptr_t(GetWindowTitle(window).size());
        default:
            // For kWmCreate 0 means go on; for kWmEraseBkgnd it means not erased, which lets
            // BeginPaint try the erase hook.
            return 0;
    }
}

// Calls the procedure directly on the calling thread, past the queue, and returns its answer. An
// unknown window answers 0, the same as many handlers do.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const WindowRecord* w = Find(window);
    if (!w)
        return 0;
    return w->procedure(window, message, wparam, lparam);
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // The handle is not checked here; a message to a window that does not exist gets lost at
    // dispatch.
    Enqueue(Message{window, message, wparam, lparam, GetTickCount()});
    return true;
}

void PostQuitMessage(int32_t exitCode) {
    // Quit belongs to no window and waits its turn behind the messages already queued. The exit
    // code travels in wparam.
    Enqueue(Message{0, kWmQuit, uintptr_t(exitCode), 0, GetTickCount()});
}

bool PeekMessage(Message& message, WindowHandle filter, bool remove) {
    // Both calls may enqueue messages, so they have to run before the queue lock is taken.
    VideoPumpEvents();
    QueueDueTimers();
    std::lock_guard<std::mutex> guard(gQueueLock);
    for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
        // Quit passes every filter, or a loop that reads for one window could not end. Messages
        // skipped here keep their place in the queue.
        if (!Matches(*it, filter) && it->message != kWmQuit)
            continue;
        message = *it;
        if (remove) {
            gQueue.erase(it);
            // Taking the message out lets its timer queue the next one. A look without removal
            // leaves the flag set, so no duplicate appears.
            if (message.message == kWmTimer)
                for (Timer& t : gTimers)
                    if (t.window == message.window && t.id == message.wparam)
                        t.queued = false;
            // Cleared on removal, before the window paints, so an invalidation made while painting
            // queues a new kWmPaint.
            if (message.message == kWmPaint)
                if (WindowRecord* w = Find(message.window))
                    w->paintQueued = false;
        }
        return true;
    }
    return false;
}

bool WaitMessage(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(gQueueLock);
    // Returns at once if anything is queued, even a message the caller's filter would skip, and
    // false if the queue is still empty after the timeout.
    return gQueueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !gQueue.empty(); });
}

bool GetMessage(Message& message, WindowHandle filter) {
    // Short waits keep the backend's input and the timers flowing.
    while (!PeekMessage(message, filter, true))
        WaitMessage(5);
    // False ends the caller's loop; the quit message has been filled in, with the exit code in
    // wparam.
    return message.message != kWmQuit;
}

void TranslateMessage(const Message&) {
    // Characters arrive from the backend's text input as kWmChar already.
}

intptr_t DispatchMessage(const Message& message) {
    if (message.window == 0)
        return 0;
    return SendMessage(message.window, message.message, message.wparam, message.lparam);
}

void ClearMessageQueue() {
    std::lock_guard<std::mutex> guard(gQueueLock);
    gQueue.clear();
    // The flags must fall with the queue. A timer still marked as queued would not fire again, and
    // a window still marked would get no further kWmPaint.
    for (Timer& t : gTimers)
        t.queued = false;
    for (auto& entry : gWindows)
        entry.second.paintQueued = false;
    // A press made before the clearing must not count as the first half of a double click after
    // it.
    for (ClickMemory& click : gClicks)
        click = ClickMemory{};
}

// Swaps the capture without telling either window; ReleaseCapture is what sends kWmCaptureChanged.
WindowHandle SetCapture(WindowHandle window) {
    const WindowHandle old = gCapture;
    gCapture = window;
    return old;
}

bool ReleaseCapture() {
    const WindowHandle old = gCapture;
    // Cleared before the message, so the handler sees no capture and a nested release sends
    // nothing.
    gCapture = 0;
    if (old)
        SendMessage(old, kWmCaptureChanged, 0, 0);
    return true;
}

WindowHandle GetCapture() {
    return gCapture;
}

WindowHandle SetFocus(WindowHandle window) {
    const WindowHandle old = gFocus;
    if (old == window)
        return old;
    // Set before either message, so that both handlers read the new focus. Each window is told the
    // other's handle in wparam; 0 takes the focus away from everyone.
    gFocus = window;
    if (old)
        SendMessage(old, kWmKillFocus, window, 0);
    if (window)
        SendMessage(window, kWmSetFocus, old, 0);
    return old;
}

WindowHandle GetFocus() {
    return gFocus;
}

WindowHandle SetActiveWindow(WindowHandle window) {
    const WindowHandle old = gActive;
    gActive = window;
    return old;
}

WindowHandle GetActiveWindow() {
    return gActive;
}
WindowHandle GetForegroundWindow() {
    return gActive;
}

// Queues a paint message without touching the update area. Called on its own it leads to a paint
// whose rectangle may be empty; InvalidateRect records the area first.
void InvalidateWindow(WindowHandle window) {
    WindowRecord* w = Find(window);
    if (!w || w->paintQueued)
        return;
    w->paintQueued = true;
    Enqueue(Message{window, kWmPaint, 0, 0, GetTickCount()});
}

// Makes a child, owned or plain window and passes createParam to both creation messages in lparam.
// It fails for an unknown class or parent, and it leaves the active and input window alone.
WindowHandle CreateWindowEx(const std::string& className, const std::string& title, uint32_t style,
                            uint32_t exStyle, int32_t x, int32_t y, int32_t width, int32_t height,
                            WindowHandle parent, WindowHandle owner, uint32_t id, const void* createParam) {
    const auto cls = FindClass(className);
    if (cls == gClasses.end() || (parent && !Find(parent)))
        return 0;
    if (parent)
        style |= kWsChild;
    const WindowHandle handle = gNextHandle++;
    // Takes the class name in its registered spelling, whatever case the caller used.
    WindowRecord record{cls->first,
                        title,
                        cls->second.procedure,
                        style,
                        exStyle,
                        {x, y, x + width, y + height},
                        cls->second.doubleClicks,
                        false};
    record.parent = parent;
    record.owner = parent ? 0 : owner;
    record.id = id;
    gWindows[handle] = std::move(record);
    // Linked before the creation messages, so that handlers can already walk from child to parent
    // and back.
    if (parent)
        Find(parent)->children.push_back(handle);
    const intptr_t param = reinterpret_cast<intptr_t>(createParam);
    // Either message can refuse, with 0 for kWmNcCreate and -1 for kWmCreate; after the first
    // refusal the second is not sent.
    if (SendMessage(handle, kWmNcCreate, 0, param) == 0 || SendMessage(handle, kWmCreate, 0, param) == -1) {
        // The full teardown is needed here: the window is already in its parent's list and may
        // have made children of its own.
        DestroyWindow(handle);
        return 0;
    }
    if (style & kWsVisible)
        InvalidateRect(handle, nullptr, true);
    return handle;
}

WindowHandle GetParent(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w ? w->parent : 0;
}

WindowHandle GetOwner(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w ? w->owner : 0;
}

uint32_t GetWindowId(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w ? w->id : 0;
}

WindowHandle GetDlgItem(WindowHandle parent, uint32_t id) {
    const WindowRecord* w = Find(parent);
    if (!w)
        return 0;
    // Direct children only; if several share an id, the first in the list is found.
    for (const WindowHandle child : w->children)
        if (GetWindowId(child) == id)
            return child;
    return 0;
}

std::vector<WindowHandle> GetChildren(WindowHandle parent) {
    const WindowRecord* w = Find(parent);
    return w ? w->children : std::vector<WindowHandle>();
}

std::vector<WindowHandle> GetTopLevelWindows() {
    std::vector<WindowHandle> out;
    // Owned windows are included, since they have no parent. The list runs from the oldest window
    // to the newest.
    for (const auto& entry : gWindows)
        if (entry.second.parent == 0)
            out.push_back(entry.first);
    return out;
}

bool IsChild(WindowHandle ancestor, WindowHandle window) {
    // Starts at the parent, so a window is not its own child. Owners are not followed.
    for (WindowHandle w = GetParent(window); w; w = GetParent(w))
        if (w == ancestor)
            return true;
    return false;
}

bool SameClassName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string GetWindowClassName(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w ? w->className : std::string();
}

void SetWindowStyle(WindowHandle window, uint32_t style) {
    if (WindowRecord* w = Find(window))
        w->style = style;
}

bool EnableWindow(WindowHandle window, bool enable) {
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    const bool wasDisabled = (w->style & kWsDisabled) != 0;
    w->style = enable ? (w->style & ~kWsDisabled) : (w->style | kWsDisabled);
    // True exactly when the state changes: a disabled window being enabled, or an enabled one
    // being disabled.
    if (wasDisabled == enable) {
        // A disabled window must not keep the keyboard, and neither may anything inside it, so the
        // focus is dropped before kWmEnable.
        if (!enable && gFocus && (gFocus == window || IsChild(window, gFocus)))
            SetFocus(0);
        SendMessage(window, kWmEnable, enable ? 1 : 0, 0);
    }
    return wasDisabled;
}

bool IsWindowEnabled(WindowHandle window) {
    const WindowRecord* w = Find(window);
    return w && !(w->style & kWsDisabled);
}

void MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (WindowRecord* w = Find(window)) {
        w->rect = Rect{x, y, x + width, y + height};
        // Sent for a mere move as well, with the new width and height packed into lparam.
        SendMessage(window, kWmSize, 0, MakePointParam(width, height));
    }
}

bool ClientToScreen(WindowHandle window, int32_t& x, int32_t& y) {
    if (!Find(window))
        return false;
    // Adds up the offsets to the top: (5, 5) in a child at (10, 20) of a parent at (100, 50) gives
    // (115, 75). The walk ends at parent 0, which no window has.
    for (const WindowRecord* w = Find(window); w; w = Find(w->parent)) {
        x += w->rect.left;
        y += w->rect.top;
    }
    return true;
}

bool ScreenToClient(WindowHandle window, int32_t& x, int32_t& y) {
    int32_t ox = 0, oy = 0;
    // The window's origin on the screen is all that is needed; on failure x and y stay untouched.
    if (!ClientToScreen(window, ox, oy))
        return false;
    x -= ox;
    y -= oy;
    return true;
}

bool GetScreenRect(WindowHandle window, Rect& rect) {
    const WindowRecord* w = Find(window);
    if (!w)
        return false;
    int32_t x = 0, y = 0;
    ClientToScreen(window, x, y);
    rect = Rect{x, y, x + (w->rect.right - w->rect.left), y + (w->rect.bottom - w->rect.top)};
    return true;
}

// Finds a child or owned window for the mouse. A plain top-level window is not returned itself:
// over its bare area the result is 0 and MouseTarget uses its fallback.
WindowHandle WindowFromPoint(int32_t x, int32_t y) {
    // The owned window under the point, the latest made first.
    WindowHandle found = 0;
    // From the highest handle down, which is the newest window first.
    for (auto it = gWindows.rbegin(); it != gWindows.rend() && !found; ++it) {
        const WindowRecord& w = it->second;
        if (w.parent == 0 && w.owner != 0 && (w.style & kWsVisible) && !(w.style & kWsMinimize) &&
            Contains(w.rect, x, y))
            found = it->first;
    }
    if (!found) {
        // Or a child of an unowned top-level window.
        for (const auto& entry : gWindows)
            if (entry.second.parent == 0 && (entry.second.style & kWsVisible) &&
                Contains(entry.second.rect, x, y))
                for (const WindowHandle child : entry.second.children) {
                    const WindowRecord* c = Find(child);
                    Rect r;
                    if (c && (c->style & kWsVisible) && GetScreenRect(child, r) && Contains(r, x, y)) {
                        found = child;
                        // Ends the search of this parent only; a match in a later-made top-level
                        // window replaces this one.
                        break;
                    }
                }
        if (!found)
            return 0;
    }
    // Then down to the deepest enabled visible child under it.
    for (bool descended = true; descended;) {
        // Each round goes down one level and ends when no child holds the point. A disabled child
        // is passed over, so its parent gets the mouse instead.
        descended = false;
        for (const WindowHandle child : Find(found)->children) {
            const WindowRecord* c = Find(child);
            Rect r;
            if (c && (c->style & kWsVisible) && !(c->style & kWsDisabled) && GetScreenRect(child, r) &&
                Contains(r, x, y)) {
                found = child;
                descended = true;
                break;
            }
        }
    }
    return found;
}

bool SetProp(WindowHandle window, const std::string& name, intptr_t value) {
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    w->props[name] = value;
    return true;
}

intptr_t GetProp(WindowHandle window, const std::string& name) {
    const WindowRecord* w = Find(window);
    if (!w)
        return 0;
    const auto it = w->props.find(name);
    // A missing property and a stored 0 look the same here; HasProp tells them apart.
    return it == w->props.end() ? 0 : it->second;
}

bool HasProp(WindowHandle window, const std::string& name) {
    const WindowRecord* w = Find(window);
    return w && w->props.count(name) != 0;
}

intptr_t RemoveProp(WindowHandle window, const std::string& name) {
    WindowRecord* w = Find(window);
    if (!w)
        return 0;
    const auto it = w->props.find(name);
    if (it == w->props.end())
        return 0;
    const intptr_t value = it->second;
    w->props.erase(it);
    return value;
}

uintptr_t SetClassCursor(const std::string& className, uintptr_t cursor) {
    const auto it = FindClass(className);
    if (it == gClasses.end())
        return 0;
    return std::exchange(it->second.cursor, cursor);
}

uintptr_t GetClassCursor(const std::string& className) {
    const auto it = FindClass(className);
    return it == gClasses.end() ? 0 : it->second.cursor;
}

int32_t SetClassBackground(const std::string& className, int32_t paletteIndex) {
    const auto it = FindClass(className);
    if (it == gClasses.end())
        return -1;
    return std::exchange(it->second.background, paletteIndex);
}

int32_t GetClassBackground(const std::string& className) {
    const auto it = FindClass(className);
    return it == gClasses.end() ? -1 : it->second.background;
}

void InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
    WindowRecord* w = Find(window);
    if (!w)
        return;
    const Rect client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    Rect r = rect ? *rect : client;
    // Clipped to the client area; what lies wholly outside, or is empty, causes no paint.
    r = Rect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, client.right),
             std::min(r.bottom, client.bottom)};
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    // One rectangle covers all pending areas: (0, 0, 10, 10) and (20, 20, 30, 30) become (0, 0,
    // 30, 30).
    if (w->updateValid)
        r = Rect{std::min(r.left, w->update.left), std::min(r.top, w->update.top),
                 std::max(r.right, w->update.right), std::max(r.bottom, w->update.bottom)};
    w->update = r;
    w->updateValid = true;
    // Once asked for, erasing stays due until BeginPaint, even if later calls do not ask for it.
    w->updateErase = w->updateErase || erase;
    InvalidateWindow(window);
}

bool GetUpdateRect(WindowHandle window, Rect& rect) {
    const WindowRecord* w = Find(window);
    if (!w || !w->updateValid)
        return false;
    rect = w->update;
    return true;
}

// Hands out the pending area and has the background erased, first by the window's own
// kWmEraseBkgnd, then by the hook with the class background. If paint.erase is still true
// afterwards, neither did it and the caller has to.
bool BeginPaint(WindowHandle window, PaintInfo& paint) {
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    paint.window = window;
    paint.paint = w->updateValid ? w->update : Rect{0, 0, 0, 0};
    paint.erase = w->updateValid && w->updateErase;
    // The update area stays readable while the background is erased.
    if (paint.erase && SendMessage(window, kWmEraseBkgnd, 0, 0) != 0)
        paint.erase = false;
    if (paint.erase && gEraseHook) {
        const auto cls = FindClass(GetWindowClassName(window));
        if (cls != gClasses.end() && cls->second.background >= 0 && gEraseHook(paint, cls->second.background))
            paint.erase = false;
    }
    // Looked up again because the erase handler may have destroyed the window.
    if ((w = Find(window)) != nullptr) {
        w->updateValid = false;
        w->updateErase = false;
    }
    return true;
}

// Nothing is left to do, as BeginPaint has already cleared the update area.
void EndPaint(WindowHandle, const PaintInfo&) {}

void SetEraseHook(EraseHook hook) {
    gEraseHook = hook;
}

bool SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs) {
    // The same window and id restart the timer instead of adding a second one. The first message
    // comes a full period later.
    KillTimer(window, id);
    gTimers.push_back(Timer{window, id, periodMs, GetTickCount() + periodMs, false});
    return true;
}

bool KillTimer(WindowHandle window, uintptr_t id) {
    // Stops further messages; a kWmTimer already in the queue is still delivered.
    return std::erase_if(gTimers, [&](const Timer& t) { return t.window == window && t.id == id; }) != 0;
}

int16_t GetKeyState(uint32_t virtualKey) {
    return virtualKey < 256 ? gKeyStates[virtualKey] : 0;
}

void GetCursorPosition(int32_t& x, int32_t& y) {
    x = gCursorX;
    y = gCursorY;
}

void SetInputWindow(WindowHandle window) {
    gInputWindow = window;
}
WindowHandle GetInputWindow() {
    return gInputWindow;
}

void DeliverMouseMove(int32_t x, int32_t y) {
    gCursorX = x;
    gCursorY = y;
    // The target may need its own coordinates, so copies are converted and the cursor position
    // stays as delivered.
    int32_t tx = x, ty = y;
    const WindowHandle target = MouseTarget(tx, ty);
    if (target)
        Enqueue(Message{target, kWmMouseMove, MouseKeyFlags(), MakePointParam(tx, ty), GetTickCount()});
}

// Buttons are 0 for left, 1 for right and 2 for middle; others are ignored.
void DeliverMouseButton(uint32_t button, bool down, int32_t x, int32_t y) {
    static constexpr uint32_t kKeys[3] = {0x01, 0x02, 0x04};
    static constexpr uint32_t kDown[3] = {kWmLButtonDown, kWmRButtonDown, kWmMButtonDown};
    static constexpr uint32_t kUp[3] = {kWmLButtonUp, kWmRButtonUp, kWmMButtonUp};
    static constexpr uint32_t kDouble[3] = {kWmLButtonDblClk, kWmRButtonDblClk, kWmMButtonDblClk};
    if (button > 2)
        return;
    gCursorX = x;
    gCursorY = y;
    // Changed before MouseKeyFlags is read, so a press carries its own button's flag and a release
    // does not.
    gKeyStates[kKeys[button]] = down ? int16_t(0x8000) : 0;
    uint32_t message = down ? kDown[button] : kUp[button];
    if (down) {
        ClickMemory& click = gClicks[button];
        const uint32_t now = GetTickCount();
        int32_t tx = x, ty = y;
        const WindowRecord* target = Find(MouseTarget(tx, ty));
        const bool near =
            std::abs(x - click.x) <= kDoubleClickDistance && std::abs(y - click.y) <= kDoubleClickDistance;
        // A second press becomes a double click if the target's class wants them and it is close
        // in time and place. Presses on one spot at 1000, 1400 and 1600 give down, double click,
        // down: the second disarms the memory and the third arms it again.
        if (target && target->doubleClicks && click.armed && near &&
            uint32_t(now - click.time) <= kDoubleClickMs) {
            message = kDouble[button];
            click.armed = false;
        } else {
            click = ClickMemory{now, x, y, true};
        }
    }
    int32_t tx = x, ty = y;
    const WindowHandle target = MouseTarget(tx, ty);
    if (target)
        Enqueue(Message{target, message, MouseKeyFlags(), MakePointParam(tx, ty), GetTickCount()});
}

void DeliverMouseWheel(int32_t delta, int32_t x, int32_t y) {
    // The wheel follows the keyboard's route, not the pointer, and its point is not converted. The
    // signed delta fills the high word: -120 with nothing held gives 0xFF880000. The narrowing
    // casts keep the sign from spilling above it.
    PostInput(kWmMouseWheel, (uintptr_t(uint16_t(int16_t(delta))) << 16) | MouseKeyFlags(),
              MakePointParam(x, y));
}

void DeliverKey(uint32_t virtualKey, bool down, bool altDown) {
    if (virtualKey >= 256)
        return;
    // Read before the state is overwritten: a press of a key already down is an automatic repeat.
    const bool repeat = down && gKeyStates[virtualKey] < 0;
    gKeyStates[virtualKey] = down ? int16_t(0x8000) : 0;
    // lparam: repeat count 1, bit 30 the previous state, bit 31 released.
    intptr_t lparam = 1;
    // In the low 32 bits a first press gives 1, a repeat 0x40000001 and a release 0xC0000001.
    if (repeat || !down)
        lparam |= intptr_t(1) << 30;
    if (!down)
        lparam |= intptr_t(1) << 31;
    const uint32_t message = altDown ? (down ? kWmSysKeyDown : kWmSysKeyUp) : (down ? kWmKeyDown : kWmKeyUp);
    PostInput(message, virtualKey, lparam);
}

void DeliverChar(uint8_t character) {
    PostInput(kWmChar, character, 1);
}

void SetTextInputConverter(TextConverter converter) {
    gTextConverter.store(converter);
}

void DeliverText(const char* utf8) {
    if (!utf8)
        return;
    // A backend's text event is short (SDL's holds at most 31 bytes); the
    // 8-bit form is never longer than the UTF-8 one.
    char converted[256];
    const TextConverter converter = gTextConverter.load();
    if (converter) {
        // A result of 0 or less means there is no text to deliver.
        if (converter(converted, utf8, int32_t(sizeof(converted))) <= 0)
            return;
    } else {
        size_t n = 0;
        // Without a converter only ASCII gets through: the bytes of other characters are dropped,
        // and one place is kept for the terminator.
        for (const char* p = utf8; *p && n + 1 < sizeof(converted); ++p)
            if (uint8_t(*p) < 0x80)
                converted[n++] = *p;
        converted[n] = 0;
    }
    for (const char* p = converted; *p; ++p)
        DeliverChar(uint8_t(*p));
}

void DeliverActivation(bool active) {
    const WindowHandle target = gInputWindow;
    if (target)
        Enqueue(Message{target, kWmActivateApp, active ? 1u : 0u, 0, GetTickCount()});
    // Keys let go while another program is active are not reported here, so all keys and buttons
    // count as released. No key-up messages are sent for them.
    if (!active)
        for (int16_t& state : gKeyStates)
            state = 0;
}

void DeliverClose() {
    // Only asks: the window's procedure may refuse, while DefWindowProc destroys the window.
    if (gInputWindow)
        Enqueue(Message{gInputWindow, kWmClose, 0, 0, GetTickCount()});
}

} // namespace host
