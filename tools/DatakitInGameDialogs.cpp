// The in-game dialogs' files: the nine-tile frame "dlgs\\tile.grp", the game
// menu and the menus and confirmations it leads to, the help dialog and its
// topics, the message and wait boxes, the save and load dialogs and the
// console's menu-button panel.
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DialogBuilder.h"
#include "tools/GrpWriter.h"
#include "tools/TblWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace tools {

namespace {

// Turns text descriptions of dialogs into binary archive files and adds them to the install,
// together with the frame tiles and two string tables. Dialogs with fixed content are raw string
// constants; those with repeated rows or varying captions are put together by functions that
// return the same kind of text. DatakitAddInGameDialogs pairs each text with its archive name,
// compiles it with BuildDialogResource and hands the bytes over. The control ids in the texts are
// what code using a dialog finds its controls by, so an id or a file name changed here has to
// change there too.
constexpr uint32_t kTileSide = 8;
// The centre tile's colour is the key colour: the screen shows through it.
constexpr uint8_t kTileGround = art::GreyIndex(1);
// The outermost pixel line of the frame. Higher grey steps are lighter, so this line stands out
// against kTileShade, which lies one pixel further in.
constexpr uint8_t kTileEdge = art::GreyIndex(11);
constexpr uint8_t kTileShade = art::GreyIndex(5);

// Tile n of the frame (0 top left .. 8 bottom right): the ground with a
// two-pixel border on the sides the tile lies on.
GrpFrameSource FrameTile(uint32_t n) {
    // Painting works in two stages: the whole tile is filled with the ground first, then only
    // border pixels are overwritten. Tile 4 touches no side, so it stays plain ground.
    GrpFrameSource f;
    f.width = f.height = kTileSide;
    f.pixels.assign(kTileSide * kTileSide, kTileGround);
    // The tiles count row by row: n = 5 gives column 2 and row 1, the middle of the right side, so
    // only its pixels at x = 7 and x = 6 are painted over.
    const uint32_t column = n % 3, row = n / 3;
    for (uint32_t y = 0; y < kTileSide; ++y)
        for (uint32_t x = 0; x < kTileSide; ++x) {
            // A tile in column 1 has no left or right border and one in row 1 no top or bottom
            // border. Corner tiles match two of these tests and get an L-shaped line.
            const bool outer = (column == 0 && x == 0) || (column == 2 && x == kTileSide - 1) ||
                               (row == 0 && y == 0) || (row == 2 && y == kTileSide - 1);
            // The same four tests one pixel further in. In tile 0 this takes in all of x = 1 and y
            // = 1, including pixels the outer line also claims, such as (0, 1).
            const bool inner = (column == 0 && x == 1) || (column == 2 && x == kTileSide - 2) ||
                               (row == 0 && y == 1) || (row == 2 && y == kTileSide - 2);
            // The outer test has to come first. Pixel (0, 1) of tile 0 passes both, and taking the
            // inner colour there would break the edge line near the corner.
            if (outer)
                f.pixels[y * kTileSide + x] = kTileEdge;
            else if (inner)
                f.pixels[y * kTileSide + x] = kTileShade;
        }
    return f;
}

// Every size is a multiple of the tile side; buttons have the skin's button size.
const char kGameMenu[] = R"(# The game menu.
dialog pos 200,24 size 240,304 flags visible
ctext id -1 rect 16,10,223,29 text "Game Menu" flags visible|large
button id 1 rect 40,36,199,63 text "Save Game" flags visible|interactive frame 0
button id 2 rect 40,66,199,93 text "Load Game" flags visible|interactive frame 0
button id 7 rect 40,96,199,123 text "Pause Game" flags interactive frame 0
button id 8 rect 40,96,199,123 text "Resume Game" flags interactive frame 0
button id 3 rect 40,126,199,153 text "Options" flags visible|interactive frame 0
button id 4 rect 40,156,199,183 text "Help" flags visible|interactive frame 0
button id 5 rect 40,186,199,213 text "Mission Objectives" flags visible|interactive frame 0
button id 6 rect 40,216,199,243 text "End Mission" flags visible|interactive frame 0
button id -3 rect 40,256,199,283 text "Return to Game" flags visible|interactive|escape frame 0
)";

// The four caption labels have no flags, so they start hidden, and their 8 by 8 rectangles need
// not fit the words. Label -10 repeats the caption button 2 starts with, so that it can be put
// back after another one was used.
const char kAbortMenu[] = R"(# The abort menu; the hidden labels carry the quit button's captions.
dialog pos 200,80 size 240,200 flags visible
ctext id -1 rect 16,10,223,29 text "End Mission" flags visible|large
button id 1 rect 40,40,199,67 text "Restart Mission" flags visible|interactive frame 0
button id 2 rect 40,72,199,99 text "Quit Mission" flags visible|interactive frame 0
button id 3 rect 40,104,199,131 text "Exit Program" flags visible|interactive frame 0
button id -3 rect 40,148,199,175 text "Previous" flags visible|interactive|escape frame 0
ctext id -10 rect 0,0,7,7 text "Quit Mission"
ctext id -11 rect 0,0,7,7 text "Leave Victorious"
ctext id -12 rect 0,0,7,7 text "Leave Game"
ctext id -13 rect 0,0,7,7 text "Quit Replay"
)";

// A confirmation: a question, the confirming button (-2) and Cancel (-3);
// `extra` adds controls.
std::string Confirmation(const std::string& question, const std::string& confirm, const std::string& extra) {
    // Question and caption are pasted between the quotation marks as they are, without escaping.
    // `extra` lands after the last control, so it has to consist of whole lines, each with its own
    // line break, and must not reuse ids -1, -2 or -3. Enter belongs to the confirming button and
    // Escape to Cancel, so the two keys give opposite answers.
    return "dialog pos 176,120 size 288,136 flags visible\n"
           "ctext id -1 rect 16,14,271,69 text \"" +
           question +
           "\" flags visible\n"
           "defbutton id -2 rect 120,80,279,107 text \"" +
           confirm +
           "\" flags visible|interactive|enter frame 0\n"
           "button id -3 rect 8,80,111,107 text \"Cancel\" flags visible|interactive|escape frame 0\n" +
           extra;
}

// The buttons are 28 pixels high and 32 apart, at y 40, 72 and 104. Another entry means moving
// Previous down by 32 and raising the height from 144 to 176, which is still a multiple of the
// tile side. Unlike the confirmations, no button here takes Enter.
const char kHelpMenu[] = R"(# The help menu.
dialog pos 200,104 size 240,144 flags visible
ctext id -1 rect 16,10,223,29 text "Help" flags visible|large
button id 1 rect 40,40,199,67 text "Keyboard Help" flags visible|interactive frame 0
button id 2 rect 40,72,199,99 text "Tips" flags visible|interactive frame 0
button id -3 rect 40,104,199,131 text "Previous" flags visible|interactive|escape frame 0
)";

// The list has no entries in this text; the topics travel separately in "rez\\help_txt.tbl", built
// from HelpTopics. OK is the sole button, so it takes both Enter and Escape. The x position
// centres the dialog on a 640-pixel screen: 120 + 400 + 120; a new width needs a new position.
const char kHelpDialog[] = R"(# The help topics.
dialog pos 120,24 size 400,344 flags visible
ctext id -1 rect 16,10,383,29 text "Keyboard Help" flags visible|large
list id 1 rect 16,40,383,287 flags visible|interactive
defbutton id -2 rect 120,304,279,331 text "OK" flags visible|interactive|enter|escape frame 0
)";

// The closing button reads OK but has id -3, the id the menus and confirmations give to their way
// back, and it takes both Enter and Escape. The objective line, id 2, carries a general text that
// shows unless it is replaced.
const char kObjectivesDialog[] = R"(# The mission's objectives.
dialog pos 160,88 size 320,184 flags visible
ctext id -1 rect 16,10,303,29 text "Mission Objectives" flags visible|large
ltext id 2 rect 24,40,295,127 text "Defeat your enemies." flags visible
button id -3 rect 80,144,239,171 text "OK" flags visible|interactive|enter|escape frame 0
)";

// The message label, id 1, is empty, since one file serves for many messages. Its rectangle is 256
// by 50 pixels, which bounds how much text fits above the button.
const char kOkBox[] = R"(# A message with OK.
dialog pos 176,136 size 288,112 flags visible
ctext id 1 rect 16,14,271,63 text "" flags visible
defbutton id -2 rect 64,72,223,99 text "OK" flags visible|interactive|enter|escape frame 0
)";

// As in the OK box, the message goes into label 1, but here the keys are split: Enter confirms
// through -2 and Escape cancels through -3. The dialog is wider, 336 pixels, to hold two buttons
// side by side.
const char kOkCancelBox[] = R"(# A question with OK and Cancel.
dialog pos 152,136 size 336,112 flags visible
ctext id 1 rect 16,14,319,63 text "" flags visible
defbutton id -2 rect 8,72,167,99 text "OK" flags visible|interactive|enter frame 0
button id -3 rect 176,72,327,99 text "Cancel" flags visible|interactive|escape frame 0
)";

// Nothing in this box is interactive and no control takes a key, so the player cannot dismiss it;
// the code that shows it has to take it down again.
const char kWaitBox[] = R"(# Shown while a saved game is written.
dialog pos 200,168 size 240,64 flags visible
ctext id 1 rect 16,14,223,49 text "" flags visible
)";

// The save and load dialogs: list (1), name (2), delete (3), save or load
// (-2) and cancel (-3).
std::string SaveLoadDialog(const std::string& title, const std::string& confirm) {
    // Both dialogs share this layout and its ids, so one set of handling code can serve saving and
    // loading; just the title and the caption of -2 differ. The bottom buttons are 168 pixels wide
    // each: 8 to 175 and 192 to 359, with 8 pixels left at either side of the 368.
    return "dialog pos 136,16 size 368,368 flags visible\n"
           "ctext id -1 rect 16,10,351,29 text \"" +
           title +
           "\" flags visible|large\n"
           "list id 1 rect 16,40,351,247 flags visible|interactive\n"
           "edit id 2 rect 16,256,351,275 flags visible|interactive\n"
           "button id 3 rect 104,284,263,311 text \"Delete\" flags visible|interactive frame 0\n"
           "defbutton id -2 rect 8,324,175,351 text \"" +
           confirm +
           "\" flags visible|interactive|enter frame 0\n"
           "button id -3 rect 192,324,359,351 text \"Cancel\" flags visible|interactive|escape frame 0\n";
}

// The options menu and its dialogs: sliders (horizontal scroll bars), check
// boxes and option buttons, OK (-2) and Cancel (-3).
const char kOptionsMenu[] = R"(# The options menu.
dialog pos 200,72 size 240,208 flags visible
ctext id -1 rect 16,10,223,29 text "Options" flags visible|large
button id 1 rect 40,40,199,67 text "Speed" flags visible|interactive frame 0
button id 2 rect 40,72,199,99 text "Sound" flags visible|interactive frame 0
button id 3 rect 40,104,199,131 text "Video" flags visible|interactive frame 0
button id 4 rect 40,136,199,163 text "Network" flags visible|interactive frame 0
button id -3 rect 40,172,199,199 text "Previous" flags visible|interactive|escape frame 0
)";

// Captions take ids from -10 downwards, leaving the positive ids to the controls that hold a
// setting. A caption sits 18 pixels above its slider (y 40 and 58), and the next pair follows 40
// pixels lower. The slider positions are not given here, so the text alone does not show the
// current settings.
const char kSpeedDialog[] = R"(# Game speed, scroll speeds and the processor throttle.
dialog pos 160,64 size 320,232 flags visible
ctext id -1 rect 16,10,303,29 text "Speed" flags visible|large
ltext id -10 rect 24,40,295,55 text "Game speed" flags visible
hscroll id 1 rect 24,58,295,73 flags visible|interactive max 6 page 1
ltext id -11 rect 24,80,295,95 text "Mouse scroll speed" flags visible
hscroll id 2 rect 24,98,295,113 flags visible|interactive max 6 page 1
ltext id -12 rect 24,120,295,135 text "Key scroll speed" flags visible
hscroll id 3 rect 24,138,295,153 flags visible|interactive max 6 page 1
check id 4 rect 24,160,295,175 text "Share the processor" flags visible|interactive
defbutton id -2 rect 8,192,155,219 text "OK" flags visible|interactive|enter frame 0
button id -3 rect 164,192,311,219 text "Cancel" flags visible|interactive|escape frame 0
)";

// The sliders run up to 100 and move by 10 per page, unlike the speed sliders with their 6 steps
// and page of 1. The check boxes are 16 pixels high and 18 apart, from y 120 to 174, so a fifth
// would start at 192 and end at 207, just above the buttons at 208.
const char kSoundDialog[] = R"(# Volumes and sound options.
dialog pos 160,56 size 320,248 flags visible
ctext id -1 rect 16,10,303,29 text "Sound" flags visible|large
ltext id -10 rect 24,40,295,55 text "Music" flags visible
hscroll id 1 rect 24,58,295,73 flags visible|interactive max 100 page 10
ltext id -11 rect 24,80,295,95 text "Sound effects" flags visible
hscroll id 2 rect 24,98,295,113 flags visible|interactive max 100 page 10
check id 3 rect 24,120,295,135 text "Unit speech" flags visible|interactive
check id 4 rect 24,138,295,153 text "Unit sounds" flags visible|interactive
check id 5 rect 24,156,295,171 text "Building sounds" flags visible|interactive
check id 6 rect 24,174,295,189 text "Mission texts" flags visible|interactive
defbutton id -2 rect 8,208,155,235 text "OK" flags visible|interactive|enter frame 0
button id -3 rect 164,208,311,235 text "Cancel" flags visible|interactive|escape frame 0
)";

// Brightness is the one slider here with a lower bound: 60 to 140, so 100 is the exact middle and
// the whole range is eight pages of 10. The portrait options 3 to 5 are alternatives, and the text
// marks none as chosen; that is left to the code that opens the dialog.
const char kVideoDialog[] = R"(# Gamma, colour cycling and portraits.
dialog pos 160,64 size 320,232 flags visible
ctext id -1 rect 16,10,303,29 text "Video" flags visible|large
ltext id -10 rect 24,40,295,55 text "Brightness" flags visible
hscroll id 1 rect 24,58,295,73 flags visible|interactive min 60 max 140 page 10
check id 2 rect 24,82,295,97 text "Colour cycling" flags visible|interactive
option id 3 rect 24,106,295,121 text "No portraits" flags visible|interactive
option id 4 rect 24,124,295,139 text "Still portraits" flags visible|interactive
option id 5 rect 24,142,295,157 text "Animated portraits" flags visible|interactive
defbutton id -2 rect 8,192,155,219 text "OK" flags visible|interactive|enter frame 0
button id -3 rect 164,192,311,219 text "Cancel" flags visible|interactive|escape frame 0
)";

// The three latencies are alternatives with ids 1 to 3, again without one marked as chosen. OK and
// Cancel keep the columns of the other option dialogs, x 8 to 155 and 164 to 311.
const char kNetworkDialog[] = R"(# The network latency.
dialog pos 160,96 size 320,168 flags visible
ctext id -1 rect 16,10,303,29 text "Network" flags visible|large
option id 1 rect 24,44,295,59 text "Low latency" flags visible|interactive
option id 2 rect 24,64,295,79 text "High latency" flags visible|interactive
option id 3 rect 24,84,295,99 text "Extra high latency" flags visible|interactive
defbutton id -2 rect 8,128,155,155 text "OK" flags visible|interactive|enter frame 0
button id -3 rect 164,128,311,155 text "Cancel" flags visible|interactive|escape frame 0
)";

// The network error dialog: the message (-10), the detail (-20) and OK.
const char kFatalDialog[] = R"(# A network error ended the game.
dialog pos 160,128 size 320,152 flags visible
ctext id -10 rect 12,12,307,51 text "The network game has ended." flags visible
ctext id -20 rect 12,56,307,103 text "" flags visible|small
defbutton id -2 rect 80,112,239,139 text "OK" flags visible|interactive|enter|escape frame 0
)";

// The alliance dialog: per row a name (-10 - row), the alliance box
// (1 + row) and the vision box (13 + row); allied victory (25), the replay
// caption (26) and the header hidden during replay (27).
std::string AllianceDialog() {
    // The headers 26 and 27 share the line at y 36, so the caption must end at x 199 before the
    // other begins at 200. Both ids, and 25 for allied victory, are the same in
    // TeamAllianceDialog.
    std::string text = "dialog pos 144,40 size 352,296 flags visible\n"
                       "ctext id -1 rect 16,10,335,29 text \"Alliances\" flags visible|large\n"
                       "ltext id 27 rect 200,36,335,51 text \"Allied   Vision\" flags visible|small\n"
                       "ltext id 26 rect 24,36,199,51 text \"Players\" flags visible|small\n";
    // Eight rows use the ids 1 to 8 and 13 to 20. The gap from 9 to 12 is on purpose harmless: the
    // vision boxes start at 13 because the team dialog has twelve rows, and so both dialogs follow
    // one numbering.
    for (int32_t row = 0; row < 8; ++row) {
        // Row 3 gives y = 56 + 60 = 116: the name is label -13 at 24,116,199,131, the alliance box
        // is 4 and the vision box 16.
        const int32_t y = 56 + row * 20;
        text += "ltext id " + std::to_string(-10 - row) + " rect 24," + std::to_string(y) + ",199," +
                std::to_string(y + 15) + " text \"\" flags visible\n";
        // Both boxes carry no text; their meaning comes from the column header 27 above them, so
        // their x positions have to stay under its words.
        text += "check id " + std::to_string(1 + row) + " rect 212," + std::to_string(y) + ",235," +
                std::to_string(y + 15) + " flags visible|interactive\n";
        text += "check id " + std::to_string(13 + row) + " rect 268," + std::to_string(y) + ",291," +
                std::to_string(y + 15) + " flags visible|interactive\n";
    }
    // These positions are fixed and do not follow the row count. The last row ends at y 56 + 140 +
    // 15 = 211, just above the check box at 220, so a ninth row would run into it.
    text += "check id 25 rect 24,220,327,235 text \"Allied victory\" flags visible|interactive\n"
            "defbutton id -2 rect 8,256,171,283 text \"OK\" flags visible|interactive|enter frame 0\n"
            "button id -3 rect 180,256,343,283 text \"Cancel\" flags visible|interactive|escape frame 0\n";
    return text;
}

// The team games' alliance dialog: per row a force name (-10 - row), a
// member's name (-30 - row), the alliance box (1 + row) and the vision box
// (13 + row); twelve rows, since each force's members take a row each and
// an empty row follows each force.
std::string TeamAllianceDialog() {
    // The dialog is wider than AllianceDialog, 448 against 352 pixels, because each row has two
    // name columns. It is still centred across 640 pixels: 96 + 448 + 96.
    std::string text = "dialog pos 96,24 size 448,392 flags visible\n"
                       "ctext id -1 rect 16,10,431,29 text \"Alliances\" flags visible|large\n"
                       "ltext id 27 rect 296,36,431,51 text \"Allied   Vision\" flags visible|small\n"
                       "ltext id 26 rect 24,36,295,51 text \"Teams\" flags visible|small\n";
    // Twelve is the most this numbering can hold. The boxes fill 1 to 12 and 13 to 24; a
    // thirteenth row would give its alliance box id 13, taken by the first vision box, and its
    // vision box id 25, taken by allied victory.
    for (int32_t row = 0; row < 12; ++row) {
        // The constant 71 is 56 + 15, which makes the rows 16 pixels high with 4 pixels between
        // them. Row 11 spans y 276 to 291, above the check box at 304.
        const std::string top = std::to_string(56 + row * 20), bottom = std::to_string(71 + row * 20);
        text += "ltext id " + std::to_string(-10 - row) + " rect 24," + top + ",151," + bottom +
                " text \"\" flags visible\n";
        // Member names start at -30 because the force names already reach -21 in row 11; the two
        // ranges must not meet.
        text += "ltext id " + std::to_string(-30 - row) + " rect 160," + top + ",295," + bottom +
                " text \"\" flags visible\n";
        text += "check id " + std::to_string(1 + row) + " rect 308," + top + ",331," + bottom +
                " flags visible|interactive\n";
        text += "check id " + std::to_string(13 + row) + " rect 364," + top + ",387," + bottom +
                " flags visible|interactive\n";
    }
    text += "check id 25 rect 24,304,423,319 text \"Allied victory\" flags visible|interactive\n"
            "defbutton id -2 rect 8,352,219,379 text \"OK\" flags visible|interactive|enter frame 0\n"
            "button id -3 rect 228,352,439,379 text \"Cancel\" flags visible|interactive|escape frame 0\n";
    return text;
}

// The tips dialog: next (1), the tips-at-start box (2), previous (3), the
// text (-10) and the closing button (-2).
const char kTipsDialog[] = R"(# A tip.
dialog pos 144,72 size 352,200 flags visible
ctext id -1 rect 16,10,335,29 text "Did you know?" flags visible|large
ltext id -10 rect 24,40,327,119 text "" flags visible
check id 2 rect 24,128,327,143 text "Show tips when a mission begins" flags visible|interactive
button id 3 rect 8,160,111,187 text "Previous" flags visible|interactive frame 0
button id 1 rect 120,160,223,187 text "Next" flags visible|interactive frame 0
defbutton id -2 rect 232,160,343,187 text "OK" flags visible|interactive|enter|escape frame 0
)";

// Produces 103 numbered tips out of eight topics by going round the topics again and again. The
// number in front keeps the strings distinct although their wording repeats.
std::vector<std::string> Tips() {
    std::vector<std::string> tips;
    const char* kTopics[] = {
        "F10 opens the game menu: save, load, options and help.",
        "Ctrl and a digit keep the selected units as a group; the digit alone selects them.",
        "Alt and a digit centres the view on a group.",
        "Shift and F2 to F4 keep a place on the map; F2 to F4 return to it.",
        "Gather resources early: every building and unit costs them.",
        "Your supply limits how many units you can keep; build more supply in time.",
        "A right click on the minimap sends the selected units there.",
        "Plus and minus change the game's speed in a single-player game."};
    // Index n counts from 0 and the printed number from 1. Tip 9 is n = 8, and 8 % 8 = 0 brings
    // back the first topic; tip 103 ends on the seventh, since 102 % 8 = 6. The divisor comes from
    // the array, so topics can be added or removed without touching the loop.
    for (uint32_t n = 0; n < 103; ++n)
        tips.push_back("Tip " + std::to_string(n + 1) + ": " + kTopics[n % std::size(kTopics)]);
    return tips;
}

// The mission end dialogs: continue (1), leave (-2), the messages (-20,
// -21, -23) and the leave button's captions (-10, -22) as hidden labels.
const char kWonDialog[] = R"(# The mission is won.
dialog pos 176,120 size 288,136 flags visible
ctext id -23 rect 16,14,271,69 text "Victory! Your enemies are defeated." flags visible|large
ctext id -20 rect 16,14,271,69 text "The mission has ended." flags visible
ctext id -21 rect 16,14,271,69 text "Your side has left the game." flags visible
defbutton id -2 rect 120,80,279,107 text "OK" flags visible|interactive|enter frame 0
button id 1 rect 8,80,111,107 text "Continue" flags visible|interactive|escape frame 0
ctext id -10 rect 0,0,7,7 text "End Mission"
ctext id -22 rect 0,0,7,7 text "Leave Game"
)";

// The two messages share one rectangle, so they are alternatives and just one should be left
// showing. Continue starts hidden here, while the won dialog shows it, and so OK takes Escape as
// well as Enter.
const char kLostDialog[] = R"(# The mission is lost.
dialog pos 176,120 size 288,136 flags visible
ctext id -20 rect 16,14,271,69 text "You have been defeated." flags visible|large
ctext id -21 rect 16,14,271,69 text "Your side has left the game." flags visible
defbutton id -2 rect 64,80,223,107 text "OK" flags visible|interactive|enter|escape frame 0
button id 1 rect 8,80,111,107 text "Continue" flags interactive frame 0
)";

// The console's menu button: one button (1) on a panel of its own.
const char kMenuButtonPanel[] = R"(# The console's menu button.
dialog pos 462,450 size 54,24 flags visible
button id 1 rect 1,1,52,22 text "Menu" flags visible|interactive|small frame 0
)";

// The console's text box over the bottom of the map view: the labels of
// the entry modes (1 single player, 2 allies, 3 everybody, 4 one player
// with the format -10), the hint line and the edit line.
const char kTextBox[] = R"(# The console text box.
dialog pos 8,296 size 496,16 flags visible
ltext id 1 rect 0,0,55,15 text "Message:"
ltext id 2 rect 0,0,55,15 text "To allies:"
ltext id 3 rect 0,0,55,15 text "To all:"
ltext id 4 rect 0,0,55,15 text ""
ltext id -10 rect 0,0,7,7 text "To %s:"
ltext id 5 rect 0,0,495,15 text ""
edit id 6 rect 56,0,495,15 flags interactive
)";

// The message dialog: one player (1) from the list (4), everybody (2) or
// the allies (3), OK (-2) and Cancel (-3).
const char kMessageDialog[] = R"(# Who hears the chat.
dialog pos 176,104 size 288,176 flags visible
ctext id -1 rect 16,10,271,29 text "Send Messages To" flags visible|large
option id 2 rect 24,40,263,55 text "Everybody" flags visible|interactive
option id 3 rect 24,60,263,75 text "Allies" flags visible|interactive
option id 1 rect 24,80,263,95 text "One player" flags visible|interactive
combo id 4 rect 40,100,247,119 flags visible|interactive
defbutton id -2 rect 8,136,139,163 text "OK" flags visible|interactive|enter frame 0
button id -3 rect 148,136,279,163 text "Cancel" flags visible|interactive|escape frame 0
)";

// The time-out dialog: the late players' names (-10 .. -17), the
// countdown (-20) and the drop button (2).
std::string TimeoutDialogText() {
    std::string text = "dialog pos 176,96 size 288,240 flags visible\n"
                       "ctext id -1 rect 16,10,271,29 text \"Waiting for players\" flags visible|large\n";
    // The name labels have no flags and therefore start hidden and empty, so rows without a late
    // player leave no trace.
    for (int32_t row = 0; row < 8; ++row) {
        // Rows follow each other without a gap, 16 pixels high and 16 apart. Row 7 is label -17 at
        // y 152 to 167, which leaves 4 pixels before the countdown at 172.
        const int32_t y = 40 + row * 16;
        text += "ltext id " + std::to_string(-10 - row) + " rect 32," + std::to_string(y) + ",255," +
                std::to_string(y + 15) + " text \"\"\n";
    }
    // The drop button is visible but starts disabled, so it has to be enabled before it can be
    // pressed. No control takes Enter or Escape, which keeps a stray key from answering the
    // dialog.
    text +=
        "ctext id -20 rect 16,172,271,187 text \"\" flags visible\n"
        "button id 2 rect 64,200,223,227 text \"Drop Players\" flags visible|interactive|disabled frame 0\n";
    return text;
}

// The lines for the help list, one string per topic, in the order they go into the table. Several
// keys are also described in Tips, so a changed key has to be corrected in both places.
std::vector<std::string> HelpTopics() {
    return {
        "F10: the game menu",
        "F1: help",
        "Ctrl+S: save the game",
        "Ctrl+L: load a game",
        "Alt+Q: quit the mission",
        "Alt+X: leave the program",
        "Alt+M: music on or off",
        "Alt+S: sound effects on or off",
        "Ctrl+0..9: assign a control group",
        "Shift+0..9: add to a control group",
        "0..9: select a control group",
        "Alt+0..9: centre on a control group",
        "Space: centre on the selected unit",
        "F2..F4: recall a screen position",
        "Shift+F2..F4: store a screen position",
        "+ and -: game speed",
    };
}

} // namespace

// Adds the tiles, then the dialogs, then the two string tables, and stops at the first failure
// with false and a message in `error`. Files added before that stay in the install, so a caller
// should treat the install as incomplete after a false result.
bool DatakitAddInGameDialogs(DatakitInstall& install, std::string& error) {
    std::vector<GrpFrameSource> tiles;
    // The frames go in by ascending n, so that the frame number in the file equals the tile
    // position FrameTile draws for.
    for (uint32_t n = 0; n < 9; ++n)
        tiles.push_back(FrameTile(n));
    std::vector<uint8_t> grp;
    if (!WriteGrp(uint16_t(kTileSide), uint16_t(kTileSide), tiles, GrpFormat::RunLength, grp, error))
        return false;
    install.AddArchiveFile("dlgs\\tile.grp", std::move(grp));

    // Archive names beside dialog texts; the functions run while this list is built, so compiling
    // below sees plain strings alone. Several names may share a text: the three text box files all
    // hold kTextBox, and a change there reaches all three.
    const std::vector<std::pair<const char*, std::string>> dialogs = {
        {"rez\\gamemenu.bin", kGameMenu},
        {"rez\\abrtmenu.bin", kAbortMenu},
        {"rez\\restart.bin", Confirmation("Restart this mission?", "Restart", "")},
        {"rez\\quit2mnu.bin",
         Confirmation("Quit this mission?", "Quit Mission",
                      "button id 1 rect 8,80,111,107 text \"Close\" flags visible|interactive frame 0\n")},
        {"rez\\quitrepl.bin", Confirmation("Quit this replay?", "Quit Replay", "")},
        {"rez\\quit.bin", Confirmation("Leave Korvantis?", "Exit Program", "")},
        {"rez\\helpmenu.bin", kHelpMenu},
        {"rez\\help.bin", kHelpDialog},
        {"rez\\objctdlg.bin", kObjectivesDialog},
        {"rez\\ok.bin", kOkBox},
        {"rez\\okcancel.bin", kOkCancelBox},
        {"rez\\wait.bin", kWaitBox},
        {"rez\\savegame.bin", SaveLoadDialog("Save Game", "Save")},
        {"rez\\loadgame.bin", SaveLoadDialog("Load Game", "Load")},
        {"rez\\stat_f10.bin", kMenuButtonPanel},
        {"rez\\wmission.bin", kWonDialog},
        {"rez\\options.bin", kOptionsMenu},
        {"rez\\tips_dlg.bin", kTipsDialog},
        {"rez\\dlgFatal.bin", kFatalDialog},
        {"rez\\allyfltr.bin", AllianceDialog()},
        {"rez\\teamfltr.bin", TeamAllianceDialog()},
        {"rez\\spd_dlg.bin", kSpeedDialog},
        {"rez\\snd_dlg.bin", kSoundDialog},
        {"rez\\video.bin", kVideoDialog},
        {"rez\\netdlg.bin", kNetworkDialog},
        {"rez\\lmission.bin", kLostDialog},
        {"rez\\msgfltr.bin", kMessageDialog},
        {"rez\\timeout.bin", TimeoutDialogText()},
        // A decoration panel: placed and sized by the console.
        {"rez\\statfluf.bin", "dialog pos 0,0 size 8,8 flags visible\n"},
        {"rez\\rtextbox.bin", kTextBox},
        {"rez\\otextbox.bin", kTextBox},
        {"rez\\etextbox.bin", kTextBox},
    };
    for (const auto& [name, text] : dialogs) {
        // A fresh buffer for each dialog, since the previous one was moved into the install.
        std::vector<uint8_t> bytes;
        if (!BuildDialogResource(text, bytes, error)) {
            // The texts are not checked until they are compiled here at run time, so the archive
            // name goes in front of the message, as in "rez\\ok.bin: ...", to show which one
            // failed. The right side is complete before `error` is overwritten, so the old message
            // is kept.
            error = std::string(name) + ": " + error;
            return false;
        }
        install.AddArchiveFile(name, std::move(bytes));
    }
    // The string tables bypass the dialog compiler. Their errors are passed on as WriteStringTable
    // reports them, without a file name in front.
    std::vector<uint8_t> table;
    if (!WriteStringTable(HelpTopics(), table, error))
        return false;
    install.AddArchiveFile("rez\\help_txt.tbl", std::move(table));
    // The local `tips` holds the encoded table and differs just by case from the function Tips,
    // which supplies the strings.
    std::vector<uint8_t> tips;
    if (!WriteStringTable(Tips(), tips, error))
        return false;
    install.AddArchiveFile("rez\\tips.tbl", std::move(tips));
    return true;
}

} // namespace tools
