// The profile card: the glue formats checked when loaded, the last game
// line from a file time, and the card drawn with and without the
// service's data.
#include "glue/ServiceProfileCard.h"

#include "glue/ServiceCallbacks.h"
#include "glue/glues.h"
#include "tests/glue/ServiceFixture.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A format is refused for taking too few arguments as well as too many, so no value can silently
// drop out of the text: "No value" fails for one text just as "%s of %s" does.
TEST(GlueFormats, AFormatTakesExactlyTheArgumentsNamed) {
    struct Case {
        const char* format;
        // One letter stands for each argument, in order: 's' is a text for %s and 'n' a number for
        // %u or %d, with or without a width.
        const char* arguments;
        bool takes;
    };
    // "%%" is a plain percent sign and takes nothing, while a single one at the end is refused.
    // Order counts too: "%s:%02u %u" has the right kinds for "nns" in the wrong places.
    constexpr Case kCases[] = {{"Disconnects: %s", "s", true},
                               {"%s left early", "s", true},
                               {"100%% %s", "s", true},
                               {"%d", "s", false},
                               {"%s of %s", "s", false},
                               {"No value", "s", false},
                               {"%n%s", "s", false},
                               {"%s%", "s", false},
                               {"", "s", false},
                               {"Rating:", "", true},
                               {"50%% rated", "", true},
                               {"Rating %s", "", false},
                               {"%u:%02u %s", "nns", true},
                               {"%2u.%02d%4s", "nns", true},
                               {"%s:%02u %u", "nns", false},
                               {"%u:%02u %s %s", "nns", false},
                               {"%u:%02u", "nns", false}};
    for (const Case& c : kCases)
        EXPECT_EQ(GlueFormatTakes(c.format, c.arguments), c.takes) << c.format;
}

// Numbers are handed over as text too, and the format's width still works on them: "5" under %02u
// becomes "05", and "a" under %3s gets two spaces in front.
TEST(GlueFormats, FillingPutsTheArgumentsInTheirPlaces) {
    EXPECT_EQ(FillGlueFormat("Disconnects: %s", {"3"}), "Disconnects: 3");
    EXPECT_EQ(FillGlueFormat("100%% %s", {"3"}), "100% 3");
    EXPECT_EQ(FillGlueFormat("%u:%02u %s", {"9", "5", "pm"}), "9:05 pm");
    EXPECT_EQ(FillGlueFormat("%3s|", {"a"}), "  a|");
    EXPECT_EQ(FillGlueFormat("Rating:", {}), "Rating:");
}

// The table's formats are checked once, when it is loaded: one that does
// not take its arguments is replaced by one showing the arguments alone.
TEST(GlueFormats, LoadingReplacesFormatsThatDoNotFit) {
    testsupport::TestHome home;
    // String numbers start at 1, so string 140 is at index 139; hence the - 1 in the lines below.
    std::vector<std::string> strings(170);
    strings[140 - 1] = "%s at %u";         // the time line: hour, minute, suffix
    strings[153 - 1] = "Rating %s";        // no arguments
    strings[162 - 1] = "%s of %s";         // one text
    strings[163 - 1] = "%s stays as data"; // not a format
    tools::DatakitInstall install;
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(WriteStringTable(strings, table, error)) << error;
    install.AddArchiveFile("rez\\gluAll.tbl", std::move(table));
    ASSERT_TRUE(tools::WriteDatakitArchive(install, home.File("glue.grv"), false, error)) << error;
    HKARCHIVE archive = nullptr;
    ASSERT_EQ(KFileOpenArchive(home.File("glue.grv").c_str(), 2000, 0, &archive), 1u);
    // No call to load the table is needed: once the archive is open, asking for a string is
    // enough. String 140 needs two numbers and a text, so its replacement shows those three; 153
    // takes no arguments, which leaves nothing to show.
    EXPECT_STREQ(GlueString(140), "%u:%02u %s");
    EXPECT_STREQ(GlueString(153), "");
    EXPECT_STREQ(GlueString(162), "%s");
    EXPECT_STREQ(GlueString(163), "%s stays as data");
    // The strings are let go before the archive they came from, so a later test reads its own
    // table and not this one.
    GlueStringFree(0);
    KFileCloseArchive(archive);
    KFileDestroy();
}

class ProfileCardTest : public ServiceFilesTest {
  protected:
    void SetUp() override {
        // The base goes first because the card's pictures are loaded from the files it sets up;
        // TearDown runs in the opposite order.
        ServiceFilesTest::SetUp();
        const char* tz = std::getenv("TZ");
        // The text is copied because setenv may make the pointer from getenv invalid.
        savedTz = tz ? tz : "";
        // An unset TZ and an empty one mean different things to the C library, so it is remembered
        // whether there was one at all.
        hadTz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // The C library takes over a changed TZ for local times here; the expected hours hold only
        // in UTC.
        tzset();
        LoadProfileCardPictures();
    }
    void TearDown() override {
        FreeProfileCardPictures();
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        ServiceFilesTest::TearDown();
    }
    std::string savedTz;
    bool hadTz = false;
};

TEST_F(ProfileCardTest, TheLastGameShowsItsResultDateAndTime) {
    struct Case {
        const char* value;
        const char* time; // "" when the line is empty
    };
    // The value is a file time, high half first, in steps of 100 ns. 31297661 * 2^32 + 3563705344
    // is 134422434000000000, or 13442243400 seconds; 45000 of them are left after whole days,
    // which is 12:30. A missing half, or one too large for 32 bits, gives an empty line.
    constexpr Case kCases[] = {{"31297661 3563705344", " 12:30"},
                               {"31297666 3088868864", " 13:05"},
                               {"31297561 1060434944", " 00:30"},
                               {"junk", ""},
                               {"31297661", ""},
                               {"99999999999 1", ""}};
    for (const Case& c : kCases) {
        const std::string line = LastGameLine(c.value, "Win, by a mile");
        if (!*c.time) {
            EXPECT_EQ(line, "") << c.value;
            continue;
        }
        // The result is cut at its comma: "by a mile" is gone and the time follows.
        EXPECT_EQ(line.rfind("Win, at ", 0), 0u) << line;
        // The last six characters are a space and the time. The date before them is not compared.
        EXPECT_EQ(line.substr(line.size() - 6), c.time) << line;
    }
    // "0" is how an empty value is stored, so it means no last game and gives the fixed text
    // instead of an empty line.
    EXPECT_EQ(LastGameLine("0", "Win"), GlueString(163));
}

TEST_F(ProfileCardTest, TheCardIsDrawnWithTheDataOrBlankWithoutIt) {
    constexpr uint32_t kWidth = 270, kHeight = 200;
    // All three buffers start with the same filler byte, so any pixel the card leaves out can be
    // counted afterwards.
    std::vector<uint8_t> empty(kWidth * kHeight, 0xAB), card = empty, blank = empty;
    const char* keys[] = {"Record\\Korv\\0\\wins", "Record\\Korv\\0\\losses", ""};
    const char* values[] = {"12", "3", ""};
    // The two calls differ only in the fifth argument, 1 here and 0 in the next, so that alone
    // decides between the card with data and the blank one.
    EXPECT_EQ(DrawServiceProfileCard(nullptr, 0, 0, 0, 1, 0, keys, values, card.data(), kWidth, kHeight), 1u);
    EXPECT_EQ(DrawServiceProfileCard(nullptr, 0, 0, 0, 0, 0, keys, values, blank.data(), kWidth, kHeight),
              1u);
    EXPECT_EQ(std::count(card.begin(), card.end(), uint8_t(0xAB)), 0) << "the background covers the card";
    EXPECT_NE(card, blank);
    // The wins value, in white, lies under its label's centre.
    const auto whiteIn = [&card](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        int32_t n = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                n += card[size_t(y) * kWidth + size_t(x)] == ServicePaletteIndex(0x00FFFFFF);
        return n;
    };
    EXPECT_GT(whiteIn(60, 85, 100, 110), 0);
    // Buffers the card cannot be drawn into are left alone.
    EXPECT_EQ(DrawServiceProfileCard(nullptr, 0, 0, 0, 1, 0, keys, values, nullptr, kWidth, kHeight), 1u);
    std::vector<uint8_t> tiny(4, 0xAB);
    // A width of 100000 is turned down before anything is written, as the 4 bytes show. The result
    // is 1 all the same, so it does not tell whether a card was drawn.
    EXPECT_EQ(DrawServiceProfileCard(nullptr, 0, 0, 0, 1, 0, keys, values, tiny.data(), 100000, 1), 1u);
    EXPECT_EQ(tiny, std::vector<uint8_t>(4, 0xAB));
    // The values outlive the call: wins are in row 4, and row 6, for which no key was given, reads
    // "0".
    EXPECT_EQ(ProfileValues()[4], "12");
    EXPECT_EQ(ProfileValues()[6], "0");
}

} // namespace
