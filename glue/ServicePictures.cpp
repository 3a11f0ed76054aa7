// The service resource file is walked entry by entry within its size: every
// entry's header and padded data must lie inside the file and move the walk
// on, so a damaged file ends the search instead of looping or reading past
// the file.
#include "glue/ServicePictures.h"

#include "host/HostAssert.h"
#include "host/HostVideo.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KCore.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KDraw.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace {

// The whole resource file. Resources found in it are pointers into these bytes, so they end when
// the file is set again or cleared.
std::vector<uint8_t> gResourceFile;

// The smallest header that holds the sizes, a numbered type and a name.
constexpr uint32_t kMinimumHeader = 16;

struct ArtName {
    uint32_t id;
    const char* file;
};
// The ids have gaps (there is no 9), so the table is searched by id and not indexed. Two ids may
// name the same picture, as 1 and 8 do.
constexpr ArtName kServiceArtNames[] = {
    {0, "Backgrounds\\gh_bkg.pcx"},
    {1, "generic\\icons\\but_lrg.pcx"},
    {2, "Backgrounds\\ghjoinbg.pcx"},
    {3, "generic\\popups\\hpopup.pcx"},
    {4, "generic\\popups\\lpopup.pcx"},
    {5, "generic\\icons\\but_xsm.pcx"},
    {6, "generic\\icons\\but_sml.pcx"},
    {7, "generic\\icons\\but_med.pcx"},
    {8, "generic\\icons\\but_lrg.pcx"},
    {10, "generic\\icons\\prog_bg.pcx"},
    {11, "generic\\icons\\prog_fil.pcx"},
    {12, "generic\\popups\\spopup.pcx"},
    {13, "icons\\arrows.pcx"},
    {14, "icons\\thumb.pcx"},
    {15, "icons\\bar.pcx"},
    {16, "generic\\icons\\cmel.pcx"},
    {17, "generic\\icons\\cmml.pcx"},
    {18, "generic\\icons\\cmbl.pcx"},
    {19, "generic\\icons\\cmec.pcx"},
    {20, "generic\\icons\\cmmc.pcx"},
    {21, "generic\\icons\\cmbc.pcx"},
    {22, "generic\\icons\\cmer.pcx"},
    {23, "generic\\icons\\cmmr.pcx"},
    {24, "generic\\icons\\cmbr.pcx"},
    {25, "generic\\icons\\slgray.pcx"},
    {26, "generic\\icons\\slthumb.pcx"},
    {27, "generic\\icons\\slfocus.pcx"},
    {28, "generic\\icons\\slleft.pcx"},
    {29, "generic\\icons\\slmiddle.pcx"},
    {30, "generic\\icons\\slright.pcx"},
    {31, "generic\\icons\\but_square.pcx"},
    {32, "generic\\icons\\but_checkoff.pcx"},
    {33, "generic\\icons\\but_checkon.pcx"},
    {0x80000000, "icons\\ghbuttns.pcx"},
    {0x80000001, "Backgrounds\\chat_bkg.pcx"},
    {0x80000002, "icons\\greenlag.pcx"},
    {0x80000003, "icons\\yellolag.pcx"},
    {0x80000004, "icons\\redlag.pcx"},
    {0x80000005, "Backgrounds\\ghconnect.pcx"},
    {0x80000006, "Backgrounds\\ghselchn.pcx"},
    {0x80000007, "Backgrounds\\ghlogin.pcx"},
    {0x80000008, "Backgrounds\\newaccount.pcx"},
    {0x80000009, "Backgrounds\\changepassword.pcx"},
    {0x8000000A, "Backgrounds\\ghladder.pcx"},
    {0x8000000B, "icons\\disconnected.pcx"},
    {0x8000000C, "popups\\welcome.pcx"},
    {0x8000000D, "generic\\popups\\lepopup.pcx"},
    {0x8000000E, "backgrounds\\tos.pcx"},
    {0x8000000F, "Backgrounds\\registeremail.pcx"},
};

// Folds ASCII letters only; other characters have to match exactly.
char16_t FoldCase(char16_t c) {
    return c < 0x80 ? char16_t(std::tolower(int(c))) : c;
}

std::string At(const char* what, size_t offset) {
    return std::string(what) + " (entry at byte " + std::to_string(offset) + ")";
}

// Whether the entry's name (at byte 12 of its header) is the wanted one;
// false with an error when a text name has no end inside the header.
bool NameMatches(KByteReader& header, const ServiceResourceName& wanted, bool& damaged) {
    uint16_t first = 0;
    header.ReadU16(first);
    // The mark 0xFFFF in place of a first character says that the name is a number, held in the
    // next unit.
    if (first == 0xFFFF) {
        uint16_t number = 0;
        header.ReadU16(number);
        damaged = !header.Ok();
        // A numbered entry matches only when no text name is wanted, so a search by text cannot
        // hit number 0 by accident.
        return !damaged && wanted.text.empty() && number == wanted.number;
    }
    bool same = !wanted.text.empty();
    size_t i = 0;
    // Reads on to the closing zero even after a mismatch, so that a name without an end is
    // reported as damage whether or not it was the wanted one.
    for (uint16_t unit = first;; ++i) {
        if (!header.Ok()) {
            damaged = true;
            return false;
        }
        if (unit == 0)
            break;
        // The index test comes first, since an entry's name may be longer than the wanted one.
        same = same && i < wanted.text.size() && FoldCase(char16_t(unit)) == FoldCase(wanted.text[i]);
        header.ReadU16(unit);
    }
    // The length has to agree too: the entry "OK" matches the first two characters of "OK_DIALOG",
    // but 2 is not 9.
    return same && i == wanted.text.size();
}

} // namespace

void SetServiceResourceFile(std::vector<uint8_t> bytes) {
    gResourceFile = std::move(bytes);
}
void ClearServiceResourceFile() {
    std::vector<uint8_t>().swap(gResourceFile);
}
const std::vector<uint8_t>& ServiceResourceFileBytes() {
    return gResourceFile;
}

// Returns a pointer into fileData, not a copy, so the bytes must outlive the result. No data with
// an untouched error means the resource is not there; no data with an error text means the walk
// met a damaged entry.
ServiceResource FindServiceResource(uint32_t fileSize, const uint8_t* fileData, uint16_t type,
                                    const ServiceResourceName& name, std::string* error) {
    const auto fail = [&](const char* what, size_t offset) {
        if (error)
            *error = At(what, offset);
        return ServiceResource{};
    };
    if (!fileData)
        return ServiceResource{};
    size_t offset = 0;
    while (offset < fileSize) {
        // The reader sees only the rest of the file, so a read past the end fails instead of
        // leaving the buffer.
        KByteReader entry(fileData + offset, fileSize - offset);
        uint32_t dataSize = 0, headerSize = 0;
        entry.ReadU32(dataSize);
        entry.ReadU32(headerSize);
        if (!entry.Ok())
            return fail("the resource file ends inside an entry's sizes", offset);
        // The minimum keeps headerSize - 8 below from wrapping around and makes every step of the
        // walk move forward.
        if (headerSize < kMinimumHeader)
            return fail("a resource entry's header is too short", offset);
        // Rounds up to a multiple of four: 5 becomes 8. In 64 bits a size close to the 32-bit
        // limit does not wrap to 0.
        const uint64_t padded = (uint64_t(dataSize) + 3) & ~uint64_t(3);
        // Added in 64 bits, so that two large sizes cannot wrap to a small sum and pass.
        if (uint64_t(headerSize) + dataSize > fileSize - offset)
            return fail("a resource entry reaches past the end of the file", offset);
        // Entries without data are stepped over unread, such as the empty one that opens a Win32
        // resource file.
        if (dataSize != 0) {
            // Starts after the two sizes: the type stands at bytes 8 to 11 and the name follows at
            // byte 12.
            KByteReader header(fileData + offset + 8, headerSize - 8);
            uint16_t typeMark = 0, typeNumber = 0;
            header.ReadU16(typeMark);
            header.ReadU16(typeNumber);
            bool damaged = false;
            // A type given as a text is never one of ours; its name is not read.
            const bool numbered = typeMark == 0xFFFF;
            if (numbered && typeNumber == type && NameMatches(header, name, damaged))
                return ServiceResource{fileData + offset + headerSize, dataSize};
            if (damaged)
                return fail("a resource entry's name runs past its header", offset);
        }
        // The last entry's padding may be missing: the walk then ends.
        offset += size_t(headerSize + padded);
    }
    return ServiceResource{};
}

// A name takes precedence over the number, which counts only when the name is null. Returns 0 when
// the template is not found, otherwise what the dialog was ended with.
intptr_t ServiceDialogBox(const char* name, uint16_t number, host::WindowHandle parent, KDlgProc procedure,
                          intptr_t parameter) {
    std::u16string wide;
    if (name)
        for (const char* c = name; *c; ++c)
            wide.push_back(char16_t(uint8_t(*c))); // one unit per byte, no code page
    std::string error;
    const ServiceResource dialog =
        FindServiceResource(uint32_t(gResourceFile.size()), gResourceFile.data(), kServiceResourceDialog,
                            ServiceResourceName{name ? uint16_t(0) : number, wide}, &error);
    if (!dialog.data)
        return 0;
    return KDlgDialogBoxIndirectParam(KGetInstance(), dialog.data, dialog.size, parent, procedure, parameter);
}

// Strings are stored in blocks of sixteen, numbered from 1: id 35 is in block 35 / 16 + 1 = 3,
// after 35 % 16 = 3 others. Every failure past the first check leaves an empty text in the buffer
// and returns 0.
uint32_t LoadServiceString(uint32_t id, uint32_t size, char* buffer) {
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    // Block numbers have 16 bits; a larger id would be cut to the number of another block.
    if (id / 16 + 1 > 0xFFFF)
        return 0;
    const ServiceResource block =
        FindServiceResource(uint32_t(gResourceFile.size()), gResourceFile.data(), kServiceResourceStrings,
                            ServiceResourceName{uint16_t(id / 16 + 1), {}});
    if (!block.data)
        return 0;
    KByteReader in(block.data, block.size);
    uint16_t length = 0;
    // Each string is a length and then that many two-byte units, with no index to them, so the
    // ones in front have to be stepped over in turn.
    for (uint32_t skip = id % 16; skip > 0; --skip) {
        in.ReadU16(length);
        in.Skip(size_t(length) * 2);
    }
    in.ReadU16(length);
    uint32_t copied = 0;
    // One place is kept for the closing zero, so a size of 4 takes at most three characters and a
    // longer text is cut. Only the low byte of each unit is kept.
    for (uint16_t unit = 0; copied < length && copied + 1 < size && in.ReadU16(unit); ++copied)
        buffer[copied] = char(uint8_t(unit));
    if (!in.Ok())
        copied = 0; // the block ends inside its strings
    buffer[copied] = 0;
    return copied;
}

// Loads a picture, attaches it to the window or parent if there is one, and for an empty usage
// also sets the palette. On failure the pixels may already have been replaced and size is left
// unwritten.
bool LoadServicePicture(std::vector<uint8_t>& pixels, const char* file, const char* usage,
                        host::WindowHandle window, host::WindowHandle parent, int32_t bitmapId,
                        uint32_t bitmapFlags, SIZE* size, bool paletteCount) {
    uint32_t width = 0, height = 0, bits = 0;
    // The first call has no buffers and asks only for the dimensions; the second one fills the
    // buffer made from them.
    if (!KBmpLoadImage(file, nullptr, nullptr, 0, &width, &height, &bits))
        return false;
    std::array<PALETTEENTRY, 256> palette{};
    pixels.assign(size_t(width) * height, 0);
    if (!KBmpLoadImage(file, palette.data(), pixels.data(), uint32_t(pixels.size()), &width, &height, &bits))
        return false;
    if ((window || parent) && !KDlgSetBitmap(window, parent, usage, uint32_t(bitmapId), bitmapFlags,
                                             pixels.data(), nullptr, int32_t(width), int32_t(height), -1))
        return false;
    if (!usage || !*usage) {
        std::array<host::PaletteColor, 256> system{};
        host::VideoGetSystemPalette(system.data());
        // Windows keeps the first ten and last ten palette entries for its own colours. They are
        // taken from the system, so the picture's palette does not change them.
        for (const uint32_t i : {0u,   1u,   2u,   3u,   4u,   5u,   6u,   7u,   8u,   9u,
                                 246u, 247u, 248u, 249u, 250u, 251u, 252u, 253u, 254u, 255u})
            palette[i] = PALETTEENTRY{system[i].red, system[i].green, system[i].blue, 0};
        // With paletteCount the picture's own colours go to the screen; without it the palette is
        // set to black.
        if (paletteCount) {
            KDrawUpdatePalette(0, 255, palette.data(), 1);
        } else {
            const std::array<PALETTEENTRY, 256> black{};
            KDrawUpdatePalette(0, 256, black.data(), 1);
        }
    }
    if (size)
        *size = SIZE{int32_t(width), int32_t(height)};
    return true;
}

// Gives the controls in ids, a list ended by 0, their faces from one picture. It reads no palette,
// so the picture has to be drawn for the colours already in use.
bool LoadServiceButtonFaces(std::vector<uint8_t>& pixels, const char* file, host::WindowHandle dialog,
                            const uint32_t* ids) {
    KAVEL_ASSERT(ids != nullptr);
    uint32_t width = 0, height = 0, bits = 0;
    if (!KBmpLoadImage(file, nullptr, nullptr, 0, &width, &height, &bits))
        return false;
    pixels.assign(size_t(width) * height, 0);
    if (!KBmpLoadImage(file, nullptr, pixels.data(), uint32_t(pixels.size()), &width, &height, &bits))
        return false;
    const SIZE size{int32_t(width), int32_t(height)};
    KDlgSetControlBitmaps(dialog, ids, nullptr, pixels.data(), &size, 1, -1);
    return true;
}

void LoadServiceDialogArt(ServiceDialogArt& art, host::WindowHandle dialog, const char* background,
                          const char* usage, std::initializer_list<ServiceButtonArt> buttons) {
    KAVEL_ASSERT(buttons.size() <= art.buttons.size());
    // The results are not tested: a dialog whose picture is missing still opens, without it.
    LoadServicePicture(art.background, background, usage, dialog, host::GetParent(dialog), -1, 1, nullptr,
                       false);
    size_t next = 0;
    // Each button file gets its own buffer in art.buttons, in the order given; the assertion above
    // keeps next inside the array.
    for (const ServiceButtonArt& button : buttons)
        LoadServiceButtonFaces(art.buttons[next++], button.file, dialog, button.ids);
}

const char* ServiceArtName(uint32_t artId) {
    for (const ArtName& art : kServiceArtNames)
        if (art.id == artId)
            return art.file;
    return nullptr;
}

// The first argument is not used. An unknown id returns 0 before any output is written; otherwise
// the result is that of KBmpLoadImage.
uint32_t GetServiceArt(void*, uint32_t artId, PALETTEENTRY* palette, uint8_t* pixels, uint32_t bufferSize,
                       uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel) {
    const char* file = ServiceArtName(artId);
    if (!file)
        return 0;
    const std::string path = std::string(kServiceArtFolder) + file;
    return KBmpLoadImage(path.c_str(), palette, pixels, bufferSize, width, height, bitsPerPixel);
}

// ---- Link texts ----

namespace {

void NewLine(DrawTextArea& area) {
    area.penX = 0;
    area.penY += area.lineHeight;
}

bool StartsLineBreak(const char* p) {
    // p[1] is read only when p[0] is a '\r', so the test never looks past the closing zero.
    return p[0] == '\r' && p[1] == '\n';
}

// How many characters of the rest go on this line (step 4 of the wrap).
size_t TakenOnLine(const char* rest, size_t length, size_t fit, int32_t penX) {
    if (fit >= length)
        return length;
    // The search starts at the first character that no longer fits, since a blank may hang over
    // the edge. "maps folder" with a fit of 6 goes back to the blank at 4 and takes 5 characters,
    // blank included.
    for (size_t n = fit; n >= 1; --n)
        if (std::isspace(uint8_t(rest[n])))
            return n + 1;
    // At the start of a line there is no better place for the word, so it is split. The fit is at
    // least 1 here, so the text moves on.
    if (penX == 0)
        return fit;
    // Further along a line the word is left for the next one. Taking 0 is enough, because the
    // caller then starts a new line and tries again at its left edge.
    return rest[0] == ' ' ? 1 : 0;
}

void Grow(RECT& measure, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    measure.left = std::min(measure.left, left);
    measure.top = std::min(measure.top, top);
    measure.right = std::max(measure.right, right);
    measure.bottom = std::max(measure.bottom, bottom);
}

} // namespace

// The areas live in a std::list, so the returned reference stays good when more are added. Without
// a canvas no metrics are read, and DrawLinkText refuses such an area.
DrawTextArea& NewDrawText(std::list<DrawTextArea>& areas, const RECT& rect, ServiceCanvas* canvas) {
    DrawTextArea& area = areas.emplace_back();
    area.canvas = canvas;
    area.rect = rect;
    if (canvas)
        GetServiceTextMetrics(canvas->font, area.metrics);
    area.lineHeight = area.metrics.height + area.metrics.externalLeading;
    return area;
}

// Lays text out from the area's pen, and leaves the pen where the text ends, so plain and link
// pieces drawn in turn run on in the same line. With measure nothing is drawn, but the pen moves
// just the same. The measured rectangle is relative to the area's corner, not to the canvas.
uint32_t DrawLinkText(DrawTextArea* area, const char* text, uint32_t style, RECT* measure,
                      const LinkFonts& fonts) {
    if (!area || !area->canvas)
        return 0;
    ServiceCanvas& canvas = *area->canvas;
    // Font, colour and underline are changed for this call only. Ways out of the loop use break,
    // not return, so that the canvas is put back at the end.
    const ServiceCanvas saved = canvas;
    const bool link = style & kDrawLinkStyle;
    canvas.textColour = link ? 0x00FF0000 : 0x00FFFFFF;
    canvas.underline = link;
    canvas.updatePosition = false;
    if (fonts.font)
        canvas.font = fonts.font;
    const int32_t average = link ? fonts.linkWidth : fonts.plainWidth;
    const int32_t width = area->rect.right - area->rect.left;
    // Starts as an empty rectangle at the pen, which Grow widens piece by piece.
    if (measure)
        *measure = RECT{area->penX, area->penY, area->penX, area->penY};
    const char* p = text ? text : "";
    while (*p) {
        while (StartsLineBreak(p)) {
            NewLine(*area);
            p += 2;
        }
        if (!*p)
            break;
        const size_t length = std::char_traits<char>::length(p);
        // About one average character is kept free at the right: a width of 200 with the pen at 50
        // and an average of 7 leaves 144.
        const int32_t room = width - area->penX - average + 1;
        const size_t fit = ServiceTextFitCount(canvas.font, std::string_view(p, length), room);
        if (fit == 0) {
            // On an empty line a further new line would give no more room, so the loop has to stop
            // here or it would never end.
            if (area->penX == 0)
                break; // narrower than the next character
            NewLine(*area);
            continue;
        }
        size_t taken = TakenOnLine(p, length, fit, area->penX);
        // The fit count takes tabs and line breaks for characters, so the piece is cut before the
        // first of them. It may become empty; the code below then deals with the tab or break
        // itself.
        for (size_t i = 0; i < taken; ++i)
            if (p[i] == '\t' || StartsLineBreak(p + i)) {
                taken = i;
                break;
            }
        const std::string_view piece(p, taken);
        const int32_t pieceWidth = ServiceTextWidth(canvas.font, piece);
        if (measure)
            Grow(*measure, area->penX, area->penY, area->penX + pieceWidth, area->penY + area->lineHeight);
        else
            ServiceTextOut(canvas, area->rect.left + area->penX, area->rect.top + area->penY,
                           kServiceTextClipped, &area->rect, piece);
        area->penX += pieceWidth;
        p += taken;
        if (!*p)
            break;
        if (*p == '\t') {
            // Always forward, to the next multiple of eight average widths.
            const int32_t stop = 8 * average;
            // With an average of 7 the stops are 56 apart: a pen at 60 moves to 112, and so does
            // one standing exactly on 56. A zero average would divide by zero, so the tab is then
            // skipped without moving.
            if (stop > 0)
                area->penX = (area->penX / stop + 1) * stop;
            ++p;
            continue;
        }
        // The break is used up together with the new line below; left in the text, it would move
        // the pen down a second time at the top of the loop.
        if (StartsLineBreak(p))
            p += 2;
        NewLine(*area);
    }
    // A pen that ends inside the free margin moves to the next line at once, so the next piece
    // starts there: with 200 and 7, that is beyond 194.
    if (area->penX > width - average + 1)
        NewLine(*area);
    canvas = saved;
    return 1;
}

int32_t GetAverageCharWidth(host::FontHandle font) {
    const int32_t width = ServiceTextWidth(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The sample has 52 letters. Dividing by 26, adding one and halving rounds to the nearest: 400
    // gives 15, then 16 / 2 = 8.
    return (width / 26 + 1) / 2;
}

// Makes no new font: fonts.font is the control's own and is not the caller's to delete. On false,
// fonts is unchanged.
bool CreateLinkFonts(host::WindowHandle control, LinkFonts& fonts) {
    const auto font = host::FontHandle(host::SendMessage(control, host::kWmGetFont, 0, 0));
    if (!font || !host::IsFont(font))
        return false;
    // Both styles draw with the control's font: links get their underline
    // from the canvas, so the widths are the same.
    fonts.font = font;
    fonts.plainWidth = GetAverageCharWidth(font);
    fonts.linkWidth = fonts.plainWidth;
    return true;
}
