// Conversions over arbitrary bytes: counted sources are read only within
// their length (the input buffer has exactly its size), destinations are
// written only within their size, and what converts cleanly converts back.
// FUZZ_SECONDS=60
#include "host/HostLocale.h"
#include "kavel/core/KUnicode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts the same input bytes as UTF-8, as UTF-16 and as terminated code-page text, aborting
// when a count leaves its range or two results disagree. The first byte gives the destination size
// and the second the code page. The counted forms run first, then the terminated ones, which need
// a zero appended to the data.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Measures first, then converts into a buffer of the given size, and compares the two answers.
// Only a conversion returning 0 goes on to the round trip.
void Utf8Both(const char* text, int32_t length, int32_t destinationSize) {
    int32_t bytesRead = 0;
    const int32_t needed = KUniMeasureUtf8AsUtf16(text, length, &bytesRead);
    Check(bytesRead >= 0 && bytesRead <= length);
    std::vector<uint16_t> units(static_cast<size_t>(destinationSize));
    int32_t written = 0;
    const int32_t result =
        KUniConvertUtf8ToUtf16(units.data(), destinationSize, text, length, &written, &bytesRead);
    Check(written >= 0 && written <= destinationSize);
    Check(bytesRead >= 0 && bytesRead <= length);
    // A negative measurement must come back as the conversion's own result, unless that result is
    // 1.
    if (needed < 0)
        Check(result == needed || result == 1);
    if (result != 0)
        return;
    Check(written == needed);
    // Valid text goes back to the same bytes.
    std::vector<char> back(static_cast<size_t>(bytesRead));
    // The buffer holds exactly the bytes consumed, so the way back must fill it completely: E2 82
    // AC becomes the unit 20AC and must return as the same three bytes.
    int32_t backWritten = 0;
    Check(KUniConvertUtf16ToUtf8(back.data(), int32_t(back.size()), units.data(), written, &backWritten,
                                 nullptr) == 0);
    Check(backWritten == bytesRead && std::memcmp(back.data(), text, size_t(bytesRead)) == 0);
}

// Checks counts and the measured length only; unlike Utf8Both, it does not convert back.
void Utf16Both(const uint16_t* units, int32_t length, int32_t destinationSize) {
    int32_t unitsRead = 0;
    const int32_t needed = KUniMeasureUtf16AsUtf8(units, length, &unitsRead);
    Check(unitsRead >= 0 && unitsRead <= length);
    std::vector<char> bytes(static_cast<size_t>(destinationSize));
    int32_t written = 0;
    const int32_t result =
        KUniConvertUtf16ToUtf8(bytes.data(), destinationSize, units, length, &written, &unitsRead);
    Check(written >= 0 && written <= destinationSize && unitsRead <= length);
    if (result == 0)
        Check(written == needed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16)
        return 0;
    // At most 255, while the text may reach 65534 bytes, so destinations too small for the result
    // are common.
    const int32_t destinationSize = data[0];
    const bool korean = data[1] & 1;
    const char* text = reinterpret_cast<const char*>(data + 2);
    const int32_t length = int32_t(size - 2);
    if (length > 0)
        Utf8Both(text, length, destinationSize);

    // An odd last byte is dropped: 5 bytes of text give 2 units. They are copied into the vector
    // because the input need not be aligned for uint16_t.
    std::vector<uint16_t> units((size - 2) / 2);
    if (!units.empty()) {
        std::memcpy(units.data(), data + 2, units.size() * 2);
        Utf16Both(units.data(), int32_t(units.size()), destinationSize);
    }

    // The terminated forms.
    const std::string terminated(text, size_t(length));
    int32_t used = 0;
    // A step of at least 1 keeps the loop moving even when nothing was used.
    for (size_t i = 0; i < terminated.size(); i += size_t(used > 0 ? used : 1)) {
        KUniDecodeUtf8(terminated.c_str() + i, &used);
        // The extra 1 allows for the terminator being counted as used.
        Check(used >= 0 && i + size_t(used) <= terminated.size() + 1);
        if (terminated[i] == '\0')
            break;
    }
    host::SetAnsiCodePage(korean ? 949 : 1252);
    // One element more than the size passed on, so the vectors are not empty when that size is 0.
    std::vector<char> ansi(size_t(destinationSize) + 1);
    std::vector<uint16_t> wide(size_t(destinationSize) + 1);
    Check(KUniConvertUtf8ToAnsi(ansi.data(), terminated.c_str(), destinationSize) <= destinationSize);
    Check(KUniConvertAnsiToUtf16(wide.data(), terminated.c_str(), destinationSize) <= destinationSize);
    Check(KUniConvertTable1ToUtf16(wide.data(), terminated.c_str(), destinationSize) <= destinationSize);
    // The conversions below take no source length and need this terminator, also when the input
    // held no units at all.
    units.push_back(0);
    Check(KUniConvertUtf16ToAnsi(ansi.data(), units.data(), destinationSize) <= destinationSize);
    Check(KUniConvertUtf16ToTable2(ansi.data(), units.data(), destinationSize) <= destinationSize);
    // The code page is global state, so it is put back before the next run.
    host::SetAnsiCodePage(0);
    return 0;
}
