// The redraw region, dialog composition and the screen refresh.
#include "shell/dlg/redraw.h"

#include "kavel/graphics/KRgn.h"
#include "shell/dlg/dlg.h"
#include "shell/gds/effects.h"
#include "shell/gds/image.h"

#include <algorithm>
#include <vector>

// Collects changed screen areas in one region and turns them into drawn and shown dialogs.
// Invalidation calls end in AddDirtyRect, which grows RedrawRegion. DrawAllDialogs reads the
// region as rectangles, draws the dialogs into their canvases from the bottom one up, then shows
// the canvases from the top one down. CollectDialogDraws and DrawDialog share gDrawList, which has
// to be empty again before the next rectangle is collected. RefreshScreen deletes the region last,
// so an area has to be added before that call to be part of the pass.
uint32_t RedrawRegion = 0;
_GDSBITMAP* DialogTarget = nullptr;
_CTRL* BaseDialog = nullptr;
// Starts out empty (top 1 is below bottom 0), so AddValidRect drops it until a first box has been
// recorded.
Rect32 ContextHelpPrevRect = {0, 1, 0, 0};
uint32_t CursorWasShown = 0;

namespace {

// Inclusive like the other Rect32 values, hence the minus one on both far edges.
constexpr Rect32 kScreenClip{0, 0, kScreenWidth - 1, kScreenHeight - 1};

// Filled by CollectDialogDraws for one rectangle and drained by DrawDialog before the next.
TKExplicitList<_CTRLNODE> gDrawList;
RedrawHooks gHooks = {};

bool IsVisible(const _CTRL* c) {
    return (c->flags & kCtrlVisible) != 0;
}
// Edges are inclusive: right equal to left is still one pixel wide, and only right below left is
// empty.
bool IsEmpty(const Rect32& r) {
    return r.right < r.left || r.bottom < r.top;
}
// Inclusive edges again: rectangles ending and starting at x = 10 share that column and do meet.
bool Meets(const Rect32& a, const Rect32& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

Rect32 RectOf(const _CTRL* c) {
    return {c->left, c->top, c->right, c->bottom};
}
// The casts keep 16 bits of each edge, so a rectangle has to be within the screen range before it
// comes here.
GdsRect Rect16(const Rect32& r) {
    return {int16_t(r.left), int16_t(r.top), int16_t(r.right), int16_t(r.bottom)};
}
// A layer's rectangle, inclusive.
Rect32 LayerRect(const _SCREENLAYER& layer) {
    return {layer.left, layer.top, layer.left + layer.width - 1, layer.top + layer.height - 1};
}

// A dialog without a background of its own shows only where its children are.
bool HasNoBackground(const _CTRL* dialog) {
    return (dialog->flags & kCtrlNoBackground) && !dialog->picture.bits;
}

// The key level of the effect blits follows a percentage.
void SetKeyLevel(uint32_t percent) {
    // Percentages above 100 use the last table entry. The key table is marked stale only when the
    // level really changes, so repeated draws at one level leave it valid.
    const uint8_t level = uint8_t(LevelTable[std::min<uint32_t>(percent, 100)]);
    if (level != KeyLevel) {
        KeyLevel = level;
        KeyTableStale = 1;
    }
}

void BlitCanvasInto(_GDSBITMAP* target, const GdsRect& r, _CTRL* dialog, int32_t x, int32_t y) {
    if (!target)
        return;
    SetKeyLevel(DialogEffectPercent);
    // DrawTarget is global, so it is put back after the blit for whoever was drawing. The source
    // offset is the rectangle relative to the dialog: r.left 100 in a dialog at 80 reads the
    // canvas from column 20.
    _GDSBITMAP* const saved = DrawTarget;
    DrawTarget = target;
    const GdsRect dest{int16_t(x), int16_t(y), int16_t(x + r.right - r.left), int16_t(y + r.bottom - r.top)};
    BlitWithEffect(dest, dialog->dialog.canvas, r.left - dialog->left, r.top - dialog->top, dialog->flags);
    DrawTarget = saved;
}

void PresentToDisplay(const GdsRect& r, _CTRL* dialog) {
    _GDSBITMAP& canvas = dialog->dialog.canvas;
    // The help box goes into the canvas first and the cursor on top of it; they are undone in the
    // reverse order, so that each restore finds the canvas as its save left it. helpDrawn keeps
    // the restore paired with a box that was really drawn.
    const bool helpDrawn =
        RectTouchesContextHelp(r) && gHooks.drawContextHelp && gHooks.drawContextHelp(dialog);
    DirectToSurface = 1;
    if (RectTouchesCursor(r) && ScreenLayers[kLayerCursor].used) {
        // The cursor exists in the canvas just for this one blit. Without the restore it would
        // remain there and show up again at its old place in later passes.
        SaveCursorBackground(&canvas, dialog->left, dialog->top);
        if (gHooks.drawCursor)
            gHooks.drawCursor(&canvas, dialog->left, dialog->top);
        BlitDialogRect(dialog, r);
        RestoreCursorBackground(&canvas);
    } else {
        BlitDialogRect(dialog, r);
    }
    DirectToSurface = 0;
    if (helpDrawn && gHooks.restoreContextHelp)
        gHooks.restoreContextHelp(dialog);
}

// The region's rectangles, inclusive: every one of them.
std::vector<Rect32> TakeRedrawRects() {
    // The first query yields the count alone, the second fills the array. The region itself stays
    // in place; RefreshScreen deletes it later.
    std::vector<Rect32> rects;
    uint32_t count = 0;
    if (!RedrawRegion || !KRgnGetRects(RedrawRegion, &count, nullptr) || count == 0)
        return rects;
    std::vector<RECT> region(count);
    if (!KRgnGetRects(RedrawRegion, &count, region.data()))
        return rects;
    // Region rectangles exclude their right and bottom edges while Rect32 includes them: 0 to 16
    // becomes 0 to 15.
    for (uint32_t i = 0; i < count; ++i)
        rects.push_back({region[i].left, region[i].top, region[i].right - 1, region[i].bottom - 1});
    return rects;
}

// Controls flagged kCtrlDrawnLast wait until the ordinary controls of all rectangles are drawn, so
// a later rectangle cannot paint over them. Each waiting node carries its own rectangle, because a
// control may be deferred once per rectangle.
void DrawDialog(_CTRL* dialog, const std::vector<Rect32>& rects) {
    TKExplicitList<_CTRLNODE> deferred;
    for (const Rect32& rect : rects) {
        if (!CollectDialogDraws(dialog, rect))
            continue;
        while (_CTRLNODE* node = gDrawList.First()) {
            if (node->control->flags & kCtrlDrawnLast) {
                node->rect = rect;
                // Moving the node to the other list also takes it off gDrawList; the loop depends
                // on that to reach the next node.
                deferred.PushBack(node);
                continue;
            }
            DrawControlClipped(rect, node->control);
            gDrawList.DeleteNode(node);
        }
    }
    // Dialogs are drawn bottom first, so after the last call this holds the topmost one without
    // the flag, even if no rectangle touched it. PresentDialog relies on that.
    if (!(dialog->flags & kCtrlIntoBaseDialog))
        BaseDialog = dialog;
    while (_CTRLNODE* node = deferred.First()) {
        DrawControlClipped(node->rect, node->control);
        deferred.DeleteNode(node);
    }
}

void AddValidRect(const Rect32& r) {
    // The comparisons are strict, so a rectangle one pixel wide or high is dropped together with
    // the empty ones.
    if (r.left < r.right && r.top < r.bottom)
        AddDirtyRect(r);
}

// Layer 1 (the context-help box): its old and new places are redrawn.
void InvalidateContextHelp() {
    const _SCREENLAYER& help = ScreenLayers[kLayerContextHelp];
    if (!help.used)
        return;
    // A box with a size dirties both its present and its previous place, which covers moving and
    // resizing. The result of the intersection needs no check, since AddValidRect drops an empty
    // rectangle.
    if (help.width != 0) {
        Rect32 now = LayerRect(help);
        IntersectRect32(now, kScreenClip);
        AddValidRect(now);
        AddValidRect(ContextHelpPrevRect);
        ContextHelpPrevRect = now;
        return;
    }
    // The box has lost its size: its last place is redrawn once, then the stored rectangle is made
    // empty so that later refreshes add nothing.
    AddValidRect(ContextHelpPrevRect);
    ContextHelpPrevRect.top = ContextHelpPrevRect.bottom + 1;
}

} // namespace

void SetRedrawHooks(const RedrawHooks& hooks) {
    gHooks = hooks;
}

// Disjoint input leaves an inverted rectangle in r: 0 to 10 against 20 to 30 gives left 20, right
// 10. Callers therefore stop when this returns 1.
uint32_t IntersectRect16(GdsRect& r, const GdsRect& other) {
    r.left = std::max(r.left, other.left);
    r.top = std::max(r.top, other.top);
    r.right = std::min(r.right, other.right);
    r.bottom = std::min(r.bottom, other.bottom);
    return r.right < r.left || r.bottom < r.top;
}

uint32_t IntersectRect32(Rect32& r, const Rect32& other) {
    r.left = std::max(r.left, other.left);
    r.top = std::max(r.top, other.top);
    r.right = std::min(r.right, other.right);
    r.bottom = std::min(r.bottom, other.bottom);
    return IsEmpty(r);
}

// Children store positions relative to their dialog, so the parent must be set.
Rect32 ChildScreenRect(const _CTRL* child) {
    const _CTRL* d = child->parent;
    return {child->left + d->left, child->top + d->top, child->right + d->left, child->bottom + d->top};
}

bool ChildTouchesRect(const _CTRL* child, const Rect32& rect) {
    return Meets(ChildScreenRect(child), rect);
}

// Looks at the layer's rectangle alone; whether the cursor is in use is for the caller to test, as
// PresentToDisplay does.
bool RectTouchesCursor(const GdsRect& rect) {
    return Meets({rect.left, rect.top, rect.right, rect.bottom}, LayerRect(ScreenLayers[kLayerCursor]));
}

bool RectTouchesContextHelp(const GdsRect& rect) {
    const _SCREENLAYER& help = ScreenLayers[kLayerContextHelp];
    return help.used && Meets({rect.left, rect.top, rect.right, rect.bottom}, LayerRect(help));
}

void AddDirtyRect(const Rect32& rect) {
    // Whole cells: left and top down to a cell edge, right and bottom past
    // the cell they lie in (exclusive); wide arithmetic for any input.
    const auto down = [](int64_t v) { return v & ~int64_t(kDirtyCellSize - 1); };
    // With 16-pixel cells, x from 5 to 20 becomes 0 to 32, the right edge exclusive. The mask also
    // rounds negative values down (-3 to -16) before they are clamped to 0; it needs a cell size
    // that is a power of two.
    const RECT cells{int32_t(std::max<int64_t>(down(rect.left), 0)),
                     int32_t(std::max<int64_t>(down(rect.top), 0)),
                     int32_t(std::min<int64_t>(down(int64_t(rect.right) + kDirtyCellSize), kScreenWidth)),
                     int32_t(std::min<int64_t>(down(int64_t(rect.bottom) + kDirtyCellSize), kScreenHeight))};
    // A rectangle wholly off the screen ends up empty here and does not create a region.
    if (IsRectEmpty(cells))
        return;
    // The region is created by the first rectangle after a deletion; if that fails, the rectangle
    // is not recorded.
    if (!RedrawRegion && !KRgnCreate(&RedrawRegion, 0))
        return;
    KRgnCombineRect(RedrawRegion, &cells, 0, KRGN_OR);
}

void InvalidateControl(_CTRL* control) {
    _CTRL* const dialog = CtrlDialogOf(control);
    Rect32 r = RectOf(dialog);
    if (control != dialog) {
        const Rect32 bounds = r;
        r = ChildScreenRect(control);
        if (IntersectRect32(r, bounds))
            return;
    }
    if (IsEmpty(r))
        return;
    // A dialog composed into the screen bitmap changes that bitmap too, so its cells are marked in
    // addition to the redraw region.
    if ((dialog->flags & kCtrlIntoDialogTarget) && DialogTarget == &ScreenBitmap)
        MarkScreenDirty(r.left, r.top, r.right, r.bottom);
    AddDirtyRect(r);
}

void InvalidateDialogArea(_CTRL* dialog) {
    // A dialog without a background adds just its visible children, which leaves the gaps between
    // them out of the region.
    if (!HasNoBackground(dialog))
        AddDirtyRect(RectOf(dialog));
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (IsVisible(c))
            AddDirtyRect(ChildScreenRect(c));
    }
}

void InvalidateAllDialogs() {
    for (_CTRL* d = OpenDialogs; d; d = d->next) {
        // The flag doubles as an "already added" mark, so repeated calls add a dialog once until
        // CollectDialogDraws clears it.
        if (d->flags & kCtrlRedraw)
            continue;
        d->flags |= kCtrlRedraw;
        InvalidateControl(d);
    }
}

// DrawAllDialogs calls this before it reads the region, so that dialogs lying over changed parts
// of the bitmap are composed again in the same pass.
void InvalidateDirtyScreenDialogs() {
    if (DialogTarget != &ScreenBitmap)
        return;
    for (_CTRL* d = OpenDialogs; d; d = d->next) {
        if (IsVisible(d) && (d->flags & kCtrlIntoDialogTarget) &&
            AnyCellDirty(d->left, d->top, d->right, d->bottom))
            InvalidateDialogArea(d);
    }
}

void InvalidateCursorArea() {
    if (ScreenLayers[kLayerCursor].used) {
        CursorWasShown = 1;
    } else if (CursorWasShown) {
        // One more pass removes the cursor from where it was last drawn.
        CursorWasShown = 0;
    } else {
        return;
    }
    Rect32 cursor = LayerRect(ScreenLayers[kLayerCursor]);
    if (IntersectRect32(cursor, kScreenClip))
        return;
    for (_CTRL* d = OpenDialogs; d; d = d->next) {
        if (!IsVisible(d) || !Meets(RectOf(d), cursor))
            continue;
        // A dialog without a background counts only if a visible child lies under the cursor. The
        // first dialog that counts ends the search, since the same cursor rectangle would be added
        // for any other.
        bool counts = !HasNoBackground(d);
        for (_CTRL* c = d->dialog.children; c && !counts; c = c->next)
            counts = IsVisible(c) && ChildTouchesRect(c, cursor);
        if (counts) {
            AddDirtyRect(cursor);
            return;
        }
    }
}

uint32_t CollectDialogDraws(_CTRL* dialog, const Rect32& rect) {
    if (!Meets(RectOf(dialog), rect))
        return 0;
    // The dialog goes in ahead of its children, so its background is drawn before them and does
    // not cover them.
    gDrawList.NewNode(0, TKLIST_BEFORE, 0)->control = dialog;
    dialog->flags &= ~kCtrlRedraw;
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (IsVisible(c) && ChildTouchesRect(c, rect))
            gDrawList.NewNode(0, TKLIST_BEFORE, 0)->control = c;
        c->flags &= ~kCtrlRedraw;
    }
    return 1;
}

void DrawControlClipped(const Rect32& rect, _CTRL* control) {
    _CTRL* const dialog = CtrlDialogOf(control);
    Rect32 r = rect;
    if (IntersectRect32(r, RectOf(dialog)))
        return;
    // From here on coordinates are relative to the dialog: with the dialog at x = 100, screen
    // columns 112 to 127 become 12 to 27, the same space the children's rectangles use.
    r = {r.left - dialog->left, r.top - dialog->top, r.right - dialog->left, r.bottom - dialog->top};
    // Within the screen and within the canvas the dialog was given.
    _GDSBITMAP& canvas = dialog->dialog.canvas;
    if (IntersectRect32(r, kScreenClip) || IntersectRect32(r, {0, 0, canvas.width - 1, canvas.height - 1}))
        return;
    int32_t originX = r.left, originY = r.top;
    if (control != dialog) {
        if (IntersectRect32(r, RectOf(control)))
            return;
        // The origin tells the draw routine how far into the control the clip begins: a child at 4
        // with a clip starting at 12 gets 8.
        originX = std::max(r.left - control->left, 0);
        originY = std::max(r.top - control->top, 0);
    }
    // Pictures and combo boxes have effect percentages of their own; for other types the key level
    // stays as it was.
    if (control->type == uint16_t(CtrlType::Picture))
        SetKeyLevel(ImageEffectPercent);
    else if (control->type == uint16_t(CtrlType::ComboBox))
        SetKeyLevel(ComboEffectPercent);
    if (!canvas.bits || !control->draw)
        return;
    _GDSBITMAP* const saved = DrawTarget;
    DrawTarget = &canvas;
    control->draw(control, originX, originY, Rect16(r));
    DrawTarget = saved;
}

void BlitDialogRect(_CTRL* dialog, const GdsRect& rect) {
    BlitWithEffect(rect, dialog->dialog.canvas, rect.left - dialog->left, rect.top - dialog->top,
                   dialog->flags);
}

void PresentDialog(const Rect32& rect, _CTRL* dialog) {
    GdsRect r = Rect16(rect);
    if (IntersectRect16(r, {dialog->left, dialog->top, dialog->right, dialog->bottom}))
        return;
    // Tested first, so a dialog with both flags goes to DialogTarget and not to the base dialog.
    if (dialog->flags & kCtrlIntoDialogTarget) {
        BlitCanvasInto(DialogTarget, r, dialog, r.left, r.top);
        return;
    }
    if (dialog->flags & kCtrlIntoBaseDialog) {
        // Without a base dialog there is nowhere to compose, and the dialog is not shown in this
        // pass.
        if (BaseDialog && BaseDialog != dialog)
            BlitCanvasInto(&BaseDialog->dialog.canvas, r, dialog, r.left, r.top);
        return;
    }
    PresentToDisplay(r, dialog);
}

void DrawAllDialogs() {
    InvalidateDirtyScreenDialogs();
    std::vector<_CTRL*> dialogs; // top first
    for (_CTRL* d = OpenDialogs; d; d = d->next) {
        if (IsVisible(d))
            dialogs.push_back(d);
    }
    // Every rectangle of the region is drawn, however many there are.
    const std::vector<Rect32> rects = TakeRedrawRects();
    // The list is top first, so walking it backwards draws the bottom dialog first and leaves
    // BaseDialog at the topmost candidate.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        DrawDialog(*it, rects);
    // Showing runs the other way, top first: a dialog composed into the canvas of a base below it
    // must be in there before that canvas is shown.
    for (_CTRL* d : dialogs) {
        for (const Rect32& rect : rects)
            PresentDialog(rect, d);
    }
    // The pointer is valid only within this pass; clearing it keeps a dialog closed later from
    // being used as the base.
    BaseDialog = nullptr;
}

void RefreshScreen() {
    if (gHooks.prepareMapView)
        gHooks.prepareMapView();
    if (PresentScreen()) {
        // Has to come before the layers are drawn, so that the old and new places of the box are
        // in the region they read.
        InvalidateContextHelp();
        DrawScreenLayers();
    }
    DeleteRedrawRegion();
}

void DeleteRedrawRegion() {
    if (RedrawRegion)
        KRgnDelete(RedrawRegion);
    // The zero makes the next AddDirtyRect create a fresh region instead of using the deleted
    // handle.
    RedrawRegion = 0;
}
