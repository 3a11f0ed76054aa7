// The time-out dialog.
#include "ingame/TimeoutDialog.h"

#include "ingame/InGameDialog.h"
#include "kavel/core/KStr.h"
#include "match/GameClock.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "state/PlayerSlot.h"

#include <array>
#include <cstdio>
#include <cstring>

// Shows who is late and how long the wait still lasts, driven from outside through the hooks set
// in InstallTimeoutDialog. The latest seconds and player list are kept in gSeconds and gLate, so
// they can arrive before the dialog exists. TimeoutDialogProc records the dialog on kMsgOpen and
// fills it from those values on kMsgOpened; after that the two Show functions refresh it directly.
// While TimeoutDialog is null they only store.
_CTRL* TimeoutDialog = nullptr;

namespace {

enum : int16_t { kDropButton = 2, kCountdown = -20, kFirstNameField = -10 };

uint32_t gSeconds = 0;
std::vector<uint8_t> gLate;
// The controls are given pointers to this buffer and to gNames, so both must outlive the calls
// that fill them.
char gCountdown[16] = {};
std::array<std::array<char, kPlayerNameBytes + 1>, kTimeoutNameFields> gNames{};

bool IsUserMessage(const _EVENT* event, uint32_t code) {
    return event->type == uint16_t(EventType::UserMessage) && event->code == code;
}

void FillCountdown(_CTRL* dialog) {
    _CTRL* const text = DlgFindControl(dialog, kCountdown);
    _CTRL* const drop = DlgFindControl(dialog, kDropButton);
    // 75 seconds read "1:15". At 0 the text is hidden and the drop button enabled instead.
    std::snprintf(gCountdown, sizeof gCountdown, "%u:%02u", unsigned(gSeconds / 60), unsigned(gSeconds % 60));
    if (text) {
        text->text = gCountdown;
        CtrlSetVisible(gSeconds > 0, text);
        CtrlMarkRedraw(text);
    }
    if (drop) {
        if (gSeconds == 0)
            CtrlEnable(drop);
        else
            CtrlDisable(drop);
    }
}

void FillNames(_CTRL* dialog) {
    for (uint32_t i = 0; i < kTimeoutNameFields; ++i) {
        // Field ids count downwards: entry 0 is control -10, entry 7 is control -17.
        _CTRL* const field = DlgFindControl(dialog, int16_t(kFirstNameField - int16_t(i)));
        if (!field)
            continue;
        // The bound of 8 keeps the number a valid index into PlayerSlots; an entry beyond it hides
        // its field.
        if (i < gLate.size() && gLate[i] < 8) {
            const PlayerSlot& slot = PlayerSlots[gLate[i]];
            std::memcpy(gNames[i].data(), slot.name, strnlen(slot.name, kPlayerNameBytes));
            gNames[i][strnlen(slot.name, kPlayerNameBytes)] = 0;
            field->text = gNames[i].data();
            CtrlShow(field);
            CtrlMarkRedraw(field);
        } else {
            CtrlHide(field);
        }
    }
}

void InitTimeoutDialog(_CTRL* dialog) {
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    if (_CTRL* drop = DlgFindControl(dialog, kDropButton))
        drop->proc = MenuButtonProc;
    FillNames(dialog);
    FillCountdown(dialog);
}

} // namespace

void OpenTimeoutDialog(uint32_t seconds, const std::vector<uint8_t>& latePlayers) {
    gSeconds = seconds;
    gLate = latePlayers;
    OpenModelessDialog("rez\\timeout.bin", TimeoutDialogProc);
}

// Whether the drop button is enabled follows from seconds alone.
void ShowTimeoutCountdown(uint32_t seconds, bool) {
    gSeconds = seconds;
    if (TimeoutDialog)
        FillCountdown(TimeoutDialog);
}

void ShowTimeoutPlayers(const std::vector<uint8_t>& latePlayers) {
    // An unchanged list causes no redraw; the same players in another order count as a change.
    if (latePlayers == gLate)
        return;
    gLate = latePlayers;
    if (TimeoutDialog)
        FillNames(TimeoutDialog);
}

void CloseTimeoutDialog() {
    // Another modeless dialog may be the current one by now, and that one must stay open.
    if (TimeoutDialog && ModelessDialog == TimeoutDialog)
        CloseModelessDialog();
    TimeoutDialog = nullptr;
}

uint32_t TimeoutDialogProc(_CTRL* dialog, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpen)) {
        TimeoutDialog = dialog;
        return InGameInputRule(dialog, event);
    }
    if (IsUserMessage(event, kMsgOpened)) {
        InitTimeoutDialog(dialog);
        return InGameInputRule(dialog, event);
    }
    if (IsUserMessage(event, kMsgClick)) {
        // DlgResult holds the id of the clicked button. Clicks on other controls are consumed
        // without effect.
        if (DlgResult == kDropButton)
            DropTimedOutPlayers();
        return 1;
    }
    if (IsUserMessage(event, kMsgDestroy)) {
        if (TimeoutDialog == dialog)
            TimeoutDialog = nullptr;
        EndModelessDialog(false);
        DlgDialogProc(dialog, event);
        return 1;
    }
    return InGameInputRule(dialog, event);
}

void InstallTimeoutDialog() {
    TimeoutDialogHooks hooks;
    hooks.open = OpenTimeoutDialog;
    hooks.showCountdown = ShowTimeoutCountdown;
    hooks.showLatePlayers = ShowTimeoutPlayers;
    hooks.close = CloseTimeoutDialog;
    SetTimeoutDialogHooks(hooks);
}
