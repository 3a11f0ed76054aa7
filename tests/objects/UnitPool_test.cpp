/*
 * Exercises the unit pool: taking and releasing records, the linked lists a record moves between,
 * the ids that name it and the error text a failed creation leaves. The pool, its lists and its
 * counters are globals, so the fixture resets them before each test. Allocation takes the head of
 * the free list and puts the record in its player's list; joining a map list is a separate call,
 * and the way out runs through the dead list back to the free list. Expected numbers are pool
 * indices counted from 1, so index 1 is UnitTable[0].
 */
#include "objects/CUnit.h"

#include "objects/FlingyTypes.h"
#include "objects/UnitTypes.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tests/objects/ObjectsTestSupport.h"
#include "tests/objects/UnitFillSupport.h"
#include "tools/TblWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kType = 0;
constexpr uint16_t kSightOnlyType = 33;

class UnitPoolTest : public ::testing::Test {
  protected:
    // The tables are filled by hand, not loaded: each type leads to flingy 1, which leads to
    // sprite 10, and has an extent of 8 on all four sides for the box check. The map is 2048
    // pixels a side, so the place 100, 100 used by Alloc passes that check.
    void SetUp() override {
        ASSERT_TRUE(SetMapSize(64, 64));
        for (uint16_t type : {kType, kSightOnlyType}) {
            UnitTypeFlingy[type] = 1;
            for (uint32_t i = 0; i < 4; ++i)
                UnitTypeExtents[4 * type + i] = 8;
        }
        FlingySprite[1] = 10;
        SetUnitPoolHooks(UnitPoolHooks{});
        ResetUnitPool();
        ResetMatchShared();
    }
    void TearDown() override { SetUnitPoolHooks(UnitPoolHooks{}); }

    CUnit* Alloc(uint8_t player = 0, uint16_t type = kType) { return AllocUnit(type, 100, 100, player); }

    // Follows Next from the head until null, so comparing the result checks both membership and
    // order. A list whose links form a ring would keep this loop from ending.
    static std::vector<uint32_t> Walk(UnitList list) {
        std::vector<uint32_t> indices;
        for (CUnit* u = list.head; u; u = u->Next())
            indices.push_back(UnitIndex(u));
        return indices;
    }

    objectstest::FakeSprites sprites;
};

// The free list starts as if each record were inserted after the head: 1, then 1 2, then 1 3 2, up
// to 1, 1700, 1699 and down to 2. Taking the head gives 1 first, then counts down from 1700.
TEST_F(UnitPoolTest, FirstUnitsTakeIndexOneThenFromTheTop) {
    EXPECT_EQ(UnitIndex(Alloc()), 1u);
    EXPECT_EQ(UnitIndex(Alloc()), 1700u);
    EXPECT_EQ(UnitIndex(Alloc()), 1699u);
    EXPECT_EQ(UnitCount, 3u);
    EXPECT_EQ(UnitTable[0].generation, 1) << "taken once";
    EXPECT_NE(UnitTable[0].sprite, nullptr);
}

// Here p is 1, q is 1700 and r is 1699, so the list grows as 1, then 1 1700, then 1 1699 1700. The
// first unit added stays head and the second stays tail.
TEST_F(UnitPoolTest, MapListsInsertAfterTheHead) {
    CUnit* p = Alloc();
    CUnit* q = Alloc();
    CUnit* r = Alloc();
    AddActiveUnit(p);
    AddActiveUnit(q);
    AddActiveUnit(r);
    EXPECT_EQ(Walk(ActiveUnitList()), (std::vector<uint32_t>{1, 1699, 1700})) << "P, R, Q";
    EXPECT_EQ(ActiveUnitList().tail, q);
    RemoveActiveUnit(p);
    EXPECT_EQ(Walk(ActiveUnitList()), (std::vector<uint32_t>{1699, 1700}));
    EXPECT_EQ(ActiveUnitList().head, r);
    EXPECT_EQ(p->prev, nullptr);
    EXPECT_EQ(p->next, nullptr);
}

TEST_F(UnitPoolTest, ReleasedRecordComesBackWithANewGeneration) {
    CUnit* unit = Alloc();
    AddActiveUnit(unit);
    // The index sits in the low 11 bits and the generation in the 5 above: 1 + 2048 = 2049. Once
    // the record is reused at generation 2 its id is 4097, so the old id no longer matches.
    const uint16_t oldId = UnitToId(unit);
    EXPECT_EQ(oldId, 1 | 1 << 11);
    EXPECT_EQ(IdToLiveUnit(oldId), unit);
    MoveUnitToDeadList(unit);
    EXPECT_EQ(Walk(DeadUnitList()), (std::vector<uint32_t>{1}));
    ReleaseUnit(unit);
    EXPECT_EQ(UnitCount, 0u);
    EXPECT_EQ(unit->sprite, nullptr);
    EXPECT_EQ(IdToLiveUnit(oldId), nullptr) << "a free record";
    // The free list now starts 1700, 1, 1699: the released record goes after the head.
    EXPECT_EQ(Walk(FreeUnitList()).at(1), 1u);
    EXPECT_EQ(UnitIndex(Alloc()), 1700u);
    CUnit* again = Alloc();
    ASSERT_EQ(again, unit);
    EXPECT_EQ(again->generation, 2);
    EXPECT_EQ(IdToLiveUnit(oldId), nullptr) << "a stale id";
    EXPECT_EQ(IdToLiveUnit(UnitToId(again)), again);
    EXPECT_EQ(IdToUnit(oldId), again) << "IdToUnit ignores the generation";
}

// Five id bits hold the generation, so 31 is its highest value. After 32 raises a record has the
// same id again.
TEST_F(UnitPoolTest, GenerationWrapsAfterThirtyOne) {
    CUnit& unit = UnitTable[0];
    unit.generation = 31;
    RaiseUnitGeneration(&unit);
    EXPECT_EQ(unit.generation, 0);
}

TEST_F(UnitPoolTest, IdsAreCheckedBeforeUse) {
    EXPECT_EQ(UnitToId(nullptr), 0);
    // A record that is not an element of UnitTable has no index, so it gets the same id as null.
    CUnit outside;
    EXPECT_EQ(UnitToId(&outside), 0);
    EXPECT_EQ(IdToUnit(0), nullptr);
    EXPECT_EQ(IdToUnit(1701), nullptr);
    EXPECT_EQ(IdToUnit(1700), &UnitTable[1699]);
    CUnit* unit = Alloc();
    const uint16_t id = UnitToId(unit);
    // Mended: an index past the pool (or 0) with any generation is refused.
    for (const uint16_t bad :
         {uint16_t(0x0800), uint16_t(1701 | 1 << 11), uint16_t(0x07FF), uint16_t(0xFFFF)})
        EXPECT_EQ(IdToLiveUnit(bad), nullptr) << bad;
    // Adding 1 << 11 leaves the index bits alone and turns generation 1 into 2.
    EXPECT_EQ(IdToLiveUnit(uint16_t(id + (1 << 11))), nullptr) << "another generation";
    // The record is still allocated and its generation still matches; order 0 together with state
    // 1 is what makes the lookup refuse it.
    unit->orderId = 0;
    unit->orderState = 1;
    EXPECT_EQ(IdToLiveUnit(id), nullptr) << "in the last state of dying";
    unit->orderState = 0;
    EXPECT_EQ(IdToLiveUnit(id), unit);
    unit->sprite = nullptr;
    EXPECT_EQ(IdToLiveUnit(id), nullptr) << "no sprite";
}

TEST_F(UnitPoolTest, CreationFailuresLeaveTheirText) {
    UnitPoolHooks hooks;
    hooks.fill = objectstest::FillUnitWithoutSprite;
    SetUnitPoolHooks(hooks);
    for (uint32_t i = 0; i < kUnitPoolSize; ++i)
        ASSERT_NE(Alloc(), nullptr) << i;
    EXPECT_EQ(FreeUnitList().head, nullptr);
    EXPECT_EQ(Alloc(), nullptr);
    EXPECT_EQ(UnitErrorText, kUnitErrorLimit);

    ResetUnitPool();
    // Set beforehand so that the check below proves AllocUnit cleared it. At x = 3 with a left
    // extent of 8 the box starts at -5.
    UnitErrorText = kUnitErrorLimit;
    EXPECT_EQ(AllocUnit(kType, 3, 100, 0), nullptr) << "box outside the map";
    EXPECT_EQ(UnitErrorText, kUnitErrorNone) << "fails silently";
    hooks.fill = [](CUnit*, uint16_t, int16_t, int16_t, uint8_t) { return false; };
    SetUnitPoolHooks(hooks);
    EXPECT_EQ(Alloc(), nullptr);
    EXPECT_EQ(UnitErrorText, kUnitErrorNotFilled);
    EXPECT_EQ(UnitCount, 0u);
    EXPECT_EQ(Walk(FreeUnitList()).front(), 1u) << "the record stays free";
}

// Both ends of the box must be map pixels, 0 to 2047: x = 8 starts at 0 and x = 2039 ends at 2047,
// while 7 gives -1 and 2040 gives 2048.
TEST_F(UnitPoolTest, BoxMustLieInsideTheMap) {
    struct Case {
        int32_t x, y;
        bool inside;
    };
    // Extents 8 each way on a 2048 x 2048 map.
    constexpr Case kCases[] = {{8, 8, true},      {7, 8, false},      {8, 7, false},
                               {2039, 100, true}, {2040, 100, false}, {100, 2040, false}};
    for (const Case& c : kCases)
        EXPECT_EQ(IsUnitTypeInsideMap(kType, c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST_F(UnitPoolTest, PlayerListsPutNewUnitsInFront) {
    CUnit* a = Alloc(2);
    CUnit* b = Alloc(2);
    CUnit* subunit = Alloc(2);
    CUnit* other = Alloc(3);
    AddActiveUnit(a);
    AddHiddenUnit(b);
    EXPECT_EQ(PlayerUnitList(2), subunit);
    EXPECT_EQ(subunit->playerNext, b);
    EXPECT_EQ(b->playerNext, a);
    EXPECT_EQ(PlayerUnitList(3), other);
    // The subunit is in its player's list but in no map list.
    for (const UnitList list : {ActiveUnitList(), HiddenUnitList()})
        for (CUnit* u = list.head; u; u = u->Next())
            EXPECT_NE(u, subunit);
    // Taking out the head must also clear b's back link, or it would still point at the removed
    // unit.
    RemoveFromPlayerList(subunit);
    EXPECT_EQ(PlayerUnitList(2), b);
    EXPECT_EQ(b->playerPrev, nullptr);
}

TEST_F(UnitPoolTest, DeadListTakesUnitsFromTheirMapList) {
    CUnit* active = Alloc();
    CUnit* hidden = Alloc();
    CUnit* sightOnly = Alloc(0, kSightOnlyType);
    AddActiveUnit(active);
    AddHiddenUnit(hidden);
    // MoveUnitToDeadList gets only the unit, not the list it is in, so the test gives the hidden
    // unit the matching sprite flag itself.
    objectstest::Fake(hidden->sprite)->flags = kSpriteHidden;
    AddSightOnlyUnit(sightOnly);
    for (CUnit* u : {active, hidden, sightOnly})
        MoveUnitToDeadList(u);
    EXPECT_TRUE(ActiveUnitList().head == nullptr && HiddenUnitList().head == nullptr &&
                SightOnlyUnitList().head == nullptr);
    EXPECT_EQ(Walk(DeadUnitList()), (std::vector<uint32_t>{1, 1699, 1700}));
    EXPECT_EQ(PlayerUnitList(0), nullptr);
}

// A 0 in used marks a free record, slot 4 being index 5. Slots are taken upwards, each going in
// after the head: 5, then 5 10, then 5 1700 10.
TEST_F(UnitPoolTest, FreeListRebuiltAfterALoadIsInAscendingOrder) {
    std::vector<uint8_t> used(kUnitPoolSize, 1);
    used[4] = used[9] = used[1699] = 0;
    RebuildFreeUnitList(used.data());
    EXPECT_EQ(Walk(FreeUnitList()), (std::vector<uint32_t>{5, 1700, 10}));
}

// Lives outside the test so that the hook lambda, which captures nothing, can write to it.
std::string gShown;

TEST_F(UnitPoolTest, CreationErrorIsShownOnlyToTheLocalPlayer) {
    std::vector<std::string> strings;
    // Each string carries its own number, so the text shown reveals which entry was looked up.
    for (int i = 1; i <= 62; ++i)
        strings.push_back("network " + std::to_string(i));
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(WriteStringTable(strings, table, error)) << error;
    NetworkStringTable = table.data();
    UnitPoolHooks hooks;
    hooks.showStatusText = [](const char* text) { gShown = text; };
    SetUnitPoolHooks(hooks);
    LocalPlayerId = ActivePlayerId = 1;

    gShown.clear();
    UnitErrorText = kUnitErrorLimit;
    ReportUnitError(0);
    EXPECT_EQ(gShown, "");
    EXPECT_EQ(UnitErrorText, kUnitErrorNone) << "cleared in every case";
    UnitErrorText = kUnitErrorLimit;
    ReportUnitError(1);
    EXPECT_EQ(gShown, "network 61");
    EXPECT_EQ(UnitErrorText, kUnitErrorNone);
    // The table belongs to a local vector, so the global pointer must not outlast this test.
    NetworkStringTable = nullptr;
}

} // namespace
