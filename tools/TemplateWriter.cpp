// The game template writer.
#include "tools/TemplateWriter.h"

#include <cstdlib>
#include <sstream>

namespace tools {

namespace {

// Turns template lines into descriptions and those into output bytes and text.
// ParseTemplateDescriptions reads the two names with Quoted and stores each option through
// SetField, which looks up its place in a table of byte offsets. The builders then copy the option
// bytes without interpreting them, so that table alone fixes the layout of the options;
// TemplateFileName is the exception and reads the value back from bytes 2 and 3.
struct OptionField {
    const char* name;
    uint8_t offset;
    uint8_t size;
};

constexpr OptionField kFields[] = {
    {"type", 0, 1},           {"subtype", 1, 1}, {"value", 2, 2},   {"parameter", 4, 4},  {"victory", 8, 1},
    {"startresources", 9, 1}, {"units", 12, 1},  {"fixed", 13, 1},  {"computers", 14, 1}, {"allies", 15, 1},
    {"teams", 16, 1},         {"cheats", 17, 1}, {"online", 18, 1}, {"minerals", 23, 4},
};

// Stores the low byte first: value=1500 is 0x05DC, so byte 2 becomes 0xDC and byte 3 becomes 0x05.
// An unknown key changes nothing.
bool SetField(std::array<uint8_t, 32>& options, const std::string& key, uint32_t value) {
    for (const OptionField& f : kFields) {
        if (key != f.name)
            continue;
        for (uint8_t i = 0; i < f.size; ++i)
            options[size_t(f.offset + i)] = uint8_t(value >> (8 * i));
        return true;
    }
    return false;
}

// The next double-quoted text of the line from `at`.
bool Quoted(const std::string& line, size_t& at, std::string& out) {
    const size_t open = line.find('"', at);
    // A missing opening quote passes on as a missing closing one, so a single test covers both.
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    out = line.substr(open + 1, close - open - 1);
    // Moves past the closing quote so that the next call finds the next name; on failure the
    // position is left alone.
    at = close + 1;
    return true;
}

} // namespace

bool ParseTemplateDescriptions(const std::string& text, std::vector<TemplateDescription>& out,
                               std::string& error) {
    std::istringstream lines(text);
    std::string line;
    for (uint32_t number = 1; std::getline(lines, line); ++number) {
        // The cut comes before the quotes are looked at, so a '#' inside a name also starts a
        // comment.
        line = line.substr(0, line.find('#'));
        // Blank lines must go here, as the comparison below needs a first character to start from.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (line.compare(line.find_first_not_of(" \t"), 8, "template") != 0)
            return fail("a template line begins with 'template'");
        TemplateDescription t;
        size_t at = 0;
        if (!Quoted(line, at, t.firstName) || !Quoted(line, at, t.secondName))
            return fail("two quoted names");
        std::istringstream rest(line.substr(at));
        std::string option;
        while (rest >> option) {
            const size_t eq = option.find('=');
            if (eq == std::string::npos)
                return fail("key=value expected: " + option);
            char* end = nullptr;
            // Base 0 accepts 0x10 as 16 and 010 as 8. Text left over after the digits, as in 12x,
            // makes the line fail.
            const unsigned long value = std::strtoul(option.c_str() + eq + 1, &end, 0);
            if (*end != 0 || !SetField(t.options, option.substr(0, eq), uint32_t(value)))
                return fail("unknown option " + option);
        }
        // Added to what `out` already holds; templates read before a failing line remain there.
        out.push_back(t);
    }
    return true;
}

std::vector<uint8_t> BuildTemplateFile(const TemplateDescription& t) {
    // One version byte, two name fields of 32 and 32 option bytes make 97. The names stop at 31
    // characters, so a zero remains at bytes 32 and 64.
    std::vector<uint8_t> file(97, 0);
    file[0] = 3;
    for (size_t i = 0; i < 31 && i < t.firstName.size(); ++i)
        file[1 + i] = uint8_t(t.firstName[i]);
    for (size_t i = 0; i < 31 && i < t.secondName.size(); ++i)
        file[33 + i] = uint8_t(t.secondName[i]);
    for (size_t i = 0; i < t.options.size(); ++i)
        file[65 + i] = t.options[i];
    return file;
}

namespace {

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

std::vector<uint8_t> BuildServiceGameTypes(const std::vector<TemplateDescription>& templates, uint8_t count) {
    std::vector<uint8_t> block{count};
    for (const TemplateDescription& t : templates) {
        // Unlike in the file image, the names here are written in full.
        block.push_back(3);
        PutText(block, t.firstName);
        PutText(block, t.secondName);
        PutText(block, t.linkText);
        PutText(block, t.linkCaption);
        PutU32(block, t.number);
        // The option block holds its fields little-endian already: bytes 0
        // to 26 go out as they are.
        block.insert(block.end(), t.options.begin(), t.options.begin() + 27);
    }
    return block;
}

// Option bytes 0xDC and 0x05 give "Name(1500)" for the first name "Name".
std::string TemplateFileName(const TemplateDescription& t) {
    return t.firstName + "(" + std::to_string(t.options[2] | t.options[3] << 8) + ")";
}

std::string BuildTemplateList(const std::vector<TemplateDescription>& templates) {
    std::string list = "; the game templates, by file name\n";
    for (const TemplateDescription& t : templates)
        list += "\"" + TemplateFileName(t) + ".got\"\n";
    return list;
}

} // namespace tools
