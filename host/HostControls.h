// The standard control window classes ("Button", "Static", "Edit",
// "ListBox", "ComboBox", "ScrollBar") and the dialog manager's share of the
// windowing system (dialog procedures, default dialog handling, keyboard
// navigation, ending a dialog). Controls keep their state here and paint
// through a painter that the layer owning the display installs, so they are
// drawn with that layer's own text and fills.
#pragma once
#include "host/HostFont.h"
#include "host/HostSystem.h"
#include "host/HostWindow.h"

#include <cstdint>
#include <string>

namespace host {

// Messages of dialogs and controls.
enum : uint32_t {
    kWmSetFont = 0x0030,
    kWmGetFont = 0x0031,
    kWmDrawItem = 0x002B,
    kWmStyleChanging = 0x007C,
    kWmStyleChanged = 0x007D,
    kWmGetDlgCode = 0x0087,
    kWmInitDialog = 0x0110,
    kWmHScroll = 0x0114,
    kWmVScroll = 0x0115,
    kWmCtlColorEdit = 0x0133,
    kWmCtlColorListBox = 0x0134,
    kWmCtlColorStatic = 0x0138,
    kBmGetCheck = 0x00F0,
    kBmSetCheck = 0x00F1,
    kBmGetState = 0x00F2,
    kBmSetState = 0x00F3,
    kBmSetStyle = 0x00F4,
    kBmClick = 0x00F5,
    kEmLimitText = 0x00C5,
    kSbmSetPos = 0x00E0,
    kSbmGetPos = 0x00E1,
    kSbmSetRange = 0x00E2,
    kSbmGetRange = 0x00E3,
    kLbAddString = 0x0180,
    kLbDeleteString = 0x0182,
    kLbResetContent = 0x0184,
    kLbSetCurSel = 0x0186,
    kLbGetCurSel = 0x0188,
    kLbGetText = 0x0189,
    kLbGetTextLen = 0x018A,
    kLbGetCount = 0x018B,
    kLbGetTopIndex = 0x018E,
    kCbAddString = 0x0143,
    kCbDeleteString = 0x0144,
    kCbGetCount = 0x0146,
    kCbGetCurSel = 0x0147,
    kCbGetLbText = 0x0148,
    kCbResetContent = 0x014B,
    kCbSetCurSel = 0x014E,
};

// Button styles and states.
enum : uint32_t {
    kBsPushButton = 0x0,
    kBsDefPushButton = 0x1,
    kBsCheckBox = 0x2,
    kBsAutoCheckBox = 0x3,
    kBsRadioButton = 0x4,
    kBsGroupBox = 0x7,
    kBsAutoRadioButton = 0x9,
    kBsOwnerDraw = 0xB,
    kBsTypeMask = 0xF,
    kBsBottom = 0x800,
    kBstChecked = 0x1,
    kBstPushed = 0x4,
    kBstFocus = 0x8,
};
// Static, edit, list and combo styles.
enum : uint32_t {
    kSsLeft = 0x0,
    kSsCenter = 0x1,
    kSsRight = 0x2,
    kSsNotify = 0x100,
    kEsPassword = 0x20,
    kLbsNotify = 0x1,
    kLbsOwnerDrawFixed = 0x10,
    kCbsOwnerDrawFixed = 0x10,
    kSbsVert = 0x1,
};
// Notifications (high word of kWmCommand's wparam) and scroll codes.
enum : uint32_t {
    kBnClicked = 0,
    kStnClicked = 0,
    kStnDblClk = 1,
    kLbnSelChange = 1,
    kLbnDblClk = 2,
    kCbnSelChange = 1,
    kEnChange = 0x300,
    kSbLineUp = 0,
    kSbLineDown = 1,
    kSbPageUp = 2,
    kSbPageDown = 3,
    kSbThumbPosition = 4,
};
// Answers to kWmGetDlgCode.
enum : uint32_t {
    kDlgcWantArrows = 0x1,
    kDlgcWantChars = 0x80,
    kDlgcStatic = 0x100,
    kDlgcButton = 0x2000,
    kDlgcDefPushButton = 0x10,
    kDlgcUndefPushButton = 0x20,
    kDlgcHasSetSel = 0x8,
};
// Dialog commands of the keyboard.
// (kIdOk and kIdCancel of HostSystem.h: 1 and 2.)

// Owner-drawn items (kWmDrawItem's lparam points to one).
enum : uint32_t { kOdtListBox = 2, kOdtComboBox = 3, kOdtButton = 4, kOdtStatic = 5 };
enum : uint32_t { kOdaDrawEntire = 1, kOdaSelect = 2, kOdaFocus = 4 };
enum : uint32_t {
    kOdsSelected = 0x1,
    kOdsGrayed = 0x2,
    kOdsDisabled = 0x4,
    kOdsChecked = 0x8,
    kOdsFocus = 0x10,
};
struct DrawItem {
    uint32_t controlType;
    uint32_t controlId;
    uint32_t itemId;
    uint32_t action;
    uint32_t state;
    WindowHandle item;
    Rect rect; // the item's client coordinates
    const char* text;
};

// Palette indices the controls paint with (the system colours at the ends
// of the palette).
enum : uint8_t {
    kPaletteBlack = 0,
    kPaletteFace = 7,     // light grey
    kPaletteShadow = 248, // dark grey
    kPaletteWhite = 255,
};

// Text formats of the painter.
enum : uint32_t {
    kDtLeft = 0x0,
    kDtCenter = 0x1,
    kDtRight = 0x2,
    kDtVCenter = 0x4,
    kDtWordBreak = 0x10,
    kDtSingleLine = 0x20,
};

// How controls draw: every call paints into the window's client area during
// a paint. Until a painter is installed controls draw nothing.
struct ControlPainter {
    void (*fill)(const PaintInfo& paint, const Rect& rect, uint8_t index) = nullptr;
    // Text in the window's font (kWmGetFont), transparent background.
    void (*text)(const PaintInfo& paint, const Rect& rect, const std::string& text, uint8_t index,
                 uint32_t format) = nullptr;
    void (*edge)(const PaintInfo& paint, const Rect& rect, bool sunken) = nullptr;
};
void SetControlPainter(const ControlPainter& painter);
const ControlPainter& GetControlPainter();

// Registers the six classes once; true when they are there.
bool RegisterStandardControls();
// The procedure of a standard class by name (case ignored), or null.
WindowProc StandardControlProc(const std::string& className);

// The text format of a static control's style (left, centred or right).
uint32_t StaticTextFormat(uint32_t style);

// ---- The dialog manager ----
using DialogProc = intptr_t (*)(WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);
void SetDialogProc(WindowHandle dialog, DialogProc procedure);
DialogProc GetDialogProc(WindowHandle dialog);
// The default procedure of dialog windows: the dialog procedure first; what
// it leaves (answer 0) gets the default: kWmClose posts the cancel command.
intptr_t DefDlgProc(WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Takes a message for the dialog or its controls: Tab and Shift+Tab move
// the focus, Enter presses the focused or default button, Escape sends the
// cancel command; every other message of the dialog is dispatched. False
// for messages of other windows.
bool IsDialogMessage(WindowHandle dialog, const Message& message);
// Hides the dialog and remembers the result; false for no window.
bool EndDialog(WindowHandle dialog, intptr_t result);
// The next control in the tab order after `from` (backwards with `previous`).
WindowHandle GetNextTabItem(WindowHandle dialog, WindowHandle from, bool previous);

} // namespace host
