#include "match/SavedGame.h"

#include "match/GameStateBlock.h"
#include "objects/UnitTableSave.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using matchtest::HarnessFixture;

class SavedGameTest : public HarnessFixture {
  protected:
    std::string SavePath(const std::string& name) const { return home->Path() + "/" + name; }

    static std::vector<uint64_t> RunHashes(uint32_t frames) {
        std::vector<uint64_t> hashes;
        for (uint32_t i = 0; i < frames; ++i) {
            match->RunFrame();
            hashes.push_back(harness::HashMatchState());
        }
        return hashes;
    }
    static harness::Scenario Economy() {
        harness::Scenario s;
        EXPECT_TRUE(harness::ScenarioByName("economy", s));
        return s;
    }
    static std::vector<uint8_t> ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

TEST_F(SavedGameTest, SavingEvery500FramesKeepsTheHashesOfAnUnsavedRun) {
    Start(Economy());
    const std::vector<uint64_t> unsaved = RunHashes(2000);
    Start(Economy());
    std::vector<uint64_t> saved;
    std::string error;
    for (uint32_t frame = 0; frame < 2000; ++frame) {
        if (frame % 500 == 250)
            ASSERT_TRUE(match->Save(SavePath("every500.sng"), error)) << error;
        match->RunFrame();
        saved.push_back(harness::HashMatchState());
    }
    ASSERT_EQ(saved.size(), unsaved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ(saved[i], unsaved[i]) << "frame " << i + 1;
}

TEST_F(SavedGameTest, TwoLoadsOfOneSaveRunOnTheSame) {
    Start(Economy());
    RunHashes(2000);
    std::string error;
    ASSERT_TRUE(match->Save(SavePath("twice.sng"), error)) << error;
    const uint64_t atSave = harness::HashMatchState();
    const std::vector<uint64_t> goingOn = RunHashes(300);

    ASSERT_TRUE(match->Load(SavePath("twice.sng"), error)) << error;
    EXPECT_EQ(match->Frame(), 2000u);
    EXPECT_EQ(harness::HashMatchState(), atSave) << "the loaded state hashes as the saved one";
    const std::vector<uint64_t> first = RunHashes(300);
    ASSERT_TRUE(match->Load(SavePath("twice.sng"), error)) << error;
    const std::vector<uint64_t> second = RunHashes(300);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, goingOn) << "the loaded match goes on as the saved one did";
}

} // namespace
