// Last error and error reports (provisional: last error and a plain report;
// the full report path replaces this).
#include "kavel/core/KErr.h"
#include "host/HostError.h"
#include "host/HostSystem.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {
std::atomic<uint32_t> gLastError{0};
std::atomic<uint32_t> gSuppress{0};
} // namespace

void KErrSetLastError(uint32_t code) {
    gLastError = code;
    host::SetOsError(code);
}

uint32_t KErrGetLastError() {
    return gLastError;
}

uint32_t KErrDisplayError(uint32_t code, const char* name, int32_t line, const char* extra,
                          uint32_t recoverable, uint32_t exitCode) {
    if (gSuppress)
        return 0;
    char text[512];
    std::snprintf(text, sizeof(text), "ERROR #%u (0x%08x)\n%s (%d)\n%s", code & 0xFFFF, code,
                  name ? name : "", line, extra ? extra : "");
    const int32_t answer =
        host::ShowMessageBox(text, "Korvantis", recoverable ? host::kMbOkCancel : host::kMbOk);
    if (recoverable && answer == host::kIdOk)
        return 1;
    host::ExitProcess(exitCode);
}

void KErrFatalFormat(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    KErrDisplayError(KERR_FATAL_FORMAT, nullptr, 0, text, 0, 1);
    host::ExitProcess(1);
}

void KErrSuppressReports(uint32_t flag) {
    gSuppress = flag;
}
