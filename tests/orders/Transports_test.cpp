/*
 * Exercises boarding, unloading and hangar capacity on a 64 by 64 map of walkable tiles. The
 * fixture builds the map and its path regions, installs the order and transport services, then
 * gives a few unit types fixed capacities and sizes. Most tests load units through LoadUnitInto
 * and check both ends of the link: the carrier's slot, which holds a unit id, and the unit's flags
 * and linkedUnit pointer. Upgrade levels reach the code through a hook that reads a global table.
 * Hooks and research tables are shared state, so the fixture puts them back after each test.
 */
#include "orders/Transports.h"

#include "objects/UnitAccessors.h"
#include "orders/CombatInstall.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/Research.h"
#include "orders/TransportOrders.h"
#include "orders/UnitQueries.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <array>

namespace {

using orderstest::kElthariFighter;
using orderstest::kFighter;
using orderstest::kKrilFighter;
using orderstest::kTank;

// The install's types dressed as carriers for these tests: a flyer of the
// second race as the mobile transport and its supply building as the bunker.
constexpr uint16_t kTransport = 11;
constexpr uint16_t kBunker = 109;
constexpr uint16_t kHangarSmall = 72;
constexpr uint16_t kHangarLarge = 83; // the crawler (its champion, 81, is a hero with room for ten)

// Levels by player, then upgrade. It is global because the hook that reads it is a lambda without
// captures, and SetUp clears it so that no level carries over into the next test.
std::array<std::array<uint8_t, kUpgradeTypeCount>, kPlayerCount> gLevel{};

class TransportsTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        // Free spots round a carrier are searched over the map's regions.
        ASSERT_TRUE(InstallBuiltMap(BuildMapFromTiles(std::vector<std::string>(64, std::string(64, '.')))));
        ASSERT_EQ(CreatePathRegions(), 1u);
        InstallOrderQueueServices();
        InstallMoveTargets();
        InstallNewUnitSpots();
        InstallUnitQueries();
        InstallTransports();
        InstallTransportOrders();
        // The tests count with these numbers: a tank fills half of the transport, an Elthari
        // fighter a quarter, and either of the one-slot fighters an eighth.
        UnitTypeTransportCapacity[kTransport] = 8;
        UnitTypeTransportCapacity[kBunker] = 4;
        UnitTypeTransportSize[kFighter] = 1;
        UnitTypeTransportSize[kTank] = 4;
        UnitTypeTransportSize[kElthariFighter] = 2;
        UnitTypeTransportSize[kKrilFighter] = 1;
        gLevel = {};
        ResearchTables t;
        t.upgradeLevel = [](uint8_t p, uint8_t u) { return gLevel[p][u]; };
        // The tables in use before are kept so that TearDown can put them back.
        previousTables_ = SetResearchTables(t);
    }
    // The hooks and path data set up here are released before the base class takes down the world
    // they were built on.
    void TearDown() override {
        SetResearchTables(previousTables_);
        SetUnitQueryHooks({});
        SetOrderQueueHooks({});
        FreePathingData();
        UnitWorld::TearDown();
    }

    // Carriers belong to player 0, so units that a test wants to board are made for player 0 too.
    CUnit* Carrier(uint16_t type, int16_t x = 640, int16_t y = 640) {
        CUnit* carrier = Make(type, x, y, 0);
        carrier->statusFlags |= kUnitFullMovement;
        return carrier;
    }
    // A failed ASSERT leaves only this helper. The test is marked as failed but runs on after the
    // call.
    static void Load(CUnit* carrier, CUnit* unit) { ASSERT_TRUE(LoadUnitInto(carrier, unit)); }

    ResearchTables previousTables_;
};

TEST_F(TransportsTest, RoomIsCountedInSlotsTaken) {
    struct Case {
        const char* what;
        uint16_t carrier;
        std::vector<uint16_t> aboard;
        uint16_t boarding;
        bool loads;
    };
    // After a tank and a two-slot unit, 6 of 8 slots are taken: two more make 8 and fit, four more
    // make 10 and do not. A tank's 4 slots would just fill the empty bunker, so its refusal there
    // comes from the unit's size and not from lack of room.
    const Case cases[] = {
        {"4 + 2 of 8 leave room for 2", kTransport, {kTank, kElthariFighter}, kElthariFighter, true},
        {"4 + 2 of 8 leave no room for 4", kTransport, {kTank, kElthariFighter}, kTank, false},
        {"a bunker takes the second race's one-slot units", kBunker, {}, kFighter, true},
        {"a bunker refuses the second race's two-slot units", kBunker, {}, kTank, false},
        {"a bunker refuses another race", kBunker, {}, kKrilFighter, false},
    };
    int16_t x = 100;
    for (const Case& c : cases) {
        // Cases share one world and their units stay in it, so each moves 300 pixels on, with
        // carriers at x = 400, 700 and so on up to 1600.
        x = int16_t(x + 300);
        CUnit* carrier = Carrier(c.carrier, x, 1000);
        for (uint16_t type : c.aboard)
            Load(carrier, Make(type, x, 400, 0));
        CUnit* unit = Make(c.boarding, x, 600, 0);
        EXPECT_EQ(CanLoadUnit(carrier, unit), c.loads) << c.what;
    }
}

TEST_F(TransportsTest, NoUnitBoardsAnotherPlayersOrAnUnfinishedOrDisabledCarrier) {
    CUnit* carrier = Carrier(kTransport);
    CUnit* enemy = Make(kFighter, 320, 320, 1);
    CUnit* own = Make(kFighter, 360, 320, 0);
    EXPECT_FALSE(CanLoadUnit(carrier, enemy));
    EXPECT_TRUE(CanLoadUnit(carrier, own));
    // One obstacle is tried at a time. The freeze is lifted again before the completed flag is
    // cleared, so the last refusal can come only from the unfinished carrier.
    carrier->freezeTimer = 3;
    EXPECT_FALSE(CanLoadUnit(carrier, own));
    carrier->freezeTimer = 0;
    carrier->statusFlags &= ~kUnitCompleted;
    EXPECT_FALSE(CanLoadUnit(carrier, own));
}

TEST_F(TransportsTest, CapacityIsClampedToTheSlotsAndSizeZeroTakesOne) {
    // A capacity of 200 must be cut to the 8 slots a carrier has. Size 0 must count as one slot,
    // otherwise eight fighters would use no room and the total below would be 0.
    UnitTypeTransportCapacity[kTransport] = 200;
    UnitTypeTransportSize[kFighter] = 0;
    CUnit* carrier = Carrier(kTransport);
    EXPECT_EQ(TransportCapacity(kTransport), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        CUnit* unit = Make(kFighter, int16_t(200 + 20 * i), 320, 0);
        ASSERT_TRUE(CanLoadUnit(carrier, unit)) << i;
        Load(carrier, unit);
    }
    CUnit* ninth = Make(kFighter, 400, 400, 0);
    EXPECT_FALSE(CanLoadUnit(carrier, ninth));
    // Loading is tried even though the check has refused, since LoadUnitInto must hold by itself:
    // it finds no free slot, returns false and leaves the unit's carried flag clear.
    EXPECT_FALSE(LoadUnitInto(carrier, ninth)) << "no free slot: the unit is not taken";
    EXPECT_FALSE(ninth->statusFlags & kUnitCarried);
    EXPECT_EQ(UsedTransportSpace(carrier), 8u);
}

TEST_F(TransportsTest, ADeadOrReplacedUnitInASlotCountsAsFree) {
    CUnit* carrier = Carrier(kTransport);
    CUnit* tank = Make(kTank, 320, 320, 0);
    Load(carrier, tank);
    EXPECT_TRUE(HasLoadedUnits(carrier));
    EXPECT_EQ(UsedTransportSpace(carrier), 4u);
    // The slot stores an id that includes the generation, so raising it makes the stored id stale
    // although the slot is not empty. The queries must all treat it as free, and slot 0 is offered
    // again.
    RaiseUnitGeneration(tank); // the record now belongs to another unit
    EXPECT_FALSE(HasLoadedUnits(carrier));
    EXPECT_EQ(UsedTransportSpace(carrier), 0u);
    EXPECT_EQ(FirstLoadedUnit(carrier), nullptr);
    EXPECT_EQ(FreeLoadSlot(carrier), 0);
}

TEST_F(TransportsTest, ALoadedUnitLeavesTheMapAndComesBackBesideItsCarrier) {
    CUnit* carrier = Carrier(kTransport);
    CUnit* unit = Make(kFighter, 320, 320, 0);
    Load(carrier, unit);
    // Loading has to change several things together: flag, back pointer, hidden sprite, unit list
    // and slot. If one were missed, the unit could be on the map and aboard at once.
    EXPECT_TRUE(unit->statusFlags & kUnitCarried);
    EXPECT_EQ(unit->linkedUnit, carrier);
    EXPECT_TRUE(SpriteFlags(unit->sprite) & kSpriteHidden);
    EXPECT_TRUE(InList(HiddenUnitList(), unit));
    EXPECT_FALSE(InList(ActiveUnitList(), unit));
    EXPECT_EQ(carrier->loadedUnits[0], UnitToId(unit));

    ASSERT_TRUE(UnloadUnit(unit));
    EXPECT_FALSE(unit->statusFlags & kUnitCarried);
    EXPECT_EQ(carrier->loadedUnits[0], 0);
    EXPECT_TRUE(InList(ActiveUnitList(), unit));
    EXPECT_FALSE(SpriteFlags(unit->sprite) & kSpriteHidden);
    EXPECT_LE(DistanceToPoint(*unit, SpriteX(*carrier), SpriteY(*carrier)), 64);
    // Unloading starts two waits: the carrier's timer holds back its next unloading, and the
    // unit's cooldown holds back its spells.
    EXPECT_EQ(carrier->mainTimer, kUnloadPauseFrames);
    EXPECT_EQ(unit->spellCooldown, 30) << "an unloaded unit cannot cast at once";
}

TEST_F(TransportsTest, LeavingClearsNoSlotThatHoldsAnotherUnit) {
    CUnit* carrier = Carrier(kTransport);
    CUnit* aboard = Make(kFighter, 320, 320, 0);
    Load(carrier, aboard);
    CUnit* stray = Make(kFighter, 360, 320, 0);
    stray->statusFlags |= kUnitCarried;
    stray->linkedUnit = carrier; // claims the carrier but holds no slot
    // The slot must be compared with the leaving unit before it is cleared, or the fighter really
    // aboard would be lost. The stray's own flag and pointer are still reset.
    LeaveTransport(stray, true);
    EXPECT_EQ(carrier->loadedUnits[0], UnitToId(aboard));
    EXPECT_FALSE(stray->statusFlags & kUnitCarried);
    EXPECT_EQ(stray->linkedUnit, nullptr);
}

TEST_F(TransportsTest, ABunkerUnloadsAllInOneRunAMobileCarrierOneAPause) {
    CUnit* bunker = Carrier(kBunker, 640, 640);
    CUnit* transport = Carrier(kTransport, 1200, 1200);
    for (int16_t i = 0; i < 3; ++i) {
        Load(bunker, Make(kFighter, int16_t(200 + 30 * i), 200, 0));
        Load(transport, Make(kFighter, int16_t(200 + 30 * i), 300, 0));
    }
    IssueImmediateOrder(bunker, kOrderUnloadAll);
    // One run empties the bunker of all three and ends the order, so no pause comes between its
    // units.
    OrderUnloadAll(bunker);
    EXPECT_FALSE(HasLoadedUnits(bunker));
    EXPECT_NE(bunker->orderId, kOrderUnloadAll);

    IssueImmediateOrder(transport, kOrderUnloadAll);
    // The first run takes the transport from 3 units to 2 and starts the pause, during which a
    // second run changes nothing. Clearing mainTimer stands for the pause running out, and the
    // next run leaves 1. With a unit still aboard, the order goes on.
    OrderUnloadAll(transport);
    EXPECT_EQ(UsedTransportSpace(transport), 2u);
    OrderUnloadAll(transport); // still pausing
    EXPECT_EQ(UsedTransportSpace(transport), 2u);
    transport->mainTimer = 0;
    OrderUnloadAll(transport);
    EXPECT_EQ(UsedTransportSpace(transport), 1u);
    EXPECT_EQ(transport->orderId, kOrderUnloadAll);
}

TEST_F(TransportsTest, AUnitWithNoSpotStaysInside) {
    CUnit* transport = Carrier(kTransport);
    CUnit* unit = Make(kFighter, 320, 320, 0);
    Load(transport, unit);
    // The flags are cleared after loading, so the search for a spot fails only when the unit tries
    // to leave. A failed unload must leave it carried and in its slot.
    for (uint32_t i = 0; i < 64u * 64u; ++i)
        TileFlags[i] = 0; // nothing walkable is left
    EXPECT_FALSE(UnloadUnit(unit));
    EXPECT_TRUE(unit->statusFlags & kUnitCarried);
    EXPECT_EQ(FirstLoadedUnit(transport), unit);
}

TEST_F(TransportsTest, AComputerCarrierThatCannotUnloadHandsItselfToItsPlayer) {
    // Static because the hook is a plain function without captures. It is cleared on the next
    // line, since a static keeps its value if the test runs again in the same process.
    static CUnit* handedOver = nullptr;
    handedOver = nullptr;
    // The hooks in use are copied and one is changed, so the other generic order hooks keep
    // working; the old set is put back at the end.
    GenericOrderHooks hooks = GenericOrderHooksInUse();
    hooks.aiUnloadFailed = [](CUnit* carrier) { handedOver = carrier; };
    const GenericOrderHooks previous = SetGenericOrderHooks(hooks);
    CUnit* human = Carrier(kTransport, 640, 640);
    CUnit* computer = Carrier(kTransport, 1200, 1200);
    int recordHandle = 0; // only a handle: the order code never reads the record
    computer->aiRecord = reinterpret_cast<AiUnitRecord*>(&recordHandle);
    Load(human, Make(kFighter, 320, 320, 0));
    Load(computer, Make(kFighter, 320, 400, 0));
    for (uint32_t i = 0; i < 64u * 64u; ++i)
        TileFlags[i] = 0; // no spot to unload on
    IssueImmediateOrder(human, kOrderUnloadAll);
    IssueImmediateOrder(computer, kOrderUnloadAll);
    // Both carriers fail for the same reason and differ in aiRecord. Without one the order ends
    // and the hook stays silent; with one the hook is called and the order is left as it was.
    OrderUnloadAll(human);
    EXPECT_EQ(handedOver, nullptr);
    EXPECT_NE(human->orderId, kOrderUnloadAll) << "a player's carrier ends the order";
    OrderUnloadAll(computer);
    EXPECT_EQ(handedOver, computer);
    EXPECT_EQ(computer->orderId, kOrderUnloadAll) << "the computer player decides what comes next";
    EXPECT_TRUE(HasLoadedUnits(computer));
    // The record is a local variable of this test, so the pointer must not outlast it.
    computer->aiRecord = nullptr;
    SetGenericOrderHooks(previous);
}

TEST_F(TransportsTest, TheTransportOrderedToTheUnitIsPreferredOverACloserOne) {
    CUnit* unit = Make(kFighter, 320, 320, 0);
    CUnit* near = Carrier(kTransport, 400, 320);
    CUnit* far = Carrier(kTransport, 1400, 1400);
    CUnit* found = nullptr;
    EXPECT_TRUE(FindTransportFor(unit, &found));
    EXPECT_EQ(found, near);
    // The far carrier is 1080 pixels away on both axes, the near one 80 on one. A target pointing
    // at the unit must outweigh that distance.
    far->orderTarget.unit = unit;
    EXPECT_TRUE(FindTransportFor(unit, &found));
    EXPECT_EQ(found, far);
    (void)near;
}

TEST_F(TransportsTest, HangarCapacityGrowsWithItsUpgrade) {
    // A bare unit outside the pool is enough here, because the hangar rules are asked with just an
    // owner and a type set.
    CUnit parent;
    parent.owner = 0;
    parent.unitType = kHangarSmall;
    EXPECT_EQ(HangarCapacity(&parent), 4u);
    EXPECT_EQ(HangarChildType(&parent), 73);
    gLevel[0][43] = 1;
    EXPECT_EQ(HangarCapacity(&parent), 8u);
    parent.unitType = kHangarLarge;
    // Upgrade 43 is still at level 1 but does not help this type, which stays at 5 until its own
    // upgrade, 36, raises it to 10. The small hangar went from 4 to 8.
    EXPECT_EQ(HangarCapacity(&parent), 5u);
    EXPECT_EQ(HangarChildType(&parent), 85);
    gLevel[0][36] = 1;
    EXPECT_EQ(HangarCapacity(&parent), 10u);
}

} // namespace

namespace {

TEST_F(TransportsTest, FiringFromABunkerFlashesAtThePortItFaces) {
    InitThingies();
    CUnit* bunker = Carrier(kBunker, 640, 640);
    CUnit* unit = Make(kFighter, 320, 320, 0);
    SpriteTypeImage[377] = SpriteTypeImage[unit->sprite->spriteType]; // the install draws no flash
    Load(bunker, unit);
    ASSERT_TRUE(unit->statusFlags & kUnitInBuilding);
    // Walks the whole list and collects the sprites of type 377, so it can be asked again after
    // each shot.
    auto flashes = [] {
        std::vector<const CThingy*> found;
        for (const CThingy* t = ThingyList.head; t; t = t->next)
            if (t->sprite && t->sprite->spriteType == 377)
                found.push_back(t);
        return found;
    };
    ASSERT_TRUE(flashes().empty());
    BunkerFiringFlash(unit);
    const std::vector<const CThingy*> found = flashes();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->sprite->elevation, unit->sprite->elevation + 1);
    // The horizontal and vertical distances from the bunker's centre are added, so a flash 100
    // right and 100 down counts as 200 and passes.
    EXPECT_LE(std::abs(found[0]->sprite->x - 640) + std::abs(found[0]->sprite->y - 640), 256)
        << "the port is on the bunker";
    CUnit* outside = Make(kFighter, 900, 900, 0);
    BunkerFiringFlash(outside);
    // The first flash is still in the list, so the count must stay at 1 rather than return to 0.
    EXPECT_EQ(flashes().size(), 1u) << "a unit outside any bunker shows no flash";
}

} // namespace
