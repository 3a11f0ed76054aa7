// reqcompile [--list]: compiles the game's requirement rules and prints the
// C++ source of the built-in tables (orders/RequirementTables.cpp), or with
// --list the tables listed back as rules.
#include "tools/RequirementCompiler.h"

#include <cstdio>
#include <string>

// Compiles the built-in rules into five word tables and prints them either as C++ source or,
// listed back, as rule text. Compilation comes first in both modes, so a rule error stops the run
// before anything reaches standard output. Messages go to standard error, which keeps redirected
// output usable as a source file.
int main(int argc, char** argv) {
    const bool list = argc == 2 && std::string(argv[1]) == "--list";
    if (argc > 2 || (argc == 2 && !list)) {
        std::fprintf(stderr, "usage: reqcompile [--list]\n");
        return 2;
    }
    tools::RequirementTables tables;
    std::string error;
    if (!tools::CompileRequirements(tools::GameRequirementRules(), tables, error)) {
        std::fprintf(stderr, "reqcompile: %s\n", error.c_str());
        return 1;
    }
    if (!list) {
        std::fputs(tools::RequirementTablesSource(tables).c_str(), stdout);
        return 0;
    }
    // The entries point into tables, so nothing is copied. Their order is the order of the
    // listing, and each name is both passed to ListRequirements and used in the error message.
    const std::pair<const char*, const std::vector<uint16_t>*> named[] = {{"unit", &tables.units},
                                                                          {"upgrade", &tables.upgrades},
                                                                          {"research", &tables.research},
                                                                          {"use", &tables.use},
                                                                          {"order", &tables.orders}};
    for (const auto& [name, words] : named) {
        std::string text;
        // Each table is printed as soon as it is listed, so when a later one fails, the earlier
        // ones have already been written.
        if (!tools::ListRequirements(*words, name, text)) {
            std::fprintf(stderr, "reqcompile: the %s table is not well ended\n", name);
            return 1;
        }
        std::fputs(text.c_str(), stdout);
    }
    return 0;
}
