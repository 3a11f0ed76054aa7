// The install's create-game screen: its dialog resource and its glue strings.
#pragma once
#include <string>
#include <vector>

namespace tools {

class DatakitInstall;

bool DatakitAddCreateScreen(DatakitInstall& install, std::string& error);
// Glue strings of the create-game screen (formats, messages, speed names).
void AddCreateScreenGlueStrings(std::vector<std::string>& strings);
// Network strings 7 to 10: the race names of the race lists.
void AddRaceNetworkStrings(std::vector<std::string>& strings);

} // namespace tools
