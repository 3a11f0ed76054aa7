// The portrait in a match of the install: its own generator's sequence,
// which never touches the game's; the portrait of the selection with the
// static before its movie and the fade after; talks that never repeat a
// variant, that a transmission blocks, and that last as long as their
// sound; the campaign replacements and the bounds of the portrait table.
#include "console/Portrait.h"
#include "host/HostThread.h"
#include "ingame/VideoOptions.h"
#include "objects/CSprite.h"
#include "objects/PlayerColours.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/timer.h"
#include "state/GameRandom.h"
#include "tests/console/StatusPageFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using consoletest::StatusPageFixture;

// The clock in milliseconds that the tick source hands out. It moves only where a test adds to it,
// so a timer cannot run out between two statements. It is not reset between tests.
uint32_t gNow = 1000;
// The length that PortraitSoundDurationMs reports for whatever sound id it is asked about; 0
// stands for a sound whose length is not known yet.
uint32_t gSoundMs = 0;

class PortraitTest : public StatusPageFixture {
  protected:
    void SetUp() override {
        // The tick source goes in before the base fixture starts and comes out after it has ended,
        // so a timer started during either reads gNow and not the real clock.
        host::SetTickSource([] { return gNow; });
        StatusPageFixture::SetUp();
        // This copies the whole table, because tests overwrite single entries of it and TearDown
        // assigns it back in one piece.
        portraits_ = UnitTypePortrait;
        savedMission_ = CampaignMission;
        PortraitSoundDurationMs = [](uint32_t) { return gSoundMs; };
        UnitPortraits = kUnitPortraitsMax;
    }
    void TearDown() override {
        UnitTypePortrait = portraits_;
        CampaignMission = savedMission_;
        PortraitSoundDurationMs = nullptr;
        StatusPageFixture::TearDown();
        host::SetTickSource(nullptr);
    }
    // Runs one portrait update by hand. The dirty flag is set here so that the update does not
    // depend on whether Select raised it.
    static void SelectAndUpdate(CUnit* unit) {
        Select({unit});
        PortraitDirty = 1;
        UpdatePortrait();
    }
    // Searches the running timers for one that belongs to the portrait control. A result of 0
    // means that no such timer is running, so a test that expects an interval also proves that the
    // timer exists.
    static uint32_t TimerInterval(uint16_t id) {
        for (const _DLGTIMER* t = ActiveTimers; t; t = t->next)
            if (t->owner == PortraitControl && t->id == id)
                return t->interval;
        return 0;
    }
    // The variant digit of the movie open now, or -1.
    static int32_t OpenVariant() {
        // The digit stands just before a dot and a three-letter extension, which makes it the
        // fifth character from the end: in "atlk2.ext", 9 characters long, index 4 holds '2' and
        // the result is 2. A name of five characters or fewer gives -1.
        const std::string name = OpenPortraitMovie();
        return name.size() > 5 ? name[name.size() - 5] - '0' : -1;
    }
    decltype(UnitTypePortrait) portraits_{};
    uint16_t savedMission_ = 0;
};

TEST_F(PortraitTest, TheGeneratorGivesItsSequenceAndNeverTouchesTheGamesOwn) {
    // The sequence depends on the state, so it starts from zero here; draws made by earlier tests
    // would otherwise shift the ten expected values.
    PortraitRandomState = {};
    const uint32_t expected[10] = {78, 20, 21, 10, 35, 42, 96, 73, 71, 67};
    for (uint32_t v : expected)
        EXPECT_EQ(PortraitRandom(100, 128, 0), v);
    // The first argument is the highest value and the third the lowest, both allowed. Values are
    // checked over many draws because one draw could land in range by chance.
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint32_t v = PortraitRandom(15, 16, 3);
        EXPECT_TRUE(v >= 3 && v <= 15) << v;
    }
    // The portrait's work, static included, leaves the game's generator
    // where it was.
    const uint32_t seed = GameRandomSeed, calls = GameRandomTotalCalls;
    SelectAndUpdate(Unit(0));
    // Both handlers are called directly, so the ten rounds of movie frames and static steps need
    // no passing of time.
    for (uint32_t i = 0; i < 10; ++i) {
        OnPortraitTimer(PortraitControl, kPortraitFrameTimer);
        OnPortraitTimer(PortraitControl, kPortraitStaticTimer);
    }
    PortraitTalk(Unit(0), 0, 500, 0, 1);
    // The dialog's right and bottom are its last column and row, hence the + 1 for the size.
    std::vector<uint8_t> pixels(size_t(PortraitDialog->right + 1) * (PortraitDialog->bottom + 1));
    _GDSBITMAP target{uint16_t(PortraitDialog->right + 1), uint16_t(PortraitDialog->bottom + 1),
                      pixels.data()};
    // The target and its pixels are locals, so DrawTarget has to point back to the old bitmap
    // before the test ends.
    _GDSBITMAP* saved = DrawTarget;
    DrawTarget = &target;
    // Level 0 is full static, so this draw includes the noise whose random numbers must come from
    // the portrait's own generator.
    StaticLevel = 0;
    PortraitControl->draw(PortraitControl, 0, 0,
                          GdsRect{0, 0, int16_t(target.width - 1), int16_t(target.height - 1)});
    DrawTarget = saved;
    EXPECT_EQ(GameRandomSeed, seed);
    EXPECT_EQ(GameRandomTotalCalls, calls);
}

TEST_F(PortraitTest, TheSelectionsPortraitIdlesAfterStaticThatFades) {
    CUnit* unit = Unit(0);
    SelectAndUpdate(unit);
    EXPECT_EQ(ShownPortraitId(), GetUnitPortrait(unit->unitType));
    EXPECT_EQ(ShownPortraitUnit(), unit);
    EXPECT_TRUE(PortraitControl->flags & kCtrlVisible);
    const std::string movie = OpenPortraitMovie();
    // Searching backwards from position 0 can match only at the start, so this tests the folder
    // prefix.
    EXPECT_EQ(movie.rfind("portrait\\", 0), 0u) << movie;
    EXPECT_NE(movie.find("fid"), std::string::npos) << "an idle movie: " << movie;
    EXPECT_EQ(StaticLevel, 0) << "full static until the movie's first frame";
    EXPECT_EQ(StaticPending, 1);
    // The first timer call need not draw a frame, so up to four are allowed. The loop stops at the
    // frame that clears StaticPending, before the fade has taken a step.
    for (uint32_t i = 0; i < 4 && StaticPending; ++i)
        OnPortraitTimer(PortraitControl, kPortraitFrameTimer);
    ASSERT_EQ(StaticPending, 0) << "a frame was drawn";
    EXPECT_EQ(StaticLevel, 50);
    // Each static timer call adds 10 to the level, from 50 up to 80. The second 80 shows that it
    // stops there.
    for (const uint8_t level : {60, 70, 80, 80}) {
        OnPortraitTimer(PortraitControl, kPortraitStaticTimer);
        EXPECT_EQ(StaticLevel, level);
    }
    // The same unit again: no new static.
    PortraitDirty = 1;
    UpdatePortrait();
    EXPECT_EQ(StaticLevel, 80);
    // Nothing selected: the portrait hides.
    Select({});
    PortraitDirty = 1;
    UpdatePortrait();
    EXPECT_EQ(ShownPortraitId(), kNoPortrait);
    EXPECT_FALSE(PortraitControl->flags & kCtrlVisible);
}

TEST_F(PortraitTest, TalksNeverRepeatAVariantAndATransmissionBlocksThem) {
    CUnit* unit = Unit(0);
    SelectAndUpdate(unit);
    int32_t last = -1;
    // If each talk picked freely among three variants, the 29 neighbouring pairs would all differ
    // with a chance of (2/3)^29, less than one in 100,000, so thirty talks expose a missing check.
    for (uint32_t i = 0; i < 30; ++i) {
        // The clock stands still, so each new talk replaces one that is still running.
        PortraitTalk(unit, 0, 400, 0, 1);
        const std::string movie = OpenPortraitMovie();
        ASSERT_NE(movie.find("tlk"), std::string::npos) << movie;
        const int32_t variant = OpenVariant();
        EXPECT_TRUE(variant >= 0 && variant <= 2) << movie;
        EXPECT_NE(variant, last) << "talk " << i;
        last = variant;
    }
    EXPECT_EQ(PortraitTalking, 1u);
    OnPortraitTimer(PortraitControl, kPortraitTalkTimer);
    EXPECT_EQ(PortraitTalking, 0u) << "the talk's end";
    EXPECT_NE(std::string(OpenPortraitMovie()).find("fid"), std::string::npos) << "back to idling";

    StartTransmission(-1, 3000, Unit(2)->unitType, -1);
    EXPECT_EQ(TransmissionActive, 1u);
    EXPECT_EQ(ShownPortraitUnit(), nullptr) << "a transmission has no unit";
    EXPECT_EQ(TimerInterval(kPortraitTransmissionTimer), 3000u);
    // This unit's own portrait was on show before the transmission, so the talk would bring it
    // back if it were not blocked.
    PortraitTalk(unit, 0, 400, 0, 1);
    EXPECT_EQ(ShownPortraitUnit(), nullptr) << "speech does not change the portrait during a transmission";
    EndTransmission();
    EXPECT_EQ(TransmissionActive, 0u);
}

TEST_F(PortraitTest, ATalkLastsAsLongAsItsSound) {
    CUnit* unit = Unit(0);
    SelectAndUpdate(unit);
    // No time and a sound id past the last: ends at the next timer pass.
    PortraitTalk(unit, 0, 0, 0, 1144);
    gNow += 1; // a timer fires once its interval has passed
    DlgRunTimers();
    EXPECT_EQ(PortraitTalking, 0u);

    // A sound of 3500 ms that was not loaded yet: 1000 ms, then 2000 more.
    gSoundMs = 0;
    // The length is still 0 when this talk starts, so it gets a provisional 1000 ms.
    PortraitTalk(unit, 0, 0, 0, 5);
    EXPECT_EQ(TimerInterval(kPortraitTalkTimer), 1000u);
    gSoundMs = 3500;
    // When the first interval runs out the sound reports its length, so the handler sets the same
    // timer again instead of ending the talk. The extra millisecond takes the clock past the
    // interval.
    gNow += 1001;
    DlgRunTimers();
    EXPECT_EQ(TimerInterval(kPortraitTalkTimer), 2000u);
    EXPECT_EQ(PortraitTalking, 1u);
    gNow += 2001;
    DlgRunTimers();
    EXPECT_EQ(PortraitTalking, 0u);
}

TEST_F(PortraitTest, CampaignMissionsReplaceTwoPortraitsAndIdsStayInTheTable) {
    // The four entries hold different numbers, so each result tells which entry was read: type 0
    // gives its own 38 in mission 31 but entry 152's 5 in mission 32, and type 1 gives 60 in
    // mission 27 but entry 78's 6 in mission 28.
    UnitTypePortrait[152] = 5;
    UnitTypePortrait[78] = 6;
    UnitTypePortrait[0] = 38;
    UnitTypePortrait[1] = 60;
    CampaignMission = 31;
    EXPECT_EQ(GetUnitPortrait(0), 38);
    CampaignMission = 32;
    EXPECT_EQ(GetUnitPortrait(0), 5);
    CampaignMission = 27;
    EXPECT_EQ(GetUnitPortrait(1), 60);
    CampaignMission = 28;
    EXPECT_EQ(GetUnitPortrait(1), 6);
    // Without a campaign mission no replacement applies, so the entry of 500 set for type 0 below
    // is really the one looked up.
    CampaignMission = 0;

    EXPECT_EQ(PortraitIdFor(110, nullptr), kNoPortrait) << "past the 110 portraits";
    EXPECT_EQ(PortraitIdFor(-5, nullptr), kNoPortrait);
    EXPECT_EQ(PortraitIdFor(109, nullptr), 109);
    CUnit* unit = Unit(0);
    ASSERT_NE(unit->sprite, nullptr);
    const uint8_t player = unit->sprite->player;
    const uint32_t slot = ColourSlot[player];
    // Portrait 82 varies with the owner's colour. The slot is changed in the shared table and must
    // be put back, as the fixture does not keep it.
    ColourSlot[player] = 3;
    EXPECT_EQ(PortraitIdFor(82, unit), 85) << "an eighth-player colour";
    ColourSlot[player] = 11;
    EXPECT_EQ(PortraitIdFor(82, unit), 109) << "the last colour with a portrait";
    ColourSlot[player] = 40;
    EXPECT_EQ(PortraitIdFor(82, unit), 82) << "a colour past the table keeps the plain portrait";
    ColourSlot[player] = slot;
    unit->sprite->player = 11;
    EXPECT_EQ(PortraitIdFor(82, unit), 109);
    unit->sprite->player = player;

    UnitTypePortrait[0] = 500;
    SelectAndUpdate(unit);
    EXPECT_EQ(ShownPortraitId(), kNoPortrait) << "a units table naming no portrait shows none";
}

} // namespace
