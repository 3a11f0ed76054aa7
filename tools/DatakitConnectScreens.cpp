// The install's multiplayer connection screens (see the header).
#include "tools/DatakitConnectScreens.h"

#include "tools/Datakit.h"

#include <algorithm>
#include <utility>

namespace tools {

namespace {

// The connection screen: the provider list (5) on the left with the chosen
// provider's name (6), player limit (7) and description (8) on the right;
// the gateway panel (11) with its list (12), caption (13) and frame (14)
// below the details, shown for the online service only.
const char kConnectionScreen[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,8,519,39 text "Multiplayer connection" flags visible|huge
ctext id 2 rect 28,50,299,65 text "Choose how to connect:" flags visible
list id 5 rect 28,66,299,265 flags visible|interactive
ltext id 3 rect 320,50,611,65 text "" flags visible
ltext id 6 rect 320,66,611,85 text "" flags visible|large
ltext id 7 rect 320,90,611,107 text "" flags visible
ltext id 8 rect 320,112,611,231 text "" flags visible|small
ltext id 4 rect 320,236,611,251 text "" flags visible
ltext id 11 rect 28,280,299,297 text "" flags visible
ltext id 13 rect 28,300,299,317 text "" flags small
list id 12 rect 28,320,299,419 flags interactive
ltext id 14 rect 28,422,299,431 text "" flags small
button id 9 rect 320,440,479,467 text "OOK" flags visible|interactive|charhotkey|enter frame 0
button id 10 rect 490,440,619,467 text "CCancel" flags visible|interactive|charhotkey|escape frame 0
)";

// The join screen: the game list (5) and the chosen game's details.
const char kJoinScreen[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,8,519,39 text "Join a game" flags visible|huge
ltext id 2 rect 28,50,299,65 text "Games on the network:" flags visible
list id 5 rect 28,66,299,405 flags visible|interactive
ltext id 3 rect 320,50,611,67 text "Game details" flags visible|large
ltext id 7 rect 320,70,611,89 text "" flags visible|large
ltext id 8 rect 320,94,611,111 text "" flags visible
ltext id 6 rect 320,116,469,133 text "" flags visible
ltext id 9 rect 470,116,611,133 text "" flags visible
ltext id 10 rect 320,138,611,155 text "" flags visible
ltext id 11 rect 320,160,611,177 text "" flags visible
ltext id 12 rect 320,182,611,199 text "" flags visible
ltext id 4 rect 320,204,611,221 text "" flags visible
button id 15 rect 20,440,179,467 text "CCreate game" flags visible|interactive|charhotkey frame 0
button id 13 rect 300,440,459,467 text "JJoin" flags visible|interactive|charhotkey|enter frame 0
button id 14 rect 470,440,619,467 text "BBack" flags visible|interactive|charhotkey|escape frame 0
)";

// The modem screen: the phone list (11) with Connect, Add, Delete, Create
// and Cancel; the dial's status, the phone entry and the line choices.
const char kModemScreen[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,8,519,39 text "Modem and direct link" flags visible|huge
ltext id 10 rect 28,50,299,65 text "Numbers:" flags visible
list id 11 rect 28,66,299,345 flags visible|interactive
ltext id 12 rect 320,50,611,65 text "" flags visible
ltext id 13 rect 320,66,611,185 text "" flags visible|small
ltext id 2 rect 320,190,611,207 text "" flags visible
ltext id 3 rect 28,350,299,367 text "" flags visible
button id 7 rect 28,380,187,407 text "AAdd number" flags visible|interactive|charhotkey frame 0
button id 8 rect 200,380,359,407 text "DDelete" flags visible|interactive|charhotkey frame 0
ltext id 4 rect 380,380,611,397 text "" flags visible
button id 9 rect 20,440,179,467 text "RCreate game" flags visible|interactive|charhotkey frame 0
button id 5 rect 300,440,459,467 text "CConnect" flags visible|interactive|charhotkey|enter frame 0
button id 6 rect 470,440,619,467 text "BBack" flags visible|interactive|charhotkey|escape frame 0
)";
// The box is centred on the 640 by 480 screen: (640 - 380) / 2 = 130 across and (480 - 150) / 2 =
// 165 down, so a new size needs a new pos. Its rects count from the box's own corner, and right
// and bottom edges are inclusive: the button covers 110 to 269, which leaves 110 free on both
// sides of 380. "Cancel" lacks charhotkey, so its text has no extra hotkey letter in front, unlike
// "CCancel" on the full screens.
const char kModemStatus[] = R"(dialog pos 130,165 size 380,150 flags visible
ctext id 1 rect 20,14,359,43 text "" flags visible
ctext id 2 rect 20,52,359,73 text "" flags visible
button id 3 rect 110,108,269,135 text "Cancel" flags visible|interactive|escape frame 0
)";
// Centred like the status box, here with (480 - 200) / 2 = 140 down. The edits and buttons hold
// ids 1 to 4 and the fixed labels 5 to 7, so the ids do not follow the order of the lines. Each
// edit starts two pixels above its label, 38 against 40, and ends on the same row.
const char kModemEntry[] = R"(dialog pos 130,140 size 380,200 flags visible
ctext id 5 rect 20,10,359,29 text "A number to remember" flags visible
ltext id 6 rect 20,40,119,59 text "Name:" flags visible
edit id 1 rect 120,38,339,59 flags visible|interactive
ltext id 7 rect 20,80,119,99 text "Number:" flags visible
edit id 2 rect 120,78,339,99 flags visible|interactive
button id 3 rect 20,158,179,185 text "OK" flags visible|interactive|enter frame 0
button id 4 rect 200,158,359,185 text "Cancel" flags visible|interactive|escape frame 0
)";
// One layout serves two resources, rez\gluModemList.bin and rez\gluATZoneList.bin, so a change to
// an id or rect here shows in both. It has no title, only the list and its two buttons. Centred
// again: (480 - 250) / 2 = 115 down.
const char kLineChoice[] = R"(dialog pos 130,115 size 380,250 flags visible
list id 1 rect 20,14,359,193 flags visible|interactive
button id 2 rect 20,208,179,235 text "OK" flags visible|interactive|enter frame 0
button id 3 rect 200,208,359,235 text "Cancel" flags visible|interactive|escape frame 0
)";

// The default gateways of the online service: server, time zone in hours
// (a Win32 bias, positive west of Greenwich) and the name shown.
const char kGateways[] = "# Gatherhall gateways: server, time zone (hours west of Greenwich), name\r\n"
                         "west.gatherhall.invalid 8 Western Hall\r\n"
                         "east.gatherhall.invalid 5 Eastern Hall\r\n"
                         "north.gatherhall.invalid -1 Northern Hall\r\n"
                         "south.gatherhall.invalid -9 Southern Hall\r\n";

} // namespace

// Turns each dialog text into a resource of the install, then adds the gateway list. The first
// dialog that fails ends the work with false; dialogs added before it are not taken back here, and
// the gateway list is then left out. The function writes nothing to error itself but hands it on
// to DatakitAddDialogResource.
bool DatakitAddConnectScreens(DatakitInstall& install, std::string& error) {
    // Archive name first, dialog text second. The doubled backslash is C++ escaping, so the name
    // itself holds a single one.
    const std::pair<const char*, const char*> kDialogs[] = {
        {"rez\\gluConn.bin", kConnectionScreen}, {"rez\\gluJoin.bin", kJoinScreen},
        {"rez\\gluModem.bin", kModemScreen},     {"rez\\gluModemStatus.bin", kModemStatus},
        {"rez\\gluModemEntry.bin", kModemEntry}, {"rez\\gluModemList.bin", kLineChoice},
        {"rez\\gluATZoneList.bin", kLineChoice}};
    for (const auto& [name, text] : kDialogs)
        if (!DatakitAddDialogResource(install, name, text, error))
            return false;
    // Reached only once all the dialogs are in. The name stands last on its line because it may
    // contain a space, as in "5 Eastern Hall"; the lines end in CR LF.
    install.AddArchiveText("rez\\gateways.txt", kGateways);
    return true;
}

// Glue string n is strings[n - 1].
void AddConnectScreenGlueStrings(std::vector<std::string>& strings) {
    // Only ever grows the list: 120 strings become 190 with empty ones at the end, while 250 stay
    // 250. 190 is the highest number in the table below, so an entry above it needs this figure
    // raised too, or the write would land past the end. The explicit size_t is needed because
    // size() and 190 differ in type.
    strings.resize(std::max<size_t>(strings.size(), 190));
    // Numbers missing here, such as 70 or 84 to 99, keep whatever text the list already had. %s
    // and %u are stored as they stand, since nothing is formatted here. A number must be at least
    // 1, as 0 - 1 would wrap round to a huge unsigned index.
    const std::pair<uint32_t, const char*> kTexts[] = {
        {68, "Phone Book"},
        {69, "Number "},
        {71, "Forget this number?"},
        {72, "Replace the number of %s?"},
        {73, "The phone book is full: delete a number first."},
        {74, "The line could not be opened."},
        {75, "No modem was found on this computer."},
        {76, "The other side plays another version of Korvantis."},
        {77, "The other side did not answer."},
        {78, "There is no line: check the cable or the modem."},
        {79, "The line was dropped."},
        {80, "No network connection could be made."},
        {81, "The call did not reach a game."},
        {82, "Leave the game that answered?"},
        {83, "Choose a number and Connect, or wait for a call; Create game makes one for the other side."},
        {100, "Play against one other commander over a telephone line."},
        {101, "Play against one other commander over a cable between two computers."},
        {102, "Play with up to eight commanders on an IPX network."},
        {103, "Meet commanders from everywhere on the Gatherhall service."},
        {104, "Maximum players: %u"},
        {178, "Replay"},
        {185, "Gateway:"},
        {190, "Play with up to eight commanders on your local network or over the internet."},
    };
    // Replaces any text already in the slot: 68 goes to index 67 and 190 to index 189, the last
    // slot the resize guarantees. A second call therefore gives the same result.
    for (const auto& [n, text] : kTexts)
        strings[n - 1] = text;
}

} // namespace tools
