// The start-up's pieces in the test process: the command-line tokenizer and
// switches, the data version line, the file-name check and the mode loop's
// table of modes.
#include "host/HostCommandLine.h"
#include "kavel/core/KHooks.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/program.h"
#include "shell/shellutil.h"
#include "shell/window.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs the tokenizer over a whole line and returns its tokens. The first call passes the text and
// the later ones pass null to go on from where the last stopped, so the buffer must live until the
// loop ends. Null marks the end of the line, and each token is copied into a string before the
// next call.
std::vector<std::string> Tokens(const char* line) {
    // The tokenizer takes a writable char pointer, so the line is copied. The + 1 takes the
    // terminating null along, which also keeps the buffer from being empty for "".
    std::vector<char> text(line, line + std::strlen(line) + 1);
    std::vector<std::string> tokens;
    for (char* t = NextCommandLineToken(text.data()); t; t = NextCommandLineToken(nullptr))
        tokens.emplace_back(t);
    return tokens;
}

TEST(CommandLineTest, TokensSplitAtBlanksAndQuotesKeepThem) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Tokens("\"/opt/my games/korvantis\" NOSOUND d"),
              (V{"/opt/my games/korvantis", "NOSOUND", "d"}));
    EXPECT_EQ(Tokens("korvantis \t  a\tb  "), (V{"korvantis", "a", "b"}));
    EXPECT_EQ(Tokens("korvantis \"unclosed quote runs on"), (V{"korvantis", "unclosed quote runs on"}));
    EXPECT_EQ(Tokens("   "), V{});
    EXPECT_EQ(Tokens(""), V{});
}

// One command line with the values both switches must have after it is parsed. argv[0] is the
// program's path.
struct SwitchCase {
    std::vector<const char*> argv;
    uint8_t noSound, emulation;
};

// A word sets a switch when it is a beginning of that switch's name: "nos" and "d" are enough,
// while "nosounds" runs past the name and sets nothing. A lone "nosound" is argv[0], so it counts
// as the path.
TEST(CommandLineTest, WordsArePrefixesOfTheTwoSwitchesWithoutCase) {
    const SwitchCase kCases[] = {
        {{"/opt/my games/korvantis", "NOSOUND", "d"}, 1, 1},
        {{"/opt/nosound/korvantis"}, 0, 0}, // the program's path is never a switch
        {{"nosound"}, 0, 0},
        {{"korvantis", "nos"}, 1, 0},
        {{"korvantis", "DDEmul"}, 0, 1},
        {{"korvantis", "nosounds", "ddemulated", "x"}, 0, 0},
    };
    for (const SwitchCase& c : kCases) {
        // The switches are globals, so a 1 left by the case before would show up in a case that
        // expects 0.
        NoSound = DirectDrawEmulation = 0;
        host::SetProcessCommandLine(int(c.argv.size()), c.argv.data());
        ParseCommandLine();
        EXPECT_EQ(NoSound, c.noSound) << host::ProcessCommandLine();
        EXPECT_EQ(DirectDrawEmulation, c.emulation) << host::ProcessCommandLine();
    }
    NoSound = DirectDrawEmulation = 0;
}

// The hook claims "nosound", so NoSound stays 0, and returns false for "ddemulate", which then
// reaches the switches. The flags go from 0x10 to 0x10 ^ 0x4 = 0x14 and are applied once for the
// whole line, not once per word.
TEST(CommandLineTest, ACheatWordIsTriedFirstAndTakesNoSwitch) {
    // Static, so that the hooks' lambdas can use them without a capture.
    static uint32_t flags = 0x10;
    static std::vector<uint32_t> applied;
    StartupHooks startupHooks = ShellStartupHooksInUse();
    startupHooks.cheatFlags = &flags;
    startupHooks.checkCheatCode = [](uint32_t* f, const char* text) {
        if (std::strcmp(text, "nosound") != 0)
            return false;
        *f ^= 0x4;
        return true;
    };
    startupHooks.applyCheatFlags = [](uint32_t f) { applied.push_back(f); };
    const KScopedHooks<StartupHooks> scoped(SetShellStartupHooks, startupHooks);
    const char* argv[] = {"korvantis", "nosound", "ddemulate"};
    NoSound = DirectDrawEmulation = 0;
    host::SetProcessCommandLine(3, argv);
    ParseCommandLine();
    EXPECT_EQ(NoSound, 0);
    EXPECT_EQ(DirectDrawEmulation, 1);
    EXPECT_EQ(applied, std::vector<uint32_t>{0x14});
    DirectDrawEmulation = 0;
}

// The prefix picks the base: 0x11 is 16 + 1 and 021 is 2 * 8 + 1, both 17. The number counts only
// when something ends its line: "17" alone gives 0, but a 0x1a byte after it serves as well as a
// line break.
TEST(DataVersionTest, TheFirstLineIsReadInBaseZero) {
    struct Case {
        const char* text;
        uint32_t version;
    };
    const Case kCases[] = {
        {"17\n", 17}, {"17\r\n", 17}, {"0x11\r\n", 17}, {"021\n", 17}, {"18\n", 18},
        {"17", 0},    {"", 0},        {"17\x1a", 17},   {"abc\n", 0},
    };
    for (const Case& c : kCases) {
        std::string text = c.text;
        EXPECT_EQ(ParseDataVersion(text.data(), uint32_t(text.size())), c.version) << c.text;
    }
}

class FileNameTest : public ::testing::Test {
  protected:
    // Puts a fixed list of forbidden characters in place as string 17, with null for every other
    // index. The setter hands back the hooks it replaces, which TearDown needs to put them back
    // for later tests.
    void SetUp() override {
        WindowHooks windowHooks = ShellWindowHooksInUse();
        windowHooks.networkString = [](uint32_t index) -> const char* {
            return index == 17 ? "\\/:*?\"<>|" : nullptr;
        };
        previous_ = SetShellWindowHooks(windowHooks);
    }
    void TearDown() override { SetShellWindowHooks(previous_); }
    WindowHooks previous_{};
};

// A device name counts with any case and any extension, but only as a whole: "con.txt" is refused,
// "console" and "com10" are not. With folders allowed the part after the backslash is still
// checked, and ".." is refused at the front or in the middle.
TEST_F(FileNameTest, ReservedDeviceNamesForbiddenCharactersAndUnsafeParts) {
    struct Case {
        const char* name;
        bool allowFolders;
        bool invalid;
    };
    const Case kCases[] = {
        {"skirmish", false, false},     {"CON", false, true},
        {"con.txt", false, true},       {"Com1.rep", false, true},
        {"console", false, false},      {"com10", false, false},
        {"a:b", false, false},          {"a:", false, true},
        {"what?", false, true},         {"", false, true},
        {"   ", false, true},           {"saves\\game", false, true},
        {"saves/game", false, true},    {"saves\\game", true, false},
        {"saves\\nul.sav", true, true}, {"saves\\null", true, false},
        {"..\\up", true, true},         {"a\\..\\b", true, true},
        {".hidden", false, true},       {"..", false, true},
        {"tab\there", false, true},
    };
    // The maximum of 64 is far above the longest name here, so length decides none of these cases.
    for (const Case& c : kCases)
        EXPECT_EQ(IsInvalidFileName(64, c.name, c.allowFolders), c.invalid)
            << c.name << " folders " << c.allowFolders;
}

// The maximum counts the terminating null: "abcdef" needs 6 + 1 = 7, so 6 is too small and 7 just
// fits.
TEST_F(FileNameTest, ANameWithoutItsEndWithinTheMaximumIsInvalid) {
    const char name[] = "abcdef";
    EXPECT_TRUE(IsInvalidFileName(6, name, false));
    EXPECT_FALSE(IsInvalidFileName(7, name, false));
}

TEST(DocumentTest, OnlyPlainDocumentNamesInTheProgramFolderAreOpened) {
    // None of these may reach the opener: folders, climbing out, no
    // document type, or a file that is not there.
    for (const char* name :
         {"../readme.txt", "docs/readme.txt", "readme", "korvantis", "missing-file.txt", ""})
        EXPECT_FALSE(OpenFileInSpecialFolder(0, name)) << name;
}

// Each row sets a mode, runs one step and checks both whether the loop goes on and which mode is
// left. Values without a mode of their own, such as 11 and 0xFFFF, stop the loop like quit and
// stay as they are.
TEST(ModeLoopTest, EveryModeDoesWhatTheTableSays) {
    static uint32_t credits = 0, campaign = 0;
    ModeLoopHooks modeHooks = ShellModeHooksInUse();
    modeHooks.runCredits = [] { ++credits; };
    modeHooks.campaignContinue = [](uint32_t) { ++campaign; };
    const KScopedHooks<ModeLoopHooks> scoped(SetShellModeHooks, modeHooks);
    struct Case {
        uint16_t mode;
        bool goesOn;
        uint16_t after;
    };
    const Case kCases[] = {
        {kAppModeStartMatch, true, kAppModeInMatch},
        {kAppModeInMatch, true, kAppModeMenus}, // the match cannot start: back to the menus
        {kAppModeRestartMatch, true, kAppModeInMatch},
        {kAppModeCredits, true, kAppModeMenus},
        {kAppModeEpilogue, true, kAppModeMenus},
        {kAppModeCampaignMovie, true, kAppModeCampaignMovie},
        {kAppModeOpening, true, kAppModeMenus},
        {kAppModeQuit, false, kAppModeQuit},
        {11, false, 11},
        {0xFFFF, false, 0xFFFF},
    };
    for (const Case& c : kCases) {
        AppMode = c.mode;
        // Set again for each row, so that no row starts from the screen the one before left
        // behind.
        GlueScreenId = 7;
        EXPECT_EQ(RunModeStep(), c.goesOn) << c.mode;
        EXPECT_EQ(AppMode, c.after) << c.mode;
    }
    // These are totals over the whole table: a hook called by a second row as well would make its
    // count 2.
    EXPECT_EQ(RestartRequested, 1u);
    EXPECT_EQ(credits, 1u);
    EXPECT_EQ(campaign, 1u);
    EXPECT_EQ(PendingCinematic, kCinematicNone);
    // The steps change globals that other tests in this process share, so the loop's state, the
    // mode and the screen are put back.
    ResetModeLoopForTesting();
    AppMode = kAppModeMenus;
    GlueScreenId = 0;
}

} // namespace
