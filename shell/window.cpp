// The main window's procedure, the message pump and the input globals.
#include "shell/window.h"

#include "host/HostAssert.h"
#include "host/HostLocale.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KUnicode.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/net/KNet.h"
#include "shell/accel.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "shell/modeloop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Queued host messages pass from PumpMessages through the accelerator table to WindowProc, whose
// handlers update the input globals and build events. DeliverEvent offers an event to the dialog
// hook, then to the InputProcs entry of its type. Mouse moves are only noted on arrival and sent
// by the pump once its message loop ends, together with the tick. CreateMainWindow has to run
// before input can arrive, and ResetInputProcs puts back the default handlers and clip rectangle.
// The shared globals carry no lock, so the code relies on one thread using them.
host::WindowHandle MainWindow = 0;
int32_t MouseX = 0, MouseY = 0;
uint32_t MouseState = 0;
uint8_t KeyStates[256] = {};
InputProc InputProcs[kInputProcCount] = {};
PendingInputFn PendingInputHook = nullptr;
host::Rect CursorClipRect = {0, 0, 0, 0};
uint32_t CursorClipOn = 0;
// 1 while CursorClipRect was given by a caller of SetCursorClip. SetCursorClipping then keeps that
// rectangle instead of computing the client area again.
uint32_t CursorClipExplicit = 0;
uint32_t DialogsChanged = 0;
uint32_t MouseMovedFlag = 0;
// 1 while the last input-method character delivered is provisional; the next DeliverImeString
// erases it with a Backspace before it types anything.
uint32_t ImePendingComposition = 0;
// Checked after each input-method byte: the receiver of the character event sets it to 1 when it
// could not take the byte.
uint32_t ImeCharRejected = 0;
// Set when an input-method string of two or more bytes arrives, cleared by the next ordinary typed
// character.
uint32_t ImeDoubleByte = 0;
InputProc DefaultCommandHandler = nullptr;
InputProc SavedCommandProc = nullptr;
namespace {
WindowHooks gWindowHooks = {};
} // namespace

const WindowHooks& ShellWindowHooksInUse() {
    return gWindowHooks;
}

WindowHooks SetShellWindowHooks(const WindowHooks& hooks) {
    return KReplaceHooks(gWindowHooks, hooks);
}

namespace {

constexpr uint32_t kWsSysMenu = 0x00080000;
// Bit 30 of a key message's lParam: set when the key was already down before the message, which
// marks an automatic repeat.
constexpr intptr_t kPreviousKeyState = intptr_t(1) << 30;
constexpr uint32_t kScKeyMenu = 0xF100;
constexpr uint32_t kScPrevWindow = 0xF050;
constexpr uint32_t kScreenshotNameSize = 260;
constexpr uint32_t kScreenshotTextSize = 512;
constexpr uint32_t kScreenshotMessageString = 110;
constexpr uint32_t kScreenshotMessageMs = 2000;

// The application's activity as the last WM_ACTIVATEAPP gave it.
uint32_t gActive = 0;
bool gSystemCursorShown = true;
// Tick clocks of the pump, compared by unsigned difference so the
// millisecond counter may wrap.
uint32_t gLastTick = 0;
uint32_t gLastSecond = 0;

// The mask leaves out kMouseMoved, so a pending move does not count as a held button. Keyboard
// events are held back while this is true.
bool ButtonHeld() {
    return (MouseState & kMouseButtons) != 0;
}

bool InMatch() {
    return AppMode == kAppModeInMatch;
}

void ClearKeyStates() {
    std::memset(KeyStates, 0, sizeof KeyStates);
}

void RequestRepaint() {
    if (gWindowHooks.requestScreenRepaint)
        gWindowHooks.requestScreenRepaint();
}

void ApplyCursorClip() {
    // The host has no pointer confinement: the rectangle is kept for the
    // cursor code, which limits the game's own cursor to it.
}

// The cursor position of a mouse message: the words of lParam read
// unsigned, so that a negative coordinate while captured lands on the far
// edge like one past it.
void TakeMousePosition(intptr_t lparam) {
    // Example: an lParam of 0x01F402BC holds x 0x2BC = 700 and y 0x1F4 = 500, which become 639 and
    // 479. An x of -1 arrives as 65535 and also becomes 639.
    MouseX = std::min<int32_t>(uint16_t(lparam & 0xFFFF), kGameScreenWidth - 1);
    MouseY = std::min<int32_t>(uint16_t((lparam >> 16) & 0xFFFF), kGameScreenHeight - 1);
}

_EVENT MakeEvent(uint16_t type) {
    // Value initialization zeroes the fields a caller does not fill in, so handlers never read
    // leftovers.
    _EVENT event{};
    event.type = type;
    return event;
}

void DeliverPositioned(uint16_t type) {
    _EVENT event = MakeEvent(type);
    // Positions from mouse messages are already limited to the 640 x 480 area and fit 16 bits.
    // SetMousePos stores what it is given, so its callers must keep to that range.
    event.x = int16_t(MouseX);
    event.y = int16_t(MouseY);
    DeliverEvent(&event);
}

void DeliverCharacter(uint16_t key, uint16_t mods) {
    _EVENT event = MakeEvent(uint16_t(EventType::Character));
    event.key = key;
    event.mods = mods;
    DeliverEvent(&event);
}

void UpdateAltState() {
    // A negative GetKeyState means the key is down. The Alt entry is taken from the host at each
    // key message, overriding what the message itself stored, so a missed Alt release is corrected
    // by the next key.
    KeyStates[host::kVkMenu] = host::GetKeyState(host::kVkMenu) < 0 ? 1 : 0;
}

// Num Lock changes what the pad sends: forget the keys it may have sent.
void ClearNavigationKeys() {
    // The ten digits of the pad, then the block from Page Up to Down with the arrows, Home and
    // End: either set may have been sent by the same physical keys, and the release may come under
    // the other code.
    std::memset(&KeyStates[host::kVkNumpad0], 0, 10);
    std::memset(&KeyStates[host::kVkPrior], 0, host::kVkDown - host::kVkPrior + 1);
}

void OnKeyDown(uintptr_t wparam, intptr_t lparam) {
    // KeyStates has 256 entries; a larger code would write past its end.
    if (wparam >= 256)
        return;
    if (wparam == host::kVkNumLock)
        ClearNavigationKeys();
    // The state is stored before GetModifiers runs, so the key-down event of Shift already carries
    // the Shift bits.
    KeyStates[wparam] = 1;
    UpdateAltState();
    // During a mouse drag the key is still recorded in KeyStates, but no event is made.
    if (!ButtonHeld()) {
        _EVENT event =
            MakeEvent(uint16_t((lparam & kPreviousKeyState) ? EventType::KeyRepeat : EventType::KeyDown));
        event.key = uint16_t(wparam);
        event.mods = GetModifiers();
        DeliverEvent(&event);
    }
    if (wparam == host::kVkScroll)
        RequestRepaint();
}

// Returns true for Print Screen, which takes the screenshot and makes no event.
bool OnKeyUp(uintptr_t wparam) {
    if (wparam >= 256)
        return false;
    KeyStates[wparam] = 0;
    UpdateAltState();
    // The screenshot is taken on release and also while a mouse button is held. Returning true
    // makes WindowProc skip the default handling.
    if (wparam == host::kVkSnapshot) {
        SaveScreenshot();
        return true;
    }
    if (!ButtonHeld()) {
        _EVENT event = MakeEvent(uint16_t(EventType::KeyUp));
        event.key = uint16_t(wparam);
        event.mods = GetModifiers();
        DeliverEvent(&event);
    }
    return false;
}

void OnCharacter(uintptr_t wparam, intptr_t lparam) {
    if (ButtonHeld())
        return;
    // Example for the modifiers below: a repeating character with Shift held and no toggles on
    // gives 0x03 | 0x100 = 0x103.
    ImeDoubleByte = 0;
    DeliverCharacter(uint16_t(wparam),
                     uint16_t(GetModifiers() | ((lparam & kPreviousKeyState) ? kModRepeat : 0)));
}

void OnButtonDown(uint32_t value, uint16_t type, intptr_t lparam) {
    // Only one button is followed at a time. With left held (0x02) a right press (0x08) gives 0x02
    // & 0x2A & ~0x08 = 0x02, which is not zero, so the press is ignored.
    if (MouseState & kMouseButtons & ~value)
        return;
    MouseState |= value;
    host::SetCapture(MainWindow);
    TakeMousePosition(lparam);
    DeliverPositioned(type);
}

void OnButtonUp(uint32_t value, uint16_t type, intptr_t lparam) {
    if (MouseState & kMouseButtons & ~value)
        return;
    // The bit is cleared before the capture is released: a capture-changed message caused by the
    // release then finds no button held, and OnCaptureLost does not reset the input handlers.
    MouseState &= ~value;
    host::ReleaseCapture();
    TakeMousePosition(lparam);
    DeliverPositioned(type);
}

void OnWheel(uintptr_t wparam, intptr_t lparam) {
    // The high word is signed: 0xFF88 is -120, one notch down. Smaller steps are dropped rather
    // than added up, and a delta of 240 still makes a single event.
    const int16_t delta = int16_t(uint16_t((wparam >> 16) & 0xFFFF));
    if (delta > -120 && delta < 120)
        return;
    _EVENT event = MakeEvent(delta >= 120 ? kEventWheelUp : kEventWheelDown);
    event.param = uint32_t(lparam);
    DeliverEvent(&event);
}

void OnCaptureLost() {
    if (!ButtonHeld())
        return;
    // The button's release may never reach this window, so it is forgotten here; otherwise
    // keyboard events would stay blocked. The moved bit is kept for the pump.
    MouseState &= ~kMouseButtons;
    if (InMatch() && gWindowHooks.setDefaultInputMode)
        gWindowHooks.setDefaultInputMode(0);
    else
        ResetInputProcs(0);
}

void OnActivateApp(uintptr_t wparam) {
    gActive = wparam ? 1 : 0;
    if (gWindowHooks.activeChanged)
        gWindowHooks.activeChanged(gActive);
    ShowSystemCursor(wparam == 0);
    SetCursorClipping(gActive);
    // Keys released while another program is in front send no message here, so none may stay
    // marked as held across a switch.
    ClearKeyStates();
    if (!gActive)
        return;
    RequestRepaint();
    if (AppMode == kAppModeMenus && GlueScreenId == kGlueScreenOnline)
        host::SetFocus(FindWindowByClass("KDlgDialog"));
}

void OnCommand(uintptr_t wparam) {
    // Commands go straight to their handler and are not offered to the dialog hook, unlike events
    // sent through DeliverEvent.
    if (!InputProcs[kEventCommand])
        return;
    _EVENT event = MakeEvent(kEventCommand);
    event.key = uint16_t(wparam & 0xFFFF);
    InputProcs[kEventCommand](&event);
}

// Returns the message's result, or -1 to pass it on to the default handling.
intptr_t OnSysCommand(host::WindowHandle window, uintptr_t wparam, intptr_t lparam) {
    // The low four bits of a system command are used by the system itself and must be masked off
    // before comparing.
    switch (wparam & 0xFFF0) {
        case host::kScClose:
            if (gWindowHooks.titleDialogOpen && gWindowHooks.titleDialogOpen())
                return 0;
            // The command posted for a match, -25493, has the low word 65536 - 25493 = 40043,
            // which is kCommandQuitDialog; OnCommand reads just that word. Being posted, it runs
            // from the queue after this handler has returned.
            if (!InMatch()) {
                KNetProviderSetName(LocalPlayerName);
                RequestQuit();
                return 0;
            }
            // In a match the game screen asks first (the quit dialog); the
            // close itself becomes a restore.
            host::PostMessage(MainWindow, host::kWmCommand, uintptr_t(uint32_t(-25493)), 0);
            return host::DefWindowProc(window, host::kWmSysCommand, host::kScRestore, lparam);
        case kScKeyMenu:
        // Swallowed, so that Alt or F10 does not open the window menu and stall the game in its
        // menu loop.
        case kScPrevWindow:
            return 0;
        default:
            return -1;
    }
}

intptr_t OnImeComposition(host::WindowHandle window, uintptr_t wparam, intptr_t lparam) {
    // 949 is the Korean code page; under any other the system's own composition handling is kept.
    if (host::AnsiCodePage() != 949)
        return host::DefWindowProc(window, kWmImeComposition, wparam, lparam);
    if (ButtonHeld())
        return 1;
    // A finished string takes precedence: with both bits set (0x0808) the result string is read.
    const uint32_t which = (lparam & kGcsResultStr) ? uint32_t(kGcsResultStr)
                           : (lparam & kGcsCompStr) ? uint32_t(kGcsCompStr)
                                                    : 0u;
    if (!which || !gWindowHooks.imeReadString)
        return host::DefWindowProc(window, kWmImeComposition, wparam, lparam);
    // The first call, without a buffer, only asks for the length; a negative answer means there is
    // no input method to read from.
    const int32_t size = gWindowHooks.imeReadString(which, nullptr, 0);
    if (size < 0)
        return host::DefWindowProc(window, kWmImeComposition, wparam, lparam);
    // The extra byte keeps the buffer non-empty for a length of 0. The second read may fail or
    // differ in length, so its answer is clamped: -1 becomes 0 bytes.
    std::vector<uint8_t> text(size_t(size) + 1, 0);
    const int32_t read = gWindowHooks.imeReadString(which, text.data(), uint32_t(size));
    const uint32_t count = uint32_t(std::clamp<int32_t>(read, 0, size));
    DeliverImeString(text.data(), count, (lparam & kGcsCompStr) != 0);
    return 1;
}

// The name of a screenshot taken now.
void ScreenshotName(char (&name)[kScreenshotNameSize]) {
    const host::LocalTime t = host::GetLocalTime();
    // The name is only as fine as one second, so two screenshots within the same second get the
    // same name.
    std::snprintf(name, sizeof name, "KVScrnShot_%02d%02d%02d_%02d%02d%02d.pcx", t.month, t.day, t.year % 100,
                  t.hour, t.minute, t.second);
}

// The message's text: the format's first "%s" becomes the name and "%%" a
// percent sign; any other conversion is kept as it stands, since the format
// comes from a data file and must not steer the formatting.
void FormatWithName(const char* format, const char* name, char* out, uint32_t size) {
    KAVEL_ASSERT(size > 0);
    uint32_t n = 0;
    bool named = false;
    const auto put = [&](char c) {
        // One place is kept for the terminator and longer text is cut. With a size of 512, n stops
        // at 511, the last index, where the closing zero goes.
        if (n + 1 < size)
            out[n++] = c;
    };
    // Example: "Saved %s, 100%% %d" gives the name in place of %s, then "100% %d". A second %s is
    // copied literally, and a lone percent sign at the end is safe to test because p[1] is then
    // the terminator.
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !named) {
            for (const char* s = name; *s; ++s)
                put(*s);
            named = true;
            ++p;
        } else {
            put(*p);
        }
    }
    out[n] = 0;
}

// The characters the system makes of keys by itself: Backspace, Tab, Enter
// and Escape type their control codes (the host's text input gives only
// printable characters). The character is handled at once, as the system
// hands it out before any later input.
void TranslateControlKeys(const host::Message& message) {
    if (message.message != host::kWmKeyDown)
        return;
    // For these four keys the virtual key code equals the control code (8, 9, 13, 27), so wparam
    // can be sent on as the character. The lParam goes along so that OnCharacter still sees the
    // repeat bit.
    switch (message.wparam) {
        case host::kVkBack:
        case host::kVkTab:
        case host::kVkReturn:
        case host::kVkEscape:
            host::SendMessage(message.window, host::kWmChar, message.wparam, message.lparam);
            break;
        default:
            break;
    }
}

} // namespace

uint32_t DeliverEvent(_EVENT* event) {
    KAVEL_ASSERT(event);
    if (gWindowHooks.dispatchEvent) {
        if (const uint32_t taken = gWindowHooks.dispatchEvent(event))
            return taken;
    }
    // The range check guards the table against an event type without an entry; such an event can
    // be taken only by the dialog hook.
    if (event->type < kInputProcCount && InputProcs[event->type])
        return InputProcs[event->type](event);
    return 0;
}

void CreateMainWindow() {
    if (!host::RegisterWindowClass(kMainWindowClass, WindowProc, true))
        FatalError("RegisterClass");
    int32_t width = 0, height = 0;
    uint32_t bits = 0;
    host::VideoGetDesktopMode(width, height, bits);
    const host::WindowHandle window =
        host::CreateWindowOfClass(kMainWindowClass, ExpansionInstalled ? "Duskmoor" : "Korvantis",
                                  host::kWsPopup | host::kWsVisible | kWsSysMenu, 0, 0, 0, width, height);
    if (!window)
        FatalError("CreateWindowEx");
    // Must be set before the activation below: that turns clipping on, and ClipCursorToClient
    // needs the window to convert the client corners to screen coordinates.
    MainWindow = window;
    // Typed text reaches the game in its own code page.
    host::SetTextInputConverter(KUniConvertUtf8ToAnsi);
    host::SetInputWindow(window);
    host::SetActiveWindow(window);
    host::SetFocus(window);
    // A new foreground window is activated at once.
    host::SendMessage(window, host::kWmActivateApp, 1, 0);
}

intptr_t WindowProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case host::kWmDestroy:
            MainWindow = 0;
            break;
        case host::kWmPaint: {
            // The begin and end pair marks the window as painted; without it the paint message
            // would keep coming back. The drawing itself is left to the repaint hook.
            host::PaintInfo paint{};
            host::BeginPaint(window, paint);
            host::EndPaint(window, paint);
            RequestRepaint();
            return 0;
        }
        case host::kWmClose:
            // The default handling would destroy the window at once. Returning 0 keeps it alive
            // while the program winds down through its modes.
            RequestQuit();
            return 0;
        case host::kWmEraseBkgnd:
        case host::kWmSetCursor:
            return 1;
        case host::kWmActivateApp:
            OnActivateApp(wparam);
            break;
        case kWmNcActivate:
            if (wparam)
                ClearKeyStates();
            break;
        case host::kWmKeyDown:
        case host::kWmSysKeyDown:
            OnKeyDown(wparam, lparam);
            break;
        case host::kWmKeyUp:
        case host::kWmSysKeyUp:
            if (OnKeyUp(wparam))
                return 1;
            break;
        case host::kWmChar:
            OnCharacter(wparam, lparam);
            return 1;
        case kWmImeStartComposition:
        case kWmImeEndComposition:
            return 1;
        case kWmImeComposition:
            return OnImeComposition(window, wparam, lparam);
        case host::kWmCommand:
            OnCommand(wparam);
            return 1;
        case host::kWmTimer:
            if (gWindowHooks.windowTimer && gWindowHooks.windowTimer(wparam))
                return 0;
            break;
        case host::kWmSysCommand: {
            const intptr_t result = OnSysCommand(window, wparam, lparam);
            if (result >= 0)
                return result;
            break;
        }
        case host::kWmMouseMove:
            // If ten moves are queued, only the last position survives and PumpMessages sends one
            // MouseMove for them.
            MouseState |= kMouseMoved;
            TakeMousePosition(lparam);
            return 1;
        case host::kWmLButtonDown:
            OnButtonDown(kMouseLeft, uint16_t(EventType::LeftDown), lparam);
            return 1;
        // The system sends a double-click in place of the second press, so it must set the button
        // and the capture just as a press does for the release to match.
        case host::kWmLButtonDblClk:
            OnButtonDown(kMouseLeft, uint16_t(EventType::LeftDoubleClick), lparam);
            return 1;
        case host::kWmLButtonUp:
            OnButtonUp(kMouseLeft, uint16_t(EventType::LeftUp), lparam);
            return 1;
        case host::kWmRButtonDown:
            OnButtonDown(kMouseRight, uint16_t(EventType::RightDown), lparam);
            return 1;
        case host::kWmRButtonDblClk:
            OnButtonDown(kMouseRight, uint16_t(EventType::RightDoubleClick), lparam);
            return 1;
        case host::kWmRButtonUp:
            OnButtonUp(kMouseRight, uint16_t(EventType::RightUp), lparam);
            return 1;
        case host::kWmMButtonDown:
            OnButtonDown(kMouseMiddle, uint16_t(EventType::MiddleDown), lparam);
            return 1;
        case host::kWmMButtonDblClk:
            OnButtonDown(kMouseMiddle, uint16_t(EventType::MiddleDoubleClick), lparam);
            return 1;
        case host::kWmMButtonUp:
            OnButtonUp(kMouseMiddle, uint16_t(EventType::MiddleUp), lparam);
            return 1;
        case host::kWmMouseWheel:
            OnWheel(wparam, lparam);
            return 1;
        case host::kWmCaptureChanged:
            OnCaptureLost();
            break;
        case host::kWmQueryNewPalette:
            RequestRepaint();
            return 1;
        case host::kWmPaletteChanged:
            // wparam names the window that changed the palette; reacting to our own change could
            // set off repaints without end.
            if (host::WindowHandle(wparam) != window)
                RequestRepaint();
            break;
        default:
            break;
    }
    return host::DefWindowProc(window, message, wparam, lparam);
}

bool GetNextMessage(host::Message& message, bool wait) {
    // The flag is used up here, so it ends one pass only; messages still queued wait for the next
    // call.
    if (DialogsChanged) {
        DialogsChanged = 0;
        return false;
    }
    if (!wait || gActive)
        return host::PeekMessage(message, 0, true);
    // An inactive program may block below, but a multiplayer game must keep running and a quitting
    // program must reach its end, so these two only give up their time slice.
    const bool multiplayer = gWindowHooks.multiplayerGame && gWindowHooks.multiplayerGame();
    if (multiplayer || AppMode == kAppModeQuit) {
        if (host::PeekMessage(message, 0, true))
            return true;
        host::Sleep(0);
        return false;
    }
    // Blocks until a message comes and then returns true, so an inactive single-player program
    // stays in the pump's loop, without ticks or timers, until it is activated, a dialog changes
    // or the mode becomes quit.
    host::GetMessage(message, 0);
    return true;
}

void PumpMessages(uint32_t flags) {
    CheckFileError();
    if (flags == 0) {
        ClearKeyStates();
        return;
    }
    host::Message message{};
    while (GetNextMessage(message, (flags & kPumpWait) != 0)) {
        // A message taken as a shortcut goes no further: it changes no KeyStates entry and makes
        // no key or character event.
        if (CurrentAccelTable && MainWindow && TranslateAccelerator(MainWindow, CurrentAccelTable, message))
            continue;
        host::DispatchMessage(message);
        // A message that closed a dialog makes no character for the next one.
        if (!DialogsChanged) {
            host::TranslateMessage(message);
            TranslateControlKeys(message);
        }
    }
    if (CpuThrottle && (flags & kPumpWait))
        host::Sleep(1);
    if (MouseState & kMouseMoved) {
        if (gWindowHooks.redrawCursor)
            gWindowHooks.redrawCursor();
        // Cleared before delivery, so a move that arrives while the handler runs is not lost.
        MouseState &= ~kMouseMoved;
        DeliverPositioned(uint16_t(EventType::MouseMove));
        MouseMovedFlag = 1;
    }
    const uint32_t now = host::GetTickCount();
    // Example of the wrap: from 0xFFFFFFF0 to 0x60 the difference is 0x70 = 112 ms, so a tick is
    // due. Missed ticks are not made up: a stall of 350 ms yields one.
    if (now - gLastTick >= kTickEventMs) {
        DeliverPositioned(uint16_t(EventType::Tick));
        gLastTick = now;
        // Tested only when a tick is due, so the one-second step can come about a tick late.
        if (now - gLastSecond >= kSecondStepMs) {
            if (gWindowHooks.everySecond)
                gWindowHooks.everySecond();
            gLastSecond = now;
        }
    }
    if ((flags & kPumpTimers) && gWindowHooks.runControlTimers)
        gWindowHooks.runControlTimers();
}

uint16_t GetModifiers() {
    // Held keys come from KeyStates, toggles from the host. Example: Shift and Alt with Num Lock
    // on give 0x03 | 0x08 | 0x20 = 0x2B.
    uint16_t mods = 0;
    if (KeyStates[host::kVkShift])
        mods |= kModShift;
    if (KeyStates[host::kVkControl])
        mods |= kModControl;
    if (KeyStates[host::kVkMenu])
        mods |= kModAlt;
    // The toggle keys' state (bit 0 of GetKeyState).
    if (host::GetKeyState(host::kVkScroll) & 1)
        mods |= kModScrollLock;
    if (host::GetKeyState(host::kVkNumLock) & 1)
        mods |= kModNumLock;
    if (host::GetKeyState(host::kVkCapital) & 1)
        mods |= kModCapsLock;
    if (host::GetKeyState(host::kVkInsert) & 1)
        mods |= kModInsert;
    return mods;
}

void RequestQuit() {
    if (gWindowHooks.stopCinematic)
        gWindowHooks.stopCinematic();
    // This test has to come before GlueScreenId is overwritten below. Only owned windows other
    // than the main one are asked to close.
    if (GlueScreenId == kGlueScreenOnline) {
        // The online-service screens' own windows close with the program.
        for (const host::WindowHandle window : host::GetTopLevelWindows())
            if (window != MainWindow && host::GetOwner(window))
                host::PostMessage(window, host::kWmClose, 0, 0);
    }
    GlueScreenId = kGlueScreenQuit;
    // In a match AppMode is left alone and ending is left to the stopMatch hook; the quit screen
    // is already set for whoever reads GlueScreenId afterwards.
    if (InMatch()) {
        if (gWindowHooks.stopMatch)
            gWindowHooks.stopMatch();
        return;
    }
    AppMode = kAppModeQuit;
}

void ResetInputProcs(uintptr_t argument) {
    if (PendingInputHook) {
        const PendingInputFn hook = PendingInputHook;
        // The hook runs while the old handlers are still installed. It must not call
        // ResetInputProcs, which would call it again, and a new hook it installs is dropped by the
        // next line.
        hook(argument);
        PendingInputHook = nullptr;
    }
    std::fill(std::begin(InputProcs), std::end(InputProcs), nullptr);
    ClipCursorToClient();
    CursorClipExplicit = 0;
    if (CursorClipOn)
        ApplyCursorClip();
    CurrentAccelTable = MenuAccelTable;
    InputProcs[kEventCommand] = DefaultCommandHandler;
}

void ShowSystemCursor(bool show) {
    // The display backend hides the system pointer over the game's window by
    // itself; what is remembered here is whether the game asked for it.
    gSystemCursorShown = show;
}

void SetMousePos(int32_t x, int32_t y) {
    // Stores the position only: no limit is applied, no move is flagged and no event follows.
    MouseX = x;
    MouseY = y;
}

void ClipCursorToClient() {
    int32_t left = 0, top = 0, right = kGameScreenWidth, bottom = kGameScreenHeight;
    if (MainWindow) {
        // Each call converts a corner in place. For a client area starting at (100, 50) the
        // rectangle becomes 100, 50, 740, 530.
        host::ClientToScreen(MainWindow, left, top);
        host::ClientToScreen(MainWindow, right, bottom);
    }
    CursorClipRect = host::Rect{left, top, right, bottom};
}

void SetCursorClip(const host::Rect* rect) {
    if (rect) {
        CursorClipRect = *rect;
        CursorClipExplicit = 1;
    } else {
        ClipCursorToClient();
        CursorClipExplicit = 0;
    }
    if (CursorClipOn)
        ApplyCursorClip();
}

void SetCursorClipping(uint32_t on) {
    if (CursorClipOn == on)
        return;
    CursorClipOn = on;
    if (on && !CursorClipExplicit)
        ClipCursorToClient();
    ApplyCursorClip();
}

void SaveScreenshot() {
    char name[kScreenshotNameSize];
    ScreenshotName(name);
    // The capture is tried in every mode; only the text line is limited to a match.
    if (!KDrawCaptureScreen(name) || !InMatch())
        return;
    const char* format =
        gWindowHooks.networkString ? gWindowHooks.networkString(kScreenshotMessageString) : nullptr;
    char text[kScreenshotTextSize];
    FormatWithName(format ? format : "", name, text, sizeof text);
    if (gWindowHooks.printTextLine)
        gWindowHooks.printTextLine(kScreenshotMessageMs, text);
}

void DeliverImeString(const uint8_t* bytes, uint32_t count, bool composing) {
    // A string of 0 bytes therefore just removes the provisional character.
    if (ImePendingComposition == 1) {
        DeliverCharacter(host::kVkBack, kModInputMethod);
        ImePendingComposition = 0;
    }
    if (count >= 2) {
        ImeDoubleByte = 1;
        ImeCharRejected = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        DeliverCharacter(bytes[i], kModInputMethod);
        if (ImeCharRejected == 1) {
            // The text field had no room: take the composition back.
            if (gWindowHooks.imeCancelComposition)
                gWindowHooks.imeCancelComposition();
            // A refusal at the second byte means the first was already accepted, so half a
            // character stands in the field and is erased. At the first byte there is nothing to
            // erase.
            if (i == 1) {
                DeliverCharacter(host::kVkBack, kModInputMethod);
                ImePendingComposition = 0;
            }
            return;
        }
    }
    if (count > 0 && composing)
        ImePendingComposition = 1;
}

void ResetMainWindowForTesting() {
    // The window goes first: its class cannot be unregistered while it exists, and messages sent
    // during destruction may still change the globals cleared below.
    if (MainWindow)
        host::DestroyWindow(MainWindow);
    host::UnregisterWindowClass(kMainWindowClass);
    MainWindow = 0;
    MouseX = MouseY = 0;
    MouseState = 0;
    ClearKeyStates();
    std::fill(std::begin(InputProcs), std::end(InputProcs), nullptr);
    PendingInputHook = nullptr;
    CursorClipRect = host::Rect{0, 0, 0, 0};
    CursorClipOn = CursorClipExplicit = 0;
    DialogsChanged = 0;
    MouseMovedFlag = 0;
    ImePendingComposition = ImeCharRejected = ImeDoubleByte = 0;
    DefaultCommandHandler = nullptr;
    SavedCommandProc = nullptr;
    gWindowHooks = WindowHooks{};
    gActive = 0;
    gSystemCursorShown = true;
    // Starting both clocks at the present time puts the first tick a full 100 ms away.
    gLastTick = gLastSecond = host::GetTickCount();
}
