// A match recorded through the real match start and end, written as
// "LastReplay" and played back: every frame of the playback hashes as the
// recorded frame did.
#include "match/ReplayCommandLog.h"
#include "match/ReplayFile.h"
#include "scenario/Victory.h"
#include "tests/match/HarnessFixture.h"

#include "host/HostPath.h"

#include <cstdio>

namespace {

using matchtest::HarnessFixture;

class ReplayPlaybackTest : public HarnessFixture {
  protected:
    static std::vector<uint64_t> Record(const harness::Scenario& s, uint32_t frames) {
        Start(s);
        std::vector<uint64_t> hashes;
        for (uint32_t i = 0; i < frames; ++i) {
            match->RunFrame();
            hashes.push_back(harness::HashMatchState());
        }
        match->End(); // writes "LastReplay"
        return hashes;
    }
    static std::vector<uint64_t> PlayBack(const std::string& replay, uint32_t frames,
                                          bool computerPlayers = false) {
        std::string error;
        EXPECT_TRUE(match->StartPlayback(replay, error, computerPlayers)) << error;
        std::vector<uint64_t> hashes;
        for (uint32_t i = 0; i < frames; ++i) {
            match->RunFrame();
            hashes.push_back(harness::HashMatchState());
        }
        match->End();
        return hashes;
    }
    static std::string LastReplay() { return ReplayPath(kLastReplayName); }
};

// The first frame whose hashes differ, or -1.
int64_t FirstDifference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i])
            return int64_t(i);
    }
    return a.size() == b.size() ? -1 : int64_t(std::min(a.size(), b.size()));
}

TEST_F(ReplayPlaybackTest, AnEconomyMatchPlaysBackToTheSameHashAtEveryFrame) {
    harness::Scenario s;
    ASSERT_TRUE(harness::ScenarioByName("economy", s));
    constexpr uint32_t kFrames = 1600;
    const std::vector<uint64_t> recorded = Record(s, kFrames);
    ASSERT_TRUE(host::IsFile(LastReplay()));
    ASSERT_TRUE(LoadReplay(LastReplay(), nullptr));
    EXPECT_GT(CurrentReplayRecorder()->used, 100u) << "the script's commands were logged";
    FreeReplayScenarioData();
    const std::vector<uint64_t> played = PlayBack(LastReplay(), kFrames);
    EXPECT_EQ(FirstDifference(recorded, played), -1);
    // Without its commands the same start goes another way: the hashes
    // above compare the commands' effects, not only the start.
    harness::Scenario idle = s;
    idle.commands.clear();
    EXPECT_NE(FirstDifference(recorded, Record(idle, kFrames)), -1);
}

// Computer players act without commands: their match's replay plays back
// frame for frame when they run again in the playback, and not without.
TEST_F(ReplayPlaybackTest, AMatchOfComputerPlayersPlaysBackToTheSameHashAtEveryFrame) {
    constexpr uint32_t kFrames = 2500;
    const std::vector<uint64_t> recorded = Record(harness::ComputerTownsScenario(2), kFrames);
    ASSERT_TRUE(host::IsFile(LastReplay()));
    FreeReplayScenarioData();
    const std::string replay = LastReplay();
    EXPECT_EQ(FirstDifference(recorded, PlayBack(replay, kFrames, true)), -1);
    FreeReplayScenarioData();
    EXPECT_NE(FirstDifference(recorded, PlayBack(replay, kFrames)), -1);
}

// Workers gather, a building is raised and a worker trained, fighters march
// on the other base and fight until it has lost its buildings; the replay
// of the whole match plays back to the same hashes.
TEST_F(ReplayPlaybackTest, TheSkirmishIsDecidedAndItsReplayPlaysBackFrameForFrame) {
    Start(harness::SkirmishScenario());
    std::vector<uint64_t> recorded;
    while (match->DefeatedPlayer() < 0 && recorded.size() < 20000) {
        match->RunFrame();
        recorded.push_back(harness::HashMatchState());
    }
    ASSERT_EQ(match->DefeatedPlayer(), 1) << "player 1 lost its base and the victory triggers defeated it";
    EXPECT_EQ(PlayerGameResults[0], kGameResultVictorious);
    EXPECT_EQ(OwnedUnits(1).size(), 0u) << "the defeated player's units left the game";
    EXPECT_GT(OwnedUnits(0)[7], 4u) << "player 0 trained a worker";
    match->End();
    const std::vector<uint64_t> played = PlayBack(LastReplay(), uint32_t(recorded.size()));
    EXPECT_EQ(FirstDifference(recorded, played), -1);
}

TEST_F(ReplayPlaybackTest, TheReplayHeaderKeepsHowTheMatchStarted) {
    harness::Scenario s;
    ASSERT_TRUE(harness::ScenarioByName("battle", s));
    Record(s, 30);
    ASSERT_TRUE(LoadReplay(LastReplay(), nullptr));
    EXPECT_EQ(ReplayHeaderRecord.endFrame, 30u);
    EXPECT_EQ(ReplaySessionSeed(ReplayHeaderRecord), s.seed);
    EXPECT_EQ(ReplayHeaderRecord.settings.mapWidth, 64u);
    EXPECT_EQ(ReplayHeaderRecord.settings.replayFlag, 1u);
    EXPECT_FALSE(ReplayScenarioData.empty());
    FreeReplayScenarioData();
    // The replay-name dialog keeps a copy under the player's name.
    ASSERT_TRUE(CopyLastReplay("Kept"));
    EXPECT_TRUE(LoadReplay(ReplayPath("Kept"), nullptr));
    EXPECT_FALSE(CopyLastReplay("../Kept")) << "a name that is not a plain file name";
    FreeReplayScenarioData();
}

TEST_F(ReplayPlaybackTest, CraftedReplaysAreRefused) {
    harness::Scenario s;
    ASSERT_TRUE(harness::ScenarioByName("battle", s));
    Record(s, 10);
    struct Case {
        const char* name;
        void (*change)(ReplayHeader&);
    };
    const Case cases[] = {
        {"map width 0", [](ReplayHeader& h) { h.settings.mapWidth = 0; }},
        {"map height 300", [](ReplayHeader& h) { h.settings.mapHeight = 300; }},
        {"tileset 8", [](ReplayHeader& h) { h.settings.tileset = 8; }},
        {"speed 7", [](ReplayHeader& h) { h.settings.speed = 7; }},
        {"slot type 200", [](ReplayHeader& h) { h.slots[3].type = 200; }},
        {"race 9", [](ReplayHeader& h) { h.slots[0].race = 9; }},
        {"force 4", [](ReplayHeader& h) { h.slots[1].force = 4; }},
        {"colour 12", [](ReplayHeader& h) { h.colours[2] = 12; }},
    };
    for (const Case& c : cases) {
        // SaveReplay sets the replay flag and reads the scenario from the
        // current map, so the crafted header is written by hand here.
        ASSERT_TRUE(LoadReplay(LastReplay(), nullptr)) << c.name;
        ReplayHeader h = ReplayHeaderRecord;
        c.change(h);
        const auto bytes = SerializeReplayHeader(h);
        ReplayHeader parsed;
        EXPECT_FALSE(ParseReplayHeader(bytes.data(), parsed)) << c.name;
    }
    // A header whose replay flag is 0 is refused although every block is intact.
    ASSERT_TRUE(LoadReplay(LastReplay(), nullptr));
    ReplayHeader h = ReplayHeaderRecord;
    h.settings.replayFlag = 0;
    ReplayHeader parsed;
    EXPECT_FALSE(ParseReplayHeader(SerializeReplayHeader(h).data(), parsed));
    // Another magic, and a file cut short.
    std::FILE* in = std::fopen(LastReplay().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> file(1 << 20);
    file.resize(std::fread(file.data(), 1, file.size(), in));
    std::fclose(in);
    const std::string crafted = ReplayPath("Crafted");
    const auto writeFile = [&](const std::vector<uint8_t>& bytes) {
        std::FILE* out = std::fopen(crafted.c_str(), "wb");
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    };
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(file.size() / 2));
    writeFile(cut);
    EXPECT_FALSE(LoadReplay(crafted, nullptr)) << "cut short";
    std::vector<uint8_t> flipped = file;
    flipped[flipped.size() / 3] ^= 0x5A;
    writeFile(flipped);
    EXPECT_FALSE(LoadReplay(crafted, nullptr)) << "a damaged block";
    writeFile({});
    EXPECT_FALSE(LoadReplay(crafted, nullptr)) << "empty";
    std::string error;
    EXPECT_FALSE(match->StartPlayback(crafted, error)) << "the match start refuses it too";
    FreeReplayScenarioData();
}

TEST(ReplayNames, OnlyPlainNamesBecomeFiles) {
    const std::string longest(27, 'a'), tooLong(28, 'a');
    for (const std::string& bad :
         {std::string(), std::string("."), std::string(".."), std::string("../x"), std::string("a/b"),
          std::string("a\\b"), std::string("c:x"), std::string("x*"), tooLong})
        EXPECT_FALSE(IsValidReplayName(bad)) << bad;
    for (const std::string& good : {std::string("LastReplay"), std::string("my game 2"), longest})
        EXPECT_TRUE(IsValidReplayName(good)) << good;
}

} // namespace
