// The trigger conditions and actions by name, for our map and game-type
// writers: each id has the name the trigger runner's tables give it, and a
// condition or action is made from its name and its named operands.
#pragma once
#include "tools/ScenarioWriter.h"

#include <cstdint>
#include <string>

namespace tools {

// The id of a condition or action name ("UnitCount", "Victory", ...); -1 for none.
int32_t ConditionIdOf(const std::string& name);
int32_t ActionIdOf(const std::string& name);
const char* ConditionName(uint8_t id);
const char* ActionName(uint8_t id);

// Named operands of a condition.
struct ConditionOperands {
    uint32_t location = 0; // 1-based
    uint32_t player = 0;   // player code
    uint32_t amount = 0;
    uint16_t unitType = 0;
    uint8_t comparison = 0; // 0 at least, 1 at most, 10 exactly; 2 set, 3 cleared
    uint8_t kind = 0;       // resource, score or switch
};
// Named operands of an action.
struct ActionOperands {
    uint32_t location = 0;
    uint32_t text = 0;
    uint32_t sound = 0;
    uint32_t time = 0;
    uint32_t player = 0;
    uint32_t operand = 0; // number, goal, destination, new owner, switch, property slot, script id
    uint16_t unitType = 0;
    uint8_t modifier = 0;
    uint8_t flags = 0;
};
// False (and `out` untouched) for a name that is not in the table.
bool MakeCondition(const std::string& name, const ConditionOperands& operands, ChkCondition& out);
bool MakeAction(const std::string& name, const ActionOperands& operands, ChkAction& out);
// The same, asserting that the name exists (for the writers' own tables).
ChkCondition Condition(const std::string& name, const ConditionOperands& operands = {});
ChkAction Action(const std::string& name, const ActionOperands& operands = {});

// Player codes, comparisons and unit categories by name.
enum : uint32_t {
    kCodeCurrentPlayer = 13,
    kCodeFoes = 14,
    kCodeAllies = 15,
    kCodeNeutralAllies = 16,
    kCodeAllPlayers = 17,
    kCodeForce1 = 18,
    kCodeNonAlliedVictoryPlayers = 26,
};
enum : uint8_t { kAtLeast = 0, kAtMost = 1, kExactly = 10, kSwitchSet = 2, kSwitchClear = 3 };
enum : uint16_t { kAnyUnit = 229, kMen = 230, kBuildings = 231, kFactories = 232 };

} // namespace tools
