// List boxes: items, layout, the scroll bar they own, tracking, keys and drawing.
#include "shell/dlg/lbox.h"

#include "host/HostWindow.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/scrlbar.h"
#include "shell/dlg/skin.h"
#include "shell/dlg/timer.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/palette.h"
#include "shell/window.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr uint8_t kUiUnfocusedBorder = 15;
constexpr uint8_t kHighlightColour = 4;
constexpr uint8_t kDefaultItemColour = 3;
constexpr char kEllipsis[] = "...";
constexpr uint32_t kIdOwnBar = 0x8000;

// The clip of the draw in progress, for the item routine.
GdsRect gItemClip{0, 0, 639, 479};

// Row and font heights of 0 would divide by zero: a row is at least one pixel.
int32_t RowHeight(const _CTRL* list) {
    return std::max<int32_t>(list->list.rowHeight, 1);
}

bool Suspended(const _CTRL* list) {
    return (list->flags & kListSuspended) != 0;
}

bool IsCombo(const _CTRL* list) {
    return list->type == uint16_t(CtrlType::ComboBox);
}

// A hidden bar counts as no bar, so callers have a single case to test.
_CTRL* ShownBar(const _CTRL* list) {
    _CTRL* bar = list->list.scrollBar;
    return bar && (bar->flags & kCtrlVisible) ? bar : nullptr;
}

// A combo box is stretched by the height of all its items while its layout
// is computed, upward when the dialog has no room below it; returns the stretch.
int32_t ComboStretch(_CTRL* combo) {
    CtrlListFields& l = combo->list;
    // With 5 items of 16 pixels the stretch is 80. A combo box whose bottom is 400 would need 480,
    // so in a dialog with bottom 450 its top moves up by 80 instead.
    const int32_t height = RowHeight(combo) * l.count;
    if (CtrlDialogOf(combo)->bottom < combo->bottom + height) {
        combo->top = int16_t(combo->top - height);
        l.listFlags |= kComboOpensUp;
    } else {
        combo->bottom = int16_t(combo->bottom + height);
        l.listFlags &= ~kComboOpensUp;
    }
    CtrlEnable(combo);
    return height;
}

// Relies on the direction ComboStretch left in kComboOpensUp; the flag and the height must stay
// unchanged between the two calls.
void ComboUnstretch(_CTRL* combo, int32_t height) {
    if (combo->list.listFlags & kComboOpensUp)
        combo->top = int16_t(combo->top + height);
    else
        combo->bottom = int16_t(combo->bottom - height);
}

void FitRows(_CTRL* list) {
    CtrlListFields& l = list->list;
    const int32_t height = RowHeight(list);
    // Both edges belong to the list, hence the + 1. From 10 to 109 with rows of 16 there are 100 /
    // 16 = 6 rows, and the bottom moves to 10 + 96 = 106. Fitting again gives 97 / 16 = 6, so
    // repeated layouts leave this list alone. Less than one row of room still leaves the list one
    // row high.
    l.visibleRows = uint8_t(std::min<int32_t>((list->bottom - list->top + 1) / height, kListNoSelection));
    list->bottom = int16_t(list->top + std::max<int32_t>(height, height * l.visibleRows));
}

void ListBoxScrollChanged(uintptr_t userValue, _CTRL* bar) {
    _CTRL* list = reinterpret_cast<_CTRL*>(userValue);
    // ListBoxUpdateLayout suspends the list while it adjusts the bar, so the bar's reports during
    // that time do not overwrite firstVisible.
    if (Suspended(list))
        return;
    list->list.firstVisible = uint8_t(std::max<int32_t>(bar->scroll.value, 0));
    CtrlMarkRedraw(list);
}

void ShowBar(_CTRL* list, _CTRL* bar, bool show) {
    // The bar's width plus a gap of two pixels: a bar from 300 to 315 is 16 wide and costs the
    // list 18, moving its right edge from 315 to 297.
    const int32_t width = bar->right - bar->left + 3;
    if (show) {
        bar->flags |= kCtrlVisible;
        list->right = int16_t(list->right - width);
    } else {
        bar->flags &= ~(kCtrlVisible | kCtrlHover);
        list->right = int16_t(list->right + width);
    }
    CtrlMarkRedraw(bar);
}

void ListBoxSyncScrollBar(_CTRL* bar, _CTRL* list) {
    if (!bar)
        return;
    const CtrlListFields& l = list->list;
    const bool barShown = (bar->flags & kCtrlVisible) != 0;
    const bool listShown = (list->flags & kCtrlVisible) != 0;
    // ShowBar shifts the list's right edge on each call, so it is called just when the bar's state
    // changes; showing twice in a row would narrow the list twice.
    if (l.visibleRows < l.count) {
        if (!barShown && listShown) {
            ShowBar(list, bar, true);
            CtrlEnable(bar);
        } else if (barShown && !listShown) {
            ShowBar(list, bar, false);
        }
    } else if (barShown) {
        // Everything fits, so the bar goes and the list gets its width back.
        CtrlDisable(bar);
        ShowBar(list, bar, false);
    }
    bar->scroll.tickStep = 1;
    bar->scroll.page = l.visibleRows;
    // The range is set before the value is sent, so that firstVisible is judged against the new
    // limit and not the old one.
    ScrollBarSetRange(l.scrollMax, 0, bar);
    if (l.selection != kListNoSelection)
        CtrlSendUserMsg(kMsgSetValue, l.firstVisible, bar);
}

void CreateScrollBar(_CTRL* list) {
    _CTRL* const dialog = CtrlDialogOf(list);
    _CTRL* bar =
        ScrollBarCreate(CtrlType::VScrollBar, dialog, ListBoxScrollChanged, list->bottom - list->top);
    // A list without a bar still works: ListBoxSyncScrollBar returns at once and
    // ListBoxScrollToItem moves the view by itself.
    if (!bar)
        return;
    // The new bar's bottom is read as its height, which has to happen before the bar is moved into
    // place. The list then takes on that height so that the two line up.
    const int32_t height = bar->bottom;
    bar->userValue = reinterpret_cast<uintptr_t>(list);
    list->bottom = int16_t(list->top + height);
    bar->top = list->top;
    bar->bottom = list->bottom;
    // The bar lies over the list's right end: with an arrow 16 wide and a right edge of 315 it
    // covers 300 to 315. ShowBar later narrows the list to make room.
    bar->left = int16_t(list->right - SkinMetricOf(SkinMetric::VArrowWidth) + 1);
    bar->right = list->right;
    // The list's id with the top bit set: list 12 gets a bar with id 0x800C, which is negative as
    // an int16_t.
    bar->id = int16_t(uint16_t(list->id) | kIdOwnBar);
    // Linked directly behind the list, because ListBoxFree searches for the bar from the list
    // onward.
    bar->next = list->next;
    list->next = bar;
    list->list.scrollBar = bar;
}

void ListBoxInit(_CTRL* list) {
    CtrlListFields& l = list->list;
    // Drops the old array pointers without freeing them, so this must not run on a list that still
    // holds its arrays.
    l = {};
    l.itemTexts = static_cast<char**>(KMEM_ALLOC(kListCapacity * sizeof(char*), 0));
    l.itemFlags = static_cast<uint8_t*>(KMEM_ALLOC(kListCapacity, 0));
    l.itemData = static_cast<uintptr_t*>(KMEM_ALLOC(kListCapacity * sizeof(uintptr_t), 0));
    std::memset(static_cast<void*>(l.itemTexts), 0, kListCapacity * sizeof(char*));
    std::memset(l.itemFlags, 0, kListCapacity);
    std::memset(static_cast<void*>(l.itemData), 0, kListCapacity * sizeof(uintptr_t));
    l.capacity = uint8_t(kListCapacity);
    l.drawItem = ListBoxDrawItem;
    CtrlSelectFont(list);
    const int32_t tall = SkinMetricOf(SkinMetric::TallRowHeight);
    // Rows take the skin's tall height when the font is lower and the font's height otherwise.
    // With a tall row of 20, a 12-pixel font gives rows of 20 and a 24-pixel font rows of 24. The
    // flag lets ListBoxDrawItem pick the matching tiles.
    if (FontHeight < tall) {
        l.rowHeight = uint8_t(std::clamp<int32_t>(tall, 1, 255));
        list->flags |= kListTallRows;
    } else {
        l.rowHeight = uint8_t(std::max<int32_t>(FontHeight, 1));
        list->flags &= ~kListTallRows;
    }
    FontSelect(nullptr);
    FitRows(list);
    // Measured after FitRows, which may have moved the bottom. A list no taller than the track and
    // its two arrows gets no bar.
    if (list->bottom - list->top >
        SkinMetricOf(SkinMetric::VTrackHeight) + 2 * SkinMetricOf(SkinMetric::VArrowHeight))
        CreateScrollBar(list);
}

void FreeItem(_CTRL* list, uint32_t index) {
    CtrlListFields& l = list->list;
    // Texts added without kItemOwnsText belong to the caller and are merely forgotten.
    if (l.itemFlags[index] & kItemOwnsText)
        KMEM_FREE(l.itemTexts[index]);
    l.itemTexts[index] = nullptr;
}

void ListBoxFree(_CTRL* list) {
    CtrlListFields& l = list->list;
    if (!l.itemTexts)
        return;
    // Keeps ListBoxClear from laying out and marking a list that is going away.
    list->flags |= kListSuspended;
    // Clearing goes through ListBoxDeleteItem, so kMsgItemDeleted is still sent for the remaining
    // items; the arrays are freed after that.
    ListBoxClear(list);
    KMEM_FREE(l.itemTexts);
    KMEM_FREE(l.itemFlags);
    KMEM_FREE(l.itemData);
    l.itemTexts = nullptr;
    l.itemFlags = nullptr;
    l.itemData = nullptr;
    // The bar stays linked until its own destroy (it may be next in the
    // dialog's walk); it frees itself then.
    if (_CTRL* bar = l.scrollBar) {
        for (_CTRL* c = list; c; c = c->next)
            if (c->next == bar) {
                c->next = bar->next;
                break;
            }
        l.scrollBar = nullptr;
    }
}

// The rows' top and bottom: a combo box leaves out its box row.
int32_t RowsTop(const _CTRL* list) {
    if (IsCombo(list) && !(list->list.listFlags & kComboOpensUp))
        return list->top + RowHeight(list);
    return list->top;
}
int32_t RowsBottom(const _CTRL* list) {
    if (IsCombo(list) && (list->list.listFlags & kComboOpensUp))
        return list->bottom - RowHeight(list);
    return list->bottom;
}

bool OverRows(const _CTRL* list, const _EVENT* e) {
    const _CTRL* dialog = CtrlDialogOf(const_cast<_CTRL*>(list));
    const int32_t x = e->x - dialog->left, y = e->y - dialog->top;
    return x >= list->left && x <= list->right && y >= RowsTop(list) && y <= RowsBottom(list);
}

bool OverControl(const _CTRL* c, const _EVENT* e) {
    const _CTRL* dialog = CtrlDialogOf(const_cast<_CTRL*>(c));
    const int32_t x = e->x - dialog->left, y = e->y - dialog->top;
    return x >= c->left && x <= c->right && y >= c->top && y <= c->bottom;
}

// Above or below the rows the result moves one step past the hot row once that is at the edge of
// the view. With rows 4 to 9 in view, a point below turns hot row 7 into 9, and 9 into 10 if there
// is such an item. A point 35 pixels into rows of 16 gives 4 + 2 = 6. An empty list gives 0. The
// call also updates kListTracking.
uint32_t ListBoxRowAtPoint(_CTRL* list, const _EVENT* e) {
    const CtrlListFields& l = list->list;
    const _CTRL* dialog = CtrlDialogOf(list);
    const int32_t x = e->x - dialog->left, y = e->y - dialog->top;
    const int32_t top = RowsTop(list);
    int32_t row = 0;
    if (y < top) {
        list->flags &= ~kListTracking;
        row = l.hotRow >= l.firstVisible ? std::max(int32_t(l.hotRow) - 1, 0) : l.firstVisible;
    } else if (y > RowsBottom(list)) {
        list->flags &= ~kListTracking;
        const int32_t last = l.firstVisible + l.visibleRows - 1;
        row = l.hotRow < last ? last : std::min<int32_t>(l.hotRow + 1, std::max<int32_t>(l.count - 1, 0));
    } else {
        if (x > list->left && x < list->right)
            list->flags |= kListTracking;
        row = l.firstVisible + (y - top) / RowHeight(list);
    }
    return uint32_t(std::clamp<int32_t>(row, 0, std::max<int32_t>(l.count - 1, 0)));
}

// Just the highlight moves here; the selection waits for ListBoxEndTrack.
void MoveHotRow(_CTRL* list, uint32_t row) {
    if (row == list->list.hotRow)
        return;
    list->list.hotRow = uint8_t(row);
    CtrlMarkRedraw(list);
    ListBoxScrollToItem(row, list);
}

uint32_t ListBoxMouseDown(_CTRL* list, _EVENT* e) {
    // These stay captured until ListBoxEndTrack calls CtrlForget. A press outside the rows, such
    // as on a combo box's box row, captures too but leaves the hot row alone.
    CtrlSetCapture(list, uint16_t(EventType::LeftUp));
    CtrlSetCapture(list, uint16_t(EventType::MouseMove));
    CtrlSetCapture(list, uint16_t(EventType::Tick));
    if (OverRows(list, e)) {
        list->list.hotRow = uint8_t(ListBoxRowAtPoint(list, e));
        CtrlMarkRedraw(list);
        ListBoxScrollToItem(list->list.hotRow, list);
    }
    return 1;
}

uint32_t ListBoxMouseMove(_CTRL* list, _EVENT* e) {
    // Moves count while the list holds the capture, that is, between press and release.
    if (CaptureSlots[uint32_t(EventType::MouseMove)] != list)
        return 0;
    if (OverRows(list, e) && !(list->flags & kListTracking)) {
        list->flags |= kListTracking;
        DlgSetTimer(kTimerListTracking, list, 1, nullptr);
        MoveHotRow(list, ListBoxRowAtPoint(list, e));
    } else {
        list->flags &= ~kListTracking;
    }
    return 1;
}

uint32_t ListBoxEndTrack(_CTRL* list) {
    const CtrlListFields& l = list->list;
    // The choice is reported on release, and just if it differs from the selection. The test
    // against count keeps an empty list from reporting anything.
    if (l.hotRow != l.selection && l.hotRow < l.count)
        CtrlNotifySelection(l.hotRow, list);
    CtrlForget(list);
    DlgKillTimer(kTimerListTracking, list);
    return 1;
}

void ActivateEnterTarget(_CTRL* list) {
    _CTRL* dialog = CtrlDialogOf(list);
    for (_CTRL* c = dialog->dialog.children; c; c = c->next)
        if (c->flags & kCtrlEnterTarget) {
            // The first control carrying the flag decides: if it cannot be activated, no other is
            // tried.
            if (CtrlCanActivate(c))
                CtrlQueueActivation(c);
            return;
        }
}

uint32_t ListBoxKey(_CTRL* list, _EVENT* e) {
    if ((list->flags & kListKeysToBar) && list->list.scrollBar)
        return list->list.scrollBar->proc(list->list.scrollBar, e);
    const CtrlListFields& l = list->list;
    // With a selection beyond the last item, the arrow and page keys do nothing; Home and End can
    // still pick an item. A key with nowhere to go returns 1 and so counts as handled.
    const int32_t s = l.selection, count = l.count, rows = l.visibleRows, last = count - 1;
    int32_t next = s;
    switch (e->key) {
        case host::kVkPrior:
            if (s == 0 || s > last)
                return 1;
            // With 6 rows in view, 10 goes to 4, and 6 or less goes to 0.
            next = s <= rows ? 0 : s - rows;
            break;
        case host::kVkNext:
            if (s >= last)
                return 1;
            // Moves one row less than a full view, so 2 goes to 7 with 6 rows in view. Among 20
            // items, 14 goes to the last, 19.
            next = s + rows >= last ? last : s + rows - 1;
            break;
        case host::kVkEnd:
            if (s == last || count == 0)
                return 1;
            next = last;
            break;
        case host::kVkHome:
            if (s == 0 || count == 0)
                return 1;
            next = 0;
            break;
        case host::kVkUp:
            if (s == 0 || s > last)
                return 1;
            next = s - 1;
            break;
        case host::kVkDown:
            if (s >= last)
                return 1;
            next = s + 1;
            break;
        default:
            return 0;
    }
    CtrlNotifySelection(uint32_t(next), list);
    // The selection is read back instead of using next, so the view follows whatever the
    // notification has left in place.
    ListBoxScrollToItem(list->list.selection, list);
    return 1;
}

// The wheel moves the view by a row through the scroll bar.
uint32_t ListBoxWheel(_CTRL* list, int32_t rows) {
    _CTRL* bar = ShownBar(list);
    if (!bar)
        return 1;
    CtrlSendUserMsg(kMsgSetValue, uint32_t(bar->scroll.value + rows), bar);
    return 1;
}

uint32_t ListBoxUserMsg(_CTRL* list, _EVENT* e) {
    CtrlListFields& l = list->list;
    switch (e->code) {
        case kMsgDestroy:
            ListBoxFree(list);
            break;
        case kMsgTimer:
            // Repeats the row test with the timer event's position, so while that lies beyond an
            // edge the hot row goes on step by step and the view scrolls after it.
            if (e->param == kTimerListTracking)
                MoveHotRow(list, ListBoxRowAtPoint(list, e));
            break;
        case kMsgOpen:
            ListBoxInit(list);
            break;
        case kMsgSetValue:
            // While the hot row differs from the selection, a new value is refused unless it is
            // the hot row itself: with selection 2 and hot row 5, a 3 is dropped and a 5 goes
            // through. This keeps an outside change from disturbing a drag.
            if (l.selection != l.hotRow && l.hotRow != e->param)
                return 1;
            l.selection = uint8_t(e->param);
            l.hotRow = uint8_t(e->param);
            CtrlMarkRedraw(list);
            return 1;
        case kMsgShow:
            list->flags |= kCtrlVisible;
            // Both here and on hiding, the list's visible flag has to change first, because the
            // bar is shown or hidden according to it.
            ListBoxSyncScrollBar(l.scrollBar, list);
            CtrlMarkRedraw(list);
            return 1;
        case kMsgHide:
            CtrlMarkRedraw(list);
            list->flags &= ~(kCtrlVisible | kCtrlHover);
            ListBoxSyncScrollBar(l.scrollBar, list);
            return 1;
        default:
            break;
    }
    return DlgDefaultProc(e, list);
}

} // namespace

// Returns the new index, or -1 when the list is full or has no arrays. Without kItemOwnsText the
// pointer itself is stored, so the text must live as long as the item.
int32_t ListBoxAddString(const char* text, _CTRL* list, uint8_t itemFlags) {
    CtrlListFields& l = list->list;
    if (!l.itemTexts || l.count >= l.capacity)
        return -1;
    const uint32_t index = l.count;
    l.itemTexts[index] = (itemFlags & kItemOwnsText) ? KStrDup(text) : const_cast<char*>(text);
    l.itemFlags[index] = itemFlags;
    l.itemData[index] = 0;
    ++l.count;
    // Does nothing while the list is suspended, so many items can be added under kListSuspended at
    // the cost of one layout.
    ListBoxUpdateLayout(list);
    return int32_t(index);
}

void ListBoxInsertItem(const char* text, _CTRL* list, uint32_t index, uint8_t itemFlags) {
    CtrlListFields& l = list->list;
    if (!l.itemTexts || l.count >= l.capacity)
        return;
    // An index past the end appends. Inserting at 2 among 5 items moves 3 entries up, and the
    // three arrays must move alike because one index serves them all.
    index = std::min<uint32_t>(index, l.count);
    const uint32_t after = l.count - index;
    std::memmove(&l.itemTexts[index + 1], &l.itemTexts[index], after * sizeof(char*));
    std::memmove(&l.itemFlags[index + 1], &l.itemFlags[index], after);
    std::memmove(&l.itemData[index + 1], &l.itemData[index], after * sizeof(uintptr_t));
    l.itemTexts[index] = (itemFlags & kItemOwnsText) ? KStrDup(text) : const_cast<char*>(text);
    l.itemFlags[index] = itemFlags;
    l.itemData[index] = 0;
    ++l.count;
    ListBoxUpdateLayout(list);
}

char* ListBoxDeleteItem(uint32_t index, _CTRL* list) {
    CtrlListFields& l = list->list;
    if (!l.itemTexts || index >= l.count)
        return nullptr;
    // Sent while text and data are still in place, so that the receiver can look at them.
    CtrlSendUserMsg(kMsgItemDeleted, index, list);
    l.itemData[index] = 0;
    // Hands back a text the caller owns so that it can be released. An owned text is freed below,
    // so null is returned for it, as it is for a bad index. The pointer is taken now because
    // FreeItem clears the slot.
    char* const text = (l.itemFlags[index] & kItemOwnsText) ? nullptr : l.itemTexts[index];
    FreeItem(list, index);
    const uint32_t after = l.count - index - 1;
    std::memmove(&l.itemTexts[index], &l.itemTexts[index + 1], after * sizeof(char*));
    std::memmove(&l.itemFlags[index], &l.itemFlags[index + 1], after);
    std::memmove(&l.itemData[index], &l.itemData[index + 1], after * sizeof(uintptr_t));
    --l.count;
    // After the move the last pointer stands in two slots; the spare one is cleared.
    l.itemTexts[l.count] = nullptr;
    ListBoxUpdateLayout(list);
    return text;
}

void ListBoxClear(_CTRL* list) {
    const bool wasSuspended = Suspended(list);
    list->flags |= kListSuspended;
    // Deleting from the end leaves nothing to move. The suspension holds back a layout per item,
    // and a list that came in suspended stays so.
    while (list->list.count > 0)
        ListBoxDeleteItem(list->list.count - 1u, list);
    if (wasSuspended)
        return;
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
}

void ListBoxSelect(uint32_t index, _CTRL* list) {
    // kListNoSelection is let through as the way to clear the selection.
    if (index >= list->list.count && index != kListNoSelection)
        return;
    CtrlNotifySelection(index, list);
    ListBoxScrollToItem(index, list);
}

void ListBoxScrollToItem(uint32_t index, _CTRL* list) {
    CtrlListFields& l = list->list;
    _CTRL* bar = l.scrollBar;
    if (bar && (bar->flags & (kScrollHeldFirst | kScrollHeldLast))) {
        bar->flags &= ~(kScrollHeldFirst | kScrollHeldLast);
        CtrlMarkRedraw(bar);
    }
    if (index == kListNoSelection)
        return;
    // Scrolls as little as possible. With 6 rows from 4 on, item 2 makes 2 the first row, item 12
    // makes it 12 - 6 + 1 = 7, and item 6 changes nothing.
    uint32_t first = l.firstVisible;
    if (index < first)
        first = index;
    else if (l.visibleRows > 0 && index >= first + l.visibleRows)
        first = index - l.visibleRows + 1;
    else
        return;
    l.firstVisible = uint8_t(first);
    if (bar)
        CtrlSendUserMsg(kMsgSetValue, first, bar);
    CtrlMarkRedraw(list);
}

// Ignores case. The first text that holds the whole prefix wins; failing that, the longest shared
// beginning, the earlier item on a tie. Among Alpha, Beta and Bravo, "b" finds Beta and "brx"
// finds Bravo. With nothing shared the selection is cleared, and an empty prefix takes the first
// item that has text.
uint32_t ListBoxSelectByPrefix(_CTRL* list, const char* prefix) {
    const CtrlListFields& l = list->list;
    const uint32_t prefixLength = uint32_t(std::strlen(prefix));
    uint32_t best = kListNoSelection, bestLength = 0;
    for (uint32_t i = 0; i < l.count; ++i) {
        const char* text = l.itemTexts[i];
        if (!text || !text[0])
            continue;
        uint32_t n = 0;
        // The casts matter because tolower is undefined for negative char values other than EOF.
        while (n < prefixLength && text[n] &&
               std::tolower(uint8_t(text[n])) == std::tolower(uint8_t(prefix[n])))
            ++n;
        if (n == prefixLength) {
            best = i;
            break;
        }
        // At least one shared character makes a candidate.
        if (n > bestLength) {
            best = i;
            bestLength = n;
        }
    }
    ListBoxSelect(best, list);
    return best;
}

void ListBoxUpdateLayout(_CTRL* list) {
    if (Suspended(list))
        return;
    CtrlListFields& l = list->list;
    // The rows are counted against the stretched height; ComboUnstretch gives the box its own size
    // back at the end.
    const int32_t stretch = IsCombo(list) ? ComboStretch(list) : 0;
    FitRows(list);
    // The highest first row that still fills the view: 20 items with 6 visible give 14.
    // firstVisible is pulled back to it when items have gone.
    l.scrollMax = uint8_t(std::max<int32_t>(int32_t(l.count) - l.visibleRows, 0));
    l.firstVisible = std::min(l.firstVisible, l.scrollMax);
    if (l.count == 0)
        l.selection = kListNoSelection;
    else if (l.selection >= l.count && l.selection != kListNoSelection)
        l.selection = uint8_t(l.count - 1);
    // Equal values mean that no drag is under way, which the kMsgSetValue case relies on.
    l.hotRow = l.selection;
    // Silences ListBoxScrollChanged while the bar is adjusted. Clearing the flag below is right
    // because a list that was suspended on entry returned at the top.
    list->flags |= kListSuspended;
    ListBoxSyncScrollBar(l.scrollBar, list);
    if (IsCombo(list))
        ComboUnstretch(list, stretch);
    list->flags &= ~kListSuspended;
    CtrlMarkRedraw(list);
}

uint32_t ListBoxFitText(const char* text, int32_t width, char (&out)[kListTextSize]) {
    uint32_t length = KStrCopy(out, text ? text : "", kListTextSize);
    length = uint32_t(std::strlen(out));
    if (FontTextWidth(out) <= width)
        return length;
    // Room for the ellipsis and the terminator in the same buffer.
    constexpr uint32_t ellipsisLength = sizeof(kEllipsis) - 1;
    // Four characters of the buffer are held back, three for the dots and one for the terminator.
    length = std::min<uint32_t>(length, kListTextSize - 1 - ellipsisLength);
    const int32_t ellipsisWidth = FontTextWidth(kEllipsis);
    out[length] = 0;
    // Cuts from the end: with a width of 50 and dots 9 wide, the text shrinks to 41 or less. If
    // even the dots are too wide, they are all that remains.
    while (length > 0 && FontTextWidth(out) + ellipsisWidth > width)
        out[--length] = 0;
    std::memcpy(out + length, kEllipsis, sizeof(kEllipsis));
    return length + ellipsisLength;
}

uint32_t ListBoxProc(_CTRL* list, _EVENT* e) {
    const EventType type = EventType(e->type);
    // Depends on the mouse events being numbered in a row from MouseMove to LeftDoubleClick.
    if (type >= EventType::MouseMove && type <= EventType::LeftDoubleClick) {
        // The bar gets the mouse events over it, except while the list holds the release capture:
        // a drag begun in the rows stays with the list when it crosses the bar.
        if (_CTRL* bar = ShownBar(list);
            bar && OverControl(bar, e) && CaptureSlots[uint32_t(EventType::LeftUp)] != list) {
            bar->proc(bar, e);
            return 1;
        }
    }
    switch (type) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
            return ListBoxKey(list, e);
        case EventType::MouseMove:
            return ListBoxMouseMove(list, e);
        case EventType::LeftDown:
            return ListBoxMouseDown(list, e);
        case EventType::LeftUp:
            return ListBoxEndTrack(list);
        case EventType::LeftDoubleClick:
            ActivateEnterTarget(list);
            return 1;
        case EventType::UserMessage:
            return ListBoxUserMsg(list, e);
        default:
            if (e->type == kEventWheelUp || e->type == kEventWheelDown)
                return ListBoxWheel(list, e->type == kEventWheelUp ? -1 : 1);
            return 0;
    }
}

void ListBoxDraw(_CTRL* list, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& clip) {
    CtrlListFields& l = list->list;
    CtrlSelectFont(list);
    const bool suspended = Suspended(list);
    if (suspended) {
        // The held-back layout is done now so that the rows are drawn from current numbers. The
        // suspension is put back at the end, since whoever set it may still be changing items.
        list->flags &= ~kListSuspended;
        ListBoxUpdateLayout(list);
    }
    CtrlUpdateFocusMark(list);
    if (!(list->flags & kCtrlNoFocusOutline))
        DrawBevelBox(
            UiColours[(list->flags & kCtrlFocusMark) ? uint8_t(kUiFocusOutline) : kUiUnfocusedBorder],
            {list->left, list->top, list->right, list->bottom});
    CharSpacing = 1;
    // ListBoxDrawItem takes its clip from here, so this must be set before the rows are drawn;
    // ListBoxSetItemClip does it for callers outside this draw.
    gItemClip = clip;
    const int32_t height = RowHeight(list);
    const uint32_t rows = std::min<uint32_t>(l.visibleRows, l.count);
    for (uint32_t k = 0; k < rows && l.drawItem; ++k) {
        // A row's bottom is the next row's top: from 10 with a height of 16, the rows run 10 to 26
        // and 26 to 42.
        const GdsRect row{list->left, int16_t(list->top + int32_t(k) * height), list->right,
                          int16_t(list->top + int32_t(k + 1) * height)};
        l.drawItem(list, l.firstVisible + k, row, 2, 0);
    }
    FontSelect(nullptr);
    if (suspended)
        list->flags |= kListSuspended;
}

void ListBoxSetItemClip(const GdsRect& clip) {
    gItemClip = clip;
}

void ListBoxDrawItem(_CTRL* list, uint32_t index, const GdsRect& row, int32_t x, int32_t y) {
    const CtrlListFields& l = list->list;
    if (l.count == 0)
        return;
    const bool tall = (list->flags & kListTallRows) != 0;
    uint8_t frame = tall ? 53 : 77;
    const int32_t tileWidth = SkinMetricOf(tall ? SkinMetric::TallRowWidth : SkinMetric::RowWidth);
    uint8_t colour = kDefaultItemColour;
    // The highlight follows the hot row, so it moves during a drag before the selection does, and
    // it overrides the item's own colour. Its frames lie 3 after the plain ones: 56 and 80.
    if (index == l.hotRow && !(list->flags & kListKeysToBar)) {
        frame = uint8_t(frame + 3);
        colour = kHighlightColour;
    } else if (index < l.count && (l.itemFlags[index] & kItemColourMask)) {
        colour = l.itemFlags[index] & kItemColourMask;
    }
    if (!(list->flags & kCtrlNoFocusOutline))
        DrawTiledColumn(gItemClip, frame, tileWidth, row.left, row.top, row.right - row.left + 1,
                        kCtrlFlagTransparent);
    // An index past the end still gets its background tiles, but has no text to draw.
    if (index >= l.count)
        return;
    FontSetColours(colour);
    // The row's text is laid out in the row and written where this draw
    // repaints, so a repaint of part of the row keeps the text's part in it.
    TextClip = {int16_t(row.left + x), int16_t(row.top + y), row.right, row.bottom};
    TextPixelClip = {gItemClip.left, gItemClip.top, gItemClip.right, gItemClip.bottom};
    TextFormat = kTextLeft | kTextNoVertical;
    char shown[kListTextSize];
    // The shortened text goes to a local copy and the item keeps its full text. A row from 10 to
    // 109 with x = 2 leaves 109 - 12 + 1 = 98 pixels.
    ListBoxFitText(l.itemTexts[index], row.right - (row.left + x) + 1, shown);
    FontDrawText(shown, row.left + x, row.top + y);
    // Opened wide again, or later text elsewhere would be cut to this list's clip.
    TextPixelClip = {0, 0, 0x7FFF, 0x7FFF};
}
