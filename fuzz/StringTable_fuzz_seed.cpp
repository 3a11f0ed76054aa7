// Writes seed string tables, made by our table writer, into a folder.
#include "host/HostFile.h"
#include "tools/TblWriter.h"

#include <cstdio>
#include <string>
#include <vector>

// Writes four string tables as seed0.tbl to seed3.tbl into the folder given as the argument,
// stopping with 1 at the first table that cannot be built or written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: StringTable_fuzz_seed FOLDER\n");
        return 2;
    }
    // The edge cases are a table with no strings and one whose last string is empty.
    const std::vector<std::vector<std::string>> tables = {
        {}, {"one"}, {"First map", "Second map", ""}, {"a", "bb", "ccc", "dddd"}};
    int index = 0;
    for (const auto& strings : tables) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!WriteStringTable(strings, bytes, error))
            return 1;
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(index++) + ".tbl";
        if (!host::WriteWholeFile(path, bytes.data(), bytes.size()))
            return 1;
    }
    return 0;
}
