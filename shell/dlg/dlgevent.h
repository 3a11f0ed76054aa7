// How input reaches the controls: capture slots that give one control first
// pick of an event type, the open dialogs asked from the top, the dialog's
// own handler with its keyboard navigation, hotkeys, hit testing and hover,
// the focus, the user messages controls send each other, delayed
// activation, and the default handler every type handler ends in. Also the
// small operations that show, hide, enable, disable and redraw a control.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

// User message codes (event type 14).
enum : uint32_t {
    kMsgOpened = 0,
    kMsgDestroy = 1,
    kMsgClick = 2,
    kMsgActivate = 3,
    kMsgHitQuery = 4,
    kMsgFocusIn = 5,
    kMsgFocusOut = 6,
    kMsgShowing = 7,
    kMsgTimer = 8,
    kMsgMouseEnter = 9,
    kMsgOpen = 10,
    kMsgSetValue = 11,
    kMsgItemDeleted = 12,
    kMsgShow = 13,
    kMsgHide = 14,
    kMsgStepDown = 15,
    kMsgStepUp = 16,
};

constexpr uint32_t kCaptureSlotCount = uint32_t(EventType::Count); // 19
constexpr uint32_t kPendingActivationCount = 4;
constexpr uint32_t kActivationDelayMs = 30;

struct PendingActivation {
    uint32_t due;
    _CTRL* control;
};

extern _CTRL* CaptureSlots[kCaptureSlotCount];
extern PendingActivation PendingActivations[kPendingActivationCount];

using CtrlStepFn = _CTRL* (*)(_CTRL* control);

// Offers an event to the dialog layer: the capture holder of its type, then
// the open dialogs from the top; the taker's nonzero answer, or 0.
uint32_t DlgDispatchEvent(_EVENT* event);
// Sends a user message (position MouseX, MouseY) to the control's handler.
uint32_t CtrlSendUserMsg(uint32_t code, uint32_t param, _CTRL* control);
// User message 11 with the index, at position 0, 0.
uint32_t CtrlNotifySelection(uint32_t index, _CTRL* control);
// Gives the control the slot of an event type; the previous holder gets
// user message 6.
void CtrlSetCapture(_CTRL* control, uint16_t eventType);
// Takes the control out of every capture slot and pending activation.
void CtrlForget(_CTRL* control);
// Every holder gets user message 6; every slot is emptied.
void CtrlReleaseAllCaptures();
// Queues user message 3 to the control 30 ms from now, unless a control of
// the same dialog is queued already or all slots are full.
void CtrlQueueActivation(_CTRL* control);
void DlgRunPendingActivations();

// Gives the control the focus; 0 when it refuses (user message 5).
uint32_t DlgSetFocus(_CTRL* control);
// Moves the focus by `step` to the next enabled, visible, interactive
// control; 0 when there is none.
uint32_t DlgMoveFocus(_CTRL* dialog, CtrlStepFn step);
// Stores `value` as the focus of the control's dialog (null when the dialog
// does not record its focus).
void DlgSetFocusField(_CTRL* control, _CTRL* value);
_CTRL* CtrlNextSibling(_CTRL* control);
_CTRL* CtrlPrevSibling(_CTRL* control);

void DlgSetHover(_CTRL* dialog, _CTRL* control);
void DlgUpdateHover(_CTRL* dialog, _EVENT* event);
void DlgClearHover(_CTRL* dialog);
void CtrlHoverIfUnderCursor(_EVENT* event, _CTRL* dialog, _CTRL* control);
// The child that takes the mouse at the event position, or the dialog, or null.
_CTRL* DlgControlAtPoint(_EVENT* event, _CTRL* dialog);

void CtrlShow(_CTRL* control);
void CtrlHide(_CTRL* control);
void CtrlSetVisible(uint32_t show, _CTRL* control);
void CtrlEnable(_CTRL* control);
void CtrlDisable(_CTRL* control);
// CtrlEnable or CtrlDisable; nothing for a missing control.
void CtrlSetEnabled(bool enabled, _CTRL* control);
void CtrlSetText(_CTRL* control, char* text);
// Sets the redraw flag and adds the control to the redraw region, once.
void CtrlMarkRedraw(_CTRL* control);
// Visible, enabled, id not -1, and the id negative or the control interactive.
bool CtrlCanActivate(const _CTRL* control);

// The handler of dialogs (type 0).
uint32_t DlgDialogProc(_CTRL* dialog, _EVENT* event);
// The default handler; it reads only user messages.
uint32_t DlgDefaultProc(_EVENT* event, _CTRL* control);

// Tests: empties the capture slots and pending activations.
void ResetDlgEventForTesting();
