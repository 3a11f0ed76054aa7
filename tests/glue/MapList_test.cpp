// The map list: a folder listing with the parent entry, sub-folders and the
// file-kind filters in the list's order, the choice of the entry to select,
// the details read from the install's melee maps, and the "Recent Maps"
// history with five paths of full length.
#include "glue/MapList.h"

#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostPath.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KReg.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/DatakitMapFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// BuildMapList answers with a row number taken from this counter, so a test that builds a second
// list and checks the answer has to set it back to zero itself.
int32_t gRows = 0;
// Plays the part of a list control: each added entry gets the next row number, in the order in
// which the entries are handed over.
int32_t CountRows(LISTENTRY*, const char*, uint32_t, uint32_t) {
    return gRows++;
}

// Copies the row texts in list order, so the result stays valid when the list is rebuilt or freed.
std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const LISTENTRY* e : MapListEntries())
        out.push_back(e->displayName);
    return out;
}

// No list is built in advance; each test fills and lists its own folder. The files stay on disk
// for the whole suite, so a new test should use a folder name that no other test uses.
class MapListTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        install = new testsupport::TestHome;
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
    }
    static void TearDownTestSuite() { delete install; }
    void SetUp() override {
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        gRows = 0;
        MapListRootFolder[0] = 0;
        ExpansionGame = 0;
        MultiplayerGame = false;
        ScenarioSettings.expansionGame = false;
        // The history is stored outside the list, so without this the maps saved by one test would
        // appear in the next.
        KRegDeleteValue("Korvantis", "Recent Maps", 0);
    }
    void TearDown() override {
        FreeMapList();
        GlueStringFree(0);
        KFileCloseArchive(archive);
        KFileDestroy();
        ExpansionGame = 0;
        MultiplayerGame = false;
    }
    // A single byte is enough, because listing goes by the file name alone. Such a file fails only
    // when its details are read.
    static void Touch(const std::string& name) { install->Write(name, "x"); }
    static inline testsupport::TestHome* install = nullptr;
    HKARCHIVE archive = nullptr;
};

TEST_F(MapListTest, AFolderListsItsSubFoldersFirstThenItsFilesWithoutCase) {
    // Four of these must not appear whatever the mode: the name with a leading dot, the one
    // without an extension, the text file and the map inside the sub-folder. The .sng, .mlt and
    // .kvx files are left out because this is a single-player game without the expansion.
    for (const char* f : {"lst\\B.kvm", "lst\\c.rep", "lst\\a.kvm", "lst\\maps2\\x.kvm", "lst\\.hidden.kvm",
                          "lst\\noext", "lst\\notes.txt", "lst\\s.sng", "lst\\m.mlt", "lst\\e.kvx"})
        Touch(f);
    std::strcpy(MapListRootFolder, "lst");
    // The folder takes row 0, so a.kvm, the first scenario, stands in row 1.
    EXPECT_EQ(BuildMapList(CountRows, 0x28, "lst", nullptr), 1u) << "the first scenario's row";
    EXPECT_EQ(Shown(), (std::vector<std::string>{"[maps2]", "a.kvm", "B.kvm", "c.rep"}));
    EXPECT_STREQ(MapListEntries()[0]->path, "lst\\maps2");
    EXPECT_EQ(MapListEntries()[0]->kind, kMapKindFolder);
    EXPECT_EQ(MapListEntries()[1]->kind, kMapKindSorted | kMapKindScenario);
    EXPECT_STREQ(MapListEntries()[2]->path, "lst\\B.kvm");
    EXPECT_STREQ(MapListParentCaption, "Up One Level");

    // One level down the parent entry leads back up and stands first.
    gRows = 0;
    // The counter was reset just above; otherwise the four rows of the first list would shift this
    // answer from 1 to 5.
    EXPECT_EQ(BuildMapList(CountRows, 0x28, "lst\\maps2", nullptr), 1u);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"[Up One Level]", "x.kvm"}));
    EXPECT_STREQ(MapListEntries()[0]->path, "lst");
}

TEST_F(MapListTest, TheModeDecidesWhichKindsAreListed) {
    for (const char* f : {"kinds\\e.kvx", "kinds\\m.mlt", "kinds\\x.mlx", "kinds\\s.sng", "kinds\\t.snx"})
        Touch(f);
    struct Case {
        uint8_t expansion;
        bool multiplayer;
        std::vector<std::string> shown;
    };
    // With the expansion on, a multiplayer session lists .mlx in place of .mlt and not both. The
    // .sng and .snx files appear in none of the four modes.
    const Case kCases[] = {
        {0, false, {}},
        {1, false, {"e.kvx"}},
        {0, true, {"m.mlt"}},
        {1, true, {"e.kvx", "x.mlx"}},
    };
    for (const Case& c : kCases) {
        ExpansionGame = c.expansion;
        MultiplayerGame = c.multiplayer;
        BuildMapList(CountRows, 0x20, "kinds", nullptr);
        EXPECT_EQ(Shown(), c.shown) << int(c.expansion) << c.multiplayer;
    }
}

TEST_F(MapListTest, TheNameToSelectPicksTheEntryWhoseNameBeginsIt) {
    for (const char* f : {"sel\\a.rep", "sel\\b.kvm", "sel\\c.kvm"})
        Touch(f);
    // The rows are a.rep 0, b.kvm 1 and c.kvm 2. A name without a match falls back to row 1, since
    // a replay is not picked as the default.
    EXPECT_EQ(BuildMapList(CountRows, 0x20, "sel", "c.kvm"), 2u);
    gRows = 0;
    EXPECT_EQ(BuildMapList(CountRows, 0x20, "sel", "zzz"), 1u) << "no match: the first scenario";
    Touch("rep\\only.rep");
    gRows = 0;
    EXPECT_EQ(BuildMapList(CountRows, 0x20, "rep", nullptr), 0u) << "no scenario";
    // 255 stands for "no row". It is also the answer when there is no callback to add rows, even
    // for a folder that holds files.
    EXPECT_EQ(BuildMapList(CountRows, 0x20, "no such folder", nullptr), 255u) << "empty";
    EXPECT_EQ(BuildMapList(nullptr, 0x20, "sel", nullptr), 255u);
}

TEST_F(MapListTest, NamesCompareParentFirstThenFoldersThenColonNamesLast) {
    // Set by hand, because the comparison recognises the parent entry by this caption and no list
    // is built here.
    std::strcpy(MapListParentCaption, "Up One Level");
    struct Case {
        const char* a;
        const char* b;
        int32_t sign;
    };
    // The parent's caption is matched without regard to case, as "Up one level" shows. A colon
    // outweighs the letters: "ab:x" comes after "b.kvm". Names that differ only in case compare as
    // equal.
    const Case kCases[] = {
        {"Up One Level", "[a]", -1}, {"[z]", "Up one level", 1}, {"[b]", "a.kvm", -1},
        {"a.kvm", "[b]", 1},         {"ab:x", "b.kvm", 1},       {"b.kvm", "ab:x", -1},
        {"a.kvm", "B.kvm", -1},      {"b.kvm", "B.KVM", 0},
    };
    for (const Case& c : kCases) {
        const int32_t r = CompareMapListNames(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign matters to the callers and its
        // size may change.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
}

// The insertion places a name before the first entry it does not sort after,
// also when the parent entry at the front breaks the order.
TEST_F(MapListTest, SortedInsertionKeepsTheWalksOrder) {
    std::strcpy(MapListParentCaption, "Up One Level");
    AddMapListFolder("..", "x\\y");
    // "[a]" is compared with the bracketed row "[Up One Level]" and goes before it like any
    // folder. "b.KVM" equals "b.kvm", does not sort after it, and so lands in front of the entry
    // that was added first.
    for (const char* name : {"d.kvm", "[z]", "b.kvm", "A.kvm", "b.KVM", "[a]"})
        AddMapListEntry("x\\y", name, kMapKindSorted | kMapKindScenario);
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{"[a]", "[Up One Level]", "[z]", "A.kvm", "b.KVM", "b.kvm", "d.kvm"}));
    // Appended entries out of order: the insertion walks them as they stand.
    FreeMapList();
    // Without kMapKindSorted an entry is simply appended, which gives the unsorted list this part
    // needs.
    for (const char* name : {"b.kvm", "z.kvm", "c.kvm"})
        AddMapListEntry("x", name, kMapKindScenario);
    // The walk passes b.kvm and stops at z.kvm, the first name that d.kvm does not sort after. The
    // c.kvm behind it is not looked at, so the list stays unsorted.
    AddMapListEntry("x", "d.kvm", kMapKindSorted | kMapKindScenario);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b.kvm", "d.kvm", "z.kvm", "c.kvm"}));
    EXPECT_EQ(AddMapListFolder(".", "x"), nullptr);
    // The root is compared without regard to case: "X" stops the way up from "x".
    std::strcpy(MapListRootFolder, "X");
    EXPECT_EQ(AddMapListFolder("..", "x"), nullptr) << "never above the root";
}

TEST_F(MapListTest, TheDetailsOfAMeleeMapComeFromItsHeader) {
    BuildMapList(CountRows, 0x28, "maps", nullptr);
    // The path is given in another case than the folder on disk, so this also checks that the
    // lookup ignores case.
    LISTENTRY* entry = FindMapListEntryByPath("MAPS\\(4)Four Corners.kvm");
    ASSERT_NE(entry, nullptr);
    MapEntrySummary summary;
    ASSERT_EQ(GetMapEntryInfo(entry, &summary), 1u);
    // The call succeeds before the details are read, so its return value says only that the entry
    // is in the list. Callers must take 255 as not known yet.
    EXPECT_EQ(summary.maxPlayers, 255u) << "not read yet";
    ReadMapEntryInfo(entry);
    EXPECT_EQ(entry->infoStatus, kMapInfoReadable);
    EXPECT_STREQ(entry->title, "Four Corners");
    EXPECT_STREQ(entry->description, "4 players, 128 by 128 tiles.");
    EXPECT_STREQ(entry->playersLine, "Players: 4");
    EXPECT_STREQ(entry->sizeLine, "Size: 128 x 128");
    EXPECT_STREQ(entry->computersLine, "Computer slots: 0");
    EXPECT_STREQ(entry->humansLine, "Human slots: 4");
    EXPECT_STREQ(entry->tilesetLine, "Tileset: Badlands");
    ASSERT_EQ(GetMapEntryInfo(entry, &summary), 1u);
    EXPECT_EQ(summary.maxPlayers, 4u);
    EXPECT_EQ(summary.openSlots, 4u);
    // The kind in the summary is the bare file kind, without the sorting flag that the list entry
    // itself carries.
    EXPECT_EQ(summary.kind, kMapKindScenario);

    LISTENTRY outside;
    // An entry that is not part of the current list is refused, and so is a missing summary.
    EXPECT_EQ(GetMapEntryInfo(&outside, &summary), 0u);
    EXPECT_EQ(GetMapEntryInfo(entry, nullptr), 0u);
}

TEST_F(MapListTest, AnUnreadableMapKeepsItsPlaceWithTheReason) {
    Touch("bad\\broken.kvm");
    Touch("bad\\a name of thirty-two characters.kvm");
    BuildMapList(CountRows, 0x20, "bad", nullptr);
    ASSERT_EQ(MapListEntries().size(), 2u);
    for (LISTENTRY* e : MapListEntries())
        ReadMapEntryInfo(e);
    // The long name starts with "a" and therefore comes first. Both files hold the same unreadable
    // byte, so the different reason comes from the name alone.
    EXPECT_STREQ(MapListEntries()[0]->description, "The file name is too long.");
    EXPECT_STREQ(MapListEntries()[1]->description, "This map cannot be read.");
    for (const LISTENTRY* e : MapListEntries()) {
        EXPECT_EQ(e->infoStatus, kMapInfoUnreadable);
        // The title is replaced only by a successful read, so the placeholder stays on these
        // entries.
        EXPECT_STREQ(e->title, "Reading the map...");
    }
}

TEST_F(MapListTest, AMapNameIsShownAsTextNeverUsedAsAFormat) {
    // A map whose name and description hold format directives.
    tools::DatakitFolderMap map{"fmt\\(2)Fmt.kvm", "%s%n%d", 63, 0, 64, 2};
    std::vector<uint8_t> image;
    std::string why;
    ASSERT_TRUE(tools::BuildMapArchive(tools::DatakitFolderMapScenario(map), {}, image, why)) << why;
    install->Write(map.file, std::string(image.begin(), image.end()));
    BuildMapList(CountRows, 0x20, "fmt", nullptr);
    ASSERT_EQ(MapListEntries().size(), 1u);
    ReadMapEntryInfo(MapListEntries()[0]);
    // If the name were used as a format, "%s" would read and "%n" would write through arguments
    // that were never passed.
    EXPECT_STREQ(MapListEntries()[0]->title, "%s%n%d");
}

// Paths of 259 characters, the longest the history keeps.
std::string LongPath(uint32_t n) {
    // 4 characters plus 200 make a folder of 204, which leaves 55 for the separator and the file
    // name.
    const std::string folder = "rec\\" + std::string(200, 'd');
    std::string name = "m" + std::to_string(n);
    // The padding makes up whatever the number takes: for n = 0 it is 259 - 204 - 1 - 2 - 4 = 48.
    // The length stays 259 for larger numbers too.
    name += std::string(259 - folder.size() - 1 - name.size() - 4, 'x') + ".kvm";
    return folder + "\\" + name;
}

// Reads the stored value back as separate paths. Each path ends with a zero byte and an empty
// string closes the list; size receives the number of bytes stored, or 0 when there is no value.
std::vector<std::string> StoredRecentMaps(uint32_t& size) {
    std::vector<char> data(4096);
    size = 0;
    std::vector<std::string> out;
    if (!KRegLoadData("Korvantis", "Recent Maps", 0, data.data(), uint32_t(data.size()), &size))
        return out;
    // Stops at the closing empty string or at the end of the stored bytes, whichever comes first.
    for (uint32_t at = 0; at < size && data[at];) {
        out.emplace_back(data.data() + at);
        at += uint32_t(out.back().size()) + 1;
    }
    return out;
}

TEST_F(MapListTest, RecentMapsKeepsTheFiveNewestFullLengthPathsWithinItsBuffer) {
    for (uint32_t n = 0; n < 6; ++n) {
        ASSERT_EQ(LongPath(n).size(), 259u);
        Touch(LongPath(n));
    }
    const std::string folder = "rec\\" + std::string(200, 'd');
    // Six maps are chosen in turn for five places, so the first one, LongPath(0), must drop out.
    for (uint32_t n = 0; n < 6; ++n) {
        BuildMapList(CountRows, 0x20, folder.c_str(), nullptr);
        LISTENTRY* chosen = FindMapListEntryByPath(LongPath(n).c_str());
        ASSERT_NE(chosen, nullptr);
        SaveRecentMaps(chosen);
    }
    uint32_t size = 0;
    const std::vector<std::string> stored = StoredRecentMaps(size);
    EXPECT_EQ(stored,
              (std::vector<std::string>{LongPath(5), LongPath(4), LongPath(3), LongPath(2), LongPath(1)}));
    // Each path takes 259 characters and its zero byte, so the value is 1301 bytes long.
    EXPECT_EQ(size, 5u * 260u + 1u) << "five paths and the closing empty string";

    // Choosing a map the history holds moves it to the front.
    BuildMapList(CountRows, 0x20, folder.c_str(), nullptr);
    // The map is moved and not added a second time: there are still five paths, and the other four
    // keep their order.
    SaveRecentMaps(FindMapListEntryByPath(LongPath(2).c_str()));
    EXPECT_EQ(StoredRecentMaps(size),
              (std::vector<std::string>{LongPath(2), LongPath(5), LongPath(4), LongPath(3), LongPath(1)}));

    // The history lists its maps, newest first.
    BuildMapList(CountRows, kMapListRecent, nullptr, nullptr);
    ASSERT_EQ(MapListEntries().size(), 5u);
    EXPECT_STREQ(MapListEntries()[0]->path, LongPath(2).c_str());
    EXPECT_EQ(MapListEntries()[0]->kind, kMapKindRecent | kMapKindScenario);
}

TEST_F(MapListTest, PackingStaysWithinTheBufferItIsGiven) {
    for (uint32_t n = 0; n < 2; ++n)
        AddMapListEntry("a", ("m" + std::to_string(n) + ".kvm").c_str(), kMapKindRecent | kMapKindScenario);
    char buffer[16];
    // The fill pattern makes a write past the given size visible.
    std::memset(buffer, 0x55, sizeof buffer);
    // "a\\m0.kvm" takes 9 bytes; the second path has no room left.
    EXPECT_EQ(PackRecentMaps(buffer, 12), 10u);
    EXPECT_STREQ(buffer, "a\\m0.kvm");
    EXPECT_EQ(buffer[9], 0);
    // The first byte beyond the 12 offered must keep its pattern, although the array itself is
    // larger.
    EXPECT_EQ(uint8_t(buffer[12]), 0x55);
}

TEST_F(MapListTest, AStoredHistoryOfBadOrMissingPathsAddsOnlyTheGoodOnes) {
    Touch("hist\\good.kvm");
    Touch("hist\\also.kvm");
    // Only good.kvm passes every check: the first file does not exist, the second name holds a
    // control character, and also.kvm exists but lacks its closing zero, because the value is
    // saved one byte short of the array.
    const char value[] = "hist\\missing.kvm\0hist\\bad\x01.kvm\0hist\\good.kvm\0hist\\also.kvm";
    // The last path is not terminated within the value.
    ASSERT_TRUE(KRegSaveData("Korvantis", "Recent Maps", 0, value, sizeof value - 1));
    BuildMapList(CountRows, kMapListRecent, nullptr, nullptr);
    ASSERT_EQ(Shown(), (std::vector<std::string>{"good.kvm"}));
    EXPECT_STREQ(MapListEntries()[0]->path, "hist\\good.kvm");
}

} // namespace

namespace {

TEST_F(MapListTest, ASavedGameThatCannotBeReadSaysSo) {
    Touch("mp\\broken.mlt");
    Touch("mp\\a saved game name of 32 chars.mlt");
    // Must be set before the list is built, or the .mlt files would not be listed at all.
    MultiplayerGame = true;
    BuildMapList(CountRows, 0x20, "mp", nullptr);
    ASSERT_EQ(MapListEntries().size(), 2u);
    for (LISTENTRY* e : MapListEntries()) {
        EXPECT_EQ(e->kind & kMapKindMask, kMapKindSavedGame);
        // Both files hold the same single byte, so the two reasons checked below differ only
        // because of the length of the names. The long one, 33 characters with its extension,
        // sorts first.
        ReadSavedGameEntryInfo(e);
        EXPECT_STREQ(e->title, "Saved game");
        EXPECT_EQ(e->infoStatus, kMapInfoUnreadable);
    }
    EXPECT_STREQ(MapListEntries()[0]->description, "The saved game's file name is too long.");
    EXPECT_STREQ(MapListEntries()[1]->description, "This saved game cannot be read.");
}

} // namespace
