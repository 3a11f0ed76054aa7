/*
 * Checks which ANSI code page the host reports for a locale name, and what outranks the locale.
 * Each test shapes the process environment through scoped guards and then queries the host, so
 * declaration order decides which setting is in force.
 */
#include "host/HostLocale.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST(HostLocale, KoreanCharacterSetsGive949) {
    // An inherited KORVANTIS_CODEPAGE would outrank the locale under test.
    ScopedEnv chosen("KORVANTIS_CODEPAGE", nullptr);
    ScopedEnv ctype("LC_CTYPE", nullptr);
    ScopedEnv lang("LANG", nullptr);
    struct Case {
        const char* locale;
        uint32_t codePage;
    };
    const Case kCases[] = {{"ko_KR.eucKR", 949}, {"ko_KR.EUC-KR", 949}, {"ko_KR.CP949", 949},
                           {"ko_KR.UHC@x", 949}, {"ko_KR.UTF-8", 1252}, {"en_US.UTF-8", 1252},
                           {"C", 1252}};
    for (const Case& c : kCases) {
        ScopedEnv all("LC_ALL", c.locale);
        EXPECT_EQ(host::AnsiCodePage(), c.codePage) << c.locale;
    }
}

TEST(HostLocale, TheProgramsOwnSettingAndTheTestHookWin) {
    ScopedEnv all("LC_ALL", "ko_KR.eucKR");
    {
        ScopedEnv chosen("KORVANTIS_CODEPAGE", "1252");
        EXPECT_EQ(host::AnsiCodePage(), 1252u);
    }
    ScopedEnv chosen("KORVANTIS_CODEPAGE", "949");
    // Guards unwind in reverse, so this one puts ko_KR.eucKR back before the outer guard restores
    // the original value.
    ScopedEnv western("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(host::AnsiCodePage(), 949u);
    host::SetAnsiCodePage(1252);
    EXPECT_EQ(host::AnsiCodePage(), 1252u);
    // Zero withdraws the hook's value, and the environment's 949 counts again.
    host::SetAnsiCodePage(0);
    EXPECT_EQ(host::AnsiCodePage(), 949u);
}
