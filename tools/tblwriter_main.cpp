// tblwriter OUTPUT TEXTFILE: writes a ".tbl" string table with one string per
// line of the text file ("\n" in a line stands for a line break).
#include "host/HostFile.h"
#include "tools/TblWriter.h"

#include <cstdio>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tblwriter OUTPUT TEXTFILE\n");
        return 2;
    }
    std::string text;
    if (!host::ReadWholeFile(argv[2], text)) {
        std::fprintf(stderr, "tblwriter: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<std::string> strings;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string unescaped;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                unescaped.push_back('\n');
                ++i;
            } else {
                unescaped.push_back(line[i]);
            }
        }
        strings.push_back(unescaped);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!WriteStringTable(strings, bytes, error)) {
        std::fprintf(stderr, "tblwriter: %s\n", error.c_str());
        return 1;
    }
    if (!host::WriteWholeFile(argv[1], bytes.data(), bytes.size())) {
        std::fprintf(stderr, "tblwriter: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
