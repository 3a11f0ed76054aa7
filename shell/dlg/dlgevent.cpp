// Event routing, focus, hover, delayed activation and the default handler.
#include "shell/dlg/dlgevent.h"

#include "host/HostThread.h"
#include "kavel/core/KMem.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/timer.h"
#include "shell/window.h"

#include "host/HostAssert.h"
#include <cctype>

// Offers an event first to the control that captured its type, then to the open dialogs from the
// newest down, until one returns nonzero. DlgDialogProc sorts it into keys, characters, presses
// and dialog messages, and passes it on through the children's proc. Changes of focus, visibility
// and hover travel as user messages, which DlgDefaultProc carries out for handlers that don't.
// Focus and hover live in the dialog's record, captures and delayed activations in the two arrays
// here, so CtrlForget has to run before a control's memory goes.
_CTRL* CaptureSlots[kCaptureSlotCount] = {};
// An entry is free while its control is null; the due time alone says nothing.
PendingActivation PendingActivations[kPendingActivationCount] = {};

namespace {

constexpr uint16_t kKeyTab = 9, kKeyEnter = 13, kKeyEscape = 27, kKeySpace = 32;
constexpr uint16_t kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;

// True only when every given bit is set, so a test for visible and interactive together needs a
// single call.
bool Has(const _CTRL* c, uint32_t flags) {
    return (c->flags & flags) == flags;
}

bool IsDialog(const _CTRL* c) {
    return c->type == uint16_t(CtrlType::Dialog);
}

bool IsPushButton(const _CTRL* c) {
    return c->type == uint16_t(CtrlType::DefaultButton) || c->type == uint16_t(CtrlType::Button);
}

// The answer for input that nothing in the dialog used. A modal dialog reports 1, which stops
// DlgDispatchEvent and keeps the event from the dialogs beneath; another one lets it pass.
uint32_t ModalFlag(const _CTRL* dialog) {
    return (dialog->flags & kCtrlModal) ? 1 : 0;
}

_EVENT UserEvent(uint32_t code, uint32_t param, int32_t x, int32_t y) {
    _EVENT e{};
    e.code = code;
    e.param = param;
    e.type = uint16_t(EventType::UserMessage);
    e.x = int16_t(x);
    e.y = int16_t(y);
    return e;
}

bool Inside(const _CTRL* c, int32_t x, int32_t y) {
    return x >= c->left && x <= c->right && y >= c->top && y <= c->bottom;
}

// The event's position relative to the control's dialog.
bool InsideChild(const _CTRL* dialog, const _CTRL* child, const _EVENT* event) {
    // A dialog's rectangle and the event share one coordinate system, while children are placed
    // relative to the dialog's corner. A child at left 10 in a dialog at left 100 is hit from x
    // 110.
    return Inside(child, event->x - dialog->left, event->y - dialog->top);
}

// Passes an event to every child, reading each next link first.
void PassToChildren(_CTRL* dialog, _EVENT* event) {
    for (_CTRL* c = dialog->dialog.children; c;) {
        _CTRL* const next = c->next;
        c->proc(c, event);
        c = next;
    }
}

uint32_t Activate(_CTRL* control) {
    return CtrlSendUserMsg(kMsgActivate, 0, control);
}

// The first child with the id, when it is a push button that can be activated.
uint32_t ActivateButtonById(_CTRL* dialog, int16_t id) {
    _CTRL* const button = DlgFindControl(dialog, id);
    if (!button || !IsPushButton(button) || !CtrlCanActivate(button))
        return 0;
    // The handler's own answer is passed back, so a button that declines lets the caller try its
    // next choice.
    return Activate(button);
}

// The first child with the flag, when it can be activated; the search ends there.
uint32_t ActivateByFlag(_CTRL* dialog, uint32_t flag) {
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (!(c->flags & flag))
            continue;
        return CtrlCanActivate(c) ? Activate(c) : 0;
    }
    return 0;
}

uint8_t FirstTextByte(const _CTRL* c) {
    return c->text ? uint8_t(c->text[0]) : 0;
}

uint32_t KeyHotkey(_CTRL* dialog, const _EVENT* event) {
    const uint8_t key = uint8_t(event->key);
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        // The first byte of the text is compared with the key code as it stands, without folding
        // case.
        if ((c->flags & kCtrlKeyHotkey) && c->text && FirstTextByte(c) == key && CtrlCanActivate(c))
            return Activate(c);
    }
    return 0;
}

uint32_t AltHotkey(_CTRL* dialog, const _EVENT* event) {
    if (!(event->mods & kModAlt))
        return 0;
    const uint8_t key = uint8_t(event->key);
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        // Letter key codes are those of the capitals, so the text's byte is raised first: a text
        // starting with 's' answers to key 83.
        if ((c->flags & kCtrlCharHotkey) && c->text && uint8_t(std::toupper(FirstTextByte(c))) == key &&
            CtrlCanActivate(c))
            return Activate(c);
    }
    return 0;
}

bool HasLiveEditField(const _CTRL* dialog) {
    for (const _CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (c->type == uint16_t(CtrlType::Edit) && Has(c, kCtrlVisible | kCtrlInteractive) &&
            !(c->flags & kCtrlDisabled))
            return true;
    }
    return false;
}

uint32_t CharHotkey(_CTRL* dialog, const _EVENT* event) {
    // A held key must not activate again and again, and while a usable edit field exists letters
    // belong to typing, whether or not that field has the focus.
    if ((event->mods & kModRepeat) || HasLiveEditField(dialog))
        return 0;
    // Here the typed character is folded and the text's byte isn't: 'S' and 's' both find a text
    // that starts with 's'.
    const uint8_t ch = uint8_t(std::tolower(uint8_t(event->key)));
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if ((c->flags & kCtrlCharHotkey) && c->text && FirstTextByte(c) == ch && CtrlCanActivate(c))
            return Activate(c);
    }
    return 0;
}

// Keys for the controls that take them without the focus.
uint32_t OfferKey(_CTRL* dialog, _EVENT* event) {
    for (_CTRL* c = dialog->dialog.children; c;) {
        _CTRL* const next = c->next;
        // The type is checked against the table's size before it is used as an index. A control
        // that takes the key also gets the focus, so it must still exist when its handler returns
        // nonzero.
        if (c->type < kCtrlTypeCount && KeyTakerTypes[c->type] && Has(c, kCtrlInteractive | kCtrlVisible) &&
            !(c->flags & kCtrlDisabled) && c->proc(c, event)) {
            DlgSetFocus(c);
            return 1;
        }
        c = next;
    }
    return 0;
}

uint32_t ToFocus(_CTRL* dialog, _EVENT* event) {
    _CTRL* const focus = dialog->dialog.focus;
    return focus && focus->proc(focus, event) ? 1 : 0;
}

uint32_t CharInput(_CTRL* dialog, _EVENT* event) {
    _CTRL* const focus = dialog->dialog.focus;
    switch (event->key) {
        case kKeyTab:
            // Tab counts as used even when no control can take the focus, so it never reaches the
            // controls as a character.
            DlgMoveFocus(dialog, (event->mods & kModShift) ? CtrlPrevSibling : CtrlNextSibling);
            return 1;
        case kKeyEnter:
            // Enter tries the focused push button, then the default button, then a flagged
            // control. The focused button is looked up again by its id, so ids shared by two
            // children would activate the first of them.
            if ((focus && IsPushButton(focus) && ActivateButtonById(dialog, focus->id)) ||
                ActivateButtonById(dialog, kCtrlIdDefault) || ActivateByFlag(dialog, kCtrlEnterTarget))
                return 1;
            break;
        case kKeyEscape:
            if (ActivateButtonById(dialog, kCtrlIdCancel) || ActivateByFlag(dialog, kCtrlEscapeTarget))
                return 1;
            break;
        case kKeySpace:
            // Without a focus there is nothing to activate, so space goes to the hotkeys and the
            // key takers only.
            if (!focus)
                return CharHotkey(dialog, event) || OfferKey(dialog, event) ? 1 : ModalFlag(dialog);
            // Space activates the focused control before anything else. If that is declined it is
            // handled like other characters, which is how an edit field can receive it.
            if ((CtrlCanActivate(focus) && Activate(focus)) || CharHotkey(dialog, event) ||
                ToFocus(dialog, event) || OfferKey(dialog, event))
                return 1;
            return ModalFlag(dialog);
        default:
            break;
    }
    if (CharHotkey(dialog, event) || ToFocus(dialog, event) || OfferKey(dialog, event))
        return 1;
    return ModalFlag(dialog);
}

uint32_t KeyInput(_CTRL* dialog, _EVENT* event) {
    const uint16_t type = event->type;
    // Hotkeys answer to the first press alone; repeats and releases go on to the focused control.
    if (type == uint16_t(EventType::KeyDown) && (KeyHotkey(dialog, event) || AltHotkey(dialog, event)))
        return 1;
    if (ToFocus(dialog, event))
        return 1;
    // A release is shown to the focused control only. Past this point it would move the focus a
    // second time for one stroke of an arrow key.
    if (type == uint16_t(EventType::KeyUp))
        return ModalFlag(dialog);
    if (OfferKey(dialog, event))
        return 1;
    // Arrows move the focus only after the controls have declined them. Without a recorded focus
    // there is no place to step from.
    if (!(dialog->flags & kCtrlNoFocusRecord)) {
        const uint16_t key = event->key;
        if ((key == kKeyLeft || key == kKeyUp) && DlgMoveFocus(dialog, CtrlPrevSibling))
            return 1;
        if ((key == kKeyRight || key == kKeyDown) && DlgMoveFocus(dialog, CtrlNextSibling))
            return 1;
    }
    return ModalFlag(dialog);
}

uint32_t PressInput(_CTRL* dialog, _EVENT* event) {
    _CTRL* const target = DlgControlAtPoint(event, dialog);
    if (!target)
        return ModalFlag(dialog);
    // A press on the bare dialog is used up here, so it doesn't fall through to a dialog
    // underneath.
    if (target == dialog)
        return 1;
    // The focus moves before the press is delivered. The answer is ignored: a control that refuses
    // the focus still gets its press.
    DlgSetFocus(target);
    return target->proc(target, event);
}

uint32_t UserMessage(_CTRL* dialog, _EVENT* event) {
    switch (event->code) {
        case kMsgOpened:
            CtrlMarkRedraw(dialog);
            // The starting focus is chosen before the children hear of the opening, and a focus
            // already set is kept.
            if (!dialog->dialog.focus)
                DlgMoveFocus(dialog, CtrlNextSibling);
            PassToChildren(dialog, event);
            if (_CTRL* under = DlgControlAtPoint(event, dialog))
                DlgSetHover(dialog, under);
            return DlgDefaultProc(event, dialog);
        case kMsgDestroy:
            // The children go first, while their records and the dialog's are still valid.
            PassToChildren(dialog, event);
            // Not every type's handler ends in the default destroy (static
            // texts and pictures do not): no timer, capture or queued
            // activation may outlive the records freed with the dialog.
            for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
                DlgKillTimers(c);
                CtrlForget(c);
            }
            if (dialog->dialog.canvas.bits)
                KMEM_FREE(dialog->dialog.canvas.bits);
            dialog->dialog.canvas.bits = nullptr;
            --OpenDialogCount;
            // Has to be last, because the default handling may free the dialog's own record.
            return DlgDefaultProc(event, dialog);
        case kMsgClick:
            DlgClose(dialog);
            return 1;
        // The dialog answers for its bare area, which lets DlgControlAtPoint tell a hit on the
        // background from a miss.
        case kMsgHitQuery:
            return 1;
        case kMsgOpen:
            ++OpenDialogCount;
            PassToChildren(dialog, event);
            // The dialog joins the list only after its children have handled the message, so
            // routing can't reach it half set up.
            DlgLinkOpen(dialog);
            return DlgDefaultProc(event, dialog);
        default:
            return DlgDefaultProc(event, dialog);
    }
}

void LoseHover(_CTRL* dialog) {
    _CTRL* const old = dialog->dialog.hover;
    if (!old)
        return;
    old->flags &= ~kCtrlHover;
    // Hover shows in the text's colour, so a control without text needs no redraw.
    if (old->text)
        CtrlMarkRedraw(old);
}

bool Eligible(const _CTRL* c) {
    return !(c->flags & kCtrlDisabled) && Has(c, kCtrlVisible | kCtrlInteractive);
}

void FreePicture(_CTRL* c) {
    // A borrowed picture belongs to someone else and is not freed, but the pointer is cleared in
    // both cases.
    if (c->picture.bits && !(c->flags & kCtrlBorrowedPicture))
        KMEM_FREE(c->picture.bits);
    c->picture.bits = nullptr;
}

} // namespace

uint32_t DlgDispatchEvent(_EVENT* event) {
    KAVEL_ASSERT(event);
    DlgClosePending();
    uint32_t result = 0;
    // Captures are indexed by event type; a type past the array can't be captured. A holder that
    // returns 0 lets the event go on to the dialogs.
    if (event->type < kCaptureSlotCount) {
        if (_CTRL* holder = CaptureSlots[event->type])
            result = holder->proc(holder, event);
    }
    for (_CTRL* d = OpenDialogs; d && !result;) {
        // The next dialog is read first: a handler may close its own dialog.
        _CTRL* const next = d->next;
        result = d->proc(d, event);
        d = next;
    }
    // Runs also when the event was used, so steady input can't hold back a delayed activation.
    DlgRunPendingActivations();
    return result;
}

uint32_t CtrlSendUserMsg(uint32_t code, uint32_t param, _CTRL* control) {
    KAVEL_ASSERT(control);
    // The message carries the present mouse position, which the default handling of kMsgShow needs
    // to find out whether the control appears under the cursor.
    _EVENT event = UserEvent(code, param, MouseX, MouseY);
    return control->proc(control, &event);
}

uint32_t CtrlNotifySelection(uint32_t index, _CTRL* control) {
    _EVENT event = UserEvent(kMsgSetValue, index, 0, 0);
    return control->proc(control, &event);
}

void CtrlSetCapture(_CTRL* control, uint16_t eventType) {
    KAVEL_ASSERT(eventType < kCaptureSlotCount);
    // The old holder is told before the slot is filled. Its default handling calls CtrlForget,
    // which would empty the slot again if the same control were capturing anew.
    if (_CTRL* previous = CaptureSlots[eventType])
        CtrlSendUserMsg(kMsgFocusOut, 0, previous);
    CaptureSlots[eventType] = control;
}

void CtrlForget(_CTRL* control) {
    for (_CTRL*& slot : CaptureSlots)
        if (slot == control)
            slot = nullptr;
    for (PendingActivation& p : PendingActivations)
        if (p.control == control)
            p = PendingActivation{0, nullptr};
}

void CtrlReleaseAllCaptures() {
    for (_CTRL*& slot : CaptureSlots) {
        _CTRL* const holder = slot;
        // Emptied before the message, so the handler already finds the capture gone. When its
        // handling reaches CtrlForget, a holder of two slots is told once, since the other slot is
        // cleared as well.
        slot = nullptr;
        if (holder)
            CtrlSendUserMsg(kMsgFocusOut, 0, holder);
    }
}

void CtrlQueueActivation(_CTRL* control) {
    const _CTRL* dialog = CtrlDialogOf(control);
    // One activation at a time may wait in a dialog; a second request is dropped, as is one that
    // finds no free entry.
    for (const PendingActivation& p : PendingActivations)
        if (p.control && CtrlDialogOf(p.control) == dialog)
            return;
    for (PendingActivation& p : PendingActivations) {
        if (!p.control) {
            p = PendingActivation{host::GetTickCount() + kActivationDelayMs, control};
            return;
        }
    }
}

void DlgRunPendingActivations() {
    const uint32_t now = host::GetTickCount();
    for (PendingActivation& p : PendingActivations) {
        // The signed difference stays right when the tick counter wraps: due 0x10 and now
        // 0xFFFFFFF0 differ by 32, so the entry still waits. It runs once the due time has passed,
        // not on the tick itself.
        if (!p.control || int32_t(p.due - now) >= 0)
            continue;
        _CTRL* const control = p.control;
        // The entry is released before the control is activated, so the handler may queue another
        // activation or destroy the control.
        p = PendingActivation{0, nullptr};
        Activate(control);
    }
}

uint32_t DlgSetFocus(_CTRL* control) {
    _CTRL* const dialog = CtrlDialogOf(control);
    _CTRL* const previous = dialog->dialog.focus;
    if (previous == control)
        return 1;
    // The new control is asked first. If it refuses, nothing has changed and the old one keeps the
    // focus.
    if (!CtrlSendUserMsg(kMsgFocusIn, 0, control))
        return 0;
    // Stored before the old control hears that it lost the focus. Otherwise the default handling
    // would still find it in the field and move the focus on by itself.
    DlgSetFocusField(control, control);
    if (previous) {
        CtrlSendUserMsg(kMsgFocusOut, 0, previous);
        CtrlMarkRedraw(previous);
    }
    CtrlMarkRedraw(control);
    // The default button's outline shows while no other push button has the focus.
    if (dialog->dialog.focus && dialog->dialog.focus->type == uint16_t(CtrlType::DefaultButton))
        return 1;
    // When the focus goes to another control the default button may gain or lose its mark, so it
    // is redrawn although its own state didn't change.
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (c->type == uint16_t(CtrlType::DefaultButton) && Has(c, kCtrlVisible) &&
            !(c->flags & kCtrlDisabled)) {
            CtrlMarkRedraw(c);
            break;
        }
    }
    return 1;
}

uint32_t DlgMoveFocus(_CTRL* dialog, CtrlStepFn step) {
    _CTRL* const focus = dialog->dialog.focus;
    // With no focus the search starts at the first child, whatever the direction of the step.
    _CTRL* const first = focus ? step(focus) : dialog->dialog.children;
    if (!first)
        return 0;
    _CTRL* candidate = first;
    // Goes round the children once and gives up on meeting the first candidate again. The focused
    // control is reached last, so it keeps the focus when it is the only one eligible.
    while (!Eligible(candidate)) {
        candidate = step(candidate);
        if (!candidate || candidate == first)
            return 0;
    }
    DlgSetFocus(candidate);
    return 1;
}

void DlgSetFocusField(_CTRL* control, _CTRL* value) {
    _CTRL* const dialog = CtrlDialogOf(control);
    // The control given only leads to the dialog. With kCtrlNoFocusRecord null is stored whatever
    // the value, and code that reads the field relies on that.
    dialog->dialog.focus = (dialog->flags & kCtrlNoFocusRecord) ? nullptr : value;
}

_CTRL* CtrlNextSibling(_CTRL* control) {
    if (control->next)
        return control->next;
    return CtrlDialogOf(control)->dialog.children;
}

_CTRL* CtrlPrevSibling(_CTRL* control) {
    _CTRL* const first = CtrlDialogOf(control)->dialog.children;
    _CTRL* last = first;
    for (_CTRL* c = first; c; c = c->next) {
        // The list has no back links, so the one before is found by walking. No link leads to the
        // first child, so the walk then ends with the last one and the step wraps round.
        if (c->next == control)
            return c;
        last = c;
    }
    return last;
}

void DlgSetHover(_CTRL* dialog, _CTRL* control) {
    LoseHover(dialog);
    if (control == dialog)
        return;
    control->flags |= kCtrlHover;
    CtrlSendUserMsg(kMsgMouseEnter, 0, control);
    dialog->dialog.hover = control;
    if (control->text)
        CtrlMarkRedraw(control);
}

void DlgUpdateHover(_CTRL* dialog, _EVENT* event) {
    _CTRL* const under = DlgControlAtPoint(event, dialog);
    if (!under) {
        DlgClearHover(dialog);
        return;
    }
    // A control already under the cursor is left alone, otherwise each mouse move would send it
    // kMsgMouseEnter again.
    if (!(under->flags & kCtrlHover))
        DlgSetHover(dialog, under);
}

void DlgClearHover(_CTRL* dialog) {
    LoseHover(dialog);
    dialog->dialog.hover = nullptr;
}

void CtrlHoverIfUnderCursor(_EVENT* event, _CTRL* dialog, _CTRL* control) {
    if (!(control->flags & kCtrlVisible) || !InsideChild(dialog, control, event))
        return;
    _EVENT query = UserEvent(kMsgHitQuery, 0, event->x, event->y);
    if (control->proc(control, &query) && dialog->dialog.hover != control)
        DlgSetHover(dialog, control);
}

_CTRL* DlgControlAtPoint(_EVENT* event, _CTRL* dialog) {
    if (!Inside(dialog, event->x, event->y))
        return nullptr;
    _EVENT query = UserEvent(kMsgHitQuery, 0, event->x, event->y);
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        // The first child in list order that contains the point and accepts the query wins. One
        // that declines is passed over, so a control lying under it can still be hit.
        if (InsideChild(dialog, c, event) && c->proc(c, &query))
            return c;
    }
    return dialog->proc(dialog, &query) ? dialog : nullptr;
}

void CtrlShow(_CTRL* control) {
    if (control->flags & kCtrlVisible)
        return;
    // The handler sets the visible flag, not this function. During a show delay the message is
    // accepted while the control stays hidden.
    if (CtrlSendUserMsg(kMsgShow, 0, control))
        CtrlMarkRedraw(control);
}

void CtrlHide(_CTRL* control) {
    if (!(control->flags & kCtrlVisible))
        return;
    if (!CtrlSendUserMsg(kMsgHide, 0, control))
        return;
    // Sent after the control has become invisible: DlgMoveFocus then finds it ineligible and gives
    // the focus to another.
    CtrlSendUserMsg(kMsgFocusOut, 0, control);
    CtrlMarkRedraw(control);
}

void CtrlSetVisible(uint32_t show, _CTRL* control) {
    if (show)
        CtrlShow(control);
    else
        CtrlHide(control);
}

void CtrlEnable(_CTRL* control) {
    if (!(control->flags & kCtrlDisabled))
        return;
    // Cleared before the hover update, because the default answer to the hit query is no for a
    // disabled control.
    control->flags &= ~kCtrlDisabled;
    _EVENT event = UserEvent(kMsgHitQuery, 0, MouseX, MouseY);
    DlgUpdateHover(CtrlDialogOf(control), &event);
    CtrlMarkRedraw(control);
}

void CtrlDisable(_CTRL* control) {
    if (control->flags & kCtrlDisabled)
        return;
    // Disabled is set before the focus is taken away, so the search for a new focus skips this
    // control.
    control->flags = (control->flags | kCtrlDisabled) & ~kCtrlHover;
    CtrlMarkRedraw(control);
    CtrlSendUserMsg(kMsgFocusOut, 0, control);
}

void CtrlSetEnabled(bool enabled, _CTRL* control) {
    if (!control)
        return;
    if (enabled)
        CtrlEnable(control);
    else
        CtrlDisable(control);
}

void CtrlSetText(_CTRL* control, char* text) {
    // Only the pointer is kept, so the buffer has to outlive its use by the control.
    control->text = text;
    CtrlMarkRedraw(control);
}

void CtrlMarkRedraw(_CTRL* control) {
    // The flag marks a redraw already asked for, so several changes in a row invalidate the
    // control once.
    if (control->flags & kCtrlRedraw)
        return;
    control->flags |= kCtrlRedraw;
    InvalidateControl(control);
}

bool CtrlCanActivate(const _CTRL* control) {
    // A negative id counts as able to be activated without the interactive flag, except
    // kCtrlIdNever, which rules it out altogether.
    return (control->flags & kCtrlVisible) && !(control->flags & kCtrlDisabled) &&
           control->id != kCtrlIdNever && (control->id < 0 || (control->flags & kCtrlInteractive));
}

uint32_t DlgDialogProc(_CTRL* dialog, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
        case EventType::KeyUp:
            return KeyInput(dialog, event);
        case EventType::MouseMove:
            if (Inside(dialog, event->x, event->y))
                DlgUpdateHover(dialog, event);
            else
                DlgClearHover(dialog);
            // The move is used up only by a modal dialog; otherwise the dialogs below see it too
            // and can drop their own hover.
            return ModalFlag(dialog);
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
        case EventType::RightDown:
        case EventType::RightDoubleClick:
            return PressInput(dialog, event);
        case EventType::UserMessage:
            return UserMessage(dialog, event);
        case EventType::Character:
            return CharInput(dialog, event);
        default:
            // Releases reach the controls that captured them; middle
            // buttons, ticks and the game's own types are not the dialogs'.
            return 0;
    }
}

uint32_t DlgDefaultProc(_EVENT* event, _CTRL* control) {
    switch (event->code) {
        case kMsgDestroy:
            // Timers, captures and queued activations are dropped while the record is still valid,
            // ahead of the free that may end this case.
            DlgKillTimers(control);
            CtrlForget(control);
            FreePicture(control);
            // Only a dialog can begin a block of its own; a child's record
            // lies inside its dialog's block, whatever its flags say.
            if ((control->flags & kCtrlFreeRecord) && IsDialog(control))
                KMEM_FREE(control);
            return 1;
        case kMsgHitQuery:
            return CtrlCanActivate(control) ? 1 : 0;
        case kMsgFocusIn:
            return 1;
        case kMsgFocusOut:
            CtrlForget(control);
            if (IsDialog(control)) {
                PassToChildren(control, event);
            } else if (control->parent && control->parent->dialog.focus == control) {
                // The focus passes to the next eligible sibling, and the field is cleared only
                // when there is none, so it doesn't keep a control that can't have the focus.
                if (!DlgMoveFocus(control->parent, CtrlNextSibling))
                    control->parent->dialog.focus = nullptr;
            }
            return 1;
        case kMsgTimer:
            if (IsDialog(control)) {
                PassToChildren(control, event);
            } else if (event->param == kTimerShowDelay && !(control->flags & kCtrlVisible) &&
                       control->showDelay) {
                // Takes 100 off for each timer message and stops at 0, so the unsigned field can't
                // wrap.
                control->showDelay = uint16_t(control->showDelay > 100 ? control->showDelay - 100 : 0);
                // The delay must be 0 before CtrlShow is called, since kMsgShow leaves a control
                // hidden while a delay remains.
                if (!control->showDelay)
                    CtrlShow(control);
            }
            return 1;
        case kMsgOpen:
            if (control->showDelay) {
                CtrlHide(control);
                // Rounds to the nearest hundred to match the countdown: 250 becomes 300 and lasts
                // three timer messages, 249 becomes 200 and lasts two.
                control->showDelay = uint16_t((control->showDelay + 50) / 100 * 100);
            }
            return 1;
        case kMsgShow:
            if (!control->showDelay) {
                control->flags |= kCtrlVisible;
                // A control can appear under a resting cursor, and no mouse move would then give
                // it the hover.
                if (control->parent)
                    CtrlHoverIfUnderCursor(event, control->parent, control);
            }
            return 1;
        case kMsgHide:
            control->flags &= ~kCtrlVisible;
            return 1;
        default:
            return 0;
    }
}

// Empties both arrays without sending messages, so it doesn't touch controls that may already be
// gone.
void ResetDlgEventForTesting() {
    for (_CTRL*& slot : CaptureSlots)
        slot = nullptr;
    for (PendingActivation& p : PendingActivations)
        p = PendingActivation{0, nullptr};
}
