// The game's main window and the message pump. The window procedure turns
// the host's window messages into input events (`_EVENT`) and offers each to
// the dialog layer first, then to the handler installed for its type in
// InputProcs. The pump drains the queue for every loop of the program and
// adds what no message carries: one mouse-move event per pass, a tick event
// every 100 ms and the control timers. Keyboard state, the mouse position and
// the buttons held live in globals the whole program reads.
#pragma once
#include "host/HostWindow.h"
#include "shell/input.h"

#include <cstdint>

using InputProc = uint32_t (*)(_EVENT* event);
using PendingInputFn = void (*)(uintptr_t argument);

constexpr uint32_t kInputProcCount = uint32_t(EventType::Count); // 19
constexpr uint16_t kEventCommand = 16;
constexpr uint16_t kEventWheelUp = 17;
constexpr uint16_t kEventWheelDown = 18;

// Modifier bits of GetModifiers.
enum : uint16_t {
    kModShift = 0x03,
    kModControl = 0x04,
    kModAlt = 0x08,
    kModScrollLock = 0x10,
    kModNumLock = 0x20,
    kModCapsLock = 0x40,
    kModInsert = 0x80,
    kModRepeat = 0x100,     // a character of a repeating key
    kModInputMethod = 0xA0, // the fixed word of input-method characters
};

// MouseState bits: moved since the pump looked, and the button held.
enum : uint32_t {
    kMouseMoved = 0x01,
    kMouseLeft = 0x02,
    kMouseRight = 0x08,
    kMouseMiddle = 0x20,
    kMouseButtons = kMouseLeft | kMouseRight | kMouseMiddle,
};

// PumpMessages flags.
enum : uint32_t { kPumpTimers = 0x1, kPumpWait = 0x2 };

constexpr uint32_t kTickEventMs = 100;
constexpr uint32_t kSecondStepMs = 1000;
// The command the window posts when it is closed during a match.
constexpr uint16_t kCommandQuitDialog = 40043;
constexpr const char* kMainWindowClass = "VexaClass";
// The game's coordinates: the cursor stays within 640 x 480.
constexpr int32_t kGameScreenWidth = 640;
constexpr int32_t kGameScreenHeight = 480;
constexpr uint32_t kWmNcActivate = 0x0086;

// Input-method messages (Korean text entry).
enum : uint32_t {
    kWmImeStartComposition = 0x010D,
    kWmImeEndComposition = 0x010E,
    kWmImeComposition = 0x010F,
    kWmImeNotify = 0x0282,
};
enum : uint32_t { kGcsCompStr = 0x0008, kGcsResultStr = 0x0800 };
constexpr uint32_t kKoreanLanguage = 1042;

extern host::WindowHandle MainWindow;
extern int32_t MouseX, MouseY;
extern uint32_t MouseState;
extern uint8_t KeyStates[256];
extern InputProc InputProcs[kInputProcCount];
extern PendingInputFn PendingInputHook;
extern host::Rect CursorClipRect;
extern uint32_t CursorClipOn;
extern uint32_t CursorClipExplicit;
// Set when a dialog closes or is parked: the pump ends its pass on it.
extern uint32_t DialogsChanged;
// Set after each mouse-move event; the match's frame loop reads and clears it.
extern uint32_t MouseMovedFlag;
extern uint32_t ImePendingComposition;
extern uint32_t ImeCharRejected;
extern uint32_t ImeDoubleByte;
// The game's default command handler, installed in InputProcs[16] by
// ResetInputProcs and LoadAccelerators (set by the game screens' module; none
// until then).
extern InputProc DefaultCommandHandler;
extern InputProc SavedCommandProc;

// What the window and the pump ask of the parts of the program above the
// shell. Each is installed by its owner; a missing one does nothing (or
// answers no).
struct WindowHooks {
    // The dialog layer: offers an event (nonzero: taken); fires the control timers.
    uint32_t (*dispatchEvent)(_EVENT* event);
    void (*runControlTimers)();
    // The screen: the whole screen must be repainted; the application's
    // activity changed; the cursor moved and must be redrawn.
    void (*requestScreenRepaint)();
    void (*activeChanged)(uint32_t active);
    void (*redrawCursor)();
    // The title screen: whether its dialog is up; ends a playing cinematic.
    bool (*titleDialogOpen)();
    void (*stopCinematic)();
    // The match: stops a running match because the program ends; whether
    // the session is a multiplayer game; the game screen's default input
    // mode; a text line shown on the game screen; a string of the network
    // table (null when none).
    void (*stopMatch)();
    bool (*multiplayerGame)();
    void (*setDefaultInputMode)(uintptr_t argument);
    void (*printTextLine)(uint32_t milliseconds, const char* text);
    const char* (*networkString)(uint32_t index);
    // Sound: the once-a-second step (finished streams, the next music track).
    void (*everySecond)();
    // A timer of the main window went off; true when the hook took it.
    bool (*windowTimer)(uintptr_t id);
    // The input method: reads the result (or composition) string of the
    // window's context into the buffer; returns its length, or -1 when there
    // is no input method (then the message goes to the default handling).
    int32_t (*imeReadString)(uint32_t which, uint8_t* buffer, uint32_t size);
    void (*imeCancelComposition)();
};
// The table in use, and the setter that puts a whole one in and returns the
// one it replaced (tests: KScopedHooks).
const WindowHooks& ShellWindowHooksInUse();
WindowHooks SetShellWindowHooks(const WindowHooks& hooks);

// Registers "VexaClass" and creates the full-screen popup window; fatal on failure.
void CreateMainWindow();
intptr_t WindowProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Drains the message queue. Flags 0 only checks for a stored file error and
// clears KeyStates; kPumpTimers fires the control timers; kPumpWait allows
// the throttle and blocking while the program is inactive.
void PumpMessages(uint32_t flags);
// The next message; false when the pass should end (a dialog closed, or
// nothing is queued).
bool GetNextMessage(host::Message& message, bool wait);
uint16_t GetModifiers();
// Asks the program to end (in a match: stops the match first).
void RequestQuit();
// The default input state: the pending hook run once, InputProcs cleared,
// the clip rectangle recomputed, the menus' shortcuts, the default command
// handler.
void ResetInputProcs(uintptr_t argument);
// Offers an event to the dialog layer, then to InputProcs[type]; returns
// the taker's answer (0 when none took it).
uint32_t DeliverEvent(_EVENT* event);
void ShowSystemCursor(bool show);
void SetMousePos(int32_t x, int32_t y);
void ClipCursorToClient();
void SetCursorClip(const host::Rect* rect);
void SetCursorClipping(uint32_t on);
// The Print Screen action: the screen as "KVScrnShot_MMDDYY_HHMMSS.pcx" in
// the user folder.
void SaveScreenshot();
// Delivers the bytes of an input-method string as character events
// (composing: the last character shown is provisional).
void DeliverImeString(const uint8_t* bytes, uint32_t count, bool composing);

// Tests: the window destroyed, the class unregistered, every global and hook cleared.
void ResetMainWindowForTesting();
