/*
 * Checks that the unit table survives being saved and loaded, and that a damaged section is
 * refused. The fixture plays a match for 300 frames, and the tests save its units into a section
 * in memory, may alter its parts, and load it back over the same pool. Results are compared as
 * packed records and list heads taken before the load. Loading has two steps: LoadUnitTable takes
 * the records over, and FinishUnitTableLoad must follow it for what depends on the paths. The last
 * two tests cover the state hash of a unit and the desync check built from it.
 */
#include "objects/UnitTableSave.h"

#include "kavel/core/KByteStream.h"
#include "match/Desync.h"
#include "objects/CSprite.h"
#include "objects/UnitStateHash.h"
#include "tests/match/HarnessFixture.h"
#include "tests/support/CaseName.h"
#include "tools/SaveTool.h"

#include <cstring>

namespace {

using matchtest::HarnessFixture;

// One byte for each record of the pool. Positions therefore run from 0 to 1699, while unit ids are
// one higher, 1 to 1700, with 0 for no unit.
constexpr uint32_t kUsedMapBytes = 1700;
constexpr uint32_t kListIds = 21;
constexpr size_t kPathInRecord = 256;

// A saved section held in memory: its raw writes and its blocks, in order
// (blocks kept as they are: the codec has its own tests).
struct MemorySection {
    std::vector<std::vector<uint8_t>> parts;
    // Runs parallel to parts: entry i tells whether part i was written as a compressed block. A
    // test that removes a part must remove its flag too.
    std::vector<bool> isBlock;
    size_t readAt = 0;

    // The callbacks are plain function pointers and can't capture, so the section travels as the
    // context. It must stay alive and in place while the sink is in use.
    SaveSink Sink() {
        SaveSink s;
        s.context = this;
        s.write = [](void* c, const void* d, uint32_t n) {
            return static_cast<MemorySection*>(c)->Add(d, n, false);
        };
        s.writeCompressedBlock = [](void* c, const void* d, uint32_t n) {
            return static_cast<MemorySection*>(c)->Add(d, n, true);
        };
        return s;
    }
    LoadSource Source() {
        // Reading starts over with every source, so one section can be loaded more than once.
        readAt = 0;
        LoadSource s;
        s.context = this;
        s.read = [](void* c, void* d, uint32_t n) {
            return static_cast<MemorySection*>(c)->Take(d, n, false);
        };
        s.readCompressedBlock = [](void* c, void* d, uint32_t n) {
            return static_cast<MemorySection*>(c)->Take(d, n, true);
        };
        return s;
    }
    bool Add(const void* d, uint32_t n, bool block) {
        const auto* b = static_cast<const uint8_t*>(d);
        parts.emplace_back(b, b + n);
        isBlock.push_back(block);
        return true;
    }
    // Gives out a part only if it is asked for with the same kind and exactly the same length. A
    // refused read leaves the position and the target buffer alone. A part one byte short thus
    // fails as a whole instead of yielding fewer bytes.
    bool Take(void* d, uint32_t n, bool block) {
        if (readAt >= parts.size() || isBlock[readAt] != block || parts[readAt].size() != n)
            return false;
        std::memcpy(d, parts[readAt].data(), n);
        ++readAt;
        return true;
    }
    // The parts as the section writes them: used map, count, entries (when
    // any), list ids.
    std::vector<uint8_t>& Entries() { return parts[2]; }
    // Taken from the back, because an empty pool writes no entries and the ids are then the third
    // part instead of the fourth. In that case Entries() would return the ids.
    std::vector<uint8_t>& Ids() { return parts.back(); }
};

class UnitTableSaveTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        harness::Scenario s;
        ASSERT_TRUE(harness::ScenarioByName("economy", s));
        Start(s);
        // Play moves the units and changes their records, so the tests save more than a freshly
        // placed scenario.
        Run(300);
    }
    // The records in use, packed (the free ones' links follow the free list,
    // which a load rebuilds in index order), without their path numbers,
    // which a load takes over only once the path pool is loaded.
    static std::vector<std::vector<uint8_t>> PackedPool() {
        std::vector<std::vector<uint8_t>> out;
        for (const CUnit& u : UnitTable) {
            // A record without a sprite counts as free here.
            if (!u.sprite)
                continue;
            std::vector<uint8_t> b(kUnitRecordSaveBytes);
            PackUnitRecord(u, b.data());
            std::fill(b.begin() + kPathInRecord, b.begin() + kPathInRecord + 4, 0);
            out.push_back(std::move(b));
        }
        return out;
    }
    // The count is the second part, four bytes with the lowest first.
    static uint32_t EntryCount(MemorySection& m) { return KLoadLE32(m.parts[1].data()); }
};

TEST_F(UnitTableSaveTest, ASectionLoadsBackToTheSameRecordsAndLists) {
    MemorySection m;
    ASSERT_TRUE(SaveUnitTable(m.Sink()));
    const auto before = PackedPool();
    // A copy of the two pointers, not a reference, so the load can't change it. Comparing pointers
    // also demands that each end of the list comes back in the same pool slot.
    const UnitList active = ActiveUnitList();
    ASSERT_TRUE(LoadUnitTable(m.Source(), 3));
    EXPECT_TRUE(PackedPool() == before);
    EXPECT_EQ(ActiveUnitList().head, active.head);
    EXPECT_EQ(ActiveUnitList().tail, active.tail);
    // The first unit made after a load takes the lowest free index.
    uint32_t lowestFree = 0;
    // Free takes both conditions: a record without a sprite that still has a finder index is
    // passed over.
    while (UnitTable[lowestFree].sprite || UnitTable[lowestFree].finderIndices[0] >= 0)
        ++lowestFree;
    EXPECT_EQ(FreeUnitList().head, &UnitTable[lowestFree]);
}

// A damage done to the section's parts.
struct SectionDamage {
    // Names the case in messages and in the generated test name. One test also compares it as
    // text, so renaming that row changes which checks run.
    const char* name;
    void (*apply)(MemorySection& m);
};

void PutAt(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    KStoreLE32(b.data() + at, v);
}

// Offsets of fields within an entry (position, then the record).
constexpr size_t kRecord = 4;
// An entry begins with its four-byte position, so every record offset shifts by 4: the next link
// at record offset 4 is found at byte 8 of the entry.
constexpr size_t kNext = kRecord + 4;
constexpr size_t kSprite = kRecord + 12;
constexpr size_t kOwner = kRecord + 76;
constexpr size_t kUnitType = kRecord + 100;
constexpr size_t kPlayerPrev = kRecord + 104;
constexpr size_t kOrderQueueHead = kRecord + 116;
constexpr size_t kPath = kRecord + kPathInRecord;

// Each row makes one kind of change to a section that is otherwise as saved. Numbers are chosen
// just past a limit: position 1700 when the last is 1699, unit id 1701 when the last is 1700. The
// circle is made by writing position + 1, the unit's own id, into its next link: the entry at
// position 5 then names id 6, itself. Among the list ids, index 1 is the active head and 5 the
// active tail, while 9 and 10 belong to two different players.
const SectionDamage kDamages[] = {
    {"used byte 2", [](MemorySection& m) { m.parts[0][5] = 2; }},
    {"count one more", [](MemorySection& m) { PutAt(m.parts[1], 0, KLoadLE32(m.parts[1].data()) + 1); }},
    {"position past the pool", [](MemorySection& m) { PutAt(m.Entries(), 0, 1700); }},
    {"positions out of order",
     [](MemorySection& m) {
         // Swaps the positions of the first two entries and leaves their records in place, so both
         // positions stay valid and only their order is broken. This needs at least two entries.
         std::vector<uint8_t> first(m.Entries().begin(), m.Entries().begin() + 4);
         std::copy(m.Entries().begin() + kUnitEntrySaveBytes, m.Entries().begin() + kUnitEntrySaveBytes + 4,
                   m.Entries().begin());
         std::copy(first.begin(), first.end(), m.Entries().begin() + kUnitEntrySaveBytes);
     }},
    {"entry on a free slot", [](MemorySection& m) { PutAt(m.Entries(), 0, 1000); }},
    {"unit type past the table",
     [](MemorySection& m) { m.Entries()[kUnitType] = 0xFF, m.Entries()[kUnitType + 1] = 0x7F; }},
    {"owner 12", [](MemorySection& m) { m.Entries()[kOwner] = 12; }},
    {"unit id past the pool", [](MemorySection& m) { PutAt(m.Entries(), kPlayerPrev, 1701); }},
    {"order node past the pool", [](MemorySection& m) { PutAt(m.Entries(), kOrderQueueHead, 2001); }},
    {"sprite past the pool", [](MemorySection& m) { PutAt(m.Entries(), kSprite, 2501); }},
    {"path naming a free record", [](MemorySection& m) { PutAt(m.Entries(), kPath, 1024); }},
    {"a list running in a circle",
     [](MemorySection& m) { PutAt(m.Entries(), kNext, KLoadLE32(m.Entries().data()) + 1); }},
    {"active tail not the list's end", [](MemorySection& m) { PutAt(m.Ids(), 4 * 5, 0); }},
    {"active head of no record", [](MemorySection& m) { PutAt(m.Ids(), 4 * 1, 1000); }},
    {"list ids past the pool", [](MemorySection& m) { PutAt(m.Ids(), 4 * 9, 0x7FF); }},
    {"player list of another player",
     [](MemorySection& m) { PutAt(m.Ids(), 4 * 9, KLoadLE32(m.Ids().data() + 4 * 10)); }},
    {"entries cut short", [](MemorySection& m) { m.Entries().resize(m.Entries().size() - 1); }},
    {"list ids missing", [](MemorySection& m) { m.parts.pop_back(), m.isBlock.pop_back(); }},
};

class DamagedUnitSections : public UnitTableSaveTest, public ::testing::WithParamInterface<SectionDamage> {};

TEST_P(DamagedUnitSections, AreRefusedWithThePoolUnchanged) {
    MemorySection m;
    ASSERT_TRUE(SaveUnitTable(m.Sink()));
    // Some rows write into the second entry, so the section must really hold that many.
    ASSERT_GT(EntryCount(m), 2u);
    ASSERT_EQ(m.Ids().size(), kListIds * 4);
    GetParam().apply(m);
    // Taken after the damage, which is harmless: the damage changes the section only, not the
    // pool.
    const auto before = PackedPool();
    const UnitList active = ActiveUnitList();
    const CUnit* freeHead = FreeUnitList().head;
    // Either step may refuse. The second runs only if the first accepted the section.
    const bool loaded = LoadUnitTable(m.Source(), 3) && FinishUnitTableLoad();
    EXPECT_FALSE(loaded) << GetParam().name;
    if (std::string(GetParam().name) == "path naming a free record")
        return; // found once the paths are loaded, after the records were taken over
    EXPECT_TRUE(PackedPool() == before) << GetParam().name;
    EXPECT_EQ(ActiveUnitList().head, active.head);
    EXPECT_EQ(FreeUnitList().head, freeHead);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedUnitSections, ::testing::ValuesIn(kDamages),
                         testsupport::NameFromCase());

TEST_F(UnitTableSaveTest, AnEmptyPoolWritesTheMapACountOfZeroAndTwentyOneZeros) {
    ResetUnitPool();
    MemorySection m;
    ASSERT_TRUE(SaveUnitTable(m.Sink()));
    // The map, the count and the list ids: with no units there is no part for entries.
    ASSERT_EQ(m.parts.size(), 3u);
    EXPECT_TRUE(m.isBlock[0]);
    EXPECT_EQ(m.parts[0], std::vector<uint8_t>(kUsedMapBytes, 0));
    EXPECT_EQ(m.parts[1], std::vector<uint8_t>(4, 0));
    EXPECT_EQ(m.parts[2], std::vector<uint8_t>(kListIds * 4, 0));
}

TEST_F(UnitTableSaveTest, AnOldRecordLoadsWithItsExpansionFieldsZeroAndItsNoneValuesTranslated) {
    CUnit* unit = ActiveUnitList().head;
    ASSERT_NE(unit, nullptr);
    // These are set to nonzero values so that the zeros after the load can only come from the
    // load.
    unit->disableTimer2 = 7;
    unit->sporeCount = 3;
    unit->attackSequence = 9;
    // UnitIndex counts from 1, the table from 0.
    const uint32_t index = UnitIndex(unit) - 1;
    const uint8_t tech = unit->typeData.Byte(9);
    // Read now because the load overwrites this very record, and the last check depends on what it
    // was before.
    const bool building = unit->statusFlags & kUnitGroundedBuilding;
    MemorySection m;
    ASSERT_TRUE(SaveUnitTable(m.Sink()));
    const uint32_t count = EntryCount(m);
    // The narrowed entries must fill one part of exactly count times the old entry size, since the
    // section hands out whole parts only.
    std::vector<uint8_t> narrow(size_t(count) * kOldUnitEntrySaveBytes);
    for (uint32_t i = 0; i < count; ++i)
        tools::NarrowUnitEntry(m.Entries().data() + i * kUnitEntrySaveBytes,
                               narrow.data() + i * kOldUnitEntrySaveBytes);
    m.Entries() = narrow;
    const uint8_t x = uint8_t(unit->x), hp = uint8_t(unit->hitPoints);
    // The 2 selects the narrow entries, where the other tests pass 3 for the full ones.
    ASSERT_TRUE(LoadUnitTable(m.Source(), 2));
    ASSERT_TRUE(FinishUnitTableLoad());
    const CUnit& loaded = UnitTable[index];
    EXPECT_EQ(loaded.disableTimer2, 0);
    EXPECT_EQ(loaded.sporeCount, 0);
    EXPECT_EQ(loaded.attackSequence, 0);
    EXPECT_EQ(uint8_t(loaded.x), x);
    EXPECT_EQ(uint8_t(loaded.hitPoints), hp);
    // The value 24 becomes 44 only for a grounded building. Any other value stays, and so does 24
    // on a unit that is no such building.
    EXPECT_EQ(loaded.typeData.Byte(9), building && tech == 24 ? 44 : tech);
}

TEST_F(UnitTableSaveTest, TheStateHashFollowsItsSteps) {
    CUnit unit;
    unit.shields = 0x100;
    unit.unitType = 7;
    unit.energy = 3;
    unit.x = -2; // no sprite: the flingy's own position
    unit.y = 5;
    unit.hitPoints = 40 << 8;
    // Rotates left by three bits: the top three come back in at the bottom.
    const auto rotate = [](uint32_t v) { return v << 3 | v >> 29; };
    // Worked by hand, the first step is 0x100 ^ 0x38 = 0x138, and the next is 3 ^ 0x9C0 = 0x9C3.
    uint32_t h = 0x100u ^ (7u << 3);
    h = 3u ^ rotate(h);
    h = uint32_t(-2) ^ rotate(h);
    h = 5u ^ rotate(h);
    // Hit points are rounded up to whole ones: 10240 + 255 = 10495, which shifts down to 40, while
    // 10241 would give 41.
    h = uint32_t(((40 << 8) + 255) >> 8) ^ rotate(h);
    EXPECT_EQ(UnitStateHash(unit), rotate(h));
}

TEST_F(UnitTableSaveTest, TheDesyncCheckFingerprintsTheUnitsByTheirStateHashes) {
    uint32_t value = 0;
    // The rotation makes the result depend on the order of the list, so the walk must start at the
    // head as the check does.
    for (const CUnit* at = ActiveUnitList().head; at; at = at->Next()) {
        value ^= UnitStateHash(*at);
        value = value << 3 | value >> 29;
    }
    EXPECT_EQ(SyncStateHash(1), value);
    EXPECT_NE(value, 0u);
    // Xor and rotation lose nothing, so a change in one unit's hash always reaches the final
    // value.
    ActiveUnitList().head->shields += 256;
    EXPECT_NE(SyncStateHash(1), value);
}

} // namespace
