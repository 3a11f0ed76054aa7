// datwriter OUTPUT SIZE:V,V,... [SIZE:V,...]: writes a ".dat" column table,
// one argument per column (element size in bytes, then its values).
// datwriter --list LAYOUT FILE: prints a table of a named layout (units,
// orders, weapons, flingy, images, sprites) back, one line per column:
// its name, then its values.
#include "host/HostFile.h"
#include "tools/DatTables.h"
#include "tools/DatWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns column arguments into a table file, or prints an existing table through a named layout.
// main hands "--list" to ListTable; otherwise ParseColumn fills one DatColumnData per argument and
// WriteDatTable gets them in argument order. The output is written only after the whole table has
// been encoded in memory, so a bad column leaves an existing file alone. Status 2 means bad
// arguments, status 1 a failed read, parse or write.
bool ParseColumn(const std::string& argument, DatColumnData& column) {
    const size_t colon = argument.find(':');
    if (colon == std::string::npos)
        return false;
    column.size = uint32_t(std::strtoul(argument.substr(0, colon).c_str(), nullptr, 10));
    size_t at = colon + 1;
    // For "1:5,7" the colon is at 1, so the values start at 2: the comma at 3 ends "5", and the
    // end of the text ends "7". A trailing comma puts `at` at the end and adds no value; "1:"
    // gives a column without values.
    while (at < argument.size()) {
        size_t comma = argument.find(',', at);
        if (comma == std::string::npos)
            comma = argument.size();
        char* end = nullptr;
        const std::string word = argument.substr(at, comma - at);
        const unsigned long value = std::strtoul(word.c_str(), &end, 0);
        // An empty word, as in "1:5,,7", would parse as 0, so it is refused on its own. The test
        // of *end refuses trailing characters as in "5x".
        if (word.empty() || *end != 0 || value > 0xFFFFFFFFul)
            return false;
        column.values.push_back(uint32_t(value));
        at = comma + 1;
    }
    return true;
}

const DatLayout* LayoutNamed(const std::string& name) {
    struct Named {
        const char* name;
        const DatLayout& (*layout)();
    };
    // The table holds functions, not layouts, so a layout is asked for only when its name matches.
    // They return references, so the address taken below is that of the layout itself and not of a
    // copy.
    static constexpr Named kLayouts[] = {{"units", UnitsDatLayout},     {"orders", OrdersDatLayout},
                                         {"weapons", WeaponsDatLayout}, {"flingy", FlingyDatLayout},
                                         {"images", ImagesDatLayout},   {"sprites", SpritesDatLayout}};
    for (const Named& n : kLayouts) {
        if (name == n.name)
            return &n.layout();
    }
    return nullptr;
}

int ListTable(const std::string& layoutName, const char* path) {
    const DatLayout* layout = LayoutNamed(layoutName);
    if (!layout) {
        std::fprintf(stderr, "datwriter: no layout '%s'\n", layoutName.c_str());
        return 2;
    }
    std::string text;
    if (!host::ReadWholeFile(path, text)) {
        std::fprintf(stderr, "datwriter: cannot read %s\n", path);
        return 1;
    }
    DatTable table(*layout);
    std::string error;
    if (!DatTable::Read(*layout, std::vector<uint8_t>(text.begin(), text.end()), table, error)) {
        std::fprintf(stderr, "datwriter: %s\n", error.c_str());
        return 1;
    }
    for (const DatColumnLayout& column : layout->columns) {
        // The length is passed along with the pointer, so the name needs no terminating null.
        std::printf("%.*s:", int(column.name.size()), column.name.data());
        for (const uint32_t value : table[column.name])
            std::printf(" %u", value);
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--list")
        return ListTable(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: datwriter OUTPUT SIZE:V,V,... [SIZE:V,...]\n"
                             "       datwriter --list LAYOUT FILE\n");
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
