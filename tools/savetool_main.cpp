// savetool list SAVE | savetool revision 0..2 SAVE OUT: lists a saved game's
// parts with their checks, or rewrites a current save in an older revision.
#include "tools/SaveTool.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads a whole saved game into memory, then either prints a description of it or converts it.
// Conversion splits the bytes into parts, rewrites those parts for the chosen revision and joins
// them again. The output file is opened only once all of that has succeeded.
int Usage() {
    std::fprintf(stderr, "usage: savetool list SAVE | savetool revision 0..2 SAVE OUT\n");
    return 2;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    // Binary mode keeps the bytes free of line-end translation. An empty file gives an empty
    // vector and still counts as read.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<uint8_t> bytes;
    if (args.size() == 2 && args[0] == "list") {
        if (!ReadFile(args[1], bytes)) {
            std::fprintf(stderr, "savetool: cannot read %s\n", args[1].c_str());
            return 1;
        }
        std::fputs(tools::DescribeSavedGame(bytes).c_str(), stdout);
        return 0;
    }
    // The revision must be a single character from '0' to '2', so subtracting '0' below gives 0, 1
    // or 2.
    if (args.size() != 4 || args[0] != "revision" || args[1].size() != 1 || args[1][0] < '0' ||
        args[1][0] > '2')
        return Usage();
    tools::SavedGameParts parts;
    std::string error;
    // The steps run left to right and stop at the first failure: parts is filled by the split
    // before the rewrite changes it in place. ReadFile sets no error text, so an empty error is
    // reported as an unreadable save.
    if (!ReadFile(args[2], bytes) || !tools::SplitSavedGame(bytes, parts, error) ||
        !tools::RewriteSavedGameRevision(parts, uint16_t(args[1][0] - '0'), error)) {
        std::fprintf(stderr, "savetool: %s\n", error.empty() ? "cannot read the save" : error.c_str());
        return 1;
    }
    const std::vector<uint8_t> out = tools::JoinSavedGame(parts);
    std::ofstream file(args[3], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return file ? 0 : 1;
}
