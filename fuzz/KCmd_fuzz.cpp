// Command-line parsing of arbitrary text against a fixed set of definitions:
// every word, switch and combined switch must parse or fail cleanly, and
// variables are written only within their sizes. Response files are left out
// (the fuzzer must not read the file system), so '@' is taken as a letter.
// FUZZ_SECONDS=30
#include "kavel/core/KCmd.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

uint32_t gFlags = 0;
int32_t gNumber = 0;
uint8_t gByte = 0;
char gText[8] = {};
char gPositional[4] = {};

uint32_t Accept(const char*) {
    return 1;
}

void Ignore(const KCMDERROR&) {}

void Register() {
    KCmdRegisterArg(KCMD_BOOLEAN, 1, "a", &gFlags, 4, 0x1, 0x1, nullptr);
    KCmdRegisterArg(KCMD_BOOLEAN | KCMD_CLEARS, 2, "ab", &gFlags, 4, 0x2, 0x2, nullptr);
    KCmdRegisterArg(KCMD_BOOLEAN | KCMD_EXACT_CASE, 3, "Xb", &gFlags, 4, 0x4, 0xC, nullptr);
    KCmdRegisterArg(KCMD_NUMBER | KCMD_SIGNED, 4, "n", &gNumber, 4, 0, 0, nullptr);
    KCmdRegisterArg(KCMD_NUMBER, 5, "res", &gByte, 1, 0, 0, nullptr);
    KCmdRegisterArg(KCMD_TEXT, 6, "name", gText, sizeof(gText), 0, 0, nullptr);
    KCmdRegisterArg(KCMD_TEXT, 6, "nm", nullptr, 0, 0, 0, nullptr);
    KCmdRegisterArg(KCMD_TEXT | KCMD_REQUIRED, 7, "first", gPositional, sizeof(gPositional), 0, 0, nullptr);
    KCmdRegisterArg(KCMD_NUMBER | KCMD_OPTIONAL, 8, "second", nullptr, 0, 0, 0, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    Register();
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    for (char& c : line)
        if (c == '@')
            c = 'q';
    KCmdProcess(line.c_str(), data[0] & 1, (data[0] & 2) ? Accept : nullptr, Ignore);
    char copy[16];
    KCmdCopyValue(6, copy, sizeof(copy));
    if (gText[sizeof(gText) - 1] != '\0' || gPositional[sizeof(gPositional) - 1] != '\0')
        std::abort();
    KCmdDestroy();
    return 0;
}
