// The gateway list: the choice by time zone, the text file's conversion with
// short lines and comments, the stored value's selection written back in
// place, an outdated or unterminated value replaced by the file's list.
#include "glue/GatewayList.h"

#include "kavel/core/KFile.h"
#include "kavel/core/KReg.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes of a literal that holds terminators, without the literal's own.
template <size_t N>
std::string Z(const char (&text)[N]) {
    // The length is given because building from the pointer alone would stop at the first
    // terminator. N counts the literal's own closing terminator, so N - 1 drops just that one and
    // keeps those written out.
    return std::string(text, N - 1);
}

std::string Bytes(const std::vector<char>& data) {
    return std::string(data.begin(), data.end());
}

// A list of gateways at the zones given, as the text file would give it.
GatewayList ListOfZones(const std::vector<int>& zones) {
    std::string text;
    // Zones {8, -1} give "gw1.example 8 Gateway 1" and "gw2.example -1 Gateway 2", each ended by
    // "\r\n". The numbers start at 1 because a selection does too.
    for (size_t i = 0; i < zones.size(); ++i)
        text += "gw" + std::to_string(i + 1) + ".example " + std::to_string(zones[i]) + " Gateway " +
                std::to_string(i + 1) + "\r\n";
    GatewayList list;
    // The conversion returns only the bytes, so the count is filled in by hand. The selection and
    // the dirty mark keep their defaults, which the picker's tests rely on.
    list.data = GwConvertText(text.data(), uint32_t(text.size()));
    list.count = uint32_t(zones.size());
    return list;
}

std::string StoredValue(const char* name) {
    // The first call has no buffer and only asks for the size; the second reads that many bytes.
    // An absent value and a failed read both come back as the empty string, so a comparison with
    // "" means that nothing is stored.
    uint32_t size = 0;
    KRegLoadData("Configuration", name, KREG_GATHERHALL, nullptr, 0, &size);
    std::vector<char> data(size);
    if (size == 0 || !KRegLoadData("Configuration", name, KREG_GATHERHALL, data.data(), size, &size))
        return {};
    return Bytes(data);
}

// A damaged value is stored as plain bytes (a multi-string gets its
// terminators from the store).
void Store(const char* name, const std::string& bytes, uint32_t kind = uint32_t(KREG_MULTI_STRING)) {
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_TRUE(
        KRegSaveData("Configuration", name, KREG_GATHERHALL | kind, bytes.data(), uint32_t(bytes.size())));
}

// The bias is in minutes and the zones are in whole hours with the same sign, so UTC+1 is bias -60
// and zone -1. The chosen index counts from 1, with 0 for no selection.
struct ZoneCase {
    int32_t bias;
    std::vector<int> zones;
    uint32_t chosen;
};

TEST(GatewayPick, TheNearestGatewayWithin22MinutesWinsElseTheFirst) {
    // Bias 300 equals 5 * 60, so the second and third gateways tie and the earlier wins. Bias -330
    // lies 30 minutes from both -300 and -360, beyond the 22 allowed, so the first gateway is
    // taken.
    const ZoneCase kCases[] = {
        {-60, {8, 5, -1, -9}, 3}, // UTC+1
        {-60, {5, 8}, 1},         // nothing near
        {300, {8, 5, 5, -1}, 2},  // the first of equals
        {-330, {-5, -6, 5}, 1},   // a half-hour zone matches no whole hour
        {0, {3, 0}, 2},
    };
    for (const ZoneCase& c : kCases) {
        GatewayList list = ListOfZones(c.zones);
        GwPickByTimeZone(list, c.bias);
        EXPECT_EQ(list.selected, c.chosen) << "bias " << c.bias;
        EXPECT_EQ(list.dirty, 1u);
    }
    // An empty list has no first gateway to fall back on, so the selection stays 0 and the list is
    // not marked as changed.
    GatewayList none;
    GwPickByTimeZone(none, -60);
    EXPECT_EQ(none.selected, 0u);
    EXPECT_EQ(none.dirty, 0u);
}

TEST(GatewayText, ShortLinesTakeTheirFieldsFromTheTextThatFollows) {
    // "srv2 5" lacks a name and takes the next line, "East Hall", as its own. The line that starts
    // with blanks gets an empty address, and srv4, at the end of the text, gets two empty fields.
    const std::string text =
        "# the list\r\n\r\nsrv1 -1 West Hall\nsrv2 5\nEast Hall\n  8 Blank Server\r\nsrv4";
    const std::vector<char> out = GwConvertText(text.data(), uint32_t(text.size()));
    // The version and the selection are separate literals because "\000" in one literal would be
    // read as a single octal escape. After srv4 come four terminators: its own, two for the empty
    // fields and one that ends the list.
    const std::string expected = Z("1000\0"
                                   "00\0") +
                                 Z("srv1\0-1\0West Hall\0") +
                                 Z("srv2\0"
                                   "5\0East Hall\0") +
                                 Z("\0"
                                   "8\0Blank Server\0") +
                                 Z("srv4\0\0\0\0");
    EXPECT_EQ(Bytes(out), expected);
}

TEST(GatewayText, TheOutputIsSizedFromTheFieldsItWrites) {
    // Twice the file's size (10 bytes) would not hold these 15.
    const std::string text = "a b c";
    const std::vector<char> out = GwConvertText(text.data(), uint32_t(text.size()));
    // The 15 bytes are 5 for the version, 3 for the selection, 6 for the three fields with their
    // terminators and 1 for the end of the list.
    EXPECT_EQ(Bytes(out), Z("1000\0"
                            "00\0a\0b\0c\0\0"));
    const std::vector<char> empty = GwConvertText("", 0);
    EXPECT_EQ(Bytes(empty), Z("1000\0"
                              "00\0\0"));
}

TEST(GatewayEntries, EntriesAndNamesAreFoundByIndexAndOutsideItAreEmpty) {
    // Valid indices run from 1 to the count, here 2. Both 0 and 3 must give an empty string rather
    // than null, which EXPECT_STREQ would tell apart.
    GatewayList list = ListOfZones({8, -1});
    EXPECT_STREQ(GwGetEntry(2, list), "gw2.example");
    EXPECT_STREQ(GwGetName(1, list), "Gateway 1");
    EXPECT_STREQ(GwGetEntry(0, list), "");
    EXPECT_STREQ(GwGetEntry(3, list), "");
    EXPECT_STREQ(GwGetName(3, list), "");
}

// Both stored values are deleted before and after each test, since a value left in either would be
// loaded in place of what the test sets up. Files are looked up on disk, where a test writes its
// own list.
class GatewayStoreTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        KRegDeleteValue("Configuration", "Gatherhall gateways", KREG_GATHERHALL);
        KRegDeleteValue("Configuration", "Override Gatherhall gateways", KREG_GATHERHALL);
        KFileSetDefaultSearchFlags(KFILE_SEARCH_DISK);
    }
    void TearDown() override {
        KRegDeleteValue("Configuration", "Gatherhall gateways", KREG_GATHERHALL);
        KRegDeleteValue("Configuration", "Override Gatherhall gateways", KREG_GATHERHALL);
        KFileDestroy();
    }
    // Bytes 0 to 4 hold the version and its terminator, bytes 5 and 6 the two selection digits,
    // here "00" for none. Tests patch those two bytes directly, so the version must keep its four
    // digits.
    const std::string kThree = Z("1000\0"
                                 "00\0a\0"
                                 "8\0A\0b\0-1\0B\0c\0-9\0C\0\0");
};

TEST_F(GatewayStoreTest, ANoneSelectionIsChosenByTimeZoneAndWrittenBackInPlace) {
    Store("Gatherhall gateways", kThree);
    GatewayList list;
    GwLoadWithBias(list, -60);
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(list.selected, 2u);
    EXPECT_STREQ(GwGetName(list.selected, list), "B");
    GwRelease(list);
    std::string expected = kThree;
    // Zone -1 of the second gateway matches bias -60 exactly, so "00" becomes "02". Only the units
    // digit differs, and every other byte must come back unchanged.
    expected[6] = '2';
    EXPECT_EQ(StoredValue("Gatherhall gateways"), expected);
}

TEST_F(GatewayStoreTest, AValidSelectionStaysAndASelectionOf12IsWrittenAs12) {
    std::string value = kThree;
    // Selection "03" lies within the three gateways and must survive the load, although bias -60
    // would have picked the second.
    value[5] = '0';
    value[6] = '3';
    Store("Override Gatherhall gateways", value);
    GatewayList list;
    GwLoadWithBias(list, -60);
    EXPECT_EQ(list.isOverride, 1u);
    EXPECT_EQ(list.selected, 3u);
    EXPECT_EQ(list.dirty, 0u);
    // The list has only three gateways; 12 serves to show that both digits are written. The mark
    // is raised along with it, as the picker does after a choice.
    list.selected = 12;
    list.dirty = 1;
    GwRelease(list);
    value[5] = '1';
    value[6] = '2';
    EXPECT_EQ(StoredValue("Override Gatherhall gateways"), value);
    EXPECT_EQ(StoredValue("Gatherhall gateways"), "");
}

TEST_F(GatewayStoreTest, ASelectionOfAnotherLengthIsReplacedByTwoDigits) {
    // The selection is a single digit here, so the two digits written back make the value one byte
    // longer and the gateways after it have to move. Bias 480 equals 8 * 60 and picks the only
    // gateway.
    Store("Gatherhall gateways", Z("1000\0"
                                   "0\0a\0"
                                   "8\0A\0\0"));
    GatewayList list;
    GwLoadWithBias(list, 480);
    EXPECT_EQ(list.selected, 1u);
    GwRelease(list);
    EXPECT_EQ(StoredValue("Gatherhall gateways"), Z("1000\0"
                                                    "01\0a\0"
                                                    "8\0A\0\0"));
}

TEST_F(GatewayStoreTest, AnOutdatedOrUnterminatedValueIsReplacedByTheFilesList) {
    home.Write("rez/gateways.txt", "# gateways\nsrv1 -1 Near\nsrv2 8 Far\n");
    for (const std::string& stored : {Z("999\0"
                                        "01\0x\0"
                                        "1\0X\0\0"),
                                      Z("1000\0"
                                        "01\0x\0"
                                        "1\0X")}) {
        // The first value ends in a terminator and is stored as a multi-string. The second ends in
        // 'X' and is stored with kind 0, because a multi-string would gain the very terminators
        // whose lack is tested.
        Store("Gatherhall gateways", stored, stored.back() ? 0u : uint32_t(KREG_MULTI_STRING));
        GatewayList list;
        GwLoadWithBias(list, -60);
        EXPECT_EQ(list.version, 1000u);
        ASSERT_EQ(list.count, 2u);
        EXPECT_EQ(list.selected, 1u);
        EXPECT_STREQ(GwGetName(2, list), "Far");
        GwRelease(list);
        // Nothing of the old gateway x remains: the value is built from the file, with selection
        // 01 because zone -1 matches bias -60.
        EXPECT_EQ(StoredValue("Gatherhall gateways"), Z("1000\0"
                                                        "01\0srv1\0-1\0Near\0srv2\0"
                                                        "8\0Far\0\0"));
    }
}

TEST_F(GatewayStoreTest, WithoutValueOrFileTheListIsEmptyAndNothingIsStored) {
    GatewayList list;
    GwLoadWithBias(list, -60);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.selected, 0u);
    // Releasing an empty list must not create a value, not even one with just the header.
    GwRelease(list);
    EXPECT_EQ(StoredValue("Gatherhall gateways"), "");
}

} // namespace
