// The glue popups: OK, OK-Cancel and the titled message.
#include "glue/gluPopup.h"

#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostAssert.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/gds/picture.h"
#include "shell/init.h"

#include <algorithm>
#include <cstring>
#include <string>

// Runs the glue popups as modal dialogs, one handler table per kind. RunPopup closes a popup that
// is still open, copies text, title, picture path and handlers into shared variables, and
// RunPopupDialog then loads the resource and blocks until the dialog ends. GluPopupProc reads
// those variables while the dialog opens, so they have to be filled before the run starts. The
// edit and history popups put their own handler in front of GluPopupProc, and they hand their
// results back through gEditText and gHistoryChoice because the controls are gone when the modal
// run returns.
_CTRL* GluOpenPopup = nullptr;
int32_t GluPopupCloseResult = 0;

namespace {

constexpr int16_t kPopupOk = 1;
constexpr int16_t kPopupText = 2;
constexpr int16_t kPopupTitle = 5;
constexpr int16_t kPopupField = 4;
constexpr uint32_t kTextSize = 256;
constexpr char kRefusedCharacters[] = "*\\/:><|&+^?-";
constexpr uint8_t kBackspace = 8;

char gPopupText[kTextSize] = {};
char gPopupTitle[kTextSize] = {};
const CtrlProc* gPopupHandlers = nullptr;
uint32_t gPopupHandlerCount = 0;
std::string gPopupPicture;
char gEditText[kTextSize] = {};
uint32_t gEditLimit = kTextSize;
const char* gEditExtraRefused = nullptr;

// The handler tables follow the control ids: entry 0 serves control 1 (OK), entry 1 control 2 (the
// text), and entry 4 in kSplitHandlers control 5 (the title). A null entry holds the place of an
// id without a handler here, so that the later entries stay in step.
const CtrlProc kOkHandlers[] = {DlgCloseButtonProc, StaticTextProc};
const CtrlProc kOkCancelHandlers[] = {DlgCloseButtonProc, StaticTextProc, DlgCloseButtonProc};
const CtrlProc kSplitHandlers[] = {DlgCloseButtonProc, StaticTextProc, nullptr, nullptr, StaticTextProc};

// The popup's picture: the named file of the palette set of the screen below.
std::string PopupPicture(const char* name) {
    const uint32_t set = GluPaletteSetOfScreen(GlueScreenId);
    return std::string(GluePaletteSets[set].folder) + "\\" + name;
}

void SetFittedText(_CTRL* dialog, int16_t id, const char* text) {
    _CTRL* control = DlgFindControl(dialog, id);
    if (!control)
        return;
    GluSetItemText(dialog, id, text);
    GluPopupFitText(control);
}

_CTRL* EditField(_CTRL* dialog) {
    return DlgFindControl(dialog, kPopupField);
}

// OK follows the field's content, so this has to run after each change of the text. A null text
// counts as empty.
void UpdateOk(_CTRL* dialog) {
    _CTRL* ok = DlgFindControl(dialog, kPopupOk);
    const _CTRL* field = EditField(dialog);
    if (!ok || !field)
        return;
    if (field->text && field->text[0])
        CtrlEnable(ok);
    else
        CtrlDisable(ok);
}

bool Refused(uint8_t ch) {
    // strchr also finds the terminating zero of its string, so without this test a zero character
    // would count as refused.
    if (ch == 0)
        return false;
    return std::strchr(kRefusedCharacters, ch) || (gEditExtraRefused && std::strchr(gEditExtraRefused, ch));
}

uint32_t GluPopupProc(_CTRL* dialog, _EVENT* event);

// Handles kMsgOpened itself and passes it straight to DlgDialogProc, so the title step of
// GluPopupProc does not run for the edit popup. The other messages go on to GluPopupProc.
uint32_t GluPopupEditDialogProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        SetFittedText(dialog, kPopupText, gPopupText);
        if (_CTRL* field = EditField(dialog)) {
            field->flags |= kCtrlNoFocusOutline;
            EditSetText(gEditText, field);
            field->userValue = gEditText[0] ? 1 : 0; // the first typed character replaces the text
            UpdateOk(dialog);
            DlgSetFocus(field);
            CtrlMarkRedraw(field);
        }
        return DlgDialogProc(dialog, event);
    }
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgDestroy) {
        // The text must be saved before GluPopupProc releases the dialog. It is saved on cancel
        // too, but GluPopupEdit then ignores it.
        if (const _CTRL* field = EditField(dialog))
            KStrCopy(gEditText, field->text ? field->text : "", kTextSize - 1);
    }
    return GluPopupProc(dialog, event);
}

// Prepares the dialog on kMsgOpen, centres it on kMsgShowing, and sets the texts on kMsgOpened.
// DlgDialogProc still gets every message afterwards.
uint32_t GluPopupProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen:
            if (!dialog->picture.bits)
                LoadPictureBitmap(gPopupPicture.c_str(), &dialog->picture, nullptr);
            GluPrepareDialog(gPopupHandlers, dialog, gPopupHandlerCount);
            CtrlMarkRedraw(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgShowing:
            DlgCenterInMenus(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgOpened:
            SetFittedText(dialog, kPopupText, gPopupText);
            if (gPopupTitle[0])
                SetFittedText(dialog, kPopupTitle, gPopupTitle);
            return DlgDialogProc(dialog, event);
        case kMsgDestroy:
            GluReleaseDialog(dialog);
            // Cleared with the dialog, so that the next RunPopup does not close one that no longer
            // exists. The close result goes back to 0 as well, so that a value set for one popup
            // does not end a later one.
            GluOpenPopup = nullptr;
            GluPopupCloseResult = 0;
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

// Reads the dialog resource and runs it modally with its handler.
int32_t RunPopupDialog(const char* resource, CtrlProc proc) {
    _CTRL* popup = GluLoadScreenDialog(resource);
    GluOpenPopup = popup;
    // The modal run reports through the same global that the screen below uses, so the value from
    // before the run is put back and the popup's result travels only as the return value.
    const int32_t saved = DlgResult;
    const int32_t result = DlgRunModal(popup, proc);
    DlgResult = saved;
    return result;
}

int32_t RunPopup(const char* resource, const char* picture, const CtrlProc* handlers, uint32_t count,
                 const char* title, const char* text, CtrlProc proc = GluPopupProc) {
    // An earlier popup is closed before the shared variables are overwritten. Its result is
    // GluPopupCloseResult, or 3 when that is 0.
    if (GluOpenPopup) {
        DlgResult = GluPopupCloseResult ? GluPopupCloseResult : 3;
        DlgClose(GluOpenPopup);
    }
    // Null texts become empty ones. An empty title makes GluPopupProc skip the title control.
    KStrCopy(gPopupText, text ? text : "", sizeof gPopupText);
    KStrCopy(gPopupTitle, title ? title : "", sizeof gPopupTitle);
    gPopupHandlers = handlers;
    gPopupHandlerCount = count;
    gPopupPicture = PopupPicture(picture);
    return RunPopupDialog(resource, proc);
}

// The history popup's state: the table of names, the steps, the progress
// and the choice.
constexpr int16_t kHistoryList = 7;
constexpr uint32_t kGameModeText = 170;
const void* gHistoryTable = nullptr;
const CampaignStep* gHistorySteps = nullptr;
uint32_t gHistoryProgress = 0;
const CampaignStep* gHistoryChoice = nullptr;

bool Offered(const CampaignStep& step, uint32_t progress) {
    return step.mission <= progress && step.historyName != 0;
}

// Adds one row per offered step; the step table ends at the entry whose mission is 0. Layout is
// suspended while rows are added and updated once at the end.
void FillHistoryList(_CTRL* dialog) {
    _CTRL* list = DlgFindControl(dialog, kHistoryList);
    if (!list || !gHistorySteps)
        return;
    list->flags |= uint32_t(kListSuspended) | uint32_t(kCtrlNoFocusOutline);
    for (uint32_t i = 0; gHistorySteps[i].mission != 0; ++i) {
        if (!Offered(gHistorySteps[i], gHistoryProgress))
            continue;
        const char* name =
            gHistoryTable ? StringTableEntry(gHistoryTable, gHistorySteps[i].historyName) : nullptr;
        const int32_t row = ListBoxAddString(name ? name : "", list, 0);
        // Skipped steps make row and step numbers differ, so each row keeps its step index. With
        // three reached steps of which the second has no history name, rows 0 and 1 hold indices 0
        // and 2. A negative row means there is no row to store it in.
        if (row >= 0)
            list->list.itemData[row] = i;
    }
    if (list->flags & kListSuspended) {
        list->flags &= ~kListSuspended;
        ListBoxUpdateLayout(list);
    }
    if (list->list.count > 0) {
        CtrlSendUserMsg(kMsgSetValue, 0, list);
        ListBoxSelect(0, list);
    }
}

// Takes the selection only when the dialog is ending with OK. Otherwise gHistoryChoice stays null,
// which is the answer for a cancel.
void TakeHistoryChoice(_CTRL* dialog) {
    const _CTRL* list = DlgFindControl(dialog, kHistoryList);
    if (DlgResult != kPopupOk || !list || list->list.count == 0 || list->list.selection == kListNoSelection)
        return;
    // Points into the caller's step table, so the result is valid as long as that table is.
    gHistoryChoice = &gHistorySteps[list->list.itemData[list->list.selection]];
}

} // namespace

uint32_t GluPopupHistoryProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened)
        FillHistoryList(dialog);
    // The choice is read before the click is passed on, while the list and its selection are still
    // there.
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgClick)
        TakeHistoryChoice(dialog);
    return GluPopupProc(dialog, event);
}

void SetPopupHistoryForTesting(uint32_t progress, const CampaignStep* steps, const void* table) {
    gHistoryProgress = progress;
    gHistorySteps = steps;
    gHistoryTable = table;
    gHistoryChoice = nullptr;
}

// Returns the full number of offered steps even when it is above `capacity`; only the first
// `capacity` indices are written. With capacity 0 it just counts, and `indices` may be null.
uint32_t GluHistoryOfferedSteps(uint32_t progress, const CampaignStep* steps, uint32_t* indices,
                                uint32_t capacity) {
    uint32_t count = 0;
    for (uint32_t i = 0; steps[i].mission != 0; ++i)
        if (Offered(steps[i], progress)) {
            if (count < capacity)
                indices[count] = i;
            ++count;
        }
    return count;
}

const CampaignStep* GluPopupHistory(uint32_t progress, const CampaignStep* steps) {
    KAVEL_ASSERT(steps);
    if (GluHistoryOfferedSteps(progress, steps, nullptr, 0) < 2)
        return &steps[0];
    static const CtrlProc kHistoryHandlers[] = {
        DlgCloseButtonProc, nullptr, DlgCloseButtonProc, nullptr, nullptr, nullptr, ListBoxProc};
    // Fills the shared variables directly instead of calling RunPopup, which would close the popup
    // below.
    gPopupHandlers = kHistoryHandlers;
    gPopupHandlerCount = std::size(kHistoryHandlers);
    gPopupText[0] = 0;
    gPopupTitle[0] = 0;
    uint32_t size = 0;
    void* table = LoadDataFile("rez\\gluHist.tbl", &size, __FILE__, __LINE__);
    if (!IsValidStringTable(table, size))
        FatalError("rez\\gluHist.tbl: damaged string table");
    // Also resets gHistoryChoice to null, so a choice from an earlier run cannot be returned after
    // a cancel.
    SetPopupHistoryForTesting(progress, steps, table);
    gPopupPicture = "glue\\campaign\\pHist.pcx";
    RunPopupDialog("rez\\gluHist.bin", GluPopupHistoryProc);
    // The list is filled from this table during the run, so it can be freed only after the dialog
    // has ended.
    KMEM_FREE(table);
    gHistoryTable = nullptr;
    return gHistoryChoice;
}

int32_t GluPopupGameMode() {
    static const CtrlProc kGameModeHandlers[] = {nullptr,           StaticTextProc, DlgCloseButtonProc,
                                                 nullptr,           StaticTextProc, DlgCloseButtonProc,
                                                 DlgCloseButtonProc};
    return RunPopup("rez\\gluGameMode.bin", "retail_ex.pcx", kGameModeHandlers, std::size(kGameModeHandlers),
                    nullptr, GlueString(kGameModeText));
}

// The result of the run is dropped: 1 comes back even when the popup was closed from outside.
int32_t GluPopupOk(const char* text) {
    RunPopup("rez\\gluPOk.bin", "pOPopup.pcx", kOkHandlers, std::size(kOkHandlers), nullptr, text);
    return 1;
}

int32_t GluPopupOkCancel(const char* text) {
    return RunPopup("rez\\gluPOkCancel.bin", "pDPopup.pcx", kOkCancelHandlers, std::size(kOkCancelHandlers),
                    nullptr, text) == kPopupOk
               ? 1
               : 0;
}

int32_t GluPopupOkSplit(const char* title, const char* text) {
    if (!title || !title[0])
        return GluPopupOk(text);
    RunPopup("rez\\gluPOkSplit.bin", "pOPopup.pcx", kSplitHandlers, std::size(kSplitHandlers), title, text);
    return 1;
}

int32_t GluPopupEdit(const char* prompt, char* buffer, uint32_t size, const char* extraRefused) {
    KAVEL_ASSERT(buffer && size >= 1);
    static const CtrlProc kEditHandlers[] = {DlgCloseButtonProc, StaticTextProc, DlgCloseButtonProc,
                                             GluPopupEditProc};
    // The start text and the limits must be in place before the run, since the dialog reads them
    // as it opens and as keys arrive. `buffer` is written only after OK.
    KStrCopy(gEditText, buffer, kTextSize);
    SetPopupEditLimitsForTesting(size, extraRefused);
    const int32_t result = RunPopup("rez\\gluPEdit.bin", "pEPopup.pcx", kEditHandlers,
                                    std::size(kEditHandlers), nullptr, prompt, GluPopupEditDialogProc);
    if (result != kPopupOk)
        return 0;
    KStrCopy(buffer, gEditText, size);
    gEditText[0] = 0;
    return 1;
}

// Filters characters before EditProc sees them. Refused ones are swallowed, since 1 is returned
// for every character.
uint32_t GluPopupEditProc(_CTRL* field, _EVENT* event) {
    if (event->type != uint16_t(EventType::Character)) {
        const uint32_t taken = EditProc(field, event);
        // Keys that arrive as key events may change the text too, so OK is brought up to date
        // after them.
        if (event->type == uint16_t(EventType::KeyDown) || event->type == uint16_t(EventType::KeyRepeat))
            UpdateOk(CtrlDialogOf(field));
        return taken;
    }
    const uint8_t ch = uint8_t(event->key);
    if (!Refused(ch)) {
        // The first accepted character clears the stored text, and this happens before the space
        // rule. A space typed first over "Map" therefore leaves the field empty and OK disabled.
        if (field->userValue) {
            EditSetText("", field);
            field->userValue = 0;
        }
        const size_t length = field->text ? std::strlen(field->text) : 0;
        // The limit counts the terminating zero. With a size of 5, a text of 3 characters takes
        // one more (4 < 5), but a text of 4 does not (5 < 5).
        if (length + 1 < gEditLimit) {
            if (!(ch == ' ' && length == 0))
                EditProc(field, event);
        } else if (ch == kBackspace) {
            // Backspace must still work in a full field, or the text could not be shortened with
            // it.
            EditProc(field, event);
        }
    }
    UpdateOk(CtrlDialogOf(field));
    return 1;
}

// The limit is capped at the size of gEditText. `extraRefused` is kept as a pointer and must stay
// valid while the popup is open.
void SetPopupEditLimitsForTesting(uint32_t size, const char* extraRefused) {
    gEditLimit = std::min<uint32_t>(size, kTextSize);
    gEditExtraRefused = extraRefused;
}

namespace {

// The pixel width of a text's widest line in the current font.
int32_t WidestLine(const char* text) {
    int32_t widest = 0;
    std::string line;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == 0) {
            widest = std::max(widest, FontTextWidth(line.c_str()));
            line.clear();
            if (*p == 0)
                return widest;
        } else {
            line += *p;
        }
    }
}

} // namespace

// Starts at the control's present size and only goes down. A control that is already small is left
// alone, and so is one without text. The font that was current before is selected again at the
// end.
void GluPopupFitText(_CTRL* control) {
    const char* text = CtrlDisplayText(control);
    if (!text)
        return;
    _FONT* const previous = CurrentFont;
    constexpr uint32_t kSizes[] = {kCtrlFontHuge, kCtrlFontLarge, 0, kCtrlFontSmall};
    uint32_t size = 0;
    while (size < 3 && kSizes[size] != (control->flags & kCtrlFontMask))
        ++size;
    // At least 1, because the width is a divisor below.
    const int32_t w = std::max(1, control->right - control->left + 1);
    const int32_t h = control->bottom - control->top + 1;
    for (; size < 3; ++size) {
        control->flags = (control->flags & ~kCtrlFontMask) | kSizes[size];
        CtrlSelectFont(control);
        const int32_t width = WidestLine(text);
        // Compares in tenths of a line: the widest line's width over the control's width, plus one
        // spare line, against the lines the height holds. A width of 300 in 200 pixels gives 15 +
        // 10 = 25. A height of 60 with FontHeight 15 gives 600 / 16 = 37, so it fits; a height of
        // 36 gives 22, and the next size is tried.
        if (width * 10 / w + 10 < h * 10 / (int32_t(FontHeight) + 1))
            break;
        // Sets the next smaller size already here, so that when normal fails too, the control ends
        // up small without another measurement.
        control->flags = (control->flags & ~kCtrlFontMask) | kSizes[size + 1];
    }
    FontSelect(previous);
}
