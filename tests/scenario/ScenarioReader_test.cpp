// The chunk walk, format versions and load phases over maps of our writer.
#include "tests/scenario/ScenarioFixture.h"

#include "kavel/core/KErr.h"

#include <cstring>

namespace {

using namespace scenariotest;
using tools::BuildScenarioChk;
using tools::BuildScenarioSections;
using tools::ChkSection;
using tools::JoinChkSections;

// Builds one raw chunk: four tag bytes, the size as a little-endian 32-bit number, then the data.
// The size is written as given and not compared with data.size(), so a case can declare 9 bytes
// and supply 2. The tag needs at least four characters; its terminator is not copied.
std::vector<uint8_t> Chunk(const char* tag, uint32_t size, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(tag, tag + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Joins the byte runs in the order given, with no padding, so a chunk starts right where the one
// before it ends.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Overwrites the size field of the first chunk with the tag.
void PatchSize(std::vector<uint8_t>& chk, const char* tag, uint32_t size) {
    // Steps from header to header by 8 plus the stored size, so the sizes must still be honest
    // when this is called. The bound asks for a whole 8-byte header, which keeps the size read
    // inside the buffer.
    for (size_t at = 0; at + 8 <= chk.size();) {
        const uint32_t current = KLoadLE32(&chk[at + 4]);
        if (std::memcmp(&chk[at], tag, 4) == 0) {
            // The data stays as long as it was, so after this the declared size and the real one
            // disagree.
            KStoreLE32(&chk[at + 4], size);
            return;
        }
        at += 8 + current;
    }
    // FAIL() returns from this function alone, which is why the function is void; the calling test
    // is marked as failed but goes on.
    FAIL() << "no " << tag;
}

using ScenarioReader = ScenarioTest;

TEST_F(ScenarioReader, WriterMapsLoadThroughBothPhasesInEveryFormat) {
    for (const uint16_t version : {59, 63, 205}) {
        // The reader keeps its results in globals. Without the reset, values left by the format
        // before could satisfy the checks for this one.
        ResetReaderState();
        const std::vector<uint8_t> chk = BuildScenarioChk(SmallMap(version));
        ScenarioInfo info;
        // The header phase alone has to fill the info, the map size, the slots and the strings;
        // the terrain, units, locations and triggers are checked after LoadBoth.
        ASSERT_TRUE(Header(chk, info)) << version;
        EXPECT_EQ(info.version, version);
        EXPECT_EQ(info.nameId, 1);
        EXPECT_EQ(info.descriptionId, 2);
        EXPECT_EQ(info.forceData[1], 1);
        EXPECT_EQ(MapTileWidth, 20);
        EXPECT_EQ(MapTileHeight, 12);
        EXPECT_EQ(TilesetIndex, 1);
        EXPECT_EQ(MapPlayerSlots[0].type, kSlotOpen);
        EXPECT_EQ(MapPlayerSlots[1].race, 5);
        EXPECT_STREQ(GetScenarioString(1), "Test Valley");

        ASSERT_TRUE(LoadBoth(chk)) << version;
        // The upper bits of a tile name its group and the low four its place: 0x0011 is group 1,
        // place 1, which this tileset maps to megatile 5.
        EXPECT_EQ(MapTiles[MapTileIndex(3, 4)], 0x0011);
        EXPECT_EQ(MegaTileMap[MapTileIndex(3, 4)], 5); // group 1, place 1
        EXPECT_EQ(StartLocations[1].x, 544);
        ASSERT_EQ(ScenarioPlacedUnits.size(), 1u);
        EXPECT_EQ(ScenarioPlacedUnits[0].type, 176);
        EXPECT_EQ(ScenarioPlacedUnits[0].properties.resources, 1500);
        // The map is 20 tiles wide and a tile is 32 pixels, so location 0 reaches the right edge
        // at 640.
        EXPECT_EQ(Locations[0].right, 640);
        EXPECT_EQ(TriggerLists[0].size(), 1u);
        EXPECT_EQ(TriggerLists[1].size(), 1u);
        EXPECT_EQ(TriggerLists[0][0].actions[0].id, 9);
    }
}

TEST_F(ScenarioReader, ReadsMapsFromTheirArchiveThroughTheMenusPath) {
    const std::string path = WriteMap("maps\\valley.grv", BuildScenarioChk(SmallMap()));
    ScenarioInfo info;
    // This takes the path to the archive on disk, where the tests using Header hand over the bare
    // chunk data.
    ASSERT_EQ(ReadScenarioHeader(path.c_str(), &info, false), 1u);
    EXPECT_STREQ(CurrentMapPath, "maps\\valley.grv");
    EXPECT_STREQ(CurrentMapTitle, "Test Valley");
    EXPECT_TRUE(ScenarioHeaderRead);
    EXPECT_EQ(MapArchive, nullptr); // closed after the read
    // Selectable races become random; the slots get their ids and forces.
    EXPECT_EQ(PlayerSlots[1].race, 6);
    EXPECT_EQ(MapRaceSelectable[1], 1);
    EXPECT_EQ(PlayerSlots[1].force, 2);
    EXPECT_EQ(PlayerSlots[1].playerId, 1u);
    EXPECT_EQ(PlayerSlots[11].type, 0); // slots 8..11 are emptied
    EXPECT_EQ(MapForceNames[0], 3);
    EXPECT_EQ(MapForceFlags[1], 2);

    HumansTakeOpenSlots();
    // The game phase gets no path or info: it works from the state ReadScenarioHeader left and the
    // slots filled since. The order header, slots, game must be kept.
    ASSERT_EQ(LoadScenarioGame(), 1u);
    EXPECT_EQ(TriggerLists[0].size(), 1u);
    std::vector<uint8_t> data;
    // The stored scenario must come back out of the archive byte for byte, with no section dropped
    // or reordered.
    ASSERT_TRUE(ReadScenarioData(path.c_str(), data));
    EXPECT_EQ(data, BuildScenarioChk(SmallMap()));
    EXPECT_EQ(ReadScenarioHeader("maps\\missing.grv", &info, false), 0u);
}

TEST_F(ScenarioReader, TheChunkWalkMovesForwardInsideTheFileOnly) {
    // A good VER chunk leads every case but the empty one, so a refusal there comes from the bytes
    // after it and not from a lacking version.
    const std::vector<uint8_t> ver = Chunk("VER ", 2, {205, 0});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool ok;
    };
    // Seven trailing bytes are too few for a header and end the walk quietly. With 32-bit sums, 8
    // + 0xFFFFFFF8 is 0, which would stay on the same chunk for ever, and 8 + 0xFFFFFFFF is 7,
    // which would land inside the header. The size of 9 has just two bytes behind it.
    const Case cases[] = {
        {"plain", ver, true},
        {"7 trailing bytes", Concat({ver, {1, 2, 3, 4, 5, 6, 7}}), true},
        {"size steps backwards", Concat({ver, Chunk("JUNK", 0xFFFFFFF8u, {})}), false},
        {"size wraps", Concat({ver, Chunk("JUNK", 0xFFFFFFFFu, {1})}), false},
        {"size past the end", Concat({ver, Chunk("JUNK", 9, {1, 2})}), false},
        {"empty file", {}, false},
    };
    for (const Case& c : cases) {
        uint32_t index = 9;
        EXPECT_EQ(CheckScenarioVersion(nullptr, c.file.data(), &index, uint32_t(c.file.size())) != 0, c.ok)
            << c.what;
    }
    // Bounded count: thousands of empty chunks are refused.
    std::vector<uint8_t> many = ver;
    // Together with the VER chunk this makes one chunk more than kMaxScenarioChunks. Each one is
    // well formed and 8 bytes long, so nothing but the count can cause the refusal.
    for (uint32_t i = 0; i < kMaxScenarioChunks; ++i) {
        const std::vector<uint8_t> empty = Chunk("JUNK", 0, {});
        many.insert(many.end(), empty.begin(), empty.end());
    }
    uint32_t index = 0;
    EXPECT_EQ(CheckScenarioVersion(nullptr, many.data(), &index, uint32_t(many.size())), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_HANDLE_EOF));
}

TEST_F(ScenarioReader, VersionRules) {
    const std::vector<uint8_t> ver63 = Chunk("VER ", 2, {63, 0});
    const std::vector<uint8_t> ver205 = Chunk("VER ", 2, {205, 0});
    uint32_t index = 9;
    // The later of two VER chunks decides.
    std::vector<uint8_t> both = Concat({ver205, ver63});
    // The first chunk says 205 and the second 63, so a walk that stopped at the first match would
    // report the wrong format.
    ASSERT_EQ(CheckScenarioVersion(nullptr, both.data(), &index, uint32_t(both.size())), 1u);
    EXPECT_EQ(index, uint32_t(kFormat63));
    // The first two bytes are a valid 63, so it is the payload size of 3 that gets this chunk
    // refused.
    const std::vector<uint8_t> threeBytes = Chunk("VER ", 3, {63, 0, 0});
    EXPECT_EQ(CheckScenarioVersion(nullptr, threeBytes.data(), &index, uint32_t(threeBytes.size())), 0u);
    const std::vector<uint8_t> unknown = Chunk("VER ", 2, {64, 0});
    EXPECT_EQ(CheckScenarioVersion(nullptr, unknown.data(), &index, uint32_t(unknown.size())), 0u);
    // The version itself is good here; the null result pointer is what is refused, with its own
    // error code.
    EXPECT_EQ(CheckScenarioVersion(nullptr, ver63.data(), nullptr, uint32_t(ver63.size())), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    // The expansion format needs an expansion game, in every phase.
    ScenarioSettings.expansionGame = false;
    EXPECT_EQ(CheckScenarioVersion(nullptr, ver205.data(), &index, uint32_t(ver205.size())), 0u);
    ScenarioInfo info;
    EXPECT_FALSE(Header(BuildScenarioChk(SmallMap(205)), info));
    // The same map in format 63 still loads, so the refusal above hangs on the format and not on
    // the map's contents.
    EXPECT_TRUE(Header(BuildScenarioChk(SmallMap(63)), info));
}

TEST_F(ScenarioReader, SectionOrderIsTheListsNotTheFiles) {
    std::vector<ChkSection> sections = BuildScenarioSections(SmallMap());
    // Reversing puts the sections in an order the writer does not use, so the handlers cannot lean
    // on the position of a section in the file.
    std::reverse(sections.begin(), sections.end());
    // An unknown tag has to be stepped over. Its three data bytes also make the chunk 11 bytes
    // long, so the chunks after it start at odd distances.
    sections.insert(sections.begin() + 3, ChkSection{"ZZZZ", {1, 2, 3}});
    ASSERT_TRUE(LoadBoth(JoinChkSections(sections)));
    EXPECT_STREQ(GetScenarioString(1), "Test Valley");
    EXPECT_EQ(ScenarioPlacedUnits.size(), 1u);
}

TEST_F(ScenarioReader, MissingOrRejectedSectionsFailThePhase) {
    for (const char* tag : {"DIM ", "VCOD", "FORC", "STR "}) {
        std::vector<ChkSection> sections = BuildScenarioSections(SmallMap());
        // One section is taken out at a time from an otherwise complete map, so each tag is shown
        // to be required by itself.
        tools::RemoveChkSection(sections, tag);
        ScenarioInfo info;
        EXPECT_FALSE(Header(JoinChkSections(sections), info)) << tag;
    }
    for (const char* tag : {"MTXM", "UNIT", "MRGN", "TRIG", "COLR", "UNIx"}) {
        std::vector<ChkSection> sections = BuildScenarioSections(SmallMap());
        tools::RemoveChkSection(sections, tag);
        EXPECT_FALSE(LoadBoth(JoinChkSections(sections))) << tag;
    }
    // A section present twice runs twice, in file order.
    std::vector<ChkSection> sections = BuildScenarioSections(SmallMap());
    // The loop runs over a second, fresh list, because push_back may move the storage of the list
    // it appends to. The extra TRIG lands behind all the other sections.
    for (const ChkSection& s : BuildScenarioSections(SmallMap()))
        if (s.tag == "TRIG")
            sections.push_back(s);
    ASSERT_TRUE(LoadBoth(JoinChkSections(sections)));
    // SmallMap gives player 0 one trigger. Two here means that the second run adds to the list and
    // does not replace it.
    EXPECT_EQ(TriggerLists[0].size(), 2u);
}

TEST_F(ScenarioReader, HugeSizesThatFitASectionsRecordSizeAreRefused) {
    // 36 * 59652324 = 2^31 + 16: a multiple of the unit record, far past the end.
    for (const auto& [tag, size] : {std::pair{"UNIT", 36u * 59652324u}, std::pair{"TRIG", 2400u * 894785u},
                                    std::pair{"THG2", 10u * 429496729u}}) {
        std::vector<uint8_t> chk = BuildScenarioChk(SmallMap());
        // All three sizes pass a check for whole records. 2400 * 894785 is 2^31 + 352, negative as
        // a signed number, and 10 * 429496729 is 2^32 - 6, where adding the 8 header bytes wraps
        // to 2. The size therefore has to be compared with the bytes that are left.
        PatchSize(chk, tag, size);
        EXPECT_FALSE(LoadBoth(chk)) << tag;
        // The handler itself refuses it too, without reading.
        ScenarioChunk chunk{chk.data() + chk.size(), chk.data() + chk.size() - 4, 0, size};
        uint8_t sink[4];
        // The sink holds four bytes while the chunk claims over two billion, so the result must be
        // 0 before anything is copied.
        EXPECT_EQ(ReadChunkData(chunk, sink), 0u);
    }
}

TEST_F(ScenarioReader, GameTypesThatReplaceTheMapsRulesUseTheTerrainList) {
    tools::ScenarioDescription d = SmallMap();
    d.rules.units = {tools::ChkUnitRule{7, 12345 * 256}};
    d.sprites = {tools::ChkSprite{206, 32, 32, 3, 0}, tools::ChkSprite{0, 48, 48, 0, 0}};
    // This unit of type 0 belongs to player 11, yet it is missing from the result below: in UNIT
    // the type decides, not the owner.
    d.units.push_back(tools::ChkUnit{5, 200, 200, 0, 11});
    std::vector<ChkSection> sections = BuildScenarioSections(d);
    tools::RemoveChkSection(sections, "MRGN");
    tools::RemoveChkSection(sections, "TRIG");
    const std::vector<uint8_t> chk = JoinChkSections(sections);
    EXPECT_FALSE(LoadBoth(chk)); // the full list needs locations and triggers
    ScenarioSettings.gameOptions[12] = 1;
    // These are the same bytes that failed above. With the option byte set, the sections that were
    // taken out are no longer required.
    ASSERT_TRUE(LoadBoth(chk));
    EXPECT_EQ(RuleColumns().unitHitPoints[7], 0u); // UNIx not read
    // THG2: type 206 belongs to player 11 and is made; player 0's unit is not.
    // UNIT: with option byte 12 only the neutral resource types pass.
    std::vector<uint16_t> types;
    for (const ScenarioUnitPlacement& p : ScenarioPlacedUnits)
        types.push_back(p.type);
    // The order counts too: the unit from THG2 is made before those from UNIT.
    EXPECT_EQ(types, (std::vector<uint16_t>{206, 176}));
    EXPECT_EQ(ScenarioPlacedUnits[0].owner, kNeutralPlayer);
    EXPECT_TRUE(TriggerLists[0].empty());
}

TEST_F(ScenarioReader, EveryLocationIsResetAtMatchStart) {
    tools::ScenarioDescription big = SmallMap(63);
    // Entries up to index 199 hold a real rectangle, so index 150 lies beyond the 64 that a
    // format-59 map can overwrite.
    big.locations.resize(200, tools::ChkLocation{32, 32, 64, 64, 0, 0});
    ASSERT_TRUE(LoadBoth(BuildScenarioChk(big)));
    EXPECT_EQ(Locations[150].right, 64);
    // A format-59 map has 64 locations: nothing of the previous match stays in the rest.
    const std::string path = WriteMap("maps\\old.grv", BuildScenarioChk(SmallMap(59)));
    ScenarioInfo info;
    ASSERT_EQ(ReadScenarioHeader(path.c_str(), &info, false), 1u);
    // Format 59 supplies nothing for index 150, so the 0 checked below has to come from the reset
    // at match start.
    ASSERT_EQ(LoadScenarioGame(), 1u);
    EXPECT_EQ(Locations[150].right, 0);
    EXPECT_EQ(Locations[0].right, 640);
}

TEST_F(ScenarioReader, BriefingPhaseKeepsTheMapArchiveOpen) {
    tools::ScenarioDescription d = SmallMap();
    tools::ChkTrigger briefing;
    briefing.playerCodes = {0};
    briefing.actions = {tools::ChkAction{0, 1, 0, 3000, 0, 0, 0, 4, 0, 0}};
    // Two briefings make a repeated load visible: if the second read appended to the list, it
    // would hold 4 and not 2.
    d.briefings = {briefing, briefing};
    const std::string path = WriteMap("maps\\briefed.grv", BuildScenarioChk(d));
    ScenarioInfo info;
    ASSERT_EQ(ReadScenarioHeader(path.c_str(), &info, false), 1u);
    ASSERT_EQ(LoadBriefingSections(), 1u);
    EXPECT_EQ(BriefingTriggers.size(), 2u);
    EXPECT_EQ(BriefingTriggers[0].actions[0].time, 3000u);
    EXPECT_NE(MapArchive, nullptr);
    // A second briefing read closes the first handle before it opens the map again.
    ASSERT_EQ(LoadBriefingSections(), 1u);
    EXPECT_EQ(BriefingTriggers.size(), 2u);
    // The game phase also ends the time in which the archive stays open, so the handle is null
    // again afterwards.
    ASSERT_EQ(LoadScenarioGame(), 1u);
    EXPECT_EQ(MapArchive, nullptr);
}

TEST_F(ScenarioReader, ReplaysReadTheirStoredScenario) {
    ScenarioSettings.replayPlayback = true;
    ScenarioSettings.localPlayerId = 1;
    tools::ScenarioDescription d = SmallMap();
    d.units[0].x = 480;
    d.units[0].y = 320;
    // The bytes have to be stored before the header read, which gets a null path and takes the
    // scenario from here.
    ScenarioSettings.replayMapData = BuildScenarioChk(d);
    ScenarioInfo info;
    ASSERT_EQ(ReadScenarioHeader(nullptr, &info, false), 1u);
    ASSERT_EQ(LoadScenarioGame(), 1u);
    // A replay takes its view from the first start location it meets.
    EXPECT_EQ(ViewTileX, 5);
    EXPECT_EQ(ViewTileY, 4);
    EXPECT_EQ(StartLocations[1].y, 320);
}

} // namespace

namespace {

using ScenarioCampaign = scenariotest::ScenarioTest;

TEST_F(ScenarioCampaign, MissionsReadFromTheGamesArchives) {
    GrvBuilder builder;
    // The mission is stored below its directory name. The test passes just campaign\orvani\m01,
    // and the reader adds the rest of the path.
    builder.AddFile("campaign\\orvani\\m01\\korvedit\\scenario.chk",
                    tools::BuildScenarioChk(scenariotest::SmallMap()));
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(builder.Build(image, error)) << error;
    home.Write("Campaign.grv", std::string(image.begin(), image.end()));
    HKARCHIVE archive = nullptr;
    // The archive must be open before the header read, since a mission is looked up in the open
    // archives and not as a map file of its own.
    ASSERT_EQ(KFileOpenArchive("Campaign.grv", 2000, 0, &archive), 1u);
    CampaignMission = 3;
    ScenarioInfo info;
    // The last argument is the keep flag: with true, CampaignMission is still 3 after the read.
    ASSERT_EQ(ReadScenarioHeader("campaign\\orvani\\m01", &info, true), 1u);
    EXPECT_EQ(CampaignMission, 3);
    EXPECT_EQ(info.leagueCondition, 0u);
    EXPECT_STREQ(CurrentMapTitle, "Test Valley");
    HumansTakeOpenSlots();
    EXPECT_EQ(LoadScenarioGame(), 1u);
    EXPECT_EQ(TriggerLists[0].size(), 1u);
    // Without the keep flag the mission is forgotten and the path names a map file.
    EXPECT_EQ(ReadScenarioHeader("campaign\\orvani\\m01", &info, false), 0u);
    EXPECT_EQ(CampaignMission, 0);
    // The test opened this archive itself, so the reader does not close it; the handle is given
    // back here.
    KFileCloseArchive(archive);
}

} // namespace
