// The install's maps for the map list (see the header). Each map has
// one slot and one start location a player, each player in a force of
// its own, a base's resources at each start (a row of mineral fields on the
// side of the nearer map edge and a gas vent towards the middle), the same
// resources free for an expansion at every start position the map's
// players do not take, and rough ground scattered over plain ground.
#include "tools/DatakitMapFolder.h"

#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DatakitTileset.h"
#include "tools/ScenarioWriter.h"

#include <algorithm>
#include <cstdint>

namespace tools {

namespace {

constexpr uint16_t kStartLocation = 214;
constexpr uint16_t kMineralField = 176;
constexpr uint16_t kGasVent = 188;
constexpr uint8_t kNeutralOwner = 11;
constexpr uint32_t kTilePixels = 32;
constexpr uint32_t kMineralAmount = 1500;
constexpr uint32_t kGasAmount = 5000;
constexpr int32_t kFieldsABase = 8;
constexpr int32_t kFieldWidth = 64;
constexpr int32_t kFieldRowDistance = 160; // from the start to the row of fields
constexpr int32_t kVentDistance = 256;     // from the start to the gas vent
// The vent's box (four tiles by three) lies on whole tiles, as the gas
// building raised on it must: its middle is half a tile below a tile edge.
constexpr int32_t kVentTileOffset = 16;
constexpr uint8_t kComputerSlot = 5;
constexpr uint8_t kOpenSlot = 6;
constexpr uint8_t kSelectableRace = 5;
constexpr uint8_t kKril = 0;
constexpr uint8_t kOrvani = 1;

// Start positions in eighths of the map side, clockwise from the top left.
constexpr uint8_t kStarts[8][2] = {{1, 1}, {7, 7}, {7, 1}, {1, 7}, {4, 1}, {4, 7}, {1, 4}, {7, 4}};

std::vector<std::string> FolderMapTerrain(uint32_t size, uint32_t seed) {
    std::vector<std::string> rows(size, std::string(size, '.'));
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            if (art::Noise(int32_t(x) * 8, int32_t(y) * 8, 40, seed) > 182)
                rows[y][x] = 'r';
    return rows;
}

// A map played on its own settings brings its players' bases: a main
// building at each start with four workers below it, Kril for the players
// and Orvani for the computers; the melee rules end the game.
void AddOwnBases(ScenarioDescription& d, const DatakitFolderMap& map, uint32_t& instance) {
    constexpr uint16_t kMainBuildings[] = {131, 106};
    constexpr uint16_t kWorkers[] = {41, 7};
    constexpr uint32_t kWorkerCount = 4;
    const uint32_t side = uint32_t(map.size) * kTilePixels;
    for (uint8_t p = 0; p < map.players; ++p) {
        const uint32_t race = d.races[p];
        const uint16_t x = uint16_t(side * kStarts[p][0] / 8), y = uint16_t(side * kStarts[p][1] / 8);
        d.units.push_back(ChkUnit{instance++, x, y, kMainBuildings[race], p});
        for (uint32_t i = 0; i < kWorkerCount; ++i)
            d.units.push_back(
                ChkUnit{instance++, uint16_t(x - 36 + 24 * i), uint16_t(y + 80), kWorkers[race], p});
    }
    d.triggers = MeleeVictoryRules();
}

ChkUnit Resource(uint32_t instance, int32_t x, int32_t y, uint16_t type, uint32_t amount) {
    return ChkUnit{instance, uint16_t(x), uint16_t(y), type, kNeutralOwner, 0, 0x10, 100, 100, 100,
                   amount,   0,           0,           0};
}

// A base's resources around the point (x, y) of a map `side` pixels wide:
// the fields in a row towards the nearer top or bottom edge, where they
// stand out of the way to the middle, the gas vent to the side of the middle.
void AddBaseResources(ScenarioDescription& d, uint32_t& instance, int32_t x, int32_t y, int32_t side) {
    const int32_t rowY = y < side / 2 ? y - kFieldRowDistance : y + kFieldRowDistance;
    const int32_t firstX = x - (kFieldsABase - 1) * kFieldWidth / 2;
    for (int32_t i = 0; i < kFieldsABase; ++i)
        d.units.push_back(
            Resource(instance++, firstX + kFieldWidth * i, rowY, kMineralField, kMineralAmount));
    const int32_t ventX = x <= side / 2 ? x + kVentDistance : x - kVentDistance;
    d.units.push_back(Resource(instance++, ventX, y + kVentTileOffset, kGasVent, kGasAmount));
}

ScenarioDescription FolderMap(const DatakitFolderMap& map) {
    ScenarioDescription d;
    d.version = map.version;
    d.width = d.height = map.size;
    d.tileset = map.tileset;
    d.slotTypes.fill(0);
    d.slotTypes[11] = 7;
    d.races.fill(0);
    d.forces.fill(0);
    const uint8_t humans = uint8_t(map.players - map.computers);
    for (uint8_t p = 0; p < map.players; ++p) {
        const bool computer = p >= humans;
        d.slotTypes[p] = computer ? kComputerSlot : kOpenSlot;
        d.races[p] = map.computers == 0 ? kSelectableRace : computer ? kOrvani : kKril;
        d.forces[p] = uint8_t(p % 4);
    }
    d.strings = {map.title,
                 std::to_string(map.players) + " players, " + std::to_string(map.size) + " by " +
                     std::to_string(map.size) + " tiles.",
                 "Force 1",
                 "Force 2",
                 "Force 3",
                 "Force 4",
                 "Anywhere"};
    d.forceNames = {3, 4, 5, 6};
    uint32_t instance = 1;
    const uint32_t side = uint32_t(map.size) * kTilePixels;
    for (uint8_t p = 0; p < 8; ++p) {
        const uint16_t x = uint16_t(side * kStarts[p][0] / 8), y = uint16_t(side * kStarts[p][1] / 8);
        if (p < map.players)
            d.units.push_back(ChkUnit{instance++, x, y, kStartLocation, p});
        AddBaseResources(d, instance, x, y, int32_t(side));
    }
    if (map.computers > 0)
        AddOwnBases(d, map, instance);
    d.locations = {ChkLocation{0, 0, int32_t(side), int32_t(side), 7, 0}};
    d.tiles = DatakitTilesFromPicture(FolderMapTerrain(map.size, map.size + map.players));
    return d;
}

} // namespace

const std::vector<DatakitFolderMap>& DatakitFolderMaps() {
    static const std::vector<DatakitFolderMap> kMaps = {
        {"maps\\(2)Twin Fords.kvm", "Twin Fords", 63, 0, 64, 2},
        {"maps\\(3)Three Hills.kvm", "Three Hills", 63, 0, 96, 3},
        {"maps\\(4)Four Corners.kvm", "Four Corners", 63, 0, 128, 4},
        {"maps\\(8)Great Plain.kvm", "Great Plain", 63, 0, 128, 8},
        {"maps\\Skirmish\\(2)Narrow Pass.kvm", "Narrow Pass", 63, 0, 64, 2},
        {"maps\\Skirmish\\(6)Six Wells.kvm", "Six Wells", 63, 0, 96, 6},
        {"maps\\Duskmoor\\(2)Ember Shore.kvx", "Ember Shore", 205, 1, 64, 2},
        {"maps\\Duskmoor\\(4)Ash Fields.kvx", "Ash Fields", 205, 1, 96, 4},
        {"maps\\Outpost.kvm", "Outpost", 63, 0, 64, 2, 1},
    };
    return kMaps;
}

std::vector<uint8_t> DatakitFolderMapScenario(const DatakitFolderMap& map) {
    return BuildScenarioChk(FolderMap(map));
}

bool DatakitAddMapFolder(DatakitInstall& install, std::string& error) {
    for (const DatakitFolderMap& map : DatakitFolderMaps()) {
        std::vector<uint8_t> image;
        if (!BuildMapArchive(DatakitFolderMapScenario(map), {}, image, error))
            return false;
        install.AddLooseFile(map.file, std::move(image));
    }
    return true;
}

// Glue string n is strings[n - 1].
void AddMapListGlueStrings(std::vector<std::string>& strings) {
    strings.resize(std::max<size_t>(strings.size(), 180));
    const std::pair<uint32_t, const char*> kTexts[] = {
        {28, "Up One Level"},
        {30, "Players: %d"},
        {32, "Size: %d x %d"},
        {35, "Computer slots: %d"},
        {37, "Human slots: %d"},
        {39, "Tileset: Badlands"},
        {40, "Tileset: Space Platform"},
        {41, "Tileset: Installation"},
        {42, "Tileset: Ash World"},
        {43, "Tileset: Jungle"},
        {44, "Tileset: Desert"},
        {45, "Tileset: Ice"},
        {46, "Tileset: Twilight"},
        {47, "Saved game"},
        {48, "Map: %s"},
        {60, "This map was made for another version of the game."},
        {61, "Reading the map..."},
        {62, "The file name is too long."},
        {63, "This map cannot be read."},
        {65, "The saved game's file name is too long."},
        {66, "This saved game cannot be read."},
        {67, "This saved game was made by another version of the game."},
        {178, "Replay"},
    };
    for (const auto& [n, text] : kTexts)
        strings[n - 1] = text;
}

} // namespace tools
