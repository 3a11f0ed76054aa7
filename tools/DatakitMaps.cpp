// The install's maps: the program's verification block and two small
// multiplayer maps made by our scenario writer, in the "maps" folder, with
// terrain that reads at a glance: bases on plateaus, a river, rough ground.
// A third, a league map, is signed with a key made here for this install:
// only its public half goes into the install ("QUELMARNKEY.pem").
#include "tools/DatakitMaps.h"
#include "host/HostCrypto.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DatakitTileset.h"
#include "tools/ScenarioWriter.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace tools {

namespace {

// A force whose players start at random start locations of the map.
constexpr uint8_t kForceRandomStart = 0x01;

// The terrain of the two-player maps, one character a tile (the tileset's
// picture letters): each base on a plateau of high ground ringed by cliffs
// with a way down towards the middle, a river from corner to corner with a
// ford, patches of rough ground between.
std::vector<std::string> TwoPlayerTerrain(uint32_t size, uint32_t seed) {
    std::vector<std::string> rows(size, std::string(size, '.'));
    const int32_t bases[2][2] = {{8, 8}, {int32_t(size) - 8, int32_t(size) - 8}};
    const int32_t n = int32_t(size);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            char& t = rows[size_t(y)][size_t(x)];
            if (art::Noise(x * 8, y * 8, 40, seed) > 178)
                t = 'r';
            const int32_t river = x + y - (n - 1);
            if (river >= -2 && river <= 2 && std::abs(x - y) > 4)
                t = '#';
            for (const auto& base : bases) {
                const int32_t dx = x - base[0], dy = y - base[1];
                if (dx * dx + dy * dy <= 100)
                    t = 'h';
            }
        }
    // Cliffs ring each plateau, one tile wide, but for the way down that
    // runs from it towards the map's middle.
    const std::vector<std::string> plateau = rows;
    const auto high = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < n && y < n && plateau[size_t(y)][size_t(x)] == 'h';
    };
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            if (high(x, y))
                continue;
            bool rim = false;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    rim |= high(x + dx, y + dy);
            const bool ramp = std::abs(x - y) <= 1;
            if (rim && !ramp)
                rows[size_t(y)][size_t(x)] = 'm';
        }
    return rows;
}

ScenarioDescription TwoPlayerMap(const char* title, uint16_t version, uint16_t tileset) {
    ScenarioDescription d;
    d.version = version;
    d.width = 64;
    d.height = 64;
    d.tileset = tileset;
    // Two open slots of one force whose players start at a random one of
    // the two bases, each choosing a race.
    d.slotTypes = {6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    d.races = {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    d.forces = {0, 0, 0, 0, 0, 0, 0, 0};
    d.forceFlags = {kForceRandomStart, 0, 0, 0};
    d.strings = {title, "Two bases across a river.", "Commanders", "Anywhere"};
    d.forceNames = {3, 0, 0, 0};
    d.units = {
        ChkUnit{1, 256, 256, 214, 0},
        ChkUnit{2, 1792, 1792, 214, 1},
        ChkUnit{3, 320, 384, 176, 11, 0, 0x10, 100, 100, 100, 1500, 0, 0, 0},
        ChkUnit{4, 1728, 1664, 176, 11, 0, 0x10, 100, 100, 100, 1500, 0, 0, 0},
    };
    d.locations = {ChkLocation{0, 0, 64 * 32, 64 * 32, 4, 0}};
    d.tiles = DatakitTwoPlayerTiles(tileset);
    return d;
}

// The league map: a ladder condition file, the whole map signed as a block
// for its file name. The private key lives only while the install is made.
bool AddLeagueMap(DatakitInstall& install, std::string& error) {
    constexpr uint32_t kKeyBits = 2048;
    std::string privatePem, publicPem;
    if (!host::RsaGenerateKey(kKeyBits, privatePem, publicPem)) {
        error = "the league maps' signing key could not be made";
        return false;
    }
    MapArchiveExtras extras;
    extras.files.push_back({"Ladder_2.cnd", {'c', 'n', 'd'}});
    extras.privateKeyPem = privatePem;
    extras.signatureBytes = kKeyBits / 8;
    extras.blockName = kDatakitLeagueMapName;
    std::vector<uint8_t> image;
    if (!BuildMapArchive(BuildScenarioChk(TwoPlayerMap("Ladder Crossing", 205, 1)), extras, image, error))
        return false;
    install.AddLooseFile(std::string("maps\\") + kDatakitLeagueMapName, std::move(image));
    install.AddLooseFile("QUELMARNKEY.pem", std::vector<uint8_t>(publicPem.begin(), publicPem.end()));
    return true;
}

} // namespace

std::vector<uint16_t> DatakitTwoPlayerTiles(uint16_t tileset) {
    return DatakitTilesFromPicture(TwoPlayerTerrain(kDatakitMapSize, tileset));
}

bool DatakitAddMaps(DatakitInstall& install, std::string& error) {
    install.AddLooseFile("QUELMARNVCOD.bin", MakeVerificationBlock());
    struct Map {
        const char* file;
        const char* title;
        uint16_t version;
        uint16_t tileset;
    };
    constexpr Map kMaps[] = {
        {"maps\\(2)Korv Crossing.grv", "Korv Crossing", 205, 1},
        {"maps\\(2)Old Ford.grv", "Old Ford", 63, 0},
    };
    for (const Map& m : kMaps) {
        std::vector<uint8_t> image;
        if (!BuildMapArchive(BuildScenarioChk(TwoPlayerMap(m.title, m.version, m.tileset)), {}, image, error))
            return false;
        install.AddLooseFile(m.file, std::move(image));
    }
    return AddLeagueMap(install, error);
}

} // namespace tools
