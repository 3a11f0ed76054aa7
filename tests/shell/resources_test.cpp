/*
 * Checks the resource library from two sides: files written to the test's home are loaded and
 * their dialogs, shortcut tables and language looked up, while byte images from BuildResourceFile
 * go straight to the parser. The loaded library and the exit callbacks are shared by the whole
 * process, so the fixture frees or resets them around each case. Loading without a resource file
 * ends the process, which is why that case runs as a death test.
 */
#include "shell/appaddex.h"
#include "shell/errlog.h"
#include "shell/resources.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class ResourceTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        ResetExitCallbacksForTesting();
        ErrorLogResetForTesting();
    }
    void TearDown() override {
        FreeResourceLibrary(0);
        host::SetMessageBoxHandler(nullptr);
        ResetExitCallbacksForTesting();
    }
};

TEST_F(ResourceTest, GameResourcesHoldEveryDialogTableAndTheLanguage) {
    shelltest::WriteGameResources(home.File("local.res"));
    LoadResourceLibrary(); // from the program folder
    const ResourceSet* library = ResourceLibrary();
    ASSERT_NE(library, nullptr);
    for (const uint16_t id : {101, 102, 103, 106, 108, 109, 110, 111, 112}) {
        const ResourceDialog* dialog = library->FindDialog(id);
        ASSERT_NE(dialog, nullptr) << id;
        EXPECT_FALSE(dialog->text.empty()) << id;
        EXPECT_EQ(dialog->okLabel, "OK") << id;
        // Only these four dialogs may carry the Cancel flag; comparing both ways also catches a
        // flag set on one of the others.
        const bool asks = id == 108 || id == 109 || id == 111 || id == 112;
        EXPECT_EQ((dialog->flags & kDialogHasCancel) != 0, asks) << id;
    }
    for (const uint16_t id : {101, 102, 103, 113})
        EXPECT_NE(library->FindAccelerators(id), nullptr) << id;
    const std::vector<ResourceAccel>& menus = *library->FindAccelerators(103);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].flags, kAccelVirtKey | kAccelAlt);
    EXPECT_EQ(menus[0].key, 'M');
    EXPECT_EQ(menus[0].command, 40038);
    EXPECT_EQ(GetResourceLocale(), 1033u);
}

TEST_F(ResourceTest, WithoutTheResourceFileTheLanguageDefaultsTo1033) {
    EXPECT_EQ(ResourceLibrary(), nullptr);
    EXPECT_EQ(GetResourceLocale(), 1033u);
    // String 3 holds the language as hexadecimal text, so "40c" must come back as 0x40C (1036) and
    // replace the default.
    const ResourceBuildResult built = BuildResourceFile("string 3 \"40c\"\n");
    ASSERT_TRUE(built.ok);
    home.Write("fr.res", std::string(built.bytes.begin(), built.bytes.end()));
    ASSERT_TRUE(LoadResourceLibraryFrom(home.File("fr.res")));
    EXPECT_EQ(GetResourceLocale(), 0x40Cu);
}

TEST_F(ResourceTest, MissingResourceFileShowsTheProgramsDialogAndExits) {
    // The answer is installed before EXPECT_EXIT so that the child process has it too; the pattern
    // is matched against what the child writes to stderr.
    shelltest::AnswerBoxesWith(host::kIdOk);
    EXPECT_EXIT(LoadResourceLibrary(), testing::ExitedWithCode(1),
                "BOX\\[Korvantis\\]\\{Korvantis cannot start because its resource file is missing or "
                "damaged.*\n\n.*local\\.res\\}");
}

TEST_F(ResourceTest, DamagedFilesAreRefusedWhole) {
    const ResourceBuildResult built = BuildResourceFile(shelltest::ResourceDescription());
    ASSERT_TRUE(built.ok);
    const std::vector<uint8_t>& good = built.bytes;
    // The undamaged bytes must parse first, or the refusals below would prove nothing.
    ASSERT_TRUE(ParseResourceFile(good.data(), good.size()).has_value());
    // Every cut short of the whole file is refused.
    for (size_t size = 0; size < good.size(); size += 7)
        EXPECT_FALSE(ParseResourceFile(good.data(), size).has_value()) << size;
    std::vector<uint8_t> bad = good;
    bad[4] = 2; // another version
    EXPECT_FALSE(ParseResourceFile(bad.data(), bad.size()).has_value());
    bad = good;
    // The first entry starts at offset 8 with its type, and its size lies eight bytes further on,
    // at offset 16.
    bad[8 + 8] = 0xFF; // first entry's size reaches past the file
    bad[8 + 9] = 0xFF;
    EXPECT_FALSE(ParseResourceFile(bad.data(), bad.size()).has_value());
    bad = good;
    bad[8] = 9; // unknown entry type
    EXPECT_FALSE(ParseResourceFile(bad.data(), bad.size()).has_value());
}

} // namespace
