// File-name checks and the document opener.
#include "shell/shellutil.h"

#include "host/HostPath.h"
#include "host/HostProcess.h"
#include "kavel/core/KStr.h"
#include "shell/window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr uint32_t kForbiddenCharsString = 17;
constexpr uint32_t kMaxDocumentName = 260;

constexpr std::array<const char*, 25> kReservedNames = {
    "nul",  "con",  "prn",  "aux",  "conin$", "conout$", "clock$", "com1", "com2",
    "com3", "com4", "com5", "com6", "com7",   "com8",    "com9",   "lpt1", "lpt2",
    "lpt3", "lpt4", "lpt5", "lpt6", "lpt7",   "lpt8",    "lpt9",
};
constexpr std::array<const char*, 4> kDocumentTypes = {".txt", ".html", ".htm", ".pdf"};

ValidateTextFn gValidate = nullptr;

// Returns the length with its terminator, so that even an empty text counts as valid: "" gives 1
// and "abc" gives 4. Zero means refused.
uint32_t PlainValidate(uint32_t maxLength, const char* text) {
    for (uint32_t i = 0; i < maxLength; ++i) {
        // Without the cast, bytes from 128 up could be negative where char is signed and would be
        // refused as control characters.
        const uint8_t c = uint8_t(text[i]);
        if (c == 0)
            return i + 1;
        if (c < 32)
            return 0;
    }
    // No terminator within maxLength bytes; a limit of 260 therefore allows 259 characters.
    return 0;
}

// The set is empty when there is no hook or no string, and the search in IsInvalidFileName then
// finds nothing to refuse.
std::string ForbiddenCharacters(bool allowFolders) {
    std::string set;
    if (ShellWindowHooksInUse().networkString)
        if (const char* chars = ShellWindowHooksInUse().networkString(kForbiddenCharsString))
            set.assign(chars, std::min<size_t>(std::strlen(chars), kMaxForbiddenChars));
    if (allowFolders)
        std::erase_if(set, [](char c) { return c == '\\' || c == '/'; });
    return set;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsReservedBase(std::string_view name) {
    const size_t dot = name.find('.');
    const size_t base = dot == std::string_view::npos ? name.size() : dot;
    const std::string text(name);
    for (const char* reserved : kReservedNames) {
        // The longer of the two lengths makes this a whole-word comparison of the part before the
        // first dot. "con.txt" has base 3 and matches "con" over 3 characters; "console" is
        // compared over 7 and differs.
        const uint32_t n = uint32_t(std::max(base, std::strlen(reserved)));
        if (KStrCompareNoCaseN(text.c_str(), reserved, n) == 0)
            return true;
    }
    return false;
}

// Parts that would leave the folder meant or hide the file.
bool HasUnsafePart(std::string_view path) {
    size_t start = 0;
    // A path that ends in a separator gives one last empty part at start == size, which passes.
    // After the final part start is size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part.front() == '.')
            return true; // "..", "." and hidden names
        start = end + 1;
    }
    return false;
}

bool BlankOnly(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool HasDocumentType(std::string_view name) {
    // The last dot decides, so "notes.txt.exe" has the type ".exe" and is refused.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string type(name.substr(dot));
    return std::any_of(kDocumentTypes.begin(), kDocumentTypes.end(), [&](const char* t) {
        return type.size() == std::strlen(t) &&
               KStrCompareNoCaseN(type.c_str(), t, uint32_t(type.size())) == 0;
    });
}

} // namespace

void SetFileNameTextValidator(ValidateTextFn validate) {
    gValidate = validate;
}

bool IsInvalidFileName(uint32_t maxLength, const char* name, bool allowFolders) {
    if (!name)
        return true;
    const ValidateTextFn validate = gValidate ? gValidate : PlainValidate;
    // This comes before the string view below, which searches for the terminator with no limit;
    // PlainValidate has already made sure there is one within maxLength.
    if (!validate(maxLength, name))
        return true;
    const std::string forbidden = ForbiddenCharacters(allowFolders);
    std::string_view rest(name);
    if (rest.size() >= 2 && std::isalpha(uint8_t(rest[0])) && rest[1] == ':')
        rest.remove_prefix(2);
    if (rest.find_first_of(forbidden) != std::string_view::npos)
        return true;
    // Tested apart from the forbidden characters, since that set may be empty or lack the
    // separators.
    if (!allowFolders && std::any_of(rest.begin(), rest.end(), IsSeparator))
        return true;
    if (HasUnsafePart(rest))
        return true;
    if (allowFolders) {
        // The remaining tests look at the name after the last separator: "saves\con.txt" is judged
        // as "con.txt" and refused, and "saves\" leaves an empty name, refused too.
        const size_t last = rest.find_last_of("\\/");
        if (last != std::string_view::npos)
            rest.remove_prefix(last + 1);
    }
    if (rest.empty() || BlankOnly(rest))
        return true;
    return IsReservedBase(rest);
}

bool OpenFileInSpecialFolder(uint32_t /*folderId*/, const char* fileName) {
    // The order matters for a null name: IsInvalidFileName refuses it before HasDocumentType would
    // build a string view from it.
    if (IsInvalidFileName(kMaxDocumentName, fileName, false) || !HasDocumentType(fileName))
        return false;
    const std::string path = host::ProgramDir() + fileName;
    if (!host::IsFile(path))
        return false;
    return host::OpenWithDesktop(path);
}
