// The service resource file's walk over files our writer makes (whole and
// damaged), its strings, the art ids, and the link text drawer's wrapping
// and tab stops.
#include "glue/ServicePictures.h"

#include "glue/ServiceCanvas.h"
#include "kavel/core/KByteStream.h"
#include "tools/ServiceResWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The terminating zero is left out, so an entry's size is the length of its text: "odd" gives 3
// bytes.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An entry is known either by name or by number: callers give a named one the number 0 and a
// numbered one an empty name.
ServiceResEntry Dialog(const std::string& name, uint16_t number, const std::string& data) {
    ServiceResEntry e;
    e.type = kServiceResDialog;
    e.name = name;
    e.number = number;
    e.data = Bytes(data);
    return e;
}

ServiceResource Find(const std::vector<uint8_t>& file, uint16_t type, const ServiceResourceName& name,
                     std::string* error = nullptr) {
    return FindServiceResource(uint32_t(file.size()), file.data(), type, name, error);
}

// A null data pointer turns into "(none)", which keeps a resource that was not found apart from
// one that is there but empty.
std::string Text(const ServiceResource& r) {
    return r.data ? std::string(reinterpret_cast<const char*>(r.data), r.size) : std::string("(none)");
}

// Shifting makes the byte order the same on any machine. The word 0x0005FFFF becomes FF FF 05 00,
// which read as 16-bit units is the mark 0xFFFF for "a number follows" and then the number 5.
std::vector<uint8_t> Le32s(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (const uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// The data of "odd" and "seven" is 3 and 5 bytes long, neither a multiple of 4, so the entries
// after them are found only if the walk steps over the padding as well.
TEST(ServiceResources, TheWalkFindsNumbersAndNamesPastPaddingAndTheEmptyEntry) {
    const std::vector<uint8_t> file = WriteServiceResFile(
        {Dialog("OK_DIALOG", 0, "odd"), Dialog("", 7, "seven"), Dialog("BIGOK_DIALOG", 0, "big")});
    // The leading entry is the empty 32-byte header.
    EXPECT_EQ(KLoadLE32(file.data()), 0u);
    // With no data and a header of 32 bytes, the first real entry starts at byte 32.
    EXPECT_EQ(KLoadLE32(file.data() + 4), 32u);
    struct Case {
        uint16_t type;
        uint16_t number;
        std::u16string name;
        const char* expected;
    };
    // Names match as a whole and without regard to case. "BIGOK_DIALOG" ends in another entry's
    // name, and "OK_DIALO" and "OK_DIALOGS" are one letter short and one too long, so comparing
    // only a part would give a wrong hit. Type and number must both fit: 7 exists as a dialog but
    // not as strings.
    const Case kCases[] = {
        {kServiceResDialog, 0, u"OK_DIALOG", "odd"},
        {kServiceResDialog, 0, u"ok_Dialog", "odd"},
        {kServiceResDialog, 7, u"", "seven"},
        {kServiceResDialog, 0, u"BIGOK_DIALOG", "big"},
        {kServiceResDialog, 0, u"OK_DIALO", "(none)"},
        {kServiceResDialog, 0, u"OK_DIALOGS", "(none)"},
        {kServiceResStrings, 7, u"", "(none)"},
        {kServiceResDialog, 8, u"", "(none)"},
        {0, 0, u"", "(none)"}, // the empty entry is never found
    };
    for (const Case& c : kCases) {
        std::string error;
        EXPECT_EQ(Text(Find(file, c.type, ServiceResourceName{c.number, c.name}, &error)), c.expected)
            << c.type << " " << c.number;
        // Not finding an entry in a whole file is no error, so the text stays empty for hits and
        // misses alike.
        EXPECT_EQ(error, "");
    }
}

// Each damaged entry is put behind a good empty one, so the walk has to take one valid step before
// it meets the damage.
TEST(ServiceResources, DamagedEntriesEndTheWalkWithAReason) {
    const std::vector<uint8_t> head = WriteServiceResFile({});
    // A header whose text name has no end inside it: sizes, type, then units.
    std::vector<uint8_t> unterminated = Le32s({4, 16, 0x0005FFFF, 0x00410041});
    // These are the 4 data bytes the header announces. They make the entry fit in the file, so the
    // name is its only damage, and they hold no zero unit that could pass for the name's end.
    unterminated.insert(unterminated.end(), {1, 2, 3, 4});
    struct Case {
        const char* what;
        std::vector<uint8_t> entry;
        const char* reason;
    };
    // Sizes are chosen to catch sums made in 32 bits: 0xFFFFFFFC + 32 wraps to 28, which would
    // seem to fit in the 32 bytes present, and 0x40 + 0xFFFFFFE0 wraps to 32. Sizes adding up to 0
    // would keep the walk on the same entry for ever. A 12-byte header ends right after the type,
    // and the cut entry has 5 of the 8 bytes its sizes need.
    const Case kCases[] = {
        {"sizes adding up to 0", Le32s({0, 0, 0xFFFF, 0}), "header is too short"},
        {"a header that holds no name", Le32s({0, 12, 0x0005FFFF}), "header is too short"},
        {"data size that wraps", Le32s({0xFFFFFFFC, 32, 0x0005FFFF, 0x0001FFFF, 0, 0, 0, 0}), "past the end"},
        {"header size that wraps the sum", Le32s({0x40, 0xFFFFFFE0, 0x0005FFFF, 0x0001FFFF}), "past the end"},
        {"data past the file", Le32s({64, 32, 0x0005FFFF, 0x0001FFFF, 0, 0, 0, 0}), "past the end"},
        {"sizes cut short", {1, 0, 0, 0, 32}, "ends inside"},
        {"a name without its end", unterminated, "name runs past its header"},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> file = head;
        file.insert(file.end(), c.entry.begin(), c.entry.end());
        std::string error;
        // Number 1 is what the entries with a readable name carry, so a null result shows that a
        // damaged entry is refused even when it is the one asked for.
        const ServiceResource found = Find(file, kServiceResDialog, ServiceResourceName{1, {}}, &error);
        EXPECT_EQ(found.data, nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("entry at byte 32"), std::string::npos) << c.what << ": " << error;
    }
}

class ServiceStrings : public ::testing::Test {
  protected:
    // The resource file set by a test is shared by the whole program, so it is cleared before the
    // next test can load strings from it.
    void TearDown() override { ClearServiceResourceFile(); }
    // The buffer is filled with 'x', so an empty result can only come from a zero the loader wrote
    // itself, also for strings that do not exist. The returned count must leave that zero out.
    std::string Load(uint32_t id, uint32_t size = 256) {
        std::vector<char> buffer(size + 1, 'x');
        const uint32_t copied = LoadServiceString(id, size, buffer.data());
        EXPECT_EQ(copied, std::string(buffer.data()).size()) << id;
        return buffer.data();
    }
};

// Blocks hold 16 strings and are numbered from 1: 1205 / 16 is 75 with 5 left over, which gives
// block 76, place 5. String 1206 shares that block and string 3 falls in block 1, so three strings
// make two blocks.
TEST_F(ServiceStrings, String1205IsPlaceFiveOfBlock76) {
    const std::vector<ServiceResEntry> blocks =
        ServiceStringEntries({{1205, "No browser"}, {1206, "Web link"}, {3, "three"}});
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].number, 76u);
    // Block 76 holds strings 1200 to 1215: five empty ones before 1205.
    KByteReader in(blocks[1].data.data(), blocks[1].data.size());
    // A string is stored as a 16-bit length and then its units, so an empty one is just a length
    // of 0. Starting from 1 makes sure the 0 was really read.
    for (int skipped = 0; skipped < 5; ++skipped) {
        uint16_t length = 1;
        ASSERT_TRUE(in.ReadU16(length));
        EXPECT_EQ(length, 0u);
    }
    uint16_t length = 0;
    ASSERT_TRUE(in.ReadU16(length));
    EXPECT_EQ(length, 10u);
    SetServiceResourceFile(WriteServiceResFile(blocks));
    EXPECT_EQ(Load(1205), "No browser");
    EXPECT_EQ(Load(1206), "Web link");
    EXPECT_EQ(Load(3), "three");
    EXPECT_EQ(Load(1205, 5), "No b"); // size - 1 characters and the end
    // Block 76 exists and 1204 has a place in it, but with length 0. For 40 the block itself is
    // absent, since 40 / 16 + 1 is 3. Both give the same empty text.
    EXPECT_EQ(Load(1204), "");
    EXPECT_EQ(Load(40), ""); // no block 3
}

TEST_F(ServiceStrings, ABlockCutInsideItsStringsGivesNothing) {
    ServiceResEntry block;
    block.type = kServiceResStrings;
    block.number = 76;
    // Five lengths of 0 take 10 bytes, then comes the length 100 with a single unit behind it
    // where 200 bytes would be needed. String 1210 is at place 10, so the way to it leads over the
    // broken one.
    block.data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 'a', 0}; // string 1205 claims 100 units
    SetServiceResourceFile(WriteServiceResFile({block}));
    EXPECT_EQ(Load(1205), "");
    EXPECT_EQ(Load(1210), ""); // past the block's end
}

TEST(ServiceArt, IdsNameTheirFilesAndOthersNone) {
    struct Case {
        uint32_t id;
        const char* file;
    };
    // The ids form two series, one from 0 and one from 0x80000000. The rows take ids at and just
    // past the ends of the runs, and 9 shows that there is a gap inside the lower one.
    const Case kCases[] = {
        {0, "Backgrounds\\gh_bkg.pcx"},
        {8, "generic\\icons\\but_lrg.pcx"},
        {9, nullptr},
        {16, "generic\\icons\\cmel.pcx"},
        {24, "generic\\icons\\cmbr.pcx"},
        {33, "generic\\icons\\but_checkon.pcx"},
        {34, nullptr},
        {0x7FFFFFFF, nullptr},
        {0x80000000, "icons\\ghbuttns.pcx"},
        {0x80000004, "icons\\redlag.pcx"},
        {0x8000000F, "Backgrounds\\registeremail.pcx"},
        {0x80000010, nullptr},
    };
    for (const Case& c : kCases) {
        const char* file = ServiceArtName(c.id);
        // A std::string must not be made from a null pointer, so both sides put "(none)" in its
        // place.
        EXPECT_EQ(std::string(file ? file : "(none)"), std::string(c.file ? c.file : "(none)")) << c.id;
        if (!c.file) {
            uint32_t w = 0, h = 0, bits = 0;
            EXPECT_EQ(GetServiceArt(nullptr, c.id, nullptr, nullptr, 0, &w, &h, &bits), 0u) << c.id;
        }
    }
}

class LinkTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        font = host::CreateFont(-12, 400, false, "DejaVu Sans");
        ASSERT_NE(font, 0u);
        fonts.font = font;
        fonts.plainWidth = fonts.linkWidth = GetAverageCharWidth(font);
        // The tests work out tab stops and area widths from this number, so a width of 0 would
        // make them meaningless.
        ASSERT_GT(fonts.plainWidth, 0);
        canvas.pixels = pixels.data();
        // Pitch equals width, so row y starts at y * 200 and the 200 * 60 bytes of the pixel
        // buffer are just enough.
        canvas.width = canvas.pitch = 200;
        canvas.height = 60;
        canvas.font = font;
    }
    void TearDown() override { host::DeleteFont(font); }
    host::FontHandle font = 0;
    LinkFonts fonts;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(200 * 60, 0);
    ServiceCanvas canvas;
    // A list leaves its elements where they are when it grows, so a reference to one area stays
    // good after the next is added.
    std::list<DrawTextArea> areas;
};

TEST_F(LinkTextTest, ATabMovesToTheNextStopOfEightAverageWidths) {
    // The area starts at 10, 5 while its pen starts at 0, 0: pen positions count from the area's
    // corner, not the canvas's.
    const RECT rect{10, 5, 190, 60};
    DrawTextArea& area = NewDrawText(areas, rect, &canvas);
    EXPECT_EQ(area.penX, 0);
    EXPECT_EQ(DrawLinkText(&area, "a\tb", 0, nullptr, fonts), 1u);
    // "a" is narrower than 8 average widths, so the tab takes the pen to the first stop. With an
    // average width of 7 that is 56, wherever "a" ended.
    const int32_t stop = 8 * fonts.plainWidth;
    EXPECT_EQ(area.penX, stop + ServiceTextWidth(font, "b"));
    EXPECT_EQ(area.penY, 0);
    // The same picture drawn piece by piece: "a" at the area's corner, "b"
    // at the tab stop, both white.
    std::vector<uint8_t> expected(pixels.size(), 0);
    // The copy keeps the font, size and colours and gets its own pixels, so the two pictures can
    // differ only through the drawing calls.
    ServiceCanvas reference = canvas;
    reference.pixels = expected.data();
    ServiceTextOut(reference, rect.left, rect.top, kServiceTextClipped, &rect, "a");
    ServiceTextOut(reference, rect.left + stop, rect.top, kServiceTextClipped, &rect, "b");
    EXPECT_EQ(pixels, expected);
    // Measured instead: the pieces' box, from the pen on; nothing drawn.
    DrawTextArea& measured = NewDrawText(areas, rect, &canvas);
    std::vector<uint8_t> before = pixels;
    RECT box{};
    DrawLinkText(&measured, "a\tb", 0, &box, fonts);
    EXPECT_EQ(pixels, before);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, stop + ServiceTextWidth(font, "b"));
    EXPECT_EQ(box.bottom - box.top, measured.lineHeight);
}

TEST_F(LinkTextTest, LongWordsBreakAtALineStartAndMoveOtherwise) {
    const int32_t word = ServiceTextWidth(font, "abcdefgh");
    // Room for exactly "abcdefgh" on a fresh line.
    const RECT rect{0, 0, word + fonts.plainWidth - 1, 60};
    DrawTextArea& area = NewDrawText(areas, rect, &canvas);
    RECT box{};
    DrawLinkText(&area, "xx abcdefghijklmnop", 0, &box, fonts);
    // "xx " on the first line, the long word moved down and broken after
    // "abcdefgh", its rest on the third line.
    EXPECT_EQ(area.penY, 2 * area.lineHeight);
    EXPECT_EQ(area.penX, ServiceTextWidth(font, "ijklmnop"));
    EXPECT_EQ(box.bottom, 3 * area.lineHeight);
    EXPECT_EQ(box.right, word);
}

TEST_F(LinkTextTest, LineBreaksStartLinesAndLinksAreBlueAndUnderlined) {
    const RECT rect{0, 0, 200, 60};
    DrawTextArea& area = NewDrawText(areas, rect, &canvas);
    DrawLinkText(&area, "http\r\nx", kDrawLinkStyle, nullptr, fonts);
    // The pair "\r\n" counts as one break: the pen is one line down, not two.
    EXPECT_EQ(area.penY, area.lineHeight);
    int32_t blue = 0, other = 0;
    // Index 252 is what the blue 0x00FF0000 maps to and 0 is the untouched background. No third
    // value may occur, so the "x" after the break is blue too.
    for (const uint8_t p : pixels) {
        blue += p == 252;
        other += p != 0 && p != 252;
    }
    EXPECT_GT(blue, ServiceTextWidth(font, "http")); // the underline alone is that long
    EXPECT_EQ(other, 0);
    // The canvas keeps its own colours and font afterwards.
    EXPECT_EQ(canvas.textColour, 0x00FFFFFFu);
    EXPECT_FALSE(canvas.underline);
}

// The call must come to an end although no character ever fits, and it still returns 1; 0 is for a
// null area.
TEST_F(LinkTextTest, AnAreaNarrowerThanACharacterDrawsNothing) {
    DrawTextArea& area = NewDrawText(areas, RECT{0, 0, 2, 60}, &canvas);
    EXPECT_EQ(DrawLinkText(&area, "wide words", 0, nullptr, fonts), 1u);
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0));
    EXPECT_EQ(DrawLinkText(nullptr, "x", 0, nullptr, fonts), 0u);
}

TEST(ServiceCanvasColours, SystemColoursMapToTheReservedEntries) {
    struct Case {
        uint32_t colour;
        uint8_t index;
    };
    // Colours have red in the lowest byte, so 0x00FF0000 is blue and 0x0000FFFF is yellow. The
    // indexes lie in the first and last ten entries, the ones the system keeps for itself in a
    // 256-colour palette.
    constexpr Case kCases[] = {
        {0x00FFFFFF, 255}, {0x00000000, 0}, {0x00C8C8C8, 7}, {0x00FF0000, 252}, {0x0000FFFF, 251},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ServicePaletteIndex(c.colour), c.index) << std::hex << c.colour;
}

} // namespace
