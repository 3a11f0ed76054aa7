/*
 * Checks the C string helpers at the edges of their buffers and inputs. A size counts the whole
 * destination with its terminator, while the copy, append and format calls return the length of
 * the text left there. Null arguments give a zero or null result and KERR_INVALID_PARAMETER,
 * except in comparisons, which still have to order their operands. The token tests collect their
 * results through AllTokens, which calls KStrGetToken until the text is used up.
 */
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(KStr, CopyCutsToTheSizeAndAlwaysTerminates) {
    char buffer[8] = "zzzzzzz";
    // Size 4 takes three characters and the terminator. The result is what was written, not the 6
    // characters of the source.
    EXPECT_EQ(KStrCopy(buffer, "abcdef", 4), 3u);
    EXPECT_STREQ(buffer, "abc");
    // The rest of the buffer is not padded with zeros, as strncpy would do.
    EXPECT_EQ(buffer[4], 'z');

    char untouched[4] = "xyz";
    // Size 0 has no room even for a terminator, so the destination stays as it was.
    EXPECT_EQ(KStrCopy(untouched, "abcdef", 0), 0u);
    EXPECT_STREQ(untouched, "xyz");

    EXPECT_EQ(KStrCopy(buffer, "ab", 8), 2u);
    EXPECT_STREQ(buffer, "ab");
}

TEST(KStr, AppendStaysBeforeTheLastByte) {
    char five[5] = "abc";
    // Three characters are there already, so one more fits before the terminator. The result 4 is
    // the whole length, not the number of characters added.
    EXPECT_EQ(KStrAppend(five, "def", 5), 4u);
    EXPECT_STREQ(five, "abcd");

    char four[4] = "abc";
    EXPECT_EQ(KStrAppend(four, "def", 4), 3u);
    EXPECT_STREQ(four, "abc");

    // The terminator goes in first, so an unterminated destination is cut.
    char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(KStrAppend(full, "q", 4), 3u);
    EXPECT_STREQ(full, "wxy");

    char big[16] = "ab";
    // KSTR_UNLIMITED turns the bound off, so the caller must know that the buffer is large enough.
    EXPECT_EQ(KStrAppend(big, "cdef", KSTR_UNLIMITED), 6u);
    EXPECT_STREQ(big, "abcdef");
    EXPECT_EQ(KStrAppend(big, "x", 0), 0u);
    EXPECT_STREQ(big, "abcdef");
}

TEST(KStr, PrintfThatExactlyFillsTheSizeLosesItsLastCharacter) {
    char buffer[6] = {};
    EXPECT_EQ(KStrPrintf(buffer, 6, "%s", "abcdef"), 5u);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(KStrPrintf(buffer, 6, "%d-%d", 1, 2), 3u);
    EXPECT_STREQ(buffer, "1-2");
    // The result is the cut length 5, not the 10 characters that snprintf would report.
    EXPECT_EQ(KStrPrintf(buffer, 6, "%s", "abcdefghij"), 5u);
    EXPECT_STREQ(buffer, "abcde");

    char untouched[2] = "q";
    EXPECT_EQ(KStrPrintf(untouched, 0, "%s", "abc"), 0u);
    EXPECT_STREQ(untouched, "q");
}

TEST(KStr, NullArgumentsAreRefusedWithError87) {
    char buffer[4] = {};
    // The calls run while the table is being filled, so it keeps results only. The error code is
    // checked one call at a time further down.
    const struct {
        const char* what;
        uint32_t result;
    } kCases[] = {
        {"copy to null", KStrCopy(nullptr, "a", 4)},
        {"copy from null", KStrCopy(buffer, nullptr, 4)},
        {"append null", KStrAppend(buffer, nullptr, 4)},
        {"printf null format", KStrPrintf(buffer, 4, nullptr)},
        {"hash null", KStrHash(nullptr, 0, 0)},
        {"uint null", KStrToUInt(nullptr)},
        {"auto null", KStrToUIntAuto(nullptr)},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.result, 0u) << c.what;

    // Clearing the error first keeps an 87 left by the table's calls from passing for this call's
    // own.
    KErrSetLastError(0);
    EXPECT_EQ(KStrLen(nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER);
    KErrSetLastError(0);
    EXPECT_EQ(KStrDup(nullptr), nullptr);
    EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER);

    KErrSetLastError(0);
    EXPECT_NE(KStrCompareN(nullptr, "a", 4), 0);
    EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER);
    // Two nulls compare as equal. A null against a text is merely unequal, and no sign is
    // promised.
    EXPECT_EQ(KStrCompareN(nullptr, nullptr, 4), 0);
    EXPECT_NE(KStrCompareNoCaseN("a", nullptr, 4), 0);
    EXPECT_EQ(KStrFindFirstChar(static_cast<const char*>(nullptr), 'a'), nullptr);
}

TEST(KStr, DupMakesAnIndependentCopy) {
    char source[] = "hello";
    char* copy = KStrDup(source);
    ASSERT_NE(copy, nullptr);
    source[0] = 'j';
    EXPECT_STREQ(copy, "hello");
    // The copy belongs to the caller and goes back through KMemFree.
    EXPECT_EQ(KMemFree(copy, "test", 0, 0), 1u);
}

TEST(KStr, ComparisonsStopAfterNCharacters) {
    EXPECT_EQ(KStrCompareN("abcX", "abcY", 3), 0);
    EXPECT_LT(KStrCompareN("abcX", "abcY", 4), 0);
    EXPECT_GT(KStrCompareN("b", "a", 4), 0);
    // A text that is the start of the other sorts first, and the comparison ends at the
    // terminator, long before the limit of 10.
    EXPECT_LT(KStrCompareN("ab", "abc", 10), 0);
    EXPECT_EQ(KStrCompareN("same", "same", KSTR_UNLIMITED), 0);
    EXPECT_NE(KStrCompareN("abc", "ABC", 3), 0);
    EXPECT_EQ(KStrCompareNoCaseN("Hello World", "hELLO wORLD", 100), 0);
    // Without case folding the order would be reversed, since 'a' is 97 and 'B' is 66.
    EXPECT_LT(KStrCompareNoCaseN("apple", "BANANA", 5), 0);
    // Bytes above 127 compare as unsigned values.
    EXPECT_GT(KStrCompareN("\xE9", "e", 1), 0);
}

TEST(KStr, CaseConversionTouchesOnlyAsciiLetters) {
    char text[] = "MiXed 1_z\xE9";
    // The text is changed in place and the same pointer returned, so the call can be used inside
    // an expression.
    EXPECT_EQ(KStrUpper(text), text);
    EXPECT_STREQ(text, "MIXED 1_Z\xE9");
    KStrLower(text);
    EXPECT_STREQ(text, "mixed 1_z\xE9");
}

TEST(KStr, CharacterSearches) {
    const char* text = "a\\b\\c";
    EXPECT_EQ(KStrFindFirstChar(text, '\\'), text + 1);
    EXPECT_EQ(KStrFindLastChar(text, '\\'), text + 3);
    // The last argument is how many matches to pass over, not an offset: with 1 the search skips
    // the backslash at 1 and finds the one at 3.
    EXPECT_EQ(KStrFindChar(text, '\\', 0), text + 1);
    EXPECT_EQ(KStrFindChar(text, '\\', 1), text + 3);
    EXPECT_EQ(KStrFindFirstChar(text, 'q'), nullptr);
    EXPECT_EQ(KStrFindLastChar(text, 'q'), nullptr);
}

TEST(KStr, SubstringSearches) {
    const char* text = "Korvantis Duskmoor";
    EXPECT_EQ(KStrFindSubstring(text, "Dusk"), text + 10);
    EXPECT_EQ(KStrFindSubstring2(text, "dusk"), nullptr);
    EXPECT_EQ(KStrFindSubstringNoCase(text, "dUSK"), text + 10);
    EXPECT_EQ(KStrFindSubstringNoCase2(text, "MOOR"), text + 14);
    EXPECT_EQ(KStrFindSubstring(text, ""), text);
    // An empty text gives null even for an empty pattern, where strstr would return the text.
    EXPECT_EQ(KStrFindSubstring("", ""), nullptr);
    EXPECT_EQ(KStrFindSubstring("", "a"), nullptr);
    EXPECT_EQ(KStrFindSubstring("abab", "abc"), nullptr);
    const char* overlap = "aab";
    // The attempt at offset 0 matches one 'a' and then fails. The search must try again from
    // offset 1, not from where the match broke off.
    EXPECT_EQ(KStrFindSubstring(overlap, "ab"), overlap + 1);
}

TEST(KStr, NumberParsing) {
    // KStrToIntAuto has no part here: the third parser is KStrToUIntAuto, which alone skips a
    // leading space, takes a plus sign and reads base prefixes. The others read decimal from the
    // first character, so "0x10" stops at the x and gives 0.
    struct Case {
        const char* text;
        int32_t toInt;
        uint32_t toUInt;
        uint32_t autoBase;
    };
    // In "09" the leading 0 selects octal, where 9 is no digit, so the result is 0. On overflow
    // the decimal parsers wrap: 99999999999 less 23 times 2^32 is 1215752191. The automatic one
    // stays at 0xFFFFFFFF.
    constexpr Case kCases[] = {
        {"-", 0, 0, 0},        {"12x", 12, 12, 12},
        {" 5", 0, 0, 5},       {"-42", -42, 0, 0},
        {"0x10", 0, 0, 16},    {"010", 10, 10, 8},
        {"12abc", 12, 12, 12}, {"0XfF", 0, 0, 255},
        {"0x", 0, 0, 0},       {"09", 9, 9, 0},
        {"", 0, 0, 0},         {"4294967295", -1, 4294967295u, 4294967295u},
        {"+7", 0, 0, 7},       {"99999999999", 1215752191, 1215752191u, 0xFFFFFFFFu},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(KStrToInt(c.text), c.toInt) << c.text;
        EXPECT_EQ(KStrToUInt(c.text), c.toUInt) << c.text;
        EXPECT_EQ(KStrToUIntAuto(c.text), c.autoBase) << c.text;
    }
}

TEST(KStr, HashFoldsCaseAndSlashesUnlessAskedNotTo) {
    EXPECT_EQ(KStrHash("abc", 0, 0), KStrHash("ABC", 0, 0));
    EXPECT_NE(KStrHash("abc", KSTR_HASH_CASE_SENSITIVE, 0), KStrHash("ABC", KSTR_HASH_CASE_SENSITIVE, 0));
    EXPECT_EQ(KStrHash("a/b", 0, 0), KStrHash("A\\B", 0, 0));
    // The case flag turns off slash folding as well, so hashes made with and without it must not
    // be mixed in one table.
    EXPECT_NE(KStrHash("a/b", KSTR_HASH_CASE_SENSITIVE, 0), KStrHash("a\\b", KSTR_HASH_CASE_SENSITIVE, 0));
    // The seed changes the result; an empty text gives the seed back.
    EXPECT_NE(KStrHash("abc", 1, 10), KStrHash("abc", 1, 11));
    EXPECT_EQ(KStrHash("", 1, 1234), 1234u);
    // Seed 0 is the exception to the line above: an empty text does not give it back but a nonzero
    // value. This keeps 0 apart as the result of a refused call.
    EXPECT_EQ(KStrHash("", 0, 0), KStrHash("", 1, 0));
    EXPECT_NE(KStrHash("", 0, 0), 0u);
}

TEST(KStr, HashIsNeverZeroAndSpreadsNearNames) {
    // Names that differ in one character must not collide in practice.
    uint32_t previous = 0;
    // Each hash is compared with the one before it, not with all the others, and the seed changes
    // along with the name.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "file" + std::to_string(i) + ".cpp";
        const uint32_t hash = KStrHash(name.c_str(), 1, uint32_t(i % 7));
        EXPECT_NE(hash, 0u);
        EXPECT_NE(hash, previous);
        previous = hash;
    }
}

struct Token {
    std::string text;
    uint32_t quoted;
    uint32_t result;
};

// The size must not exceed the 64 bytes of the local buffer. The loop ends only because each call
// moves the position forward. The 99 is neither answer, so a flag that was never written shows up
// in the token.
std::vector<Token> AllTokens(const char* text, const char* separators, uint32_t size = 64) {
    std::vector<Token> tokens;
    const char* p = text;
    while (*p) {
        char buffer[64] = {};
        uint32_t quoted = 99;
        const uint32_t result = KStrGetToken(&p, buffer, size, separators, &quoted);
        tokens.push_back({buffer, quoted, result});
    }
    return tokens;
}

TEST(KStr, TokensGroupByDoubleQuotes) {
    // Having the quote among the separators is what turns grouping on. The closing quote ends its
    // token by itself, so "four" needs no space before it.
    const auto tokens = AllTokens(" one \"two three\"four", " \"");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, "one");
    EXPECT_EQ(tokens[0].quoted, 0u);
    EXPECT_EQ(tokens[1].text, "two three");
    EXPECT_EQ(tokens[1].quoted, 1u);
    EXPECT_EQ(tokens[2].text, "four");
    EXPECT_EQ(tokens[2].quoted, 0u);
}

TEST(KStr, QuoteAfterUnquotedCharactersStartsTheNextToken) {
    // The quote ends "ab" but still opens the next token; if it were swallowed as a plain
    // separator, "c" and "d" would come apart.
    const auto tokens = AllTokens("ab\"c d\" e", " \"");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, "ab");
    EXPECT_EQ(tokens[1].text, "c d");
    EXPECT_EQ(tokens[1].quoted, 1u);
    EXPECT_EQ(tokens[2].text, "e");
}

TEST(KStr, QuotesAreOrdinaryWithoutTheQuoteSeparator) {
    const auto tokens = AllTokens("a\"b c\"", " ");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].text, "a\"b");
    EXPECT_EQ(tokens[1].text, "c\"");
    EXPECT_EQ(tokens[1].quoted, 0u);
}

TEST(KStr, LongTokensAreCutButConsumedWhole) {
    // Size 4 keeps "abc" and the call still reads past "defgh", so the next token is "ij" and not
    // the remainder.
    const auto tokens = AllTokens("abcdefgh ij", " ", 4);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].text, "abc");
    EXPECT_EQ(tokens[1].text, "ij");
}

TEST(KStr, TokenEdgeCases) {
    // Only separators left: no token, the position moves to the end.
    const char* text = "  ,, ";
    // The old text must be replaced by an empty one even though no token is found.
    char buffer[8] = "junk";
    EXPECT_EQ(KStrGetToken(&text, buffer, 8, " ,", nullptr), 0u);
    EXPECT_EQ(*text, 0);
    EXPECT_STREQ(buffer, "");

    // An empty quoted token is a token.
    const char* empty = "\"\" x";
    EXPECT_EQ(KStrGetToken(&empty, buffer, 8, " \"", nullptr), 1u);
    EXPECT_STREQ(buffer, "");
    // After a quoted token the position stops right behind the closing quote, and the space stays
    // for the next call.
    EXPECT_STREQ(empty, " x");

    // A null buffer with size 0 skips one token.
    const char* skip = "first second";
    EXPECT_EQ(KStrGetToken(&skip, nullptr, 0, " ", nullptr), 1u);
    // After an unquoted token the separator is consumed too, so the position is already on the
    // next word.
    EXPECT_STREQ(skip, "second");

    // Invalid arguments change nothing.
    const char* keep = "abc";
    const char* before = keep;
    KErrSetLastError(0);
    // A null buffer is accepted with size 0 alone; with any room claimed it is an error, and the
    // position must not move.
    EXPECT_EQ(KStrGetToken(&keep, nullptr, 4, " ", nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER);
    EXPECT_EQ(keep, before);
    EXPECT_EQ(KStrGetToken(&keep, buffer, 8, nullptr, nullptr), 0u);
    EXPECT_EQ(KStrGetToken(nullptr, buffer, 8, " ", nullptr), 0u);
    EXPECT_EQ(keep, before);
}

} // namespace

TEST(KStrFilePartTest, IsTheTextAfterTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* name;
    };
    // In "a/b\c" the later separator decides, whichever kind it is; looking for slashes alone
    // would give "b\c". A path that ends in a separator has an empty name, and one without any is
    // a name as a whole.
    const Case kCases[] = {{"maps\\(2)Ford.grv", "(2)Ford.grv"},
                           {"/tmp/a/b.kvm", "b.kvm"},
                           {"a/b\\c", "c"},
                           {"plain", "plain"},
                           {"folder/", ""},
                           {"", ""}};
    for (const Case& c : kCases)
        EXPECT_STREQ(KStrFilePart(c.path), c.name) << c.path;
}
