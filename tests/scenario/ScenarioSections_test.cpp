// The section handlers: what they store, and the bad maps they refuse.
#include "objects/PlayerColours.h"
#include "tests/scenario/ScenarioFixture.h"

#include <cstring>

namespace {

using namespace scenariotest;
using tools::BuildScenarioSections;
using tools::ChkSection;
using tools::JoinChkSections;

using ScenarioSections = ScenarioTest;

// Builds a complete scenario in which one section has other data. The rest stays as the writer
// made it, so a refused load points to this section.
std::vector<uint8_t> WithSection(const tools::ScenarioDescription& d, const char* tag,
                                 std::vector<uint8_t> data) {
    std::vector<ChkSection> sections = BuildScenarioSections(d);
    tools::SetChkSection(sections, tag, std::move(data));
    return JoinChkSections(sections);
}

TEST_F(ScenarioSections, BadHeaderValuesAreRefused) {
    const tools::ScenarioDescription d = SmallMap();
    struct Case {
        const char* what;
        const char* tag;
        std::vector<uint8_t> data;
    };
    // DIM holds two little-endian 16-bit numbers: {1, 1} is 257 and {0x2C, 1} is 300, both above
    // the limit of 256. In STR the count comes first and then the offsets from the section's
    // start: 0x40 points past six bytes, and offset 4 finds "ab" with no zero before the section
    // ends. Forces run from 0 to 3, so 4 is the first bad one.
    const Case cases[] = {
        {"width 0", "DIM ", {0, 0, 12, 0}},
        {"width 257", "DIM ", {1, 1, 12, 0}},
        {"height 300", "DIM ", {20, 0, 0x2C, 1}},
        {"DIM of 5 bytes", "DIM ", {20, 0, 12, 0, 0}},
        {"race 8", "SIDE", {1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"force 4", "FORC", {0, 4}},
        {"FORC of 21 bytes", "FORC", std::vector<uint8_t>(21, 0)},
        {"VCOD of another block", "VCOD", tools::MakeVerificationBlock(7)},
        {"VCOD too short", "VCOD", std::vector<uint8_t>(100, 0)},
        {"offset past the table", "STR ", {1, 0, 0x40, 0, 'a', 0}},
        {"text not ended", "STR ", {1, 0, 4, 0, 'a', 'b'}},
    };
    for (const Case& c : cases) {
        ScenarioInfo info;
        EXPECT_FALSE(Header(WithSection(d, c.tag, c.data), info)) << c.what;
    }
    // A map of 256 x 256 tiles and an 8-byte force section are fine.
    ScenarioInfo info;
    // The bytes {0, 1} are 0x0100, so this is 256 in both directions, the largest size allowed.
    EXPECT_TRUE(Header(WithSection(d, "DIM ", {0, 1, 0, 1}), info));
    EXPECT_TRUE(Header(WithSection(d, "FORC", {0, 1, 2, 3, 0, 1, 2, 3}), info));
    EXPECT_EQ(info.forceData[3], 3);
    // The section ends after eight bytes. What it does not supply must read as 0, even though this
    // info was filled by the load before.
    EXPECT_EQ(info.forceData[8], 0);
}

// Only the slot kinds a map offers for play (types 3 to 7) take the map's
// force; the others keep theirs and have no slot force.
TEST_F(ScenarioSections, ForcesGoOnlyToTheMapsPlayableSlotKinds) {
    ScenarioInfo info;
    const uint8_t forces[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    std::copy(std::begin(forces), std::end(forces), info.forceData.begin());
    // Each slot gets the type equal to its own number, so one pass covers types 0 to 7.
    const uint8_t types[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (uint32_t slot = 0; slot < 8; ++slot) {
        MapPlayerSlots[slot].type = types[slot];
        // The marks 9 and 8 differ from each other and from the forces 1 to 4, so a slot that was
        // left alone can be told from one that was written.
        MapPlayerSlots[slot].force = 9;
        PlayerSlots[slot].force = 8;
    }
    ApplyScenarioForces(info);
    for (uint32_t slot = 0; slot < 8; ++slot) {
        const bool playable = types[slot] >= 3;
        // The map counts forces from 0, while the slots count from 1 and keep 0 for none. Slot 6
        // has map force 2 and ends up with 3.
        const uint8_t force = uint8_t(forces[slot] + 1);
        EXPECT_EQ(SlotForces[slot], playable ? force : 0) << slot;
        EXPECT_EQ(PlayerSlots[slot].force, playable ? force : 8) << slot;
        EXPECT_EQ(MapPlayerSlots[slot].force, playable ? force : 9) << slot;
    }
}

TEST_F(ScenarioSections, TilesetRangeDependsOnTheExpansion) {
    // Format 63 is used because a 205 map would be refused for its version once the expansion is
    // off, which would hide the tileset check.
    const tools::ScenarioDescription d = SmallMap(63);
    ScenarioInfo info;
    ScenarioSettings.expansionGame = false;
    EXPECT_FALSE(Header(WithSection(d, "ERA ", {5, 0}), info));
    ScenarioSettings.expansionGame = true;
    ASSERT_TRUE(Header(WithSection(d, "ERA ", {9, 0}), info));
    // With the expansion the number is brought back into the eight tilesets and not refused: 9
    // becomes 1.
    EXPECT_EQ(TilesetIndex, 1);
}

TEST_F(ScenarioSections, ARejectedStringSectionLeavesNoTable) {
    ScenarioInfo info;
    ASSERT_TRUE(Header(tools::BuildScenarioChk(SmallMap()), info));
    // The old table must really be there first; otherwise the null below would prove nothing.
    ASSERT_STREQ(GetScenarioString(1), "Test Valley");
    // The section claims two strings at offsets 6 and 255 but is itself just six bytes long. After
    // the refusal the previous map's text must not be found any more.
    EXPECT_FALSE(Header(WithSection(SmallMap(), "STR ", {2, 0, 6, 0, 0xFF, 0}), info));
    EXPECT_EQ(GetScenarioString(1), nullptr);
    // Id rules of a good table: 0 none, past the count empty.
    ASSERT_TRUE(Header(tools::BuildScenarioChk(SmallMap()), info));
    EXPECT_EQ(GetScenarioString(0), nullptr);
    EXPECT_STREQ(GetScenarioString(4), "");
    // Cut to 16 bits, 0x10001 would be 1 and give the map's name, so the whole id has to be
    // compared with the count.
    EXPECT_STREQ(GetScenarioString(0x10001), ""); // not string 1
}

TEST_F(ScenarioSections, TerrainIsCheckedAgainstTheTilesetAndTheMap) {
    tools::ScenarioDescription d = SmallMap();
    // A tile group past the tileset's groups, and a megatile past its megatiles.
    for (const uint16_t tile : {uint16_t(kTestTileGroups << 4), uint16_t(0x7FF0)}) {
        ResetReaderState();
        d.tiles = std::vector<uint16_t>(20 * 12, 0x0011);
        // A single bad tile sits among good ones, at row 1, column 17 (37 = 20 + 17), so the check
        // must look further than the first tile.
        d.tiles[37] = tile;
        EXPECT_FALSE(LoadBoth(tools::BuildScenarioChk(d))) << tile;
    }
    ResetReaderState();
    // Five entries leave megatiles 0 to 4. Tile 0x0012 is group 1, place 2 and asks for megatile
    // 6, so the group is valid and the megatile is not.
    MegaTileFlags.resize(5); // group 1's places 2 and 3 name megatiles 6 and 7
    d.tiles.assign(20 * 12, 0x0012);
    EXPECT_FALSE(LoadBoth(tools::BuildScenarioChk(d)));
}

TEST_F(ScenarioSections, TerrainFlagsComeFromTheTilesetAndTheBottomEdge) {
    tools::ScenarioDescription d = SmallMap();
    d.tiles.assign(20 * 12, 0x0000);
    d.tiles[0] = 0x8011; // group 1 (flag 0x2), place 1, bit 15
    d.mask.assign(20 * 12, 0x00);
    d.mask[1] = 0x05;
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(d)));
    // Bit 15 is not part of the group number. It is masked off for the lookup, which gives
    // megatile 5, and then carried over into the result.
    EXPECT_EQ(MegaTileMap[0], 0x8005);
    // The group's flag 0x2 appears in the upper half as 0x20000, and bit 15 of the tile becomes
    // kTileSharedCreep.
    EXPECT_EQ(TileFlags[0], kTileUnwalkable | 0x20000u | kTileSharedCreep);
    // The mask byte is written into both low bytes, so 0x05 becomes 0x0505.
    EXPECT_EQ(TileFlags[1], kTileWalkable | 0x0505u);
    EXPECT_EQ(TileFlags[MapTileIndex(10, 11)], kTileBottomEdge); // walkable cleared on the last row
    // One row higher, the edge flag depends on the column: column 2 has it and column 10 does not.
    // Unlike on the last row, the tile stays walkable.
    EXPECT_EQ(TileFlags[MapTileIndex(2, 10)], kTileWalkable | kTileBottomEdge);
    EXPECT_EQ(TileFlags[MapTileIndex(10, 10)], kTileWalkable);
}

TEST_F(ScenarioSections, ShortTerrainAndLongMasksStayInsideTheMap) {
    // MTXM of 100 tiles leaves the tiles after them as they were; a mask
    // longer than the map is applied only over the map.
    std::vector<ChkSection> sections = BuildScenarioSections(SmallMap());
    // 200 bytes are 100 tiles of the map's 240.
    tools::SetChkSection(sections, "MTXM", std::vector<uint8_t>(200, 0));
    // 70,000 mask bytes are more than even a map of 256 x 256 tiles has, which is 65,536.
    tools::SetChkSection(sections, "MASK", std::vector<uint8_t>(70000, 0x03));
    const std::vector<uint8_t> chk = JoinChkSections(sections);
    ScenarioInfo info;
    ASSERT_TRUE(Header(chk, info));
    AdoptMapSlots(info);
    // The phases are run one by one here so that tile 200 can be planted between them. The zeros
    // in the two derived tables show that the game phase fills them in from this tile.
    MapTiles[200] = 0x0012;
    MegaTileMap[200] = 0;
    TileFlags[200] = 0;
    ASSERT_TRUE(Game(chk));
    EXPECT_EQ(MapTiles[99], 0);
    EXPECT_EQ(MapTiles[200], 0x0012);
    EXPECT_EQ(MegaTileMap[200], 6) << "a tile after the section is taken again";
    // Tile 200 is column 0 of row 10, which is why it has the bottom edge flag as well as the
    // flags of group 1.
    EXPECT_EQ(TileFlags[200] & 0xFFFF0000u, kTileUnwalkable | 0x20000u | kTileBottomEdge);
    EXPECT_EQ(TileFlags[239] & 0xFFFF, 0x0303u);
    // The map's last tile is 239. The mask goes on far beyond it, but the first entry outside the
    // map must stay untouched.
    EXPECT_EQ(TileFlags[240], 0u);
    EXPECT_FALSE(LoadBoth(tools::JoinChkSections([&] {
        std::vector<ChkSection> big = BuildScenarioSections(SmallMap());
        // Two bytes over the limit are one whole tile, so the section is refused for its length
        // and not for an odd size.
        tools::SetChkSection(big, "MTXM", std::vector<uint8_t>(kMaxTerrainBytes + 2, 0));
        return big;
    }())));
}

// An odd-sized section: its last byte is the low byte of the next tile, whose
// high byte stays; every tile of the map gets its megatile and flags again.
TEST_F(ScenarioSections, AnOddTerrainSectionCopiesItsLastByte) {
    std::vector<ChkSection> sections = BuildScenarioSections(SmallMap());
    // Bytes 0 to 199 fill tiles 0 to 99; byte 200 is the lone low byte of tile 100.
    std::vector<uint8_t> terrain(201, 0);
    terrain[200] = 0x13; // tile 100: group 1, place 3
    tools::SetChkSection(sections, "MTXM", terrain);
    const std::vector<uint8_t> chk = JoinChkSections(sections);
    ScenarioInfo info;
    ASSERT_TRUE(Header(chk, info));
    AdoptMapSlots(info);
    // The high byte planted here must survive: 0x8000 with the low byte 0x13 gives 0x8013, which
    // is group 1, place 3 with bit 15 set, and so megatile 7 with bit 15 set.
    MapTiles[100] = 0x8000;
    MapTiles[239] = 0x0011;
    ASSERT_TRUE(Game(chk));
    EXPECT_EQ(MapTiles[100], 0x8013);
    EXPECT_EQ(MegaTileMap[100], 0x8007);
    EXPECT_EQ(TileFlags[100] & 0xFFFF0000u, kTileUnwalkable | 0x20000u | kTileSharedCreep);
    // The copy must end with that single byte; the tile after it gets nothing from the section.
    EXPECT_EQ(MapTiles[101], 0);
    EXPECT_EQ(MegaTileMap[239], 5) << "the last tile, past the section";
}

TEST_F(ScenarioSections, PlacementsWithBadOwnersOrTypesAreRefused) {
    struct Case {
        const char* what;
        std::vector<tools::ChkUnit> units;
        std::vector<tools::ChkSprite> sprites;
    };
    // The bad values sit right at the limits: owners end at 11, unit types at 227 and sprite types
    // at 516. A fifth value of 0 marks a THG2 entry as a unit, so 228 is refused there although it
    // is a valid sprite type.
    const Case cases[] = {
        {"unit owner 12", {tools::ChkUnit{1, 32, 32, 0, 12}}, {}},
        {"unit owner 255", {tools::ChkUnit{1, 32, 32, 0, 255}}, {}},
        {"unit type 228", {tools::ChkUnit{1, 32, 32, 228, 0}}, {}},
        {"sprite owner 12", {}, {tools::ChkSprite{10, 32, 32, 12}}},
        {"sprite type 517", {}, {tools::ChkSprite{517, 32, 32, 0}}},
        {"sprite-unit type 228", {}, {tools::ChkSprite{228, 32, 32, 0, 0}}},
    };
    for (const Case& c : cases) {
        ResetReaderState();
        tools::ScenarioDescription d = SmallMap();
        // The bad unit goes behind the map's good ones. The list can be empty afterwards only if
        // no good unit remains from the refused load.
        d.units.insert(d.units.end(), c.units.begin(), c.units.end());
        d.sprites = c.sprites;
        EXPECT_FALSE(LoadBoth(tools::BuildScenarioChk(d))) << c.what;
        EXPECT_TRUE(ScenarioPlacedUnits.empty()) << c.what; // nothing half-made
    }
    ResetReaderState();
    tools::ScenarioDescription d = SmallMap();
    // These are the highest sprite type and the highest owner that are accepted.
    d.sprites = {tools::ChkSprite{516, 32, 32, 11}};
    d.units.push_back(tools::ChkUnit{9, 32, 32, 214, 9}); // start location of player 9: no entry
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(d)));
    ASSERT_EQ(ScenarioPlacedSprites.size(), 1u);
    EXPECT_EQ(ScenarioPlacedSprites[0].spriteType, 516);
}

// Locations are kept as the map gives them, edges past the map included; their
// users take them bounded to the map (640 x 384 pixels here).
TEST_F(ScenarioSections, LocationsAreKeptAsGivenAndBoundedWhenUsed) {
    struct Case {
        tools::ChkLocation location;
        TLOCATION bounded;
        LocationPoint centre;
    };
    // Bounding comes before the centre is taken. For the inverted location the centre is (600 +
    // 10) / 2 = 305 and (300 + 20) / 2 = 160. For the extreme one, top becomes 0 and bottom 384,
    // so y is 192. The last one collapses to the corner 640, 384, and its centre is pulled back to
    // the last pixel, 639, 383.
    const Case cases[] = {
        {{0, 0, 640, 384, 0, 0}, {0, 0, 640, 384}, {320, 192}},
        {{600, 300, 10, 20, 0, 0}, {600, 300, 10, 20}, {305, 160}}, // inverted is allowed
        {{-1, 0, 641, 385, 0, 0}, {0, 0, 640, 384}, {320, 192}},    // one pixel past every side
        {{0, int32_t(0x80000000), 10, 0x7FFFFFFF, 0, 0}, {0, 0, 10, 384}, {5, 192}},
        {{700, 400, 900, 500, 0, 0}, {640, 384, 640, 384}, {639, 383}}, // wholly past the map
    };
    for (const Case& c : cases) {
        ResetReaderState();
        tools::ScenarioDescription d = SmallMap();
        // The tested location goes to index 1, behind a default one at index 0.
        d.locations = {tools::ChkLocation{}, c.location};
        ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(d))) << c.location.left << "," << c.location.top;
        const TLOCATION& kept = Locations[1];
        EXPECT_EQ(kept.left, c.location.left);
        EXPECT_EQ(kept.top, c.location.top);
        EXPECT_EQ(kept.right, c.location.right);
        EXPECT_EQ(kept.bottom, c.location.bottom);
        const TLOCATION bounded = LocationOnMap(kept);
        EXPECT_EQ(bounded.left, c.bounded.left) << c.location.left;
        EXPECT_EQ(bounded.top, c.bounded.top) << c.location.top;
        EXPECT_EQ(bounded.right, c.bounded.right) << c.location.right;
        EXPECT_EQ(bounded.bottom, c.bounded.bottom) << c.location.bottom;
        const LocationPoint centre = LocationCentre(kept);
        EXPECT_EQ(centre.x, c.centre.x) << c.location.left;
        EXPECT_EQ(centre.y, c.centre.y) << c.location.top;
    }
    ResetReaderState();
    EXPECT_FALSE(
        LoadBoth(WithSection(SmallMap(), "MRGN", std::vector<uint8_t>(1280, 0)))); // 64 in format 205
    // 1280 bytes are 64 records of 20 bytes, which is the full table in format 59.
    EXPECT_TRUE(LoadBoth(WithSection(SmallMap(59), "MRGN", std::vector<uint8_t>(1280, 0))));
}

TEST_F(ScenarioSections, ColourSlotsAreBoundedByTheColourTable) {
    tools::ScenarioDescription d = SmallMap();
    // Entries may go past the eight players: 11 is the last row of the colour table and 12 the
    // first number refused.
    d.colours = {7, 6, 5, 4, 3, 2, 1, 11};
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(d)));
    EXPECT_EQ(PlayerColourSlots[0], 7);
    EXPECT_EQ(PlayerColourSlots[7], 11);
    d.colours[3] = 12;
    EXPECT_FALSE(LoadBoth(tools::BuildScenarioChk(d)));
}

// Reading the section gives each player the colour row and minimap colour
// the section names, taken from the tables as they were before it.
TEST_F(ScenarioSections, TheColourSectionReordersThePlayersColours) {
    // The tables are shared between tests, so they are brought to their defaults before the copies
    // are taken.
    ResetPlayerColours();
    const auto rows = PlayerColourRows;
    const auto minimap = MinimapColours;
    tools::ScenarioDescription d = SmallMap();
    // Players 0 and 1 swap colours, and so do 3 and 7. A handler that copied rows in place would
    // overwrite row 0 with row 1 and then give player 1 its own row back.
    d.colours = {1, 0, 2, 7, 4, 5, 6, 3};
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(d)));
    const uint32_t expected[] = {1, 0, 2, 7, 4, 5, 6, 3};
    for (uint32_t p = 0; p < 8; ++p) {
        EXPECT_EQ(PlayerColourRows[p], rows[expected[p]]) << p;
        EXPECT_EQ(MinimapColours[p], minimap[expected[p]]) << p;
        // A player who keeps his own colour is stored as 0. Player 1, who takes colour 0, is
        // stored as 0 too, so this value alone does not tell the two apart.
        EXPECT_EQ(ScenarioPlayerColours[p], p == expected[p] ? 0 : expected[p]) << p;
    }
    ResetPlayerColours();
}

TEST_F(ScenarioSections, PropertiesAreResolvedSafely) {
    TUNITPROPS p;
    p.validProperties = 0x3E;
    p.validStates = 0x1F;
    // Of the state bits just those in validStates count: 0x0109 with the mask 0x1F leaves 0x09,
    // and the bit in the high byte is dropped.
    p.states = 0x0109; // low byte: cloaked, hallucination
    p.hitPointPercent = 200;
    p.shieldPercent = 150;
    p.resources = 70000;
    p.hangar = 0x0314;
    // 200 % of 40,000,000/256 points does not fit 32 bits before the division.
    ResolvedUnitProperties r = ResolveUnitProperties(p, 40000000, 80);
    // 40,000,000 * 200 is 8,000,000,000, above the 32-bit limit of 4,294,967,295, so the product
    // needs a wider type. Hit points may exceed the type's own value, while shields may not: 150 %
    // of 80 stays 80.
    EXPECT_EQ(r.hitPoints, 80000000u);
    EXPECT_EQ(r.shields, 80u * 256); // capped at the type's shields
    EXPECT_EQ(r.resources, 65535);   // saturates: 70,000 does not become 4,464
    // The hangar count is one byte, so 0x0314 keeps just 0x14, which is 20.
    EXPECT_EQ(r.hangarCount, 0x14);
    EXPECT_EQ(r.valid, kPropHitPoints | kPropShields | kPropEnergy | kPropResources | kPropHangar |
                           kPropCloaked | kPropHallucination);
    p.hitPointPercent = 0;
    EXPECT_EQ(ResolveUnitProperties(p, 40000000, 80).hitPoints, 1u); // 1/256 of a point, not 0
    p.hitPointPercent = 255;
    // 255 % of the largest 32-bit number does not fit, so the result stops at the maximum and does
    // not wrap to a small value.
    EXPECT_EQ(ResolveUnitProperties(p, 0xFFFFFFFFu, 0).hitPoints, 0xFFFFFFFFu);
    EXPECT_EQ(EnergyFromPercent(50, 200 * 256), 100u * 256);
    // Energy is limited to its maximum: 250 % of 200 points is still 200 points, stored in
    // 1/256ths.
    EXPECT_EQ(EnergyFromPercent(250, 200 * 256), 200u * 256);
}

// A unit code stand-in: records what the hooks were asked.
struct FakeUnits {
    // The hooks are static functions with no object behind them, so their records are static too.
    // They outlive a test and have to be cleared before use.
    static inline std::vector<ScenarioUnitPlacement> made;
    static inline std::vector<std::pair<uintptr_t, uintptr_t>> links;
    static uintptr_t Create(const ScenarioUnitPlacement& p) {
        made.push_back(p);
        // The handle is the count after the insertion, so the first unit is 1 and no unit gets 0.
        return made.size();
    }
    static void Link(uintptr_t a, uintptr_t b) { links.push_back({a, b}); }
    // Two types stand out: 7 carries the flag 0x80, which lets it be made whatever the player's
    // race, and 200 belongs to the expansion.
    static ScenarioUnitTypeFacts Facts(uint16_t type) { return {type == 7 ? 0x80u : 0u, type == 200}; }
};

TEST_F(ScenarioSections, UnitsGoToTheUnitCodeWithTheirRules) {
    FakeUnits::made.clear();
    FakeUnits::links.clear();
    // Starting from the hooks in use keeps the ones that are not replaced below.
    ScenarioUnitHooks hooks = ScenarioUnitHooksInUse();
    hooks.createUnit = FakeUnits::Create;
    hooks.linkUnits = FakeUnits::Link;
    hooks.unitTypeFacts = FakeUnits::Facts;
    SetScenarioUnitHooks(hooks);
    RuleColumns().unitHitPoints[134] = 100 * 256;
    tools::ScenarioDescription d = SmallMap();
    d.slotTypes[3] = 0; // player 3 is not in the match
    d.units = {
        tools::ChkUnit{10, 32, 32, 134, 0, 0, 0x2, 50, 0, 0, 0, 0, 0, 11}, // names 11
        tools::ChkUnit{11, 64, 32, 134, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10},    // names 10
        tools::ChkUnit{12, 96, 32, 134, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10},    // names 10 as well
        tools::ChkUnit{13, 32, 64, 0, 3},                                  // absent player
        tools::ChkUnit{14, 32, 64, 0, 1},                                  // race selectable
        tools::ChkUnit{15, 32, 64, 7, 1},                                  // made for any race
        tools::ChkUnit{16, 32, 64, 200, 0},                                // expansion only
    };
    ScenarioSettings.expansionGame = false;
    // The expansion is off so that type 200 is dropped; the map must then be format 63, because
    // 205 would be refused as a whole.
    d.version = 63;
    ScenarioInfo info;
    ASSERT_TRUE(Header(tools::BuildScenarioChk(d), info));
    AdoptMapSlots(info);
    // This has to come after AdoptMapSlots and before the game phase, which looks at it when it
    // decides on player 1's units.
    MapRaceSelectable[1] = 1;
    ResetScenarioPlacements();
    ASSERT_TRUE(Game(tools::BuildScenarioChk(d)));
    std::vector<uint16_t> types;
    for (const ScenarioUnitPlacement& p : FakeUnits::made)
        types.push_back(p.type);
    // Three units are gone: type 0 of the absent player 3, type 0 of player 1 whose race is
    // selectable, and type 200. The map still loads, since a skipped unit is not an error.
    EXPECT_EQ(types, (std::vector<uint16_t>{134, 134, 134, 7}));
    EXPECT_EQ(FakeUnits::made[0].properties.hitPoints, 50u * 256);
    // 11 and 10 name each other and are linked; 12, naming 10 as well, stays unlinked.
    ASSERT_EQ(FakeUnits::links.size(), 1u);
    // Handle 1 is unit 10 and handle 2 is unit 11. The link can be made only once both exist, and
    // the later unit is passed first.
    EXPECT_EQ(FakeUnits::links[0], (std::pair<uintptr_t, uintptr_t>{2, 1}));
}

TEST_F(ScenarioSections, StartLocationsMoveOnlyTheLocalPlayersView) {
    tools::ScenarioDescription d = SmallMap();
    d.slotTypes[3] = 2;
    // The local player's start location comes first and another player's second, so a view that
    // followed the last one read would end up in the wrong place.
    d.units = {tools::ChkUnit{1, 640, 320, 214, 3}, tools::ChkUnit{2, 96, 96, 214, 0}};
    ScenarioSettings.localPlayerId = 3;
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(d)));
    // 640 / 32 is column 20, less 10 gives 10; 320 / 32 is row 10, less 6 gives 4.
    EXPECT_EQ(ViewTileX, 10);
    EXPECT_EQ(ViewTileY, 4);
    EXPECT_EQ(StartLocations[3].x, 640);
    ScenarioSettings.localPlayerId = 5;
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(d)));
    // Player 5 has no start location on this map. The view must show 0xFFFF and not the 10 left
    // from the load before.
    EXPECT_EQ(ViewTileX, 0xFFFF);
}

TEST_F(ScenarioSections, TriggerSectionsHoldWholeRecords) {
    tools::ScenarioDescription d = SmallMap();
    tools::ChkTrigger forTwo;
    forTwo.playerCodes = {1, 19}; // player 1 and force 2: player 1 gets it twice
    d.triggers.push_back(forTwo);
    ASSERT_TRUE(LoadBoth(tools::BuildScenarioChk(d)));
    EXPECT_EQ(TriggerLists[0].size(), 1u);
    // One trigger comes from SmallMap and two from forTwo, since a trigger is filed once for each
    // code that covers the player.
    EXPECT_EQ(TriggerLists[1].size(), 3u);
    // 2401 bytes are one whole record of 2400 and one byte more; the rest is not ignored, the
    // section is refused.
    EXPECT_FALSE(LoadBoth(WithSection(SmallMap(), "TRIG", std::vector<uint8_t>(2401, 0))));
    // A record survives the saved layout byte for byte.
    std::vector<uint8_t> bytes(kTriggerBytes);
    KByteWriter w(bytes.data(), bytes.size());
    ASSERT_TRUE(WriteTriggerRecord(w, TriggerLists[1][1]));
    // The player codes are the last 28 bytes of a record, from 2372 to 2399, one byte for each
    // code. Both marks are still set in this copy, although it is filed under player 1.
    EXPECT_EQ(bytes[2372 + 1], 1);
    EXPECT_EQ(bytes[2372 + 19], 1);
}

} // namespace
