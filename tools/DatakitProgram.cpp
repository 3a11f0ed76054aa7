// What the program's start-up reads beyond the other areas: the network
// strings (string 17 is the set of characters a file name may not hold),
// the map data names and the sound tables.
#include "tools/DatWriter.h"
#include "tools/Datakit.h"
#include "tools/DatakitCreateScreen.h"
#include "tools/TblWriter.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t kMapDataCount = 65;
constexpr uint32_t kNetworkStringCount = 150;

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
    strings[16] = "\\/:*?\"<>|";                               // string 17
    strings[96] = "The map of this game could not be opened."; // string 97: a start that fails at its map
    strings[97] = "This saved game could not be loaded.";      // string 98: refused or unreadable
    strings[109] = "Screenshot saved as %s";                   // string 110
    // The menus' texts: names, profiles and the campaigns' locks.
    strings[5] = "That name cannot be used. Choose another.";
    strings[71] = "Player";
    strings[10] = "Computer"; // string 11: a computer's name on the score screen
    // The computers' names by race and colour number: strings 29.. (Orvani), 37..
    // (Kril) and 45.. (Elthari); the expansion's (145 and on) lie past the
    // table, so its computers take string 11.
    const std::pair<uint32_t, const char*> kComputerNames[] = {{29, "Orvani"}, {37, "Kril"}, {45, "Elthari"}};
    for (const auto& [base, race] : kComputerNames)
        for (uint32_t colour = 0; colour < 8; ++colour)
            strings[base + colour - 1] = std::string(race) + " warlord " + std::to_string(colour + 1);
    strings[87] = "Your commander's record could not be read or written. Campaign progress is not kept.";
    strings[105] = "The next scenario could not be started.";
    strings[140] = "The Kril campaign is meant to follow the Orvani's. Play it anyway?";
    strings[141] = "The Elthari campaign is meant to come last. Play it anyway?";
    strings[142] = "The Orvani campaign of Duskmoor is meant to follow the Elthari's. Play it anyway?";
    strings[143] = "The Kril campaign of Duskmoor is meant to come last. Play it anyway?";
    // The team names and the defeat messages of the victory step: each
    // format takes exactly the one argument it is given.
    for (uint32_t force = 1; force <= 4; ++force)
        strings[17 + force] = "Team " + std::to_string(force); // strings 19..22: 18 + force
    strings[52] = "%s has been defeated.";                     // string 53
    strings[53] = "Computer player %d has been defeated.";     // string 54
    strings[64] = "Cheat enabled.";                            // string 65
    strings[65] = "Cheat disabled.";                           // string 66
    // The chat commands' lines: a mute, an unmute and a whisper sent take
    // the player's name; a whisper received begins with string 80 as it is.
    strings[76] = "%s is ignored.";           // string 77
    strings[77] = "%s is no longer ignored."; // string 78
    strings[78] = "To %s:";                   // string 79
    strings[79] = "Whisper from";             // string 80
    // The capture game's flag notices, each naming the flag's player or team.
    strings[124] = "The flag of %s has been taken.";             // string 125
    strings[126] = "The flag of %s has returned to its beacon."; // string 127
    strings[128] = "The flag of %s has been captured.";          // string 129
    // The Mission Objectives of the game types, by victory mode: melee and
    // free for all, the four greed amounts, slaughter, capture the flag and
    // sudden death.
    strings[116] = "Destroy every enemy building.";                              // string 117
    strings[117] = "Be the first to gather 2500 crystal and gas.";               // string 118
    strings[118] = "Be the first to gather 5000 crystal and gas.";               // string 119
    strings[119] = "Be the first to gather 7500 crystal and gas.";               // string 120
    strings[120] = "Be the first to gather 10000 crystal and gas.";              // string 121
    strings[121] = "Score the most kills and razings before the time runs out."; // string 122
    strings[122] = "Carry the enemy flags to your beacon and keep your own.";    // string 123
    strings[123] = "Destroy every enemy building. No one can build or train.";   // string 124
    AddRaceNetworkStrings(strings);
    return strings;
}

} // namespace

// The campaign missions' scenario folders by mission id: the base game's
// end in ".kvm", the expansion's (ids 32 and above) in ".kvx", each in the
// folder of its campaign's race.
std::vector<std::string> DatakitMapDataNames() {
    std::vector<std::string> names(kMapDataCount);
    for (uint32_t n = 0; n < kMapDataCount; ++n) {
        const char* race = n <= 11 || (n >= 40 && n <= 48) ? "orvani"
                           : n <= 21 || n >= 49            ? "kril"
                                                           : "elthari";
        const bool expansion = n >= 32;
        char number[8];
        std::snprintf(number, sizeof number, "%02u", unsigned(n));
        names[n] = std::string("campaign\\") + (expansion ? "exp\\" : "base\\") + race + number +
                   (expansion ? ".kvx" : ".kvm");
    }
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
