// The service's profile dialogs: the own profile writes back only the texts
// that changed other than in letter case; another user's profile is
// read-only; the values are stored by key, empty ones as "0".
#include "glue/ServiceProfiles.h"

#include "glue/uiSingle.h"
#include "tests/glue/ServiceFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>> gWritten;
int gWriteBacks = 0;
void WriteBack(const char* empty, uint32_t count, const char* const* keys, const char* const* values) {
    EXPECT_STREQ(empty, "");
    ++gWriteBacks;
    for (uint32_t i = 0; i < count; ++i)
        gWritten.emplace_back(keys[i], values[i]);
}

class ServiceProfileTest : public ServiceDialogTest {
  protected:
    void SetUp() override {
        ServiceDialogTest::SetUp();
        ExpansionGame = 0;
        gWritten.clear();
        gWriteBacks = 0;
    }
    uint32_t Show(std::vector<Step> steps, ProfileWriteBackFn writeBack) {
        return Answer(kProfileUserName, std::move(steps), [this, writeBack] {
            const ServiceWindowRecord window{0, 0, frame};
            return ShowServiceProfile(nullptr, 0, &window, 0, "Ilse", uint32_t(keys.size()), keys.data(),
                                      values.data(), writeBack, 1);
        });
    }
    static void SetField(host::WindowHandle d, uint32_t id, const char* text) {
        host::SetWindowTitle(host::GetDlgItem(d, id), text);
    }
    std::vector<const char*> keys = {"profile\\location", "profile\\description", "Record\\Korv\\0\\wins",
                                     "profile\\AGE", "Unknown\\key"};
    std::vector<const char*> values = {"Thornwick", "Hello", "12", "", "x"};
};

TEST_F(ServiceProfileTest, OnlyTextsThatChangedBeyondLetterCaseGoBack) {
    struct Case {
        const char* location;
        size_t written;
    };
    for (const Case c : {Case{"THORNWICK", 0}, Case{"Thornwich", 1}, Case{"Thornwick and more", 1}}) {
        gWritten.clear();
        gWriteBacks = 0;
        const uint32_t result = Show({[&c](host::WindowHandle d) {
                                         SetField(d, kProfileLocation, c.location);
                                         Press(d, host::kIdOk);
                                     }},
                                     WriteBack);
        EXPECT_EQ(result, 1u) << c.location;
        EXPECT_EQ(gWriteBacks, 1) << c.location;
        ASSERT_EQ(gWritten.size(), c.written) << c.location;
        if (c.written) {
            EXPECT_EQ(gWritten[0], std::make_pair(std::string("profile\\location"), std::string(c.location)));
        }
    }
}

TEST_F(ServiceProfileTest, CancelWritesNothingBack) {
    EXPECT_EQ(Show({[](host::WindowHandle d) {
                       SetField(d, kProfileLocation, "Elsewhere");
                       Press(d, host::kIdCancel);
                   }},
                   WriteBack),
              0u);
    EXPECT_EQ(gWriteBacks, 0);
}

TEST_F(ServiceProfileTest, AnotherUsersProfileIsReadOnlyAndShowsItsValues) {
    bool okEnabled = true, ageShown = true;
    std::string name, location;
    const uint32_t result = Show({[&](host::WindowHandle d) {
                                     okEnabled = host::IsWindowEnabled(host::GetDlgItem(d, host::kIdOk));
                                     ageShown = host::IsWindowVisible(host::GetDlgItem(d, kProfileAge));
                                     name = host::GetWindowTitle(host::GetDlgItem(d, kProfileUserName));
                                     location = host::GetWindowTitle(host::GetDlgItem(d, kProfileLocation));
                                     Press(d, host::kIdCancel);
                                 }},
                                 nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(ageShown);
    EXPECT_EQ(name, "Ilse");
    EXPECT_EQ(location, "Thornwick");
    const auto& stored = ProfileValues();
    EXPECT_EQ(stored[2], "Thornwick");
    EXPECT_EQ(stored[4], "12");
    EXPECT_EQ(stored[1], "0"); // given empty
    EXPECT_EQ(stored[5], "0"); // not given
    EXPECT_EQ(ProfileLeagueFlag, 1u);
}

TEST_F(ServiceProfileTest, KeysAfterAnEmptyKeyAreNotRead) {
    keys = {"profile\\location", "", "Record\\Korv\\0\\wins"};
    values = {"Thornwick", "", "12"};
    Show({[](host::WindowHandle d) { Press(d, host::kIdCancel); }}, nullptr);
    EXPECT_EQ(ProfileValues()[2], "Thornwick");
    EXPECT_EQ(ProfileValues()[4], "0");
}

TEST(ServiceProfileKeys, RowsFollowTheProductsKeysIgnoringCase) {
    struct Case {
        uint8_t expansion;
        const char* key;
        int32_t row;
    };
    constexpr Case kCases[] = {
        {0, "profile\\sex", 0},
        {0, "PROFILE\\Description", 3},
        {0, "DynKey\\Korv\\1\\rank", 14},
        {0, "Record\\KVDM\\0\\wins", -1},
        {1, "Record\\KVDM\\0\\wins", 4},
        {1, "Record\\Korv\\0\\wins", -1},
        {0, "Record\\Korv\\1\\last game result", 17},
        {0, nullptr, -1},
        {0, "", -1},
    };
    for (const Case& c : kCases) {
        ExpansionGame = c.expansion;
        EXPECT_EQ(ProfileRowOfKey(c.key), c.row) << (c.key ? c.key : "null");
    }
    ExpansionGame = 0;
}

} // namespace
