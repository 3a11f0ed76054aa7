// The install's load-game screen: its dialog resource and its glue string.
#pragma once
#include <string>
#include <vector>

namespace tools {

class DatakitInstall;

bool DatakitAddLoadScreen(DatakitInstall& install, std::string& error);
// Glue string 22: the question before a saved game is deleted.
void AddLoadScreenGlueStrings(std::vector<std::string>& strings);

} // namespace tools
