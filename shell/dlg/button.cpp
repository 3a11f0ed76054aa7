// Buttons, option buttons, check boxes, pictures and static texts.
#include "shell/dlg/button.h"

#include "kavel/core/KMem.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/skin.h"

#include <algorithm>
#include <climits>

// Turns mouse presses, keyboard activation and dialog messages into pressed looks, clicks and
// checked states. ButtonBaseProc captures the mouse on a press, follows it and, on a release over
// the button, has a click message sent to the button. The handlers for push, option, check and
// closing buttons look at that message before ButtonBaseProc does and give the click its meaning.
// The pressed flag carries the state between these events. Texts and pictures answer a few
// messages and let mouse events pass.
UiSoundFn UiSoundHook = nullptr;
const std::array<int16_t, 8> ButtonStyleFrames = {3, 83, 0, 103, 112, 121, 130, 140};

namespace {

constexpr uint16_t kCheckBoxFrameBase = 11;
constexpr uint32_t kCloseButtonStyle = 4;

void PlaySound(uint32_t code) {
    if (UiSoundHook)
        UiSoundHook(code);
}

bool IsUserMessage(const _EVENT* event, uint32_t code) {
    return event->type == uint16_t(EventType::UserMessage) && event->code == code;
}

bool IsOption(const _CTRL* c) {
    return c && c->type == uint16_t(CtrlType::OptionButton);
}

// The click of a button that ends its dialog: the dialog's handler closes it.
uint32_t CloseWithResult(_CTRL* button, _EVENT* event) {
    // The result and the dialog are taken from the button first, because the dialog's handler may
    // free the button.
    DlgResult = button->id;
    _CTRL* const dialog = CtrlDialogOf(button);
    dialog->proc(dialog, event);
    return 1;
}

// The control can only grow: with top 10, bottom 18 and a metric of 16 the bottom becomes 26,
// while a bottom of 30 stays.
void AtLeastAsTallAs(_CTRL* c, SkinMetric metric) {
    c->bottom = int16_t(std::max<int32_t>(c->bottom, c->top + SkinMetricOf(metric)));
}

_CTRL* MarkButton(_CTRL* control, int16_t id, uint32_t styleIndex, uint32_t flagBits) {
    if (styleIndex >= ButtonStyleFrames.size())
        return nullptr;
    _CTRL* const button = DlgFindControl(control, id);
    if (!button)
        return nullptr;
    button->flags |= flagBits;
    button->frameBase = uint16_t(ButtonStyleFrames[styleIndex]);
    return button;
}

} // namespace

void ButtonTrack(_EVENT* event, _CTRL* button) {
    const _CTRL* dialog = CtrlDialogOf(button);
    // The button's rectangle is relative to its dialog and includes its edges: with the dialog's
    // left at 100 and a button from 20 to 80, an event at x = 180 is over it and one at 181 is
    // not.
    const int32_t x = event->x - dialog->left, y = event->y - dialog->top;
    const bool over = x >= button->left && x <= button->right && y >= button->top && y <= button->bottom;
    const bool pressed = (button->flags & kCtrlPressed) != 0;
    // Sound and redraw come with a change of state, so moves inside the button cause neither.
    if (over && !pressed) {
        PlaySound(kUiSoundPressed);
        button->flags |= kCtrlPressed;
        CtrlMarkRedraw(button);
    } else if (!over && pressed) {
        button->flags &= ~kCtrlPressed;
        CtrlMarkRedraw(button);
    }
}

void ButtonRelease(_CTRL* button) {
    CtrlForget(button);
    if (!(button->flags & kCtrlPressed))
        return;
    button->flags &= ~kCtrlPressed;
    CtrlMarkRedraw(button);
    // The click may close and free the dialog: the button is not touched after.
    CtrlSendUserMsg(kMsgClick, 0, button);
    PlaySound(kUiSoundClicked);
}

uint32_t ButtonBaseProc(_CTRL* button, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
            CtrlSetCapture(button, uint16_t(EventType::LeftUp));
            CtrlSetCapture(button, uint16_t(EventType::MouseMove));
            ButtonTrack(event, button);
            return 1;
        case EventType::MouseMove:
            ButtonTrack(event, button);
            return 1;
        case EventType::LeftUp:
            // The release point is tracked first, since ButtonRelease clicks by the pressed flag
            // alone. The hover update comes before the click because the click may free the
            // dialog.
            ButtonTrack(event, button);
            DlgUpdateHover(CtrlDialogOf(button), event);
            ButtonRelease(button);
            return 1;
        case EventType::UserMessage:
            if (event->code == kMsgActivate) {
                CtrlMarkRedraw(button);
                if (button->flags & kCtrlPressed) {
                    ButtonRelease(button);
                } else {
                    // The press shows for 30 ms; then the same message comes again.
                    CtrlQueueActivation(button);
                    button->flags |= kCtrlPressed;
                }
                return 1;
            }
            if (event->code == kMsgFocusOut)
                button->flags &= ~kCtrlPressed;
            return DlgDefaultProc(event, button);
        default:
            return 0;
    }
}

// Clicks of buttons with other ids go on through ButtonBaseProc to DlgDefaultProc.
uint32_t ButtonProc(_CTRL* button, _EVENT* event) {
    if (IsUserMessage(event, kMsgClick) && (button->id == kCtrlIdDefault || button->id == kCtrlIdCancel))
        return CloseWithResult(button, event);
    return ButtonBaseProc(button, event);
}

uint32_t OptionButtonProc(_CTRL* button, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgClick:
                OptionButtonSelect(button);
                return 1;
            case kMsgSetValue:
                // A value of 0 is ignored; the check leaves this button when another one of its
                // group is selected.
                if (event->param)
                    OptionButtonSelect(button);
                return 1;
            case kMsgOpen:
                AtLeastAsTallAs(button, SkinMetric::OptionSize);
                break;
            default:
                break;
        }
    }
    return ButtonBaseProc(button, event);
}

uint32_t CheckBoxProc(_CTRL* button, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgClick:
                // No redraw mark is needed here, as ButtonRelease marks the button before it sends
                // the click; kMsgSetValue comes without a press and marks it itself.
                button->button.checked ^= 1;
                return 1;
            case kMsgSetValue:
                button->button.checked = event->param ? 1 : 0;
                CtrlMarkRedraw(button);
                return 1;
            case kMsgOpen:
                button->frameBase = kCheckBoxFrameBase;
                AtLeastAsTallAs(button, SkinMetric::CheckSize);
                break;
            default:
                break;
        }
    }
    return ButtonBaseProc(button, event);
}

uint32_t StaticTextProc(_CTRL* control, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return 0;
    switch (event->code) {
        case kMsgOpened:
        case kMsgFocusOut:
        case kMsgTimer:
        case kMsgOpen:
        case kMsgShow:
        case kMsgHide:
            return DlgDefaultProc(event, control);
        default:
            // No focus, no hit: clicks go to the control behind or the dialog.
            return 0;
    }
}

uint32_t PassiveCtrlProc(_CTRL* control, _EVENT* event) {
    return StaticTextProc(control, event);
}

uint32_t ImageCtrlProc(_CTRL* control, _EVENT* event) {
    if (IsUserMessage(event, kMsgDestroy)) {
        // The control owns the picture's bits unless the borrowed flag is set. The pointer is
        // cleared in both cases, so a second destroy message frees nothing.
        if (control->picture.bits && !(control->flags & kCtrlBorrowedPicture))
            KMEM_FREE(control->picture.bits);
        control->picture.bits = nullptr;
        return 0;
    }
    return StaticTextProc(control, event);
}

uint32_t DlgCloseButtonProc(_CTRL* button, _EVENT* event) {
    if (IsUserMessage(event, kMsgClick))
        return CloseWithResult(button, event);
    return ButtonBaseProc(button, event);
}

// Serves until the dialog has opened and then puts DlgCloseButtonProc in its own place, so the
// look is set once. The opening message still goes on to that handler.
uint32_t DlgCloseButtonSetupProc(_CTRL* button, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpened)) {
        button->flags |= kCtrlSkinButton;
        button->frameBase = uint16_t(ButtonStyleFrames[kCloseButtonStyle]);
        button->proc = DlgCloseButtonProc;
    }
    return DlgCloseButtonProc(button, event);
}

_CTRL* DlgMarkDefaultButton(_CTRL* control, uint32_t styleIndex, uint32_t flagBits) {
    return MarkButton(control, kCtrlIdDefault, styleIndex, flagBits);
}

_CTRL* DlgMarkCancelButton(_CTRL* control, uint32_t styleIndex, uint32_t flagBits) {
    return MarkButton(control, kCtrlIdCancel, styleIndex, flagBits);
}

// Walks down the ids until one is missing or not an option: with options 5, 6 and 7 and a text at
// 4, starting from 7 gives 5. The lower bound keeps id - 1 from wrapping to 32767.
_CTRL* OptionGroupFirst(_CTRL* button) {
    _CTRL* first = button;
    while (first->id > INT16_MIN) {
        _CTRL* const previous = DlgFindControl(first, int16_t(first->id - 1));
        if (!IsOption(previous))
            break;
        first = previous;
    }
    return first;
}

// The loop unchecks the whole group, this button included, and marks it for redraw, so the button
// is checked after the loop.
void OptionButtonSelect(_CTRL* button) {
    for (_CTRL* c = OptionGroupFirst(button); IsOption(c);) {
        c->button.checked = 0;
        CtrlMarkRedraw(c);
        if (c->id == INT16_MAX)
            break;
        c = DlgFindControl(c, int16_t(c->id + 1));
    }
    button->button.checked = 1;
}
