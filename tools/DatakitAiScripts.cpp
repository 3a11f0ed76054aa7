// The install's computer-player scripts, "scripts\\aiscript.bin" and
// "scripts\\DMscript.bin", written with the AI script assembler: every id
// the program itself asks for, and one melee script per race. A melee script
// founds its town, asks for workers, producers, supply and a defence, then
// sends waves of soldiers and now and then expands; the build, town and
// attack opcodes act once their subsystems are in.
#include "tools/AiScriptAssembler.h"
#include "tools/Datakit.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tools {

namespace {

// The unit types a race's melee script asks for.
struct RaceUnits {
    const char* letter; // id prefix: R, O, E
    uint32_t worker, depot, supply, producer, soldier, defence;
};

constexpr RaceUnits kRaces[] = {
    {"R", 7, 106, 109, 111, 0, 124},
    {"O", 64, 154, 156, 160, 65, 162},
    {"E", 41, 131, 42, 142, 37, 146},
};

// The melee script of one race; `suffix` tells the main image's ids ("u")
// from the expansion's ("x").
std::string MeleeScript(const RaceUnits& r, const char* suffix) {
    char text[2048];
    const std::string p = std::string(r.letter) + suffix; // label prefix
    std::snprintf(text, sizeof(text), R"(
script "%sMC%s" %s_Start
%s_Start:
    start_town
    add_request_one %u 80
    add_request_checked 4 %u 80
    wait_town_completed 4 %u
    add_request_checked 1 %u 70
    add_request_checked 1 %u 70
    add_request_checked 1 %u 60
    start_thread %s_Defence
%s_Wave:
    clear_attack
    attack_add 6 %u
    attack_prepare_wait
    wait 600
    jump_random 64 %s_Expand
    goto %s_Wave
%s_Expand:
    start_expansion 2 %s_Town
    goto %s_Wave
%s_Town:
    start_town
    add_request_checked 4 %u 80
    add_request_checked 1 %u 50
%s_TownLoop:
    wait 1500
    goto %s_TownLoop
%s_Defence:
    add_request_checked 1 %u 60
    wait 1500
    goto %s_Defence
)",
                  r.letter, suffix, p.c_str(), p.c_str(), r.worker, r.worker, r.worker, r.producer, r.supply,
                  r.depot, p.c_str(), p.c_str(), r.soldier, p.c_str(), p.c_str(), p.c_str(), p.c_str(),
                  p.c_str(), p.c_str(), r.worker, r.defence, p.c_str(), p.c_str(), p.c_str(), r.defence,
                  p.c_str());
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
