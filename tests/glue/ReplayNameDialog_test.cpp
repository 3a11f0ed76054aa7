// The replay-name dialog over the install's "rez\savegame.bin": the name
// field's rules, the list of replays there are, keeping "LastReplay" under a
// name with the question before a replay is replaced, and the whole dialog
// run modally with typed input.
#include "glue/ReplayNameDialog.h"

#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "host/HostWindow.h"
#include "kavel/core/KFile.h"
#include "match/ReplayFile.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/TblWriter.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The idle hook is a lambda without captures, so the step it plays is kept in this global, where
// each test can put a closure of its own.
std::function<void()> gIdleStep;

// The install, its archive and the string table are built once for the suite, while the idle hook
// and the string table pointer are set and cleared around each test. Tests drive the dialog code
// through messages and through steps played while a modal loop is idle.
class ReplayNameDialogTest : public testsupport::HomeTest {
  protected:
    // The order matters: the kit is written, then opened as an archive, and only then are the
    // fonts loaded through the game's file reader. The suite's teardown undoes this in reverse.
    static void SetUpTestSuite() {
        install = std::make_unique<testsupport::TestHome>();
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
        std::vector<std::string> strings(100);
        strings[2] = "A replay named %s exists. Replace it?";
        // These are the nine characters the name field refuses. They come from the string table,
        // so the typing test below depends on this entry.
        strings[16] = "\\/:*?\"<>|";
        strings[99] = "The replay could not be kept.";
        ASSERT_TRUE(WriteStringTable(strings, table, why)) << why;
    }
    static void TearDownTestSuite() {
        FreeFontSet();
        KFileCloseArchive(archive);
        KFileDestroy();
        install.reset();
    }
    void SetUp() override {
        // This is a bare pointer into the suite's static vector, so the vector must not be changed
        // while a test runs. TearDown clears the pointer again.
        NetworkStringTable = table.data();
        GlueScreenId = kGlueMainMenu;
        savedIdle = ModalIdleHook;
        // Each pass plays a step and leaves a mouse move for the pump, which
        // waits for a message.
        ModalIdleHook = [] {
            if (gIdleStep)
                gIdleStep();
            host::DeliverMouseMove(1, 1);
        };
    }
    void TearDown() override {
        ModalIdleHook = savedIdle;
        gIdleStep = nullptr;
        // The loop ends only because DlgClose takes the dialog off the head of OpenDialogs.
        // DlgClosePending comes after it, once no dialog is open.
        while (OpenDialogs)
            DlgClose(OpenDialogs);
        DlgClosePending();
        NetworkStringTable = nullptr;
    }
    static void WriteReplay(const std::string& name, const std::string& bytes) {
        std::ofstream(ReplayPath(name), std::ios::binary) << bytes;
    }
    // A replay that does not exist reads as an empty string, so comparing with real contents also
    // proves that the file is there.
    static std::string ReadReplay(const std::string& name) {
        std::ifstream in(ReplayPath(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every popup that opens is answered with the id.
    static void AnswerPopups(int32_t id) {
        // The id is captured by value because the step outlives this call. It stays set until
        // replaced, so it answers each popup in turn, and the result is stored before the popup is
        // closed.
        gIdleStep = [id] {
            if (GluOpenPopup) {
                DlgResult = id;
                DlgClose(GluOpenPopup);
            }
        };
    }
    static void Type(_CTRL* field, const std::string& text) {
        for (const char c : text) {
            _EVENT event = {};
            event.type = uint16_t(EventType::Character);
            // The cast to an unsigned byte keeps a character above 0x7F from being sign-extended
            // into the key code.
            event.key = uint8_t(c);
            // The event goes straight to the field's own procedure, so neither focus nor the
            // message pump plays a part.
            ReplayNameEditProc(field, &event);
        }
    }
    static inline std::unique_ptr<testsupport::TestHome> install;
    static inline HKARCHIVE archive = nullptr;
    static inline std::vector<uint8_t> table;
    ModalIdleFn savedIdle = nullptr;
};

TEST_F(ReplayNameDialogTest, TheFieldRefusesTheForbiddenCharactersALeadingBlankAndAnythingPast26) {
    _CTRL* dialog = GluLoadScreenDialog("rez\\savegame.bin");
    _CTRL* field = DlgFindControl(dialog, 2);
    _CTRL* ok = DlgFindControl(dialog, kCtrlIdDefault);
    ASSERT_TRUE(field && ok);
    // The dialog is loaded but not shown, so the field is opened by hand here and gets the
    // matching destroy message before its dialog is freed.
    CtrlSendUserMsg(kMsgOpen, 0, field);
    Type(field, " ");
    EXPECT_STREQ(field->text ? field->text : "", "");
    // All nine refused characters are mixed in. What remains is ten letters, a blank and a "k", 12
    // characters in all; a blank is refused only at the start.
    Type(field, "a/b:c*d?e\"f<g>h|i\\j k");
    EXPECT_STREQ(field->text, "abcdefghij k");
    EXPECT_FALSE(ok->flags & kCtrlDisabled);
    // Of the 40 characters typed, 26 - 12 = 14 fit and the rest are dropped.
    Type(field, std::string(40, 'z'));
    EXPECT_EQ(std::string(field->text), "abcdefghij k" + std::string(26 - 12, 'z'));
    Type(field, "\b");
    EXPECT_EQ(std::strlen(field->text), 25u) << "backspace still works at the limit";
    for (int i = 0; i < 25; ++i)
        Type(field, "\b");
    EXPECT_TRUE(ok->flags & kCtrlDisabled) << "OK only while the field holds text";
    CtrlSendUserMsg(kMsgDestroy, 0, field);
    DlgFreeControls(dialog);
}

TEST_F(ReplayNameDialogTest, KeepingAsksBeforeReplacingAndCancelKeepsTheOldReplay) {
    WriteReplay(kLastReplayName, "first match");
    // No idle step is set yet, so this call must finish without a question: nothing would answer a
    // popup here.
    EXPECT_EQ(KeepLastReplayAs("Evening"), 1);
    EXPECT_EQ(ReadReplay("Evening"), "first match");
    WriteReplay(kLastReplayName, "second match");
    AnswerPopups(3); // Cancel
    EXPECT_EQ(KeepLastReplayAs("Evening"), 0);
    EXPECT_EQ(ReadReplay("Evening"), "first match") << "Cancel saves nothing";
    AnswerPopups(1); // OK
    EXPECT_EQ(KeepLastReplayAs("Evening"), 1);
    EXPECT_EQ(ReadReplay("Evening"), "second match");
    // Both names are listed, which shows that keeping a replay copies it and leaves "LastReplay"
    // in place.
    const std::vector<std::string> listed = ListReplayNames();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Evening"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), kLastReplayName), listed.end());
}

TEST_F(ReplayNameDialogTest, AFailedCopyIsShownAndReportedAsNotKept) {
    // No "LastReplay" to copy.
    std::string shown;
    // The popup's text is copied into a string before the popup is closed, so the check does not
    // rely on the closed popup's controls.
    gIdleStep = [&shown] {
        if (GluOpenPopup) {
            if (const _CTRL* text = DlgFindControl(GluOpenPopup, 2); text && text->text)
                shown = text->text;
            DlgResult = 1;
            DlgClose(GluOpenPopup);
        }
    };
    EXPECT_EQ(KeepLastReplayAs("Nothing"), 0);
    EXPECT_EQ(shown, "The replay could not be kept.");
    // A failed copy must not leave a file under the new name, or it would be offered as a replay.
    EXPECT_FALSE(ReplayExists("Nothing"));
}

TEST_F(ReplayNameDialogTest, TheQuestionShortensALongNameToItsWidth) {
    const std::string question = ReplaceReplayQuestion(std::string(26, 'W'), 60);
    ASSERT_NE(question.find("..."), std::string::npos) << question;
    // "A replay named " is 15 characters long, so the cut starts at the name and runs through the
    // three dots.
    const std::string shown = question.substr(15, question.find("...") - 15 + 3);
    // Text is measured in the selected font, so one is selected before the widths are compared.
    FontSelect(FontNormal);
    EXPECT_LE(FontTextWidth(shown.c_str()), 60) << shown;
    // This guards the premise: the full name with dots is wider than 60, so the shortening was
    // really needed.
    EXPECT_GT(FontTextWidth((std::string(26, 'W') + "...").c_str()), 60);
    EXPECT_EQ(ReplaceReplayQuestion("Mine", 230), "A replay named Mine exists. Replace it?");
}

// The dialog as the score screen shows it: the list offers the replays there
// are, the delete button removes the chosen one, a typed name and OK end the
// dialog with the name to keep.
TEST_F(ReplayNameDialogTest, TheDialogDeletesAChosenReplayAndEndsWithTheTypedName) {
    WriteReplay(kLastReplayName, "the match");
    WriteReplay("Old one", "old");
    _CTRL* dialog = GluLoadScreenDialog("rez\\savegame.bin");
    DlgShow(ReplayNameDialogProc, dialog);
    _CTRL* list = DlgFindControl(dialog, 1);
    _CTRL* field = DlgFindControl(dialog, 2);
    _CTRL* ok = DlgFindControl(dialog, kCtrlIdDefault);
    _CTRL* remove = DlgFindControl(dialog, 3);
    ASSERT_TRUE(list && field && ok && remove);
    EXPECT_EQ(list->list.count, 2u);
    EXPECT_TRUE(ok->flags & kCtrlDisabled) << "nothing typed yet";
    EXPECT_TRUE(remove->flags & kCtrlDisabled) << "nothing chosen yet";
    // The row is looked up by its text because the order of the list is not assumed.
    for (uint32_t i = 0; i < list->list.count; ++i)
        if (std::string(list->list.itemTexts[i]) == "Old one")
            CtrlSendUserMsg(kMsgSetValue, i, list);
    // Choosing a row also copies its name into the field, ready to be replaced.
    EXPECT_STREQ(field->text, "Old one");
    EXPECT_FALSE(remove->flags & kCtrlDisabled);
    CtrlSendUserMsg(kMsgClick, 0, remove);
    EXPECT_FALSE(ReplayExists("Old one"));
    EXPECT_EQ(list->list.count, 1u);
    // The field is emptied first, since typed characters are added to the text it already holds.
    EditSetText("", field);
    Type(field, "Kept");
    EXPECT_FALSE(ok->flags & kCtrlDisabled);
    CtrlSendUserMsg(kMsgClick, 0, ok);
    DlgClosePending();
    EXPECT_FALSE(DlgIsOpen(dialog));
    EXPECT_EQ(DlgResult, kCtrlIdDefault);
    // The name is read after the dialog has closed, so it must be held apart from the field's own
    // text.
    EXPECT_EQ(ReplayNameTyped(), "Kept");
    // OK only ends the dialog with a name; keeping the replay is a separate call that the caller
    // has to make.
    EXPECT_EQ(KeepLastReplayAs(ReplayNameTyped()), 1);
    EXPECT_EQ(ReadReplay("Kept"), "the match");
}

} // namespace
