// Combo boxes: the closed box of one row, opening downward or upward with
// every item shown, choosing with the mouse, closing without a choice, the
// screens' close, and an empty box disabled when its dialog opens.
#include "kavel/graphics/KRgn.h"
#include "shell/dlg/combo.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/skin.h"
#include "shell/dlg/timer.h"
#include "shell/gds/font.h"
#include "tests/shell/dlg/ControlTestSupport.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Drives one combo box, the single child of a 300 by 200 dialog, by handing messages and mouse
// events straight to its procedure. A test calls Open first, then Fill, then Send or Track; the
// box's geometry and selection are read back from combo_, and the open list from the global
// OpenComboBox.
class ComboBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dlgtest::InstallTestFonts();
        dialog_.type = uint16_t(CtrlType::Dialog);
        dialog_.proc = DlgDialogProc;
        dialog_.right = 299;
        dialog_.bottom = 199;
        dialog_.dialog.children = &combo_;
    }
    // Starts from a zeroed control, so anything set on combo_ before this call is lost. The
    // rectangle given is 20 lines high, but kMsgOpen fits it to one row.
    void Open(int16_t top) {
        combo_ = {};
        combo_.type = uint16_t(CtrlType::ComboBox);
        combo_.proc = ComboBoxProc;
        combo_.parent = &dialog_;
        combo_.flags = kCtrlVisible | kCtrlInteractive;
        combo_.left = 10;
        combo_.right = 149;
        combo_.top = top;
        combo_.bottom = int16_t(top + 19);
        CtrlSendUserMsg(kMsgOpen, 0, &combo_);
        opened_ = true;
    }
    // Destroy goes only to a box that was opened. OpenComboBox is cleared because it may still
    // point at combo_, which ends with the test.
    void TearDown() override {
        if (opened_)
            CtrlSendUserMsg(kMsgDestroy, 0, &combo_);
        OpenComboBox = nullptr;
        ctrltest::EndControlTest(true);
    }
    void Fill(uint32_t n) { ctrltest::FillList(&combo_, "choice", n); }
    uint32_t Send(EventType type, int16_t x, int16_t y) {
        _EVENT e{};
        e.type = uint16_t(type);
        e.x = x;
        e.y = y;
        return ComboBoxProc(&combo_, &e);
    }
    // Delivers the list tracking timer's message by hand with a mouse position, so the hot row
    // moves without waiting for real time.
    void Track(int16_t x, int16_t y) {
        _EVENT e{};
        e.type = uint16_t(EventType::UserMessage);
        e.code = kMsgTimer;
        e.param = kTimerListTracking;
        e.x = x;
        e.y = y;
        ComboBoxProc(&combo_, &e);
    }
    // The middle of an item's row in a list opened downward, where row 0 starts one row below the
    // closed top. With rows of 10 and a closed top of 20, item 2 gives 20 + 10 + 20 + 5 = 55.
    int16_t RowY(uint32_t item) const {
        const int32_t h = combo_.list.rowHeight;
        return int16_t(combo_.list.closedTop + h + int32_t(item) * h + h / 2);
    }
    ctrltest::SavedSkinMetrics metrics_;
    _CTRL dialog_{};
    _CTRL combo_{};
    bool opened_ = false;
};

TEST_F(ComboBoxTest, ClosedBoxIsOneRow) {
    Open(20);
    Fill(4);
    EXPECT_EQ(combo_.bottom - combo_.top, combo_.list.rowHeight);
    EXPECT_EQ(combo_.list.closedTop, 20);
    EXPECT_GE(combo_.list.visibleRows, 4); // the layout covers every item
    EXPECT_EQ(combo_.list.scrollMax, 0);
}

TEST_F(ComboBoxTest, ChoosingWithTheMouseSelectsAndCloses) {
    Open(20);
    Fill(4);
    ListBoxSelect(0, &combo_);
    Send(EventType::LeftDown, 50, 25);
    EXPECT_EQ(OpenComboBox, &combo_);
    EXPECT_GT(combo_.bottom, 20 + 4 * combo_.list.rowHeight);
    Track(50, RowY(2));
    EXPECT_EQ(combo_.list.hotRow, 2);
    Send(EventType::LeftUp, 50, RowY(2));
    EXPECT_EQ(combo_.list.selection, 2);
    EXPECT_EQ(OpenComboBox, nullptr);
    EXPECT_EQ(combo_.top, 20);
    EXPECT_EQ(combo_.bottom, 20 + combo_.list.rowHeight);
}

// The focus leaving an open list closes it, and the area the rows covered
// is drawn again: the list's pixels do not stay behind.
TEST_F(ComboBoxTest, LosingTheFocusClosesTheListAndRedrawsWhereItWas) {
    Open(20);
    Fill(4);
    ListBoxSelect(0, &combo_);
    Send(EventType::LeftDown, 50, 25);
    // Kept before the close, which puts the bottom back to one row.
    const int16_t openBottom = combo_.bottom;
    ASSERT_GT(openBottom, 20 + 4 * combo_.list.rowHeight);
    // Empties the region first, so that what is measured below comes from the close alone.
    DeleteRedrawRegion();
    CtrlSendUserMsg(kMsgFocusOut, 0, &combo_);
    EXPECT_EQ(OpenComboBox, nullptr);
    EXPECT_EQ(combo_.bottom, 20 + combo_.list.rowHeight);
    ASSERT_NE(RedrawRegion, 0u);
    uint32_t count = 0;
    // The first call has no buffer and yields the count; the second fills the vector sized from
    // it.
    ASSERT_NE(KRgnGetRects(RedrawRegion, &count, nullptr), 0u);
    std::vector<RECT> rects(count);
    KRgnGetRects(RedrawRegion, &count, rects.data());
    int32_t lowest = 0;
    for (const RECT& r : rects)
        lowest = std::max<int32_t>(lowest, r.bottom);
    EXPECT_GE(lowest, int32_t(openBottom)) << "the list's last row";
}

TEST_F(ComboBoxTest, ReleasingWithoutMovingKeepsTheSelection) {
    Open(20);
    Fill(3);
    ListBoxSelect(1, &combo_);
    Send(EventType::LeftDown, 50, 25);
    // The release lies outside the box and no tracking came before it, so the hot row never left
    // the selected item.
    Send(EventType::LeftUp, 250, 190);
    EXPECT_EQ(combo_.list.selection, 1);
    EXPECT_EQ(OpenComboBox, nullptr);
}

TEST_F(ComboBoxTest, NearTheBottomItOpensUpward) {
    Open(180);
    Fill(5);
    EXPECT_NE(combo_.list.listFlags & kComboOpensUp, 0);
    Send(EventType::LeftDown, 50, 185);
    EXPECT_LT(combo_.top, 180 - 4 * combo_.list.rowHeight);
    EXPECT_EQ(combo_.bottom, 180 + combo_.list.rowHeight);
    Send(EventType::LeftUp, 50, 185);
}

TEST_F(ComboBoxTest, EmptyBoxIsDisabledUntilItemsCome) {
    Open(20);
    // kMsgOpened is what disables a box with no items; the first item added enables it again.
    CtrlSendUserMsg(kMsgOpened, 0, &combo_);
    EXPECT_NE(combo_.flags & kCtrlDisabled, 0u);
    Fill(1);
    EXPECT_EQ(combo_.flags & kCtrlDisabled, 0u);
}

TEST_F(ComboBoxTest, ScreensCloseSelectsTheFirstWithoutAMessage) {
    Open(20);
    Fill(3);
    ListBoxSelect(2, &combo_);
    Send(EventType::LeftDown, 50, 25);
    // Closing this way drops the earlier choice of item 2 and goes back to item 0, unlike the loss
    // of focus or a release.
    ComboBoxCloseList(&combo_);
    EXPECT_EQ(combo_.list.selection, 0);
    EXPECT_EQ(OpenComboBox, nullptr);
    ComboBoxCloseList(nullptr);
}

} // namespace
