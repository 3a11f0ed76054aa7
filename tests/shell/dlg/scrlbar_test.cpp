// Scroll bars: geometry on long and short bars, the held arrow repeating on
// ticks and pausing off the arrow, the thumb drag (a bar too short for its
// thumb keeps one position), page keys and the orientation of the arrow keys.
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/scrlbar.h"
#include "shell/dlg/skin.h"
#include "tests/shell/dlg/ControlTestSupport.h"

#include "kavel/core/KMem.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace {

// Feeds hand-made events straight to ScrollBarProc and reads the results from the bar's fields,
// the capture slots and two counters. The fixture sets the skin measures by hand, so no skin is
// loaded and positions can be worked out on paper; it then creates one vertical bar under a bare
// dialog. A test usually sets a range, sends a press, moves or ticks, and checks the value. The
// counters are globals because the callbacks that raise them carry no state of their own.
int gTicks = 0;
int gChanges = 0;

void CountChange(uintptr_t, _CTRL*) {
    ++gChanges;
}

class ScrollBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sums in the tests rest on these sizes: arrows 16, track tiles 10, thumb 12. They
        // must be set before the bar is created, since creation rounds its height by them.
        SetMetric(SkinMetric::VArrowWidth, 16);
        SetMetric(SkinMetric::VArrowHeight, 16);
        SetMetric(SkinMetric::HArrowWidth, 16);
        SetMetric(SkinMetric::HArrowHeight, 16);
        SetMetric(SkinMetric::VTrackHeight, 10);
        SetMetric(SkinMetric::HTrackWidth, 10);
        SetMetric(SkinMetric::ThumbWidth, 12);
        SetMetric(SkinMetric::ThumbHeight, 12);
        dialog_.type = uint16_t(CtrlType::Dialog);
        dialog_.proc = DlgDialogProc;
        dialog_.right = 639;
        dialog_.bottom = 479;
        bar_ = ScrollBarCreate(CtrlType::VScrollBar, &dialog_, CountChange, 100);
        ASSERT_NE(bar_, nullptr);
        bar_->left = 10;
        bar_->right = 25;
        bar_->top = 0;
        // Cleared after the creation, so that a test counts only what it causes itself.
        gTicks = 0;
        gChanges = 0;
        ScrollTickSoundHook = [] { ++gTicks; };
    }
    void TearDown() override {
        // Must come before the free: a test such as TrackRepeatsEveryThirdTick ends with the
        // button still down, when global capture slots can still point at the bar.
        CtrlForget(bar_);
        KMEM_FREE(bar_);
        ScrollTickSoundHook = nullptr;
        ctrltest::EndControlTest(false);
    }
    static void SetMetric(SkinMetric m, int16_t v) { ctrltest::SavedSkinMetrics::Set(m, v); }
    // Writes the fields directly. Unlike ScrollBarSetRange it neither clamps the value nor calls
    // CountChange, so the caller must pass a value within the range; the page is left alone.
    void SetRange(int16_t minimum, int16_t maximum, int16_t value) {
        bar_->scroll.minimum = minimum;
        bar_->scroll.maximum = maximum;
        bar_->scroll.value = value;
    }
    // Goes past the dialog's dispatch, so the bar gets the event whether or not it holds the
    // capture. Coordinates are the dialog's: x 15 lies inside the bar's 10 to 25.
    uint32_t Send(EventType type, int16_t x, int16_t y, uint16_t key = 0) {
        _EVENT e{};
        e.type = uint16_t(type);
        e.x = x;
        e.y = y;
        e.key = key;
        return ScrollBarProc(bar_, &e);
    }
    ctrltest::SavedSkinMetrics metrics_;
    _CTRL dialog_{};
    _CTRL* bar_ = nullptr;
};

TEST_F(ScrollBarTest, CreatedVerticalBarIsRoundedToWholeTrackTiles) {
    // (100 + 5 - 32 - 4) / 10 = 6 tiles, plus two arrows and 4 pixels.
    EXPECT_EQ(bar_->bottom, 6 * 10 + 32 + 4);
    EXPECT_EQ(bar_->flags, 0x20004u);
    EXPECT_EQ(ScrollBarTrackLength(bar_), 96 - 32 - 12 - 5);
}

TEST_F(ScrollBarTest, ThumbPositionRoundsAndSitsAtTheEnds) {
    SetRange(0, 10, 0);
    EXPECT_EQ(ScrollBarThumbPos(bar_), 0);
    bar_->scroll.value = 10;
    EXPECT_EQ(ScrollBarThumbPos(bar_), 47);
    bar_->scroll.value = 5;
    // Half the range is added before dividing, so this is 240 / 10 = 24.
    EXPECT_EQ(ScrollBarThumbPos(bar_), (47 * 5 + 5) / 10);
    SetRange(0, 0, 0);
    // An empty range leaves nothing to divide by; the position must still be 0.
    EXPECT_EQ(ScrollBarThumbPos(bar_), 0);
}

TEST_F(ScrollBarTest, ThumbOfAVeryTallBarOverTheWholeRangeStaysOnItsTrack) {
    bar_->top = -16000;
    bar_->bottom = 20000;
    SetRange(-32000, 32000, 28000);
    const int64_t length = ScrollBarTrackLength(bar_);
    ASSERT_GT(length, 32767);
    // The length is 36000 - 32 - 12 - 5 = 35951, and 35951 * 60000 is past what 32 bits with a
    // sign can hold, hence int64_t here. The result, 33704, does not fit 16 bits either.
    EXPECT_EQ(ScrollBarThumbPos(bar_), int32_t((length * 60000 + 32000) / 64000));
}

TEST_F(ScrollBarTest, HeldDownArrowStepsEveryTickAndPausesOffTheArrow) {
    SetRange(0, 10, 0);
    const int16_t arrowY = int16_t(bar_->bottom - 2);
    EXPECT_EQ(Send(EventType::LeftDown, 15, arrowY), 1u);
    EXPECT_EQ(bar_->scroll.value, 1);
    EXPECT_EQ(CaptureSlots[uint32_t(EventType::Tick)], bar_);
    Send(EventType::Tick, 15, arrowY);
    Send(EventType::Tick, 15, arrowY);
    EXPECT_EQ(bar_->scroll.value, 3);
    // Off the arrow the steps pause; back over it they resume with a tick sound.
    Send(EventType::MouseMove, 15, 40);
    Send(EventType::Tick, 15, 40);
    EXPECT_EQ(bar_->scroll.value, 3);
    // Neither the press nor the repeated steps make the sound; only coming back onto the arrow
    // does.
    EXPECT_EQ(gTicks, 0);
    Send(EventType::MouseMove, 15, arrowY);
    EXPECT_EQ(gTicks, 1);
    for (int i = 0; i < 20; ++i)
        Send(EventType::Tick, 15, arrowY);
    EXPECT_EQ(bar_->scroll.value, 10);
    EXPECT_EQ(Send(EventType::LeftUp, 15, arrowY), 0u);
    EXPECT_EQ(bar_->flags & kScrollHeldMask, 0u);
    EXPECT_EQ(CaptureSlots[uint32_t(EventType::Tick)], nullptr);
    // One change from the press, two from the first ticks and seven from the last twenty. The
    // other thirteen ticks found the value at its maximum and reported nothing.
    EXPECT_EQ(gChanges, 10);
}

TEST_F(ScrollBarTest, TrackRepeatsEveryThirdTick) {
    SetRange(0, 100, 0);
    bar_->scroll.page = 5;
    // At value 0 the thumb covers y 18 to 29 and the bottom arrow starts at 80, so 70 is track
    // below the thumb: the press pages down by 5 at once, and three ticks add one more page.
    EXPECT_EQ(Send(EventType::LeftDown, 15, 70), 1u);
    EXPECT_EQ(bar_->scroll.value, 5);
    for (int i = 0; i < 3; ++i)
        Send(EventType::Tick, 15, 70);
    EXPECT_EQ(bar_->scroll.value, 10);
}

TEST_F(ScrollBarTest, DraggingTheThumbSetsTheValueUnderIt) {
    SetRange(0, 10, 0);
    // Top arrow, gap of 2, then 3 pixels into the thumb, which sits at the start of its track at
    // the minimum.
    const int16_t thumbY = 16 + 2 + 3;
    _EVENT at{};
    at.x = 15;
    at.y = thumbY;
    ASSERT_EQ(ScrollBarHitTest(bar_, &at), ScrollPart::Thumb);
    Send(EventType::LeftDown, 15, thumbY);
    Send(EventType::MouseMove, 15, 500);
    EXPECT_EQ(bar_->scroll.value, 10);
    // Before the beginning of the track: position 0 and the minimum.
    Send(EventType::MouseMove, 15, -20);
    EXPECT_EQ(bar_->scroll.dragPosition, 0);
    EXPECT_EQ(bar_->scroll.value, 0);
    Send(EventType::LeftUp, 15, -20);
}

TEST_F(ScrollBarTest, ShortBarHasOnePosition) {
    // A bar too short for its thumb to travel: the track length is 0 or
    // negative; every press, drag and key keeps it at one position.
    for (const int16_t bottom : {int16_t(45), int16_t(30), int16_t(5)}) {
        bar_->bottom = bottom;
        SetRange(0, 10, 0);
        ASSERT_LE(ScrollBarTrackLength(bar_), 0) << bottom;
        EXPECT_EQ(ScrollBarThumbPos(bar_), 0);
        Send(EventType::LeftDown, 15, int16_t(bottom / 2));
        Send(EventType::MouseMove, 15, int16_t(bottom / 2 + 1));
        Send(EventType::Tick, 15, int16_t(bottom / 2 + 1));
        Send(EventType::LeftUp, 15, int16_t(bottom / 2 + 1));
        EXPECT_GE(bar_->scroll.value, 0);
        EXPECT_LE(bar_->scroll.value, 10);
        // At the maximum the position is the track length even when that is negative: -4 for the
        // bar ending at 45.
        EXPECT_EQ(ScrollBarThumbPos(bar_), bar_->scroll.value == 10 ? ScrollBarTrackLength(bar_) : 0);
    }
}

TEST_F(ScrollBarTest, ShortBarThumbDragKeepsTheMinimum) {
    bar_->bottom = 45; // track length 45 - 32 - 12 - 5 = -4
    SetRange(2, 10, 6);
    // Sets up a drag in progress by hand, without a press that would have to hit the thumb on so
    // short a bar.
    bar_->flags |= kScrollHeldThumb;
    bar_->scroll.pressedPart = uint32_t(ScrollPart::Thumb);
    bar_->scroll.repeatCountdown = 1;
    Send(EventType::MouseMove, 15, 30);
    // The minimum is 2 rather than 0, so a drag that fell back to plain zero would be noticed.
    EXPECT_EQ(bar_->scroll.value, 2);
}

TEST_F(ScrollBarTest, KeysStepClampAndFollowTheOrientation) {
    struct Case {
        uint16_t key;
        int16_t from;
        uint32_t taken;
        int16_t expected;
    };
    // Codes 34 and 33 move by the page of 5 and clamp, so 8 stops at 10 and 3 at 0; 35 and 36 go
    // to the ends; 40 and 38 step by one. A vertical bar returns 0 for 37 and 39 and keeps its
    // value.
    constexpr Case kCases[] = {
        {34, 8, 1, 10}, {33, 3, 1, 0}, {35, 4, 1, 10}, {36, 4, 1, 0},
        {40, 4, 1, 5},  {38, 4, 1, 3}, {37, 4, 0, 4},  {39, 4, 0, 4},
    };
    for (const Case& c : kCases) {
        SetRange(0, 10, c.from);
        bar_->scroll.page = 5;
        EXPECT_EQ(Send(EventType::KeyDown, 0, 0, c.key), c.taken) << c.key;
        EXPECT_EQ(bar_->scroll.value, c.expected) << c.key;
    }
    // Changing the type in place is enough to swap the arrow keys: 37 now steps back and 40 is
    // refused.
    bar_->type = uint16_t(CtrlType::HScrollBar);
    SetRange(0, 10, 4);
    EXPECT_EQ(Send(EventType::KeyDown, 0, 0, 37), 1u);
    EXPECT_EQ(bar_->scroll.value, 3);
    EXPECT_EQ(Send(EventType::KeyDown, 0, 0, 40), 0u);
}

TEST_F(ScrollBarTest, RangeZeroKeepsZeroAndOwnBarIgnoresShowAndHide) {
    SetRange(0, 0, 0);
    Send(EventType::KeyDown, 0, 0, 40);
    Send(EventType::LeftDown, 15, int16_t(bar_->bottom - 2));
    EXPECT_EQ(bar_->scroll.value, 0);
    Send(EventType::LeftUp, 15, int16_t(bar_->bottom - 2));
    // With this id the bar answers the show message with 1 but stays hidden.
    bar_->id = -5;
    bar_->flags &= ~kCtrlVisible;
    EXPECT_EQ(CtrlSendUserMsg(kMsgShow, 0, bar_), 1u);
    EXPECT_EQ(bar_->flags & kCtrlVisible, 0u);
}

TEST_F(ScrollBarTest, SetRangeClampsTheValueAndTellsOfTheChange) {
    SetRange(0, 20, 15);
    // The maximum comes first, then the minimum. The value 15 is cut to 10 and reported once;
    // repeating the call changes nothing and reports nothing.
    ScrollBarSetRange(10, 0, bar_);
    EXPECT_EQ(bar_->scroll.value, 10);
    EXPECT_EQ(gChanges, 1);
    ScrollBarSetRange(10, 0, bar_);
    EXPECT_EQ(gChanges, 1);
}

} // namespace
