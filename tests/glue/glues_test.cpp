// The glue framework: the control slides tick by tick, the screen table and
// the provider's screen, program-relative paths, and the glue strings of the
// install.
#include "glue/glues.h"

#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "shell/appaddex.h"
#include "shell/dlg/ctrl.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/DialogBuilder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A screen with four sliding buttons (one per edge) and a text after them
// that stays hidden while they slide.
const char kScreen[] = R"(dialog pos 0,0 size 640,480 flags visible
button id 1 rect 20,100,119,127 text "Left" flags visible|interactive frame 0
button id 2 rect 200,20,299,47 text "Top" flags visible|interactive frame 0
button id 3 rect 500,100,599,127 text "Right" flags visible|interactive frame 0
button id 4 rect 200,400,299,427 text "Bottom" flags visible|interactive frame 0
ltext id 5 rect 20,200,219,219 text "After" flags visible
)";

// Each entry pairs a control id with the edge it leaves by: 0 left, 1 top, 2 right, 3 bottom.
constexpr GluSlideEntryDef kSlides[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}};

// A control's home rectangle, noted before any slide moves it.
struct Place {
    int16_t left, top, right, bottom;
};

// Builds the dialog from text and calls the slide ticks directly, so the tests do not depend on
// real time. The framework's slide state is global, hence the reset both before and after each
// test.
class GlueSlideTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGlueFrameworkForTesting();
        std::string error;
        ASSERT_TRUE(tools::BuildDialogResource(kScreen, bytes, error)) << error;
        dialog = DlgInitControls(bytes.data(), uint32_t(bytes.size()), nullptr, __FILE__, __LINE__);
        ASSERT_NE(dialog, nullptr);
        for (int16_t id = 1; id <= 4; ++id) {
            const _CTRL* c = DlgFindControl(dialog, id);
            // The controls run from id 1 in order, so a control's home is at index id - 1. This
            // must happen before GluSetupControlSlide, which moves them off the screen.
            places.push_back({c->left, c->top, c->right, c->bottom});
        }
    }
    void TearDown() override {
        // The timers go first, so none is left that belongs to a dialog whose controls are already
        // freed.
        DlgKillTimers(dialog);
        DlgFreeControls(dialog);
        ResetGlueFrameworkForTesting();
    }
    bool AtPlace(int16_t id) const {
        const _CTRL* c = DlgFindControl(dialog, id);
        const Place& p = places[size_t(id - 1)];
        return c->left == p.left && c->top == p.top && c->right == p.right && c->bottom == p.bottom;
    }
    // Ticks the inward slide until it is over; the number of ticks.
    int SlideIn() {
        int ticks = 0;
        // The limit of 1000 ends the loop if a slide does not finish; the checks on the places
        // then fail instead of the test hanging.
        while (GluSlideRunning() && ticks < 1000) {
            GluSlideInTick(dialog, kGluTimerSlide);
            ++ticks;
        }
        return ticks;
    }
    // Kept as a member so that the resource bytes last as long as the dialog made from them.
    std::vector<uint8_t> bytes;
    _CTRL* dialog = nullptr;
    std::vector<Place> places;
};

TEST_F(GlueSlideTest, ControlsLeaveByTheirEdgeAndComeBackToTheirPlace) {
    GluSetupControlSlide(4, kSlides, dialog, 0);
    const _CTRL* left = DlgFindControl(dialog, 1);
    const _CTRL* top = DlgFindControl(dialog, 2);
    const _CTRL* right = DlgFindControl(dialog, 3);
    const _CTRL* bottom = DlgFindControl(dialog, 4);
    // Off the screen, keeping their sizes.
    EXPECT_EQ(left->right, -1);
    // Right less left is still 119 - 20 = 99: the control is moved, not squeezed.
    EXPECT_EQ(left->right - left->left, 99);
    EXPECT_EQ(top->bottom, -1);
    EXPECT_EQ(right->left, 640);
    EXPECT_EQ(bottom->top, 480);
    // userValue holds the distance left to travel. The left button's right edge goes from 119 to
    // -1, which is 120; the right one goes from 500 to 640, which is 140.
    EXPECT_EQ(left->userValue, 120u);  // old right + 1
    EXPECT_EQ(right->userValue, 140u); // 640 - old left
    // The control after the last sliding one waits hidden for the slide's end.
    _CTRL* after = DlgFindControl(dialog, 5);
    EXPECT_FALSE(after->flags & kCtrlVisible);

    SlideIn();
    for (int16_t id = 1; id <= 4; ++id)
        EXPECT_TRUE(AtPlace(id)) << "control " << id;
    EXPECT_TRUE(after->flags & kCtrlVisible);
}

TEST_F(GlueSlideTest, AQuarterOfTheRestEachTickBrings640PixelsHomeIn21TicksAndTheEndOnTheNext) {
    // One control 640 pixels away: its right edge at 639 slides in from the left.
    static const char kWide[] = R"(dialog pos 0,0 size 640,480 flags visible
button id 1 rect 540,100,639,127 text "Far" flags visible|interactive frame 0
)";
    std::vector<uint8_t> wide;
    std::string error;
    ASSERT_TRUE(tools::BuildDialogResource(kWide, wide, error)) << error;
    _CTRL* far = DlgInitControls(wide.data(), uint32_t(wide.size()), nullptr, __FILE__, __LINE__);
    ASSERT_NE(far, nullptr);
    static const GluSlideEntryDef kOne[] = {{1, 0}};
    GluSetupControlSlide(1, kOne, far, 0);
    // The right edge at 639 has to go to -1, one pixel past the screen, so the distance is 639 + 1
    // = 640.
    EXPECT_EQ(DlgFindControl(far, 1)->userValue, 640u);
    int moving = 0;
    // Counts only the ticks that move the control; the loop stops as soon as no distance is left.
    while (DlgFindControl(far, 1)->userValue != 0) {
        GluSlideInTick(far, kGluTimerSlide);
        ++moving;
    }
    EXPECT_EQ(moving, 21);
    // Arriving and ending are separate steps: the slide still counts as running at distance 0, and
    // one more tick closes it.
    EXPECT_TRUE(GluSlideRunning());
    GluSlideInTick(far, kGluTimerSlide);
    EXPECT_FALSE(GluSlideRunning());
    EXPECT_EQ(DlgFindControl(far, 1)->right, 639);
    // This dialog is local to the test, so the fixture's TearDown does not free it.
    DlgKillTimers(far);
    DlgFreeControls(far);
}

TEST_F(GlueSlideTest, ADelayWaitsWholeTicksFirst) {
    GluSetupControlSlide(4, kSlides, dialog, 100); // 5 ticks of 20 ms
    const int16_t start = DlgFindControl(dialog, 1)->right;
    for (int n = 0; n < 5; ++n) {
        GluSlideInTick(dialog, kGluTimerSlide);
        EXPECT_EQ(DlgFindControl(dialog, 1)->right, start) << "tick " << n;
    }
    // The first five ticks only use up the delay; the sixth is the first to move the button.
    GluSlideInTick(dialog, kGluTimerSlide);
    EXPECT_GT(DlgFindControl(dialog, 1)->right, start);
}

TEST_F(GlueSlideTest, TheOutwardSlideDoublesItsStepUntilEveryControlIsOff) {
    GluSetupControlSlide(4, kSlides, dialog, 0);
    SlideIn();
    // The nesting level and the screen pointer are set by hand to stand for an open screen, so
    // that the end of the slide has something to release.
    GluNestingLevel = 1;
    GluScreenDialog = dialog;
    EXPECT_EQ(GluStartControlSlide(dialog), 1u);
    const _CTRL* left = DlgFindControl(dialog, 1);
    // Nothing takes input while the screen leaves.
    EXPECT_FALSE(left->flags & kCtrlInteractive);
    // The step goes 1, 2, 4 and so on: 20 becomes 19, then 17. After n ticks the sum is 2^n - 1,
    // so 8 ticks give 255, past the 140 the right button needs and well under the limit of 15.
    GluSlideOutTick(dialog, kGluTimerSlide);
    EXPECT_EQ(left->left, 19); // a step of 1
    GluSlideOutTick(dialog, kGluTimerSlide);
    EXPECT_EQ(left->left, 17); // then 2
    int ticks = 2;
    while (GluSlideRunning() && ticks < 100) {
        GluSlideOutTick(dialog, kGluTimerSlide);
        ++ticks;
    }
    EXPECT_LT(ticks, 15);
    EXPECT_LT(left->right, 1);
    // The end released the screen.
    EXPECT_EQ(GluNestingLevel, 0);
    EXPECT_EQ(GluScreenDialog, nullptr);
}

TEST_F(GlueSlideTest, AnEmptyTableLeavesOnTheFirstTick) {
    // With no entries there is no control to wait for, yet the slide still starts and needs one
    // tick to release the screen.
    GluSetupControlSlide(0, nullptr, dialog, 0);
    GluNestingLevel = 1;
    GluStartControlSlide(dialog);
    EXPECT_TRUE(GluSlideRunning());
    GluSlideOutTick(dialog, kGluTimerSlide);
    EXPECT_FALSE(GluSlideRunning());
    EXPECT_EQ(GluNestingLevel, 0);
}

TEST_F(GlueSlideTest, OneEntrySlidesOutAndBackToItsPlace) {
    GluSetupControlSlide(4, kSlides, dialog, 0);
    SlideIn();
    for (uint32_t entry = 0; entry < 4; ++entry) {
        const int16_t id = int16_t(kSlides[entry].id);
        // GluSlideEntry takes the index in the slide table, not the control id; false sends the
        // control out and true brings it back.
        GluSlideEntry(entry, dialog, false);
        while (GluSlideRunning())
            GluSlideOutTick(dialog, kGluTimerSlide);
        // Checked in between so that the return to the place is a real move and not a control that
        // stayed put.
        EXPECT_FALSE(AtPlace(id));
        GluSlideEntry(entry, dialog, true);
        SlideIn();
        EXPECT_TRUE(AtPlace(id)) << "entry " << entry;
    }
}

TEST(GlueScreens, IdsAndProviders) {
    EXPECT_EQ(GluPaletteSetOfScreen(0), 0u);
    EXPECT_EQ(GluPaletteSetOfScreen(6), 1u);
    EXPECT_EQ(GluPaletteSetOfScreen(17), 10u);
    EXPECT_EQ(GluPaletteSetOfScreen(4), 12u);
    EXPECT_EQ(GluPaletteSetOfScreen(30), 0u);
    // The table is indexed by screen id, and each row repeats its id plus one; a row added out of
    // order would break this.
    for (uint32_t id = 0; id < kGlueScreenCount; ++id)
        EXPECT_EQ(GlueScreenTable[id].idPlusOne, id + 1);
    struct Case {
        uint32_t code, screen;
    };
    // Several codes share a screen: two lead to 20 and four to 10. The last two rows, one of them
    // code 0, lead to screen 0.
    const Case kCases[] = {
        {0x47415448, 4},  {0x4D4F444D, 20}, {0x4D444D58, 20}, {0x5343424C, 21}, {0x4950584E, 10},
        {0x49505858, 10}, {0x41544C4B, 10}, {0x5544504E, 10}, {0x4E505855, 0},  {0, 0}};
    for (const Case& c : kCases) {
        // Starting from 99 shows that the call really writes the id; otherwise a result of 0 could
        // be a value left from before.
        GlueScreenId = 99;
        GluScreenForProvider(c.code);
        EXPECT_EQ(GlueScreenId, c.screen) << std::hex << c.code;
    }
    GlueScreenId = 0;
}

TEST(GluePaths, RelativeAndAbsoluteToTheProgramFolder) {
    GluSetProgramFolder("D:\\Games\\Prog");
    struct Case {
        const char* in;
        const char* relative;
    };
    // A path without a drive but with a leading backslash is matched against the folder without
    // its drive. The folder must end at a backslash in the path, so ProgX does not match Prog.
    const Case kCases[] = {
        {"D:\\Games\\Prog\\maps\\a.kvm", "maps\\a.kvm"},
        {"\\Games\\Prog\\maps\\a.kvm", "maps\\a.kvm"},
        {"d:\\games\\prog\\maps\\a.kvm", "maps\\a.kvm"}, // case does not matter
        {"D:\\Games\\Other\\a.kvm", ""},                 // another folder
        {"D:\\Games\\ProgX\\maps\\a.kvm", ""},           // a longer name is another folder
        {"\\Games\\ProgX\\maps\\a.kvm", ""},
        {"D:\\Games\\Prog", ""},        // the folder itself
        {"maps\\a.kvm", "maps\\a.kvm"}, // already relative
    };
    for (const Case& c : kCases) {
        char out[kGluePathSize] = {};
        GluMakeRelativePath(out, c.in);
        EXPECT_STREQ(out, c.relative) << c.in;
    }
    char out[kGluePathSize] = {};
    GluMakeAbsolutePath(out, "maps\\a.kvm");
    EXPECT_STREQ(out, "D:\\Games\\Prog\\maps\\a.kvm");
    // A leading backslash means the root of the drive, so only the D: of the program folder is
    // used; a path with its own drive is taken as it is.
    GluMakeAbsolutePath(out, "\\maps\\a.kvm");
    EXPECT_STREQ(out, "D:\\maps\\a.kvm");
    GluMakeAbsolutePath(out, "E:\\x.kvm");
    EXPECT_STREQ(out, "E:\\x.kvm");
    // A result longer than the caller's buffer is refused, never cut into another path.
    const std::string longName(kGluePathSize, 'a');
    GluMakeAbsolutePath(out, longName.c_str());
    // The buffer still held the last path, so an empty string shows that a refused call clears it.
    // The name alone fills kGluePathSize characters, with no room for the terminator.
    EXPECT_STREQ(out, "");
    GluMakeRelativePath(out, (std::string("D:\\Games\\Prog\\") + longName).c_str());
    EXPECT_STREQ(out, "");
    // Keeps the program folder set above from reaching other tests.
    ResetGlueFrameworkForTesting();
}

TEST(GlueStrings, TheInstallsTableIsReadOnceAndIndexedFromOne) {
    // Declared first, so the folder is removed only after the archive in it has been closed at the
    // end of the test.
    testsupport::TestHome home;
    std::string error;
    ASSERT_TRUE(tools::WriteDatakit(home.Path(), error)) << error;
    HKARCHIVE archive = nullptr;
    ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
    // String numbers start at 1: 0 gives null, while a number past the end of the table gives an
    // empty string.
    EXPECT_EQ(GlueString(0), nullptr);
    EXPECT_STREQ(GlueString(3), "Korvantis %s");
    // Only the low 16 bits count, so 0x10003 is string 3 again.
    EXPECT_STREQ(GlueString(0x10003), "Korvantis %s"); // taken as 16 bits
    EXPECT_STREQ(GlueString(5000), "");
    const char* first = GlueString(1);
    // Compares the pointers, not the texts: the same address shows that the table was not loaded a
    // second time.
    EXPECT_EQ(GlueString(1), first); // the table stays loaded
    GlueStringFree(0);
    KFileCloseArchive(archive);
    KFileDestroy();
    // Exit callbacks are kept for the whole process, so those registered during this test are
    // dropped before the next one.
    ResetExitCallbacksForTesting();
}

} // namespace
