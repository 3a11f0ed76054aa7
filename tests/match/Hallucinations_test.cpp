// Hallucinations, taking control and the energy drain in a running match,
// cast by the commands a player sends.
#include "orders/Hallucinations.h"

#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/Damage.h"
#include "orders/HangarUnits.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

namespace matchtest {
namespace {

constexpr uint16_t kSeer = 67;
constexpr uint16_t kDuskGiant = 63;
constexpr uint16_t kWarden = 65;
constexpr uint32_t kElthari = 2;
constexpr uint16_t kCrawler = 83;
constexpr uint16_t kCharge = 85;
constexpr uint16_t kHallucinationButtons = 244;
constexpr uint8_t kHallucinationUpkeep = 149;

// The tests cast through player commands and then read counts, energy and the unit list, because
// copies stand in the same active list as real units. Unit(n) is the n-th entry of the placement
// list a test starts with, counted from 0.
class HallucinationsTest : public HarnessFixture {
  protected:
    // A cast shares the right click's layout except for the command byte and one extra byte, the
    // order, which goes in just before the last one.
    static std::vector<uint8_t> CastBytes(const CUnit* target, uint8_t order) {
        std::vector<uint8_t> bytes = RightClickBytes(SpriteX(*target), SpriteY(*target), UnitToId(target));
        bytes[0] = kCmdTargetedOrder;
        bytes.insert(bytes.end() - 1, order);
        return bytes;
    }
    // Returns once the caster has left the order, whether the cast worked or was refused, so
    // callers have to check the effects themselves.
    static void Cast(CUnit* caster, const CUnit* target, uint8_t order) {
        Send(caster->owner, SelectBytes({UnitToId(caster)}));
        Send(caster->owner, CastBytes(target, order));
        // The first frame runs unconditionally, since the caster may not have taken the order yet.
        // The limit of 200 frames lets a stuck cast fail a test instead of hanging it.
        for (int i = 0; i < 200 && (i == 0 || caster->orderId == order); ++i)
            Run(1);
    }
    // A charge built into the crawler's hangar, docked.
    static CUnit* DockCharge(CUnit* crawler) {
        CUnit* charge = CreateUnit(kCharge, SpriteX(*crawler), SpriteY(*crawler), crawler->owner);
        if (charge) {
            // The charge is initialised and added to the game before it is docked. If none could
            // be created, null goes back to the caller, which asserts on it.
            InitNewUnitState(charge);
            AddUnitToGame(charge);
            DockHangarChild(crawler, charge);
        }
        return charge;
    }
    // A copy loses twice what the real unit loses to the same hit.
    static void ExpectDoubleDamage(CUnit* real, CUnit* copy) {
        // Without shields the whole loss shows in the hit points, the only value compared. The
        // real unit's loss is measured, not taken to be the full 20 * 256, so whatever reduces the
        // hit is part of the comparison.
        real->shields = copy->shields = 0;
        const int32_t realBefore = real->hitPoints, copyBefore = copy->hitPoints;
        WeaponDamageUnit(20 * 256, real, 0, 1, 0, nullptr, 1);
        WeaponDamageUnit(20 * 256, copy, 0, 1, 0, nullptr, 1);
        EXPECT_EQ(copyBefore - copy->hitPoints, 2 * (realBefore - real->hitPoints));
    }
    static bool Hidden(const CUnit* unit) {
        return unit->sprite && (unit->sprite->spriteFlags & kSpriteHidden);
    }
    static std::vector<CUnit*> Hallucinations(uint8_t player) {
        std::vector<CUnit*> found;
        // A unit with order 0 is passed over even while it is still listed, so a dead
        // hallucination does not count as a live one.
        for (CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == player && u->orderId != 0 && (u->statusFlags & kUnitHallucination))
                found.push_back(u);
        return found;
    }
};

TEST_F(HallucinationsTest, TheSeerMakesTwoCopiesThatTakeDoubleDamageAndPaysOnce) {
    // The second warden stands far from the cast and serves later as the real unit in the damage
    // comparison.
    Start(OpenGround({{kSeer, 0, 600, 600}, {kWarden, 0, 700, 600}, {kWarden, 0, 1500, 1500}}));
    Run(4);
    CUnit* seer = Unit(0);
    CUnit* warden = Unit(1);
    // Energy is kept in 256ths of a point: 150 points are 38400. The field has 16 bits, so 255
    // whole points are the most it can hold.
    seer->energy = 150 * 256;
    Cast(seer, warden, kOrderHallucinate);
    const std::vector<CUnit*> copies = Hallucinations(0);
    ASSERT_EQ(copies.size(), 2u);
    // The two counted here are the wardens placed on the map.
    EXPECT_EQ(OwnedUnitCounts[kWarden][0], 2) << "the copies are not counted";
    // 150 points less a cost of 100 leave 50, or 12800. One point of slack allows for energy
    // regained after the payment, and a second payment would break the lower bound.
    EXPECT_LE(seer->energy, 50 * 256 + 256) << "one cast's energy, for both copies";
    EXPECT_GE(seer->energy, 50 * 256);
    for (const CUnit* copy : copies) {
        EXPECT_EQ(copy->unitType, kWarden);
        // The timer has been running down since the copy was made, so it is checked against a
        // range and not an exact value.
        EXPECT_GT(copy->lifeTimer, 1300);
        EXPECT_LE(copy->lifeTimer, kHallucinationLife);
        EXPECT_EQ(copy->secondaryOrderId, 149);
        EXPECT_TRUE(copy->sprite != nullptr);
    }
    ExpectDoubleDamage(Unit(2), copies[0]);
}

TEST_F(HallucinationsTest, TakingControlMovesTheUnitWithItsCountsAndSupply) {
    Start(OpenGround({{kDuskGiant, 0, 600, 600}, {kWarden, 1, 700, 600}}));
    Run(4);
    CUnit* giant = Unit(0);
    CUnit* warden = Unit(1);
    giant->energy = 200 * 256;
    // Only the change in supply is compared, because the giant and the warden already use some of
    // it before the cast.
    const int32_t usedBefore0 = SupplyTable[kElthari].used[0];
    const int32_t usedBefore1 = SupplyTable[kElthari].used[1];
    const int32_t supply = int32_t(UnitTypeSupplyRequired[kWarden]);
    // With a supply of 0 the two supply checks below would pass even if nothing had moved.
    ASSERT_GT(supply, 0);
    EXPECT_EQ(OwnedUnitCounts[kWarden][1], 1);
    Cast(giant, warden, kOrderTakeControl);
    EXPECT_EQ(warden->owner, 0);
    EXPECT_EQ(OwnedUnitCounts[kWarden][0], 1);
    EXPECT_EQ(OwnedUnitCounts[kWarden][1], 0);
    EXPECT_EQ(CompletedUnitCounts[kWarden][0], 1);
    EXPECT_EQ(SupplyTable[kElthari].used[0], usedBefore0 + supply);
    EXPECT_EQ(SupplyTable[kElthari].used[1], usedBefore1 - supply);
    // Taking control costs the caster its shields as well as 150 of its 200 energy.
    EXPECT_EQ(giant->shields, 0);
    EXPECT_LE(giant->energy, 50 * 256 + 256);
}

TEST_F(HallucinationsTest, TakingControlOfAHallucinationKillsItAndOfAnOwnUnitOnlyEndsTheOrder) {
    Start(OpenGround({{kDuskGiant, 0, 600, 600}, {kWarden, 1, 700, 600}, {kWarden, 0, 600, 700}}));
    Run(4);
    CUnit* giant = Unit(0);
    CUnit* fake = Unit(1);
    giant->energy = 200 * 256;
    // Turns the enemy warden, placed as an ordinary unit, into a hallucination where it stands.
    MarkHallucinationCopy(fake);
    ASSERT_EQ(Hallucinations(1).size(), 1u);
    Cast(giant, fake, kOrderTakeControl);
    EXPECT_TRUE(Hallucinations(1).empty()) << "the hallucination died";
    EXPECT_TRUE(Hallucinations(0).empty()) << "and did not change sides";
    // The one warden counted is the player's own, Unit(2).
    EXPECT_EQ(OwnedUnitCounts[kWarden][0], 1) << "nothing was gained";
    // Read after the first cast, so the check below covers only the order on the own unit. Energy
    // may rise through recovery but must not fall.
    const uint16_t energy = giant->energy;
    Cast(giant, Unit(2), kOrderTakeControl);
    EXPECT_GE(giant->energy, energy);
}

TEST_F(HallucinationsTest, TheDrainTurnsEnergyIntoDamageAndCostsNothingWhenThereIsNone) {
    Start(OpenGround({{kDuskGiant, 0, 600, 600}, {kSeer, 1, 700, 600}, {kSeer, 1, 600, 700}}));
    Run(4);
    CUnit* giant = Unit(0);
    CUnit* full = Unit(1);
    CUnit* empty = Unit(2);
    giant->energy = 200 * 256;
    full->energy = 30 * 256;
    full->shields = 0;
    empty->energy = 0;
    const int32_t before = full->hitPoints;
    Cast(giant, full, kOrderDrainEnergy);
    // A value under 256 is less than one whole point.
    EXPECT_LT(full->energy, 256) << "all of it went (and a little came back since)";
    // The target had 30 points of energy to lose; the bound of 20 hit points leaves room for
    // whatever softens the damage or heals it afterwards.
    EXPECT_LT(full->hitPoints, before - 20 * 256);
    const uint16_t energy = giant->energy;
    // The drain costs 50 of the giant's 200 points, with one point of slack for recovery.
    EXPECT_LE(energy, 150 * 256 + 256);
    const int32_t emptyBefore = empty->hitPoints;
    Send(0, SelectBytes({UnitToId(giant)}));
    Send(0, CastBytes(empty, kOrderDrainEnergy));
    // The target's energy is held at nothing while the cast runs.
    for (int i = 0; i < 200 && (i == 0 || giant->orderId == kOrderDrainEnergy); ++i) {
        // Cast cannot be used here: the energy has to be cleared before each frame, or the little
        // that comes back would be drained and do damage.
        empty->energy = 0;
        Run(1);
    }
    EXPECT_EQ(empty->hitPoints, emptyBefore);
    EXPECT_GE(giant->energy, energy) << "draining nothing costs nothing";
    // Shows that the order ended by itself and the loop did not just reach its limit.
    EXPECT_NE(giant->orderId, kOrderDrainEnergy);
}

TEST_F(HallucinationsTest, WithNoRoomRoundTheTargetTheFirstCopyGoesNoSecondIsTriedAndTheSeerPays) {
    // The warden stands alone on one tile in the middle of a wide block of
    // wall: no copy finds a spot within reach of it.
    harness::Scenario s = OpenGround({{kSeer, 0, 656, 896}, {kWarden, 1, 656, 656}});
    // The wall covers 13 by 13 tiles. Tile 20 spans pixels 640 to 671, so its centre is the
    // warden's 656, while the seer at y 896 stands in row 28, just below the wall.
    for (uint32_t row = 14; row <= 26; ++row)
        for (uint32_t column = 14; column <= 26; ++column)
            s.picture[row][column] = (row == 20 && column == 20) ? '.' : '#';
    Start(s);
    Run(4);
    CUnit* seer = Unit(0);
    CUnit* warden = Unit(1);
    ASSERT_TRUE(seer && warden);
    // Had the warden been shifted while being placed, it would no longer be the enclosed target
    // this test needs.
    ASSERT_EQ(SpriteX(*warden), 656);
    seer->energy = 150 * 256;
    const uint32_t unitsBefore = UnitCount;
    const auto ownedBefore = OwnedUnits(0);
    Cast(seer, warden, kOrderHallucinate);
    Run(2); // a unit removed at once leaves its record at the next frame's end
    // The order must be over, not merely cut off by the frame limit in Cast.
    EXPECT_NE(seer->orderId, kOrderHallucinate);
    EXPECT_TRUE(Hallucinations(0).empty()) << "the copy without room was removed";
    EXPECT_EQ(UnitCount, unitsBefore) << "and no record is left of it or of a second one";
    EXPECT_EQ(OwnedUnits(0), ownedBefore);
    EXPECT_LE(seer->energy, 50 * 256 + 256) << "the cast is paid all the same";
}

TEST_F(HallucinationsTest, ACopiedCrawlerComesWithHallucinatedChargesAllDocked) {
    Start(OpenGround({{kSeer, 0, 600, 600}, {kCrawler, 1, 700, 600}}));
    Run(4);
    CUnit* seer = Unit(0);
    CUnit* crawler = Unit(1);
    ASSERT_TRUE(seer && crawler);
    ASSERT_TRUE(DockCharge(crawler) && DockCharge(crawler) && DockCharge(crawler));
    // One of the three charges is sent out so that the copies have both docked and launched ones
    // to count: 2 + 1 gives the 3 expected in each copy.
    ASSERT_NE(LaunchHangarChild(crawler), nullptr);
    ASSERT_EQ(DockedChildCount(crawler), 2);
    ASSERT_EQ(LaunchedChildCount(crawler), 1);
    seer->energy = 150 * 256;
    Cast(seer, crawler, kOrderHallucinate);
    std::vector<CUnit*> copies;
    // The copied charges have the same owner and flag as the copied crawlers, so the type has to
    // tell them apart.
    for (CUnit* u : Hallucinations(0))
        if (u->unitType == kCrawler)
            copies.push_back(u);
    ASSERT_EQ(copies.size(), 2u);
    for (const CUnit* copy : copies) {
        EXPECT_EQ(DockedChildCount(copy), 3) << "docked and launched charges, all docked";
        EXPECT_EQ(LaunchedChildCount(copy), 0);
        uint32_t listed = 0;
        // Walking the links as well as reading the count shows that the two agree, and that each
        // child points back to its own copy and not to the real crawler.
        for (const CUnit* child = FirstDockedChild(copy); child; child = NextHangarChild(child), ++listed) {
            EXPECT_EQ(child->unitType, kCharge);
            EXPECT_EQ(child->owner, 0);
            EXPECT_TRUE(child->statusFlags & kUnitHallucination);
            EXPECT_EQ(HangarParentOf(child), copy);
            EXPECT_TRUE(Hidden(child));
        }
        EXPECT_EQ(listed, 3u);
    }
    EXPECT_EQ(DockedChildCount(crawler), 2) << "the real crawler keeps its own";
    EXPECT_EQ(OwnedUnitCounts[kCharge][0], 0) << "no charge of the seer's player is counted";
}

TEST_F(HallucinationsTest, AMapUnitMarkedAsAHallucinationStartsAsOne) {
    harness::UnitPlacement fake{kWarden, 0, 700, 600};
    // This state bit makes the placed unit a hallucination; the first warden goes without it for
    // comparison.
    fake.states = 0x8;
    Start(OpenGround({{kWarden, 0, 600, 600}, fake}));
    Run(2);
    CUnit* real = Unit(0);
    CUnit* copy = Unit(1);
    ASSERT_TRUE(real && copy);
    EXPECT_FALSE(real->statusFlags & kUnitHallucination);
    EXPECT_TRUE(copy->statusFlags & kUnitHallucination);
    EXPECT_EQ(OwnedUnitCounts[kWarden][0], 1) << "only the real warden is counted";
    EXPECT_EQ(CompletedUnitCounts[kWarden][0], 1);
    EXPECT_GT(copy->lifeTimer, 1300);
    EXPECT_LE(copy->lifeTimer, kHallucinationLife);
    EXPECT_EQ(copy->secondaryOrderId, kHallucinationUpkeep);
    EXPECT_EQ(copy->buttonSet, kHallucinationButtons);
    ExpectDoubleDamage(real, copy);
}

TEST_F(HallucinationsTest, UnitsATriggerCreatesWithAHallucinationPropertyAreHallucinations) {
    Start(OpenGround({{kWarden, 0, 600, 600}}));
    Run(2);
    // The bit is set in both fields, the states themselves and the mask saying which of them are
    // valid.
    UnitPropertySlots[0].validStates = UnitPropertySlots[0].states = 0x8;
    Locations[0] = TLOCATION{864, 864, 928, 928, 0, 0};
    TACTION create;
    create.id = 44; // create units with properties
    // Locations and property slots are numbered from 1 in the action, so location 1 is
    // Locations[0] and operand 1 is UnitPropertySlots[0].
    create.location = 1;
    create.player = 0;
    create.unitType = kWarden;
    // The modifier is the number of units to create, matched by the two found below.
    create.modifier = 2;
    create.operand = 1;
    RunTriggerAction(create);
    const std::vector<CUnit*> made = Hallucinations(0);
    ASSERT_EQ(made.size(), 2u);
    for (const CUnit* unit : made) {
        EXPECT_EQ(unit->unitType, kWarden);
        EXPECT_EQ(unit->secondaryOrderId, kHallucinationUpkeep);
        EXPECT_LE(unit->lifeTimer, kHallucinationLife);
    }
    EXPECT_EQ(OwnedUnitCounts[kWarden][0], 1) << "only the map's warden is counted";
}

TEST_F(HallucinationsTest, ACrawlerMadeAHallucinationTakesItsDockedChargesWithIt) {
    Start(OpenGround({{kCrawler, 1, 700, 600}}));
    Run(2);
    CUnit* crawler = Unit(0);
    ASSERT_NE(crawler, nullptr);
    ASSERT_TRUE(DockCharge(crawler) && DockCharge(crawler));
    // The docked charges count as owned units at first, which gives the zero checked after the
    // change its meaning.
    ASSERT_EQ(OwnedUnitCounts[kCharge][1], 2);
    MakeHallucination(crawler);
    EXPECT_TRUE(crawler->statusFlags & kUnitHallucination);
    EXPECT_EQ(DockedChildCount(crawler), 2) << "the charges stay docked";
    for (const CUnit* child = FirstDockedChild(crawler); child; child = NextHangarChild(child))
        EXPECT_TRUE(child->statusFlags & kUnitHallucination);
    EXPECT_EQ(OwnedUnitCounts[kCrawler][1], 0);
    EXPECT_EQ(OwnedUnitCounts[kCharge][1], 0);
    // A second call changes nothing (and counts nothing twice).
    MakeHallucination(crawler);
    // Taking the crawler off the count a second time would move it away from 0.
    EXPECT_EQ(OwnedUnitCounts[kCrawler][1], 0);
}

} // namespace
} // namespace matchtest
