// The replay-name dialog.
#include "glue/ReplayNameDialog.h"

#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "kavel/core/KStr.h"
#include "match/NetError.h"
#include "match/ReplayFile.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/gds/font.h"
#include "shell/gds/picture.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs a modal dialog that asks for a replay name and then copies the last replay to it. The
// control handlers keep the parts in step: a chosen list entry fills the name field, the field's
// text decides whether the default button is enabled, and the selection does the same for the
// delete button. The typed name outlives the dialog in gTypedName, stored while the dialog is
// being destroyed, and ReplayNameDialog passes it to KeepLastReplayAs only when the modal loop
// ended with the default button.
constexpr const char* kDialogFile = "rez\\savegame.bin";
constexpr const char* kDialogPicture = "pReplay.pcx";
constexpr int16_t kList = 1, kNameEdit = 2, kDeleteButton = 3;
constexpr uint32_t kForbiddenCharacters = 17;
constexpr uint32_t kReplaceQuestion = 3;
constexpr uint32_t kKeepFailed = 100;
constexpr int32_t kQuestionNameWidth = 230;
constexpr uint8_t kBackspace = 8;

std::string gTypedName;
// The list's entries point at these texts while the dialog is open.
std::vector<std::string> gListedNames;

// A true result also means the selection is a valid index into the list's texts, which
// ReplayListProc relies on.
bool HasSelection(const _CTRL* list) {
    return list && list->list.count && list->list.selection != kListNoSelection &&
           list->list.selection < list->list.count;
}

void UpdateButtons(_CTRL* dialog) {
    const _CTRL* edit = DlgFindControl(dialog, kNameEdit);
    CtrlSetEnabled(edit && edit->text && edit->text[0], DlgFindControl(dialog, kCtrlIdDefault));
    CtrlSetEnabled(HasSelection(DlgFindControl(dialog, kList)), DlgFindControl(dialog, kDeleteButton));
}

std::string TrimmedTrailingBlanks(const char* text) {
    std::string name = text ? text : "";
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

void FillReplayList(_CTRL* list) {
    // The entries are cleared before gListedNames is replaced because they point into its strings.
    // The vector isn't changed while its texts are added, so the new pointers hold until the next
    // refill or the dialog's end.
    ListBoxClear(list);
    list->flags |= kListSuspended;
    gListedNames = ListReplayNames();
    for (const std::string& name : gListedNames)
        ListBoxAddString(name.c_str(), list, 0);
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
}

// A chosen entry's name goes into the field.
uint32_t ReplayListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        FillReplayList(list);
        const uint32_t taken = ListBoxProc(list, event);
        UpdateButtons(CtrlDialogOf(list));
        return taken;
    }
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgSetValue) {
        // The base handler runs first, so that the selection read below is the new one.
        ListBoxProc(list, event);
        if (HasSelection(list))
            if (_CTRL* edit = DlgFindControl(CtrlDialogOf(list), kNameEdit))
                EditSetText(TrimmedTrailingBlanks(list->list.itemTexts[list->list.selection]).c_str(), edit);
        UpdateButtons(CtrlDialogOf(list));
        return 1;
    }
    return ListBoxProc(list, event);
}

// The delete button removes the replay the field names (a list entry is
// chosen while it is enabled).
uint32_t ReplayDeleteProc(_CTRL* button, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgClick) {
        _CTRL* dialog = CtrlDialogOf(button);
        const _CTRL* edit = DlgFindControl(dialog, kNameEdit);
        DeleteReplay(TrimmedTrailingBlanks(edit ? edit->text : nullptr));
        if (_CTRL* list = DlgFindControl(dialog, kList)) {
            FillReplayList(list);
            // An index from before the refill could mean a different entry now, so the selection
            // is dropped before the buttons are updated.
            CtrlNotifySelection(kListNoSelection, list);
            CtrlMarkRedraw(list);
        }
        UpdateButtons(dialog);
        return 1;
    }
    return ButtonProc(button, event);
}

} // namespace

uint32_t ReplayNameEditProc(_CTRL* edit, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        edit->edit.editFlags = 3;
        edit->flags |= kCtrlEditOutline;
        return EditProc(edit, event);
    }
    if (event->type != uint16_t(EventType::Character))
        return EditProc(edit, event);
    const uint8_t ch = uint8_t(event->key);
    const char* forbidden = GetNetworkString(kForbiddenCharacters);
    const size_t length = edit->text ? std::strlen(edit->text) : 0;
    // Backspace skips the tests, so a full field can still be shortened. Otherwise `ch` must be
    // nonzero before strchr, which would match the forbidden string's terminator. At 25 characters
    // one more is let in, at 26 none. A refused character still returns 1, as handled.
    if (ch == kBackspace)
        EditProc(edit, event);
    else if (ch && !(forbidden && std::strchr(forbidden, ch)) && length < kReplayNameChars &&
             !(ch == ' ' && length == 0))
        EditProc(edit, event);
    UpdateButtons(CtrlDialogOf(edit));
    return 1;
}

uint32_t ReplayNameDialogProc(_CTRL* dialog, _EVENT* event) {
    // The order follows the control ids 1 to 3: list, name field, delete button.
    static const CtrlProc kHandlers[] = {ReplayListProc, ReplayNameEditProc, ReplayDeleteProc};
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen:
            if (!dialog->picture.bits) {
                const uint32_t set = GluPaletteSetOfScreen(GlueScreenId);
                const std::string picture = std::string(GluePaletteSets[set].folder) + "\\" + kDialogPicture;
                LoadPictureBitmap(picture.c_str(), &dialog->picture, nullptr);
            }
            GluPrepareDialog(kHandlers, dialog, uint32_t(std::size(kHandlers)));
            CtrlMarkRedraw(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgShowing:
            DlgCenterInMenus(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgOpened: {
            // The base handler goes first, so its own handling of the opening can't override the
            // focus set here.
            const uint32_t taken = DlgDialogProc(dialog, event);
            if (_CTRL* edit = DlgFindControl(dialog, kNameEdit))
                DlgSetFocus(edit);
            UpdateButtons(dialog);
            return taken;
        }
        case kMsgDestroy:
            // The text is copied before the release and the base handler below, while the field
            // can still be read.
            if (const _CTRL* edit = DlgFindControl(dialog, kNameEdit))
                gTypedName = TrimmedTrailingBlanks(edit->text);
            GluReleaseDialog(dialog);
            {
                const uint32_t taken = DlgDialogProc(dialog, event);
                // Cleared last, since list entries may point at these strings until the base
                // handler has finished.
                gListedNames.clear();
                return taken;
            }
        default:
            return DlgDialogProc(dialog, event);
    }
}

const std::string& ReplayNameTyped() {
    return gTypedName;
}

std::string ReplaceReplayQuestion(const std::string& name, int32_t width) {
    // Measured in the dialog's font, the normal one.
    _FONT* const previous = CurrentFont;
    FontSelect(FontNormal);
    std::string shown = name;
    if (FontTextWidth(shown.c_str()) > width) {
        // The dots count towards the width. If each character took 10 pixels, a 26-character name
        // (260) would be cut to 20 characters plus 3 dots for a width of 230. When not even the
        // dots fit, the loop stops at an empty name.
        while (!shown.empty() && FontTextWidth((shown + "...").c_str()) > width)
            shown.pop_back();
        shown += "...";
    }
    FontSelect(previous);
    return NetworkStringWithName(kReplaceQuestion, shown.c_str());
}

int32_t KeepLastReplayAs(const std::string& name) {
    // An empty path means the name can't be used, which is reported with the same text as a failed
    // copy. A cancelled question below returns 0 without a message.
    if (ReplayPath(name).empty()) {
        GluPopupOk(GetNetworkString(kKeepFailed));
        return 0;
    }
    if (ReplayExists(name) && !GluPopupOkCancel(ReplaceReplayQuestion(name, kQuestionNameWidth).c_str()))
        return 0;
    if (!CopyLastReplay(name)) {
        GluPopupOk(GetNetworkString(kKeepFailed));
        return 0;
    }
    return 1;
}

int32_t ReplayNameDialog(bool /*victory*/, uint8_t /*race*/) {
    // The dialog lies over the score screen, whose variant (chosen by the
    // outcome and the race) gives the screen id and so the picture's folder.
    gTypedName.clear();
    _CTRL* dialog = GluLoadScreenDialog(kDialogFile);
    // The value DlgResult had before the modal run is put back afterwards, so this dialog's
    // outcome travels only in `result`.
    const int32_t saved = DlgResult;
    const int32_t result = DlgRunModal(dialog, ReplayNameDialogProc);
    DlgResult = saved;
    // A name of nothing but blanks was trimmed to empty at closing and counts as cancelled.
    if (result != kCtrlIdDefault || gTypedName.empty())
        return 0;
    return KeepLastReplayAs(gTypedName);
}
