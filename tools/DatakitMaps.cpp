// The install's maps: the program's verification block and two small
// multiplayer maps made by our scenario writer, in the "maps" folder.
#include "tools/Datakit.h"
#include "tools/ScenarioWriter.h"

namespace tools {

namespace {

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
