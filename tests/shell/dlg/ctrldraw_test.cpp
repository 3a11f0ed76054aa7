// Control drawing against pictures painted by plain rules: the install's
// skin frames placed and clipped, outlines and fills, and the font layer's
// own drawing of each control's text at the place and in the colour the
// control asks for.
#include "shell/dlg/ctrldraw.h"
#include "shell/gds/effects.h"
#include "shell/gds/palette.h"
#include "tests/shell/dlg/DlgTestSupport.h"

#include <gtest/gtest.h>

namespace {

using dlgtest::Canvas;
using dlgtest::LoadedDialog;
using dlgtest::PaintFrame;

// Draws controls into one canvas and the expected picture into another with simple painters, then
// compares the two pixel by pixel. The fixture loads a skin built from the same frames that the
// painters use, and sets three interface colours. Drawing goes to the bitmap that the global
// DrawTarget points at, so a test sets it before drawing, either through DrawWhole or by hand.
// Both canvases gather everything painted on them, so a test calls Reset before it starts a new
// picture. Text colour codes, filled lengths and focus marks are checked as plain values.
constexpr uint8_t kBackground = 250;
// Different from each other and from the background, so an outline or fill in the wrong colour
// shows up in the comparison.
constexpr uint8_t kDefaultOutline = 200, kUiBack = 201, kFocusOutline = 202;

class ControlDrawTest : public dlgtest::DrawingSuite {
  protected:
    void SetUp() override {
        // The skin has to be in the table of files before DlgLoadSkin asks for it by name.
        dlgtest::SkinFiles()["skin\\0.grp"] = dlgtest::SkinBytes(frames);
        DlgLoadSkin(__LINE__, __FILE__, "skin\\0.grp", dlgtest::LoadSkinFile);
        UiColours[kUiDefaultOutline] = kDefaultOutline;
        UiColours[kUiBackground] = kUiBack;
        UiColours[kUiFocusOutline] = kFocusOutline;
    }
    void TearDown() override {
        DlgFreeSkins();
        // Several tests leave this pointing at a bitmap on their own stack, which is gone by now.
        DrawTarget = nullptr;
    }
    // Draws a control whole into the canvas.
    void DrawWhole(_CTRL* c) {
        _GDSBITMAP target = got.Bitmap();
        DrawTarget = &target;
        // The two numbers are the origin inside the control, and the rectangle is the part of the
        // canvas to redraw, both corners included. Here that is the control from its first pixel.
        c->draw(c, 0, 0, GdsRect{c->left, c->top, c->right, c->bottom});
        DrawTarget = nullptr;
    }
    void Expect(const char* what) {
        // Compared as a bool so that a failure prints the first differing pixel instead of 20,000
        // values from each canvas.
        EXPECT_TRUE(got.pixels == want.pixels)
            << what << ": " << dlgtest::FirstDifference(got.pixels, want.pixels, 200);
    }
    void Reset() {
        got = Canvas(200, 100, kBackground);
        want = Canvas(200, 100, kBackground);
    }
    const std::vector<tools::GrpFrameSource> frames = tools::DatakitSkinFrames(0);
    Canvas got{200, 100, kBackground};
    Canvas want{200, 100, kBackground};
};

constexpr GdsRect kAll{0, 0, 199, 99};

TEST_F(ControlDrawTest, FrameButtonLooks) {
    struct Case {
        const char* text; // the button's line
        int frame;        // -1: none
        uint8_t outline;  // 0: none
    };
    // The frame is the button's base plus its state: 0 disabled, 1 released, 2 pressed. A released
    // button with base 3 therefore shows frame 4. The one with nofocusoutline draws nothing at
    // all.
    const Case kCases[] = {
        {"button rect 4,4,67,27 flags visible", 1, 0},
        {"button rect 4,4,67,27 flags visible|pressed", 2, 0},
        {"button rect 4,4,67,27 flags visible|disabled", 0, 0},
        {"button rect 4,4,67,27 flags visible|nofocusoutline", -1, 0},
        {"button rect 4,4,67,27 flags visible frame 3", 4, 0},
        // The default button: its outline, then the focus outline while nothing has the focus.
        {"defbutton rect 4,4,67,27 flags visible", 1, kFocusOutline},
        {"defbutton rect 4,4,67,27 flags visible|disabled", 0, kDefaultOutline},
    };
    for (const Case& c : kCases) {
        Reset();
        LoadedDialog d(dlgtest::BuildResource(std::string("dialog size 200,100\n") + c.text));
        ASSERT_NE(d.get(), nullptr) << d.Why();
        DrawWhole(d.Child(0));
        // Frame buttons are drawn with the button's own flags: opaque here.
        if (c.frame >= 0)
            PaintFrame(want, frames[size_t(c.frame)], 4, 4, {4, 4, 67, 27}, false);
        // Painted after the frame because it covers the frame's edge pixels.
        if (c.outline)
            dlgtest::PaintOutline(want, 4, 4, 67, 27, c.outline);
        Expect(c.text);
    }
    // A dialog whose focus is not recorded gives its default button no focus mark.
    Reset();
    // The same button got the focus outline in the table above; the skin flag on its dialog is the
    // only difference.
    LoadedDialog d(
        dlgtest::BuildResource("dialog size 200,100 flags skin\ndefbutton rect 4,4,67,27 flags visible"));
    DrawWhole(d.Child(0));
    PaintFrame(want, frames[1], 4, 4, {4, 4, 67, 27}, false);
    dlgtest::PaintOutline(want, 4, 4, 67, 27, kDefaultOutline);
    Expect("default button, focus not recorded");
}

TEST_F(ControlDrawTest, APressedButtonDrawsItsText2PixelsRightAndDown) {
    for (const bool pressed : {false, true}) {
        Reset();
        LoadedDialog d(
            dlgtest::BuildResource(std::string("dialog size 200,100\nbutton rect 4,4,67,27 text \"Go\" ") +
                                   (pressed ? "flags visible|pressed" : "flags visible")));
        DrawWhole(d.Child(0));
        PaintFrame(want, frames[pressed ? 2 : 1], 4, 4, {4, 4, 67, 27}, false);
        const int32_t shift = pressed ? 2 : 0;
        // Only the text's origin moves; the clip stays at the button's rectangle, so shifted text
        // cannot spill past its edge. The last argument is the text colour code, 3 for a button.
        dlgtest::PaintText(want, FontNormal, "Go", 4 + shift, 4 + shift, {4, 4, 67, 27}, 0x22, 3);
        Expect(pressed ? "pressed" : "released");
        // Equal canvases would also come from a control and a painter that both drew nothing.
        EXPECT_FALSE(got.pixels == Canvas(200, 100, kBackground).pixels);
    }
}

// The three released frames start at base + 3, so base 103 gives 106 to 108, and the pressed ones
// start at base + 6.
TEST_F(ControlDrawTest, SkinButtonIsARowOfFrames) {
    // 50 pixels of 16-pixel tiles: first frame, two middle tiles (the second
    // cut where the last one begins), the last frame at the end.
    LoadedDialog d(
        dlgtest::BuildResource("dialog size 200,100\nbutton rect 10,20,59,47 flags visible|skin frame 103"));
    DrawWhole(d.Child(0));
    const GdsRect row{10, 20, 59, 47};
    PaintFrame(want, frames[106], 10, 20, row);
    // The last tile begins at 59 - 16 + 1 = 44, so the middle tiles are clipped at 43 and the
    // second one, placed at 42, shows two columns.
    PaintFrame(want, frames[107], 26, 20, {10, 20, 43, 47});
    PaintFrame(want, frames[107], 42, 20, {10, 20, 43, 47});
    // Its clip begins at 26, just after the first tile, so in a short row the last frame would not
    // cover the first.
    PaintFrame(want, frames[108], 44, 20, {26, 20, 59, 47});
    Expect("skin button");
    // Pressed: frames 109 to 111; a narrow redraw clip cuts them all.
    Reset();
    d->dialog.children->flags |= kCtrlPressed;
    _GDSBITMAP target = got.Bitmap();
    DrawTarget = &target;
    // The origin and the clip must agree: 20 pixels into a control whose left edge is 10 is canvas
    // column 30, where the clip begins.
    d.Child(0)->draw(d.Child(0), 20, 0, GdsRect{30, 20, 45, 47});
    PaintFrame(want, frames[109], 10, 20, {30, 20, 45, 47});
    PaintFrame(want, frames[110], 26, 20, {30, 20, 43, 47});
    PaintFrame(want, frames[110], 42, 20, {30, 20, 43, 47});
    PaintFrame(want, frames[111], 44, 20, {30, 20, 45, 47});
    EXPECT_EQ(got.At(35, 30), want.At(35, 30)); // the middle tile shows through the cut
    Expect("pressed skin button, clipped");
}

// The length counts pixels from the start of the first tile, and the last tile is placed to end
// exactly there. With 8-pixel tiles from 20, a length of 16 puts it at 28 and leaves no room
// between, while a length of 40 puts it at 52, with middle tiles at 28, 36 and 44.
TEST_F(ControlDrawTest, TiledColumnEnds) {
    _GDSBITMAP target = got.Bitmap();
    DrawTarget = &target;
    // L = 2w: the first and last frames and no middle frame.
    DrawTiledColumn(kAll, 133, 8, 20, 30, 16, kCtrlFlagTransparent);
    PaintFrame(want, frames[133], 20, 30, kAll);
    PaintFrame(want, frames[135], 28, 30, {28, 0, 35, 99});
    // L = 5w: three middle frames.
    DrawTiledColumn(kAll, 133, 8, 20, 60, 40, kCtrlFlagTransparent);
    PaintFrame(want, frames[133], 20, 60, kAll);
    for (int32_t k = 1; k <= 3; ++k)
        PaintFrame(want, frames[134], 20 + 8 * k, 60, {0, 0, 51, 99});
    PaintFrame(want, frames[135], 52, 60, {28, 0, 59, 99});
    Expect("tiled columns");
}

// A check box adds its state to its base: with base 11, disabled is 11, released 12, checked 14,
// and checked and pressed 15. Disabled and checked is frame 139 whatever the base. An option
// button ignores its base and uses frames 6 to 10. A box on the right starts at 109 - 13 = 96 and
// so covers columns 96 to 108, leaving the control's last column free.
TEST_F(ControlDrawTest, CheckBoxAndOptionFrames) {
    struct Case {
        const char* line;
        int frame;
        int boxX;
    };
    // Box 13 x 13, centred in height: y = 10 + (30 - 13 - 10) / 2 = 13.
    const Case kCases[] = {
        {"check rect 10,10,109,30 flags visible|disabled checked 1 frame 11", 139, 10},
        {"check rect 10,10,109,30 flags visible|disabled checked 1 frame 40", 139, 10},
        {"check rect 10,10,109,30 flags visible|disabled frame 11", 11, 10},
        {"check rect 10,10,109,30 flags visible frame 11", 12, 10},
        {"check rect 10,10,109,30 flags visible checked 1 frame 11", 14, 10},
        {"check rect 10,10,109,30 flags visible|pressed checked 1 frame 11", 15, 10},
        {"check rect 10,10,109,30 flags visible|boxright frame 11", 12, 96},
        {"option rect 10,10,109,30 flags visible|disabled checked 1 frame 50", 6, 10},
        {"option rect 10,10,109,30 flags visible frame 50", 7, 10},
        {"option rect 10,10,109,30 flags visible checked 1", 9, 10},
        {"option rect 10,10,109,30 flags visible|pressed checked 1", 10, 10},
        {"option rect 10,10,109,30 flags visible|pressed|boxright", 8, 96},
    };
    for (const Case& c : kCases) {
        Reset();
        LoadedDialog d(dlgtest::BuildResource(std::string("dialog size 200,100\n") + c.line));
        DrawWhole(d.Child(0));
        PaintFrame(want, frames[size_t(c.frame)], c.boxX, 13, {10, 10, 109, 30});
        Expect(c.line);
    }
}

TEST_F(ControlDrawTest, CheckBoxTextBesideItsBox) {
    // Box on the right: the text right-aligned before it, 4 pixels away.
    LoadedDialog right(dlgtest::BuildResource(
        "dialog size 200,100\ncheck rect 10,10,109,30 text \"Fog\" flags visible|boxright frame 11"));
    DrawWhole(right.Child(0));
    PaintFrame(want, frames[12], 96, 13, kAll);
    // The text's clip ends at 96 - 4 = 92, which keeps a long text off the box. The low digit of
    // the format sets the alignment: 1 left, 2 centred, 4 right.
    dlgtest::PaintText(want, FontNormal, "Fog", 10, 10, {10, 10, 92, 30}, 0x24, 2);
    Expect("box on the right");
    // Box on the left: the text 13 + 4 pixels from the left edge.
    Reset();
    LoadedDialog left(dlgtest::BuildResource(
        "dialog size 200,100\ncheck rect 10,10,109,30 text \"Fog\" flags visible frame 11"));
    DrawWhole(left.Child(0));
    PaintFrame(want, frames[12], 10, 13, kAll);
    // The text starts at 10 + 13 + 4 = 27, though the clip still spans the whole control.
    dlgtest::PaintText(want, FontNormal, "Fog", 27, 10, {10, 10, 109, 30}, 0x21, 2);
    Expect("box on the left");
}

TEST_F(ControlDrawTest, TextColourCodes) {
    struct Case {
        uint16_t type;
        uint32_t flags;
        uint8_t code;
    };
    // Disabled wins over pressed: type 9 gives 5 with both flags and 6 when only pressed. Type 10
    // with the modal flag gives 4 even when pressed, the code that hover gives types 1 and 9. With
    // no flags the type alone decides: 2 for types 4 and 9, 3 for types 2, 3 and 13.
    const Case kCases[] = {
        {9, kCtrlPressed | kCtrlSkinButton, 6},
        {9, kCtrlPressed | kCtrlSkinButton | kCtrlDisabled, 5},
        {10, kCtrlModal | kCtrlPressed, 4},
        {11, kCtrlSkinButton, 3},
        {9, 0, 2},
        {9, kCtrlHover, 4},
        {2, 0, 3},
        {1, kCtrlHover, 4},
        {3, 0, 3},
        {13, 0, 3},
        {4, 0, 2},
        {8, kCtrlModal, 2},
    };
    for (const Case& c : kCases) {
        _CTRL control{};
        control.type = c.type;
        control.flags = c.flags;
        EXPECT_EQ(CtrlTextColourCode(&control), c.code) << c.type << " " << std::hex << c.flags;
    }
}

TEST_F(ControlDrawTest, StaticTextsByAlignment) {
    struct Case {
        const char* kind;
        uint8_t format;
    };
    for (const Case& c : {Case{"ltext", 0x11}, Case{"ctext", 0x12}, Case{"rtext", 0x14}}) {
        Reset();
        LoadedDialog d(
            dlgtest::BuildResource(std::string("dialog size 200,100\n") + c.kind +
                                   " rect 5,40,150,70 text \"Dusk falls\" flags visible|pressed|large"));
        DrawWhole(d.Child(0));
        // The pressed flag gives static text colour code 6 but, unlike a button's, the text does
        // not move.
        dlgtest::PaintText(want, FontLarge, "Dusk falls", 5, 40, {5, 40, 150, 70}, c.format, 6);
        Expect(c.kind);
    }
}

TEST_F(ControlDrawTest, ProgressBar) {
    struct Case {
        int32_t value, maximum, width, filled;
    };
    // The length is value x width / maximum, held between 0 and the width. One of 1000 on 100
    // pixels comes to 0 and is raised to 1, and 2000 of 1000 stops at 100. A maximum of 0 must not
    // be divided by: it gives 0 for a value of 0 and 1 for any other.
    const Case kCases[] = {
        {1, 1000, 100, 1},
        {2000, 1000, 100, 100},
        {500, 1000, 100, 50},
        {0, 1000, 100, 0},
        {0, 0, 100, 0},
        {7, 0, 100, 1},
        {-3, 10, 100, 1},             // a value other than 0 fills at least a pixel
        {1 << 30, 1 << 30, 100, 100}, // value x width past 32 bits
        {0x7FFFFFFF, 0x7FFFFFFE, 640, 640},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ProgressFilledLength(c.value, c.maximum, c.width), c.filled) << c.value << "/" << c.maximum;

    _GDSBITMAP target = got.Bitmap();
    DrawTarget = &target;
    // (1, 1000) on a 100-pixel bar: the empty bar and one filled pixel.
    DrawProgressBar(1, 1000, {10, 10, 109, 21});
    PaintFrame(want, frames[133], 10, 10, {10, 10, 109, 21});
    // A 100-pixel bar is not a whole number of 8-pixel tiles: the last tile begins at 102, so the
    // eleventh middle tile, at 98, is cut after column 101.
    for (int32_t k = 1; k <= 11; ++k)
        PaintFrame(want, frames[134], 10 + 8 * k, 10, {10, 10, 101, 21});
    PaintFrame(want, frames[135], 102, 10, {18, 10, 109, 21});
    // The filled part goes over the finished empty bar, clipped to its length, here the single
    // column 10.
    PaintFrame(want, frames[136], 10, 10, {10, 10, 10, 21});
    Expect("one pixel of progress");
}

TEST_F(ControlDrawTest, DialogBackgroundAndPictures) {
    _GDSBITMAP target = got.Bitmap();
    LoadedDialog d(
        dlgtest::BuildResource("dialog size 200,100\npicture rect 20,20,27,23 text \"w8h4\" flags visible"));
    DrawTarget = &target;
    d->draw(d.get(), 3, 4, GdsRect{3, 4, 50, 30});
    dlgtest::PaintFill(want, 3, 4, 50, 30, kUiBack);
    d->flags |= kCtrlNoBackground;
    d->draw(d.get(), 60, 0, GdsRect{60, 0, 70, 5});
    // Without a background the area is still filled, with colour 0, so old pixels do not show
    // through.
    dlgtest::PaintFill(want, 60, 0, 70, 5, 0);
    // A picture drawn from an origin inside it.
    _CTRL* picture = d.Child(0);
    // Origin 2,1 in a picture at 20,20 is canvas pixel 22,21, the corner of the clip.
    picture->draw(picture, 2, 1, GdsRect{22, 21, 27, 23});
    // The test loader's picture has the value 1 + (7x + 3y) % 250 at x,y, so the first pixel
    // drawn, at 2,1, is 18. An origin that was ignored would show as shifted values.
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 2; x < 8; ++x)
            want.Set(20 + x, 20 + y, uint8_t(1 + (x * 7 + y * 3) % 250));
    Expect("backgrounds and picture");
}

TEST_F(ControlDrawTest, APictureButtonRedrawnInPartsLooksAsDrawnWhole) {
    LoadedDialog d(dlgtest::BuildResource("dialog size 200,100\nbutton rect 30,40,49,49 text \"w20h10\" "
                                          "flags visible\npicture rect 0,0,19,9 text "
                                          "\"w20h10\""));
    _CTRL* button = d.Child(0);
    // Copies the child picture's fields, pointer included, so two controls now refer to the same
    // pixels.
    button->picture = d.Child(1)->picture; // a button showing a picture
    button->text = nullptr;
    DrawWhole(button);
    const std::vector<uint8_t> whole = got.pixels;
    Reset();
    _GDSBITMAP target = got.Bitmap();
    DrawTarget = &target;
    // The three parts cover the 20 x 10 button without overlap: its left 12 columns, then the
    // lower right from row 3, then the upper right. Each origin is the clip's corner less the
    // button's, as 42 - 30 = 12 and 43 - 40 = 3.
    button->draw(button, 0, 0, GdsRect{30, 40, 41, 49});
    button->draw(button, 12, 3, GdsRect{42, 43, 49, 49});
    button->draw(button, 12, 0, GdsRect{42, 40, 49, 42});
    EXPECT_TRUE(got.pixels == whole) << dlgtest::FirstDifference(got.pixels, whole, 200);
    // The first pixel of the second part, worked out on its own: 1 + (84 + 9) % 250 = 94. It shows
    // that the whole and the parts are not merely wrong in the same way.
    EXPECT_EQ(got.At(42, 43), uint8_t(1 + (12 * 7 + 3 * 3) % 250));
    // The pixels belong to the child picture, so the button drops its copy before the tree is
    // freed.
    button->picture = {};
}

TEST_F(ControlDrawTest, BevelBoxesAtTheEdgesOfTheCoordinateRangeDrawNothing) {
    // A 16-bit pen that wrapped would ask for a slanted line, a fatal error.
    _GDSBITMAP target = got.Bitmap();
    DrawTarget = &target;
    // Each box is one pixel thin at a limit of the 16-bit range, so moving the inner outline in by
    // one leaves the range: INT16_MAX + 1 would wrap to INT16_MIN.
    constexpr GdsRect kEdges[] = {
        {INT16_MAX, 0, INT16_MAX, 10},
        {0, INT16_MAX, 10, INT16_MAX},
        {INT16_MIN, 0, INT16_MIN, 10},
        {0, INT16_MIN, 10, INT16_MIN},
    };
    for (const GdsRect& rect : kEdges)
        DrawBevelBox(9, rect);
    Expect("nothing drawn");
}

TEST_F(ControlDrawTest, BevelBoxFocusOutlineAndEditFrame) {
    _GDSBITMAP target = got.Bitmap();
    DrawTarget = &target;
    DrawBevelBox(9, {10, 10, 20, 15});
    // The given colour goes one pixel inside the rectangle and the background colour on the
    // rectangle itself.
    dlgtest::PaintOutline(want, 11, 11, 19, 14, 9);
    dlgtest::PaintOutline(want, 10, 10, 20, 15, kUiBack);
    _CTRL marked{};
    marked.flags = kCtrlFocusMark;
    // Whether to draw depends on the control's mark flag; the rectangle and the colour are the
    // caller's.
    DrawFocusOutline({30, 30, 40, 35}, &marked, 44);
    dlgtest::PaintOutline(want, 30, 30, 40, 35, 44);
    marked.flags = 0;
    DrawFocusOutline({50, 30, 60, 35}, &marked, 44); // no mark: nothing
    Expect("bevel box and focus outlines");
    // An edit field with the focus and flag 0x80000000 is outlined.
    Reset();
    LoadedDialog d(dlgtest::BuildResource("dialog size 200,100\nedit rect 20,60,119,79 flags visible|modal"));
    d->dialog.focus = d.Child(0);
    DrawWhole(d.Child(0));
    // The field has no text, so the outline is the only thing expected on the canvas.
    dlgtest::PaintOutline(want, 20, 60, 119, 79, kFocusOutline);
    Expect("edit field outline");
}

TEST_F(ControlDrawTest, FocusMark) {
    LoadedDialog d(dlgtest::BuildResource(R"(dialog size 200,100
defbutton id 1 flags visible
button id 2 flags visible
button id 3 flags visible|disabled
defbutton id 4
)"));
    _CTRL* def = d.Child(0);
    _CTRL* other = d.Child(1);
    // Nothing has the focus yet, so the default button carries the mark and an ordinary button
    // does not.
    CtrlUpdateFocusMark(def);
    EXPECT_NE(def->flags & kCtrlFocusMark, 0u);
    CtrlUpdateFocusMark(other);
    EXPECT_EQ(other->flags & kCtrlFocusMark, 0u);
    d->dialog.focus = other;
    // Once another button takes the focus the default button loses its mark, so both are updated
    // after the change.
    CtrlUpdateFocusMark(def);
    CtrlUpdateFocusMark(other);
    EXPECT_EQ(def->flags & kCtrlFocusMark, 0u);
    EXPECT_NE(other->flags & kCtrlFocusMark, 0u);
    d->dialog.focus = d.Child(2); // disabled: no mark even with the focus
    CtrlUpdateFocusMark(d.Child(2));
    EXPECT_EQ(d.Child(2)->flags & kCtrlFocusMark, 0u);
    // With the focus cleared, a default button would get the mark again; this one lacks the
    // visible flag and must not.
    d->dialog.focus = nullptr;
    CtrlUpdateFocusMark(d.Child(3)); // hidden
    EXPECT_EQ(d.Child(3)->flags & kCtrlFocusMark, 0u);
}

} // namespace
