/*
 * Checks a tileset from its raw files to the drawn map. The first tests need no archive: they
 * cover the flag rules, refused files, light tables, cycling colours and the sprite row range.
 * TerrainLoadTest then writes an archive and a scenario, loads both and compares the drawn view
 * with pixels looked up directly in the tileset tables. Much of the state is global, such as the
 * cycle mask, the cycles and the match hooks, so several tests reset what they changed before they
 * end.
 */
#include "draw/TilesetColours.h"
#include "objects/CImage.h"
#include "pathing/Mask.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"
#include "state/CompressedBlock.h"
#include "state/MatchHooks.h"
#include "tests/scenario/ScenarioFixture.h"
#include "tests/scenario/TerrainFixture.h"
#include "tools/GrvBuilder.h"

#include <array>

namespace {

using terraintest::KitFile;
using terraintest::KitTilesetFiles;

TEST(TilesetTest, MegaTileFlagsCountTheMiniTiles) {
    struct Case {
        uint32_t walkable, high, middle, flag8;
        uint32_t expected;
    };
    // The cases sit on both sides of the limits: 13 walkable mini-tiles out of 16 still make the
    // megatile walkable, 12 do not. High ground needs 12. With 11 high and 1 middle the two
    // together reach 12, which gives middle ground, while 11 high alone give neither.
    constexpr Case kCases[] = {
        {16, 0, 0, 0, kTileWalkable},
        {13, 0, 0, 0, kTileWalkable | kTilePartlyWalkable},
        {12, 0, 0, 0, kTilePartlyWalkable | kTileUnwalkable},
        {0, 0, 0, 0, kTileUnwalkable},
        {16, 12, 0, 0, kTileWalkable | kTileHighGround},
        {16, 11, 1, 0, kTileWalkable | kTileMiddleGround},
        {16, 11, 0, 0, kTileWalkable},
        {0, 0, 0, 1, kTileUnwalkable | kTileHasFlag8},
    };
    for (const Case& c : kCases) {
        std::array<uint16_t, 16> mini{};
        for (uint32_t k = 0; k < 16; ++k) {
            // Walkable and high mini-tiles are set from the front and middle ones from the back,
            // so 11 high (0 to 10) and 1 middle (15) do not overlap.
            mini[k] =
                uint16_t((k < c.walkable ? kMiniTileWalkable : 0) | (k < c.high ? kMiniTileHighGround : 0) |
                         (k >= 15 - c.middle + 1 && c.middle ? kMiniTileMiddleGround : 0) |
                         (k < c.flag8 ? kMiniTileFlag8 : 0));
        }
        EXPECT_EQ(MegaTileFlagsOf(mini.data()), c.expected) << c.walkable << " " << c.high << " " << c.middle;
    }
}

TEST(TilesetTest, KitTilesetInstallsWithFlagsThatMatchItsPictures) {
    const auto files = tools::DatakitTilesetFiles(0);
    ASSERT_EQ(InstallTileset(KitTilesetFiles(files)), TilesetFault::None);
    EXPECT_EQ(MegaTiles.size(), tools::kKitMegaTileCount);
    // An image is 8 x 8 pixels at one byte each, hence the 64.
    EXPECT_EQ(MiniTileImages.size(), tools::kKitMiniTileImageCount * 64u);
    const auto flagsOf = [](uint16_t group) {
        return MegaTileFlags[MegaTileOfTile(tools::KitTile(group, 1))];
    };
    EXPECT_EQ(flagsOf(tools::kKitGroupGround), kTileWalkable);
    EXPECT_EQ(flagsOf(tools::kKitGroupCreep), kTileWalkable);
    EXPECT_EQ(flagsOf(tools::kKitGroupHigh), kTileWalkable | kTileHighGround);
    EXPECT_EQ(flagsOf(tools::kKitGroupWater), kTileUnwalkable);
    EXPECT_EQ(flagsOf(tools::kKitGroupCliff), kTilePartlyWalkable | kTileMiddleGround | kTileUnwalkable);
    EXPECT_EQ(TilesetPalette[0].peRed, 0);
    EXPECT_EQ(TilesetPalette[255].peBlue, 255);
}

TEST(TilesetTest, IndicesPastTheirFilesAreRefused) {
    const auto files = tools::DatakitTilesetFiles(0);
    struct Damage {
        const char* what;
        const char* file;
        size_t at;
        uint8_t value;
        size_t trimTo; // 0: keep the size
        TilesetFault fault;
    };
    // In .cv5 a group takes 52 bytes, with its 16-bit megatile numbers starting at byte 20, so 52
    // + 20 is the first number of the second group and 2 * 5 more reaches its sixth. In .vx4, 0xFF
    // in the high byte of a reference makes the image number far too large. The short palette
    // holds 1020 / 4 = 255 entries, one too few.
    const Damage kDamage[] = {
        {"mini-tile image past .vr4", ".vx4", 1, 0xFF, 0, TilesetFault::MegaTiles},
        {"group megatile past .vf4", ".cv5", 52 + 20, 200, 0, TilesetFault::TileGroups},
        {"creep variant with other flags", ".cv5", 52 + 20 + 2 * 5, 18, 0, TilesetFault::CreepTiles},
        {"half a megatile of flags", ".vf4", 0, 0, 30 * 32 - 16, TilesetFault::MiniTileFlags},
        {"megatile counts differ", ".vx4", 0, 0, 29 * 32, TilesetFault::MegaTiles},
        {"short palette", ".wpe", 0, 0, 1020, TilesetFault::Palette},
        {"half an image", ".vr4", 0, 0, 21 * 64 - 1, TilesetFault::Images},
    };
    for (const Damage& d : kDamage) {
        // A fresh copy per case, so that one fault is tested at a time.
        auto damaged = files;
        for (auto& f : damaged) {
            // Files are matched by their last four characters, since only the extension tells the
            // parts of the tileset apart here.
            if (f.name.size() < 4 || f.name.compare(f.name.size() - 4, 4, d.file) != 0)
                continue;
            if (d.trimTo)
                f.bytes.resize(d.trimTo);
            else
                f.bytes[d.at] = d.value;
        }
        const size_t before = MegaTiles.size();
        EXPECT_EQ(InstallTileset(KitTilesetFiles(damaged)), d.fault) << d.what;
        EXPECT_EQ(MegaTiles.size(), before) << d.what; // nothing installed
    }
}

TEST(TilesetTest, LightTablesTakePicturesOfAnyWidth) {
    // One picture is narrower than the 256 columns of a table row and one is wider, so both the
    // filling up and the cutting off are tested.
    std::vector<uint8_t> narrow(100 * 3), wide(300 * 2);
    for (size_t i = 0; i < narrow.size(); ++i)
        narrow[i] = uint8_t(i % 100 + 1);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = uint8_t(i % 300);
    const std::vector<uint8_t> n = BuildLightTable(narrow.data(), 100, 3);
    // The table has one row more than the picture, because an identity row is put in front: 3 + 1
    // = 4.
    ASSERT_EQ(n.size(), 4u * 256);
    EXPECT_EQ(n[7], 7);           // the first row is the identity
    EXPECT_EQ(n[256 + 99], 100);  // a picture row
    EXPECT_EQ(n[256 + 150], 150); // past the picture's width: identity
    EXPECT_EQ(n[3 * 256 + 0], 1); // the last row
    const std::vector<uint8_t> w = BuildLightTable(wide.data(), 300, 2);
    ASSERT_EQ(w.size(), 3u * 256);
    // Entry 255 of row 2 is picture pixel 300 + 255 = 555, and 555 % 300 = 255. Columns 256 to 299
    // of the picture are dropped, yet the next row still starts at a multiple of the full width
    // 300.
    EXPECT_EQ(w[2 * 256 + 255], 255); // row 2 starts at picture pixel 300
    EXPECT_EQ(w[2 * 256 + 0], uint8_t(300 % 300));
}

TEST(TilesetTest, CyclingColoursAreNeverTheNearest) {
    const std::vector<PALETTEENTRY> palette = tools::DatakitTilesetPalette();
    BuildCycleColourMask(0);
    for (uint32_t i = 1; i <= 13; ++i)
        EXPECT_TRUE(CycleColourMask[i]) << i;
    EXPECT_FALSE(CycleColourMask[14]);
    EXPECT_TRUE(IsCycleColour(0, 250));
    EXPECT_FALSE(IsCycleColour(1, 250));
    // Colour 5 itself (a cycling water blue) is not chosen.
    const PALETTEENTRY water = palette[5];
    // Red goes in the low byte, then green, then blue, the order NearestPaletteColor is given its
    // colour in.
    const uint32_t rgb = water.peRed | uint32_t(water.peGreen) << 8 | uint32_t(water.peBlue) << 16;
    const uint8_t nearest = NearestPaletteColor(palette.data(), rgb);
    EXPECT_FALSE(CycleColourMask[nearest]);
    EXPECT_EQ(NearestPaletteColor(palette.data(), 0xFFFFFF), 255);
    // With every entry masked there is no candidate left, and the result falls back to 0.
    std::fill(std::begin(CycleColourMask), std::end(CycleColourMask), uint8_t(1));
    EXPECT_EQ(NearestPaletteColor(palette.data(), 0x102030), 0);
    // The mask is global, so it is built again for tileset 0 in place of the one that shuts out
    // every colour.
    BuildCycleColourMask(0);
}

TEST(TilesetTest, PlatformAndInstallHaveNoColourCycles) {
    for (uint32_t tileset : {1u, 2u}) {
        InitColourCycles(tileset);
        for (const ColourCycle& c : ColourCycles)
            EXPECT_EQ(c.enabled, 0) << tileset;
    }
    InitColourCycles(3);
    EXPECT_EQ(ColourCycles[2].first, 9);
    EXPECT_EQ(ColourCycles[2].enabled, 1);
    InitColourCycles(5);
    EXPECT_EQ(ColourCycles[1].first, 248);
    // A period of 0 marks the end of the list, so tileset 5 has its cycles in the first two slots
    // only.
    EXPECT_EQ(ColourCycles[2].period, 0);
    ClearColourCycles();
}

TEST(TilesetTest, SpriteRowsAreTileRows) {
    ASSERT_TRUE(SetMapSize(64, 64));
    ViewTileY = 10;
    // The range runs from 4 rows above the view to 17 below its top: 10 gives 6 and 27. It is
    // clamped to the map, so 2 - 4 becomes 0 and 55 + 17 becomes 63, the last of 64 rows.
    SetSpriteRowRange();
    EXPECT_EQ(SpriteRowFirst, 6);
    EXPECT_EQ(SpriteRowLast, 27);
    ViewTileY = 2;
    SetSpriteRowRange();
    EXPECT_EQ(SpriteRowFirst, 0);
    ViewTileY = 55;
    SetSpriteRowRange();
    EXPECT_EQ(SpriteRowLast, 63);
}

// The whole road: a map written by the scenario writer with the kit tileset,
// the terrain loaded from an archive, the map read, the view placed and the
// map layer drawn.
class TerrainLoadTest : public scenariotest::ScenarioTest {
  protected:
    // The base set-up comes first because the archive is written below its home directory. The
    // archive has to be closed by the writer before it is opened for reading, and it stays open
    // for the test since LoadTerrain reads from it.
    void SetUp() override {
        ScenarioTest::SetUp();
        tools::DatakitInstall install;
        std::string error;
        ASSERT_TRUE(tools::DatakitAddTileset(install, error)) << error;
        GrvBuilder builder;
        for (const tools::DatakitFile& f : install.ArchiveFiles())
            builder.AddFile(f.name, f.bytes, GrvFileOptions{});
        ASSERT_TRUE(builder.WriteToFile(home.File("Korvdat.grv"), error)) << error;
        ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        screen.assign(size_t(kScreenWidth) * kScreenHeight, 0);
        // The bitmap points into the vector, so screen must keep its size from here until TearDown
        // clears the pointer.
        ScreenBitmap = {uint16_t(kScreenWidth), uint16_t(kScreenHeight), screen.data()};
        ScreenLayers[kLayerMapView] = _SCREENLAYER{};
        LobbyDataLoaded = false;
    }
    void TearDown() override {
        FreeTerrain();
        ScreenBitmap.bits = nullptr;
        // SetUp can stop at a failed assertion before the archive is opened, so the handle may
        // still be null.
        if (archive)
            KFileCloseArchive(archive);
        ScenarioTest::TearDown();
    }

    // Loads a 48 x 40 map of `tileset` whose local start location is at
    // (startX, startY), or none.
    void LoadMap(uint16_t tileset, bool withStart) {
        tools::ScenarioDescription d = scenariotest::SmallMap();
        d.width = 48;
        d.height = 40;
        d.tileset = tileset;
        auto picture = VariedMapPicture(48, 40, 21);
        for (uint32_t x = 0; x < 12; ++x)
            picture[30][x] = ' '; // a strip of black void for the stars
        d.tiles = tools::DatakitTilesFromPicture(picture);
        // This entry is in the map with or without withStart and does not move the view; only the
        // one with 0 in its last field does, as the test without a start location shows.
        d.units = {tools::ChkUnit{2, 544, 320, 214, 1}};
        if (withStart)
            d.units.push_back(tools::ChkUnit{1, 30 * 32, 25 * 32, 214, 0});
        const std::vector<uint8_t> chk = tools::BuildScenarioChk(d);
        ScenarioInfo info;
        ASSERT_TRUE(Header(chk, info));
        scenariotest::AdoptMapSlots(info);
        ResetScenarioPlacements();
        // The terrain is loaded before the map is read, and the view is placed last, once the
        // start location is known from the units.
        LoadTerrain();
        ASSERT_TRUE(Game(chk));
        FreeFogMask(); // the terrain alone is compared
        InitViewPosition();
    }

    // Redraws the map layer and returns how many view pixels differ from a direct lookup, so 0
    // means an exact drawing.
    uint32_t DrawAndCompare() {
        DrawMapLayer(0, 0, 0, nullptr);
        uint32_t wrong = 0;
        for (int32_t y = 0; y < kMapViewHeight; ++y)
            for (int32_t x = 0; x < kMapViewWidth; ++x) {
                const int32_t mx = ViewX + x, my = ViewY + y;
                const uint16_t displayed = MegaTileMap[MapTileIndex(mx / 32, my / 32)];
                // A megatile is 4 x 4 references to 8 x 8 images. For map pixel (45, 10) the tile
                // is (1, 0) and the reference is (10 / 8) * 4 + 13 / 8 = 5. The low bit of a
                // reference mirrors the image, so column 45 % 8 = 5 would then be read from column
                // 2.
                const uint16_t ref = MegaTiles[displayed & 0x7FFF].refs[((my % 32) / 8) * 4 + (mx % 32) / 8];
                const int32_t px = (ref & 1) ? 7 - mx % 8 : mx % 8;
                const uint8_t model = MiniTileImages[size_t(ref >> 1) * 64 + size_t(my % 8) * 8 + size_t(px)];
                const uint8_t shown = screen[size_t(y) * kScreenWidth + x];
                // On tileset 1 a black terrain pixel may have a star drawn over it, so a
                // difference there does not count.
                wrong += shown != model && !(model == 0 && TilesetIndex == 1);
            }
        return wrong;
    }

    HKARCHIVE archive = nullptr;
    std::vector<uint8_t> screen;
};

TEST_F(TerrainLoadTest, MapOfTheScenarioWriterIsDrawnExactly) {
    LoadMap(0, true);
    // The view is 20 tiles wide, so starting 10 tiles left of the start location centres it. The
    // map is large enough here that no edge shifts the result.
    EXPECT_EQ(ViewX, (30 - 10) * 32);
    EXPECT_EQ(ViewY, (25 - 6) * 32);
    EXPECT_EQ(StoredViewPositions[2][0], ViewX);
    EXPECT_EQ(PaletteTarget[255].peRed, 255);
    EXPECT_EQ(LightTables[4].size(), 257u * 256);
    EXPECT_EQ(ShadowRemapTable[0], ShadeTable[18 * 256]);
    EXPECT_EQ(DrawAndCompare(), 0u);
    const uint32_t hash = Crc32Buffer(screen.data(), uint32_t(kScreenWidth * kMapViewHeight));
    SetViewPosition(0, 0);
    EXPECT_EQ(DrawAndCompare(), 0u);
    // The changed checksum shows that the second comparison looked at a newly drawn part of the
    // map and not at the same picture.
    EXPECT_NE(Crc32Buffer(screen.data(), uint32_t(kScreenWidth * kMapViewHeight)), hash);
}

// The images' remap tables are the tileset's light tables while it is
// loaded, and none after.
TEST_F(TerrainLoadTest, TheRemapTablesAreTheLightTables) {
    LoadMap(0, false);
    // Slot 0 stands for no table, so light table t goes into slot t + 1, and table 4 is found as
    // slot 5.
    for (uint32_t t = 0; t < kLightTableCount; ++t) {
        EXPECT_EQ(RemapTableList[t + 1].table, LightTables[t].data()) << kLightTableNames[t];
        EXPECT_STREQ(RemapTableList[t + 1].name, kLightTableNames[t]);
    }
    EXPECT_EQ(RemapTableList[0].table, nullptr);
    EXPECT_EQ(FindRemapIndex(LightTables[4].data()), kRemapTrans50);
    FreeTerrain();
    // The slots point into the light tables' own storage, so they must be emptied when that is
    // freed.
    EXPECT_EQ(RemapTableList[kRemapTrans50].table, nullptr);
}

TEST_F(TerrainLoadTest, WithoutAStartLocationTheViewStartsAtTheCorner) {
    LoadMap(0, false);
    EXPECT_EQ(ViewX, 0);
    EXPECT_EQ(ViewY, 0);
    EXPECT_EQ(DrawAndCompare(), 0u);
}

TEST_F(TerrainLoadTest, OnlyPlatformShowsTheStars) {
    LoadMap(0, false);
    // The strip of void is in tile row 30, which starts (30 - 20) * 32 = 320 pixels below the top
    // of this view and so is visible.
    SetViewPosition(0, 20 * 32);
    DrawMapLayer(0, 0, 0, nullptr);
    const std::vector<uint8_t> noStars = screen;
    FreeTerrain();
    LoadMap(1, false);
    SetViewPosition(0, 20 * 32);
    // The offsets are global and may have drifted in an earlier test; zeroing them makes the star
    // positions the same on every run.
    for (auto& offset : ParallaxOffsets)
        offset = {0, 0};
    EXPECT_EQ(DrawAndCompare(), 0u); // differs from the terrain only in its black pixels
    uint32_t starPixels = 0;
    for (size_t i = 0; i < size_t(kScreenWidth) * kMapViewHeight; ++i)
        starPixels += screen[i] != noStars[i];
    EXPECT_GT(starPixels, 0u);
}

} // namespace

namespace {

TEST(TilesetTest, MatchHooksRunTheTerrainSteps) {
    // Hooks are global, so they are emptied first, to show that the installer sets them, and again
    // at the end for the tests that follow.
    SetMatchHooks({});
    InstallTerrainMatchHooks();
    EXPECT_EQ(MatchHooksInUse().updateViewScroll, &UpdateViewScroll);
    SetMatchHooks({});
}

} // namespace
