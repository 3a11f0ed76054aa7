// What the program's start-up reads beyond the other areas: the network
// strings (string 17 is the set of characters a file name may not hold),
// the map data names and the sound tables.
#include "tools/DatWriter.h"
#include "tools/Datakit.h"
#include "tools/TblWriter.h"

#include <string>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t kMapDataCount = 65;
constexpr uint32_t kNetworkStringCount = 120;

bool AddTable(DatakitInstall& install, const char* name, const std::vector<std::string>& strings,
              std::string& error) {
    std::vector<uint8_t> bytes;
    if (!WriteStringTable(strings, bytes, error))
        return false;
    install.AddArchiveFile(name, std::move(bytes));
    return true;
}

bool AddDat(DatakitInstall& install, const char* name, const std::vector<DatColumnData>& columns,
            std::string& error) {
    std::vector<uint8_t> bytes;
    if (!WriteDatTable(columns, bytes, error))
        return false;
    install.AddArchiveFile(name, std::move(bytes));
    return true;
}

std::vector<std::string> NetworkStrings() {
    std::vector<std::string> strings(kNetworkStringCount);
    for (uint32_t n = 0; n < kNetworkStringCount; ++n)
        strings[n] = "Network message " + std::to_string(n + 1);
    strings[16] = "\\/:*?\"<>|"; // string 17
    // The team names and the defeat messages of the victory step: each
    // format takes exactly the one argument it is given.
    for (uint32_t force = 0; force < 4; ++force)
        strings[17 + force] = "Team " + std::to_string(force + 1); // strings 18..21
    strings[52] = "%s has been defeated.";                         // string 53
    strings[53] = "Computer player %d has been defeated.";         // string 54
    strings[96] = "The map of this game could not be opened.";     // string 97: a start that fails at its map
    strings[109] = "Screenshot saved as %s";                       // string 110
    return strings;
}

} // namespace

std::vector<std::string> DatakitMapDataNames() {
    std::vector<std::string> names(kMapDataCount);
    for (uint32_t n = 0; n < kMapDataCount; ++n)
        names[n] = "campaign\\mission" + std::to_string(n + 1);
    return names;
}

bool DatakitAddProgram(DatakitInstall& install, std::string& error) {
    if (!AddTable(install, "rez\\network.tbl", NetworkStrings(), error))
        return false;

    std::vector<uint32_t> mapIndices(kMapDataCount);
    for (uint32_t n = 0; n < kMapDataCount; ++n)
        mapIndices[n] = n + 1;
    if (!AddDat(install, "arr\\mapdata.dat", {{4, mapIndices}}, error) ||
        !AddTable(install, "arr\\mapdata.tbl", DatakitMapDataNames(), error))
        return false;

    return true;
}

} // namespace tools
