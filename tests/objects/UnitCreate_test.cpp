#include "objects/UnitCreate.h"

#include "objects/FlingyTypes.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "pathing/Repulse.h"
#include "pathing/UnitFinder.h"
#include "scenario/ScenarioSections.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tests/objects/ObjectsTestSupport.h"
#include "tools/TblWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Types of the synthetic install.
constexpr uint16_t kMarine = 0; // Orvani fighter: 40 hit points, build time 360
constexpr uint16_t kTank = 5;   // with its turret, type 6
constexpr uint16_t kTurret = 6;
constexpr uint16_t kWorker = 7;
constexpr uint16_t kCarrier = 11;  // eight passengers
constexpr uint16_t kCommand = 106; // Orvani main building
constexpr uint16_t kGasBuilding = 110;
constexpr uint16_t kShieldedHall = 154; // Elthari main building, 1000 shields
constexpr uint16_t kBunker = 125;
constexpr uint16_t kGasVent = 188;

// What the services saw.
struct Calls {
    std::vector<std::pair<CUnit*, uint8_t>> orders;
    std::vector<CUnit*> killed;
    std::vector<CUnit*> unloadAsked;
    std::vector<std::string> lines;
    std::vector<CUnit*> ordersCleared;
    uint32_t cancelledPlacement = 0;
    uint32_t endedTargeting = 0;
    std::vector<uint32_t> selectionCounts;
    bool refusePlacement = false;
    uint32_t unloadRoom = 0; // passengers that still find room
};
// Global because the service lambdas capture nothing. SetUp empties it, and a test that loops over
// cases has to empty it itself.
Calls gCalls;

// Returns a fresh set, so a test can replace one service, such as playerSlotType or findFreeSpot,
// and install the result while the rest keep recording.
UnitServices RecordingServices() {
    UnitServices s;
    s.issueImmediateOrder = [](CUnit* unit, uint8_t order) { gCalls.orders.emplace_back(unit, order); };
    s.killUnit = [](CUnit* unit) { gCalls.killed.push_back(unit); };
    s.unloadUnit = [](CUnit* unit) {
        gCalls.unloadAsked.push_back(unit);
        // Lets the first unloadRoom passengers out and refuses the others, so a test can have both
        // outcomes in one removal.
        if (gCalls.unloadRoom == 0)
            return false;
        --gCalls.unloadRoom;
        return true;
    };
    s.printTextLine = [](const char* text, uint8_t) { gCalls.lines.emplace_back(text); };
    s.removeOrdersTargeting = [](CUnit* unit, const CUnit*) { gCalls.ordersCleared.push_back(unit); };
    s.checkCreatePlacement = [](uint8_t, uint16_t, int32_t, int32_t) { return !gCalls.refusePlacement; };
    s.cancelPlacement = [] { ++gCalls.cancelledPlacement; };
    s.endOrderTargeting = [] { ++gCalls.endedTargeting; };
    s.setSelection = [](CUnit* const*, uint32_t count) { gCalls.selectionCounts.push_back(count); };
    return s;
}

class UnitCreateTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        // The archive must be open before the two table loaders below read from it.
        archive = objectstest::OpenDatakitArchive(home);
        LoadUnitTables();
        LoadFlingyTypes();
        ASSERT_TRUE(SetMapSize(64, 64));
        for (uint32_t i = 0; i < 64u * 64u; ++i)
            TileFlags[i] = kTileWalkable;
        // The fake sprites also keep flags and can be freed.
        SpriteOps ops = Sprites();
        ops.setFlags = [](CSprite* s, uint8_t set, uint8_t clear) {
            // Clearing comes after setting, so a bit named in both ends up clear.
            objectstest::Fake(s)->flags = uint8_t((objectstest::Fake(s)->flags | set) & ~clear);
        };
        ops.free = [](CSprite* s) { objectstest::Fake(s)->hasImages = false; };
        SetSpriteOps(ops);
        // Hooks are emptied first and then installed by the code under test, and the pool is
        // initialised after that, so it starts with the hooks this test needs.
        SetUnitPoolHooks(UnitPoolHooks{});
        InstallUnitCreation();
        InstallUnitSpatialIndexes();
        SetUnitServices(RecordingServices());
        gCalls = Calls{};
        ResetMatchShared();
        InitUnitPool();
        ClearRepulseGrid();
    }
    void TearDown() override {
        SetUnitServices({});
        SetUnitPoolHooks(UnitPoolHooks{});
        ResetUnitPool();
        // TearDown also runs when SetUp stopped at a failed ASSERT, so the archive may still be
        // null. It is closed before the file layer is shut down.
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
    }

    static bool InList(UnitList list, const CUnit* unit) {
        for (CUnit* u = list.head; u; u = u->Next()) {
            if (u == unit)
                return true;
        }
        return false;
    }

    // Follows the playerNext links from the unit's present owner. After a change of owner it
    // therefore searches the new owner's list.
    static bool InPlayerList(const CUnit* unit) {
        for (CUnit* u = PlayerUnitList(unit->owner); u; u = u->playerNext) {
            if (u == unit)
                return true;
        }
        return false;
    }

    // EXPECT lets the helper return null, so tests that go on to use the unit assert on it
    // themselves where they need to stop.
    CUnit* Made(uint16_t type, int16_t x, int16_t y, uint8_t player = 0) {
        CUnit* unit = CreateUnit(type, x, y, player);
        EXPECT_NE(unit, nullptr) << type;
        if (unit) {
            EXPECT_TRUE(CompleteUnitCreation(unit));
        }
        return unit;
    }

    objectstest::FakeSprites sprites;
    HKARCHIVE archive = nullptr;
};

TEST_F(UnitCreateTest, ANewRecordTakesEveryFieldOfTheTable) {
    // The record that the first creation takes holds leftovers of an earlier unit.
    CUnit& record = UnitTable[0];
    record.lifeTimer = 9;
    record.effectSource = &UnitTable[5];
    record.buildUnit = &UnitTable[6];
    record.secondaryOrderId = 40;
    record.rallyUnit = &UnitTable[7];
    record.typeData.Pointer(1) = &UnitTable[8];
    record.typeData.Pointer(7) = &UnitTable[8];
    record.typeData.Byte(20) = 3;
    record.statusFlags = 0xFFFFFFFF;
    record.orderQueueHead = reinterpret_cast<TORDERNODE*>(&UnitTable[9]);
    // The largest generation, so the next one has to wrap to 0.
    record.generation = 31;

    CUnit* unit = CreateUnit(kMarine, 500, 500, 2);
    ASSERT_EQ(unit, &record);
    // Wide integers let pointers, flags and list membership share one table; pointers and
    // memberships are compared as 0 or 1.
    struct Field {
        const char* name;
        int64_t value;
        int64_t expected;
    };
    const Field kFields[] = {
        {"previousHitPoints", unit->previousHitPoints, 1},
        {"lifeTimer", unit->lifeTimer, 0},
        {"effectSource", unit->effectSource != nullptr, 0},
        {"buildUnit", unit->buildUnit != nullptr, 0},
        {"secondaryOrderId", unit->secondaryOrderId, 23},
        {"rallyUnit", unit->rallyUnit != nullptr, 0},
        {"typeData word 1", unit->typeData.Pointer(1) != nullptr, 0},
        {"typeData word 7", unit->typeData.Pointer(7) != nullptr, 0},
        {"typeData byte 20", unit->typeData.Byte(20), 0},
        {"orderQueueHead", unit->orderQueueHead != nullptr, 0},
        {"owner", unit->owner, 2},
        {"unitType", unit->unitType, kMarine},
        {"orderId", unit->orderId, 23},
        {"orderUnitType", unit->orderUnitType, 228},
        {"lastDamagePlayer", unit->lastDamagePlayer, 8},
        {"shields", unit->shields, 0},
        {"energy", unit->energy, 0},
        {"statusFlags", unit->statusFlags, 0x130000}, // ground pathing, able to move, turns to its targets
        {"pathingFlags", unit->pathingFlags, 1},
        {"remainingBuildTime", unit->remainingBuildTime, 360},
        {"buildHitPointStep", unit->buildHitPointStep, 26}, // ceil((10240 - 1024) / 360)
        {"trainQueueSlot", unit->trainQueueSlot, 0},
        {"trainQueue[4]", unit->trainQueue[4], 228},
        {"generation", unit->generation, 0}, // 31 + 1 modulo 32
        {"buttonSet", unit->buttonSet, 231},
        {"randomByte", unit->randomByte, 0},
        {"hitPoints", unit->hitPoints, 1024},
        {"finderIndices[2]", unit->finderIndices[2], -1},
        {"visibilityMask", unit->visibilityMask, 0xFFFFFFFF},
        {"subunit", unit->subunit != nullptr, 0},
        {"sprite hidden", SpriteFlags(unit->sprite) & kSpriteHidden, kSpriteHidden},
        {"in the hidden list", InList(HiddenUnitList(), unit), 1},
        {"in the active list", InList(ActiveUnitList(), unit), 0},
        {"first of its player", PlayerUnitList(2) == unit, 1},
    };
    for (const Field& f : kFields)
        EXPECT_EQ(f.value, f.expected) << f.name;

    // An unfinished fighter sits hidden with a tenth of its hit points. Completion fills them,
    // clears the build time, gives it its own button set, and moves it to the active list and into
    // the finder.
    ASSERT_TRUE(CompleteUnitCreation(unit));
    const Field kCompleted[] = {
        {"hitPoints", unit->hitPoints, 40 * 256},
        {"remainingBuildTime", unit->remainingBuildTime, 0},
        {"buttonSet", unit->buttonSet, kMarine},
        {"completed", unit->statusFlags & kUnitCompleted, 1},
        {"sprite hidden", SpriteFlags(unit->sprite) & kSpriteHidden, 0},
        {"in the active list", InList(ActiveUnitList(), unit), 1},
        {"in the hidden list", InList(HiddenUnitList(), unit), 0},
        {"in the finder", unit->finderIndices[kFinderLeft] >= 0, 1},
    };
    for (const Field& f : kCompleted)
        EXPECT_EQ(f.value, f.expected) << f.name;
    // One order in total after both steps, so creating and completing a unit must not issue two.
    ASSERT_EQ(gCalls.orders.size(), 1u);
    EXPECT_EQ(gCalls.orders[0].second, UnitTypeHumanIdleOrder[kMarine]) << "a human's unit idles";
}

TEST_F(UnitCreateTest, FirstOrdersFollowTheSlotType) {
    UnitServices s = RecordingServices();
    // Player 1 gets slot type 1, player 2 slot type 7 and the rest type 2, which covers the two
    // cases that differ from a human's.
    s.playerSlotType = [](uint8_t player) -> uint8_t { return player == 1 ? 1 : player == 2 ? 7 : 2; };
    SetUnitServices(s);
    // Set to a known value so that the order can be traced to this column. The unit of slot type 7
    // gets 162 and so does not take its order from here.
    UnitTypeComputerIdleOrder[kMarine] = 156;
    Made(kMarine, 300, 300, 1);
    Made(kMarine, 400, 300, 2);
    ASSERT_EQ(gCalls.orders.size(), 2u);
    EXPECT_EQ(gCalls.orders[0].second, 156);
    EXPECT_EQ(gCalls.orders[1].second, 162);
}

TEST_F(UnitCreateTest, ABuildingStandsOnTheMapAtOnceWithATenthOfItsShields) {
    CUnit* hall = CreateUnit(kShieldedHall, 512, 512, 0);
    ASSERT_NE(hall, nullptr);
    // Unlike a fighter, the building is active and in the finder before it is completed.
    EXPECT_TRUE(InList(ActiveUnitList(), hall));
    EXPECT_GE(hall->finderIndices[kFinderLeft], 0);
    EXPECT_EQ(hall->shields, 1000 * 256 / 10);
    // The missing 256000 - 25600 = 230400 is spread over 1800 steps, which is 128 a step.
    EXPECT_EQ(hall->buildShieldStep, (1000 * 256 - 25600) / 1800);
    EXPECT_EQ(hall->hitPoints, 1000 * 256 / 10);
    // These two bytes need their own marks for nothing in progress and are not left at zero like
    // the rest of a cleared record.
    EXPECT_EQ(hall->typeData.Byte(9), kNoTech);
    EXPECT_EQ(hall->typeData.Byte(10), kNoUpgrade);
    EXPECT_EQ(hall->buttonSet, 232) << "a producing building";
    EXPECT_EQ(hall->statusFlags & (kUnitGroundedBuilding | kUnitGroundPathing),
              uint32_t(kUnitGroundedBuilding | kUnitGroundPathing));
    // A 128 x 96 placement box centred at (512, 512): tiles 14..17 x 15..17.
    uint32_t occupied = 0;
    // Counting over the whole map shows that nothing outside the box is marked; the two corners
    // then show where the box lies.
    for (uint32_t i = 0; i < 64u * 64u; ++i)
        occupied += (TileFlags[i] & kTileOccupied) != 0;
    EXPECT_EQ(occupied, 12u);
    EXPECT_TRUE(TileFlags[MapTileIndex(14, 15)] & kTileOccupied);
    EXPECT_TRUE(TileFlags[MapTileIndex(17, 17)] & kTileOccupied);
    ASSERT_TRUE(CompleteUnitCreation(hall));
    EXPECT_EQ(hall->shields, 1000 * 256);
    EXPECT_EQ(hall->hitPoints, 1000 * 256);
}

TEST_F(UnitCreateTest, ASubunitComesWithItsParentOrNotAtAll) {
    CUnit* tank = CreateUnit(kTank, 300, 300, 0);
    ASSERT_NE(tank, nullptr);
    CUnit* turret = tank->subunit;
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(turret->unitType, kTurret);
    // Parent and subunit point at each other through the same field, so code following subunit
    // must know which of the two it holds.
    EXPECT_EQ(turret->subunit, tank);
    EXPECT_TRUE(SpriteFlags(turret->sprite) & kSpritePartOfParent);
    // The turret is in neither list, so code that walks them has to reach it through its parent.
    EXPECT_FALSE(InList(ActiveUnitList(), turret) || InList(HiddenUnitList(), turret));
    EXPECT_EQ(turret->hitPoints, 1);
    // Completing the tank completes the turret too: its single hit point becomes the full number
    // of its type.
    ASSERT_TRUE(CompleteUnitCreation(tank));
    EXPECT_TRUE(turret->statusFlags & kUnitCompleted);
    EXPECT_EQ(turret->hitPoints, int32_t(UnitTypeHitPoints[kTurret]));
    EXPECT_LT(turret->finderIndices[kFinderLeft], 0) << "subunits are not in the finder";

    // With one record left the turret cannot be made, and the tank goes too.
    UnitCount = kUnitPoolSize - 1;
    // Nobody else uses player 3 in this test, so a leftover of the failed tank would show up in
    // that player's list or the searches below.
    CUnit* failed = CreateUnit(kTank, 600, 300, 3);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(UnitErrorText, kUnitErrorLimit);
    EXPECT_EQ(PlayerUnitList(3), nullptr);
    for (UnitList list : {ActiveUnitList(), HiddenUnitList(), SightOnlyUnitList()}) {
        for (CUnit* u = list.head; u; u = u->Next())
            EXPECT_NE(u->owner, 3);
    }
    const CUnit* dead = DeadUnitList().head;
    ASSERT_NE(dead, nullptr);
    EXPECT_EQ(dead->sprite, nullptr) << "freed at once";
}

TEST_F(UnitCreateTest, ARemovedGasBuildingLeavesTheNeutralVent) {
    CUnit* gas = Made(kGasBuilding, 800, 800, 0);
    ASSERT_NE(gas, nullptr);
    // The record is changed in place and not freed, which is why the same pointer can be checked
    // as the vent. It moves to the neutral player's list and is complete at once.
    RemoveUnit(gas);
    EXPECT_EQ(gas->unitType, kGasVent);
    EXPECT_EQ(gas->owner, kNeutralPlayer);
    EXPECT_EQ(gas->hitPoints, int32_t(UnitTypeHitPoints[kGasVent]));
    EXPECT_TRUE(gas->statusFlags & kUnitCompleted);
    EXPECT_TRUE(InList(ActiveUnitList(), gas));
    EXPECT_TRUE(InPlayerList(gas));
    EXPECT_EQ(gas->orderId, UnitTypeHumanIdleOrder[kGasVent]);
}

TEST_F(UnitCreateTest, RemovingACarrierKillsOrUnloadsItsPassengers) {
    for (const uint16_t carrierType : {kCarrier, kBunker}) {
        gCalls = Calls{};
        gCalls.unloadRoom = 1;
        // Passenger 2 will sit in slot 4, past this capacity, and is still expected to be handled.
        // Removal therefore cannot stop at the type's capacity.
        UnitTypeTransportCapacity[kBunker] = 4;
        CUnit* carrier = Made(carrierType, 1000, 1000, 0);
        ASSERT_NE(carrier, nullptr);
        std::vector<CUnit*> passengers;
        for (uint32_t i = 0; i < 3; ++i) {
            CUnit* p = Made(kMarine, int16_t(900 + 40 * i), 900, 0);
            ASSERT_NE(p, nullptr);
            // The load is written by hand on both sides: flag and link in the passenger, id in the
            // carrier.
            p->statusFlags |= kUnitCarried;
            p->linkedUnit = carrier;
            // Uses slots 0, 2 and 4, so the gaps between them must be skipped and not taken for
            // the end of the load.
            carrier->loadedUnits[2 * i] = UnitToId(p);
            passengers.push_back(p);
        }
        // The id names the record of passenger 0 with one generation bit flipped. If it were
        // accepted, that passenger would be killed or unloaded twice.
        carrier->loadedUnits[7] = uint16_t(UnitToId(passengers[0]) ^ (1 << kUnitGenerationShift)); // stale
        RemoveUnit(carrier);
        EXPECT_EQ(carrier->loadedUnits, (std::array<uint16_t, 8>{}));
        if (carrierType == kCarrier) {
            EXPECT_EQ(gCalls.killed, passengers);
            EXPECT_TRUE(gCalls.unloadAsked.empty());
        } else {
            EXPECT_EQ(gCalls.unloadAsked, passengers) << "a bunker lets them out first";
            // The single place goes to passenger 0, so the two who were refused die with the
            // bunker.
            EXPECT_EQ(gCalls.killed, (std::vector<CUnit*>{passengers[1], passengers[2]}))
                << "where there is room";
        }
    }
}

TEST_F(UnitCreateTest, AHangarChildLeavesItsParentsList) {
    CUnit* parent = Made(72, 500, 500);
    std::vector<CUnit*> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(Made(73, 500, 500));
    EXPECT_TRUE(SpriteFlags(children[0]->sprite) & kSpriteHidden) << "children stay inside";
    // Inside list: 0 -> 1 -> 2.
    parent->typeData.Pointer(1) = children[0];
    parent->typeData.Byte(9) = 3;
    for (int i = 0; i < 3; ++i) {
        // In a child, word 1 is the parent, word 2 the next child and word 3 the previous one. The
        // parent keeps the first child in word 1 and the number of children in byte 9.
        children[i]->typeData.Pointer(1) = parent;
        children[i]->typeData.Pointer(2) = i < 2 ? children[i + 1] : nullptr;
        children[i]->typeData.Pointer(3) = i > 0 ? children[i - 1] : nullptr;
    }
    // Taking out the middle child must join its two neighbours in both directions and lower the
    // count to 2.
    RemoveUnit(children[1]);
    EXPECT_EQ(children[0]->typeData.Pointer(2), children[2]);
    EXPECT_EQ(children[2]->typeData.Pointer(3), children[0]);
    EXPECT_EQ(parent->typeData.Byte(9), 2);
    // The first child has no previous one, so here the parent's own pointer has to change.
    RemoveUnit(children[0]);
    EXPECT_EQ(parent->typeData.Pointer(1), children[2]) << "the head moves on";
    EXPECT_EQ(parent->typeData.Byte(9), 1);
}

TEST_F(UnitCreateTest, RemovalClearsEveryReference) {
    CUnit* target = Made(kWorker, 200, 200, 1);
    ASSERT_NE(target, nullptr);
    // Unit and sprite now differ, 200 against 210, so the rally check can tell which of the two
    // positions was used.
    objectstest::Fake(target->sprite)->x = 210; // the rally point falls back to the sprite position
    // One way in which a unit can refer to another: hold writes the reference and stillHolds tells
    // whether removal left it. A new kind of reference needs just one more row.
    struct Holder {
        const char* what;
        uint16_t type;
        std::function<void(CUnit*, CUnit*)> hold;
        std::function<bool(const CUnit*)> stillHolds;
    };
    const std::vector<Holder> holders = {
        {"order target", kMarine, [](CUnit* h, CUnit* t) { h->orderTarget.unit = t; },
         [](const CUnit* h) { return h->orderTarget.unit != nullptr; }},
        {"move target", kMarine, [](CUnit* h, CUnit* t) { h->moveTargetUnit = t; },
         [](const CUnit* h) { return h->moveTargetUnit != nullptr; }},
        {"provoker", kMarine, [](CUnit* h, CUnit* t) { h->provokerUnit = t; },
         [](const CUnit* h) { return h->provokerUnit != nullptr; }},
        {"linked unit", kMarine, [](CUnit* h, CUnit* t) { h->linkedUnit = t; },
         [](const CUnit* h) { return h->linkedUnit != nullptr; }},
        {"build unit", kWorker, [](CUnit* h, CUnit* t) { h->buildUnit = t; },
         [](const CUnit* h) { return h->buildUnit != nullptr; }},
        {"effect source", kMarine, [](CUnit* h, CUnit* t) { h->effectSource = t; },
         [](const CUnit* h) { return h->effectSource != nullptr; }},
        {"rally unit", kCommand, [](CUnit* h, CUnit* t) { h->rallyUnit = t; },
         [](const CUnit* h) { return h->rallyUnit != nullptr || h->rallyX != 210 || h->rallyY != 200; }},
        {"worker's target resource", kWorker, [](CUnit* h, CUnit* t) { h->typeData.Pointer(3) = t; },
         [](const CUnit* h) { return h->typeData.Pointer(3) != nullptr; }},
        {"worker's gathering place", kWorker,
         [](CUnit* h, CUnit* t) {
             // The byte goes with the pointer in word 5, so removal has to reset both.
             h->typeData.Byte(15) = 1;
             h->typeData.Pointer(5) = t;
         },
         [](const CUnit* h) { return h->typeData.Pointer(5) != nullptr || h->typeData.Byte(15) != 0; }},
        {"attached add-on", kCommand, [](CUnit* h, CUnit* t) { h->typeData.Pointer(1) = t; },
         [](const CUnit* h) { return h->typeData.Pointer(1) != nullptr; }},
        {"subunit's order target", kTank, [](CUnit* h, CUnit* t) { h->subunit->orderTarget.unit = t; },
         [](const CUnit* h) { return h->subunit->orderTarget.unit != nullptr; }},
    };
    std::vector<CUnit*> units;
    int16_t x = 400;
    for (const Holder& h : holders) {
        CUnit* holder = Made(h.type, x, 600, 0);
        ASSERT_NE(holder, nullptr) << h.what;
        // Eleven holders 150 pixels apart run from 400 to 1900, inside the map's 2048.
        x = int16_t(x + 150);
        // Written after the unit is completed, so no creation step can reset the reference before
        // the removal does.
        h.hold(holder, target);
        units.push_back(holder);
    }
    // A hidden holder is cleared too.
    CUnit* hidden = CreateUnit(kMarine, 400, 1400, 0);
    ASSERT_NE(hidden, nullptr);
    hidden->orderTarget.unit = target;

    RemoveUnit(target);
    for (size_t i = 0; i < holders.size(); ++i)
        EXPECT_FALSE(holders[i].stillHolds(units[i])) << holders[i].what;
    EXPECT_EQ(hidden->orderTarget.unit, nullptr);
    // Besides the direct fields, each holder must have been passed to the service that drops
    // orders aimed at the target.
    for (CUnit* holder : units)
        EXPECT_NE(std::find(gCalls.ordersCleared.begin(), gCalls.ordersCleared.end(), holder),
                  gCalls.ordersCleared.end())
            << "queued orders on the target are dropped";
    EXPECT_TRUE(InList(DeadUnitList(), target));
    EXPECT_FALSE(InPlayerList(target));
    EXPECT_LT(target->finderIndices[kFinderLeft], 0);
}

TEST_F(UnitCreateTest, ReferencesAreClearedOnlyFromTheNamedPlayers) {
    CUnit* target = Made(kMarine, 200, 200, 0);
    CUnit* ofPlayer1 = Made(kMarine, 400, 200, 1);
    CUnit* ofPlayer2 = Made(kMarine, 600, 200, 2);
    ofPlayer1->orderTarget.unit = target;
    ofPlayer2->orderTarget.unit = target;
    // The first argument has one bit for each player; 1 << 2 names player 2, so the reference held
    // by player 1 stays.
    ClearReferencesFromPlayers(1u << 2, target);
    EXPECT_EQ(ofPlayer1->orderTarget.unit, target);
    EXPECT_EQ(ofPlayer2->orderTarget.unit, nullptr);
}

TEST_F(UnitCreateTest, DeselectingMovesTheRestUp) {
    CUnit* a = Made(kMarine, 200, 200);
    CUnit* b = Made(kMarine, 300, 200);
    CUnit* c = Made(kMarine, 400, 200);
    // The remaining entries become null. The sprite flag is set as well, so array and sprites
    // agree that the units are selected.
    CurrentSelection = {a, b, c};
    for (CUnit* u : {a, b, c})
        objectstest::Fake(u->sprite)->flags |= kSpriteSelected;
    // The selection has no gaps: c moves from place 2 to place 1 and the old last place becomes
    // null.
    DeselectUnit(b);
    EXPECT_EQ(CurrentSelection[0], a);
    EXPECT_EQ(CurrentSelection[1], c);
    EXPECT_EQ(CurrentSelection[2], nullptr);
    DeselectUnit(a);
    DeselectUnit(c);
    // The selection is sent again after each removal, with the number left. Placement and
    // targeting end once, when that number reaches 0.
    EXPECT_EQ(gCalls.selectionCounts, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(gCalls.cancelledPlacement, 1u) << "an empty selection ends placement";
    EXPECT_EQ(gCalls.endedTargeting, 1u);
}

TEST_F(UnitCreateTest, CheckedCreationRefusesAndReports) {
    std::vector<uint8_t> table;
    std::string error;
    std::vector<std::string> strings(62);
    // Index 17 is where the failure text is looked up. It asks for more values than the call
    // supplies, and the surplus must be printed as it stands.
    strings[17] = "Cannot create %s at %d,%d.%n%s%x";
    ASSERT_TRUE(WriteStringTable(strings, table, error)) << error;
    // Points into the local vector, so it is cleared at the end of the test.
    NetworkStringTable = table.data();

    gCalls.refusePlacement = true;
    const uint32_t before = UnitCount;
    // (10, 10) is too close to the corner for a 128 x 96 box, whose half sizes are 64 and 48, so
    // the position is moved before it is checked and reported.
    EXPECT_EQ(CreateUnitChecked(kCommand, 10, 10, 0), nullptr);
    // A refused position must not use up a record.
    EXPECT_EQ(UnitCount, before);
    ASSERT_EQ(gCalls.lines.size(), 1u);
    // Snapped to the grid with the box inside the map: a 128 x 96 box at (64, 48).
    EXPECT_EQ(gCalls.lines[0], "Cannot create  at 64,48.%n%s%x") << "one text and two numbers are read";

    EXPECT_EQ(CreateUnitChecked(228, 10, 10, 0), nullptr) << "no such type";
    UnitTypeAvailability[kMarine] = 0;
    EXPECT_EQ(CreateUnitChecked(kMarine, 300, 300, 0), nullptr) << "not creatable by scripts";
    // Still the one line from before: a bad type and an unavailable type are refused silently,
    // unlike a refused position.
    EXPECT_EQ(gCalls.lines.size(), 1u) << "without messages";

    gCalls.refusePlacement = false;
    // Eight pixels from the far corner, this position must be moved inward as well for the
    // building to fit.
    CUnit* made = CreateUnitChecked(kCommand, 2040, 2040, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->statusFlags & kUnitCompleted);
    CUnit* field = CreateUnitChecked(176, 300, 300, 0);
    ASSERT_NE(field, nullptr);
    // Without placement data the field starts with 1500; a scenario can give another amount, as a
    // later test does.
    EXPECT_EQ(field->typeData.Word16(17), 1500);
    NetworkStringTable = nullptr;
}

TEST_F(UnitCreateTest, FailureTextsReadNoMoreThanTheyHave) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // Numbers are used in the order 12, -3 and the text once, counted apart, so in the second case
    // the third %d and the second %s stay. Unknown conversions and a lone percent sign are copied
    // too.
    const Case kCases[] = {
        {"%s at %d, %d", "Tank at 12, -3"},
        {"%d %d %d %s %s", "12 -3 %d Tank %s"},
        {"100%% %n%p%", "100% %n%p%"},
        {"%u/%i", "12/-3"},
        {"", ""},
    };
    for (const Case& c : kCases) {
        char out[256];
        FormatCreateFailure(out, sizeof out, c.format, "Tank", 12, -3);
        EXPECT_STREQ(out, c.expected) << c.format;
    }
    char small[8];
    FormatCreateFailure(small, sizeof small, "%s%s", "Tankette and more", 0, 0);
    // Eight bytes hold seven characters and the terminator, so the text is cut within its first
    // word.
    EXPECT_STREQ(small, "Tankett");
    const std::string longFormat(400, 'x');
    char full[256];
    FormatCreateFailure(full, sizeof full, longFormat.c_str(), "", 0, 0);
    // Text copied from the format itself obeys the same limit: 400 characters become 255 and the
    // terminator.
    EXPECT_EQ(std::string(full).size(), 255u);
}

TEST_F(UnitCreateTest, TransportCapacitiesAreClampedToTheSlots) {
    // loadedUnits has eight slots, so a capacity of 20 would lead loops over them past the end.
    UnitTypeTransportCapacity[kCarrier] = 20;
    ClampTransportCapacities();
    EXPECT_EQ(UnitTypeTransportCapacity[kCarrier], 8);
    EXPECT_EQ(TransportSlots(kCarrier), 8u);
    // A passenger leaves a carrier whose slots do not hold it: no slot past 8 is read.
    CUnit* carrier = Made(kCarrier, 1000, 1000);
    CUnit* passenger = Made(kMarine, 900, 900);
    // Set after the clamping, to show that LeaveCarrier does not trust the table's number for its
    // loop. The carrier's slots were not filled, so the search finds nothing.
    UnitTypeTransportCapacity[kCarrier] = 200;
    passenger->statusFlags |= kUnitCarried;
    passenger->linkedUnit = carrier;
    // The passenger must still be released, and it is put at the carrier's x of 1000 instead of
    // its own 900.
    LeaveCarrier(passenger);
    EXPECT_FALSE(passenger->statusFlags & kUnitCarried);
    EXPECT_EQ(passenger->linkedUnit, nullptr);
    EXPECT_EQ(passenger->x, 1000);
}

// Each case spoils one table entry and expects the number of the column at fault, with -1 when the
// tables are in order.
TEST_F(UnitCreateTest, CreationTakesOnlyCheckedIdsFromTheTables) {
    struct Case {
        const char* what;
        void (*damage)();
        int32_t column;
    };
    const Case kCases[] = {
        {"computer idle order", [] { UnitTypeComputerIdleOrder[kMarine] = 189; }, 12},
        {"human idle order", [] { UnitTypeHumanIdleOrder[kMarine] = 200; }, 13},
        {"subunit", [] { UnitTypeSubunit[kTank] = 300; }, 1},
        {"flingy", [] { UnitTypeFlingy[kTank] = 240; }, 0},
        {"placement box 7 tiles wide", [] { UnitTypePlacementBox[2 * kTank] = 7 * 32; }, 36},
        {"placement box 9 tiles high", [] { UnitTypePlacementBox[2 * kTank + 1] = 9 * 32; }, 36},
    };
    for (const Case& c : kCases) {
        // A fresh load for each case removes the damage of the one before, which could otherwise
        // be the first fault found.
        LoadUnitTypes();
        c.damage();
        EXPECT_EQ(FirstBadUnitTypeColumn(), c.column) << c.what;
    }
    LoadUnitTypes();
    EXPECT_EQ(FirstBadUnitTypeColumn(), -1);
    LoadFlingyTypes();
    EXPECT_EQ(FirstBadFlingyType(), -1);
}

TEST_F(UnitCreateTest, ScenarioPlacementsBecomeCompletedUnits) {
    InstallScenarioUnitCreation();
    ScenarioUnitPlacement marine;
    marine.type = kMarine;
    marine.x = 300;
    marine.y = 300;
    marine.owner = 1;
    // The bits say which properties apply, so just the hit points and the invincible state are
    // taken from this placement.
    marine.properties.valid = kPropHitPoints | kPropInvincible;
    marine.properties.hitPoints = 20 * 256;
    ScenarioUnitPlacement field;
    field.type = 176;
    field.x = 600;
    field.y = 600;
    field.owner = kNeutralPlayer;
    field.properties.valid = kPropResources;
    // Must replace the 1500 that this type otherwise starts with.
    field.properties.resources = 777;
    for (const ScenarioUnitPlacement& p : {marine, field}) {
        // The result is an integer that holds the unit's address, or 0 when nothing was placed.
        CUnit* unit = reinterpret_cast<CUnit*>(CreatePlacedUnit(p));
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->statusFlags & kUnitCompleted);
        EXPECT_TRUE(InList(ActiveUnitList(), unit));
    }
    const CUnit* madeMarine = PlayerUnitList(1);
    EXPECT_EQ(madeMarine->hitPoints, 20 * 256);
    EXPECT_TRUE(madeMarine->statusFlags & kUnitUntargetable);
    EXPECT_EQ(PlayerUnitList(kNeutralPlayer)->typeData.Word16(17), 777);
    EXPECT_EQ(ScenarioUnitHooksInUse().unitTypeFacts(kMarine).groupFlags, UnitTypeGroupFlags[kMarine]);

    // No free spot: the unit is shown as not placed, marked to vanish and killed.
    UnitServices s = RecordingServices();
    // Refuses any spot after the unit has been made, so it has to be disposed of again. The
    // recording killUnit leaves it readable for the flag check below.
    s.findFreeSpot = [](const SpotBounds*, const CUnit*, int32_t&, int32_t&, bool) { return false; };
    SetUnitServices(s);
    EXPECT_EQ(CreatePlacedUnit(marine), 0u);
    ASSERT_EQ(gCalls.killed.size(), 1u);
    EXPECT_TRUE(gCalls.killed[0]->orderFlags & 0x04);
    EXPECT_EQ(gCalls.lines.size(), 1u);
    // These hooks are global and TearDown does not reset them, so the test does it here.
    SetScenarioUnitHooks({});
}

} // namespace
