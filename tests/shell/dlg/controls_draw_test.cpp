// The looks of the interactive controls against whole pictures painted here
// by plain rules from the skin's frames, outlines and the font layer's own
// text drawing: the horizontal scroll bar, both slider styles, the edit
// field, list box rows and the combo box closed and open. Every case draws
// the control whole into a canvas larger than it (so that drawing outside
// it shows too) and reports the first pixel that differs.
#include "shell/dlg/combo.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/scrlbar.h"
#include "shell/dlg/timer.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/palette.h"
#include "tests/shell/dlg/DlgTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using dlgtest::Canvas;
using dlgtest::LoadedDialog;
using dlgtest::PaintFrame;
using dlgtest::PaintOutline;

// Both canvases start filled with the same background, so a pixel that neither side touches
// compares equal, and one drawn outside the control differs.
constexpr int32_t kWidth = 240, kHeight = 160;
constexpr uint8_t kBackground = 250;
// Each role has a colour index of its own, so an outline drawn in the colour of another role shows
// up as a pixel difference.
constexpr uint8_t kFocus = 202, kUnfocusedBorder = 203, kBevel = 201, kDisabledSlider = 204,
                  kEditOutline = 205;
// Right and bottom edges are inclusive here, hence the - 1.
constexpr GdsRect kAll{0, 0, kWidth - 1, kHeight - 1};

// Compares a control's own drawing with a picture built from the same frames. A case calls Reset,
// builds a dialog, sets the control's state, lets Draw fill `got`, paints the expected picture
// into `want`, and ends with Expect. `frames` feeds both the loaded skin and the expected
// painting, so a change to it must be followed by LoadSkin or the two sides drift apart.
class ControlLooksTest : public dlgtest::DrawingSuite {
  protected:
    // The colours are set once, after the first load. UseRows loads the skin again without
    // repeating them, so the list and combo cases depend on these entries outliving a reload.
    void SetUp() override {
        LoadSkin();
        UiColours[0] = kEditOutline;
        UiColours[8] = kDisabledSlider;
        UiColours[kUiBackground] = kBevel;
        UiColours[15] = kUnfocusedBorder;
        UiColours[kUiFocusOutline] = kFocus;
    }
    void TearDown() override {
        DlgFreeSkins();
        DrawTarget = nullptr;
    }
    // (Re)loads the skin from `frames`, for tests that change its measures.
    void LoadSkin() {
        // The old skin is released before the new bytes replace the entry under the same name, and
        // the load comes last because it reads that entry.
        DlgFreeSkins();
        dlgtest::SkinFiles()["skin\\looks.grp"] = dlgtest::SkinBytes(frames);
        DlgLoadSkin(__LINE__, __FILE__, "skin\\looks.grp", dlgtest::LoadSkinFile);
    }
    // The install's skin, or one whose tall-row frame is too short for the
    // font, so that lists take rows of the font's height.
    void UseRows(bool tall) {
        // Begins from fresh frames every time, so a shortened frame 53 from an earlier case does
        // not carry over into a tall one.
        frames = tools::DatakitSkinFrames(0);
        if (!tall) {
            frames[53].height = 8;
            // The pixel buffer holds one byte per pixel and has to match the new height: width
            // times 8 bytes.
            frames[53].pixels.resize(frames[53].width * 8u);
        }
        LoadSkin();
    }
    void Reset() {
        got = Canvas(kWidth, kHeight, kBackground);
        want = Canvas(kWidth, kHeight, kBackground);
    }
    // Draws the control with the whole canvas as its clip.
    void Draw(_CTRL* c) {
        // The bitmap is a local, so DrawTarget is set to null again before it goes out of scope.
        _GDSBITMAP target = got.Bitmap();
        DrawTarget = &target;
        c->draw(c, 0, 0, kAll);
        DrawTarget = nullptr;
    }
    // Two untouched canvases would compare equal, so a control that draws nothing would pass the
    // first check. The second check catches that, unless the case sets nothingExpected.
    void Expect(const std::string& what) {
        EXPECT_TRUE(got.pixels == want.pixels)
            << what << ": " << dlgtest::FirstDifference(got.pixels, want.pixels, kWidth);
        EXPECT_FALSE(got.pixels == Canvas(kWidth, kHeight, kBackground).pixels && !nothingExpected)
            << what << ": nothing was drawn";
    }
    const tools::GrpFrameSource& F(uint32_t n) const { return frames[n]; }
    int32_t W(uint32_t n) const { return int32_t(frames[n].width); }
    int32_t H(uint32_t n) const { return int32_t(frames[n].height); }

    // A row of frames of length L from x: the first frame, middle frames
    // every w pixels up to where the last frame begins, the last frame at
    // the row's end; nothing beyond the row's end.
    void PaintRun(uint32_t first, int32_t w, int32_t x, int32_t y, int32_t length, const GdsRect& clip,
                  bool transparent = true) {
        // Edges are inclusive, so a run of 120 pixels from x ends at x + 119.
        GdsRect row = clip;
        row.right = int16_t(std::min<int32_t>(clip.right, x + length - 1));
        PaintFrame(want, F(first), x, y, row, transparent);
        GdsRect middle = row;
        // Middle frames stop just before the last frame. With length 120 and w 16 the last frame
        // starts at x + 104, the loop runs k from 1 to 103 / 16 = 6, and the sixth middle frame,
        // at x + 96, is clipped at x + 103.
        middle.right = int16_t(std::min<int32_t>(clip.right, x + length - 1 - w));
        for (int32_t k = 1; k <= (length - 1 - w) / w; ++k)
            PaintFrame(want, F(first + 1), x + k * w, y, middle, transparent);
        // A run shorter than one frame gets no last frame. In a run shorter than two, the last
        // frame is cut on its left so that it does not cover the first: with length 20 and w 16 it
        // is placed at x + 4 but shows from x + 16 on.
        if (w <= length) {
            GdsRect end = row;
            end.left = int16_t(std::max<int32_t>(row.left, x + w));
            PaintFrame(want, F(first + 2), x + length - w, y, end, transparent);
        }
    }
    // A text as the font layer draws it on one line.
    void PaintLine(_FONT* font, const std::string& text, int32_t x, int32_t y, const GdsRect& clip,
                   uint8_t colour, uint8_t format = 0x11) {
        // WordWrap is global state of the font layer; it is switched off for this one line and put
        // back, so the control's own drawing is not affected.
        const uint8_t wrap = WordWrap;
        WordWrap = 0;
        dlgtest::PaintText(want, font, text.c_str(), x, y, clip, format, colour);
        WordWrap = wrap;
    }

    std::vector<tools::GrpFrameSource> frames = tools::DatakitSkinFrames(0);
    Canvas got{kWidth, kHeight, kBackground};
    Canvas want{kWidth, kHeight, kBackground};
    bool nothingExpected = false;
};

// The thumb's place along a track of `length` pixels.
int32_t ThumbAt(int32_t length, int32_t value, int32_t minimum, int32_t maximum) {
    // The first test also keeps the division below from dividing by zero on an empty range.
    // Between the ends the result is rounded to the nearest pixel by adding half the range: length
    // 87, value 4 of 0 to 10 gives (348 + 5) / 10 = 35, where the exact place is 34.8.
    if (maximum == minimum || value == minimum)
        return 0;
    if (value == maximum)
        return length;
    return (length * (value - minimum) + (maximum - minimum) / 2) / (maximum - minimum);
}

// ---------------------------------------------------------------------------
// Scroll bars and sliders

TEST_F(ControlLooksTest, HorizontalBar) {
    struct Case {
        const char* what;
        uint32_t flags; // added to visible
        int16_t value;
        uint8_t leftArrow, rightArrow;
        bool thumb, focused;
    };
    const Case kCases[] = {
        {"at the minimum", 0, 0, 23, 26, true, false},
        {"in the middle", 0, 4, 23, 26, true, false},
        {"at the maximum", 0, 10, 23, 26, true, false},
        {"left arrow held", kScrollHeldFirst, 3, 24, 26, true, false},
        {"right arrow held", kScrollHeldLast, 7, 23, 27, true, false},
        {"disabled", kCtrlDisabled, 5, 22, 25, false, false},
        {"focused", 0, 6, 23, 26, true, true},
    };
    const int32_t left = 10, top = 10, right = 129, bottom = 26;
    for (const Case& c : kCases) {
        Reset();
        LoadedDialog d(
            dlgtest::BuildResource("dialog size 240,160\nhscroll rect 10,10,129,26 max 10 flags visible"));
        _CTRL* bar = d.Child(0);
        ASSERT_NE(bar, nullptr);
        CtrlSendUserMsg(kMsgOpen, 0, bar);
        // The outline flag is normalised after the open message: cleared for the focused case and
        // set for the others, so that only the focused case expects an outline.
        bar->flags = (bar->flags & ~kCtrlNoFocusOutline) | c.flags;
        if (!c.focused)
            bar->flags |= kCtrlNoFocusOutline;
        else
            d->dialog.focus = bar;
        bar->scroll.value = c.value;
        Draw(bar);
        // Arrows and track with the bar's own flags (opaque), the thumb with colour 0 transparent.
        const int32_t a = W(22), tile = W(32);
        // Whole tiles only, so the right arrow follows the last tile and need not reach the right
        // edge. If arrows and tiles were 16 wide, n = (129 - 32 - 10) / 16 = 5, the last tile
        // would start at 90 and the right arrow at 106, leaving 122 to 129 as background.
        const int32_t n = (right - 2 * a - left) / tile;
        PaintFrame(want, F(c.leftArrow), left, top, kAll, false);
        PaintFrame(want, F(32), left + a, top, kAll, false);
        for (int32_t i = 1; i <= n - 2; ++i)
            PaintFrame(want, F(33), left + a + i * tile, top, kAll, false);
        PaintFrame(want, F(34), left + a + (n - 1) * tile, top, kAll, false);
        PaintFrame(want, F(c.rightArrow), left + 2 * a + (n - 1) * tile, top, kAll, false);
        if (c.thumb) {
            // The thumb's travel comes from the bar's width, not from the tiles painted. With
            // arrows and thumb 16 wide it would be 119 - 32 - 16 - 1 = 70, and value 4 would put
            // the thumb 28 pixels past the left arrow. Vertically the thumb is centred on the
            // arrow's height.
            const int32_t length = (right - left) - 2 * a - W(28) - 1;
            PaintFrame(want, F(28), left + a + ThumbAt(length, c.value, 0, 10), top + (H(22) - H(28)) / 2,
                       kAll);
        }
        if (c.focused)
            PaintOutline(want, left, top, right, bottom, kFocus);
        Expect(c.what);
    }
    // Narrower than two arrows and two track tiles: nothing.
    Reset();
    LoadedDialog d(
        dlgtest::BuildResource("dialog size 240,160\nhscroll rect 10,10,50,25 max 10 flags visible"));
    Draw(d.Child(0));
    // Both canvases stay blank here, which Expect would otherwise report. This is the last check
    // of the test, and the next test gets a new fixture, so the flag is not set back.
    nothingExpected = true;
    Expect("too narrow");
}

TEST_F(ControlLooksTest, HorizontalSlider) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint16_t tickStep;
        int16_t value;
        bool focused;
    };
    const Case kCases[] = {
        {"ten steps: seven tick spaces at most", 0, 1, 4, false},
        {"tick step 5: two spaces", 0, 5, 10, false},
        {"tick step 0 counts as 1", 0, 0, 0, false},
        {"one space: the end ticks only", 0, 10, 7, false},
        {"disabled", kCtrlDisabled, 1, 5, false},
        {"focused", 0, 2, 3, true},
    };
    const int32_t left = 10, top = 40, right = 129, bottom = 56;
    for (const Case& c : kCases) {
        Reset();
        LoadedDialog d(dlgtest::BuildResource("dialog size 240,160\nhscroll rect 10,40,129,56 max 10 flags "
                                              "visible|keyblendalt|nofocusoutline"));
        _CTRL* slider = d.Child(0);
        ASSERT_NE(slider, nullptr);
        CtrlSendUserMsg(kMsgOpen, 0, slider);
        // The keyblendalt flag in the resource is what makes the scroll bar a slider; opening it
        // picks frame 100 for the thumb. A disabled slider is still expected to show frame 99.
        EXPECT_EQ(slider->scroll.thumbFrame, 100);
        slider->flags |= c.flags;
        slider->scroll.tickStep = c.tickStep;
        slider->scroll.value = c.value;
        if (c.focused)
            d->dialog.focus = slider;
        Draw(slider);
        const bool disabled = c.flags & kCtrlDisabled;
        // The run's step is the width of middle frame 92, for the enabled set starting at 94 as
        // well as for the disabled one at 91.
        PaintRun(disabled ? 91 : 94, W(92), left, top, right - left + 1, kAll);
        const uint32_t tick = disabled ? 97 : 98;
        // The ticks line up with the middle of the thumb, so both ends are inset by half its
        // width. The tick's half is rounded up, and it is subtracted for the inner ticks and the
        // last one but not for the first.
        const int32_t half = W(99) / 2, tickHalf = (W(97) + 1) / 2;
        PaintFrame(want, F(tick), left + half, top, kAll);
        // The number of spaces is the range divided by the step, with 7 as the limit and step 0
        // taken as 1. Step 1 gives 10, cut to 7; step 2 gives 5; step 5 gives 2, thus one inner
        // tick; step 10 gives 1, so the loop adds none.
        const int32_t k = std::min(10 / std::max<int32_t>(c.tickStep, 1), 7);
        for (int32_t i = 1; k > 1 && i < k; ++i)
            PaintFrame(want, F(tick), left + half + (right - W(99) - left + 1) * i / k - tickHalf, top, kAll);
        PaintFrame(want, F(tick), right - tickHalf - half, top, kAll);
        // Equal to 120 minus the thumb's width, the same span the ticks divide. At the maximum the
        // thumb's last column therefore falls exactly on the right edge, 129.
        const int32_t length = (right - left) - W(99) + 1;
        PaintFrame(want, F(disabled ? 99 : 100), left + ThumbAt(length, c.value, 0, 10), top, kAll);
        if (c.focused)
            PaintOutline(want, left, top, right, bottom, kFocus);
        Expect(c.what);
    }
}

TEST_F(ControlLooksTest, VerticalSlider) {
    const int32_t left = 150, top = 10, right = 166, bottom = 129;
    // The two ends and a value between them, since ThumbAt treats the ends apart from the rounded
    // middle.
    for (const int16_t value : {0, 3, 10}) {
        for (const bool disabled : {false, true}) {
            Reset();
            LoadedDialog d(dlgtest::BuildResource(
                "dialog size 240,160\nvscroll rect 150,10,166,129 max 10 flags visible|keyblendalt"));
            _CTRL* slider = d.Child(0);
            ASSERT_NE(slider, nullptr);
            CtrlSendUserMsg(kMsgOpen, 0, slider);
            slider->scroll.value = value;
            if (disabled)
                slider->flags |= kCtrlDisabled;
            Draw(slider);
            // This style is drawn from outlines alone. Disabling it changes the colour of the
            // outer one and leaves the thumb out altogether.
            PaintOutline(want, left, top, right, bottom, disabled ? kDisabledSlider : kFocus);
            if (!disabled) {
                // The thumb is an outline 6 lines high, yet its travel is reckoned with the height
                // of frame 99. If that frame were 17 high, the travel would be 119 - 17 + 1 = 103,
                // and value 3 would place the thumb at 10 + 31 = 41.
                const int32_t at = top + ThumbAt((bottom - top) - H(99) + 1, value, 0, 10);
                PaintOutline(want, left, at, right, at + 5, kFocus);
            }
            Expect("value " + std::to_string(value) + (disabled ? ", disabled" : ""));
        }
    }
}

// ---------------------------------------------------------------------------
// Edit fields

// Where the field's first visible byte comes to rest with the caret at its
// text's end and the menu fonts: the caret's byte, moved back over every
// character that still fits in the room the field leaves for text.
uint32_t FirstVisibleForCaretAtEnd(const std::string& text, int32_t room) {
    // Character widths are those of the selected font, so it has to be selected before measuring
    // and is deselected at the end.
    FontSelect(FontNormal);
    int32_t whole = 0;
    for (char ch : text)
        whole += FontCharWidth(uint8_t(ch));
    uint32_t first = 0;
    // A text narrower than the room starts at byte 0. Otherwise characters are taken back from the
    // end while each is strictly narrower than what is left. Ten glyphs of 6 pixels in a room of
    // 20 leave 14, 8, then 2, so three fit and the first visible byte is 7.
    if (whole >= room) {
        first = uint32_t(text.size());
        int32_t left = room;
        while (first > 0 && FontCharWidth(uint8_t(text[first - 1])) < left)
            left -= FontCharWidth(uint8_t(text[--first]));
    }
    FontSelect(nullptr);
    return first;
}

TEST_F(ControlLooksTest, EditField) {
    const std::string kLong = "Gather the riders at the northern ford before dusk";
    struct Case {
        const char* what;
        const char* text;
        bool caretShown;
        uint32_t caret; // -1: where setting the text leaves it (the end)
        bool insertMode, focused;
        uint32_t flags; // added
        uint8_t marginX, marginY;
    };
    // Stands for the end of the text; it is turned into a real byte offset before it reaches the
    // field.
    const uint32_t kEnd = ~0u;
    const Case kCases[] = {
        {"empty", "", false, kEnd, true, false, 0, 0, 0},
        {"empty with the focus: outlined", "", false, kEnd, true, true, 0, 0, 0},
        {"empty with the caret", "", true, kEnd, true, true, 0, 0, 0},
        {"a text in insert mode (colour 1)", "Dusk falls", false, kEnd, true, false, 0, 0, 0},
        {"a text in overwrite mode (colour 2)", "Dusk falls", false, kEnd, false, false, 0, 0, 0},
        {"the caret inside the text", "Dusk falls", true, 3, true, true, 0, 3, 2},
        {"the caret at the end", "Dusk falls", true, kEnd, true, true, 0, 0, 0},
        {"focus outline of its own", "Dusk", false, kEnd, true, true, kCtrlEditOutline, 0, 0},
        {"only its own outline", "Dusk", false, kEnd, true, true, kCtrlEditOutline | kCtrlNoFocusOutline, 0,
         0},
        {"a long text scrolled to the caret at its end", kLong.c_str(), true, kEnd, true, true, 0, 2, 1},
        {"a long text from its beginning", kLong.c_str(), true, 0, true, true, 0, 2, 1},
    };
    const int32_t left = 20, top = 20, right = 139, bottom = 39;
    for (const Case& c : kCases) {
        Reset();
        // An empty field with neither focus nor caret draws nothing, and it is the one such case
        // in the table. The flag is worked out anew for every case.
        nothingExpected = !*c.text && !c.focused && !c.caretShown;
        LoadedDialog d(dlgtest::BuildResource("dialog size 240,160\nedit rect 20,20,139,39 flags visible"));
        _CTRL* edit = d.Child(0);
        ASSERT_NE(edit, nullptr);
        CtrlSendUserMsg(kMsgOpen, 0, edit);
        edit->flags |= c.flags;
        edit->edit.marginX = c.marginX;
        edit->edit.marginY = c.marginY;
        // The caret is placed after the text, because setting the text moves it to the end.
        EditSetText(c.text, edit);
        const std::string text = c.text;
        const uint32_t caret = c.caret == kEnd ? uint32_t(text.size()) : c.caret;
        edit->edit.caret = uint8_t(caret);
        // A newly opened field is in insert mode, so only the overwrite case has to change the
        // flag.
        if (!c.insertMode)
            edit->edit.editFlags &= uint8_t(~kEditInsertMode);
        if (c.caretShown)
            edit->flags |= kEditCaretShown;
        if (c.focused)
            d->dialog.focus = edit;
        Draw(edit);
        // The field's timers are removed before its dialog goes out of scope at the end of the
        // case.
        DlgKillTimers(edit);

        // The outline for the focus goes under the text and the field's own outline over it. Both
        // follow the same rectangle, so a field that has both ends up with kFocus on its border.
        if (c.focused && !(c.flags & kCtrlNoFocusOutline))
            PaintOutline(want, left, top, right, bottom, kEditOutline);
        // The room for text leaves both margins and the caret's glyph.
        FontSelect(FontNormal);
        // 120 pixels less both margins and the caret glyph: a margin of 2 leaves 116 minus the
        // width of glyph 166. The glyph's width is taken off even when the caret is not shown.
        const int32_t room = right - 2 * c.marginX - left - FontCharWidth(166) + 1;
        FontSelect(nullptr);
        // A caret at offset 0 or 3 keeps the text at its beginning. With the caret at the end the
        // helper decides, and it still answers 0 for a text that fits.
        const uint32_t first = caret == text.size() ? FirstVisibleForCaretAtEnd(text, room) : 0;
        EXPECT_EQ(edit->edit.firstVisible, first) << c.what;
        EXPECT_EQ(first > 0, text == kLong && caret == text.size())
            << c.what << ": scrolled only at the long text's end";
        std::string line = text.substr(first);
        // The line begins at the first visible byte, so the caret's offset is taken relative to
        // it. Byte A6 is glyph 166, whose width was taken off the room above; with the caret at 3
        // the bytes go in after "Dus".
        if (c.caretShown)
            line.insert(caret - first, "\x04\xA6\x01");
        if (!line.empty())
            PaintLine(FontNormal, line, left + c.marginX, top + c.marginY, {left, top, right, bottom},
                      c.insertMode ? 1 : 2);
        if (c.focused && (c.flags & kCtrlEditOutline))
            PaintOutline(want, left, top, right, bottom, kFocus);
        Expect(c.what);
    }
}

// ---------------------------------------------------------------------------
// List boxes

// A row's text as it is shown in `width` pixels: cut from its end until it
// fits together with "...", which is appended.
std::string CutToFit(_FONT* font, const std::string& text, int32_t width) {
    // Widths depend on the selected font, as above. With glyphs of 6 pixels and a width of 40, ten
    // characters take 60 and are cut to three plus the dots, 36. If not even one character fits
    // beside the dots, the dots alone remain.
    FontSelect(font);
    std::string shown = text;
    if (FontTextWidth(shown.c_str()) > width) {
        while (!shown.empty() && FontTextWidth((shown + "...").c_str()) > width)
            shown.pop_back();
        shown += "...";
    }
    FontSelect(nullptr);
    return shown;
}

TEST_F(ControlLooksTest, ListBoxRows) {
    const std::string kLong = "A very long name for a saved game, longer than any row can show";
    struct Case {
        const char* what;
        uint32_t items;
        int32_t selection, hotRow, firstVisible; // -1: leave as they are
        bool focused;
        uint32_t flags; // added
        bool tallRows;
    };
    const Case kCases[] = {
        {"three items, the second selected", 3, 1, -1, -1, false, 0, true},
        {"focused", 3, 0, -1, -1, true, 0, true},
        {"tracked to another row while the button is held", 3, 0, 2, -1, false, 0, true},
        {"keys to the bar: no highlighted row", 3, 1, -1, -1, false, kListKeysToBar, true},
        {"no border and no row backgrounds", 3, 1, -1, -1, false, kCtrlNoFocusOutline, true},
        {"scrolled, with its bar shown", 12, 5, -1, 3, true, 0, true},
        {"rows of the font's height", 6, 2, -1, 0, false, 0, false},
    };
    const int32_t left = 20, top = 20;
    for (const Case& c : kCases) {
        Reset();
        // The skin is changed before the dialog is built, because the list takes its row height
        // from the skin when it opens.
        UseRows(c.tallRows);
        LoadedDialog d(dlgtest::BuildResource("dialog size 240,160\nlist rect 20,20,219,119 flags visible"));
        _CTRL* list = d.Child(0);
        ASSERT_NE(list, nullptr);
        CtrlSendUserMsg(kMsgOpen, 0, list);
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < c.items; ++i) {
            // The third item is long; the fourth has a colour of its own.
            texts.push_back(i == 2 ? kLong : "Item " + std::to_string(i));
            // The low part of the flags byte carries the item's text colour, so the fourth item
            // asks for colour 5 and the others leave it at 0.
            ListBoxAddString(texts.back().c_str(), list, uint8_t(kItemOwnsText | (i == 3 ? 5 : 0)));
        }
        list->flags |= c.flags;
        if (c.selection >= 0)
            ListBoxSelect(uint32_t(c.selection), list);
        // Written straight into the field, as tracking would leave it, while the selection stays
        // where it was.
        if (c.hotRow >= 0)
            list->list.hotRow = uint8_t(c.hotRow);
        // Scrolling goes through the list's bar rather than its firstVisible field, so the
        // assertion below also proves that the bar moves the list.
        if (c.firstVisible >= 0)
            ScrollBarSetValue(c.firstVisible, list->list.scrollBar);
        if (c.focused)
            d->dialog.focus = list;
        Draw(list);

        const int32_t rowHeight = c.tallRows ? H(53) : FontNormal->height;
        ASSERT_EQ(list->list.rowHeight, rowHeight) << c.what;
        // The list keeps whole rows only. Rows of 17 would give 100 / 17 = 5 rows and a bottom of
        // 20 + 85 = 105 instead of the 119 asked for.
        const int32_t rows = (119 - top + 1) / rowHeight;
        const int32_t bottom = top + rows * rowHeight;
        // The bar of a list with more items than rows takes its place at the right.
        const bool bar = int32_t(c.items) > rows;
        // The list gives up the width of its bar and a small gap. A bar frame 16 wide would put
        // the right edge at 219 - 15 - 3 = 201.
        const int32_t right = bar ? 219 - (W(16) - 1) - 3 : 219;
        ASSERT_EQ(list->right, right) << c.what;
        const int32_t first = c.firstVisible >= 0 ? c.firstVisible : 0;
        ASSERT_EQ(list->list.firstVisible, first) << c.what;
        // The hot row wins over the selection: with item 0 selected and hot row 2, only item 2 is
        // painted as highlighted.
        const int32_t hot = c.hotRow >= 0 ? c.hotRow : c.selection;
        if (!(c.flags & kCtrlNoFocusOutline)) {
            // The outlines are painted before the rows, whose frames start at the same left edge
            // and cover the border wherever they are not transparent. The focus changes the inner
            // outline; the outer one keeps its colour.
            PaintOutline(want, left + 1, top + 1, right - 1, bottom - 1,
                         c.focused ? kFocus : kUnfocusedBorder);
            PaintOutline(want, left, top, right, bottom, kBevel);
        }
        for (int32_t k = 0; k < std::min<int32_t>(rows, int32_t(c.items)); ++k) {
            const int32_t index = first + k;
            // A row's bottom line is also the top line of the next row, so the order from top to
            // bottom decides which of the two stays visible there.
            const GdsRect row{int16_t(left), int16_t(top + k * rowHeight), int16_t(right),
                              int16_t(top + (k + 1) * rowHeight)};
            const bool highlighted = index == hot && !(c.flags & kListKeysToBar);
            // The highlighted set of three frames follows the plain one directly: 53 and 56 for
            // tall rows, 77 and 80 for rows of the font's height.
            const uint32_t frame = (c.tallRows ? 53 : 77) + (highlighted ? 3 : 0);
            if (!(c.flags & kCtrlNoFocusOutline))
                PaintRun(frame, W(c.tallRows ? 53 : 77), row.left, row.top, row.right - row.left + 1, kAll);
            // The highlight's colour 4 overrides an item's own colour, and 3 is used for an item
            // that has none.
            const uint8_t colour = highlighted ? 4 : index == 3 ? 5 : 3;
            const GdsRect textClip{int16_t(row.left + 2), row.top, row.right, row.bottom};
            PaintLine(FontNormal, CutToFit(FontNormal, texts[size_t(index)], row.right - row.left - 2 + 1),
                      row.left + 2, row.top, textClip, colour);
        }
        Expect(c.what);
    }
    // Guards the table itself: if the long item fitted, no case would exercise the cut.
    EXPECT_NE(CutToFit(FontNormal, kLong, 180), kLong) << "the long item is cut";
}

// ---------------------------------------------------------------------------
// Combo boxes

TEST_F(ControlLooksTest, ComboBox) {
    struct Case {
        const char* what;
        int16_t top;    // of the closed box; low in the dialog it opens upward
        uint32_t flags; // added
        uint32_t selection;
        bool open;
        bool tallRows = true;
    };
    const Case kCases[] = {
        {"closed", 20, 0, 1, false},
        {"closed, under the mouse", 20, kCtrlHover, 1, false},
        {"closed, disabled: the arrow greyed, the text not", 20, kCtrlDisabled, 2, false},
        {"closed, nothing selected", 20, 0, kListNoSelection, false},
        {"open downward", 20, 0, 1, true},
        {"open upward", 120, 0, 0, true},
        {"closed, rows of the font's height, under the mouse", 20, kCtrlHover, 0, false, false},
        {"open downward, rows of the font's height", 20, 0, 2, true, false},
        {"open upward, rows of the font's height", 120, 0, 1, true, false},
    };
    const std::vector<std::string> kItems = {"Small", "Medium and then some more words that do not fit",
                                             "Large"};
    const int32_t left = 20, right = 219;
    for (const Case& c : kCases) {
        Reset();
        UseRows(c.tallRows);
        const uint32_t base = c.tallRows ? 0 : 24; // the frames of normal rows follow the tall ones
        LoadedDialog d(dlgtest::BuildResource("dialog size 240,160\ncombo rect 20," + std::to_string(c.top) +
                                              ",219," + std::to_string(c.top + 19) + " flags visible"));
        _CTRL* combo = d.Child(0);
        ASSERT_NE(combo, nullptr);
        CtrlSendUserMsg(kMsgOpen, 0, combo);
        for (const std::string& item : kItems)
            ListBoxAddString(item.c_str(), combo, kItemOwnsText);
        ListBoxSelect(c.selection, combo);
        combo->flags |= c.flags;
        const int32_t rowHeight = combo->list.rowHeight;
        ASSERT_EQ(rowHeight, c.tallRows ? H(53) : FontNormal->height) << c.what;
        const int32_t closedTop = c.top;
        // The same point, 5 lines below the closed top, serves for the press and later for the
        // release.
        _EVENT press{};
        press.type = uint16_t(EventType::LeftDown);
        press.x = 60;
        press.y = int16_t(closedTop + 5);
        if (c.open)
            combo->proc(combo, &press);
        Draw(combo);
        // The table uses closed tops of 20 and 120 in a dialog 160 high, so 100 tells them apart.
        // The assertion then checks that the control chose the same direction.
        const bool up = c.open && closedTop > 100;
        ASSERT_EQ(up, (combo->list.listFlags & kComboOpensUp) != 0) << c.what;
        // The closed box: its background over the box's height, the arrow, the selected text.
        uint32_t background = 53 + base;
        // An open list decides the background before the mouse does: 44 when it opens upward, 47
        // when downward, 56 for a closed box under the mouse and 53 otherwise.
        if (c.open)
            background = (up ? 44 : 47) + base;
        else if (c.flags & kCtrlHover)
            background = 56 + base;
        // Being disabled outranks being under the mouse.
        const uint32_t arrow = ((c.flags & kCtrlDisabled) ? 52 : (c.flags & kCtrlHover) ? 51 : 50) + base;
        const int32_t tile = W(35 + base), arrowWidth = W(50 + base);
        PaintRun(background, tile, left, closedTop, right - left + 1,
                 {int16_t(left), int16_t(closedTop), int16_t(right), int16_t(closedTop + H(47))});
        PaintFrame(want, F(arrow), right - arrowWidth - 4, closedTop + 4, kAll);
        // The selected text is handed over whole and ends at the clip, 4 pixels short of the
        // arrow; it gets no dots, unlike the same item in the open list. With nothing selected
        // there is no item to index.
        if (c.selection != kListNoSelection)
            PaintLine(FontNormal, kItems[c.selection], left + 4, combo->top,
                      {int16_t(left), int16_t(closedTop), int16_t(right - arrowWidth - 4),
                       int16_t(closedTop + rowHeight)},
                      (c.flags & kCtrlHover) ? 4 : 3);
        if (c.open) {
            // Every item in order, with no row backgrounds of the list's own.
            const int32_t count = int32_t(kItems.size());
            // One row per item, corrected by the height difference between frames 47 and 35 of the
            // set in use. The control's rectangle grows by this amount, upward from the top or
            // downward from the bottom, while the opposite edge stays.
            const int32_t listHeight = H(47 + base) + rowHeight * count - H(35 + base);
            ASSERT_EQ(combo->top, up ? closedTop - listHeight : closedTop) << c.what;
            ASSERT_EQ(combo->bottom, up ? closedTop + rowHeight : closedTop + rowHeight + listHeight)
                << c.what;
            const int32_t rowsTop = up ? closedTop - listHeight : closedTop + rowHeight;
            for (int32_t i = 0; i < count; ++i) {
                // The row farthest from the closed box has an end frame. Three items opened
                // downward use 38, 38, 41, and opened upward 35, 38, 38, each plus the base.
                uint32_t frame = 38 + base;
                if (!up && i + 1 == count)
                    frame = 41 + base;
                else if (up && i == 0)
                    frame = 35 + base;
                const int32_t y = rowsTop + i * rowHeight;
                PaintRun(frame, tile, left, y, right - left + 1, kAll);
                PaintLine(FontNormal, CutToFit(FontNormal, kItems[size_t(i)], right - left - 4 + 1), left + 4,
                          y, {int16_t(left + 4), int16_t(y), int16_t(right), int16_t(y + rowHeight)},
                          uint32_t(i) == c.selection ? 4 : 3);
            }
        }
        Expect(c.what);
        if (c.open) {
            // Releasing where the press was made closes the list, so the case does not leave an
            // open one behind.
            _EVENT release = press;
            release.type = uint16_t(EventType::LeftUp);
            combo->proc(combo, &release);
            EXPECT_EQ(OpenComboBox, nullptr);
            EXPECT_EQ(combo->list.selection, c.selection) << "released on the box: the choice stays";
        }
        // The event state and OpenComboBox are global and would otherwise still refer to this
        // case's dialog when the next one is built.
        ResetDlgEventForTesting();
        OpenComboBox = nullptr;
    }
}

// A repaint of a region comes in bands: a closed combo box and a list row
// repainted band by band look as when drawn in one go (their texts lay out
// in their boxes and each band writes its part).
TEST_F(ControlLooksTest, AComboBoxAndAListRowRepaintedInBandsKeepTheirTexts) {
    UseRows(true);
    for (const char* kind : {"combo", "list"}) {
        LoadedDialog d(dlgtest::BuildResource(std::string("dialog size 240,160\n") + kind +
                                              " rect 20,20,219,79 flags visible"));
        _CTRL* c = d.Child(0);
        ASSERT_NE(c, nullptr);
        CtrlSendUserMsg(kMsgOpen, 0, c);
        ListBoxAddString("Computer", c, kItemOwnsText);
        ListBoxSelect(0, c);
        if (std::string(kind) == "list")
            c->flags |= kCtrlNoFocusOutline; // the row's text alone
        Reset();
        Draw(c);
        // The reference here is the control's own picture drawn in one go, not one painted by rule
        // into `want`.
        const std::vector<uint8_t> whole = got.pixels;
        Reset();
        _GDSBITMAP target = got.Bitmap();
        DrawTarget = &target;
        const int16_t cut = int16_t(c->top + 7); // through the text's line
        // Clip edges are inclusive, so the first band ends at cut - 1 and the second starts at
        // cut: every line of the canvas belongs to exactly one band. Starting the text's layout at
        // the band instead of the box would shift the lower part and show as a difference.
        c->draw(c, 0, 0, {0, 0, kWidth - 1, int16_t(cut - 1)});
        c->draw(c, 0, 0, {0, cut, kWidth - 1, kHeight - 1});
        DrawTarget = nullptr;
        EXPECT_TRUE(got.pixels == whole)
            << kind << ": " << dlgtest::FirstDifference(got.pixels, whole, kWidth);
        ResetDlgEventForTesting();
    }
}

} // namespace
