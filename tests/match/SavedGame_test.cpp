/*
 * Checks that saving leaves a match unchanged, that loading restores it, and that a save which
 * cannot be used is refused without touching the running match. The tests compare the hash of the
 * match state after each frame: equal runs of hashes mean that two matches went the same way.
 * Damaged and older saves are made by splitting a good file into its parts, changing some and
 * joining them again. The match, the player slots, the view and the save hooks are global, so a
 * test starts its own match and puts back what it changes outside it.
 */
#include "match/SavedGame.h"

#include "ai/AiBanker.h"
#include "ai/AiPools.h"
#include "draw/MapView.h"

#include "match/GameStateBlock.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/PlayerColours.h"
#include "objects/SpriteCloak.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitTableSave.h"
#include "orders/Larvae.h"
#include "scenario/RuleTables.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"
#include "tests/support/CaseName.h"
#include "tools/SaveTool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using matchtest::HarnessFixture;

class SavedGameTest : public HarnessFixture {
  protected:
    std::string SavePath(const std::string& name) const { return home->Path() + "/" + name; }

    // Runs the match on and hashes after each frame, so entry 0 belongs to the first frame run by
    // this call, not to frame 0 of the match. Callers also use it only to move the match forward.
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
    // Reads in binary, so that no byte is translated; a file that cannot be opened gives an empty
    // vector.
    static std::vector<uint8_t> ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Replaces the whole file. The stream closes when the function returns, so a load that follows
    // sees all the bytes.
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
        // Saves after 250, 750, 1250 and 1750 frames, four times in all, each before the next
        // frame runs. Anything a save changed in the match would show in the hashes that follow.
        if (frame % 500 == 250) {
            ASSERT_TRUE(match->Save(SavePath("every500.sng"), error)) << error;
        }
        match->RunFrame();
        saved.push_back(harness::HashMatchState());
    }
    ASSERT_EQ(saved.size(), unsaved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ(saved[i], unsaved[i]) << "frame " << i + 1;
}

// A scenario saved at a frame: whether the loaded match goes on exactly as
// the saved one did. A load rebuilds the free lists of the pools in index
// order, so a match in which bullets are freed and made again (battle) puts
// its next bullets into other slots than the saved run did.
struct LoadCase {
    const char* scenario;
    // The number of frames run before the save; the loaded match must report the same frame.
    uint32_t saveAt;
    // False only leaves out the comparison with the saved run. It does not demand that the two
    // differ.
    bool goesOnAsSaved;
};

class LoadedMatches : public SavedGameTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadedMatches, LoadTheSavedStateAndTwoLoadsRunOnTheSame) {
    harness::Scenario s;
    ASSERT_TRUE(harness::ScenarioByName(GetParam().scenario, s));
    // The scenario is part of the file name, so the cases do not write over each other's saves.
    const std::string path = SavePath(std::string("twice-") + GetParam().scenario + ".sng");
    Start(s);
    RunHashes(GetParam().saveAt);
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    const uint64_t atSave = harness::HashMatchState();
    // The 300 frames the saved match goes on with, for comparison. They also move it away from the
    // saved state, so that the load has something to bring back.
    const std::vector<uint64_t> goingOn = RunHashes(300);

    ASSERT_TRUE(match->Load(path, error)) << error;
    EXPECT_EQ(match->Frame(), GetParam().saveAt);
    EXPECT_EQ(harness::HashMatchState(), atSave) << "the loaded state hashes as the saved one";
    const std::vector<uint64_t> first = RunHashes(300);
    // The second load starts from a match 300 frames further on. Equal hashes from both loads show
    // that nothing of the match being replaced leaks into the loaded one, and this must hold for
    // battle too.
    ASSERT_TRUE(match->Load(path, error)) << error;
    const std::vector<uint64_t> second = RunHashes(300);
    EXPECT_EQ(first, second);
    if (GetParam().goesOnAsSaved) {
        EXPECT_EQ(first, goingOn) << "the loaded match goes on as the saved one did";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LoadedMatches,
                         ::testing::Values(LoadCase{"economy", 2000, true}, LoadCase{"default", 200, true},
                                           LoadCase{"creep", 200, true}, LoadCase{"battle", 200, false}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                             return testsupport::CaseName(info.index, info.param.scenario);
                         });

// A damage done to a good save, by name.
struct Damage {
    const char* name;
    // Changes the parts in place. A plain function pointer is enough, as none of the damages
    // captures anything.
    void (*apply)(tools::SavedGameParts& parts);
};

// Stores a 16-bit number with its low byte first: 300 is 0x012C and becomes 2C 01. Both bytes must
// lie within the block, as nothing here checks it.
void PutU16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Each entry spoils one rule of the head and leaves the other parts as saved, so a load that
// succeeds points to the check that let it through. The format holds the version in its high half
// and the revision in its low half: 0x00680003 is version 104 (0x68), revision 3, where a current
// save has 105. Slot records are 36 bytes long, so slots[36 + 10] is the force of the second slot.
// An unterminated text is made by filling its whole field, which leaves no room for a zero byte.
const Damage kHeadDamages[] = {
    {"format version", [](tools::SavedGameParts& p) { p.format = 0x00680003; }},
    {"settings version", [](tools::SavedGameParts& p) { PutU16(p.settings, 0, 104); }},
    {"game name unterminated",
     [](tools::SavedGameParts& p) { std::memset(p.settings.data() + 16, 'a', 24); }},
    {"map title unterminated",
     [](tools::SavedGameParts& p) { std::memset(p.settings.data() + 89, 'a', 32); }},
    {"game speed", [](tools::SavedGameParts& p) { p.settings[50] = 7; }},
    {"settings tileset", [](tools::SavedGameParts& p) { PutU16(p.settings, 60, 8); }},
    {"team count past four", [](tools::SavedGameParts& p) { p.settings[12 + 109 + 16] = 5; }},
    {"slot type", [](tools::SavedGameParts& p) { p.slots[8] = 9; }},
    {"slot race", [](tools::SavedGameParts& p) { p.slots[9] = 200; }},
    {"slot force", [](tools::SavedGameParts& p) { p.slots[36 + 10] = 7; }},
    {"slot name unterminated", [](tools::SavedGameParts& p) { std::memset(p.slots.data() + 11, 'a', 25); }},
    {"selection player", [](tools::SavedGameParts& p) { p.selectionPlayer = 8; }},
    {"map width 0", [](tools::SavedGameParts& p) { PutU16(p.state, kStateMapWidth, 0); }},
    {"map height 300", [](tools::SavedGameParts& p) { PutU16(p.state, kStateMapHeight, 300); }},
    {"tileset", [](tools::SavedGameParts& p) { PutU16(p.state, kStateTileset, 8); }},
    {"mission", [](tools::SavedGameParts& p) { PutU16(p.state, kStateCampaignMission, 1000); }},
    {"map path with ..",
     [](tools::SavedGameParts& p) {
         // The copy includes the zero byte, so the path ends here whatever the old one held behind
         // it.
         std::strcpy(reinterpret_cast<char*>(p.state.data() + kStateMapPath), "..\\..\\etc\\x.grv");
     }},
    {"map path absolute",
     [](tools::SavedGameParts& p) {
         std::strcpy(reinterpret_cast<char*>(p.state.data() + kStateMapPath), "/etc/passwd");
     }},
    {"map path with a drive",
     [](tools::SavedGameParts& p) {
         std::strcpy(reinterpret_cast<char*>(p.state.data() + kStateMapPath), "C:maps\\x.grv");
     }},
    {"map path empty", [](tools::SavedGameParts& p) { p.state[kStateMapPath] = 0; }},
    {"map path unterminated",
     [](tools::SavedGameParts& p) { std::memset(p.state.data() + kStateMapPath, 'a', 260); }},
    {"map title unterminated in the state",
     [](tools::SavedGameParts& p) { std::memset(p.state.data() + kStateMapTitle, 'a', 32); }},
    {"location off the map",
     [](tools::SavedGameParts& p) {
         p.state[kStateLocations + 8] = 0xFF, p.state[kStateLocations + 10] = 0x7F;
     }},
    {"a save of the other game", [](tools::SavedGameParts& p) { p.state[kStateExpansion] ^= 1; }},
    {"start type", [](tools::SavedGameParts& p) { p.state[kStateStartInfo + 4 + 3] = 12; }},
    {"start race", [](tools::SavedGameParts& p) { p.state[kStateStartInfo + 16 + 1] = 200; }},
    {"banner without its end", [](tools::SavedGameParts& p) { p.banner.pop_back(), p.format = 0x41414141; }},
};

// Damaged sections after the head: found while the loaded match starts.
const Damage kSectionDamages[] = {
    {"first section cut", [](tools::SavedGameParts& p) { p.sections.resize(3); }},
    {"sections cut in half", [](tools::SavedGameParts& p) { p.sections.resize(p.sections.size() / 2); }},
    {"last bytes cut", [](tools::SavedGameParts& p) { p.sections.resize(p.sections.size() - 4); }},
    {"a byte of the images flipped", [](tools::SavedGameParts& p) { p.sections[40] ^= 0x55; }},
    {"a byte in the middle flipped",
     [](tools::SavedGameParts& p) { p.sections[p.sections.size() / 2] ^= 0x10; }},
};

// One test body for both lists of damages. They are instantiated apart, so a failure shows whether
// the head or a section was spoiled.
class CraftedSaves : public SavedGameTest, public ::testing::WithParamInterface<Damage> {};

// A crafted save is refused and the match it was loaded into goes on as
// though nothing had happened.
TEST_P(CraftedSaves, AreRefusedLeavingTheMatchAsItWas) {
    const std::string good = SavePath("crafted-good.sng");
    const std::string bad = SavePath("crafted-bad.sng");
    Start(Economy());
    RunHashes(300);
    std::string error;
    ASSERT_TRUE(match->Save(good, error)) << error;
    tools::SavedGameParts parts;
    ASSERT_TRUE(tools::SplitSavedGame(ReadAll(good), parts, error)) << error;
    // The damage is done to the separate parts, so its offsets do not depend on the length of the
    // banner, which changes with the file name written in it.
    GetParam().apply(parts);
    WriteAll(bad, tools::JoinSavedGame(parts));

    Start(Economy());
    // The running match is 100 frames further than the save. A load that took over even part of
    // the file before refusing it would change the frame or the hash.
    RunHashes(400);
    const uint64_t before = harness::HashMatchState();
    EXPECT_FALSE(match->Load(bad, error)) << GetParam().name;
    EXPECT_EQ(match->Frame(), 400u);
    EXPECT_EQ(harness::HashMatchState(), before);
    // A hash equal at once does not show that the match can go on. It runs 50 more frames, and a
    // fresh match that never tried a load has to give the same ones.
    const std::vector<uint64_t> after = RunHashes(50);
    Start(Economy());
    RunHashes(400);
    EXPECT_EQ(RunHashes(50), after) << "the match goes on as an untouched one";
}

INSTANTIATE_TEST_SUITE_P(Head, CraftedSaves, ::testing::ValuesIn(kHeadDamages), testsupport::NameFromCase());
INSTANTIATE_TEST_SUITE_P(Sections, CraftedSaves, ::testing::ValuesIn(kSectionDamages),
                         testsupport::NameFromCase());

TEST_F(SavedGameTest, OlderRevisionsLoadAndGoOnAsTheCurrentOne) {
    const std::string current = SavePath("revision3.sng");
    Start(Economy());
    RunHashes(600);
    std::string error;
    ASSERT_TRUE(match->Save(current, error)) << error;
    // The reference is taken from the loaded match and not from the saved one, since a load
    // rebuilds the free lists. The older revisions are then compared with a match that went
    // through the same steps.
    ASSERT_TRUE(match->Load(current, error)) << error;
    const uint64_t loaded = harness::HashMatchState();
    const std::vector<uint64_t> goingOn = RunHashes(200);
    for (uint16_t revision : {0, 1, 2}) {
        tools::SavedGameParts parts;
        // Split anew from the current file for each revision, so that one rewrite does not build
        // on another.
        ASSERT_TRUE(tools::SplitSavedGame(ReadAll(current), parts, error)) << error;
        ASSERT_TRUE(tools::RewriteSavedGameRevision(parts, revision, error)) << error;
        const std::string old = SavePath("revision" + std::to_string(revision) + ".sng");
        WriteAll(old, tools::JoinSavedGame(parts));
        ASSERT_TRUE(match->Load(old, error)) << revision << ": " << error;
        EXPECT_EQ(harness::HashMatchState(), loaded) << revision;
        EXPECT_EQ(RunHashes(200), goingOn) << revision;
    }
}

// A saved wandering larva whose side is not 0..3 refuses the whole load and
// leaves the running match as it was.
TEST_F(SavedGameTest, ALarvaWithASideOutsideItsFourIsRefusedAtLoad) {
    const std::string path = SavePath("larva-side.sng");
    Start(Economy());
    RunHashes(50);
    CUnit* unit = ActiveUnitList().head;
    ASSERT_NE(unit, nullptr);
    // A copy of the whole unit, from which only the three changed fields are put back, so the
    // running match is itself again before its hash is taken.
    const CUnit kept = *unit;
    unit->unitType = kLarvaType;
    unit->orderId = kLarvaWanderOrder;
    // The bottom is the last of the four sides, so one more is the first value outside them. The
    // save writes it without complaint; the load has to find it.
    unit->orderState = kLarvaBottom + 1;
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    unit->unitType = kept.unitType;
    unit->orderId = kept.orderId;
    unit->orderState = kept.orderState;
    const uint64_t before = harness::HashMatchState();
    EXPECT_FALSE(match->Load(path, error));
    EXPECT_EQ(harness::HashMatchState(), before);

    // The three fields are the same as before except for the side. That this save loads shows that
    // the refusal above came from the side and not from turning the unit into a larva.
    unit->unitType = kLarvaType; // the same save with the bottom side loads
    unit->orderId = kLarvaWanderOrder;
    unit->orderState = kLarvaBottom;
    ASSERT_TRUE(match->Save(path, error)) << error;
    EXPECT_TRUE(match->Load(path, error)) << error;
}

TEST_F(SavedGameTest, TheSaveToolListsTheParts) {
    const std::string path = SavePath("listed.sng");
    Start(Economy());
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    const std::string text = tools::DescribeSavedGame(ReadAll(path));
    EXPECT_NE(text.find("format: version 105, ok"), std::string::npos) << text;
    EXPECT_NE(text.find("revision 3"), std::string::npos) << text;
    EXPECT_NE(text.find("units: "), std::string::npos) << text;
    // The word must be missing for a good save and present for three bytes that are no save at
    // all. The tool reports such input in its text.
    EXPECT_EQ(text.find("DAMAGED"), std::string::npos) << text;
    EXPECT_NE(tools::DescribeSavedGame({1, 2, 3}).find("DAMAGED"), std::string::npos);
}

// Bytes flipped all over a save: each load is refused with the match as it
// was, or (a flip the checks let through, in a raw count or the view) loads;
// none may hurt the program.
TEST_F(SavedGameTest, AByteFlippedAnywhereNeverHurtsTheRunningMatch) {
    const std::string good = SavePath("flips-good.sng");
    const std::string bad = SavePath("flips-bad.sng");
    Start(Economy());
    RunHashes(200);
    std::string error;
    ASSERT_TRUE(match->Save(good, error)) << error;
    const std::vector<uint8_t> bytes = ReadAll(good);
    constexpr size_t kFlips = 24;
    for (size_t i = 0; i < kFlips; ++i) {
        std::vector<uint8_t> flipped = bytes;
        // Spreads the flips evenly from the first byte to the last: i = 0 gives byte 0 and i = 23
        // gives size - 1. For a file of 1000 bytes, i = 1 gives 999 / 23 = 43.
        const size_t at = (bytes.size() - 1) * i / (kFlips - 1);
        // The mask runs from 0x5A to 0x71 and is never 0, so the byte really changes each time.
        flipped[at] ^= uint8_t(0x5A + i);
        WriteAll(bad, flipped);
        Start(Economy());
        RunHashes(100);
        const uint64_t before = harness::HashMatchState();
        if (!match->Load(bad, error)) {
            EXPECT_EQ(match->Frame(), 100u) << at;
            EXPECT_EQ(harness::HashMatchState(), before) << at;
        }
        // Runs after a refusal and after a load alike: whichever match is there now must still be
        // able to step.
        RunHashes(5);
    }
}

// A match with a computer player writes the computer player's section:
// loaded, every pool and thread comes back as it was saved (the banker's
// request heaps start empty, as every player turn refills them), and a save
// whose section is damaged is refused, the running match going on untouched.
TEST_F(SavedGameTest, TheComputerPlayersSectionComesBackAndADamagedOneIsRefused) {
    harness::Scenario s;
    ASSERT_TRUE(harness::ScenarioByName("computer", s));
    const std::string path = SavePath("computer.sng");
    const std::string bad = SavePath("computer-bad.sng");
    Start(s);
    RunHashes(300);
    // The computer player's blocks as they are at the save. They are written out once more after
    // the load, so the comparison is between bytes and not between live records.
    AiBlocks saved;
    WriteAiBlocks(saved);
    std::vector<uint32_t> unitRecords;
    // Each unit's link to its computer player record is kept as a packed number, in list order.
    // The load must restore both the links and the order.
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
        unitRecords.push_back(PackAiRecordRef(u->aiRecord));
    // The section as the save writes it (the compression is deterministic).
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(SaveAi(file));
    // The temporary file was empty, so the position after the write is the length of the section.
    std::vector<uint8_t> section(size_t(std::ftell(file)));
    std::rewind(file);
    ASSERT_EQ(std::fread(section.data(), 1, section.size(), file), section.size());
    std::fclose(file);
    std::string error;
    // No frame may run between the section written above and this save, or the search below would
    // not find the same bytes in the file.
    ASSERT_TRUE(match->Save(path, error)) << error;
    const uint64_t atSave = harness::HashMatchState();
    RunHashes(100);
    ASSERT_TRUE(match->Load(path, error)) << error;
    EXPECT_EQ(harness::HashMatchState(), atSave);
    AiBlocks loaded;
    WriteAiBlocks(loaded);
    // Stops the test here if the counts differ, as the loop below uses one index for both.
    ASSERT_EQ(loaded.size(), saved.size());
    for (size_t b = 0; b < saved.size(); ++b) {
        // The banker block is known only by its size in revision 3. Another block that came to the
        // same size would be left out of the comparison without notice.
        if (saved[b].size() == AiBankerBlockBytes(3))
            continue; // the banker block: its heaps come back empty
        EXPECT_EQ(loaded[b], saved[b]) << "block " << b;
    }
    for (const AiPlayer& player : AiPlayers)
        EXPECT_EQ(player.requestCount, 0u);
    std::vector<uint32_t> loadedRecords;
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
        loadedRecords.push_back(PackAiRecordRef(u->aiRecord));
    EXPECT_EQ(loadedRecords, unitRecords);

    const std::vector<uint8_t> good = ReadAll(path);
    // Finds where the section lies by its content, so the test needs no knowledge of the sections
    // in front of it.
    const auto at = std::search(good.begin(), good.end(), section.begin(), section.end());
    ASSERT_NE(at, good.end()) << "the save holds the computer player's section";
    const size_t start = size_t(at - good.begin());

    std::vector<uint8_t> flipped = good;
    flipped[start + section.size() / 2] ^= 0x21;
    std::vector<uint8_t> missing = good;
    // Cuts out the whole section and closes the gap. A match with a computer player whose save
    // lacks its section must be refused just as one with a flipped byte.
    missing.erase(missing.begin() + std::ptrdiff_t(start),
                  missing.begin() + std::ptrdiff_t(start + section.size()));
    for (const auto& damaged : {flipped, missing}) {
        WriteAll(bad, damaged);
        Start(s);
        RunHashes(50);
        const uint64_t before = harness::HashMatchState();
        EXPECT_FALSE(match->Load(bad, error));
        EXPECT_EQ(match->Frame(), 50u);
        EXPECT_EQ(harness::HashMatchState(), before);
    }
}

// Revisions 1 and 2 held the banker records without the tracked unit and
// the area: such saves of a match with a computer player load at their
// frame; the tool does not make a revision-0 save of them.
TEST_F(SavedGameTest, OlderRevisionsWithTheComputerPlayersSectionLoad) {
    harness::Scenario s;
    ASSERT_TRUE(harness::ScenarioByName("computer", s));
    const std::string current = SavePath("computer-revision3.sng");
    Start(s);
    RunHashes(200);
    std::string error;
    ASSERT_TRUE(match->Save(current, error)) << error;
    for (uint16_t revision : {1, 2}) {
        tools::SavedGameParts parts;
        ASSERT_TRUE(tools::SplitSavedGame(ReadAll(current), parts, error)) << error;
        ASSERT_TRUE(tools::RewriteSavedGameRevision(parts, revision, error)) << error;
        const std::string old = SavePath("computer-revision" + std::to_string(revision) + ".sng");
        WriteAll(old, tools::JoinSavedGame(parts));
        Start(s);
        // The match stands at frame 20 when the load comes, so frame 200 afterwards can only be
        // from the file.
        RunHashes(20);
        ASSERT_TRUE(match->Load(old, error)) << revision << ": " << error;
        EXPECT_EQ(match->Frame(), 200u) << revision;
        // Checks only that the loaded match can run on; its hashes are not compared with the saved
        // match.
        RunHashes(50);
    }
    tools::SavedGameParts parts;
    ASSERT_TRUE(tools::SplitSavedGame(ReadAll(current), parts, error)) << error;
    EXPECT_FALSE(tools::RewriteSavedGameRevision(parts, 0, error));
}

TEST_F(SavedGameTest, AnInterruptedSaveLeavesTheOldFile) {
    const std::string path = SavePath("interrupted.sng");
    Start(Economy());
    RunHashes(100);
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    const std::vector<uint8_t> old = ReadAll(path);
    // The match has moved on since the good save, so a failed save that did reach the file would
    // leave other bytes than the old ones.
    RunHashes(100);
    const uint64_t hash = harness::HashMatchState();
    for (int32_t failAt : {0, 1, 3, 6, 10, 14, 20, 25}) {
        const int32_t previous = SetSavedGameWriteFailure(failAt);
        EXPECT_FALSE(match->Save(path, error)) << failAt;
        // Put back before the checks, so that no failure setting is left over for the save at the
        // end, which must succeed.
        SetSavedGameWriteFailure(previous);
        EXPECT_EQ(ReadAll(path), old) << failAt;
        // The partial file has the save's name with ".part" added and must be gone after each
        // failure, while the old save keeps its bytes.
        EXPECT_FALSE(std::ifstream(path + ".part").good()) << "no partial file is left: " << failAt;
        EXPECT_EQ(harness::HashMatchState(), hash);
    }
    ASSERT_TRUE(match->Save(path, error)) << error;
    EXPECT_NE(ReadAll(path), old) << "a save that succeeds replaces the file";
}

TEST_F(SavedGameTest, TheHeaderReadTellsReadOtherVersionAndFailure) {
    const std::string path = SavePath("header.sng");
    Start(Economy());
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    std::array<uint8_t, kSaveSettingsBytes> settings{};
    EXPECT_EQ(ReadSavedGameHeader(path, settings), kSaveHeaderRead);
    // The version is in the first two bytes of the settings, low byte first. The shift binds
    // tighter than the or, so the expression needs no brackets.
    EXPECT_EQ(settings[0] | settings[1] << 8, kSaveFormatVersion);
    tools::SavedGameParts parts;
    ASSERT_TRUE(tools::SplitSavedGame(ReadAll(path), parts, error)) << error;
    // Version 101 (0x65) is told apart from a file that cannot be read. The version 105 (0x69) set
    // further down makes the head current again.
    parts.format = 0x00650003;
    WriteAll(path, tools::JoinSavedGame(parts));
    EXPECT_EQ(ReadSavedGameHeader(path, settings), kSaveHeaderOtherVersion);
    parts.format = 0x00690003;
    std::vector<uint8_t> cut = tools::JoinSavedGame(parts);
    // Half of the file is enough: the header read stops after the settings, so it says nothing
    // about whether the sections behind them are whole. Only a real load finds that out.
    cut.resize(cut.size() / 2);
    WriteAll(path, cut);
    EXPECT_EQ(ReadSavedGameHeader(path, settings), kSaveHeaderRead) << "the head is whole";
    WriteAll(path, std::vector<uint8_t>(parts.banner.begin(), parts.banner.end() - 1));
    EXPECT_EQ(ReadSavedGameHeader(path, settings), kSaveHeaderFailed) << "no end byte";
    // Leaves the banner, the 4 bytes of the format and only 20 bytes of settings, fewer than the
    // block needs.
    cut.resize(parts.banner.size() + 4 + 20);
    WriteAll(path, cut);
    EXPECT_EQ(ReadSavedGameHeader(path, settings), kSaveHeaderFailed) << "a short settings block";
    EXPECT_EQ(ReadSavedGameHeader(SavePath("no such save.sng"), settings), kSaveHeaderFailed);
}

TEST_F(SavedGameTest, TheBannerNamesThePlayersTheMapAndEndsInTheEndByte) {
    const std::string path = SavePath("banner.sng");
    Start(Economy());
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    tools::SavedGameParts parts;
    ASSERT_TRUE(tools::SplitSavedGame(ReadAll(path), parts, error)) << error;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // banner begins with the line of 52 stars.
    EXPECT_EQ(parts.banner.rfind(std::string(52, '*') + "\r\n** Korvantis ", 0), 0u);
    EXPECT_NE(parts.banner.find("** Single Player Save Format ver 105.3 \r\n"), std::string::npos);
    EXPECT_NE(parts.banner.find("\r\n  Filename:  " + path + "\r\n"), std::string::npos);
    EXPECT_NE(parts.banner.find("   Players:  "), std::string::npos);
    // The byte 0x1a directly after the last empty line ends the banner. The header read refuses a
    // file without it.
    EXPECT_NE(parts.banner.find("  KVM Path:  harness-economy.grv\r\n\r\n\x1a"), std::string::npos);
    // 0x0069 is 105 and the low half is 3, the same version and revision the banner gives as text.
    EXPECT_EQ(parts.format, 0x00690003u);
}

TEST_F(SavedGameTest, AGameWithoutAHumanPlayerIsNotSaved) {
    const std::string path = SavePath("nobody.sng");
    Start(Economy());
    // A copy of all the slots, put back after the save attempt so that the next test does not find
    // a match without a person.
    const auto slots = PlayerSlots;
    for (PlayerSlot& slot : PlayerSlots)
        if (slot.type == kSlotHuman)
            slot.type = kSlotComputer;
    std::string error;
    EXPECT_FALSE(match->Save(path, error));
    PlayerSlots = slots;
    EXPECT_FALSE(std::ifstream(path).good());
    // The refusal must leave neither the save nor its partial file behind.
    EXPECT_FALSE(std::ifstream(path + ".part").good());
}

} // namespace

namespace {

// A loaded game is seen as it was saved: the map view at the saved place
// (drawn whole there), each player in the colours the match had.
TEST_F(SavedGameTest, ALoadedGameShowsTheSavedViewAndThePlayersColours) {
    Start(Economy());
    RunHashes(20);
    // The view is set in pixels and a tile is 32 wide, so the load must give tile 10 across and
    // tile 8 down.
    ViewX = 10 * 32;
    ViewY = 8 * 32;
    // Copies of the colours of this match. Another match starts before the load, so the comparison
    // at the end shows that the load itself brings them back.
    const auto rows = PlayerColourRows;
    const auto minimap = MinimapColours;
    const std::string path = SavePath("seen.sng");
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    Start(Economy()); // another match in between, its view at the start
    ASSERT_TRUE(match->Load(path, error)) << error;
    EXPECT_EQ(ViewTileX, 10);
    EXPECT_EQ(ViewTileY, 8);
    EXPECT_EQ(RingTileX, 10) << "the map view's terrain is drawn at the saved place";
    EXPECT_EQ(RingTileY, 8);
    EXPECT_EQ(PlayerColourRows, rows);
    EXPECT_EQ(MinimapColours, minimap);
}

// A game loaded from a save counts as one until the next new game starts:
// the new game shows its tips and refreshes its sight from its first frame.
TEST_F(SavedGameTest, ANewMatchAfterALoadedOneIsNotTakenForALoadedGame) {
    Start(Economy());
    RunHashes(20);
    const std::string path = SavePath("then-new.sng");
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    ASSERT_TRUE(match->Load(path, error)) << error;
    EXPECT_TRUE(GetGameLoadedFromSave());
    Start(Economy());
    // The start of a match has to clear the mark the load set, as nothing else between the two
    // checks does.
    EXPECT_FALSE(GetGameLoadedFromSave());
}

// A person saves while units are selected: their circles, hit-point bars and
// teammate circles are records of the side pools, which the file does not
// hold. They come off before the save (the flags with them), the game loads,
// and the writer's hook puts the selection's circles back.
TEST_F(SavedGameTest, AGameSavedWithSelectedUnitsLoads) {
    const std::string path = SavePath("selected.sng");
    Start(Economy());
    RunHashes(20);
    CUnit* unit = ActiveUnitList().head;
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->sprite, nullptr);
    CSprite& sprite = *unit->sprite;
    ASSERT_NE(AddHealthBar(sprite), nullptr);
    ASSERT_NE(AddCircleImage(sprite, 0, kSelectionCircleImageType), nullptr);
    sprite.spriteFlags |= kSpriteSelected | kSpriteCircleShown;
    StepBlinkCircle(sprite, 1, 4);
    ASSERT_EQ(TeammateSelectionCount(sprite), 1u);
    // Static because the hook below captures nothing and so cannot reach an ordinary local. It is
    // set to 0 on a line of its own, since a static keeps its count when the test is repeated in
    // one run.
    static int shown = 0;
    shown = 0;
    // Starts from the hooks in use and changes one of them, so the others go on working during the
    // save.
    SavedGameHooks hooks = SavedGameHooksInUse();
    hooks.showSelectionCircles = [] { ++shown; };
    const SavedGameHooks previous = SetSavedGameHooks(hooks);
    std::string error;
    const bool saved = match->Save(path, error);
    // Restored before the result is checked: a failed assertion leaves the test at once and would
    // otherwise leave the counting hook in place.
    SetSavedGameHooks(previous);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(shown, 1) << "the selection's circles are asked back";
    // An index of 0 marks an image from outside the main pool, such as the circles and the bar
    // added above. None of them may still hang on the sprite after the save.
    for (const CImage* image = sprite.firstImage; image; image = image->next)
        EXPECT_NE(ImageIndex(image), 0u) << "a side pool's image is left on the sprite";
    EXPECT_EQ(sprite.spriteFlags & (kSpriteSelected | kSpriteCircleShown | kSpriteTeammateCount), 0);
    EXPECT_TRUE(match->Load(path, error)) << error;

    // A side image the writer does not know of fails the save instead of
    // writing a file that cannot be loaded.
    CUnit* again = ActiveUnitList().head;
    ASSERT_NE(again, nullptr);
    ASSERT_NE(AddPlacementOutline(*again->sprite, 0, 32, 32), nullptr);
    EXPECT_FALSE(match->Save(SavePath("outlined.sng"), error));
    // Takes the outline off again, since the refused save leaves it on the sprite.
    RemovePlacementPreview(*again->sprite);
}

} // namespace
