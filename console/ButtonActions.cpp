// The button actions and their command bytes.
#include "console/ButtonActions.h"

#include "console/ButtonConditions.h"
#include "console/CommandCard.h"
#include "console/ConsoleFrame.h"
#include "ingame/ControlGroups.h"
#include "ingame/MousePick.h"
#include "ingame/PlacementBox.h"
#include "ingame/Selection.h"
#include "match/TurnBuffer.h"
#include "objects/CSprite.h"
#include "objects/SoundHooks.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "scenario/RuleTables.h"
#include "state/MatchShared.h"

#include <array>

namespace {

// Turns a click on a command card button into its effect. A button's action is looked up by name
// in one table, and every action takes the same two arguments, a value and a queued flag, ignoring
// what it does not need. An action either queues a command of a code byte and its operands, opens
// order targeting or building placement, or changes only local selection and console state. Those
// with a price first test the console unit's resources or the selection's energy, and a failed
// test tells the player why and ends the action.
constexpr uint32_t kCheatNoEnergyCost = 0x800;
constexpr uint16_t kTextNoEnergyFirst = 864;
constexpr uint32_t kSoundNoEnergyFirst = 156;
constexpr uint16_t kTextTooFewHitPoints = 874;
constexpr int32_t kSpendHitPointsMinimum = 2560;
constexpr uint16_t kLarvaType = 35;
constexpr int32_t kLarvaSearchRadius = 128;

// The buffer holds eight bytes and the loop does not check the count, so a command must not be
// longer than that. The longest here is LiftOff's five.
void Send(std::initializer_list<uint8_t> bytes) {
    std::array<uint8_t, 8> data{};
    uint32_t n = 0;
    for (uint8_t b : bytes)
        data[n++] = b;
    QueueCommand(data.data(), n);
}
// The value goes low byte first: 0x0123 under code 0x1F is queued as 1F 23 01.
void SendWord(uint8_t code, uint16_t value) {
    Send({code, uint8_t(value), uint8_t(value >> 8)});
}

// The order of the tests decides for a type with several bits: 0x1 wins over 0x4, and 0x4 over
// 0x2. The results are offsets into the notice texts and sounds, with 4 for a type that has none
// of the three bits.
uint8_t RaceOfGroupFlags(uint16_t type) {
    const uint8_t flags = UnitTypeGroupFlags[type];
    if (flags & 0x1)
        return 0;
    if (flags & 0x4)
        return 2;
    if (flags & 0x2)
        return 1;
    return 4;
}

// Text and sound are picked by the same offset, so both tables must keep the same order: a result
// of 2 gives text 866 and sound 158.
void EnergyNotice() {
    if (!ConsoleUnit)
        return;
    const uint8_t race = RaceOfGroupFlags(ConsoleUnit->unitType);
    PlayLocalSoundAndText(ConsoleUnit->owner, uint16_t(kTextNoEnergyFirst + race),
                          kSoundNoEnergyFirst + race);
}

// The tech's energy in 1/256 units, kept in 32 bits (costs of 256 and more
// wrapped in 16).
uint32_t TechEnergy(uint8_t tech) {
    // Without a cost function every tech costs 0, which any selected unit can pay. A cost of 100
    // becomes 25,600, the scale that unit energy is compared in.
    const auto cost = UnitRules().techEnergyCost;
    return cost ? uint32_t(cost(tech)) * 256u : 0;
}

// One selected unit with enough energy is sufficient. The tech is asked for each unit, since a
// mixed selection may need different ones. A failure also plays the notice, so call this only in
// answer to a click, not to decide whether a button is shown.
template <typename TechOf>
bool HasEnergyFor(TechOf techOf) {
    if (CheatFlags & kCheatNoEnergyCost)
        return true;
    for (CUnit* u : ConsoleSelection)
        if (u && uint32_t(u->energy) >= TechEnergy(techOf(u)))
            return true;
    EnergyNotice();
    return false;
}

void Target(uint8_t unit, uint8_t fog, uint8_t ground) {
    BeginOrderTargeting(unit, fog, ground);
}

// Decides which ground order Attack uses. Empty slots, grounded buildings, burrowed units of type
// 103 and units of right-click kind 0 or 3 do not count; a single remaining unit is enough.
bool SomeMobileAttacker() {
    for (CUnit* u : ConsoleSelection) {
        if (!u || (u->statusFlags & kUnitGroundedBuilding))
            continue;
        if (u->unitType == 103 && (u->statusFlags & kUnitBurrowed))
            continue;
        const uint8_t kind = UnitTypeRightClickKind[u->unitType];
        if (kind != 0 && kind != 3)
            return true;
    }
    return false;
}

bool ConsoleUnitGrounded() {
    return ConsoleUnit && (ConsoleUnit->statusFlags & kUnitGroundedBuilding);
}

// The cost check comes first, so placement never opens for something the player cannot pay for;
// the check itself gives the message.
void Place(uint16_t type, uint8_t order) {
    if (CheckConsoleUnitCost(type))
        BeginPlacement(type, order);
}

void Move(uint16_t, uint8_t) {
    Target(49, 6, 6);
}
void Attack(uint16_t, uint8_t) {
    // The ground order is chosen once for the whole selection: 14 if at least one unit passes the
    // test, otherwise 2.
    const uint8_t ground = SomeMobileAttacker() ? 14 : 2;
    Target(8, 9, ground);
}
void Patrol(uint16_t, uint8_t) {
    Target(152, 152, 152);
}
void HoldPosition(uint16_t, uint8_t queued) {
    Send({0x2B, queued});
}
void MoveHangar(uint16_t, uint8_t) {
    Target(49, 51, 51);
}
void Attack72(uint16_t, uint8_t) {
    Target(53, 54, 14);
}
void Attack81(uint16_t, uint8_t) {
    Target(59, 60, 14);
}
void AttackStatic(uint16_t, uint8_t) {
    Target(19, 18, 18);
}
void Attack50(uint16_t, uint8_t) {
    Target(8, 9, 8);
}
void Gather(uint16_t, uint8_t) {
    Target(79, 80, 6);
}
void Target34(uint16_t, uint8_t) {
    Target(34, 35, 6);
}
void SetRally(uint16_t, uint8_t) {
    Target(39, 40, 40);
}
void Target177(uint16_t, uint8_t) {
    Target(177, 177, 177);
}
void Target126(uint16_t, uint8_t) {
    Target(126, 126, 126);
}
void Target67(uint16_t, uint8_t) {
    Target(67, 67, 67);
}
// A grounded building and any other console unit use different orders, both for a clicked unit and
// for the ground.
void Load(uint16_t, uint8_t) {
    if (ConsoleUnitGrounded())
        Target(95, 23, 23);
    else
        Target(94, 6, 6);
}
void UnloadAll(uint16_t, uint8_t queued) {
    // A grounded building unloads where it stands, so the command goes out at once. Anything else
    // must first be given a target, and the command waits for that click.
    if (ConsoleUnitGrounded())
        Send({0x28, queued});
    else
        Target(112, 112, 112);
}
void Cloak(uint16_t, uint8_t queued) {
    if (HasEnergyForCloak())
        Send({0x21, queued});
}
void Decloak(uint16_t, uint8_t queued) {
    Send({0x22, queued});
}
void Burrow(uint16_t, uint8_t queued) {
    Send({0x2C, queued});
}
void Unburrow(uint16_t, uint8_t queued) {
    Send({0x2D, queued});
}
void Command26(uint16_t, uint8_t queued) {
    Send({0x26, queued});
}
void Command25(uint16_t, uint8_t queued) {
    Send({0x25, queued});
}
void ReturnCargo(uint16_t, uint8_t queued) {
    // The acknowledgement is played directly from here and is optional; the command is sent
    // whether or not a hook is set.
    if (const auto ack = SoundHooksInUse().unitAckSpeech; ack && ConsoleUnit)
        ack(ConsoleUnit);
    Send({0x1E, queued});
}
void CancelTrain(uint16_t slot, uint8_t) {
    SendWord(0x20, slot);
}
void Research(uint16_t tech, uint8_t) {
    Send({0x30, uint8_t(tech)});
}
void CancelResearch(uint16_t, uint8_t) {
    Send({0x31});
}
void Upgrade(uint16_t upgrade, uint8_t) {
    Send({0x32, uint8_t(upgrade)});
}
void CancelUpgrade(uint16_t, uint8_t) {
    Send({0x33});
}
void CancelAddon(uint16_t, uint8_t) {
    Send({0x34});
}
void CancelConstruction(uint16_t, uint8_t) {
    Send({0x18});
}
void CancelSelected(uint16_t, uint8_t) {
    Send({0x19});
}
void BuildHangarUnit(uint16_t, uint8_t) {
    Send({0x27});
}
void Command1B(uint16_t, uint8_t) {
    Send({0x1B});
}
void Command1C(uint16_t, uint8_t) {
    Send({0x1C});
}
void Command2A(uint16_t, uint8_t) {
    Send({0x2A});
}
void Command2E(uint16_t, uint8_t) {
    Send({0x2E});
}
void Command5A(uint16_t, uint8_t) {
    Send({0x5A});
}
// Sends the sprite's position, each coordinate low byte first, so a console unit without a sprite
// sends nothing.
void LiftOff(uint16_t, uint8_t) {
    if (!ConsoleUnit || !ConsoleUnit->sprite)
        return;
    const uint16_t x = uint16_t(ConsoleUnit->sprite->x), y = uint16_t(ConsoleUnit->sprite->y);
    Send({0x2F, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)});
}
void SpendHitPoints(uint16_t, uint8_t) {
    // The loop only asks whether some selected unit has more than the minimum; exactly 2,560 is
    // not enough. The command names no unit and is sent once, however many qualify.
    for (CUnit* u : ConsoleSelection)
        if (u && u->hitPoints > kSpendHitPointsMinimum) {
            Send({0x36});
            return;
        }
    PlayLocalSoundAndText(LocalPlayerId, kTextTooFewHitPoints, 0);
}
void Morph(uint16_t type, uint8_t) {
    if (CheckConsoleUnitCost(type))
        SendWord(0x23, type);
}
void MorphBuilding(uint16_t type, uint8_t) {
    if (CheckConsoleUnitCost(type))
        SendWord(0x35, type);
}
void Build25(uint16_t type, uint8_t) {
    Place(type, 25);
}
void Build31(uint16_t type, uint8_t) {
    Place(type, 31);
}
void Build36(uint16_t type, uint8_t) {
    Place(type, 36);
}
// Goes straight to placement without the cost check that Place makes, as do the two actions below.
void Land(uint16_t type, uint8_t) {
    BeginPlacement(type, 71);
}
void PlaceLinked(uint16_t type, uint8_t) {
    BeginPlacement(type, 46);
}
// The button's value is ignored: the type placed is the console unit's own.
void PlaceOwnType(uint16_t, uint8_t) {
    if (ConsoleUnit)
        BeginPlacement(ConsoleUnit->unitType, 155);
}
void EndTargeting(uint16_t, uint8_t) {
    if (OrderTargeting.active)
        EndOrderTargeting();
}
void EndPlacement(uint16_t, uint8_t) {
    if (Placement.active)
        CancelPlacement();
}
// Gives a button an action that does nothing, which callers can tell from the null returned for an
// unknown name.
void None(uint16_t, uint8_t) {}

// Reads the null-terminated finder list and stops when the console slots are full. A larva counts
// only if it is linked to the console unit, so those of a neighbouring building within the search
// box are left out.
uint32_t CollectLarvae(CUnit** units, std::array<CUnit*, kConsoleSlots>& out) {
    uint32_t n = 0;
    for (CUnit** u = units; u && *u && n < out.size(); ++u) {
        CUnit* larva = *u;
        if (larva->unitType == kLarvaType && larva->linkedUnit == ConsoleUnit && larva->sprite &&
            !(larva->sprite->spriteFlags & 0x20))
            out[n++] = larva;
    }
    return n;
}

struct NamedAction {
    std::string_view name;
    ButtonAction action;
};
// The names are the lookup keys and must match exactly, case included; a new action can be found
// only once it has a row here.
const NamedAction kActions[] = {
    {"Move", Move},
    {"Stop", BtnActStop},
    {"Attack", Attack},
    {"Patrol", Patrol},
    {"HoldPosition", HoldPosition},
    {"MoveHangar", MoveHangar},
    {"Attack72", Attack72},
    {"Attack81", Attack81},
    {"AttackStatic", AttackStatic},
    {"Attack50", Attack50},
    {"Gather", Gather},
    {"Target34", Target34},
    {"SetRally", SetRally},
    {"Target177", Target177},
    {"Target126", Target126},
    {"Target67", Target67},
    {"Load", Load},
    {"UnloadAll", UnloadAll},
    {"CastSpell", BtnActCastSpell},
    {"Cloak", Cloak},
    {"Decloak", Decloak},
    {"Burrow", Burrow},
    {"Unburrow", Unburrow},
    {"Command26", Command26},
    {"Command25", Command25},
    {"ReturnCargo", ReturnCargo},
    {"Train", BtnActTrain},
    {"CancelTrain", CancelTrain},
    {"Research", Research},
    {"CancelResearch", CancelResearch},
    {"Upgrade", Upgrade},
    {"CancelUpgrade", CancelUpgrade},
    {"CancelAddon", CancelAddon},
    {"CancelConstruction", CancelConstruction},
    {"CancelSelected", CancelSelected},
    {"BuildHangarUnit", BuildHangarUnit},
    {"Command1B", Command1B},
    {"Command1C", Command1C},
    {"Command2A", Command2A},
    {"Command2E", Command2E},
    {"Command5A", Command5A},
    {"LiftOff", LiftOff},
    {"SpendHitPoints", SpendHitPoints},
    {"Morph", Morph},
    {"MorphBuilding", MorphBuilding},
    {"Build25", Build25},
    {"Build30", BtnActBuild30},
    {"Build31", Build31},
    {"Build36", Build36},
    {"Land", Land},
    {"PlaceLinked", PlaceLinked},
    {"PlaceOwnType", PlaceOwnType},
    {"SelectLarvae", BtnActSelectLarvae},
    {"SetModeButtonSet", SetModeButtonSetAction},
    {"EndTargeting", EndTargeting},
    {"EndPlacement", EndPlacement},
    {"None", None},
};

} // namespace

// Tests supply, then minerals, then gas, and stops at the first shortage, so the player hears one
// message at a time. Having exactly the price passes. Nothing is deducted here, but the owner's
// PendingCost is overwritten even when the check fails.
bool CheckConsoleUnitCost(uint16_t type) {
    if (!ConsoleUnit)
        return false;
    const uint8_t p = ConsoleUnit->owner;
    PendingCost[p].minerals = UnitTypeMineralCost[type];
    PendingCost[p].gas = UnitTypeGasCost[type];
    if (!CheckSupplyForUnit(p, type, true))
        return false;
    if (PlayerMinerals[p] < PendingCost[p].minerals) {
        PlayLocalSoundAndText(p, kTextNotEnoughMinerals, kSoundNotEnoughMineralsFirst + ConsoleRace);
        return false;
    }
    if (PlayerGas[p] < PendingCost[p].gas) {
        PlayLocalSoundAndText(p, kTextNotEnoughGas, kSoundNotEnoughGasFirst + ConsoleRace);
        return false;
    }
    return true;
}

bool HasEnergyForTech(uint8_t tech) {
    return HasEnergyFor([tech](const CUnit*) { return tech; });
}

// Each unit is measured against the cloak tech of its own type, unlike HasEnergyForTech, which
// uses one tech for the whole selection.
bool HasEnergyForCloak() {
    return HasEnergyFor([](const CUnit* u) { return CloakTechOfType(u->unitType); });
}

// Returns false and leaves the orders untouched for a tech without a row. Most rows repeat one
// order for all three targets; tech 12 differs, with 27 on a unit, 28 in fog and 6 on the ground.
bool SpellTargetingOrders(uint8_t tech, SpellOrders& orders) {
    struct Row {
        uint8_t tech, unit, fog, ground;
    };
    static constexpr Row kRows[] = {
        {1, 115, 115, 115},  {2, 122, 122, 122},  {3, 132, 132, 132},  {4, 139, 139, 139},
        {6, 141, 141, 141},  {7, 143, 143, 143},  {8, 113, 114, 113},  {12, 27, 28, 6},
        {13, 121, 121, 121}, {14, 119, 119, 119}, {15, 144, 144, 144}, {16, 145, 145, 145},
        {17, 146, 146, 146}, {18, 120, 120, 120}, {19, 142, 142, 142}, {20, 148, 148, 148},
        {21, 137, 137, 137}, {22, 147, 147, 147}, {24, 180, 180, 180}, {25, 181, 181, 181},
        {27, 182, 182, 182}, {29, 184, 184, 184}, {30, 185, 185, 185}, {31, 186, 186, 186},
    };
    for (const Row& r : kRows)
        if (r.tech == tech) {
            orders = {r.unit, r.fog, r.ground};
            return true;
        }
    return false;
}

void BtnActTrain(uint16_t type, uint8_t) {
    SendWord(0x1F, type);
}

void BtnActStop(uint16_t, uint8_t queued) {
    Send({0x1A, queued});
}

void BtnActBuild30(uint16_t type, uint8_t) {
    Place(type, 30);
}

// Energy is tested before targeting opens, so a selection that cannot pay gets the notice at once
// and not after choosing a target.
void BtnActCastSpell(uint16_t tech, uint8_t) {
    if (!HasEnergyForTech(uint8_t(tech)))
        return;
    SpellOrders orders;
    if (tech < 256 && SpellTargetingOrders(uint8_t(tech), orders))
        Target(orders.unit, orders.fog, orders.ground);
}

void BtnActSelectLarvae(uint16_t, uint8_t) {
    if (!ConsoleUnit || !ConsoleUnit->sprite)
        return;
    const int32_t x = ConsoleUnit->sprite->x, y = ConsoleUnit->sprite->y;
    // A box of 128 pixels each way around the sprite: at (1000, 600) it spans 872 to 1128 across
    // and 472 to 728 down.
    const TRECT16 rect = {int16_t(x - kLarvaSearchRadius), int16_t(y - kLarvaSearchRadius),
                          int16_t(x + kLarvaSearchRadius), int16_t(y + kLarvaSearchRadius)};
    std::array<CUnit*, kConsoleSlots> larvae{};
    CUnit** found = FindUnitsInRect(rect);
    const uint32_t n = CollectLarvae(found, larvae);
    // The result list is released only if the query returned one, and only after the larvae have
    // been copied out of it.
    if (found)
        FinderPop();
    if (n == 0)
        return;
    // With Alt held, a lone larva recalls the group it belongs to; if there is none to recall, it
    // is selected as usual.
    if (n == 1 && AltHeld() && RecallGroupOfUnit(UnitToId(larvae[0])))
        return;
    SelectUnitsWithSpeech(n, larvae.data(), true, true);
}

void SetModeButtonSetAction(uint16_t set, uint8_t) {
    SetModeButtonSet(set);
}

ButtonAction ButtonActionNamed(std::string_view name) {
    for (const NamedAction& a : kActions)
        if (a.name == name)
            return a.action;
    return nullptr;
}
