// Player profiles: both record sizes read, the long one written, damaged and
// foreign files treated as absent, the file's name winning over the stored
// one, refused names, the two kinds kept apart, and the login screen's list
// order, name check and delete order.
#include "glue/PlayerProfiles.h"

#include "glue/gluLogin.h"
#include "state/CompressedBlock.h"
#include "state/MatchShared.h"
#include "tests/support/TestHome.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Every test starts in single-player mode with the profile clock pinned at 1000. A created time of
// 1000 therefore marks a record made during the test, while the 77 of Sample() marks one that came
// from a file.
class ProfileTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        MultiplayerGame = false;
        SetProfileClockForTesting(1000);
    }
    // The mode flag and the test clock are globals, so they are reset here or they would leak into
    // the tests that follow.
    void TearDown() override {
        MultiplayerGame = false;
        SetProfileClockForTesting(0);
    }
    // Writes `bytes` as the one compressed block of a profile file.
    void WriteBlock(const std::string& file, const uint8_t* bytes, uint32_t size) {
        // fopen creates a file but no missing folder, so the path is first written through the
        // home helper. Opening with "wb" then truncates that empty file.
        home.Write("characters/" + file, "");
        FILE* out = std::fopen(home.File("characters/" + file).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // A fatal ASSERT in a helper returns from the helper only; the calling test runs on and
        // fails later at its own checks.
        ASSERT_GT(WriteCompressedBlock(bytes, size, out), 0u);
        std::fclose(out);
    }
    // The values differ from slot to slot and between the two arrays, so a swapped index or a
    // swapped array shows up in a comparison.
    static PlayerProfile Sample(const char* name) {
        PlayerProfile p;
        p.magic = kProfileMagic;
        p.created = 77;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        p.progress = {5, 12, 0};
        p.expansionProgress = {0, 44, 40};
        return p;
    }
};

TEST_F(ProfileTest, AProfileRoundTripsAndTheRecordHasItsLayout) {
    const PlayerProfile saved = Sample("Mara");
    ASSERT_NE(SaveProfile(saved), 0u);
    PlayerProfile loaded;
    ASSERT_EQ(LoadPlayerProfile(loaded, "Mara"), 1u);
    EXPECT_STREQ(loaded.name, "Mara");
    EXPECT_EQ(loaded.created, 77u);
    EXPECT_EQ(loaded.progress, saved.progress);
    EXPECT_EQ(loaded.expansionProgress, saved.expansionProgress);
    uint8_t bytes[kProfileRecordBytes];
    EncodeProfile(saved, bytes);
    // Putting the four bytes together by hand, lowest first, pins the file's byte order
    // independently of the machine's own.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, int(kProfileMagic));
    EXPECT_EQ(bytes[8], 77);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 12)), "Mara");
    // Each progress array is three 32-bit values. The first starts at 40 and ends at 40 + 3 * 4 =
    // 52, where the second begins, so slot 1 lies at 44 and at 56.
    EXPECT_EQ(bytes[44], 12) << "Orvani's base-game progress at 40 + 4";
    EXPECT_EQ(bytes[56], 44) << "Orvani's expansion progress at 52 + 4";
}

TEST_F(ProfileTest, TheOldShortRecordLoadsWithoutExpansionProgressAndIsSavedLong) {
    uint8_t bytes[kProfileRecordBytes];
    EncodeProfile(Sample("Old"), bytes);
    // The full record is encoded but only its first kProfileOldRecordBytes are written. The
    // sample's expansion values 44 and 40 are left out of the file, which is why three zeros are
    // expected after loading.
    WriteBlock("Old.spc", bytes, kProfileOldRecordBytes);
    PlayerProfile loaded;
    ASSERT_EQ(LoadPlayerProfile(loaded, "Old"), 1u);
    EXPECT_EQ(loaded.progress, (std::array<uint32_t, 3>{5, 12, 0}));
    EXPECT_EQ(loaded.expansionProgress, (std::array<uint32_t, 3>{0, 0, 0}));
    ASSERT_NE(SaveProfile(loaded), 0u);
    FILE* in = std::fopen(home.File("characters/Old.spc").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    uint8_t reread[kProfileRecordBytes];
    // The read asks for kProfileRecordBytes, so its success stands for the file having been
    // rewritten in the long form.
    EXPECT_EQ(ReadCompressedBlock(reread, kProfileRecordBytes, in), 1u);
    std::fclose(in);
}

TEST_F(ProfileTest, DamagedOrForeignFilesComeBackAsFreshDefaults) {
    uint8_t bytes[kProfileRecordBytes];
    PlayerProfile foreign = Sample("Foreign");
    foreign.magic = 0x12345678;
    EncodeProfile(foreign, bytes);
    WriteBlock("Foreign.spc", bytes, sizeof bytes);
    home.Write("characters/Broken.spc", std::string(40, '\x5A'));
    EncodeProfile(Sample("Cut"), bytes);
    WriteBlock("Cut.spc", bytes, 30); // neither record size
    // Four different causes must end the same way: a wrong magic, bytes that are no compressed
    // block, a block of the wrong size and no file at all.
    for (const char* name : {"Foreign", "Broken", "Cut", "Missing"}) {
        // The target starts with other data (77 and {5, 12, 0}), so the checks below prove that a
        // failed load overwrites it with defaults. The result 0 still leaves a usable profile
        // carrying the requested name.
        PlayerProfile loaded = Sample("x");
        EXPECT_EQ(LoadPlayerProfile(loaded, name), 0u) << name;
        EXPECT_STREQ(loaded.name, name);
        EXPECT_EQ(loaded.magic, kProfileMagic);
        EXPECT_EQ(loaded.created, 1000u);
        EXPECT_EQ(loaded.progress, (std::array<uint32_t, 3>{0, 0, 0}));
    }
}

TEST_F(ProfileTest, TheFilesNameWinsAndAStoredNameIsCutAtItsTwentyFifthByte) {
    uint8_t bytes[kProfileRecordBytes];
    EncodeProfile(Sample("alice"), bytes);
    // The stored name and the file name differ only in case, so the result shows which of the two
    // the loader keeps.
    WriteBlock("ALICE.spc", bytes, sizeof bytes);
    PlayerProfile loaded;
    ASSERT_EQ(LoadPlayerProfile(loaded, "ALICE"), 1u);
    EXPECT_STREQ(loaded.name, "ALICE");
    // An unterminated stored name.
    EncodeProfile(Sample("Bo"), bytes);
    // The whole name field is filled, leaving no terminator. The expected length of
    // kProfileNameBytes - 1 means the decoder ends the text in the field's last byte instead of
    // reading on into the progress values.
    std::memset(bytes + 12, 'z', kProfileNameBytes);
    ASSERT_TRUE(DecodeProfile(bytes, sizeof bytes, loaded));
    EXPECT_EQ(std::strlen(loaded.name), kProfileNameBytes - 1);
}

TEST_F(ProfileTest, ReservedAndBadNamesAreRefusedBeforeAnyPathIsMade) {
    PlayerProfile p;
    for (const char* name : {"con", "Com1.x", "LPT9", "nul", "a/b", "..", "", "a\\b", " "})
        EXPECT_EQ(CreateProfile(p, name), 0u) << name;
    // "console" only begins with a reserved word and is accepted, while "Com1.x" is refused. The
    // comparison is thus with the part before the dot as a whole, not with a prefix.
    EXPECT_NE(CreateProfile(p, "console"), 0u);
    // The path builder applies the same refusal and reports it as an empty string, so callers must
    // test for that before opening anything.
    EXPECT_TRUE(ProfileGamePath("con").empty());
    EXPECT_TRUE(ProfileGamePath("../up").empty());
}

TEST_F(ProfileTest, TheTwoKindsAreSeparateFilesAndListsAndLongNamesAreNotListed) {
    PlayerProfile p;
    ASSERT_NE(CreateProfile(p, "Same"), 0u);
    MultiplayerGame = true;
    // The same name can be created again because the mode flag selects which kind of file is made
    // and which kind is listed.
    ASSERT_NE(CreateProfile(p, "Same"), 0u);
    ASSERT_NE(CreateProfile(p, "Net"), 0u);
    EXPECT_EQ(p.multiplayer, 1);
    std::set<std::string> listed;
    EnumerateProfiles([&](const PlayerProfile& found) { listed.insert(found.name); });
    // Comparing sets leaves the order of enumeration open; only the names found matter.
    EXPECT_EQ(listed, (std::set<std::string>{"Net", "Same"}));
    MultiplayerGame = false;
    uint8_t bytes[kProfileRecordBytes];
    EncodeProfile(Sample("x"), bytes);
    // The record itself is valid; it is the 25-character file name that keeps it out of the list.
    WriteBlock(std::string(25, 'n') + ".spc", bytes, sizeof bytes);
    listed.clear();
    EnumerateProfiles([&](const PlayerProfile& found) { listed.insert(found.name); });
    EXPECT_EQ(listed, (std::set<std::string>{"Same"}));
}

TEST_F(ProfileTest, TheLoginListIsOldestFirstAndNamesAreComparedWithoutCase) {
    std::vector<PlayerProfile> list;
    PlayerProfile a = Sample("A"), b = Sample("B"), c = Sample("C"), d = Sample("D");
    a.created = 10;
    b.created = 30;
    c.created = 20;
    d.created = 20;
    // The result is the index of insertion. With times 10, 30, 20, 20 the list grows as A, then A
    // B, then A C B, then A C D B, giving 0, 1, 1, 2.
    EXPECT_EQ(InsertProfileSorted(list, a), 0u);
    EXPECT_EQ(InsertProfileSorted(list, b), 1u);
    EXPECT_EQ(InsertProfileSorted(list, c), 1u);
    EXPECT_EQ(InsertProfileSorted(list, d), 2u) << "after the ones of the same time";
    EXPECT_TRUE(ProfileNameExists(list, "b"));
    // The name check compares whole names: "Bb" must not match the "B" in the list.
    EXPECT_FALSE(ProfileNameExists(list, "Bb"));
}

TEST_F(ProfileTest, DeletingAProfileRemovesItsFileThenItsSavedGames) {
    PlayerProfile p;
    ASSERT_NE(CreateProfile(p, "Gone"), 0u);
    home.Write("save/Gone/one.sng", "save");
    home.Write("save/Gone/keep.txt", "other");
    ASSERT_TRUE(DeleteProfileAndSaves("Gone"));
    EXPECT_FALSE(std::filesystem::exists(home.File("characters/Gone.spc")));
    EXPECT_FALSE(std::filesystem::exists(home.File("save/Gone/one.sng")));
    // Only the saved game goes; a file of another type stays, so the folder cannot simply be
    // removed as a whole.
    EXPECT_TRUE(std::filesystem::exists(home.File("save/Gone/keep.txt")));
    // A profile file that cannot be deleted (here: a folder in its place)
    // keeps its saved games.
    std::filesystem::create_directories(home.File("characters/Stuck.spc/inside"));
    home.Write("save/Stuck/two.sng", "save");
    // The profile file has to go first, and a failure there must end the call. Otherwise a profile
    // still present would have lost its games.
    EXPECT_FALSE(DeleteProfileAndSaves("Stuck"));
    EXPECT_TRUE(std::filesystem::exists(home.File("save/Stuck/two.sng")));
}

} // namespace
