// datwriter OUTPUT SIZE:V,V,... [SIZE:V,...]: writes a ".dat" column table,
// one argument per column (element size in bytes, then its values).
#include "host/HostFile.h"
#include "tools/DatWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool ParseColumn(const std::string& argument, DatColumnData& column) {
    const size_t colon = argument.find(':');
    if (colon == std::string::npos)
        return false;
    column.size = uint32_t(std::strtoul(argument.substr(0, colon).c_str(), nullptr, 10));
    size_t at = colon + 1;
    while (at < argument.size()) {
        size_t comma = argument.find(',', at);
        if (comma == std::string::npos)
            comma = argument.size();
        char* end = nullptr;
        const std::string word = argument.substr(at, comma - at);
        const unsigned long value = std::strtoul(word.c_str(), &end, 0);
        if (word.empty() || *end != 0 || value > 0xFFFFFFFFul)
            return false;
        column.values.push_back(uint32_t(value));
        at = comma + 1;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: datwriter OUTPUT SIZE:V,V,... [SIZE:V,...]\n");
        return 2;
    }
    std::vector<DatColumnData> columns;
    for (int i = 2; i < argc; ++i) {
        DatColumnData column{};
        if (!ParseColumn(argv[i], column)) {
            std::fprintf(stderr, "datwriter: bad column '%s'\n", argv[i]);
            return 2;
        }
        columns.push_back(std::move(column));
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!WriteDatTable(columns, bytes, error)) {
        std::fprintf(stderr, "datwriter: %s\n", error.c_str());
        return 1;
    }
    if (!host::WriteWholeFile(argv[1], bytes.data(), bytes.size())) {
        std::fprintf(stderr, "datwriter: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
