// What the in-game dialog tests share: closing every dialog a test left open
// with the slot and the pause, and a click on a button of the dialog in the
// slot as its release sends it.
#pragma once
#include "ingame/InGameDialog.h"
#include "scenario/Pause.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"

#include <gtest/gtest.h>

namespace ingametest {

inline void CloseEveryDialog() {
    while (OpenDialogs)
        DlgClose(OpenDialogs);
    DlgClosePending();
    ResetInGameDialogState();
    ResumeGame(false);
}

inline void Press(int16_t id) {
    ASSERT_NE(ModelessDialog, nullptr);
    _CTRL* button = DlgFindControl(ModelessDialog, id);
    ASSERT_NE(button, nullptr) << id;
    CtrlSendUserMsg(kMsgClick, 0, button);
    DlgClosePending();
}

} // namespace ingametest
