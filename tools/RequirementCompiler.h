// The requirement compiler: readable rules ("unit 106: producer 7;
// worker-not-constructing") to the 16-bit word tables of the requirement
// lists, and the reverse listing.
//
// One rule a line: `<table> <id>: <clauses>`, tables `unit`, `upgrade`,
// `research`, `use` and `order`; clauses separated by `;`, the terms of a
// clause by `or`; a term is a unit type number or an opcode name, those of
// `producer`, `owns`, `attached-type` and `tech` followed by their number.
// An upgrade's level segments follow its rule after `|` (level 1, then
// level 2). `#` begins a comment; an empty rule is an empty list.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct RequirementTables {
    std::vector<uint16_t> units, upgrades, research, use, orders;
};

// Compiles the rules into the five tables, each beginning with word 0 and
// ending with the end word. False with a message naming the line on a
// fault (unknown table, word or opcode, a number out of range, an item
// given twice, level segments outside an upgrade).
bool CompileRequirements(std::string_view rules, RequirementTables& out, std::string& error);
// Lists a table as rules of the named table kind; false when the words do
// not form a well-ended table.
bool ListRequirements(const std::vector<uint16_t>& words, std::string_view table, std::string& out);
// The rules the game's built-in tables are compiled from.
std::string_view GameRequirementRules();
// The C++ source of the built-in tables (orders/RequirementTables.cpp).
std::string RequirementTablesSource(const RequirementTables& tables);

} // namespace tools

namespace tools {

// The index column of a table as the ".dat" files hold it: per item the
// position of its list's first term, 0xFFFF for an item without a list
// (rebuilt, as "none", when first used).
std::vector<uint16_t> RequirementIndexColumn(const std::vector<uint16_t>& table, uint32_t items);

} // namespace tools
