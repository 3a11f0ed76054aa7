// The save and load dialogs.
#include "ingame/SaveLoadDialog.h"

#include "host/HostThread.h"
#include "ingame/ChatCommands.h"
#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "ingame/MessageBox.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KStr.h"
#include "match/CommandStream.h"
#include "match/NetHousekeeping.h"
#include "match/SavedGameFolders.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/redraw.h"
#include "shell/modeloop.h"
#include "shell/shellutil.h"
#include "shell/window.h"
#include "state/MatchShared.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Runs the save and load dialogs, which share their setup, teardown and message handling and
// differ in what their buttons do. Opening reads the saved games into SaveGameList, from which the
// list box is filled, and closing empties it again. Saving and loading are not done here but
// queued as commands. Questions and errors appear in message boxes that take the dialog's place,
// so the name and row in question live in gKept, from which the reopened dialog restores them.
std::vector<SaveGameEntry> SaveGameList;
// Tick in milliseconds of the last queued save; 0 means none yet, and then the multiplayer waiting
// time does not apply.
uint32_t LastSaveTick = 0;

namespace {

constexpr const char* kSaveDialogFile = "rez\\savegame.bin";
constexpr const char* kLoadDialogFile = "rez\\loadgame.bin";
constexpr uint32_t kSaveIntervalMs = 120000;
constexpr uint32_t kSaveStampOffset = 40; // the save identifier in the settings
constexpr uint32_t kTextBytes = 256;
constexpr uint8_t kBackspace = 8;
enum : int16_t { kList = 1, kNameEdit = 2, kDeleteButton = 3 };
enum : uint32_t {
    kDeleteFailed = 1,
    kReplaceFailed = 2,
    kReplaceQuestion = 3,
    kDeleteQuestion = 4,
    kTooManySaves = 5,
    kBadName = 6,
    kForbiddenCharacters = 17,
};

// Outlives the dialog: the message box callbacks read the name from here, since the controls and
// SaveGameList may be gone by then.
struct KeptState {
    char name[32] = {};
    uint8_t selection = kListNoSelection;
    uint32_t stamp = 0;
};
KeptState gKept;

void ClearKept() {
    gKept = KeptState{};
}

// A name of nothing but spaces ends up empty, which OnSaveConfirmed then refuses.
void TrimTrailingSpaces(char* text) {
    size_t n = std::strlen(text);
    while (n && text[n - 1] == ' ')
        text[--n] = 0;
}

// A network string formatted with the name, cut to the dialog's text size.
std::string WithName(uint32_t string, const char* name) {
    // One less than the buffer size leaves room for the terminator.
    return NetworkStringWithName(string, name).substr(0, kTextBytes - 1);
}

_CTRL* ListOf(_CTRL* dialog) {
    return DlgFindControl(dialog, kList);
}

_CTRL* EditOf(_CTRL* dialog) {
    return DlgFindControl(dialog, kNameEdit);
}

// False for a null or empty list, for no selection and for a row past the end, so SelectedName can
// index the texts without further checks.
bool HasSelection(const _CTRL* list) {
    return list && list->list.count && list->list.selection != kListNoSelection &&
           list->list.selection < list->list.count;
}

const char* SelectedName(const _CTRL* list) {
    return HasSelection(list) ? list->list.itemTexts[list->list.selection] : nullptr;
}

// Takes any control of the dialog, and does nothing when the dialog has no such button.
void UpdateDeleteButton(_CTRL* list) {
    _CTRL* button = DlgFindControl(list, kDeleteButton);
    if (!button)
        return;
    if (HasSelection(list))
        CtrlEnable(button);
    else
        CtrlDisable(button);
}

void SetDefaultEnabled(_CTRL* dialog, bool enabled) {
    _CTRL* button = DlgFindControl(dialog, kCtrlIdDefault);
    if (!button)
        return;
    if (enabled)
        CtrlEnable(button);
    else
        CtrlDisable(button);
}

void CopySelectionToName(_CTRL* list) {
    if (const char* name = SelectedName(list))
        if (_CTRL* edit = EditOf(list))
            EditSetText(name, edit);
}

void FillSaveList(_CTRL* list) {
    // While suspended, the list takes the names without laying itself out for each one;
    // ListBoxUpdateLayout does it once at the end.
    list->flags |= kListSuspended;
    for (const SaveGameEntry& entry : SaveGameList)
        ListBoxAddString(entry.name.c_str(), list, 0);
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    // With no saves there is nothing to confirm yet; OnSaveNameChar enables the button once a name
    // is typed.
    if (SaveGameList.empty())
        SetDefaultEnabled(CtrlDialogOf(list), false);
    UpdateDeleteButton(list);
}

void ReopenSaveDialog() {
    // InitSaveLoadDialog adds one to the depth, so starting from 0 keeps repeated reopening from
    // piling it up.
    MenuDepth = 0;
    OpenModelessDialog(kSaveDialogFile, SaveDialogProc);
}

void ReturnToSaveDialog(int32_t) {
    ReopenSaveDialog();
}

// The tick starts the waiting time that OpenSaveGameDialog enforces in multiplayer games.
void QueueSave(const char* name) {
    QueueSaveGameCommand(name);
    LastSaveTick = host::GetTickCount();
}

void InitSaveLoadDialog(_CTRL* dialog, _EVENT* event) {
    // The list has to be complete before DlgDialogProc below, because the list box copies its rows
    // from it while opening.
    SaveGameList.clear();
    ListSavedGames([](const ListedSave& save) {
        AddSaveGameEntry(KLoadLE32(save.settings.data() + kSaveStampOffset), save.name);
    });
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    // The procedures are set before DlgDialogProc so that the controls already use them when they
    // open; otherwise SaveListProc would not fill the list.
    if (_CTRL* list = ListOf(dialog))
        list->proc = SaveListProc;
    if (_CTRL* edit = EditOf(dialog))
        edit->proc = SaveNameEditProc;
    if (_CTRL* button = DlgFindControl(dialog, kDeleteButton)) {
        button->proc = MenuButtonProc;
        button->flags |= kInGameButtonLook;
        button->frameBase = uint16_t(ButtonStyleFrames[4]);
    }
    DlgMarkCancelButton(dialog, 5, kInGameButtonLook);
    DlgMarkDefaultButton(dialog, 3, kInGameButtonLook);
    DlgDialogProc(dialog, event);
    _CTRL* const list = ListOf(dialog);
    if (list) {
        // A first opening has neither row nor name kept and selects row 0. After a message box the
        // earlier row returns, provided the list is still long enough.
        const uint8_t kept = gKept.selection == kListNoSelection && !gKept.name[0] ? 0 : gKept.selection;
        if (kept < list->list.count)
            CtrlNotifySelection(kept, list);
    }
    if (_CTRL* edit = EditOf(dialog)) {
        // Comes after the selection, which copies the selected row's name into the field; a kept
        // name has to overwrite that.
        if (gKept.name[0])
            EditSetText(gKept.name, edit);
        else if (const char* name = SelectedName(list))
            EditSetText(name, edit);
        // The name is what the player types: the field takes the keys from
        // the start and shows its outline.
        DlgSetFocus(edit);
    }
    ++MenuDepth;
}

// Saves row and name for a reopening, then empties SaveGameList. Pointers from FindSaveGameEntry
// are dead after this, so anything needed later must be copied before the dialog closes.
uint32_t SaveLoadDialogDestroy(_CTRL* dialog, _EVENT* event) {
    const _CTRL* list = ListOf(dialog);
    gKept.selection = list && list->list.count ? list->list.selection : kListNoSelection;
    if (const _CTRL* edit = EditOf(dialog)) {
        KStrCopy(gKept.name, edit->text ? edit->text : "", kSaveNameLimit + 1);
        TrimTrailingSpaces(gKept.name);
    }
    SaveGameList.clear();
    return InGameDialogDestroy(dialog, event);
}

// Does nothing without a selection: SelectedName then gives null, which FindSaveGameEntry accepts.
void ConfirmDeleteSave(_CTRL* dialog) {
    const SaveGameEntry* entry = FindSaveGameEntry(SelectedName(ListOf(dialog)));
    if (!entry)
        return;
    gKept.stamp = entry->stamp;
    KStrCopy(gKept.name, entry->name.c_str(), kSaveNameLimit + 1);
    const std::string text = WithName(kDeleteQuestion, gKept.name);
    ShowMessageDialog(text.c_str(), OnDeleteConfirm, "rez\\okcancel.bin");
}

void OnSaveConfirmed(_CTRL* dialog) {
    const _CTRL* edit = EditOf(dialog);
    KStrCopy(gKept.name, edit && edit->text ? edit->text : "", kSaveNameLimit + 1);
    TrimTrailingSpaces(gKept.name);
    // Looked up before the limit is checked, so an existing save can still be replaced when the
    // list is full.
    if (const SaveGameEntry* entry = FindSaveGameEntry(gKept.name)) {
        // The entry's own name: a save that differs only by case replaces it
        // instead of making a second file.
        gKept.stamp = entry->stamp;
        KStrCopy(gKept.name, entry->name.c_str(), kSaveNameLimit + 1);
        if (_CTRL* field = EditOf(dialog))
            EditSetText(gKept.name, field); // the box's opening keeps the field's text
        const std::string text = WithName(kReplaceQuestion, gKept.name);
        ShowMessageDialog(text.c_str(), OnOverwriteConfirm, "rez\\okcancel.bin");
        return;
    }
    if (SaveGameList.size() >= kMaxSaveEntries) {
        ShowMessageDialog(NetworkText(kTooManySaves), ReturnToSaveDialog, "rez\\ok.bin");
        return;
    }
    // Reached by new names alone; a name already in the list has taken the branch above.
    if (!gKept.name[0] || IsInvalidFileName(kSaveNameBytes, gKept.name, false) ||
        !IsAllowedSaveName(gKept.name, kSaveNameBytes)) {
        ShowMessageDialog(NetworkText(kBadName), ReturnToSaveDialog, "rez\\ok.bin");
        return;
    }
    QueueSave(gKept.name);
    DlgClose(dialog);
}

void OnSaveDialogButton(_CTRL* dialog) {
    switch (DlgResult) {
        case kDeleteButton:
            ConfirmDeleteSave(dialog);
            return;
        case kCtrlIdDefault:
            // The save dialog is about to close or give way to a message box, so the depth is
            // reset before either happens.
            MenuDepth = 0;
            OnSaveConfirmed(dialog);
            return;
        case kCtrlIdCancel:
            ReturnToParentMenu(dialog, "rez\\gamemenu.bin", OnGameMenuButton);
            return;
        default:
            return;
    }
}

void LoadSelectedGame(_CTRL* dialog) {
    const SaveGameEntry* entry = FindSaveGameEntry(SelectedName(ListOf(dialog)));
    if (!entry)
        return; // nothing selected: nothing to load
    // The rest of the array starts as zeros, which supplies the name's terminator.
    uint8_t command[5 + kSaveNameBytes] = {kCmdLoadGame};
    KStoreLE32(command + 1, entry->stamp);
    // Cuts the name so that the terminator still fits. A name of 5 characters makes a command of 5
    // + 5 + 1 = 11 bytes: the command byte, the stamp in four bytes, the name and its end.
    const size_t length = std::min<size_t>(entry->name.size(), kSaveNameBytes - 1);
    std::memcpy(command + 5, entry->name.data(), length);
    QueueCommand(command, uint32_t(5 + length + 1));
    // Last, because closing empties SaveGameList, to which entry points.
    DlgClose(dialog);
}

void OnLoadDialogButton(_CTRL* dialog) {
    if (DlgResult == kCtrlIdDefault)
        LoadSelectedGame(dialog);
    else if (DlgResult == kCtrlIdCancel)
        ReturnToParentMenu(dialog, "rez\\gamemenu.bin", OnGameMenuButton);
}

// InitSaveLoadDialog passes the opening on to DlgDialogProc itself, so it is not forwarded again
// here. Messages not handled in the switch go to InGameInputRule.
uint32_t SaveLoadProc(_CTRL* dialog, _EVENT* event, void (*onButton)(_CTRL*)) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                InitSaveLoadDialog(dialog, event);
                return 1;
            case kMsgDestroy:
                SaveLoadDialogDestroy(dialog, event);
                return 1;
            case kMsgClick:
                onButton(dialog);
                return 1;
            default:
                break;
        }
    }
    return InGameInputRule(dialog, event);
}

void OnSaveNameChar(_EVENT* event, _CTRL* edit) {
    const uint8_t ch = uint8_t(event->key);
    const char* forbidden = NetworkText(kForbiddenCharacters);
    // The test for 0 is needed because strchr also finds the string's terminator.
    if (ch && std::strchr(forbidden, ch))
        return;
    const size_t length = edit->text ? std::strlen(edit->text) : 0;
    // Backspace is let through even when the field is full; other characters need room, and a
    // space may not come first.
    if (ch == kBackspace)
        EditProc(edit, event);
    else if (length < kSaveNameLimit && !(ch == ' ' && length == 0))
        EditProc(edit, event);
    _CTRL* const dialog = CtrlDialogOf(edit);
    // Read after EditProc, so it reflects the text with this key applied.
    SetDefaultEnabled(dialog, edit->text && edit->text[0]);
    _CTRL* const list = ListOf(dialog);
    // A typed name no longer stands for the selected row, so the selection goes. SaveListProc
    // copies nothing when no row is selected, which leaves the typed text alone.
    if (HasSelection(list)) {
        CtrlNotifySelection(kListNoSelection, list);
        CtrlMarkRedraw(list);
        UpdateDeleteButton(list);
    }
}

} // namespace

// Entries past kMaxSaveEntries are dropped without notice, and longer names are cut to
// kSaveNameLimit.
void AddSaveGameEntry(uint32_t stamp, const std::string& name) {
    if (SaveGameList.size() >= kMaxSaveEntries)
        return;
    SaveGameList.push_back({stamp, name.substr(0, kSaveNameLimit)});
}

// Ignores case. The pointer goes into SaveGameList and is valid until that list changes.
const SaveGameEntry* FindSaveGameEntry(const char* name) {
    if (!name)
        return nullptr;
    for (const SaveGameEntry& entry : SaveGameList)
        if (strcasecmp(entry.name.c_str(), name) == 0)
            return &entry;
    return nullptr;
}

const char* KeptSaveName() {
    return gKept.name;
}

void OpenSaveGameDialog() {
    // Saving is left to the machine of the lowest active player, and refused during a replay or
    // when this game option is set.
    if (int32_t(LowestActivePlayer()) != LocalNetPlayerId || ScenarioSettings.gameOptions[18] != 0 ||
        ReplayPlayback)
        return;
    // After a save at tick 500000, a multiplayer game refuses the dialog up to 620000 and opens it
    // from 620001.
    if (MultiplayerGame && host::GetTickCount() - LastSaveTick <= kSaveIntervalMs && LastSaveTick != 0)
        return;
    ClearKept();
    OpenModelessDialog(kSaveDialogFile, SaveDialogProc);
}

void OpenLoadGameDialog() {
    if (MultiplayerGame || ReplayPlayback)
        return;
    ClearKept();
    OpenModelessDialog(kLoadDialogFile, LoadDialogProc);
    if (AppMode != kAppModeMenus)
        return;
    // In the menus this call waits for the dialog to close. The count already includes the dialog:
    // if it went from 1 to 2, the loop runs until it is back at 1, and a box opened on top keeps
    // it going.
    const int32_t opened = OpenDialogCount;
    while (OpenDialogCount >= opened) {
        RefreshScreen();
        PumpMessages(kPumpTimers | kPumpWait);
    }
}

uint32_t SaveDialogProc(_CTRL* dialog, _EVENT* event) {
    return SaveLoadProc(dialog, event, OnSaveDialogButton);
}

uint32_t LoadDialogProc(_CTRL* dialog, _EVENT* event) {
    return SaveLoadProc(dialog, event, OnLoadDialogButton);
}

uint32_t SaveListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        // The rows must exist before ListBoxProc handles the opening.
        FillSaveList(list);
        return ListBoxProc(list, event);
    }
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgSetValue) {
        // The list box takes the new selection first; the name and the delete button are then
        // derived from it.
        ListBoxProc(list, event);
        CopySelectionToName(list);
        UpdateDeleteButton(list);
        return 1;
    }
    return ListBoxProc(list, event);
}

uint32_t SaveNameEditProc(_CTRL* edit, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        edit->edit.editFlags = 3;
        edit->flags |= kCtrlEditOutline;
        return EditProc(edit, event);
    }
    if (event->type == uint16_t(EventType::Character)) {
        // The key counts as handled even when OnSaveNameChar refuses it, so it does not reach
        // EditProc by another way.
        OnSaveNameChar(event, edit);
        return 1;
    }
    return EditProc(edit, event);
}

void OnOverwriteConfirm(int32_t buttonId) {
    if (buttonId == kCtrlIdDefault) {
        // The old save stays until the new one is written: the save command's
        // writer replaces the file through a temporary file and a rename.
        QueueSave(gKept.name);
        return;
    }
    // The kept name and row put the player back where the question was asked.
    ReopenSaveDialog();
}

void OnDeleteConfirm(int32_t buttonId) {
    if (buttonId == kCtrlIdDefault) {
        if (!DeleteSavedGame(gKept.name)) {
            const std::string text = WithName(kDeleteFailed, gKept.name);
            ShowMessageDialog(text.c_str(), ReturnToSaveDialog, "rez\\ok.bin");
            return;
        }
        // Forgets the deleted name, so the reopened dialog starts on its first row instead of
        // offering that name again.
        ClearKept();
    }
    ReopenSaveDialog();
}
