// The install's dialog toolkit data: one skin per menu palette set and the
// main menu's dialog resource.
#include "tools/DatakitDialogs.h"

#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DatakitGraphics.h"
#include "tools/DatakitScenery.h"
#include "tools/DialogBuilder.h"
#include "tools/TblWriter.h"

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
    {35, 43, 20, 18},   // combo list rows, tall: first, middle and last row
    {44, 49, 24, 20},   // open combo box, tall: opening up, opening down
    {50, 52, 18, 20},   // combo arrow, tall
    {53, 58, 30, 22},   // list rows, tall: plain and highlighted
    {59, 67, 20, 14},   // combo list rows: first, middle and last row
    {68, 73, 20, 14},   // open combo box: opening up, opening down
    {74, 76, 14, 14},   // combo arrow
    {77, 82, 30, 16},   // list rows: plain and highlighted
    {91, 96, 8, 10},    // slider track: disabled, normal
    {97, 98, 2, 6},     // slider tick: disabled, normal
    {99, 100, 10, 16},  // slider thumb: disabled, normal
    {103, 132, 16, 28}, // skin buttons
    {133, 138, 8, 12},  // progress bar
    {139, 139, 13, 13}, // disabled checked box
    {140, 148, 16, 28}, // skin buttons
};

constexpr const char* kPaletteSets[] = {"PalMm", "PalCs", "PalRo", "PalRr", "PalRe", "PalEd",
                                        "PalEv", "PalRd", "PalRv", "PalOd", "PalOv", "PalNl"};

const char kMainMenu[] = R"(# The main menu: ids 2 to 5 and 11 are animated items, 8 and 9 buttons,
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
animated id 11 rect 440,390,599,439 text "The realm" flags visible|interactive hot 0,0,159,49 textrect 4,16,155,39
video blend 30 flags 2
rtext id 10 rect 400,456,631,473 text "Korvantis 1.0" flags visible|small
)";

// What a skin frame shows: a whole bevelled box, one piece of a box that
// is drawn as a row or column of three (its start, its repeated middle, its
// end), a box with a mark, or an arrow.
enum class SkinPiece { Box, RowPiece, ColumnPiece, Option, Check, Arrow, Track, Tick };

struct SkinRole {
    uint8_t first, last;
    SkinPiece piece;
    uint8_t statesFrom; // frames per state when the group runs disabled, normal, pressed; 0 one state
};
constexpr SkinRole kSkinRoles[] = {
    {0, 5, SkinPiece::Box, 1},        {6, 10, SkinPiece::Option, 0},    {11, 15, SkinPiece::Check, 0},
    {16, 27, SkinPiece::Arrow, 0},    {28, 28, SkinPiece::Box, 0},      {29, 31, SkinPiece::Track, 0},
    {32, 34, SkinPiece::Track, 0},    {35, 49, SkinPiece::RowPiece, 0}, {53, 58, SkinPiece::RowPiece, 0},
    {59, 73, SkinPiece::RowPiece, 0}, {77, 82, SkinPiece::RowPiece, 0}, {91, 96, SkinPiece::Track, 0},
    {97, 98, SkinPiece::Tick, 1},     {99, 100, SkinPiece::Box, 1},     {103, 132, SkinPiece::RowPiece, 3},
    {133, 138, SkinPiece::Track, 0},  {139, 139, SkinPiece::Check, 0},  {140, 148, SkinPiece::RowPiece, 3},
};

art::UiState StateOf(uint32_t n, const SkinRole& role) {
    if (role.statesFrom == 0)
        return art::UiState::Normal;
    const uint32_t k = ((n - role.first) / role.statesFrom) % 3;
    return k == 0 ? art::UiState::Disabled : k == 1 ? art::UiState::Normal : art::UiState::Pressed;
}

// The box drawn three times as wide (or tall), cut to the piece's third.
art::Canvas PieceOf(uint32_t part, bool row, uint32_t w, uint32_t h, const art::UiLook& look) {
    const uint32_t bw = row ? w * 3 : w, bh = row ? h : h * 3;
    art::Canvas whole(bw, bh);
    art::BevelBox(whole, 0, 0, int32_t(bw), int32_t(bh), look, 1);
    art::Canvas piece(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            piece.pixels[size_t(y) * w + x] =
                whole.At(int32_t(row ? x + part * w : x), int32_t(row ? y : y + part * h));
    return piece;
}

art::Canvas PaintSkinFrame(uint32_t n, uint32_t set, uint32_t w, uint32_t h) {
    const SkinRole* role = nullptr;
    for (const SkinRole& r : kSkinRoles)
        if (n >= r.first && n <= r.last)
            role = &r;
    art::Canvas c(w, h);
    // The highlighted list rows (and a combo box under the pointer) look pressed.
    const bool highlighted = (n >= 56 && n <= 58) || (n >= 80 && n <= 82);
    const art::UiLook look = art::UiLookOf(highlighted ? art::UiState::Pressed
                                           : role      ? StateOf(n, *role)
                                                       : art::UiState::Normal);
    const art::UiLook sunken = art::UiLookOf(art::UiState::Pressed);
    const SkinPiece piece = role ? role->piece : SkinPiece::Box;
    const uint32_t part = role ? (n - role->first) % 3 : 0;
    const uint8_t mark = uint8_t(art::kUiGoldFirst + 13);
    switch (piece) {
        case SkinPiece::Box:
            art::BevelBox(c, 0, 0, int32_t(w), int32_t(h), look, w > 40 ? 2 : 1);
            break;
        case SkinPiece::RowPiece:
        case SkinPiece::ColumnPiece:
            c = PieceOf(part, piece == SkinPiece::RowPiece, w, h, look);
            break;
        case SkinPiece::Track:
            c = PieceOf(part, w >= h, w, h, sunken);
            if (n >= 136 && n <= 138) // the filled progress bar
                c.Fill(1, 2, int32_t(w) - (part == 2 ? 2 : 1) - (part == 0 ? 0 : 0), int32_t(h) - 4, mark);
            break;
        case SkinPiece::Option:
        case SkinPiece::Check: {
            const bool disabled = n == 6 || n == 11 || n == 139;
            const bool pressed = n == 8 || n == 10 || n == 13 || n == 15;
            const bool checked = n == 9 || n == 10 || n == 14 || n == 15 || n == 139;
            const art::UiLook box = art::UiLookOf(disabled  ? art::UiState::Disabled
                                                  : pressed ? art::UiState::Pressed
                                                            : art::UiState::Normal);
            if (piece == SkinPiece::Option) {
                art::FillEllipse(c, w / 2.0, h / 2.0, w / 2.0, h / 2.0,
                                 [&](double, double) { return box.border; });
                art::FillEllipse(c, w / 2.0, h / 2.0, w / 2.0 - 1, h / 2.0 - 1,
                                 [&](double x, double y) { return x + y < -0.4 ? box.light : box.face; });
                if (checked)
                    art::FillEllipse(c, w / 2.0, h / 2.0, 2.5, 2.5, [&](double, double) { return mark; });
            } else {
                art::BevelBox(c, 0, 0, int32_t(w), int32_t(h), box, 1);
                for (int32_t i = 0; checked && i < 7; ++i) { // a tick
                    const int32_t x = 3 + i, y = i < 3 ? 6 + i : 8 - (i - 2);
                    c.Put(x, y, disabled ? box.label : mark);
                    c.Put(x, y + 1, disabled ? box.label : mark);
                }
            }
            break;
        }
        case SkinPiece::Tick:
            c.Fill(0, 0, int32_t(w), int32_t(h), n == 97 ? look.label : mark);
            break;
        case SkinPiece::Arrow: {
            // Frames 16..21 point up, then down; 22..27 left, then right;
            // each direction runs disabled, normal, pressed.
            const uint32_t k = n - 16;
            const uint32_t state = k % 3;
            const art::UiLook arrowLook = state == 2   ? sunken
                                          : state == 0 ? art::UiLookOf(art::UiState::Disabled)
                                                       : look;
            art::BevelBox(c, 0, 0, int32_t(w), int32_t(h), arrowLook, 1);
            const bool vertical = k < 6;
            const bool towardsStart = k % 6 < 3; // up or left
            const uint8_t arrowMark = state == 0 ? arrowLook.label : mark;
            for (int32_t i = 0; i < 4; ++i)
                for (int32_t j = -i; j <= i; ++j) {
                    const int32_t along = towardsStart ? 6 + i : 9 - i;
                    c.Put(vertical ? int32_t(w) / 2 + j : along, vertical ? along : int32_t(h) / 2 + j,
                          arrowMark);
                }
            break;
        }
    }
    // Rounded corners stay transparent; a speck in the border tells the sets
    // and frames apart.
    for (const auto& [x, y] : {std::pair<int32_t, int32_t>{0, 0},
                               {int32_t(w) - 1, 0},
                               {0, int32_t(h) - 1},
                               {int32_t(w) - 1, int32_t(h) - 1}})
        c.Put(x, y, 0);
    if (w > 2)
        c.Put(int32_t(1 + (n * 7 + set * 3) % (w - 2)), int32_t(h) - 1,
              uint8_t(c.At(int32_t(1 + (n * 7 + set * 3) % (w - 2)), int32_t(h) - 1) == 1 ? 2 : 1));
    return c;
}

// Where the main menu's texts lie (as in kMainMenu): plaques under the
// animated items, dark grounds under the static texts.
struct MenuRect {
    int16_t left, top, right, bottom;
};
constexpr MenuRect kMainMenuPlaques[] = {{40, 110, 299, 159},
                                         {340, 110, 599, 159},
                                         {40, 200, 299, 249},
                                         {340, 200, 599, 249},
                                         {440, 390, 599, 439}};
constexpr MenuRect kMainMenuGrounds[] = {{216, 16, 423, 63}, {32, 284, 607, 335}, {392, 452, 635, 477}};

SceneMood MoodOf(uint32_t set) {
    const std::string name = kPaletteSets[set];
    if (name == "PalEv" || name == "PalRv" || name == "PalOv")
        return SceneMood::Victory;
    if (name == "PalEd" || name == "PalRd" || name == "PalOd")
        return SceneMood::Defeat;
    return name == "PalNl" ? SceneMood::Night : SceneMood::Dusk;
}

// The background of palette set `set`: the landscape, and the main menu's
// plaques or the other screens' central panel.
std::vector<uint8_t> BackgroundPixels(uint32_t set) {
    art::Canvas c(640, 480);
    // One landscape a mood: the screens' panels cover most of it.
    PaintLandscape(c, 2 + uint32_t(MoodOf(set)), int32_t(uint32_t(MoodOf(set)) * 90), MoodOf(set));
    if (set == 0) {
        for (const MenuRect& r : kMainMenuPlaques)
            PaintPlaque(c, r.left, r.top, r.right, r.bottom);
        for (const MenuRect& r : kMainMenuGrounds)
            PaintTextGround(c, r.left, r.top, r.right, r.bottom);
    } else {
        PaintTextGround(c, 24, 48, 615, 431);
    }
    return std::move(c.pixels);
}

// The files of each palette set's folder: its background, text colours,
// effect row and cursor.
bool AddPaletteSetFiles(DatakitInstall& install, std::string& error) {
    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    const std::vector<uint8_t> colours = DatakitTextColours();
    // The menus' arrow: gold, in two frames.
    std::vector<uint8_t> arrow;
    const std::vector<GrpFrameSource> arrowFrames = {DatakitCursorFrame(0, 0, true),
                                                     DatakitCursorFrame(0, 1, true)};
    if (!WriteGrp(kDatakitCursorArea, kDatakitCursorArea, arrowFrames, GrpFormat::RunLength, arrow, error))
        return false;
    std::vector<uint8_t> effects(16);
    for (uint32_t n = 0; n < effects.size(); ++n)
        effects[n] = uint8_t(art::kUiGoldFirst + n);
    std::vector<std::vector<uint8_t>> backgrounds(5); // the main menu's, then one a mood
    for (uint32_t set = 0; set < std::size(kPaletteSets); ++set) {
        const std::string folder = std::string("glue\\") + kPaletteSets[set] + "\\";
        std::vector<uint8_t> picture = backgrounds[set == 0 ? 0 : 1 + uint32_t(MoodOf(set))];
        if (picture.empty()) {
            const std::vector<uint8_t> pixels = BackgroundPixels(set);
            kbmp::WritePcx(picture, palette.data(), pixels.data(), 640, 480);
            backgrounds[set == 0 ? 0 : 1 + uint32_t(MoodOf(set))] = picture;
        }
        install.AddArchiveFile(folder + "BackGnd.pcx", std::move(picture));
        picture.clear();
        kbmp::WritePcx(picture, palette.data(), colours.data(), uint32_t(colours.size()), 1);
        install.AddArchiveFile(folder + "tFont.pcx", std::move(picture));
        picture.clear();
        kbmp::WritePcx(picture, palette.data(), effects.data(), uint32_t(effects.size()), 1);
        install.AddArchiveFile(folder + "tEffect.pcx", std::move(picture));
        install.AddArchiveFile(folder + "arrow.grp", arrow);
    }
    return true;
}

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
        uint32_t width = 12, height = 12;
        for (const FrameSize& s : kFrameSizes) {
            if (n >= s.first && n <= s.last) {
                width = s.width;
                height = s.height;
            }
        }
        const art::Canvas picture = PaintSkinFrame(n, set, width, height);
        GrpFrameSource& f = frames[n];
        f.width = width;
        f.height = height;
        f.pixels = picture.pixels;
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

namespace {

// The glue popups: a message with OK; with OK and Cancel; with a title.
// Their buttons have the size of the skin's button frame (160 x 28).
const char kPopupOk[] = R"(dialog pos 160,165 size 320,150 flags visible
ctext id 2 rect 20,20,299,99 text "" flags visible
button id 1 rect 80,108,239,135 text "OK" flags visible|interactive|enter|escape frame 0
)";
const char kPopupOkCancel[] = R"(dialog pos 130,165 size 380,150 flags visible
ctext id 2 rect 20,20,359,99 text "" flags visible
button id 1 rect 20,108,179,135 text "OK" flags visible|interactive|enter frame 0
button id 3 rect 200,108,359,135 text "Cancel" flags visible|interactive|escape frame 0
)";
const char kPopupOkSplit[] = R"(dialog pos 160,165 size 320,150 flags visible
ctext id 5 rect 20,12,299,33 text "" flags visible|large
ctext id 2 rect 20,38,299,99 text "" flags visible
button id 1 rect 80,108,239,135 text "OK" flags visible|interactive|enter|escape frame 0
)";
const char kPopupEdit[] = R"(dialog pos 130,165 size 380,150 flags visible
ctext id 2 rect 20,14,359,53 text "" flags visible
edit id 4 rect 40,62,339,83 flags visible|interactive
button id 1 rect 20,108,179,135 text "OK" flags visible|interactive|enter frame 0
button id 3 rect 200,108,359,135 text "Cancel" flags visible|interactive|escape frame 0
)";

// The glue strings: 1 the map editor's absence, 3 the version line's format.
std::vector<std::string> GlueStrings() {
    std::vector<std::string> strings(8);
    strings[0] = "The map editor is not part of this system.";
    strings[1] = "The screen could not be opened.";
    strings[2] = "Korvantis %s";
    return DatakitGlueStrings(std::move(strings));
}

bool AddGluePopups(DatakitInstall& install, std::string& error) {
    const std::pair<const char*, const char*> kPopups[] = {{"rez\\gluPOk.bin", kPopupOk},
                                                           {"rez\\gluPOkCancel.bin", kPopupOkCancel},
                                                           {"rez\\gluPOkSplit.bin", kPopupOkSplit},
                                                           {"rez\\gluPEdit.bin", kPopupEdit}};
    for (const auto& [name, text] : kPopups) {
        std::vector<uint8_t> bytes;
        if (!BuildDialogResource(text, bytes, error))
            return false;
        install.AddArchiveFile(name, std::move(bytes));
    }
    const std::vector<uint8_t> small = DatakitPanelPicture(320, 150);
    const std::vector<uint8_t> wide = DatakitPanelPicture(380, 150);
    for (const char* set : kPaletteSets) {
        const std::string folder = std::string("glue\\") + set + "\\";
        install.AddArchiveFile(folder + "pOPopup.pcx", small);
        install.AddArchiveFile(folder + "pDPopup.pcx", wide);
        install.AddArchiveFile(folder + "pEPopup.pcx", wide);
    }
    std::vector<uint8_t> table;
    if (!WriteStringTable(GlueStrings(), table, error))
        return false;
    install.AddArchiveFile("rez\\gluAll.tbl", std::move(table));
    return true;
}

} // namespace

std::vector<uint8_t> DatakitPanelPicture(uint32_t width, uint32_t height) {
    art::Canvas c(width, height);
    PaintTextGround(c, 0, 0, int32_t(width) - 1, int32_t(height) - 1);
    std::vector<uint8_t> pcx;
    kbmp::WritePcx(pcx, DatakitGamePalette().data(), c.pixels.data(), width, height);
    return pcx;
}

std::vector<uint8_t> DatakitButtonStrip(uint32_t width, uint32_t faceHeight) {
    constexpr art::UiState kFaces[] = {art::UiState::Normal, art::UiState::Pressed, art::UiState::Hover,
                                       art::UiState::Pressed, art::UiState::Disabled};
    art::Canvas c(width, faceHeight * uint32_t(std::size(kFaces)));
    for (size_t n = 0; n < std::size(kFaces); ++n)
        art::BevelBox(c, 0, int32_t(n * faceHeight), int32_t(width), int32_t(faceHeight),
                      art::UiLookOf(kFaces[n]), 2);
    std::vector<uint8_t> pcx;
    kbmp::WritePcx(pcx, DatakitGamePalette().data(), c.pixels.data(), width, c.height);
    return pcx;
}

const char* DatakitControlsDialogText() {
    return kControlsDialog;
}

const char* DatakitMainMenuText() {
    return kMainMenu;
}

bool DatakitAddDialogs(DatakitInstall& install, std::string& error) {
    if (!AddPaletteSetFiles(install, error))
        return false;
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
    return AddGluePopups(install, error);
}

} // namespace tools

namespace tools {

std::vector<std::string> DatakitPaletteSetFolders() {
    std::vector<std::string> folders;
    for (const char* set : kPaletteSets)
        folders.push_back(std::string("glue\\") + set + "\\");
    return folders;
}

} // namespace tools
