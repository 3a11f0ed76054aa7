// Our scenario writer's readable description, and the install's maps, read
// back through the scenario reader.
#include "tests/scenario/ScenarioFixture.h"

#include "tools/Datakit.h"
#include "tools/DatakitMapFolder.h"
#include "tools/TriggerNames.h"

namespace {

using namespace scenariotest;

using ScenarioWriter = ScenarioTest;

// Checks map building end to end by giving built maps to the scenario reader. A text description
// is parsed into a ScenarioDescription, turned into scenario data and written out as a map;
// ReadScenarioHeader then fills the global title, tileset and slots, and LoadScenarioGame, called
// after it, the tiles, units and triggers. Refused descriptions are checked by their exact error
// text. The last two tests take the kit's own maps through the same two reading steps, with the
// verification block from the install's file in one and made directly in the other.
constexpr char kDescription[] = R"(# a small two-player map
version 205
size 24 16
tileset 4
slot 0 human 1
slot 1 computer 2
slot 11 neutral 0
force 1 1
forcename 1 3 1
string Written Map
string Made from text.
string North
name 1
description 2
fill 0x0011
tile 3 2 0x0020
start 0 96 96
start 1 640 416
unit 176 200 200 11 resources=70000 instance=5
sprite 12 64 64 11
location 0 0 768 512 3
trigger 17 action=9 text=2
briefing 0 action=4 text=1 time=2500
)";

TEST_F(ScenarioWriter, ReadableDescriptionsBecomeLoadableMaps) {
    tools::ScenarioDescription d;
    std::string error;
    ASSERT_TRUE(tools::ParseScenarioDescription(kDescription, d, error)) << error;
    EXPECT_EQ(d.width, 24);
    // Start positions are kept as units too: two start statements and one unit statement make 3.
    // The reader splits them again, so only one placed unit is left after loading.
    EXPECT_EQ(d.units.size(), 3u);
    const std::string path = WriteMap("maps\\written.grv", tools::BuildScenarioChk(d));
    ScenarioInfo info;
    ASSERT_EQ(ReadScenarioHeader(path.c_str(), &info, false), 1u);
    EXPECT_STREQ(CurrentMapTitle, "Written Map");
    EXPECT_EQ(TilesetIndex, 4);
    EXPECT_EQ(PlayerSlots[1].type, kSlotComputer);
    EXPECT_EQ(PlayerSlots[1].force, 0) << "a computer player's slot is not one a map's force goes to";
    EXPECT_EQ(PlayerSlots[11].force, 0);
    // Strings are numbered from 1 in the order written, so 3 is "North".
    EXPECT_EQ(MapForceNames[0], 3);
    ASSERT_EQ(LoadScenarioGame(), 1u);
    EXPECT_EQ(MapTiles[MapTileIndex(3, 2)], 0x0020);
    // The tile statement changes only its own cell; the neighbour keeps the fill value.
    EXPECT_EQ(MapTiles[MapTileIndex(4, 2)], 0x0011);
    EXPECT_EQ(StartLocations[1].x, 640);
    ASSERT_EQ(ScenarioPlacedUnits.size(), 1u);
    // The description asks for 70000, which does not fit 16 bits. It is held at 65535 rather than
    // wrapping to 4464.
    EXPECT_EQ(ScenarioPlacedUnits[0].properties.resources, 65535);
    EXPECT_EQ(ScenarioPlacedSprites.size(), 1u);
    EXPECT_EQ(Locations[0].right, 768);
    // Player code 17 stands for all players, so the trigger turns up in player 1's list without
    // naming that player.
    EXPECT_EQ(TriggerLists[1].size(), 1u);
    ASSERT_EQ(LoadBriefingSections(), 1u);
    ASSERT_EQ(BriefingTriggers.size(), 1u);
    EXPECT_EQ(BriefingTriggers[0].actions[0].time, 2500u);
}

TEST_F(ScenarioWriter, BadDescriptionsNameTheirLine) {
    tools::ScenarioDescription d;
    std::string error;
    // The first line is valid, so the error must carry the number of the second; lines count from
    // 1.
    EXPECT_FALSE(tools::ParseScenarioDescription("size 10 10\nwidth 3\n", d, error));
    EXPECT_EQ(error, "line 2: cannot read 'width'");
    EXPECT_FALSE(tools::ParseScenarioDescription("unit 1 2 3 4 colour=5\n", d, error));
    EXPECT_EQ(error, "line 1: unknown unit option colour");
}

// Trigger statements name their action and condition as the trigger tables
// do, or give their ids; a name no table has is refused with its line.
TEST_F(ScenarioWriter, TriggerStatementsTakeActionAndConditionNames) {
    tools::ScenarioDescription d;
    std::string error;
    ASSERT_TRUE(tools::ParseScenarioDescription(
        "trigger 17 condition=Always action=DisplayText text=2\ntrigger 0 action=9 text=1\n", d, error))
        << error;
    ASSERT_EQ(d.triggers.size(), 2u);
    ASSERT_EQ(d.triggers[0].actions.size(), 1u);
    EXPECT_EQ(d.triggers[0].actions[0].id, tools::ActionIdOf("DisplayText"));
    ASSERT_EQ(d.triggers[0].conditions.size(), 1u);
    EXPECT_EQ(d.triggers[0].conditions[0].id, tools::ConditionIdOf("Always"));
    EXPECT_EQ(d.triggers[1].actions[0].id, 9);
    EXPECT_FALSE(tools::ParseScenarioDescription("size 8 8\ntrigger 17 action=ShowBanner\n", d, error));
    EXPECT_EQ(error, "line 2: unknown trigger action in 'action=ShowBanner'");
}

TEST_F(ScenarioWriter, TheInstallsMapsLoadWithTheInstallsVerificationBlock) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::BuildDatakit(install, error)) << error;
    const std::vector<uint8_t>* block = install.Find(kVerificationBlockFile);
    ASSERT_NE(block, nullptr);
    home.Write(kVerificationBlockFile, std::string(block->begin(), block->end()));
    // Empties the block set by any earlier test, so that one cannot stand in for the install's
    // file written just above.
    SetVerificationBlock({});
    int maps = 0;
    for (const tools::DatakitFile& f : install.LooseFiles()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; ".grv" may stand anywhere in the name.
        if (f.name.rfind("maps\\", 0) != 0 || f.name.find(".grv") == std::string::npos)
            continue;
        ++maps;
        home.Write(f.name, std::string(f.bytes.begin(), f.bytes.end()));
        ScenarioInfo info;
        ASSERT_EQ(ReadScenarioHeader(f.name.c_str(), &info, false), 1u) << f.name;
        // Two open slots of one force that starts its players at random bases.
        EXPECT_EQ(PlayerSlots[0].type, kSlotOpen) << f.name;
        EXPECT_EQ(PlayerSlots[1].type, kSlotOpen) << f.name;
        EXPECT_EQ(PlayerSlots[0].force, PlayerSlots[1].force) << f.name;
        // Slot forces count from 1 and the flag entries from 0, so force 1 reads entry 0.
        EXPECT_EQ(MapForceFlags[PlayerSlots[0].force - 1u] & 0x01, 0x01) << f.name;
        EXPECT_EQ(LoadScenarioGame(), 1u) << f.name;
        EXPECT_EQ(ScenarioPlacedUnits.size(), 2u) << f.name;
    }
    EXPECT_EQ(maps, 3); // two plain maps and the league map
}

// The maps of the map list's folders: one slot (open, or the map's
// computer) a player, each force in order, and a base's resources (eight
// mineral fields and a gas vent) at each of the eight start positions, the
// ones no player takes left for expansions.
TEST_F(ScenarioWriter, TheMapFoldersMeleeMapsLoadWithTheirPlayerCounts) {
    SetVerificationBlock(tools::MakeVerificationBlock());
    // The settings are global, so the flag is cleared again after the loop.
    ScenarioSettings.expansionGame = true;
    for (const tools::DatakitFolderMap& map : tools::DatakitFolderMaps()) {
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(tools::BuildMapArchive(tools::DatakitFolderMapScenario(map), {}, image, error)) << error;
        home.Write(map.file, std::string(image.begin(), image.end()));
        ScenarioInfo info;
        ASSERT_EQ(ReadScenarioHeader(map.file, &info, false), 1u) << map.file;
        EXPECT_EQ(MapTileWidth, map.size) << map.file;
        EXPECT_EQ(TilesetIndex, map.tileset) << map.file;
        for (uint8_t slot = 0; slot < 8; ++slot) {
            // Open slots come first, then computers, then unused slots. With 4 players of which 1
            // is a computer, slots 0 to 2 are open, 3 is a computer and 4 to 7 are 0.
            const uint8_t type = slot < map.players - map.computers ? kSlotOpen
                                 : slot < map.players               ? kSlotLobbyComputer
                                                                    : 0;
            EXPECT_EQ(PlayerSlots[slot].type, type) << map.file << slot;
            if (slot < map.players) {
                // Forces repeat after four slots: slots 0 to 3 have forces 1 to 4, and slots 4 to
                // 7 have 1 to 4 again.
                EXPECT_EQ(PlayerSlots[slot].force, slot % 4 + 1) << map.file << slot;
            }
        }
        EXPECT_STREQ(CurrentMapTitle, map.title);
        EXPECT_EQ(LoadScenarioGame(), 1u) << map.file;
        // Eight bases of nine units make 72, whatever the map's player count.
        EXPECT_EQ(ScenarioPlacedUnits.size(), 8u * 9u) << map.file;
    }
    ScenarioSettings.expansionGame = false;
}

} // namespace
