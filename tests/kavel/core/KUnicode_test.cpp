/*
 * Checks the conversions between UTF-16, UTF-8, two fixed byte tables and the ANSI code pages 1252
 * and 949. The UTF tests run a measuring call and a converting call on the same source, where 0
 * means complete, a positive result means too little room and a negative one a bad or unterminated
 * source. The table and ANSI calls instead return how many elements they wrote, counting the
 * terminator when it fits. ANSI tests need a live CodePage object, because the page is a setting
 * outside the call. The last test destroys the Korean tables and leaves them destroyed.
 */
#include "host/HostLocale.h"
#include "kavel/core/KUnicode.h"
#include "kavel/core/KUnicodeCP949.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Only the pointer type changes, so the literal's own terminator is what a KUNI_TO_TERMINATOR call
// stops at.
const uint16_t* U(const char16_t* text) {
    return reinterpret_cast<const uint16_t*>(text);
}

// Copies exactly count units, zeros included, so a caller that wants the text alone passes a count
// without the terminator.
std::u16string Units(const uint16_t* text, size_t count) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), count);
}

// Sets the system code page for one test and puts it back afterwards.
class CodePage {
  public:
    // Two of these must not overlap: the inner one ends by setting 0, not the page of the outer
    // one.
    explicit CodePage(uint32_t codePage) { host::SetAnsiCodePage(codePage); }
    ~CodePage() { host::SetAnsiCodePage(0); }
};

// Bytes in a block of exactly their size, so that a read past them is caught.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
    // No terminator is added. A test that wants one counts it in the string, as
    // std::string("a\xB0", 3) does by taking in the literal's own zero byte.
    auto block = std::make_unique<char[]>(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// Values from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper part
// 0x3D gives 0xD83D, and the low ten bits 0x200 give 0xDE00. The value must be at most 0x10FFFF,
// and a surrogate value would be stored unchanged.
void AppendUtf16(std::u16string& out, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(char16_t(codePoint));
        return;
    }
    out.push_back(char16_t(0xD800 + ((codePoint - 0x10000) >> 10)));
    // The low ten bits need no subtraction, since 0x10000 is a multiple of 0x400.
    out.push_back(char16_t(0xDC00 + (codePoint & 0x3FF)));
}

} // namespace

// All characters go into one long text, so the step from each character to the next is tested
// along with the character itself.
TEST(KUnicode, EveryScalarValueRoundTripsBetweenUtf16AndUtf8) {
    std::u16string utf16;
    std::string expected;
    // Starts at the space because the UTF-8 reader refuses most control bytes.
    for (uint32_t c = 0x20; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values, and the UTF-8 reader refuses 0x7F, so either would
        // make the way back fail.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x7F)
            continue;
        AppendUtf16(utf16, c);
        char encoded[8];
        // KUniEncodeUtf8 returns a pointer to the terminator it wrote, which serves as the end of
        // the range to append.
        expected.append(encoded, KUniEncodeUtf8(c, encoded));
    }

    int32_t unitsRead = 0;
    const int32_t needed = KUniMeasureUtf16AsUtf8(U(utf16.c_str()), KUNI_TO_TERMINATOR, &unitsRead);
    // The measured size and the units read both count the terminator, hence the + 1 on each.
    ASSERT_EQ(needed, int32_t(expected.size() + 1));
    EXPECT_EQ(unitsRead, int32_t(utf16.size() + 1));

    // The buffer has exactly the measured size, so a measurement that is one byte short makes the
    // conversion report missing room.
    std::vector<char> utf8(static_cast<size_t>(needed));
    int32_t written = 0;
    ASSERT_EQ(KUniConvertUtf16ToUtf8(utf8.data(), needed, U(utf16.c_str()), KUNI_TO_TERMINATOR, &written,
                                     &unitsRead),
              0);
    EXPECT_EQ(written, needed);
    // Building the string from the pointer stops at the first zero byte, so a terminator in the
    // wrong place fails here too.
    ASSERT_EQ(std::string(utf8.data()), expected);

    int32_t bytesRead = 0;
    const int32_t units = KUniMeasureUtf8AsUtf16(utf8.data(), KUNI_TO_TERMINATOR, &bytesRead);
    ASSERT_EQ(units, int32_t(utf16.size() + 1));
    EXPECT_EQ(bytesRead, needed);
    std::vector<uint16_t> back(static_cast<size_t>(units));
    ASSERT_EQ(
        KUniConvertUtf8ToUtf16(back.data(), units, utf8.data(), KUNI_TO_TERMINATOR, &written, &bytesRead), 0);
    EXPECT_EQ(written, units);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of over two million
    // units each.
    EXPECT_TRUE(Units(back.data(), back.size() - 1) == utf16);
}

// When room runs out, the result is the number of bytes the next character needs, or 1 if only the
// terminator is missing. Nothing of that character is written.
TEST(KUnicode, Utf16ToUtf8WritesOnlyWholeCharacters) {
    char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    // A count that no call reports, so the check below proves that the call sets it.
    int32_t written = -5;
    // U+00E9 in two bytes: the terminator no longer fits.
    EXPECT_EQ(KUniConvertUtf16ToUtf8(out, 2, U(u"\u00E9"), KUNI_TO_TERMINATOR, &written, nullptr), 1);
    // Both bytes of the character count as written although the call as a whole did not finish.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(uint8_t(out[0]), 0xC3);
    EXPECT_EQ(uint8_t(out[1]), 0xA9);

    // The size is the room in bytes, and bytesWritten includes the terminator when the result is
    // 0. The row with size 6 needs 1 + 4 + 1 bytes and just fits; the lone high surrogate takes 3
    // bytes, then z and the terminator make 5.
    struct Case {
        const char16_t* text;
        int32_t size;
        int32_t result;
        int32_t bytesWritten;
    };
    const Case kCases[] = {
        {u"a\u20AC", 3, 3, 1},     // the euro sign needs 3 bytes, 2 are left
        {u"a\U0001F600", 4, 4, 1}, // a pair needs 4
        {u"a\U0001F600", 6, 0, 6}, // fits with its terminator
        {u"\u07FF", 1, 2, 0},      // the largest two-byte form
        {u"", 0, 1, 0},            // no room for the terminator
        {u"\xD800z", 8, 0, 5},     // a lone high surrogate stands for itself
        {u"\xDC00", 8, 0, 4},      // and so does a lone low one
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(KUniConvertUtf16ToUtf8(out, c.size, U(c.text), KUNI_TO_TERMINATOR, &written, nullptr),
                  c.result)
            << c.size;
        // The variable still holds the count of the row before, so each call must set it even when
        // it writes nothing.
        EXPECT_EQ(written, c.bytesWritten) << c.size;
    }
}

// A length is an upper limit, not a promise that the text fills it: the source must still hold a
// terminator within it, or the result is -1.
TEST(KUnicode, CountedUtf16SourcesEndAtTheirLength) {
    char out[16];
    int32_t unitsRead = 0;
    // No terminator within the length.
    const uint16_t noEnd[2] = {'a', 'b'};
    EXPECT_EQ(KUniMeasureUtf16AsUtf8(noEnd, 2, &unitsRead), -1);
    EXPECT_EQ(KUniConvertUtf16ToUtf8(out, 16, noEnd, 2, nullptr, &unitsRead), -1);
    // Both units were consumed before the length ran out.
    EXPECT_EQ(unitsRead, 2);
    // A high surrogate as the last counted unit ran out.
    const uint16_t highLast[2] = {'a', 0xD83D};
    EXPECT_EQ(KUniMeasureUtf16AsUtf8(highLast, 2, nullptr), -1);
    EXPECT_EQ(KUniConvertUtf16ToUtf8(out, 16, highLast, 2, nullptr, &unitsRead), -1);
    // Only the 'a' counts as read; the unpaired half stays unread.
    EXPECT_EQ(unitsRead, 1);
    // A terminator within the length ends it there.
    const uint16_t early[3] = {'a', 0, 'b'};
    // The result 2 is 'a' and the terminator in bytes. The 'b' behind the terminator is neither
    // measured nor counted as read.
    EXPECT_EQ(KUniMeasureUtf16AsUtf8(early, 3, &unitsRead), 2);
    EXPECT_EQ(unitsRead, 2);
    // A null source and a length of 0 give the same -1 as a missing terminator.
    EXPECT_EQ(KUniMeasureUtf16AsUtf8(nullptr, 3, nullptr), -1);
    EXPECT_EQ(KUniMeasureUtf16AsUtf8(early, 0, nullptr), -1);
}

TEST(KUnicode, InvalidUtf8IsRefusedWhole) {
    // A hex escape swallows all hex digits that follow it, so the rows put z after \x01 and \x7F,
    // which cannot be taken for a digit.
    const char* const kInvalid[] = {
        "a\x01z",           // control byte
        "a\x7Fz",           // delete
        "\xC0\x80",         // overlong NUL
        "\xC1\xBF",         // overlong
        "\xE0\x80\xAF",     // overlong three-byte form
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", // no such lead
        "\x80",             // lone continuation
        "\xE2\x82",         // cut by the terminator
        "ok\xFF",
    };
    // Larger than any row needs, so a -1 cannot come from lack of room.
    uint16_t out[16];
    for (const char* text : kInvalid) {
        EXPECT_EQ(KUniMeasureUtf8AsUtf16(text, KUNI_TO_TERMINATOR, nullptr), -1) << text;
        // Measuring and converting must refuse the same texts; otherwise a caller could size a
        // buffer for a text that then fails.
        EXPECT_EQ(KUniConvertUtf8ToUtf16(out, 16, text, KUNI_TO_TERMINATOR, nullptr, nullptr), -1) << text;
    }
    // TAB, LF and CR are the control bytes text may hold.
    EXPECT_EQ(KUniMeasureUtf8AsUtf16("\t\n\r", KUNI_TO_TERMINATOR, nullptr), 4);
}

TEST(KUnicode, CountedUtf8SourcesNeverReadPastTheirLength) {
    uint16_t out[16];
    int32_t bytesRead = 0;
    int32_t written = 0;
    // A sequence cut by the end gives minus its full length, so both \xE2 and \xE2\x82 give -3.
    // Valid text without a terminator and an invalid byte both give -1, and unitsWritten tells
    // them apart: 3 for "abc", but 0 for "a\x01" although its first byte is valid.
    struct Case {
        std::string bytes; // no terminator: the length is the block's end
        int32_t result;
        int32_t unitsWritten;
    };
    const Case kCases[] = {
        {"abc", -1, 3},          {"a\xE2", -3, 1}, // two continuation bytes missing
        {"a\xE2\x82", -3, 1},                      // one missing, still a three-byte sequence
        {"\xF0\x9F\x98", -4, 0},                   // four-byte sequence cut
        {"\xC3", -2, 0},         {"a\x01", -1, 0}, // invalid before the end
    };
    for (const Case& c : kCases) {
        // The block holds no terminator, so the length is the only thing that can stop the reader.
        const auto block = Exact(c.bytes);
        const int32_t length = int32_t(c.bytes.size());
        EXPECT_EQ(KUniMeasureUtf8AsUtf16(block.get(), length, &bytesRead), c.result) << c.bytes;
        EXPECT_EQ(KUniConvertUtf8ToUtf16(out, 16, block.get(), length, &written, &bytesRead), c.result)
            << c.bytes;
        EXPECT_EQ(written, c.unitsWritten) << c.bytes;
    }
    // The count of 4 takes in the literal's terminator, so this source is complete.
    const auto withEnd = Exact(std::string("\xE2\x82\xAC", 4));
    // One unit for the euro sign and one for the terminator.
    EXPECT_EQ(KUniMeasureUtf8AsUtf16(withEnd.get(), 4, &bytesRead), 2);
    EXPECT_EQ(bytesRead, 4);
}

// Here the result for missing room is 1, whether one unit or a whole pair did not fit.
TEST(KUnicode, Utf8ToUtf16StopsWhenTheDestinationIsFull) {
    // The filler value shows which units a call left alone.
    uint16_t out[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    int32_t written = 0;
    int32_t bytesRead = 0;
    EXPECT_EQ(KUniConvertUtf8ToUtf16(out, 2, "abc", KUNI_TO_TERMINATOR, &written, &bytesRead), 1);
    // The two units are 'a' and 'b'. No terminator is forced into a full destination, so the
    // caller must not treat it as a finished string.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(bytesRead, 2);
    // A pair is not split.
    out[1] = 0x7777;
    EXPECT_EQ(KUniConvertUtf8ToUtf16(out, 2, "a\xF0\x9F\x98\x80", KUNI_TO_TERMINATOR, &written, nullptr), 1);
    EXPECT_EQ(written, 1);
    // One unit was left after 'a', but a pair needs two, so neither half was stored.
    EXPECT_EQ(out[1], 0x7777);
    // Three units are just enough for the pair and its terminator.
    EXPECT_EQ(KUniConvertUtf8ToUtf16(out, 3, "\xF0\x9F\x98\x80", KUNI_TO_TERMINATOR, &written, nullptr), 0);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    EXPECT_EQ(out[2], 0);
    // An empty text still needs one unit for its terminator, which is why a size of 1 succeeds and
    // 0 does not.
    EXPECT_EQ(KUniConvertUtf8ToUtf16(out, 1, "", KUNI_TO_TERMINATOR, &written, nullptr), 0);
    EXPECT_EQ(KUniConvertUtf8ToUtf16(out, 0, "", KUNI_TO_TERMINATOR, &written, nullptr), 1);
}

// The payload bits are joined in order: \xE2\x82\xAC gives 2, 2 and 0x2C, so 0x2000 + 0x80 + 0x2C
// = 0x20AC. The used count of a bad sequence includes the byte that broke it, as in \xE2\x41 with
// 2, while a terminator is not counted, as in \xE2\x82.
TEST(KUnicode, DecodeReadsUpToSixBytesAndNamesBadSequences) {
    struct Case {
        const char* text;
        uint32_t value;
        int32_t used;
    };
    const Case kCases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF8\x88\x80\x80\x80", 0x200000, 5},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF, 6},
        {"\xC0\x80", 0, 2}, // overlong forms are not checked
        {"\x80", KUNI_BAD_SEQUENCE, 1},
        {"\xFE", KUNI_BAD_SEQUENCE, 1},
        {"\xE2\x41", KUNI_BAD_SEQUENCE, 2},
        {"\xE2\x82", KUNI_NO_CHARACTER, 2},
        {"", KUNI_NO_CHARACTER, 0},
    };
    for (const Case& c : kCases) {
        // An impossible count, so a call that leaves it unset is noticed.
        int32_t used = -1;
        EXPECT_EQ(KUniDecodeUtf8(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    // The count pointer may be null as well as the text.
    EXPECT_EQ(KUniDecodeUtf8(nullptr, nullptr), KUNI_NO_CHARACTER);
}

// The largest values follow from the payload bits: five bytes carry 2 + 4 * 6 = 26 bits, up to
// 0x3FFFFFF, and six carry 1 + 5 * 6 = 31, up to 0x7FFFFFFF. 0x80000000 has no form and gives an
// empty string.
TEST(KUnicode, EncodeWritesTheLongFormsAndATerminator) {
    struct Case {
        uint32_t value;
        const char* bytes;
    };
    const Case kCases[] = {
        {0x41, "A"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0x80000000, ""},
    };
    for (const Case& c : kCases) {
        // Eight bytes hold the longest form, six bytes, with its terminator.
        char buffer[8];
        // Filled with a nonzero byte, so a terminator that was not written shows up.
        std::memset(buffer, 'x', sizeof(buffer));
        char* end = KUniEncodeUtf8(c.value, buffer);
        EXPECT_EQ(size_t(end - buffer), std::strlen(c.bytes)) << c.value;
        EXPECT_EQ(*end, '\0');
        EXPECT_STREQ(buffer, c.bytes) << c.value;
        // The value without a form is left out, because its empty string decodes to
        // KUNI_NO_CHARACTER and not to the value.
        if (c.value < 0x80000000u) {
            EXPECT_EQ(KUniDecodeUtf8(buffer, nullptr), c.value);
        }
    }
}

TEST(KUnicode, SteppingFindsCharacterStarts) {
    // Characters start at 0, 1, 4 and 5, and the terminator is at 7. The literal is split because
    // b is a hex digit and would otherwise join the escape before it.
    const char text[] = "a\xE2\x82\xAC"
                        "b\xC3\xA9";
    EXPECT_EQ(KUniPrevUtf8Char(text, 3), 1);
    EXPECT_EQ(KUniPrevUtf8Char(text, 2), 1);
    // A position that already starts a character is returned unchanged, so a caller that wants the
    // character before must step back one byte first.
    EXPECT_EQ(KUniPrevUtf8Char(text, 1), 1);
    EXPECT_EQ(KUniPrevUtf8Char(text, 6), 5);
    // With no lead byte to find, the search ends at the start of the text.
    EXPECT_EQ(KUniPrevUtf8Char("\x80\x80", 1), 0);
    EXPECT_EQ(KUniNextUtf8Char(text, 0), 1);
    EXPECT_EQ(KUniNextUtf8Char(text, 1), 4);
    // From inside a character the next start is the same as from its first byte.
    EXPECT_EQ(KUniNextUtf8Char(text, 2), 4);
    EXPECT_EQ(KUniNextUtf8Char(text, 5), 7);
    // At the terminator the position stays put, so a loop must test for the end itself.
    EXPECT_EQ(KUniNextUtf8Char(text, 7), 7);
}

TEST(KUnicode, FixedTablesMapTheirOwnCharacters) {
    char out[4];
    EXPECT_EQ(KUniConvertUtf16ToTable1(out, U(u"\u00E9"), 4), 2);
    EXPECT_EQ(uint8_t(out[0]), 0x8E);
    EXPECT_EQ(KUniConvertUtf16ToTable2(out, U(u"\u00E9"), 4), 2);
    EXPECT_EQ(uint8_t(out[0]), 0x82);
    EXPECT_EQ(KUniConvertUtf16ToTable1(out, U(u"\u4E00"), 4), 2);
    // A character that the table lacks becomes one question mark instead of failing the call.
    EXPECT_EQ(out[0], '?');
    // The pre-euro Mac OS Roman forms.
    EXPECT_EQ(KUniConvertUtf16ToTable1(out, U(u"\u2126\u00A4\u20AC"), 4), 4);
    EXPECT_EQ(std::string(out, 3), "\xBD\xDB?");

    // Needed for the ANSI calls below; the table calls above name their table themselves.
    CodePage western(1252);
    EXPECT_EQ(KUniConvertUtf16ToAnsi(out, U(u"\u20AC\u00FF"), 4), 3);
    EXPECT_STREQ(out, "\x80\xFF");
    // An unassigned byte reads as 0xFFFF, and 0xFFFF goes back to the last of them.
    uint16_t units[4];
    EXPECT_EQ(KUniConvertAnsiToUtf16(units, "\x81", 4), 2);
    EXPECT_EQ(units[0], 0xFFFF);
    EXPECT_EQ(KUniConvertUtf16ToAnsi(out, units, 4), 2);
    // The byte 0x81 does not survive the trip: it reads as 0xFFFF, which goes back to 0x9D, the
    // last unassigned byte of the page.
    EXPECT_EQ(uint8_t(out[0]), 0x9D);
}

TEST(KUnicode, EverySingleByteCodePageRoundTrips) {
    // Only the third row depends on this setting.
    CodePage western(1252);
    using ToUtf16 = int32_t (*)(uint16_t*, const char*, int32_t);
    using FromUtf16 = int32_t (*)(char*, const uint16_t*, int32_t);
    // The unassigned bytes must be listed in ascending order, since the check below takes back()
    // as the byte that 0xFFFF returns to.
    struct Page {
        const char* name;
        ToUtf16 to;
        FromUtf16 from;
        std::vector<int> unassigned;
    };
    const Page kPages[] = {
        {"Mac OS Roman", KUniConvertTable1ToUtf16, KUniConvertUtf16ToTable1, {0xF0}},
        {"437", KUniConvertTable2ToUtf16, KUniConvertUtf16ToTable2, {}},
        {"1252", KUniConvertAnsiToUtf16, KUniConvertUtf16ToAnsi, {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
    };
    for (const Page& page : kPages) {
        // The text starts at byte 1 because 0 would end it, so its 255 bytes and the terminator
        // fill 256 elements exactly.
        std::string all;
        for (int b = 1; b < 256; ++b)
            all.push_back(char(b));
        uint16_t units[256];
        ASSERT_EQ(page.to(units, all.c_str(), 256), 256) << page.name;
        EXPECT_EQ(units[255], 0);
        // All three pages agree with ASCII in the lower half.
        for (int b = 1; b < 128; ++b)
            EXPECT_EQ(units[b - 1], b) << page.name;
        for (const int b : page.unassigned)
            EXPECT_EQ(units[b - 1], 0xFFFF) << page.name << " " << b;
        char back[256];
        ASSERT_EQ(page.from(back, units, 256), 256) << page.name;
        for (int b = 1; b < 256; ++b) {
            const bool unassigned =
                std::find(page.unassigned.begin(), page.unassigned.end(), b) != page.unassigned.end();
            // Unassigned bytes share 0xFFFF, so only the last one can come back. For 1252 that is
            // 0x9D, and the other four are skipped; the Mac OS Roman row has just 0xF0, which does
            // come back.
            if (!unassigned || b == page.unassigned.back()) {
                EXPECT_EQ(uint8_t(back[b - 1]), b) << page.name;
            }
        }
    }
}

// Unlike the ANSI call fed with UTF-8, these calls simply stop when the size is used up and then
// leave the text without a terminator.
TEST(KUnicode, TableConversionsStopAtTheSize) {
    uint16_t units[4] = {7, 7, 7, 7};
    EXPECT_EQ(KUniConvertTable2ToUtf16(units, "abc", 3), 3);
    EXPECT_EQ(units[2], 'c');
    // The unit just past the size is untouched.
    EXPECT_EQ(units[3], 7);
    // For an empty text the terminator alone is written and counted.
    EXPECT_EQ(KUniConvertTable2ToUtf16(units, "", 3), 1);
    EXPECT_EQ(units[0], 0);
    EXPECT_EQ(KUniConvertTable2ToUtf16(units, "abc", 0), 0);
    char bytes[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(KUniConvertUtf16ToTable2(bytes, U(u"abc"), 2), 2);
    EXPECT_EQ(bytes[2], 'x');
}

TEST(KUnicode, Utf8ToAnsiOutsideKoreanGoesThroughUtf16) {
    CodePage western(1252);
    char out[8];
    // The four bytes are 0x80, 'a', 0xE9 and the terminator. The literal is split because 'a' is a
    // hex digit.
    EXPECT_EQ(KUniConvertUtf8ToAnsi(out,
                                    "\xE2\x82\xAC"
                                    "a\xC3\xA9",
                                    8),
              4);
    EXPECT_STREQ(out, "\x80"
                      "a\xE9");
    // Cut to the size, always terminated.
    EXPECT_EQ(KUniConvertUtf8ToAnsi(out, "abcdefghij", 4), 4);
    // Three characters and the terminator fill the size of 4.
    EXPECT_STREQ(out, "abc");
    // Invalid text gives an empty string.
    EXPECT_EQ(KUniConvertUtf8ToAnsi(out, "a\x01", 8), 1);
    // The buffer held "abc" from the call before, so the failing call must have stored the
    // terminator itself.
    EXPECT_STREQ(out, "");

    // 2,046 units fit the working buffer with their terminator; one more does not.
    std::vector<char> big(4096);
    const std::string fits(2046, 'q');
    EXPECT_EQ(KUniConvertUtf8ToAnsi(big.data(), fits.c_str(), 4096), 2047);
    EXPECT_EQ(std::string(big.data()), fits);
    // With its terminator this text needs 2,048 units. It gives an empty string and not a cut one,
    // although the destination has room for all of it.
    const std::string tooLong(2047, 'q');
    EXPECT_EQ(KUniConvertUtf8ToAnsi(big.data(), tooLong.c_str(), 4096), 1);
    EXPECT_STREQ(big.data(), "");
}

// Since every assigned code comes back as itself, no two codes may share a character. Both ways
// into the code page are tested, from UTF-16 and from UTF-8.
TEST(KUnicode, KoreanCodePageRoundTripsEveryAssignedCode) {
    CodePage korean(949);
    const KUniCp949Tables tables = KUniCp949GetTables();
    ASSERT_NE(tables.forward, nullptr);
    uint32_t assigned = 0;
    for (uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
        for (uint32_t trail = 0x41; trail <= 0xFE; ++trail) {
            // The forward table is indexed by the two bytes as one number, lead byte high: 0xB0
            // and 0xA1 give 0xB0A1.
            const uint16_t code = uint16_t(lead << 8 | trail);
            // The value 0xFFFD in the forward table marks a code without a character.
            if (tables.forward[code] == 0xFFFD)
                continue;
            ++assigned;
            const char text[3] = {char(lead), char(trail), 0};
            uint16_t units[4];
            // One unit and the terminator, so no code of this page needs a surrogate pair.
            ASSERT_EQ(KUniConvertAnsiToUtf16(units, text, 4), 2) << code;
            char back[4];
            ASSERT_EQ(KUniConvertUtf16ToAnsi(back, units, 4), 3) << code;
            EXPECT_EQ(uint8_t(back[0]), lead) << code;
            EXPECT_EQ(uint8_t(back[1]), trail) << code;

            // The same character as UTF-8.
            char utf8[8];
            // The single unit can be passed as a code point because the assertion above has ruled
            // out pairs.
            KUniEncodeUtf8(units[0], utf8);
            ASSERT_EQ(KUniConvertUtf8ToAnsi(back, utf8, 4), 3) << code;
            EXPECT_EQ(uint8_t(back[0]), lead) << code;
            EXPECT_EQ(uint8_t(back[1]), trail) << code;
        }
    }
    // Without this count, a table holding nothing but 0xFFFD would pass the loop untested.
    EXPECT_EQ(assigned, 17048u);
    // Known points of the published mapping: the first Hangul syllable, a
    // symbol and a Hanja.
    EXPECT_EQ(tables.forward[0xB0A1], 0xAC00);
    EXPECT_EQ(tables.forward[0xA1A1], 0x3000);
    EXPECT_EQ(tables.forward[0xCAA1], 0x4F3D);
    EXPECT_EQ(tables.forward[0x8141], 0xAC02);
    // Single bytes index the same table directly, without a lead byte.
    for (uint32_t b = 0; b < 0x80; ++b)
        EXPECT_EQ(tables.forward[b], b);
}

TEST(KUnicode, KoreanConversionsKeepTheirBounds) {
    CodePage korean(949);
    uint16_t units[4] = {7, 7, 7, 7};
    // A lead byte just before the terminator takes no trail from it.
    const auto lone = Exact(std::string("a\xB0", 3));
    EXPECT_EQ(KUniConvertAnsiToUtf16(units, lone.get(), 4), 3);
    EXPECT_EQ(units[0], 'a');
    // The lead byte becomes 0xFFFD on its own, and the terminator behind it still ends the text,
    // which the exact block would otherwise expose.
    EXPECT_EQ(units[1], 0xFFFD);
    EXPECT_EQ(units[2], 0);

    // A two-byte code with one byte left ends the text there.
    char out[4] = {'x', 'x', 'x', 'x'};
    // After 'a' one byte is left, too little for a two-byte code, so it takes the terminator.
    EXPECT_EQ(KUniConvertUtf16ToAnsi(out, U(u"a\uAC00"), 2), 2);
    EXPECT_STREQ(out, "a");
    // Characters without a code become '?'.
    EXPECT_EQ(KUniConvertUtf16ToAnsi(out, U(u"\u00E9"), 4), 2);
    EXPECT_STREQ(out, "?");

    // Text that is not UTF-8 is copied in byte pairs, never past its end.
    const auto raw = Exact(std::string("\xB0\xA1z\xB0", 5));
    // The four text bytes fill the size, so no terminator follows and the comparison below goes by
    // length.
    EXPECT_EQ(KUniConvertUtf8ToAnsi(out, raw.get(), 4), 4);
    EXPECT_EQ(std::string(out, 4), std::string("\xB0\xA1z\xB0", 4));
    char wide[8];
    // With room to spare the terminator is copied too, making five.
    EXPECT_EQ(KUniConvertUtf8ToAnsi(wide, raw.get(), 8), 5);
    EXPECT_EQ(std::string(wide, 5), std::string("\xB0\xA1z\xB0", 5));
    // Hangul as UTF-8 goes through the reverse table; ASCII is copied.
    EXPECT_EQ(KUniConvertUtf8ToAnsi(wide, "k\xEA\xB0\x80", 8), 4);
    // The three UTF-8 bytes are U+AC00, whose code is 0xB0A1.
    EXPECT_STREQ(wide, "k\xB0\xA1");
}

TEST(KUnicode, TablesAreBuiltOnceForEveryThread) {
    // Throws away tables left by earlier tests, so that the threads meet at the first build.
    KUniDestroy();
    // Each thread writes a slot of its own, so the slots need no lock.
    KUniCp949Tables seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = KUniCp949GetTables(); });
    // Joining first makes the slots complete before they are compared.
    for (auto& t : threads)
        t.join();
    ASSERT_NE(seen[0].forward, nullptr);
    for (const auto& s : seen) {
        // Equal pointers prove that all threads got one shared pair of tables, not equal copies.
        EXPECT_EQ(s.forward, seen[0].forward);
        EXPECT_EQ(s.reverse, seen[0].reverse);
    }
    KUniDestroy();
    // The tables are fetched anew, because pointers from before KUniDestroy must not be used after
    // it.
    const KUniCp949Tables again = KUniCp949GetTables();
    ASSERT_NE(again.forward, nullptr);
    EXPECT_EQ(again.forward[0xB0A1], 0xAC00);
    KUniDestroy();
}
