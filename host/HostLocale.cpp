// The system's code page from the environment, with a test override.
#include "host/HostLocale.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>

namespace host {
namespace {

// Chooses the code page from three sources in order: the override, the program's own environment
// variable, then the locale's character set. The environment is read again on each call without an
// override, so only the override is stored, in an atomic that threads may share.
constexpr uint32_t kKorean = 949;
constexpr uint32_t kWestern = 1252;

std::atomic<uint32_t> gOverride{0};

const char* FirstSet(const char* const* names) {
    for (; *names; ++names) {
        const char* value = std::getenv(*names);
        // An empty variable counts as unset, so the next name is tried.
        if (value && *value)
            return value;
    }
    return nullptr;
}

// The part after the '.' of "ko_KR.eucKR@variant", lower case, without '-' and '_'.
std::string CharsetOf(const char* locale) {
    std::string charset;
    const char* dot = locale;
    while (*dot && *dot != '.')
        ++dot;
    if (*dot != '.')
        return charset;
    // "ko_KR.eucKR@variant" gives "euckr", and "EUC-KR" folds to the same text.
    for (const char* p = dot + 1; *p && *p != '@'; ++p) {
        if (*p != '-' && *p != '_')
            charset.push_back(char(std::tolower(static_cast<unsigned char>(*p))));
    }
    return charset;
}

} // namespace

uint32_t AnsiCodePage() {
    if (const uint32_t forced = gOverride.load())
        return forced;
    // Once set, this variable decides alone: a value other than 949 gives the Western page even
    // under a Korean locale.
    if (const char* chosen = std::getenv("KORVANTIS_CODEPAGE"); chosen && *chosen)
        return std::strtoul(chosen, nullptr, 10) == kKorean ? kKorean : kWestern;
    static const char* const kLocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LANG", nullptr};
    const char* locale = FirstSet(kLocaleVariables);
    if (!locale)
        return kWestern;
    const std::string charset = CharsetOf(locale);
    return charset == "euckr" || charset == "cp949" || charset == "uhc" ? kKorean : kWestern;
}

void SetAnsiCodePage(uint32_t codePage) {
    gOverride = codePage;
}

} // namespace host
