// The button conditions, in the order the card's table was first written.
#include "console/ButtonConditions.h"

#include "console/ConsoleFrame.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/RequirementLists.h"
#include "orders/Weapons.h"
#include "scenario/RuleTables.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Decides how each card button shows, from the console unit, the other selected units and the
// order system's answers. ParseButton in the button-set table looks a condition up by name and
// stores the function it finds in the button's record. Small helpers test one unit, and walks over
// ConsoleSelection combine them, skipping empty slots. An answer of CanMakeUnit or CanUseTech is
// either passed on, so that a negative one greys the button, or compared with 1, which hides the
// button on a refusal. The code here only reads units and tables, so conditions may run in any
// order.
constexpr uint8_t kOrderHarvestWait = 33; // a worker inside a gas building
constexpr uint8_t kOrderBuildAddon = 37;
constexpr uint8_t kOrderBurrowing = 116;
constexpr uint8_t kOrderUnburrowing = 118;
constexpr uint8_t kOrderRally = 40;
// Ids count from 0 (the button table has both Research(0) and Upgrade(0)), so idle is marked by 44
// and 61; a test against zero would miss work on id 0.
constexpr uint8_t kNoTechInProgress = 44;
constexpr uint8_t kNoUpgradeInProgress = 61;
constexpr uint16_t kLarvaType = 35;
constexpr uint16_t kBurrowedWalkerType = 103;
constexpr uint32_t kTypeBurrows = 0x100000;
// Offsets into a unit's typeData. The hangar conditions read the same two bytes for types 72, 81,
// 82 and 83, but there they test them against zero.
constexpr uint8_t kResearchByte = 9;
constexpr uint8_t kUpgradeByte = 10;

bool Burrowed(const CUnit* u) {
    return (u->statusFlags & kUnitBurrowed) != 0;
}
bool Grounded(const CUnit* u) {
    return (u->statusFlags & kUnitGroundedBuilding) != 0;
}
// Either of the two low bits counts; the higher bits of carryFlags are ignored.
bool Carrying(const CUnit* u) {
    return (u->carryFlags & 0x3) != 0;
}
bool Cloaked(const CUnit* u) {
    return (u->statusFlags & kUnitCloaked) != 0;
}
// A burrowed unit is left out even when the field flag is set, so for it the cloak tests depend on
// kUnitCloaked alone.
bool FieldCloakedOnly(const CUnit* u) {
    return (u->statusFlags & kUnitFieldCloaked) && !(u->statusFlags & kUnitBurrowed);
}
uint8_t RightClickKind(const CUnit* u) {
    return UnitTypeRightClickKind[u->unitType];
}

// Calls fn for each selected unit in slot order until it answers true.
template <typename Fn>
bool AnySelected(Fn fn) {
    // With nothing selected this falls through to false, so a condition that negates the answer,
    // such as NoneBurrowed, gives 1 for an empty selection.
    for (CUnit* u : ConsoleSelection)
        if (u && fn(u))
            return true;
    return false;
}

bool SomeNotOrder33() {
    return AnySelected([](const CUnit* u) { return u->orderId != kOrderHarvestWait; });
}
bool SomeBurrowed() {
    return AnySelected(Burrowed);
}
int32_t AnyCarrying() {
    return AnySelected(Carrying) ? 1 : 0;
}
// Not the opposite of AnyCarrying: with one unit carrying and another not, both give 1, and the
// gather and return buttons can show side by side.
int32_t AnyNotCarrying() {
    return AnySelected([](const CUnit* u) { return !Carrying(u); }) ? 1 : 0;
}
bool SelectionHasType25Or30() {
    return AnySelected([](const CUnit* u) { return u->unitType == 25 || u->unitType == 30; });
}
// A unit that can stop: a burrowed type-103 unit, one with a right-click
// kind, or a grounded building keeping a rally point.
bool CanTakeStop(const CUnit* u) {
    return (u->unitType == kBurrowedWalkerType && Burrowed(u)) || RightClickKind(u) != 0 ||
           (Grounded(u) && HasRallyPoint(u));
}

int32_t CanSetRally(const CUnit* unit, uint8_t player) {
    return CanIssueOrder(unit, kOrderRally, player);
}

// Any nonzero answer counts, a negative one too, so a menu button stays usable while at least one
// type in the list would show, even if only greyed. It gives 0 only when every type answers 0.
int32_t MenuOf(const CUnit* unit, uint8_t player, std::initializer_list<uint16_t> types) {
    for (uint16_t t : types)
        if (CanMakeUnit(t, unit, player) != 0)
            return 1;
    return 0;
}

bool SingleSelected() {
    return ConsoleSelectionCount == 1;
}

// The cloak conditions share one walk: `techOf` gives the tech each unit uses.
template <typename TechOf>
int32_t AllCanDecloakWith(uint8_t player, TechOf techOf) {
    // One unit that fails hides the button. A tech refusal of -1 also ends as 0 here, so
    // decloaking is never shown greyed, and an empty selection gives 1.
    for (CUnit* u : ConsoleSelection) {
        if (!u)
            continue;
        if (CanUseTech(u, techOf(u), player) != 1 || FieldCloakedOnly(u) || !Cloaked(u))
            return 0;
    }
    return 1;
}

} // namespace

// Other types get 44, and the callers hand that to CanUseTech like any tech id, so its answer
// decides for them.
uint8_t CloakTechOfType(uint16_t type) {
    switch (type) {
        case 1:
        case 16:
        case 51:
        case 99:
        case 100:
        case 104:
            return 10;
        case 8:
        case 21:
            return 9;
        default:
            return kNoTechInProgress;
    }
}

int32_t BtnCondAlways(uint16_t, uint8_t, const CUnit*) {
    return 1;
}

namespace {

int32_t AllOrder33(uint16_t, uint8_t, const CUnit*) {
    return SomeNotOrder33() ? 0 : 1;
}
int32_t NoLinkedUnit(uint16_t, uint8_t, const CUnit* unit) {
    return unit->linkedUnit ? 0 : 1;
}
// Compares everyone with the console unit, so all burrowed and all unburrowed both pass and only a
// mixture hides the button.
int32_t SameBurrowState(uint16_t, uint8_t, const CUnit* unit) {
    const bool lead = Burrowed(unit);
    return AnySelected([lead](const CUnit* u) { return Burrowed(u) != lead; }) ? 0 : 1;
}
int32_t NoneBurrowed(uint16_t, uint8_t, const CUnit*) {
    return SomeBurrowed() ? 0 : 1;
}
// The counterpart of CanLiftOff, which needs a grounded unit: the land and lift-off buttons share
// place 9 and cannot both show.
int32_t SingleLifted(uint16_t, uint8_t, const CUnit* unit) {
    return SingleSelected() && !Grounded(unit) ? 1 : 0;
}
int32_t Lifted(uint16_t, uint8_t, const CUnit* unit) {
    return Grounded(unit) ? 0 : 1;
}
int32_t NotDisabled(uint16_t, uint8_t, const CUnit* unit) {
    return IsUnitDisabled(unit) ? 0 : 1;
}
int32_t AnyCarryingCond(uint16_t, uint8_t, const CUnit*) {
    return AnyCarrying();
}
int32_t AnyNotCarryingCond(uint16_t, uint8_t, const CUnit*) {
    return AnyNotCarrying();
}
int32_t Incomplete(uint16_t, uint8_t, const CUnit* unit) {
    return (unit->statusFlags & kUnitCompleted) ? 0 : 1;
}
int32_t Type131To133(uint16_t, uint8_t, const CUnit* unit) {
    return IsUnitType131To133(unit) ? 1 : 0;
}
// The two tests are separate walks, so the unit that carries and the unit that is not on order 33
// may be different ones.
int32_t CarryingNotAll33(uint16_t, uint8_t, const CUnit*) {
    return AnyCarrying() && SomeNotOrder33() ? 1 : 0;
}
int32_t NotCarryingNotAll33(uint16_t, uint8_t, const CUnit*) {
    return AnyNotCarrying() && SomeNotOrder33() ? 1 : 0;
}
int32_t NotAllOrder33(uint16_t, uint8_t, const CUnit*) {
    return SomeNotOrder33() ? 1 : 0;
}
// Gives 1 or -1 and never 0: with nothing in any hangar the attack button stays on the card,
// greyed.
int32_t HangarReady81(uint16_t, uint8_t, const CUnit*) {
    return AnySelected([](const CUnit* u) {
        return (u->unitType == 81 || u->unitType == 83) && u->typeData.Byte(kResearchByte) != 0;
    })
               ? 1
               : -1;
}
int32_t HangarReady72(uint16_t, uint8_t, const CUnit*) {
    return AnySelected([](const CUnit* u) {
        // The two bytes are added and cut to 8 bits before the test, so 0 and 3 give 3, which is
        // ready, and 0 and 0 are not.
        return (u->unitType == 72 || u->unitType == 82) &&
               uint8_t(u->typeData.Byte(kResearchByte) + u->typeData.Byte(kUpgradeByte)) != 0;
    })
               ? 1
               : -1;
}
int32_t UnburrowedCarrying(uint16_t, uint8_t, const CUnit*) {
    return SomeBurrowed() ? 0 : AnyCarrying();
}
int32_t UnburrowedNotCarrying(uint16_t, uint8_t, const CUnit*) {
    return SomeBurrowed() ? 0 : AnyNotCarrying();
}
// Lifting needs a building that is grounded, not busy, and has both the research and the upgrade
// byte at their idle values.
int32_t CanLiftOff(uint16_t, uint8_t, const CUnit* unit) {
    return Grounded(unit) && !IsUnitBusy(unit) && unit->typeData.Byte(kResearchByte) == kNoTechInProgress &&
                   unit->typeData.Byte(kUpgradeByte) == kNoUpgradeInProgress
               ? 1
               : 0;
}
// Walks the list of the unit's owner, not of the `player` argument, and stops at the first
// type-108 unit with a linked unit. Without one the button is greyed, not hidden.
int32_t OwnerHasArmed108(uint16_t, uint8_t, const CUnit* unit) {
    for (CUnit* u = PlayerUnitList(unit->owner); u; u = u->playerNext)
        if (u->unitType == 108 && u->linkedUnit)
            return 1;
    return -1;
}
int32_t NoType25Or30(uint16_t, uint8_t, const CUnit*) {
    return SelectionHasType25Or30() ? 0 : 1;
}
int32_t Researching(uint16_t, uint8_t, const CUnit* unit) {
    return unit->typeData.Byte(kResearchByte) != kNoTechInProgress ? 1 : 0;
}
int32_t Upgrading(uint16_t, uint8_t, const CUnit* unit) {
    return unit->typeData.Byte(kUpgradeByte) != kNoUpgradeInProgress ? 1 : 0;
}
// buildUnit may be null, so it is checked before its completed flag is read; once that flag is set
// the cancel button goes away.
int32_t AddonUnderway(uint16_t, uint8_t, const CUnit* unit) {
    const CUnit* addon = unit->buildUnit;
    return unit->secondaryOrderId == kOrderBuildAddon && Grounded(unit) && addon &&
                   !(addon->statusFlags & kUnitCompleted)
               ? 1
               : 0;
}
int32_t SingleCanMake(uint16_t type, uint8_t player, const CUnit* unit) {
    return SingleSelected() ? CanMakeUnit(type, unit, player) : 0;
}
// The types repeat the build buttons of set 242, as each Menu condition does for its own set. A
// type added to the set but not here could not bring up the menu button by itself.
int32_t Menu242(uint16_t, uint8_t player, const CUnit* unit) {
    if (!SingleSelected() || !SomeNotOrder33())
        return 0;
    return MenuOf(unit, player, {113, 114, 116, 123});
}
int32_t Menu240(uint16_t, uint8_t player, const CUnit* unit) {
    return SingleSelected() ? MenuOf(unit, player, {154, 156, 157, 160, 166, 162, 164, 172}) : 0;
}
int32_t Menu243(uint16_t, uint8_t player, const CUnit* unit) {
    return SingleSelected() ? MenuOf(unit, player, {155, 167, 163, 171, 169, 165, 159, 170}) : 0;
}
int32_t Menu238(uint16_t, uint8_t player, const CUnit* unit) {
    if (!SingleSelected() || Burrowed(unit))
        return 0;
    return MenuOf(unit, player, {131, 143, 149, 142, 139, 135});
}
int32_t Menu241(uint16_t, uint8_t player, const CUnit* unit) {
    if (!SingleSelected() || Burrowed(unit))
        return 0;
    return MenuOf(unit, player, {134, 141, 138, 140, 136});
}
int32_t MixedCanStop(uint16_t, uint8_t, const CUnit*) {
    return AnySelected(CanTakeStop) ? 1 : 0;
}
// Stricter than CanTakeStop: a burrowed type-103 unit and right-click kind 3 may stop but not
// move. Kind 0 passes only for a grounded building with a rally point.
int32_t MixedCanMove(uint16_t, uint8_t, const CUnit*) {
    return AnySelected([](const CUnit* u) {
        if (u->unitType == kBurrowedWalkerType && Burrowed(u))
            return false;
        const uint8_t kind = RightClickKind(u);
        return (kind != 0 && kind != 3) || (kind == 0 && Grounded(u) && HasRallyPoint(u));
    })
               ? 1
               : 0;
}
// Keeps the first nonzero answer, so 0, -1, 1 in slot order gives -1. The walk still goes on to
// the end, because a later unit of another type must hide the button.
int32_t SameTypeCanMake(uint16_t type, uint8_t player, const CUnit* unit) {
    int32_t result = 0;
    for (CUnit* u : ConsoleSelection) {
        if (!u)
            continue;
        if (u->unitType != unit->unitType)
            return 0;
        if (result == 0)
            result = CanMakeUnit(type, u, player);
    }
    return result;
}
// Id 0 marks an empty slot. The unit found must also have a sprite to count, a test
// UsedTransportSpace does not make.
bool HasLoadedUnits(const CUnit* unit) {
    for (uint16_t id : unit->loadedUnits) {
        const CUnit* loaded = id ? IdToUnit(id) : nullptr;
        if (loaded && loaded->sprite)
            return true;
    }
    return false;
}
int32_t AnyLoaded(uint16_t, uint8_t, const CUnit*) {
    return AnySelected(HasLoadedUnits) ? 1 : 0;
}
int32_t AnyArmedActive(uint16_t, uint8_t, const CUnit*) {
    return AnySelected([](const CUnit* u) { return !IsUnitDisabled(u) && UnitHasWeapon(u); }) ? 1 : 0;
}
// Both tests must hold for the same unit; an armed unit that cannot stop does not combine with an
// unarmed one that can.
int32_t CanAttack(uint16_t, uint8_t, const CUnit*) {
    return AnySelected([](const CUnit* u) { return CanTakeStop(u) && UnitHasWeapon(u); }) ? 1 : 0;
}
int32_t UnburrowedCanAttack(uint16_t a, uint8_t p, const CUnit* unit) {
    return SomeBurrowed() ? 0 : CanAttack(a, p, unit);
}
uint32_t UsedTransportSpace(const CUnit* unit) {
    uint32_t used = 0;
    for (uint16_t id : unit->loadedUnits)
        if (const CUnit* loaded = id ? IdToUnit(id) : nullptr)
            used += UnitTypeTransportSize[loaded->unitType];
    return used;
}
// Slot order matters: the first unit with room gives 1 and ends the walk, while a hallucination or
// a type without capacity met before it gives 0.
int32_t HasTransportSpace(uint16_t, uint8_t, const CUnit*) {
    for (CUnit* u : ConsoleSelection) {
        if (!u)
            continue;
        const uint8_t space = UnitTypeTransportCapacity[u->unitType];
        if ((u->statusFlags & kUnitHallucination) || space == 0 ||
            (u->unitType == 42 && GetUpgradeLevel(u->owner, 24) == 0))
            return 0;
        // Full transports are passed over. With capacity 8 and loaded sizes 4 and 2, 6 is below 8
        // and the button shows; a single free place is enough.
        if (UsedTransportSpace(u) < space)
            return 1;
    }
    return 0;
}
bool Burrows(const CUnit* u) {
    return (UnitTypeFlags[u->unitType] & kTypeBurrows) != 0;
}
bool InBurrowChange(const CUnit* u) {
    return u->orderId == kOrderBurrowing || u->orderId == kOrderUnburrowing;
}
int32_t TechAndType25Or30(uint16_t tech, uint8_t player, const CUnit* unit) {
    if (CanUseTech(unit, uint8_t(tech), player) != 1)
        return 0;
    return SelectionHasType25Or30() ? 1 : 0;
}
// Passes a refusal on, while TechAndType25Or30 turns it into 0. The two share place 7 of one row,
// so on a refusal only this one shows, greyed.
int32_t TechNoType25Or30(uint16_t tech, uint8_t player, const CUnit* unit) {
    const int32_t allowed = CanUseTech(unit, uint8_t(tech), player);
    if (allowed != 1)
        return allowed;
    return SelectionHasType25Or30() ? 0 : 1;
}
// The button's argument is ignored, though some rows write one: each unit is asked about the cloak
// tech of its own type, which suits a mixed selection.
int32_t AllCanDecloak(uint16_t, uint8_t player, const CUnit*) {
    return AllCanDecloakWith(player, [](const CUnit* u) { return CloakTechOfType(u->unitType); });
}
int32_t AnyCanCloak(uint16_t, uint8_t player, const CUnit*) {
    return AnySelected([player](const CUnit* u) {
        return CanUseTech(u, CloakTechOfType(u->unitType), player) == 1 && !Cloaked(u) &&
               !FieldCloakedOnly(u);
    })
               ? 1
               : 0;
}
int32_t AllCanDecloakTech(uint16_t tech, uint8_t player, const CUnit*) {
    return AllCanDecloakWith(player, [tech](const CUnit*) { return uint8_t(tech); });
}
// The first unit whose tech answer is not 1 settles the result, so -1 greys the button even if a
// later unit could cloak. Units already cloaked are passed over.
int32_t AnyCanCloakTech(uint16_t tech, uint8_t player, const CUnit*) {
    for (CUnit* u : ConsoleSelection) {
        if (!u)
            continue;
        const int32_t allowed = CanUseTech(u, uint8_t(tech), player);
        if (allowed != 1)
            return allowed;
        if (!Cloaked(u) && !FieldCloakedOnly(u))
            return 1;
    }
    return 0;
}
int32_t CanUpgradeCond(uint16_t upgrade, uint8_t player, const CUnit* unit) {
    return CanUpgrade(uint8_t(upgrade), player, unit);
}
int32_t CanUseTechCond(uint16_t tech, uint8_t player, const CUnit* unit) {
    return CanUseTech(unit, uint8_t(tech), player);
}
int32_t CanResearchCond(uint16_t tech, uint8_t player, const CUnit* unit) {
    return CanResearch(uint8_t(tech), player, unit);
}
int32_t CanSetRallyCond(uint16_t, uint8_t player, const CUnit* unit) {
    return CanSetRally(unit, player);
}
// An available tech is greyed for a lone unit and usable for a larger selection; a tech that is
// not available hides the button.
int32_t TechGroup(uint8_t tech, uint8_t player, const CUnit* unit) {
    if (CanUseTech(unit, tech, player) != 1)
        return 0;
    return SingleSelected() ? -1 : 1;
}
// Fills the same place as the TechGroup buttons: they show only when the tech answers 1, this one
// only when it answers -1, so the two never meet.
int32_t TechRefused(uint16_t tech, uint8_t player, const CUnit* unit) {
    return CanUseTech(unit, uint8_t(tech), player) == -1 ? -1 : 0;
}
int32_t Tech23Group(uint16_t, uint8_t player, const CUnit* unit) {
    return TechGroup(23, player, unit);
}
// The tech is fixed because the table writes 103 as the argument, the type to morph into, and not
// a tech id.
int32_t CanUseTech32(uint16_t, uint8_t player, const CUnit* unit) {
    return CanUseTech(unit, 32, player);
}
int32_t RallyType131To133(uint16_t, uint8_t player, const CUnit* unit) {
    return IsUnitType131To133(unit) ? CanSetRally(unit, player) : 0;
}

struct NamedCondition {
    std::string_view name;
    ButtonCondition condition;
};
// The names must match the button table's text letter for letter. A condition missing from this
// list cannot be used in a row, as ParseButton asserts on it.
const NamedCondition kConditions[] = {
    {"Always", BtnCondAlways},
    {"AllOrder33", AllOrder33},
    {"NoLinkedUnit", NoLinkedUnit},
    {"SameBurrowState", SameBurrowState},
    {"NoneBurrowed", NoneBurrowed},
    {"SingleLifted", SingleLifted},
    {"Lifted", Lifted},
    {"NotDisabled", NotDisabled},
    {"AnyCarrying", AnyCarryingCond},
    {"AnyNotCarrying", AnyNotCarryingCond},
    {"Incomplete", Incomplete},
    {"Type131To133", Type131To133},
    {"QueueHasUnit", BtnCondQueueHasUnit},
    {"CarryingNotAll33", CarryingNotAll33},
    {"NotCarryingNotAll33", NotCarryingNotAll33},
    {"NotAllOrder33", NotAllOrder33},
    {"HangarReady81", HangarReady81},
    {"HangarReady72", HangarReady72},
    {"UnburrowedCarrying", UnburrowedCarrying},
    {"UnburrowedNotCarrying", UnburrowedNotCarrying},
    {"CanLiftOff", CanLiftOff},
    {"OwnerHasArmed108", OwnerHasArmed108},
    {"NoType25Or30", NoType25Or30},
    {"Researching", Researching},
    {"Upgrading", Upgrading},
    {"AddonUnderway", AddonUnderway},
    {"SingleCanMake", SingleCanMake},
    {"Menu242", Menu242},
    {"Menu239", BtnCondMenu239},
    {"Menu243", Menu243},
    {"Menu240", Menu240},
    {"Menu241", Menu241},
    {"Menu238", Menu238},
    {"MixedCanStop", MixedCanStop},
    {"MixedCanMove", MixedCanMove},
    {"SameTypeCanMake", SameTypeCanMake},
    {"CanMake", BtnCondCanMake},
    {"AnyLoaded", AnyLoaded},
    {"AnyArmedActive", AnyArmedActive},
    {"CanAttack", CanAttack},
    {"UnburrowedCanAttack", UnburrowedCanAttack},
    {"HasTransportSpace", HasTransportSpace},
    {"CanUnburrow", BtnCondCanUnburrow},
    {"CanBurrow", BtnCondCanBurrow},
    {"TechAndType25Or30", TechAndType25Or30},
    {"TechNoType25Or30", TechNoType25Or30},
    {"AllCanDecloak", AllCanDecloak},
    {"AnyCanCloak", AnyCanCloak},
    {"AllCanDecloakTech", AllCanDecloakTech},
    {"AnyCanCloakTech", AnyCanCloakTech},
    {"CanUpgrade", CanUpgradeCond},
    {"AnyCanUseTech", BtnCondAnyCanUseTech},
    {"CanUseTech", CanUseTechCond},
    {"CanResearch", CanResearchCond},
    {"CanSetRally", CanSetRallyCond},
    {"Tech28Group", BtnCondTech28Group},
    {"TechRefused", TechRefused},
    {"Tech23Group", Tech23Group},
    {"CanUseTech32", CanUseTech32},
    {"RallyType131To133", RallyType131To133},
};

} // namespace

// The modulo keeps the slot inside the queue array. Ids below 106 count as a unit in training; 106
// and above count as an empty slot.
int32_t BtnCondQueueHasUnit(uint16_t, uint8_t, const CUnit* unit) {
    return unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots] < 106 ? 1 : 0;
}

int32_t BtnCondMenu239(uint16_t, uint8_t player, const CUnit* unit) {
    if (!SingleSelected() || !SomeNotOrder33())
        return 0;
    return MenuOf(unit, player, {106, 109, 110, 111, 122, 124, 112, 125});
}

// A group may only use this for types 35, 38 and 43; two selected type-111 buildings, for example,
// get 0. Only the console unit is asked, not the rest of the group.
int32_t BtnCondCanMake(uint16_t type, uint8_t player, const CUnit* unit) {
    if (ConsoleSelectionCount > 1 && unit->unitType != kLarvaType && unit->unitType != 38 &&
        unit->unitType != 43)
        return 0;
    return CanMakeUnit(type, unit, player);
}

// Units that cannot burrow are ignored, so a selection without burrowing types gives 1. Each
// burrowing unit must be fully burrowed and have the tech.
int32_t BtnCondCanUnburrow(uint16_t tech, uint8_t player, const CUnit*) {
    for (CUnit* u : ConsoleSelection) {
        if (!u || !Burrows(u))
            continue;
        if (!Burrowed(u) || InBurrowChange(u) || CanUseTech(u, uint8_t(tech), player) != 1)
            return 0;
    }
    return 1;
}

// One burrowing unit still above ground is enough, but a tech answer other than 1 met before it
// ends the walk and is returned as it is.
int32_t BtnCondCanBurrow(uint16_t tech, uint8_t player, const CUnit*) {
    for (CUnit* u : ConsoleSelection) {
        if (!u || !Burrows(u))
            continue;
        const int32_t allowed = CanUseTech(u, uint8_t(tech), player);
        if (allowed != 1)
            return allowed;
        if (!Burrowed(u) && !InBurrowChange(u))
            return 1;
    }
    return 0;
}

int32_t BtnCondTech28Group(uint16_t, uint8_t player, const CUnit* unit) {
    return TechGroup(28, player, unit);
}

// One unit with the tech makes the button usable, wherever it stands in the selection. Otherwise
// the lowest answer wins: 0 and -1 give -1, greyed.
int32_t BtnCondAnyCanUseTech(uint16_t tech, uint8_t player, const CUnit*) {
    int32_t smallest = 1;
    bool seen = false;
    for (CUnit* u : ConsoleSelection) {
        if (!u)
            continue;
        const int32_t allowed = CanUseTech(u, uint8_t(tech), player);
        if (allowed == 1)
            return 1;
        smallest = seen ? std::min(smallest, allowed) : allowed;
        seen = true;
    }
    // `seen` keeps the starting value 1 from leaking out as usable when nothing is selected.
    return seen ? smallest : 0;
}

ButtonCondition ButtonConditionNamed(std::string_view name) {
    for (const NamedCondition& c : kConditions)
        if (c.name == name)
            return c.condition;
    return nullptr;
}
