// The save and load dialogs over a running headless match: a name typed
// under the rules, the save command it queues and the file that command
// writes, the list of saves, replacing a save (also in another letter case)
// without losing it first, deleting, loading and loading with nothing chosen.
#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "ingame/MessageBox.h"
#include "ingame/SaveLoadDialog.h"

#include "kavel/core/KByteStream.h"
#include "match/SavedGameFolders.h"
#include "match/TurnBuffer.h"
#include "scenario/Pause.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "tests/ingame/InGameDialogSupport.h"
#include "tests/match/HarnessFixture.h"
#include "tools/TblWriter.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using matchtest::HarnessFixture;

// Runs each test on a live headless match with the dialogs' globals set by hand: player name,
// string table, application mode and an empty save folder. Tests drive the dialogs by control id
// and key events; a save or load shows up as bytes in TurnBuffer, which a test can then run
// itself.
class SaveLoadDialogTest : public HarnessFixture {
  protected:
    // The name field takes only characters its font has.
    static void SetUpTestSuite() {
        // `opened` is read after the base setup, and the menu fonts are loaded only when it holds.
        HarnessFixture::SetUpTestSuite();
        if (opened)
            LoadFontSet(FontSetKind::Menus, LoadGameFile);
    }
    static void TearDownTestSuite() {
        FreeFontSet();
        HarnessFixture::TearDownTestSuite();
    }
    void SetUp() override {
        HarnessFixture::SetUp();
        // Must match the folder name in Folder(), where the tests look for the files.
        std::snprintf(LocalPlayerName, sizeof LocalPlayerName, "%s", "Tester");
        harness::Scenario s;
        ASSERT_TRUE(harness::ScenarioByName("economy", s));
        Start(s);
        Run(20);
        ResetSaveCommandSpacing();
        // The texts are numbered from one while the vector starts at zero, so strings[2] is string
        // 3. The questions and the forbidden characters must stay at these places.
        std::vector<std::string> strings(20);
        for (uint32_t n = 0; n < strings.size(); ++n)
            strings[n] = "String " + std::to_string(n + 1);
        strings[2] = "Replace %s?";
        strings[3] = "Delete %s?";
        strings[16] = "\\/:*?\"<>|";
        std::string why;
        ASSERT_TRUE(WriteStringTable(strings, table, why)) << why;
        savedTable = NetworkStringTable;
        // The pointer leads into this fixture's own vector, so `table` must not be resized while
        // in use; TearDown puts the old pointer back before the vector dies.
        NetworkStringTable = table.data();
        AppMode = kAppModeInMatch;
        LastSaveTick = 0;
        ResetInGameDialogState();
        // Saves left by an earlier test would upset the list sizes and the preselected entry.
        fs::remove_all(Folder());
    }
    void TearDown() override {
        // Dialogs close while their strings are still in place.
        ingametest::CloseEveryDialog();
        NetworkStringTable = savedTable;
        AppMode = kAppModeMenus;
        LocalPlayerName[0] = 0;
        fs::remove_all(Folder());
    }
    static std::string Folder() { return home->Path() + "/save/Tester"; }
    static std::string File(const std::string& name) { return Folder() + "/" + name + SaveGameExtension(); }
    static _CTRL* Control(int16_t id) {
        return ModelessDialog ? DlgFindControl(ModelessDialog, id) : nullptr;
    }
    static void Type(const std::string& text) {
        _CTRL* edit = Control(2);
        ASSERT_NE(edit, nullptr);
        // Characters go straight to the edit procedure, one event each; a backspace is sent the
        // same way and erases.
        for (const char c : text) {
            _EVENT event{};
            event.type = uint16_t(EventType::Character);
            event.key = uint8_t(c);
            SaveNameEditProc(edit, &event);
        }
    }
    static std::string Name() {
        const _CTRL* edit = Control(2);
        return edit && edit->text ? edit->text : "";
    }
    static void Press(int16_t id) { ingametest::Press(id); }
    static bool Enabled(int16_t id) {
        const _CTRL* c = Control(id);
        return c && !(c->flags & kCtrlDisabled);
    }
    // Presses the button and runs the command it queued as the turn would.
    static std::vector<uint8_t> PressAndTakeCommand(int16_t id) {
        // The buffer is not cleared, so the old length marks where this press's bytes begin. They
        // are only copied out, not executed, and the result is empty when the press queued
        // nothing.
        const uint32_t before = TurnBufferLength;
        Press(id);
        return std::vector<uint8_t>(TurnBuffer.begin() + before, TurnBuffer.begin() + TurnBufferLength);
    }
    // Needs an empty save list: with a save present the name field would open already holding that
    // entry's name.
    static void SaveThroughTheDialog(const std::string& name) {
        OpenSaveGameDialog();
        Type(name);
        const std::vector<uint8_t> command = PressAndTakeCommand(kCtrlIdDefault);
        ASSERT_FALSE(command.empty());
        // Clears the spacing state first, so that an earlier save cannot hold this one back.
        ResetSaveCommandSpacing();
        ExecuteSaveGameCommand(command.data(), uint32_t(command.size()));
    }
    std::vector<uint8_t> table;
    const void* savedTable = nullptr;
};

TEST_F(SaveLoadDialogTest, ANameFollowsItsRulesAndSavingQueuesTheCommandThatWritesTheFile) {
    OpenSaveGameDialog();
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_TRUE(GamePaused);
    EXPECT_EQ(ModelessDialog->dialog.focus, Control(2))
        << "the name field takes the keys and shows its outline";
    EXPECT_FALSE(Enabled(kCtrlIdDefault)) << "no saves and no name: nothing to save";
    Type(" a:b*c");
    EXPECT_EQ(Name(), "abc") << "a leading space and the forbidden characters never enter";
    EXPECT_TRUE(Enabled(kCtrlIdDefault));
    // Three characters are already there, so 24 of the 40 fit and 16 are dropped.
    Type(std::string(40, 'x'));
    EXPECT_EQ(Name().size(), kSaveNameLimit) << "27 characters at most";
    Type(std::string(27, '\b'));
    EXPECT_EQ(Name(), "");
    EXPECT_FALSE(Enabled(kCtrlIdDefault));
    Type("first game");
    const std::vector<uint8_t> command = PressAndTakeCommand(kCtrlIdDefault);
    // The name starts at byte 5 and carries its closing zero: 5 + 10 + 1 = 16 bytes.
    ASSERT_EQ(command.size(), 5u + 11u);
    EXPECT_EQ(command[0], 0x06);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.data() + 5)), "first game");
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_FALSE(GamePaused) << "the pause is balanced";
    // The dialog has already closed and ended its pause; running the command is what writes the
    // file.
    ExecuteSaveGameCommand(command.data(), uint32_t(command.size()));
    EXPECT_TRUE(fs::exists(File("first game")));
}

TEST_F(SaveLoadDialogTest, ReplacingASaveInAnotherCaseAsksAndKeepsTheOldFileUntilTheNewOneIsWritten) {
    SaveThroughTheDialog("first game");
    ASSERT_TRUE(fs::exists(File("first game")));
    OpenSaveGameDialog();
    ASSERT_EQ(SaveGameList.size(), 1u);
    EXPECT_EQ(Name(), "first game") << "the list's first entry is chosen";
    EXPECT_TRUE(Enabled(3));
    Type("x");
    EXPECT_EQ(Control(1)->list.selection, kListNoSelection) << "typing drops the choice";
    EXPECT_FALSE(Enabled(3));
    // The full limit of backspaces empties the field whatever its length; the surplus ones find
    // nothing to erase.
    Type(std::string(kSaveNameLimit, '\b'));
    Type("FIRST GAME");
    Press(kCtrlIdDefault);
    ASSERT_TRUE(MessageBoxShown());
    // The box is now the open dialog, and its control 1 is the text, while in the save dialog
    // control 1 is the list.
    EXPECT_STREQ(DlgFindControl(ModelessDialog, 1)->text, "Replace first game?");
    const std::vector<uint8_t> command = PressAndTakeCommand(kCtrlIdDefault);
    ASSERT_FALSE(command.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.data() + 5)), "first game")
        << "the entry's own name: no second file differing by case";
    EXPECT_TRUE(fs::exists(File("first game"))) << "the old save stays until the new one is written";
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_FALSE(GamePaused);
}

TEST_F(SaveLoadDialogTest, CancellingTheReplaceQuestionReturnsToTheSaveDialogWithTheName) {
    SaveThroughTheDialog("kept");
    OpenSaveGameDialog();
    // Nothing is typed: the field already holds the first entry's name, so saving asks at once.
    Press(kCtrlIdDefault);
    ASSERT_TRUE(MessageBoxShown());
    Press(kCtrlIdCancel);
    ASSERT_NE(ModelessDialog, nullptr);
    EXPECT_EQ(Name(), "kept");
    EXPECT_EQ(MenuDepth, 1) << "reopened from the box: Cancel goes straight back to the game";
    Press(kCtrlIdCancel);
    EXPECT_EQ(ModelessDialog, nullptr);
    EXPECT_FALSE(GamePaused);
}

TEST_F(SaveLoadDialogTest, DeletingAsksThenRemovesTheFile) {
    SaveThroughTheDialog("old one");
    OpenSaveGameDialog();
    Press(3);
    ASSERT_TRUE(MessageBoxShown());
    EXPECT_STREQ(DlgFindControl(ModelessDialog, 1)->text, "Delete old one?");
    Press(kCtrlIdDefault);
    EXPECT_FALSE(fs::exists(File("old one")));
    ASSERT_NE(ModelessDialog, nullptr) << "back in the save dialog";
    EXPECT_TRUE(SaveGameList.empty());
}

TEST_F(SaveLoadDialogTest, LoadingQueuesTheChosenSaveAndNothingWithoutOne) {
    OpenLoadGameDialog();
    ASSERT_NE(ModelessDialog, nullptr);
    // SetUp emptied the folder, so the list has nothing to choose.
    EXPECT_TRUE(PressAndTakeCommand(kCtrlIdDefault).empty()) << "no selection: nothing is loaded";
    EXPECT_NE(ModelessDialog, nullptr);
    Press(kCtrlIdCancel);
    EXPECT_EQ(ModelessDialog, nullptr);

    SaveThroughTheDialog("to load");
    OpenLoadGameDialog();
    ASSERT_EQ(SaveGameList.size(), 1u);
    // The single entry is already chosen on opening, so no click in the list is needed.
    const std::vector<uint8_t> command = PressAndTakeCommand(kCtrlIdDefault);
    // Bytes 1 to 4 hold the stamp, low byte first, and the name follows with its closing zero: 5 +
    // 7 + 1 = 13.
    ASSERT_EQ(command.size(), 5u + 8u);
    EXPECT_EQ(command[0], 0x07);
    EXPECT_EQ(FindSavedGameById(KLoadLE32(command.data() + 1)), "to load") << "the stamp names the save";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.data() + 5)), "to load");
    EXPECT_EQ(ModelessDialog, nullptr);
}

TEST_F(SaveLoadDialogTest, AMultiplayerGameHasNoLoadDialog) {
    MultiplayerGame = true;
    OpenLoadGameDialog();
    EXPECT_EQ(ModelessDialog, nullptr);
    // TearDown does not reset this global, so it is put back here.
    MultiplayerGame = false;
}

} // namespace
