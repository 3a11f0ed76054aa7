// Edit fields: typing, the caret, its blink, scrolling and drawing.
#include "shell/dlg/edit.h"

#include "host/HostLocale.h"
#include "host/HostWindow.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/skin.h"
#include "shell/dlg/timer.h"
#include "shell/gds/font.h"
#include "shell/gds/palette.h"
#include "shell/window.h"

#include <algorithm>
#include <cstring>

// Runs a single-line text field from event to pixels. EditProc sends key events to caret moves and
// deletion, characters to insertion, clicks to caret placement and user messages to setup and
// teardown. The editing steps change the text, caret and flags and ask for a redraw; a changed
// text may also set kEditRescroll, so that EditDrawText scrolls before it composes the line. The
// text buffer lives from the open message to the destroy message, and a null text makes editing
// and drawing do nothing. Caret and scroll offset count bytes, so code that moves them checks for
// two-byte characters.
void (*EditCursorHook)(uint32_t show) = nullptr;

namespace {

constexpr uint8_t kCaretGlyph = 166;
constexpr uint32_t kCaretShownMs = 500;
constexpr uint32_t kCaretHiddenMs = 250;
// Spliced into the drawn line by EditComposeLine and never stored in the text; the three bytes
// count against the 255 a line can hold.
constexpr char kCaretBytes[3] = {char(kTextCaretMark), char(kCaretGlyph), char(kTextPreviousColour)};
constexpr uint32_t kKoreanCodePage = 949;

constexpr uint16_t kAnyModifier = kModShift | kModControl | kModAlt;

uint32_t TextLength(const _CTRL* f) {
    return f->text ? uint32_t(std::strlen(f->text)) : 0;
}

void SetCursorShown(uint32_t show) {
    if (EditCursorHook)
        EditCursorHook(show);
}

// Holding these capture slots brings the next mouse move or press to the field wherever it
// happens, which is how the hidden cursor gets shown again. The typing flag keeps the hook calls
// paired, one hide to one show.
void BeginTyping(_CTRL* f) {
    if (f->edit.typing)
        return;
    SetCursorShown(0);
    CtrlSetCapture(f, uint16_t(EventType::MouseMove));
    CtrlSetCapture(f, uint16_t(EventType::LeftDown));
    CtrlSetCapture(f, uint16_t(EventType::RightDown));
    f->edit.typing = 1;
}

void EndTyping(_CTRL* f) {
    if (!f->edit.typing)
        return;
    SetCursorShown(1);
    // Drops every slot the field holds and its queued activation too, not just the slots taken in
    // BeginTyping.
    CtrlForget(f);
    f->edit.typing = 0;
}

// Flips the caret and arms the timer again for the phase just begun: 500 ms shown, then 250 ms
// hidden, a cycle of 750 ms.
void EditCaretBlink(_CTRL* f, uint16_t id) {
    f->flags ^= kEditCaretShown;
    DlgSetTimer(id, f, (f->flags & kEditCaretShown) ? kCaretShownMs : kCaretHiddenMs, EditCaretBlink);
    CtrlMarkRedraw(f);
}

void EditInit(_CTRL* f) {
    CtrlSelectFont(f);
    CaretChar = kCaretGlyph;
    FontSelect(nullptr);
    auto* buffer = static_cast<char*>(KMEM_ALLOC(kEditBufferSize, 0));
    // The block is not zeroed, so this terminator is what makes the text empty.
    buffer[0] = 0;
    f->edit = {};
    // Insert mode shares its bit with the colour nibble: 0x10 >> 4 gives colour 1. Toggling to
    // overwrite leaves 0, which EditDrawText turns into colour 2, so the mode shows in the text
    // colour.
    f->edit.editFlags = kEditInsertMode; // also the colour nibble: text colour 1
    f->text = buffer;
}

void EditFree(_CTRL* f) {
    DlgKillTimer(kTimerCaretBlink, f);
    if (f->text)
        KMEM_FREE(f->text);
    f->text = nullptr;
    EndTyping(f);
}

int32_t CharWidthAt(const char* text, uint32_t at, uint32_t& bytes) {
    const uint8_t byte = uint8_t(text[at]);
    bytes = 1;
    // A lead byte right before the terminator counts as one byte, so callers never step past the
    // end of the text.
    if (EditDbcsPos(at, text) == 1 && text[at + 1]) {
        bytes = 2;
        return DbcsCharWidth;
    }
    return FontCharWidth(byte);
}

// The first visible byte moved back from `from` while the characters before
// it fit in `room` pixels.
uint32_t BackWhileFits(const char* text, uint32_t from, int32_t room) {
    uint32_t first = from;
    while (first > 0) {
        uint32_t back = 1;
        if (first >= 2 && EditDbcsPos(first - 2, text) == 1)
            back = 2;
        uint32_t bytes = 0;
        const int32_t width = CharWidthAt(text, first - back, bytes);
        // A character that would exactly fill the room is left out too. With room 20 and widths of
        // 8, two characters fit (20, 12, 4) and the third stops the loop.
        if (width >= room)
            break;
        room -= width;
        first -= back;
    }
    return first;
}

// Returns 1 for a key the field takes, even when the caret is already at an end and nothing
// changes, and 0 for a key left to others.
uint32_t EditKey(_CTRL* f, const _EVENT* e) {
    CtrlEditFields& ed = f->edit;
    const uint32_t length = TextLength(f);
    switch (e->key) {
        case host::kVkInsert:
            if (e->mods & kAnyModifier)
                return 0;
            ed.editFlags ^= kEditInsertMode;
            CtrlMarkRedraw(f);
            return 1;
        case host::kVkEnd:
        case host::kVkHome:
            ed.caret = uint8_t(e->key == host::kVkEnd ? length : 0);
            CtrlMarkRedraw(f);
            return 1;
        case host::kVkLeft:
            if (ed.caret == 0)
                return 1;
            --ed.caret;
            // The caret must not rest between the two bytes of a character: with a two-byte
            // character at offsets 1 and 2, Left from 3 reaches 2 and then goes on to 1.
            if (ed.caret > 0 && EditDbcsPos(ed.caret, f->text) == 2)
                --ed.caret;
            CtrlMarkRedraw(f);
            return 1;
        case host::kVkRight:
            if (ed.caret >= length)
                return 1;
            ++ed.caret;
            if (ed.caret < length && EditDbcsPos(ed.caret, f->text) == 2)
                ++ed.caret;
            CtrlMarkRedraw(f);
            return 1;
        case host::kVkDelete:
            if (ed.caret < length) {
                // The first call slides the second byte down to the caret, so the same call
                // removes it. If the lead byte was the last byte of the text, the second call
                // finds nothing and returns.
                if (EditDbcsPos(ed.caret, f->text) == 1)
                    EditDeleteChar(f, true);
                EditDeleteChar(f, true);
            }
            return 1;
        default:
            return 0;
    }
}

uint32_t EditChar(_CTRL* f, const _EVENT* e) {
    EditShowCaret(1, f);
    CtrlEditFields& ed = f->edit;
    if (e->key == host::kVkBack && ed.caret > 0) {
        BeginTyping(f);
        if (ed.caret >= 2 && EditDbcsPos(ed.caret - 2, f->text) == 1)
            EditDeleteChar(f, false);
        EditDeleteChar(f, false);
        return 1;
    }
    CtrlSelectFont(f);
    // The glyph lookup depends on the selected font, so the field's own font decides which
    // characters can be typed.
    const bool hasGlyph = FontGlyph(uint8_t(e->key)) != nullptr;
    FontSelect(nullptr);
    if (!hasGlyph)
        return 0;
    BeginTyping(f);
    EditInsertChar(f, uint8_t(e->key));
    // The character counts as taken even when EditInsertChar refuses it because the text is full.
    return 1;
}

uint32_t EditUserMsg(_CTRL* f, _EVENT* e) {
    switch (e->code) {
        case kMsgOpen:
            EditInit(f);
            break;
        case kMsgDestroy:
            EditFree(f);
            break;
        case kMsgFocusIn:
            EditShowCaret(1, f);
            break;
        // CtrlSetCapture sends this message to a holder that loses its slot, so the field also
        // stops typing and hides its caret when another control takes the mouse.
        case kMsgFocusOut:
            EndTyping(f);
            EditShowCaret(0, f);
            CtrlMarkRedraw(f);
            break;
        default:
            break;
    }
    return DlgDefaultProc(e, f);
}

} // namespace

uint32_t EditProc(_CTRL* f, _EVENT* e) {
    switch (EventType(e->type)) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
            return f->text ? EditKey(f, e) : 0;
        case EventType::Character:
            return f->text ? EditChar(f, e) : 0;
        case EventType::MouseMove:
            EndTyping(f);
            // Answering 0 lets the move go on to the dialogs after the cursor is back.
            return 0;
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
            EditShowCaret(1, f);
            EndTyping(f);
            EditCaretFromPoint(e, f);
            return 1;
        case EventType::UserMessage:
            return EditUserMsg(f, e);
        default:
            return 0;
    }
}

void EditSetText(const char* text, _CTRL* f) {
    // The buffer is created by the open message, so text set before that is dropped.
    if (!f->text)
        return;
    KStrCopy(f->text, text, kEditBufferSize);
    f->edit.caret = uint8_t(TextLength(f));
    f->edit.editFlags |= kEditRescroll;
    if (f->flags & kCtrlVisible)
        CtrlMarkRedraw(f);
}

bool EditInsertChar(_CTRL* f, uint8_t byte) {
    const uint32_t length = TextLength(f);
    if (!f->text || length >= kEditMaxText)
        return false;
    CtrlEditFields& ed = f->edit;
    const uint32_t caret = std::min<uint32_t>(ed.caret, length);
    if (caret == length) {
        f->text[caret] = char(byte);
        f->text[caret + 1] = 0;
    } else if (ed.editFlags & kEditInsertMode) {
        // The count includes the terminator: for "abcd" with the caret at 1, four bytes move up by
        // one.
        std::memmove(f->text + caret + 1, f->text + caret, length - caret + 1);
        f->text[caret] = char(byte);
    } else {
        f->text[caret] = char(byte);
    }
    // The length was at most 254 here, so the new caret is at most 255 and fits its byte.
    ed.caret = uint8_t(caret + 1);
    ed.editFlags |= kEditRescroll;
    CtrlMarkRedraw(f);
    return true;
}

void EditDeleteChar(_CTRL* f, bool forward) {
    const uint32_t length = TextLength(f);
    if (length == 0)
        return;
    CtrlEditFields& ed = f->edit;
    uint32_t at = std::min<uint32_t>(ed.caret, length);
    if (!forward) {
        if (at == 0)
            return;
        --at;
        ed.caret = uint8_t(at);
    } else if (at == length) {
        return;
    }
    // Moves the rest of the text and its terminator: for "abc" at offset 1, two bytes move down.
    std::memmove(f->text + at, f->text + at + 1, length - at);
    // With nothing scrolled off to the left, a shorter text cannot need a new offset.
    if (ed.firstVisible != 0)
        ed.editFlags |= kEditRescroll;
    CtrlMarkRedraw(f);
}

void EditShowCaret(uint32_t show, _CTRL* f) {
    if (show) {
        f->flags |= kEditCaretShown;
        DlgSetTimer(kTimerCaretBlink, f, kCaretShownMs, EditCaretBlink);
    } else {
        f->flags &= ~kEditCaretShown;
        // A timer left running would flip the flag and bring the caret back.
        DlgKillTimer(kTimerCaretBlink, f);
    }
    CtrlMarkRedraw(f);
}

void EditCaretFromPoint(const _EVENT* e, _CTRL* f) {
    const _CTRL* dialog = CtrlDialogOf(f);
    // The event is in screen coordinates, the field's rectangle is relative to its dialog.
    const int32_t x = e->x - dialog->left, y = e->y - dialog->top;
    if (!f->text || x < f->left || x > f->right || y < f->top || y > f->bottom)
        return;
    uint32_t caret = 0;
    if (x > f->left) {
        CtrlSelectFont(f);
        const int32_t width = FontTextWidth(f->text);
        FontSelect(nullptr);
        const uint32_t length = TextLength(f);
        const int32_t dx = x - f->left;
        // Takes the click's share of the text width as its share of the bytes: 20 pixels into 80
        // with 10 bytes gives caret 2. An empty text has width 0 and takes the other branch, so
        // there is no division by zero.
        caret = dx < width ? uint32_t(dx) * length / uint32_t(width) : length;
    }
    if (caret > 0 && EditDbcsPos(caret, f->text) == 2)
        --caret;
    f->edit.caret = uint8_t(caret);
    CtrlMarkRedraw(f);
}

namespace {

// Scrolls with the field's font selected.
void ScrollWithFont(_CTRL* f) {
    CtrlEditFields& ed = f->edit;
    // The inclusive field width less both margins and the caret glyph, so the caret still fits
    // after the last character: left 10, right 109, margin 4 and glyph width 6 give 86.
    ed.textWidth = int16_t(f->right - 2 * ed.marginX - f->left - FontCharWidth(kCaretGlyph) + 1);
    const uint32_t length = TextLength(f);
    const uint32_t caret = std::min<uint32_t>(ed.caret, length);
    // With the menu fonts the view stays put until the caret leaves it on either side, and then
    // moves just far enough to show it.
    if (LoadedFontSetKind() == FontSetKind::Menus) {
        if (caret < ed.firstVisible) {
            ed.firstVisible = uint8_t(caret);
            return;
        }
        int32_t width = 0;
        for (uint32_t i = ed.firstVisible; i < caret;) {
            uint32_t bytes = 0;
            width += CharWidthAt(f->text, i, bytes);
            i += bytes;
        }
        if (width >= ed.textWidth)
            ed.firstVisible = uint8_t(BackWhileFits(f->text, caret, ed.textWidth));
        return;
    }
    // Otherwise the view holds as much of the end of the text as fits, pulled left if the caret
    // lies before it. With 30 characters of width 8 and 86 pixels, the first is 20; a caret at 12
    // makes it 12.
    const uint32_t first = BackWhileFits(f->text, length, ed.textWidth);
    ed.firstVisible = uint8_t(std::min(first, caret));
}

} // namespace

void EditScrollToCaret(_CTRL* f) {
    if (!f->text)
        return;
    // Widths come from the selected font. Selecting it out here lets ScrollWithFont return early
    // and still have the font reset.
    CtrlSelectFont(f);
    ScrollWithFont(f);
    FontSelect(nullptr);
}

uint32_t EditDbcsPos(uint32_t position, const char* text) {
    if (host::AnsiCodePage() != kKoreanCodePage || !text)
        return 0;
    // Scans from the start because a byte's value alone does not tell a lead byte from a second
    // byte. For a single byte followed by a two-byte character, positions 0 to 3 give 0, 1, 2, 0.
    for (uint32_t i = 0; text[i]; ++i) {
        const bool lead = IsDbcsLeadByte(uint8_t(text[i]));
        if (i == position)
            return lead ? 1 : 0;
        if (lead && text[i + 1]) {
            if (i + 1 == position)
                return 2;
            ++i;
        }
    }
    return 0;
}

uint32_t EditComposeLine(const _CTRL* f, char (&line)[kEditBufferSize]) {
    line[0] = 0;
    if (!f->text)
        return 0;
    const CtrlEditFields& ed = f->edit;
    const uint32_t length = TextLength(f);
    const uint32_t first = std::min<uint32_t>(ed.firstVisible, length);
    const char* visible = f->text + first;
    const uint32_t visibleLength = length - first;
    constexpr uint32_t room = kEditBufferSize - 1;
    const bool caretShown = (f->flags & kEditCaretShown) && ed.caret >= first && ed.caret <= length;
    if (!caretShown) {
        const uint32_t n = std::min(visibleLength, room);
        std::memcpy(line, visible, n);
        line[n] = 0;
        return n;
    }
    // The whole line, caret bytes included, is bounded by the buffer: the
    // head before the caret keeps room for the caret, the tail gets what is left.
    const uint32_t head = std::min<uint32_t>(ed.caret - first, room - sizeof(kCaretBytes));
    std::memcpy(line, visible, head);
    std::memcpy(line + head, kCaretBytes, sizeof(kCaretBytes));
    uint32_t n = head + uint32_t(sizeof(kCaretBytes));
    // The head never exceeds the visible length, so the subtraction cannot wrap. With 255 bytes
    // and the caret at the end, the head is 252, the caret bytes fill the line to 255 and the tail
    // is 0.
    const uint32_t tail = std::min(visibleLength - head, room - n);
    std::memcpy(line + n, visible + head, tail);
    n += tail;
    line[n] = 0;
    return n;
}

void EditDrawText(_CTRL* f, const GdsRect& clip) {
    if (!f->text)
        return;
    CtrlEditFields& ed = f->edit;
    // Must come before the font is selected below, since scrolling ends by resetting the font.
    if (ed.editFlags & kEditRescroll)
        EditScrollToCaret(f);
    CtrlSelectFont(f);
    CtrlUpdateFocusMark(f);
    if ((f->flags & kCtrlFocusMark) && !(f->flags & kCtrlNoFocusOutline)) {
        DrawColour = UiColours[0];
        DrawFrameRect(f->top, f->left, f->right - f->left + 1, f->bottom - f->top + 1);
    }
    char line[kEditBufferSize];
    EditComposeLine(f, line);
    const uint8_t colour = uint8_t(ed.editFlags >> 4);
    FontSetColours(colour ? colour : 2);
    TextClip = {int16_t(std::max<int32_t>(clip.left, f->left)), int16_t(std::max<int32_t>(clip.top, f->top)),
                int16_t(std::min<int32_t>(clip.right, f->right)),
                int16_t(std::min<int32_t>(clip.bottom, f->bottom))};
    // Drawing state is shared: wrapping is off for this one line and is then set to 1, whatever it
    // was before.
    WordWrap = 0;
    TextFormat = kTextLeft | kTextNoVertical;
    FontDrawText(line, f->left + ed.marginX, f->top + ed.marginY);
    WordWrap = 1;
    FontSelect(nullptr);
}
