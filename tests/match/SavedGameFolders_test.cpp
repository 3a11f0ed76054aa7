/*
 * Checks how saved games are named, found, listed, deleted and loaded through the commands a
 * player or a peer sends. The tests build raw save and load commands, pass them to the handlers,
 * and look at the files under the test's home folder and at the globals that stop and start a
 * match. Loading takes two stages: the load command checks the save's head, stops the match and
 * leaves the load pending, and the next match start takes it up. The player's name chooses the
 * folder, and a spacing timer shared between saves can refuse one that comes too soon.
 */
#include "match/SavedGameFolders.h"

#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/MatchEnd.h"
#include "match/MatchStart.h"
#include "match/NetHousekeeping.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "tests/match/HarnessFixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using matchtest::HarnessFixture;
namespace fs = std::filesystem;

class SavedGameFoldersTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        std::snprintf(LocalPlayerName, sizeof LocalPlayerName, "%s", "Tester");
        harness::Scenario s;
        ASSERT_TRUE(harness::ScenarioByName("economy", s));
        Start(s);
        Run(50);
        // The spacing timer outlives a test, so a save made by the test before could otherwise
        // refuse the first one here.
        ResetSaveCommandSpacing();
    }
    void TearDown() override { LocalPlayerName[0] = 0; }

    // Lays out a command as the handlers read it: the code in byte 0, the stamp in bytes 1 to 4
    // with the low byte first, then the name and a zero byte. "resume" makes 5 + 6 + 1 = 12 bytes.
    static std::vector<uint8_t> NamedCommand(uint8_t code, const std::string& name, uint32_t stamp = 77) {
        std::vector<uint8_t> c(5 + name.size() + 1, 0);
        c[0] = code;
        KStoreLE32(c.data() + 1, stamp);
        std::copy(name.begin(), name.end(), c.begin() + 5);
        return c;
    }
    // Clears the spacing first, so that a test can save several times in a row. The test of the
    // spacing itself sends its commands without this helper.
    static void SaveByCommand(const std::string& name) {
        ResetSaveCommandSpacing();
        const std::vector<uint8_t> c = NamedCommand(kCmdSaveGame, name);
        ExecuteSaveGameCommand(c.data(), uint32_t(c.size()));
    }
    static std::string Ext() { return SaveGameExtension(); }
    static std::string Folder() { return home->Path() + "/save/Tester"; }
    // A folder that does not exist gives an empty set, because the error code keeps the iterator
    // from throwing.
    static std::set<std::string> FilesInFolder() {
        std::set<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(Folder(), ec), end; !ec && it != end; it.increment(ec))
            out.insert(it->path().filename().string());
        return out;
    }
};

TEST_F(SavedGameFoldersTest, TheSaveCommandWritesTheNamedSaveInThePlayersFolder) {
    SaveByCommand("first game");
    EXPECT_TRUE(fs::exists(Folder() + "/first game" + Ext()));
    std::array<uint8_t, kSaveSettingsBytes> settings{};
    ASSERT_EQ(ReadSavedGameHeader(Folder() + "/first game" + Ext(), settings), kSaveHeaderRead);
    EXPECT_EQ(KLoadLE32(settings.data() + 40), 77u) << "the command's time stamp is the save identifier";
    EXPECT_EQ(FindSavedGameById(77), "first game");
    EXPECT_EQ(FindSavedGameById(78), "");
}

TEST_F(SavedGameFoldersTest, AMultiplayerSaveCountsOnlyFromTheLowestActivePlayer) {
    MultiplayerGame = true;
    const uint32_t lowest = LowestActivePlayer();
    const int32_t acting = ActiveNetPlayerId;
    // Picks an id that is sure to differ from the lowest: 1 when the lowest is 0, otherwise 0.
    ActiveNetPlayerId = int32_t(lowest == 0 ? 1 : 0);
    SaveByCommand("not lowest");
    ActiveNetPlayerId = acting;
    const std::string folder = home->Path() + "/maps/save/";
    // The result is taken while the multiplayer state is set and checked only after it is put
    // back. A multiplayer save would go to maps/save/, not to the player's own folder.
    const bool written = fs::exists(folder + "not lowest" + Ext());
    MultiplayerGame = false;
    EXPECT_FALSE(written);
    ScenarioSettings.gameOptions[18] = 1;
    SaveByCommand("saving off");
    ScenarioSettings.gameOptions[18] = 0;
    EXPECT_FALSE(fs::exists(Folder() + "/saving off" + Ext())) << "the game type forbids saving";
}

TEST_F(SavedGameFoldersTest, NamesAPeerMaySendThatAreNoSaveNameWriteNothing) {
    const auto before = FilesInFolder();
    // Covers both kinds of slash, parent folders, device names with and without an extension, an
    // empty name, blanks, 28 characters (one past the limit) and a control character.
    const std::vector<std::string> names = {
        "a\\b",    "a/b", "..",  "../../escape",       "con",
        "nul.txt", "",    "   ", std::string(28, 'a'), std::string("bell\a")};
    for (const std::string& name : names) {
        SaveByCommand(name);
        EXPECT_EQ(SavedGamePath(name.c_str()), "") << name;
    }
    std::vector<uint8_t> unterminated = NamedCommand(kCmdSaveGame, std::string(40, 'b'));
    // Without its zero byte the command is 45 bytes long, and only the size passed along tells the
    // handler where the name stops.
    unterminated.pop_back();
    ExecuteSaveGameCommand(unterminated.data(), uint32_t(unterminated.size()));
    EXPECT_EQ(FilesInFolder(), before);
    EXPECT_FALSE(fs::exists(home->Path() + "/escape" + Ext()));
    EXPECT_NE(SavedGamePath(std::string(27, 'a').c_str()), "") << "27 characters are allowed";
}

// A melee started straight from the main menu has no chosen name: its
// player is "Player" (as its slot is named), and the saves go under that name.
TEST_F(SavedGameFoldersTest, APlayerWithoutANameSavesAsPlayer) {
    LocalPlayerName[0] = 0;
    EXPECT_EQ(SavedGameFolder(), "save\\Player\\");
    SaveByCommand("unnamed");
    EXPECT_TRUE(fs::exists(home->Path() + "/save/Player/unnamed" + Ext()));
}

TEST_F(SavedGameFoldersTest, APlayerNameOf25CharactersGivesNoFolder) {
    // 24 characters and their end fill the 25-byte name exactly, the longest name that still gives
    // a folder.
    std::snprintf(LocalPlayerName, sizeof LocalPlayerName, "%s", std::string(24, 'p').c_str());
    EXPECT_NE(SavedGameFolder(), "");
    std::memset(LocalPlayerName, 'p', sizeof LocalPlayerName); // 25 characters, no end within the name
    EXPECT_EQ(SavedGameFolder(), "");
    EXPECT_EQ(SavedGamePath("game"), "");
}

TEST_F(SavedGameFoldersTest, TheLoadListRunsFromTheOldestToTheNewestAndSkipsUnreadableFiles) {
    // Saved in an order that is neither the expected one nor alphabetical, so that only the file
    // times set below can give oldest, middle, newest.
    for (const char* name : {"newest", "oldest", "middle"})
        SaveByCommand(name);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(Folder() + "/oldest" + Ext(), now - std::chrono::hours(3));
    fs::last_write_time(Folder() + "/middle" + Ext(), now - std::chrono::hours(2));
    fs::last_write_time(Folder() + "/newest" + Ext(), now - std::chrono::hours(1));
    std::ofstream(Folder() + "/no end byte" + Ext()) << "just text";
    std::ofstream(Folder() + "/other.txt") << "not a save";
    std::vector<std::string> listed;
    ListSavedGames([&listed](const ListedSave& save) { listed.push_back(save.name); });
    const std::vector<std::string> expected = {"oldest", "middle", "newest"};
    std::vector<std::string> ours;
    // "no end byte" passes this filter on purpose: if the list held that file, the comparison
    // would fail. Other names are ignored.
    for (const std::string& name : listed)
        if (name == "oldest" || name == "middle" || name == "newest" || name == "no end byte")
            ours.push_back(name);
    EXPECT_EQ(ours, expected);
}

TEST_F(SavedGameFoldersTest, AReadOnlySaveIsDeleted) {
    SaveByCommand("locked");
    const std::string path = Folder() + "/locked" + Ext();
    // On Windows this makes the file read-only, and a plain delete of such a file fails there; the
    // deletion has to deal with that.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(DeleteSavedGame("locked"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(DeleteSavedGame("../locked"));
}

TEST_F(SavedGameFoldersTest, TheSearchFollowsNoLinkCircleAndIsBounded) {
    const std::string root = home->Path() + "/tree";
    fs::create_directories(root + "/a/b");
    std::ofstream(root + "/a/b/found.sng") << "x";
    std::error_code ec;
    // The error is ignored, so where links cannot be made the rest of the test still runs. Where
    // they can, a search that followed this one would come back to the root and report found.sng
    // again.
    fs::create_directory_symlink(root, root + "/a/loop", ec);
    std::string deep = root;
    for (int i = 0; i < 12; ++i)
        deep += "/d";
    fs::create_directories(deep);
    std::ofstream(deep + "/too deep.sng") << "x";
    std::vector<std::string> seen;
    // The files end in ".sng" and the search asks for ".SNG", so the match must ignore case. The
    // file two folders down is found, the one twelve folders down is not.
    EXPECT_TRUE(FindFilesRecursive(root, ".SNG", true, [&seen](const std::string& p) {
        seen.push_back(fs::path(p).filename().string());
        return true;
    }));
    EXPECT_EQ(seen, std::vector<std::string>{"found.sng"});
}

TEST_F(SavedGameFoldersTest, TheLoadCommandStopsTheMatchAndTheNextStartLoadsTheSave) {
    Run(100);
    SaveByCommand("resume");
    const uint32_t savedAt = match->Frame();
    const uint64_t hash = harness::HashMatchState();
    // Running on moves the match away from the saved state, so the frame and hash checked after
    // the restart can only come from the file.
    Run(100);
    const std::vector<uint8_t> load = NamedCommand(kCmdLoadGame, "resume", 0);
    // The handler clears this flag to stop the match; it has to be set first for the check below
    // to mean anything.
    MatchRunning = true;
    ExecuteLoadGameCommand(load.data(), uint32_t(load.size()));
    EXPECT_FALSE(MatchRunning);
    EXPECT_EQ(NextAppMode, kAppModeStartMatch);
    match->End();
    FixedSessionSeed = 1;
    ASSERT_TRUE(StartMatch()) << (MatchStartFailedStep() ? MatchStartFailedStep() : "");
    FixedSessionSeed = 0;
    EXPECT_EQ(FrameCount, savedAt);
    LocalPlayerId = 0;
    LocalVisionMask = 1;
    EXPECT_EQ(harness::HashMatchState(), hash);
    EndMatch(kAppModeMenus);
    // The match start already took the pending load, so a later start would begin a new match.
    EXPECT_FALSE(TakePendingSavedGameLoad()) << "taken once";
}

// A save whose head reads but whose sections are damaged is found only by
// the match start: the program's start then brings back the match the load
// command stopped, from the copy it kept, and removes that copy.
TEST_F(SavedGameFoldersTest, ASaveDamagedPastItsHeadLeavesThePlayerInTheMatchItStopped) {
    SaveByCommand("damaged");
    const std::string path = Folder() + "/damaged" + Ext();
    ASSERT_TRUE(fs::exists(path));
    fs::resize_file(path, fs::file_size(path) - 40); // the scenario's rules and the view cut
    Run(30);
    // Taken 30 frames after the save: the match that comes back must be the one that was running,
    // not the state in the damaged file.
    const uint32_t frame = match->Frame();
    const uint64_t hash = harness::HashMatchState();
    const std::vector<uint8_t> load = NamedCommand(kCmdLoadGame, "damaged", 0);
    MatchRunning = true;
    ExecuteLoadGameCommand(load.data(), uint32_t(load.size()));
    EXPECT_FALSE(MatchRunning) << "the head is sound";
    EXPECT_TRUE(fs::exists(Folder() + "/.kept-match" + Ext()));
    match->End();
    FixedSessionSeed = 1;
    ASSERT_TRUE(StartMatchOrKeptMatch()) << (MatchStartFailedStep() ? MatchStartFailedStep() : "");
    FixedSessionSeed = 0;
    EXPECT_EQ(FrameCount, frame);
    LocalPlayerId = 0;
    LocalVisionMask = 1;
    EXPECT_EQ(harness::HashMatchState(), hash);
    EXPECT_FALSE(fs::exists(Folder() + "/.kept-match" + Ext())) << "the copy is removed";
    EXPECT_EQ(FilesInFolder().count(".kept-match" + Ext()), 0u);
    EndMatch(kAppModeMenus);
}

// Saving changes no game state, so a machine refuses a save that follows its
// last one within a second (only a message); after that time it saves again.
TEST_F(SavedGameFoldersTest, ASaveCommandSoonAfterTheLastOneIsRefused) {
    uint32_t now = 50000;
    host::SetTickSource([&now] { return now; });
    const auto save = [](const std::string& name) {
        const std::vector<uint8_t> c = NamedCommand(kCmdSaveGame, name);
        ExecuteSaveGameCommand(c.data(), uint32_t(c.size()));
        return fs::exists(Folder() + "/" + name + Ext());
    };
    EXPECT_TRUE(save("first"));
    // With the first save at 50000, one millisecond short of the spacing is refused and the exact
    // spacing is accepted. The refused try in between does not start the wait again.
    now += kSaveCommandSpacingMs - 1;
    EXPECT_FALSE(save("too-soon"));
    now += 1;
    EXPECT_TRUE(save("second"));
    now += 10;
    EXPECT_FALSE(save("third")) << "the spacing counts from the last save made";
    // The tick source refers to the local variable now, so it must be removed before this test
    // returns.
    host::SetTickSource(nullptr);
}

TEST_F(SavedGameFoldersTest, TheLoadCommandOfAMissingOrDamagedSaveLeavesTheMatchRunning) {
    std::ofstream(Folder() + "/broken" + Ext()) << "no banner end";
    for (const char* name : {"missing", "broken", "../broken"}) {
        const std::vector<uint8_t> load = NamedCommand(kCmdLoadGame, name, 0);
        // Set again for each name, so that a handler that stopped the match for one name cannot
        // hide behind the next.
        MatchRunning = true;
        ExecuteLoadGameCommand(load.data(), uint32_t(load.size()));
        EXPECT_TRUE(MatchRunning) << name;
        // Nothing may stay pending after a refusal, or the next match start would try to load it.
        EXPECT_FALSE(TakePendingSavedGameLoad()) << name;
    }
}

} // namespace
