// Combo boxes: the open and closed geometry, the handler around the list
// handler, and the drawing of the closed box and of the open list.
#include "shell/dlg/combo.h"

#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/skin.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"

#include <algorithm>

_CTRL* OpenComboBox = nullptr;

namespace {

constexpr uint32_t kComboOpen = kCtrlDrawnLast;

bool Tall(const _CTRL* c) {
    return (c->flags & kListTallRows) != 0;
}
bool IsOpen(const _CTRL* c) {
    return (c->flags & kComboOpen) != 0;
}
int32_t RowHeightOf(const _CTRL* c) {
    return std::max<int32_t>(c->list.rowHeight, 1);
}

void ComboBoxOpen(_CTRL* c) {
    const CtrlListFields& l = c->list;
    const int32_t items = RowHeightOf(c) * l.count;
    const int32_t height =
        Tall(c)
            ? SkinMetricOf(SkinMetric::ClosedBoxHeight) + items - SkinMetricOf(SkinMetric::TallComboHeight)
            : SkinMetricOf(SkinMetric::ComboEndHeight) + items - SkinMetricOf(SkinMetric::ComboHeight);
    if (l.listFlags & kComboOpensUp)
        c->top = int16_t(c->top - height);
    else
        c->bottom = int16_t(c->bottom + height);
    // The grown rectangle is redrawn also when the closed box already waits
    // for its redraw (the pointer's press marks it first).
    CtrlMarkRedraw(c);
    InvalidateControl(c);
    c->flags = (c->flags & ~kListTracking) | kComboOpen;
    OpenComboBox = c;
}

// Closes the list without a redraw.
void ComboBoxCollapse(_CTRL* c) {
    c->flags &= ~kComboOpen;
    c->top = c->list.closedTop;
    c->bottom = int16_t(c->top + RowHeightOf(c));
    if (OpenComboBox == c)
        OpenComboBox = nullptr;
}

// The focus left an open list: the box itself is not redrawn, but the area
// the list covered joins the redraw region, so that what lies under the list
// is drawn again there instead of the list's rows staying on the screen.
void ComboBoxCollapseOnFocusOut(_CTRL* c) {
    InvalidateControl(c);
    ComboBoxCollapse(c);
}

void ComboBoxRelease(_CTRL* c) {
    CtrlMarkRedraw(c);
    if (IsOpen(c))
        ComboBoxCollapse(c);
}

void ComboBoxInitRect(_CTRL* c) {
    c->list.closedTop = c->top;
    c->bottom = int16_t(c->top + RowHeightOf(c));
    c->flags |= kCtrlNoFocusOutline;
}

void ComboBoxDrawClosed(_CTRL* c, const GdsRect& clip) {
    const bool tall = Tall(c);
    const CtrlListFields& l = c->list;
    uint8_t background = tall ? 53 : 77;
    if (IsOpen(c))
        background = (l.listFlags & kComboOpensUp) ? (tall ? 44 : 68) : (tall ? 47 : 71);
    else if (c->flags & kCtrlHover)
        background = tall ? 56 : 80;
    uint8_t arrow = tall ? 50 : 74;
    if (c->flags & kCtrlDisabled)
        arrow = uint8_t(arrow + 2);
    else if (c->flags & kCtrlHover)
        arrow = uint8_t(arrow + 1);
    const int32_t arrowWidth = SkinMetricOf(tall ? SkinMetric::TallArrowWidth : SkinMetric::ArrowWidth);
    const int32_t tileWidth = SkinMetricOf(tall ? SkinMetric::TallComboWidth : SkinMetric::ComboWidth);
    // The background covers the closed box's height, whatever the frame's.
    GdsRect boxClip = clip;
    boxClip.top = std::max<int16_t>(clip.top, l.closedTop);
    boxClip.bottom =
        int16_t(std::min<int32_t>(clip.bottom, l.closedTop + SkinMetricOf(SkinMetric::ClosedBoxHeight)));
    if (boxClip.top <= boxClip.bottom)
        DrawTiledColumn(boxClip, background, tileWidth, c->left, l.closedTop, c->right - c->left + 1,
                        kCtrlFlagTransparent);
    DrawDialogFrameTile(clip, arrow, c->right - arrowWidth - 4, l.closedTop + 4, kCtrlFlagTransparent);
    if (l.count == 0 || l.selection == kListNoSelection || l.selection >= l.count)
        return;
    // The selected item is drawn as the box's own text, never greyed.
    char* const savedText = c->text;
    const uint32_t savedFlags = c->flags;
    c->text = l.itemTexts[l.selection];
    c->flags &= ~(kCtrlDisabled | kCtrlKeyHotkey | kCtrlCharHotkey);
    TextFormat = kTextLeft | kTextNoVertical;
    WordWrap = 0;
    const GdsRect box{c->left, l.closedTop, int16_t(c->right - arrowWidth - 4),
                      int16_t(l.closedTop + RowHeightOf(c))};
    GdsRect textClip = box;
    textClip.left = std::max(textClip.left, clip.left);
    textClip.top = std::max(textClip.top, clip.top);
    textClip.right = std::min(textClip.right, clip.right);
    textClip.bottom = std::min(textClip.bottom, clip.bottom);
    // Laid out in the whole box, written where this draw repaints: a repaint
    // of part of the box (one band of a region) keeps the text's part in it.
    if (textClip.left <= textClip.right && textClip.top <= textClip.bottom)
        DrawControlText(&box, c, 4, 0, &textClip);
    WordWrap = 1;
    c->text = savedText;
    c->flags = savedFlags;
}

void ComboListDraw(_CTRL* c, const GdsRect& clip) {
    const CtrlListFields& l = c->list;
    CtrlSelectFont(c);
    CharSpacing = 1;
    const bool tall = Tall(c);
    const uint8_t first = tall ? 35 : 59;
    const int32_t tileWidth = SkinMetricOf(tall ? SkinMetric::TallComboWidth : SkinMetric::ComboWidth);
    const int32_t height = RowHeightOf(c);
    const bool up = (l.listFlags & kComboOpensUp) != 0;
    const int32_t rowsTop = up ? c->top : l.closedTop + height;
    ListBoxSetItemClip(clip);
    for (uint32_t i = 0; i < l.count; ++i) {
        uint8_t frame = uint8_t(first + 3);
        if (!up && i + 1 == l.count)
            frame = uint8_t(first + 6);
        else if (up && i == 0)
            frame = first;
        const int32_t y = rowsTop + int32_t(i) * height;
        DrawTiledColumn(clip, frame, tileWidth, c->left, y, c->right - c->left + 1, kCtrlFlagTransparent);
        if (l.drawItem)
            l.drawItem(c, i, {c->left, int16_t(y), c->right, int16_t(y + height)}, 4, 0);
    }
    FontSelect(nullptr);
}

} // namespace

uint32_t ComboBoxProc(_CTRL* c, _EVENT* e) {
    switch (EventType(e->type)) {
        case EventType::LeftDown:
            ComboBoxOpen(c);
            break;
        case EventType::LeftUp:
            ComboBoxRelease(c);
            break;
        case EventType::LeftDoubleClick:
            return 1;
        case EventType::UserMessage:
            if (e->code == kMsgOpened && c->list.count == 0)
                CtrlDisable(c);
            else if (e->code == kMsgFocusOut && IsOpen(c))
                ComboBoxCollapseOnFocusOut(c);
            else if (e->code == kMsgOpen) {
                const uint32_t result = ListBoxProc(c, e);
                ComboBoxInitRect(c);
                return result;
            }
            break;
        default:
            break;
    }
    return ListBoxProc(c, e);
}

void ComboBoxDraw(_CTRL* c, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& clip) {
    ComboBoxDrawClosed(c, clip);
    if (IsOpen(c))
        ComboListDraw(c, clip);
}

void ComboBoxCloseList(_CTRL* c) {
    if (!c)
        return;
    CtrlMarkRedraw(CtrlDialogOf(c));
    c->list.selection = 0;
    if (IsOpen(c))
        ComboBoxCollapse(c);
}
