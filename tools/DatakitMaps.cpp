// The install's maps: the program's verification block and two small
// multiplayer maps made by our scenario writer, in the "maps" folder.
#include "tools/Datakit.h"
#include "tools/DatakitTileset.h"
#include "tools/ScenarioWriter.h"

namespace tools {

namespace {

// Ground with a river from the top right to the bottom left, a ford in its
// middle, and a plateau in each of the two empty corners.
std::vector<std::string> RiverPicture(uint32_t side) {
    std::vector<std::string> rows(side, std::string(side, '.'));
    const int32_t last = int32_t(side) - 1, middle = int32_t(side) / 2;
    for (int32_t y = 0; y <= last; ++y) {
        for (int32_t x = 0; x <= last; ++x) {
            const int32_t fromRiver = x + y - last;
            const bool ford = x >= middle - 2 && x <= middle + 1;
            if (fromRiver >= -1 && fromRiver <= 1 && !ford)
                rows[size_t(y)][size_t(x)] = '#';
            const bool lowerLeft = x >= 4 && x <= 10 && y >= last - 12 && y <= last - 5;
            const bool upperRight = x >= last - 10 && x <= last - 4 && y >= 4 && y <= 12;
            if (lowerLeft || upperRight)
                rows[size_t(y)][size_t(x)] = 'h';
        }
    }
    return rows;
}

ScenarioDescription TwoPlayerMap(const char* title, uint16_t version, uint16_t tileset) {
    ScenarioDescription d;
    d.version = version;
    d.width = 64;
    d.height = 64;
    d.tileset = tileset;
    d.slotTypes = {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    d.races = {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    d.forces = {0, 1, 0, 0, 0, 0, 0, 0};
    d.strings = {title, "Two bases across a river.", "West", "East", "Anywhere"};
    d.forceNames = {3, 4, 0, 0};
    d.units = {
        ChkUnit{1, 256, 256, 214, 0},
        ChkUnit{2, 1792, 1792, 214, 1},
        ChkUnit{3, 320, 384, 176, 11, 0, 0x10, 100, 100, 100, 1500, 0, 0, 0},
        ChkUnit{4, 1728, 1664, 176, 11, 0, 0x10, 100, 100, 100, 1500, 0, 0, 0},
    };
    d.locations = {ChkLocation{0, 0, 64 * 32, 64 * 32, 5, 0}};
    d.tiles = DatakitTilesFromPicture(RiverPicture(64));
    return d;
}

} // namespace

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
    return true;
}

} // namespace tools
