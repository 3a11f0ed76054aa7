// The sound cache with its loader thread running: a sound not cached starts
// once the loader has it, a load the main thread needs while the loader
// builds it is built once, a load cancelled by SoundStopAll ends cached but
// silent, the sweep frees idle sounds with a second chance, and many
// threads' worth of plays and sweeps race cleanly (run under TSan too).
#include "tests/sound/SoundTestSupport.h"

#include <condition_variable>
#include <thread>

namespace {

using soundtest::SoundFixture;

// A reader that holds the load of one file until released.
class HeldLoadTest : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        SetSoundFileReader([this](const char* name) {
            const std::string n = name;
            if (n == "sound\\s" + std::to_string(heldId) + ".wav") {
                std::unique_lock lock(holdLock);
                ++reads;
                entered = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
            return Read(name);
        });
    }
    void WaitUntilEntered() {
        std::unique_lock lock(holdLock);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered; }));
    }
    void Release() {
        std::lock_guard lock(holdLock);
        released = true;
        changed.notify_all();
    }
    uint32_t heldId = 7;
    std::mutex holdLock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    int reads = 0;
};

TEST_F(SoundFixture, AnUncachedSoundStartsOnItsReservedChannelOnceLoaded) {
    Start();
    ASSERT_EQ(SoundStart(12, -300, 500, -1), 1u);
    Settle();
    const auto starts = out->Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].firstByte, 12);
    EXPECT_EQ(starts[0].attenuation, -300);
    EXPECT_EQ(starts[0].pan, 500);
    const SoundCacheRecord record = SoundCacheRecordNow(12);
    EXPECT_NE(record.buffer, nullptr);
    EXPECT_EQ(record.size, 100u);
    EXPECT_EQ(record.durationMs, 100u);
    EXPECT_EQ(SoundCacheBytesNow(), 100u);
    EXPECT_EQ(SoundChannelsNow()[7].soundId, 12u);
}

TEST_F(HeldLoadTest, TheMainThreadWaitsForTheLoadersBuildInsteadOfBuildingAgain) {
    Start();
    ASSERT_EQ(SoundStart(heldId, 0, 0, -1), 1u);
    WaitUntilEntered();
    std::thread release([this] {
        host::Sleep(20);
        Release();
    });
    SfxBuffer* const buffer = SoundCacheLoad(heldId);
    release.join();
    Settle();
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, SoundCacheRecordNow(heldId).buffer);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(out->Live(), baseline + 1);
    EXPECT_EQ(SoundCacheBytesNow(), 100u); // counted once
}

TEST_F(HeldLoadTest, ASoundStoppedWhileItLoadsEndsUpCachedButDoesNotStart) {
    Start();
    ASSERT_EQ(SoundStart(heldId, 0, 0, -1), 1u);
    WaitUntilEntered();
    SoundStopAll();
    Release();
    Settle();
    EXPECT_NE(SoundCacheRecordNow(heldId).buffer, nullptr);
    EXPECT_TRUE(out->Starts().empty());
    EXPECT_EQ(SoundChannelsNow()[7].flags & kSoundLoadPending, 0);
    // The sound is no longer pending: the next play starts it.
    Advance(100);
    EXPECT_EQ(SoundStart(heldId, 0, 0, -1), 1u);
    EXPECT_EQ(out->Starts().size(), 1u);
}

TEST_F(SoundFixture, AMissingOrDamagedFileEndsItsReservationWithALogLine) {
    files["sound\\s20.wav"] = {};
    files["sound\\s21.wav"] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'};
    Start();
    SoundStart(20, 0, 0, -1);
    Settle();
    EXPECT_NE(SoundLastLogLine().find("s20.wav\" is missing"), std::string::npos) << SoundLastLogLine();
    SoundStart(21, 0, 0, -1);
    Settle();
    EXPECT_NE(SoundLastLogLine().find("s21.wav\" refused"), std::string::npos) << SoundLastLogLine();
    EXPECT_TRUE(out->Starts().empty());
    for (const SoundChannel& c : SoundChannelsNow())
        EXPECT_EQ(c.flags & kSoundLoadPending, 0);
}

TEST_F(SoundFixture, TheSweepClearsRecentUseFirstAndFreesInTheSecondPass) {
    Start();
    for (uint32_t id = 1; id <= 5; ++id)
        SoundCacheLoad(id); // each marked used recently
    Advance(1000);          // none plays
    EXPECT_EQ(SoundEvictCache(150), 200u);
    EXPECT_EQ(SoundCacheRecordNow(1).buffer, nullptr);
    EXPECT_EQ(SoundCacheRecordNow(2).buffer, nullptr);
    EXPECT_NE(SoundCacheRecordNow(3).buffer, nullptr);
    EXPECT_EQ(SoundCacheBytesNow(), 300u);
}

TEST_F(SoundFixture, ResidentLoadingAndPlayingSoundsAreNeverSwept) {
    tables.flags[1] = kSoundResident;
    Start();
    SoundCacheLoad(1);
    PlayCached(2);
    EXPECT_EQ(SoundCacheBytesNow(), 100u); // the resident one is not counted
    EXPECT_EQ(SoundEvictCache(1000), 0u);
    EXPECT_NE(SoundCacheRecordNow(1).buffer, nullptr);
    EXPECT_NE(SoundCacheRecordNow(2).buffer, nullptr);
}

TEST_F(SoundFixture, TheCacheStaysUnderItsLimitAsTheLoaderFillsIt) {
    Start();
    SoundSetCacheLimit(1000);
    for (uint32_t id = 1; id <= 40; ++id) {
        SoundStart(id, 0, 0, -1);
        Settle();
        Advance(200); // each ends before the next
    }
    SoundStart(41, 0, 0, -1); // the queueing sweeps what is over the limit
    Settle();
    EXPECT_LE(SoundCacheBytesNow(), 1100u);
    EXPECT_EQ(out->Starts().size(), 41u);
}

TEST_F(SoundFixture, PlaysStopsAndSweepsRaceTheLoaderCleanly) {
    Start();
    SoundSetCacheLimit(2000);
    std::atomic<bool> done{false};
    // The clock moves on a thread of its own, so sounds end while others load.
    std::thread clock([&done] {
        while (!done) {
            soundtest::Now() += 7;
            host::Sleep(1);
        }
    });
    for (uint32_t round = 0; round < 400; ++round) {
        const uint32_t id = 1 + (round * 37) % 300;
        SoundStart(id, 0, 0, int32_t(round % 5));
        if (round % 17 == 0)
            SoundStopAll();
        if (round % 29 == 0)
            SoundEvictCache(500);
        if (round % 31 == 0)
            SoundCacheLoad(id + 1);
    }
    Settle();
    done = true;
    clock.join();
    EXPECT_LE(SoundCacheBytesNow(), 300u * 100u);
    SoundShutdown();
    // Every buffer went back to the device exactly once (the fake checks each release).
    EXPECT_FALSE(SoundStarted());
    EXPECT_EQ(SoundCacheBytesNow(), 0u);
}

TEST_F(SoundFixture, PreloadingLoadsTheResidentSoundsOfAListAndReleasesThem) {
    tables.flags[3] = kSoundResident;
    tables.flags[4] = kSoundResident;
    Start();
    SoundPreloadList(nullptr); // none given yet: nothing
    static const uint16_t list[] = {3, 4, 5, 2000, 0};
    SoundPreloadList(list);
    EXPECT_NE(SoundCacheRecordNow(3).buffer, nullptr);
    EXPECT_NE(SoundCacheRecordNow(4).buffer, nullptr);
    EXPECT_EQ(SoundCacheRecordNow(5).buffer, nullptr); // not resident
    SoundPreloadList(nullptr);
    EXPECT_EQ(SoundCacheRecordNow(3).buffer, nullptr);
    EXPECT_EQ(SoundCacheBytesNow(), 0u);
}

} // namespace
