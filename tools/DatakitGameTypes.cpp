// The install's game types: the templates in "Templates\\" and the game
// types' trigger files in "triggers\\", made by our template and scenario
// writers. Every game type wins and loses through its trigger file.
#include "tools/Datakit.h"
#include "tools/ScenarioWriter.h"
#include "tools/TemplateWriter.h"
#include "tools/TriggerNames.h"

#include <string>
#include <vector>

namespace tools {

namespace {

// type: the game type's number; value 1 heads its type in the list. The
// second name captions the sub-type choice: empty for a type without one.
constexpr char kTemplates[] = R"(# first name, second name, option bytes
template "Use Map Settings" "" type=10 value=1 computers=2 cheats=1
template "Melee" "" type=2 value=1 victory=1 units=2 computers=1 startresources=1 minerals=50 cheats=1
template "Free For All" "" type=3 value=1 victory=1 units=2 computers=3 startresources=1 minerals=50 cheats=1
template "Sudden Death" "" type=5 value=1 victory=5 units=2 computers=3 startresources=1 minerals=50 cheats=1
template "Greed" "Resources" type=6 value=1 parameter=2500 victory=3 units=2 computers=3 startresources=1 minerals=50 cheats=1
template "Greed" "Resources" type=6 value=2 parameter=5000 victory=3 units=2 computers=3 startresources=1 minerals=50 cheats=1
template "Greed" "Resources" type=6 value=3 parameter=10000 victory=3 units=2 computers=3 startresources=1 minerals=50 cheats=1
template "Slaughter" "Minutes" type=7 value=1 parameter=15 victory=6 units=2 computers=3 startresources=1 minerals=50 cheats=1
template "Slaughter" "Minutes" type=7 value=2 parameter=30 victory=6 units=2 computers=3 startresources=1 minerals=50 cheats=1
template "Capture The Flag" "" type=4 value=1 victory=4 units=2 teams=2 startresources=1 minerals=50 cheats=1
template "Team Melee" "Teams" type=11 value=1 parameter=2 victory=1 units=2 teams=2 computers=1 startresources=1 minerals=50 cheats=1
template "Team Melee" "Teams" type=11 value=2 parameter=3 victory=1 units=2 teams=3 computers=1 startresources=1 minerals=50 cheats=1
template "Team Melee" "Teams" type=11 value=3 parameter=4 victory=1 units=2 teams=4 computers=1 startresources=1 minerals=50 cheats=1
template "Top vs Bottom" "Sides" type=15 value=1 parameter=1 victory=1 units=2 computers=1 startresources=1 minerals=50 cheats=1
template "Top vs Bottom" "Sides" type=15 value=2 parameter=2 victory=1 units=2 computers=1 startresources=1 minerals=50 cheats=1
template "Top vs Bottom" "Sides" type=15 value=3 parameter=3 victory=1 units=2 computers=1 startresources=1 minerals=50 cheats=1
template "Top vs Bottom" "Sides" type=15 value=4 parameter=4 victory=1 units=2 computers=1 startresources=1 minerals=50 cheats=1
template "Top vs Bottom" "Sides" type=15 value=5 parameter=5 victory=1 units=2 computers=1 startresources=1 minerals=50 cheats=1
template "Top vs Bottom" "Sides" type=15 value=6 parameter=6 victory=1 units=2 computers=1 startresources=1 minerals=50 cheats=1
template "Top vs Bottom" "Sides" type=15 value=7 parameter=7 victory=1 units=2 computers=1 startresources=1 minerals=50 cheats=1
)";

// Builds one trigger whose player list holds just the all-players code. The rules below leave it
// to each condition to name whose count is tested, mostly through kCodeCurrentPlayer, so a single
// trigger serves every slot. Both lists are taken by value and moved in, which lets callers pass
// braced lists directly.
ChkTrigger ForAllPlayers(std::vector<ChkCondition> conditions, std::vector<ChkAction> actions) {
    ChkTrigger t;
    t.conditions = std::move(conditions);
    t.actions = std::move(actions);
    t.playerCodes = {kCodeAllPlayers};
    return t;
}

} // namespace

// A player with no building left is defeated; a player whose every
// opponent (those not sharing its victory) has none left wins.
std::vector<ChkTrigger> MeleeVictoryRules() {
    // Neither condition sets an amount, so "at most" compares with the default amount, which these
    // rules rely on being zero. The first trigger looks at the current player's own buildings, the
    // second at those of everyone who does not share its victory. The other rule sets below start
    // from this list, and the campaign missions use it unchanged, so a change here reaches them
    // all.
    return {
        ForAllPlayers(
            {Condition("UnitCount",
                       {.player = kCodeCurrentPlayer, .unitType = kBuildings, .comparison = kAtMost})},
            {Action("Defeat")}),
        ForAllPlayers({Condition("UnitCount", {.player = kCodeNonAlliedVictoryPlayers,
                                               .unitType = kBuildings,
                                               .comparison = kAtMost})},
                      {Action("Victory")}),
    };
}

namespace {

// Sudden death: losing any building loses the game.
std::vector<ChkTrigger> SuddenDeathRules() {
    // The melee rules stay in force, so a player still wins once the opponents have no buildings;
    // only the way to lose becomes stricter.
    std::vector<ChkTrigger> rules = MeleeVictoryRules();
    // Counts building deaths rather than buildings standing: one loss brings defeat even when,
    // say, five others remain.
    rules.push_back(ForAllPlayers(
        {Condition(
            "Deaths",
            {.player = kCodeCurrentPlayer, .amount = 1, .unitType = kBuildings, .comparison = kAtLeast})},
        {Action("Defeat")}));
    return rules;
}

// Greed: the first to hold the amount of minerals and gas wins.
std::vector<ChkTrigger> GreedRules(uint32_t amount) {
    // Wiping out the opponents still wins, because the melee rules come first and the resource
    // goal is added to them.
    std::vector<ChkTrigger> rules = MeleeVictoryRules();
    rules.push_back(ForAllPlayers(
        {Condition("Resources",
                   {.player = kCodeCurrentPlayer, .amount = amount, .comparison = kAtLeast, .kind = 2})},
        {Action("Victory")}));
    // The board takes the same amount as the winning condition, so for 2500 both the goal shown
    // and the goal tested are 2500. Keep the two together when changing either.
    rules.push_back(ForAllPlayers({Condition("Always")}, {Action("LeaderboardGreed", {.operand = amount})}));
    return rules;
}

// Slaughter: when the time is up, the highest kill score wins.
std::vector<ChkTrigger> SlaughterRules(uint32_t minutes) {
    std::vector<ChkTrigger> rules = MeleeVictoryRules();
    // The template and the file name count minutes, while the countdown and the elapsed-time
    // conditions take seconds: 15 minutes become 900.
    const uint32_t seconds = minutes * 60;
    // The countdown only shows the time left. The triggers that end the game test the elapsed time
    // instead, so both must be given the same number of seconds. The leaderboard takes its score
    // kind, 4, in the unitType field, where the HighestScore condition below takes it in kind.
    rules.push_back(
        ForAllPlayers({Condition("Always")}, {Action("SetCountdown", {.time = seconds, .modifier = 7}),
                                              Action("LeaderboardScore", {.unitType = 4})}));
    // Both conditions must hold, so leading in score before the time is up wins nothing.
    rules.push_back(ForAllPlayers({Condition("ElapsedTime", {.amount = seconds, .comparison = kAtLeast}),
                                   Condition("HighestScore", {.kind = 4})},
                                  {Action("Victory")}));
    // This trigger tests the time alone and so would also fit the leader. The wait ahead of the
    // defeat, and its place after the victory trigger, let the highest scorer win first.
    rules.push_back(ForAllPlayers({Condition("ElapsedTime", {.amount = seconds, .comparison = kAtLeast})},
                                  {Action("Wait", {.time = 500}), Action("Defeat")}));
    return rules;
}

// Takes the bare name and adds the folder and extension itself: "Greed2500" is stored as
// "triggers\\Greed2500.trg".
void AddTriggerFile(DatakitInstall& install, const std::string& name, const std::vector<ChkTrigger>& rules) {
    install.AddArchiveFile("triggers\\" + name + ".trg", BuildTriggerFile(rules));
}

// The online service's own game types, which the stand-in service sends
// when the player logs on: a ladder type with its help link.
constexpr char kServiceTemplates[] = R"(
template "Ladder" "" type=17 value=1 victory=1 units=2 computers=1 startresources=1 minerals=50 online=1
)";
// Kept among the menu files under "glue\\", apart from the "Templates\\" folder that holds the
// install's own game types.
constexpr char kServiceGameTypesFile[] = "glue\\gatherhall\\gametypes.dat";

// Turns the service's template text into one data file. A parse failure returns before anything is
// added to the install.
bool AddServiceGameTypes(DatakitInstall& install, std::string& error) {
    std::vector<TemplateDescription> templates;
    if (!ParseTemplateDescriptions(kServiceTemplates, templates, error))
        return false;
    // The description text carries no link, so it is set here on the parsed entry. Index 0 relies
    // on the text above holding at least one template, and a second one would need its own link
    // set here.
    templates[0].linkText = "https://gatherhall.example/ladder";
    templates[0].linkCaption = "Rules";
    // The count is narrowed to a byte, so the text may hold at most 255 templates. With the single
    // ladder entry it is 1.
    install.AddArchiveFile(kServiceGameTypesFile,
                           BuildServiceGameTypes(templates, uint8_t(templates.size())));
    return true;
}

} // namespace

// Parses all templates before adding the first file, so a mistake in their text leaves the install
// untouched. A failure in the service's game types comes last, when the templates and trigger
// files are already in.
bool DatakitAddGameTypes(DatakitInstall& install, std::string& error) {
    std::vector<TemplateDescription> templates;
    if (!ParseTemplateDescriptions(kTemplates, templates, error))
        return false;
    for (const TemplateDescription& t : templates)
        install.AddArchiveFile("Templates\\" + TemplateFileName(t) + ".got", BuildTemplateFile(t));
    // The list is built from the same parsed vector as the files, so the two cannot disagree about
    // which templates exist.
    install.AddArchiveText("Templates\\templates.lst", BuildTemplateList(templates));
    AddTriggerFile(install, "Melee", MeleeVictoryRules());
    AddTriggerFile(install, "CTF", MeleeVictoryRules());
    AddTriggerFile(install, "SuddenDeath", SuddenDeathRules());
    // The number in the file name is the amount the rules are built with, so "Greed5000" holds the
    // rules for 5000 and the name always tells the content.
    for (const uint32_t amount : {2500u, 5000u, 7500u, 10000u})
        AddTriggerFile(install, "Greed" + std::to_string(amount), GreedRules(amount));
    for (const uint32_t minutes : {15u, 30u, 45u, 60u})
        AddTriggerFile(install, "Slaughter" + std::to_string(minutes), SlaughterRules(minutes));
    return AddServiceGameTypes(install, error);
}

} // namespace tools
