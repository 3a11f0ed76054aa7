// The install's briefing rooms: one dialog for each race ("rez\\glurdyo.bin",
// "rez\\glurdyr.bin", "rez\\glurdye.bin") with the four portrait wells, the
// briefing text and the objectives between them, the Start item, Cancel,
// the replay and skip-tutorial buttons and the labels the room shows; the
// eight frame pictures of each room (a rim in the race's material, its
// highlighted form lit in the race's colour while the portrait talks); and
// the briefing script of each campaign mission: the two commanders show
// up, the objectives are given and each speaks a transmission.
#include "tools/DatakitBriefing.h"

#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitGraphics.h"
#include "tools/DialogBuilder.h"

#include <string>

namespace tools {

namespace {

constexpr int32_t kWellWidth = 130, kWellHeight = 124;

// The room's controls: 1 the title (an animation that only plays in the
// Kril room), 3 and 4 the Start item's label and plaque, 5 to 12 the labels
// that slide in, 13 Start (its hot area), 14 Cancel, 15 to
// 18 the portrait wells, 19 and -13 the skip-tutorial controls, 20 the
// replay, -10 the text, -11 the objectives, -12 the waiting label and -14
// the note of a map without briefing.
std::string RoomDialog(const std::string& people, const std::string& folder, bool animatedTitle) {
    std::string title =
        animatedTitle
            ? "animated id 1 rect 120,8,519,43 text \"" + people +
                  " briefing\" flags visible|huge hot 0,0,0,0 textrect 0,4,399,35\nvideo blend 100\n"
            : "ctext id 1 rect 120,8,519,43 text \"" + people + " briefing\" flags visible|huge\n";
    std::string controls = R"(picture id 4 rect 460,432,619,471 text "START_PLAQUE" flags visible
ctext id 3 rect 460,432,619,471 text "Start" flags visible|large
ctext id 5 rect 170,410,469,427 text "A single commander's war" flags visible|small
ltext id 6 rect 20,44,149,57 text "Your side" flags visible|small
ctext id 7 rect 170,44,469,57 text "Transmission" flags visible|small
ltext id 9 rect 20,332,149,345 text "Allies" flags visible|small
ltext id 10 rect 170,262,469,275 text "Objectives" flags visible
rtext id 11 rect 490,44,619,57 text "The enemy" flags visible|small
rtext id 12 rect 490,332,619,345 text "Others" flags visible|small
picture id 15 rect 20,60,149,183
picture id 16 rect 20,200,149,323
picture id 17 rect 490,60,619,183
picture id 18 rect 490,200,619,323
ltext id -10 rect 170,60,469,259 text "" flags visible
ltext id -11 rect 170,280,469,399 text "" flags visible|small
ctext id -12 rect 170,380,469,397 text "Waiting for the other players" flags small
ctext id -13 rect 170,372,469,389 text "You may skip this lesson." flags small
ctext id -14 rect 170,140,469,159 text "This mission has no briefing." flags 0
animated id 13 rect 460,432,619,471 text "SStart" flags visible|interactive|charhotkey hot 0,0,159,39 textrect 8,10,151,29
video blend 100
button id 14 rect 20,440,179,467 text "CCancel" flags visible|interactive|charhotkey|escape frame 0
button id 19 rect 240,396,399,423 text "KSkip the lesson" flags interactive|charhotkey frame 0
button id 20 rect 240,440,399,467 text "RReplay" flags visible|interactive|charhotkey frame 0
)";
    const std::string plaque = "START_PLAQUE";
    // The description's texts escape their backslashes.
    std::string name;
    for (const char ch : folder + "pStart.pcx")
        name += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    controls.replace(controls.find(plaque), plaque.size(), name);
    return "dialog pos 0,0 size 640,480 flags visible|nobackground\n" + title + controls;
}

// A well's frame: a bevelled rim, clear inside (colour 0); the highlighted
// form has a second, lit ring in the race's colour.
std::vector<uint8_t> FramePicture(uint32_t race, bool highlighted) {
    art::Canvas c(kWellWidth, kWellHeight);
    const uint8_t light = art::RaceIndex(race, 6), dark = art::GreyIndex(1);
    c.Fill(0, 0, kWellWidth, 3, light);
    c.Fill(0, 0, 3, kWellHeight, light);
    c.Fill(0, kWellHeight - 3, kWellWidth, 3, dark);
    c.Fill(kWellWidth - 3, 0, 3, kWellHeight, dark);
    if (highlighted) {
        const uint8_t glow = art::PlayerMiddle(race * 3 + 1);
        c.Fill(3, 3, kWellWidth - 6, 2, glow);
        c.Fill(3, kWellHeight - 5, kWellWidth - 6, 2, glow);
        c.Fill(3, 3, 2, kWellHeight - 6, glow);
        c.Fill(kWellWidth - 5, 3, 2, kWellHeight - 6, glow);
    }
    std::vector<uint8_t> pcx;
    kbmp::WritePcx(pcx, DatakitGamePalette().data(), c.pixels.data(), uint32_t(kWellWidth),
                   uint32_t(kWellHeight));
    return pcx;
}

struct Room {
    const char* dialog;
    const char* folder;
    char letter;
    uint32_t race;
    const char* people;
};
constexpr Room kRooms[] = {
    {"rez\\glurdyo.bin", "glue\\ReadyO\\", 'O', 1, "Orvani"},
    {"rez\\glurdyr.bin", "glue\\ReadyR\\", 'R', 0, "Kril"},
    {"rez\\glurdye.bin", "glue\\ReadyE\\", 'E', 2, "Elthari"},
};

// Briefing action ids and the condition that marks a briefing trigger.
enum : uint8_t {
    kWait = 1,
    kObjectives = 4,
    kShowPortrait = 5,
    kTransmission = 8,
    kSkipTutorial = 9,
    kBriefingCondition = 13,
};
constexpr uint8_t kAllPlayers = 17;
constexpr uint16_t kWorkers[] = {41, 7, 64}; // by race

ChkAction Act(uint8_t id, uint32_t slot, uint16_t unitType, uint32_t text, uint32_t time) {
    ChkAction a;
    a.id = id;
    a.player = slot;
    a.unitType = unitType;
    a.text = text;
    a.time = time;
    return a;
}

} // namespace

bool DatakitAddBriefingRooms(DatakitInstall& install, std::string& error) {
    for (const Room& room : kRooms) {
        std::vector<uint8_t> bytes;
        if (!BuildDialogResource(RoomDialog(room.people, room.folder, room.letter == 'R'), bytes, error)) {
            error = std::string(room.dialog) + ": " + error;
            return false;
        }
        install.AddArchiveFile(room.dialog, std::move(bytes));
        install.AddArchiveFile(std::string(room.folder) + "pStart.pcx", DatakitPanelPicture(160, 40));
        for (uint32_t k = 1; k <= 4; ++k) {
            const std::string stem = std::string(room.folder) + room.letter + "Frame";
            install.AddArchiveFile(stem + std::to_string(k) + ".pcx", FramePicture(room.race, false));
            install.AddArchiveFile(stem + "H" + std::to_string(k) + ".pcx", FramePicture(room.race, true));
        }
    }
    return true;
}

ChkTrigger DatakitMissionBriefing(uint8_t race, uint8_t enemy, uint32_t firstString, bool lesson) {
    ChkTrigger t;
    t.conditions = {ChkCondition{0, 0, 0, 0, 0, kBriefingCondition, 0, 0}};
    t.playerCodes = {kAllPlayers};
    t.actions = {
        Act(kShowPortrait, 0, kWorkers[race % 3], 0, 0),  Act(kWait, 0, 0, 0, 600),
        Act(kObjectives, 0, 0, firstString, 0),           Act(kTransmission, 0, 0, firstString + 1, 5000),
        Act(kShowPortrait, 2, kWorkers[enemy % 3], 0, 0), Act(kTransmission, 2, 0, firstString + 2, 3500),
    };
    if (lesson)
        t.actions.push_back(Act(kSkipTutorial, 0, 0, 0, 0));
    return t;
}

std::vector<std::string> DatakitMissionBriefingStrings(const std::string& people, uint32_t number) {
    return {
        "Objectives:\n- Hold the western plateau.\n- Destroy the base in the east.",
        "Commander, the " + people + " look to you. Mission " + std::to_string(number) +
            " begins at dawn.\nOur scouts have found the enemy's base across the river, in the east.\n"
            "Gather crystals, raise an army and hold the plateau until it is ready.\n"
            "Then strike, and leave nothing of their base standing.\nThe river fords are shallow; "
            "watch them, for the enemy will cross there too.\nGood hunting.",
        "You will not take this land. Come, then, and see how we hold it.",
    };
}

} // namespace tools
