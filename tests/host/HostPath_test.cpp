/*
 * Checks how game-style names with backslashes map to host files: which names count as rooted, how
 * reads find a file regardless of letter case, and how writes choose or create their folders.
 */
#include "host/HostPath.h"
#include "tests/support/TestHome.h"

using testsupport::HomeTest;

TEST(HostPathNames, RootedNamesAreRecognised) {
    struct Case {
        const char* name;
        bool rooted;
    };
    constexpr Case kCases[] = {{"\\Korvdat.grv", true}, {"C:\\x", true},       {"\\\\server\\share", true},
                               {"/etc/passwd", true},   {"rez\\a.tbl", false}, {"", false}};
    for (const Case& c : kCases)
        EXPECT_EQ(host::IsRootedGameName(c.name), c.rooted) << c.name;
}

TEST_F(HomeTest, ReadLookupIgnoresLetterCase) {
    home.Write("Rez/GluAll.TBL", "x");
    const auto found = host::ResolveForRead("rez\\gluall.tbl");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, home.File("Rez/GluAll.TBL"));
}

TEST_F(HomeTest, MissingFileAndDotComponentsAreRefused) {
    home.Write("a/b.txt", "x");
    EXPECT_FALSE(host::ResolveForRead("a\\c.txt").has_value());
    // The path would lead to the existing a/b.txt, so it is the dot component that gets it
    // refused, not a missing file.
    EXPECT_FALSE(host::ResolveForRead("a\\..\\a\\b.txt").has_value());
}

TEST_F(HomeTest, WritePathReusesExistingFolderCase) {
    home.Write("Errors/old.txt", "x");
    EXPECT_EQ(host::ResolveForWrite("errors\\new.txt", true), home.File("Errors/new.txt"));
    // Neither folder exists yet; passing true has them created on the way.
    EXPECT_EQ(host::ResolveForWrite("maps\\replays\\LastReplay", true), home.File("maps/replays/LastReplay"));
    EXPECT_TRUE(host::IsFolder(home.File("maps/replays")));
}
