// The effect player's channel rules against a recording device: stealing by
// priority, the 80 ms gap, one instance, one per unit type, never
// interrupted, mute and a zero volume, and the volume index held to the table.
#include "tests/sound/SoundTestSupport.h"

namespace {

using soundtest::SoundFixture;

class ChannelTest : public SoundFixture {};

TEST_F(ChannelTest, TheNinthSoundTakesTheLowestPriorityOnlyWhenItsOwnIsHigher) {
    for (uint32_t id = 1; id <= 9; ++id)
        tables.priority[id] = uint8_t(10 * id); // 10 .. 90
    tables.priority[10] = 10;                   // equal to the lowest: dropped
    Start();
    for (uint32_t id = 1; id <= 8; ++id)
        ASSERT_EQ(PlayCached(id), 1u) << id;
    EXPECT_EQ(PlayCached(10), 0u);
    EXPECT_EQ(PlayCached(9), 1u);
    const auto channels = SoundChannelsNow();
    std::vector<uint32_t> ids;
    for (const SoundChannel& c : channels)
        ids.push_back(c.buffer ? c.soundId : 0);
    // Channels are handed out from the highest free one; sound 1 (priority 10) was on channel 7.
    EXPECT_EQ(ids, (std::vector<uint32_t>{8, 7, 6, 5, 4, 3, 2, 9}));
    EXPECT_EQ(out->stops, 1u);
}

TEST_F(ChannelTest, AmongEqualLowPrioritiesTheLowestChannelNumberIsTaken) {
    for (uint32_t id = 1; id <= 8; ++id)
        tables.priority[id] = 20;
    tables.priority[9] = 30;
    Start();
    for (uint32_t id = 1; id <= 8; ++id)
        PlayCached(id);
    ASSERT_EQ(PlayCached(9), 1u);
    EXPECT_EQ(SoundChannelsNow()[0].soundId, 9u);
}

TEST_F(ChannelTest, NoSoundTakesANeverInterruptedChannel) {
    for (uint32_t id = 1; id <= 8; ++id) {
        tables.priority[id] = 1;
        tables.flags[id] = kSoundNeverInterrupted;
    }
    tables.priority[9] = 255;
    Start();
    for (uint32_t id = 1; id <= 8; ++id)
        PlayCached(id);
    EXPECT_EQ(PlayCached(9), 0u);
    Advance(100); // all eight end
    EXPECT_EQ(PlayCached(9), 1u);
}

TEST_F(ChannelTest, ASoundStartsAgainOnlyAfter80MillisecondsOnADuplicate) {
    Start();
    ASSERT_EQ(PlayCached(1), 1u);
    Advance(79);
    EXPECT_EQ(SoundStart(1, 0, 0, -1), 0u);
    Advance(1);
    EXPECT_EQ(SoundStart(1, 0, 0, -1), 1u);
    const auto starts = out->Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_FALSE(starts[0].duplicate);
    EXPECT_TRUE(starts[1].duplicate); // the first still plays (100 ms long)
}

TEST_F(ChannelTest, OneInstanceIsRefusedWhileItPlaysAndAcceptedOnceItEnded) {
    tables.flags[3] = kSoundOneInstance;
    Start();
    ASSERT_EQ(PlayCached(3), 1u);
    Advance(90);
    EXPECT_EQ(SoundStart(3, 0, 0, -1), 0u);
    Advance(10);
    EXPECT_EQ(SoundStart(3, 0, 0, -1), 1u);
    EXPECT_EQ(out->Live(), baseline + 1); // no duplicate was needed
}

TEST_F(ChannelTest, OnePerUnitTypeHoldsForUnitsOfTheSameTypeOnly) {
    tables.flags[4] = kSoundOnePerUnitType;
    tables.flags[5] = kSoundOnePerUnitType;
    Start();
    SoundCacheLoad(5);
    ASSERT_EQ(PlayCached(4, 0, 7), 1u);
    EXPECT_EQ(SoundStart(5, 0, 0, 7), 0u); // same type, still playing
    EXPECT_EQ(SoundStart(5, 0, 0, 8), 1u); // another type
    Advance(100);
    EXPECT_EQ(SoundStart(5, 0, 0, 7), 1u); // the first has ended
    Advance(1);
    EXPECT_EQ(SoundStart(4, 0, 0, -1), 1u); // without a unit the rule does not apply
}

TEST_F(ChannelTest, MuteStopsEverythingAndZeroVolumeTouchesNoChannel) {
    Start();
    PlayCached(1);
    PlayCached(2);
    SoundToggleMute();
    EXPECT_EQ(SfxVolume, 0u);
    EXPECT_EQ(out->stops, 2u);
    const size_t starts = out->Starts().size();
    SoundPlay(3);
    SoundPlayVolume(3, 99, 0, -1);
    EXPECT_EQ(out->Starts().size(), starts);
    SoundToggleMute();
    EXPECT_EQ(SfxVolume, 100u);
}

TEST_F(ChannelTest, VolumesIndexTheTableAndStayInsideIt) {
    Start();
    SoundCacheLoad(1);
    SoundCacheLoad(2);
    SoundCacheLoad(3);
    SfxVolume = 50;
    SoundPlay(1);                     // 50 x 99 / 100 = 49
    SoundPlayVolume(2, 255, 300, -1); // a least volume above 99: held to entry 99
    SfxVolume = 4000;                 // a damaged setting counts as 100
    SoundPlayVolume(3, 99, 0, -1);
    const auto starts = out->Starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].attenuation, AttenuationTable[49]);
    EXPECT_EQ(starts[1].attenuation, AttenuationTable[99]);
    EXPECT_EQ(starts[1].pan, 300);
    EXPECT_EQ(starts[2].attenuation, AttenuationTable[99]);
}

TEST_F(ChannelTest, SoundIdsPastTheTableAreNeverPlayedOrLoaded) {
    Start();
    EXPECT_EQ(SoundStart(kSoundIdCount, 0, 0, -1), 0u);
    EXPECT_EQ(SoundCacheLoad(kSoundIdCount), nullptr);
    SoundCacheRelease(kSoundIdCount + 5);
    EXPECT_TRUE(out->Starts().empty());
}

TEST(SoundWithoutDeviceTest, EveryCallIsSilentAndShutdownIsSafe) {
    SoundShutdown();
    SoundPlay(1);
    EXPECT_EQ(SoundStart(1, 0, 0, -1), 0u);
    PlayMusicTrack(22);
    EXPECT_EQ(MusicStream, nullptr);
    SoundShutdown();
    EXPECT_FALSE(SoundStarted());
}

} // namespace
