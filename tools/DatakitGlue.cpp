// The install's menu screens past the main menu: the campaign selection
// screens, the login screen, the game-mode and mission history popups, the
// text pages (credits, epilogues, every mission's introduction) and a short
// campaign of three missions for each race of the base game, made by our
// scenario writer, each with its briefing script; and the briefing rooms.
#include "tools/Datakit.h"
#include "tools/DatakitBriefing.h"
#include "tools/DatakitConnectScreens.h"
#include "tools/DatakitCreateScreen.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitLoadScreen.h"
#include "tools/DatakitLobby.h"
#include "tools/DatakitMapFolder.h"
#include "tools/DatakitMaps.h"
#include "tools/DatakitService.h"
#include "tools/DialogBuilder.h"
#include "tools/ScenarioWriter.h"
#include "tools/TblWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tools {

namespace {

// Adds the dialogs, pictures, text pages, history names and campaign maps of the later menu
// screens to an install as archive files. DatakitAddGlueScreens drives the work: dialog texts are
// compiled by AddDialog, pages are put together by Page, and missions are described by
// CampaignMission before the scenario writer turns them into bytes. The install is the only state
// the steps share, and the first failing step ends the run with its error while files added
// earlier stay. DatakitGlueStrings works apart from this, passing one string list through each
// screen's additions.
constexpr const char* kPaletteSetFolders[] = {"PalMm", "PalCs", "PalRo", "PalRr", "PalRe", "PalEd",
                                              "PalEv", "PalRd", "PalRv", "PalOd", "PalOv", "PalNl"};

// The base game's campaign selection: race buttons 8 (Kril), 7 (Orvani) and
// 6 (Elthari) with the hidden lock labels -10 to -12 beneath them; below,
// the saved games (5), the custom game (10), the replays (11) and Back (9).
const char kCampaignScreen[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,60,519,99 text "Choose a campaign" flags visible|huge
ctext id 3 rect 60,104,579,123 text "Each people's war begins where the last one's ended." flags visible
button id 7 rect 40,160,199,187 text "OOrvani" flags visible|interactive|charhotkey frame 0
button id 8 rect 240,160,399,187 text "KKril" flags visible|interactive|charhotkey frame 0
button id 6 rect 440,160,599,187 text "EElthari" flags visible|interactive|charhotkey frame 0
ctext id -10 rect 40,210,599,249 text "The Kril campaign follows the Orvani's. You may play it now, but its story will be told out of turn." flags small
ctext id -11 rect 40,210,599,249 text "The Elthari campaign comes last. Finish the Orvani campaign first." flags small
ctext id -12 rect 40,210,599,249 text "The Elthari campaign comes last. Finish the Kril campaign first." flags small
button id 5 rect 40,360,199,387 text "LLoad game" flags visible|interactive|charhotkey frame 0
button id 10 rect 240,360,399,387 text "CCustom game" flags visible|interactive|charhotkey frame 0
button id 9 rect 440,360,599,387 text "BBack" flags visible|interactive|charhotkey|escape frame 0
button id 11 rect 240,396,399,423 text "RReplays" flags visible|interactive|charhotkey frame 0
)";
// The expansion's: Orvani (7) and Kril (8) may be locked.
const char kExpCampaignScreen[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,60,519,99 text "Duskmoor campaigns" flags visible|huge
ctext id 3 rect 60,104,579,123 text "After the long dusk, the peoples fight over what is left." flags visible
button id 6 rect 40,160,199,187 text "EElthari" flags visible|interactive|charhotkey frame 0
button id 7 rect 240,160,399,187 text "OOrvani" flags visible|interactive|charhotkey frame 0
button id 8 rect 440,160,599,187 text "KKril" flags visible|interactive|charhotkey frame 0
ctext id -10 rect 40,210,599,249 text "The Orvani campaign follows the Elthari's. Finish that one first." flags small
ctext id -11 rect 40,210,599,249 text "The Kril campaign comes last. Finish the Elthari campaign first." flags small
ctext id -12 rect 40,210,599,249 text "The Kril campaign comes last. Finish the Orvani campaign first." flags small
button id 5 rect 40,360,199,387 text "LLoad game" flags visible|interactive|charhotkey frame 0
button id 10 rect 240,360,399,387 text "CCustom game" flags visible|interactive|charhotkey frame 0
button id 9 rect 440,360,599,387 text "BBack" flags visible|interactive|charhotkey|escape frame 0
button id 11 rect 240,396,399,423 text "RReplays" flags visible|interactive|charhotkey frame 0
)";
// With the charhotkey flag a button's text begins with its hotkey letter, followed by the label:
// "NNew commander" is the key N and the label "New commander". A label written without the extra
// letter would lose its first character.
const char kLoginScreen[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 120,60,519,99 text "Who leads?" flags visible|huge
ctext id 3 rect 60,104,579,123 text "Each commander keeps a record of the campaigns played." flags visible
list id 8 rect 170,140,469,319 flags visible|interactive
ctext id 9 rect 120,326,519,343 text "Choose a commander, or make a new one." flags visible|small
button id 6 rect 40,354,199,381 text "NNew commander" flags visible|interactive|charhotkey frame 0
button id 7 rect 240,354,399,381 text "DDelete" flags visible|interactive|charhotkey frame 0
button id 4 rect 440,354,599,381 text "OOK" flags visible|interactive|charhotkey|enter frame 0
ctext id 2 rect 40,392,599,409 text "" flags visible|small
button id 5 rect 440,392,599,419 text "CCancel" flags visible|interactive|charhotkey|escape frame 0
)";
// These buttons have no charhotkey flag, so their labels are written plainly. The popup is centred
// on the 640 by 480 screen: 130 + 380 + 130 across and 140 + 200 + 140 down. Its size must match
// the panel picture made for it in DatakitAddGlueScreens.
const char kGameModePopup[] = R"(dialog pos 130,140 size 380,200 flags visible
ctext id 5 rect 20,12,359,39 text "Choose an edition" flags visible|large
ctext id 2 rect 20,44,359,111 text "" flags visible
button id 6 rect 20,120,179,147 text "Korvantis" flags visible|interactive|enter frame 0
button id 7 rect 200,120,359,147 text "Duskmoor" flags visible|interactive frame 0
button id 3 rect 110,158,269,185 text "Cancel" flags visible|interactive|escape frame 0
)";
// Centred like the game-mode popup, with 90 + 300 + 90 down the screen, and tied in the same way
// to the size of its panel picture.
const char kHistoryPopup[] = R"(dialog pos 130,90 size 380,300 flags visible
ctext id 2 rect 20,12,359,39 text "Choose a mission" flags visible|large
list id 7 rect 40,48,339,239 flags visible|interactive
button id 1 rect 20,256,179,283 text "OK" flags visible|interactive|enter frame 0
button id 3 rect 200,256,359,283 text "Cancel" flags visible|interactive|escape frame 0
)";
// The text pages: six places for text, hidden until a page fills them.
const char kCreditsDialog[] = R"(dialog pos 0,0 size 640,480 flags visible
ltext id 1 rect 40,120,319,379 text "" flags large
rtext id 2 rect 320,120,599,379 text "" flags large
ctext id 3 rect 40,56,599,119 text "" flags huge
ctext id 4 rect 40,380,599,439 text "" flags large
ctext id 5 rect 40,150,599,339 text "" flags large
ltext id 6 rect 40,300,319,439 text "" flags large
)";

// Glue strings 23 to 27 (the login screen's texts) and 170 (the game mode's question).
void AddGlueScreenStrings(std::vector<std::string>& strings) {
    // Grows the list to at least 170 entries so that the assignments below stay in range, and
    // never shortens a longer one. New entries in between are empty strings.
    strings.resize(std::max<size_t>(strings.size(), 170));
    // String numbers count from 1 and the vector from 0, so string 23 is at index 22 and string
    // 170 at index 169.
    strings[22] = "Name the new commander:";
    strings[23] = "Delete this commander and every saved game of theirs?";
    strings[24] = "A commander of that name exists already.";
    strings[25] = "There is no room for more commanders.";
    strings[26] = "The commander could not be made.";
    strings[169] = "Which war do you go to?";
}

// The mission history names (by the step tables' history numbers).
std::vector<std::string> HistoryNames() {
    std::vector<std::string> names(90);
    // Every entry first gets a plain name, "Chapter 1" to "Chapter 90", so the numbers without a
    // mission of their own still show something in the list.
    for (uint32_t n = 0; n < names.size(); ++n)
        names[n] = "Chapter " + std::to_string(n + 1);
    const char* kOrvani[] = {"The first wall", "Smoke on the ridge", "The ford"};
    const char* kKril[] = {"Waking", "The warm dark", "Hunger"};
    const char* kElthari[] = {"Lanterns", "The quiet court", "Stars below"};
    // Replaces nine of the plain names. Indices 0 to 2 are Orvani, 16 to 18 Elthari and 31 to 33
    // Kril, so "Waking" takes the place of "Chapter 32".
    for (uint32_t i = 0; i < 3; ++i) {
        names[i] = kOrvani[i];
        names[31 + i] = kKril[i];
        names[16 + i] = kElthari[i];
    }
    return names;
}

// Compiles a dialog description and stores the result under the given archive name. When the text
// does not compile, nothing is stored and the name is put before the error, since the builder is
// given only the text and cannot tell which dialog failed.
bool AddDialog(DatakitInstall& install, const char* name, const char* text, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!BuildDialogResource(text, bytes, error)) {
        error = std::string(name) + ": " + error;
        return false;
    }
    install.AddArchiveFile(name, std::move(bytes));
    return true;
}

// A page file: each page a title and lines over a background.
std::string Page(const char* background, const std::string& title, const std::string& body) {
    std::string page;
    // A null background leaves the tag out. The test is needed because appending a null pointer to
    // a string is undefined.
    if (background)
        page += std::string("</BACKGROUND ") + background + ">\n";
    page += "</SCREENTOP>\n" + title + "\n</SCREENCENTER>\n" + body + "\n</PAGE>\n";
    return page;
}

// The page backgrounds lie in two of the palette set folders listed at the top, PalCs and PalNl.
constexpr const char* kDusk = "glue\\PalCs\\BackGnd.pcx";
constexpr const char* kNight = "glue\\PalNl\\BackGnd.pcx";

void AddTextPages(DatakitInstall& install) {
    // The font, fade and display-time tags stand once, ahead of the first page, and are not
    // repeated for the pages after it.
    install.AddArchiveText("rez\\crdt_lst.txt",
                           "</FONTCOLOR glue\\PalCs\\tFont.pcx></FADESPEED 3></DISPLAYTIME 6000>\n" +
                               Page(kDusk, "Korvantis", "A game of three peoples at the end of the day.") +
                               Page(nullptr, "Made by", "The Korvantis team\nwith the help of many players") +
                               Page(kNight, "Thank you", "for playing."));
    install.AddArchiveText("rez\\crdt_exp.txt", "</FADESPEED 3>\n" +
                                                    Page(kNight, "Duskmoor", "The war after the dusk.") +
                                                    Page(nullptr, "Made by", "The Duskmoor team"));
    install.AddArchiveText("rez\\epilog.txt",
                           Page(kNight, "Epilogue", "The lanterns of the Elthari burn over a quiet land."));
    // No "rez\\epilogX.txt": its presence is what marks an install that
    // holds the expansion, which this one does not.
    const std::vector<std::string> names = {
        "EstO0t",  "EstO01",  "EstO02",  "EstO03",   "EstO04",  "EstO05",  "EstO06",  "EstO08",   "EstO09",
        "EstO11",  "EstO12",  "EstR01",  "EstR02",   "EstR03",  "EstR04",  "EstR05",  "EstR06",   "EstR07",
        "EstR08",  "EstR09",  "EstR10",  "EstE01",   "EstE02",  "EstE03",  "EstE04",  "EstE05",   "EstE06",
        "EstE07",  "EstE08",  "EstE09",  "EstE10",   "EstE01x", "EstE02x", "EstE03x", "EstE04x",  "EstE05x",
        "EstE06x", "EstE07x", "EstE08x", "EstO01x",  "EstO02x", "EstO03x", "EstO04x", "EstO05ax", "EstO05bx",
        "EstO06x", "EstO07x", "EstO08x", "EstR01x",  "EstR02x", "EstR03x", "EstR04x", "EstR05x",  "EstR06x",
        "EstR07x", "EstR08x", "EstR09x", "EstR09bx", "EstR10x"};
    // The chapter number is the place in the list, not the number in the file name: "EstO11" is
    // the tenth entry and reads "Chapter 10". Inserting a name renumbers all that follow.
    for (size_t i = 0; i < names.size(); ++i)
        install.AddArchiveText("rez\\" + names[i] + ".txt",
                               "</DISPLAYTIME 4000>\n" +
                                   Page(kDusk, "Chapter " + std::to_string(i + 1),
                                        "The commanders gather.\nPress Enter to go on."));
    install.AddArchiveText("rez\\FinR09bx.txt", Page(kNight, "Afterword", "The hidden hive is quiet."));
}

// A campaign mission: the player's base in the west, the opponent's in the
// east; the melee rules end it.
ScenarioDescription CampaignMission(const std::string& title, const std::string& people, uint32_t number,
                                    uint8_t race, uint8_t enemy) {
    // Both tables are indexed by race number: 0 Kril, 1 Orvani, 2 Elthari. The race and enemy
    // passed in must therefore be below 3.
    static constexpr uint16_t kMainBuildings[] = {131, 106, 154};
    static constexpr uint16_t kWorkers[] = {41, 7, 64};
    ScenarioDescription d;
    d.version = 63; // a base-game scenario on a base-game tileset
    d.width = 64;
    d.height = 64;
    d.tileset = 0;
    // Slot 0 is the player and slot 1 the opponent, the owners given to the two bases below. Slot
    // 11 owns the crystals.
    d.slotTypes = {6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    d.races = {race, enemy, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The two sides are put in different forces, 0 and 1, whose names are set further down.
    d.forces = {0, 1, 0, 0, 0, 0, 0, 0};
    // Later fields refer to these strings by number, counting from 1: the force names use 3 and 4,
    // and the location uses 5. Changing the order here means changing those numbers as well.
    d.strings = {title, "Hold the west and break the base in the east.", "Ours", "Theirs", "Anywhere"};
    // The briefing: its strings follow the map's own.
    const uint32_t firstBriefingString = uint32_t(d.strings.size()) + 1;
    // Has to follow the line that works out firstBriefingString, which relies on the list still
    // holding only the map's five strings. The first briefing string then gets number 6.
    for (std::string& text : DatakitMissionBriefingStrings(people, number))
        d.strings.push_back(std::move(text));
    d.briefings = {DatakitMissionBriefing(race, enemy, firstBriefingString, number == 1)};
    d.forceNames = {3, 4, 0, 0};
    // One counter runs through both bases, so no two units share an instance number: the player's
    // seven units take 1 to 7 and the opponent's five take 8 to 12.
    uint32_t instance = 1;
    constexpr uint16_t kStartLocation = 214;
    // Places a start location and a main building on the same spot, a row of workers to the lower
    // right and one crystal field to the left. Coordinates are in pixels. An x below 96 would wrap
    // around when the crystal's position is narrowed to 16 bits.
    const auto base = [&](uint8_t owner, uint8_t who, uint16_t x, uint16_t y, uint32_t workers) {
        d.units.push_back(ChkUnit{instance++, x, y, kStartLocation, owner});
        d.units.push_back(ChkUnit{instance++, x, y, kMainBuildings[who], owner});
        // Workers stand 24 pixels apart. For the player's base at 320, 1024 they are at x 384,
        // 408, 432 and 456, all at y 1104.
        for (uint32_t i = 0; i < workers; ++i)
            d.units.push_back(
                ChkUnit{instance++, uint16_t(x + 64 + 24 * i), uint16_t(y + 80), kWorkers[who], owner});
        d.units.push_back(
            ChkUnit{instance++, uint16_t(x - 96), uint16_t(y + 32), 176, 11, 0, 0x10, 100, 100, 100, 1500});
    };
    // The map is 64 tiles of 32 pixels, 2048 each way. The bases mirror each other, 320 pixels
    // from the west and east edges and halfway down. The player starts with four workers against
    // the opponent's two.
    base(0, race, 320, 1024, 4);
    base(1, enemy, 1728, 1024, 2);
    // One location covers the whole map, 0 to 2048 both ways, and is named by string 5,
    // "Anywhere".
    d.locations = {ChkLocation{0, 0, 64 * 32, 64 * 32, 5, 0}};
    d.tiles = DatakitTwoPlayerTiles(0);
    d.triggers = MeleeVictoryRules();
    return d;
}

// Three missions for each race of the base game: Orvani 1-3, Kril 12-14,
// Elthari 22-24, at the map names of "arr\\mapdata.tbl".
void AddCampaigns(DatakitInstall& install) {
    const std::vector<std::string> names = DatakitMapDataNames();
    struct Campaign {
        uint32_t first;
        uint8_t race, enemy;
        const char* people;
    };
    // Each row gives the first map number, the race played, its enemy and the name used in titles.
    // Orvani fight Kril, Kril fight Elthari and Elthari fight Orvani.
    constexpr Campaign kCampaigns[] = {{1, 1, 0, "Orvani"}, {12, 0, 2, "Kril"}, {22, 2, 1, "Elthari"}};
    for (const Campaign& c : kCampaigns)
        for (uint32_t i = 0; i < 3; ++i) {
            const std::string title = std::string(c.people) + " mission " + std::to_string(i + 1);
            // The map number indexes the name table directly, so the table must reach at least
            // index 24. The second Kril mission, for example, is stored under names[13] with the
            // title "Kril mission 2".
            install.AddArchiveFile(
                names[c.first + i] + "\\korvedit\\scenario.chk",
                BuildScenarioChk(CampaignMission(title, c.people, i + 1, c.race, c.enemy)));
        }
}

} // namespace

// Gives other source files access to AddDialog, which is private to this one, with the same
// handling of errors.
bool DatakitAddDialogResource(DatakitInstall& install, const char* name, const char* text,
                              std::string& error) {
    return AddDialog(install, name, text, error);
}

bool DatakitAddGlueScreens(DatakitInstall& install, std::string& error) {
    const std::pair<const char*, const char*> kDialogs[] = {
        {"rez\\gluCmpgn.bin", kCampaignScreen}, {"rez\\gluExpCmpgn.bin", kExpCampaignScreen},
        {"rez\\gluLogin.bin", kLoginScreen},    {"rez\\gluGameMode.bin", kGameModePopup},
        {"rez\\gluHist.bin", kHistoryPopup},    {"rez\\credits.bin", kCreditsDialog}};
    // Stops at the first dialog that fails, whose name is then already part of the error.
    for (const auto& [name, text] : kDialogs)
        if (!AddDialog(install, name, text, error))
            return false;
    // Drawn once at the game-mode popup's size, 380 by 200, and stored in each of the twelve
    // palette set folders.
    const std::vector<uint8_t> modePicture = DatakitPanelPicture(380, 200);
    for (const char* set : kPaletteSetFolders)
        install.AddArchiveFile(std::string("glue\\") + set + "\\retail_ex.pcx", modePicture);
    // The size is that of the history popup, 380 by 300. Resize the dialog and this picture
    // together.
    install.AddArchiveFile("glue\\campaign\\pHist.pcx", DatakitPanelPicture(380, 300));
    std::vector<uint8_t> table;
    if (!WriteStringTable(HistoryNames(), table, error))
        return false;
    install.AddArchiveFile("rez\\gluHist.tbl", std::move(table));
    AddTextPages(install);
    AddCampaigns(install);
    // The chain stops at the first step that fails, so later screens are not added and the error
    // is left as that step set it.
    return DatakitAddBriefingRooms(install, error) && DatakitAddCreateScreen(install, error) &&
           DatakitAddLoadScreen(install, error) && DatakitAddConnectScreens(install, error);
}

std::vector<std::string> DatakitGlueStrings(std::vector<std::string> strings) {
    // Each step changes the same list in place, and this first one makes sure it has at least 170
    // entries. The last step takes the list over and returns the finished one, so callers must use
    // the result rather than what they passed in.
    AddGlueScreenStrings(strings);
    AddMapListGlueStrings(strings);
    AddCreateScreenGlueStrings(strings);
    AddLoadScreenGlueStrings(strings);
    AddConnectScreenGlueStrings(strings);
    AddLobbyGlueStrings(strings);
    AddServiceGlueStrings(strings);
    return DatakitScoreGlueStrings(std::move(strings));
}

} // namespace tools
