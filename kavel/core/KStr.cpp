// The library's 8-bit string helpers: bounded copies and formatting, searches,
// comparisons, number parsing, the quote-aware tokenizer and the string hash.
#include "kavel/core/KStr.h"
#include "host/HostAssert.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Handles terminated byte strings by plain ASCII rules, independent of the locale. The comparisons
// and the substring searches run through two templates that take a per-byte fold function, so the
// exact and the case-blind variants differ just in the function they pass. Fail records a bad
// argument and returns false, which becomes 0 in the functions that return its result. The number
// parsers build on KStrDigitValue and KStrTakeNumberBase where the base can vary, while the
// tokenizer advances the caller's text pointer from call to call.
constexpr char kSourceName[] = "KStr.cpp";

// Hash constants; any fixed values do, as hashes are never stored.
constexpr uint32_t kHashDefaultSeed = 0x6A09E667;
constexpr uint32_t kHashStartB = 0x9E3779B9;
constexpr std::array<uint32_t, 16> kHashTable = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
};

bool Fail() {
    KErrSetLastError(KERR_INVALID_PARAMETER);
    return false;
}

uint8_t ToLowerAscii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? uint8_t(c + ('a' - 'A')) : c;
}

uint8_t ToUpperAscii(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? uint8_t(c - ('a' - 'A')) : c;
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// Orders two pointers of which at least one is null: nonzero unless both are.
int32_t ComparePointers(const char* a, const char* b) {
    if (a == b)
        return 0;
    return a < b ? -1 : 1;
}

// Bytes are compared as unsigned values after folding, so 0xE9 sorts after 'z' even where char is
// signed. When one string ends first, its terminator takes part in the comparison: "ab" against
// "abc" gives 0 - 'c' = -99. With n of 0, two non-null strings count as equal.
template <typename Fold>
int32_t CompareFolded(const char* a, const char* b, uint32_t n, Fold fold) {
    if (!a || !b) {
        Fail();
        return ComparePointers(a, b);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t ca = fold(uint8_t(a[i]));
        const uint8_t cb = fold(uint8_t(b[i]));
        if (ca != cb)
            return int32_t(ca) - int32_t(cb);
        if (ca == 0)
            break;
    }
    return 0;
}

// Tries every start position in turn, so the cost can reach text length times pattern length. An
// empty text gives null even for an empty pattern, while an empty pattern matches at the start of
// a text that is not empty.
template <typename Fold>
const char* FindFolded(const char* text, const char* pattern, Fold fold) {
    if (!text || !pattern) {
        Fail();
        return nullptr;
    }
    if (*text == 0)
        return nullptr;
    for (const char* start = text; *start; ++start) {
        const char* t = start;
        const char* p = pattern;
        while (*p && *t && fold(uint8_t(*t)) == fold(uint8_t(*p))) {
            ++t;
            ++p;
        }
        // Tested before the end of the text, since a match may finish right at the terminator, as
        // "bc" does in "abc".
        if (*p == 0)
            return start;
        if (*t == 0)
            return nullptr; // the rest of the text is shorter than the pattern
    }
    return nullptr;
}

uint8_t Unchanged(uint8_t c) {
    return c;
}

bool IsSeparator(char c, const char* separators) {
    for (const char* s = separators; *s; ++s)
        if (*s == c)
            return true;
    return false;
}

template <typename Convert>
char* ConvertInPlace(char* text, Convert convert) {
    if (!text) {
        Fail();
        return nullptr;
    }
    for (char* p = text; *p; ++p)
        *p = char(convert(uint8_t(*p)));
    return text;
}

} // namespace

// Returns the number of characters stored, not the source length: "hello" with size 4 stores "hel"
// and gives 3. A result of size - 1 can therefore mean either an exact fit or a cut.
uint32_t KStrCopy(char* destination, const char* source, uint32_t size) {
    if (!destination || !source)
        return Fail();
    if (size == 0)
        return 0;
    // strnlen stops at the terminator, so it never reads past the source.
    const size_t count = strnlen(source, size - 1);
    // The two buffers may overlap, which memcpy would not allow; the count is fixed before a byte
    // moves.
    std::memmove(destination, source, count);
    destination[count] = 0;
    return uint32_t(count);
}

uint32_t KStrAppend(char* destination, const char* source, uint32_t size) {
    if (!destination || !source)
        return Fail();
    if (size == 0)
        return 0;
    // A terminator in the last byte keeps the length scan inside a buffer that held none. With no
    // limit given, size is not the real extent of the buffer, so this write would land far outside
    // it.
    if (size != KSTR_UNLIMITED)
        destination[size - 1] = 0;
    const size_t length = strnlen(destination, size - 1);
    // length is at most size - 1, so the subtraction cannot wrap. Appending "cdef" to "ab" with
    // size 5 leaves room for 2 characters and gives "abcd".
    const size_t added = strnlen(source, size - 1 - length);
    std::memmove(destination + length, source, added);
    destination[length + added] = 0;
    return uint32_t(length + added);
}

uint32_t KStrLen(const char* text) {
    if (!text) {
        Fail();
        return 0;
    }
    uint32_t length = 0;
    while (text[length])
        ++length;
    return length;
}

char* KStrDup(const char* text) {
    if (!text) {
        Fail();
        return nullptr;
    }
    const uint32_t length = KStrLen(text);
    auto* copy = static_cast<char*>(KMemAlloc(length + 1, kSourceName, __LINE__, 0));
    if (!copy)
        return nullptr;
    // Runs to i == length so that the terminator is copied too, into the extra byte allocated
    // above.
    for (uint32_t i = 0; i <= length; ++i)
        copy[i] = text[i];
    return copy;
}

uint32_t KStrVPrintf(char* destination, uint32_t size, const char* format, va_list args) {
    if (!destination || !format)
        return Fail();
    if (size == 0)
        return 0;
    const int written = std::vsnprintf(destination, size, format, args);
    if (written < 0) {
        destination[0] = 0;
        return 0;
    }
    // vsnprintf returns the length the whole text needs, so reaching size means it was cut. The
    // length really stored is returned instead: 10 characters with size 8 give 7.
    if (uint32_t(written) >= size) {
        destination[size - 1] = 0;
        return size - 1;
    }
    return uint32_t(written);
}

uint32_t KStrPrintf(char* destination, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const uint32_t result = KStrVPrintf(destination, size, format, args);
    va_end(args);
    return result;
}

int32_t KStrCompareN(const char* a, const char* b, uint32_t n) {
    return CompareFolded(a, b, n, Unchanged);
}

int32_t KStrCompareNoCaseN(const char* a, const char* b, uint32_t n) {
    return CompareFolded(a, b, n, ToLowerAscii);
}

// path must not be null. A path that ends in a separator gives an empty name, and one without
// separators is returned whole.
const char* KStrFilePart(const char* path) {
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/')
            name = at + 1;
    return name;
}

char* KStrUpper(char* text) {
    return ConvertInPlace(text, ToUpperAscii);
}

char* KStrLower(char* text) {
    return ConvertInPlace(text, ToLowerAscii);
}

const char* KStrFindFirstChar(const char* text, char character) {
    if (!text) {
        Fail();
        return nullptr;
    }
    for (const char* p = text; *p; ++p)
        if (*p == character)
            return p;
    return nullptr;
}

const char* KStrFindLastChar(const char* text, char character) {
    if (!text) {
        Fail();
        return nullptr;
    }
    // One forward pass suffices: each match overwrites the one before, and without a match the
    // result stays null.
    const char* found = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p == character)
            found = p;
    return found;
}

const char* KStrFindChar(const char* text, char character, uint32_t last) {
    return last ? KStrFindLastChar(text, character) : KStrFindFirstChar(text, character);
}

const char* KStrFindSubstring(const char* text, const char* pattern) {
    return FindFolded(text, pattern, Unchanged);
}

const char* KStrFindSubstring2(const char* text, const char* pattern) {
    return FindFolded(text, pattern, Unchanged);
}

const char* KStrFindSubstringNoCase(const char* text, const char* pattern) {
    return FindFolded(text, pattern, ToLowerAscii);
}

const char* KStrFindSubstringNoCase2(const char* text, const char* pattern) {
    return FindFolded(text, pattern, ToLowerAscii);
}

int32_t KStrToInt(const char* text) {
    if (!text) {
        Fail();
        return 0;
    }
    const bool negative = *text == '-';
    const char* p = negative ? text + 1 : text;
    uint32_t value = 0; // unsigned, so that overflow wraps instead of being undefined
    for (; IsDecimalDigit(*p); ++p)
        value = value * 10 + uint32_t(*p - '0');
    // Negation is done unsigned so that "-2147483648" works: 0 - 0x80000000 is 0x80000000 again,
    // the bit pattern of the smallest int32_t.
    return int32_t(negative ? 0u - value : value);
}

uint32_t KStrToUInt(const char* text) {
    if (!text) {
        Fail();
        return 0;
    }
    uint32_t value = 0;
    for (const char* p = text; IsDecimalDigit(*p); ++p)
        value = value * 10 + uint32_t(*p - '0');
    return value;
}

uint32_t KStrTakeNumberBase(const char*& text) {
    KAVEL_ASSERT(text != nullptr);
    // The third character decides: "0x1F" moves text to "1F" and gives 16, while "0xg" stays in
    // place and is read as an octal 0. The order of the tests keeps the reads inside the string,
    // as each character is looked at after the one before it has matched.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && KStrDigitValue(text[2], 16) >= 0) {
        text += 2;
        return 16;
    }
    return text[0] == '0' ? 8 : 10;
}

uint32_t KStrToUIntAuto(const char* text) {
    if (!text) {
        Fail();
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+')
        ++p;
    const uint32_t base = KStrTakeNumberBase(p);
    // Since value is at most 0xFFFFFFFF before each step, 64 bits hold value * 16 + 15 with room
    // to spare, and one check per digit catches the overflow.
    uint64_t value = 0;
    for (int32_t digit = KStrDigitValue(*p, base); digit >= 0; digit = KStrDigitValue(*++p, base)) {
        value = value * base + uint32_t(digit);
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return uint32_t(value);
}

uint32_t KStrHash(const char* text, uint32_t flags, uint32_t seed) {
    if (!text)
        return Fail();
    uint32_t a = seed ? seed : kHashDefaultSeed;
    uint32_t b = kHashStartB;
    const bool fold = (flags & KSTR_HASH_CASE_SENSITIVE) == 0;
    for (const char* p = text; *p; ++p) {
        uint32_t x = uint8_t(*p);
        // Folding makes "data/a" and "DATA\\A" hash alike.
        if (fold)
            x = (x == '/') ? uint32_t('\\') : ToUpperAscii(uint8_t(x));
        // The byte's two halves index the 16-entry table, so x must stay within 0 to 255. Sums and
        // differences wrap as unsigned numbers.
        a = (a + b) ^ (kHashTable[x >> 4] - kHashTable[x & 15]);
        b = x + 3 + 33 * b + a;
    }
    // 0 is kept for the failure result of a null text.
    return a ? a : 1;
}

uint32_t KStrGetToken(const char** text, char* buffer, uint32_t size, const char* separators,
                      uint32_t* quoted) {
    if (!text || !*text || !separators || (!buffer && size != 0))
        return Fail();
    // Quotes group if '"' is among the separators; otherwise it is an ordinary character. With
    // separators of comma and quote, the text a,"b c",d gives a, then b c with *quoted set to 1,
    // then d.
    const bool quotesGroup = IsSeparator('"', separators);
    const char* p = *text;
    bool inQuotes = false;
    bool usedQuotes = false;

    while (*p && IsSeparator(*p, separators)) {
        const bool opensQuote = quotesGroup && *p == '"';
        ++p;
        // The skipping has to stop right after an opening quote. Running on would swallow the
        // closing quote of "" as well and lose the empty token.
        if (opensQuote) {
            inQuotes = usedQuotes = true;
            break;
        }
    }
    const bool foundToken = *p != 0 || usedQuotes;

    uint32_t copied = 0;
    uint32_t taken = 0; // characters of the token, copied or dropped
    while (*p) {
        const char c = *p;
        if (quotesGroup && c == '"') {
            if (inQuotes) {
                ++p; // the closing quote ends the token
                break;
            }
            // The quote is left unread, so ab"cd" gives ab and then cd. The test uses taken
            // because copied stays 0 when the buffer has no room for characters.
            if (taken > 0)
                break; // a quote after unquoted characters starts the next token
            inQuotes = usedQuotes = true;
            ++p;
            continue;
        }
        if (!inQuotes && IsSeparator(c, separators)) {
            ++p;
            break;
        }
        // Keeps one byte for the terminator and, with size 0, leaves a null buffer untouched.
        if (copied + 1 < size)
            buffer[copied++] = c;
        ++taken;
        ++p;
    }

    if (size >= 1)
        buffer[copied] = 0;
    *text = p;
    if (quoted)
        *quoted = usedQuotes ? 1 : 0;
    return foundToken ? 1 : 0;
}

int32_t KStrDigitValue(char c, uint32_t base) {
    int32_t value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // The range test comes last, so one digit mapping serves all bases: '9' gives -1 in base 8,
    // and 'a' gives 10 in base 16 but -1 in base 10.
    return (value >= 0 && uint32_t(value) < base) ? value : -1;
}
