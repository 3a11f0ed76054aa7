// The draw handlers of the simple control types and the drawing routines the
// other types share.
#include "shell/dlg/ctrldraw.h"

#include "shell/dlg/edit.h"
#include "shell/dlg/skin.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/grp.h"
#include "shell/gds/palette.h"

#include <algorithm>

namespace {

// True when at least one of the given bits is set. The helper of the same name in the event code
// asks for all of them, so the two can't be swapped for a mask of several flags.
bool Has(const _CTRL* control, uint32_t flag) {
    return (control->flags & flag) != 0;
}

// Both edges belong to the rectangle, hence the + 1: left 10 and right 19 make a width of 10.
int32_t WidthOf(const _CTRL* c) {
    return c->right - c->left + 1;
}
int32_t HeightOf(const _CTRL* c) {
    return c->bottom - c->top + 1;
}

// Outlines the control's rectangle in an interface colour.
void OutlineControl(const _CTRL* c, uint8_t uiColour) {
    DrawColour = UiColours[uiColour];
    // DrawFrameRect takes the top before the left, while DrawFilledRect further down is given the
    // left first. Swapping the two transposes the outline without a compile error.
    DrawFrameRect(c->top, c->left, WidthOf(c), HeightOf(c));
}

// The intersection of a clip with an int32 rectangle; false when empty.
bool ClipTo(const GdsRect& clip, int32_t left, int32_t top, int32_t right, int32_t bottom, GdsRect& out) {
    // The edges are compared in 32 bits and narrowed only after the intersection. A result that
    // isn't empty lies within the clip, so the casts to int16_t can't lose anything, even for a
    // rectangle far off the canvas.
    left = std::max<int32_t>(left, clip.left);
    top = std::max<int32_t>(top, clip.top);
    right = std::min<int32_t>(right, clip.right);
    bottom = std::min<int32_t>(bottom, clip.bottom);
    // Equal edges still hold one pixel, so only a crossed pair counts as empty.
    if (right < left || bottom < top)
        return false;
    out = {int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)};
    return true;
}

// The frame offset of a button's look: disabled, pressed or normal.
uint32_t LookOffset(const _CTRL* c, uint32_t pressed, uint32_t normal) {
    // Disabled wins over pressed. The offsets are counted from frameBase: a frame button has one
    // frame for each look (0, 1, 2), a skin button three (0, 3, 6).
    if (Has(c, kCtrlDisabled))
        return 0;
    return Has(c, kCtrlPressed) ? pressed : normal;
}

void DrawButtonText(_CTRL* c, int32_t pressedShift) {
    if (!c->text)
        return;
    TextFormat = kTextCentre | kTextVCentre;
    // The same shift is used across and down, so the text of a pressed button moves diagonally.
    // Skin buttons pass 0 and keep their text in place.
    const int32_t d = Has(c, kCtrlPressed) ? pressedShift : 0;
    DrawControlText(nullptr, c, d, d);
}

void DrawFrameButton(_CTRL* c, const GdsRect& clip) {
    // The mark is derived from the dialog's focus and may be stale, so it is recomputed before the
    // flag is tested below.
    CtrlUpdateFocusMark(c);
    // The flag holds back the frame tile alone; the outlines and the text are drawn either way.
    if (!Has(c, kCtrlNoFocusOutline))
        DrawDialogFrameTile(clip, uint8_t(c->frameBase + LookOffset(c, 2, 1)), c->left, c->top, c->flags);
    // Both outlines run along the same rectangle. The focus colour is drawn second and so replaces
    // the default button's colour.
    if (c->type == uint16_t(CtrlType::DefaultButton)) {
        OutlineControl(c, kUiDefaultOutline);
        if (Has(c, kCtrlFocusMark))
            OutlineControl(c, kUiFocusOutline);
    }
    DrawButtonText(c, 2);
}

void DrawSkinButton(_CTRL* c, const GdsRect& clip) {
    CtrlUpdateFocusMark(c);
    // With frameBase 20 a disabled button uses frames 20 to 22, a normal one 23 to 25 and a
    // pressed one 26 to 28, in each case as left end, middle and right end.
    DrawTiledColumn(clip, uint8_t(c->frameBase + LookOffset(c, 6, 3)),
                    SkinMetricOf(SkinMetric::SkinButtonWidth), c->left, c->top, WidthOf(c),
                    kCtrlFlagTransparent);
    if (Has(c, kCtrlFocusMark))
        OutlineControl(c, kUiFocusOutline);
    DrawButtonText(c, 0);
}

void DrawPictureButton(_CTRL* c, int32_t originX, int32_t originY, const GdsRect& clip) {
    // The picture is placed at the button's corner also when only a part of
    // the button is redrawn.
    BlitWithEffect(clip, c->picture, originX, originY, c->flags);
    DrawButtonText(c, 2);
}

// What check boxes and option buttons share: the box at the left (or the
// right) centred in height, the text beside it, the focus outlines.
void DrawBoxControl(_CTRL* c, const GdsRect& clip, int32_t size, uint8_t frame, bool outlineBox) {
    const int32_t boxX = Has(c, kCtrlBoxOnRight) ? c->right - size : c->left;
    // Centres the box between the edges: top 10, bottom 29 and size 12 give 10 + 7 / 2 = 13, so
    // the box covers rows 13 to 24.
    const int32_t boxY = c->top + (c->bottom - size - c->top) / 2;
    DrawDialogFrameTile(clip, frame, boxX, boxY, kCtrlFlagTransparent);
    const bool focused = Has(c, kCtrlFocusMark);
    // Only check boxes ask for an outline around the box itself; option buttons show the focus on
    // their text alone.
    if (focused && outlineBox) {
        DrawColour = UiColours[kUiFocusOutline];
        DrawFrameRect(boxY, boxX, size, size);
    }
    if (!c->text)
        return;
    if (Has(c, kCtrlBoxOnRight)) {
        TextFormat = kTextRight | kTextVCentre;
        // The text ends four columns left of the box's corner. With right 99 and size 12 the box
        // starts at 87 and the last text column is 83.
        const GdsRect textClip{c->left, c->top, int16_t(c->right - size - 4), c->bottom};
        DrawControlText(&textClip, c, 0, 0);
    } else {
        TextFormat = kTextLeft | kTextVCentre;
        // Here the text is moved instead of the clip: it starts size + 4 pixels from the left
        // edge, and the control's whole rectangle stays the clip.
        DrawControlText(nullptr, c, size + 4, 0);
    }
    if (focused) {
        DrawColour = UiColours[kUiFocusOutline];
        // TextBounds is read after the text has been drawn, so this outline has to follow
        // DrawControlText. A control without text has already returned and gets none.
        DrawFrameRect(TextBounds.top, TextBounds.left, TextBounds.right - TextBounds.left + 1,
                      TextBounds.bottom - TextBounds.top + 1);
    }
}

void DrawStaticText(_CTRL* c, uint8_t format) {
    if (!c->text)
        return;
    TextFormat = format;
    DrawControlText(nullptr, c, 0, 0);
}

} // namespace

// Sets or clears the mark from the present state. Handlers that show the focus call it before they
// draw, because a change of focus doesn't update the flag by itself.
void CtrlUpdateFocusMark(_CTRL* c) {
    const _CTRL* dialog = c->parent;
    bool mark = !Has(c, kCtrlDisabled) && Has(c, kCtrlVisible) && dialog;
    if (mark) {
        const _CTRL* focus = dialog->dialog.focus;
        // The default button stands in while nothing has the focus. A dialog with
        // kCtrlNoFocusRecord is left out because its focus field is kept null, so null there
        // doesn't mean that no control was chosen.
        mark = focus == c || (c->type == uint16_t(CtrlType::DefaultButton) && !focus &&
                              !(dialog->flags & kCtrlNoFocusRecord));
    }
    if (mark)
        c->flags |= kCtrlFocusMark;
    else
        c->flags &= ~kCtrlFocusMark;
}

// The tests run in order of precedence: disabled, then hover, then the type. Only the three static
// text types go on to the flag tests at the end.
uint8_t CtrlTextColourCode(const _CTRL* c) {
    if (Has(c, kCtrlDisabled))
        return 5;
    if (Has(c, kCtrlHover))
        return 4;
    switch (CtrlType(c->type)) {
        case CtrlType::DefaultButton:
        case CtrlType::Button:
        case CtrlType::OptionButton:
        case CtrlType::ComboBox:
            return 3;
        case CtrlType::LeftText:
        case CtrlType::CentredText:
        case CtrlType::RightText:
            break;
        default:
            return 2;
    }
    // The highest bit set decides: flags with both 0x80000000 and 0x40000000 give 4, not 6.
    if (Has(c, 0x80000000u))
        return 4;
    if (Has(c, 0x40000000u))
        return 6;
    if (Has(c, 0x20000000u))
        return 3;
    return 2;
}

void DrawControlText(const GdsRect* clip, const _CTRL* c, int32_t dx, int32_t dy, const GdsRect* pixels) {
    // The caller's format is kept across the font selection, so whatever CtrlSelectFont does to
    // TextFormat, the text is laid out as the caller asked.
    const uint8_t format = TextFormat;
    CtrlSelectFont(c);
    TextFormat = format;
    // Comes after the font selection so that the selection can't put a spacing back.
    if (Has(c, kCtrlNoCharSpacing))
        CharSpacing = 0;
    FontSetColours(CtrlTextColourCode(c));
    // Without a clip the expression makes a temporary rectangle, and binding it to a const
    // reference keeps it alive to the end of the function.
    const GdsRect& r = clip ? *clip : GdsRect{c->left, c->top, c->right, c->bottom};
    TextClip = {r.left, r.top, r.right, r.bottom};
    if (pixels)
        TextPixelClip = {pixels->left, pixels->top, pixels->right, pixels->bottom};
    FontDrawText(CtrlDisplayText(c), c->left + dx, c->top + dy);
    // Opens the pixel clip again, so a limit given for this text doesn't cut the next one.
    // TextClip needs no such reset because it is set on every call.
    TextPixelClip = {0, 0, 0x7FFF, 0x7FFF};
    FontSelect(nullptr);
}

void DrawDialogFrameTile(const GdsRect& clip, uint8_t frame, int32_t x, int32_t y, uint32_t flags) {
    if (!SkinGrp)
        return;
    _GDSBITMAP bitmap{};
    int16_t frameX = 0, frameY = 0;
    if (!GrpGetFrame(frame, &bitmap, SkinGrp, &frameX, &frameY, nullptr, nullptr))
        return;
    // The frame carries an offset of its own, so its corner may differ from the (x, y) asked for;
    // clipping has to use the moved corner.
    const int32_t left = x + frameX, top = y + frameY;
    GdsRect drawn{};
    if (!ClipTo(clip, left, top, left + bitmap.width - 1, top + bitmap.height - 1, drawn))
        return;
    // The source position is the part cut off at the left and top: a tile at column 10 with a clip
    // from column 14 is read from its column 4.
    BlitWithEffect(drawn, bitmap, drawn.left - left, drawn.top - top, flags);
}

void DrawTiledColumn(const GdsRect& clip, uint8_t first, int32_t tileWidth, int32_t x, int32_t y,
                     int32_t length, uint32_t flags) {
    // The row ends `length` pixels from x; the middle tiles stop where the
    // last frame begins. Both limits are taken from the row, not from the
    // clip, so that a clip cutting through the row draws what a whole draw
    // would draw there.
    const int32_t rowEnd = x + length - 1;
    GdsRect row = clip;
    row.right = int16_t(std::min<int32_t>(clip.right, rowEnd));
    DrawDialogFrameTile(row, first, x, y, flags);
    if (tileWidth > 0) {
        GdsRect middle = row;
        // For x 0, length 50 and tiles of 16 the row ends at 49 and the middle at 33. Tiles go to
        // 16 and 32, the second cut after column 33, and the last frame covers 34 to 49.
        middle.right = int16_t(std::min<int32_t>(clip.right, rowEnd - tileWidth));
        // The count is zero or less for a row with no room between its end frames, and the loop is
        // then skipped. The test above also keeps a zero width out of the division.
        const int32_t count = (length - 1 - tileWidth) / tileWidth;
        for (int32_t k = 1; k <= count; ++k)
            DrawDialogFrameTile(middle, uint8_t(first + 1), x + k * tileWidth, y, flags);
    }
    if (tileWidth <= length) {
        GdsRect end = row;
        // In a row shorter than two tiles the end frame would overlap the first. With length 20
        // and tiles of 16 it is placed at 4 but drawn only from column 16. A row shorter than one
        // tile shows just the cut first frame.
        end.left = int16_t(std::max<int32_t>(row.left, x + tileWidth));
        DrawDialogFrameTile(end, uint8_t(first + 2), x + length - tileWidth, y, flags);
    }
}

int32_t ProgressFilledLength(int32_t value, int32_t maximum, int32_t width) {
    // Avoids a division by zero; a value other than 0 still shows as one pixel.
    if (maximum == 0)
        return value != 0 ? 1 : 0;
    // Wide arithmetic: value x width does not fit 32 bits for large values.
    int64_t filled = int64_t(value) * width / maximum;
    filled = std::min<int64_t>(filled, width);
    // Keeps a small value visible: 1 of 1000 at width 200 divides to 0 and is raised to 1.
    if (value != 0)
        filled = std::max<int64_t>(filled, 1);
    return int32_t(filled);
}

void DrawProgressBar(int32_t value, int32_t maximum, const GdsRect& rect) {
    const int32_t width = rect.right - rect.left + 1;
    if (width <= 0)
        return;
    const int32_t tile = SkinMetricOf(SkinMetric::ProgressWidth);
    // The empty row is drawn over the full width first and the filled row on top of its left part.
    // The filled row has an end frame of its own, at the filled length.
    DrawTiledColumn(rect, kFrameProgressEmpty, tile, rect.left, rect.top, width, kCtrlFlagTransparent);
    const int32_t filled = ProgressFilledLength(value, maximum, width);
    if (filled > 0)
        DrawTiledColumn(rect, kFrameProgressFilled, tile, rect.left, rect.top, filled, kCtrlFlagTransparent);
}

// Trusts the mark as last computed, so the caller runs CtrlUpdateFocusMark first. The colour goes
// to DrawColour as it is, not through UiColours.
void DrawFocusOutline(const GdsRect& rect, const _CTRL* control, uint8_t colour) {
    if (!Has(control, kCtrlFocusMark))
        return;
    DrawColour = colour;
    DrawFrameRect(rect.top, rect.left, rect.right - rect.left + 1, rect.bottom - rect.top + 1);
}

void DrawBevelBox(uint8_t colour, const GdsRect& rect) {
    // The pen is 16-bit: a box whose inner edge would wrap past the 16-bit
    // range lies off every target, and its wrapped pen would draw a slanted
    // line, which the line routine refuses as a fatal error.
    if (rect.left == INT16_MAX || rect.top == INT16_MAX || rect.right == INT16_MIN ||
        rect.bottom == INT16_MIN)
        return;
    DrawColour = colour;
    PenX = int16_t(rect.left + 1);
    PenY = int16_t(rect.top + 1);
    // LineTo takes the row before the column. The four lines run clockwise from the inner top left
    // corner and close there: a box from 10 to 20 gets its inner outline at 11 and 19.
    LineTo(rect.top + 1, rect.right - 1);
    LineTo(rect.bottom - 1, rect.right - 1);
    LineTo(rect.bottom - 1, rect.left + 1);
    LineTo(rect.top + 1, rect.left + 1);
    DrawColour = UiColours[kUiBackground];
    DrawFrameRect(rect.top, rect.left, rect.right - rect.left + 1, rect.bottom - rect.top + 1);
}

void DlgDraw(_CTRL* c, int32_t originX, int32_t originY, const GdsRect& clip) {
    if (c->picture.bits) {
        BlitWithEffect(clip, c->picture, originX, originY, 0);
        return;
    }
    // Without a background the clip is still filled, with colour 0, so nothing of the previous
    // drawing stays in it.
    DrawColour = Has(c, kCtrlNoBackground) ? 0 : UiColours[kUiBackground];
    DrawFilledRect(clip.left, clip.top, clip.right - clip.left + 1, clip.bottom - clip.top + 1);
}

void ButtonDraw(_CTRL* c, int32_t originX, int32_t originY, const GdsRect& clip) {
    // A picture takes precedence over the skin flag, and the frame button is what remains when
    // neither is set.
    if (c->picture.bits) {
        DrawPictureButton(c, originX, originY, clip);
        return;
    }
    if (Has(c, kCtrlSkinButton)) {
        DrawSkinButton(c, clip);
        return;
    }
    DrawFrameButton(c, clip);
}

void OptionButtonDraw(_CTRL* c, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& clip) {
    CtrlUpdateFocusMark(c);
    const uint32_t checked = c->button.checked;
    uint32_t frame = kFrameOptionDisabled;
    // Disabled has one frame whether checked or not. Otherwise the frames are 7 unchecked, 8
    // unchecked and pressed, 9 checked, 10 checked and pressed, which relies on checked being 0 or
    // 1.
    if (!Has(c, kCtrlDisabled))
        frame = 2 * checked + (Has(c, kCtrlPressed) ? 8 : kFrameOptionFirst);
    DrawBoxControl(c, clip, SkinMetricOf(SkinMetric::OptionSize), uint8_t(frame), false);
}

void CheckBoxDraw(_CTRL* c, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& clip) {
    CtrlUpdateFocusMark(c);
    const uint32_t checked = c->button.checked;
    uint32_t frame = 0;
    // Enabled boxes use frameBase + 1 to + 4 in the order unchecked, pressed, checked, checked and
    // pressed. Disabled ones use frameBase itself, or the fixed frame when checked.
    if (Has(c, kCtrlDisabled))
        frame = checked ? uint32_t(kFrameCheckDisabledChecked) : uint32_t(c->frameBase);
    else
        frame = c->frameBase + 2 * checked + (Has(c, kCtrlPressed) ? 2 : 1);
    DrawBoxControl(c, clip, SkinMetricOf(SkinMetric::CheckSize), uint8_t(frame), true);
}

void ImageCtrlDraw(_CTRL* c, int32_t originX, int32_t originY, const GdsRect& clip) {
    if (c->picture.bits)
        BlitWithEffect(clip, c->picture, originX, originY, c->flags);
}

void EditDraw(_CTRL* c, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& clip) {
    CtrlUpdateFocusMark(c);
    EditDrawText(c, clip);
    // Drawn after the text so that the outline stays on top of it.
    if (Has(c, kCtrlEditOutline) && Has(c, kCtrlFocusMark))
        OutlineControl(c, kUiFocusOutline);
}

void LeftTextDraw(_CTRL* c, int32_t, int32_t, const GdsRect&) {
    DrawStaticText(c, kTextLeft | kTextNoVertical);
}

void CentredTextDraw(_CTRL* c, int32_t, int32_t, const GdsRect&) {
    DrawStaticText(c, kTextCentre | kTextNoVertical);
}

void RightTextDraw(_CTRL* c, int32_t, int32_t, const GdsRect&) {
    DrawStaticText(c, kTextRight | kTextNoVertical);
}

void CtrlDrawNothing(_CTRL*, int32_t, int32_t, const GdsRect&) {}
