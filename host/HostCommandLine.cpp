// The command line from argv, or from /proc/self/cmdline when the entry has
// not handed argv over.
#include "host/HostCommandLine.h"
#include "host/HostFile.h"

#include <mutex>
#include <vector>

namespace host {
namespace {

std::mutex gLock;
std::string gCommandLine;
bool gKnown = false;

bool NeedsQuotes(const std::string& argument) {
    return argument.empty() || argument.find_first_of(" \t\n\r,;\x1A") != std::string::npos;
}

// Double quotes cannot be escaped in the joined text; an argument keeps the
// rest of its characters.
std::string Join(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        std::string clean;
        for (const char c : argument)
            if (c != '"')
                clean.push_back(c);
        if (!line.empty())
            line.push_back(' ');
        if (NeedsQuotes(clean))
            line += '"' + clean + '"';
        else
            line += clean;
    }
    return line;
}

std::vector<std::string> ReadSystemArguments() {
    std::string raw;
    std::vector<std::string> arguments;
    if (!ReadWholeFile("/proc/self/cmdline", raw))
        return arguments;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        arguments.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    return arguments;
}

} // namespace

std::string ProcessCommandLine() {
    std::lock_guard<std::mutex> guard(gLock);
    if (!gKnown) {
        gCommandLine = Join(ReadSystemArguments());
        gKnown = true;
    }
    return gCommandLine;
}

void SetProcessCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    std::lock_guard<std::mutex> guard(gLock);
    gCommandLine = Join(arguments);
    gKnown = true;
}

} // namespace host
