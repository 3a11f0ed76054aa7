// UTF-8 and UTF-16 conversions, the single-byte code-page tables and the
// system code page (949 through its tables, else 1252).
#include "kavel/core/KUnicode.h"
#include "host/HostLocale.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KUnicodeCP949.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Converts text between UTF-16, UTF-8 and legacy code pages. UTF-16 is read one character at a
// time by ReadUtf16, whereas the UTF-8 to UTF-16 functions first check the text with ScanUtf8 and
// then decode it with DecodeValid, which does no checking of its own. The ANSI functions ask for
// the system code page on each call and take the code page 949 tables when it is Korean and they
// can be had, else the table for 1252. KUniDestroy releases the 949 tables, and DestroyStep,
// registered during static initialisation, calls it at teardown.
constexpr uint32_t kKoreanCodePage = 949;
constexpr uint16_t kReplacement = 0xFFFD;
// KUniConvertUtf8ToAnsi's working buffer outside code page 949.
constexpr int32_t kWorkingUnits = 2047;

using ByteTable = std::array<uint16_t, 256>;

// Bytes 0 to 127 stand for themselves, so the lists below hold just the upper half, their first
// entry being byte 0x80. An entry of 0xFFFF marks a byte without a character and is handed on as
// that unit when text is decoded.
constexpr ByteTable WithHighHalf(const std::array<uint16_t, 128>& high) {
    ByteTable table{};
    for (uint32_t i = 0; i < 128; ++i)
        table[i] = uint16_t(i);
    for (uint32_t i = 0; i < 128; ++i)
        table[128 + i] = high[i];
    return table;
}

// Mac OS Roman as it stood before the euro sign (0xBD the ohm sign, 0xDB the
// currency sign); the Apple logo at 0xF0 has no character.
constexpr ByteTable kMacRoman = WithHighHalf({
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xFFFF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
});

// Code page 437, the original PC character set.
constexpr ByteTable kCp437 = WithHighHalf({
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
});

// Windows code page 1252; its five unassigned bytes have no character.
constexpr ByteTable kCp1252 = WithHighHalf({
    0x20AC, 0xFFFF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0xFFFF, 0x017D, 0xFFFF, 0xFFFF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0xFFFF, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
});

// Continuation bytes that follow a lead byte, by the lead's top bits, and the
// marker bits that accumulating (value << 6) + byte over 1 to 6 bytes leaves.
constexpr uint32_t ContinuationCount(uint8_t lead) {
    // A continuation byte, below 0xC0, also gives 0 here, so callers must have sorted those out
    // before. The four- and five-continuation forms are there for KUniDecodeUtf8, which accepts
    // them.
    return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}
// Subtracting the offset once replaces masking each byte. 0xC3 0xA9 accumulates to 0xC3 * 64 +
// 0xA9 = 0x3169, and 0x3169 - 0x3080 = 0xE9. The six-byte entry counts on 32-bit wrap-around, as
// the lead's marker bits are shifted out at the top.
constexpr uint32_t kMarkerOffsets[6] = {0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080, 0x82082080};

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

bool IsLimited(int32_t length) {
    return length != KUNI_TO_TERMINATOR;
}

// Lets every count pointer be optional and narrows the 64-bit positions in one place.
void Store(int32_t* out, int64_t value) {
    if (out)
        *out = int32_t(value);
}

// --- UTF-16 to UTF-8 ----------------------------------------------------------

struct Utf16Char {
    // RanOut means that the length ended before a terminator or between the halves of a surrogate
    // pair. It carries 0 units, so the position reported to the caller stays on the character that
    // could not be read.
    enum Kind { Character, Terminator, RanOut } kind;
    uint32_t codePoint;
    uint32_t units;
};

Utf16Char ReadUtf16(const uint16_t* text, int64_t position, int32_t length) {
    if (IsLimited(length) && position >= length)
        return {Utf16Char::RanOut, 0, 0};
    const uint32_t unit = text[position];
    if (unit == 0)
        return {Utf16Char::Terminator, 0, 1};
    // A high surrogate joins with the low one after it: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600. A surrogate without its partner drops to the last line and is returned as
    // a character by itself, which later takes three UTF-8 bytes.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // Without a limit the next unit can be read, because the current one is not the
        // terminator.
        if (IsLimited(length) && position + 1 >= length)
            return {Utf16Char::RanOut, 0, 0};
        const uint32_t low = text[position + 1];
        if (low >= 0xDC00 && low <= 0xDFFF)
            return {Utf16Char::Character, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2};
    }
    return {Utf16Char::Character, unit, 1};
}

uint32_t Utf8Length(uint32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// The standard form of a code point below 0x110000 in its `length` bytes.
void WriteUtf8(char* out, uint32_t codePoint, uint32_t length) {
    static constexpr uint8_t kMarkers[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    // Fills the bytes from the back, six bits at a time, so that the bits left over belong to the
    // first byte. 0x20AC gives 0xAC, then 0x82, and 0xE0 | 0x02 = 0xE2 at the front.
    for (uint32_t k = length - 1; k > 0; --k) {
        out[k] = char(0x80 | (codePoint & 0x3F));
        codePoint >>= 6;
    }
    out[0] = char(kMarkers[length] | codePoint);
}

// --- UTF-8 validity -----------------------------------------------------------

struct Utf8Scan {
    // RanOut is a length that ends between characters without a terminator; Cut is one that ends
    // inside a sequence whose bytes were right so far. In both cases the text before stop is valid
    // and can still be converted.
    enum Result { Valid, Invalid, RanOut, Cut } result;
    int64_t stop;           // index of the terminator, or of the byte where the scan stopped
    uint32_t continuations; // of the cut sequence
};

// The range the first continuation byte after a lead must lie in; the lead is
// invalid when the range is empty. Other continuation bytes are 0x80-0xBF.
struct LeadRule {
    uint32_t continuations;
    uint8_t firstLow, firstHigh;
};

// The narrowed ranges shut out overlong forms after 0xE0 and 0xF0, surrogates after 0xED and
// values above 0x10FFFF after 0xF4. The 0xED test must stay ahead of the 0xE1 to 0xEF range, which
// contains that byte. What matches nothing gets the empty range 1 to 0, the sign of an invalid
// lead.
LeadRule RuleFor(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    if (lead == 0xE0)
        return {2, 0xA0, 0xBF};
    if (lead == 0xED)
        return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {2, 0x80, 0xBF};
    if (lead == 0xF0)
        return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {3, 0x80, 0xBF};
    if (lead == 0xF4)
        return {3, 0x80, 0x8F};
    return {0, 1, 0};
}

// Bytes that stand alone in valid text: TAB, LF, CR and 0x20 to 0x7E.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (uint32_t b = 0x20; b <= 0x7E; ++b)
        plain[b] = true;
    plain['\t'] = plain['\n'] = plain['\r'] = true;
    return plain;
}();

// Checks the text up to its terminator without reading past the length.
// maxBytes limits the sequence length (3 refuses code points above 0xFFFF).
Utf8Scan ScanUtf8(const uint8_t* text, int32_t length, uint32_t maxBytes) {
    int64_t i = 0;
    for (;;) {
        if (IsLimited(length) && i >= length)
            return {Utf8Scan::RanOut, i, 0};
        const uint8_t lead = text[i];
        if (lead == 0)
            return {Utf8Scan::Valid, i, 0};
        // Bytes outside the plain set go on to RuleFor. That rejects stray continuation bytes, and
        // also 0x7F and control characters such as 0x01, any of which makes the text invalid.
        if (kPlainBytes[lead]) {
            ++i;
            continue;
        }
        const LeadRule rule = RuleFor(lead);
        if (rule.firstLow > rule.firstHigh || rule.continuations + 1 > maxBytes)
            return {Utf8Scan::Invalid, i, 0};
        for (uint32_t k = 1; k <= rule.continuations; ++k) {
            // For 0xE2 0x82 with length 2, the end is met at k = 2. The result is Cut with stop on
            // the lead and 2 continuations, which ScanFailure turns into -3: minus the number of
            // bytes the complete sequence has.
            if (IsLimited(length) && i + k >= length)
                return {Utf8Scan::Cut, i, rule.continuations};
            const uint8_t byte = text[i + k];
            const uint8_t low = k == 1 ? rule.firstLow : 0x80;
            const uint8_t high = k == 1 ? rule.firstHigh : 0xBF;
            // A terminator inside a sequence fails this test as well, so the scan does not run
            // past it.
            if (byte < low || byte > high)
                return {Utf8Scan::Invalid, i, 0};
        }
        i += rule.continuations + 1;
    }
}

// Decodes the sequence at a position the scan found valid.
uint32_t DecodeValid(const uint8_t* text, int64_t position, uint32_t& bytes) {
    const uint32_t continuations = ContinuationCount(text[position]);
    uint32_t value = 0;
    for (uint32_t k = 0; k <= continuations; ++k)
        value = (value << 6) + text[position + k];
    bytes = continuations + 1;
    return value - kMarkerOffsets[continuations];
}

int32_t ScanFailure(const Utf8Scan& scan) {
    return scan.result == Utf8Scan::Cut ? -int32_t(scan.continuations + 1) : -1;
}

// --- single-byte tables -------------------------------------------------------

int32_t TableToUtf16(const ByteTable& table, uint16_t* destination, const char* text, int32_t size) {
    if (!destination || size <= 0)
        return 0;
    // A null text is read as an empty one, so the output is a lone terminator.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text ? text : "");
    int32_t written = 0;
    // The terminator is copied and counted if it fits. When the buffer fills first, the result is
    // size and the output has no terminator: "abc" with size 2 gives two units and nothing after
    // them.
    while (written < size) {
        const uint8_t byte = bytes[written];
        destination[written++] = table[byte];
        if (byte == 0)
            break;
    }
    return written;
}

uint8_t TableByteFor(const ByteTable& table, uint16_t unit) {
    // Settles the units that sit at their own index, ASCII among them, without a search.
    if (unit <= 0xFF && table[unit] == unit)
        return uint8_t(unit);
    // Finds the units that sit elsewhere, such as 0x20AC at byte 0x80 of code page 1252. Index 0
    // is left out because TableFromUtf16 deals with the terminator before it calls. A unit that
    // the table lacks becomes '?'.
    for (uint32_t i = 255; i >= 1; --i)
        if (table[i] == unit)
            return uint8_t(i);
    return '?';
}

int32_t TableFromUtf16(const ByteTable& table, char* destination, const uint16_t* text, int32_t size) {
    if (!destination || size <= 0)
        return 0;
    static const uint16_t kEmpty[1] = {0};
    const uint16_t* units = text ? text : kEmpty;
    int32_t written = 0;
    while (written < size) {
        const uint16_t unit = units[written];
        if (unit == 0) {
            destination[written++] = '\0';
            break;
        }
        destination[written++] = char(TableByteFor(table, unit));
    }
    return written;
}

// --- code page 949 ------------------------------------------------------------

bool IsKoreanSystem() {
    return host::AnsiCodePage() == kKoreanCodePage;
}

// Writes a reverse-table code: 0 as '?', below 0x80 one byte, else two bytes
// high first. False when the two bytes do not fit.
bool PutCp949Code(char* destination, int32_t size, int32_t& written, uint16_t code) {
    // A single byte needs no room check here, because both callers loop while written < size.
    if (code == 0 || code < 0x80) {
        destination[written++] = code == 0 ? '?' : char(code);
        return true;
    }
    // Tested before either byte is stored, so that a two-byte character is not split at the end of
    // the buffer.
    if (written + 2 > size)
        return false;
    destination[written++] = char(code >> 8);
    destination[written++] = char(code & 0xFF);
    return true;
}

// Ends a conversion that stopped for want of room: the terminator goes in when
// a byte is left.
int32_t EndShort(char* destination, int32_t size, int32_t written) {
    // Callers come here when a pair did not fit, which leaves exactly one byte free. A buffer that
    // fills up exactly takes the other way out, through the loop condition, and then ends without
    // a terminator.
    if (written < size)
        destination[written++] = '\0';
    return written;
}

int32_t Cp949ToUtf16(const uint16_t* forward, uint16_t* destination, const char* text, int32_t size) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text ? text : "");
    int32_t written = 0;
    size_t i = 0;
    while (written < size) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            destination[written++] = lead;
            ++i;
            if (lead == 0)
                break;
            continue;
        }
        // A lead byte just before the terminator has no trail: it reads as an
        // unassigned code and the terminator stays where it is.
        const uint8_t trail = bytes[i + 1];
        // The two bytes form the index with the lead on top, so 0xB0 0xA1 reads entry 0xB0A1; the
        // table has to cover the whole 16-bit range.
        destination[written++] = forward[(uint32_t(lead) << 8) | trail];
        i += trail ? 2 : 1;
    }
    return written;
}

int32_t Cp949FromUtf16(const uint16_t* reverse, char* destination, const uint16_t* text, int32_t size) {
    static const uint16_t kEmpty[1] = {0};
    const uint16_t* units = text ? text : kEmpty;
    int32_t written = 0;
    for (size_t i = 0; written < size; ++i) {
        if (units[i] == 0) {
            destination[written++] = '\0';
            break;
        }
        // Units are looked up one by one, so the two halves of a surrogate pair each go through
        // the table separately.
        if (!PutCp949Code(destination, size, written, reverse[units[i]]))
            return EndShort(destination, size, written);
    }
    return written;
}

// Copies a byte together with the one after it, unless that one is the
// terminator. False when the pair does not fit.
bool CopyPair(char* destination, int32_t size, int32_t& written, const uint8_t* bytes, size_t& i) {
    const size_t count = bytes[i + 1] ? 2 : 1;
    // The check covers the whole pair before the first byte is copied, and i moves only with
    // copied bytes, so a refused pair leaves both positions as they were.
    if (written + int32_t(count) > size)
        return false;
    for (size_t k = 0; k < count; ++k)
        destination[written++] = char(bytes[i++]);
    return true;
}

int32_t Utf8ToCp949(const uint16_t* reverse, char* destination, const char* text, int32_t size) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // Text is decoded if it is valid throughout and has no sequence longer than three bytes, since
    // the reverse table is indexed by a 16-bit value. Failing that, its bytes from 0x7F up are
    // copied in pairs as they stand, so double-byte text that is not valid UTF-8 keeps its bytes.
    const bool decodable = ScanUtf8(bytes, KUNI_TO_TERMINATOR, 3).result == Utf8Scan::Valid;
    int32_t written = 0;
    size_t i = 0;
    while (written < size) {
        const uint8_t byte = bytes[i];
        if (byte == 0) {
            destination[written++] = '\0';
            break;
        }
        if (byte < 0x7F) {
            destination[written++] = char(byte);
            ++i;
            continue;
        }
        if (decodable && byte >= 0xC0 && byte <= 0xF7) {
            uint32_t used = 0;
            const uint32_t codePoint = DecodeValid(bytes, int64_t(i), used);
            if (codePoint < 0x10000) {
                if (!PutCp949Code(destination, size, written, reverse[codePoint]))
                    return EndShort(destination, size, written);
                i += used;
                continue;
            }
        }
        if (!CopyPair(destination, size, written, bytes, i))
            return EndShort(destination, size, written);
    }
    return written;
}

int32_t Utf8ToWestern(char* destination, const char* text, int32_t size) {
    std::array<uint16_t, kWorkingUnits> units{};
    // Anything but 0 is refused as a whole: invalid text, or text that needs more than 2047 units
    // with its terminator, gives an empty string and not a converted part.
    if (KUniConvertUtf8ToUtf16(units.data(), kWorkingUnits, text, KUNI_TO_TERMINATOR, nullptr, nullptr) !=
        0) {
        destination[0] = '\0';
        return 1;
    }
    // One byte is held back so that a cut text can still be terminated. "abcd" with size 3
    // converts to "ab", gets its terminator below and returns 3. With size 1 nothing is converted,
    // written is 0, and the test below must not look at destination[-1].
    const int32_t written = TableFromUtf16(kCp1252, destination, units.data(), size - 1);
    if (written > 0 && destination[written - 1] == '\0')
        return written;
    destination[written] = '\0';
    return written + 1;
}

// Freeing the code page tables takes its place in the library's teardown order.
uint32_t DestroyStep() {
    KUniDestroy();
    return 1;
}

[[maybe_unused]] const bool kRegistered = [] {
    // The call is made while static objects are initialised; the variable exists to trigger it.
    KCoreRegisterModule(KCoreModule::TextEncodings, {nullptr, nullptr, DestroyStep, nullptr});
    return true;
}();

} // namespace

int32_t KUniMeasureUtf16AsUtf8(const uint16_t* text, int32_t length, int32_t* unitsRead) {
    Store(unitsRead, 0);
    if (!text || length <= 0)
        return -1;
    int64_t position = 0;
    int64_t bytes = 0;
    for (;;) {
        const Utf16Char c = ReadUtf16(text, position, length);
        // Stored in every round, so that after a failure the count covers exactly the characters
        // that were read whole.
        Store(unitsRead, position + c.units);
        if (c.kind == Utf16Char::RanOut)
            return -1;
        position += c.units;
        // Counts the terminator, so the result can serve directly as the size for
        // KUniConvertUtf16ToUtf8.
        if (c.kind == Utf16Char::Terminator)
            return int32_t(bytes + 1);
        bytes += Utf8Length(c.codePoint);
    }
}

int32_t KUniConvertUtf16ToUtf8(char* destination, int32_t size, const uint16_t* text, int32_t length,
                               int32_t* bytesWritten, int32_t* unitsRead) {
    Store(bytesWritten, 0);
    Store(unitsRead, 0);
    if (!text || length <= 0)
        return -1;
    // With size 0 the room checks below fail before the destination is used. A null destination
    // therefore writes nothing and reports what the first character would need.
    if (!destination || size < 0)
        size = 0;
    int64_t position = 0;
    int32_t written = 0;
    int32_t result = 0;
    const int64_t limit = IsLimited(length) ? length : INT64_MAX;
    for (;;) {
        // Plain ASCII needs none of the checks below.
        while (position < limit && written < size && text[position] != 0 && text[position] < 0x80)
            destination[written++] = char(text[position++]);
        // The fast loop may have stopped for the end of the input, a full buffer, a terminator or
        // a character beyond ASCII, and ReadUtf16 tells these apart. An ASCII character that
        // merely lacked room comes back here and is refused below with a need of 1.
        const Utf16Char c = ReadUtf16(text, position, length);
        if (c.kind == Utf16Char::RanOut) {
            result = -1;
            break;
        }
        if (c.kind == Utf16Char::Terminator) {
            if (written >= size) {
                result = 1;
                break;
            }
            destination[written++] = '\0';
            position += c.units;
            break;
        }
        const uint32_t need = Utf8Length(c.codePoint);
        if (written + int32_t(need) > size) {
            // The result is the number of bytes the refused character takes, and position still
            // points at it. For 'a' followed by 0x20AC with size 3, 'a' is written, 1 + 3 exceeds
            // 3, and the call returns 3 with both counts at 1 and no terminator written.
            result = int32_t(need);
            break;
        }
        WriteUtf8(destination + written, c.codePoint, need);
        written += int32_t(need);
        position += c.units;
    }
    Store(bytesWritten, written);
    Store(unitsRead, position);
    return result;
}

int32_t KUniMeasureUtf8AsUtf16(const char* text, int32_t length, int32_t* bytesRead) {
    Store(bytesRead, 0);
    if (!text || length <= 0)
        return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const Utf8Scan scan = ScanUtf8(bytes, length, 4);
    if (scan.result != Utf8Scan::Valid) {
        // On failure the count is the offset of the character where the scan stopped, and no size
        // is given even if the text before it was valid.
        Store(bytesRead, scan.stop);
        return ScanFailure(scan);
    }
    int64_t units = 0;
    for (int64_t i = 0; i < scan.stop;) {
        uint32_t used = 0;
        // Code points from 0x10000 up become a surrogate pair in KUniConvertUtf8ToUtf16, so they
        // must count as two units here for the sizes to agree.
        units += DecodeValid(bytes, i, used) >= 0x10000 ? 2 : 1;
        i += used;
    }
    Store(bytesRead, scan.stop + 1);
    return int32_t(units + 1);
}

int32_t KUniConvertUtf8ToUtf16(uint16_t* destination, int32_t size, const char* text, int32_t length,
                               int32_t* unitsWritten, int32_t* bytesRead) {
    Store(unitsWritten, 0);
    Store(bytesRead, 0);
    if (!text || length <= 0)
        return -1;
    if (!destination || size < 0)
        size = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const Utf8Scan scan = ScanUtf8(bytes, length, 4);
    // Invalid text gives no output at all and leaves both counts at 0. Text that ran out or was
    // cut is still converted up to scan.stop before its failure is reported.
    if (scan.result == Utf8Scan::Invalid)
        return -1;
    int64_t i = 0;
    int32_t written = 0;
    int32_t result = 0;
    for (;;) {
        // i moves by whole sequences, as the scan did, so it meets stop exactly and cannot jump
        // over it.
        if (i == scan.stop) {
            // The terminator, or where the length ran out or cut a sequence.
            if (scan.result != Utf8Scan::Valid) {
                result = ScanFailure(scan);
            } else if (written < size) {
                destination[written++] = 0;
                ++i;
            } else {
                result = 1;
            }
            break;
        }
        // When the buffer is full, an ASCII byte passes on to the room check below, which ends the
        // loop with result 1.
        if (bytes[i] < 0x80 && written < size) {
            destination[written++] = bytes[i++];
            continue;
        }
        uint32_t used = 0;
        uint32_t codePoint = DecodeValid(bytes, i, used);
        if (codePoint > 0x10FFFF)
            codePoint = kReplacement;
        const int32_t need = codePoint >= 0x10000 ? 2 : 1;
        // A surrogate pair goes in whole or not at all. With one unit left, 0x1F600 stops here,
        // and i stays on its lead byte so that the caller can continue from there.
        if (written + need > size) {
            result = 1;
            break;
        }
        if (need == 2) {
            // For 0x1F600 the difference is 0xF600: its upper bits 0x3D give 0xD83D, and the low
            // ten bits 0x200 give 0xDE00. The low half can be masked from the code point itself,
            // because taking off 0x10000 does not change those ten bits.
            destination[written++] = uint16_t(0xD800 + ((codePoint - 0x10000) >> 10));
            destination[written++] = uint16_t(0xDC00 + (codePoint & 0x3FF));
        } else {
            destination[written++] = uint16_t(codePoint);
        }
        i += used;
    }
    Store(unitsWritten, written);
    Store(bytesRead, i);
    return result;
}

// Decodes the single character at text by looser rules than ScanUtf8. It checks that the lead is
// followed by the right number of continuation bytes, but not their narrower ranges, so overlong
// forms, surrogates and sequences of five or six bytes are decoded too.
uint32_t KUniDecodeUtf8(const char* text, int32_t* bytesUsed) {
    Store(bytesUsed, 0);
    if (!text || text[0] == '\0')
        return KUNI_NO_CHARACTER;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        Store(bytesUsed, 1);
        return lead;
    }
    // A continuation byte in lead position, 0xFE and 0xFF count as one used byte, so a caller that
    // advances by the count moves on.
    if (lead < 0xC0 || lead >= 0xFE) {
        Store(bytesUsed, 1);
        return KUNI_BAD_SEQUENCE;
    }
    const uint32_t continuations = ContinuationCount(lead);
    uint32_t value = lead;
    for (uint32_t k = 1; k <= continuations; ++k) {
        const uint8_t byte = bytes[k];
        // The terminator is not counted as used: 0xE2 0x82 followed by 0 reports 2, and a caller
        // that advances by that lands on the terminator. Leaving here also keeps the loop inside
        // the string.
        if (byte == 0) {
            Store(bytesUsed, k);
            return KUNI_NO_CHARACTER;
        }
        if (!IsContinuation(byte)) {
            // Unlike the terminator above, the byte that broke the sequence is included in the
            // count.
            Store(bytesUsed, k + 1);
            return KUNI_BAD_SEQUENCE;
        }
        value = (value << 6) + byte;
    }
    Store(bytesUsed, continuations + 1);
    return value - kMarkerOffsets[continuations];
}

// The buffer needs room for up to 7 bytes: six for the largest code points and the terminator. The
// result points at the terminator, so the next call can append there; a code point of 0x80000000
// or more writes an empty string.
char* KUniEncodeUtf8(uint32_t codePoint, char* buffer) {
    if (!buffer)
        return nullptr;
    uint32_t continuations = 0;
    uint8_t marker = 0;
    if (codePoint >= 0x80000000u) {
        *buffer = '\0';
        return buffer;
    }
    if (codePoint < 0x80) {
        continuations = 0;
    } else if (codePoint < 0x800) {
        continuations = 1, marker = 0xC0;
    } else if (codePoint < 0x10000) {
        continuations = 2, marker = 0xE0;
    } else if (codePoint < 0x200000) {
        continuations = 3, marker = 0xF0;
    } else if (codePoint < 0x4000000) {
        continuations = 4, marker = 0xF8;
    } else {
        continuations = 5, marker = 0xFC;
    }
    // The lead takes the bits above the continuations' six each: for 0xE9, 0xC0 | (0xE9 >> 6) =
    // 0xC3, and the loop adds 0x80 | 0x29 = 0xA9.
    buffer[0] = char(marker | (codePoint >> (6 * continuations)));
    for (uint32_t k = 1; k <= continuations; ++k)
        buffer[k] = char(0x80 | ((codePoint >> (6 * (continuations - k))) & 0x3F));
    buffer[continuations + 1] = '\0';
    return buffer + continuations + 1;
}

// Moves back to the lead byte of the character that index lies in; an index already on a lead is
// returned unchanged. To step back from the start of a character, the caller passes the index just
// before it: in 'a', 0xC3, 0xA9, index 2 gives 1.
int32_t KUniPrevUtf8Char(const char* text, int32_t index) {
    if (!text || index <= 0)
        return 0;
    while (index > 0 && IsContinuation(uint8_t(text[index])))
        --index;
    return index;
}

// An index on the terminator stays there, so repeated calls stop at the end of the text. From
// inside a sequence the result is likewise the start of the next character.
int32_t KUniNextUtf8Char(const char* text, int32_t index) {
    if (!text || index < 0 || text[index] == '\0')
        return index;
    ++index;
    while (text[index] != '\0' && IsContinuation(uint8_t(text[index])))
        ++index;
    return index;
}

int32_t KUniConvertUtf16ToAnsi(char* destination, const uint16_t* text, int32_t size) {
    if (!destination || size <= 0)
        return 0;
    // If the 949 tables are not available, a Korean system falls through to code page 1252, where
    // characters outside that page come out as '?'.
    if (IsKoreanSystem())
        if (const KUniCp949Tables tables = KUniCp949GetTables(); tables.reverse)
            return Cp949FromUtf16(tables.reverse, destination, text, size);
    return TableFromUtf16(kCp1252, destination, text, size);
}

// Table 1 is Mac OS Roman here and in KUniConvertTable1ToUtf16; the two must keep using the same
// table for text to survive the round trip.
int32_t KUniConvertUtf16ToTable1(char* destination, const uint16_t* text, int32_t size) {
    return TableFromUtf16(kMacRoman, destination, text, size);
}

// Table 2 is code page 437, paired in the same way with KUniConvertTable2ToUtf16.
int32_t KUniConvertUtf16ToTable2(char* destination, const uint16_t* text, int32_t size) {
    return TableFromUtf16(kCp437, destination, text, size);
}

int32_t KUniConvertAnsiToUtf16(uint16_t* destination, const char* text, int32_t size) {
    if (!destination || size <= 0)
        return 0;
    if (IsKoreanSystem())
        if (const KUniCp949Tables tables = KUniCp949GetTables(); tables.forward)
            return Cp949ToUtf16(tables.forward, destination, text, size);
    return TableToUtf16(kCp1252, destination, text, size);
}

int32_t KUniConvertTable1ToUtf16(uint16_t* destination, const char* text, int32_t size) {
    return TableToUtf16(kMacRoman, destination, text, size);
}

int32_t KUniConvertTable2ToUtf16(uint16_t* destination, const char* text, int32_t size) {
    return TableToUtf16(kCp437, destination, text, size);
}

int32_t KUniConvertUtf8ToAnsi(char* destination, const char* text, int32_t size) {
    // Utf8ToWestern depends on this check, as it writes a terminator to destination[0] without
    // looking at size.
    if (!destination || size <= 0)
        return 0;
    // Replaced before the code page is chosen, because Utf8ToCp949 and its scan read the text
    // without a null check.
    if (!text)
        text = "";
    if (IsKoreanSystem())
        if (const KUniCp949Tables tables = KUniCp949GetTables(); tables.reverse)
            return Utf8ToCp949(tables.reverse, destination, text, size);
    return Utf8ToWestern(destination, text, size);
}

// The conversions fetch the table pointers on each call and keep no copy between calls, so there
// is nothing else to reset here.
void KUniDestroy() {
    KUniCp949FreeTables();
}
