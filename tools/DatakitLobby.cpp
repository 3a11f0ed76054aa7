// The install's lobby screen: "rez\\gluChat.bin" with the slot panel's
// twelve rows, the chat box and the game's settings, the latency icons
// "glue\\chatroom\\iChat.grp", the map preview dialog
// "rez\\minimappreview.bin" and the lobby's glue strings.
#include "tools/DatakitLobby.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/GrpWriter.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tools {

namespace {

// The settings (12 to 22) on the right over the preview area (6), the chat
// below them, Start (7, the host's) and Leave (8); the rows of the slot
// panel on the left, each a marker, a slot menu, a race menu and a latency
// gauge (30 + 4r to 33 + 4r). Controls 25 to 29 are the panel's spares.
// The main menu button (5) slides in, and a sliding button loses its frame
// picture: it is a skin button, drawn as a row of skin frames instead.
const char kLobbyHead[] = R"(dialog pos 0,0 size 640,480 flags visible|nobackground
ctext id 1 rect 16,14,319,45 text "Players" flags visible|huge
ctext id 2 rect 336,14,623,45 text "Game" flags visible|large
ltext id 3 rect 348,202,607,217 text "Chat" flags visible|small
ltext id 4 rect 28,404,319,419 text "The host opens, closes and fills the slots." flags visible|small
button id 5 rect 16,440,151,467 text "MMain menu" flags visible|interactive|charhotkey|skin frame 103
ctext id 6 rect 348,50,607,198 text "" flags visible
button id 7 rect 336,440,471,467 text "SStart game" flags visible|interactive|charhotkey frame 0
button id 8 rect 488,440,623,467 text "LLeave" flags visible|interactive|charhotkey|escape frame 0
button id 9 rect 536,384,607,407 text "Send" flags visible|interactive|enter frame 0
edit id 10 rect 348,386,529,405 flags visible|interactive
list id 11 rect 348,220,607,377 flags visible|interactive
ltext id 12 rect 348,176,451,191 text "Password:" flags visible
ltext id 13 rect 348,80,451,95 text "Game type:" flags visible
ltext id 14 rect 348,98,451,113 text "" flags visible
ltext id 15 rect 348,116,451,131 text "Map:" flags visible
ltext id 16 rect 452,176,607,191 text "" flags visible
ltext id 17 rect 348,52,607,71 text "" flags visible|large
ltext id 18 rect 452,80,607,95 text "" flags visible
ltext id 19 rect 452,98,607,113 text "" flags visible
ltext id 20 rect 452,116,607,131 text "" flags visible
ltext id 21 rect 348,134,467,149 text "" flags visible
ltext id 22 rect 348,152,467,167 text "" flags visible
ctext id 23 rect 160,436,319,449 text "The game starts in" flags small
ctext id 24 rect 160,450,319,475 text "" flags large
ltext id 25 rect 0,0,23,15 text ""
combo id 26 rect 0,0,159,15 flags interactive
combo id 27 rect 0,0,159,15 flags interactive
combo id 28 rect 0,0,159,15 flags interactive
combo id 29 rect 0,0,159,15 flags interactive
)";

constexpr int32_t kFirstRowTop = 52;
constexpr int32_t kRowStep = 29;

std::string LobbyDialogText() {
    std::string text = kLobbyHead;
    for (int32_t r = 0; r < 12; ++r) {
        const int32_t top = kFirstRowTop + r * kRowStep, id = 30 + 4 * r;
        const auto rect = [top](int32_t left, int32_t right, int32_t height) {
            return " rect " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) +
                   "," + std::to_string(top + height - 1);
        };
        text += "ltext id " + std::to_string(id) + rect(28, 51, 18) + " text \"\" flags small\n";
        text += "combo id " + std::to_string(id + 1) + rect(56, 219, 20) + " flags interactive\n";
        text += "combo id " + std::to_string(id + 2) + rect(224, 323, 20) + " flags interactive\n";
        text += "ltext id " + std::to_string(id + 3) + rect(326, 343, 10) + " text \"\"\n";
    }
    return text;
}

// The preview over the settings: its picture (1) shows the map where the
// type, sub-type, map and password lines are, which hide while it shows;
// the size and speed lines stay beside it.
const char kPreviewDialog[] = R"(dialog pos 474,70 size 132,132 flags visible
picture id 1 rect 2,2,129,129
)";

// "iChat.grp": frames 0 to 4 unused, 5 to 7 the latency icons (short,
// longer, long wait), each three pixels wide with a gap, rising in height.
bool ChatIcons(std::vector<uint8_t>& out, std::string& error) {
    constexpr uint32_t kWidth = 3, kHeight = 10;
    std::vector<GrpFrameSource> frames(8);
    const uint8_t colours[] = {uint8_t(art::kUiGoldFirst + 12), uint8_t(art::kGlowFirst + 4),
                               art::kGlowFirst};
    for (uint32_t f = 0; f < frames.size(); ++f) {
        GrpFrameSource& frame = frames[f];
        frame.width = kWidth;
        frame.height = kHeight;
        frame.pixels.assign(kWidth * kHeight, 0);
        if (f < 5)
            continue;
        const uint32_t filled = 4 + 3 * (f - 5);
        for (uint32_t y = kHeight - filled; y < kHeight; ++y)
            for (uint32_t x = 0; x + 1 < kWidth; ++x)
                frame.pixels[y * kWidth + x] = colours[f - 5];
    }
    return WriteGrp(uint16_t(kWidth), uint16_t(kHeight), frames, GrpFormat::Plain, out, error);
}

} // namespace

bool DatakitAddLobby(DatakitInstall& install, std::string& error) {
    if (!DatakitAddDialogResource(install, "rez\\gluChat.bin", LobbyDialogText().c_str(), error) ||
        !DatakitAddDialogResource(install, "rez\\minimappreview.bin", kPreviewDialog, error))
        return false;
    std::vector<uint8_t> icons;
    if (!ChatIcons(icons, error)) {
        error = "glue\\chatroom\\iChat.grp: " + error;
        return false;
    }
    install.AddArchiveFile("glue\\chatroom\\iChat.grp", std::move(icons));
    return true;
}

// Glue string n is strings[n - 1].
void AddLobbyGlueStrings(std::vector<std::string>& strings) {
    strings.resize(std::max<size_t>(strings.size(), 210));
    const std::pair<uint32_t, const char*> kTexts[] = {
        {114, "A game needs at least two sides."},
        {115, "Not every player has the map yet."},
        {116, "You have left the game."},
        {117, "The host removed you from the game."},
        {118, "The host banned you from the game."},
        {119, "The game has no free slot."},
        {120, "The connection to the game was lost."},
        {121, "The game is of another version."},
        {122, "The game does not take players now."},
        {123, "The host left the game."},
        {124, "You do not meet the league's condition for this game."},
        {125, "The map could not be received."},
        {126, "Remove %s from the game?"},
        {130, "seconds"},
        {133, "Open"},
        {135, "Remove and ban"},
        {164, "None"},
        {165, "One"},
        {166, "Two"},
        {167, "Three"},
        {168, "Four"},
        {172, "%d against %d"},
        {173, "Top"},
        {174, "Bottom"},
        {175, "Move to %s's place"},
        {176, "Move to the open place of %s"},
        {186, "The first force needs at least two players."},
        {198, "Clear the password"},
        {202, "Go!"},
    };
    for (const auto& [n, text] : kTexts)
        strings[n - 1] = text;
}

} // namespace tools
