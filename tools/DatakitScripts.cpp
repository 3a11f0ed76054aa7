// The install's animation scripts, "scripts\\iscript.bin", written with the
// script assembler. Every image type of the install runs script 0: it idles
// in its first frame set and ends with its death animation. Script 193 is
// the short animation played before drawing function 12. The unit figures
// run script 2 (idle, walk, attack and death frame sets; the attack fires
// the unit's weapon, the cast its order's spell; burrowing and coming up
// signal the order when done), the buildings script 3 (landing and lifting
// off signal their order), the bullets script 4, the braced hull script 5,
// the mine script 6, the shield flash script 7, the second race's growing
// buildings script 8, its eggs' script 9, the third race's self-raising
// buildings script 10, the guided missile script 11, the merged units
// script 12, the battery script 13, the dust puffs script 14, the
// crawler's charges script 15 and the shown power field script 16.
#include "tools/Datakit.h"
#include "tools/DatakitObjects.h"
#include "tools/IscriptAssembler.h"

#include <string>
#include <vector>

namespace tools {

namespace {

// Holds the animation scripts as one assembler text, which DatakitAddScripts turns into a single
// binary and files in the install. A script is a table that maps animation numbers to labels,
// followed by the blocks it adds to the text. Control enters at a label and runs down through
// frames, waits and signals until it reaches a resting loop or an end. Most of the scripts borrow
// blocks from others, so one block often serves several kinds of unit or building.
const char* const kInstallScripts = R"(
script 0 1              # every image type of the install
anim 0 Idle
anim 1 Death
Idle:
    playframe 0
IdleLoop:
    wait 1
    goto IdleLoop
Death:
    end

script 2 26             # moving figures: 17 facings a frame set
anim 0 MoverInit
anim 1 MoverDeath
anim 2 MoverAttack
anim 5 MoverAttack
anim 6 MoverAttack
anim 7 MoverCast
anim 8 MoverIdle
anim 11 MoverWalk
anim 12 MoverIdle
anim 13 MoverUncocoon
anim 14 MoverUncocoon
anim 25 MoverBurrow
anim 26 MoverUnburrow
MoverInit:
    playframe 0
MoverRest:
    wait 1
    goto MoverRest
MoverIdle:
    playframe 0
    goto MoverRest
MoverWalk:
    playframe 17
    wait 2
    playframe 34
    wait 2
    goto MoverWalk
MoverAttack:
    playframe 51
    wait 1
    attack
    wait 2
    playframe 0
    allowmovestops         # the next shot may come after the cooldown
    goto MoverRest
MoverCast:                 # the spell leaves, then the order ends at the signal
    playframe 51
    wait 1
    castspell
    wait 2
    playframe 0
    signal 2
    goto MoverRest
MoverUncocoon:             # hatched, or out of a cancelled cocoon: the hatch order ends at the signal
    playframe 0
    wait 2
    signal 4
    goto MoverRest
MoverBurrow:               # going under and coming up: the order goes on at the signal
MoverUnburrow:
    wait 3
    signal 4
    goto MoverRest
MoverDeath:
    playframe 68
    wait 3
    playframe 85
    wait 3
    playframe 102
    wait 3
    end

script 3 18             # buildings: still, three frames of falling, landing and lifting off
anim 0 BuildingInit
anim 1 BuildingDeath
anim 17 BuildingLand
anim 18 BuildingLiftOff
BuildingInit:
    playframe 0
BuildingRest:
    wait 1
    goto BuildingRest
BuildingDeath:
    playframe 2
    wait 3
    playframe 3
    wait 3
    playframe 4
    wait 3
    end
BuildingLand:              # settling on the ground and rising: the order goes on at the signal
BuildingLiftOff:
    playframe 1
    wait 6
    playframe 0
    signal 16
    goto BuildingRest

script 4 14             # bullets: a launch signal, flight, the hit and the end
anim 0 ShotInit
anim 1 ShotDeath
anim 2 ShotFly
anim 13 ShotBounce
anim 14 ShotFly
ShotInit:
    playframe 0
    wait 1                 # the next frame runs with the bullet as its object
    signal 1
ShotFly:
    playframe 0
ShotFlyLoop:
    wait 1
    goto ShotFlyLoop
ShotBounce:
    bulletdamage
    goto ShotFly
ShotDeath:
    bulletdamage
    playframe 1
    wait 2
    end

script 7 1              # the shield flash: four frames, then it ends
anim 0 FlashInit
anim 1 FlashDeath
FlashInit:
    playframe 0
    wait 4
FlashDeath:
    end
script 5 14             # the braced hull: it settles or rises, then signals its order
anim 0 BracedSettle
anim 1 MoverDeath
anim 14 BracedRise
BracedSettle:
    playframe 0
    wait 4
    signal 1
BracedRest:
    wait 1
    goto BracedRest
BracedRise:
    wait 4
    signal 1
    goto BracedRest

script 6 26             # a mine: it waits, burrows, runs and goes off, then signals
anim 0 MoverInit
anim 1 MoverDeath
anim 11 MoverWalk
anim 12 MoverIdle
anim 13 MineStrike
anim 25 MoverBurrow
anim 26 MoverUnburrow
MineStrike:                # the burst where it stands
    playframe 51
    fireattarget 13
    wait 2
    signal 1
    goto MoverRest

script 8 16             # the second race's growing buildings: three stages, then the signal
anim 0 BuildingInit
anim 1 BuildingDeath
anim 13 GrowStage
anim 14 GrowStage
anim 15 GrowDone
anim 16 BuildingInit
GrowStage:
    playframe 1
    goto BuildingRest
GrowDone:
    playframe 1
    wait 4
    playframe 0
    signal 4
    goto BuildingRest

script 9 14             # an egg or cocoon: it hatches, or gives its maker back, then signals
anim 0 EggInit
anim 1 EggDeath
anim 13 EggHatch
anim 14 EggHatch
EggInit:
    playframe 0
EggRest:
    wait 1
    goto EggRest
EggHatch:
    wait 6
    signal 4
    goto EggRest
EggDeath:
    end

script 10 27            # the third race's buildings: they raise themselves in stages
anim 0 BuildingInit
anim 1 BuildingDeath
anim 13 RiseStages
anim 16 BuildingInit
anim 21 RiseLast
anim 24 Unpowered
anim 27 Powered
RiseStages:                # two stages, each signalling its order
    playframe 1
    wait 6
    signal 1
    wait 6
    signal 1
    goto BuildingRest
RiseLast:
    playframe 0
    wait 4
    signal 1
    goto BuildingRest
Unpowered:                 # switched off for want of power: unlit
    playframe 5
    goto BuildingRest
Powered:
    playframe 0
    goto BuildingRest

script 11 26            # the guided missile: it falls once its drop is ready, then bursts
anim 0 MoverInit
anim 1 MoverDeath
anim 11 MoverWalk
anim 12 MoverIdle
anim 13 MissileBurst
anim 21 MissileDrop
MissileDrop:               # high above the target, out of sight
    wait 8
    signal 2
    goto MoverRest
MissileBurst:              # the blast where it falls
    playframe 51
    fireattarget 118
    wait 2
    signal 1
    goto MoverRest

script 12 26            # a merged unit: it glows, takes its shape and signals its order
anim 0 MergedShape
anim 1 MoverDeath
anim 2 MoverAttack
anim 5 MoverAttack
anim 6 MoverAttack
anim 7 MoverCast
anim 8 MoverIdle
anim 11 MoverWalk
anim 12 MoverIdle
anim 13 MergeGlow
MergeGlow:                 # while the two units become one
    playframe 17
    goto MoverRest
MergedShape:               # the merge ends at the signal
    playframe 34
    wait 8
    playframe 0
    signal 4
    goto MoverRest

script 13 27            # the battery: it raises itself, and glows while it recharges
anim 0 BuildingInit
anim 1 BuildingDeath
anim 13 RiseStages
anim 16 BuildingInit
anim 19 BatteryWorking
anim 20 BatteryDone
anim 21 RiseLast
anim 24 Unpowered
anim 27 Powered
BatteryWorking:
    playframe 1
    goto BuildingRest
BatteryDone:
    playframe 0
    goto BuildingRest

script 15 26            # a crawler's charge: it runs and bursts on its target, then signals
anim 0 MoverInit
anim 1 MoverDeath
anim 11 MoverWalk
anim 12 MoverIdle
anim 13 ChargeBurst
ChargeBurst:               # the burst where it stands
    playframe 51
    fireattarget 122
    wait 2
    signal 1
    goto MoverRest

script 14 1             # a dust puff: its four frames once, then gone
anim 0 DustPuff
anim 1 DustGone
DustPuff:
    playframe 0
    wait 2
    playframe 1
    wait 2
    playframe 2
    wait 3
    playframe 3
    wait 3
DustGone:
    end

script 16 1             # the power field a provider shows: its four quarters laid round it
anim 0 FieldShown
anim 1 Death
FieldShown:
    overlayabove 25 -128 -80
    overlayabove 26 127 -80
    overlayabove 27 -128 80
    overlayabove 28 127 80
    goto IdleLoop

script 193 0            # played once before drawing function 12
anim 0 Fade
Fade:
    wait 1
    goto Fade
)";

} // namespace

// Assembles the text above in one go and files the result under the one path. A script cannot fail
// by itself: one error anywhere in the text means that no script file is added.
bool DatakitAddScripts(DatakitInstall& install, std::string& error) {
    // The images' constant and the text's "script 0" are two separate places. This stops the build
    // when the constant moves, but it does not look into the text, so renumbering the script there
    // needs the same care.
    static_assert(kDatakitScriptId == 0, "the install's images name script 0");
    std::vector<uint8_t> bytes;
    // On failure the assembler's error goes to the caller as it stands, and install has not been
    // touched yet.
    if (!AssembleIscript(kInstallScripts, bytes, error))
        return false;
    // The bytes have no further use here, so they are moved rather than copied into the call.
    install.AddArchiveFile("scripts\\iscript.bin", std::move(bytes));
    return true;
}

} // namespace tools
