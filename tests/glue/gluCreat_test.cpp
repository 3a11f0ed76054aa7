// The create-game screen's title: the replay list says what it lists, the
// map list keeps the dialog's own title.
#include "glue/gluCreat.h"

#include "glue/glues.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgmodal.h"
#include "tests/glue/GlueInstallTest.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using CreateScreenTitleTest = GlueInstallTest;

std::string TitleAfterOpening(const char* resource, uint32_t replayMode) {
    _CTRL* dialog = GluLoadScreenDialog(resource);
    if (!dialog)
        return "(no dialog)";
    DlgShow(nullptr, dialog);
    ShowCreateScreenTitle(dialog, replayMode);
    const _CTRL* title = DlgFindControl(dialog, 1);
    const std::string text = title && title->text ? title->text : "(no title)";
    DlgClose(dialog);
    DlgClosePending();
    return text;
}

TEST_F(CreateScreenTitleTest, TheReplayListIsTitledReplays) {
    EXPECT_EQ(TitleAfterOpening("rez\\gluCustm.bin", 1), "Replays");
    EXPECT_EQ(TitleAfterOpening("rez\\gluCustm.bin", 0), "Custom game");
    EXPECT_EQ(TitleAfterOpening("rez\\gluCreat.bin", 1), "Replays");
    EXPECT_EQ(TitleAfterOpening("rez\\gluCreat.bin", 0), "Create a network game");
}

} // namespace
