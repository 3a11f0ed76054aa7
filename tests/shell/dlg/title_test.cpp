// The title screen and the cinematics from the synthetic install: the title
// dialog opens with its picture and palette, its loading text blinks every
// 500 ms only while the program is active, and it closes with a fade to
// black; movies play to their end, stop on Enter, Escape, Space and button
// releases but not on other keys, and a missing opening movie is skipped.
#include "host/HostThread.h"
#include "kavel/core/KHooks.h"
#include "shell/cinematic.h"
#include "shell/dlg/title.h"
#include "tests/shell/dlg/InstallRunSupport.h"

#include <gtest/gtest.h>

namespace {

using dlgrun::gNow;

class TitleTest : public dlgrun::InstallRunTest {
  protected:
    void SetUp() override {
        InstallRunTest::SetUp();
        // Fades and movies wait on the clock: every look at it moves it on.
        host::SetTickSource([] { return gNow += 2; });
    }
};

// Moves the clock past the blink's interval and fires the due timers.
void NextBlink() {
    gNow += kTitleBlinkMs + 1;
    DlgRunTimers();
}

TEST_F(TitleTest, TheLoadingTextBlinksWhileActiveAndTheTitleFadesOutWhenClosed) {
    uint32_t musicTrack = 0;
    static uint32_t* track = &musicTrack;
    TitleScreenHooks titleHooks = TitleHooksInUse();
    titleHooks.playMusicTrack = [](uint32_t id) { *track = id; };
    const KScopedHooks<TitleScreenHooks> scoped(SetTitleHooks, titleHooks);
    ShowTitleScreen();
    ASSERT_NE(TitleDialog, nullptr);
    _CTRL* const dialog = TitleDialog;
    EXPECT_TRUE(DlgIsOpen(dialog));
    EXPECT_TRUE(ShellWindowHooksInUse().titleDialogOpen());
    EXPECT_EQ(musicTrack, kTitleMusicTrack);
    EXPECT_EQ(PaletteFadedOut, 0);
    EXPECT_EQ(dialog->picture.width, 640);
    EXPECT_EQ(dialog->picture.height, 480);

    _CTRL* const text = DlgFindControl(dialog, kTitleLoadingTextId);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->flags & kCtrlVisible);
    const _GDSBITMAP withText = TitleLoadingPictures[0];
    const _GDSBITMAP plain = TitleLoadingPictures[1];
    ASSERT_NE(withText.bits, nullptr);
    EXPECT_EQ(withText.width, text->right - text->left + 1);
    EXPECT_EQ(withText.height, text->bottom - text->top + 1);
    const size_t bytes = size_t(withText.width) * withText.height;
    // Picture 1 is the title picture under the control; picture 0 has the text on it.
    EXPECT_EQ(plain.bits[0], dialog->picture.bits[size_t(text->top) * 640 + text->left]);
    EXPECT_NE(std::vector<uint8_t>(withText.bits, withText.bits + bytes),
              std::vector<uint8_t>(plain.bits, plain.bits + bytes));

    // The first tick shows the text, then the pictures alternate.
    gNow += kTitleBlinkMs - 10;
    DlgRunTimers();
    EXPECT_EQ(text->draw == DrawLoadingText, false) << "not before 500 ms";
    const uint8_t* const kExpected[] = {withText.bits, plain.bits, withText.bits};
    for (const uint8_t* expected : kExpected) {
        NextBlink();
        EXPECT_EQ(text->picture.bits, expected);
        EXPECT_EQ(text->draw, DrawLoadingText);
    }
    AppActive = 0;
    NextBlink();
    EXPECT_EQ(text->picture.bits, withText.bits) << "no blinking while inactive";
    AppActive = 1;
    NextBlink();
    EXPECT_EQ(text->picture.bits, plain.bits);

    DlgClose(dialog);
    EXPECT_EQ(TitleDialog, nullptr);
    EXPECT_FALSE(ShellWindowHooksInUse().titleDialogOpen());
    EXPECT_EQ(TitleLoadingPictures[0].bits, nullptr);
    EXPECT_EQ(TitleLoadingPictures[1].bits, nullptr);
    EXPECT_EQ(PaletteFadedOut, 1);
    for (const PALETTEENTRY& e : Palette)
        ASSERT_EQ(e.peRed | e.peGreen | e.peBlue, 0) << "faded to black";
}

TEST_F(TitleTest, MoviesOfTheInstallPlayToTheirEnd) {
    for (const uint32_t id : {uint32_t(kCinematicLogo), uint32_t(kCinematicOpening), 13u}) {
        KDrawClearSurface(0);
        EXPECT_FALSE(PlayCinematic(id)) << id;
        EXPECT_EQ(InputProcs[uint32_t(EventType::Character)], CinematicInputProc);
    }
}

TEST_F(TitleTest, EnterEscapeSpaceAndButtonReleasesStopAMovieOtherKeysDoNot) {
    struct Case {
        std::function<void()> input;
        bool stops;
        const char* what;
    };
    const Case kCases[] = {
        {[] { host::DeliverChar(' '); }, true, "space"},
        {[] { dlgrun::Key(host::kVkEscape); }, true, "escape"},
        {[] { dlgrun::Key(host::kVkReturn); }, true, "enter"},
        {[] { host::DeliverMouseButton(0, false, 10, 10); }, true, "left release"},
        {[] { host::DeliverMouseButton(1, false, 10, 10); }, true, "right release"},
        {[] { host::DeliverMouseButton(0, true, 10, 10); }, false, "left press"},
        {[] { host::DeliverChar('a'); }, false, "a letter"},
    };
    for (const Case& c : kCases) {
        host::ClearMessageQueue();
        c.input();
        EXPECT_EQ(PlayCinematic(13), c.stops) << c.what;
    }
    host::ClearMessageQueue();
    RequestQuit();
    EXPECT_EQ(CinematicStop, 1u) << "a request to quit stops the cinematic";
}

TEST_F(TitleTest, AMissingOpeningMovieIsSkippedAnyOtherIsFatal) {
    EXPECT_FALSE(PlayCinematic(kCinematicExpansionOpening));
    // The movie player's threads are running: the child starts afresh rather
    // than forking them mid-step, which can leave a lock held forever.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PlayCinematic(25), testing::ExitedWithCode(1), "");
    GTEST_FLAG_SET(death_test_style, "fast");
}

} // namespace
