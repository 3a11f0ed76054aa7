// Control drawing: the draw handlers of dialogs, push buttons in their three
// looks, option buttons, check boxes, pictures, edit fields and static
// texts, and the routines the other control types share: a control's text in
// its font and state colour, skin frames and rows of them, a progress bar,
// focus outlines and a bevelled box. Handlers draw into DrawTarget (the
// dialog's canvas) in the dialog's coordinates, within the clip given.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

// Interface colours of the toolkit (entries of UiColours).
enum : uint8_t {
    kUiDefaultOutline = 5,
    kUiBackground = 12,
    kUiFocusOutline = 16,
};

// Skin frames with fixed numbers.
enum : uint8_t {
    kFrameOptionDisabled = 6,
    kFrameOptionFirst = 7,
    kFrameProgressEmpty = 133,
    kFrameProgressFilled = 136,
    kFrameCheckDisabledChecked = 139,
};

void DlgDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
void ButtonDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
void OptionButtonDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
void CheckBoxDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
void ImageCtrlDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
void EditDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
void LeftTextDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
void CentredTextDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
void RightTextDraw(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
// The draw handler of the types whose drawing is built elsewhere.
void CtrlDrawNothing(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);

// Recomputes flag 0x1000: enabled and visible, and either the dialog's focus
// or a type-1 button while the dialog has no focus and lacks 0x20000000.
void CtrlUpdateFocusMark(_CTRL* control);
// Draws the control's text (or, with a hotkey flag, all of it after the
// hotkey byte) at its left and top moved by (dx, dy), in its font and state
// colour, clipped to `clip` or, for null, to the control's rectangle. The
// caller sets TextFormat. With `pixels` the text is laid out in `clip` and
// only the pixels inside `pixels` are written.
void DrawControlText(const GdsRect* clip, const _CTRL* c, int32_t dx, int32_t dy,
                     const GdsRect* pixels = nullptr);
// The colour code a control's text is drawn in.
uint8_t CtrlTextColourCode(const _CTRL* control);
// Skin frame `frame` placed at (x, y) plus its offset, clipped, drawn with
// the blit the flags choose (0x2000: colour 0 transparent).
void DrawDialogFrameTile(const GdsRect& clip, uint8_t frame, int32_t x, int32_t y, uint32_t flags);
// A row of skin frames over `length` pixels: frame n first, n + 1 tiled over
// the middle every `tileWidth` pixels, n + 2 at the end.
void DrawTiledColumn(const GdsRect& clip, uint8_t first, int32_t tileWidth, int32_t x, int32_t y,
                     int32_t length, uint32_t flags);
// The filled length of a progress bar `width` pixels wide: value x width /
// maximum, at most width, at least 1 for a value other than 0.
int32_t ProgressFilledLength(int32_t value, int32_t maximum, int32_t width);
// A progress bar from skin frames 133 (empty) and 136 (filled) over the rectangle.
void DrawProgressBar(int32_t value, int32_t maximum, const GdsRect& rect);
// The outline of the rectangle in `colour` when the control has the focus mark.
void DrawFocusOutline(const GdsRect& rect, const _CTRL* control, uint8_t colour);
// The rectangle inset by one pixel outlined in `colour`, the rectangle in the background colour.
void DrawBevelBox(uint8_t colour, const GdsRect& rect);
