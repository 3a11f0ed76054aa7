/*
 * Checks how a game state block carries its map path and how blocks of older revisions are brought
 * up to date. A path is shortened before it is stored and judged again as a stored string, so the
 * first two tests cover both ends of its way through a save. The last test converts zeroed blocks
 * in place and looks for marker bytes at the new offsets.
 */
#include "match/GameStateBlock.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(GameStateBlock, AMapOutsideTheProgramFolderIsKeptByItsFileName) {
    EXPECT_EQ(SaveMapPath("/opt/korvantis/maps/duel.grv", "/opt/korvantis/"), "maps/duel.grv");
    EXPECT_EQ(SaveMapPath("/OPT/Korvantis/maps/duel.grv", "/opt/korvantis/"), "maps/duel.grv")
        << "the folder is compared without case";
    EXPECT_EQ(SaveMapPath("/home/someone/duel.grv", "/opt/korvantis/"), "duel.grv");
    EXPECT_EQ(SaveMapPath("C:\\maps\\duel.grv", "/opt/korvantis/"), "duel.grv");
    EXPECT_EQ(SaveMapPath("maps\\..\\..\\duel.grv", "/opt/korvantis/"), "duel.grv");
    EXPECT_EQ(SaveMapPath("maps\\duel.grv", "/opt/korvantis/"), "maps\\duel.grv") << "a game name stays";
}

TEST(GameStateBlock, AStoredMapPathMustBeTerminatedAndStayInsideTheGamesFolders) {
    struct Case {
        const char* path;
        bool safe;
    };
    // Two dots are refused only as a whole path component: "maps\..x.grv" passes, "..\duel.grv"
    // does not.
    const Case cases[] = {
        {"maps\\duel.grv", true}, {"duel.grv", true},       {"..\\duel.grv", false}, {"maps/../../x", false},
        {"/etc/passwd", false},   {"\\\\server\\x", false}, {"C:duel.grv", false},   {"", false},
        {"maps\\..x.grv", true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeStoredMapPath(c.path, 260), c.safe) << c.path;
    // With no zero in its 260 bytes, the path has to be refused at the given length.
    const std::vector<char> unterminated(260, 'a');
    EXPECT_FALSE(IsSafeStoredMapPath(unterminated.data(), 260));
}

TEST(GameStateBlock, OlderRevisionsHaveTheirTablesMoved) {
    for (uint32_t revision : {0u, 1u, 2u, 3u}) {
        std::vector<uint8_t> block(kGameStateBlockBytes, 0);
        block[kStateOldResearching] = 0x11;
        block[kStateOldUpgrading + 71] = 0x22;
        block[kStateOldSwitches] = 0x33;
        block[kStateOldLocations + 1279] = 0x44;
        ConvertGameStateRevision(block.data(), revision);
        // Revisions 0 and 1 move four tables, revision 2 only researching and upgrading, revision
        // 3 nothing, which leaves zeros at the new offsets.
        const bool moved = revision < 3, switches = revision < 2;
        EXPECT_EQ(block[kStateResearching], moved ? 0x11 : 0) << revision;
        EXPECT_EQ(block[kStateUpgrading + 71], moved ? 0x22 : 0) << revision;
        EXPECT_EQ(block[kStateSwitches], switches ? 0x33 : 0) << revision;
        EXPECT_EQ(block[kStateLocations + 1279], switches ? 0x44 : 0) << revision;
    }
}

} // namespace
