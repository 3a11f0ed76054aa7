/*
 * Exercises the registry kept as a text file per hive, from typed values down to the exact bytes
 * of the file. Some tests go only through the set, query, delete and enumerate calls; others write
 * the hive file directly and read it back to pin the format and what a rewrite preserves. The rest
 * make writing or reading fail, by killing a writer process or injecting a read fault, and check
 * that earlier settings survive. Return codes are plain numbers, with 0 for success.
 */
#include "host/HostError.h"
#include "host/HostFile.h"
#include "host/HostRegistry.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "tests/support/TestHome.h"

#include <cstring>

using host::Hive;
using host::RegKind;
using testsupport::HomeTest;

namespace {

// Returns the query's own code, and touches out only when the value is a four-byte Number. A value
// of another kind therefore still returns 0 with out unchanged, so callers preset out and check it
// as well.
uint32_t ReadNumber(Hive hive, const char* key, const char* name, uint32_t& out) {
    RegKind kind;
    std::vector<uint8_t> data;
    const uint32_t rc = host::RegQueryValue(hive, key, name, kind, data);
    if (rc == 0 && kind == RegKind::Number && data.size() == 4)
        std::memcpy(&out, data.data(), 4);
    return rc;
}

} // namespace

TEST_F(HomeTest, ValuesOfEveryKindSurviveTheTextFile) {
    const uint32_t number = 0xDEADBEEF;
    // Quotes, a backslash and a newline would each break a one-line quoted value unless they are
    // escaped in the file. The sizeof below counts the final zero byte, which has to come back
    // too.
    const char text[] = "a \"quoted\" \\ text\n";
    const uint8_t blob[] = {0, 1, 0xFF, 0x80};
    // The explicit zero at the end plus the literal's own make the double zero that closes a list
    // of strings, 15 bytes in all.
    const char multi[] = "one\0two words\0";
    const char* key = "Software\\Quelmarn Entertainment\\Korvantis";
    ASSERT_EQ(host::RegSetValue(Hive::CurrentUser, key, "n", RegKind::Number, &number, 4, false), 0u);
    ASSERT_EQ(host::RegSetValue(Hive::CurrentUser, key, "t", RegKind::Text, text, sizeof(text), false), 0u);
    ASSERT_EQ(host::RegSetValue(Hive::CurrentUser, key, "b", RegKind::Binary, blob, sizeof(blob), true), 0u);
    ASSERT_EQ(host::RegSetValue(Hive::CurrentUser, key, "m", RegKind::MultiText, multi, sizeof(multi), false),
              0u);

    RegKind kind;
    std::vector<uint8_t> data;
    // Keys match without regard to letter case, though the value was stored under another
    // spelling.
    ASSERT_EQ(host::RegQueryValue(Hive::CurrentUser, "software\\quelmarn entertainment\\KORVANTIS", "t", kind,
                                  data),
              0u);
    EXPECT_EQ(kind, RegKind::Text);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(text, sizeof(text)));
    ASSERT_EQ(host::RegQueryValue(Hive::CurrentUser, key, "b", kind, data), 0u);
    EXPECT_EQ(data, std::vector<uint8_t>(blob, blob + sizeof(blob)));
    ASSERT_EQ(host::RegQueryValue(Hive::CurrentUser, key, "m", kind, data), 0u);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(multi, sizeof(multi)));
    uint32_t read = 0;
    ASSERT_EQ(ReadNumber(Hive::CurrentUser, key, "n", read), 0u);
    EXPECT_EQ(read, number);
    // The hives are separate: the same key and name under Machine is not found, which is code 2.
    EXPECT_EQ(ReadNumber(Hive::Machine, key, "n", read), 2u);
}

TEST_F(HomeTest, SubkeysAreEnumeratedInOrder) {
    const uint32_t one = 1;
    // Beta is written first, so finding alpha at index 0 shows that the order is sorted without
    // regard to case, not the order of creation.
    host::RegSetValue(Hive::Machine, "Root\\Beta", "v", RegKind::Number, &one, 4, false);
    // Only direct children count: deep lies below alpha, and Root still has two subkeys.
    host::RegSetValue(Hive::Machine, "Root\\alpha\\deep", "v", RegKind::Number, &one, 4, false);
    uint32_t count = 0;
    ASSERT_EQ(host::RegCountSubkeys(Hive::Machine, "Root", count), 0u);
    EXPECT_EQ(count, 2u);
    std::string name;
    ASSERT_EQ(host::RegEnumSubkey(Hive::Machine, "Root", 0, name), 0u);
    EXPECT_EQ(name, "alpha");
    // Two subkeys take indexes 0 and 1, so index 2 is past the end. That gives 259, distinct from
    // the 2 for a key that does not exist, and a caller can tell the end of a loop from a wrong
    // key.
    EXPECT_EQ(host::RegEnumSubkey(Hive::Machine, "Root", 2, name), 259u);
    EXPECT_EQ(host::RegEnumSubkey(Hive::Machine, "Missing", 0, name), 2u);
}

TEST_F(HomeTest, DeleteRemovesOnlyThatValue) {
    const uint32_t one = 1;
    host::RegSetValue(Hive::CurrentUser, "K", "a", RegKind::Number, &one, 4, false);
    host::RegSetValue(Hive::CurrentUser, "K", "b", RegKind::Number, &one, 4, false);
    EXPECT_EQ(host::RegDeleteValue(Hive::CurrentUser, "K", "a", false), 0u);
    // A second delete finds nothing and says so instead of succeeding quietly.
    EXPECT_EQ(host::RegDeleteValue(Hive::CurrentUser, "K", "a", false), 2u);
    uint32_t read = 0;
    EXPECT_EQ(ReadNumber(Hive::CurrentUser, "K", "b", read), 0u);
}

// A writer killed at random moments must leave a hive that still holds a
// whole, earlier value: the rename makes every write all or nothing.
TEST_F(HomeTest, SettingsSurviveAWriterKilledMidWrite) {
    // The counter is stored before the first child starts, so even a child killed before its first
    // write leaves a value to read.
    const uint32_t seed = 7;
    ASSERT_EQ(host::RegSetValue(Hive::CurrentUser, "K", "counter", RegKind::Number, &seed, 4, true), 0u);
    for (int round = 0; round < 5; ++round) {
        const int64_t child = host::StartChildProcess([] {
            std::string padding(4096, 'p');
            for (uint32_t i = 0;; ++i) {
                host::RegSetValue(Hive::CurrentUser, "K", "padding", RegKind::Text, padding.c_str(),
                                  padding.size() + 1, false);
                host::RegSetValue(Hive::CurrentUser, "K", "counter", RegKind::Number, &i, 4, false);
            }
        });
        ASSERT_GT(child, 0);
        // The delay grows by 7 ms a round, 20, 27, 34, 41 and 48 ms, so the kills land at
        // different points of the child's loop.
        host::Sleep(20 + 7 * uint32_t(round));
        host::KillChildProcess(child);
        // ReadNumber leaves this marker in place when the value has the wrong kind or size, which
        // its return code alone would not show.
        uint32_t value = 0xFFFFFFFF;
        EXPECT_EQ(ReadNumber(Hive::CurrentUser, "K", "counter", value), 0u) << "round " << round;
        EXPECT_NE(value, 0xFFFFFFFFu);
    }
}

// A settings file that exists but cannot be read is not overwritten: the
// change is refused with the read's error and the file keeps every setting.
TEST_F(HomeTest, UnreadableSettingsFileIsNeverOverwritten) {
    const uint32_t one = 1, two = 2;
    ASSERT_EQ(host::RegSetValue(Hive::CurrentUser, "K", "first", RegKind::Number, &one, 4, false), 0u);
    std::string before;
    ASSERT_TRUE(host::ReadWholeFile(host::RegHivePath(Hive::CurrentUser), before));
    // From here each read reports a device error, so a change cannot first load the settings it
    // would have to keep.
    host::SetReadFaultHook([](host::FileHandle, uint64_t, size_t) { return uint32_t(host::kErrIoDevice); });
    EXPECT_EQ(host::RegSetValue(Hive::CurrentUser, "K", "second", RegKind::Number, &two, 4, false),
              uint32_t(host::kErrIoDevice));
    EXPECT_EQ(host::RegDeleteValue(Hive::CurrentUser, "K", "first", false), uint32_t(host::kErrIoDevice));
    uint32_t value = 0;
    EXPECT_EQ(ReadNumber(Hive::CurrentUser, "K", "first", value), uint32_t(host::kErrIoDevice));
    // The fault has to go before the file is read back for the comparison.
    host::SetReadFaultHook({});
    std::string after;
    ASSERT_TRUE(host::ReadWholeFile(host::RegHivePath(Hive::CurrentUser), after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(ReadNumber(Hive::CurrentUser, "K", "first", value), 0u);
    EXPECT_EQ(value, 1u);
}

// A file edited by hand reads as its author meant it; a number too large
// for a dword is refused, not cut.
TEST_F(HomeTest, HandEditedSettingsFileReadsAsWritten) {
    // The text mixes what an editor may leave behind: a byte order mark, both kinds of line
    // ending, indentation, and spaces around the section name and the equals sign.
    const std::string text = "\xEF\xBB\xBF; edited by hand\r\n"
                             "  [ Video ]  \r\n"
                             "    \"Mode\" = dword:00000203\r\n"
                             "\t\"Name\"=\"Fast\"   \n"
                             "\"Huge\"=dword:123456789\n"
                             "\"Word\"=dword:00000010 trailing\n";
    const std::string path = host::RegHivePath(Hive::CurrentUser);
    ASSERT_TRUE(host::WriteWholeFile(path, text.data(), text.size()));
    uint32_t mode = 0;
    EXPECT_EQ(ReadNumber(Hive::CurrentUser, "Video", "Mode", mode), 0u);
    EXPECT_EQ(mode, 0x203u);
    RegKind kind;
    std::vector<uint8_t> data;
    ASSERT_EQ(host::RegQueryValue(Hive::CurrentUser, "Video", "Name", kind, data), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), "Fast");
    uint32_t huge = 0;
    // 123456789 is nine hex digits, more than 32 bits hold. The value counts as absent, not as its
    // first or last eight digits.
    EXPECT_EQ(ReadNumber(Hive::CurrentUser, "Video", "Huge", huge), uint32_t(host::kErrFileNotFound));
    // Text after the number also disqualifies the whole line.
    EXPECT_EQ(ReadNumber(Hive::CurrentUser, "Video", "Word", huge), uint32_t(host::kErrFileNotFound));
}

namespace {

// Uses EXPECT because googletest's fatal assertions need a function that returns void; on failure
// the caller goes on with whatever text was read.
std::string ReadHiveText() {
    std::string text;
    EXPECT_TRUE(host::ReadWholeFile(host::RegHivePath(Hive::CurrentUser), text));
    return text;
}

void WriteHiveText(const std::string& text) {
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_TRUE(host::WriteWholeFile(host::RegHivePath(Hive::CurrentUser), text.data(), text.size()));
}

uint32_t SetNumber(const char* key, const char* name, uint32_t value) {
    return host::RegSetValue(Hive::CurrentUser, key, name, RegKind::Number, &value, 4, false);
}

} // namespace

// A rewrite changes only the lines of the values it sets or deletes: every
// line it does not understand stays as it was, in its place.
TEST_F(HomeTest, ARewriteKeepsEveryLineItDoesNotUnderstandInPlace) {
    const std::string before = "\xEF\xBB\xBF; my own notes\r\n"
                               "[Video]\n"
                               "\"Mode\"=dword:00000001\n"
                               "# another program's line\n"
                               "Colour = blue\n"
                               "\"Gone\"=dword:00000002\n"
                               "\n"
                               "[Other Program]\n"
                               "setting=7\n";
    WriteHiveText(before);
    ASSERT_EQ(SetNumber("Video", "Mode", 0x203), 0u);
    // The lower-case name finds the existing [Video] section. The new value goes after that
    // section's last non-blank line, ahead of the blank line that separates the next header.
    ASSERT_EQ(SetNumber("video", "Depth", 8), 0u);
    ASSERT_EQ(host::RegDeleteValue(Hive::CurrentUser, "Video", "Gone", false), 0u);
    // No such section exists yet, so it is added at the end of the file after a blank line.
    ASSERT_EQ(SetNumber("Sound", "Volume", 5), 0u);
    EXPECT_EQ(ReadHiveText(), "\xEF\xBB\xBF; my own notes\r\n"
                              "[Video]\n"
                              "\"Mode\"=dword:00000203\n"
                              "# another program's line\n"
                              "Colour = blue\n"
                              "\"Depth\"=dword:00000008\n"
                              "\n"
                              "[Other Program]\n"
                              "setting=7\n"
                              "\n"
                              "[Sound]\n"
                              "\"Volume\"=dword:00000005\n");
}

// The values after a header missing its "]" belong to no section: they are
// not read as the section's before it, and a rewrite keeps them as text.
TEST_F(HomeTest, ValuesAfterABrokenHeaderAreKeptAsTextUnderNoSection) {
    WriteHiveText("[Video]\n\"Mode\"=dword:00000001\n[Sound\n\"Volume\"=dword:00000009\n");
    uint32_t value = 0;
    // Volume must not slip into [Video], the last section with a valid header.
    EXPECT_EQ(ReadNumber(Hive::CurrentUser, "Video", "Volume", value), uint32_t(host::kErrFileNotFound));
    EXPECT_EQ(ReadNumber(Hive::CurrentUser, "Sound", "Volume", value), uint32_t(host::kErrFileNotFound));
    ASSERT_EQ(SetNumber("Video", "Mode", 2), 0u);
    EXPECT_EQ(ReadHiveText(), "[Video]\n\"Mode\"=dword:00000002\n[Sound\n\"Volume\"=dword:00000009\n");
}

// A fresh file starts with its explaining comment.
TEST_F(HomeTest, AFreshSettingsFileHoldsTheValueUnderItsSection) {
    ASSERT_EQ(SetNumber("Video", "Mode", 1), 0u);
    EXPECT_EQ(ReadHiveText(), "; Korvantis settings. One [key] per section, \"name\"=value per line.\n\n"
                              "[Video]\n\"Mode\"=dword:00000001\n");
}
