/*
 * Checks the command-line parser: switch definitions are registered under ids, a line is parsed
 * against them, and values are read back by id or from bound variables. Definitions and values
 * live in global state and last from one parse to the next until KCmdDestroy, so the fixture
 * destroys them after each test. Callbacks receive errors, extra words and argument values, and
 * store them in the global lists that the tests inspect. Response files are created through the
 * fixture's home.
 */
#include "host/HostCommandLine.h"
#include "kavel/core/KCmd.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "tests/support/TestHome.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Globals, because the parser takes plain function pointers and passes them no context. SetUp
// empties them, so a test sees only its own entries.
std::vector<std::string> gMessages;
std::vector<uint32_t> gCodes;
std::vector<std::string> gExtras;
std::vector<std::string> gCallbackArguments;

void CollectError(const KCMDERROR& error) {
    gCodes.push_back(error.code);
    // Stored as a std::string, so the text can be compared after the callback has returned.
    gMessages.push_back(error.message);
}

uint32_t CollectExtra(const char* argument) {
    gExtras.push_back(argument);
    return 1;
}

uint32_t NoteArgument(const KCMDARG& arg) {
    gCallbackArguments.push_back(std::string(arg.name) + "=" + arg.argument);
    return 1;
}

// Returning 0 from an argument callback makes the parse stop and fail, while the 1 from
// NoteArgument lets it go on.
uint32_t Refuse(const KCMDARG&) {
    return 0;
}

// Fresh definitions, messages and files for every test.
class KCmdTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        gMessages.clear();
        gCodes.clear();
        gExtras.clear();
        gCallbackArguments.clear();
    }
    // Also drops the addresses of the tests' local variables, which definitions hold and a later
    // parse would write to. It may run when nothing is registered, as after a test that has
    // already destroyed its definitions.
    void TearDown() override { KCmdDestroy(); }

    // Passes no callback for extra words, so a word that no definition takes is an error. The 0
    // means that the line does not begin with a program name.
    static uint32_t Parse(const char* line) { return KCmdProcess(line, 0, nullptr, CollectError); }
};

// Ids start at 1. kCount is an ordinary id like the others, not the number of ids.
enum : uint32_t { kFast = 1, kRes, kName, kFile, kOut, kXa, kXb, kA, kB, kCount };

} // namespace

TEST_F(KCmdTest, BooleanSwitchesSetClearAndIgnoreCase) {
    struct Case {
        const char* line;
        uint32_t flags;
        uint32_t expected;
    };
    const Case kCases[] = {
        {"-fast", 0, 1},
        {"-fast-", 0, 0},
        {"-fast+", 0, 1},
        {"/FAST", 0, 1},
        {"/FAST", KCMD_EXACT_CASE, 0},
        {"-fast", KCMD_CLEARS, 0},
        {"", KCMD_CLEARS, 1}, // starts set
    };
    for (const Case& c : kCases) {
        // A KCMD_CLEARS switch turns its bits off when given, so the variable starts at 1 to make
        // the change visible.
        uint32_t variable = c.flags & KCMD_CLEARS ? 1 : 0;
        ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN | c.flags, kFast, "fast", &variable, 4, 1, 1, nullptr), 1u);
        // The result is left unchecked because the exact-case row is meant not to match, and only
        // the value counts there.
        Parse(c.line);
        EXPECT_EQ(KCmdGetValue(kFast), c.expected) << c.line << " " << c.flags;
        EXPECT_EQ(variable, c.expected) << c.line << " " << c.flags;
        // Needed in each round: the next one registers the same id and name again, and the
        // variable just bound goes out of scope.
        KCmdDestroy();
    }
}

TEST_F(KCmdTest, BooleanSwitchesChangeOnlyTheirMaskedBits) {
    uint32_t bits = 0xF0;
    // 0x05 is the value to set and 0x0F the mask of bits the switch owns: 0xF0 becomes 0xF5, and
    // "-mode-" brings back 0xF0. The upper four bits belong to others and must survive.
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kFast, "mode", &bits, 4, 0x05, 0x0F, nullptr), 1u);
    ASSERT_EQ(Parse("-mode"), 1u);
    EXPECT_EQ(bits, 0xF5u);
    // The value read by id holds only the switch's own bits, without the 0xF0 that the variable
    // started with.
    EXPECT_EQ(KCmdGetValue(kFast), 0x05u);
    ASSERT_EQ(Parse("-mode-"), 1u);
    EXPECT_EQ(bits, 0xF0u);
    EXPECT_EQ(KCmdGetData(kFast), 1u);
}

TEST_F(KCmdTest, NumberSwitchesTakeTheirValueInEveryForm) {
    uint32_t res = 0;
    ASSERT_EQ(KCmdRegisterArg(KCMD_NUMBER, kRes, "res", &res, 4, 0, 0, nullptr), 1u);
    for (const char* line :
         {"-res=800", "-res:800", "-res800", "-res 800", "/res=:800", "-res 0x320", "-res 01440"}) {
        res = 0;
        ASSERT_EQ(Parse(line), 1u) << line;
        EXPECT_EQ(res, 800u) << line;
        EXPECT_EQ(KCmdGetValue(kRes), 800u) << line;
    }
}

TEST_F(KCmdTest, SignedNumbersAndNarrowVariables) {
    int32_t delta = 0;
    // Only the first byte is bound. The second one stands guard to show that a one-byte variable
    // is not written with four.
    uint8_t small[2] = {0xAA, 0xAA};
    ASSERT_EQ(KCmdRegisterArg(KCMD_NUMBER | KCMD_SIGNED, kRes, "d", &delta, 4, 0, 0, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_NUMBER, kCount, "n", small, 1, 0, 0, nullptr), 1u);
    // In "-d-5" the second minus is the sign of the number, not the mark that clears a switch.
    // 0x1234 is cut to 0x34 in the one-byte variable, but the value kept under the id stays whole.
    ASSERT_EQ(Parse("-d-5 -n=0x1234"), 1u);
    EXPECT_EQ(delta, -5);
    EXPECT_EQ(small[0], 0x34);
    EXPECT_EQ(small[1], 0xAA);
    EXPECT_EQ(KCmdGetValue(kCount), 0x1234u);
}

TEST_F(KCmdTest, TextSwitchesKeepTheirOwnCopy) {
    char name[6] = {};
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT, kName, "name", name, sizeof(name), 0, 0, nullptr), 1u);
    ASSERT_EQ(Parse("-name=Gatherer"), 1u);
    // The bound buffer of 6 takes five characters and the terminator. The full text is still
    // available through KCmdCopyValue.
    EXPECT_STREQ(name, "Gathe");
    char copy[32];
    ASSERT_EQ(KCmdCopyValue(kName, copy, sizeof(copy)), 1u);
    EXPECT_STREQ(copy, "Gatherer");
    // A second value replaces the first (and frees it).
    ASSERT_EQ(Parse("-name \"two words\""), 1u);
    ASSERT_EQ(KCmdCopyValue(kName, copy, sizeof(copy)), 1u);
    EXPECT_STREQ(copy, "two words");
    // For a text switch the value is the address of the parser's own copy. A later value for the
    // same id frees that copy, so the pointer must not be kept across parses.
    EXPECT_STREQ(reinterpret_cast<const char*>(KCmdGetValue(kName)), "two words");

    // An unknown id fails but still empties the buffer, so the caller does not read the previous
    // text by mistake.
    EXPECT_EQ(KCmdCopyValue(999, copy, sizeof(copy)), 0u);
    EXPECT_STREQ(copy, "");
    EXPECT_EQ(KCmdCopyValue(kName, nullptr, 4), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

TEST_F(KCmdTest, PositionalArgumentsFillInOrderAndQuotesMakeWordsPlain) {
    char in[32] = {};
    char out[32] = {};
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT | KCMD_REQUIRED, kFile, "input", in, sizeof(in), 0, 0, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT | KCMD_OPTIONAL, kOut, "output", out, sizeof(out), 0, 0, nullptr),
              1u);
    // Commas and semicolons separate words just as blanks do. Quotes take away the special meaning
    // of a leading "-" or "@", so "-x" fills the first position. Once both positions are filled,
    // the remaining two words go to CollectExtra.
    ASSERT_EQ(KCmdProcess("\"-x\" ,out.txt;extra \"@notafile\"", 0, CollectExtra, CollectError), 1u);
    EXPECT_STREQ(in, "-x");
    EXPECT_STREQ(out, "out.txt");
    EXPECT_EQ(gExtras, (std::vector<std::string>{"extra", "@notafile"}));
    EXPECT_TRUE(gMessages.empty());
}

TEST_F(KCmdTest, AMissingRequiredArgumentIsASyntaxError) {
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT | KCMD_REQUIRED, kFile, "input", nullptr, 0, 0, 0, nullptr), 1u);
    // Blanks alone give no word, so the required position is still empty when the line ends.
    EXPECT_EQ(Parse("   "), 0u);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], "The syntax of the command is incorrect.\n");
    EXPECT_EQ(gCodes[0], KCMD_ERROR_SYNTAX);
    EXPECT_EQ(KErrGetLastError(), KCMD_ERROR_SYNTAX);
}

TEST_F(KCmdTest, UnknownSwitchesAndLeftoverWordsAreInvalidArguments) {
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kFast, "fast", nullptr, 0, 1, 1, nullptr), 1u);
    EXPECT_EQ(Parse("-slow"), 0u);
    // "stray" fails because there is neither a positional definition nor an extra-word callback to
    // take it. The switch before it has already been applied and stays set, so a failed parse is
    // not rolled back.
    EXPECT_EQ(Parse("-fast stray"), 0u);
    EXPECT_EQ(KCmdIsSet(kFast), 1u);
    EXPECT_EQ(gMessages,
              (std::vector<std::string>{"Invalid argument: -slow\n", "Invalid argument: stray\n"}));
    EXPECT_EQ(gCodes[0], KCMD_ERROR_INVALID_ARGUMENT);
    // Without an error callback the parse still fails.
    EXPECT_EQ(KCmdProcess("-slow", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), KCMD_ERROR_INVALID_ARGUMENT);
}

TEST_F(KCmdTest, CombinedSwitchesShareTheBeginningOfAName) {
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kXa, "xa", nullptr, 0, 1, 1, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kXb, "xb", nullptr, 0, 1, 1, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kA, "a", nullptr, 0, 1, 1, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kB, "b", nullptr, 0, 1, 1, nullptr), 1u);
    // After "xa" matches, the rest, "b", is tried behind the beginning "x" that the match shares
    // with other names. That finds "xb", and the separate switch "b" is not touched.
    ASSERT_EQ(Parse("-xab"), 1u);
    EXPECT_TRUE(KCmdIsSet(kXa) && KCmdIsSet(kXb));
    EXPECT_FALSE(KCmdIsSet(kA) || KCmdIsSet(kB));
    KCmdDestroy();

    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kA, "a", nullptr, 0, 1, 1, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kB, "b", nullptr, 0, 1, 1, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_NUMBER, kRes, "r", nullptr, 0, 0, 0, nullptr), 1u);
    // Reads as a, then b cleared by "-", then r with 12, then b again: the number ends at the
    // first character that is not a digit, and matching goes on from there.
    ASSERT_EQ(Parse("-ab-r12b"), 1u);
    EXPECT_EQ(KCmdIsSet(kA), 1u);
    EXPECT_EQ(KCmdIsSet(kB), 1u); // cleared by "-", set again by the last "b"
    EXPECT_EQ(KCmdGetValue(kRes), 12u);
    EXPECT_EQ(Parse("-aq"), 0u);
    // The message shows the whole word, although only its "q" is unknown.
    EXPECT_EQ(gMessages.back(), "Invalid argument: -aq\n");
}

TEST_F(KCmdTest, DefinitionsOfOneIdShareTheirValue) {
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(KCmdRegisterArg(KCMD_NUMBER, kRes, "width", &first, 4, 0, 0, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_NUMBER, kRes, "w", &second, 4, 0, 0, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT, kName, "t", nullptr, 0, 0, 0, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT, kName, "title", nullptr, 0, 0, 0, nullptr), 1u);
    // The longer name wins: "-title=Duskmoor" also begins with the earlier switch "t", which would
    // have taken "itle=Duskmoor" as its text. "-w" writes the variable of "width" too, since both
    // have one id.
    ASSERT_EQ(Parse("-w=640 -title=Duskmoor"), 1u);
    EXPECT_EQ(first, 640u);
    EXPECT_EQ(second, 640u);
    EXPECT_EQ(KCmdGetData(kRes), 1u);
    char title[16];
    ASSERT_EQ(KCmdCopyValue(kName, title, sizeof(title)), 1u);
    EXPECT_STREQ(title, "Duskmoor");
}

TEST_F(KCmdTest, SwitchesOfOneNameAllTakeTheValue) {
    uint32_t low = 0;
    uint32_t high = 0;
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kXa, "v", &low, 4, 0x01, 0x01, nullptr), 1u);
    // Names are compared without case by default, so "v" and "V" are one name under two ids, and a
    // single "-v" sets both variables.
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kXb, "V", &high, 4, 0x10, 0x10, nullptr), 1u);
    ASSERT_EQ(Parse("-v"), 1u);
    EXPECT_EQ(low, 0x01u);
    EXPECT_EQ(high, 0x10u);
    EXPECT_EQ(KCmdGetData(kXb), 1u);
}

TEST_F(KCmdTest, CallbacksSeeEveryValueAndCanStopTheParse) {
    ASSERT_EQ(KCmdRegisterArg(KCMD_NUMBER, kRes, "res", nullptr, 0, 0, 0, NoteArgument), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kFast, "stop", nullptr, 0, 1, 1, Refuse), 1u);
    ASSERT_EQ(Parse("-res 640 -res=480"), 1u);
    EXPECT_EQ(gCallbackArguments, (std::vector<std::string>{"res=640", "res=480"}));
    // The refusal ends the parse before "-res=1" is reached, so the 480 from the previous parse
    // remains.
    EXPECT_EQ(Parse("-stop -res=1"), 0u);
    EXPECT_EQ(KCmdGetValue(kRes), 480u);
}

TEST_F(KCmdTest, ResponseFilesContinueTheParse) {
    home.Write("args.txt", "-a b");
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT, kName, "a", nullptr, 0, 0, 0, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT | KCMD_OPTIONAL, kFile, "p", nullptr, 0, 0, 0, nullptr), 1u);
    // The file's words are read in place of "@args.txt", and then the line continues, so "last"
    // still reaches the positional argument.
    ASSERT_EQ(Parse("@args.txt last"), 1u);
    char value[16];
    KCmdCopyValue(kName, value, sizeof(value));
    EXPECT_STREQ(value, "b");
    KCmdCopyValue(kFile, value, sizeof(value));
    EXPECT_STREQ(value, "last");

    EXPECT_EQ(Parse("@missing.txt"), 0u);
    EXPECT_EQ(gMessages.back(), "Unable to open response file: missing.txt\n");
    EXPECT_EQ(gCodes.back(), KCMD_ERROR_RESPONSE_FILE);
}

TEST_F(KCmdTest, AResponseFileThatIncludesItselfEndsAtTheDepthBound) {
    // Each level handles "-n+" once before it opens the file again, so the number of callbacks
    // equals the number of levels that were opened.
    home.Write("loop.txt", "-n+ @loop.txt");
    uint32_t count = 0;
    ASSERT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kCount, "n", &count, 4, 1, 1, NoteArgument), 1u);
    EXPECT_EQ(Parse("@loop.txt"), 0u);
    // Reaching the bound gives the same message as a file that cannot be opened. It appears once,
    // not again for each level that is left.
    EXPECT_EQ(gMessages, (std::vector<std::string>{"Unable to open response file: loop.txt\n"}));
    EXPECT_EQ(gCallbackArguments.size(), size_t(KCMD_MAX_RESPONSE_DEPTH));
}

TEST_F(KCmdTest, RegistrationRefusesBadDefinitions) {
    uint32_t four = 0;
    uint16_t two = 0;
    struct Case {
        const char* what;
        uint32_t result;
    };
    // Registered first so that the required positional argument in the table below comes too late
    // and is refused.
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT | KCMD_OPTIONAL, kOut, "opt", nullptr, 0, 0, 0, nullptr), 1u);
    // The calls run in order while the array is being filled, so all five are over before the loop
    // looks at the first result.
    const Case kCases[] = {
        {"long name", KCmdRegisterArg(KCMD_BOOLEAN, kA, "sixteen-letters!", nullptr, 0, 1, 1, nullptr)},
        {"switch without a name", KCmdRegisterArg(KCMD_BOOLEAN, kA, "", nullptr, 0, 1, 1, nullptr)},
        {"required after optional",
         KCmdRegisterArg(KCMD_TEXT | KCMD_REQUIRED, kA, "r", nullptr, 0, 0, 0, nullptr)},
        {"boolean of 2 bytes", KCmdRegisterArg(KCMD_BOOLEAN, kA, "b", &two, 2, 1, 1, nullptr)},
        {"size without variable", KCmdRegisterArg(KCMD_NUMBER, kA, "n", nullptr, 4, 0, 0, nullptr)},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(c.result, 0u) << c.what;
    EXPECT_EQ(KErrGetLastError(), 87u);
    // Fifteen characters are the longest name accepted, as the sixteen of the first case were
    // refused. The next line shows that a positional argument may have no name at all, unlike a
    // switch.
    EXPECT_EQ(KCmdRegisterArg(KCMD_BOOLEAN, kA, "fifteen-letters", &four, 4, 1, 1, nullptr), 1u);
    EXPECT_EQ(KCmdRegisterArg(KCMD_TEXT | KCMD_OPTIONAL, kB, nullptr, nullptr, 0, 0, 0, nullptr), 1u);
}

TEST_F(KCmdTest, TablesRegisterUntilTheFirstRefusal) {
    const KCMDLISTENTRY table[] = {
        {KCMD_BOOLEAN, kA, "alpha", nullptr},
        {KCMD_BOOLEAN, kB, "", nullptr},
        {KCMD_BOOLEAN, kXa, "gamma", nullptr},
    };
    // The empty name in the second entry stops the list. "alpha" stays registered and is not taken
    // back, while "gamma" is never reached.
    EXPECT_EQ(KCmdRegisterArgList(table, 3), 0u);
    ASSERT_EQ(Parse("-alpha"), 1u);
    EXPECT_EQ(KCmdGetValue(kA), 1u);
    EXPECT_EQ(Parse("-gamma"), 0u);
    EXPECT_EQ(KCmdRegisterArgList(nullptr, 1), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

TEST_F(KCmdTest, TheProcessCommandLineSkipsTheProgramName) {
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT | KCMD_OPTIONAL, kFile, "map", nullptr, 0, 0, 0, nullptr), 1u);
    ASSERT_EQ(KCmdRegisterArg(KCMD_NUMBER, kRes, "res", nullptr, 0, 0, 0, nullptr), 1u);
    const char* argv[] = {"/opt/korvantis/korvantis", "-res", "640", "my map.scm"};
    // Replaces the command line for the whole process. The last element contains a blank and must
    // still arrive as one word.
    host::SetProcessCommandLine(4, argv);
    ASSERT_EQ(KCmdProcessCommandLine(nullptr, CollectError), 1u);
    EXPECT_EQ(KCmdGetValue(kRes), 640u);
    char map[32];
    KCmdCopyValue(kFile, map, sizeof(map));
    EXPECT_STREQ(map, "my map.scm");
    // The 1 skips the first word here as well. Without it, "korvantis.exe" would be read as an
    // argument.
    EXPECT_EQ(KCmdProcess("korvantis.exe -res=800", 1, nullptr, nullptr), 1u);
    EXPECT_EQ(KCmdGetValue(kRes), 800u);
}

TEST_F(KCmdTest, TeardownFreesEveryDefinition) {
    ASSERT_EQ(KCmdRegisterArg(KCMD_TEXT, kName, "name", nullptr, 0, 0, 0, nullptr), 1u);
    ASSERT_EQ(Parse("-name=kept"), 1u);
    // Fetches the teardown step from the core's module table instead of calling KCmdDestroy, so
    // the table's entry for this module is tested too.
    const KCoreModuleSteps steps = KCoreGetModuleSteps(KCoreModule::CommandLine);
    ASSERT_NE(steps.destroy, nullptr);
    steps.destroy();
    EXPECT_EQ(KCmdGetData(kName), 0u);
    // The same switch that was accepted above is now unknown, which shows that the definition is
    // gone along with its value.
    EXPECT_EQ(Parse("-name=gone"), 0u);
}
