// Text and pictures on a service canvas. Glyphs are rendered once per font
// file and size and kept: the lists draw the same few characters over and
// over.
#include "glue/ServiceCanvas.h"

#include "host/HostVideo.h"
#include "kavel/graphics/KDlg.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Draws 8-bit text and pictures into memory for the service's owner-drawn controls. Measuring and
// drawing both take their character widths from one cached glyph set per font, so a width computed
// beforehand agrees with what the drawing covers. Text output turns each colour into a palette
// index, draws glyph by glyph inside a clip rectangle and can move the canvas's pen for the next
// call. An owner-drawn item gets a temporary canvas of its own size, the caller's function paints
// it, and the result is copied to the control in one step.
struct GlyphSet {
    std::array<host::GlyphImage, 256> glyphs;
    std::array<bool, 256> rendered{};
    std::array<int32_t, 256> widths{};
};

// Fonts are told apart by what their glyphs come from, not by handle: a
// handle of a deleted font may be given to another.
using FontKey = std::tuple<std::string, int32_t, int32_t>;

// Sets are not erased once made, and each sits behind a pointer, so a returned set stays valid
// while others are added.
std::map<FontKey, std::unique_ptr<GlyphSet>>& GlyphSets() {
    static std::map<FontKey, std::unique_ptr<GlyphSet>> sets;
    return sets;
}

// Null when there is no font or its metrics can't be read; callers then measure 0 or draw no text.
// All 256 widths are measured when the set is made, while glyph pictures wait until they are first
// drawn.
GlyphSet* GlyphsOf(host::FontHandle font) {
    host::FontMetrics metrics{};
    if (!font || !host::GetFontMetrics(font, metrics))
        return nullptr;
    const FontKey key{host::FontFileName(font), metrics.height, metrics.ascent};
    std::unique_ptr<GlyphSet>& set = GlyphSets()[key];
    if (!set) {
        set = std::make_unique<GlyphSet>();
        for (int32_t c = 0; c < 256; ++c) {
            int32_t height = 0;
            host::MeasureText(font, std::string(1, char(c)), set->widths[size_t(c)], height);
        }
    }
    return set.get();
}

const host::GlyphImage& Glyph(GlyphSet& set, host::FontHandle font, uint8_t c) {
    if (!set.rendered[c]) {
        // Marked before the attempt, so a glyph that fails to render is not tried again on each
        // draw; it keeps a default image instead.
        set.rendered[c] = true;
        if (!host::RenderGlyph(font, c, set.glyphs[c]))
            set.glyphs[c] = host::GlyphImage{};
    }
    return set.glyphs[c];
}

// Rectangles that don't meet give a result with right below left or bottom below top. Callers must
// treat that as empty: the row loops then don't run and the widths are raised to 0.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

void Fill(ServiceCanvas& canvas, const RECT& area, uint8_t index) {
    const RECT r = Intersect(area, RECT{0, 0, canvas.width, canvas.height});
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::fill_n(canvas.pixels + ptrdiff_t(y) * canvas.pitch + r.left, std::max(0, r.right - r.left),
                    index);
}

// The clip must already lie inside the canvas, since it is the only bounds check before a pixel is
// written. Any nonzero coverage writes the full text colour: nothing is blended.
void DrawGlyph(ServiceCanvas& canvas, const host::GlyphImage& glyph, int32_t penX, int32_t top,
               const RECT& clip, uint8_t index) {
    for (int32_t gy = 0; gy < glyph.height; ++gy) {
        const int32_t y = top + glyph.top + gy;
        if (y < clip.top || y >= clip.bottom)
            continue;
        for (int32_t gx = 0; gx < glyph.width; ++gx) {
            const int32_t x = penX + glyph.left + gx;
            if (x >= clip.left && x < clip.right && glyph.coverage[size_t(gy) * glyph.width + gx])
                canvas.pixels[ptrdiff_t(y) * canvas.pitch + x] = index;
        }
    }
}

// One line of a wrapped text: its width in pixels.
std::vector<int32_t> WrappedLineWidths(host::FontHandle font, std::string_view text, int32_t room) {
    // Holds at least one entry in the end: an empty text gives one line of width 0, and a text
    // ending in a line break gives an extra empty line.
    std::vector<int32_t> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.remove_suffix(1);
        // Words go on the line while they fit; a word alone on its line
        // stays whole however wide it is.
        int32_t line = 0;
        bool lineHasWord = false;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t wordEnd = paragraph.find(' ', at);
            if (wordEnd == std::string_view::npos)
                wordEnd = paragraph.size();
            const std::string_view word = paragraph.substr(at, wordEnd - at);
            const int32_t wordWidth = ServiceTextWidth(font, word);
            // The space counts only between two words on the same line. With words 20 wide, a
            // space of 5 and room for 50, three words measure 20, then 45, then 70, which is too
            // much: the lines are 45 and 20.
            const int32_t withSpace = lineHasWord ? ServiceTextWidth(font, " ") + wordWidth : wordWidth;
            if (lineHasWord && line + withSpace > room) {
                lines.push_back(line);
                line = wordWidth;
            } else {
                line += withSpace;
            }
            lineHasWord = true;
            // Steps over the space, so a single space at the end of a paragraph adds no width.
            at = wordEnd + 1;
        }
        lines.push_back(line);
        if (end >= text.size())
            return lines;
        start = end + 1;
    }
}

} // namespace

bool GetServiceTextMetrics(host::FontHandle font, ServiceTextMetrics& metrics) {
    host::FontMetrics m{};
    if (!font || !host::GetFontMetrics(font, m))
        return false;
    metrics.height = m.height;
    metrics.ascent = m.ascent;
    metrics.externalLeading = 0; // the host's faces carry no extra leading
    return true;
}

int32_t ServiceTextWidth(host::FontHandle font, std::string_view text) {
    GlyphSet* set = GlyphsOf(font);
    if (!set)
        return 0;
    int32_t width = 0;
    for (const char c : text)
        width += set->widths[uint8_t(c)];
    return width;
}

// Counting stops at the first character that passes the room; an exact fit still counts.
// Characters 8 wide in a room of 20 give 2, because the third would reach 24.
uint32_t ServiceTextFitCount(host::FontHandle font, std::string_view text, int32_t room) {
    GlyphSet* set = GlyphsOf(font);
    if (!set)
        return 0;
    int32_t width = 0;
    uint32_t count = 0;
    for (const char c : text) {
        width += set->widths[uint8_t(c)];
        if (width > room)
            break;
        ++count;
    }
    return count;
}

// Only the left, top and right of the start rectangle matter; the bottom comes from the number of
// lines times the font height. Without a font the result is empty at the start point.
RECT ServiceWrappedTextRect(host::FontHandle font, std::string_view text, const RECT& start) {
    ServiceTextMetrics metrics;
    if (!GetServiceTextMetrics(font, metrics))
        return RECT{start.left, start.top, start.left, start.top};
    const std::vector<int32_t> lines = WrappedLineWidths(font, text, start.right - start.left);
    const int32_t widest = lines.empty() ? 0 : *std::max_element(lines.begin(), lines.end());
    return RECT{start.left, start.top, start.left + widest,
                start.top + int32_t(lines.size()) * metrics.height};
}

void ServiceTextOut(ServiceCanvas& canvas, int32_t x, int32_t y, uint32_t options, const RECT* rect,
                    std::string_view text) {
    if (!canvas.pixels)
        return;
    const RECT whole{0, 0, canvas.width, canvas.height};
    // The background is filled before the font is looked up, so it is painted even when no text
    // can be drawn.
    if (rect && (options & kServiceTextOpaque))
        Fill(canvas, *rect, ServicePaletteIndex(canvas.backColour));
    // The pen replaces the caller's x and y. Only penX moves afterwards, so the next piece
    // continues on the same line.
    if (canvas.updatePosition) {
        x = canvas.penX;
        y = canvas.penY;
    }
    GlyphSet* set = GlyphsOf(canvas.font);
    if (!set)
        return;
    const RECT clip = rect && (options & kServiceTextClipped) ? Intersect(*rect, whole) : whole;
    const uint8_t index = ServicePaletteIndex(canvas.textColour);
    // x is kept as the start of the text because the underline runs from it to the final penX.
    int32_t penX = x;
    for (const char c : text) {
        DrawGlyph(canvas, Glyph(*set, canvas.font, uint8_t(c)), penX, y, clip, index);
        penX += set->widths[uint8_t(c)];
    }
    if (canvas.underline) {
        ServiceTextMetrics metrics;
        GetServiceTextMetrics(canvas.font, metrics);
        // One pixel row, just below the row at the ascent, cut by the same clip as the glyphs.
        const int32_t lineY = y + metrics.ascent + 1;
        Fill(canvas, Intersect(RECT{x, lineY, penX, lineY + 1}, clip), index);
    }
    if (canvas.updatePosition)
        canvas.penX = penX;
}

void ServiceCanvasBlit(ServiceCanvas& canvas, int32_t x, int32_t y, const uint8_t* pixels, int32_t width,
                       int32_t height, int32_t pitch, const RECT& source) {
    if (!canvas.pixels || !pixels)
        return;
    RECT from = Intersect(source, RECT{0, 0, width, height});
    // Move the destination with the source's clipped edges, then clip it.
    x += from.left - source.left;
    y += from.top - source.top;
    const RECT to = Intersect(RECT{x, y, x + from.right - from.left, y + from.bottom - from.top},
                              RECT{0, 0, canvas.width, canvas.height});
    // Whatever the canvas cut off at the left or top is skipped in the source too. A 20 wide
    // picture put at x = -5 starts at canvas column 0 with source column 5 and copies 15 pixels.
    from.left += to.left - x;
    from.top += to.top - y;
    for (int32_t row = 0; row < to.bottom - to.top; ++row)
        std::copy_n(pixels + ptrdiff_t(from.top + row) * pitch + from.left, std::max(0, to.right - to.left),
                    canvas.pixels + ptrdiff_t(to.top + row) * canvas.pitch + to.left);
}

uint8_t ServicePaletteIndex(uint32_t colour) {
    // Read once, at the first call; a later change of the system palette is not seen here.
    static const std::array<host::PaletteColor, 256> kSystem = [] {
        std::array<host::PaletteColor, 256> colours{};
        host::VideoGetSystemPalette(colours.data());
        return colours;
    }();
    const int32_t red = int32_t(colour & 0xFF), green = int32_t((colour >> 8) & 0xFF),
                  blue = int32_t((colour >> 16) & 0xFF);
    uint8_t best = 0;
    int32_t bestDistance = INT32_MAX;
    // The ten entries at each end of the palette are the candidates. The strict comparison below
    // keeps the lowest index when two are equally near.
    for (const uint32_t i : {0u,   1u,   2u,   3u,   4u,   5u,   6u,   7u,   8u,   9u,
                             246u, 247u, 248u, 249u, 250u, 251u, 252u, 253u, 254u, 255u}) {
        const int32_t dr = kSystem[i].red - red, dg = kSystem[i].green - green, db = kSystem[i].blue - blue;
        const int32_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = uint8_t(i);
        }
    }
    return best;
}

void DrawItemThroughCanvas(const host::DrawItem& item, const std::function<void(ServiceCanvas&)>& draw) {
    constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;
    const int32_t width = item.rect.right - item.rect.left, height = item.rect.bottom - item.rect.top;
    if (width <= 0 || height <= 0 || width > kScreenWidth || height > kScreenHeight)
        return;
    // Pixels start at index 0, so whatever the draw function leaves alone shows that colour. The
    // buffer ends with this call: the function must not keep the canvas or its pixel pointer.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height), 0);
    ServiceCanvas canvas;
    canvas.pixels = pixels.data();
    canvas.width = canvas.pitch = width;
    canvas.height = height;
    canvas.font = host::FontHandle(host::SendMessage(item.item, host::kWmGetFont, 0, 0));
    draw(canvas);
    const RECT source{0, 0, width, height};
    const SIZE size{width, height};
    KDlgDrawBitmap(item.item, nullptr, item.rect.left, item.rect.top, pixels.data(), &source, &size, -1, 0,
                   KBLT_SRCCOPY);
}
