// The load-game screen (see the header).
#include "glue/gluLoad.h"

#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/core/KStr.h"
#include "match/SavedGameFolders.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace {

// Lists the saved games, follows the current row and loads or deletes the file behind it. The list
// handler fills gEntries and the list control together when it opens, and on every change of
// selection UpdateLoadButtons derives the buttons, the detail lines and gChosenPath from the
// current row. The screen handler deletes in place or lets the dialog close, and the runner then
// loads the chosen path. Rows point at text inside the entries, so the list must be emptied before
// the entries are.
constexpr const char* kLoadDialog = "rez\\gluLoad.bin";
constexpr uint32_t kGlueDeleteAsk = 22;
constexpr GluSlideEntryDef kSlides[] = {{1, 0}, {2, 3}, {3, 2}};

// Each new entry goes to the front; the rows keep pointers into the
// entries, so they stay where they are until the list is emptied.
std::list<SavedGameEntry> gEntries;
// Lets the screen handler, which is given the dialog, reach the list for Delete. It is null again
// once the list is destroyed.
_CTRL* gListControl = nullptr;
std::string gChosenPath;

// The size is deduced from the array, so the copy is bounded by the real length of its target.
template <size_t N>
void CopyText(char (&to)[N], const std::string& from) {
    KStrCopy(to, from.c_str(), N);
}

void SetLine(_CTRL* list, int16_t id, const char* text) {
    if (DlgFindControl(list, id))
        GluSetItemText(list, id, text);
}

// A null entry blanks the three lines.
void ShowDetails(_CTRL* list, const SavedGameEntry* entry) {
    SetLine(list, kLoadMapLineId, entry ? entry->details.mapLine.c_str() : "");
    SetLine(list, kLoadPlayersLineId, entry ? entry->details.playersLine : "");
    SetLine(list, kLoadSizeLineId, entry ? entry->details.sizeLine : "");
}

void SetButtons(_CTRL* list, bool enabled) {
    CtrlSetEnabled(enabled, DlgFindControl(list, kLoadOkId));
    CtrlSetEnabled(enabled, DlgFindControl(list, kLoadDeleteId));
}

// The entry of the current row: the one whose text the row points at.
const SavedGameEntry* CurrentEntry(const _CTRL* list) {
    // Covers an empty list, no selection and a selection past the last row before the text table
    // is indexed.
    if (gEntries.empty() || list->list.selection == kListNoSelection ||
        list->list.selection >= list->list.count)
        return nullptr;
    const char* text = list->list.itemTexts[list->list.selection];
    for (const SavedGameEntry& e : gEntries)
        if (e.displayText == text)
            return &e;
    return nullptr;
}

// The one place that sets buttons, chosen path and details from the current row, which keeps them
// in step. Without a current entry the path becomes empty, and Load does nothing.
void UpdateLoadButtons(_CTRL* list) {
    const SavedGameEntry* entry = CurrentEntry(list);
    SetButtons(list, entry != nullptr);
    gChosenPath = entry ? entry->path : std::string();
    ShowDetails(list, entry);
}

void AddSavedGameRow(_CTRL* list, const ListedSave& save) {
    const SavedGameSummary summary = SummarizeSavedGame(save.settings);
    // New entries go to the front here just as the row is inserted at position 0 below, so entries
    // and rows keep the same order. Saves reported as A, B, C end up as C, B, A.
    SavedGameEntry& e = gEntries.emplace_front();
    CopyText(e.name, save.name);
    CopyText(e.gameName, summary.gameName);
    CopyText(e.mapTitle, summary.mapTitle);
    e.playersValue = summary.playersInGame;
    e.mapWidth = summary.mapWidth;
    e.mapHeight = summary.mapHeight;
    // Needs at least kSaveGameRecordOffset + kGameSettingsBytes bytes in the settings.
    std::copy_n(save.settings.begin() + kSaveGameRecordOffset, kGameSettingsBytes, e.gameRecord.begin());
    e.details = DescribeSavedGame(summary);
    e.path = save.path;
    // The name is the file's: shown as text, never used as a format.
    CopyText(e.displayText, save.name);
    ListBoxInsertItem(e.displayText, list, 0, 0);
}

void ClearRows(_CTRL* list) {
    // The control lets go of its rows first, as they point into the entries freed next.
    ListBoxClear(list);
    gEntries.clear();
}

// Used for the first fill and again after a deletion. The final update matters in both cases,
// because the entry behind the old path is gone.
void ListSavedGameRows(_CTRL* list) {
    ClearRows(list);
    list->flags |= kListSuspended;
    ListSavedGames([list](const ListedSave& save) { AddSavedGameRow(list, save); });
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    UpdateLoadButtons(list);
}

void FillSavedGameList(_CTRL* list) {
    gListControl = list;
    SetButtons(list, false);
    ListSavedGameRows(list);
}

// Ordered by control id less one: index 3 is Load (id 4), index 5 the list (id 6), index 6 Delete
// (id 7). The detail lines, ids 8 to 10, have no handler here.
constexpr CtrlProc kHandlers[] = {
    nullptr, nullptr, nullptr, DlgCloseButtonProc, DlgCloseButtonProc, SavedGameListProc, DlgCloseButtonProc};

} // namespace

// The pointers lead into gEntries and hold only until the saves are listed again or the list is
// destroyed.
std::vector<const SavedGameEntry*> SavedGameEntries() {
    std::vector<const SavedGameEntry*> out;
    for (const SavedGameEntry& e : gEntries)
        out.push_back(&e);
    return out;
}

const std::string& LoadChosenPath() {
    return gChosenPath;
}

uint32_t SavedGameListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                FillSavedGameList(list);
                break;
            case kMsgDestroy:
                // Drops rows and entries but leaves gChosenPath alone, since the runner needs it
                // after the dialog has closed.
                ClearRows(list);
                gListControl = nullptr;
                break;
            case kMsgOpen:
                list->flags |= kCtrlNoFocusOutline;
                break;
            case kMsgSetValue: {
                // The list box takes the new selection first; the update then reads it.
                const uint32_t taken = ListBoxProc(list, event);
                UpdateLoadButtons(list);
                return taken;
            }
            default:
                break;
        }
    }
    return ListBoxProc(list, event);
}

void DeleteSelectedSavedGame(_CTRL* list) {
    const SavedGameEntry* entry = CurrentEntry(list);
    if (!entry || !GluPopupOkCancel(GlueString(kGlueDeleteAsk)))
        return;
    // The path the listing found, never a name taken from the file.
    DeleteListedSavedGame(entry->path);
    // Lists the folders anew instead of removing one row, so the list shows what is really left
    // there. `entry` is invalid from here on.
    ListSavedGameRows(list);
}

uint32_t LoadScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen:
            GluSetupControlSlide(uint32_t(std::size(kSlides)), kSlides, dialog, 0);
            GluPrepareDialog(kHandlers, dialog, uint32_t(std::size(kHandlers)));
            return DlgDialogProc(dialog, event);
        case kMsgOpened:
            GluActivateScreen(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgClick:
            if (DlgResult == kLoadDeleteId) {
                // Delete is answered with 1 and no slide, so the screen stays open whether or not
                // the question was confirmed.
                if (gListControl)
                    DeleteSelectedSavedGame(gListControl);
                return 1;
            }
            if (DlgResult == kLoadOkId && gChosenPath.empty())
                return 1; // nothing chosen: the screen stays
            return GluStartControlSlide(dialog);
        default:
            return DlgDialogProc(dialog, event);
    }
}

uint32_t LoadScreenCancelExit() {
    return ExpansionGame ? kGlueExpCampaign : kGlueCampaign;
}

void RunLoadScreen() {
    _CTRL* dialog = GluLoadScreenDialog(kLoadDialog);
    // Removes a path left from before, so that only a choice made in this run can be loaded.
    gChosenPath.clear();
    const int32_t result = DlgRunModal(dialog, LoadScreenProc);
    // The rows are gone with the dialog; the chosen path stays for the exit.
    const std::string chosen = gChosenPath;
    gChosenPath.clear();
    // A change of mode or a request to close all screens, made while the dialog ran, takes
    // precedence over the button pressed.
    if (AppMode == kAppModeMenus && GlueScreenId != kGlueScreenCloseAll) {
        if (result == kLoadOkId) {
            // A save that opens starts the match with it; one that does not
            // leaves the screen id, so the screen opens again.
            if (!chosen.empty() && LoadListedSavedGame(chosen))
                AppMode = kAppModeStartMatch;
        } else if (result == kLoadCancelId) {
            GlueScreenId = LoadScreenCancelExit();
        } else {
            GlueScreenId = kGlueMainMenu;
        }
    }
    GluLeaveScreen();
}
