// Positional sound from a table of positions against the map view: volume
// by the distance outside the view, pan by tiles from the view's centre,
// least volumes and ducking, hidden tiles, and speech ranges that are
// missing or run backwards.
#include "draw/MapView.h"
#include "match/RuntimeRandom.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "sound/PositionalSound.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using soundtest::SoundFixture;

class PositionalTest : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        ViewX = 640;
        ViewY = 800;
        ViewTileX = 20;
        MapPixelWidth = 128 * 32;
        MapPixelHeight = 128 * 32;
        TileFlags.fill(0);
        LocalVisionMask = 1;
        ReplayPlayback = false;
        SoundsDucked = 0;
    }
    void TearDown() override {
        SoundFixture::TearDown();
        TileFlags.fill(0);
        SoundsDucked = 0;
    }
};

TEST_F(PositionalTest, VolumeAndPanFromATableOfPositions) {
    struct Case {
        int32_t x, y;
        uint32_t volume;
        int32_t pan;
    };
    // The view spans x 640..1280 and y 800..1200; its centre column is tile 30.
    constexpr Case kCases[] = {
        {960, 1000, 99, 0},    // inside, centre
        {1023, 1000, 99, 0},   // 1 tile right
        {1056, 1000, 99, 100}, // 3 tiles
        {1152, 1000, 99, 300}, // 6 tiles
        {1279, 900, 99, 300},  // 9 tiles
        {600, 1000, 92, -600}, // 40 px left: 99 - 40 x 99 / 512; 12 tiles left
        {40, 1000, 0, -1000},  // 600 px left: silent; 29 tiles left
        {1280 + 256, 1200 + 256, 0, 600},
        {1280 + 100, 700, 61, 600}, // 100 px right and 100 up
        {3900, 1000, 0, 10000},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(VolumeFromDistance(c.y, c.x), c.volume) << c.x << "," << c.y;
        EXPECT_EQ(PanFromTileDistance(c.x), c.pan) << c.x;
    }
}

TEST_F(PositionalTest, ASoundFarOutsideTheViewIsHeardOnlyWithALeastVolumeAboveTen) {
    tables.minVolume[30] = 40;
    Start();
    SoundCacheLoad(20);
    SoundCacheLoad(30);
    PlaySoundAtPos(20, 40, 1000, 1, 0);  // silent
    PlaySoundAtPos(20, 40, 1000, 1, 10); // a caller's minimum of 10 is still too quiet
    EXPECT_TRUE(out->Starts().empty());
    PlaySoundAtPos(30, 40, 1000, 1, 0); // its own least volume
    PlaySoundAtPos(20, 40, 1000, 1, 50);
    const auto starts = out->Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].attenuation, AttenuationTable[40]);
    EXPECT_EQ(starts[0].pan, -1000);
    EXPECT_EQ(starts[1].attenuation, AttenuationTable[50]);
}

TEST_F(PositionalTest, DuckedSoundsPlayAtAFifthAndNoticesAt19) {
    Start();
    SoundCacheLoad(20);
    SoundsDucked = 1;
    EXPECT_EQ(PositionalVolume(20, 99, 0), 19u);
    EXPECT_EQ(PositionalVolume(20, 50, 0), 10u); // too quiet to play
    EXPECT_EQ(NoticeVolume(20), 19u);
    PlaySoundAtPos(20, 960, 1000, 1, 0);
    ASSERT_EQ(out->Starts().size(), 1u);
    EXPECT_EQ(out->Starts()[0].attenuation, AttenuationTable[19]);
}

// The text lines' sounds: centred at 99, at the sound's own least volume
// above 98, 19 or a fifth of that least volume while ducked.
TEST_F(PositionalTest, TextLineSoundsPlayCentredAtTheNoticeVolume) {
    // Different ids: one sound does not start twice within 80 ms.
    tables.minVolume[2] = 100;
    tables.minVolume[26] = 100;
    Start();
    for (uint32_t id : {2u, 23u, 25u, 26u})
        SoundCacheLoad(id);
    PlayCentredNotice(23);
    PlayCentredNotice(2);
    SoundsDucked = 1;
    PlayCentredNotice(25);
    PlayCentredNotice(26);
    const auto starts = out->Starts();
    ASSERT_EQ(starts.size(), 4u);
    const int32_t expected[] = {AttenuationTable[99], AttenuationTable[99], AttenuationTable[19],
                                AttenuationTable[20]};
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i].attenuation, expected[i]) << i;
        EXPECT_EQ(starts[i].pan, 0) << i;
    }
}

TEST_F(PositionalTest, NothingPlaysOnHiddenTilesOffTheMapOrWithTheGateShut) {
    Start();
    SoundCacheLoad(20);
    TileFlags[(1000 / 32) * 128 + 960 / 32] = 0x1; // hidden from player 0
    PlaySoundAtPos(20, 960, 1000, 1, 0);
    PlaySoundAtPos(20, 5000, 1000, 1, 0);
    PlaySoundAtPos(20, 1000, 1000, 0, 0);
    PlaySoundAtPos(0, 1000, 1000, 1, 0);
    EXPECT_TRUE(out->Starts().empty());
    PlaySoundAtPos(20, 1000, 1000, 1, 0);
    EXPECT_EQ(out->Starts().size(), 1u);
}

TEST_F(PositionalTest, SpeechRangesThatRunBackwardsOrPastTheIdsGiveNoSound) {
    struct Case {
        uint32_t first, last;
        bool usable;
    };
    constexpr Case kCases[] = {
        {200, 200, true}, {200, 203, true}, {203, 200, false}, {0, 5, false}, {1140, 1150, false}};
    for (const Case& c : kCases) {
        LastSpeechPick = 0;
        const uint32_t pick = PickSpeechNoRepeat(c.last, c.first);
        if (!c.usable) {
            EXPECT_EQ(pick, 0u) << c.first << ".." << c.last;
            continue;
        }
        EXPECT_GE(pick, c.first);
        EXPECT_LE(pick, c.last);
    }
    // A one-line range repeats its line; a wider one never repeats the last pick.
    LastSpeechPick = 200;
    EXPECT_EQ(PickSpeechNoRepeat(200, 200), 200u);
    for (int i = 0; i < 50; ++i) {
        const uint32_t before = LastSpeechPick;
        EXPECT_NE(PickSpeechNoRepeat(203, 200), before);
    }
}

// A speech line is a choice outside the simulation: it comes from the
// runtime generator, first + (draw >> 8) mod the range's length.
TEST_F(PositionalTest, SpeechPicksComeFromTheRuntimeGenerator) {
    for (uint32_t seed : {1u, 7u, 1234u, 0xBEEFu, 0xDEADBEEFu}) {
        SeedRuntimeRandom(seed);
        const uint32_t expected = 200 + (RuntimeRandom() >> 8) % 10;
        SeedRuntimeRandom(seed);
        LastSpeechPick = 0;
        EXPECT_EQ(PickSpeechNoRepeat(209, 200), expected) << "seed " << seed;
    }
}

TEST_F(PositionalTest, AnnoyedLinesPlayInOrderAfterTheFourthClick) {
    UnitTypeRepeatSoundFirst[5] = 300;
    UnitTypeRepeatSoundLast[5] = 302;
    UnitTypeWhatSoundFirst[5] = 310;
    UnitTypeWhatSoundLast[5] = 313;
    EXPECT_EQ(PickUnitSpeech(5, 1), 300u);
    EXPECT_EQ(PickUnitSpeech(5, 3), 302u);
    SelectClickCount = 7;
    const uint32_t after = PickUnitSpeech(5, 4); // past the range: back to a select line
    EXPECT_GE(after, 310u);
    EXPECT_LE(after, 313u);
    EXPECT_EQ(SelectClickCount, 0u);
    UnitTypeRepeatSoundFirst[5] = UnitTypeRepeatSoundLast[5] = 0;
    UnitTypeWhatSoundFirst[5] = UnitTypeWhatSoundLast[5] = 0;
}

TEST(RacePreloadTest, EachRaceListsTheSharedIdsAndItsOwnRange) {
    struct Case {
        uint8_t race;
        uint16_t first, last;
    };
    constexpr Case kCases[] = {{0, 755, 967}, {1, 174, 472}, {2, 473, 754}};
    for (const Case& c : kCases) {
        const uint16_t* list = RacePreloadList(c.race);
        size_t n = 0;
        while (list[n])
            ++n;
        EXPECT_EQ(n, 113u + (c.last - c.first + 1u));
        EXPECT_EQ(list[0], 1);
        EXPECT_EQ(list[112], 113);
        EXPECT_EQ(list[113], c.first);
        EXPECT_EQ(list[n - 1], c.last);
    }
    EXPECT_EQ(RacePreloadList(3), nullptr);
}

} // namespace

namespace {

class AlertTest : public PositionalTest {
  protected:
    void SetUp() override {
        PositionalTest::SetUp();
        ViewTileY = 25;
        OptionFlags = OPTION_UNIT_SPEECH | OPTION_UNIT_NOISE | OPTION_BUILDING_NOISE;
        LocalPlayerId = 0;
        for (int i = 0; i < 2; ++i) {
            units[i] = CUnit{};
            sprites[i] = CSprite{};
            units[i].sprite = &sprites[i];
            Place(i, int16_t(3000 + 40 * i)); // far right of the view: off screen
            units[i].owner = 0;
        }
        Start();
        SoundCacheLoad(120);
    }
    void TearDown() override {
        AttackAlertCooldown = 0;
        PositionalTest::TearDown();
    }
    size_t Alerts() { return out->Starts().size(); }
    void Place(int i, int16_t x) {
        sprites[i].x = units[i].x = x;
        sprites[i].y = units[i].y = 1000;
    }
    std::array<CUnit, 2> units;
    std::array<CSprite, 2> sprites;
};

TEST_F(AlertTest, AnAlertComesAtMostOncePer100TicksOnlyOffScreenAndNotAgainForTheSameUnitSoon) {
    PlayUnderAttackAlert(&units[0]);
    EXPECT_EQ(Alerts(), 1u);
    EXPECT_EQ(units[0].blinkTimer, 20);
    PlayUnderAttackAlert(&units[1]); // the global cool-down runs
    EXPECT_EQ(Alerts(), 1u);
    for (int i = 0; i < 100; ++i)
        TickSoundTimers();
    Advance(1000);
    PlayUnderAttackAlert(&units[0]); // its own timer runs at half the rate: 50 ticks left
    EXPECT_EQ(Alerts(), 1u);
    Place(1, 960); // on screen
    PlayUnderAttackAlert(&units[1]);
    EXPECT_EQ(Alerts(), 1u);
    Place(1, 3040);
    PlayUnderAttackAlert(&units[1]);
    EXPECT_EQ(Alerts(), 2u);
    units[1].owner = 3; // another player's unit
    AttackAlertCooldown = 0;
    units[1].alertTimer = 0;
    PlayUnderAttackAlert(&units[1]);
    EXPECT_EQ(Alerts(), 2u);
}

} // namespace
