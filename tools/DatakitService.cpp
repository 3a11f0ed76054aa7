// The service's data. The message boxes are laid out in dialog units of
// their 8-point Arial font; the large boxes have room for about twice the
// text of the normal ones.
#include "tools/DatakitService.h"

#include "kavel/graphics/KBmpFormats.h"
#include "kavel/graphics/KDlgTemplateWriter.h"
#include "tools/ArtKit.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitGraphics.h"
#include "tools/ServiceResWriter.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tools {

namespace {

// Makes the online service's data: a Windows resource file of dialog templates and strings, the
// glue strings for its dialogs, and the pictures behind them. ServiceResourceFile gathers the
// templates and DatakitAddService files everything except the glue strings, which
// AddServiceGlueStrings writes into the caller's list. The template functions start from
// DialogHead, add controls in dialog units and let KDlgWriteTemplate make the bytes. Control
// classes are the Windows atoms: 0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x84 scroll
// bar, 0x85 combo box. Backgrounds and button faces are sized from the templates, so both must
// change together.
constexpr uint32_t kVisiblePopup = 0x90000000, kChildVisible = 0x50000000, kTabStop = 0x00010000;
// These two are specific to a kind of window: 0x800 centres a dialog, and 0x100 makes a static
// control report clicks. The same bits mean other things on other classes.
constexpr uint32_t kCentred = 0x800, kStaticNotify = 0x100;

// A centred popup dialog of the size in dialog units, in 8-point Arial.
KDlgTemplateText DialogHead(int16_t cx, int16_t cy) {
    KDlgTemplateText t;
    t.style = kVisiblePopup | kCentred;
    t.cx = cx;
    t.cy = cy;
    t.face = "Arial";
    t.pointSize = 8;
    return t;
}

struct BoxLayout {
    const char* name;
    int16_t cx, cy;
    bool cancel;
};
constexpr BoxLayout kBoxes[] = {{"OK_DIALOG", 160, 75, false},
                                {"BIGOK_DIALOG", 220, 130, false},
                                {"OKCANCEL_DIALOG", 160, 75, true},
                                {"BIGOKCANCEL_DIALOG", 220, 130, true}};

// All four boxes share one layout worked out from their size. For a height of 75 the message is 33
// units tall, from 18 to 51, and the buttons stand at 55; for 130 it is 88 tall with the buttons
// at 110.
std::vector<uint8_t> BoxTemplate(const BoxLayout& box) {
    KDlgTemplateText t = DialogHead(box.cx, box.cy);
    const int16_t inner = int16_t(box.cx - 20);
    // Style bit 1 centres a static control's text, while on the buttons below the same bit marks
    // the default button.
    KDlgAddControl(t, 0x82, 1038, "", 10, 4, inner, 10, kChildVisible | 1);
    KDlgAddControl(t, 0x82, 1026, "", 10, 18, inner, int16_t(box.cy - 42), kChildVisible);
    const int16_t buttonY = int16_t(box.cy - 20);
    if (box.cancel) {
        // OK carries id 1109 here, not the 1 that Windows calls IDOK and the larger dialogs use.
        // Cancel keeps the standard id 2.
        KDlgAddControl(t, 0x80, 1109, "OK", 10, buttonY, 40, 14, kChildVisible | kTabStop | 1);
        KDlgAddControl(t, 0x80, 2, "Cancel", int16_t(box.cx - 50), buttonY, 40, 14, kChildVisible | kTabStop);
    } else {
        // A lone OK is centred: in a box 160 wide it runs from 60 to 100.
        KDlgAddControl(t, 0x80, 1109, "OK", int16_t(box.cx / 2 - 20), buttonY, 40, 14,
                       kChildVisible | kTabStop | 1);
    }
    return KDlgWriteTemplate(t);
}

// The create dialog: name and password on the left, the map, type, sub-type
// and speed below them, the chosen map's details on the right.
std::vector<uint8_t> CreateGameTemplate() {
    // The order of the controls in a template is the order in which Tab visits them, so moving a
    // line also changes the keyboard path.
    KDlgTemplateText t = DialogHead(300, 220);
    const uint32_t field = kChildVisible | kTabStop;
    const uint32_t combo = field | 0x3; // drop-down list
    KDlgAddControl(t, 0x82, 1069, "Create a game", 10, 4, 280, 10, kChildVisible | 1);
    // Id 0xFFFF is the usual Windows id for labels that the program never addresses; the labels
    // with an id of their own can be found and changed.
    KDlgAddControl(t, 0x82, 0xFFFF, "Name:", 10, 20, 60, 10, kChildVisible);
    KDlgAddControl(t, 0x81, 1000, "", 10, 30, 130, 12, field | 0x80);
    KDlgAddControl(t, 0x82, 0xFFFF, "Password:", 10, 46, 60, 10, kChildVisible);
    // On an edit control 0x80 scrolls sideways while typing, and 0x20 shows the password as
    // masking characters.
    KDlgAddControl(t, 0x81, 1001, "", 10, 56, 130, 12, field | 0x80 | 0x20);
    KDlgAddControl(t, 0x82, 0xFFFF, "Map:", 10, 72, 60, 10, kChildVisible);
    KDlgAddControl(t, 0x85, 1009, "", 10, 82, 130, 12, combo);
    KDlgAddControl(t, 0x80, 1008, "Browse", 10, 98, 60, 14, field);
    KDlgAddControl(t, 0x82, 1049, "Game type:", 10, 116, 60, 10, kChildVisible);
    KDlgAddControl(t, 0x85, 1201, "", 10, 126, 130, 12, combo);
    // This label is left empty and sits directly above combo box 1005, whose caption it is placed
    // to be.
    KDlgAddControl(t, 0x82, 1026, "", 10, 142, 130, 10, kChildVisible);
    KDlgAddControl(t, 0x85, 1005, "", 10, 152, 130, 12, combo);
    KDlgAddControl(t, 0x82, 1050, "Speed:", 10, 168, 40, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1034, "", 50, 168, 90, 10, kChildVisible);
    KDlgAddControl(t, 0x84, 1033, "", 10, 178, 130, 10, field);
    KDlgAddControl(t, 0x80, 1207, "Help", 150, 178, 40, 14, field);
    // The seven detail fields from here to 1068 have the same ids in the browse dialog, where each
    // lies 10 units lower.
    KDlgAddControl(t, 0x82, 1015, "", 150, 20, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1011, "", 150, 32, 140, 60, kChildVisible);
    KDlgAddControl(t, 0x82, 1013, "", 150, 96, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1014, "", 150, 108, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1017, "", 150, 120, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1030, "", 150, 132, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1068, "", 150, 144, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x80, 1, "OK", 190, 200, 45, 14, field | 1);
    KDlgAddControl(t, 0x80, 2, "Cancel", 245, 200, 45, 14, field);
    return KDlgWriteTemplate(t);
}

// The browse dialog: the folder's name over its list on the left, the
// chosen entry's details on the right.
std::vector<uint8_t> BrowseTemplate() {
    KDlgTemplateText t = DialogHead(300, 220);
    KDlgAddControl(t, 0x82, 1069, "Choose a map", 10, 4, 280, 10, kChildVisible | 1);
    KDlgAddControl(t, 0x82, 1016, "", 10, 18, 130, 10, kChildVisible);
    constexpr uint32_t kOwnerDrawnList = 0x10 | 0x1; // owner-drawn rows, notifying
    // The rows are owner-drawn and the list lacks the has-strings style, so Windows keeps a value
    // for each row rather than a text, and the dialog's own code must paint it.
    KDlgAddControl(t, 0x83, 1200, "", 10, 30, 130, 160, kChildVisible | kTabStop | kOwnerDrawnList);
    KDlgAddControl(t, 0x82, 1019, "", 150, 18, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1015, "", 150, 30, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1011, "", 150, 42, 140, 60, kChildVisible);
    KDlgAddControl(t, 0x82, 1013, "", 150, 106, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1014, "", 150, 118, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1017, "", 150, 130, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1030, "", 150, 142, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x82, 1068, "", 150, 154, 140, 10, kChildVisible);
    KDlgAddControl(t, 0x80, 1, "OK", 190, 200, 45, 14, kChildVisible | kTabStop | 1);
    KDlgAddControl(t, 0x80, 2, "Cancel", 245, 200, 45, 14, kChildVisible | kTabStop);
    return KDlgWriteTemplate(t);
}

// The profile dialogs: the name, the four texts (editable in the own
// profile) and the statistics card.
std::vector<uint8_t> ProfileTemplate(bool editable) {
    KDlgTemplateText t = DialogHead(300, 220);
    // Both profile dialogs use the same ids for the four texts; only the control class differs,
    // edit or static.
    const uint16_t field = editable ? 0x81 : 0x82;
    // Style and class must change together: 0x80 is sideways scrolling on an edit control but
    // turns off the & prefix on a static one.
    const uint32_t style = editable ? kChildVisible | kTabStop | 0x80 : kChildVisible;
    // The read-only description reports clicks: its links open from there.
    const uint32_t description = editable ? style : kChildVisible | kStaticNotify;
    KDlgAddControl(t, 0x82, 1069, "Profile", 10, 4, 280, 10, kChildVisible | 1);
    KDlgAddControl(t, 0x82, 1037, "", 10, 18, 130, 12, kChildVisible);
    KDlgAddControl(t, 0x82, 1065, "Sex:", 10, 34, 40, 10, kChildVisible);
    KDlgAddControl(t, field, 1038, "", 50, 34, 90, 12, style);
    KDlgAddControl(t, 0x82, 1066, "Age:", 10, 50, 40, 10, kChildVisible);
    KDlgAddControl(t, field, 1039, "", 50, 50, 90, 12, style);
    KDlgAddControl(t, 0x82, 1063, "Location:", 10, 66, 130, 10, kChildVisible);
    KDlgAddControl(t, field, 1041, "", 10, 78, 130, 12, style);
    KDlgAddControl(t, 0x82, 1064, "Description:", 10, 94, 130, 10, kChildVisible);
    KDlgAddControl(t, field, 1042, "", 10, 106, 130, 84, description);
    KDlgAddControl(t, 0x82, 1060, "", 150, 18, 140, 172, kChildVisible);
    KDlgAddControl(t, 0x80, 1, "OK", 190, 200, 45, 14, kChildVisible | kTabStop | 1);
    KDlgAddControl(t, 0x80, 2, "Cancel", 245, 200, 45, 14, kChildVisible | kTabStop);
    return KDlgWriteTemplate(t);
}

// The writer gets a bare pointer, so pixels must hold width * height bytes.
std::vector<uint8_t> Pcx(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    kbmp::WritePcx(out, DatakitGamePalette().data(), pixels.data(), width, height);
    return out;
}

// The digits' strokes on a 5 x 7 strip: a frame missing sides by digit.
bool DigitInk(uint32_t digit, uint32_t x, uint32_t y) {
    if (y == 0 || y == kServiceDigitHeight - 1)
        return x >= 1 && x <= 3 && digit != 1;
    return x == 3 || (x == 1 && digit % 3 != 1);
}

// A warning box's background: red (the system's red, index 249).
std::vector<uint8_t> WarningPicture(uint32_t width, uint32_t height) {
    return Pcx(std::vector<uint8_t>(size_t(width) * height, kServiceWarningIndex), width, height);
}

// The browse list's row icons, 14 x 12 in the interface's colours: a closed
// folder (gold, with its tab) and a map (a low-ground field in a gold frame).
constexpr uint32_t kRowIconWidth = 14, kRowIconHeight = 12;

std::vector<uint8_t> FolderIcon() {
    art::Canvas c(kRowIconWidth, kRowIconHeight);
    const uint8_t dark = uint8_t(art::kUiGoldFirst + 6), light = uint8_t(art::kUiGoldFirst + 12);
    c.Fill(0, 2, 6, 2, light);
    // The order makes the shape. The dark block covers the tab's lower row, leaving row 2 showing,
    // and the light fill inside it leaves a dark outline one pixel wide.
    c.Fill(0, 3, 14, 9, dark);
    c.Fill(1, 4, 12, 7, light);
    return Pcx(c.pixels, c.width, c.height);
}

std::vector<uint8_t> MapIcon() {
    art::Canvas c(kRowIconWidth, kRowIconHeight);
    const uint8_t frame = uint8_t(art::kUiGoldFirst + 12);
    const uint8_t field = uint8_t(art::kTerrainFirst + uint32_t(art::Ramp::LowGround) * art::kRampLength + 9);
    c.Fill(1, 0, 12, 12, frame);
    // The field is inset by one pixel on each side, which leaves the gold frame. Columns 0 and 13
    // keep the canvas's initial colour.
    c.Fill(2, 1, 10, 10, field);
    return Pcx(c.pixels, c.width, c.height);
}

} // namespace

std::vector<uint8_t> ServiceIconSheetPixels() {
    const uint32_t width = 28 * kServiceIconColumns, height = 14 * kServiceIconRows;
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Icons are numbered down the columns. The pixel at x 30, y 20 lies in column 1, row
            // 1, so its n is kServiceIconRows + 1.
            const uint32_t n = (x / 28) * kServiceIconRows + y / 14;
            const bool frame = x % 28 == 0 || x % 28 == 27 || y % 14 == 0 || y % 14 == 13;
            // The fill colour tells the icons apart as long as 10 + n stays below the frame's 240.
            pixels[size_t(y) * width + x] = uint8_t(frame ? 240 : 10 + n);
        }
    return pixels;
}

std::vector<uint8_t> ServiceDigitSheetPixels() {
    std::vector<uint8_t> pixels(size_t(kServiceDigitWidth) * kServiceDigitHeight * 20, 0);
    // Twenty strips are stacked: the digits 0 to 9 in colour 250, then the same digits in colour
    // 1. Strip 13 is therefore a 3 in colour 1.
    for (uint32_t strip = 0; strip < 20; ++strip)
        for (uint32_t y = 0; y < kServiceDigitHeight; ++y)
            for (uint32_t x = 0; x < kServiceDigitWidth; ++x)
                if (DigitInk(strip % 10, x, y))
                    pixels[(size_t(strip) * kServiceDigitHeight + y) * kServiceDigitWidth + x] =
                        uint8_t(strip < 10 ? 250 : 1);
    return pixels;
}

// The dialogs are stored by name, so a name here must match the one the program asks for.
std::vector<uint8_t> ServiceResourceFile() {
    std::vector<ServiceResEntry> entries;
    for (const BoxLayout& box : kBoxes) {
        ServiceResEntry e;
        e.type = kServiceResDialog;
        e.name = box.name;
        e.data = BoxTemplate(box);
        entries.push_back(e);
    }
    ServiceResEntry create;
    create.type = kServiceResDialog;
    create.name = "DIALOG_CREATE_GAME";
    create.data = CreateGameTemplate();
    entries.push_back(create);
    ServiceResEntry browse;
    browse.type = kServiceResDialog;
    browse.name = "DIALOG_CREATE_BROWSE";
    browse.data = BrowseTemplate();
    entries.push_back(browse);
    // One template function gives both profiles: the editable one first, then the read-only one
    // under the other name.
    for (const bool editable : {true, false}) {
        ServiceResEntry profile;
        profile.type = kServiceResDialog;
        profile.name = editable ? "DIALOG_PROFILE" : "DIALOG_STATIC_PROFILE";
        profile.data = ProfileTemplate(editable);
        entries.push_back(profile);
    }
    for (ServiceResEntry& e : ServiceStringEntries(
             {{1205, "No web browser could be started to show this page."}, {1206, "Web link"}}))
        entries.push_back(e);
    return WriteServiceResFile(entries);
}

void AddServiceGlueStrings(std::vector<std::string>& strings) {
    // The highest number below is 211, which lands in the last slot, index 210. Adding a higher
    // one means raising this size first.
    strings.resize(std::max<size_t>(strings.size(), 211));
    const std::pair<uint32_t, const char*> kTexts[] = {
        {136, "Map: "},
        {137, "Created by "},
        {138, "Game type: "},
        {139, "Speed: "},
        {140, "%u:%02u %s"},
        {141, "am"},
        {142, "pm"},
        // The create dialog's refusals.
        {50, "This game type is played on the service's ladder maps only."},
        {60, "This map or game was made by another version of the game."},
        {143, "A game of that name is open already. Choose another name."},
        {144, "Name your game first."},
        {145, "Choose a map for your game."},
        {146, "Give this saved game's password, or leave the field empty."},
        {171, "The service does not take this game now."},
        {184, "Give this replay's password, or leave the field empty."},
        {187, "This map cannot be played on the service."},
        {193, "This game type is played on its league's maps only."},
        {197, "This game type is played with Duskmoor only."},
        {147, "This game is for players with ten ladder games or more."},
        {153, "Rating:"},
        {149, "This game's description cannot be read."},
        {150, "Games are joined from the list of games."},
        {192, "This game is for another league."},
        {162, "Disconnects: %s"},
        {163, "No games yet"},
        {200, "Wins"},
        {201, "Losses"},
        {211, "This link comes from another player's profile. Open it in your web browser?"},
    };
    // A text already at one of these numbers is replaced. None of the numbers is used by the score
    // screen's strings, so the two sets can be added in either order.
    for (const auto& [n, text] : kTexts)
        strings[n - 1] = text;
}

// The error parameter has no name because nothing here reports a failure; the result is true on
// every path.
bool DatakitAddService(DatakitInstall& install, std::string&) {
    install.AddArchiveFile("rez\\gluGHRes.res", ServiceResourceFile());
    // The width and height must repeat those in ServiceIconSheetPixels, as the pixel vector
    // carries no dimensions.
    install.AddArchiveFile("glue\\gatherhall\\icons\\icons.pcx",
                           Pcx(ServiceIconSheetPixels(), 28 * kServiceIconColumns, 14 * kServiceIconRows));
    install.AddArchiveFile("glue\\gatherhall\\icons\\number.pcx",
                           Pcx(ServiceDigitSheetPixels(), kServiceDigitWidth, kServiceDigitHeight * 20));
    const std::string popups = "glue\\gatherhall\\generic\\popups\\";
    // A small box is 160 x 75 units, about 280 x 131 pixels at 1.75 pixels a unit, so this picture
    // is larger than the box. The large one, about 385 x 227, fits into 440 x 260 likewise.
    install.AddArchiveFile(popups + "spopup.pcx", DatakitPanelPicture(320, 150));
    install.AddArchiveFile(popups + "srpopup.pcx", WarningPicture(320, 150));
    install.AddArchiveFile(popups + "lpopup.pcx", DatakitPanelPicture(440, 260));
    install.AddArchiveFile(popups + "lrpopup.pcx", WarningPicture(440, 260));
    // The boxes' OK and Cancel faces: their buttons are 40 x 14 units, 70 x 24
    // pixels.
    install.AddArchiveFile("glue\\gatherhall\\generic\\icons\\but_sml.pcx", DatakitButtonStrip(70, 24));
    // The background of the service's own screens (art id 0), with the
    // palette they show in.
    install.AddArchiveFile("glue\\gatherhall\\Backgrounds\\gh_bkg.pcx", DatakitPanelPicture(640, 480));
    // The game's own service dialogs: their backgrounds (the dialogs are
    // 300 x 220 dialog units, 525 x 385 pixels in their 8-point font) and
    // button faces (buttons are 14 units, 24 pixels, tall; OK and Cancel 45
    // units wide, Browse 60, Help 40).
    for (const char* background : {"creat_bg.pcx", "ghfile.pcx", "ghprofile.pcx", "ghviewprofile.pcx"})
        install.AddArchiveFile(std::string("glue\\gatherhall\\backgrounds\\") + background,
                               DatakitPanelPicture(525, 385));
    const std::string icons = "glue\\gatherhall\\generic\\icons\\";
    // Widths follow from 1.75 pixels a unit: 45 units give 79 pixels, 60 give 105 and 40 give 70.
    // The size in the name but_110x35.pcx is not the size of the faces made for it.
    install.AddArchiveFile(icons + "but_xsm.pcx", DatakitButtonStrip(79, 24));
    install.AddArchiveFile(icons + "but_110x35.pcx", DatakitButtonStrip(105, 24));
    install.AddArchiveFile(icons + "but_med.pcx", DatakitButtonStrip(70, 24));
    install.AddArchiveFile("glue\\gatherhall\\icons\\iClosed.pcx", FolderIcon());
    install.AddArchiveFile("glue\\gatherhall\\icons\\iMap.pcx", MapIcon());
    // The profile card's backgrounds and the blank card.
    for (const char* card : {"profilebkg.pcx", "profileexp.pcx", "blankprofile.pcx"})
        install.AddArchiveFile(std::string("glue\\gatherhall\\backgrounds\\") + card,
                               DatakitPanelPicture(270, 200));
    return true;
}

} // namespace tools
