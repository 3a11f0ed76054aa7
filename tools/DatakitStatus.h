// The status panel in the synthetic install: the data page's dialog with
// every control in the order the page's ranges need, the races' progress
// bars, the button frames the page's icons and pictures stand on, and the
// texts of its lines and tooltips; and the portraits.
#pragma once
#include "tools/GrpWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

class DatakitInstall;

// "rez\\statdata.bin".
std::string DatakitStatDataDialogText();
// The frames the page uses after the card's two (frames 2 to 36 of the
// race's button frames), in the race's colours.
void DatakitAddStatusButtonFrames(uint32_t race, std::vector<GrpFrameSource>& frames);
// The page's status text entries, by number.
std::vector<std::pair<uint16_t, std::string>> DatakitStatusTexts();
// The page's dialog and the progress-bar pictures "game\\<letter>pbrempt.pcx"
// and "game\\<letter>pbrfull.pcx" of each race.
bool DatakitAddStatusPage(DatakitInstall& install, std::string& error);

// The portraits: "arr\\portdata.tbl" and ".dat", the dialog
// "rez\\statport.bin", the frame pictures "game\\<letter>conover.pcx" and
// the movies "portrait\\<name><variant>.smk" of each race and a neutral one.
bool DatakitAddPortraits(DatakitInstall& install, std::string& error);
uint32_t DatakitPortraitMovieCount();
// The portrait id of a unit type of the group flags (race bits).
uint16_t DatakitPortraitOfRace(uint32_t groupFlags);

} // namespace tools
