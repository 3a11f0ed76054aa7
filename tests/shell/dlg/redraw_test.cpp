// The redraw region and the screen refresh under the headless display: what
// is invalidated is drawn into the dialogs' canvases and reaches the display,
// and nothing else; composition into the base dialog and the screen bitmap;
// the cursor drawn into a presented canvas; regions of many rectangles.
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KRgn.h"
#include "shell/appaddex.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/redraw.h"
#include "shell/gds/effects.h"
#include "tests/shell/dlg/DlgTestSupport.h"
#include "tests/shell/gds/GdsTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

using dlgtest::LoadedDialog;

// These tests put dialogs on a 640x480 headless screen, invalidate parts of it, run a refresh or a
// draw pass and compare pixels in the dialog's canvas, the screen bitmap or the presented picture.
// ShownDialog prefills its canvas with kCanvasFill, so a pixel that reads kUiBack was drawn by the
// pass and one that still reads 7 was left alone. Where the order or the clip matters, RecordDraw
// stands in for a control's draw function and logs to gDrawCalls. The region, the dirty cells, the
// layers and the hooks are globals, so the fixture resets several of them and tests delete the
// region between steps.
constexpr uint8_t kUiBack = 201;
constexpr uint8_t kCanvasFill = 7;

// Asks for the rectangles twice: with a null buffer for the count, then with a buffer of that
// size. No region gives an empty list. Right and bottom come back exclusive, as regions hold them,
// while AddDirtyRect takes them inclusive.
std::vector<Rect32> RegionRects() {
    std::vector<Rect32> out;
    uint32_t count = 0;
    if (!RedrawRegion || !KRgnGetRects(RedrawRegion, &count, nullptr))
        return out;
    std::vector<RECT> rects(count);
    KRgnGetRects(RedrawRegion, &count, rects.data());
    for (const RECT& r : rects)
        out.push_back({r.left, r.top, r.right, r.bottom});
    return out;
}

// A dialog loaded, given a canvas and put on the open list, as showing it does.
class ShownDialog {
  public:
    // The canvas stays owned by this object, and the dialog only borrows its pointer. It must be
    // in place before DlgLinkOpen, since from then on a draw pass can reach the dialog.
    explicit ShownDialog(const std::string& text) : d_(dlgtest::BuildResource(text)) {
        EXPECT_NE(d_.get(), nullptr) << d_.Why();
        canvas_.assign(size_t(d_->dialog.canvas.width) * d_->dialog.canvas.height, kCanvasFill);
        d_->dialog.canvas.bits = canvas_.data();
        // The loaded right and bottom are relative to the dialog's own corner, and an open dialog
        // needs them on the screen: at left 100 with width 200, 199 becomes 299.
        d_->right = int16_t(d_->right + d_->left);
        d_->bottom = int16_t(d_->bottom + d_->top);
        DlgLinkOpen(d_.get());
    }
    // The members go in reverse order, canvas_ before d_. Unlinking and clearing the borrowed
    // pointer here keeps the open list and the dialog from holding freed pixels.
    ~ShownDialog() {
        DlgUnlinkOpen(d_.get());
        d_->dialog.canvas.bits = nullptr;
    }
    _CTRL* operator->() const { return d_.get(); }
    _CTRL* get() const { return d_.get(); }
    _CTRL* Child(int n) const { return d_.Child(n); }
    std::vector<uint8_t>& Canvas() { return canvas_; }
    // Takes coordinates relative to the dialog, not the screen, and does not check them: x and y
    // must lie within the canvas.
    uint8_t At(int32_t x, int32_t y) const { return canvas_[size_t(y) * d_->dialog.canvas.width + x]; }

  private:
    LoadedDialog d_;
    std::vector<uint8_t> canvas_;
};

struct DrawCall {
    _CTRL* control;
    GdsRect clip;
};
std::vector<DrawCall> gDrawCalls;

// Writes no pixels, so what was drawn beneath stays visible in the canvas. The clip is copied,
// because the reference need not outlive the call.
void RecordDraw(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    gDrawCalls.push_back({c, clip});
}

class RedrawTest : public gdstest::HeadlessScreenTest {
  protected:
    void SetUp() override {
        HeadlessScreenTest::SetUp();
        DlgInit();
        EffectsInit(nullptr, tools::DatakitGamePalette().data());
        // Gives the dialog background a known colour. It comes after EffectsInit so that nothing
        // set up there can replace it.
        UiColours[12] = kUiBack;
        // Dialogs flagged intotarget compose into this bitmap, whose pixels the tests read through
        // screen.
        DialogTarget = &ScreenBitmap;
        // Leaves index 0 on the display, the value ExpectPresented wants outside the drawn area.
        KDrawClearSurface(0);
        gDrawCalls.clear();
        SetRedrawHooks({});
    }
    void TearDown() override {
        DlgShutdown();
        SetRedrawHooks({});
        DialogTarget = nullptr;
        // InvalidateCursorArea remembers the last cursor, and without this reset the next test
        // would start with a leftover rectangle to treat.
        CursorWasShown = 0;
        EffectsFree();
        ResetExitCallbacksForTesting();
        HeadlessScreenTest::TearDown();
    }
    // The presented picture: `inside` where the predicate holds, the cleared display elsewhere.
    template <typename Pred>
    void ExpectPresented(Pred inside, uint8_t colour, const char* what) {
        const std::vector<uint8_t> shown = Presented();
        // Compares all 307200 pixels, so a stray pixel outside the predicate fails the test too,
        // not just a missing one inside.
        std::vector<uint8_t> want(640 * 480, 0);
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x)
                if (inside(x, y))
                    want[size_t(y) * 640 + x] = colour;
        EXPECT_TRUE(shown == want) << what << ": " << dlgtest::FirstDifference(shown, want, 640);
    }
};

TEST_F(RedrawTest, DirtyRectanglesWidenToCells) {
    struct Case {
        Rect32 in;
        Rect32 out; // right and bottom exclusive
    };
    // Cells are 16 pixels wide and high. In the first case 5 rounds down to 0, while 20 lies in
    // the cell 16..31, so the exclusive edge is 32. In the second, 630 / 16 = 39 gives 624 and the
    // far edges stop at the screen's 640 and 480.
    const Case kCases[] = {
        {{5, 5, 20, 20}, {0, 0, 32, 32}},
        {{630, 470, 700, 500}, {624, 464, 640, 480}},
        {{16, 16, 31, 31}, {16, 16, 32, 32}},
        {{-40, -40, 3, 3}, {0, 0, 16, 16}},
    };
    for (const Case& c : kCases) {
        AddDirtyRect(c.in);
        const std::vector<Rect32> rects = RegionRects();
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].left, c.out.left);
        EXPECT_EQ(rects[0].top, c.out.top);
        EXPECT_EQ(rects[0].right, c.out.right);
        EXPECT_EQ(rects[0].bottom, c.out.bottom);
        // The region accumulates, so without this the next case would be joined to the one before.
        DeleteRedrawRegion();
    }
    AddDirtyRect({700, 10, 800, 20}); // wholly off the screen
    // Not merely an empty region: no region is created, so a zero handle can stand for nothing to
    // draw.
    EXPECT_EQ(RedrawRegion, 0u);
}

TEST_F(RedrawTest, InvalidatingControls) {
    ShownDialog d(R"(dialog pos 100,50 size 200,100 flags visible
ltext rect 10,10,29,19 flags visible
ltext rect 300,300,310,310 flags visible
ltext rect 190,90,260,140 flags visible
)");
    InvalidateControl(d.Child(1)); // wholly outside its dialog: nothing
    EXPECT_EQ(RedrawRegion, 0u);
    // Child rectangles are relative to the dialog, so the position 100,50 is added first. Then 110
    // / 16 = 6 gives left 96, and 129 / 16 = 8 gives right (8 + 1) * 16 = 144.
    InvalidateControl(d.Child(0)); // (110, 60, 129, 69) on the screen
    std::vector<Rect32> rects = RegionRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 96);
    EXPECT_EQ(rects[0].top, 48);
    EXPECT_EQ(rects[0].right, 144);
    EXPECT_EQ(rects[0].bottom, 80);
    DeleteRedrawRegion();
    // Uncut, the right edge would be 260 + 100 = 360 and reach cell 22, ending at 368. Cut to 299
    // it ends in cell 18, at 304.
    InvalidateControl(d.Child(2)); // cut to the dialog: (290, 140, 299, 149)
    rects = RegionRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].right, 304);
    EXPECT_EQ(rects[0].bottom, 160);
    DeleteRedrawRegion();
    // A dialog composed into the screen bitmap marks its cells dirty too.
    std::fill(std::begin(DirtyCells), std::end(DirtyCells), uint8_t(0));
    d->flags |= kCtrlIntoDialogTarget;
    InvalidateControl(d.Child(0));
    // Row 60 / 16 = 3, column 110 / 16 = 6. The control ends at x 129, in column 8, so column 9 in
    // the next check must stay clean.
    EXPECT_EQ(DirtyCells[(60 / 16) * kDirtyColumns + 110 / 16], 1);
    EXPECT_EQ(DirtyCells[(60 / 16) * kDirtyColumns + 150 / 16], 0);
}

TEST_F(RedrawTest, OnlyWhatTheRegionCoversIsDrawnAndShown) {
    ShownDialog d(R"(dialog size 640,480 flags visible
ltext rect 30,30,60,60 flags visible
ltext rect 200,200,220,220 flags visible
ltext rect 40,40,50,50
)");
    // Only the children are replaced. The dialog keeps its own draw function, so its background
    // reaches the canvas but adds nothing to gDrawCalls.
    for (int i = 0; i < 3; ++i)
        d.Child(i)->draw = RecordDraw;
    // This control lies outside the region, which shows that the pass clears the flag even on a
    // control it does not draw.
    d.Child(1)->flags |= kCtrlRedraw;
    AddDirtyRect({40, 40, 50, 50}); // the cell block 32..63
    RefreshScreen();
    // The dialog and the one visible control that meets the rectangle, each
    // clipped to it; the hidden one not at all.
    ASSERT_EQ(gDrawCalls.size(), 1u);
    EXPECT_EQ(gDrawCalls[0].control, d.Child(0));
    // The clip is the overlap of the block 32..63 with the control's 30..60: left and top come
    // from the block, right and bottom from the control, all inclusive.
    EXPECT_EQ(gDrawCalls[0].clip.left, 32);
    EXPECT_EQ(gDrawCalls[0].clip.top, 32);
    EXPECT_EQ(gDrawCalls[0].clip.right, 60);
    EXPECT_EQ(gDrawCalls[0].clip.bottom, 60);
    EXPECT_EQ(d.Child(1)->flags & kCtrlRedraw, 0u); // cleared with the pass
    const auto inCell = [](int32_t x, int32_t y) { return x >= 32 && x < 64 && y >= 32 && y < 64; };
    // A step of 7 shares no factor with the cell size of 16, so the samples fall at varying
    // offsets within the cells.
    for (int32_t y = 0; y < 480; y += 7)
        for (int32_t x = 0; x < 640; x += 7)
            ASSERT_EQ(d.At(x, y), inCell(x, y) ? kUiBack : kCanvasFill) << x << "," << y;
    ExpectPresented(inCell, kUiBack, "one cell block");
    EXPECT_EQ(RedrawRegion, 0u);
}

TEST_F(RedrawTest, EveryRectangleOfALargeRegionIsDrawn) {
    ShownDialog d("dialog size 640,480 flags visible");
    // A checkerboard of cells: 600 rectangles that cannot merge.
    const auto even = [](int32_t x, int32_t y) { return (x / 16 + y / 16) % 2 == 0; };
    for (int32_t cy = 0; cy < kDirtyRows; ++cy)
        for (int32_t cx = 0; cx < kDirtyColumns; ++cx)
            if ((cx + cy) % 2 == 0)
                AddDirtyRect({cx * 16, cy * 16, cx * 16 + 15, cy * 16 + 15});
    // Half of the 40 by 30 cells. Those marked touch only at their corners.
    EXPECT_EQ(RegionRects().size(), 600u);
    RefreshScreen();
    for (int32_t y = 0; y < 480; y += 5)
        for (int32_t x = 0; x < 640; x += 3)
            ASSERT_EQ(d.At(x, y), even(x, y) ? kUiBack : kCanvasFill) << x << "," << y;
    ExpectPresented(even, kUiBack, "checkerboard");
}

TEST_F(RedrawTest, AControlWithItsListOpenIsDrawnLast) {
    ShownDialog d(R"(dialog size 640,480 flags visible
combo rect 0,0,99,99 flags visible|drawnlast
ltext rect 0,0,99,99 flags visible
ltext rect 50,50,149,149 flags visible
)");
    // The dialog's own draw is recorded as well, so that its place before its children can be
    // checked.
    d->draw = RecordDraw;
    for (int i = 0; i < 3; ++i)
        d.Child(i)->draw = RecordDraw;
    // Widens to 0..127 both ways, so all three children meet it. The combo's clip still ends at
    // its own edge, 99.
    AddDirtyRect({0, 0, 120, 120});
    // Calls the draw pass alone, since the order of drawing is all that counts and nothing need be
    // presented.
    DrawAllDialogs();
    const std::vector<_CTRL*> order = {d.get(), d.Child(1), d.Child(2), d.Child(0)};
    ASSERT_EQ(gDrawCalls.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(gDrawCalls[i].control, order[i]) << i;
    EXPECT_EQ(gDrawCalls[3].clip.right, 99);
}

TEST_F(RedrawTest, ADialogComposedIntoTheBaseDialog) {
    ShownDialog base("dialog size 640,480 flags visible");
    // Opened after the base dialog, so it lies above it, and it is destroyed first.
    ShownDialog top(R"(dialog pos 96,112 size 64,32 flags visible|intobase
picture rect 0,0,63,31 text "w64h32" flags visible
)");
    InvalidateAllDialogs();
    EXPECT_NE(base->flags & kCtrlRedraw, 0u);
    RefreshScreen();
    // The pixels expected of the test picture w64h32, counted from its own corner: values run from
    // 1 to 250, so a drawn pixel is never the cleared display's 0.
    const auto picture = [](int32_t x, int32_t y) { return uint8_t(1 + (x * 7 + y * 3) % 250); };
    // The upper dialog lands in the lower one's canvas and reaches the display with it.
    const std::vector<uint8_t> shown = Presented();
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            const bool inTop = x >= 96 && x < 160 && y >= 112 && y < 144;
            const uint8_t want = inTop ? picture(x - 96, y - 112) : kUiBack;
            ASSERT_EQ(base.At(x, y), want) << x << "," << y;
            ASSERT_EQ(shown[size_t(y) * 640 + x], want) << x << "," << y;
        }
}

TEST_F(RedrawTest, ADialogComposedIntoTheScreenBitmap) {
    ShownDialog d("dialog pos 64,64 size 32,32 flags visible|intotarget");
    // Clears marks left from earlier, so that only the call below decides what is composed.
    std::fill(std::begin(DirtyCells), std::end(DirtyCells), uint8_t(0));
    InvalidateControl(d.get());
    RefreshScreen();
    for (int32_t y = 0; y < 480; y += 3)
        for (int32_t x = 0; x < 640; x += 3) {
            // The dialog covers exactly cells 4 and 5 in both directions, so widening to cells
            // adds nothing around it.
            const bool inside = x >= 64 && x < 96 && y >= 64 && y < 96;
            ASSERT_EQ(screen[size_t(y) * 640 + x], inside ? kUiBack : 0) << x << "," << y;
        }
}

TEST_F(RedrawTest, ADialogOnTheScreenBitmapIsRedrawnWhereOtherLayersDirtiedIt) {
    ShownDialog d("dialog pos 64,64 size 64,64 flags visible|intotarget");
    std::fill(std::begin(DirtyCells), std::end(DirtyCells), uint8_t(0));
    // Cell 18 both ways, while the dialog covers cells 4 to 7. No redraw region is set up in this
    // test: the dirty cells alone decide.
    MarkScreenDirty(300, 300, 310, 310); // not under the dialog
    DrawAllDialogs();
    EXPECT_EQ(d.At(0, 0), kCanvasFill);
    // Two pixels in cell 6 are enough. The checks at both far corners show that the drawing is not
    // limited to that cell.
    MarkScreenDirty(100, 100, 101, 101); // under it: the whole dialog is drawn again
    DrawAllDialogs();
    EXPECT_EQ(d.At(0, 0), kUiBack);
    EXPECT_EQ(d.At(63, 63), kUiBack);
    EXPECT_EQ(screen[size_t(64) * 640 + 64], kUiBack);
}

TEST_F(RedrawTest, TheCursorIsDrawnIntoThePresentedCanvasOnly) {
    ShownDialog d("dialog size 640,480 flags visible");
    ScreenLayers[kLayerCursor] = {1, 0, 200, 100, 8, 8, 0, nullptr};
    RedrawHooks hooks{};
    // The origin is the screen position of the target's first pixel, so it is subtracted from the
    // layer's place to get a position in the canvas.
    hooks.drawCursor = [](_GDSBITMAP* target, int32_t originX, int32_t originY) {
        const _SCREENLAYER& cursor = ScreenLayers[kLayerCursor];
        for (int32_t y = 0; y < cursor.height; ++y)
            for (int32_t x = 0; x < cursor.width; ++x)
                target->bits[size_t(cursor.top - originY + y) * target->width + cursor.left - originX + x] =
                    99;
    };
    SetRedrawHooks(hooks);
    InvalidateCursorArea();
    const std::vector<Rect32> rects = RegionRects();
    ASSERT_EQ(rects.size(), 1u);
    // The cursor spans 200..207, which lies within the one cell column 192..207.
    EXPECT_EQ(rects[0].left, 192);
    EXPECT_EQ(rects[0].right, 208);
    RefreshScreen();
    const std::vector<uint8_t> shown = Presented();
    EXPECT_EQ(shown[size_t(103) * 640 + 203], 99);
    // Inside the refreshed cells but left of the cursor, so the dialog's background shows.
    EXPECT_EQ(shown[size_t(100) * 640 + 195], kUiBack);
    EXPECT_EQ(shown[size_t(100) * 640 + 208], 0); // outside the cursor's cells
    EXPECT_EQ(d.At(203, 103), kUiBack);           // the canvas got its pixels back

    // Switched off: one more call still treats the last rectangle, the next none.
    ScreenLayers[kLayerCursor].used = 0;
    // The cursor's old place has to be invalidated once after it goes, or its picture would stay
    // on the display.
    InvalidateCursorArea();
    EXPECT_EQ(RegionRects().size(), 1u);
    DeleteRedrawRegion();
    InvalidateCursorArea();
    EXPECT_EQ(RedrawRegion, 0u);
}

TEST_F(RedrawTest, ACursorOverADialogWithoutBackgroundCountsOnlyOverItsChildren) {
    ShownDialog d("dialog size 640,480 flags visible|nobackground\nltext rect 300,300,340,340 flags visible");
    // At 100,100 there is neither background nor child beneath the cursor, so the dialog has
    // nothing to draw there.
    ScreenLayers[kLayerCursor] = {1, 0, 100, 100, 8, 8, 0, nullptr};
    InvalidateCursorArea();
    EXPECT_EQ(RedrawRegion, 0u);
    // Now within the child's 300..340, so there is something to redraw.
    ScreenLayers[kLayerCursor].left = 310;
    ScreenLayers[kLayerCursor].top = 310;
    InvalidateCursorArea();
    EXPECT_EQ(RegionRects().size(), 1u);
}

TEST_F(RedrawTest, ARefreshWhileMinimisedDrawsNothingAndDropsTheRegion) {
    ShownDialog d("dialog size 640,480 flags visible");
    AddDirtyRect({0, 0, 639, 479});
    AppActive = 0;
    RefreshScreen();
    EXPECT_EQ(RedrawRegion, 0u);
    EXPECT_EQ(d.At(10, 10), kCanvasFill);
    // A repaint request invalidates every open dialog again.
    AppActive = 1;
    // The region of the inactive refresh is gone, so this flag is what gets the dialog drawn now.
    ScreenRepaintPending = 1;
    RefreshScreen();
    EXPECT_EQ(d.At(10, 10), kUiBack);
    EXPECT_EQ(d.At(639, 479), kUiBack);
}

TEST_F(RedrawTest, TheContextHelpBoxIsDrawnIntoThePresentedCanvas) {
    ShownDialog d("dialog size 640,480 flags visible");
    ScreenLayers[kLayerContextHelp] = {1, 0, 300, 200, 40, 20, 0, nullptr};
    // Static so that the lambdas can count without capturing. Statics outlast one run of the test,
    // hence the reset on the next line.
    static int drawn = 0, restored = 0;
    drawn = restored = 0;
    RedrawHooks hooks{};
    hooks.drawContextHelp = [](_CTRL*) {
        ++drawn;
        return true;
    };
    hooks.restoreContextHelp = [](_CTRL*) { ++restored; };
    SetRedrawHooks(hooks);
    RefreshScreen(); // the box's new place is invalidated and drawn
    EXPECT_GT(drawn, 0);
    // Each box drawn into the canvas must be taken out again after presenting, or it would remain
    // in the dialog's pixels.
    EXPECT_EQ(drawn, restored);
    EXPECT_EQ(ContextHelpPrevRect.left, 300);
    // Inclusive: top 200 plus height 20, less 1.
    EXPECT_EQ(ContextHelpPrevRect.bottom, 219);
    // Closed: the old place once more, then nothing.
    ScreenLayers[kLayerContextHelp].width = 0;
    drawn = 0;
    RefreshScreen();
    EXPECT_EQ(d.At(310, 210), kUiBack);
    // A top below the bottom marks the remembered rectangle as empty, so later refreshes have no
    // old place to treat.
    EXPECT_GT(ContextHelpPrevRect.top, ContextHelpPrevRect.bottom);
}

} // namespace
