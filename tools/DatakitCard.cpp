// The install's console: the main string table "rez\\stat_txt.tbl" (unit
// names, the command buttons' strings with their hotkey and tooltip kind,
// the notices), the console picture of each race (and the replay's), the
// command card's button frames, icons and icon colour rows, the resource
// panel's small icons and the dialog resources of the card and the panel.
// Everything is painted with the art kit: a steel panel in the race's
// material below the map, ivory icons that grey out when disabled and turn
// white when highlighted.
#include "tools/DatakitCard.h"
#include "tools/ArtKit.h"
#include "tools/Datakit.h"
#include "tools/DatakitStatus.h"
#include "tools/DialogBuilder.h"
#include "tools/GrpWriter.h"
#include "tools/TblWriter.h"

#include "kavel/graphics/KBmpFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

namespace {

using art::Canvas;

// One row of the type name list. Rows are matched by their number, not by position, so their order
// is free and types may be left out.
struct TypeName {
    uint16_t type;
    const char* name;
};
// A name here does three jobs: it is the type's string in the main table, its first letter in
// lower case becomes the hotkey of the button that buys it, and its word initials become its icon.
// Renaming "Engineer" to "Mechanic" would thus move its key from 'e' to 'm' and its icon from "E"
// to "M". No name may be empty, since EnabledText reads the first letter unchecked.
constexpr TypeName kTypeNames[] = {
    {0, "Trooper"},
    {5, "Siege Tank"},
    {6, "Tank Turret"},
    {7, "Engineer"},
    {8, "Gunship"},
    {11, "Dropship"},
    {35, "Larva"},
    {37, "Ravager"},
    {41, "Drone"},
    {43, "Swarmer"},
    {60, "Skyshard"},
    {64, "Acolyte"},
    {65, "Warden"},
    {106, "Command Post"},
    {107, "Relay"},
    {108, "Silo"},
    {109, "Supply Depot"},
    {110, "Refinery"},
    {111, "Barracks"},
    {131, "Hive"},
    {132, "Greater Hive"},
    {133, "Elder Hive"},
    {149, "Gas Pod"},
    {154, "Sanctum"},
    {157, "Gas Spire"},
    {176, "Crystal Field"},
    {177, "Crystal Field"},
    {178, "Crystal Field"},
    {188, "Gas Vent"},
    {30, "Siege Tank (Braced)"},
    {31, "Braced Turret"},
    {34, "Field Medic"},
    {2, "Raider"},
    {13, "Mine"},
    {14, "Missile"},
    {72, "Mothership"},
    {73, "Interceptor"},
    {113, "Vehicle Works"},
    {167, "Star Gate"},
    {46, "Blighter"},
    {105, "Stasis Web"},
    {61, "Veiled Blade"},
    {63, "Dusk Giant"},
    {68, "Storm Giant"},
    {71, "Tidecaller"},
    {130, "Blighted Post"},
    {134, "Tunnel"},
    {83, "Crawler"},
    {81, "Dread Crawler"},
    {85, "Charge"},
    {155, "Crawler Vault"},
    // The third race's power: the provider and the buildings that need it.
    {156, "Lodestone"},
    {160, "Warp Hall"},
    {172, "Shield Well"},
};

// Searches the rows from the top and returns the first match. It always returns some text, and
// callers rely on that for a hotkey letter and for icon initials.
std::string NameOfType(uint32_t type) {
    for (const TypeName& t : kTypeNames)
        if (t.type == type)
            return t.name;
    // A type without a row is named by its number: type 1 becomes "Unit 1", which gives the hotkey
    // 'u' and the icon label "U1".
    return "Unit " + std::to_string(type);
}

// What each button string names: the action of its buttons and the argument.
struct ButtonText {
    // The number of the string counted from 1, as Set takes it; it is not a position in the
    // finished list.
    uint16_t index;
    const char* action; // '!' first: a disabled text
    // What the number means depends on the action: a unit type for the training, building and
    // morphing actions, a technique for Research and CastSpell, an upgrade for Upgrade, a button
    // set for SetModeButtonSet. The actions that take their text from kPlainTexts ignore it.
    uint16_t argument;
};
// StatTxtStrings walks these rows from top to bottom and turns each into text through EnabledText,
// or through DisabledText when the action starts with '!'. An action must be spelt exactly as
// those functions compare it. One they don't know still gives a string, but it is the action's own
// name and has no hotkey.
constexpr ButtonText kButtonTexts[] = {
    {324, "Research", 0},
    {325, "Research", 1},
    {326, "Research", 2},
    {327, "Research", 3},
    {328, "Research", 5},
    {330, "Research", 7},
    {331, "Research", 8},
    {332, "Research", 9},
    {333, "Research", 10},
    {334, "SpendHitPoints", 0},
    {335, "CastSpell", 1},
    {336, "CastSpell", 3},
    {337, "CastSpell", 4},
    {338, "Command26", 5},
    {339, "Command25", 0},
    {340, "CastSpell", 6},
    {341, "CastSpell", 2},
    {342, "CastSpell", 7},
    {343, "CastSpell", 8},
    {344, "Cloak", 10},
    {345, "Decloak", 0},
    {364, "Research", 11},
    {366, "Research", 13},
    {369, "Research", 15},
    {370, "Research", 17},
    {371, "Research", 16},
    {372, "Burrow", 11},
    {373, "Unburrow", 0},
    {374, "CastSpell", 12},
    {375, "CastSpell", 13},
    {376, "CastSpell", 14},
    {377, "CastSpell", 18},
    {378, "CastSpell", 15},
    {379, "CastSpell", 16},
    {380, "CastSpell", 16},
    {381, "CastSpell", 17},
    {395, "Research", 19},
    {396, "Research", 20},
    {397, "Research", 21},
    {398, "Research", 22},
    {400, "CastSpell", 19},
    {401, "CastSpell", 20},
    {402, "CastSpell", 21},
    {403, "CastSpell", 22},
    {404, "Stop", 23},
    {456, "Upgrade", 0},
    {457, "Upgrade", 1},
    {458, "Upgrade", 2},
    {459, "Upgrade", 3},
    {460, "Upgrade", 4},
    {461, "Upgrade", 5},
    {462, "Upgrade", 6},
    {463, "Upgrade", 7},
    {464, "Upgrade", 8},
    {465, "Upgrade", 9},
    {466, "Upgrade", 10},
    {467, "Upgrade", 11},
    {468, "Upgrade", 12},
    {469, "Upgrade", 13},
    {470, "Upgrade", 14},
    {471, "Upgrade", 15},
    {472, "Upgrade", 16},
    {473, "Upgrade", 17},
    {475, "Upgrade", 19},
    {476, "Upgrade", 20},
    {477, "Upgrade", 21},
    {478, "Upgrade", 22},
    {479, "Upgrade", 23},
    {480, "Upgrade", 24},
    {481, "Upgrade", 25},
    {482, "Upgrade", 26},
    {483, "Upgrade", 27},
    {484, "Upgrade", 28},
    {485, "Upgrade", 29},
    {486, "Upgrade", 30},
    {487, "Upgrade", 31},
    {488, "Upgrade", 32},
    {489, "Upgrade", 33},
    {490, "Upgrade", 34},
    {491, "Upgrade", 35},
    {492, "Upgrade", 36},
    {493, "Upgrade", 37},
    {494, "Upgrade", 38},
    {495, "Upgrade", 39},
    {496, "Upgrade", 40},
    {497, "Upgrade", 41},
    {498, "Upgrade", 42},
    {499, "Upgrade", 43},
    {500, "Upgrade", 44},
    {575, "Morph", 37},
    {576, "Morph", 38},
    {577, "Morph", 39},
    {578, "Morph", 41},
    {579, "Morph", 42},
    {580, "Morph", 43},
    {581, "Morph", 44},
    {582, "Morph", 45},
    {583, "Morph", 46},
    {584, "Morph", 47},
    {585, "Train", 50},
    {586, "Train", 0},
    {587, "Train", 1},
    {588, "Train", 32},
    {589, "Train", 2},
    {590, "Train", 3},
    {591, "Train", 5},
    {592, "Train", 7},
    {593, "Train", 8},
    {594, "Train", 9},
    {595, "Train", 11},
    {596, "Train", 12},
    {597, "Train", 14},
    {598, "Train", 84},
    {599, "Train", 64},
    {600, "Train", 65},
    {601, "Train", 66},
    {602, "Train", 67},
    {603, "Train", 69},
    {604, "Train", 70},
    {605, "Train", 71},
    {606, "Train", 72},
    {607, "BuildHangarUnit", 73},
    {608, "Train", 83},
    {609, "BuildHangarUnit", 85},
    {613, "Build25", 131},
    {614, "Build25", 143},
    {615, "Build25", 149},
    {616, "Build25", 142},
    {617, "Build25", 139},
    {618, "Build25", 135},
    {619, "Build25", 134},
    {620, "Build25", 141},
    {621, "Build25", 138},
    {622, "Build25", 140},
    {623, "Build25", 136},
    {624, "MorphBuilding", 132},
    {625, "MorphBuilding", 133},
    {626, "MorphBuilding", 137},
    {627, "MorphBuilding", 144},
    {628, "MorphBuilding", 146},
    {629, "PlaceLinked", 134},
    {630, "Build31", 154},
    {631, "Build31", 156},
    {632, "Build31", 157},
    {633, "Build31", 160},
    {634, "Build31", 166},
    {635, "Build31", 162},
    {636, "Build31", 164},
    {637, "Build31", 172},
    {638, "Build31", 155},
    {639, "Build31", 159},
    {640, "Build31", 163},
    {641, "Build31", 165},
    {642, "Build31", 167},
    {643, "Build31", 169},
    {644, "Build31", 170},
    {645, "Build31", 171},
    {646, "Build30", 106},
    {647, "Build30", 109},
    {648, "Build30", 110},
    {649, "Build30", 111},
    {650, "Build30", 122},
    {651, "Build30", 124},
    {652, "Build30", 112},
    {653, "Build30", 125},
    {654, "Build30", 113},
    {655, "Build30", 114},
    {656, "Build30", 116},
    {657, "Build30", 123},
    {658, "Build36", 107},
    {659, "Build36", 108},
    {660, "Build36", 115},
    {661, "Build36", 117},
    {662, "Build36", 118},
    {663, "Build36", 120},
    {664, "Move", 0},
    {665, "Stop", 0},
    {666, "Attack", 0},
    {667, "Patrol", 0},
    {668, "HoldPosition", 0},
    {670, "Land", 0},
    {671, "LiftOff", 0},
    {672, "SetRally", 0},
    {673, "Target67", 0},
    {674, "SelectLarvae", 0},
    {675, "Gather", 0},
    {676, "ReturnCargo", 0},
    {677, "Target34", 0},
    {678, "SetModeButtonSet", 239},
    {679, "SetModeButtonSet", 242},
    {680, "SetModeButtonSet", 238},
    {681, "SetModeButtonSet", 241},
    {683, "Load", 0},
    {684, "UnloadAll", 0},
    {685, "Target126", 0},
    {686, "PlaceOwnType", 0},
    {688, "EndTargeting", 0},
    {689, "CancelConstruction", 0},
    {691, "CancelUpgrade", 0},
    {692, "CancelResearch", 0},
    {693, "CancelTrain", 254},
    {694, "CancelAddon", 0},
    {695, "CancelSelected", 0},
    {696, "CancelConstruction", 0},
    {697, "None", 0},
    {698, "CancelConstruction", 0},
    {699, "Command2E", 0},
    {700, "Stop", 0},
    {1245, "Research", 24},
    {1246, "Research", 30},
    {1247, "Target177", 34},
    {1248, "CastSpell", 24},
    {1249, "CastSpell", 30},
    {1253, "Research", 32},
    {1260, "Research", 25},
    {1261, "Research", 27},
    {1263, "Research", 31},
    {1264, "Stop", 28},
    {1265, "CastSpell", 25},
    {1266, "CastSpell", 27},
    {1267, "CastSpell", 29},
    {1268, "CastSpell", 31},
    {1281, "Upgrade", 51},
    {1282, "Upgrade", 54},
    {1283, "Upgrade", 53},
    {1284, "Upgrade", 52},
    {1285, "Upgrade", 47},
    {1286, "Upgrade", 49},
    {1288, "Morph", 62},
    {1289, "Morph", 103},
    {1290, "Train", 34},
    {1291, "Train", 58},
    {1292, "Train", 60},
    {1293, "Train", 61},
    {346, "!SpendHitPoints", 0},
    {347, "!CastSpell", 1},
    {348, "!CastSpell", 3},
    {349, "!Command26", 5},
    {350, "!CastSpell", 6},
    {351, "!CastSpell", 2},
    {352, "!CastSpell", 7},
    {353, "!CastSpell", 8},
    {354, "!Cloak", 9},
    {355, "!Cloak", 10},
    {382, "!Burrow", 11},
    {384, "!CastSpell", 13},
    {385, "!CastSpell", 14},
    {386, "!CastSpell", 18},
    {387, "!CastSpell", 15},
    {388, "!CastSpell", 16},
    {389, "!CastSpell", 17},
    {405, "!CastSpell", 19},
    {406, "!CastSpell", 20},
    {407, "!CastSpell", 21},
    {408, "!CastSpell", 22},
    {409, "!Stop", 23},
    {410, "!Command2A", 68},
    {501, "!Upgrade", 0},
    {504, "!Upgrade", 7},
    {507, "!Upgrade", 8},
    {510, "!Upgrade", 1},
    {513, "!Upgrade", 9},
    {516, "!Upgrade", 2},
    {519, "!Upgrade", 10},
    {522, "!Upgrade", 11},
    {525, "!Upgrade", 3},
    {528, "!Upgrade", 12},
    {531, "!Upgrade", 4},
    {534, "!Upgrade", 28},
    {535, "!Upgrade", 13},
    {538, "!Upgrade", 14},
    {541, "!Upgrade", 5},
    {544, "!Upgrade", 6},
    {547, "!Upgrade", 15},
    {701, "!Train", 1},
    {702, "!Train", 32},
    {703, "!Train", 3},
    {704, "!Train", 5},
    {705, "!Train", 9},
    {706, "!Train", 11},
    {707, "!Train", 12},
    {708, "!Build36", 107},
    {709, "!Build36", 108},
    {710, "!Build30", 111},
    {711, "!Build30", 112},
    {712, "!Build30", 113},
    {713, "!Build30", 114},
    {714, "!Build30", 116},
    {715, "!Build30", 122},
    {716, "!Build30", 123},
    {717, "!Build30", 124},
    {718, "!Build30", 125},
    {719, "!Train", 66},
    {720, "!Train", 67},
    {721, "!Train", 71},
    {722, "!Train", 72},
    {723, "!Train", 83},
    {724, "!Train", 84},
    {725, "!Build31", 160},
    {726, "!Build31", 166},
    {727, "!Build31", 162},
    {728, "!Build31", 172},
    {729, "!Build31", 164},
    {730, "!Build31", 155},
    {731, "!Build31", 167},
    {732, "!Build31", 163},
    {733, "!Build31", 159},
    {734, "!Build31", 171},
    {735, "!Build31", 169},
    {736, "!Build31", 165},
    {737, "!Build31", 170},
    {738, "!Morph", 37},
    {739, "!Morph", 38},
    {740, "!Morph", 39},
    {741, "!Morph", 43},
    {742, "!Morph", 44},
    {743, "!Morph", 45},
    {744, "!Morph", 46},
    {745, "!Morph", 47},
    {746, "!MorphBuilding", 132},
    {747, "!MorphBuilding", 133},
    {748, "!Build25", 134},
    {749, "!Build25", 135},
    {750, "!Build25", 141},
    {751, "!MorphBuilding", 137},
    {752, "!Build25", 138},
    {753, "!Build25", 139},
    {754, "!Build25", 140},
    {755, "!Build25", 136},
    {756, "!Build25", 142},
    {757, "!MorphBuilding", 144},
    {758, "!MorphBuilding", 146},
    {759, "!Attack72", 0},
    {760, "!Attack81", 0},
    {761, "!Target126", 0},
    {1250, "!CastSpell", 24},
    {1251, "!CastSpell", 30},
    {1254, "!Research", 32},
    {1269, "!CastSpell", 25},
    {1270, "!CastSpell", 27},
    {1271, "!Stop", 28},
    {1272, "!Command5A", 63},
    {1273, "!CastSpell", 29},
    {1274, "!CastSpell", 31},
    {1287, "!Upgrade", 54},
    {1294, "!Train", 34},
    {1295, "!Train", 58},
    {1296, "!Train", 61},
    {1297, "!Morph", 62},
    {1298, "!Morph", 103},
};

// The icons the card's buttons show, by what their buttons do.
struct IconUse {
    // The icon's frame number in "cmdicons.grp". Numbers below 228 are also read as unit types
    // when the icon gets its label.
    uint16_t icon;
    const char* action;
    // Becomes part of the picture for techniques and upgrades, where it is printed after a "T" or
    // a "U". For the other actions it does not affect the icon.
    uint16_t argument;
};
// IconFrames looks an icon up here by number, and each number has one row. For icons below 228 the
// unit's initials are drawn whatever the action is, unless the action is Research, CastSpell or
// Upgrade: icon 63 shows "DG" for Dusk Giant although its action is Command5A, while icon 40 shows
// "T13".
constexpr IconUse kIconUses[] = {
    {0, "Train", 0},
    {1, "Train", 1},
    {2, "Train", 2},
    {3, "Train", 3},
    {5, "Train", 5},
    {7, "Train", 7},
    {8, "Train", 8},
    {9, "Train", 9},
    {11, "Train", 11},
    {12, "Train", 12},
    {14, "Train", 14},
    {32, "Train", 32},
    {34, "Train", 34},
    {35, "SelectLarvae", 0},
    {37, "Morph", 37},
    {38, "Morph", 38},
    {39, "Morph", 39},
    {40, "CastSpell", 13},
    {41, "Morph", 41},
    {42, "Morph", 42},
    {43, "Morph", 43},
    {44, "Morph", 44},
    {45, "Morph", 45},
    {46, "Morph", 46},
    {47, "Morph", 47},
    {50, "Train", 50},
    {58, "Train", 58},
    {60, "Train", 60},
    {61, "Train", 61},
    {62, "Morph", 62},
    {63, "Command5A", 63},
    {64, "Train", 64},
    {65, "Train", 65},
    {66, "Train", 66},
    {67, "Train", 67},
    {68, "Stop", 28},
    {69, "Train", 69},
    {70, "Train", 70},
    {71, "Train", 71},
    {72, "Train", 72},
    {73, "BuildHangarUnit", 73},
    {83, "Train", 83},
    {84, "Train", 84},
    {85, "BuildHangarUnit", 85},
    {103, "Morph", 103},
    {106, "Build30", 106},
    {107, "Build36", 107},
    {108, "Build36", 108},
    {109, "Build30", 109},
    {110, "Build30", 110},
    {111, "Build30", 111},
    {112, "Build30", 112},
    {113, "Build30", 113},
    {114, "Build30", 114},
    {115, "Build36", 115},
    {116, "Build30", 116},
    {117, "Build36", 117},
    {118, "Build36", 118},
    {120, "Build36", 120},
    {122, "Build30", 122},
    {123, "Build30", 123},
    {124, "Build30", 124},
    {125, "Build30", 125},
    {131, "Build25", 131},
    {132, "MorphBuilding", 132},
    {133, "MorphBuilding", 133},
    {134, "PlaceLinked", 134},
    {135, "Build25", 135},
    {136, "Build25", 136},
    {137, "MorphBuilding", 137},
    {138, "Build25", 138},
    {139, "Build25", 139},
    {140, "Build25", 140},
    {141, "Build25", 141},
    {142, "Build25", 142},
    {143, "Build25", 143},
    {144, "MorphBuilding", 144},
    {146, "MorphBuilding", 146},
    {149, "Build25", 149},
    {154, "Build31", 154},
    {155, "Build31", 155},
    {156, "Build31", 156},
    {157, "Build31", 157},
    {159, "Build31", 159},
    {160, "Build31", 160},
    {162, "Build31", 162},
    {163, "Build31", 163},
    {164, "Build31", 164},
    {165, "Build31", 165},
    {166, "Build31", 166},
    {167, "Build31", 167},
    {169, "Build31", 169},
    {170, "Build31", 170},
    {171, "Build31", 171},
    {172, "Build31", 172},
    {228, "Move", 0},
    {229, "Stop", 0},
    {230, "Attack", 0},
    {231, "Gather", 0},
    {232, "Target34", 0},
    {233, "ReturnCargo", 0},
    {234, "SetModeButtonSet", 239},
    {235, "SetModeButtonSet", 242},
    {236, "Stop", 0},
    {237, "SpendHitPoints", 0},
    {238, "Upgrade", 16},
    {240, "CastSpell", 1},
    {241, "CastSpell", 2},
    {242, "CastSpell", 7},
    {243, "CastSpell", 3},
    {245, "Command26", 5},
    {246, "Command25", 0},
    {247, "CastSpell", 6},
    {248, "Upgrade", 19},
    {249, "Upgrade", 20},
    {250, "CastSpell", 4},
    {251, "CastSpell", 8},
    {252, "Cloak", 10},
    {253, "Decloak", 0},
    {254, "Patrol", 0},
    {255, "HoldPosition", 0},
    {256, "Upgrade", 21},
    {257, "SetModeButtonSet", 238},
    {258, "SetModeButtonSet", 241},
    {259, "Burrow", 11},
    {260, "Unburrow", 0},
    {261, "Upgrade", 24},
    {262, "Upgrade", 25},
    {263, "Upgrade", 27},
    {264, "Upgrade", 28},
    {265, "CastSpell", 15},
    {266, "Upgrade", 29},
    {267, "CastSpell", 17},
    {268, "Upgrade", 30},
    {270, "CastSpell", 14},
    {271, "CastSpell", 18},
    {272, "SetModeButtonSet", 240},
    {273, "SetModeButtonSet", 243},
    {275, "CastSpell", 19},
    {276, "Upgrade", 39},
    {277, "CastSpell", 20},
    {278, "CastSpell", 22},
    {280, "CastSpell", 21},
    {281, "Upgrade", 33},
    {282, "LiftOff", 0},
    {283, "Land", 0},
    {284, "Upgrade", 22},
    {285, "Upgrade", 23},
    {286, "SetRally", 0},
    {287, "Upgrade", 17},
    {288, "Upgrade", 7},
    {289, "Upgrade", 8},
    {290, "Upgrade", 9},
    {291, "Upgrade", 2},
    {292, "Upgrade", 0},
    {293, "Upgrade", 1},
    {294, "Upgrade", 31},
    {295, "Upgrade", 32},
    {296, "Upgrade", 26},
    {297, "Upgrade", 3},
    {298, "Upgrade", 4},
    {299, "Upgrade", 10},
    {300, "Upgrade", 11},
    {301, "Upgrade", 12},
    {302, "CastSpell", 16},
    {303, "Upgrade", 5},
    {304, "Upgrade", 6},
    {305, "Upgrade", 13},
    {306, "Upgrade", 14},
    {307, "Upgrade", 34},
    {308, "Target67", 0},
    {309, "Load", 0},
    {310, "Upgrade", 15},
    {311, "Target126", 0},
    {312, "UnloadAll", 0},
    {313, "CastSpell", 12},
    {314, "Upgrade", 35},
    {315, "Upgrade", 36},
    {316, "Upgrade", 37},
    {317, "Upgrade", 38},
    {318, "Upgrade", 40},
    {319, "Upgrade", 41},
    {320, "Upgrade", 42},
    {321, "Upgrade", 43},
    {322, "Upgrade", 44},
    {365, "Target177", 34},
    {366, "Research", 24},
    {367, "CastSpell", 24},
    {368, "Research", 25},
    {369, "CastSpell", 25},
    {371, "CastSpell", 27},
    {372, "CastSpell", 29},
    {373, "CastSpell", 30},
    {378, "Upgrade", 53},
    {379, "Upgrade", 52},
    {380, "Upgrade", 54},
    {381, "CastSpell", 31},
    {383, "Upgrade", 47},
    {384, "Upgrade", 51},
    {385, "Upgrade", 49},
    {386, "Replay", 386},
    {387, "Replay", 387},
    {388, "Replay", 388},
    {389, "Replay", 389},
};

// Compares the characters. Taking both sides as string_view matters because the tables hold plain
// char pointers, and == on two of those would compare addresses.
bool Is(std::string_view a, std::string_view b) {
    return a == b;
}
// The actions whose argument is a unit type and whose tooltip is of kind 1. PlaceLinked also
// carries a type in its argument but is not among them, so it gets the fixed text "Place" and no
// costs.
bool BuysUnit(std::string_view a) {
    return Is(a, "Train") || Is(a, "Build25") || Is(a, "Build30") || Is(a, "Build31") || Is(a, "Build36") ||
           Is(a, "Morph") || Is(a, "MorphBuilding") || Is(a, "BuildHangarUnit");
}
// Matches by prefix, so a new action whose name starts with "Cancel" gets the Escape key, the text
// "Cancel" and the cross symbol without a change here. The actions compared by full name behave
// the same way but lack the prefix.
bool Cancels(std::string_view a) {
    return a.substr(0, 6) == "Cancel" || Is(a, "EndTargeting") || Is(a, "EndPlacement") || Is(a, "None") ||
           Is(a, "Command2E");
}

// A fixed hotkey and text for an action that needs no name from its argument.
struct Plain {
    const char* action;
    char hotkey;
    const char* text;
};
// EnabledText looks here last, after the purchase, research, upgrade, spell, build menu and cancel
// actions have been dealt with. A row for one of those would therefore have no effect on the text.
constexpr Plain kPlainTexts[] = {
    {"Move", 'm', "Move"},
    {"MoveHangar", 'm', "Move"},
    {"Stop", 's', "Stop"},
    {"Command1B", 's', "Stop"},
    {"Command1C", 's', "Stop"},
    {"Attack", 'a', "Attack"},
    {"Attack50", 'a', "Attack"},
    {"Attack72", 'a', "Attack"},
    {"Attack81", 'a', "Attack"},
    {"AttackStatic", 'a', "Attack"},
    {"Patrol", 'p', "Patrol"},
    {"HoldPosition", 'h', "Hold position"},
    {"Gather", 'g', "Gather"},
    {"ReturnCargo", 'c', "Return cargo"},
    {"SetRally", 'r', "Set rally point"},
    {"Land", 'l', "Land"},
    {"LiftOff", 'l', "Lift off"},
    {"Load", 'l', "Load"},
    {"UnloadAll", 'u', "Unload all"},
    {"Burrow", 'u', "Burrow"},
    {"Unburrow", 'u', "Unburrow"},
    {"Cloak", 'c', "Cloak"},
    {"Decloak", 'd', "Decloak"},
    {"SelectLarvae", 's', "Select larvae"},
    {"Target34", 'r', "Repair"},
    {"Target126", 'n', "Strike"},
    {"Target177", 't', "Infuse"},
    {"Target67", 't', "Unleash"},
    {"Command25", 'e', "Entrench"},
    {"Command26", 'e', "Entrench"},
    {"Command2A", 'w', "Warp"},
    {"Command5A", 'w', "Merge"},
    {"SpendHitPoints", 'b', "Burn vigour"},
    {"PlaceLinked", 'p', "Place"},
    {"PlaceOwnType", 'p', "Place"},
};

// The install's techniques (44) and upgrades (61), by id.
constexpr const char* kTechNames[] = {
    "Vigour Serum", "Lockstep Drill", "Shock Lance",  "Seeker Mines", "Tremor Charge", "Entrenchment",
    "Ward Cloak",   "Tether Field",   "Pulse Beacon", "Veil Rig",     "Hush Cloak",    "Scatter Pods",
    "Field Repair", "Dread Spores",   "Burrowing",    "Bile Surge",   "Hive Leash",    "Rot Cloud",
    "Mire Web",     "Spore Burst",    "Sap Drain",    "Storm Weave",  "Mirage",        "Lodestone Pull",
    "Mind Leash",   "Flare Lens",     "Quiet Step",   "Stasis Prism", "Drift Gate",    "Ember Rain",
    "Soul Tithe",   "Glass Ward",     "Deep Sight",   "Restoration",  "Infusion",      "Blinding Flare",
    "Optic Burst",  "Pulse Rift",     "Nether Gaze",  "Spine Burst",  "Ashen Veil",    "Cinder Mark",
    "Wane Field",   "Keen Sight",
};
// The position in the list is the upgrade's id, counted from 0, so a name must be replaced in
// place. Inserting or removing one would rename every later upgrade and break the count checked
// below.
constexpr const char* kUpgradeNames[] = {
    "Infantry Plating", "Vehicle Plating", "Hull Plating",     "Hide Carapace",      "Wing Carapace",
    "Acolyte Wards",    "Sky Wards",       "Rifle Bores",      "Vehicle Cannons",    "Hull Cannons",
    "Claw Edges",       "Spine Barbs",     "Wing Stings",      "Acolyte Blades",     "Skyshard Lances",
    "Shard Shields",    "Reactor Coils",   "Depot Capacity",   "Silo Reach",         "Barracks Drill",
    "Trooper Scopes",   "Engineer Kits",   "Gunship Reactors", "Dropship Thrusters", "Tank Treads",
    "Relay Range",      "Hive Sinews",     "Swarmer Glands",   "Swarmer Wings",      "Ravager Hooks",
    "Drone Carriers",   "Larva Vats",      "Gas Pod Veins",    "Elder Mantle",       "Spore Sacs",
    "Warden Focus",     "Acolyte Reach",   "Skyshard Prisms",  "Sanctum Hymns",      "Gas Spire Vents",
    "Shard Capacity",   "Warden Plating",  "Skyshard Optics",  "Prism Lenses",       "Glass Shells",
    "Tether Coils",     "Mirage Depth",    "Veil Weave",       "Lodestone Cores",    "Ember Wicks",
    "Soul Vessels",     "Deep Roots",      "Ash Lungs",        "Cinder Heart",       "Wane Crystals",
    "Keen Lenses",      "Stasis Cells",    "Drift Anchors",    "Storm Rods",         "Mind Crowns",
    "Flare Mirrors",
};
// Guards the lengths of both lists. A forgotten comma joins two neighbouring literals into one
// name and shortens the list by one, which fails here instead of shifting the later names. It does
// not notice two names that have changed places.
static_assert(std::size(kTechNames) == 44 && std::size(kUpgradeNames) == 61);

// An id of 44 or more gives the general word "Technique", so a table row with a high id cannot
// read past the list.
std::string TechName(uint32_t tech) {
    return tech < std::size(kTechNames) ? kTechNames[tech] : "Technique";
}
// Works as TechName does, with the limit at 61 names.
std::string UpgradeName(uint32_t upgrade) {
    return upgrade < std::size(kUpgradeNames) ? kUpgradeNames[upgrade] : "Upgrade";
}

// Hotkey, tooltip kind (1..5, or a space: no costs), text.
std::string EnabledText(std::string_view action, uint16_t argument) {
    // The braces matter: they build a string of exactly two characters, the hotkey and then the
    // kind. With parentheses the same arguments would mean a count and a character, so 'm' and a
    // space would give 109 spaces.
    auto with = [](char hotkey, char kind, const std::string& text) {
        return std::string{hotkey, kind} + text;
    };
    // Train with argument 7 shows the path: the name is "Engineer", the key is 'e', the verb is
    // "Train ", and the string is 'e', the byte 1 and "Train Engineer".
    if (BuysUnit(action)) {
        const std::string name = NameOfType(argument);
        // The cast to an unsigned byte comes first because tolower has undefined behaviour for a
        // negative char, which a letter outside ASCII could be.
        const char key = char(std::tolower(uint8_t(name[0])));
        // Units and hangar units are trained and both morph actions grow; the actions left over
        // from BuysUnit are the Build ones. MorphBuilding with 132 reads "Grow into Greater Hive"
        // and Build30 with 111 reads "Build Barracks".
        const char* verb = Is(action, "Train") || Is(action, "BuildHangarUnit") ? "Train "
                           : Is(action, "Morph") || Is(action, "MorphBuilding") ? "Grow into "
                                                                                : "Build ";
        return with(key, '\x01', verb + name);
    }
    // Researching a technique and casting it share the name but differ in key and kind. Technique
    // 1 is "Research Lockstep Drill" with 'r' and kind 4 here, and "Lockstep Drill" with 't' and
    // kind 3 on the button that casts it.
    if (Is(action, "Research"))
        return with('r', '\x04', "Research " + TechName(argument));
    // The upgrade's name stands alone, without a verb: upgrade 7 reads "Rifle Bores" on the key
    // 'u' with kind 2.
    if (Is(action, "Upgrade"))
        return with('u', '\x02', UpgradeName(argument));
    if (Is(action, "CastSpell"))
        return with('t', '\x03', TechName(argument));
    // The argument is the button set the button opens, and it alone decides between the texts, so
    // it must be looked at before a text can be chosen.
    if (Is(action, "SetModeButtonSet")) {
        if (argument == 228)
            return with('\x1b', ' ', "Back");
        // String 678 opens set 239 and reads "Build structures" on 'b'; string 679 opens 242 and
        // reads "Build advanced structures" on 'v'. The separate keys let both buttons stand on
        // one card.
        const bool advanced = argument == 241 || argument == 242 || argument == 243;
        return with(advanced ? 'v' : 'b', ' ', advanced ? "Build advanced structures" : "Build structures");
    }
    // Byte 27 is the Escape character. These actions have no row in kPlainTexts, so without this
    // branch the player would read raw names such as "CancelTrain".
    if (Cancels(action))
        return with('\x1b', ' ', "Cancel");
    // The argument is not used from here on: Cloak reads the same whichever technique stands
    // behind it.
    for (const Plain& p : kPlainTexts)
        if (Is(action, p.action))
            return with(p.hotkey, ' ', p.text);
    // An action that nothing above knows shows its own name, with a space in place of the hotkey.
    // The two leading characters must be there even so, or the first two letters of the text would
    // be taken for them.
    return with(' ', ' ', std::string(action));
}

// Expects the action with its '!' already removed. Unlike EnabledText it puts no hotkey or kind in
// front, so the sentence starts at the first character.
std::string DisabledText(std::string_view action, uint16_t argument) {
    if (BuysUnit(action))
        return "Requires more buildings first";
    // Technique 1 gives "Lockstep Drill is not researched yet". Disabled upgrades don't come here
    // and get the general sentence below.
    if (Is(action, "Research") || Is(action, "CastSpell"))
        return TechName(argument) + " is not researched yet";
    return "Not available now";
}

// Writes string number `index`, counted from 1, and lengthens the list when needed. Writing the
// same number again replaces the text, so the order in which StatTxtStrings works through its
// tables decides which text stays.
void Set(std::vector<std::string>& strings, uint32_t index, std::string text) {
    // Number 0 has no slot. Without this check index - 1 would wrap round to the largest 32-bit
    // value and the write would land far outside the list.
    if (index == 0)
        return;
    // Growing to exactly `index` makes the slot index - 1 the last one. The slots skipped on the
    // way are empty strings until StatTxtStrings fills them.
    if (strings.size() < index)
        strings.resize(index);
    strings[index - 1] = std::move(text);
}

// A finished string and its number, counted from 1. The text is stored as it stands, so a string
// that needs a hotkey and a kind must contain them, as the last four rows do.
struct Notice {
    uint16_t index;
    const char* text;
};
// Stored after the button texts and before the status texts, so a number used here replaces a
// button's text and is itself replaced by a status text with the same number.
constexpr Notice kNotices[] = {
    {762, "Requires a building you do not have yet"},
    {795, "Next level"},
    {844, "Grow more larvae hosts"},
    {845, "Build more supply depots"},
    {846, "Raise more sanctums"},
    {847, "The supply limit is reached"},
    {848, "The supply limit is reached"},
    {849, "The supply limit is reached"},
    {850, "Not enough crystal"},
    {851, "Not enough gas"},
    {856, "You cannot build there"},
    {864, "Not enough energy"},
    {865, "Not enough energy"},
    {866, "Not enough energy"},
    {871, "The order queue is full"},
    {872, "Too many orders"},
    {873, "Too many orders"},
    {874, "Not enough vigour"},
    {875, "The gas vent is depleted"},
    {879, "That target cannot be attacked"},
    {888, "The target is out of reach"},
    {889, "The target is too close"},
    // The leaderboard's titles by kind (816 + 17..21, 805 + 33..37).
    {833, "Kills"},
    {834, "Razings"},
    {835, "Kills and razings"},
    {836, "Units"},
    {837, "Points"},
    {838, "Units made"},
    {839, "Structures made"},
    {840, "Units and structures made"},
    {841, "Resources gathered"},
    {842, "Score"},
    // Hotkey, no costs, text.
    {1541, "f Faster"},
    {1542, "p Play"},
    {1543, "p Pause"},
    {1544, "s Slower"},
};

// Builds the whole string list in memory by passing over the sources one after another: type
// names, button texts, notices, status texts. Later sources win where numbers meet. The position
// in the result is the string's number less one.
std::vector<std::string> StatTxtStrings() {
    std::vector<std::string> strings;
    // Type ids start at 0 and string numbers at 1, hence the + 1: Trooper, type 0, is string 1,
    // and Shield Well, type 172, is string 173. All 228 strings are written, with "Unit" and the
    // number for types that have no name.
    for (uint32_t type = 0; type < 228; ++type)
        Set(strings, type + 1, NameOfType(type));
    for (const ButtonText& b : kButtonTexts) {
        const std::string_view action = b.action;
        // Reading the first character needs a non-empty action, which each row of the table has.
        // The '!' is only a mark and is cut off before the text is made.
        if (action[0] == '!') {
            // Disabled upgrade texts are numbered by the level reached.
            const uint32_t levels = action.substr(1) == "Upgrade" ? 4 : 1;
            for (uint32_t n = 0; n < levels; ++n)
                Set(strings, b.index + n, DisabledText(action.substr(1), b.argument));
        } else {
            Set(strings, b.index, EnabledText(action, b.argument));
        }
    }
    for (const Notice& n : kNotices)
        Set(strings, n.index, n.text);
    // These texts come from the status area's own code. They go in last, so they take precedence
    // over the three tables above.
    for (const auto& [index, text] : DatakitStatusTexts())
        Set(strings, index, text);
    // Slots that no source wrote are still empty. Each gets a single space, so the finished table
    // holds no empty string.
    for (auto& s : strings)
        if (s.empty())
            s = " ";
    return strings;
}

// Icon colours 1..15 are a ramp that the card maps through the rows of
// "ticon.pcx": normal ivory, disabled grey, highlighted white.
constexpr uint8_t kIconStrong = 15, kIconSoft = 9, kIconShadow = 2;

// Makes six rows of 16 colours in one run of 96 bytes, so colour k in row r is at r * 16 + k. The
// loop starts at 1 and leaves entry 0 of each row at 0, so the icon's background stays colour 0 in
// every state. The last row, from 80 on, stays zero.
std::vector<uint8_t> IconRemaps() {
    std::vector<uint8_t> rows(96, 0);
    for (uint32_t k = 1; k < 16; ++k) {
        // Spreads the 15 icon colours over shades 0 to 7, rounding down: the shadow 2 becomes 0,
        // the soft 9 becomes 4 and the strong 15 becomes 7.
        const uint32_t shade = (k * 7) / 15;
        rows[k] = art::RaceIndex(2, shade);
        // The greys run from 2 to 7, a narrow range, so a disabled icon has less contrast than a
        // usable one.
        rows[16 + k] = art::GreyIndex(2 + k / 3);
        // Colours from 12 up turn fully white and the others become greys 8 to 13. The strong
        // parts of a symbol are then white while its soft parts, colour 9, stay apart as grey 12.
        rows[32 + k] = k >= 12 ? art::kWhite : art::GreyIndex(8 + k / 2);
        // The data page's icons: usable ones as the card's, the stat icons
        // (shown disabled) in a light grey that reads on the console.
        rows[48 + k] = rows[k];
        // The product is taken before the division, so the greys run from 5 for colour 1 to 15 for
        // colour 15.
        rows[64 + k] = art::GreyIndex(5 + k * 2 / 3);
    }
    return rows;
}

// Both symbols and text labels are drawn on this size. The coordinates in SymbolIcon are written
// for it, so a change here means redrawing them.
constexpr uint32_t kIconWidth = 30, kIconHeight = 20;
constexpr uint32_t kCancelIcon = 236; // every cancel and back button

// Chooses a drawing from the action's name, in part by prefix, and the first branch that fits
// wins. It paints in the ramp colours kIconStrong and kIconSoft instead of final ones, since the
// rows of IconRemaps give them their look for each state. An empty action is allowed and gives the
// disc at the end.
Canvas SymbolIcon(std::string_view action) {
    Canvas c(kIconWidth, kIconHeight);
    // Draws a line as a row of 2 by 2 dabs, so it covers one pixel more to the right and below
    // than its end point says. Coordinates must leave room for that inside the 30 by 20 icon.
    auto line = [&c](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // Stepping along the longer side leaves no gaps. From 9,13 to 15,17 there are 6 steps, and
        // y runs 13, 13, 14, 15, 15, 16, 17.
        const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int32_t i = 0; i <= steps; ++i) {
            // When both ends are the same point there are 0 steps. The test avoids dividing by
            // zero, and one dab is drawn.
            const int32_t x = x0 + (steps ? (x1 - x0) * i / steps : 0),
                          y = y0 + (steps ? (y1 - y0) * i / steps : 0);
            c.Fill(x, y, 2, 2, kIconStrong);
        }
    };
    // The prefix also takes in MoveHangar. All of these show an arrow to the right, made of a
    // shaft and two strokes back from the tip at 22,10.
    if (action.substr(0, 4) == "Move" || Is(action, "Gather") || Is(action, "SetRally")) {
        line(6, 10, 22, 10);
        line(22, 10, 16, 4);
        line(22, 10, 16, 16);
        if (Is(action, "SetRally"))
            c.Fill(5, 3, 2, 14, kIconSoft);
    } else if (Is(action, "Stop") || (action.substr(0, 7) == "Command" && action != "Command25")) {
        // A block with a softer middle stands for Stop and for the numbered commands. Command25 is
        // kept out by the condition and ends at the disc instead.
        c.Fill(9, 4, 12, 12, kIconStrong);
        c.Fill(11, 6, 8, 8, kIconSoft);
    } else if (action.substr(0, 6) == "Attack") {
        // A blade with its hilt.
        line(8, 16, 21, 3);
        // The hilt runs across the blade near its lower end, and the soft square after it is the
        // grip.
        line(6, 11, 12, 17);
        c.Fill(5, 15, 3, 3, kIconSoft);
    } else if (Is(action, "Patrol")) {
        // Two lines, one above the other, with half an arrow head at opposite ends, show a way
        // there and back.
        line(5, 7, 24, 7);
        line(24, 7, 20, 3);
        line(5, 13, 24, 13);
        line(5, 13, 9, 17);
    } else if (Is(action, "HoldPosition")) {
        // A shield: the block is its upper part, and the two lines from its lower corners meet at
        // 15,17 as the point.
        c.Fill(9, 3, 12, 10, kIconStrong);
        line(9, 13, 15, 17);
        line(21, 13, 15, 17);
    } else if (Is(action, "ReturnCargo")) {
        c.Fill(8, 7, 14, 9, kIconSoft);
        c.Fill(8, 7, 14, 2, kIconStrong);
    } else if (Is(action, "SetModeButtonSet")) {
        // A small house: the build menus.
        line(7, 10, 15, 3);
        line(15, 3, 23, 10);
        c.Fill(9, 10, 12, 7, kIconSoft);
        c.Fill(13, 12, 4, 5, kIconStrong);
    } else if (Cancels(action)) {
        // Both strokes cover 11 pixels each way, so the cross is even. IconFrames asks for this
        // drawing by the name "Cancel".
        line(9, 4, 20, 15);
        line(20, 4, 9, 15);
    } else if (Is(action, "LiftOff") || Is(action, "Unburrow")) {
        // An arrow pointing up for leaving the ground. The next branch uses the same shaft with
        // the head at the lower end.
        line(15, 3, 15, 16);
        line(15, 3, 9, 9);
        line(15, 3, 21, 9);
    } else if (Is(action, "Land") || Is(action, "Burrow")) {
        line(15, 3, 15, 16);
        line(15, 16, 9, 10);
        line(15, 16, 21, 10);
    } else {
        // Used for each action without a drawing of its own, such as Load or Cloak. FillEllipse
        // asks for a colour at each point; returning a constant gives flat rings instead of a
        // shaded ball.
        art::FillEllipse(c, 15, 10, 8, 7, [](double, double) { return kIconSoft; });
        art::FillEllipse(c, 15, 10, 4, 3, [](double, double) { return kIconStrong; });
    }
    c.Put(0, 0, 0);
    return c;
}

// Takes the first character of each word and keeps at most two: "Siege Tank (Braced)" gives "ST"
// and "Larva" gives "L". Numbers count as words, so types 1 and 10 without names both come out as
// "U1".
std::string Initials(const std::string& name) {
    std::string out;
    bool start = true;
    for (char ch : name) {
        if (start && ch != ' ')
            out += ch;
        // Stays true through several spaces in a row, so the next real character still counts as
        // the start of a word.
        start = ch == ' ';
    }
    return out.size() > 2 ? out.substr(0, 2) : out;
}

// Replaces whatever the canvas held with the label on a new one. It returns false when the text
// cannot be drawn, and passes on the error the art kit reports.
bool TextIcon(const std::string& label, Canvas& c, std::string& error) {
    c = Canvas(kIconWidth, kIconHeight);
    art::TextStyle style;
    style.pixelHeight = 14;
    style.bold = true;
    // Letter, edge and shadow use colours of the icon ramp, so a label greys out and lights up
    // through the same rows as a drawn symbol.
    style.colour = kIconStrong;
    style.edge = kIconSoft;
    style.shadow = kIconShadow;
    return art::DrawTextCentred(c, label, int32_t(kIconWidth / 2), 2, style, error);
}

// Makes one frame for each icon number, so the position in the list is the number the buttons use.
// The picture is settled in this order: the cancel cross, a technique or upgrade label, the unit's
// initials, the action's symbol, and last the plain disc. On failure the list is left half filled
// and must not be written.
bool IconFrames(std::vector<GrpFrameSource>& frames, std::string& error) {
    frames.assign(kDatakitIconCount, {});
    for (uint32_t n = 0; n < kDatakitIconCount; ++n) {
        // The disc is the starting picture, and it stays for icons from 228 up that kIconUses does
        // not list.
        Canvas c = SymbolIcon("");
        std::string label;
        const IconUse* use = nullptr;
        for (const IconUse& u : kIconUses)
            if (u.icon == n)
                use = &u;
        // Every type has a name, even if just "Unit" and its number, so from here on each icon
        // below 228 has a label.
        if (n < 228)
            label = Initials(NameOfType(n));
        // Must come before the table entry is used: icon 236 is also listed in kIconUses, as Stop,
        // and would otherwise get the block instead of the cross.
        if (n == kCancelIcon) {
            c = SymbolIcon("Cancel");
            frames[n] = {0, 0, c.width, c.height, c.pixels};
            continue;
        }
        // Replaces the unit's initials where an icon number below 228 belongs to a technique.
        // Spell 7 on icon 242 becomes "T7", and upgrade 35 on icon 314 becomes "U35".
        if (use && (Is(use->action, "Research") || Is(use->action, "CastSpell")))
            label = "T" + std::to_string(use->argument);
        else if (use && Is(use->action, "Upgrade"))
            label = "U" + std::to_string(use->argument);
        if (!label.empty()) {
            if (!TextIcon(label, c, error))
                return false;
        } else if (use) {
            // Reached by icons from 228 up, since the lower ones always have a label.
            c = SymbolIcon(use->action);
        }
        frames[n] = {0, 0, c.width, c.height, c.pixels};
    }
    return true;
}

// Shared by the button pictures and the control rectangles in CardDialogText, so that picture and
// control keep the same size. A larger button also needs wider steps there, as the present ones
// leave a gap of 2 pixels across and 1 down.
constexpr uint32_t kButtonWidth = 38, kButtonHeight = 24;

// Frame 0 is the raised button and frame 1 the pressed one. The status area's button frames share
// the same file, which is why they are made here as well.
std::vector<GrpFrameSource> ButtonFrames(uint32_t race) {
    std::vector<GrpFrameSource> frames;
    for (const bool pressed : {false, true}) {
        Canvas c(kButtonWidth, kButtonHeight);
        art::UiLook look;
        look.face = pressed ? art::GreyIndex(2) : art::GreyIndex(3);
        // Light and dark edges change places when the button is pressed. With the light seen as
        // coming from the upper left, this makes the face look pushed in.
        look.light = pressed ? art::GreyIndex(1) : art::RaceIndex(race, 6);
        look.dark = pressed ? art::RaceIndex(race, 6) : art::GreyIndex(1);
        look.border = art::GreyIndex(0);
        art::BevelBox(c, 0, 0, int32_t(kButtonWidth), int32_t(kButtonHeight), look, 2);
        frames.push_back({0, 0, c.width, c.height, c.pixels});
    }
    // Called after the loop, with the card's two frames already in the list. Calling it earlier
    // would change the frame numbers.
    DatakitAddStatusButtonFrames(race, frames);
    return frames;
}

// The small icons of the resource panel and the tooltips: first resource,
// second resource of each race, supply of each race, energy of each race,
// the bar's icon and its fill.
std::vector<GrpFrameSource> ResourceIconFrames() {
    // The order of the add calls fixes the frame numbers: 0 is the crystal, 1 to 3 the gas, 4 to 6
    // supply and 7 to 9 energy, each by race, then 10 for the bar's icon and 11 for its fill. A
    // new icon belongs at the end, or the later numbers move.
    std::vector<GrpFrameSource> frames;
    auto add = [&frames](const Canvas& c) { frames.push_back({0, 0, c.width, c.height, c.pixels}); };
    Canvas crystal(14, 14);
    // The test on the distance from 7,7 cuts out a diamond. The shade is brightest, 14, at 5,5 and
    // falls to 4 at the lower right edge, so the crystal looks lit from the upper left. It does
    // not drop below 0 inside the diamond, which the cast to unsigned needs.
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 14; ++x)
            if (std::abs(x - 7) + std::abs(y - 7) <= 6)
                crystal.Put(
                    x, y,
                    art::RampIndex(art::Ramp::Crystal, uint32_t(14 - std::abs(x - 5) - std::abs(y - 5))));
    add(crystal);
    for (uint32_t race = 0; race < 3; ++race) {
        Canvas gas(14, 14);
        // The shade comes from how far each point of the ball faces the light, in 8 steps of the
        // race's ramp. The small grey block put on afterwards is the neck.
        art::FillEllipse(gas, 7, 8, 6, 5, [race](double nx, double ny) {
            return art::RaceIndex(race, art::ShadeOf(art::LightOf(nx, ny, 0.6), 8));
        });
        gas.Fill(5, 1, 4, 3, art::GreyIndex(12));
        add(gas);
    }
    for (uint32_t race = 0; race < 3; ++race) {
        Canvas supply(14, 14);
        supply.Fill(1, 6, 12, 7, art::RaceIndex(race, 5));
        supply.Fill(4, 2, 6, 4, art::RaceIndex(race, 7));
        // Drawn last because the outline follows the shape that the two blocks form together.
        art::Outline(supply, art::GreyIndex(0));
        add(supply);
    }
    for (uint32_t race = 0; race < 3; ++race) {
        Canvas energy(14, 14);
        // A slanting bolt: x moves one pixel to the left every three rows, from 8 in row 1 to 5 in
        // row 12, with a white pixel to the right of each coloured one.
        for (int32_t i = 0; i < 12; ++i) {
            energy.Put(8 - i / 3, i + 1, art::RaceIndex(race, 7));
            energy.Put(9 - i / 3, i + 1, art::kWhite);
        }
        add(energy);
    }
    Canvas bar(10, 10, art::GreyIndex(9));
    add(bar);
    // This frame is wider than the icons, so AddGrp makes the whole file 100 by 14: the width from
    // here, the height from the 14 pixel icons.
    Canvas fill(100, 8, art::RampIndex(art::Ramp::Crystal, 12));
    add(fill);
    return frames;
}

// The console picture: a bevelled panel of the race's material below the
// map view (rows 400..479) that rises at the left (columns 0..139 from row
// 315) to hold the minimap panel, the map showing through everywhere else.
constexpr int32_t kPanelTop = 400, kMinimapTop = 315, kMinimapWidth = 140;

// Paints from back to front: material, rims, wells. Everything left at colour 0 lets the map show
// through.
Canvas ConsolePicture(uint32_t race) {
    Canvas c(640, 480, 0);
    for (int32_t y = kMinimapTop; y < 480; ++y)
        for (int32_t x = 0; x < (y < kPanelTop ? kMinimapWidth : 640); ++x) {
            // The noise makes a speckle of three neighbouring dark shades. The remainder keeps the
            // shade within 1 to 3 whatever value the noise gives, and the race in its last
            // argument gives each console its own grain.
            const uint32_t grain = art::Noise(x, y, 6, 17 + race) / 64;
            c.Put(x, y, art::RaceIndex(race, 1 + grain % 3));
        }
    // The rims: along the top of the panel right of the minimap, along the
    // top of the minimap's block and down its right side to the panel.
    const uint8_t rim = art::RaceIndex(race, 7);
    c.Fill(kMinimapWidth, kPanelTop, 640 - kMinimapWidth, 2, rim);
    c.Fill(0, kMinimapTop, kMinimapWidth, 2, rim);
    // The height reaches 2 rows beyond the panel's top, covering rows 315 to 401, so the upright
    // rim joins the level rim in rows 400 and 401 without a notch.
    c.Fill(kMinimapWidth - 2, kMinimapTop, 2, kPanelTop + 2 - kMinimapTop, rim);
    // The wells the card, the status area and the minimap picture sit in
    // (the minimap's picture area is 128 pixels square at 6, 348).
    struct Well {
        int32_t x, y, w, h;
    };
    // The wells in the lower panel start at row 402, just under the 2 pixel rim. The card's well
    // starts at 516,402 and its dialog at 517,403, so one pixel of shadow stays in view; the
    // minimap's well likewise leaves one pixel round its picture. If a dialog moves, its well must
    // move with it.
    for (const Well& well :
         {Well{516, 402, 124, 78}, Well{150, 402, 250, 78}, Well{400, 402, 62, 60}, Well{5, 347, 130, 130}}) {
        c.Fill(well.x, well.y, well.w, well.h, art::GreyIndex(1));
        // A darker line along the top and the left side makes the well look sunk into the panel.
        // It goes on after the fill, which would cover it.
        c.Fill(well.x, well.y, well.w, 1, art::GreyIndex(0));
        c.Fill(well.x, well.y, 1, well.h, art::GreyIndex(0));
    }
    return c;
}

// Writes the card's description: nine buttons in three rows, numbered from left to right and then
// down, and a text line with id 10. One layout serves every console.
std::string CardDialogText() {
    std::string text = "dialog pos 517,403 size 121,77 flags visible\n";
    for (int32_t p = 1; p <= 9; ++p) {
        // Button 6 shows the sum: column 2 and row 1 give left 81 and top 26, so its rectangle is
        // 81,26,118,49. Right and bottom are the last pixels inside, hence the - 1 below.
        const int32_t col = (p - 1) % 3, row = (p - 1) / 3;
        const int32_t left = 1 + col * 40, top = 1 + row * 25;
        // The longest line has about 50 characters, so it fits well within the buffer; snprintf
        // would cut a longer one short instead of writing past the end.
        char line[128];
        std::snprintf(line, sizeof line, "button id %d rect %d,%d,%d,%d flags interactive\n", p, left, top,
                      left + int32_t(kButtonWidth) - 1, top + int32_t(kButtonHeight) - 1);
        text += line;
    }
    // The line lies across the bottom row of buttons, which covers rows 51 to 74. Neither it nor
    // the buttons carry the visible flag, unlike the dialog itself.
    text += "ltext id 10 rect 2,60,118,70\n";
    return text;
}

// Counts fill from control 1 at the right toward the left.
constexpr const char kResourcePanelText[] = R"(dialog pos 320,2 size 318,18 flags visible
ltext id 1 rect 254,0,317,15 flags visible
ltext id 2 rect 190,0,253,15 flags visible
ltext id 3 rect 126,0,189,15 flags visible
ltext id 4 rect 62,0,125,15 flags visible
ltext id 5 rect 0,0,61,15 flags visible
ltext id 6 rect 0,0,120,15
ltext id -10 rect 120,0,317,15
)";

// Writes a canvas as a PCX file with the palette of tileset 0. The canvas holds colour numbers,
// not colours, so its picture reads correctly only with the palette those numbers were chosen for.
void AddPcx(DatakitInstall& install, const std::string& name, const Canvas& c) {
    const std::vector<PALETTEENTRY> palette = art::TilesetPalette(0);
    std::vector<uint8_t> bytes;
    kbmp::WritePcx(bytes, palette.data(), c.pixels.data(), c.width, c.height);
    install.AddArchiveFile(name, std::move(bytes));
}

// Turns a dialog description into its binary form and adds it under the given name. If the
// description is not accepted, nothing is added and the builder's message stays in `error`.
bool AddDialog(DatakitInstall& install, const std::string& name, const std::string& text,
               std::string& error) {
    std::vector<uint8_t> bytes;
    if (!BuildDialogResource(text, bytes, error))
        return false;
    install.AddArchiveFile(name, std::move(bytes));
    return true;
}

bool AddGrp(DatakitInstall& install, const std::string& name, const std::vector<GrpFrameSource>& frames,
            std::string& error) {
    // The file has one size for all frames, the largest width and the largest height among them,
    // which need not come from the same frame. An empty list would give 0 by 0.
    uint16_t width = 0, height = 0;
    for (const GrpFrameSource& f : frames) {
        // The type is named because std::max needs both sides alike, and the 16-bit running value
        // would not match a frame width of another type.
        width = uint16_t(std::max<uint32_t>(width, f.width));
        height = uint16_t(std::max<uint32_t>(height, f.height));
    }
    std::vector<uint8_t> bytes;
    if (!WriteGrp(width, height, frames, GrpFormat::Plain, bytes, error))
        return false;
    install.AddArchiveFile(name, std::move(bytes));
    return true;
}

} // namespace

// Gives code outside this file the list as it goes into "stat_txt.tbl". String number n stands at
// position n - 1.
std::vector<std::string> DatakitStatTxtStrings() {
    return StatTxtStrings();
}

std::string DatakitCardDialogText() {
    return CardDialogText();
}

// Points to a constant that lives as long as the program, so the caller neither copies nor frees
// it.
const char* DatakitResourcePanelText() {
    return kResourcePanelText;
}

// Builds the frames anew on each call, the same ones that go into the race's "cmdbtns.grp".
std::vector<GrpFrameSource> DatakitCardButtonFrames(uint32_t race) {
    return ButtonFrames(race);
}

// Returns the 96 bytes that also make up "ticon.pcx", six rows of 16.
std::vector<uint8_t> DatakitIconRemaps() {
    return IconRemaps();
}

// Adds the strings, then the consoles, buttons and card dialogs of the three races, then the
// shared files. It stops at the first failure with the reason in `error`; files added before that
// stay in the install, so a caller must treat false as a failed install and not as nothing done.
bool DatakitAddCommandCard(DatakitInstall& install, std::string& error) {
    std::vector<uint8_t> table;
    if (!WriteStringTable(StatTxtStrings(), table, error))
        return false;
    install.AddArchiveFile("rez\\stat_txt.tbl", std::move(table));
    // The position is the race number used by the art kit and the frame makers. Changing the order
    // would put one race's pictures under another's file names.
    constexpr char kLetters[] = {'r', 'o', 'e'};
    for (uint32_t race = 0; race < 3; ++race) {
        // The letter goes in front of the file name: race 1 gives "game\\oconsole.pcx".
        AddPcx(install, std::string("game\\") + kLetters[race] + "console.pcx", ConsolePicture(race));
        if (!AddGrp(install, std::string("unit\\cmdbtns\\") + kLetters[race] + "cmdbtns.grp",
                    ButtonFrames(race), error) ||
            !AddDialog(install, std::string("rez\\statbtn") + kLetters[race] + ".bin", CardDialogText(),
                       error))
            return false;
    }
    // The console with the letter 'n' belongs to no race of its own and is painted in the material
    // of race 1.
    AddPcx(install, "game\\nconsole.pcx", ConsolePicture(1));
    if (!AddDialog(install, "rez\\statbtnn.bin", CardDialogText(), error) ||
        !AddDialog(install, "rez\\statres.bin", kResourcePanelText, error))
        return false;
    std::vector<GrpFrameSource> icons;
    // The conditions are evaluated from left to right, so the icons are complete before they are
    // written, and a failure to draw them keeps the file from being added.
    if (!IconFrames(icons, error) || !AddGrp(install, "unit\\cmdbtns\\cmdicons.grp", icons, error) ||
        !AddGrp(install, "game\\icons.grp", ResourceIconFrames(), error))
        return false;
    // The colour rows travel as a picture one pixel high. Its width must stay equal to the number
    // of bytes IconRemaps returns, because the next line replaces the canvas's pixels and the PCX
    // writer goes by the canvas's size.
    Canvas remaps(96, 1);
    remaps.pixels = IconRemaps();
    AddPcx(install, "unit\\cmdbtns\\ticon.pcx", remaps);
    return true;
}

} // namespace tools
