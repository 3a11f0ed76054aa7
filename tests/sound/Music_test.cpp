// Music on the silent device's clock: a playing track is not replaced,
// kind-2 tracks chain when they end and kind-1 tracks repeat, the fade-in
// steps every 20 ms to the (ducked) level, the fade-out lowers in growing
// steps and closes the stream, ducking lowers by 750, the music volume
// closes and reopens the stream, and streamed sounds that cannot open play
// nothing.
#include "kavel/core/KFile.h"
#include "kavel/core/KFileAudio.h"
#include "sound/SoundLog.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/TestHome.h"
#include "tools/GrvBuilder.h"

#include <functional>
#include <set>

namespace {

using soundtest::SoundFixture;

// Polls about every 2 ms for up to 1000 rounds, roughly two seconds in all, and then looks once
// more in case the condition came true during the last sleep.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        host::Sleep(2);
    }
    return condition();
}

int32_t StreamVolume() {
    int32_t volume = 0, pan = 0;
    KFileGetAudioStreamVolume(MusicStream, &volume, &pan);
    return volume;
}

// Plays music from an archive built for the test, on a clock that moves only through Advance. The
// fade timer is replaced by a flag, so a test calls FadeInTimerProc itself while timerOn is set.
class MusicTest : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        // Half a second of 8-bit mono sound per track file.
        const tools::WaveFormatSpec format{1, 22050, 8};
        GrvBuilder builder;
        // Several rows of the track table may name the same file; the set sees to it that each
        // name is added to the archive once.
        std::set<std::string> names;
        for (const MusicTrackRow& row : MusicTracks)
            if (row.fileName && names.insert(row.fileName).second)
                builder.AddFile(row.fileName, tools::WriteWave(format, std::vector<uint8_t>(11025, 0x90)));
        // 2205 samples at 22050 per second make a tenth of a second of speech.
        builder.AddFile("sound\\speech.wav", tools::WriteWave(format, std::vector<uint8_t>(2205, 0x90)));
        std::string error;
        ASSERT_TRUE(builder.WriteToFile(home.File("music.grv"), error)) << error;
        ASSERT_EQ(KFileOpenArchive("music.grv", 1, 0, &archive), 1u);
        SetMusicFadeTimer([this](bool on) { timerOn = on; });
        // The fade-out waits through this hook. Instead of really sleeping, it notes the time
        // asked for and the level reached, then moves the test clock on, so the whole fade can be
        // checked step by step.
        SetMusicSleep([this](uint32_t ms) {
            sleeps.push_back(ms);
            levels.push_back(StreamVolume());
            Advance(ms);
        });
        Start();
        MusicVolume = 100;
        MusicEnabled = 1; // volumes applied; no track asked yet
        ApplySoundVolumes();
    }
    void TearDown() override {
        SoundFixture::TearDown();
        SetMusicFadeTimer(nullptr);
        SetMusicSleep(nullptr);
        MusicTrack = 0;
        MusicDucked = 0;
        SoundsDucked = 0;
        // Streams read from the archive, so it is closed only after the base fixture has taken the
        // sound down.
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
    }
    // Lets a stream run to its end on the test's clock, once it plays.
    static bool PlayThrough(HKFILE file) {
        if (!WaitFor([file] { return host::SoundIsPlaying(KFileGetAudioStreamBuffer(file)); }))
            return false;
        // At most 40 steps of 50 ms, two seconds on the test clock, where a half-second track
        // needs about ten. The limit also ends the loop for a repeating track, which may never
        // report its end.
        for (int i = 0; i < 40; ++i) {
            Advance(50);
            uint32_t played = 0, total = 0;
            if (KFileGetAudioStreamPosition(file, &played, &total) && played >= total)
                return true;
            host::Sleep(2);
        }
        return false;
    }

    testsupport::TestHome home;
    HKARCHIVE archive = nullptr;
    bool timerOn = false;
    std::vector<uint32_t> sleeps;
    std::vector<int32_t> levels;
};

TEST_F(MusicTest, APlayingTrackIsNotReplacedByPlayMusicTrack) {
    PlayMusicTrack(kTitleMusic);
    ASSERT_TRUE(MusicPlaying);
    // The attenuation table starts at volume 1, so volume 100 uses entry 99.
    EXPECT_EQ(StreamVolume(), AttenuationTable[99]);
    HKFILE const title = MusicStream;
    PlayMusicTrack(1);
    EXPECT_EQ(MusicTrack, kTitleMusic);
    EXPECT_EQ(MusicStream, title);
}

TEST_F(MusicTest, KindTwoTracksChainWhenTheyEndAndKindOneTracksRepeat) {
    struct Case {
        uint32_t track, next;
    };
    constexpr Case kCases[] = {{3, 1}, {24, 1}, {6, 4}};
    for (const Case& c : kCases) {
        // The track left by the previous round is closed first, so each case starts its own from
        // silence.
        StopMusicWithFade();
        ASSERT_TRUE(StartMusicStream(c.track)) << c.track;
        ContinueMusic();
        EXPECT_EQ(MusicTrack, c.track); // not ended yet
        ASSERT_TRUE(PlayThrough(MusicStream)) << c.track;
        ContinueMusic();
        EXPECT_EQ(MusicTrack, c.next) << c.track;
        EXPECT_TRUE(MusicPlaying);
    }
    StopMusicWithFade();
    PlayMusicTrack(kTitleMusic);
    PlayThrough(MusicStream); // a looping stream reports its place within the sound
    Advance(1200);
    ContinueMusic();
    EXPECT_EQ(MusicTrack, kTitleMusic);
    EXPECT_TRUE(MusicPlaying);
}

TEST_F(MusicTest, TheFadeInStepsEvery20MillisecondsToTheLevelAndStops) {
    PlayMusicTrack(10); // a fading track
    ASSERT_TRUE(MusicPlaying);
    EXPECT_EQ(StreamVolume(), kSilence);
    EXPECT_TRUE(timerOn);
    std::vector<int32_t> steps;
    // The limit of 20 turns a fade that never stops its timer into a failed count instead of an
    // endless loop.
    while (timerOn && steps.size() < 20) {
        FadeInTimerProc();
        steps.push_back(StreamVolume());
    }
    // From -3396 in steps of 400: nine ticks, about 180 ms, to full volume.
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0], -2996);
    // Eight steps give -3396 + 8 * 400 = -196. A ninth full step would reach 204, above the wanted
    // level, so the last one lands exactly on that level and the timer stops.
    EXPECT_EQ(steps[7], -196);
    EXPECT_EQ(steps[8], AttenuationTable[99]);
}

TEST_F(MusicTest, WhileDuckedTheFadeInStopsAtTheDuckedLevel) {
    PlayMusicTrack(10);
    DuckMusic();
    EXPECT_EQ(SoundsDucked, 1u);
    while (timerOn)
        FadeInTimerProc();
    // The full level is -20, so the fade that was under way when the music was ducked must end at
    // -770. Unducking then restores -20 with no further timer steps.
    EXPECT_EQ(StreamVolume(), AttenuationTable[99] - 750);
    UnduckMusic();
    EXPECT_EQ(StreamVolume(), AttenuationTable[99]);
}

TEST_F(MusicTest, TheDuckedLevelNeverGoesBelowSilence) {
    // Volume 1 uses the first table entry, the quietest level above off; taking another 750 from
    // it may pass the floor, so the result is held at kSilence.
    MusicVolume = 1;
    ApplySoundVolumes();
    PlayMusicTrack(kTitleMusic);
    DuckMusic();
    EXPECT_EQ(MusicDuckedLevel(), std::max(AttenuationTable[0] - 750, kSilence));
    EXPECT_GE(StreamVolume(), kSilence);
}

TEST_F(MusicTest, TheFadeOutLowersInGrowingStepsSleepingBetweenAndCloses) {
    PlayMusicTrack(kTitleMusic);
    StopMusicWithFade();
    EXPECT_EQ(MusicStream, nullptr);
    EXPECT_FALSE(MusicPlaying);
    // From -20: 5, 10, 15, ... until the next would pass -4000: 39 steps, 0.78 s.
    ASSERT_EQ(levels.size(), 39u);
    EXPECT_EQ(levels[0], -25);
    EXPECT_EQ(levels[1], -35);
    // The 39 steps add up to 3900, so the last level is -3920. The fortieth step, 200, would lead
    // to -4120.
    EXPECT_EQ(levels.back(), -20 - 5 * 39 * 40 / 2);
    for (const uint32_t ms : sleeps)
        EXPECT_EQ(ms, 20u);
}

TEST_F(MusicTest, AFadeOutFromADuckedLevelStartsThere) {
    PlayMusicTrack(kTitleMusic);
    DuckMusic();
    StopMusicWithFade();
    ASSERT_FALSE(levels.empty());
    // The first step counts from the ducked level: -20 - 750 - 5 = -775. Starting from the full
    // level would make the music jump up before it fades.
    EXPECT_EQ(levels[0], AttenuationTable[99] - 750 - 5);
}

TEST_F(MusicTest, ShutdownClosesTheMusicAtOnce) {
    PlayMusicTrack(kTitleMusic);
    SoundShutdown();
    EXPECT_TRUE(levels.empty()); // no fade
    EXPECT_EQ(MusicStream, nullptr);
}

TEST_F(MusicTest, MusicVolumeZeroClosesAndRaisingItRestartsTheTrackOnce) {
    PlayMusicTrack(kTitleMusic);
    // Volume zero closes the stream but the track number is kept, which is how raising the volume
    // can start the same track again without a new request.
    MusicVolume = 0;
    ApplySoundVolumes();
    EXPECT_EQ(MusicStream, nullptr);
    EXPECT_FALSE(MusicEnabled);
    MusicVolume = 40;
    ApplySoundVolumes();
    EXPECT_TRUE(MusicPlaying);
    EXPECT_EQ(MusicTrack, kTitleMusic);
    EXPECT_EQ(StreamVolume(), AttenuationTable[39]);
    HKFILE const reopened = MusicStream;
    MusicVolume = 60;
    ApplySoundVolumes(); // only the level changes
    EXPECT_EQ(MusicStream, reopened);
    EXPECT_EQ(StreamVolume(), AttenuationTable[59]);
}

TEST_F(MusicTest, TheMusicToggleRemembersItsVolume) {
    PlayMusicTrack(kTitleMusic);
    ToggleMusic();
    // Switching off stores the old volume before setting it to 0; the second toggle puts 100 back
    // and the track plays again.
    EXPECT_EQ(MusicVolume, 0u);
    EXPECT_EQ(RememberedMusicVolume, 100u);
    ToggleMusic();
    EXPECT_EQ(MusicVolume, 100u);
    EXPECT_TRUE(MusicPlaying);
}

TEST_F(MusicTest, AStreamedSoundThatCannotOpenPlaysNothingAndIsLogged) {
    EXPECT_EQ(PlayStreamedSound("sound\\nothere.wav"), nullptr);
    EXPECT_NE(SoundLastLogLine().find("nothere.wav\" cannot be opened"), std::string::npos);
    EXPECT_EQ(StreamedSoundCount(), 0u);
    HKFILE const speech = PlayStreamedSound("sound\\speech.wav");
    ASSERT_NE(speech, nullptr);
    EXPECT_FALSE(IsFileOnRemoteDrive(speech));
    EXPECT_EQ(StreamedSoundCount(), 1u);
    ASSERT_TRUE(PlayThrough(speech));
    // A finished stream still counts until ReapFinishedStreams closes it, so the handle must not
    // be used after this call.
    ReapFinishedStreams();
    EXPECT_EQ(StreamedSoundCount(), 0u);
}

} // namespace

namespace {

TEST_F(MusicTest, SwitchingTheMusicSetGoesBetweenTrack24AndTrack1AtOnce) {
    ASSERT_TRUE(StartMusicStream(1));
    // Neither track is played to its end here. Unlike PlayMusicTrack, which leaves a playing track
    // alone, this call replaces it.
    SwitchMusicSet();
    EXPECT_EQ(MusicTrack, 24u);
    EXPECT_TRUE(MusicPlaying);
    SwitchMusicSet();
    EXPECT_EQ(MusicTrack, 1u);
    EXPECT_TRUE(MusicPlaying);
}

} // namespace
