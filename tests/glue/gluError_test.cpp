// The error dialogs and the game-mode and history popups run modally on the
// headless display with scripted keys: their results, the resource dialogs
// built from the resource file, the hand-over to the glue popups while a
// dialog is open, the history list's rows and choice, and the remapping of
// a picture to the menus' palette.
#include "glue/gluError.h"

#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/core/KFile.h"
#include "shell/dlg/lbox.h"
#include "shell/resources.h"
#include "tests/shell/dlg/DialogRunSupport.h"
#include "tools/ResourceBuilder.h"

#include <string>

namespace {

using dlgrun::gNow;
using dlgrun::gScript;
using dlgrun::Key;

// A null dialog, a missing control and a control without text all give an empty string, so scripts
// can call this even if the expected dialog never opened.
std::string ControlText(_CTRL* dialog, int16_t id) {
    const _CTRL* c = dialog ? DlgFindControl(dialog, id) : nullptr;
    return c && c->text ? c->text : "";
}

// The data files are written once for the whole suite, while each test opens the archive and
// resource file anew and releases them afterwards.
class GlueDialogRunTest : public dlgrun::DialogRunTest {
  protected:
    static void SetUpTestSuite() {
        install = new testsupport::TestHome;
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
        std::string description;
        // The resource file is built from the source tree's own description, so the tests run the
        // dialogs described there and not a copy made for testing.
        ASSERT_TRUE(host::ReadWholeFile(std::string(KORV_SOURCE_DIR) + "/data/local.rc.txt", description));
        const ResourceBuildResult built = BuildResourceFile(description);
        ASSERT_TRUE(built.ok) << built.error;
        ASSERT_TRUE(host::WriteWholeFile(install->File("local.res"), built.bytes.data(), built.bytes.size()));
    }
    static void TearDownTestSuite() { delete install; }
    void SetUp() override {
        DialogRunTest::SetUp();
        ASSERT_TRUE(opened);
        ASSERT_TRUE(LoadResourceLibraryFrom(install->File("local.res")));
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        ResetGlueFrameworkForTesting();
        GlueScreenId = kGlueCampaign;
        GluLoadMenuResources();
    }
    // Undoes SetUp from the inside out: menu resources and strings go before the base teardown,
    // and the archive is closed only after everything loaded while it was open has been released.
    void TearDown() override {
        GluFreeMenuResources();
        GlueStringFree(0);
        ResetGlueFrameworkForTesting();
        DialogRunTest::TearDown();
        KFileCloseArchive(archive);
        KFileDestroy();
        FreeResourceLibrary(0);
    }
    static inline testsupport::TestHome* install = nullptr;
    HKARCHIVE archive = nullptr;
};

TEST_F(GlueDialogRunTest, TheErrorDialogsComeFromTheResourceFileAndGiveTheirResults) {
    std::string text, title;
    uint16_t width = 0;
    // The error call does not return until its dialog ends, so the script has to read the dialog
    // while it is open; afterwards GluOpenErrorDialog is null again. The second step moves the
    // scripted clock on.
    gScript = {[&] {
                   text = ControlText(GluOpenErrorDialog, 2);
                   width = GluOpenErrorDialog ? GluOpenErrorDialog->picture.width : 0;
                   Key(host::kVkReturn);
               },
               [] { gNow += 100; }};
    EXPECT_EQ(GluErrorOk("The connection was lost."), 1);
    EXPECT_EQ(text, "The connection was lost.");
    EXPECT_EQ(width, 320) << "the named picture GLUEOK_PCX";
    EXPECT_EQ(GluOpenErrorDialog, nullptr);

    for (const auto& [key, result] : {std::pair{host::kVkReturn, 1}, std::pair{host::kVkEscape, 0}}) {
        // Copied because a structured binding cannot be captured by a lambda before C++20.
        const uint32_t k = key;
        gScript = {[&] {
                       width = GluOpenErrorDialog ? GluOpenErrorDialog->picture.width : 0;
                       Key(k);
                   },
                   [] { gNow += 100; }};
        // The previous run has advanced the step index, so a new script must start again from its
        // first step.
        dlgrun::gStep = 0;
        EXPECT_EQ(GluErrorOkCancel("Play it anyway?"), result) << k;
        EXPECT_EQ(width, 380) << "the named picture GLUEOKCANCEL_PCX";
    }

    gScript = {[&] {
                   title = ControlText(GluOpenErrorDialog, 5);
                   text = ControlText(GluOpenErrorDialog, 2);
                   Key(host::kVkReturn);
               },
               [] { gNow += 100; }};
    dlgrun::gStep = 0;
    EXPECT_EQ(GluErrorDialog("Network", "The game was closed."), 1);
    EXPECT_EQ(title, "Network");
    EXPECT_EQ(text, "The game was closed.");
    // Without a title it is the plain OK dialog.
    gScript = {[&] {
                   // ControlText gives an empty string for a missing control too, so this holds
                   // whether or not the plain dialog has a control 5.
                   title = ControlText(GluOpenErrorDialog, 5);
                   Key(host::kVkReturn);
               },
               [] { gNow += 100; }};
    dlgrun::gStep = 0;
    EXPECT_EQ(GluErrorDialog("", "Plain."), 1);
    EXPECT_EQ(title, "");
}

TEST_F(GlueDialogRunTest, WhileADialogIsOpenTheErrorDialogsHandOverToThePopups) {
    _CTRL* below = Load("dialog pos 0,0 size 640,480 flags visible\n");
    DlgShow(nullptr, below);
    // Both flags start at the opposite of what is expected, so the test fails if the script never
    // runs.
    bool popup = false, error = true;
    gScript = {[&] {
                   popup = GluOpenPopup != nullptr;
                   error = GluOpenErrorDialog != nullptr;
                   Key(host::kVkEscape);
               },
               [] { gNow += 100; }};
    // The popup keeps the result convention of the error dialog: Escape is still 0, so callers
    // need not know which of the two was shown.
    EXPECT_EQ(GluErrorOkCancel("Play it anyway?"), 0);
    EXPECT_TRUE(popup);
    EXPECT_FALSE(error);
    DlgClose(below);
}

TEST_F(GlueDialogRunTest, TheGameModePopupEndsWithTheChosenEdition) {
    // Escape gives 3, a result of its own, so that cancelling is not taken for a choice of the
    // base edition.
    const std::pair<uint32_t, int32_t> kCases[] = {{host::kVkReturn, kGameModeBase}, {host::kVkEscape, 3}};
    for (const auto& [key, result] : kCases) {
        std::string text;
        const uint32_t k = key;
        gScript = {[&] {
                       text = ControlText(GluOpenPopup, 2);
                       Key(k);
                   },
                   [] { gNow += 100; }};
        dlgrun::gStep = 0;
        EXPECT_EQ(GluPopupGameMode(), result);
        EXPECT_EQ(text, GlueString(170));
    }
    // Starting from the expansion makes the choice visible: Enter picks the base edition and must
    // bring this back to 0.
    ExpansionGame = 1;
    gScript = {[] { Key(host::kVkReturn); }, [] { gNow += 100; }};
    dlgrun::gStep = 0;
    EXPECT_EQ(ChooseGameMode(), 1u);
    EXPECT_EQ(ExpansionGame, 0);
    gScript = {[] { Key(host::kVkEscape); }, [] { gNow += 100; }};
    dlgrun::gStep = 0;
    EXPECT_EQ(ChooseGameMode(), 0u) << "cancelled: the edition stays";
}

// The popup is skipped when there is nothing to choose, and the first step is returned. Once
// shown, Enter returns the step of the selected row and Escape returns null, so callers must
// handle null.
TEST_F(GlueDialogRunTest, TheHistoryPopupListsTheReachedStepsAndReturnsTheChosenOne) {
    const CampaignStep* orvani = CampaignStepTable(0, 1);
    // Progress 0 or only the first mission reached: no popup, the first step.
    EXPECT_EQ(GluPopupHistory(0, orvani), orvani);
    EXPECT_EQ(GluPopupHistory(1, orvani), orvani);
    EXPECT_EQ(dlgrun::gPasses, 0u) << "nothing was shown";
    // Progress 4: missions 1, 2, 3, the movie before 4 and mission 4.
    std::vector<std::string> rows;
    gScript = {[&] {
                   _CTRL* list = DlgFindControl(GluOpenPopup, 7);
                   for (uint32_t i = 0; list && i < list->list.count; ++i)
                       rows.push_back(list->list.itemTexts[i]);
                   // Row 3 is the movie, the fourth of five rows. Rows follow the step table in
                   // order, so the expected result is the entry with the same index, &orvani[3].
                   ListBoxSelect(3, list);
                   Key(host::kVkReturn);
               },
               [] { gNow += 100; }};
    EXPECT_EQ(GluPopupHistory(4, orvani), &orvani[3]);
    EXPECT_EQ(rows, (std::vector<std::string>{"The first wall", "Smoke on the ridge", "The ford",
                                              "Chapter 12", "Chapter 4"}));
    gScript = {[] { Key(host::kVkEscape); }, [] { gNow += 100; }};
    dlgrun::gStep = 0;
    EXPECT_EQ(GluPopupHistory(4, orvani), nullptr);
}

TEST(GlueRemap, EachColourGoesToTheNearestEntryTheFirstOnTies) {
    PALETTEENTRY own[kPaletteSize] = {}, target[kPaletteSize] = {};
    // A grey filler keeps the unused entries far from the tested colours: black is 3 * 200 * 200 =
    // 120000 away from it, but only 100 + 400 + 900 = 1400 from entry 5.
    for (uint32_t i = 0; i < kPaletteSize; ++i)
        target[i] = {200, 200, 200, 0};
    target[5] = {10, 20, 30, 0};
    target[7] = {100, 0, 0, 0};
    // Same colour as entry 7. For own[2] both are 10 * 10 = 100 away, against 7300 for entry 5, so
    // the lower index has to win.
    target[9] = {100, 0, 0, 0};
    own[1] = {10, 20, 30, 0}; // exact: 5
    own[2] = {90, 0, 0, 0};   // nearest: 7 before 9
    own[3] = {0, 0, 0, 0};    // nearest: 5 (distance 1400)
    // The pixels are palette indexes and are rewritten in place. Index 1 occurs twice and must map
    // to 5 both times.
    uint8_t pixels[] = {1, 2, 3, 1};
    GluRemapToPalette(pixels, sizeof pixels, own, target);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 4), (std::vector<uint8_t>{5, 7, 5, 5}));
}

} // namespace
