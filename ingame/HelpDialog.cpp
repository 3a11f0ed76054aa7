// The help dialog and its topic list.
#include "ingame/HelpDialog.h"

#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/lbox.h"
#include "shell/gamedata.h"

namespace {

// Runs the help dialog. On opening it builds the frame, gives the list control its handler and
// loads the topic table; the list fills itself from that table when its own opened message
// arrives. The table is one block shared through gHelpText, freed when the dialog is destroyed. A
// click leads back to the parent menu.
constexpr const char* kHelpTextFile = "rez\\help_txt.tbl";
constexpr int16_t kHelpList = 1;

void* gHelpText = nullptr;

void FreeHelpText() {
    if (gHelpText)
        KMEM_FREE(gHelpText);
    gHelpText = nullptr;
}

void InitHelpDialog(_CTRL* dialog) {
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    if (_CTRL* list = DlgFindControl(dialog, kHelpList))
        list->proc = HelpListProc;
    DlgMarkDefaultButton(dialog, 4, kInGameButtonLook);
    // Releases a table still held from an earlier opening before the pointer is overwritten.
    FreeHelpText();
    uint32_t size = 0;
    gHelpText = LoadDataFile(kHelpTextFile, &size, __FILE__, __LINE__);
    if (!IsValidStringTable(gHelpText, size)) {
        FreeHelpText();
        FatalError("%s: damaged string table", kHelpTextFile);
    }
    // Counts this dialog as a menu level, which ReturnToParentMenu takes off again.
    ++MenuDepth;
}

} // namespace

void FillHelpList(_CTRL* list) {
    list->flags |= kListSuspended;
    for (uint32_t i = 0; i < kHelpTopicCount; ++i) {
        // Table entries are numbered from 1: topic 0 reads entry 1, topic 50 entry 51.
        const char* topic = gHelpText ? StringTableEntry(gHelpText, i + 1) : nullptr;
        ListBoxAddString(topic ? topic : "", list, 0);
    }
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    list->flags |= kListKeysToBar | 0x20000;
}

uint32_t HelpListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::LeftDoubleClick))
        return 1;
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        FillHelpList(list);
        return ListBoxProc(list, event);
    }
    return ListBoxProc(list, event);
}

uint32_t HelpDialogProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                InitHelpDialog(dialog);
                // Goes on to InGameInputRule, so the base procedure handles the opening too.
                break;
            case kMsgDestroy:
                InGameDialogDestroy(dialog, event);
                FreeHelpText();
                return 1;
            case kMsgClick:
                ReturnToParentMenu(dialog, "rez\\helpmenu.bin", OnHelpMenuButton);
                return 1;
            default:
                break;
        }
    }
    return InGameInputRule(dialog, event);
}
