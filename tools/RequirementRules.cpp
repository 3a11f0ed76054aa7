// The requirement rules of the game's own cast, compiled into the built-in
// tables (tools/reqcompile writes orders/RequirementTables.cpp from them).
#include "tools/RequirementCompiler.h"

namespace tools {

namespace {

// Keeps the rules as plain text in one raw string, so they reach the compiler as written, with
// their line breaks and # comments. CompileRequirements cuts each line at #, skips blank ones and
// appends one list per rule to the table that the rule's first word names. Rule order decides only
// where a list lies in its table, while a second rule for the same item stops the compile. A
// semicolon leaves no word behind, but "or" does: the rule for unit 43 becomes 43, kReqProducer,
// 35, 131, kReqOr, kReqOwns, 132, kReqOr, kReqOwns, 133, kReqEnd.
constexpr const char* kRules = R"(
# The first race: the main building trains workers and, once a supply
# building stands, its fighters; workers raise the buildings.
unit 7: producer 106; not-making; grounded
unit 0: producer 106; not-making; grounded; 109
unit 8: producer 106; not-making; grounded; 109
unit 5: producer 113; not-making; grounded
unit 11: producer 106; not-making; grounded; 109
unit 106: producer 7; worker-not-constructing
unit 109: producer 7; worker-not-constructing
unit 110: producer 7; worker-not-constructing
# The second race grows its units out of larvae and its buildings out of
# workers; the main building grows into its two later forms.
unit 41: producer 35
unit 37: producer 35
unit 43: producer 35; 131 or owns 132 or owns 133
unit 46: producer 35; 131 or owns 132 or owns 133
unit 42: producer 35
unit 131: producer 41
unit 149: producer 41
# The flyer spins a cocoon and hatches as the shade once the main
# building has grown into its last form.
unit 44: producer 43; 133
unit 132: producer 131; idle-producer
unit 133: producer 132; idle-producer
# The third race.
unit 64: producer 154; not-making; grounded
unit 65: producer 154; not-making; grounded
unit 60: producer 154; not-making; grounded
unit 154: producer 64
unit 157: producer 64
unit 156: producer 64
unit 160: producer 64; 154
unit 172: producer 64; 154
# The seer is trained where power flows.
unit 67: producer 160; not-making; grounded
# The veiled blade is trained there too, the tidecaller at the gate. Two
# seers merge into the giant (tech 23, order 105), two blades into the dusk
# giant (tech 28, order 183); the tidecaller recalls (tech 21, order 137).
unit 61: producer 160; not-making; grounded
unit 71: producer 167; not-making; grounded
use 21: producer 71
use 23: producer 67
use 28: producer 61
order 105:
order 183:
order 106:
order 137:
order 130:
# The Kril: the brood mother converts a badly damaged Orvani main building
# (tech 12, order 27); a drone becomes the tunnel, which places its exit
# (order 46), and the Kril walk through it (order 47).
use 12: producer 45
order 27:
# The seer's hallucinations (tech 20, order 148); the dusk giant takes
# control (27, order 182), drains energy (29, order 184) and stuns an area
# (31, order 186).
use 20: producer 67
use 27: producer 63
use 29: producer 63
use 31: producer 63
order 148:
order 182:
order 184:
order 186:
unit 134: producer 41
order 46:
order 47:
# Abilities any unit of their kind may use: the speed boost (0), mines (3),
# the second mode (5), the two cloaks (9 and 10), burrowing (11) and healing
# (34); the commands check the unit's kind.
use 0:
use 3:
use 5:
use 9:
use 10:
use 11:
# The casters' spells: lock (1), slow (17), freeze (22), the drain over an
# area (15) and the field (25); the cast orders take the unit's energy.
use 1:
use 17:
use 22:
use 15:
use 25:
order 115:
order 146:
order 147:
order 144:
order 181:
use 34:

# Research at the first race's main building: the fighters' upgrade, and
# a tech once a supply building stands.
upgrade 16: producer 106; grounded; idle-producer
research 0: producer 106; grounded; idle-producer; 109
# Orders every unit may be given.
order 0: allow-hallucination
order 1: allow-hallucination
order 2: not-grounded-kind; allow-hallucination
order 36:
order 102:
# A worker returns the load it carries (the command checks the load).
order 84:
order 90:
# What a right click gives, also once a remembered target comes into sight:
# move, attack a unit (and a turret's attack), follow; enter and pick up a
# transport, heal, gather, repair and resume a construction.
order 6: allow-hallucination
order 10: allow-hallucination
order 22: allow-hallucination
order 49: allow-hallucination
order 92:
order 94:
order 177:
order 81:
order 85:
order 34:
order 33:

# The first race's halls: the infantry hall trains the field medic, the
# vehicle works (once a hall stands) the raider and the tank, which braces
# in its second mode. The main building takes its two add-ons, the relay
# and the silo, and the silo builds one missile at a time. Buildings that
# fly lift off and land.
unit 111: producer 7; worker-not-constructing
unit 113: producer 7; worker-not-constructing; 111
unit 34: producer 111; not-making; grounded
unit 2: producer 113; not-making; grounded
unit 107: producer 106; grounded; no-attached; not-making
unit 108: producer 106; grounded; no-attached; not-making
unit 14: producer 108; not-making; tied-slot-free
order 71:
order 72: can-lift
# The third race's gate makes the mothership, which builds its fighters
# while its hangar has room.
unit 167: producer 64
unit 72: producer 167; not-making; grounded
unit 73: producer 72; hangar-room
order 50:
order 56:
order 57:
order 7:
order 52:
# The vault (once the third race's main building stands) makes the
# crawler, which builds its charges while its hangar has room.
unit 155: producer 64; 154
unit 83: producer 155; not-making; grounded
unit 85: producer 83 or producer 81; hangar-room
order 58:
order 61:
order 62:
order 59:

# The other orders the command card's targeting, the right click and the
# hold command give: attack a unit, at a fogged target and on the move
# (8, 9, 14; the triggers send units on with the move that fights what it
# meets too), patrol (152), the hold orders (107; 108 and 136 of the types
# that halt their own way; the healer's 178), a right click on a unit
# remembered in the fog (133) and the hangar parents' move (51), which
# hallucinations may take too; the mothership's and the crawler's attacks
# (53, 54, 60), a defence building's attack (19, 18), repair at a fogged
# target (35), gathering (79), the battery's call (67), a building
# transport calling a unit in (95) and moving to unload (112). Only the
# agent calls the silo's strike (126). Rally points are set by a building
# on the ground that keeps one (39, 40).
order 8: allow-hallucination
order 9: allow-hallucination
order 14: allow-hallucination
order 152: allow-hallucination
order 107: allow-hallucination
order 108: allow-hallucination
order 136: allow-hallucination
order 178: allow-hallucination
order 133: allow-hallucination
order 51: allow-hallucination
order 53:
order 54:
order 60:
order 19:
order 18:
order 35:
order 79:
order 67:
order 95:
order 112:
order 126: producer 1
order 39: grounded-kind; can-rally
order 40: grounded-kind; can-rally
)";

} // namespace

std::string_view GameRequirementRules() {
    // kRules is a plain pointer, so the view finds its length by scanning for the terminating
    // zero, and the text must hold no zero byte of its own. The view points into a string literal,
    // which lives as long as the program, so a caller may keep it without copying. Inside the
    // literal a backslash stands for itself, and a closing bracket directly followed by a double
    // quote would end the text, even within a # comment. The built-in tables are generated source,
    // so a changed rule reaches them only after reqcompile has run again.
    return kRules;
}

} // namespace tools
