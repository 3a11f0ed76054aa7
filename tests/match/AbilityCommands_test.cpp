// The ability commands in a running match: each acts only on the acting
// player's own units.
#include "match/AbilityCommands.h"

#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitTypes.h"
#include "orders/HiddenUnits.h"
#include "orders/OrderQueue.h"
#include "orders/UnitEnergy.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

#include <algorithm>
#include <array>

namespace matchtest {
namespace {

constexpr uint16_t kCloaker = 8; // cloaks with tech 9
constexpr uint16_t kBurrower = 37;
constexpr uint32_t kTypeBurrows = 0x100000;
constexpr uint16_t kTank = 5;

class AbilityCommandsTest : public HarnessFixture {
  protected:
    static void SelectAndSend(uint8_t player, CUnit* unit, std::vector<uint8_t> command) {
        Send(player, SelectBytes({UnitToId(unit)}));
        Send(player, command);
    }
};

TEST_F(AbilityCommandsTest, OnlyTheOwnerBurrowsAndUnburrowsItsUnit) {
    Start(OpenGround({{kBurrower, 0, 400, 400}, {kBurrower, 1, 900, 900}}));
    ASSERT_TRUE(UnitTypeFlags[kBurrower] & kTypeBurrows)
        << "the install's fighter of the second race burrows";
    Run(4);
    CUnit* own = Unit(0);
    CUnit* other = Unit(1);
    SelectAndSend(1, own, {0x2C, 0}); // player 1 selects player 0's unit
    Run(2);
    EXPECT_NE(own->orderId, kOrderBurrow);
    SelectAndSend(0, own, {0x2C, 0});
    EXPECT_EQ(own->orderId, kOrderBurrow);
    for (int i = 0; i < 400 && own->orderId != kOrderBurrowed; ++i)
        Run(1);
    EXPECT_EQ(own->orderId, kOrderBurrowed);
    EXPECT_TRUE(own->statusFlags & kUnitBurrowed);
    Run(40);
    EXPECT_TRUE(own->statusFlags & kUnitCloaked) << "a burrowed unit keeps itself cloaked";
    EXPECT_FALSE(other->statusFlags & kUnitBurrowed);
    SelectAndSend(1, own, {0x2D, 0});
    EXPECT_EQ(own->orderId, kOrderBurrowed);
    SelectAndSend(0, own, {0x2D, 0});
    EXPECT_EQ(own->orderId, kOrderUnburrow);
    for (int i = 0; i < 400 && own->orderId == kOrderUnburrow; ++i)
        Run(1);
    EXPECT_FALSE(own->statusFlags & kUnitBurrowed);
}

TEST_F(AbilityCommandsTest, OnlyTheOwnerCloaksItsUnitAndDecloaksIt) {
    Start(OpenGround({{kCloaker, 0, 400, 400}}));
    Run(4);
    CUnit* unit = Unit(0);
    ASSERT_TRUE(UnitTypeFlags[kCloaker] & kTypeHasEnergy);
    unit->energy = 200 * 256;
    SelectAndSend(1, unit, {0x21, 0});
    Run(40);
    EXPECT_FALSE(unit->statusFlags & kUnitCloaked);
    SelectAndSend(0, unit, {0x21, 0});
    EXPECT_EQ(unit->secondaryOrderId, kSecondaryCloaking);
    Run(40);
    EXPECT_EQ(unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak), kUnitCloaked | kUnitRequestedCloak);
    EXPECT_EQ(CloakListHead(), unit) << "it asks for its cloak every frame";
    SelectAndSend(1, unit, {0x22, 0});
    Run(2);
    EXPECT_TRUE(unit->statusFlags & kUnitCloaked);
    const uint16_t energy = unit->energy;
    Run(10);
    EXPECT_LT(unit->energy, energy) << "staying cloaked costs energy";
    SelectAndSend(0, unit, {0x22, 0});
    Run(60);
    EXPECT_FALSE(unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak));
    const uint16_t after = unit->energy;
    Run(10);
    EXPECT_GT(unit->energy, after) << "uncloaked, energy comes back";
}

TEST_F(AbilityCommandsTest, OnlyTheOwnersTanksTakeTheModeOrders) {
    Start(OpenGround({{kTank, 0, 400, 400}, {kTank, 1, 900, 900}}));
    Run(4);
    CUnit* own = Unit(0);
    CUnit* other = Unit(1);
    ASSERT_EQ(own->unitType, kTank);
    SelectAndSend(1, own, {0x26, 0}); // player 1 selects player 0's tank
    Run(2);
    EXPECT_NE(own->orderId, kOrderEnterSecondMode);
    SelectAndSend(0, own, {0x25, 0});
    EXPECT_NE(own->orderId, kOrderLeaveSecondMode) << "a tank in its first mode has no way back to take";
    SelectAndSend(0, own, {0x26, 0});
    EXPECT_EQ(own->orderId, kOrderEnterSecondMode);
    EXPECT_NE(other->orderId, kOrderEnterSecondMode);
}

} // namespace
} // namespace matchtest

namespace matchtest {
namespace {

// The determinism check's abilities match does what it says: the flyers
// cloak, the fighters burrow, the second player's detector sees the first
// player's cloaked flyers and the third player's sees the burrowed fighters,
// and all of it is undone later.
TEST_F(AbilityCommandsTest, TheAbilitiesMatchCloaksBurrowsDetectsAndUndoesIt) {
    Start(harness::AbilitiesScenario());
    Run(250);
    for (uint32_t place : {0u, 2u, 4u, 6u})
        EXPECT_TRUE(Unit(place)->statusFlags & kUnitCloaked) << place;
    for (uint32_t place : {1u, 3u, 5u, 7u})
        EXPECT_TRUE(Unit(place)->statusFlags & kUnitBurrowed) << place;
    uint32_t seenByTheSecondPlayer = 0;
    for (uint32_t place : {0u, 2u, 4u, 6u})
        seenByTheSecondPlayer += (Unit(place)->visibilityMask & 0x2) != 0;
    EXPECT_GT(seenByTheSecondPlayer, 0u);
    uint32_t seenByTheThirdPlayer = 0;
    for (uint32_t place : {1u, 3u, 5u, 7u})
        seenByTheThirdPlayer += (Unit(place)->visibilityMask & 0x4) != 0;
    EXPECT_GT(seenByTheThirdPlayer, 0u);
    Run(200);
    for (uint32_t place : {0u, 2u, 4u, 6u})
        EXPECT_FALSE(Unit(place)->statusFlags & (kUnitCloaked | kUnitRequestedCloak)) << place;
    for (uint32_t place : {1u, 3u, 5u, 7u})
        EXPECT_FALSE(Unit(place)->statusFlags & kUnitBurrowed) << place;
}

// Each race (group bits 0x1, 0x2, 0x4) has a unit type for each ability.
TEST_F(AbilityCommandsTest, EveryRaceHasACasterACloakerADetectorAndABurrower) {
    constexpr uint32_t kDetects = 0x8000, kAlwaysCloaked = 0x400000;
    Start(OpenGround({}));
    for (const uint8_t race : {0x1, 0x2, 0x4}) {
        bool caster = false, cloaker = false, detector = false, burrower = false;
        for (uint16_t type = 0; type < kUnitTypeCount; ++type) {
            if (!(UnitTypeGroupFlags[type] & race))
                continue;
            const uint32_t flags = UnitTypeFlags[type];
            CUnit probe{};
            probe.unitType = type;
            caster |= (flags & kTypeHasEnergy) != 0;
            cloaker |= (flags & kAlwaysCloaked) != 0 || CloakTechOfUnit(&probe) != kTechNone;
            detector |= (flags & kDetects) != 0;
            burrower |= (flags & kTypeBurrows) != 0;
        }
        EXPECT_TRUE(caster && cloaker && detector && burrower)
            << "race bit " << int(race) << ": caster " << caster << ", cloaker " << cloaker << ", detector "
            << detector << ", burrower " << burrower;
    }
}

// The spells match: each race's caster pays its spell's energy and the
// spell's effect lands; the agent's second lock, without the energy, ends
// without a cast and the brood mother's lock is not renewed.
TEST_F(AbilityCommandsTest, TheSpellsMatchCastsEachRacesSpellAndRefusesOneWithoutEnergy) {
    Start(harness::SpellsScenario());
    CUnit* agent = Unit(0);
    CUnit* broodMother = Unit(1);
    CUnit* seer = Unit(2);
    const uint16_t startEnergy = agent->energy;
    ASSERT_EQ(startEnergy, 50 * 256) << "a new caster starts with a quarter of its 200 points";
    Run(140);
    EXPECT_LT(broodMother->energy, 50 * 256) << "the brood mother paid for the slow";
    EXPECT_GT(seer->slowTimer, 0) << "the slow landed under the seer";
    EXPECT_LT(agent->energy, 50 * 256) << "the agent paid for the lock";
    EXPECT_GT(broodMother->disableTimer, 0) << "the lock landed";
    const uint8_t lockLeft = broodMother->disableTimer;
    Run(30); // the second lock, without the energy
    EXPECT_NE(agent->orderId, 115);
    EXPECT_LT(agent->energy, 50 * 256);
    EXPECT_LE(broodMother->disableTimer, lockLeft) << "no second lock was cast";
    Run(100);
    EXPECT_LT(seer->energy, 50 * 256) << "the seer paid for the freeze";
    EXPECT_GT(agent->freezeTimer, 0) << "the freeze landed under the agent";
}

// The determinism check's areas match: the blighter's drain lands on the
// troopers round its target, and the flyer's field lies under the skirmish
// and keeps its troopers from shooting. (The acid of the swarmers' shots is
// tested on its own: flyers' shots at flyers do not land in a match yet.)
TEST_F(AbilityCommandsTest, TheAreasMatchDrainsAGroupAndLaysAFieldThatStopsShots) {
    constexpr uint16_t kFieldUnit = 105;
    Start(harness::AreasScenario());
    CUnit* blighter = Unit(0);
    CUnit* skyshard = Unit(4);
    ASSERT_TRUE(blighter && skyshard);
    bool drained = false, fielded = false, covered = false;
    for (uint32_t frame = 0; frame < 300; ++frame) {
        Run(1);
        for (uint32_t place : {1u, 2u, 3u})
            drained = drained || (Unit(place) && Unit(place)->effectTimer2 > 0);
        for (CUnit* u = PlayerUnitList(11); u; u = u->playerNext)
            fielded = fielded || u->unitType == kFieldUnit;
        for (uint32_t place : {5u, 6u, 7u, 8u})
            covered = covered || (Unit(place) && (Unit(place)->statusFlags & kUnitHoldingFire));
    }
    EXPECT_LT(blighter->energy, 50 * 256) << "the blighter paid for the drain";
    EXPECT_TRUE(drained);
    EXPECT_LT(skyshard->energy, 50 * 256) << "the flyer paid for the field";
    EXPECT_TRUE(fielded);
    EXPECT_TRUE(covered) << "units under the field may not attack";
}

// A guided missile sent by a launcher (as the strike call sends a silo's):
// it warns, leaves the map, comes back 320 pixels above the marked point
// facing down and heads for it, and the launcher, which guided it so far,
// takes its idle order again. (Its fall is a flyer's move, which matches do
// not advance yet; the burst at the end is tested with the order itself.)
TEST_F(AbilityCommandsTest, AGuidedMissileLeavesTheMapAndComesBackAboveTheMarkedPoint) {
    constexpr uint16_t kAgent = 1, kMissile = 14;
    Start(OpenGround({{kAgent, 0, 400, 1200}, {kMissile, 0, 420, 1200}, {kWalker, 1, 1000, 1200}}));
    CUnit* launcher = Unit(0);
    CUnit* missile = Unit(1);
    ASSERT_TRUE(launcher && missile);
    HideUnit(missile); // it waits in its silo
    ShowUnit(missile);
    missile->linkedUnit = launcher;
    launcher->linkedUnit = missile;
    IssueOrderAtPoint(missile, kOrderMissileFlight, 1000, 1200);
    IssueOrderAtPoint(launcher, kOrderGuideMissile, 400, 1200);
    bool wentOff = false, guided = false;
    for (uint32_t frame = 0; frame < 300 && missile->orderState < 5; ++frame) {
        Run(1);
        wentOff = wentOff || (SpriteFlags(missile->sprite) & kSpriteHidden);
        guided = guided || launcher->orderId == kOrderGuideMissile;
    }
    ASSERT_EQ(missile->orderState, 5);
    EXPECT_TRUE(wentOff) << "the missile left the map on its way";
    EXPECT_FALSE(SpriteFlags(missile->sprite) & kSpriteHidden);
    EXPECT_EQ(missile->x, 1000);
    EXPECT_EQ(missile->y, 1200 - 320);
    EXPECT_EQ(missile->moveTargetY, 1200);
    EXPECT_TRUE(guided);
    Run(2);
    EXPECT_NE(launcher->orderId, kOrderGuideMissile) << "the launcher is free once the missile falls";
}

// The determinism check's modes match: the tanks brace and shell the group
// their first mode could not reach, the medic heals the wounded of the
// skirmish beside them, and the tanks come out of their second mode.
TEST_F(AbilityCommandsTest, TheModesMatchBracesShellsHealsAndComesBack) {
    constexpr uint16_t kBracedTank = 30;
    Start(harness::ModesScenario());
    const CUnit* medic = Unit(4);
    uint16_t medicEnergy = medic->energy;
    bool medicSpent = false;
    bool healed = false;
    std::array<int32_t, 2> least = {1 << 30, 1 << 30};
    for (uint32_t frame = 0; frame < 440; ++frame) {
        Run(1);
        for (uint32_t i = 0; i < 2; ++i) {
            const CUnit* trooper = Unit(5 + i);
            if (!trooper || trooper->orderId == kOrderDie)
                continue;
            healed = healed || trooper->hitPoints > least[i];
            least[i] = std::min(least[i], trooper->hitPoints);
        }
        medicSpent = medicSpent || medic->energy < medicEnergy;
        medicEnergy = medic->energy;
    }
    for (uint32_t place : {0u, 1u})
        EXPECT_EQ(Unit(place)->unitType, kBracedTank) << place;
    for (uint32_t place : {2u, 3u})
        EXPECT_TRUE(!Unit(place) || Unit(place)->orderId == kOrderDie)
            << "shelled from out of reach: " << place;
    EXPECT_TRUE(healed) << "a wounded trooper gained hit points";
    EXPECT_TRUE(medicSpent) << "healing cost the medic energy";
    Run(100);
    for (uint32_t place : {0u, 1u})
        EXPECT_EQ(Unit(place)->unitType, 5) << place;
}

// A mine laid in the open waits, burrows out of sight, comes up when an
// enemy walks near, runs at it and bursts.
TEST_F(AbilityCommandsTest, AMineBurrowsWaitsAndBurstsOnAnEnemyThatComesNear) {
    constexpr uint16_t kMine = 13;
    Start(OpenGround({{kMine, 0, 400, 400}, {kWalker, 1, 1000, 400}}));
    CUnit* mine = Unit(0);
    CUnit* enemy = Unit(1);
    ASSERT_EQ(mine->orderId, kOrderMineWait);
    Run(100);
    EXPECT_TRUE(mine->statusFlags & kUnitBurrowed);
    EXPECT_TRUE(mine->statusFlags & kUnitCloaked);
    SelectAndSend(1, enemy, RightClickBytes(440, 400));
    const int32_t full = enemy->hitPoints;
    for (uint32_t frame = 0; frame < 600 && Unit(0); ++frame)
        Run(1);
    EXPECT_EQ(Unit(0), nullptr) << "the mine went off";
    EXPECT_TRUE(!Unit(1) || Unit(1)->hitPoints < full) << "its burst struck the enemy";
}

} // namespace
} // namespace matchtest
