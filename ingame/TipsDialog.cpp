// The tips dialog.
#include "ingame/TipsDialog.h"

#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "ingame/OptionDialogs.h"
#include "kavel/core/KMem.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/options.h"
#include "state/MatchShared.h"

// Shows one tip at a time from a string table that is loaded when the dialog opens and freed when
// it is destroyed. TipNumber is the shared state: TipsDialogInit picks the starting value, and
// TipsShow alone steps it, wraps it and puts the text into the control, for the opening as well as
// for the two buttons. TipPerMission, indexed by campaign mission, overrides the starting tip at
// the beginning of a match; 65535 marks a mission without its own.
const std::array<uint16_t, 65> TipPerMission = {
    65535, 1,  2,  4,  8,  11, 14, 17,  20,  23,  26,  29,    32,    35,    38, 41, 44,
    47,    50, 53, 56, 58, 60, 62, 64,  66,  68,  70,  72,    74,    76,    78, 81, 82,
    83,    84, 85, 86, 87, 88, 89, 90,  91,  92,  93,  94,    95,    65535, 96, 97, 65535,
    98,    99, 99, 99, 99, 99, 99, 100, 101, 102, 103, 65535, 65535, 65535,
};

namespace {

constexpr const char* kTipsFile = "rez\\tips.tbl";
enum : int16_t { kNextButton = 1, kTipsCheck = 2, kPreviousButton = 3, kTipText = -10 };

void* gTipsTable = nullptr;
bool gAtMatchBegin = false;

void FreeTipsTable() {
    if (gTipsTable)
        KMEM_FREE(gTipsTable);
    // The null pointer makes a repeated call harmless and tells TipsShow that there is no table.
    gTipsTable = nullptr;
}

void LoadTipsTable() {
    FreeTipsTable();
    uint32_t size = 0;
    gTipsTable = LoadDataFile(kTipsFile, &size, __FILE__, __LINE__);
    if (!IsValidStringTable(gTipsTable, size)) {
        FreeTipsTable();
        FatalError("%s: damaged string table", kTipsFile);
    }
}

bool IsUserMessage(const _EVENT* event, uint32_t code) {
    return event->type == uint16_t(EventType::UserMessage) && event->code == code;
}

uint32_t TipsButtonProc(_CTRL* button, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpened)) {
        button->flags |= kCtrlSkinButton | kCtrlNoFocusRecord;
        button->frameBase = uint16_t(ButtonStyleFrames[button->id == kNextButton ? 5 : 4]);
    }
    if (IsUserMessage(event, kMsgClick)) {
        TipsShow(CtrlDialogOf(button), button->id == kNextButton ? 1 : -1);
        // The click ends here and is not handed to ButtonBaseProc; a click that reaches
        // TipsDialogProc closes the dialog.
        return 1;
    }
    return ButtonBaseProc(button, event);
}

uint32_t TipsCheckProc(_CTRL* box, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpened)) {
        box->userValue = OPTION_TIP;
        box->button.checked = (OptionFlags & OPTION_TIP) ? 1 : 0;
    }
    if (IsUserMessage(event, kMsgClick)) {
        // The option changes at once, while the dialog is still open; TipsDialogClose settles it
        // through ApplyOrRevertOptions.
        OptionFlags ^= OPTION_TIP;
        box->button.checked = (OptionFlags & OPTION_TIP) ? 1 : 0;
        CtrlMarkRedraw(box);
        return 1;
    }
    return CheckBoxProc(box, event);
}

void TipsDialogInit(_CTRL* dialog) {
    LoadTipsTable();
    int32_t step = 1;
    // The mission number is checked against the table before it is read.
    if (!MultiplayerGame && CampaignMission != 0 && gAtMatchBegin) {
        // Mission 3 gives tip 4, and step 0 shows exactly that one. A mission without a tip yields
        // 65535, which the range check below turns into tip 1.
        TipNumber = CampaignMission < TipPerMission.size() ? TipPerMission[CampaignMission] : kNoMissionTip;
        step = 0;
    }
    // The number may come from a game with more tips: 95 from an expansion game is beyond 80 and
    // becomes 1 before the step is added.
    if (TipNumber == 0 || TipNumber >= TipCountOfGame() + 1)
        TipNumber = 1;
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    // In the order of the control ids 1, 2 and 3: next, check box, previous.
    const CtrlProc procs[] = {TipsButtonProc, TipsCheckProc, TipsButtonProc};
    DlgSetControlProcs(dialog, 3, procs);
    TakeOptionsSnapshot();
    TipsShow(dialog, step);
    DlgMarkDefaultButton(dialog, 3, kInGameButtonLook);
    ++MenuDepth;
}

void TipsDialogClose(_CTRL* dialog) {
    ApplyOrRevertOptions();
    ReturnToParentMenu(dialog, "rez\\helpmenu.bin", OnHelpMenuButton);
}

} // namespace

uint32_t TipCountOfGame() {
    return ScenarioSettings.expansionGame ? kExpansionTipCount : kTipCount;
}

void TipsShow(_CTRL* dialog, int32_t step) {
    const int32_t count = int32_t(TipCountOfGame());
    // Signed, so that stepping back from 1 gives 0 and wraps to the last tip; 80 + 1 wraps to 1 in
    // a game of 80.
    int32_t tip = int32_t(TipNumber) + step;
    if (tip > count)
        tip = 1;
    else if (tip <= 0)
        tip = count;
    TipNumber = uint32_t(tip);
    _CTRL* text = DlgFindControl(dialog, kTipText);
    if (!text)
        return;
    const char* tipText = gTipsTable ? StringTableEntry(gTipsTable, TipNumber) : nullptr;
    text->text = const_cast<char*>(tipText ? tipText : ""); // the table keeps it
    // The large font when the text fits comfortably in it.
    _FONT* const previous = CurrentFont;
    text->flags = (text->flags & ~kCtrlFontMask) | kCtrlFontLarge;
    CtrlSelectFont(text);
    const int32_t width = text->right - text->left + 1, height = text->bottom - text->top + 1;
    // One line is held back because wrapping leaves line ends unfilled. A control 200 wide and 100
    // high with a font height of 20 counts 4 lines, so the text must measure under 800 pixels.
    // With room for one line or less the product is not positive and the large font is dropped.
    const int32_t lines = height / std::max<int32_t>(1, FontHeight) - 1;
    if (!(FontTextWidth(text->text) < width * lines))
        text->flags &= ~kCtrlFontMask;
    FontSelect(previous);
    CtrlMarkRedraw(text);
}

void OpenTipsDialog(bool atMatchBegin) {
    // Stored before opening, because TipsDialogInit runs from a message and reads it there.
    gAtMatchBegin = atMatchBegin;
    OpenModelessDialog("rez\\tips_dlg.bin", TipsDialogProc);
}

void OpenTipsAtMatchBegin() {
    if (!MultiplayerGame && !ReplayPlayback && !GetGameLoadedFromSave() && (OptionFlags & OPTION_TIP)) {
        MenuDepth = 0;
        OpenTipsDialog(true);
    }
}

uint32_t TipsDialogProc(_CTRL* dialog, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpened)) {
        TipsDialogInit(dialog);
        return DlgDialogProc(dialog, event);
    }
    if (IsUserMessage(event, kMsgDestroy)) {
        FreeOptionsSnapshot();
        InGameDialogDestroy(dialog, event);
        // Freed after the dialog's own teardown, as the text control points straight into the
        // table.
        FreeTipsTable();
        return 1;
    }
    if (IsUserMessage(event, kMsgClick)) {
        TipsDialogClose(dialog);
        return 1;
    }
    return InGameInputRule(dialog, event);
}
