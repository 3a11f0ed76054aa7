// List boxes: capacity, deleting and the selection, keys over a full list,
// the wheel, tracking with the mouse, selection during a drag, prefix
// search, the own scroll bar, row heights of 0 and the "..." cut bounded to
// the text buffer.
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/scrlbar.h"
#include "shell/dlg/skin.h"
#include "shell/dlg/timer.h"
#include "shell/gds/font.h"
#include "shell/window.h"
#include "tests/shell/dlg/ControlTestSupport.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Drives ListBoxProc directly on a list that is the dialog's only child. The scroll bar is a
// separate control made by the list, and it needs a destroy message of its own.
class ListBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fixed metrics keep the layout independent of any skin. They and the fonts are set before
        // Open, because the row height is worked out from the font when the list opens.
        for (const SkinMetric m : {SkinMetric::VArrowWidth, SkinMetric::VArrowHeight})
            ctrltest::SavedSkinMetrics::Set(m, 16);
        ctrltest::SavedSkinMetrics::Set(SkinMetric::VTrackHeight, 10);
        ctrltest::SavedSkinMetrics::Set(SkinMetric::ThumbHeight, 12);
        ctrltest::SavedSkinMetrics::Set(SkinMetric::ThumbWidth, 12);
        dlgtest::InstallTestFonts();
        dialog_.type = uint16_t(CtrlType::Dialog);
        dialog_.proc = DlgDialogProc;
        dialog_.right = 639;
        dialog_.bottom = 479;
        dialog_.dialog.children = &list_;
        Open(10, 10, 209, 109);
    }
    // Makes a fresh list in the given rectangle, whose right and bottom edges belong to it: 10 to
    // 209 is 200 pixels. Clearing the record loses the scroll bar pointer, so a test that opens
    // the list again must call Close first.
    void Open(int16_t left, int16_t top, int16_t right, int16_t bottom) {
        list_ = {};
        list_.type = uint16_t(CtrlType::ListBox);
        list_.proc = ListBoxProc;
        list_.parent = &dialog_;
        list_.flags = kCtrlVisible | kCtrlInteractive;
        list_.id = 3;
        list_.left = left;
        list_.top = top;
        list_.right = right;
        list_.bottom = bottom;
        CtrlSendUserMsg(kMsgOpen, 0, &list_);
    }
    void Close() {
        // The pointer is read before the list is destroyed, since the list's record cannot be
        // relied on for it afterwards.
        _CTRL* bar = list_.list.scrollBar;
        CtrlSendUserMsg(kMsgDestroy, 0, &list_);
        if (bar)
            CtrlSendUserMsg(kMsgDestroy, 0, bar);
    }
    void TearDown() override {
        Close();
        ctrltest::EndControlTest(true);
    }
    void Fill(uint32_t n) { ctrltest::FillList(&list_, "item", n); }
    // Takes the raw type number rather than an EventType, so that the wheel codes can be sent as
    // well.
    uint32_t Send(uint16_t type, uint16_t key = 0, int16_t x = 0, int16_t y = 0) {
        _EVENT e{};
        e.type = type;
        e.key = key;
        e.x = x;
        e.y = y;
        return ListBoxProc(&list_, &e);
    }
    uint32_t Key(uint16_t key) { return Send(uint16_t(EventType::KeyDown), key); }
    ctrltest::SavedSkinMetrics metrics_;
    _CTRL dialog_{};
    _CTRL list_{};
};

TEST_F(ListBoxTest, HoldsAtMost254Items) {
    Fill(254);
    EXPECT_EQ(list_.list.count, 254);
    EXPECT_EQ(ListBoxAddString("one more", &list_, kItemOwnsText), -1);
    // Inserting at the front of a full list must not push the others along, so the first text is
    // checked as well as the count.
    ListBoxInsertItem("one more", &list_, 0, kItemOwnsText);
    EXPECT_EQ(list_.list.count, 254);
    EXPECT_STREQ(list_.list.itemTexts[0], "item 0");
}

TEST_F(ListBoxTest, DeletingMovesTheSelectionToTheNewLastItem) {
    Fill(3);
    ListBoxSelect(2, &list_);
    EXPECT_EQ(list_.list.selection, 2);
    EXPECT_EQ(ListBoxDeleteItem(2, &list_), nullptr); // owned: freed
    // Item 2 was both selected and last. With two items left, the selection falls back to index 1.
    EXPECT_EQ(list_.list.selection, 1);
    static char borrowed[] = "borrowed";
    ListBoxInsertItem(borrowed, &list_, 0, 0);
    // Without kItemOwnsText the list only borrows the pointer, and deleting hands it back to the
    // caller. An owned text is freed, and nullptr comes back.
    EXPECT_EQ(ListBoxDeleteItem(0, &list_), borrowed);
    ListBoxClear(&list_);
    EXPECT_EQ(list_.list.selection, kListNoSelection);
}

TEST_F(ListBoxTest, KeysMoveTheSelectionOverAFullList) {
    Fill(254);
    const uint32_t rows = list_.list.visibleRows;
    ASSERT_GT(rows, 1u);
    ListBoxSelect(0, &list_);
    Key(34); // page down
    // A page down from the top goes to the last visible row, so one page is rows - 1 items.
    EXPECT_EQ(list_.list.selection, rows - 1);
    Key(33); // page up
    EXPECT_EQ(list_.list.selection, 0);
    Key(35); // end
    EXPECT_EQ(list_.list.selection, 253);
    // End scrolls just far enough to put the last item on the bottom row. With 7 rows, for
    // example, the view would start at 247 and show 247 to 253.
    EXPECT_EQ(list_.list.firstVisible, 254 - rows);
    Key(40); // down at the last: stays
    EXPECT_EQ(list_.list.selection, 253);
    Key(38);
    EXPECT_EQ(list_.list.selection, 252);
    Key(36); // home
    EXPECT_EQ(list_.list.selection, 0);
    EXPECT_EQ(list_.list.firstVisible, 0);
    EXPECT_EQ(Key(65), 0u);
}

TEST_F(ListBoxTest, PageKeysWithFiveRowsAndTwentyItems) {
    Close();
    // Top 10 and bottom 79 give 70 pixels, which is five rows of 14. The test still reads the row
    // count from the list, because the real row height depends on the font.
    Open(10, 10, 209, 10 + 5 * 14 - 1); // height of five font rows at most
    Fill(20);
    const uint32_t rows = list_.list.visibleRows;
    ListBoxSelect(0, &list_);
    Key(34);
    EXPECT_EQ(list_.list.selection, rows - 1);
    Key(33);
    EXPECT_EQ(list_.list.selection, 0);
}

TEST_F(ListBoxTest, TheWheelScrollsThroughTheOwnBar) {
    Fill(254);
    _CTRL* bar = list_.list.scrollBar;
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->flags & kCtrlVisible, 0u);
    EXPECT_LT(bar->id, 0);
    ListBoxSelect(0, &list_);
    // One wheel event moves the view by one row: three down reach 3, and one up goes back to 2.
    for (int i = 0; i < 3; ++i)
        Send(kEventWheelDown);
    EXPECT_EQ(list_.list.firstVisible, 3);
    Send(kEventWheelUp);
    EXPECT_EQ(list_.list.firstVisible, 2);
    EXPECT_EQ(list_.list.selection, 0); // the view moves, not the selection
}

TEST_F(ListBoxTest, DraggingHighlightsAndReleaseCommits) {
    Fill(5);
    ListBoxSelect(0, &list_);
    const int32_t h = list_.list.rowHeight;
    // The points are the middles of rows, measured from the list's top at 10. With a row height of
    // 14 they would be y 17, 31 and 45 for rows 0, 1 and 2.
    Send(uint16_t(EventType::LeftDown), 0, 50, int16_t(10 + h / 2));
    EXPECT_EQ(list_.list.hotRow, 0);
    // The first move ends the press's tracking mark, the next one starts
    // the 1 ms tracking timer, whose ticks follow the mouse.
    Send(uint16_t(EventType::MouseMove), 0, 50, int16_t(10 + h + h / 2));
    Send(uint16_t(EventType::MouseMove), 0, 50, int16_t(10 + h + h / 2));
    EXPECT_EQ(list_.list.hotRow, 1);
    _EVENT timer{};
    timer.type = uint16_t(EventType::UserMessage);
    // Send fills in neither code nor param, so the timer message is built by hand. It carries the
    // mouse position that the tracking follows.
    timer.code = kMsgTimer;
    timer.param = kTimerListTracking;
    timer.x = 50;
    timer.y = int16_t(10 + 2 * h + h / 2);
    ListBoxProc(&list_, &timer);
    EXPECT_EQ(list_.list.hotRow, 2);
    // A screen's selection during the drag to another row is ignored.
    ListBoxSelect(4, &list_);
    // Two values are kept during a drag: hotRow follows the mouse, while selection stays at 0
    // until the button is released and takes over the hot row.
    EXPECT_EQ(list_.list.selection, 0);
    Send(uint16_t(EventType::LeftUp), 0, 50, int16_t(10 + 2 * h + h / 2));
    EXPECT_EQ(list_.list.selection, 2);
    EXPECT_EQ(CaptureSlots[uint32_t(EventType::LeftUp)], nullptr);
}

TEST_F(ListBoxTest, SelectNoneKeepsTheView) {
    Fill(50);
    ListBoxSelect(40, &list_);
    // Selecting item 40 has scrolled the list, so this is a position that clearing the selection
    // could disturb.
    const uint8_t first = list_.list.firstVisible;
    ListBoxSelect(kListNoSelection, &list_);
    EXPECT_EQ(list_.list.selection, kListNoSelection);
    EXPECT_EQ(list_.list.firstVisible, first);
    ListBoxSelect(60, &list_); // past the items: ignored
    EXPECT_EQ(list_.list.selection, kListNoSelection);
}

TEST_F(ListBoxTest, PrefixSearchIgnoresCase) {
    for (const char* t : {"alpha", "", "Mango", "maple", "mAst"})
        ListBoxAddString(t, &list_, 0);
    // Items 2, 3 and 4 all begin with "ma" when case is ignored, and the first of them is
    // returned. The empty text at index 1 must not count as a match.
    EXPECT_EQ(ListBoxSelectByPrefix(&list_, "mA"), 2u);
    EXPECT_EQ(ListBoxSelectByPrefix(&list_, "MAS"), 4u);
    // No item begins with "mapz". "maple" shares three letters with it and "Mango" and "mAst" only
    // two, so 3 is returned. "zz" shares nothing with any item. The search only returns an index
    // and leaves the selection alone.
    EXPECT_EQ(ListBoxSelectByPrefix(&list_, "mapz"), 3u); // longest beginning
    EXPECT_EQ(ListBoxSelectByPrefix(&list_, "zz"), kListNoSelection);
    EXPECT_EQ(list_.list.selection, kListNoSelection);
}

TEST_F(ListBoxTest, ARowHeightOfZeroIsBounded) {
    Close();
    // The font is missing only while the list opens. It is put back at once because the rest of
    // the test needs it.
    _FONT* const saved = FontNormal;
    FontNormal = nullptr; // no font: height 0, and no tall-row frame either
    Open(10, 10, 209, 109);
    FontNormal = saved;
    EXPECT_GE(list_.list.rowHeight, 1);
    Fill(3);
    list_.list.rowHeight = 0; // a damaged record divides by nothing either
    ListBoxUpdateLayout(&list_);
    // With a height of 0, turning y 30 into a row would divide 20 by 0. The click must still end
    // on one of the three items.
    Send(uint16_t(EventType::LeftDown), 0, 50, 30);
    Send(uint16_t(EventType::LeftUp), 0, 50, 30);
    EXPECT_LT(list_.list.selection, 3);
}

TEST_F(ListBoxTest, LongTextsAreCutWithAnEllipsisInsideTheBuffer) {
    FontSelect(FontNormal);
    char out[kListTextSize];
    std::memset(out, 0x55, sizeof out);
    const std::string full(400, 'W');
    // The width is no limit here, so only the buffer cuts the text: 255 bytes and the terminator,
    // without an ellipsis.
    EXPECT_EQ(ListBoxFitText(full.c_str(), 100000, out), 255u); // fits: bounded only
    for (int32_t width : {300, 40, 0}) {
        const uint32_t n = ListBoxFitText(full.c_str(), width, out);
        EXPECT_LT(n, kListTextSize) << width;
        EXPECT_EQ(out[n], 0) << width;
        EXPECT_STREQ(out + n - 3, "...") << width;
        // When there is no room for any letter, the three dots are written even if they are wider
        // than the space. The width is therefore checked only when some text stands before them.
        if (width > 0 && n > 3) {
            EXPECT_LE(FontTextWidth(out), width) << width;
        }
    }
    EXPECT_EQ(ListBoxFitText("ok", 1000, out), 2u);
    EXPECT_STREQ(out, "ok");
    FontSelect(nullptr);
}

} // namespace
