// Log lines of the sound layer, from the main and the loader thread.
#include "sound/SoundLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex gLogLock;
std::string gLastLine;

} // namespace

void SoundLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", line);
    std::lock_guard guard(gLogLock);
    gLastLine = line;
}

std::string SoundLastLogLine() {
    std::lock_guard guard(gLogLock);
    return gLastLine;
}
