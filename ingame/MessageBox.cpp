// The OK, OK/Cancel and wait boxes.
#include "ingame/MessageBox.h"

#include "ingame/InGameDialog.h"
#include "shell/cur.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/modeloop.h"
#include "shell/window.h"

#include <optional>
#include <string>

namespace {

// Keeps separate state for the modal and the modeless box, plus a wait text of its own. A caller's
// text is copied there before the dialog opens; the opened message then lends that string to the
// text control, and destruction takes it back before freeing it. The dialog procedure tells the
// two kinds apart by comparing with gModalDialog, so that pointer must be set before the modal
// loop runs. A held text or a pending callback also serves as the sign that a box is up.
constexpr int16_t kMessageText = 1;

// Each box keeps its own copy of its text: a modal box opened over a
// modeless one must not free the text the modeless one still shows.
struct BoxText {
    std::optional<std::string> text;
    bool wantLook = true;
    bool lookB = false;
    std::string tileFile;
};
BoxText gModal;
BoxText gModeless;
std::optional<std::string> gWaitText;
MessageCallback gCallback = nullptr;
_CTRL* gModalDialog = nullptr;

// Any dialog other than gModalDialog counts as modeless, so the answer changes once
// MessageDialogDestroy has cleared that pointer.
BoxText& BoxOf(const _CTRL* dialog) {
    return dialog == gModalDialog ? gModal : gModeless;
}

// The control borrows the string's buffer, so the string must stay unchanged until the control's
// text is set to null again.
void ShowText(_CTRL* dialog, const std::optional<std::string>& text) {
    if (_CTRL* control = DlgFindControl(dialog, kMessageText)) {
        control->text = text ? const_cast<char*>(text->c_str()) : nullptr; // not a copy
        CtrlMarkRedraw(control);
    }
}

void InitMessageDialog(_CTRL* dialog) {
    const BoxText& box = BoxOf(dialog);
    BuildDialogFrame(box.tileFile.empty() ? nullptr : box.tileFile.c_str(), dialog);
    if (box.wantLook) {
        if (box.lookB)
            PrepareInGameDialogAlt(dialog);
        else
            PrepareInGameDialog(dialog);
    }
    DlgMarkDefaultButton(dialog, 3, kInGameButtonLook);
    DlgMarkCancelButton(dialog, 5, kInGameButtonLook);
    ShowText(dialog, box.text);
}

// The control's pointer goes first, then the string it points into. The text is also released
// before gModalDialog is cleared, since BoxOf would pick the modeless one afterwards.
uint32_t MessageDialogDestroy(_CTRL* dialog, _EVENT* event) {
    if (_CTRL* control = DlgFindControl(dialog, kMessageText))
        control->text = nullptr;
    BoxOf(dialog).text.reset();
    if (dialog == gModalDialog) {
        gModalDialog = nullptr;
        return DlgDialogProc(dialog, event);
    }
    return InGameDialogDestroy(dialog, event);
}

void EndMessageDialog(_CTRL* dialog) {
    // Noted before DlgClose, because destroying the dialog clears gModalDialog and a modal box
    // would then pass for a modeless one.
    const bool modeless = dialog != gModalDialog;
    DlgClose(dialog);
    if (!modeless)
        return;
    if (const MessageCallback callback = gCallback) {
        // Cleared before the call, since ShowMessageDialog ignores requests while a callback is
        // set, including one the callback makes itself.
        gCallback = nullptr;
        callback(DlgResult);
    }
}

int32_t RunModalBox(const char* resource, bool ownLook, const char* text, const char* tileFile) {
    gModal.text = text ? text : "";
    gModal.wantLook = ownLook;
    gModal.lookB = ownLook;
    gModal.tileFile = tileFile ? tileFile : "";
    _CTRL* const dialog = LoadInGameDialog(resource);
    gModalDialog = dialog;
    return DlgRunModal(dialog, MessageDialogProc);
}

} // namespace

int32_t ShowOkDialog(bool ownLook, const char* text, const char* tileFile) {
    return RunModalBox("rez\\ok.bin", ownLook, text, tileFile);
}

int32_t ShowOkCancelDialog(bool ownLook, const char* text, const char* tileFile) {
    return RunModalBox("rez\\okcancel.bin", ownLook, text, tileFile);
}

void ShowMessageDialog(const char* text, MessageCallback callback, const char* resourceFile) {
    // An ignored request also drops its callback, which then never runs.
    if (gModeless.text || gModal.text || gCallback)
        return;
    gCallback = callback;
    gModeless.text = text ? text : "";
    gModeless.wantLook = true;
    gModeless.lookB = false;
    gModeless.tileFile.clear();
    OpenModelessDialog(resourceFile, MessageDialogProc);
}

void ShowWaitDialog(const char* text) {
    if (gWaitText)
        return;
    // A null text becomes an empty string, so the optional still holds a value and WaitBoxShown
    // answers true.
    gWaitText = text ? text : "";
    OpenModelessDialog("rez\\wait.bin", WaitDialogProc);
    RefreshScreen();
}

bool MessageBoxShown() {
    return gModeless.text || gModal.text || gCallback;
}

bool WaitBoxShown() {
    return gWaitText.has_value();
}

uint32_t MessageDialogProc(_CTRL* dialog, _EVENT* event) {
    // Destroy and click end here with 1; the opened and showing messages go on to InGameInputRule
    // after their own work.
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                InitMessageDialog(dialog);
                break;
            case kMsgDestroy:
                MessageDialogDestroy(dialog, event);
                return 1;
            case kMsgClick:
                EndMessageDialog(dialog);
                return 1;
            case kMsgShowing:
                if (AppMode == kAppModeMenus)
                    DlgCenterInMenus(dialog);
                break;
            default:
                break;
        }
    }
    return InGameInputRule(dialog, event);
}

uint32_t WaitDialogProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgOpened) {
            BuildDialogFrame(nullptr, dialog);
            PrepareInGameDialog(dialog);
            ShowText(dialog, gWaitText);
            SetCursorKind(kCursorIllegal); // the busy cursor while the save is written
            CursorRedraw();
        } else if (event->code == kMsgDestroy) {
            if (_CTRL* control = DlgFindControl(dialog, kMessageText))
                control->text = nullptr;
            gWaitText.reset();
        }
    }
    return InGameInputRule(dialog, event);
}
