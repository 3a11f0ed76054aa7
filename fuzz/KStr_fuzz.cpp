// Tokenizer, number parsing and searches over arbitrary text: every call must
// stay inside its buffers and terminate what it writes.
// FUZZ_SECONDS=30
#include "kavel/core/KStr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Runs one text through the tokenizer, the number parsers, the hash, the substring search and the
// bounded copies, aborting when a result breaks its bounds. The first two input bytes pick the
// separator set and the buffer size, and the rest is the text. The calls that take c_str() see it
// only up to its first zero byte.
constexpr const char* kSeparators[] = {" ,;\"\t\n\r\x1A", " \"", " ", ",;", "\""};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const char* separators = kSeparators[data[0] % std::size(kSeparators)];
    // Gives 0 to 39, which fits token; 0 selects the null buffer below.
    const uint32_t bufferSize = data[1] % 40;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* end = text.c_str() + text.size();

    const char* p = text.c_str();
    char token[40];
    uint32_t quoted = 0;
    for (int guard = 0; *p && guard < 100000; ++guard) {
        const char* before = p;
        KStrGetToken(&p, bufferSize ? token : nullptr, bufferSize, separators, &quoted);
        // Each call must move forward, or the loop would spin on the same text.
        Check(p > before && p <= end);
        if (bufferSize)
            Check(KStrLen(token) < bufferSize);
        Check(quoted <= 1);
    }

    KStrToInt(text.c_str());
    KStrToUInt(text.c_str());
    KStrToUIntAuto(text.c_str());
    KStrHash(text.c_str(), data[0] & 1, data[1]);

    const size_t half = text.size() / 2;
    // Taken from the text's own middle so that matches are common: 10 characters give the 3
    // starting at index 5.
    const std::string pattern = text.substr(half, half / 2 + 1);
    if (const char* found = KStrFindSubstringNoCase(text.c_str(), pattern.c_str()))
        Check(found >= text.c_str() && found < end);

    char small[16] = "abc";
    Check(KStrAppend(small, text.c_str(), bufferSize % 16) < 16);
    Check(KStrCopy(small, text.c_str(), sizeof(small)) < sizeof(small));
    return 0;
}
