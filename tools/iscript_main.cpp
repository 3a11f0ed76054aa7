// iscript: assembles animation-script text into "scripts\\iscript.bin" form,
// or lists such a file as text.
//   iscript asm IN.txt OUT.bin
//   iscript list IN.bin [OUT.txt]
#include "tools/IscriptAssembler.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadWhole(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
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
    if (mode == "asm" && argc == 4) {
        std::vector<uint8_t> out;
        if (!tools::AssembleIscript(input, out, error)) {
            std::cerr << argv[2] << ": " << error << "\n";
            return 1;
        }
        std::ofstream file(argv[3], std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        return file ? 0 : 1;
    }
    if (mode == "list" && (argc == 3 || argc == 4)) {
        std::string text;
        if (!tools::ListIscript(std::vector<uint8_t>(input.begin(), input.end()), text, error)) {
            std::cerr << argv[2] << ": " << error << "\n";
            return 1;
        }
        if (argc == 3) {
            std::cout << text;
            return 0;
        }
        std::ofstream file(argv[3], std::ios::binary);
        file << text;
        return file ? 0 : 1;
    }
    return Usage();
}
