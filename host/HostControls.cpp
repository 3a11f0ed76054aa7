// The standard controls and the dialog manager. Each control's state lives
// in a record keyed by its window and goes with kWmNcDestroy; controls tell
// their parent what happened with kWmCommand (notification in the high word
// of wparam, the control in lparam), as dialogs expect.
#include "host/HostControls.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <vector>

namespace host {
namespace {

// Implements six standard control classes as window procedures, together with the default dialog
// procedure and keyboard handling for dialogs. A control's message goes first to CommonMessage,
// for lists and combo boxes then to ItemMessage, and last to the control's own switch, which hands
// the rest to DefWindowProc. State sits in gStates, one record for each window, made on first use.
// Drawing goes through the hooks in gPainter or, for owner-drawn controls, to the parent as
// kWmDrawItem. RegisterStandardControls has to run before windows of these classes are made.
struct ControlState {
    FontHandle font = 0;
    // Buttons use check and pushed. The value of check is whatever kBmSetCheck stored; automatic
    // check boxes and radio buttons switch it between 0 and 1 themselves.
    uint32_t check = 0;
    bool pushed = false;
    // True from a mouse press on the button until its release. It is separate from pushed, which
    // drops while the pointer is dragged off the button.
    bool tracking = false;
    std::vector<std::string> items;
    // An index into items, with -1 for no selection; top is the first row a list shows.
    int32_t selection = -1;
    int32_t top = 0;
    int32_t rangeMin = 0, rangeMax = 100, position = 0;
    // The most characters typing can bring an edit field to. Text set by message isn't measured
    // against it.
    uint32_t limit = 0x7FFE;
    int32_t templateHeight = 0; // a combo box's height as made
};

// A map rather than a vector, because the procedures hold a reference to one record while StateOf
// may insert another; std::map keeps references valid through that.
std::map<WindowHandle, ControlState> gStates;
ControlPainter gPainter;
bool gRegistered = false;

constexpr const char* kDialogProcProp = "host.DialogProc";
constexpr const char* kDialogResultProp = "host.DialogResult";
constexpr int32_t kCheckBoxSize = 12;

ControlState& StateOf(WindowHandle window) {
    return gStates[window];
}

// Both halves are cut to 16 bits so that neither spills into the other: id 5 with notification 2
// gives 0x20005.
uintptr_t CommandParam(uint32_t id, uint32_t notification) {
    return uintptr_t((notification & 0xFFFF) << 16) | (id & 0xFFFF);
}

// A control without a parent tells no one. The senders in these procedures update their state
// first, so a parent that queries the control while handling the message sees the new values.
void Notify(WindowHandle control, uint32_t notification) {
    const WindowHandle parent = GetParent(control);
    if (parent)
        SendMessage(parent, kWmCommand, CommandParam(GetWindowId(control), notification), intptr_t(control));
}

Rect ClientOf(WindowHandle window) {
    Rect r{0, 0, 0, 0};
    GetClientRect(window, r);
    return r;
}

// Each of the three drawing helpers does nothing when its hook is unset, so controls can work
// without a painter.
void Fill(const PaintInfo& p, const Rect& r, uint8_t index) {
    if (gPainter.fill)
        gPainter.fill(p, r, index);
}
void Text(const PaintInfo& p, const Rect& r, const std::string& text, uint8_t index, uint32_t format) {
    if (gPainter.text && !text.empty())
        gPainter.text(p, r, text, index, format);
}
void Edge(const PaintInfo& p, const Rect& r, bool sunken) {
    if (gPainter.edge)
        gPainter.edge(p, r, sunken);
}

// The result is above zero even without a font or with unusable metrics. VisibleRows and the
// list's hit test divide by it and rely on that.
int32_t ItemHeight(const ControlState& state) {
    FontMetrics metrics{};
    if (state.font && GetFontMetrics(state.font, metrics) && metrics.height > 0)
        return metrics.height;
    return 16;
}

// Messages every control answers alike; true when taken.
bool CommonMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                   intptr_t& result) {
    // Calling StateOf here is what creates the record for a new window. After kWmNcDestroy the
    // reference is dead, so nothing may use it past the erase.
    ControlState& state = StateOf(window);
    switch (message) {
        case kWmSetFont:
            state.font = FontHandle(wparam);
            if (lparam)
                InvalidateRect(window, nullptr, true);
            result = 0;
            return true;
        case kWmGetFont:
            result = intptr_t(state.font);
            return true;
        case kWmSetText:
            // The default procedure handles the text itself; all that is added is the repaint,
            // since these controls draw their text from the window title.
            result = DefWindowProc(window, message, wparam, lparam);
            InvalidateRect(window, nullptr, true);
            return true;
        // Focus and enabling change how controls look: an edit field shows a trailing underscore
        // while focused, and a disabled button uses a paler ink. Hence the repaint.
        case kWmSetFocus:
        case kWmKillFocus:
        case kWmEnable:
            InvalidateRect(window, nullptr, true);
            result = 0;
            return true;
        case kWmNcDestroy:
            gStates.erase(window);
            result = 0;
            return true;
        default:
            return false;
    }
}

// ---- Buttons ----

uint32_t ButtonType(WindowHandle window) {
    return GetWindowStyle(window) & kBsTypeMask;
}
bool IsPushType(uint32_t type) {
    return type == kBsPushButton || type == kBsDefPushButton;
}

// The common end of mouse clicks, the space bar and kBmClick. Only the automatic types change
// their own check mark; for others the parent hears of the click and sets the mark itself with
// kBmSetCheck.
void ClickButton(WindowHandle window) {
    ControlState& state = StateOf(window);
    const uint32_t type = ButtonType(window);
    if (type == kBsAutoCheckBox)
        state.check = state.check ? 0 : 1;
    if (type == kBsAutoRadioButton) {
        // All automatic radio buttons under one parent act as a single group, so checking one
        // clears each of the others.
        for (const WindowHandle sibling : GetChildren(GetParent(window)))
            if (sibling != window && SameClassName(GetWindowClassName(sibling), "Button") &&
                ButtonType(sibling) == kBsAutoRadioButton) {
                StateOf(sibling).check = 0;
                InvalidateRect(sibling, nullptr, true);
            }
        state.check = 1;
    }
    InvalidateRect(window, nullptr, true);
    Notify(window, kBnClicked);
}

void SetPushed(WindowHandle window, bool pushed) {
    ControlState& state = StateOf(window);
    // Mouse moves call this continuously while the button is held; without the early return each
    // of them would cause a repaint.
    if (state.pushed == pushed)
        return;
    state.pushed = pushed;
    InvalidateRect(window, nullptr, true);
}

void PaintButton(WindowHandle window, const PaintInfo& p) {
    const ControlState& state = StateOf(window);
    const Rect client = ClientOf(window);
    const uint32_t type = ButtonType(window);
    const bool enabled = IsWindowEnabled(window);
    if (type == kBsOwnerDraw) {
        // The item lives on the stack, so the parent may use the pointer only while it handles the
        // message.
        DrawItem item{kOdtButton, GetWindowId(window), 0, kOdaDrawEntire, 0, window, client, nullptr};
        if (state.pushed)
            item.state |= kOdsSelected;
        if (!enabled)
            item.state |= kOdsDisabled | kOdsGrayed;
        if (GetFocus() == window)
            item.state |= kOdsFocus;
        if (state.check)
            item.state |= kOdsChecked;
        SendMessage(GetParent(window), kWmDrawItem, GetWindowId(window), reinterpret_cast<intptr_t>(&item));
        return;
    }
    const std::string text = GetWindowTitle(window);
    const uint8_t ink = enabled ? kPaletteBlack : kPaletteShadow;
    if (IsPushType(type)) {
        Fill(p, client, kPaletteFace);
        Edge(p, client, state.pushed);
        // The label moves one pixel right and down with the pushed edge, which makes the button
        // look pressed in.
        const int32_t shift = state.pushed ? 1 : 0;
        const Rect r{client.left + shift, client.top + shift, client.right + shift, client.bottom + shift};
        Text(p, r, text, ink, kDtCenter | kDtVCenter | kDtSingleLine);
        return;
    }
    Fill(p, client, kPaletteFace);
    if (type == kBsGroupBox) {
        Edge(p, client, true);
        Text(p, Rect{client.left + 6, client.top, client.right, client.top + 16}, text, ink, kDtLeft);
        return;
    }
    // Check boxes and radio buttons: a box at the left, the text beside it.
    const int32_t boxTop = client.top + std::max(0, (client.bottom - client.top - kCheckBoxSize) / 2);
    const Rect box{client.left, boxTop, client.left + kCheckBoxSize, boxTop + kCheckBoxSize};
    Fill(p, box, kPaletteWhite);
    Edge(p, box, true);
    // The mark is inset by 3 pixels on each side, which leaves a square of 6 in the box of 12.
    if (state.check)
        Fill(p, Rect{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, kPaletteBlack);
    Text(p, Rect{box.right + 4, client.top, client.right, client.bottom}, text, ink, kDtLeft | kDtVCenter);
}

intptr_t ButtonProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    // kWmNcDestroy ends here as well, so the StateOf below can't bring the record back after it
    // was erased.
    if (CommonMessage(window, message, wparam, lparam, result))
        return result;
    ControlState& state = StateOf(window);
    switch (message) {
        case kWmGetDlgCode: {
            const uint32_t type = ButtonType(window);
            if (type == kBsDefPushButton)
                return kDlgcButton | kDlgcDefPushButton;
            return IsPushType(type) ? kDlgcButton | kDlgcUndefPushButton : kDlgcButton;
        }
        case kWmLButtonDown:
        // A double click's second press arrives as this message instead of kWmLButtonDown.
        // Treating both alike lets fast clicks count one by one.
        case kWmLButtonDblClk:
            SetFocus(window);
            // Capture keeps moves and the release coming to this button when the pointer is
            // outside it; without it the button could stay pushed.
            SetCapture(window);
            state.tracking = true;
            SetPushed(window, true);
            return 0;
        case kWmMouseMove:
            if (state.tracking) {
                const Rect r = ClientOf(window);
                const int32_t x = PointParamX(lparam), y = PointParamY(lparam);
                // The button rises when the pointer leaves it and sinks again on return, so a
                // release outside cancels the click.
                SetPushed(window, x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            }
            return 0;
        case kWmLButtonUp:
            // A release whose press didn't start on this button is no click.
            if (!state.tracking)
                return 0;
            // Tracking, capture and the pushed look are settled before ClickButton, because the
            // parent's handler runs inside it and may close the dialog. The state isn't touched
            // afterwards.
            state.tracking = false;
            ReleaseCapture();
            if (state.pushed) {
                SetPushed(window, false);
                ClickButton(window);
            }
            return 0;
        case kWmKeyDown:
            if (wparam == kVkSpace)
                SetPushed(window, true);
            return 0;
        case kWmKeyUp:
            if (wparam == kVkSpace && state.pushed) {
                SetPushed(window, false);
                ClickButton(window);
            }
            return 0;
        case kBmClick:
            ClickButton(window);
            return 0;
        case kBmGetCheck:
            return intptr_t(state.check);
        case kBmSetCheck:
            state.check = uint32_t(wparam);
            InvalidateRect(window, nullptr, true);
            return 0;
        case kBmGetState:
            return intptr_t(state.check | (state.pushed ? uint32_t(kBstPushed) : 0u) |
                            (GetFocus() == window ? uint32_t(kBstFocus) : 0u));
        case kBmSetState:
            SetPushed(window, wparam != 0);
            return 0;
        case kBmSetStyle:
            // Only the low 16 bits, which hold the button's own style, are replaced; the general
            // window style in the high bits stays.
            SetWindowStyle(window, (GetWindowStyle(window) & ~0xFFFFu) | uint32_t(wparam & 0xFFFF));
            if (lparam)
                InvalidateRect(window, nullptr, true);
            return 0;
        case kWmPaint: {
            PaintInfo p{};
            BeginPaint(window, p);
            PaintButton(window, p);
            EndPaint(window, p);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wparam, lparam);
    }
}

// ---- Static texts ----

intptr_t StaticProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    if (CommonMessage(window, message, wparam, lparam, result))
        return result;
    switch (message) {
        case kWmGetDlgCode:
            // This answer is what makes GetNextTabItem pass over static texts.
            return kDlgcStatic;
        case kWmLButtonDown:
        case kWmLButtonDblClk:
            // Without kSsNotify the parent hears nothing of clicks on the text.
            if (GetWindowStyle(window) & kSsNotify)
                Notify(window, message == kWmLButtonDown ? kStnClicked : kStnDblClk);
            return 0;
        case kWmPaint: {
            PaintInfo p{};
            BeginPaint(window, p);
            const uint32_t format = StaticTextFormat(GetWindowStyle(window));
            if (p.erase)
                Fill(p, ClientOf(window), kPaletteFace);
            Text(p, ClientOf(window), GetWindowTitle(window), kPaletteBlack, format | kDtWordBreak);
            EndPaint(window, p);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wparam, lparam);
    }
}

// ---- Edit fields (one line) ----

intptr_t EditProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    if (CommonMessage(window, message, wparam, lparam, result))
        return result;
    ControlState& state = StateOf(window);
    switch (message) {
        case kWmGetDlgCode:
            return kDlgcWantChars | kDlgcWantArrows | kDlgcHasSetSel;
        case kWmLButtonDown:
            SetFocus(window);
            return 0;
        case kEmLimitText:
            // A limit of 0 restores the default instead of blocking all typing.
            state.limit = wparam ? uint32_t(wparam) : 0x7FFE;
            return 0;
        // Editing happens only at the end of the text: a character is appended, or backspace
        // removes the last one. Other control characters, and characters beyond the limit, are
        // dropped without kEnChange, so the parent is told only of real changes.
        case kWmChar: {
            std::string text = GetWindowTitle(window);
            const uint8_t c = uint8_t(wparam);
            if (c == kVkBack) {
                if (text.empty())
                    return 0;
                text.pop_back();
            } else if (c >= 0x20 && c != 0x7F && text.size() < state.limit) {
                text.push_back(char(c));
            } else {
                return 0;
            }
            SetWindowTitle(window, text);
            InvalidateRect(window, nullptr, true);
            Notify(window, kEnChange);
            return 0;
        }
        case kWmPaint: {
            PaintInfo p{};
            BeginPaint(window, p);
            const Rect client = ClientOf(window);
            std::string text = GetWindowTitle(window);
            // Only the copy to be drawn is masked; the title keeps the real text. The underscore
            // that marks the focus is added after this, so it isn't masked with the rest.
            if (GetWindowStyle(window) & kEsPassword)
                text.assign(text.size(), '*');
            if (GetFocus() == window)
                text.push_back('_');
            Fill(p, client, kPaletteBlack);
            Text(p, Rect{client.left + 2, client.top, client.right, client.bottom}, text, kPaletteWhite,
                 kDtLeft | kDtVCenter | kDtSingleLine);
            EndPaint(window, p);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wparam, lparam);
    }
}

// ---- List boxes and combo boxes ----

int32_t VisibleRows(WindowHandle window, const ControlState& state) {
    // Counts whole rows only: a client height of 50 with rows of 16 gives 3. A list lower than one
    // row still counts as 1, so scrolling and painting always have a row to work with.
    const Rect client = ClientOf(window);
    return std::max(1, (client.bottom - client.top) / ItemHeight(state));
}

// Changes the selection and scrolls just far enough to show it. An index of -1 clears it; an index
// out of range, or the one already selected, does nothing and sends no notification.
void Select(WindowHandle window, int32_t index, uint32_t notification, bool notify) {
    ControlState& state = StateOf(window);
    if (index < -1 || index >= int32_t(state.items.size()) || index == state.selection)
        return;
    state.selection = index;
    const int32_t rows = VisibleRows(window, state);
    if (index >= 0 && index < state.top)
        state.top = index;
    // Puts the chosen row at the bottom: with 3 rows visible, index 7 sets top to 5 and rows 5 to
    // 7 show.
    if (index >= state.top + rows)
        state.top = index - rows + 1;
    InvalidateRect(window, nullptr, true);
    if (notify)
        Notify(window, notification);
}

// The item messages lists and combo boxes share; true when taken.
bool ItemMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam, bool combo,
                 intptr_t& result) {
    ControlState& state = StateOf(window);
    const int32_t count = int32_t(state.items.size());
    // Lists and combo boxes have their own message numbers for the same operations, so the numbers
    // are chosen first and one chain of tests serves both.
    const uint32_t add = combo ? kCbAddString : kLbAddString,
                   remove = combo ? kCbDeleteString : kLbDeleteString;
    const uint32_t reset = combo ? kCbResetContent : kLbResetContent,
                   getCount = combo ? kCbGetCount : kLbGetCount;
    const uint32_t getSel = combo ? kCbGetCurSel : kLbGetCurSel, setSel = combo ? kCbSetCurSel : kLbSetCurSel;
    const uint32_t getText = combo ? kCbGetLbText : kLbGetText;
    if (message == add) {
        state.items.emplace_back(lparam ? reinterpret_cast<const char*>(lparam) : "");
        InvalidateRect(window, nullptr, true);
        // The count was taken before the item went in, so it is the index of the new item.
        result = count;
    } else if (message == remove) {
        // Compared unsigned, so an index of -1 becomes huge and is refused by the same test.
        if (wparam >= uintptr_t(count)) {
            result = -1;
            return true;
        }
        state.items.erase(state.items.begin() + std::ptrdiff_t(wparam));
        if (state.selection >= int32_t(state.items.size()))
            state.selection = -1;
        InvalidateRect(window, nullptr, true);
        result = intptr_t(state.items.size());
    } else if (message == reset) {
        state.items.clear();
        state.selection = -1;
        state.top = 0;
        InvalidateRect(window, nullptr, true);
        result = 0;
    } else if (message == getCount) {
        result = count;
    } else if (message == getSel) {
        result = state.selection;
    } else if (message == setSel) {
        const int32_t index = int32_t(intptr_t(wparam));
        // An index at or past the end clears the selection, and the answer is then -1. Selecting
        // by message sends no notification; only the user's own actions do.
        Select(window, index >= count ? -1 : index, 0, false);
        result = index >= count ? -1 : index;
    } else if (message == getText) {
        // lparam: a buffer the caller sized by the text length query.
        if (wparam >= uintptr_t(count) || !lparam) {
            result = -1;
            return true;
        }
        const std::string& text = state.items[wparam];
        char* buffer = reinterpret_cast<char*>(lparam);
        text.copy(buffer, text.size());
        // The buffer needs the text's length plus one byte for this terminator, while the answer
        // counts the characters without it.
        buffer[text.size()] = 0;
        result = intptr_t(text.size());
    } else if (!combo && message == kLbGetTextLen) {
        result = wparam < uintptr_t(count) ? intptr_t(state.items[wparam].size()) : -1;
    } else if (!combo && message == kLbGetTopIndex) {
        result = state.top;
    } else {
        return false;
    }
    return true;
}

// An index of -1 is a combo box with nothing chosen: an owner then gets the item id 0xFFFFFFFF and
// an empty text, and the default drawing writes nothing. The text pointer leads into the control's
// own items and is valid only during the message.
void PaintItem(WindowHandle window, const PaintInfo& p, uint32_t type, int32_t index, const Rect& r,
               bool selected, bool ownerDrawn) {
    const ControlState& state = StateOf(window);
    if (ownerDrawn) {
        DrawItem item{type,
                      GetWindowId(window),
                      uint32_t(index),
                      kOdaDrawEntire,
                      selected ? kOdsSelected : 0u,
                      window,
                      r,
                      index >= 0 ? state.items[size_t(index)].c_str() : ""};
        SendMessage(GetParent(window), kWmDrawItem, GetWindowId(window), reinterpret_cast<intptr_t>(&item));
        return;
    }
    if (selected)
        Fill(p, r, kPaletteShadow);
    if (index >= 0)
        Text(p, Rect{r.left + 2, r.top, r.right, r.bottom}, state.items[size_t(index)], kPaletteWhite,
             kDtLeft | kDtSingleLine);
}

intptr_t ListBoxProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    if (CommonMessage(window, message, wparam, lparam, result) ||
        ItemMessage(window, message, wparam, lparam, false, result))
        return result;
    ControlState& state = StateOf(window);
    const bool notify = (GetWindowStyle(window) & kLbsNotify) != 0;
    const int32_t rows = VisibleRows(window, state), count = int32_t(state.items.size());
    switch (message) {
        case kWmGetDlgCode:
            return kDlgcWantArrows | kDlgcWantChars;
        case kWmLButtonDown:
        case kWmLButtonDblClk: {
            SetFocus(window);
            // With top 5 and rows 16 high, a click at y 40 gives 5 + 2 = 7. A click below the last
            // item only sets the focus.
            const int32_t index = state.top + PointParamY(lparam) / ItemHeight(state);
            if (index < count)
                Select(window, index, kLbnSelChange, notify);
            // Selecting the same item again is silent, so a double click on the chosen item brings
            // the parent kLbnDblClk alone.
            if (message == kWmLButtonDblClk && notify && index < count)
                Notify(window, kLbnDblClk);
            return 0;
        }
        case kWmKeyDown:
            if (wparam == kVkDown || wparam == kVkUp) {
                const int32_t next = state.selection + (wparam == kVkDown ? 1 : -1);
                // With no selection both arrow keys choose item 0, since -1 + 1 is 0 and -2 is
                // clamped to 0. In an empty list the clamped index is still 0, which Select
                // refuses.
                Select(window, std::clamp(next, 0, std::max(0, count - 1)), kLbnSelChange, notify);
            }
            return 0;
        case kWmVScroll: {
            // The furthest top that still fills the list: 10 items with 3 visible rows allow 0 to
            // 7. When all the items fit it is 0 and the list can't scroll.
            const int32_t last = std::max(0, count - rows);
            int32_t top = state.top;
            switch (wparam & 0xFFFF) {
                case kSbLineUp:
                    --top;
                    break;
                case kSbLineDown:
                    ++top;
                    break;
                case kSbPageUp:
                    top -= rows;
                    break;
                case kSbPageDown:
                    top += rows;
                    break;
                case kSbThumbPosition:
                    // The low word holds the scroll code and the high word the position, the same
                    // layout ScrollBarProc sends, so a parent can pass a bar's message on
                    // unchanged.
                    top = int32_t(wparam >> 16);
                    break;
                default:
                    break;
            }
            top = std::clamp(top, 0, last);
            if (top != state.top) {
                state.top = top;
                InvalidateRect(window, nullptr, true);
            }
            return 0;
        }
        case kWmPaint: {
            PaintInfo p{};
            BeginPaint(window, p);
            const Rect client = ClientOf(window);
            const int32_t height = ItemHeight(state);
            const bool ownerDrawn = (GetWindowStyle(window) & kLbsOwnerDrawFixed) != 0;
            // An owner draws its rows whole; the room below them is the list's own.
            const int32_t shown = std::clamp(count - state.top, 0, std::max(rows, 0));
            Fill(p,
                 ownerDrawn ? Rect{client.left, client.top + shown * height, client.right, client.bottom}
                            : client,
                 kPaletteBlack);
            for (int32_t row = 0; row < rows && state.top + row < count; ++row) {
                const Rect r{client.left, client.top + row * height, client.right,
                             client.top + (row + 1) * height};
                PaintItem(window, p, kOdtListBox, state.top + row, r, state.top + row == state.selection,
                          ownerDrawn);
            }
            EndPaint(window, p);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wparam, lparam);
    }
}

// A combo box is as tall as its face, one row of its font: the height it was
// made with also holds the list a drop-down box drops, and the rows below the
// face are the parent's, which paints them again when the box gives them up.
void FitComboBoxToFace(WindowHandle window) {
    const ControlState& state = StateOf(window);
    Rect now{};
    if (!GetWindowRect(window, now))
        return;
    // Measured from the height at creation and not from the present one, so a larger font can make
    // the box grow again. Made 100 high, it becomes 20 with rows of 16 and 28 with rows of 24.
    const int32_t face = std::min(state.templateHeight, ItemHeight(state) + 4);
    // Before kWmCreate has stored a height the face is 0, and the window is left alone.
    if (face <= 0 || now.bottom - now.top == face)
        return;
    MoveWindow(window, now.left, now.top, now.right - now.left, face);
    // Only shrinking uncovers part of the parent; growth needs no repaint there.
    if (const WindowHandle parent = GetParent(window); parent && now.bottom - now.top > face) {
        const Rect uncovered{now.left, now.top + face, now.right, now.bottom};
        InvalidateRect(parent, &uncovered, true);
    }
    InvalidateRect(window, nullptr, true);
}

// A combo box shows its chosen item; clicks and the arrow keys step through
// the list (it opens no list of its own).
intptr_t ComboBoxProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    if (message == kWmCreate) {
        Rect made{};
        GetWindowRect(window, made);
        // Has to be read before the first fit, which changes the height that is recorded here.
        StateOf(window).templateHeight = made.bottom - made.top;
        FitComboBoxToFace(window);
        return 0;
    }
    if (CommonMessage(window, message, wparam, lparam, result) ||
        ItemMessage(window, message, wparam, lparam, true, result)) {
        // CommonMessage has stored the new font by now, so the row height behind the face is the
        // new one.
        if (message == kWmSetFont)
            FitComboBoxToFace(window);
        return result;
    }
    ControlState& state = StateOf(window);
    const int32_t count = int32_t(state.items.size());
    switch (message) {
        case kWmGetDlgCode:
            return kDlgcWantArrows;
        case kWmLButtonDown:
        case kWmLButtonDblClk:
            SetFocus(window);
            // Clicking wraps round: of 3 items, index 2 is followed by 0, and -1 also leads to 0.
            // The count test keeps the remainder from dividing by zero. The arrow keys below stop
            // at both ends instead.
            if (count > 0)
                Select(window, (state.selection + 1) % count, kCbnSelChange, true);
            return 0;
        case kWmKeyDown:
            if ((wparam == kVkDown || wparam == kVkUp) && count > 0) {
                const int32_t next = state.selection + (wparam == kVkDown ? 1 : -1);
                Select(window, std::clamp(next, 0, count - 1), kCbnSelChange, true);
            }
            return 0;
        case kWmPaint: {
            PaintInfo p{};
            BeginPaint(window, p);
            const Rect client = ClientOf(window);
            const int32_t height = std::min(client.bottom - client.top, ItemHeight(state) + 4);
            // The button is a square at the right, and the item gets what remains: a face 100 wide
            // and 20 high gives a field of 80 and a button of 20.
            const Rect field{client.left, client.top, client.right - height, client.top + height};
            const Rect button{client.right - height, client.top, client.right, client.top + height};
            const bool ownerDrawn = (GetWindowStyle(window) & kCbsOwnerDrawFixed) != 0;
            if (!ownerDrawn)
                Fill(p, field, kPaletteBlack);
            PaintItem(window, p, kOdtComboBox, state.selection, field, false, ownerDrawn);
            Fill(p, button, kPaletteFace);
            Edge(p, button, false);
            EndPaint(window, p);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wparam, lparam);
    }
}

// ---- Scroll bars: they tell their parent; the parent moves the thumb ----

intptr_t ScrollBarProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    if (CommonMessage(window, message, wparam, lparam, result))
        return result;
    ControlState& state = StateOf(window);
    const bool vertical = (GetWindowStyle(window) & kSbsVert) != 0;
    const Rect client = ClientOf(window);
    const int32_t length = vertical ? client.bottom - client.top : client.right - client.left;
    // Each arrow is as long as the bar is thick, but at most a third of the length, so two arrows
    // and a thumb of the same size fit even in a short bar.
    const int32_t thickness =
        std::min(vertical ? client.right - client.left : client.bottom - client.top, length / 3);
    // At least 1, because an empty range would make the thumb's place a division by zero.
    const int32_t span = std::max(1, state.rangeMax - state.rangeMin);
    const int32_t track = std::max(0, length - 3 * thickness);
    // In a bar 100 long and 16 thick the track is 52, so position 50 in the range 0 to 100 puts
    // the thumb at 16 + 26 = 42. At position 100 it starts at 68 and ends at 84, where the second
    // arrow begins.
    const int32_t thumb = thickness + (state.position - state.rangeMin) * track / span;
    switch (message) {
        case kSbmSetRange:
            state.rangeMin = int32_t(intptr_t(wparam));
            state.rangeMax = int32_t(lparam);
            // The position is pulled into the new range. The upper bound is never let below the
            // lower one, since std::clamp requires that order even if the caller passes a reversed
            // range.
            state.position =
                std::clamp(state.position, state.rangeMin, std::max(state.rangeMin, state.rangeMax));
            InvalidateRect(window, nullptr, true);
            return 1;
        case kSbmSetPos: {
            const int32_t previous = state.position;
            state.position = std::clamp(int32_t(intptr_t(wparam)), state.rangeMin,
                                        std::max(state.rangeMin, state.rangeMax));
            if (lparam)
                InvalidateRect(window, nullptr, true);
            return previous;
        }
        case kSbmGetPos:
            return state.position;
        case kSbmGetRange:
            return state.rangeMax - state.rangeMin;
        case kWmLButtonDown:
        case kWmLButtonDblClk: {
            const int32_t at = vertical ? PointParamY(lparam) : PointParamX(lparam);
            // The arrows are tested first, then the track on either side of the thumb. With the
            // thumb at 42 to 58 in a bar 100 long and 16 thick, 30 pages up, 70 pages down and 50
            // hits the thumb.
            const uint32_t code = at < thickness             ? kSbLineUp
                                  : at >= length - thickness ? kSbLineDown
                                  : at < thumb               ? kSbPageUp
                                  : at >= thumb + thickness  ? kSbPageDown
                                                             : kSbThumbPosition;
            // A click on the thumb reports the present position, not a new one. The bar never
            // moves itself: the parent has to answer with kSbmSetPos for the thumb to change
            // place.
            const uintptr_t param =
                code == kSbThumbPosition ? (uintptr_t(state.position) << 16) | code : code;
            SendMessage(GetParent(window), vertical ? kWmVScroll : kWmHScroll, param, intptr_t(window));
            return 0;
        }
        case kWmPaint: {
            PaintInfo p{};
            BeginPaint(window, p);
            Fill(p, client, kPaletteShadow);
            // Turns a stretch along the bar into a rectangle across its whole thickness, so the
            // drawing below is the same for both directions.
            auto along = [&](int32_t from, int32_t to) {
                return vertical ? Rect{client.left, from, client.right, to}
                                : Rect{from, client.top, to, client.bottom};
            };
            for (const Rect r :
                 {along(0, thickness), along(length - thickness, length), along(thumb, thumb + thickness)}) {
                Fill(p, r, kPaletteFace);
                Edge(p, r, false);
            }
            EndPaint(window, p);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wparam, lparam);
    }
}

struct StandardClass {
    const char* name;
    WindowProc procedure;
};
// Registration and StandardControlProc both read this table, so a class added here is known to
// both.
constexpr StandardClass kStandardClasses[] = {
    {"Button", ButtonProc},   {"Static", StaticProc},     {"Edit", EditProc},
    {"ListBox", ListBoxProc}, {"ComboBox", ComboBoxProc}, {"ScrollBar", ScrollBarProc},
};

} // namespace

// The hooks are copied in and replace the earlier set as a whole. Nothing is repainted here;
// windows already drawn show the new painter at their next paint.
void SetControlPainter(const ControlPainter& painter) {
    gPainter = painter;
}

const ControlPainter& GetControlPainter() {
    return gPainter;
}

// Looks only at the two lowest style bits; a value that is neither centred nor right-aligned
// counts as left.
uint32_t StaticTextFormat(uint32_t style) {
    const uint32_t align = style & 0x3;
    if (align == kSsCenter)
        return kDtCenter;
    return align == kSsRight ? uint32_t(kDtRight) : uint32_t(kDtLeft);
}

// Can be called repeatedly: after the first time it only reports success.
bool RegisterStandardControls() {
    if (gRegistered)
        return true;
    for (const StandardClass& c : kStandardClasses)
        RegisterWindowClass(c.name, c.procedure, true);
    SetClassBackground("Static", kPaletteFace);
    gRegistered = true;
    return true;
}

// Gives null for a name that isn't in the table, so the caller has to test the result before using
// it.
WindowProc StandardControlProc(const std::string& className) {
    for (const StandardClass& c : kStandardClasses)
        if (SameClassName(className, c.name))
            return c.procedure;
    return nullptr;
}

void SetDialogProc(WindowHandle dialog, DialogProc procedure) {
    SetProp(dialog, kDialogProcProp, reinterpret_cast<intptr_t>(procedure));
}

DialogProc GetDialogProc(WindowHandle dialog) {
    return reinterpret_cast<DialogProc>(GetProp(dialog, kDialogProcProp));
}

// The dialog's own procedure sees each message first, and a nonzero answer ends the matter. Zero
// means not handled, so the defaults below run even when the procedure acted on the message but
// returned 0.
intptr_t DefDlgProc(WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (const DialogProc procedure = GetDialogProc(dialog)) {
        const intptr_t answer = procedure(dialog, message, wparam, lparam);
        if (answer != 0)
            return answer;
    }
    switch (message) {
        case kWmClose:
            // Posted: a dialog ended while closing is gone before it arrives.
            PostMessage(dialog, kWmCommand, CommandParam(kIdCancel, kBnClicked),
                        intptr_t(GetDlgItem(dialog, kIdCancel)));
            return 0;
        case kWmEraseBkgnd: {
            // Dialogs have no class background: the face colour fills them.
            Rect update{0, 0, 0, 0};
            // Without a painter or an area to update, the answer 0 says that the background wasn't
            // erased.
            if (!gPainter.fill || !GetUpdateRect(dialog, update))
                return 0;
            gPainter.fill(PaintInfo{dialog, update, false}, update, kPaletteFace);
            return 1;
        }
        case kWmInitDialog:
        case kWmNcCreate:
            // A window whose kWmNcCreate is answered with 0 isn't created, so this default has to
            // be 1.
            return message == kWmNcCreate ? 1 : 0;
        default:
            return DefWindowProc(dialog, message, wparam, lparam);
    }
}

// Collects the visible, enabled children that don't call themselves static, in child order, and
// moves one place with wrapping. When from isn't among them, for instance because nothing has the
// focus, the walk starts at the first stop, or at the last when going back. Gives 0 when there is
// no stop.
WindowHandle GetNextTabItem(WindowHandle dialog, WindowHandle from, bool previous) {
    std::vector<WindowHandle> stops;
    for (const WindowHandle child : GetChildren(dialog))
        if (IsWindowVisible(child) && IsWindowEnabled(child) &&
            !(SendMessage(child, kWmGetDlgCode, 0, 0) & kDlgcStatic))
            stops.push_back(child);
    if (stops.empty())
        return 0;
    const auto at = std::find(stops.begin(), stops.end(), from);
    if (at == stops.end())
        return previous ? stops.back() : stops.front();
    const size_t index = size_t(at - stops.begin());
    // The size is added before 1 is taken off because the index is unsigned: going back from 0
    // among 3 stops gives (0 + 3 - 1) % 3 = 2.
    return stops[previous ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size()];
}

// True means the message is finished with, including its dispatch at the end, so the caller must
// not dispatch it again. False means it belongs to a window outside this dialog.
bool IsDialogMessage(WindowHandle dialog, const Message& message) {
    if (!IsWindow(dialog) || (message.window != dialog && !IsChild(dialog, message.window)))
        return false;
    if (message.message == kWmKeyDown) {
        const WindowHandle focus = GetFocus();
        const uint32_t code = focus ? uint32_t(SendMessage(focus, kWmGetDlgCode, message.wparam, 0)) : 0;
        switch (message.wparam) {
            case kVkTab:
                SetFocus(GetNextTabItem(dialog, focus, GetKeyState(kVkShift) < 0));
                return true;
            case kVkReturn: {
                uint32_t id = kIdOk;
                // A focused push button takes Return for itself. With the focus elsewhere, a check
                // box included, the first default push button is used, and kIdOk when the dialog
                // has none.
                if (code & (kDlgcDefPushButton | kDlgcUndefPushButton))
                    id = GetWindowId(focus);
                else
                    for (const WindowHandle child : GetChildren(dialog))
                        if (SameClassName(GetWindowClassName(child), "Button") &&
                            (GetWindowStyle(child) & kBsTypeMask) == kBsDefPushButton) {
                            id = GetWindowId(child);
                            break;
                        }
                // The dialog gets the command directly, without the button passing through
                // ClickButton, so the button doesn't appear pressed.
                SendMessage(dialog, kWmCommand, CommandParam(id, kBnClicked),
                            intptr_t(GetDlgItem(dialog, id)));
                return true;
            }
            case kVkEscape:
                SendMessage(dialog, kWmCommand, CommandParam(kIdCancel, kBnClicked),
                            intptr_t(GetDlgItem(dialog, kIdCancel)));
                return true;
            default:
                break;
        }
    }
    TranslateMessage(message);
    DispatchMessage(message);
    return true;
}

// Stores the result and hides the window but doesn't destroy it, so the result can still be read
// from the property. A second call replaces the first result.
bool EndDialog(WindowHandle dialog, intptr_t result) {
    if (!IsWindow(dialog))
        return false;
    SetProp(dialog, kDialogResultProp, result);
    ShowWindow(dialog, false);
    return true;
}

} // namespace host
