// Windows, window procedures and the message queue in the manner the game's
// code expects of a windowing system: handles, classes with procedures,
// post/send/peek/get/dispatch, quit, capture, focus, activation and timers.
// Input from the display backend (SDL2, or a test through the headless
// backend) arrives as messages in the same queue.
//
// All of it belongs to the main thread, except PostMessage, which any
// thread may call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

using WindowHandle = uint32_t; // 0 is no window
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Message codes.
enum : uint32_t {
    kWmNull = 0x0000,
    kWmCreate = 0x0001,
    kWmDestroy = 0x0002,
    kWmMove = 0x0003,
    kWmSize = 0x0005,
    kWmActivate = 0x0006,
    kWmSetFocus = 0x0007,
    kWmKillFocus = 0x0008,
    kWmEnable = 0x000A,
    kWmSetText = 0x000C,
    kWmGetText = 0x000D,
    kWmGetTextLength = 0x000E,
    kWmPaint = 0x000F,
    kWmClose = 0x0010,
    kWmEraseBkgnd = 0x0014,
    kWmShowWindow = 0x0018,
    kWmQuit = 0x0012,
    kWmActivateApp = 0x001C,
    kWmSetCursor = 0x0020,
    kWmNcCreate = 0x0081,
    kWmNcDestroy = 0x0082,
    kWmKeyDown = 0x0100,
    kWmKeyUp = 0x0101,
    kWmChar = 0x0102,
    kWmSysKeyDown = 0x0104,
    kWmSysKeyUp = 0x0105,
    kWmCommand = 0x0111,
    kWmSysCommand = 0x0112,
    kWmTimer = 0x0113,
    kWmMouseMove = 0x0200,
    kWmLButtonDown = 0x0201,
    kWmLButtonUp = 0x0202,
    kWmLButtonDblClk = 0x0203,
    kWmRButtonDown = 0x0204,
    kWmRButtonUp = 0x0205,
    kWmRButtonDblClk = 0x0206,
    kWmMButtonDown = 0x0207,
    kWmMButtonUp = 0x0208,
    kWmMButtonDblClk = 0x0209,
    kWmMouseWheel = 0x020A,
    kWmCaptureChanged = 0x0215,
    kWmQueryNewPalette = 0x030F,
    kWmPaletteChanged = 0x0311,
    kWmUser = 0x0400,
};

// Mouse-message key flags (wparam).
enum : uint32_t {
    kMkLButton = 0x01,
    kMkRButton = 0x02,
    kMkShift = 0x04,
    kMkControl = 0x08,
    kMkMButton = 0x10
};

// Virtual-key codes of the keys the game uses (letters and digits are their
// upper-case ASCII codes).
enum : uint32_t {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12, // Alt
    kVkPause = 0x13,
    kVkCapital = 0x14,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPrior = 0x21,
    kVkNext = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkSnapshot = 0x2C,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVkNumpad0 = 0x60,
    kVkMultiply = 0x6A,
    kVkAdd = 0x6B,
    kVkSubtract = 0x6D,
    kVkDecimal = 0x6E,
    kVkDivide = 0x6F,
    kVkF1 = 0x70,
    kVkF12 = 0x7B,
    kVkNumLock = 0x90,
    kVkScroll = 0x91,
    kVkOem1 = 0xBA, // ;:
    kVkOemPlus = 0xBB,
    kVkOemComma = 0xBC,
    kVkOemMinus = 0xBD,
    kVkOemPeriod = 0xBE,
    kVkOem2 = 0xBF, // /?
    kVkOem3 = 0xC0, // `~
    kVkOem4 = 0xDB, // [{
    kVkOem5 = 0xDC, // backslash
    kVkOem6 = 0xDD, // ]}
    kVkOem7 = 0xDE, // '"
};

// Window styles the library uses.
enum : uint32_t {
    kWsPopup = 0x80000000,
    kWsVisible = 0x10000000,
    kWsMinimize = 0x20000000,
    kWsMaximize = 0x01000000
};
enum : uint32_t {
    kWsChild = 0x40000000,
    kWsDisabled = 0x08000000,
    kWsTabStop = 0x00010000,
};
enum : uint32_t { kWsExTopmost = 0x00000008, kWsExTransparent = 0x00000020 };

// System commands (wparam of kWmSysCommand).
enum : uint32_t { kScClose = 0xF060, kScMinimize = 0xF020, kScRestore = 0xF120 };

struct Message {
    WindowHandle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    uint32_t time;
};

struct Rect {
    int32_t left, top, right, bottom;
};

inline intptr_t MakePointParam(int32_t x, int32_t y) {
    return intptr_t((uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x)));
}
inline int32_t PointParamX(intptr_t lparam) {
    return int16_t(uint16_t(lparam & 0xFFFF));
}
inline int32_t PointParamY(intptr_t lparam) {
    return int16_t(uint16_t((lparam >> 16) & 0xFFFF));
}

// A class that wants double clicks gets kWm?ButtonDblClk for a second press
// of a button soon after the first at about the same place.
// Both return false for a class registered already or not registered.
bool RegisterWindowClass(const std::string& className, WindowProc procedure, bool doubleClicks = false);
bool UnregisterWindowClass(const std::string& className);
// Creates a window of a registered class; it receives kWmCreate before this
// returns. Returns 0 when the class is unknown.
WindowHandle CreateWindowOfClass(const std::string& className, const std::string& title, uint32_t style,
                                 uint32_t exStyle, int32_t x, int32_t y, int32_t width, int32_t height);
// Sends kWmDestroy and then kWmNcDestroy, and forgets the window.
// False for a window that does not exist.
bool DestroyWindow(WindowHandle window);
// Whether the window exists, is shown, is minimised.
bool IsWindow(WindowHandle window);
bool IsWindowVisible(WindowHandle window);
bool IsIconic(WindowHandle window);
// Shows or hides, minimises or restores the window.
void ShowWindow(WindowHandle window, bool visible);
void MinimizeWindow(WindowHandle window, bool minimized);
// The styles the window was created with (0 for no window).
uint32_t GetWindowStyle(WindowHandle window);
uint32_t GetWindowExStyle(WindowHandle window);
// The window's rectangle on the display and its client area (from 0, 0);
// false for no window.
bool GetWindowRect(WindowHandle window, Rect& rect);
bool GetClientRect(WindowHandle window, Rect& rect);
// The window's title (empty for no window).
std::string GetWindowTitle(WindowHandle window);
void SetWindowTitle(WindowHandle window, const std::string& title);
// The window's procedure; Set returns the one it replaces (null for no window).
WindowProc GetWindowProcedure(WindowHandle window);
WindowProc SetWindowProcedure(WindowHandle window, WindowProc procedure);
// The default handling: kWmClose destroys the window; everything else gives 0.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Calls the window's procedure at once.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Queues a message; window 0 posts to the thread. Any thread may call it.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Queues the quit message that ends GetMessage loops.
void PostQuitMessage(int32_t exitCode);
// Looks at the queue (filtered by window when nonzero); takes the message off
// when `remove` is set. Input from the backend and due timers come first.
bool PeekMessage(Message& message, WindowHandle filter, bool remove);
// Waits for a message; false when it is the quit message.
bool GetMessage(Message& message, WindowHandle filter);
// Waits until a message is queued or the time-out passes.
bool WaitMessage(uint32_t timeoutMs);
// Queues a character message for a key-down message that makes one.
void TranslateMessage(const Message& message);
// Calls the procedure of the message's window; returns its result (0 for no window).
intptr_t DispatchMessage(const Message& message);
// Drops every queued message (tests start from an empty queue).
void ClearMessageQueue();

// The window that takes mouse input (capture), key input (focus), and the
// active window; each Set returns the window it replaces (0 for none).
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
WindowHandle SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();
// The active window while the program has the user's input, else 0.
WindowHandle GetForegroundWindow();
// The repaint request of a window: a kWmPaint is queued once.
void InvalidateWindow(WindowHandle window);

// ---- Window tree, properties and painting ----
// Child windows lie inside their parent, at positions in its client area; a
// child's rectangle is kept relative to its parent. Siblings are ordered
// top to bottom in creation order (the first child is the topmost). An
// owned top-level window (a dialog) stays above its owner. Windows of this
// kind (children and owned windows) get kWmShowWindow when shown or hidden
// and take mouse input by position: the deepest visible child under the
// cursor, or the owned window under it, receives it in client coordinates.
//
// Creates a child (parent nonzero, style gets kWsChild) or an owned
// top-level window (owner nonzero); kWmNcCreate and kWmCreate carry the
// creation parameter as lparam. 0 when the class is unknown, the parent is
// not a window or kWmNcCreate answers 0.
WindowHandle CreateWindowEx(const std::string& className, const std::string& title, uint32_t style,
                            uint32_t exStyle, int32_t x, int32_t y, int32_t width, int32_t height,
                            WindowHandle parent, WindowHandle owner, uint32_t id, const void* createParam);
// 0 for a top-level window.
WindowHandle GetParent(WindowHandle window);
WindowHandle GetOwner(WindowHandle window);
uint32_t GetWindowId(WindowHandle window);
// The first child with the id; 0 when none.
WindowHandle GetDlgItem(WindowHandle parent, uint32_t id);
// The children, topmost first.
std::vector<WindowHandle> GetChildren(WindowHandle parent);
// Every top-level window, in handle order.
std::vector<WindowHandle> GetTopLevelWindows();
bool IsChild(WindowHandle ancestor, WindowHandle window);
std::string GetWindowClassName(WindowHandle window);
// Class names compared as the windowing system does: without case.
bool SameClassName(const std::string& a, const std::string& b);
// Changes the style word without any message.
void SetWindowStyle(WindowHandle window, uint32_t style);
// Returns whether the window was disabled before; sends kWmEnable on a change.
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);
// Moves and sizes the window (parent's client coordinates for a child).
void MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
// Client coordinates to the display's and back; false for no window.
bool ClientToScreen(WindowHandle window, int32_t& x, int32_t& y);
bool ScreenToClient(WindowHandle window, int32_t& x, int32_t& y);
// The window's rectangle in display coordinates (children included).
bool GetScreenRect(WindowHandle window, Rect& rect);
// The deepest visible window under the point among the children and owned
// windows (see above); 0 when the point lies in none.
WindowHandle WindowFromPoint(int32_t x, int32_t y);

// Named values kept with a window; GetProp gives 0 for a missing one.
bool SetProp(WindowHandle window, const std::string& name, intptr_t value);
intptr_t GetProp(WindowHandle window, const std::string& name);
bool HasProp(WindowHandle window, const std::string& name);
intptr_t RemoveProp(WindowHandle window, const std::string& name);

// Class-wide values: a cursor handle (opaque to the host) and a background
// palette index (-1 for none).
uintptr_t SetClassCursor(const std::string& className, uintptr_t cursor);
uintptr_t GetClassCursor(const std::string& className);
int32_t SetClassBackground(const std::string& className, int32_t paletteIndex);
int32_t GetClassBackground(const std::string& className);

// The update area of a window: invalidated rectangles (client coordinates,
// null for the whole client area) gather into one rectangle and queue one
// kWmPaint; with `erase` the next paint asks for the background.
void InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
// False when nothing is invalid.
bool GetUpdateRect(WindowHandle window, Rect& rect);
struct PaintInfo {
    WindowHandle window;
    Rect paint; // client coordinates
    bool erase; // the background still has to be drawn
};
// Takes the update area off the window; when it asks for erasing, sends
// kWmEraseBkgnd first, and a nonzero answer clears the request. False for
// no window.
bool BeginPaint(WindowHandle window, PaintInfo& paint);
void EndPaint(WindowHandle window, const PaintInfo& paint);
// Fills the paint area with a class's background palette index when the
// window left erasing to the system; returns whether it drew. Installed by
// the layer that owns the display.
using EraseHook = bool (*)(const PaintInfo& paint, int32_t paletteIndex);
void SetEraseHook(EraseHook hook);

// Timers post kWmTimer (wparam = id) to their window every period.
// Setting an id again restarts it; KillTimer is false for an unknown timer.
bool SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs);
bool KillTimer(WindowHandle window, uintptr_t id);

// State of keys as input left it: bit 0x8000 while a key is down.
int16_t GetKeyState(uint32_t virtualKey);
// Cursor position in the display's coordinates.
void GetCursorPosition(int32_t& x, int32_t& y);

// The window that input from the display goes to when no window has the
// capture or the focus (the display's own window).
void SetInputWindow(WindowHandle window);
WindowHandle GetInputWindow();

// Input as the backends deliver it: updates the key and cursor state and
// queues the messages to the capture, focus or input window.
void DeliverMouseMove(int32_t x, int32_t y);
void DeliverMouseButton(uint32_t button, bool down, int32_t x, int32_t y); // 0 left, 1 right, 2 middle
void DeliverMouseWheel(int32_t delta, int32_t x, int32_t y);
void DeliverKey(uint32_t virtualKey, bool down, bool altDown);
void DeliverChar(uint8_t character);
// Typed text as a backend's text input gives it (UTF-8): turned into the
// game's 8-bit code page by the converter installed, and delivered as
// characters, one kWmChar per byte. Without a converter only ASCII passes.
void DeliverText(const char* utf8);
// Writes the 8-bit form of UTF-8 text into at most `size` bytes, terminator
// included, and returns the bytes written with it.
using TextConverter = int32_t (*)(char* destination, const char* utf8, int32_t size);
// Installed by the layer that knows the game's code page; null removes it.
void SetTextInputConverter(TextConverter converter);
void DeliverActivation(bool active);
void DeliverClose();

} // namespace host
