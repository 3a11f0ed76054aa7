// The names of the trigger conditions and actions.
#include "tools/TriggerNames.h"

#include "host/HostAssert.h"

#include <array>

namespace tools {

namespace {

// Maps names of trigger conditions and actions to ids and back, and fills records from a name and
// its operands. An id is the position of a name in its table, so inserting or moving an entry
// changes the ids after it. MakeCondition and MakeAction report an unknown name by returning
// false, while Condition and Action build on them and assert that the name is known.
constexpr std::array<const char*, 24> kConditions = {
    "Always",      "CountdownTimer", "UnitCount",      "UnitCountAt",  "Resources",     "Kills",
    "MostUnits",   "MostUnitsAt",    "MostKills",      "HighestScore", "MostResources", "Switch",
    "ElapsedTime", "Never",          "Opponents",      "Deaths",       "LeastUnits",    "LeastUnitsAt",
    "LeastKills",  "LowestScore",    "LeastResources", "Score",        "AlwaysAgain",   "NeverAgain",
};

// The order is the numbering: "None" is 0 and "Wait" is 4.
constexpr std::array<const char*, 60> kActions = {
    "None",
    "Victory",
    "Defeat",
    "PreserveTrigger",
    "Wait",
    "PauseGame",
    "UnpauseGame",
    "Transmission",
    "PlaySound",
    "DisplayText",
    "CenterView",
    "CreateUnitsWithProperties",
    "SetObjectives",
    "SetSwitch",
    "SetCountdown",
    "RunAiScript",
    "RunAiScriptAt",
    "LeaderboardControl",
    "LeaderboardControlAt",
    "LeaderboardResources",
    "LeaderboardKills",
    "LeaderboardScore",
    "KillUnits",
    "KillUnitsAt",
    "RemoveUnits",
    "RemoveUnitsAt",
    "SetResources",
    "SetScore",
    "MinimapPing",
    "TalkingPortrait",
    "MuteUnitSpeech",
    "UnmuteUnitSpeech",
    "LeaderboardComputers",
    "LeaderboardGoalControl",
    "LeaderboardGoalControlAt",
    "LeaderboardGoalResources",
    "LeaderboardGoalKills",
    "LeaderboardGoalScore",
    "MoveLocation",
    "MoveUnits",
    "LeaderboardGreed",
    "SetNextScenario",
    "SetUnitDisabled",
    "SetUntargetable",
    "CreateUnits",
    "SetDeaths",
    "OrderUnits",
    "Comment",
    "GiveUnits",
    "ModifyHitPoints",
    "ModifyEnergy",
    "ModifyShields",
    "ModifyResourceAmount",
    "ModifyHangarCount",
    "PauseTimer",
    "UnpauseTimer",
    "SetResultFive",
    "SetAllianceStatus",
    "SetNoSkip",
    "ClearNoSkip",
};

// Compares whole names with case and returns the first match. The signed result leaves -1 free for
// a name that is not there.
template <size_t N>
int32_t IdIn(const std::array<const char*, N>& table, const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == table[i])
            return int32_t(i);
    return -1;
}

} // namespace

int32_t ConditionIdOf(const std::string& name) {
    return IdIn(kConditions, name);
}

int32_t ActionIdOf(const std::string& name) {
    return IdIn(kActions, name);
}

// Ids from 24 on give an empty text, not a null pointer, so the result can be used as a string
// directly.
const char* ConditionName(uint8_t id) {
    return id < kConditions.size() ? kConditions[id] : "";
}

const char* ActionName(uint8_t id) {
    return id < kActions.size() ? kActions[id] : "";
}

// An unknown name leaves `out` as it was.
bool MakeCondition(const std::string& name, const ConditionOperands& o, ChkCondition& out) {
    const int32_t id = ConditionIdOf(name);
    if (id < 0)
        return false;
    // The values are matched to the record's members by position, so their order here matters. The
    // id fits a byte because the table has 24 names.
    out = ChkCondition{o.location, o.player, o.amount, o.unitType, o.comparison, uint8_t(id), o.kind, 0};
    return true;
}

bool MakeAction(const std::string& name, const ActionOperands& o, ChkAction& out) {
    const int32_t id = ActionIdOf(name);
    if (id < 0)
        return false;
    // Filled by position as well; the id sits between the unit type and the modifier, and is below
    // 60.
    out = ChkAction{o.location, o.text,     o.sound,     o.time,     o.player,
                    o.operand,  o.unitType, uint8_t(id), o.modifier, o.flags};
    return true;
}

ChkCondition Condition(const std::string& name, const ConditionOperands& operands) {
    ChkCondition c;
    // The call stands outside the assertion so that the record is filled even where assertions are
    // compiled out; the attribute covers the flag that is then unused.
    [[maybe_unused]] const bool known = MakeCondition(name, operands, c);
    KAVEL_ASSERT(known && "a condition name of the table");
    return c;
}

ChkAction Action(const std::string& name, const ActionOperands& operands) {
    ChkAction a;
    // Kept apart from the assertion for the same reason as in Condition: MakeAction does the
    // filling.
    [[maybe_unused]] const bool known = MakeAction(name, operands, a);
    KAVEL_ASSERT(known && "an action name of the table");
    return a;
}

} // namespace tools
