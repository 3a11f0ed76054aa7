// The replay panel: progress, the clock at each header speed, the speed line
// and the check of the string tables' formats.
#include "console/ReplayPanel.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ReplayPanel, ProgressStaysWithinTheBar) {
    struct Case {
        uint32_t frame, end, percent;
    };
    // The last case guards the multiplication: 0xFFFFFFFF * 100 kept in 32 bits wraps to
    // 0xFFFFFF9C, and dividing that by the end frame would give 0 percent instead of 100. A frame
    // past the end, as in 5000 of 1000, stays at 100.
    constexpr Case kCases[] = {{0, 1000, 0},
                               {500, 1000, 50},
                               {1000, 1000, 100},
                               {5000, 1000, 100},
                               {10, 0, 0}, // no end frame: an empty bar, not a division by zero
                               {0xFFFFFFFF, 0xFFFFFFFE, 100}};
    for (const Case& c : kCases)
        EXPECT_EQ(ReplayProgressPercent(c.frame, c.end), c.percent) << c.frame << "/" << c.end;
}

TEST(ReplayPanel, TheClockCountsTheHeaderSpeedsFrames) {
    struct Case {
        uint32_t frame;
        uint8_t speed;
        const char* text;
    };
    // Speed 6 counts 42 ms a frame and speed 0 counts 167. Parts of a second are dropped, so 85714
    // * 42 = 3599988 ms still reads 59:59, and one frame more passes the hour and adds the hours
    // field.
    constexpr Case kCases[] = {
        {0, 6, "00:00"},     {24, 6, "00:01"},      // 1008 ms
        {85714, 6, "59:59"}, {85715, 6, "1:00:00"}, // 3599988 and 3600030 ms
        {21556, 0, "59:59"}, {21557, 0, "1:00:00"}, // 3599852 and 3600019 ms
        {24, 7, "00:01"},    {24, 255, "00:01"},    // a bad header speed counts as the fastest
    };
    for (const Case& c : kCases) {
        char text[32] = {};
        FormatReplayClock(c.frame, c.speed, text, sizeof(text));
        // The cast makes the message print a number; a uint8_t would be written to the stream as a
        // character.
        EXPECT_EQ(std::string(text), c.text) << c.frame << " at speed " << int(c.speed);
    }
    // FormatReplayClock falls back to the fastest speed for a bad header, while ReplayFrameLength
    // reports the bad speed through its result.
    uint32_t ms = 0;
    EXPECT_TRUE(ReplayFrameLength(0, ms));
    EXPECT_EQ(ms, 167u);
    EXPECT_FALSE(ReplayFrameLength(7, ms));
}

TEST(ReplayPanel, FormatsFromTablesMustTakeTheirArguments) {
    struct Case {
        const char* format;
        const char* kinds;
        bool fits;
    };
    // The kinds have one letter for each argument, and the format must use exactly those: "Time"
    // takes too few, "%s %s" too many and "%d" the wrong kind. "%%" takes none. "%n" is refused
    // because it makes printf write through an argument.
    constexpr Case kCases[] = {
        {"Time: %s", "s", true},    {"%s", "s", true},  {"100%% %s", "s", true}, {"Time", "s", false},
        {"%s %s", "s", false},      {"%d", "s", false}, {"%n%s", "s", false},    {"%s trained", "s", true},
        {"%s\n%s %d", "ssd", true}, {"%x", "", false},  {"", "", true},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(FormatTakes(c.format, c.kinds), c.fits) << c.format;
}

TEST(ReplayPanel, TheSpeedLineBlinksWhilePausedAndShowsTheMultiplier) {
    ReplayPanelTexts texts;
    texts.pausedText = "Paused";
    texts.speedWord = "Speed:";
    const char* names[kReplayGameSpeeds] = {"Slowest", "Slower", "Slow",   "Normal",
                                            "Fast",    "Faster", "Fastest"};
    // The names run from slowest to fastest, so in the cases below speed 1 is "Slower" and speed 6
    // is "Fastest".
    for (uint32_t i = 0; i < kReplayGameSpeeds; ++i)
        texts.speedNames[i] = names[i];
    struct Case {
        bool paused, blink;
        uint8_t speed;
        uint32_t multiplier;
        const char* text;
    };
    // While paused, only the blink phase matters and the off phase gives an empty line. A
    // multiplier of 1 adds nothing; otherwise speed 6 shows it as a factor and speed 1 as a
    // divisor.
    constexpr Case kCases[] = {
        {true, true, 6, 1, "Paused"},
        {true, false, 6, 1, ""},
        {false, false, 6, 1, "Speed: Fastest"},
        {false, false, 6, 4, "Speed: Fastest x 4"},
        {false, false, 1, 2, "Speed: Slower / 2"},
    };
    for (const Case& c : kCases) {
        // A fresh state for each case keeps values from the case before out of the result.
        ReplayPanelState state;
        state.paused = c.paused;
        state.blinkPhase = c.blink;
        state.gameSpeed = c.speed;
        state.multiplier = c.multiplier;
        char text[100] = {};
        FormatReplaySpeed(state, texts, text, sizeof(text));
        EXPECT_EQ(std::string(text), c.text);
    }
}

} // namespace
