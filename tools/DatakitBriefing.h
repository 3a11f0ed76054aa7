// The install's briefing rooms and the campaign missions' briefing scripts.
#pragma once
#include "tools/Datakit.h"
#include "tools/ScenarioWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The three rooms' dialogs and frame pictures.
bool DatakitAddBriefingRooms(DatakitInstall& install, std::string& error);
// A campaign mission's briefing trigger for every player: the player's
// commander (race) in slot 0 and the enemy's in slot 2, the objectives
// (scenario string firstString) and two transmissions (the next two
// strings); a lesson also reveals the skip-tutorial controls.
ChkTrigger DatakitMissionBriefing(uint8_t race, uint8_t enemy, uint32_t firstString, bool lesson);
// Those three strings for a mission of the people.
std::vector<std::string> DatakitMissionBriefingStrings(const std::string& people, uint32_t number);

} // namespace tools
