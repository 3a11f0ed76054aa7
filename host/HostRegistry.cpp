// Text-file hives behind the settings store.
#include "host/HostRegistry.h"
#include "host/HostError.h"
#include "host/HostFile.h"
#include "host/HostPath.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <strings.h>

namespace host {
namespace {

// Stores settings in two text files, one per hive, as sections of named values. Each query, change
// or enumeration takes one lock, reads and parses the whole file, and works on the resulting
// Document; a change then writes the whole file back. Nothing is cached between calls, so an edit
// made to the file by hand shows at the next call. A Document holds the contents twice, as lines
// that are written out and as a map that answers lookups, and a change has to update both. Keys
// and value names are matched without regard to ASCII case by this ordering.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// The data is the raw bytes of the value. As read from a file, a Number is four bytes with the
// lowest first, a Text ends in one zero, and a MultiText has a zero after each part and one more
// at the end.
struct Value {
    RegKind kind = RegKind::None;
    std::vector<uint8_t> data;
};

using Key = std::map<std::string, Value, NoCaseLess>;
using HiveData = std::map<std::string, Key, NoCaseLess>;

// Held over the whole load, change and save. Without it two threads could load the same file and
// the later save would drop the other's change.
std::mutex gRegistryLock;

// Brings a key to one form, with single backslashes and none at either end: "/Games//Korvantis/"
// becomes "Games\\Korvantis". Letter case is kept, since the comparisons ignore it.
std::string NormaliseKey(std::string_view key) {
    std::string out;
    for (const char c : key) {
        const char d = c == '/' ? '\\' : c;
        if (d == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out.push_back(d);
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// --- writing the text form ---------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    // The unsigned type matters: as a signed char, bytes from 0x80 up would be negative and pass
    // the control character test. They are written unchanged instead, so UTF-8 text stays
    // readable.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            // Escaping control characters keeps a value on one line. Two digits are written each
            // time because Quoted reads at most two, so a line feed followed by "5" becomes \x0a5
            // and reads back correctly.
            std::snprintf(escape, sizeof(escape), "\\x%02x", c);
            out += escape;
        } else {
            out.push_back(char(c));
        }
    }
    out.push_back('"');
}

// Drops the zeros at the end, which the text form does not show; ParseValue puts one back.
std::string TextOf(const std::vector<uint8_t>& data) {
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Ends at the first empty part, which marks the end of the list, and keeps a last part that lacks
// its zero. The bytes 'a' 0 'b' 0 0 give "a" and "b".
std::vector<std::string> SplitMulti(const std::vector<uint8_t>& data) {
    std::vector<std::string> parts;
    std::string current;
    for (const uint8_t b : data) {
        if (b != 0) {
            current.push_back(char(b));
            continue;
        }
        if (current.empty())
            break;
        parts.push_back(current);
        current.clear();
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

void AppendValue(std::string& out, const Value& value) {
    char hex[4];
    switch (value.kind) {
        case RegKind::Number: {
            uint32_t n = 0;
            // Puts the number together with the lowest byte first, whatever the machine's byte
            // order. Missing bytes count as zero and those after the fourth are ignored: 10 27
            // gives dword:00002710.
            for (size_t i = 0; i < 4 && i < value.data.size(); ++i)
                n |= uint32_t(value.data[i]) << (8 * i);
            char buf[32];
            std::snprintf(buf, sizeof(buf), "dword:%08x", n);
            out += buf;
            return;
        }
        case RegKind::Text:
            AppendQuoted(out, TextOf(value.data));
            return;
        case RegKind::MultiText: {
            out += "multi:";
            const std::vector<std::string> parts = SplitMulti(value.data);
            for (size_t i = 0; i < parts.size(); ++i) {
                if (i)
                    out.push_back(',');
                AppendQuoted(out, parts[i]);
            }
            return;
        }
        // Every kind without a form of its own is written as hex bytes and so reads back as
        // Binary. Empty data gives a bare "hex:", which ParseValue accepts.
        default:
            out += "hex:";
            for (size_t i = 0; i < value.data.size(); ++i) {
                std::snprintf(hex, sizeof(hex), "%02x", value.data[i]);
                if (i)
                    out.push_back(',');
                out += hex;
            }
            return;
    }
}

std::string ValueLine(const std::string& name, const Value& value) {
    std::string out;
    AppendQuoted(out, name);
    out.push_back('=');
    AppendValue(out, value);
    return out;
}

// --- reading the text form ---------------------------------------------------

class LineParser {
  public:
    // Holds only a view, so the text must outlive the parser.
    explicit LineParser(std::string_view line) : line_(line) {}
    bool AtEnd() const { return pos_ >= line_.size(); }
    size_t Position() const { return pos_; }
    bool Take(char c) {
        if (pos_ < line_.size() && line_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Moves on only after a full match, so ParseValue can try one prefix after another from the
    // same position.
    bool TakeWord(std::string_view word) {
        if (line_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }
    // Appends to `out` without clearing it, and may leave part of the text there on failure. It
    // fails when the closing quote is missing, when the line ends after a backslash, or when \x
    // has no hex digit.
    bool Quoted(std::string& out) {
        if (!Take('"'))
            return false;
        while (pos_ < line_.size()) {
            const char c = line_[pos_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= line_.size())
                return false;
            const char e = line_[pos_++];
            uint32_t code = 0;
            if (e == 'x') {
                if (!Hex(code, 2))
                    return false;
                out.push_back(char(code));
            } else {
                // A backslash before any character other than x yields that character itself,
                // which covers the escaped quote and backslash.
                out.push_back(e);
            }
        }
        return false;
    }
    // Stops at the first character that is not a hex digit or after `maxDigits`, leaving the rest
    // for the caller to judge. With no digit at all it fails, which is how the list in ParseValue
    // ends. Up to eight digits fit the result.
    bool Hex(uint32_t& out, size_t maxDigits) {
        size_t digits = 0;
        out = 0;
        while (pos_ < line_.size() && digits < maxDigits) {
            const char c = line_[pos_];
            const int d = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
            if (d < 0)
                break;
            out = out * 16 + uint32_t(d);
            ++pos_;
            ++digits;
        }
        return digits > 0;
    }

  private:
    std::string_view line_;
    size_t pos_ = 0;
};

// Each form must use up the whole line, so trailing text makes the value unreadable. On failure
// `value` may be partly filled; ReadLine then throws it away.
bool ParseValue(LineParser& p, Value& value) {
    if (p.TakeWord("dword:")) {
        // Eight hex digits at most: a longer number does not fit and is refused.
        uint32_t n = 0;
        if (!p.Hex(n, 8) || !p.AtEnd())
            return false;
        value.kind = RegKind::Number;
        // Lowest byte first, the reverse of AppendValue: dword:00002710 becomes 10 27 00 00.
        value.data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        return true;
    }
    if (p.TakeWord("hex:")) {
        value.kind = RegKind::Binary;
        uint32_t b = 0;
        // Takes one or two digits per byte. "hex:1,02" gives 01 02, a comma at the end is
        // accepted, and "hex:0102" is refused because no comma follows the first byte.
        while (p.Hex(b, 2)) {
            value.data.push_back(uint8_t(b));
            if (!p.Take(','))
                break;
        }
        return p.AtEnd();
    }
    if (p.TakeWord("multi:")) {
        value.kind = RegKind::MultiText;
        std::string part;
        while (p.Quoted(part)) {
            value.data.insert(value.data.end(), part.begin(), part.end());
            value.data.push_back(0);
            // Quoted appends, so without this the next part would begin with the text of this one.
            part.clear();
            if (!p.Take(','))
                break;
        }
        // Closes the list, so multi:"a","b" becomes 'a' 0 'b' 0 0 and a bare "multi:" becomes a
        // single zero.
        value.data.push_back(0);
        return p.AtEnd();
    }
    std::string text;
    if (!p.Quoted(text) || !p.AtEnd())
        return false;
    value.kind = RegKind::Text;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return true;
}

bool IsBlank(char c) {
    // Counting '\r' as blank lets files with CRLF line ends parse. The line's stored text still
    // has the '\r', so it is written back as it was.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The file as its lines, so that a rewrite changes only the lines of the
// values it sets or deletes and keeps every other line as it was, in place:
// comments, blank lines, lines it cannot read (another program's, a person's
// typing) and sections it has no use for.
struct Line {
    enum class Kind { Other, Header, Value };
    std::string text; // as read, without its line end
    Kind kind = Kind::Other;
    std::string key;  // a header's key, or the section of a value
    std::string name; // a value's name
};

// `lines` is what Serialise writes and `data` is what lookups read. SetValue and DeleteValue keep
// the two in step.
struct Document {
    bool byteOrderMark = false;
    std::vector<Line> lines;
    HiveData data;
};

// Must agree with NoCaseLess, or the line search and the map lookup would pick different values.
bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Reads one line in the section `current` (null: none): a header changes the
// section, a value under a section is filed there.
Line ReadLine(std::string_view raw, HiveData& hive, std::optional<std::string>& current) {
    // Starts as Other with the untrimmed text, so each early return below keeps the line exactly
    // as read and files no value.
    Line out{std::string(raw), Line::Kind::Other, {}, {}};
    const std::string_view line = Trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#')
        return out;
    if (line[0] == '[') {
        // A header missing its "]" names no section: the values after it are
        // kept as text, filed under none (not under the section before).
        current.reset();
        if (line.back() != ']')
            return out;
        // A line that starts with '[' and ends with ']' has at least two characters, so the length
        // cannot wrap around. "[]" names the empty key.
        current = NormaliseKey(Trimmed(line.substr(1, line.size() - 2)));
        // Creates the section even if no value follows, so that an empty key still exists for the
        // enumeration.
        hive[*current];
        out.kind = Line::Kind::Header;
        out.key = *current;
        return out;
    }
    std::string name;
    LineParser nameParser(line);
    if (!current || !nameParser.Quoted(name))
        return out;
    std::string_view rest = Trimmed(line.substr(nameParser.Position()));
    if (rest.empty() || rest[0] != '=')
        return out;
    LineParser valueParser(Trimmed(rest.substr(1)));
    Value value;
    if (!ParseValue(valueParser, value))
        return out;
    // A repeated name overwrites the earlier one, so the last line in the file is the one that
    // counts.
    hive[*current][name] = std::move(value);
    out.kind = Line::Kind::Value;
    out.key = *current;
    out.name = std::move(name);
    return out;
}

// Reads the file as a person may have edited it: a UTF-8 byte-order mark,
// indented lines, blanks around a section header, its name and the '='.
Document Parse(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    Document document;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
        document.byteOrderMark = true;
    }
    std::optional<std::string> current;
    size_t start = 0;
    // A last line without '\n' is read too, and a final '\n' does not produce an extra empty line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        document.lines.push_back(ReadLine(text.substr(start, end - start), document.data, current));
        start = end + 1;
    }
    return document;
}

// Ends each line with '\n', including a last one that had none when it was read.
std::string Serialise(const Document& document) {
    std::string out = document.byteOrderMark ? "\xEF\xBB\xBF" : "";
    for (const Line& line : document.lines) {
        out += line.text;
        out.push_back('\n');
    }
    return out;
}

bool IsValueLine(const Line& line, const std::string& key, const std::string& name) {
    return line.kind == Line::Kind::Value && SameName(line.key, key) && SameName(line.name, name);
}

// Sets a value: the line that holds it now is rewritten in place (the last
// one, which is the one read, when there are several); a new value goes after
// the last line of its section, and a new section at the end of the file.
void SetValue(Document& document, const std::string& key, const std::string& name, Value value) {
    // Built before the next statement moves the value into the map; in the other order the line
    // would be written from an emptied value.
    Line line{ValueLine(name, value), Line::Kind::Value, key, name};
    document.data[key][name] = std::move(value);
    std::vector<Line>& lines = document.lines;
    // Searching backwards finds the last of several lines, which is the one the map holds. The
    // decrement inside the test lets the unsigned index stop after 0.
    for (size_t i = lines.size(); i-- > 0;)
        if (IsValueLine(lines[i], key, name)) {
            lines[i] = std::move(line);
            return;
        }
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].kind != Line::Kind::Other && SameName(lines[i].key, key)) {
            lines.insert(lines.begin() + std::ptrdiff_t(i + 1), std::move(line));
            return;
        }
    if (lines.empty())
        lines.push_back(
            {"; Korvantis settings. One [key] per section, \"name\"=value per line.", {}, {}, {}});
    lines.push_back({"", Line::Kind::Other, {}, {}});
    lines.push_back({"[" + key + "]", Line::Kind::Header, key, {}});
    lines.push_back(std::move(line));
}

// Deletes every line holding the value; false when there was none.
bool DeleteValue(Document& document, const std::string& key, const std::string& name) {
    // The map decides whether the value exists. Every line holding it has to go, since an earlier
    // duplicate left behind would come back as the value at the next load. The header stays, so
    // the key itself still exists.
    const auto k = document.data.find(key);
    if (k == document.data.end() || k->second.erase(name) == 0)
        return false;
    std::erase_if(document.lines, [&](const Line& line) { return IsValueLine(line, key, name); });
    return true;
}

// The hive as stored; a missing file (or folder) is an empty hive. Any other
// failure to read is returned, so that a save never replaces settings it
// could not read.
uint32_t LoadHive(Hive hive, Document& out) {
    out = Document{};
    std::string text;
    if (ReadWholeFile(RegHivePath(hive), text)) {
        out = Parse(text);
        return kErrSuccess;
    }
    const uint32_t error = GetOsError();
    if (error == kErrFileNotFound || error == kErrPathNotFound)
        return kErrSuccess;
    // A failed read without an error code still yields an error here, so the caller does not take
    // the empty document for the stored settings and save it.
    return error ? error : kErrCannotOpen;
}

// Written to a temporary file, synced and renamed over the old one, so that
// a crash at any moment leaves either the old file or the new one whole.
uint32_t SaveHive(Hive hive, const Document& data) {
    const std::string path = RegHivePath(hive);
    const size_t slash = path.find_last_of('/');
    // The settings folder may not exist on the first save. It is not created when the configured
    // home folder is wrong.
    if (slash != std::string::npos && FolderProblem().empty())
        CreateFolder(path.substr(0, slash + 1));
    const std::string text = Serialise(data);
    if (!ReplaceFileAtomically(path, text.data(), text.size(), true, hive == Hive::CurrentUser))
        return GetOsError() ? GetOsError() : kErrCannotOpen;
    return kErrSuccess;
}

// True for a candidate at any depth below `parent`, with `childName` set to the component just
// under it: parent "A" and candidate "A\\B\\C" give "B". An empty parent stands for the root of
// the hive.
bool IsDirectChild(const std::string& parent, const std::string& candidate, std::string& childName) {
    // The candidate needs at least one character after the parent and its backslash. This also
    // keeps the index in the test below within the string.
    if (candidate.size() <= parent.size() + (parent.empty() ? 0 : 1))
        return false;
    if (!parent.empty()) {
        // The backslash test stops a longer name with the same beginning from matching: "AB\\C" is
        // not below "A".
        if (strncasecmp(candidate.c_str(), parent.c_str(), parent.size()) != 0 ||
            candidate[parent.size()] != '\\')
            return false;
    }
    const std::string rest = candidate.substr(parent.empty() ? 0 : parent.size() + 1);
    const size_t slash = rest.find('\\');
    childName = slash == std::string::npos ? rest : rest.substr(0, slash);
    return true;
}

std::vector<std::string> Subkeys(const HiveData& data, const std::string& parent) {
    // The map merges children reached through several sections and sorts them without regard to
    // case, so "A\\B\\C" and "A\\b\\D" list "B" once.
    std::map<std::string, bool, NoCaseLess> names;
    std::string child;
    for (const auto& entry : data)
        if (IsDirectChild(parent, entry.first, child))
            names[child] = true;
    std::vector<std::string> out;
    for (const auto& entry : names)
        out.push_back(entry.first);
    return out;
}

// A key also exists when only a deeper section names it: with [A\\B] alone in the file, "A"
// exists.
bool KeyExists(const HiveData& data, const std::string& key) {
    if (data.count(key))
        return true;
    return !Subkeys(data, key).empty();
}

} // namespace

std::string RegHivePath(Hive hive) {
    return hive == Hive::CurrentUser ? ConfigDir() + "korvantis-user.reg"
                                     : ProgramDir() + "korvantis-machine.reg";
}

uint32_t RegQueryValue(Hive hive, std::string_view key, std::string_view name, RegKind& kind,
                       std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    Document document;
    if (const uint32_t error = LoadHive(hive, document))
        return error;
    // Only the key is normalised; the value name is looked up as given, apart from letter case.
    const auto k = document.data.find(NormaliseKey(key));
    if (k == document.data.end())
        return kErrFileNotFound;
    const auto v = k->second.find(std::string(name));
    if (v == k->second.end())
        return kErrFileNotFound;
    // The results are written only here, so on any error the caller's `kind` and `data` keep their
    // old contents.
    kind = v->second.kind;
    data = v->second.data;
    return kErrSuccess;
}

uint32_t RegSetValue(Hive hive, std::string_view key, std::string_view name, RegKind kind, const void* data,
                     size_t size, bool /*flush*/) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    Document document;
    if (const uint32_t error = LoadHive(hive, document))
        return error; // never save over settings that could not be read
    Value value;
    value.kind = kind;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A null `data` gives an empty value whatever `size` says.
    value.data.assign(bytes, bytes + (bytes ? size : 0));
    SetValue(document, NormaliseKey(key), std::string(name), std::move(value));
    return SaveHive(hive, document);
}

uint32_t RegDeleteValue(Hive hive, std::string_view key, std::string_view name, bool /*flush*/) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    Document document;
    if (const uint32_t error = LoadHive(hive, document))
        return error; // never save over settings that could not be read
    // Returns before the save, so deleting an absent value leaves the file untouched.
    if (!DeleteValue(document, NormaliseKey(key), std::string(name)))
        return kErrFileNotFound;
    return SaveHive(hive, document);
}

// Indexes count from 0 in sorted order, and a caller goes up until kErrNoMoreItems. The file is
// read again on each call, so adding or removing keys in between can shift the indexes.
uint32_t RegEnumSubkey(Hive hive, std::string_view key, uint32_t index, std::string& name) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    Document document;
    if (const uint32_t error = LoadHive(hive, document))
        return error;
    const std::string parent = NormaliseKey(key);
    if (!KeyExists(document.data, parent))
        return kErrFileNotFound;
    const std::vector<std::string> children = Subkeys(document.data, parent);
    if (index >= children.size())
        return kErrNoMoreItems;
    name = children[index];
    return kErrSuccess;
}

uint32_t RegCountSubkeys(Hive hive, std::string_view key, uint32_t& count) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    Document document;
    if (const uint32_t error = LoadHive(hive, document))
        return error;
    const std::string parent = NormaliseKey(key);
    // Tells a missing key, which is an error, from a key without children, which succeeds with a
    // count of 0.
    if (!KeyExists(document.data, parent))
        return kErrFileNotFound;
    count = uint32_t(Subkeys(document.data, parent).size());
    return kErrSuccess;
}

} // namespace host
