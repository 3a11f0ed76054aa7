// The load-game screen over the install's "rez\gluLoad.bin", with saved
// games a headless match wrote: the rows (the newest first), the buttons
// that follow the chosen row, the details, deleting by the listed path, the
// load of the chosen save and the exits.
#include "glue/gluLoad.h"

#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostWindow.h"
#include "match/SavedGameFolders.h"
#include "scenario/RuleTables.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "tests/support/TestHome.h"
#include "tools/MatchHarness.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Work to do on each pass of the modal idle hook. The hook itself captures nothing, so a step that
// needs a value, such as the answer id in AnswerPopups, is kept here.
std::function<void()> gIdleStep;

// One headless match writes a single stock save for the whole suite. Tests copy it under different
// names and ages, so every listed save has the same contents and only the file name and time
// differ.
class LoadScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TestHome>();
        match = std::make_unique<harness::MatchHarness>();
        std::string why;
        ASSERT_TRUE(match->OpenInstall(home->Path(), why)) << why;
        // The same name as the last part of Folder(), which is where the tests put their saves.
        std::snprintf(LocalPlayerName, sizeof LocalPlayerName, "%s", "Tester");
        harness::Scenario s;
        ASSERT_TRUE(harness::ScenarioByName("economy", s));
        ASSERT_TRUE(match->Start(s, why)) << why;
        for (int i = 0; i < 20; ++i)
            match->RunFrame();
        // The stock save lies outside the player's save folder, so it is neither listed nor
        // removed when SetUp empties that folder.
        fs::create_directories(Stock());
        ASSERT_TRUE(match->Save(Stock() + "/stock.sng", why)) << why;
        match->End();
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
    }
    static void TearDownTestSuite() {
        FreeFontSet();
        // The match was opened on the install inside the test home, so it goes before the home
        // does.
        match.reset();
        home.reset();
        LocalPlayerName[0] = 0;
    }
    void SetUp() override {
        std::snprintf(LocalPlayerName, sizeof LocalPlayerName, "%s", "Tester");
        MultiplayerGame = false;
        ExpansionGame = 0;
        GlueScreenId = kGlueLoad;
        // Clears the saves of the previous test; the row counts below rely on an empty folder.
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        savedIdle = ModalIdleHook;
        ModalIdleHook = [] {
            if (gIdleStep)
                gIdleStep();
            host::DeliverMouseMove(1, 1);
        };
    }
    void TearDown() override {
        ModalIdleHook = savedIdle;
        gIdleStep = nullptr;
        // Closes whatever a test left open, popups included. The loop ends because each DlgClose
        // takes its dialog off OpenDialogs.
        while (OpenDialogs)
            DlgClose(OpenDialogs);
        DlgClosePending();
        // As the screen's runner does when it ends: the next test's screen
        // is a screen again, not a popup over this closed one.
        GluLeaveScreen();
        // A test may leave a load pending and a save open. Both are dropped here so that the next
        // test starts with neither.
        TakePendingSavedGameLoad();
        CloseSavedGame();
    }
    static std::string Stock() { return home->Path() + "stock"; }
    static std::string Folder() { return home->Path() + "save/Tester"; }
    static std::string Ext() { return SaveGameExtension(); }
    // A copy of the stock save named `name`, written `age` minutes ago.
    static std::string PutSave(const std::string& name, int age) {
        const std::string path = Folder() + "/" + name + Ext();
        fs::copy_file(Stock() + "/stock.sng", path, fs::copy_options::overwrite_existing);
        // Set after the copy, which would otherwise leave its own time on the file. The list is
        // sorted by this time, so the age decides the row: ages 30, 20 and 10 list as 10, 20, 30.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(age));
        return path;
    }
    // A popup runs its own modal loop inside the click that opened it, so the answer has to come
    // from the idle hook. The step stays installed after the first popup and answers later ones
    // too, until it is replaced or TearDown clears it.
    static void AnswerPopups(int32_t id) {
        gIdleStep = [id] {
            if (GluOpenPopup) {
                // The result is set before closing, so it is in place when the popup's modal loop
                // ends.
                DlgResult = id;
                DlgClose(GluOpenPopup);
            }
        };
    }
    struct Screen {
        _CTRL* dialog = nullptr;
        _CTRL* list = nullptr;
        _CTRL* load = nullptr;
        _CTRL* remove = nullptr;
    };
    // Shows the screen with its real procedure, so the list is filled and the buttons are set as
    // in the game. A control that is not found stays null in the result.
    static Screen Open() {
        Screen s;
        s.dialog = GluLoadScreenDialog("rez\\gluLoad.bin");
        DlgShow(LoadScreenProc, s.dialog);
        s.list = DlgFindControl(s.dialog, kLoadListId);
        s.load = DlgFindControl(s.dialog, kLoadOkId);
        s.remove = DlgFindControl(s.dialog, kLoadDeleteId);
        return s;
    }
    static std::vector<std::string> Rows(const _CTRL* list) {
        std::vector<std::string> rows;
        for (uint32_t i = 0; i < list->list.count; ++i)
            rows.emplace_back(list->list.itemTexts[i]);
        return rows;
    }
    static bool Enabled(const _CTRL* c) { return !(c->flags & kCtrlDisabled); }
    // Selects through a message, as the list's own control handling would, so the screen reacts to
    // the choice. A name that is not listed sends nothing and leaves the selection as it was.
    static void Choose(const Screen& s, const std::string& row) {
        for (uint32_t i = 0; i < s.list->list.count; ++i)
            if (row == s.list->list.itemTexts[i])
                CtrlSendUserMsg(kMsgSetValue, i, s.list);
    }
    static inline std::unique_ptr<testsupport::TestHome> home;
    static inline std::unique_ptr<harness::MatchHarness> match;
    ModalIdleFn savedIdle = nullptr;
};

TEST_F(LoadScreenTest, SavesAreListedNewestFirstAndTheButtonsWaitForAChosenRow) {
    PutSave("first", 30);
    PutSave("second", 20);
    PutSave("third", 10);
    const Screen s = Open();
    ASSERT_TRUE(s.list && s.load && s.remove);
    EXPECT_EQ(Rows(s.list), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_FALSE(Enabled(s.load)) << "no row is current";
    EXPECT_FALSE(Enabled(s.remove));
    EXPECT_EQ(LoadChosenPath(), "");
    Choose(s, "second");
    EXPECT_TRUE(Enabled(s.load));
    EXPECT_TRUE(Enabled(s.remove));
    EXPECT_EQ(fs::path(LoadChosenPath()).filename().string(), "second" + Ext());
    const auto entries = SavedGameEntries();
    ASSERT_EQ(entries.size(), 3u);
    // The entries run in the same order as the rows: "second" is row 1 and entry 1.
    EXPECT_STREQ(entries[1]->name, "second");
    const _CTRL* size = DlgFindControl(s.dialog, kLoadSizeLineId);
    ASSERT_TRUE(size && size->text);
    EXPECT_EQ(std::string(size->text), "Size: 64 x 64") << "the chosen save's map size";
    const _CTRL* players = DlgFindControl(s.dialog, kLoadPlayersLineId);
    ASSERT_TRUE(players && players->text);
    // A search from position 0 that finds its text at 0 is a test of the prefix; the player count
    // after it is left open.
    EXPECT_EQ(std::string(players->text).rfind("Players: ", 0), 0u) << players->text;
}

TEST_F(LoadScreenTest, DeleteAsksThenRemovesTheListedFileAndListsAgain) {
    PutSave("older", 20);
    // Its record names the stock save, not "copy": the listed path decides.
    const std::string copy = PutSave("copy", 10);
    const Screen s = Open();
    Choose(s, "copy");
    AnswerPopups(3); // Cancel
    CtrlSendUserMsg(kMsgClick, 0, s.remove);
    EXPECT_TRUE(fs::exists(copy)) << "Cancel deletes nothing";
    // The copy is still on disk, so the list must keep both rows.
    EXPECT_EQ(s.list->list.count, 2u);
    AnswerPopups(1); // OK
    CtrlSendUserMsg(kMsgClick, 0, s.remove);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(Folder() + "/older" + Ext()));
    EXPECT_EQ(Rows(s.list), (std::vector<std::string>{"older"}));
    EXPECT_FALSE(Enabled(s.load)) << "after a deletion no row is current";
    EXPECT_FALSE(Enabled(s.remove));
    Choose(s, "older");
    // The OK answer installed above is still active and confirms this deletion as well.
    CtrlSendUserMsg(kMsgClick, 0, s.remove);
    EXPECT_EQ(s.list->list.count, 0u) << "the only save deleted: an empty list";
    EXPECT_TRUE(SavedGameEntries().empty());
    EXPECT_FALSE(Enabled(s.load));
    EXPECT_FALSE(Enabled(s.remove));
}

TEST_F(LoadScreenTest, AnEmptyFolderListsNothingAndLoadIsNotPossible) {
    const Screen s = Open();
    EXPECT_EQ(s.list->list.count, 0u);
    EXPECT_FALSE(Enabled(s.load));
    EXPECT_FALSE(Enabled(s.remove));
}

// Loading and deleting both accept a path only if it names a save of the current listing, so a
// path from elsewhere cannot reach another player's files.
TEST_F(LoadScreenTest, OnlyAListedSaveIsLoadedOrDeleted) {
    const std::string listed = PutSave("mine", 5);
    EXPECT_TRUE(IsListedSavePath(listed));
    fs::create_directories(home->Path() + "save/Other");
    const std::string foreign = home->Path() + "save/Other/theirs" + Ext();
    fs::copy_file(listed, foreign);
    // This path begins with the player's own folder and still leads to the other player's file, so
    // comparing the start of the path would not be enough.
    const std::string climbing = Folder() + "/../Other/theirs" + Ext();
    for (const std::string& path :
         {foreign, climbing, Folder() + "/mine.txt", Folder() + "/.hidden" + Ext()}) {
        EXPECT_FALSE(IsListedSavePath(path)) << path;
        EXPECT_FALSE(DeleteListedSavedGame(path)) << path;
        EXPECT_FALSE(LoadListedSavedGame(path)) << path;
    }
    // Two of the refused paths name this file, directly and through "..", so its survival shows
    // that neither deletion went through.
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_FALSE(TakePendingSavedGameLoad()) << "nothing was opened";
    EXPECT_TRUE(LoadListedSavedGame(listed));
    // Taking the pending load does not close the save: the file is still open on the next line,
    // and TearDown closes it.
    EXPECT_TRUE(TakePendingSavedGameLoad()) << "the next match start takes the opened save";
    EXPECT_TRUE(OpenSaveFile);
}

TEST_F(LoadScreenTest, CancelReturnsToTheCampaignSelectionOfTheEdition) {
    EXPECT_EQ(LoadScreenCancelExit(), uint32_t(kGlueCampaign));
    // The exit is worked out at the time of the call, so changing the edition is enough and no
    // screen has to be open.
    ExpansionGame = 1;
    EXPECT_EQ(LoadScreenCancelExit(), uint32_t(kGlueExpCampaign));
}

} // namespace
