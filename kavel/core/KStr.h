// The library's 8-bit string helpers: bounded copies, appends and formatting
// that always stay inside the destination and always terminate, searches,
// comparisons, number parsing, a quote-aware tokenizer and the string hash.
//
// Sizes are byte counts of the destination, terminator included. A null
// pointer where a string is needed stores last error 87 and gives the
// function's failure value; nothing is touched.
#pragma once
#include <cstdarg>
#include <cstdint>

// A size of this value means "no limit" to KStrAppend.
constexpr uint32_t KSTR_UNLIMITED = 0x7FFFFFFF;

// KStrHash flag: hash the bytes as they are (no case or slash folding).
constexpr uint32_t KSTR_HASH_CASE_SENSITIVE = 0x01;

uint32_t KStrCopy(char* destination, const char* source, uint32_t size);
uint32_t KStrAppend(char* destination, const char* source, uint32_t size);
uint32_t KStrLen(const char* text);
// A copy in a new block of the memory module; free it with KMemFree.
char* KStrDup(const char* text);

uint32_t KStrPrintf(char* destination, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
uint32_t KStrVPrintf(char* destination, uint32_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Compare at most n characters: negative, 0 or positive. With a null argument
// the result orders the two pointers (nonzero unless both are null).
int32_t KStrCompareN(const char* a, const char* b, uint32_t n);
int32_t KStrCompareNoCaseN(const char* a, const char* b, uint32_t n);
// Value of a character as a digit of a base up to 16, or -1.
int32_t KStrDigitValue(char c, uint32_t base);

// The file name of a path: the text after its last '\\' or '/'.
const char* KStrFilePart(const char* path);

// Letter case in place (ASCII letters only); return the text.
char* KStrUpper(char* text);
char* KStrLower(char* text);

// Searches give a pointer into the text, or null. The terminator is never found.
const char* KStrFindFirstChar(const char* text, char character);
const char* KStrFindLastChar(const char* text, char character);
const char* KStrFindChar(const char* text, char character, uint32_t last);
const char* KStrFindSubstring(const char* text, const char* pattern);
const char* KStrFindSubstring2(const char* text, const char* pattern);
const char* KStrFindSubstringNoCase(const char* text, const char* pattern);
const char* KStrFindSubstringNoCase2(const char* text, const char* pattern);

inline char* KStrFindFirstChar(char* text, char character) {
    return const_cast<char*>(KStrFindFirstChar(const_cast<const char*>(text), character));
}
inline char* KStrFindLastChar(char* text, char character) {
    return const_cast<char*>(KStrFindLastChar(const_cast<const char*>(text), character));
}
inline char* KStrFindSubstring(char* text, const char* pattern) {
    return const_cast<char*>(KStrFindSubstring(const_cast<const char*>(text), pattern));
}
inline char* KStrFindSubstringNoCase(char* text, const char* pattern) {
    return const_cast<char*>(KStrFindSubstringNoCase(const_cast<const char*>(text), pattern));
}

// Optional "-", then decimal digits up to the first other character; no
// spaces are skipped; 0 when no digit comes first. Overflow wraps.
int32_t KStrToInt(const char* text);
// Decimal digits up to the first other character; 0 without a leading digit.
uint32_t KStrToUInt(const char* text);
// Unsigned number in the base its prefix gives: "0x"/"0X" hexadecimal, a
// leading "0" octal, else decimal; it stops at the first character that is no
// digit of that base ("12abc" is 12). Leading blanks and one "+" are skipped.
// Values past 32 bits give 0xFFFFFFFF.
uint32_t KStrToUIntAuto(const char* text);
// The base a number's prefix chooses: 16 for "0x" followed by a hex digit
// (and `text` moves past the "0x"), 8 for another leading 0, else 10.
uint32_t KStrTakeNumberBase(const char*& text);

// 32-bit hash, never 0. Without KSTR_HASH_CASE_SENSITIVE, "a".."z" count as
// "A".."Z" and "/" as "\\". A seed of 0 means the default seed. Values are
// the same for the same input within a run; they are never stored.
uint32_t KStrHash(const char* text, uint32_t flags, uint32_t seed);

// Takes the next token from *text into buffer (at most size - 1 characters,
// the rest of a long token consumed and dropped) and moves *text past it and
// the character that ended it. Separators before the token are skipped. When
// the separators include '"', double quotes group: "two three" is one token
// and *quoted (when given) becomes 1. A null buffer with size 0 skips a token.
// Returns 0 (last error 87) for a null text pointer, null separators or a
// null buffer with a nonzero size, and 0 when the text held no more token;
// else 1 (the token may be empty only when it was an empty quoted part).
uint32_t KStrGetToken(const char** text, char* buffer, uint32_t size, const char* separators,
                      uint32_t* quoted);
