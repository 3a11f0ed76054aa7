// iscript: assembles animation-script text into "scripts\\iscript.bin" form,
// or lists such a file as text.
//   iscript asm IN.txt OUT.bin
//   iscript list IN.bin [OUT.txt]
#include "host/HostFile.h"
#include "tools/IscriptAssembler.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads the input as raw bytes, converts it in memory in the direction the mode names, and writes
// the result only when the conversion succeeded. main reads the input before it looks at the mode,
// so an unreadable file is reported even with a wrong mode.
bool ReadWhole(const char* path, std::string& out) {
    // Binary mode keeps the bytes of a ".bin" from being changed by line-end translation on
    // Windows.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    // An empty file only sets the fail state of `bytes`; the result is then an empty string and
    // still counts as read.
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

// Replaces the output file whole: a failed write keeps what was there.
int WriteOutput(const char* path, const void* data, size_t size) {
    if (host::WriteWholeFile(path, data, size))
        return 0;
    std::cerr << "iscript: cannot write " << path << "\n";
    return 1;
}

int Usage() {
    std::cerr << "usage: iscript asm IN.txt OUT.bin | iscript list IN.bin [OUT.txt]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    std::string input;
    if (!ReadWhole(argv[2], input)) {
        std::cerr << "iscript: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::string error;
    // Each mode fixes its argument count; a mismatch falls through to Usage at the end.
    if (mode == "asm" && argc == 4) {
        std::vector<uint8_t> out;
        if (!tools::AssembleIscript(input, out, error)) {
            std::cerr << argv[2] << ": " << error << "\n";
            return 1;
        }
        return WriteOutput(argv[3], out.data(), out.size());
    }
    if (mode == "list" && (argc == 3 || argc == 4)) {
        std::string text;
        if (!tools::ListIscript(std::vector<uint8_t>(input.begin(), input.end()), text, error)) {
            std::cerr << argv[2] << ": " << error << "\n";
            return 1;
        }
        if (argc == 3) {
            // Errors go to standard error, so the listing can be piped without them.
            std::cout << text;
            return 0;
        }
        return WriteOutput(argv[3], text.data(), text.size());
    }
    return Usage();
}
