// The install's create-game screen (see the header).
#include "tools/DatakitCreateScreen.h"

#include "tools/Datakit.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

namespace tools {

namespace {

// The single-player create-game screen: the map list (5) with its folder
// (6), the game type (17), sub-type (18) and speed (16) on the left, the
// map's details (7 to 11, 36, 37) and the player slots on the right: the
// local player's slot (20) and race (28), the opponents (21 to 27) and
// their races (29 to 35).
const char kCreateScreen[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,8,519,39 text "Custom game" flags visible|huge
ltext id 6 rect 28,50,299,65 text "" flags visible
list id 5 rect 28,66,299,265 flags visible|interactive
ltext id 38 rect 28,278,129,293 text "Game type:" flags visible
combo id 17 rect 130,276,299,295 flags visible|interactive
ltext id 14 rect 28,304,129,319 text "" flags visible
combo id 18 rect 130,302,299,321 flags visible|interactive
ltext id 15 rect 28,332,299,347 text "" flags visible
hscroll id 16 rect 28,352,299,367 flags visible|interactive max 6 page 1
ltext id 7 rect 320,50,611,67 text "" flags visible|large
ltext id 8 rect 320,68,611,147 text "" flags visible|small
ltext id 9 rect 320,152,611,167 text "" flags visible
ltext id 10 rect 320,168,611,183 text "" flags visible
ltext id 11 rect 320,184,611,199 text "" flags visible
ltext id 36 rect 320,200,611,215 text "" flags visible
ltext id 37 rect 320,216,611,231 text "" flags visible
combo id 20 rect 320,238,479,257 flags visible|interactive
combo id 28 rect 486,238,611,257 flags visible|interactive
combo id 21 rect 320,262,479,281 flags visible|interactive
combo id 29 rect 486,262,611,281 flags visible|interactive
combo id 22 rect 320,286,479,305 flags visible|interactive
combo id 30 rect 486,286,611,305 flags visible|interactive
combo id 23 rect 320,310,479,329 flags visible|interactive
combo id 31 rect 486,310,611,329 flags visible|interactive
combo id 24 rect 320,334,479,353 flags visible|interactive
combo id 32 rect 486,334,611,353 flags visible|interactive
combo id 25 rect 320,358,479,377 flags visible|interactive
combo id 33 rect 486,358,611,377 flags visible|interactive
combo id 26 rect 320,382,479,401 flags visible|interactive
combo id 34 rect 486,382,611,401 flags visible|interactive
combo id 27 rect 320,406,479,425 flags visible|interactive
combo id 35 rect 486,406,611,425 flags visible|interactive
button id 12 rect 20,440,179,467 text "OOK" flags visible|interactive|charhotkey|enter frame 0
button id 13 rect 460,440,619,467 text "CCancel" flags visible|interactive|charhotkey|escape frame 0
)";

// The multiplayer form: the same map list, choices and details without the
// player slots (20 to 35), which the lobby sets, under its own title.
std::string MultiplayerCreateScreen() {
    std::istringstream lines(kCreateScreen);
    std::string out, line;
    while (std::getline(lines, line)) {
        int id = 0;
        if (std::sscanf(line.c_str(), "combo id %d", &id) == 1 && id >= 20 && id <= 35)
            continue;
        if (line.find("\"Custom game\"") != std::string::npos)
            line.replace(line.find("\"Custom game\""), 13, "\"Create a network game\"");
        out += line + "\n";
    }
    return out;
}

} // namespace

bool DatakitAddCreateScreen(DatakitInstall& install, std::string& error) {
    return DatakitAddDialogResource(install, "rez\\gluCustm.bin", kCreateScreen, error) &&
           DatakitAddDialogResource(install, "rez\\gluCreat.bin", MultiplayerCreateScreen().c_str(), error);
}

// Glue string n is strings[n - 1].
void AddCreateScreenGlueStrings(std::vector<std::string>& strings) {
    strings.resize(std::max<size_t>(strings.size(), 180));
    const std::pair<uint32_t, const char*> kTexts[] = {
        {31, "%c%s"},
        {33, "%c%s"},
        {34, "%c%s"},
        {36, "%c%s"},
        {38, "%c%s"},
        {51, "This map cannot be read."},
        {52, "The game could not be created."},
        {54, "This map does not suit the chosen game type."},
        {55, "The game could not be created on the network."},
        {57, "Choose at least one computer opponent."},
        {58, "This map has no computer players for a game on its own settings."},
        {59, "This tileset is played on the map's own settings only."},
        {85, "Slowest"},
        {86, "Slower"},
        {87, "Slow"},
        {88, "Normal"},
        {89, "Fast"},
        {90, "Faster"},
        {91, "Fastest"},
        {93, "Game speed: "},
        {132, "Computer"},
        {134, "Closed"},
        {179, "Replays"}, // the title of the screen in replay mode
    };
    for (const auto& [n, text] : kTexts)
        strings[n - 1] = text;
}

void AddRaceNetworkStrings(std::vector<std::string>& strings) {
    strings.resize(std::max<size_t>(strings.size(), 10));
    strings[6] = "Kril";
    strings[7] = "Orvani";
    strings[8] = "Elthari";
    strings[9] = "Random";
}

} // namespace tools
