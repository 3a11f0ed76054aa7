// The scripted match of the map's unit triggers: the map's own triggers
// move units between locations, order others on, fill the hangars of a
// mothership and a crawler, move a building and switch a fighter off and on
// again, while the units walk to where they were sent.
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"
#include "tools/TriggerNames.h"

namespace harness {

namespace {

constexpr uint16_t kFighter = 0, kMothership = 72, kCrawler = 83, kMainBuilding = 106;
// Locations 1 to 6 of the map.
enum : uint32_t { kWest = 1, kEast, kNorth, kHangars, kBase, kNewBase };

// A trigger of player 0 that runs once when `seconds` of game time passed.
tools::ChkTrigger After(uint32_t seconds, std::vector<tools::ChkAction> actions) {
    tools::ChkTrigger t;
    tools::ConditionOperands at;
    at.amount = seconds;
    at.comparison = tools::kAtLeast;
    t.conditions = {seconds ? tools::Condition("ElapsedTime", at) : tools::Condition("Always")};
    t.actions = std::move(actions);
    t.playerCodes = {0};
    return t;
}

} // namespace

tools::ChkLocation LocationBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    tools::ChkLocation l;
    l.left = left;
    l.top = top;
    l.right = right;
    l.bottom = bottom;
    return l;
}

tools::ChkAction UnitAction(const char* name, uint32_t location, uint32_t player, uint16_t type,
                            uint8_t count, uint32_t operand) {
    tools::ActionOperands o;
    o.location = location;
    o.player = player;
    o.unitType = type;
    o.modifier = count;
    o.operand = operand;
    return tools::Action(name, o);
}

Scenario TriggersScenario() {
    Scenario s;
    s.name = "triggers";
    s.seed = 0x7A16;
    s.picture = FilledPicture(64, 64, '.');
    s.locations = {LocationBox(192, 192, 448, 448),   LocationBox(1408, 1408, 1664, 1664),
                   LocationBox(1408, 192, 1664, 448), LocationBox(832, 832, 1216, 1216),
                   LocationBox(192, 1216, 512, 1472), LocationBox(1344, 1216, 1664, 1472)};
    s.units = {{kFighter, 0, 256, 256},
               {kFighter, 0, 288, 256},
               {kFighter, 0, 256, 288},
               {kFighter, 0, 288, 288},
               {kFighter, 1, 352, 352},
               {kFighter, 1, 384, 352},
               {kMothership, 0, 960, 1024},
               {kCrawler, 0, 1088, 1024},
               {kMainBuilding, 0, 8 * 32 + 64, 40 * 32 + 48}};
    const uint8_t kAll = 0, kDisable = 5, kToggle = 0;
    constexpr uint8_t kMove = 0, kPatrol = 1, kAttackMove = 2;
    s.triggers = {
        After(0, {UnitAction("MoveUnits", kWest, 0, kFighter, 2, kEast),
                  UnitAction("OrderUnits", kWest, 1, tools::kAnyUnit, kAttackMove, kNorth),
                  UnitAction("ModifyHangarCount", kHangars, 0, tools::kAnyUnit, kAll, 3),
                  UnitAction("MoveUnits", kBase, 0, tools::kBuildings, kAll, kNewBase)}),
        After(4, {UnitAction("OrderUnits", kWest, 0, tools::kMen, kPatrol, kNorth),
                  UnitAction("SetUnitDisabled", kEast, 0, kFighter, kDisable, 0)}),
        After(12, {UnitAction("SetUnitDisabled", kEast, 0, kFighter, kToggle, 0),
                   UnitAction("OrderUnits", kEast, 0, tools::kMen, kMove, kHangars),
                   UnitAction("ModifyHangarCount", kHangars, 0, kMothership, kAll, 8)}),
    };
    return s;
}

} // namespace harness
