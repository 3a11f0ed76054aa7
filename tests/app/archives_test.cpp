// The archive chain: the expansion counts as installed when its epilogue
// file is found anywhere in the chain, and the search path then names only
// the program folder when its own archive is missing.
#include "kavel/core/KFile.h"
#include "shell/appaddex.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "tests/support/TestHome.h"
#include "tools/GrvBuilder.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Builds tiny archives in a test's home folder, opens the archive chain over them and checks the
// globals it fills: the archive handles, the expansion flag and the search paths. Each archive
// holds one file with dummy content, so the results rest on which names exist and in which
// archive. Tests write their archives before opening the chain, and the teardown resets that
// global state for the next test.
class ArchiveChainTest : public testsupport::HomeTest {
  protected:
    void WriteArchive(const std::string& file, const std::string& name) {
        GrvBuilder archive;
        archive.AddFile(name, {'x', '\n'});
        std::string error;
        ASSERT_TRUE(archive.WriteToFile(home.File(file), error)) << error;
    }
    void TearDown() override {
        ResetStartupForTesting();
        KFileDestroy();
        ResetExitCallbacksForTesting();
    }
    // The home path ends in a slash, which the expected search paths lack, so the last character
    // is cut.
    std::string Folder() const { return home.Path().substr(0, home.Path().size() - 1); }
};

TEST_F(ArchiveChainTest, TheEpilogueInAnotherArchiveMakesTheExpansionInstalled) {
    WriteArchive("Korvdat.grv", "rez\\DataVersion.txt");
    WriteArchive("patch_rt.grv", "rez\\epilogX.txt");
    OpenDataArchives();
    EXPECT_NE(MainArchive, nullptr);
    EXPECT_NE(PatchArchive, nullptr);
    EXPECT_EQ(ExpansionArchive, nullptr);
    EXPECT_EQ(InstallArchive, nullptr);
    // The flag follows the epilogue file, not the expansion archive's handle, which is null here.
    EXPECT_EQ(ExpansionInstalled, 1u);
    EXPECT_EQ(std::string(ExpansionSearchPath), Folder());
    EXPECT_EQ(std::string(PatchArchivePath), Folder() + "/patch_rt.grv");
    EXPECT_EQ(VersionRecord.versionText, VersionText);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(VersionText).rfind("Version ", 0), 0u) << VersionText;
}

TEST_F(ArchiveChainTest, WithTheExpansionArchiveItLeadsTheSearchPath) {
    WriteArchive("Korvdat.grv", "rez\\DataVersion.txt");
    WriteArchive("Duskdat.grv", "rez\\epilogX.txt");
    OpenDataArchives();
    EXPECT_NE(ExpansionArchive, nullptr);
    EXPECT_EQ(PatchArchive, nullptr);
    EXPECT_EQ(ExpansionInstalled, 1u);
    // Entries are separated by a semicolon, and the archive stands before the folder.
    EXPECT_EQ(std::string(ExpansionSearchPath), Folder() + "/Duskdat.grv;" + Folder());
    CloseArchives(0);
    EXPECT_EQ(MainArchive, nullptr);
    EXPECT_EQ(ExpansionArchive, nullptr);
}

TEST_F(ArchiveChainTest, WithoutTheEpilogueTheExpansionIsNotInstalled) {
    WriteArchive("Korvdat.grv", "rez\\DataVersion.txt");
    OpenDataArchives();
    EXPECT_EQ(ExpansionInstalled, 0u);
}

} // namespace
