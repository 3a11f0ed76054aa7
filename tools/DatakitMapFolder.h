// The install's maps in the map list's folders: melee maps of several sizes
// and player counts in "maps", a sub-folder of them, the expansion's maps
// in "maps\\Duskmoor", a map with a computer player for a game on the map's
// own settings, and the glue strings of the map list's details.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

class DatakitInstall;

struct DatakitFolderMap {
    const char* file; // game name below the program folder
    const char* title;
    uint16_t version;
    uint16_t tileset;
    uint16_t size;   // tiles a side
    uint8_t players; // start positions, each an open slot of its own force
    // Of the players, the last ones are the map's computers; a map with
    // computers is played on its own settings: its players are Kril and its
    // computers Orvani.
    uint8_t computers = 0;
};
// The maps DatakitAddMapFolder writes.
const std::vector<DatakitFolderMap>& DatakitFolderMaps();
// The scenario of one of them, as its archive holds it.
std::vector<uint8_t> DatakitFolderMapScenario(const DatakitFolderMap& map);
bool DatakitAddMapFolder(DatakitInstall& install, std::string& error);

// Glue strings of the map list and its details.
void AddMapListGlueStrings(std::vector<std::string>& strings);

} // namespace tools
