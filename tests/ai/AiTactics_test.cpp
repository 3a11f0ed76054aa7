// The script's area orders: each gives its order only to the player's units
// inside the area that it is meant for, and a replaced order goes first;
// bunkers of a region, the guard and mine spots, and the units that merge
// or morph for a producer.
#include "ai/AiTactics.h"

#include "ai/AiBanker.h"
#include "ai/AiDefence.h"
#include "ai/AiGuards.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiTownProduction.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using aitest::AiRegionTest;

constexpr uint8_t kP = 1;
constexpr uint8_t kOther = 2;
constexpr uint16_t kSoldier = 20;
constexpr uint16_t kTransportType = 11;

class AiTacticsTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        InstallOrderQueueServices();
        InstallMoveTargets();
        savedCapacity_ = UnitTypeTransportCapacity[kTransportType];
        savedSize_ = UnitTypeTransportSize[kSoldier];
        UnitTypeTransportCapacity[kTransportType] = 8;
        UnitTypeTransportSize[kSoldier] = 1;
    }
    void TearDown() override {
        UnitTypeTransportCapacity[kTransportType] = savedCapacity_;
        UnitTypeTransportSize[kSoldier] = savedSize_;
        AiRegionTest::TearDown();
    }
    CUnit* Mover(uint16_t type, uint16_t region, uint8_t player) {
        CUnit* unit = Placed(type, region, player);
        unit->statusFlags |= kUnitFullMovement;
        return unit;
    }
    // The area: regions 2 to 4 of the line, rows 0 to 199.
    static AiArea Area() { return AiArea{XOf(2) - 16, 0, XOf(4) + 15, 199}; }

  private:
    uint8_t savedCapacity_ = 0;
    uint8_t savedSize_ = 0;
};

TEST_F(AiTacticsTest, AreaOrdersReachOnlyThePlayersUnitsInTheArea) {
    struct Case {
        const char* name;
        void (*order)(const AiArea&, uint8_t);
        uint8_t expected;
    };
    const Case cases[] = {
        {"roam", [](const AiArea& a, uint8_t p) { AiAreaOrder187(p, a); }, kOrderCritterRoam},
        {"go to the player's area", AiAreaGoToPlayerArea, kOrderPatrol},
        {"board", AiAreaBoardTransports, kOrderEnterTransport},
        {"unload", AiAreaUnload, kOrderMoveAndUnload},
    };
    for (const Case& c : cases) {
        const bool transports = c.expected == kOrderMoveAndUnload;
        const uint16_t type = transports ? kTransportType : kSoldier;
        CUnit* inside = Mover(type, 3, kP);
        CUnit* outside = Mover(type, 8, kP);
        CUnit* foreign = Mover(type, 3, kOther);
        CUnit* carrier = c.expected == kOrderEnterTransport ? Mover(kTransportType, 6, kP) : nullptr;
        AiPlayers[kP].areaLeft = 100;
        AiPlayers[kP].areaRight = 300;
        AiPlayers[kP].areaTop = AiPlayers[kP].areaBottom = 40;
        c.order(Area(), kP);
        EXPECT_EQ(inside->orderId, c.expected) << c.name;
        EXPECT_NE(outside->orderId, c.expected) << c.name;
        EXPECT_NE(foreign->orderId, c.expected) << c.name;
        if (c.expected == kOrderPatrol) {
            EXPECT_EQ(inside->orderTarget.x, 200) << c.name;
            EXPECT_EQ(inside->orderTarget.y, 40) << c.name;
        }
        if (carrier) {
            EXPECT_EQ(inside->orderTarget.unit, carrier) << c.name;
        }
        for (CUnit* u : {inside, outside, foreign, carrier})
            if (u)
                FinderRemoveUnit(u); // out of the next case's area
    }
}

// Moving units only: a building in the area stays as it is.
TEST_F(AiTacticsTest, OnlyMovingUnitsGoToThePlayersArea) {
    CUnit* standing = Placed(kSoldier, 3, kP);
    AiAreaGoToPlayerArea(Area(), kP);
    EXPECT_NE(standing->orderId, kOrderPatrol);
}

// A hit burrows the burrowing type unless it is burrowed or burrowing
// already; a hit on a neighbour (not direct) leaves it as it is.
TEST_F(AiTacticsTest, TheBurrowingTypeBurrowsWhenItIsHit) {
    struct Case {
        bool direct;
        bool burrowed;
        uint8_t order;
        uint8_t expected;
    };
    const Case cases[] = {
        {true, false, kOrderComputerIdle, kOrderBurrow},
        {false, false, kOrderComputerIdle, kOrderComputerIdle},
        {true, true, kOrderComputerIdle, kOrderComputerIdle},
        {true, false, kOrderBurrow, kOrderBurrow},
    };
    CUnit* attacker = Mover(kSoldier, 5, kOther);
    for (const Case& c : cases) {
        CUnit* unit = Placed(103, 3, kP);
        unit->orderId = c.order;
        if (c.burrowed)
            unit->statusFlags |= kUnitBurrowed;
        AiUnitAttacked(unit, attacker, c.direct, true);
        EXPECT_EQ(unit->orderId, c.expected) << c.direct << c.burrowed;
    }
}

// A guard hit by an unseen attacker: its home region's escort comes to it;
// without one the nearest free detector goes to where it stands.
TEST_F(AiTacticsTest, AnUnseenAttackerBringsTheEscortElseTheNearestFreeDetector) {
    CUnit* attacker = Mover(kSoldier, 6, kOther);
    CUnit* guard = Mover(kSoldier, 3, kP);
    AiGuard* record = AddAiGuardRecord(SpriteX(*guard), kP, kSoldier, SpriteY(*guard));
    ASSERT_NE(record, nullptr);
    record->unit = guard;
    guard->aiRecord = record;
    CUnit* escort = Mover(kSoldier, 2, kP);
    AiRegionArrays[kP][3].escort = escort;
    AiRespondToHiddenAttacker(guard, attacker);
    EXPECT_EQ(escort->orderId, kOrderAiRegionMove);
    EXPECT_EQ(escort->orderTarget.unit, guard);
    EXPECT_TRUE(AiPlayers[kP].flags & kAiPlayerAttackPrepared);

    AiRegionArrays[kP][3].escort = nullptr;
    CUnit* far = Mover(9, 9, kP);
    CUnit* near = Mover(9, 5, kP);
    CUnit* busy = Mover(9, 4, kP);
    for (CUnit* d : {far, near, busy}) {
        d->orderId = kOrderComputerIdle;
        d->trainQueue.fill(kNoUnitType); // trains nothing
    }
    busy->orderId = kOrderMove;
    AiRespondToHiddenAttacker(guard, attacker);
    EXPECT_EQ(near->orderId, kOrderComputerAttackMove);
    EXPECT_EQ(near->orderTarget.x, SpriteX(*guard));
    EXPECT_EQ(far->orderId, kOrderComputerIdle);
    EXPECT_EQ(busy->orderId, kOrderMove);
}

// Escorts only once the player has prepared an attack; the escort follows
// its record while it moves and is let go when it stops.
TEST_F(AiTacticsTest, AnEscortFollowsAMovingRecordAndIsLetGoWhenItStops) {
    static AiLinks member;
    CUnit* escort = Mover(kSoldier, 2, kP);
    AiRegion& idle = AiRegionArrays[kP][3];
    AiRegion& moving = AiRegionArrays[kP][9];
    idle.firstNode = moving.firstNode = &member;
    SetAiRegionState(kAiRegionAttacking, moving);
    EXPECT_FALSE(AiAttachEscort(escort)) << "no attack prepared";
    AiPlayers[kP].flags |= kAiPlayerAttackPrepared;
    ASSERT_TRUE(AiAttachEscort(escort));
    EXPECT_EQ(moving.escort, escort);
    EXPECT_TRUE(AiIsEscort(escort));
    EXPECT_EQ(escort->moveTargetX, XOf(9));

    escort->exactY = 700 << 8; // far below the centre: it keeps going
    EXPECT_TRUE(AiEscortStep(escort));
    EXPECT_EQ(escort->moveTargetX, XOf(9));
    EXPECT_EQ(escort->moveTargetY, 16);
    escort->exactX = (XOf(9) - 100) << 8; // near: it stops where it is
    escort->exactY = 16 << 8;
    EXPECT_TRUE(AiEscortStep(escort));
    EXPECT_EQ(escort->moveTargetX, XOf(9) - 100);
    SetAiRegionState(kAiRegionGuarded, moving);
    EXPECT_FALSE(AiEscortStep(escort));
    EXPECT_EQ(moving.escort, nullptr);
    EXPECT_FALSE(AiIsEscort(escort));
    EXPECT_EQ(escort->moveTargetX, SpriteX(*escort));
    idle.firstNode = moving.firstNode = nullptr;
}

// Once the player has a finished bunker, its units in the area enter the
// nearest one; without a finished bunker nobody moves.
TEST_F(AiTacticsTest, UnitsInTheAreaEnterTheNearestBunkerOnceOneIsFinished) {
    constexpr uint16_t kBunker = 125;
    const uint8_t savedCapacity = UnitTypeTransportCapacity[kBunker];
    const uint32_t savedFlags = UnitTypeFlags[kBunker];
    UnitTypeTransportCapacity[kBunker] = 4;
    UnitTypeFlags[kBunker] = 0;
    static uint32_t finishedBunkers = 0;
    AiHooks hooks = AiHooksInUse();
    hooks.unitCount = [](uint16_t type, bool, uint8_t) { return type == kBunker ? finishedBunkers : 0u; };
    const KScopedHooks<AiHooks> restore(SetAiHooks, hooks);
    CUnit* bunker = Placed(kBunker, 5, kP);
    Placed(kBunker, 10, kP);
    CUnit* soldier = Mover(kSoldier, 3, kP);
    for (const uint32_t finished : {0u, 1u}) {
        finishedBunkers = finished;
        AiAreaEnterBunkers(Area(), kP);
        EXPECT_EQ(soldier->orderId == kOrderEnterTransport, finished == 1) << finished;
    }
    EXPECT_EQ(soldier->orderTarget.unit, bunker);
    UnitTypeTransportCapacity[kBunker] = savedCapacity;
    UnitTypeFlags[kBunker] = savedFlags;
}

// A bunker of the region and of the unit's owner takes the unit; a unit of
// type 32 passes over a bunker that holds one already; without a bunker
// that can load it no order is given.
TEST_F(AiTacticsTest, AUnitEntersTheFirstOwnBunkerOfTheRegionThatCanTakeIt) {
    constexpr uint16_t kBunker = 125, kShy = 32;
    const uint8_t savedCapacity = UnitTypeTransportCapacity[kBunker];
    const uint32_t savedFlags = UnitTypeFlags[kBunker];
    const uint8_t savedSizes[] = {UnitTypeTransportSize[0], UnitTypeTransportSize[kShy]};
    UnitTypeTransportCapacity[kBunker] = 4;
    UnitTypeFlags[kBunker] = 0;
    UnitTypeTransportSize[0] = UnitTypeTransportSize[kShy] = 1;
    GiveRegionsTheirBoxes();
    CUnit* foreign = Placed(kBunker, 3, kOther, 100);
    CUnit* manned = Placed(kBunker, 3, kP, 300);
    CUnit* mannedToo = Placed(kBunker, 4, kP, 300);
    CUnit* empty = Placed(kBunker, 4, kP, 500);
    for (CUnit* bunker : {manned, mannedToo})
        bunker->loadedUnits[0] = UnitToId(Placed(kShy, 9, kP));
    struct Case {
        uint16_t type;
        uint16_t region;
        CUnit* expected;
    };
    const Case cases[] = {
        {0, 3, manned},                         // the own bunker, manned or not
        {kShy, 3, nullptr},                     // never two of type 32 in one bunker
        {kShy, 4, empty},   {kShy, 4, nullptr}, // the first is on its way into the empty one
        {0, 5, nullptr},                        // no bunker in the region
    };
    for (const Case& c : cases) {
        CUnit* unit = Mover(c.type, 3, kP);
        EXPECT_EQ(AiEnterBunker(c.region, unit), c.expected != nullptr) << c.type << " in " << c.region;
        if (c.expected) {
            EXPECT_EQ(unit->orderId, kOrderEnterTransport) << c.type;
            EXPECT_EQ(unit->orderTarget.unit, c.expected) << c.type;
        } else {
            EXPECT_NE(unit->orderId, kOrderEnterTransport);
        }
        FinderRemoveUnit(unit);
        if (c.type == 0)
            unit->orderId = kOrderComputerIdle; // heads nowhere any longer
    }
    EXPECT_NE(foreign->orderId, kOrderEnterTransport);
    UnitTypeTransportCapacity[kBunker] = savedCapacity;
    UnitTypeFlags[kBunker] = savedFlags;
    UnitTypeTransportSize[0] = savedSizes[0];
    UnitTypeTransportSize[kShy] = savedSizes[1];
}

// The guard spot: the first non-empty class of guarded near neighbours
// (defended and not chosen, defended and chosen, plain and not chosen,
// plain and chosen), else the nearest guarded region, else the unit's own
// region; the region taken is marked chosen.
TEST_F(AiTacticsTest, TheGuardSpotTakesTheBestClassOfGuardedNeighboursElseTheNearestGuardedRegion) {
    struct Mark {
        uint16_t region;
        uint8_t state;
        uint8_t flags;
    };
    struct Case {
        const char* name;
        std::vector<Mark> marks;
        uint16_t expected;
    };
    const uint8_t kDefended = kAiRegionDefended, kChosen = kAiRegionChosen;
    const Case cases[] = {
        {"defended first", {{4, kAiRegionGuarded, 0}, {6, kAiRegionReinforced, kDefended}}, 6},
        {"defended and chosen before plain",
         {{4, kAiRegionGuarded, 0}, {6, kAiRegionGuarded, kDefended | kChosen}},
         6},
        {"plain before plain and chosen", {{4, kAiRegionGuarded, kChosen}, {6, kAiRegionGuarded, 0}}, 6},
        {"a neighbour that is not guarded does not count",
         {{4, kAiRegionAttacking, kDefended}, {6, kAiRegionGuarded, kChosen}},
         6},
        {"else the nearest guarded region", {{1, kAiRegionGuarded, 0}, {10, kAiRegionGuarded, 0}}, 1},
        {"else the unit's own region", {}, 5},
    };
    for (const Case& c : cases) {
        for (AiRegion& record : AiRegionArrays[kP]) {
            record.state = kAiRegionIdle;
            record.flags = 0;
        }
        for (const Mark& m : c.marks) {
            AiRegionArrays[kP][m.region].state = m.state;
            AiRegionArrays[kP][m.region].flags = m.flags;
        }
        CUnit* unit = Placed(kSoldier, 5, kP);
        int16_t x = 0, y = 0;
        AiChooseGuardSpot(unit, x, y);
        EXPECT_EQ(x, XOf(c.expected)) << c.name;
        EXPECT_EQ(y, 16) << c.name;
        EXPECT_TRUE(AiRegionArrays[kP][c.expected].flags & kAiRegionChosen) << c.name;
    }
}

// The producer step of a type-42 unit: once at its move target it moves
// on to the guard spot; on its way it keeps its target.
TEST_F(AiTacticsTest, ATypeFortyTwoUnitAtItsTargetMovesOnToAGuardSpot) {
    AiRegionArrays[kP][6].state = kAiRegionGuarded;
    AiRegionArrays[kP][6].flags = kAiRegionDefended;
    CUnit* arrived = Mover(42, 5, kP);
    EXPECT_EQ(AiProducerStep(arrived), 1u) << "no building record";
    EXPECT_EQ(arrived->moveTargetX, XOf(6));
    EXPECT_EQ(arrived->moveTargetY, 16);
    EXPECT_EQ(arrived->nextTargetWaypointX, XOf(6));
    CUnit* moving = Mover(42, 5, kP);
    moving->moveTargetX = 900;
    AiProducerStep(moving);
    EXPECT_EQ(moving->moveTargetX, 900);
}

// Inside a logic frame the guard spot is drawn among the members of the
// class; both neighbours come up over a few draws.
TEST_F(AiTacticsTest, TheGuardSpotDrawsAmongTheMembersOfItsClass) {
    AiRegionArrays[kP][4].state = AiRegionArrays[kP][6].state = kAiRegionGuarded;
    CUnit* unit = Placed(kSoldier, 5, kP);
    ResetGameRandom(7);
    const ScopedGameRandom frame;
    std::set<int16_t> seen;
    for (uint32_t i = 0; i < 16; ++i) {
        AiRegionArrays[kP][4].flags = AiRegionArrays[kP][6].flags = 0;
        int16_t x = 0, y = 0;
        AiChooseGuardSpot(unit, x, y);
        seen.insert(x);
    }
    EXPECT_EQ(seen, (std::set<int16_t>{XOf(4), XOf(6)}));
}

// The mine spot lies around a defended or permanent guarded region of the
// owner; it is refused off the unit's ground group, on an unwalkable
// region and within 96 pixels of an own mine. Outside a logic frame the
// draws are 0, so the point is the region's centre less 256 pixels,
// clamped to the map: here (0, 0), in region 1.
TEST_F(AiTacticsTest, TheMineSpotLiesAroundAGuardedAreaAndKeepsAwayFromOwnMines) {
    struct Case {
        const char* name;
        uint8_t flags;
        uint16_t unitRegion;
        bool unwalkable;
        uint16_t mineRegion; // 0 none; region 1 stands 16 pixels from the spot, 5 stands 144
        uint8_t mineOwner;
        bool found;
    };
    const Case cases[] = {
        {"defended", kAiRegionDefended, 3, false, 0, kP, true},
        {"permanent", kAiRegionPermanent, 3, false, 0, kP, true},
        {"neither", kAiRegionWantsBunker, 3, false, 0, kP, false},
        {"another ground group", kAiRegionDefended, 11, false, 0, kP, false},
        {"unwalkable", kAiRegionDefended, 3, true, 0, kP, false},
        {"an own mine near", kAiRegionDefended, 3, false, 1, kP, false},
        {"an own mine farther", kAiRegionDefended, 3, false, 5, kP, true},
        {"another's mine near", kAiRegionDefended, 3, false, 1, kOther, true},
    };
    MakeMap(12, 11);
    for (const Case& c : cases) {
        AiRegion& record = AiRegionArrays[kP][3];
        record.state = kAiRegionGuarded;
        record.flags = c.flags;
        PathingData->regions[1].kind = c.unwalkable ? kRegionUnwalkable : 0;
        CUnit* mine = c.mineRegion ? Placed(13, c.mineRegion, c.mineOwner, 0) : nullptr;
        CUnit* layer = Placed(2, c.unitRegion, kP);
        int32_t x = -1, y = -1;
        EXPECT_EQ(AiChooseMineSpot(layer, x, y), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(x, 0) << c.name;
            EXPECT_EQ(y, 0) << c.name;
        }
        for (CUnit* u : {mine, layer})
            if (u)
                FinderRemoveUnit(u);
        if (mine)
            mine->unitType = kSoldier; // no longer a mine for the next case
    }
    PathingData->regions[1].kind = 0;
}

// Inside a logic frame the point is drawn within -256..255 of the centre.
TEST_F(AiTacticsTest, TheMineSpotIsDrawnAroundTheCentre) {
    AiRegionArrays[kP][6].state = kAiRegionGuarded;
    AiRegionArrays[kP][6].flags = kAiRegionDefended;
    CUnit* layer = Placed(2, 6, kP);
    ResetGameRandom(11);
    const ScopedGameRandom frame;
    for (uint32_t i = 0; i < 20; ++i) {
        int32_t x = -1, y = -1;
        if (!AiChooseMineSpot(layer, x, y))
            continue;
        EXPECT_GE(x, std::max(0, XOf(6) - 256));
        EXPECT_LE(x, XOf(6) + 255);
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 16 + 255);
    }
}

class AiMergeTest : public AiTacticsTest {
  protected:
    CUnit* Filed(uint16_t type, uint16_t region, uint8_t state, int32_t energy = 0) {
        CUnit* unit = Mover(type, region, kP);
        unit->energy = uint16_t(energy << 8);
        AiRegion& record = AiRegionArrays[kP][region];
        record.state = state;
        EXPECT_TRUE(AttachUnitToAiRegion(record, unit, true));
        unit->orderId = kOrderComputerIdle;
        return unit;
    }
    CUnit* Guard(uint16_t type, uint16_t region) {
        CUnit* unit = Mover(type, region, kP);
        AiGuard* record = AddAiGuardRecord(SpriteX(*unit), kP, type, SpriteY(*unit));
        EXPECT_NE(record, nullptr);
        record->unit = unit;
        unit->aiRecord = record;
        return unit;
    }
    // The player's units of the type in the order the finders walk them.
    static std::vector<CUnit*> Walked(uint16_t type) {
        std::vector<CUnit*> units;
        for (CUnit* u = PlayerUnitList(kP); u; u = u->playerNext)
            if (u->unitType == type)
                units.push_back(u);
        return units;
    }
    static std::set<CUnit*> Pair(const AiUnitPair& pair) { return {pair.first, pair.second}; }
};

// Type 61: two ready units (guards or filed in a waiting state) are the
// pair; otherwise the first and the last filed units walked; one alone, a
// merging or an unfinished one gives no pair.
TEST_F(AiMergeTest, TheMergePairPrefersReadyUnitsElseTheFirstAndLastFiled) {
    CUnit* hunting = Filed(61, 2, kAiRegionHunting);
    EXPECT_EQ(Pair(FindMergePair61(kP)), (std::set<CUnit*>{nullptr})) << "one alone";
    CUnit* merging = Filed(61, 3, kAiRegionIdle);
    merging->orderId = kOrderMergeInto63;
    CUnit* unfinished = Filed(61, 3, kAiRegionIdle);
    unfinished->statusFlags &= ~kUnitCompleted;
    EXPECT_EQ(Pair(FindMergePair61(kP)), (std::set<CUnit*>{nullptr}))
        << "merging and unfinished do not count";
    CUnit* attacking = Filed(61, 4, kAiRegionAttacking);
    CUnit* sending = Filed(61, 5, kAiRegionSendsHelp);
    const std::vector<CUnit*> walked = Walked(61);
    std::vector<CUnit*> filed;
    for (CUnit* u : walked)
        if (u == hunting || u == attacking || u == sending)
            filed.push_back(u);
    EXPECT_EQ(Pair(FindMergePair61(kP)), (std::set<CUnit*>{filed.front(), filed.back()}))
        << "only the attacking one is ready: the first and last filed";
    CUnit* guard = Guard(61, 6);
    EXPECT_EQ(Pair(FindMergePair61(kP)), (std::set<CUnit*>{guard, attacking}));
}

// Type 67: filed units join the ready pair only above 74 energy; the
// fallback is the two with the least energy.
TEST_F(AiMergeTest, TheBrightMergePairNeedsEnergyElseTakesTheTwoWithTheLeast) {
    CUnit* full = Filed(67, 2, kAiRegionIdle, 75);
    CUnit* low = Filed(67, 3, kAiRegionIdle, 74);
    CUnit* lower = Filed(67, 4, kAiRegionHunting, 30);
    CUnit* lowest = Filed(67, 5, kAiRegionHunting, 10);
    EXPECT_EQ(Pair(FindMergePair67(kP)), (std::set<CUnit*>{lower, lowest}));
    CUnit* second = Filed(67, 6, kAiRegionGuarded, 200);
    EXPECT_EQ(Pair(FindMergePair67(kP)), (std::set<CUnit*>{full, second}));
    (void)low;
}

// The fallback keeps the two least energies in whatever order they are
// walked: a new least passes the old one down.
TEST_F(AiMergeTest, TheLeastEnergiesMakeAPairInEitherOrder) {
    for (const bool rising : {true, false}) {
        for (CUnit* u : Walked(67))
            u->unitType = kSoldier; // out of the search
        std::vector<CUnit*> made;
        for (const int32_t energy : {10, 30, 50})
            made.push_back(Filed(67, 2, kAiRegionHunting, rising ? energy : 60 - energy));
        const std::set<CUnit*> least =
            rising ? std::set<CUnit*>{made[0], made[1]} : std::set<CUnit*>{made[1], made[2]};
        EXPECT_EQ(Pair(FindMergePair67(kP)), least) << rising;
    }
}

// The morph finders take the first free ready unit (a guard or filed in
// state 0, 4 or 5), else the last free filed one; a unit with a target or
// an attacker is not free.
TEST_F(AiMergeTest, TheMorphUnitIsAFreeReadyUnitElseTheLastFreeFiledOne) {
    EXPECT_EQ(FindMorphUnit43(kP), nullptr);
    CUnit* busy = Filed(43, 2, kAiRegionGuarded);
    busy->orderTarget.unit = busy;
    CUnit* provoked = Filed(43, 2, kAiRegionGuarded);
    provoked->provokerUnit = provoked;
    EXPECT_EQ(FindMorphUnit43(kP), nullptr);
    CUnit* a = Filed(43, 3, kAiRegionAttacking);
    CUnit* b = Filed(43, 4, kAiRegionHunting);
    const std::vector<CUnit*> walked = Walked(43);
    CUnit* lastFree = nullptr;
    for (CUnit* u : walked)
        if (u == a || u == b)
            lastFree = u;
    EXPECT_EQ(FindMorphUnit43(kP), lastFree);
    CUnit* ready = Filed(43, 5, kAiRegionIdle);
    EXPECT_EQ(FindMorphUnit43(kP), ready);
    EXPECT_EQ(FindMorphUnit38(kP), nullptr) << "another type";
    CUnit* guard = Guard(38, 6);
    EXPECT_EQ(FindMorphUnit38(kP), guard);
}

} // namespace
