// Requirement rules to word tables and back.
#include "tools/RequirementCompiler.h"

#include "orders/RequirementLists.h"

#include <array>
#include <cstdio>
#include <set>
#include <sstream>

namespace tools {

namespace {

struct OpName {
    const char* name;
    uint16_t code;
    bool operand;
};

constexpr OpName kOps[] = {
    {"producer", kReqProducer, true},
    {"owns", kReqOwns, true},
    {"attached-type", kReqAttachedType, true},
    {"grounded", kReqGrounded, false},
    {"not-grounded", kReqNotGrounded, false},
    {"idle-producer", kReqIdleProducer, false},
    {"not-making", kReqNotMaking, false},
    {"not-researching", kReqNotResearching, false},
    {"not-upgrading", kReqNotUpgrading, false},
    {"worker-not-constructing", kReqWorkerNotConstructing, false},
    {"no-attached", kReqNoAttached, false},
    {"no-tied-unit", kReqNoTiedUnit, false},
    {"hangar-room", kReqHangarRoom, false},
    {"tech-researched", kReqTechResearched, false},
    {"tied-slot-free", kReqTiedSlotFree, false},
    {"not-buried", kReqNotBuried, false},
    {"not-grounded-kind", kReqNotGroundedKind, false},
    {"grounded-kind", kReqGroundedKind, false},
    {"can-move", kReqCanMove, false},
    {"has-weapon", kReqHasWeapon, false},
    {"is-worker", kReqIsWorker, false},
    {"can-lift", kReqCanLift, false},
    {"is-transport", kReqIsTransport, false},
    {"type-flag-800", kReqTypeFlag800, false},
    {"is-subunit-type", kReqIsSubunitType, false},
    {"has-attached", kReqHasAttached, false},
    {"upgraded-type", kReqUpgradedType, false},
    {"can-rally", kReqCanRally, false},
    {"allow-hallucination", kReqAllowHallucination, false},
    {"upgrade-level", kReqUpgradeLevel, false},
    {"never", kReqNever, false},
    {"disabled", kReqDisabled, false},
    {"expansion", kReqExpansion, false},
    {"tech", kReqTech, true},
    {"buried", kReqBuried, false},
};

struct TableKind {
    const char* name;
    uint32_t items;
};
constexpr TableKind kKinds[] = {
    {"unit", 228}, {"upgrade", 61}, {"research", 44}, {"use", 44}, {"order", 189}};

std::vector<std::string> Split(std::string_view text, char by) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text) {
        if (c == by) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool ParseNumber(const std::string& word, uint32_t limit, uint16_t& out) {
    if (word.empty() || word.size() > 5)
        return false;
    uint32_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    if (value >= limit)
        return false;
    out = uint16_t(value);
    return true;
}

const OpName* FindOp(const std::string& word) {
    for (const OpName& op : kOps)
        if (word == op.name)
            return &op;
    return nullptr;
}

const OpName* FindCode(uint16_t code) {
    for (const OpName& op : kOps)
        if (code == op.code)
            return &op;
    return nullptr;
}

// The terms of a segment (clauses by `;`, terms by `or`) into words.
bool CompileSegment(const std::string& text, std::vector<uint16_t>& out, std::string& error) {
    const std::vector<std::string> clauses = Split(text, ';');
    for (const std::string& clause : clauses) {
        const std::vector<std::string> words = Words(clause);
        if (words.empty()) {
            if (clauses.size() == 1)
                return true; // an empty list
            error = "an empty clause";
            return false;
        }
        bool expectTerm = true;
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (!expectTerm) {
                if (w != "or") {
                    error = "'or' expected before '" + w + "'";
                    return false;
                }
                out.push_back(kReqOr);
                expectTerm = true;
                continue;
            }
            uint16_t number = 0;
            if (const OpName* op = FindOp(w)) {
                out.push_back(op->code);
                if (op->operand) {
                    const uint32_t limit = op->code == kReqTech ? 44 : 228;
                    if (i + 1 >= words.size() || !ParseNumber(words[i + 1], limit, number)) {
                        error = std::string("'") + op->name + "' needs a number";
                        return false;
                    }
                    out.push_back(number);
                    ++i;
                }
            } else if (ParseNumber(w, 228, number)) {
                out.push_back(number);
            } else {
                error = "unknown word '" + w + "'";
                return false;
            }
            expectTerm = false;
        }
        if (expectTerm) {
            error = "a clause ends with 'or'";
            return false;
        }
    }
    return true;
}

std::vector<uint16_t>* TableOf(RequirementTables& t, uint32_t kind) {
    std::array<std::vector<uint16_t>*, 5> tables = {&t.units, &t.upgrades, &t.research, &t.use, &t.orders};
    return tables[kind];
}

std::string TermName(uint16_t w) {
    if (const OpName* op = FindCode(w))
        return op->name;
    return std::to_string(w);
}

} // namespace

bool CompileRequirements(std::string_view rules, RequirementTables& out, std::string& error) {
    out = {};
    std::array<std::set<uint32_t>, 5> seen;
    for (uint32_t k = 0; k < 5; ++k)
        TableOf(out, k)->push_back(0);
    uint32_t lineNumber = 0;
    for (const std::string& raw : Split(rules, '\n')) {
        ++lineNumber;
        const std::string line = raw.substr(0, raw.find('#'));
        if (Words(line).empty())
            continue;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return fail("':' expected");
        const std::vector<std::string> head = Words(line.substr(0, colon));
        if (head.size() != 2)
            return fail("'<table> <id>' expected");
        uint32_t kind = 5;
        for (uint32_t k = 0; k < 5; ++k)
            if (head[0] == kKinds[k].name)
                kind = k;
        if (kind == 5)
            return fail("unknown table '" + head[0] + "'");
        uint16_t id = 0;
        if (!ParseNumber(head[1], kKinds[kind].items, id))
            return fail("id out of range");
        if (!seen[kind].insert(id).second)
            return fail("item given twice");
        const std::vector<std::string> segments = Split(line.substr(colon + 1), '|');
        if (segments.size() > 3 || (segments.size() > 1 && kind != 1))
            return fail("level segments belong to upgrades, at most two");
        std::vector<uint16_t>& table = *TableOf(out, kind);
        table.push_back(id);
        for (size_t s = 0; s < segments.size(); ++s) {
            if (s > 0)
                table.push_back(s == 1 ? kReqLevel1 : kReqLevel2);
            std::string why;
            if (!CompileSegment(segments[s], table, why))
                return fail(why);
            table.push_back(kReqEnd);
        }
    }
    for (uint32_t k = 0; k < 5; ++k)
        TableOf(out, k)->push_back(kReqEnd);
    return true;
}

bool ListRequirements(const std::vector<uint16_t>& words, std::string_view table, std::string& out) {
    out.clear();
    if (words.empty() || words[0] != 0)
        return false;
    size_t p = 1;
    while (p < words.size() && words[p] != kReqEnd) {
        std::string line = std::string(table) + " " + std::to_string(words[p++]) + ":";
        for (uint32_t segment = 0;; ++segment) {
            bool first = true, joined = false;
            while (p < words.size() && words[p] != kReqEnd) {
                const uint16_t w = words[p++];
                if (w == kReqOr) {
                    line += " or";
                    joined = true;
                    continue;
                }
                if (!first && !joined)
                    line += ";";
                line += " " + TermName(w);
                const OpName* op = FindCode(w);
                if (op && op->operand) {
                    if (p >= words.size())
                        return false;
                    line += " " + std::to_string(words[p++]);
                }
                first = false;
                joined = false;
            }
            if (p >= words.size())
                return false;
            ++p; // the end word
            const uint16_t marker = segment == 0 ? kReqLevel1 : kReqLevel2;
            if (segment >= 2 || p >= words.size() || words[p] != marker)
                break;
            line += " |";
            ++p;
        }
        out += line + "\n";
    }
    return p < words.size();
}

std::string RequirementTablesSource(const RequirementTables& tables) {
    std::string s = "// The built-in requirement tables, made by tools/reqcompile from the rules\n"
                    "// of tools/RequirementRules.cpp: do not edit, run `reqcompile` again.\n"
                    "#include \"orders/RequirementTables.h\"\n\n#include <array>\n\nnamespace {\n\n";
    const std::pair<const char*, const std::vector<uint16_t>*> named[] = {{"kUnits", &tables.units},
                                                                          {"kUpgrades", &tables.upgrades},
                                                                          {"kResearch", &tables.research},
                                                                          {"kUse", &tables.use},
                                                                          {"kOrders", &tables.orders}};
    for (const auto& [name, words] : named) {
        s += "constexpr std::array<uint16_t, " + std::to_string(words->size()) + "> " + name + " = {";
        for (size_t i = 0; i < words->size(); ++i) {
            if (i % 10 == 0)
                s += "\n   ";
            char buf[16];
            std::snprintf(buf, sizeof buf, " 0x%04X,", (*words)[i]);
            s += buf;
        }
        s += "\n};\n\n";
    }
    s += "} // namespace\n\n"
         "std::span<const uint16_t> BuiltInUnitRequirements() {\n    return kUnits;\n}\n\n"
         "std::span<const uint16_t> BuiltInUpgradeRequirements() {\n    return kUpgrades;\n}\n\n"
         "std::span<const uint16_t> BuiltInTechResearchRequirements() {\n    return kResearch;\n}\n\n"
         "std::span<const uint16_t> BuiltInTechUseRequirements() {\n    return kUse;\n}\n\n"
         "std::span<const uint16_t> BuiltInOrderRequirements() {\n    return kOrders;\n}\n";
    return s;
}

} // namespace tools

namespace tools {

std::vector<uint16_t> RequirementIndexColumn(const std::vector<uint16_t>& table, uint32_t items) {
    std::vector<uint16_t> column(items, kReqIndexUnbuilt);
    size_t p = 1;
    while (p < table.size() && table[p] != kReqEnd) {
        if (table[p] < items)
            column[table[p]] = uint16_t(p + 1);
        while (++p < table.size() && table[p] != kReqEnd) {
        }
        ++p;
    }
    return column;
}

} // namespace tools
