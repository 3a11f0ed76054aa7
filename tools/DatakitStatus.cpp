// The status panel's data page in the install: the dialog, the progress
// bars, the page's button frames and its texts.
#include "tools/DatakitStatus.h"

#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DialogBuilder.h"

#include <cstdio>

namespace tools {

namespace {

constexpr int32_t kProgressWidth = 120, kProgressHeight = 8;
constexpr int32_t kCargoSlot = 22;
constexpr char kRaceLetters[] = {'r', 'o', 'e'};

void Line(std::string& text, const char* kind, int32_t id, int32_t left, int32_t top, int32_t right,
          int32_t bottom, const char* flags) {
    char line[160];
    std::snprintf(line, sizeof line, "%s id %d rect %d,%d,%d,%d%s%s\n", kind, id, left, top, right, bottom,
                  flags[0] ? " flags " : "", flags);
    text += line;
}

// The dialog: the wireframe, name and hit points first; then the energy
// and the ranges of the layouts in list order: status, kills and the stat
// icons; the train queue; construction; research; making; the information
// lines; the cargo pictures; the group pictures. Nothing shows until the
// page's first refresh.
std::string StatDataText() {
    std::string t = "# The status panel's data page.\ndialog pos 150,402 size 250,78 flags visible\n";
    Line(t, "picture", 1, 2, 0, 65, 63, "");
    Line(t, "ltext", -5, 70, 0, 249, 15, "");
    Line(t, "ltext", -7, 0, 65, 69, 77, "small");
    Line(t, "ltext", -8, 70, 16, 136, 26, "small");
    Line(t, "ltext", -20, 138, 16, 249, 26, "small");
    Line(t, "ltext", -21, 70, 27, 200, 37, "small");
    for (int32_t k = 0; k < 4; ++k)
        Line(t, "button", 9 + k, 70 + 40 * k, 50, 107 + 40 * k, 73, "disabled");
    Line(t, "ltext", -15, 70, 27, 249, 37, "small");
    Line(t, "button", 2, 70, 38, 107, 61, "interactive");
    for (int32_t k = 0; k < 4; ++k)
        Line(t, "button", 3 + k, 110 + 34 * k, 52, 143 + 34 * k, 75, "interactive");
    Line(t, "picture", 7, 110, 42, 229, 49, "");
    Line(t, "picture", 8, 232, 38, 249, 61, "");
    Line(t, "ltext", -30, 70, 27, 249, 37, "small");
    Line(t, "picture", 13, 110, 42, 229, 49, "");
    Line(t, "ltext", -35, 70, 27, 249, 37, "small");
    Line(t, "picture", 14, 110, 48, 229, 55, "");
    Line(t, "button", 15, 70, 40, 107, 63, "interactive");
    Line(t, "ltext", -40, 70, 27, 249, 37, "small");
    Line(t, "picture", 16, 110, 48, 229, 55, "");
    Line(t, "button", 17, 70, 40, 107, 63, "interactive");
    for (int32_t k = 0; k < 4; ++k)
        Line(t, "ltext", -10 - k, 110, 27 + 11 * k, 249, 37 + 11 * k, "small");
    // Cargo: eight one-slot places in a row; two-slot and four-slot
    // pictures cover two and four of them, 20 the middle four.
    const int32_t left = 70, top = 40, bottom = 63;
    const int32_t fours[3] = {0, 4, 2};
    for (int32_t k = 0; k < 3; ++k)
        Line(t, "button", 18 + k, left + kCargoSlot * fours[k], top, left + kCargoSlot * (fours[k] + 4) - 1,
             bottom, "interactive");
    for (int32_t k = 0; k < 4; ++k)
        Line(t, "button", 21 + k, left + kCargoSlot * 2 * k, top, left + kCargoSlot * (2 * k + 2) - 1, bottom,
             "interactive");
    for (int32_t k = 0; k < 8; ++k)
        Line(t, "button", 25 + k, left + kCargoSlot * k, top, left + kCargoSlot * (k + 1) - 1, bottom,
             "interactive");
    for (int32_t k = 0; k < 12; ++k) {
        const int32_t x = 2 + 41 * (k % 6), y = 4 + 36 * (k / 6);
        Line(t, "button", 33 + k, x, y, x + 37, y + 33, "interactive");
    }
    return t;
}

art::UiLook FrameLook(uint32_t race, uint8_t border, bool lit) {
    art::UiLook look;
    look.face = lit ? art::GreyIndex(4) : art::GreyIndex(2);
    look.light = lit ? art::GreyIndex(9) : art::RaceIndex(race, 6);
    look.dark = art::GreyIndex(1);
    look.border = border;
    return look;
}

GrpFrameSource FrameOf(const art::Canvas& c) {
    return {0, 0, c.width, c.height, c.pixels};
}

art::Canvas Box(uint32_t race, int32_t w, int32_t h, uint8_t border, bool lit) {
    art::Canvas c{uint32_t(w), uint32_t(h)};
    art::BevelBox(c, 0, 0, w, h, FrameLook(race, border, lit), 2);
    return c;
}

// A border with a clear middle: the stat icons show through it.
art::Canvas HollowFrame(uint32_t race, int32_t w, int32_t h) {
    art::Canvas c = Box(race, w, h, art::GreyIndex(0), false);
    c.Fill(3, 3, w - 6, h - 6, 0);
    return c;
}

// An empty queue place: a recessed socket.
art::Canvas EmptySocket(uint32_t race) {
    art::Canvas c(30, 20);
    c.Fill(0, 0, 30, 20, art::GreyIndex(1));
    c.Fill(1, 1, 28, 18, art::RaceIndex(race, 2));
    c.Fill(1, 1, 28, 1, art::GreyIndex(0));
    c.Fill(1, 1, 1, 18, art::GreyIndex(0));
    return c;
}

// The arrow at the end of the queue's bar: the front place's unit comes out.
art::Canvas QueueBracket(uint32_t race) {
    art::Canvas c(16, 24);
    const uint8_t rim = art::RaceIndex(race, 6);
    c.Fill(0, 8, 8, 8, rim);
    for (int32_t i = 0; i < 8; ++i)
        c.Fill(8 + i, 4 + i, 1, 16 - 2 * i, rim);
    return c;
}

std::vector<uint8_t> ProgressPicture(uint32_t race, bool full) {
    art::Canvas c(kProgressWidth, kProgressHeight);
    for (int32_t y = 0; y < kProgressHeight; ++y)
        for (int32_t x = 0; x < kProgressWidth; ++x) {
            uint8_t colour = full ? art::RaceIndex(race, 4 + uint32_t(y < 3   ? 3
                                                                      : y < 6 ? 2
                                                                              : 1))
                                  : art::GreyIndex(y == 0 ? 0 : 2);
            if (x == 0 || y == kProgressHeight - 1 || x == kProgressWidth - 1)
                colour = full ? art::RaceIndex(race, 3) : art::GreyIndex(1);
            c.Put(x, y, colour);
        }
    const std::vector<PALETTEENTRY> palette = art::TilesetPalette(0);
    std::vector<uint8_t> bytes;
    kbmp::WritePcx(bytes, palette.data(), c.pixels.data(), c.width, c.height);
    return bytes;
}

} // namespace

std::string DatakitStatDataDialogText() {
    return StatDataText();
}

void DatakitAddStatusButtonFrames(uint32_t race, std::vector<GrpFrameSource>& frames) {
    frames.resize(2);
    const uint8_t plain = art::GreyIndex(0);
    frames.push_back(FrameOf(Box(race, 38, 24, plain, false))); // 2, 3: the queue's front place
    frames.push_back(FrameOf(Box(race, 38, 24, plain, true)));
    frames.push_back(FrameOf(Box(race, 34, 24, plain, false))); // 4, 5: the other places
    frames.push_back(FrameOf(Box(race, 34, 24, plain, true)));
    for (uint32_t i = 0; i < 5; ++i) // 6..10: empty places
        frames.push_back(FrameOf(EmptySocket(race)));
    frames.push_back(FrameOf(QueueBracket(race)));        // 11
    frames.push_back(FrameOf(HollowFrame(race, 38, 24))); // 12: the stat icons
    // 13..36: the cargo and group pictures by size (one, two and four
    // slots), each with its lit form, with a plain border, a gold one for
    // types of flag 0x40, a red one for a marked unit, a pale blue one for a
    // hallucination.
    const uint8_t borders[4] = {plain, uint8_t(art::kUiGoldFirst + 10), art::PlayerMiddle(0),
                                art::WaterIndex(12)};
    for (const uint8_t border : borders)
        for (const int32_t width : {kCargoSlot, 2 * kCargoSlot, 4 * kCargoSlot})
            for (const bool lit : {false, true})
                frames.push_back(FrameOf(Box(race, width, 24, border, lit)));
}

std::vector<std::pair<uint16_t, std::string>> DatakitStatusTexts() {
    std::vector<std::pair<uint16_t, std::string>> t = {
        {571, "Hero"},          {572, "Commander"},
        {764, "Kills:"},        {777, "Damage:"},
        {778, "Armor:"},        {779, "Shields:"},
        {790, "Opening"},       {791, "Strike craft"},
        {792, "Shells"},        {793, "Missile ready"},
        {794, "Mines"},         {796, "Crystal:"},
        {797, "Gas:"},          {798, "Depleted"},
        {805, "Upgrading"},     {806, "Researching"},
        {808, "Unload %s"},     {809, "Select this unit (Shift: all but it, Ctrl: all of its kind)"},
        {827, "Marked"},        {831, "Detecting"},
        {832, "Hallucination"}, {1299, "Blinded"},
        {1300, "Acid"},         {1301, "(splash)"},
    };
    for (uint16_t race = 0; race < 3; ++race) {
        t.push_back({uint16_t(765 + race), "Upgrading"});
        t.push_back({uint16_t(768 + race), "Researching"});
        t.push_back({uint16_t(771 + race), race == 1 ? "Growing" : "Building"});
        t.push_back({uint16_t(774 + race), "Training"});
        t.push_back({uint16_t(787 + race), race == 0 ? "Adding on" : "Building"});
        t.push_back({uint16_t(799 + race), race == 1 ? "Mutating" : "Under construction"});
        t.push_back({uint16_t(815 + race), "Supply provided:"});
        t.push_back({uint16_t(818 + race), "Total supply:"});
        t.push_back({uint16_t(821 + race), "Supply used:"});
        t.push_back({uint16_t(824 + race), "Supply max:"});
        // The third race's buildings are switched off by want of power.
        t.push_back({uint16_t(828 + race), race == 2 ? "Unpowered" : "Disabled"});
    }
    for (uint16_t race = 0; race < 3; ++race)
        t.push_back({uint16_t(802 + race), "Cancel %s"});
    const char* ranks[] = {"Drone",  "Stalker",  "Hunter", "Elder hunter", "Brood guard",
                           "Warden", "Overseer", "Matron", "High matron",  "Brood mother"};
    for (uint16_t r = 0; r < 10; ++r)
        t.push_back({uint16_t(1302 + r), ranks[r]});
    return t;
}

bool DatakitAddStatusPage(DatakitInstall& install, std::string& error) {
    std::vector<uint8_t> page;
    if (!BuildDialogResource(StatDataText(), page, error))
        return false;
    install.AddArchiveFile("rez\\statdata.bin", std::move(page));
    for (uint32_t race = 0; race < 3; ++race) {
        install.AddArchiveFile(std::string("game\\") + kRaceLetters[race] + "pbrempt.pcx",
                               ProgressPicture(race, false));
        install.AddArchiveFile(std::string("game\\") + kRaceLetters[race] + "pbrfull.pcx",
                               ProgressPicture(race, true));
    }
    return true;
}

} // namespace tools
