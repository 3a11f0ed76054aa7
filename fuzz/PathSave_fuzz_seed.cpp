// Writes seed pathing blocks: the saved forms of maps drawn with the map
// builder, with and without contours.
#include "host/HostFile.h"
#include "pathing/Contours.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "pathing/PathSave.h"
#include "state/Terrain.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool SaveMap(const BuiltMap& map, bool withContours, const std::string& path) {
    if (!InstallBuiltMap(map)) {
        return false;
    }
    if (CreatePathRegions() == 0) {
        return false;
    }
    if (!withContours) {
        FreeContours(*PathingData->contours);
        FreeContourHeader(PathingData->contours);
        PathingData->contours = nullptr;
    }
    std::vector<uint8_t> bytes(PathingSaveSize());
    const bool ok = SavePathingData(bytes.data(), uint32_t(bytes.size()), PathPoolImage{}) == 1 &&
                    host::WriteWholeFile(path, bytes.data(), bytes.size());
    FreePathingData();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: PathSave_fuzz_seed FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = SaveMap(BuildMapFromTiles(FilledPicture(16, 8, '.')), false, folder + "/seed0") &&
                    SaveMap(BuildMapFromTiles(VariedMapPicture(40, 30, 9)), true, folder + "/seed1");
    return ok ? 0 : 1;
}
