// Animated items: the glow follows the mouse over the hot rectangle of an
// item in the top dialog, the centre gives the pan, videos of the install
// play into the items' frame buffers and drop out when they end, and a
// click ends the dialog with the item's id only when released over it.
#include "shell/dlg/flc.h"
#include "tests/shell/dlg/InstallRunSupport.h"

#include <gtest/gtest.h>

namespace {

using dlgrun::gNow;

using FlcTest = dlgrun::InstallRunTest;

// Item 3 has a hot rectangle given relative to the item. Items 4 and 5 exist for their centres:
// (310 + 330) / 2 = 320 is the middle of the screen, and (-10 + 10) / 2 = 0 is its left edge.
constexpr const char* kMenu = R"(dialog pos 0,0 size 640,480 flags visible
animated id 3 rect 100,100,299,149 text "GGo" flags visible|interactive|charhotkey|hover hot 0,0,199,49 textrect 4,4,195,45
video blend 100
animated id 4 rect 310,200,330,219 flags visible|interactive hot 0,0,20,19
animated id 5 rect -10,300,10,319 flags visible|interactive hot 0,0,20,19
)";

TEST_F(FlcTest, TheGlowRisesOverTheHotRectangleOfTheTopDialogAndFallsAfter) {
    _CTRL* const menu = Load(kMenu);
    DlgShow(nullptr, menu);
    _CTRL* const item = DlgFindControl(menu, 3);
    EXPECT_EQ(item->animated.hotRect[0], 100) << "the hot rectangle moved into the dialog's coordinates";
    // The point lies inside the hot rectangle, which now covers x 100 to 299 and y 100 to 149. No
    // mouse event is sent here, so the position and the hover flag are both set by hand.
    MouseX = 150;
    MouseY = 120;
    item->flags |= kCtrlHover;
    // Each animation tick adds 15 and the sum is held at 100: 90 + 15 gives 100, not 105. Falling
    // takes off 15 a tick and stops at 0, so 10 goes to 0 and not to -5.
    const int16_t kRising[] = {15, 30, 45, 60, 75, 90, 100, 100};
    for (const int16_t glow : kRising) {
        FlcUpdate(item, kTimerAnimation);
        EXPECT_EQ(item->animated.glow, glow);
    }
    MouseX = 400;
    const int16_t kFalling[] = {85, 70, 55, 40, 25, 10, 0, 0};
    for (const int16_t glow : kFalling) {
        FlcUpdate(item, kTimerAnimation);
        EXPECT_EQ(item->animated.glow, glow);
    }

    // Under another dialog the item does not glow.
    _CTRL* const over = Load("dialog pos 500,400 size 40,40 flags visible\n");
    // The new dialog lies at 500,400 and does not cover the item. Being on top is enough to stop
    // the glow.
    DlgShow(nullptr, over);
    // The mouse is back over the hot rectangle, so only the dialog above can explain the 0 that
    // follows. Once it closes, the next tick starts again at 15.
    MouseX = 150;
    FlcUpdate(item, kTimerAnimation);
    EXPECT_EQ(item->animated.glow, 0);
    DlgClose(over);
    FlcUpdate(item, kTimerAnimation);
    EXPECT_EQ(item->animated.glow, 15);

    EXPECT_EQ(DlgFindControl(menu, 4)->animated.pan, 0) << "centre at x 320";
    EXPECT_EQ(DlgFindControl(menu, 5)->animated.pan, -1000) << "centre at x 0";
    DlgClose(menu);
}

TEST_F(FlcTest, VideosPlayIntoTheirBuffersAndDropOutAtTheirEnd) {
    const std::string text = R"(dialog pos 0,0 size 640,480 flags visible
animated id 3 rect 0,0,639,479 flags visible|interactive hot 0,0,639,479
video file "smk\\Kril1.smk" blend 100
video file "smk\\Kril2.smk" flags 4 pos 320,0 blend 100
)";
    _CTRL* const menu = Load(text);
    DlgShow(nullptr, menu);
    _CTRL* const item = DlgFindControl(menu, 3);
    // Both entries are held by pointer because the first leaves the chain during the test. It is
    // still read after that, so unlinking an entry must not free the record itself.
    _CTRLVIDEO* const once = item->animated.videos;
    ASSERT_NE(once, nullptr);
    _CTRLVIDEO* const looping = once->next;
    ASSERT_NE(looping, nullptr);
    EXPECT_EQ(once->width, 320) << "the size read from the movie";
    EXPECT_EQ(once->height, 240);
    ASSERT_NE(once->frameBuffer, nullptr);
    // The frame buffer holds one byte per pixel, 320 * 240 in all. One non-zero byte shows that a
    // frame was decoded before any timer ran.
    EXPECT_TRUE(std::any_of(once->frameBuffer, once->frameBuffer + 320 * 240, [](uint8_t p) {
        return p != 0;
    })) << "the first frame is decoded at open";
    EXPECT_TRUE(looping->videoFlags & kFlcVideoBlended) << "every later entry is blended";

    FlcArmTimers(menu);
    // Steps the clock by 100 ms and runs the timers until the chain's head changes. The limit of
    // 40 passes, 4 seconds of test time, makes a movie that never ends fail the check below
    // instead of hanging the test.
    for (int pass = 0; pass < 40 && item->animated.videos == once; ++pass) {
        gNow += 100;
        DlgRunTimers();
    }
    EXPECT_EQ(item->animated.videos, looping) << "the movie that ended left the chain";
    EXPECT_EQ(once->frameBuffer, nullptr);
    EXPECT_NE(looping->frameBuffer, nullptr) << "a looping movie goes on";
    DlgClose(menu);
    EXPECT_EQ(looping->video, nullptr);
}

TEST_F(FlcTest, AClickEndsTheDialogOnlyWhenReleasedOverTheItem) {
    _CTRL* const menu = Load(kMenu);
    // The press and the outside release are delivered in the first step and judged in the second,
    // after the dialog has handled them. Had the release counted as a click, the dialog would
    // already be closed there.
    dlgrun::gScript = {
        [] {
            host::DeliverMouseMove(150, 120);
            host::DeliverMouseButton(0, true, 150, 120);
            host::DeliverMouseMove(500, 400);
            host::DeliverMouseButton(0, false, 500, 400);
        },
        [menu] {
            EXPECT_TRUE(DlgIsOpen(menu)) << "released outside: no click";
            EXPECT_FALSE(DlgFindControl(menu, 3)->flags & kCtrlPressed);
        },
        [] { dlgrun::Click(150, 120); },
    };
    EXPECT_EQ(DlgRunModal(menu, nullptr), 3);
}

} // namespace
