// The game program run as a process against installs made in the test: it
// reaches the main menu and ends with code 0 when asked to stop, saving its
// settings; each start-up failure ends it with code 1 and its message.
#include "tests/app/ProgramProcess.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using apptest::Program;

// Starts the real program as a child process for each case and judges it from outside, by its exit
// code, its captured output and the files it leaves. Runs that should succeed wait for the menu
// line, send a signal and expect code 0; runs that should fail end by themselves with code 1.
// Error text is checked after the exit, when it is complete.
class ProgramTest : public testsupport::HomeTest {};

TEST_F(ProgramTest, ReachesTheMainMenuAndEndsWithCodeZeroWhenToldToStop) {
    apptest::WriteInstall(home);
    // Both runs share one install; Program deletes the old output before it forks, so the second
    // wait cannot match the first run's menu line.
    for (const int signal : {SIGTERM, SIGINT}) {
        Program program(home, {});
        ASSERT_TRUE(program.WaitForOutput(apptest::kMenuLine)) << program.Errors();
        program.Signal(signal);
        // A death by the signal itself would give -1, so 0 shows that the program caught it and
        // exited in its own way.
        EXPECT_EQ(program.Wait(), 0) << program.Errors();
        // The exit list ran without its fatal flag: the settings were saved.
        const std::string settings = apptest::ReadFile(home.File("korvantis-user.reg"));
        EXPECT_NE(settings.find("CPUThrottle"), std::string::npos) << settings;
        EXPECT_NE(settings.find("Gamma"), std::string::npos) << settings;
    }
}

TEST_F(ProgramTest, CommandLineSwitchesAndUnknownWordsStillReachTheMenu) {
    apptest::WriteInstall(home);
    // The arguments go straight to execve with no shell between, so the lone double quote reaches
    // the program as written.
    Program program(home, {"NOSOUND", "d", "\"unclosed quote"});
    ASSERT_TRUE(program.WaitForOutput(apptest::kMenuLine)) << program.Errors();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Errors();
}

struct VersionCase {
    const char* text;
    const char* shown; // null: the start-up passes
};
// The second case has the right number but no line end, so it counts as 0 and is refused. The
// third is 16 + 1 = 17 and passes, carriage return included.
constexpr VersionCase kVersionCases[] = {
    {"18\n", "Datafile version: 18"},
    {"17", "Datafile version: 0"}, // no line end
    {"0x11\r\n", nullptr},         // 17 in hexadecimal
};

TEST_F(ProgramTest, TheDataVersionMustBeSeventeenOnALineOfItsOwn) {
    apptest::WriteInstall(home);
    for (const VersionCase& c : kVersionCases) {
        // The patch overrides the install's own version file, so one install serves all the cases.
        apptest::WritePatch(home, "rez\\DataVersion.txt", c.text);
        Program program(home, {});
        // An accepted version leaves the program running at the menu, so this case needs a signal
        // to end it.
        if (!c.shown) {
            ASSERT_TRUE(program.WaitForOutput(apptest::kMenuLine)) << c.text << program.Errors();
            program.Signal(SIGTERM);
            EXPECT_EQ(program.Wait(), 0) << c.text;
            continue;
        }
        EXPECT_EQ(program.Wait(), 1) << c.text;
        const std::string errors = program.Errors();
        EXPECT_NE(errors.find("Invalid data file version number rez\\DataVersion.txt"), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("Program version:  17"), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.shown), std::string::npos) << errors;
        EXPECT_EQ(program.Output().find(apptest::kMenuLine), std::string::npos);
    }
}

TEST_F(ProgramTest, WithoutTheMainArchiveTheFileErrorNamesIt) {
    // Only the resource file is written, so a missing resource cannot be what stops this run.
    home.Write("local.res", apptest::ReadFile(KORV_LOCAL_RES));
    Program program(home, {});
    EXPECT_EQ(program.Wait(), 1);
    const std::string errors = program.Errors();
    EXPECT_NE(errors.find("Korvdat.grv"), std::string::npos) << errors;
    EXPECT_NE(errors.find("could not read one of its files"), std::string::npos) << errors;
}

TEST_F(ProgramTest, WithoutTheResourceFileTheProgramsOwnDialogNamesIt) {
    apptest::WriteInstall(home, false);
    Program program(home, {});
    EXPECT_EQ(program.Wait(), 1);
    const std::string errors = program.Errors();
    EXPECT_NE(errors.find(home.File("local.res")), std::string::npos) << errors;
}

// The install folder given relative to the current folder, in each form.
TEST_F(ProgramTest, ARelativeInstallFolderIsFound) {
    apptest::WriteInstall(home, true, "inst");
    struct Case {
        const char* home;
        const char* workingFolder; // below the test's home
    } const cases[] = {{"inst", ""}, {"./inst", ""}, {".", "inst"}, {"../inst", "inst"}};
    // All four forms lead to the same folder: from inst, for example, "../inst" goes up to the
    // home and back down. The settings file is therefore expected at one path.
    for (const Case& c : cases) {
        // This KORVANTIS_HOME replaces the absolute one that Program would set by default.
        Program program(home, {}, "headless", {std::string("KORVANTIS_HOME=") + c.home},
                        home.File(c.workingFolder));
        ASSERT_TRUE(program.WaitForOutput(apptest::kMenuLine)) << c.home << program.Errors();
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(), 0) << c.home << program.Errors();
        EXPECT_TRUE(std::filesystem::exists(home.File("inst/korvantis-user.reg"))) << c.home;
    }
}

// A mistyped install folder is named in the error, and nothing is made for it.
TEST_F(ProgramTest, AMissingInstallFolderIsAnErrorThatNamesIt) {
    apptest::WriteInstall(home, true, "inst");
    // The absolute and the relative spelling name the same absent folder, as the program runs in
    // the test's home.
    for (const std::string& given : {home.File("insst"), std::string("insst")}) {
        Program program(home, {}, "headless", {"KORVANTIS_HOME=" + given}, home.Path());
        EXPECT_EQ(program.Wait(), 1) << given;
        const std::string errors = program.Errors();
        EXPECT_NE(errors.find("KORVANTIS_HOME"), std::string::npos) << errors;
        EXPECT_NE(errors.find("insst"), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(home.File("insst"))) << given;
    }
}

TEST_F(ProgramTest, WithoutADisplayTheProgramSaysSoAndFails) {
    apptest::WriteInstall(home);
    // The empty video argument leaves KORVANTIS_VIDEO unset. The child gets only the environment
    // Program builds, so a DISPLAY set for the test process does not reach it.
    Program program(home, {}, "");
    EXPECT_EQ(program.Wait(), 1);
    const std::string errors = program.Errors();
    EXPECT_NE(errors.find("found no display"), std::string::npos) << errors;
    EXPECT_NE(errors.find("KORVANTIS_VIDEO=headless"), std::string::npos) << errors;
}

} // namespace
