// Our game template writer: turns a readable description into the 97-byte
// ".got" files and the "templates.lst" that names them. One template a line:
//
//     template "First name" "Second name" key=value ...
//
// with the option bytes by name: type, subtype, value, parameter, victory,
// startresources, units, fixed, computers, allies, teams, cheats, online,
// minerals. '#' starts a comment.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct TemplateDescription {
    std::string firstName;
    std::string secondName;
    std::array<uint8_t, 32> options{};
    // Only in the online service's block: the type's help link, the caption
    // of its help button and the service's number.
    std::string linkText;
    std::string linkCaption;
    uint32_t number = 0;
};

// False with a message naming the line.
bool ParseTemplateDescriptions(const std::string& text, std::vector<TemplateDescription>& out,
                               std::string& error);
// The ".got" image (version 3, names cut to 31 characters).
std::vector<uint8_t> BuildTemplateFile(const TemplateDescription& t);
// The block of game types the online service sends: the count byte (given,
// so that a block may claim more entries than it holds), then each entry:
// version 3, the four texts terminated, the number and the option bytes 0 to
// 26 field by field.
std::vector<uint8_t> BuildServiceGameTypes(const std::vector<TemplateDescription>& templates, uint8_t count);
// The file name a template is stored under, without folder or extension.
std::string TemplateFileName(const TemplateDescription& t);
// "templates.lst": each template's file name quoted, one a line.
std::string BuildTemplateList(const std::vector<TemplateDescription>& templates);

} // namespace tools
