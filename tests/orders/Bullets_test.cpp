// The bullet pool: its order, the states a shot goes through frame by frame
// with the install's bullet script, a bullet whose sprite ends early, and
// the saved section with its refusals and the old form.
#include "objects/CBullet.h"
#include "objects/CSprite.h"
#include "orders/Weapons.h"
#include "state/GameRandom.h"
#include "tests/orders/CombatWorld.h"

#include <cstring>
#include <vector>

namespace {

using orderstest::CombatWorld;

// A saved-game container in memory; compressed blocks are stored as they are.
struct MemoryFile {
    // Grows at the end with each write; nothing is taken out by reading, so one section can be
    // copied or changed after it was saved.
    std::vector<uint8_t> bytes;
    // The read position. Put leaves it alone, so a section just written is read back from its
    // first byte by the same object.
    size_t at = 0;
    SaveSink Sink() {
        SaveSink s;
        // The lambdas capture nothing and find their file through this pointer, so the MemoryFile
        // has to stay in place for as long as the sink is used.
        s.context = this;
        s.write = [](void* c, const void* d, uint32_t n) { return Put(c, d, n); };
        s.writeCompressedBlock = [](void* c, const void* d, uint32_t n) { return Put(c, d, n); };
        return s;
    }
    LoadSource Source() {
        LoadSource s;
        s.context = this;
        s.read = [](void* c, void* d, uint32_t n) { return Get(c, d, n); };
        s.readCompressedBlock = [](void* c, void* d, uint32_t n) { return Get(c, d, n); };
        return s;
    }
    static bool Put(void* c, const void* d, uint32_t n) {
        auto* f = static_cast<MemoryFile*>(c);
        const auto* p = static_cast<const uint8_t*>(d);
        f->bytes.insert(f->bytes.end(), p, p + n);
        return true;
    }
    static bool Get(void* c, void* d, uint32_t n) {
        auto* f = static_cast<MemoryFile*>(c);
        // A read past the end copies nothing and leaves the position as it was: with 10 bytes and
        // the position at 8, a request for 4 gives 12 > 10 and fails.
        if (f->at + n > f->bytes.size())
            return false;
        std::memcpy(d, f->bytes.data() + f->at, n);
        f->at += n;
        return true;
    }
};

class BulletsTest : public CombatWorld {
  protected:
    CBullet* Shoot(CUnit* shooter, CUnit* target) {
        // CreateBullet takes no target argument; the shot gets its target from the shooter's order
        // target, so this has to be set first.
        shooter->orderTarget = {SpriteX(*target), SpriteY(*target), target};
        return CreateBullet(shooter, GroundWeapon(shooter), SpriteX(*shooter), SpriteY(*shooter),
                            shooter->owner, shooter->facing);
    }
};

TEST_F(BulletsTest, AFreshPoolHandsOutTheFirstRecordThenTheLastDownward) {
    CUnit* a = Fighter(300, 300, 0);
    CUnit* b = Fighter(400, 300, 1);
    // Indices count from 1, so 100 is the last record. The sequence depends on the pool being
    // empty, as SetUp's InitBullets leaves it.
    const uint32_t expected[] = {1, 100, 99, 98};
    for (const uint32_t index : expected) {
        CBullet* bullet = Shoot(a, b);
        ASSERT_NE(bullet, nullptr);
        EXPECT_EQ(BulletIndex(bullet), index);
    }
    EXPECT_EQ(BulletCount, 4u);
}

TEST_F(BulletsTest, AShotWaitsForItsLaunchFliesToItsTargetHitsAndIsFreed) {
    CUnit* a = Fighter(300, 300, 0);
    CUnit* b = Fighter(420, 300, 1);
    ResetGameRandom(0x1234); // a seed whose first draw does not miss
    ScopedGameRandom random;
    CBullet* bullet = Shoot(a, b);
    ASSERT_NE(bullet, nullptr);
    ASSERT_EQ(WeaponBehaviour[bullet->weaponType], kBehaviourFollowTarget);
    ASSERT_FALSE(bullet->bulletFlags & kBulletMissed);
    // Starts with the state at creation and gains an entry when the state changes, so the number
    // of frames spent in each state does not matter.
    std::vector<uint8_t> states{bullet->bulletState};
    const int32_t before = b->hitPoints;
    // The limit of 80 frames ends the test if the bullet is not freed. The record is still read
    // after the frame that frees it, which works because it belongs to the pool and keeps its last
    // state.
    for (int frame = 0; frame < 80 && BulletCount; ++frame) {
        UpdateBullets();
        if (states.empty() || states.back() != bullet->bulletState)
            states.push_back(bullet->bulletState);
    }
    EXPECT_EQ(BulletCount, 0u) << "freed once its death animation ended";
    EXPECT_EQ(ActiveBulletList().head, nullptr);
    EXPECT_EQ(states, (std::vector<uint8_t>{kBulletLaunch, kBulletFollowUnit, kBulletDying}))
        << "launched on its script's signal, followed the target, died on arrival";
    EXPECT_LT(b->hitPoints, before) << "the hit landed";
}

TEST_F(BulletsTest, ABulletWhoseSpriteEndsEarlyIsFreedAtOnce) {
    CUnit* a = Fighter(300, 300, 0);
    CUnit* b = Fighter(420, 300, 1);
    CBullet* bullet = Shoot(a, b);
    ASSERT_NE(bullet, nullptr);
    ASSERT_EQ(bullet->bulletState, kBulletLaunch);
    // Its images end (the script reached its end) before any state ran.
    CSprite* sprite = bullet->sprite;
    // The head is read afresh each time because FreeImage unlinks the image; following next would
    // step through a freed record.
    while (sprite->firstImage)
        FreeImage(sprite->firstImage);
    // One update is enough: an empty sprite frees the bullet although its state is still
    // kBulletLaunch.
    UpdateBullets();
    EXPECT_EQ(BulletCount, 0u);
    EXPECT_EQ(bullet->sprite, nullptr);
    EXPECT_EQ(ActiveBulletList().head, nullptr);
}

TEST_F(BulletsTest, ADeadTargetLeavesTheBulletItsLastPosition) {
    CUnit* a = Fighter(300, 300, 0);
    CUnit* b = Fighter(420, 300, 1);
    CBullet* bullet = Shoot(a, b);
    ASSERT_NE(bullet, nullptr);
    // The same call serves both ends of a shot: for the target it drops the pointer but keeps the
    // coordinates (420, where b stood), for the shooter it drops sourceUnit.
    ForgetBulletTarget(b);
    EXPECT_EQ(bullet->targetUnit, nullptr);
    EXPECT_EQ(bullet->targetX, 420);
    ForgetBulletTarget(a);
    EXPECT_EQ(bullet->sourceUnit, nullptr);
}

TEST_F(BulletsTest, TheSavedSectionRoundTripsAndTheOldFormLoadsWithoutSpread) {
    CUnit* a = Fighter(300, 300, 0);
    CUnit* b = Fighter(420, 300, 1);
    CBullet* first = Shoot(a, b);
    CBullet* second = Shoot(b, a);
    ASSERT_TRUE(first && second);
    first->spreadIndex = 7;
    first->bouncesRemaining = 2;
    second->timeRemaining = 9;
    // Copies, because LoadBullets writes into the very records that first and second point at.
    const CBullet savedFirst = *first, savedSecond = *second;
    MemoryFile file;
    ASSERT_TRUE(SaveBullets(file.Sink()));
    // A two-byte count and one entry per live bullet; free records take no room.
    ASSERT_EQ(file.bytes.size(), 2u + 2 * kBulletEntryBytes);
    ASSERT_TRUE(LoadBullets(file.Source(), 3));
    EXPECT_EQ(BulletCount, 2u);
    for (const CBullet* saved : {&savedFirst, &savedSecond}) {
        const CBullet& loaded = BulletTable[BulletIndex(saved == &savedFirst ? first : second) - 1];
        EXPECT_EQ(loaded.sprite, saved->sprite);
        EXPECT_EQ(loaded.targetUnit, saved->targetUnit);
        EXPECT_EQ(loaded.sourceUnit, saved->sourceUnit);
        EXPECT_EQ(loaded.weaponType, saved->weaponType);
        EXPECT_EQ(loaded.timeRemaining, saved->timeRemaining);
        EXPECT_EQ(loaded.bouncesRemaining, saved->bouncesRemaining);
        EXPECT_EQ(loaded.spreadIndex, saved->spreadIndex);
        EXPECT_EQ(loaded.exactX, saved->exactX);
        EXPECT_EQ(loaded.player, saved->player);
    }
    EXPECT_EQ(ActiveBulletList().head, first) << "active records in ascending order after a load";

    // The old form: each entry without its last 4 bytes.
    MemoryFile old;
    old.bytes.assign(file.bytes.begin(), file.bytes.begin() + 2);
    for (uint32_t i = 0; i < 2; ++i) {
        const auto entry = file.bytes.begin() + 2 + i * kBulletEntryBytes;
        old.bytes.insert(old.bytes.end(), entry, entry + kBulletOldEntryBytes);
    }
    ASSERT_TRUE(LoadBullets(old.Source(), 2));
    // The record still held 7 from the load before, so the short form has to reset this field and
    // not merely skip it. bouncesRemaining lies within the short entry and survives.
    EXPECT_EQ(BulletTable[BulletIndex(first) - 1].spreadIndex, 0);
    EXPECT_EQ(BulletTable[BulletIndex(first) - 1].bouncesRemaining, 2);
}

TEST_F(BulletsTest, ABadSectionIsRefused) {
    CUnit* a = Fighter(300, 300, 0);
    CUnit* b = Fighter(420, 300, 1);
    ASSERT_NE(Shoot(a, b), nullptr);
    MemoryFile good;
    ASSERT_TRUE(SaveBullets(good.Sink()));
    struct Case {
        const char* name;
        size_t offset; // from the start of the section
        std::vector<uint8_t> bytes;
    };
    const size_t record = 2 + 2; // count, then the entry's index
    // Numbers are stored low byte first. The saved pool index counts from 0, so 100 is just past
    // the last record, although BulletIndex gives 100 for a valid bullet.
    const Case kCases[] = {
        {"a count above 100", 0, {101, 0}},
        {"a pool index of 100", 2, {100, 0}},
        {"a sprite past the pool", record + 12, {0xFF, 0xFF, 0, 0}},
        {"a weapon of 130", record + 96, {130}},
        {"a state above 6", record + 77, {7}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so that each refusal comes from that case's bytes alone.
        MemoryFile bad = good;
        bad.at = 0;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.bytes.begin() + long(c.offset));
        EXPECT_FALSE(LoadBullets(bad.Source(), 3));
        // A refused load leaves an empty pool, neither the bullet that was in flight nor a
        // half-read section.
        EXPECT_EQ(BulletCount, 0u);
    }
}

} // namespace
