// The install's dialog toolkit data: one skin per menu palette set and the
// main menu's dialog resource.
#include "tools/DatakitDialogs.h"

#include "tools/Datakit.h"
#include "tools/DialogBuilder.h"

#include <algorithm>

namespace tools {

namespace {

struct FrameSize {
    uint8_t first, last;
    uint8_t width, height;
};
// Sizes of the frames the controls measure or draw; any other frame is 12 x 12.
constexpr FrameSize kFrameSizes[] = {
    {0, 5, 160, 28},    // frame buttons
    {6, 15, 13, 13},    // option buttons and check boxes
    {16, 16, 16, 16},   // vertical arrows
    {22, 22, 16, 16},   // horizontal arrows
    {28, 28, 16, 16},   // thumb
    {29, 31, 16, 8},    // vertical track
    {32, 34, 8, 16},    // horizontal track
    {35, 37, 20, 18},   // combo list, tall
    {47, 49, 24, 20},   // combo closed box
    {50, 52, 18, 20},   // combo arrow, tall
    {53, 55, 30, 22},   // list rows, tall
    {59, 61, 20, 14},   // combo list
    {71, 73, 20, 14},   //
    {74, 76, 14, 14},   // combo arrow
    {77, 79, 30, 16},   // list rows
    {92, 94, 8, 10},    // slider track
    {97, 97, 2, 6},     // slider tick
    {99, 99, 10, 16},   // slider thumb
    {103, 132, 16, 28}, // skin buttons
    {133, 138, 8, 12},  // progress bar
    {139, 139, 13, 13}, // disabled checked box
    {140, 148, 16, 28}, // skin buttons
};

constexpr const char* kPaletteSets[] = {"PalMm", "PalCs", "PalRo", "PalRr", "PalRe", "PalEd",
                                        "PalEv", "PalRd", "PalRv", "PalOd", "PalOv", "PalNl"};

const char kMainMenu[] = R"(# The main menu: ids 2 to 5 and 11 are animated items, 8, 9 and 12 buttons,
# 10 the version line.
dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,20,519,59 text "Korvantis" flags visible|huge
animated id 3 rect 40,110,299,159 text "SCampaigns and skirmishes" flags visible|interactive|charhotkey hot 0,0,259,49 textrect 8,16,251,39
video blend 100
animated id 4 rect 340,110,599,159 text "MMeet other commanders" flags visible|interactive|charhotkey hot 0,0,259,49 textrect 8,16,251,39
video blend 100
animated id 5 rect 40,200,299,249 text "DDraw a new map" flags visible|interactive|charhotkey hot 0,0,259,49 textrect 8,16,251,39
video blend 100
animated id 2 rect 340,200,599,249 text "LLeave Korvantis" flags visible|interactive|charhotkey hot 0,0,259,49 textrect 8,16,251,39
video blend 100
ltext id 6 rect 40,290,599,309 text "Lead a people through the dusk, alone or against the machines." flags visible
ltext id 7 rect 40,310,599,329 text "Gather friends on the network and settle it between you." flags visible
button id 8 rect 40,400,199,427 text "OOpening films" flags visible|interactive|charhotkey frame 0
button id 9 rect 220,400,379,427 text "CCredits" flags visible|interactive|charhotkey frame 0
button id 12 rect 40,350,199,377 text "PPlay a melee" flags visible|interactive|charhotkey frame 0
animated id 11 rect 440,390,599,439 text "The realm" flags visible|interactive hot 0,0,159,49 textrect 4,16,155,39
video blend 30 flags 2
rtext id 10 rect 400,456,631,473 text "Korvantis 1.0" flags visible|small
)";

} // namespace

const std::vector<std::string>& DatakitSkinNames() {
    static const std::vector<std::string> kNames = [] {
        std::vector<std::string> names;
        for (const char* set : kPaletteSets)
            names.push_back(std::string("glue\\") + set + "\\Dlg.grp");
        return names;
    }();
    return kNames;
}

std::vector<GrpFrameSource> DatakitSkinFrames(uint32_t set) {
    std::vector<GrpFrameSource> frames(kDatakitSkinFrameCount);
    for (uint32_t n = 0; n < kDatakitSkinFrameCount; ++n) {
        GrpFrameSource& f = frames[n];
        f.width = f.height = 12;
        for (const FrameSize& s : kFrameSizes) {
            if (n >= s.first && n <= s.last) {
                f.width = s.width;
                f.height = s.height;
            }
        }
        f.pixels.resize(size_t(f.width) * f.height);
        for (uint32_t y = 0; y < f.height; ++y) {
            for (uint32_t x = 0; x < f.width; ++x) {
                const bool corner = (x == 0 || x + 1 == f.width) && (y == 0 || y + 1 == f.height);
                f.pixels[size_t(y) * f.width + x] =
                    corner ? 0 : uint8_t(1 + (n * 13 + set * 5 + x * 3 + y) % 254);
            }
        }
    }
    return frames;
}

// A dialog holding one control of each interactive kind (edit field, vertical
// scroll bar 0..10, list box, combo box) and an OK button.
const char kControlsDialog[] = R"(dialog pos 100,100 size 400,300 flags visible
edit id 1 rect 20,20,219,39 flags visible|interactive
vscroll id 2 rect 300,20,315,159 flags visible|interactive max 10 page 3
list id 3 rect 20,60,219,159 flags visible|interactive
combo id 4 rect 20,200,219,219 flags visible|interactive
defbutton id -2 rect 300,250,379,279 text "OK" flags visible|interactive
)";

const char* DatakitControlsDialogText() {
    return kControlsDialog;
}

const char* DatakitMainMenuText() {
    return kMainMenu;
}

bool DatakitAddDialogs(DatakitInstall& install, std::string& error) {
    for (uint32_t set = 0; set < DatakitSkinNames().size(); ++set) {
        std::vector<uint8_t> bytes;
        if (!WriteGrp(160, 28, DatakitSkinFrames(set), GrpFormat::Plain, bytes, error))
            return false;
        install.AddArchiveFile(DatakitSkinNames()[set], std::move(bytes));
    }
    std::vector<uint8_t> menu;
    if (!BuildDialogResource(kMainMenu, menu, error))
        return false;
    install.AddArchiveFile("rez\\gluMain.bin", std::move(menu));
    std::vector<uint8_t> controls;
    if (!BuildDialogResource(kControlsDialog, controls, error))
        return false;
    install.AddArchiveFile("rez\\controls.bin", std::move(controls));
    return true;
}

} // namespace tools
