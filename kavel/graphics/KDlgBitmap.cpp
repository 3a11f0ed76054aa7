// Dialog art and painting: bitmaps attached to windows and classes by
// usage, the visible region of a window, drawing through it onto the
// display's primary surface with the software cursor composited in, owner-
// drawn buttons, the static text class, and the painter through which the
// host's controls draw their faces and texts.
//
// Every drawing call locks the primary, draws each rectangle of the visible
// region (the part under the cursor through a cursor-sized buffer that is
// ANDed with the mask and ORed with the image) and unlocks with the list of
// drawn rectangles, so only they reach the screen. Compositing the cursor is
// idempotent ((x & m | i) & m | i = x & m | i), so pixels read back from the
// screen may carry it already.
#include "host/HostControls.h"
#include "host/HostFont.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KList.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDlgInternal.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KGdi.h"
#include "kavel/graphics/KRgn.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Keeps a list of 8-bit pictures and turns lookups in it into pixels on the screen. A drawing call
// picks a record with KDlgFindBitmap, describes the copy in a Source and hands it to DrawInWindow,
// which finds the visible rectangles; DrawScreenRects then locks the display and Render moves the
// pixels. Text takes the same path, with a canvas read back from the screen as its source. The
// record list, the software cursor and the cache of imported fonts are shared by these functions
// and stay until KDlgReleasePainting. Records and cursor hold the caller's pixel pointers, so that
// memory must outlive them.
struct BITMAPREC {
    TKLink link;
    // Nonzero ties the record to this one window, and the lookup then ignores parent, class and
    // style filter. Zero makes it a class record.
    host::WindowHandle window;
    // For class records, the direct parent a window must have; 0 accepts every parent.
    host::WindowHandle parent;
    uint32_t usage;
    // Low four bits limit the window's type bits, and bit 0x10000 switches off the test that all
    // filter bits are present in the style. KDlgFindBitmap holds the exact rule.
    uint32_t styleFilter;
    // Kept by pointer and never freed here. Rows are `width` bytes apart with no padding, because
    // TiledSource passes the width as the pitch.
    const uint8_t* pixels;
    // Right and bottom are exclusive. KDlgSetBitmap stores only non-empty rectangles that lie
    // inside the picture.
    RECT source;
    int32_t width, height;
    int32_t offsetX, offsetY; // stored, not read
    char className[32];
};

namespace {

// When this property is set, its value replaces the current window style in every style test made
// through StyleForMatching.
constexpr const char* kPropOrigStyle = "KDlg_OrigStyle";
constexpr const char* kPropFont = "KDlg_Font";
// Ternary raster operations as Windows encodes them: the byte in bits 16 to 23 is the truth table,
// so 0x88 is source AND destination, 0xEE is source OR destination and 0x55 is NOT destination,
// which needs no source.
constexpr uint32_t kRopAnd = 0x8800C6, kRopOr = 0xEE0086, kRopInvert = 0x550009;
// The order of the faces in a strip, top to bottom: normal, pressed, focused, pressed and focused,
// disabled. 1280 is 256 + 1024, so the fifth face serves both disabled usages with one record. The
// zero ends the list.
constexpr uint32_t kModeOneUsages[] = {16, 64, 32, 128, 1280, 0};
constexpr uint32_t kBackgroundOnly[] = {1, 0};

// Order matters: new records go to the front and lookups stop at the first match, so the latest
// attachment wins.
TKExplicitList<BITMAPREC> gBitmaps;

struct SoftwareCursor {
    const uint8_t* mask = nullptr;
    const uint8_t* image = nullptr;
    int32_t width = 0, height = 0;
    // -1 means no position yet; together with the null images it keeps a cleared cursor inactive.
    int32_t x = -1, y = -1;
    bool Active() const { return mask && image && x >= 0 && y >= 0; }
    // The image's top-left pixel lies at the cursor position itself; no hot spot is taken off.
    RECT Rect() const { return RECT{x, y, x + width, y + height}; }
};
SoftwareCursor gCursor;
// Scratch pixels the size of the cursor, kept between calls to save allocations. Its contents mean
// nothing outside the one rectangle DrawScreenRects is working on.
std::vector<uint8_t> gCursorBuffer;
int32_t gPaintDepth = 0;
// Maps host font handles to their imported glyphs. A null entry is kept on purpose: it records
// that an import gave nothing, so it is not tried again at every paint.
std::map<uintptr_t, HKGDIFONT> gImportedFonts;
host::FontHandle gFallbackFont = 0;
bool gPainterInstalled = false;

// Shared exit for bad arguments: sets the last error and gives the 0 the caller returns.
uint32_t Refuse() {
    KErrSetLastError(KERR_INVALID_PARAMETER);
    return 0;
}

// Rectangles that do not meet give a result with right below left or bottom below top, so callers
// test it with IsRectEmpty before taking its size.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
RECT Offset(const RECT& r, int32_t dx, int32_t dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
RECT FromHost(const host::Rect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}
RECT ClientRectOf(host::WindowHandle window) {
    host::Rect r{0, 0, 0, 0};
    host::GetClientRect(window, r);
    return FromHost(r);
}

bool EqualNoCase(const char* a, const char* b) {
    return host::SameClassName(a, b);
}

// Drops a leading "KDlg" in any letter case, so a window of class "KDlgStatic" is found by a
// record attached to "Static".
std::string ClassForMatching(host::WindowHandle window) {
    std::string name = host::GetWindowClassName(window);
    if (name.size() >= 4 && EqualNoCase(name.substr(0, 4).c_str(), "KDlg"))
        name = name.substr(4);
    return name;
}

uint32_t StyleForMatching(host::WindowHandle window) {
    if (host::HasProp(window, kPropOrigStyle))
        return uint32_t(host::GetProp(window, kPropOrigStyle));
    return host::GetWindowStyle(window);
}

// ---- The visible region ----

// Takes away a window's rectangle (in `into`'s client coordinates) and, for
// transparent or hidden windows, what the rule says of their descendants.
void SubtractWindow(uint32_t region, host::WindowHandle into, host::WindowHandle window) {
    // A hidden window hides its children too, so nothing below it can cover anything.
    if (!host::IsWindowVisible(window))
        return; // with all its descendants
    // A transparent window covers nothing itself, but its children may, so each of them is judged
    // on its own.
    if (host::GetWindowExStyle(window) & host::kWsExTransparent) {
        for (const host::WindowHandle child : host::GetChildren(window))
            SubtractWindow(region, into, child);
        return;
    }
    // The full window rectangle is taken, frame included, and moved into the client coordinates of
    // `into`, the system the region is kept in. Children need no visit here, as the parent's whole
    // rectangle is already gone.
    host::Rect screen{};
    host::GetScreenRect(window, screen);
    int32_t x = screen.left, y = screen.top;
    host::ScreenToClient(into, x, y);
    const RECT r{x, y, x + (screen.right - screen.left), y + (screen.bottom - screen.top)};
    KRgnCombineRect(region, &r, 0, KRGN_DIFF);
}

// The window's visible part in client coordinates, limited to `clip`.
std::vector<RECT> VisibleRects(host::WindowHandle window, const RECT& clip) {
    std::vector<RECT> out;
    const RECT area = Intersect(ClientRectOf(window), clip);
    if (IsRectEmpty(area))
        return out;
    uint32_t region = 0;
    // Without a region the result is empty, and callers then draw nothing, just as for a fully
    // covered window.
    if (!KRgnCreate(&region, 0))
        return out;
    KRgnCombineRect(region, &area, 0, KRGN_OR);
    // The window's own children come off first, so art drawn for a dialog does not run over its
    // controls.
    for (const host::WindowHandle child : host::GetChildren(window))
        SubtractWindow(region, window, child);
    // Climbs the parent chain. At each level the siblings listed before `w` lie in front of it and
    // may cover the target, even when they belong to an ancestor's level.
    for (host::WindowHandle w = window; host::GetParent(w); w = host::GetParent(w)) {
        for (const host::WindowHandle sibling : host::GetChildren(host::GetParent(w))) {
            if (sibling == w)
                break; // the rest lie below it
            SubtractWindow(region, window, sibling);
        }
    }
    uint32_t count = 0;
    // The first call, with no buffer, asks for the count; the second fills the rectangles. The
    // resize afterwards follows the count the second call reports.
    KRgnGetRects(region, &count, nullptr);
    out.resize(count);
    if (count)
        KRgnGetRects(region, &count, out.data());
    out.resize(count);
    KRgnDelete(region);
    return out;
}

// A window is drawn only while it and its ancestors are shown and not minimised.
bool IsDrawable(host::WindowHandle window) {
    for (host::WindowHandle w = window; w; w = host::GetParent(w))
        if (!host::IsWindowVisible(w) || host::IsIconic(w))
            return false;
    return host::IsWindow(window);
}

// ---- Drawing through a region ----

// What lands on the screen: a source rectangle copied with its top-left at
// (destX, destY), or tiled from (destX, destY) with the phase (offsetX,
// offsetY) there; without pixels, only the pattern.
struct Source {
    const uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    // The part of the picture to use, in bitmap pixels. When tiled it is the tile; otherwise it
    // fixes both the origin and the largest area drawn.
    RECT rect{0, 0, 0, 0};
    bool tiled = false;
    int32_t offsetX = 0, offsetY = 0;
    // A screen position, not a client one. DrawInWindow shifts the visible rectangles to the
    // screen but leaves these two as they are, so callers convert them first.
    int32_t destX = 0, destY = 0;
    uint32_t pattern = 0;
    uint32_t rop = KBLT_SRCCOPY;
};

// Draws the source over screen rectangle r into a buffer whose first pixel
// is the screen point (bx, by).
void Render(uint8_t* buffer, int32_t pitch, int32_t bx, int32_t by, RECT r, const Source& s) {
    if (s.tiled) {
        // The phase grows with the distance of r from the anchor, so the pattern stays put however
        // the visible region is cut up. With destX 100, offsetX 0 and r.left 130 the tile starts
        // at phase 30, just as if it had been drawn from 100 onwards.
        const RECT destination = Offset(r, -bx, -by);
        KBltRopTiled(buffer, &destination, pitch, s.pixels, &s.rect, s.pitch, s.offsetX + (r.left - s.destX),
                     s.offsetY + (r.top - s.destY), s.pattern, s.rop);
        return;
    }
    // Cuts r down to where the picture lands, so that no pixel outside the source rectangle is
    // read. Without pixels the pattern covers the whole of r.
    if (s.pixels) {
        const RECT landed{s.destX, s.destY, s.destX + (s.rect.right - s.rect.left),
                          s.destY + (s.rect.bottom - s.rect.top)};
        r = Intersect(r, landed);
    }
    if (IsRectEmpty(r))
        return;
    // Both pointers are moved to the top-left of r. With rect.left 10, destX 200 and r.left 205
    // the source column is 10 + 205 - 200 = 15, and in a buffer that begins at bx 200 the target
    // column is 5.
    uint8_t* d = buffer + ptrdiff_t(r.top - by) * pitch + (r.left - bx);
    const uint8_t* source = s.pixels ? s.pixels + ptrdiff_t(s.rect.top + r.top - s.destY) * s.pitch +
                                           (s.rect.left + r.left - s.destX)
                                     : nullptr;
    KBltRop(d, source, r.right - r.left, r.bottom - r.top, pitch, s.pitch, s.pattern, s.rop);
}

// Draws the source through screen rectangles, the part under the software
// cursor composited with it.
uint32_t DrawScreenRects(const std::vector<RECT>& rects, const Source& s) {
    // Nothing visible counts as success, and the display is not locked for it.
    if (rects.empty())
        return 1;
    int32_t screenWidth = 0, screenHeight = 0;
    uint32_t bits = 0;
    KDrawGetScreenSize(&screenWidth, &screenHeight, &bits);
    uint8_t* screen = nullptr;
    int32_t pitch = 0;
    // This is the one failure of drawing itself that reaches the callers, as 0; nothing has been
    // written at that point.
    if (!KDrawLockSurface(0, nullptr, &screen, &pitch, 0))
        return 0;
    const RECT display{0, 0, screenWidth, screenHeight};
    const RECT cursor = gCursor.Active() ? gCursor.Rect() : RECT{0, 0, 0, 0};
    std::vector<RECT> drawn;
    for (const RECT& whole : rects) {
        // Windows may reach past the screen edge, and the locked memory does not, so the cut must
        // come before any pointer is worked out.
        const RECT r = Intersect(whole, display);
        if (IsRectEmpty(r))
            continue;
        drawn.push_back(r);
        const RECT inside = Intersect(r, cursor);
        // Away from the cursor the source goes straight to the screen.
        if (IsRectEmpty(inside)) {
            Render(screen, pitch, 0, 0, r, s);
            continue;
        }
        // The four parts around the cursor, then the part under it.
        const RECT parts[] = {{r.left, r.top, r.right, inside.top},
                              {r.left, inside.bottom, r.right, r.bottom},
                              {r.left, inside.top, inside.left, inside.bottom},
                              {inside.right, inside.top, r.right, inside.bottom}};
        for (const RECT& part : parts)
            if (!IsRectEmpty(part))
                Render(screen, pitch, 0, 0, part, s);
        const int32_t cw = gCursor.width;
        gCursorBuffer.resize(size_t(cw) * gCursor.height);
        // `inside` relative to the cursor's corner. The same offset then addresses the buffer, the
        // mask and the image, since all three have the cursor's width as pitch.
        const RECT local = Offset(inside, -cursor.left, -cursor.top);
        const int32_t w = local.right - local.left, h = local.bottom - local.top;
        uint8_t* b = gCursorBuffer.data() + ptrdiff_t(local.top) * cw + local.left;
        // Pixels a source leaves alone (a pattern-only or combining operation) come from the screen.
        KBltRop(b, screen + ptrdiff_t(inside.top) * pitch + inside.left, w, h, cw, pitch, 0, KBLT_SRCCOPY);
        // Passing the cursor's corner as the buffer's origin lets Render use the same screen
        // coordinates as for the direct parts, so tiles and patterns meet without a seam.
        Render(gCursorBuffer.data(), cw, cursor.left, cursor.top, inside, s);
        const ptrdiff_t at = ptrdiff_t(local.top) * cw + local.left;
        // The mask goes first and the image second: AND clears the pixels the cursor covers, OR
        // then puts its colours there. The other order would wipe the image wherever the mask is
        // zero.
        KBltRop(b, gCursor.mask + at, w, h, cw, cw, 0, kRopAnd);
        KBltRop(b, gCursor.image + at, w, h, cw, cw, 0, kRopOr);
        // The finished pixels reach the locked surface in one copy, so it never holds this part
        // without its cursor.
        KBltRop(screen + ptrdiff_t(inside.top) * pitch + inside.left, b, w, h, pitch, cw, 0, KBLT_SRCCOPY);
    }
    return KDrawUnlockSurface(0, screen, uint32_t(drawn.size()), drawn.data());
}

// Draws the source through the window's visible region limited to `clip`
// (client coordinates).
uint32_t DrawInWindow(host::WindowHandle window, const RECT& clip, const Source& s) {
    // A hidden or minimised window is no error; the caller gets 1 with nothing drawn.
    if (!IsDrawable(window))
        return 1;
    int32_t ox = 0, oy = 0;
    host::ClientToScreen(window, ox, oy);
    std::vector<RECT> rects = VisibleRects(window, clip);
    // The visible rectangles come in client coordinates, while drawing and the cursor work in
    // screen coordinates.
    for (RECT& r : rects)
        r = Offset(r, ox, oy);
    return DrawScreenRects(rects, s);
}

// (screenX, screenY) is the screen point at which the tile has the phase (offsetX, offsetY).
// Callers pass the corner of the area to be covered, not of the clipped part, so partial repaints
// line up with earlier ones.
Source TiledSource(const BITMAPREC& record, int32_t screenX, int32_t screenY, int32_t offsetX,
                   int32_t offsetY, uint32_t pattern, uint32_t rop) {
    Source s;
    s.pixels = record.pixels;
    s.pitch = record.width;
    s.rect = record.source;
    s.tiled = true;
    s.offsetX = offsetX;
    s.offsetY = offsetY;
    s.destX = screenX;
    s.destY = screenY;
    s.pattern = pattern;
    s.rop = rop;
    return s;
}

// ---- Text ----

HKGDIFONT GlyphsOf(host::FontHandle font) {
    if (!font) {
        if (!gFallbackFont)
            gFallbackFont = host::CreateFont(-13, 400, false, "MS Sans Serif");
        font = gFallbackFont;
    }
    const auto it = gImportedFonts.find(font);
    // A cached null is returned as it is. A cached object that no longer exists, because the
    // drawing module released its fonts, is skipped and the font is imported anew.
    if (it != gImportedFonts.end() && (!it->second || KGdiIsObject(it->second)))
        return it->second;
    HKGDIFONT glyphs = nullptr;
    KGdiImportFont(font, &glyphs);
    gImportedFonts[font] = glyphs;
    return glyphs;
}

host::FontHandle FontOf(host::WindowHandle window) {
    return host::FontHandle(host::SendMessage(window, host::kWmGetFont, 0, 0));
}

// Measures with the currently selected font, so the caller must have selected the right one.
int32_t TextWidth(const std::string& text) {
    SIZE size{0, 0};
    KGdiGetTextExtent(text.c_str(), int32_t(text.size()), &size);
    return size.cx;
}

// The width is stored with the text because DrawText needs it again for centring and right
// alignment.
struct Line {
    std::string text;
    int32_t width;
};

// Lines of the text: breaks at line feeds and, with word breaks, between
// words that do not fit; tabs become spaces. The font must be selected.
std::vector<Line> LayoutText(const std::string& text, int32_t width, uint32_t format) {
    // Carriage returns are dropped, so a CR LF pair breaks the line once. Each tab becomes four
    // spaces, wherever it stands.
    std::string expanded;
    for (const char c : text) {
        if (c == '\t')
            expanded += "    ";
        else if (c != '\r')
            expanded.push_back(c);
    }
    std::vector<Line> lines;
    size_t start = 0;
    // The comparison includes the end, so text after the last line feed counts even when empty:
    // "a\n" gives "a" and "". A last line sets start to size + 1, which ends the loop.
    while (start <= expanded.size()) {
        size_t end = expanded.find('\n', start);
        if (end == std::string::npos || (format & host::kDtSingleLine))
            end = expanded.size();
        std::string paragraph = expanded.substr(start, end - start);
        // Single-line text is taken as one paragraph, and its line feeds turn into spaces instead
        // of breaks.
        if (format & host::kDtSingleLine)
            std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
        while ((format & host::kDtWordBreak) && TextWidth(paragraph) > width) {
            // Searches from the last space backwards for the longest head that fits. The space at
            // the cut belongs to neither line.
            size_t cut = paragraph.rfind(' ');
            while (cut != std::string::npos && cut > 0 && TextWidth(paragraph.substr(0, cut)) > width)
                cut = paragraph.rfind(' ', cut - 1);
            // With no usable space the rest stays one line. Every other turn shortens the
            // paragraph by at least one character, so the loop ends.
            if (cut == std::string::npos || cut == 0)
                break;
            const std::string head = paragraph.substr(0, cut);
            lines.push_back(Line{head, TextWidth(head)});
            paragraph = paragraph.substr(cut + 1);
        }
        lines.push_back(Line{paragraph, TextWidth(paragraph)});
        start = end + 1;
    }
    return lines;
}

// Draws text in a palette index into the rectangle (client coordinates) of
// the window, within the clip: the pixels under it are read back from the
// screen into a canvas, the text is drawn there and the canvas goes back
// through the visible region.
void DrawText(host::WindowHandle window, const RECT& clip, RECT rect, const std::string& text, uint8_t index,
              uint32_t format) {
    if (text.empty() || !IsDrawable(window))
        return;
    const HKGDIFONT glyphs = GlyphsOf(FontOf(window));
    if (!glyphs)
        return;
    // Client coordinates. Only this part can change, though the layout below uses the full `rect`,
    // so a partial repaint breaks and places lines as a full one does.
    const RECT area = Intersect(Intersect(clip, ClientRectOf(window)), rect);
    if (IsRectEmpty(area))
        return;
    int32_t ox = 0, oy = 0;
    host::ClientToScreen(window, ox, oy);
    int32_t screenWidth = 0, screenHeight = 0;
    uint32_t bits = 0;
    KDrawGetScreenSize(&screenWidth, &screenHeight, &bits);
    const RECT onScreen = Intersect(Offset(area, ox, oy), RECT{0, 0, screenWidth, screenHeight});
    if (IsRectEmpty(onScreen))
        return;
    // The selected font is shared by all users of the drawing module, so the earlier one is put
    // back on both ways out below.
    const HKGDIFONT previous = KGdiGetSelectedFont();
    KGdiSelectObject(glyphs);
    const std::vector<Line> lines = LayoutText(text, rect.right - rect.left, format);
    // One less than the cell height, so neighbouring cells overlap by a row.
    const int32_t lineHeight = glyphs->cellHeight - 1;
    int32_t y = rect.top;
    // Vertical centring applies to single-line text alone. With a rectangle of height 20 and a
    // line height of 14 the text starts 3 pixels down.
    if ((format & host::kDtVCenter) && (format & host::kDtSingleLine))
        y = rect.top + (rect.bottom - rect.top - lineHeight) / 2;
    // Where each line's glyph cells begin on the screen (cells start one
    // pixel left of and above the ink); the canvas holds them all, and only
    // its part on the screen is read back and drawn.
    struct Placed {
        const Line* line;
        int32_t x, y;
    };
    std::vector<Placed> placed;
    // Starts as the part on the screen and grows left and up to take in lines that begin outside
    // it, which keeps glyph positions from going negative. Right and bottom need no growth, as the
    // canvas limits cut the text there.
    RECT bounds = onScreen;
    for (const Line& line : lines) {
        int32_t x = rect.left;
        if (format & host::kDtCenter)
            x = rect.left + (rect.right - rect.left - line.width) / 2;
        else if (format & host::kDtRight)
            x = rect.right - line.width;
        // Screen coordinates, with the one-pixel margin of the cells taken off.
        const Placed p{&line, x - 1 + ox, y - 1 + oy};
        placed.push_back(p);
        bounds.left = std::min(bounds.left, p.x);
        bounds.top = std::min(bounds.top, p.y);
        y += lineHeight;
    }
    const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    std::vector<uint8_t> canvas(size_t(w) * h);
    uint8_t* screen = nullptr;
    int32_t pitch = 0;
    // Locks just the visible piece, so `screen` points at the first pixel of onScreen, not at the
    // corner of the display.
    if (!KDrawLockSurface(0, &onScreen, &screen, &pitch, 0)) {
        if (previous)
            KGdiSelectObject(previous);
        return;
    }
    // Where onScreen begins within the canvas. If bounds begins 5 pixels further left and 2 rows
    // higher, this is 2 * w + 5.
    const ptrdiff_t at = ptrdiff_t(onScreen.top - bounds.top) * w + (onScreen.left - bounds.left);
    KBltRop(canvas.data() + at, screen, onScreen.right - onScreen.left, onScreen.bottom - onScreen.top, w,
            pitch, 0, KBLT_SRCCOPY);
    // Nothing was written, so the list of changed rectangles is empty. The lock must go before
    // DrawInWindow takes its own.
    KDrawUnlockSurface(0, screen, 0, nullptr);
    // The text functions draw into whatever target size was set last, so the canvas size must be
    // set before the first line is drawn.
    KGdiSetTargetDimensions(w, h, 8, w);
    const RECT everywhere{0, 0, w, h};
    for (const Placed& p : placed)
        KGdiExtTextOut(canvas.data(), p.x - bounds.left, p.y - bounds.top, &everywhere, 0x1000000u | index,
                       KGDI_MODE_COLOUR, KGDI_MODE_LEAVE, p.line->text.c_str(), int32_t(p.line->text.size()));
    if (previous)
        KGdiSelectObject(previous);

    Source s;
    s.pixels = canvas.data();
    s.pitch = w;
    s.rect = RECT{0, 0, w, h};
    s.destX = bounds.left;
    s.destY = bounds.top;
    // The clip is onScreen in client coordinates, so the canvas parts that were never read back,
    // and still hold zeros, stay off the screen.
    DrawInWindow(window, Offset(onScreen, -ox, -oy), s);
}

void FillInWindow(host::WindowHandle window, const RECT& clip, const RECT& rect, uint8_t index) {
    Source s;
    // Repeats the index in all four bytes of the pattern: 7 becomes 0x07070707. With no pixels in
    // the source, only this pattern is drawn.
    s.pattern = index * 0x01010101u;
    s.rop = KBLT_PATCOPY;
    DrawInWindow(window, Intersect(clip, rect), s);
}

void EdgeInWindow(host::WindowHandle window, const RECT& clip, const RECT& r, bool sunken) {
    // Sunken edges swap the two colours, so `light` names the top and left sides, not a
    // brightness.
    const uint8_t light = sunken ? host::kPaletteShadow : host::kPaletteWhite;
    const uint8_t dark = sunken ? host::kPaletteWhite : host::kPaletteShadow;
    FillInWindow(window, clip, RECT{r.left, r.top, r.right, r.top + 1}, light);
    FillInWindow(window, clip, RECT{r.left, r.top, r.left + 1, r.bottom}, light);
    // Bottom and right are drawn last and so own the top-right and bottom-left corner pixels.
    FillInWindow(window, clip, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    FillInWindow(window, clip, RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
}

// ---- The painter of the host's controls ----

RECT PaintClip(const host::PaintInfo& paint) {
    const RECT r = FromHost(paint.paint);
    // An empty paint rectangle is read as the whole client area.
    return IsRectEmpty(r) ? ClientRectOf(paint.window) : r;
}

void PainterFill(const host::PaintInfo& paint, const host::Rect& rect, uint8_t index) {
    FillInWindow(paint.window, PaintClip(paint), FromHost(rect), index);
}
void PainterText(const host::PaintInfo& paint, const host::Rect& rect, const std::string& text, uint8_t index,
                 uint32_t format) {
    DrawText(paint.window, PaintClip(paint), FromHost(rect), text, index, format);
}
void PainterEdge(const host::PaintInfo& paint, const host::Rect& rect, bool sunken) {
    EdgeInWindow(paint.window, PaintClip(paint), FromHost(rect), sunken);
}
// Fills the whole client area with the palette index, limited to the part being painted.
bool EraseWithClassBackground(const host::PaintInfo& paint, int32_t index) {
    FillInWindow(paint.window, PaintClip(paint), ClientRectOf(paint.window), uint8_t(index));
    return true;
}

// ---- Records ----

void DropRecord(BITMAPREC* record) {
    gBitmaps.DeleteNode(record);
}

void DropRecordsOfGoneWindows() {
    for (BITMAPREC* r = gBitmaps.First(); r;) {
        // The successor is taken before the record can be deleted; reading it from a deleted node
        // would be invalid. KDlgRemoveBitmapsBelow does the same.
        BITMAPREC* next = gBitmaps.Next(r);
        if ((r->window && !host::IsWindow(r->window)) || (r->parent && !host::IsWindow(r->parent)))
            DropRecord(r);
        r = next;
    }
}

bool AtOrBelow(host::WindowHandle top, host::WindowHandle window) {
    // Zero is below nothing, so class records with neither window nor parent survive
    // KDlgRemoveBitmapsBelow.
    return window && (window == top || host::IsChild(top, window));
}

// Marks the cursor's rectangle at its place invalid in every window it meets.
void InvalidateScreenRect(const RECT& r, host::WindowHandle window) {
    host::Rect screen{};
    if (!host::GetScreenRect(window, screen))
        return;
    const RECT hit = Intersect(r, FromHost(screen));
    if (!IsRectEmpty(hit)) {
        const host::Rect local{hit.left - screen.left, hit.top - screen.top, hit.right - screen.left,
                               hit.bottom - screen.top};
        // The background goes under the cursor's old place again, so the
        // repaint asks for it.
        host::InvalidateRect(window, &local, true);
    }
    // Children are visited even when the rectangle misses this window, and each is tested against
    // its own screen rectangle.
    for (const host::WindowHandle child : host::GetChildren(window))
        InvalidateScreenRect(r, child);
}

void InvalidateCursorRect() {
    // Without an active cursor there is no meaningful rectangle, and nothing is marked.
    if (!gCursor.Active())
        return;
    const RECT r = gCursor.Rect();
    KDlgInvalidateScreenArea(host::Rect{r.left, r.top, r.right, r.bottom});
}

void ClearCursor() {
    gCursor = SoftwareCursor{};
}

} // namespace

void KDlgInvalidateScreenArea(const host::Rect& area) {
    const RECT r{area.left, area.top, area.right, area.bottom};
    for (const host::WindowHandle window : host::GetTopLevelWindows())
        InvalidateScreenRect(r, window);
}

void KDlgInstallPainter() {
    // The hooks are set once. KDlgReleasePainting leaves them and this flag alone, and the font
    // cache they rely on fills itself again on demand.
    if (gPainterInstalled)
        return;
    gPainterInstalled = true;
    host::ControlPainter painter;
    painter.fill = PainterFill;
    painter.text = PainterText;
    painter.edge = PainterEdge;
    host::SetControlPainter(painter);
    host::SetEraseHook(EraseWithClassBackground);
}

// To be called when a host font goes away. Otherwise GlyphsOf would keep answering with the old
// glyphs if the same handle value came up for another font.
void KDlgForgetFont(uintptr_t font) {
    const auto it = gImportedFonts.find(font);
    if (it == gImportedFonts.end())
        return;
    if (it->second && KGdiIsObject(it->second))
        KGdiDeleteObject(it->second);
    gImportedFonts.erase(it);
}

void KDlgRemoveBitmapsBelow(host::WindowHandle window) {
    for (BITMAPREC* r = gBitmaps.First(); r;) {
        BITMAPREC* next = gBitmaps.Next(r);
        if (AtOrBelow(window, r->window) || AtOrBelow(window, r->parent))
            DropRecord(r);
        r = next;
    }
}

void KDlgReleasePainting() {
    gBitmaps.Clear();
    ClearCursor();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(gCursorBuffer);
    // The drawing objects may have been released already (both modules are
    // shut down together, in either order).
    for (const auto& entry : gImportedFonts)
        if (entry.second && KGdiIsObject(entry.second))
            KGdiDeleteObject(entry.second);
    gImportedFonts.clear();
    if (gFallbackFont)
        host::DeleteFont(gFallbackFont);
    gFallbackFont = 0;
    gPaintDepth = 0;
}

uint32_t KDlgSetBitmap(host::WindowHandle window, host::WindowHandle parent, const char* className,
                       uint32_t styleFilter, uint32_t usage, const uint8_t* pixels, const RECT* rect,
                       int32_t width, int32_t height, int32_t colour) {
    // A usage is a mask of 16 bits and may combine several, as 1280 does.
    if (usage < 1 || usage > 0xFFFF)
        return Refuse();
    if (!window && (!className || !*className))
        return Refuse();
    if (!className)
        className = "";
    // -1 is the one colour value accepted. Others give 0 without touching the last error or the
    // list.
    if (colour != -1)
        return 0;
    DropRecordsOfGoneWindows();
    // A record is replaced only if window, parent, usage, style filter and class all match. The
    // usage is compared as a whole: setting 256 leaves a record for 1280 in place, but the new one
    // stands in front and is found first.
    for (BITMAPREC* r = gBitmaps.First(); r; r = gBitmaps.Next(r))
        if (r->window == window && r->parent == parent && r->usage == usage &&
            r->styleFilter == styleFilter && EqualNoCase(r->className, className)) {
            DropRecord(r);
            break;
        }
    // With null pixels the call ends after the drop above, which makes it the way to remove a
    // record. It gives 1 even if there was none.
    if (!pixels || width <= 0 || height <= 0)
        return 1;
    BITMAPREC* record = gBitmaps.NewNode(0, TKLIST_AFTER, 0);
    record->window = window;
    record->parent = parent;
    record->usage = usage;
    record->styleFilter = styleFilter;
    record->pixels = pixels;
    record->width = width;
    record->height = height;
    record->source = RECT{0, 0, width, height};
    if (rect) {
        // Brings the origin into the picture, for negative values too, as C++ remainders keep the
        // sign: with width 64, -5 gives (-5 + 64) % 64 = 59 and 70 gives 6.
        const int32_t left = ((rect->left % width) + width) % width;
        const int32_t top = ((rect->top % height) + height) % height;
        const RECT moved{left, top, left + (rect->right - rect->left), top + (rect->bottom - rect->top)};
        // A piece that would cross the right or bottom edge, or an empty one, is not used; the
        // source then stays the whole picture. In a width of 64, left 50 with 20 columns ends at
        // 70 and so falls back.
        if (moved.right <= width && moved.bottom <= height && !IsRectEmpty(moved))
            record->source = moved;
    }
    KStrCopy(record->className, className, sizeof(record->className));
    return 1;
}

uint32_t KDlgSetBitmapRect(host::WindowHandle window, host::WindowHandle parent, const char* className,
                           uint32_t styleFilter, uint32_t usage, const uint8_t* pixels, const RECT* rect,
                           int32_t width, int32_t height, int32_t colour) {
    if (!rect)
        return KDlgSetBitmap(window, parent, className, styleFilter, usage, pixels, nullptr, width, height,
                             colour);
    // {0, 0, 31, 31} becomes {0, 0, 32, 32}, a piece of 32 by 32 pixels.
    const RECT exclusive{rect->left, rect->top, rect->right + 1, rect->bottom + 1};
    return KDlgSetBitmap(window, parent, className, styleFilter, usage, pixels, &exclusive, width, height,
                         colour);
}

uint32_t KDlgSetControlBitmaps(host::WindowHandle dialog, const uint32_t* ids, const uint32_t* usages,
                               const uint8_t* pixels, const SIZE* size, uint32_t mode, int32_t colour) {
    if (!dialog || !ids || !pixels || !size || size->cx <= 0 || size->cy <= 0)
        return Refuse();
    if (colour != -1)
        return 0;
    // A caller's own usage list goes before the mode's default.
    const uint32_t* list = usages ? usages : mode == 1 ? kModeOneUsages : kBackgroundOnly;
    uint32_t result = 1;
    for (const uint32_t* id = ids; *id; ++id) {
        const host::WindowHandle control = host::GetDlgItem(dialog, *id);
        // A missing control makes the result 0, but the remaining ones still get their bitmaps.
        if (!control) {
            result = 0;
            continue;
        }
        const RECT client = ClientRectOf(control);
        const int32_t w = client.right - client.left, h = client.bottom - client.top;
        // Starts anew for each control, so in mode 1 every control takes its faces from the top of
        // the strip.
        int32_t sx = 0, sy = 0;
        // The control's corner in the dialog's client coordinates picks the part of the picture
        // that lies under it, so the control blends into a dialog showing the same picture from
        // its corner.
        if (mode == 2) {
            host::ClientToScreen(control, sx, sy);
            host::ScreenToClient(dialog, sx, sy);
        }
        for (const uint32_t* usage = list; *usage; ++usage) {
            const RECT piece{sx, sy, sx + w, sy + h};
            if (!KDlgSetBitmap(control, 0, "", 0xFFFFFFFF, *usage, pixels, &piece, size->cx, size->cy, -1))
                result = 0;
            // Each usage moves one control height down. A control 20 high with a strip of 100
            // takes rows 0, 20, 40, 60 and 80; a further usage would reach 100 and start again at
            // 0.
            if (mode == 1) {
                sy += h;
                if (sy >= size->cy)
                    sy = 0;
            }
        }
    }
    return result;
}

const BITMAPREC* KDlgFindBitmap(host::WindowHandle window, uint32_t usageMask) {
    // Records made for this very window come first, whatever their place in the list. One shared
    // bit of usage is enough.
    for (const BITMAPREC* r = gBitmaps.First(); r; r = gBitmaps.Next(const_cast<BITMAPREC*>(r)))
        if (r->window == window && (r->usage & usageMask))
            return r;
    const std::string name = ClassForMatching(window);
    const uint32_t style = StyleForMatching(window);
    const host::WindowHandle parent = host::GetParent(window);
    for (const BITMAPREC* r = gBitmaps.First(); r; r = gBitmaps.Next(const_cast<BITMAPREC*>(r))) {
        // The second pass takes class records alone. The parent must be the direct one, not some
        // ancestor.
        if (r->window || (r->parent && r->parent != parent) || !(r->usage & usageMask))
            continue;
        // The window's low four style bits must all be allowed by the filter. Type 5 passes a
        // filter of 7 but not of 3, because 5 & ~3 leaves 4.
        if ((style & 0xF) & ~(r->styleFilter & 0xF))
            continue;
        // Without bit 0x10000 every filter bit must also be set in the style. Together with the
        // test above this pins the low four bits to exactly the filter's. 0xFFFFFFFF contains
        // 0x10000 and so accepts any style.
        if (!(r->styleFilter & 0x10000) && (style & r->styleFilter) != r->styleFilter)
            continue;
        if (EqualNoCase(r->className, name.c_str()))
            return r;
    }
    return nullptr;
}

RECT KDlgBitmapSourceRect(const BITMAPREC* record) {
    return record ? record->source : RECT{0, 0, 0, 0};
}

uint32_t KDlgBeginPaint(host::WindowHandle window, host::PaintInfo* paint) {
    if (!window || !paint)
        return Refuse();
    if (!host::IsWindow(window))
        return 0;
    ++gPaintDepth;
    const BITMAPREC* background = KDlgFindBitmap(window, KDLG_USAGE_BACKGROUND);
    // Transparent windows and those without a background bitmap take the host's ordinary paint,
    // and paint->erase is left as the host set it.
    if ((host::GetWindowExStyle(window) & host::kWsExTransparent) || !background) {
        host::BeginPaint(window, *paint);
        return 1;
    }
    const std::string className = host::GetWindowClassName(window);
    // The class background is swapped for -1 just for the length of BeginPaint and put back at
    // once. It belongs to the class, so leaving it changed would affect other windows of that
    // class.
    const int32_t brush = host::SetClassBackground(className, -1);
    host::BeginPaint(window, *paint);
    host::SetClassBackground(className, brush);
    if (paint->erase) {
        int32_t ox = 0, oy = 0;
        host::ClientToScreen(window, ox, oy);
        // The tile is anchored at the client corner, not at the painted part, so a partial repaint
        // continues the picture seamlessly.
        DrawInWindow(window, PaintClip(*paint), TiledSource(*background, ox, oy, 0, 0, 0, KBLT_SRCCOPY));
        // Tells the caller that the background is in place; erasing again would cover it.
        paint->erase = false;
    }
    return 1;
}

uint32_t KDlgEndPaint(host::WindowHandle window, const host::PaintInfo* paint) {
    if (!window || !paint)
        return Refuse();
    // Held at zero, since KDlgReleasePainting may have reset the depth between begin and end.
    gPaintDepth = std::max(0, gPaintDepth - 1);
    host::EndPaint(window, *paint);
    return 1;
}

uint32_t KDlgDrawWindowBitmap(host::WindowHandle window, uint32_t usage, const RECT* clip, int32_t sourceX,
                              int32_t sourceY, const RECT* insets, uint32_t flags) {
    if (!window || usage == 0)
        return Refuse();
    if (!host::IsWindow(window))
        return 0;
    // A transparent window shows what lies behind it, so leaving out its background counts as
    // done.
    if (usage == KDLG_USAGE_BACKGROUND && (host::GetWindowExStyle(window) & host::kWsExTransparent))
        return 1;
    const BITMAPREC* record = KDlgFindBitmap(window, usage);
    if (!record)
        return 0;
    RECT area = ClientRectOf(window);
    if (insets) {
        // Left and top count when positive, right and bottom when negative; other signs are
        // ignored. {1, 0, 0, -1} takes off the first column and the last row.
        area.left += std::max(insets->left, 0);
        area.top += std::max(insets->top, 0);
        area.right += std::min(insets->right, 0);
        area.bottom += std::min(insets->bottom, 0);
    }
    const int32_t sourceWidth = record->source.right - record->source.left;
    const int32_t sourceHeight = record->source.bottom - record->source.top;
    // Shrinks the area to at most one copy of the source. Centring is part of this branch, so
    // flags 3 behave like flag 1. With a height of 40 and a source of 13 rows, flag 2 gives top
    // (40 - 13) / 2 = 13 and bottom 26.
    if (!(flags & 1)) {
        area.right = std::min(area.right, area.left + sourceWidth);
        if ((flags & 2) && area.bottom - area.top > sourceHeight) {
            area.top += (area.bottom - area.top - sourceHeight) / 2;
            area.bottom = area.top + sourceHeight;
        } else {
            area.bottom = std::min(area.bottom, area.top + sourceHeight);
        }
    }
    const RECT limit = clip ? Intersect(area, *clip) : area;
    // Anchored at the area's corner before the clip is applied, so the clip hides parts of the
    // picture without moving it.
    int32_t ox = area.left, oy = area.top;
    host::ClientToScreen(window, ox, oy);
    return DrawInWindow(window, limit, TiledSource(*record, ox, oy, sourceX, sourceY, 0, KBLT_SRCCOPY));
}

uint32_t KDlgDrawBitmap(host::WindowHandle window, const RECT* clip, int32_t x, int32_t y,
                        const uint8_t* pixels, const RECT* source, const SIZE* size, int32_t colour,
                        uint32_t pattern, uint32_t rop) {
    if (!window)
        return Refuse();
    // These two cases give 0 without setting an error, and they are tested before the pixel
    // arguments.
    if (!IsDrawable(window) || colour != -1)
        return 0;
    if (!pixels || !source || !size || size->cx <= 0 || size->cy <= 0)
        return Refuse();
    // The source rectangle must lie inside the bitmap.
    const RECT from = Intersect(*source, RECT{0, 0, size->cx, size->cy});
    if (IsRectEmpty(from))
        return 1;
    // The target loses the same margins as the source. With x 10 and a source from -4 to 16 in a
    // bitmap 16 wide, `from` covers 0 to 16 and `to` covers 14 to 30, so the remaining pixels stay
    // where they belong.
    const RECT to{x + (from.left - source->left), y + (from.top - source->top),
                  x + (from.right - source->left), y + (from.bottom - source->top)};
    const RECT limit = clip ? Intersect(to, *clip) : to;
    int32_t ox = to.left, oy = to.top;
    host::ClientToScreen(window, ox, oy);
    Source s;
    s.pixels = pixels;
    s.pitch = size->cx;
    s.rect = from;
    s.destX = ox;
    s.destY = oy;
    s.pattern = pattern;
    s.rop = rop;
    return DrawInWindow(window, limit, s);
}

uint32_t KDlgDrawBitmapRect(host::WindowHandle window, const RECT* clip, int32_t x, int32_t y,
                            const uint8_t* pixels, const RECT* source, const SIZE* size, int32_t colour,
                            uint32_t pattern, uint32_t rop) {
    // A null source is passed on, so KDlgDrawBitmap refuses it in its usual order of tests.
    if (!source)
        return KDlgDrawBitmap(window, clip, x, y, pixels, nullptr, size, colour, pattern, rop);
    const RECT exclusive{source->left, source->top, source->right + 1, source->bottom + 1};
    return KDlgDrawBitmap(window, clip, x, y, pixels, &exclusive, size, colour, pattern, rop);
}

uint32_t KDlgDrawButton(const host::DrawItem* item) {
    if (!item)
        return Refuse();
    const host::WindowHandle window = item->item;
    const uint32_t buttonState = uint32_t(host::SendMessage(window, host::kBmGetState, 0, 0));
    // A checked button counts as pressed, so check boxes and radio buttons show their checked
    // state through the pressed faces.
    const bool pressed = (item->state & host::kOdsSelected) || (buttonState & host::kBstChecked);
    const bool disabled = (item->state & (host::kOdsGrayed | host::kOdsDisabled)) != 0;
    const bool focused = (item->state & host::kOdsFocus) != 0;
    const uint32_t type = StyleForMatching(window) & host::kBsTypeMask;
    // These types are drawn as whole faces with centred text. The others get a small picture at
    // the left with the text beside it.
    const bool pushLook =
        type == host::kBsOwnerDraw || type == host::kBsPushButton || type == host::kBsDefPushButton;
    // The order decides when states meet: pressed and disabled wins over pressed and focused, and
    // an unpressed disabled button shows the disabled face even with the focus.
    const uint32_t usage = pressed && disabled  ? KDLG_USAGE_PRESSED_DISABLED
                           : pressed && focused ? KDLG_USAGE_PRESSED_FOCUSED
                           : pressed            ? KDLG_USAGE_PRESSED
                           : disabled           ? KDLG_USAGE_DISABLED
                           : focused            ? KDLG_USAGE_FOCUSED
                                                : KDLG_USAGE_NORMAL;
    const RECT plainInsets{1, 0, 0, -1};
    const BITMAPREC* state = KDlgFindBitmap(window, usage);
    const RECT client = ClientRectOf(window);
    if (state) {
        // Push buttons tile the face over the whole client area; the others get a single copy at
        // the top left, inside the insets.
        KDlgDrawWindowBitmap(window, usage, nullptr, 0, 0, pushLook ? nullptr : &plainInsets,
                             pushLook ? 3 : 0);
    } else {
        // Without a face for the state the background stands in. Its source starts one pixel in
        // while the button is up and at zero while it is pressed, so the surface seems to move one
        // pixel right and down.
        const int32_t offset = pressed ? 0 : 1;
        KDlgDrawWindowBitmap(window, KDLG_USAGE_BACKGROUND, nullptr, offset, offset,
                             pushLook ? nullptr : &plainInsets, pushLook ? 3 : 0);
        if (pushLook)
            EdgeInWindow(window, client, client, pressed);
    }

    const std::string text = host::GetWindowTitle(window);
    RECT r{client.left + 3, client.top + 3, client.right - 1, client.bottom - 1};
    uint32_t format = host::kDtLeft | host::kDtSingleLine;
    if (pushLook) {
        int32_t textHeight = 0;
        if (const HKGDIFONT glyphs = GlyphsOf(FontOf(window))) {
            KGdiSelectObject(glyphs);
            SIZE extent{0, 0};
            // A fixed sample is measured, not the label, so labels with and without descenders sit
            // at the same height.
            KGdiGetTextExtent("~,_Oy", -1, &extent);
            textHeight = extent.cy;
        }
        if (StyleForMatching(window) & host::kBsBottom)
            r.top += r.bottom - textHeight - 6;
        else
            r.top = r.top + (r.bottom - textHeight - r.top) / 2 + 1;
        if (pressed)
            r = Offset(r, 1, 1);
        format = host::kDtCenter | host::kDtSingleLine;
    } else if (state) {
        // The text starts 9 pixels right of the picture: a face 13 wide puts it at 22.
        r.left = client.left + (state->source.right - state->source.left) + 9;
        r.top = client.top + 2;
    }
    // Black goes first, and the label itself follows one pixel up and to the left, leaving the
    // black as its shadow. In the other order the shadow would cover the label.
    DrawText(window, client, r, text, host::kPaletteBlack, format);
    DrawText(window, client, Offset(r, -1, -1), text, disabled ? host::kPaletteShadow : host::kPaletteWhite,
             format);

    // The focus frame is drawn only when the window has no bitmap for either focused usage, since
    // such a face shows the focus itself.
    if (pushLook && focused && !KDlgFindBitmap(window, KDLG_USAGE_FOCUSED | KDLG_USAGE_PRESSED_FOCUSED)) {
        const int32_t shift = pressed ? 1 : 0;
        const RECT f =
            Offset(RECT{client.left + 4, client.top + 4, client.right - 3, client.bottom - 3}, shift, shift);
        Source s;
        s.rop = kRopInvert;
        // The left and right sides leave out the corners the top and bottom already cover.
        // Inverting a corner twice would restore it and leave a gap in the frame.
        for (const RECT& side :
             {RECT{f.left, f.top, f.right, f.top + 1}, RECT{f.left, f.bottom - 1, f.right, f.bottom},
              RECT{f.left, f.top + 1, f.left + 1, f.bottom - 1},
              RECT{f.right - 1, f.top + 1, f.right, f.bottom - 1}})
            DrawInWindow(window, side, s);
    }
    return 1;
}

intptr_t KDlgStaticWndProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case host::kWmDestroy:
            host::RemoveProp(window, kPropFont);
            break;
        case host::kWmSetText: {
            // The default procedure stores the new text first, so the repaint asked for next finds
            // it.
            const intptr_t result = host::DefWindowProc(window, message, wparam, lparam);
            host::InvalidateRect(window, nullptr, true);
            return result;
        }
        case host::kWmPaint: {
            host::PaintInfo paint{};
            KDlgBeginPaint(window, &paint);
            const RECT client = ClientRectOf(window);
            const host::WindowHandle dialog = host::GetParent(window);
            host::DrawItem item{host::kOdtStatic,
                                host::GetWindowId(window),
                                0,
                                host::kOdaDrawEntire,
                                0,
                                window,
                                host::Rect{client.left, client.top, client.right, client.bottom},
                                nullptr};
            KDlgRouteNextDrawItem();
            // The parent may draw the text itself. A zero answer means it did not, and the static
            // control then draws its own.
            const intptr_t drawn = host::SendMessage(dialog, host::kWmDrawItem, host::GetWindowId(window),
                                                     reinterpret_cast<intptr_t>(&item));
            if (drawn == 0) {
                const uint32_t format =
                    host::StaticTextFormat(host::GetWindowStyle(window)) | host::kDtWordBreak;
                RECT r = client;
                host::GlyphImage w;
                const host::FontHandle font = FontOf(window);
                if (host::RenderGlyph(font ? font : gFallbackFont, 'W', w))
                    r.left -= w.left;
                const std::string text = host::GetWindowTitle(window);
                const RECT clip = PaintClip(paint);
                // The shadow and the text above it are one pixel apart, yet both rectangles are
                // equally wide, so both passes break their lines at the same words.
                DrawText(window, clip, RECT{r.left + 1, r.top + 1, r.right, r.bottom}, text,
                         host::kPaletteBlack, format);
                host::SendMessage(dialog, host::kWmCtlColorStatic, 0, intptr_t(window));
                DrawText(window, clip, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, text,
                         host::kPaletteWhite, format);
            }
            KDlgEndPaint(window, &paint);
            return 0;
        }
        case host::kWmEraseBkgnd:
            // Skips the separate erase for transparent windows and for those with a bitmap of any
            // usage; KDlgBeginPaint puts the background in place during the paint.
            if ((host::GetWindowExStyle(window) & host::kWsExTransparent) || KDlgFindBitmap(window, 0xFFFF))
                return 0;
            break;
        case host::kWmSetFont:
            // The property holds just the handle, so the font stays with whoever set it. A nonzero
            // lparam asks for a redraw at once.
            host::SetProp(window, kPropFont, intptr_t(wparam));
            if (lparam)
                host::InvalidateRect(window, nullptr, true);
            break;
        case host::kWmGetFont:
            return host::GetProp(window, kPropFont);
        case host::kWmGetDlgCode:
            return host::kDlgcStatic;
        case host::kWmLButtonDown:
        case host::kWmLButtonDblClk:
            // Packs the notification into the high word, 0 for a click and 1 for a double click,
            // and the id into the low one. A double click on control 105 sends 0x00010069.
            if (host::GetWindowStyle(window) & host::kSsNotify)
                host::SendMessage(host::GetParent(window), host::kWmCommand,
                                  (uintptr_t(message == host::kWmLButtonDown ? 0 : 1) << 16) |
                                      (host::GetWindowId(window) & 0xFFFF),
                                  intptr_t(window));
            break;
        default:
            break;
    }
    return host::DefWindowProc(window, message, wparam, lparam);
}

uint32_t KDlgSetCursor(const uint8_t* andMask, const uint8_t* orImage, const SIZE* size, uint32_t cursorId) {
    if (cursorId != KDLG_CURSOR_ARROW)
        return 0;
    // Any missing part clears the cursor, and that counts as success.
    if (!andMask || !orImage || !size || size->cx <= 0 || size->cy <= 0) {
        ClearCursor();
        return 1;
    }
    ClearCursor();
    gCursor.mask = andMask;
    gCursor.image = orImage;
    gCursor.width = size->cx;
    gCursor.height = size->cy;
    // The position must be known before the next call, because a cursor at -1 is inactive and
    // InvalidateCursorRect would then do nothing.
    host::GetCursorPosition(gCursor.x, gCursor.y);
    InvalidateCursorRect();
    return 1;
}

uint32_t KDlgUpdateCursor() {
    if (!gCursor.Active())
        return 1;
    int32_t x = 0, y = 0;
    host::GetCursorPosition(x, y);
    // The modal loop calls this while idle, so an unmoved cursor must not cause repaints.
    if (x == gCursor.x && y == gCursor.y)
        return 1;
    // Called on both sides of the move: first for the old place, so that the background returns
    // there, then for the new one. Nothing is drawn here; the repaints that follow bring the
    // cursor in through DrawScreenRects.
    InvalidateCursorRect();
    gCursor.x = x;
    gCursor.y = y;
    InvalidateCursorRect();
    return 1;
}
