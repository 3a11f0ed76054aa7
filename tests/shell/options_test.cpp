/*
 * Checks how the option globals travel to and from the settings store. SetDefaultOptions fills
 * them, LoadOptions replaces them with stored values that are acceptable, and SaveOptions writes
 * them back unless it is given a fatal exit code. The tests put raw values under kOptionsKey to
 * control what a load finds, and read them back raw to see what a save wrote. The row functions do
 * the same work on a table that the caller supplies.
 */
#include "kavel/core/KReg.h"
#include "shell/appaddex.h"
#include "shell/options.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace {

class OptionsTest : public testsupport::HomeTest {
  protected:
    // The options are globals, so each test begins by undoing what the one before it loaded or
    // set.
    void SetUp() override { SetDefaultOptions(); }
    static void Store(const char* name, uint32_t value) {
        ASSERT_TRUE(KRegSaveValue(kOptionsKey, name, 0, value)) << name;
    }
    static uint32_t Stored(const char* name) {
        // The marker stays in place when the value does not exist, which lets a test tell a
        // missing value from a stored 0.
        uint32_t value = 0xDEADBEEF;
        KRegLoadValue(kOptionsKey, name, 0, &value);
        return value;
    }
};

TEST_F(OptionsTest, DefaultsOfEveryRow) {
    EXPECT_EQ(GameSpeed, 4u);
    EXPECT_EQ(MouseScrollSpeed, 3u);
    EXPECT_EQ(KeyScrollSpeed, 3u);
    EXPECT_EQ(MultiplayerMouseScrollSpeed, 3u);
    EXPECT_EQ(MultiplayerKeyScrollSpeed, 3u);
    EXPECT_EQ(MusicVolume, 0xFFFFFFFFu);
    EXPECT_EQ(SfxVolume, 0xFFFFFFFFu);
    EXPECT_EQ(TipNumber, 0u);
    EXPECT_EQ(OptionFlags, 0x200u | 0x800 | 0x1 | 0x2 | 0x4 | 0x100 | 0x1000);
}

TEST_F(OptionsTest, StoredNumbersOutOfRangeTakeTheDefault) {
    struct Case {
        const char* name;
        uint32_t stored;
        const uint32_t* variable;
        uint32_t expected;
    };
    // The cases share one store and run in order, each overwriting its name. Speed accepts 0 to 6,
    // so 9 falls back to 4. Volumes accept 0 to 100, and their default of 0xFFFFFFFF lies outside
    // that range. The tip number takes any value.
    const Case kCases[] = {
        {"speed", 9, &GameSpeed, 4},
        {"speed", 6, &GameSpeed, 6},
        {"speed", 0, &GameSpeed, 0},
        {"music", 101, &MusicVolume, 0xFFFFFFFF},
        {"music", uint32_t(-5), &MusicVolume, 0xFFFFFFFF},
        {"music", 100, &MusicVolume, 100},
        {"sfx", 0, &SfxVolume, 0},
        {"m_kscroll", 7, &MultiplayerKeyScrollSpeed, 3},
        {"tipnum", 0xFFFFFFFF, &TipNumber, 0xFFFFFFFF},
    };
    for (const Case& c : kCases) {
        Store(c.name, c.stored);
        LoadOptions();
        EXPECT_EQ(*c.variable, c.expected) << c.name << " " << c.stored;
    }
}

TEST_F(OptionsTest, FlagsFollowAnyNonzeroValue) {
    Store("intro", 512);
    LoadOptions();
    EXPECT_TRUE(OptionFlags & OPTION_INTRO);
    // 1 is not the intro flag's own bit, 512, but it still switches the flag on.
    Store("intro", 1);
    LoadOptions();
    EXPECT_TRUE(OptionFlags & OPTION_INTRO);
    Store("intro", 0);
    LoadOptions();
    EXPECT_FALSE(OptionFlags & OPTION_INTRO);
    EXPECT_FALSE(OptionFlags & OPTION_TRIGGER_TEXT) << "a missing trigtext stays clear";
    EXPECT_TRUE(OptionFlags & OPTION_UNIT_SPEECH) << "a missing value keeps its default";
}

TEST_F(OptionsTest, SavedFlagsAreTheirBitsValues) {
    // A set flag is saved as its bit's value and a clear one as 0, so switching off a flag that is
    // on by default survives the next load.
    OptionFlags = OPTION_UNIT_NOISE | OPTION_INTRO;
    SaveOptions(0);
    EXPECT_EQ(Stored("unitnoise"), 2u);
    EXPECT_EQ(Stored("intro"), 512u);
    EXPECT_EQ(Stored("unitspeech"), 0u);
}

TEST_F(OptionsTest, RoundTripThroughTheSettings) {
    GameSpeed = 6;
    MouseScrollSpeed = 0;
    MusicVolume = 55;
    TipNumber = 12;
    OptionFlags = OPTION_TRIGGER_TEXT | OPTION_TIP;
    SaveOptions(0);
    // Puts the defaults back in memory, so the values checked below can only have come from the
    // store.
    SetDefaultOptions();
    LoadOptions();
    EXPECT_EQ(GameSpeed, 6u);
    EXPECT_EQ(MouseScrollSpeed, 0u);
    EXPECT_EQ(MusicVolume, 55u);
    EXPECT_EQ(TipNumber, 12u);
    EXPECT_EQ(OptionFlags, uint32_t(OPTION_TRIGGER_TEXT | OPTION_TIP));
}

TEST_F(OptionsTest, NothingIsWrittenAfterAFatalError) {
    Store("intro", 512);
    LoadOptions();
    OptionFlags &= ~OPTION_INTRO; // the movies played
    // Empties the callback list so that SaveOptions is the only one to run. The same call at the
    // end takes it off again.
    ResetExitCallbacksForTesting();
    RegisterExitCallback(SaveOptions);
    // Exit code 1 makes SaveOptions write nothing: the stored intro keeps its 512 although the
    // flag in memory is clear, and speed, never stored, still reads as the marker.
    RunExitCallbacks(1);
    EXPECT_EQ(Stored("intro"), 512u) << "the movies play again next time";
    EXPECT_EQ(Stored("speed"), 0xDEADBEEFu);
    ResetExitCallbacksForTesting();
}

TEST_F(OptionsTest, TextRowsKeepOnlyTextsWithinTheirLimit) {
    char name[8] = "x";
    // The limit of 8 counts the terminator, so 7 characters fit. The nine-letter text below needs
    // 10 bytes and is replaced by the empty default.
    const _OPTION rows[] = {{OptionKind::Text, "player", 0, 0, 8, name}};
    SetDefaultOptionRows(rows, 1);
    EXPECT_STREQ(name, "");
    ASSERT_TRUE(KRegSaveString(kOptionsKey, "player", 0, "Mira"));
    LoadOptionRows(rows, 1);
    EXPECT_STREQ(name, "Mira");
    ASSERT_TRUE(KRegSaveString(kOptionsKey, "player", 0, "Alexandra"));
    LoadOptionRows(rows, 1);
    EXPECT_STREQ(name, "") << "too long for the buffer: the default stays";
    std::snprintf(name, sizeof(name), "Tam");
    SaveOptionRows(rows, 1, 0);
    char stored[16] = {};
    KRegLoadString(kOptionsKey, "player", 0, stored, sizeof(stored));
    EXPECT_STREQ(stored, "Tam");
}

} // namespace
