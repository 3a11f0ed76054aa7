// The install's computer-player scripts, "scripts\\aiscript.bin" and
// "scripts\\DMscript.bin", written with the AI script assembler: every id
// the program itself asks for, and one melee script per race. A melee script
// founds its town, asks for workers, supply, producers and guard posts,
// then sends waves of soldiers and now and then expands; the attack opcodes
// act once their subsystem is in.
#include "tools/AiScriptAssembler.h"
#include "tools/Datakit.h"

#include <string>
#include <vector>

namespace tools {

namespace {

// The unit types a race's melee script asks for, by race (the script ids'
// letters R, O and E stand for races 0, 1 and 2). Waves are of `soldier`
// with a few of `raider`, a fighter that costs gas. Once the first wave is
// sent the town asks for its gas building and for `advanced`, a building
// that costs gas (not sooner: a cost in gas gives the workers a gas share,
// and the gas building would come before the town's first workers, supply
// and guards).
struct RaceUnits {
    const char* letter; // id prefix: R, O, E
    uint32_t worker, depot, supply, producer, second, gas, advanced, soldier, raider;
};

constexpr RaceUnits kRaces[] = {
    {"R", 41, 131, 42, 132, 149, 149, 134, 37, 43},
    {"O", 7, 106, 109, 111, 109, 110, 113, 0, 8},
    {"E", 64, 154, 156, 160, 172, 157, 167, 65, 61},
};

// The melee script of one race; `suffix` tells the main image's ids ("u")
// from the expansion's ("x"). The town trains workers up to what its base
// location employs, raises supply, a producer and a second building, then
// its gas building and a building that costs gas, keeps
// soldiers posted at its hall and town (more as time goes on), defends the
// regions round its town, sends waves that grow as the match goes on (a
// small first one, then larger ones, larger still after twelve minutes;
// each prepared once six soldiers stand, since a wave leaves with what it
// has gathered when its time is up) and now and then expands. Transports are not asked for.
std::string MeleeScript(const RaceUnits& r, const char* suffix) {
    const std::string p = std::string(r.letter) + suffix; // label prefix
    const std::string w = std::to_string(r.worker), s = std::to_string(r.soldier);
    const std::string raider = std::to_string(r.raider);
    std::string text = "\nscript \"" + std::string(r.letter) + "MC" + suffix + "\" " + p + "_Start\n";
    text += p + "_Start:\n";
    text += "    start_town\n";
    text += "    set_no_transports\n";
    // The town review expands through this script when the player's towns
    // run short of minerals or the player grows rich in both resources.
    text += "    set_expansion_script " + p + "_Town\n";
    text += "    add_request_checked 5 " + w + " 80\n";
    text += "    wait_town_started 3 " + w + "\n";
    text += "    add_request_checked 1 " + std::to_string(r.supply) + " 75\n";
    text += "    add_request_checked 9 " + w + " 70\n";
    text += "    add_request_checked 1 " + std::to_string(r.producer) + " 65\n";
    text += "    add_request_checked 14 " + w + " 60\n";
    text += "    add_request_checked 1 " + std::to_string(r.second) + " 55\n";
    text += "    add_town_guard " + s + " 1\n";
    text += "    add_town_guard " + s + " 1\n";
    text += "    add_town_guard " + s + " 0\n";
    text += "    add_town_guard " + s + " 0\n";
    text += "    start_thread " + p + "_Defence\n";
    // The first wave is prepared once the town stands (a wave prepared at
    // game second 0 would have no attack time and so no time-out).
    text += "    wait 1500\n";
    text += "    clear_attack\n";
    text += "    attack_add 4 " + s + "\n";
    text += "    attack_prepare_wait\n";
    text += "    wait 600\n";
    text += "    add_request_checked 1 " + std::to_string(r.gas) + " 50\n";
    text += "    add_request_checked 1 " + std::to_string(r.advanced) + " 45\n";
    text += p + "_Wave:\n";
    text += "    clear_attack\n";
    text += "    attack_add 6 " + s + "\n";
    text += "    attack_add 2 " + raider + "\n";
    text += "    jump_after_minutes 12 " + p + "_BigWave\n";
    text += "    goto " + p + "_Send\n";
    text += p + "_BigWave:\n";
    text += "    attack_add 4 " + s + "\n";
    text += "    attack_add 2 " + raider + "\n";
    text += p + "_Send:\n";
    text += "    wait_completed 6 " + s + "\n";
    text += "    attack_prepare_wait\n";
    text += "    wait 300\n";
    text += "    jump_random 64 " + p + "_Expand\n";
    text += "    goto " + p + "_Wave\n";
    text += p + "_Expand:\n";
    text += "    start_expansion 2 " + p + "_Town\n";
    text += "    goto " + p + "_Wave\n";
    text += p + "_Town:\n";
    text += "    start_town\n";
    text += "    add_request_checked 4 " + w + " 80\n";
    text += "    add_request_checked 1 " + std::to_string(r.depot) + " 50\n";
    text += "    add_request_checked 1 " + std::to_string(r.gas) + " 45\n";
    text += p + "_TownLoop:\n";
    text += "    wait 1500\n";
    text += "    goto " + p + "_TownLoop\n";
    // Once the town stands: the regions round it are defended, soldiers are
    // taken from elsewhere or trained for a region under attack.
    text += p + "_Defence:\n";
    text += "    wait 1500\n";
    text += "    mark_defended_area\n";
    text += "    list_add_4 2 " + s + "\n";
    text += "    list_add_0 1 " + s + "\n";
    text += p + "_Guard:\n";
    text += "    wait 1500\n";
    text += "    add_town_guard " + s + " 0\n";
    // A player still on its one town after nine minutes expands, whether
    // or not its waves have gone out.
    text += "    jump_after_minutes 9 " + p + "_LateExpand\n";
    text += "    goto " + p + "_Guard\n";
    text += p + "_LateExpand:\n";
    text += "    start_expansion 1 " + p + "_Town\n";
    text += "    goto " + p + "_Guard\n";
    return text;
}

// The ids triggers may start for any player, and the rescuable player's.
const char* const kTriggerScripts = R"(
script "EnBk" EnterBunkers
script "EnTr" EnterTransports
script "ExTr" ExitTransports
script "DWHe" DefendWithHelp
script "PB3F" PrepareNow
script "Rscu" Rescuable
EnterBunkers:
    area_order_41
    end
EnterTransports:
    area_order_85
    end
ExitTransports:
    area_order_86
    end
DefendWithHelp:
    guard_allied_regions
    end
PrepareNow:
    prepare_attack_now
    end
Rescuable:
    ally_all
    end
)";

std::string VisionScripts() {
    std::string text;
    for (uint32_t player = 0; player < 8; ++player) {
        const std::string n = std::to_string(player);
        text += "script \"+Vi" + n + "\" VisionOn" + n + "\nscript \"-Vi" + n + "\" VisionOff" + n + "\n";
        text += "VisionOn" + n + ":\n    shared_vision_on " + n + "\n    end\n";
        text += "VisionOff" + n + ":\n    shared_vision_off " + n + "\n    end\n";
    }
    return text;
}

} // namespace

std::string DatakitAiScriptText(bool expansion) {
    std::string text = expansion ? "" : std::string(kTriggerScripts) + VisionScripts();
    for (const RaceUnits& race : kRaces)
        text += MeleeScript(race, expansion ? "x" : "u");
    return text;
}

bool DatakitAddAiScripts(DatakitInstall& install, std::string& error) {
    std::vector<uint8_t> main, expansion;
    if (!AssembleAiScript(DatakitAiScriptText(false), false, main, error) ||
        !AssembleAiScript(DatakitAiScriptText(true), true, expansion, error))
        return false;
    install.AddArchiveFile("scripts\\aiscript.bin", std::move(main));
    install.AddArchiveFile("scripts\\DMscript.bin", std::move(expansion));
    return true;
}

} // namespace tools
