// The install's lobby screen: its dialog, the latency icons, the map
// preview's dialog and the lobby's glue strings.
#pragma once
#include <string>
#include <vector>

namespace tools {

class DatakitInstall;

bool DatakitAddLobby(DatakitInstall& install, std::string& error);
// Glue strings of the lobby (start checks, leave reasons, slot menus).
void AddLobbyGlueStrings(std::vector<std::string>& strings);

} // namespace tools
