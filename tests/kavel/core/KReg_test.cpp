/*
 * Drives the KReg settings calls and checks them against the store they sit on, which the tests
 * also reach directly through host::RegSetValue and host::RegQueryValue. A test seeds a hive by
 * one route, reads it back by the same or the other, and compares the result, the out values and
 * the last error. KReg calls return 1 on success and 0 on failure, with the reason left in
 * KErrGetLastError, so that must be read before another failing call replaces it. KReg keys are
 * relative to a base key picked by the flags, while the host calls take the whole path.
 */
#include "host/HostRegistry.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KReg.h"
#include "tests/support/TestHome.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using host::Hive;
using host::RegKind;

namespace {

// Every test gets fresh, empty settings files.
class KRegTest : public testsupport::HomeTest {};

// The whole path that KReg calls reach for "Korvantis" without flags. The host calls add no base
// key, so they need it spelled out.
constexpr const char kMakerKey[] = "Software\\Quelmarn Entertainment\\Korvantis";

// The length includes the terminator, so "" is stored as one byte and not as no data. A failed
// assertion here leaves this helper but does not stop the calling test.
void PutText(Hive hive, const char* key, const char* name, const char* text) {
    ASSERT_EQ(host::RegSetValue(hive, key, name, RegKind::Text, text, std::strlen(text) + 1, false), 0u);
}

// Numbers are stored low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02
// 01.
void PutNumber(Hive hive, const char* key, const char* name, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    ASSERT_EQ(host::RegSetValue(hive, key, name, RegKind::Number, bytes, 4, false), 0u);
}

// Any nonzero result counts as absent, so a missing key and a missing value look the same here.
bool HasValue(Hive hive, const char* key, const char* name) {
    RegKind kind;
    std::vector<uint8_t> data;
    return host::RegQueryValue(hive, key, name, kind, data) == 0;
}

} // namespace

TEST(KReg, BaseKeyFollowsTheGatherhallFlag) {
    char buffer[64];
    ASSERT_EQ(KRegGetBaseKey(0, buffer, sizeof(buffer)), 1u);
    EXPECT_STREQ(buffer, "Software\\Quelmarn Entertainment\\");
    ASSERT_EQ(KRegGetBaseKey(KREG_GATHERHALL, buffer, sizeof(buffer)), 1u);
    EXPECT_STREQ(buffer, "Software\\Gatherhall\\");
    // Nine bytes hold eight characters and the terminator. A cut base key still counts as success.
    ASSERT_EQ(KRegGetBaseKey(KREG_GATHERHALL, buffer, 9), 1u);
    EXPECT_STREQ(buffer, "Software");
    EXPECT_EQ(KRegGetBaseKey(0, nullptr, 10), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

TEST_F(KRegTest, TextValuesConvertAsNumbersInTheirOwnBase) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    // The prefix picks the base: 0x is hexadecimal, a leading 0 is octal. Parsing stops at the
    // first character that does not fit, so "12abc" gives 12. 4000000000 is above the signed
    // 32-bit range and must not be clamped or turn negative.
    constexpr Case kCases[] = {{"0x10", 16}, {"010", 8}, {"12abc", 12}, {"4000000000", 4000000000u}, {"", 0}};
    for (const Case& c : kCases) {
        PutText(Hive::CurrentUser, kMakerKey, "Value", c.text);
        // The fill matches none of the expected results, so a load that returns 1 without writing
        // fails even for "", where 0 is expected.
        uint32_t value = 0xAAAAAAAA;
        ASSERT_EQ(KRegLoadValue("Korvantis", "Value", 0, &value), 1u) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST_F(KRegTest, NumbersLoadUnchangedAndOtherKindsLeaveTheValueAlone) {
    // Four different bytes with the top bit set, so a swapped byte order or a clamped signed value
    // would show.
    ASSERT_EQ(KRegSaveValue("Korvantis", "Speed", 0, 0xFEDCBA98), 1u);
    uint32_t value = 0;
    ASSERT_EQ(KRegLoadValue("Korvantis", "Speed", 0, &value), 1u);
    EXPECT_EQ(value, 0xFEDCBA98u);

    const uint8_t blob[] = {1, 2, 3};
    ASSERT_EQ(KRegSaveData("Korvantis", "Blob", 0, blob, sizeof(blob)), 1u);
    // Loading a binary value as a number returns 1 yet writes nothing. The result alone does not
    // show this, so a caller has to put its default in the variable first.
    value = 77;
    EXPECT_EQ(KRegLoadValue("Korvantis", "Blob", 0, &value), 1u);
    EXPECT_EQ(value, 77u);
}

TEST_F(KRegTest, UsersValueWinsAndTheMachineFlagSkipsIt) {
    // The same name holds a different number in each hive, so the loaded number tells which hive
    // answered.
    PutNumber(Hive::CurrentUser, kMakerKey, "Gamma", 1);
    PutNumber(Hive::Machine, kMakerKey, "Gamma", 2);
    PutNumber(Hive::Machine, kMakerKey, "MachineOnly", 3);

    uint32_t value = 0;
    ASSERT_EQ(KRegLoadValue("Korvantis", "Gamma", 0, &value), 1u);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(KRegLoadValue("Korvantis", "Gamma", KREG_MACHINE, &value), 1u);
    EXPECT_EQ(value, 2u);

    // The machine's settings fill in what the user lacks, unless asked not to.
    ASSERT_EQ(KRegLoadValue("Korvantis", "MachineOnly", 0, &value), 1u);
    EXPECT_EQ(value, 3u);
    // With the fallback turned off, the miss in the user's hive is final and gives 2, although the
    // machine has the value.
    EXPECT_EQ(KRegLoadValue("Korvantis", "MachineOnly", KREG_USER_ONLY, &value), 0u);
    EXPECT_EQ(KErrGetLastError(), 2u);

    // Asking for neither hive cannot open anything.
    EXPECT_EQ(KRegLoadValue("Korvantis", "Gamma", KREG_USER_ONLY | KREG_MACHINE, &value), 0u);
    // Gamma exists in both hives, so the flag pair itself causes this failure; a plain miss would
    // give 2.
    EXPECT_EQ(KErrGetLastError(), 1011u);
}

TEST_F(KRegTest, MissingValuesFailWithTwoAndReadsCreateNothing) {
    uint32_t value = 5;
    EXPECT_EQ(KRegLoadValue("Korvantis", "Absent", 0, &value), 0u);
    EXPECT_EQ(KErrGetLastError(), 2u);
    EXPECT_EQ(value, 5u);
    char text[8];
    EXPECT_EQ(KRegLoadString("Nowhere", "Absent", 0, text, sizeof(text)), 0u);
    EXPECT_EQ(KErrGetLastError(), 2u);
    // KRegGetKeyInfo clears its out value on failure, so 9 becomes 0, whereas the failed
    // KRegLoadValue above leaves its 5 in place.
    uint32_t subkeys = 9;
    EXPECT_EQ(KRegGetKeyInfo("Nowhere", 0, &subkeys), 0u);
    EXPECT_EQ(subkeys, 0u);
    // Opening a key for reading must not create it, so the name may not turn up in the user's
    // settings file.
    EXPECT_FALSE(home.Read("korvantis-user.reg").find("Nowhere") != std::string::npos);
}

TEST_F(KRegTest, EmptyNamesAndMissingOutPointersAreRefused) {
    uint32_t value = 0;
    char text[4];
    struct Call {
        const char* what;
        uint32_t result;
    };
    // All these calls run while the array is being filled, before the loop starts. The table can
    // therefore keep their results but not their error codes, which is why one call is repeated
    // below to check 87.
    const Call calls[] = {
        {"load value, empty key", KRegLoadValue("", "V", 0, &value)},
        {"load value, null name", KRegLoadValue("K", nullptr, 0, &value)},
        {"load value, null out", KRegLoadValue("K", "V", 0, nullptr)},
        {"load string, null buffer", KRegLoadString("K", "V", 0, nullptr, 4)},
        {"load string, size 0", KRegLoadString("K", "V", 0, text, 0)},
        {"save value, empty name", KRegSaveValue("K", "", 0, 1)},
        {"save string, null text", KRegSaveString("K", "V", 0, nullptr)},
        {"save data, null key", KRegSaveData(nullptr, "V", 0, "x", 1)},
        {"delete, empty name", KRegDeleteValue("K", "", 0)},
        {"enum, null key", KRegEnumKey(nullptr, 0, 0, text, sizeof(text))},
        {"key info, null out", KRegGetKeyInfo("K", 0, nullptr)},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(c.result, 0u) << c.what;
    }
    EXPECT_EQ(KRegLoadValue("K", "V", 0, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    // The refused saves must not have written anything, not even an empty key.
    EXPECT_EQ(home.Read("korvantis-user.reg"), "");
}

TEST_F(KRegTest, LoadStringCutsToTheBufferAndWritesNumbersAsDecimal) {
    ASSERT_EQ(KRegSaveString("Korvantis", "Name", 0, "Gatherer"), 1u);
    // Filled without a terminator, so the comparison proves that the load writes one: three
    // characters of "Gatherer" and a zero. The cut is not reported, as the result is still 1.
    char small[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(KRegLoadString("Korvantis", "Name", 0, small, sizeof(small)), 1u);
    EXPECT_STREQ(small, "Gat");

    char big[32];
    ASSERT_EQ(KRegLoadString("Korvantis", "Name", 0, big, sizeof(big)), 1u);
    EXPECT_STREQ(big, "Gatherer");

    // The largest 32-bit number would come out as -1 if it were formatted as signed.
    ASSERT_EQ(KRegSaveValue("Korvantis", "Count", 0, 4294967295u), 1u);
    ASSERT_EQ(KRegLoadString("Korvantis", "Count", 0, big, sizeof(big)), 1u);
    EXPECT_STREQ(big, "4294967295");
}

TEST_F(KRegTest, DataAndMultiStringsRoundTrip) {
    // Zeros at both ends and in no other place: handling this as text would lose bytes, so the
    // size has to travel separately.
    const uint8_t blob[] = {0, 0xFF, 0x10, 0};
    ASSERT_EQ(KRegSaveData("Korvantis", "Blob", 0, blob, sizeof(blob)), 1u);
    uint8_t out[8] = {};
    uint32_t size = 0;
    ASSERT_EQ(KRegLoadData("Korvantis", "Blob", 0, out, sizeof(out), &size), 1u);
    ASSERT_EQ(size, sizeof(blob));
    EXPECT_EQ(std::memcmp(out, blob, sizeof(blob)), 0);

    // Each string has its own zero, and the literal adds one more that closes the list: 5 + 5 + 1
    // = 11 bytes. Passing sizeof keeps that last zero.
    const char multi[] = "east\0west\0";
    ASSERT_EQ(
        KRegSaveData("Configuration", "Gateways", KREG_GATHERHALL | KREG_MULTI_STRING, multi, sizeof(multi)),
        1u);
    RegKind kind;
    std::vector<uint8_t> stored;
    // Read through the host, since KRegLoadData does not hand back the kind that KREG_MULTI_STRING
    // is meant to set.
    ASSERT_EQ(host::RegQueryValue(Hive::CurrentUser, "Software\\Gatherhall\\Configuration", "Gateways", kind,
                                  stored),
              0u);
    EXPECT_EQ(kind, RegKind::MultiText);
    // Both strings are built with explicit lengths, as a plain C string comparison would stop
    // after "east".
    EXPECT_EQ(std::string(stored.begin(), stored.end()), std::string(multi, sizeof(multi)));

    // Null data writes an empty value.
    ASSERT_EQ(KRegSaveData("Korvantis", "Empty", 0, nullptr, 50), 1u);
    ASSERT_EQ(KRegLoadData("Korvantis", "Empty", 0, out, sizeof(out), &size), 1u);
    // The 50 passed with the null pointer is ignored. The variable still held 4 from the first
    // load, so 0 shows that it was written.
    EXPECT_EQ(size, 0u);
}

TEST_F(KRegTest, LoadDataRefusesAValueLargerThanTheBuffer) {
    const uint8_t blob[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(KRegSaveData("Korvantis", "Blob", 0, blob, sizeof(blob)), 1u);
    // The refusal is all or nothing: the 9 must survive, where KRegLoadString would have filled
    // the buffer and cut. The size still reports the 6 bytes needed, so a caller can retry with a
    // larger buffer.
    uint8_t out[4] = {9, 9, 9, 9};
    uint32_t size = 0;
    EXPECT_EQ(KRegLoadData("Korvantis", "Blob", KREG_USER_ONLY, out, sizeof(out), &size), 0u);
    EXPECT_EQ(KErrGetLastError(), 234u);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(out[0], 9);
}

TEST_F(KRegTest, TheSizeOfAUsersValueIsAnsweredWithoutAskingTheMachine) {
    const uint8_t blob[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(KRegSaveData("Korvantis", "Blob", 0, blob, sizeof(blob)), 1u);
    uint32_t size = 0;
    // A null buffer with size 0 asks for the size, and the answer arrives as a failure with 234.
    // The machine has no such value, so going on to its hive would replace 234 with 2 and lose the
    // answer.
    EXPECT_EQ(KRegLoadData("Korvantis", "Blob", 0, nullptr, 0, &size), 0u);
    EXPECT_EQ(KErrGetLastError(), 234u);
    EXPECT_EQ(size, 6u);
}

TEST_F(KRegTest, WritesGoToTheUserUnlessTheMachineIsAsked) {
    ASSERT_EQ(KRegSaveValue("Korvantis", "A", 0, 1), 1u);
    // KREG_FLUSH does not change where the write goes. Each name is then looked up in both hives,
    // so a write that landed in both would be caught.
    ASSERT_EQ(KRegSaveValue("Korvantis", "B", KREG_MACHINE | KREG_FLUSH, 2), 1u);
    EXPECT_TRUE(HasValue(Hive::CurrentUser, kMakerKey, "A"));
    EXPECT_FALSE(HasValue(Hive::Machine, kMakerKey, "A"));
    EXPECT_TRUE(HasValue(Hive::Machine, kMakerKey, "B"));
    EXPECT_FALSE(HasValue(Hive::CurrentUser, kMakerKey, "B"));

    // A full path takes no base key.
    ASSERT_EQ(KRegSaveString("Other\\Place", "C", KREG_FULL_PATH, "x"), 1u);
    EXPECT_TRUE(HasValue(Hive::CurrentUser, "Other\\Place", "C"));
}

TEST_F(KRegTest, DeleteActsOnTheHivesTheFlagsName) {
    struct Case {
        uint32_t flags;
        bool userGone, machineGone;
    };
    // Neither flag deletes the current user's value, as the library's own
    // writes put it there.
    constexpr Case kCases[] = {
        {0, true, false},
        {KREG_GATHERHALL, true, false},
        {KREG_USER_ONLY, true, false},
        {KREG_MACHINE, false, true},
        {KREG_USER_ONLY | KREG_MACHINE, true, true},
    };
    const char* key = "Software\\Gatherhall\\Configuration";
    for (const Case& c : kCases) {
        // Both hives are filled again for every case, because the case before has deleted from at
        // least one of them.
        PutText(Hive::CurrentUser, key, "Gateways", "u");
        PutText(Hive::Machine, key, "Gateways", "m");
        // Here the two hive flags together mean both hives, unlike in KRegLoadValue, which refuses
        // the pair with 1011.
        EXPECT_EQ(KRegDeleteValue("Configuration", "Gateways", c.flags | KREG_GATHERHALL), 1u) << c.flags;
        EXPECT_EQ(HasValue(Hive::CurrentUser, key, "Gateways"), !c.userGone) << c.flags;
        EXPECT_EQ(HasValue(Hive::Machine, key, "Gateways"), !c.machineGone) << c.flags;
    }
}

TEST_F(KRegTest, DeleteReportsTheFirstFailure) {
    EXPECT_EQ(KRegDeleteValue("Korvantis", "Absent", 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 2u);

    // With both hives asked, one deletion is enough.
    PutText(Hive::Machine, kMakerKey, "OnlyThere", "m");
    // The user's hive lacks the value, and that miss must not hide the successful deletion in the
    // machine's hive.
    EXPECT_EQ(KRegDeleteValue("Korvantis", "OnlyThere", KREG_USER_ONLY | KREG_MACHINE), 1u);
    EXPECT_FALSE(HasValue(Hive::Machine, kMakerKey, "OnlyThere"));
    // Now neither hive has it, so the same call fails.
    EXPECT_EQ(KRegDeleteValue("Korvantis", "OnlyThere", KREG_USER_ONLY | KREG_MACHINE), 0u);
    EXPECT_EQ(KErrGetLastError(), 2u);
}

TEST_F(KRegTest, EnumerationNamesEachSubkeyThenRunsOut) {
    ASSERT_EQ(KRegSaveValue("Korvantis\\Beta", "v", 0, 1), 1u);
    // Saving two levels down also creates Alpha on the way. The count takes direct children, so
    // Alpha and Beta make 2, and Deep is not among them.
    ASSERT_EQ(KRegSaveValue("Korvantis\\Alpha\\Deep", "v", 0, 1), 1u);
    // This one goes to the machine's hive. The hives are counted and listed separately, not
    // merged.
    ASSERT_EQ(KRegSaveValue("Korvantis\\Gamma", "v", KREG_MACHINE, 1), 1u);

    uint32_t count = 0;
    ASSERT_EQ(KRegGetKeyInfo("Korvantis", 0, &count), 1u);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(KRegGetKeyInfo("Korvantis", KREG_MACHINE, &count), 1u);
    EXPECT_EQ(count, 1u);

    char name[64];
    // The name comes back with the parent key in front, ready to be passed to another KReg call.
    // Beta was saved first but has index 1, so the index does not follow the order of saving.
    ASSERT_EQ(KRegEnumKey("Korvantis", 0, 0, name, sizeof(name)), 1u);
    EXPECT_STREQ(name, "Korvantis\\Alpha");
    ASSERT_EQ(KRegEnumKey("Korvantis", 0, 1, name, sizeof(name)), 1u);
    EXPECT_STREQ(name, "Korvantis\\Beta");
    // One past the last index fails with 259, which lets a caller tell the end of the list from a
    // missing key.
    EXPECT_EQ(KRegEnumKey("Korvantis", 0, 2, name, sizeof(name)), 0u);
    EXPECT_EQ(KErrGetLastError(), 259u);
    ASSERT_EQ(KRegEnumKey("Korvantis", KREG_MACHINE, 0, name, sizeof(name)), 1u);
    EXPECT_STREQ(name, "Korvantis\\Gamma");

    char small[8];
    ASSERT_EQ(KRegEnumKey("Korvantis", 0, 0, small, sizeof(small)), 1u);
    // Seven characters and the terminator fit, so the cut falls inside the parent's name and the
    // subkey is lost, still with result 1.
    EXPECT_STREQ(small, "Korvant");
}

TEST_F(KRegTest, OverlongPathsAreCutToTheLimit) {
    const std::string longKey(400, 'k');
    ASSERT_EQ(KRegSaveValue(longKey.c_str(), "v", 0, 7), 1u);
    // The limit covers the whole path with its terminator. The base key takes 32 characters, so
    // KREG_MAX_PATH - 33 of the 400 remain.
    const std::string cut =
        std::string("Software\\Quelmarn Entertainment\\") +
        std::string(KREG_MAX_PATH - 1 - std::strlen("Software\\Quelmarn Entertainment\\"), 'k');
    EXPECT_TRUE(HasValue(Hive::CurrentUser, cut.c_str(), "v"));
    uint32_t value = 0;
    // Loading cuts the path in the same way as saving, so an overlong key still finds its own
    // value.
    ASSERT_EQ(KRegLoadValue(longKey.c_str(), "v", 0, &value), 1u);
    EXPECT_EQ(value, 7u);
}
