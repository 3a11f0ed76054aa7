// The install's multiplayer connection screens: the connection screen, the
// join screen, the default gateway list and their glue strings.
#pragma once
#include <string>
#include <vector>

namespace tools {

class DatakitInstall;

bool DatakitAddConnectScreens(DatakitInstall& install, std::string& error);
// Glue strings of the provider descriptions, the player limit, the gateway
// caption and the replay line of the join screen.
void AddConnectScreenGlueStrings(std::vector<std::string>& strings);

} // namespace tools
