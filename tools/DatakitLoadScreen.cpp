// The install's load-game screen (see the header).
#include "tools/DatakitLoadScreen.h"

#include "tools/Datakit.h"
#include "tools/DialogBuilder.h"

#include <algorithm>
#include <utility>

namespace tools {

namespace {

// The saved games (6) on the left, the chosen one's map, players and size
// (8 to 10) on the right; Load (4), Delete (7) and Cancel (5) below. The
// title (1), the hint (2) and the details' caption (3) slide in.
const char kLoadScreen[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,56,519,95 text "Load a saved game" flags visible|huge
list id 6 rect 40,104,319,379 flags visible|interactive
ltext id 3 rect 340,104,599,123 text "Saved game" flags visible|large
ltext id 8 rect 340,132,599,149 text "" flags visible
ltext id 9 rect 340,152,599,169 text "" flags visible
ltext id 10 rect 340,172,599,189 text "" flags visible
ctext id 2 rect 40,388,599,405 text "Choose the game to go on with." flags visible|small
button id 4 rect 40,420,199,447 text "LLoad" flags visible|interactive|charhotkey|enter frame 0
button id 7 rect 240,420,399,447 text "DDelete" flags visible|interactive|charhotkey frame 0
button id 5 rect 440,420,599,447 text "CCancel" flags visible|interactive|charhotkey|escape frame 0
)";

} // namespace

bool DatakitAddLoadScreen(DatakitInstall& install, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!BuildDialogResource(kLoadScreen, bytes, error)) {
        error = "rez\\gluLoad.bin: " + error;
        return false;
    }
    install.AddArchiveFile("rez\\gluLoad.bin", std::move(bytes));
    return true;
}

// Glue string n is strings[n - 1].
void AddLoadScreenGlueStrings(std::vector<std::string>& strings) {
    strings.resize(std::max<size_t>(strings.size(), 22));
    strings[21] = "Delete this saved game?";
}

} // namespace tools
