// Assembler and lister of animation-script files. The opcode table here is
// written from the file format alone, apart from the game's interpreter.
#include "tools/IscriptAssembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace tools {

namespace {

// Operand kinds: b u8, c s8, w u16, p position (label or number), l a
// count byte followed by that many u16 sounds.
struct OpInfo {
    const char* name;
    // One letter for each operand in file order, so "wcc" makes an opcode of 1 + 2 + 1 + 1 = 5
    // bytes. The letter "l" stands alone in its string, as the code compares the whole string with
    // it.
    const char* operands;
};
// The index in this table is the opcode byte, so the order is part of the file format: "wait" is 5
// because five rows precede it. A row put in or taken out renumbers those after it. The assembler
// and the lister both read their operand layouts from here.
constexpr OpInfo kOps[] = {
    {"playframe", "w"},
    {"playtileframe", "w"},
    {"setoffsetx", "c"},
    {"setoffsety", "c"},
    {"setoffsets", "cc"},
    {"wait", "b"},
    {"randomwait", "bb"},
    {"goto", "p"},
    {"overlayabove", "wcc"},
    {"overlaybelow", "wcc"},
    {"attachabove", "w"},
    {"attachbelow", "w"},
    {"nop12", ""},
    {"overlayatabove", "wbc"},
    {"overlayatbelow", "wbc"},
    {"spriteabove", "wcc"},
    {"spritebelow", "wcc"},
    {"spritelowest", "wcc"},
    {"flingy", "w"},
    {"spritesame", "wcc"},
    {"spriteunder", "wcc"},
    {"spriteattable", "wb"},
    {"end", ""},
    {"setflip", "b"},
    {"sound", "w"},
    {"randomsound", "l"},
    {"randomsoundrange", "ww"},
    {"bulletdamage", ""},
    {"hitwithsound", "l"},
    {"followprimary", ""},
    {"randomjump", "bp"},
    {"turnleft", "c"},
    {"turnright", "b"},
    {"turnrightnotarget", ""},
    {"randomturn", "c"},
    {"waypointahead", "b"},
    {"signal", "b"},
    {"attackwith", "b"},
    {"attack", ""},
    {"castspell", ""},
    {"fireattarget", "b"},
    {"move", "b"},
    {"allowmovestops", ""},
    {"frameset", "b"},
    {"framesetofprimary", "b"},
    {"hidemarker", ""},
    {"busy", ""},
    {"resumeorders", ""},
    {"waittargetgone", ""},
    {"attackforward", "b"},
    {"hide", ""},
    {"show", ""},
    {"setfacing", "b"},
    {"call", "p"},
    {"return", ""},
    {"settopspeed", "w"},
    {"resourcechunk", "c"},
    {"jumpifnotprimary", "p"},
    {"jumpiftargetnear", "wp"},
    {"jumpiftargetinarc", "wwp"},
    {"jumpiffacingarc", "wwp"},
    {"overlaynextbelow", "cc"},
    {"nop62", ""},
    {"jumpifairborne", "p"},
    {"setdrawparam", "w"},
    {"clearsignal", "b"},
    {"spriteifwalkable", "wcc"},
    {"nop67", ""},
    {"bulletdamage2", ""},
};
constexpr uint32_t kOpCount = sizeof kOps / sizeof kOps[0];
static_assert(kOpCount == 69);

// Indexes into kOps of the opcodes after which Trace does not go on to the next one. "call" is
// left out, since the code behind it is reached when the called code returns.
constexpr uint8_t kGoto = 7, kEnd = 22, kReturn = 54;

// Dropping '\r' lets text with CRLF line ends parse the same as text with plain ones.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Base 0 accepts a sign and the 0x prefix, and the whole string must be used, so "12x" fails. A
// number too large for 64 bits is clamped by strtoll and then falls to the callers' range checks.
bool ParseNumber(const std::string& s, int64_t& out) {
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, 0);
    return end && *end == '\0';
}

// A label cannot begin with a digit or a sign, which keeps it apart from numbers and from the "-"
// of an anim line. The casts are needed because isalpha and isalnum are undefined for negative
// char values.
bool IsLabelName(const std::string& s) {
    if (s.empty() || !(std::isalpha(uint8_t(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
}

// One statement, sized in the first pass and written in the second.
struct Statement {
    enum Kind { Script, Code, Bytes, Words } kind = Code;
    uint32_t line = 0;
    uint8_t opcode = 0;
    // Kept as text, because a label may be defined further down and has no offset until Emit has
    // laid out the file.
    std::vector<std::string> operands;
    // Script statements: id, highest animation and entries (label or "").
    uint32_t scriptId = 0;
    // -1 means that the script line gave no number; Emit then works it out from the entries.
    int32_t highest = -1;
    std::map<uint32_t, std::string> entries;
    uint32_t offset = 0;
    // Set while parsing, except for scripts, whose size is known only once their anim lines have
    // been read.
    uint32_t size = 0;
};

std::string LineError(uint32_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// Two passes over the text: Parse collects statements with their sizes and notes which statement
// each label precedes; Emit turns sizes into offsets, resolves the labels and writes the bytes.
// Parse must succeed before Emit is called.
class Assembler {
  public:
    bool Parse(const std::string& text, std::string& error);
    bool Emit(std::vector<uint8_t>& out, std::string& error);

  private:
    bool ParseStatement(uint32_t line, const std::vector<std::string>& words, std::string& error);
    bool Value(const Statement& s, const std::string& operand, char kind, int64_t& v,
               std::string& error) const;

    std::vector<Statement> statements_;
    std::map<std::string, size_t> labels_; // label -> index of the statement it precedes
    std::vector<std::pair<std::string, uint32_t>> pendingLabels_;
    // Filled by Emit after the layout and before the first call of Value, which looks labels up
    // here.
    std::map<std::string, uint32_t> labelOffsets_;
};

bool Assembler::ParseStatement(uint32_t line, const std::vector<std::string>& w, std::string& error) {
    Statement s;
    s.line = line;
    const std::string& head = w[0];
    if (head == "script") {
        int64_t id = 0, highest = -1;
        // 0xFFFF is refused as an id because it ends the id table in the file.
        if (w.size() < 2 || w.size() > 3 || !ParseNumber(w[1], id) || id < 0 || id >= 0xFFFF ||
            (w.size() == 3 && (!ParseNumber(w[2], highest) || highest < 0 || highest > 255))) {
            error = LineError(line, "script takes an id below 65535 and an optional highest animation");
            return false;
        }
        s.kind = Statement::Script;
        s.scriptId = uint32_t(id);
        s.highest = int32_t(highest);
        statements_.push_back(s);
        return true;
    }
    if (head == "anim") {
        int64_t n = 0;
        if (statements_.empty() || w.size() != 3 || !ParseNumber(w[1], n) || n < 0 || n > 255) {
            error = LineError(line, "anim takes an animation 0..255 and a label, after a script");
            return false;
        }
        Statement* script = nullptr;
        // The search finds the script itself; the test after it demands that no other statement
        // has followed. An anim line adds no statement, so any number of them can come in a row.
        for (auto it = statements_.rbegin(); it != statements_.rend() && !script; ++it)
            script = it->kind == Statement::Script ? &*it : nullptr;
        if (!script || &statements_.back() != script) {
            error = LineError(line, "anim belongs right after its script line");
            return false;
        }
        // An empty label keeps the animation's number in the map, so "-" still counts towards the
        // highest animation while its entry stays 0. A second line for the same animation replaces
        // the first.
        script->entries[uint32_t(n)] = w[2] == "-" ? std::string() : w[2];
        return true;
    }
    if (head == "db" || head == "dw") {
        s.kind = head == "db" ? Statement::Bytes : Statement::Words;
        s.operands.assign(w.begin() + 1, w.end());
        s.size = uint32_t(s.operands.size()) * (head == "db" ? 1 : 2);
        statements_.push_back(s);
        return true;
    }
    const int32_t op = IscriptOpcodeOf(head);
    if (op < 0) {
        error = LineError(line, "unknown opcode '" + head + "'");
        return false;
    }
    s.opcode = uint8_t(op);
    s.operands.assign(w.begin() + 1, w.end());
    const std::string kinds = kOps[op].operands;
    if (kinds == "l") {
        // The count is stored in one byte.
        if (s.operands.size() > 255) {
            error = LineError(line, "at most 255 sounds in a list");
            return false;
        }
        // Opcode, count byte and two bytes a sound: "randomsound 10 11 12" takes 2 + 2 * 3 = 8
        // bytes.
        s.size = 2 + 2 * uint32_t(s.operands.size());
    } else {
        // Emit indexes the operands by their place in the kind string and relies on this check for
        // the two lengths to agree.
        if (s.operands.size() != kinds.size()) {
            error = LineError(line, head + " takes " + std::to_string(kinds.size()) + " operands");
            return false;
        }
        s.size = 1;
        for (const char k : kinds)
            s.size += (k == 'w' || k == 'p') ? 2 : 1;
    }
    statements_.push_back(s);
    return true;
}

bool Assembler::Parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    uint32_t line = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++line;
        // Comments go first, so a colon behind '#' is never taken for a label.
        std::string body = Trim(raw.substr(0, raw.find('#')));
        // Takes labels off the front one by one, so "A: B: end" gives both names the position of
        // "end". The loop stops at the first text that is not a label and leaves it to
        // ParseStatement.
        while (!body.empty()) {
            const size_t colon = body.find(':');
            const std::string name = colon == std::string::npos ? std::string() : Trim(body.substr(0, colon));
            if (colon == std::string::npos || !IsLabelName(name))
                break;
            if (labels_.count(name)) {
                error = LineError(line, "label '" + name + "' defined twice");
                return false;
            }
            // The index of the statement still to come. A label at the end of the text gets the
            // statement count, which Emit maps to the end of the file.
            labels_[name] = statements_.size();
            body = Trim(body.substr(colon + 1));
        }
        if (body.empty())
            continue;
        if (!ParseStatement(line, Words(body), error))
            return false;
    }
    return true;
}

bool Assembler::Value(const Statement& s, const std::string& operand, char kind, int64_t& v,
                      std::string& error) const {
    // Labels are tried only for two-byte operands, since a position does not fit in a byte; a
    // label in a byte operand ends in the error below.
    if (kind == 'p' || kind == 'w') {
        const auto it = labelOffsets_.find(operand);
        if (it != labelOffsets_.end()) {
            v = it->second;
            return true;
        }
    }
    if (!ParseNumber(operand, v)) {
        error = LineError(s.line, "'" + operand + "' is neither a number nor a label");
        return false;
    }
    // The range spans both the signed and the unsigned reading of the width, so -1 and 255 are
    // both accepted for a byte and both written as 0xFF.
    const bool fits = (kind == 'b' || kind == 'c') ? v >= -128 && v <= 255 : v >= -32768 && v <= 65535;
    if (!fits) {
        error = LineError(s.line, "'" + operand + "' does not fit its operand");
        return false;
    }
    return true;
}

// The steps depend on each other: script sizes, then offsets, then label offsets, then bytes. An
// operand that fails in the last step leaves `out` partly written, so it counts only when the
// result is true.
bool Assembler::Emit(std::vector<uint8_t>& out, std::string& error) {
    uint32_t scripts = 0;
    for (Statement& s : statements_) {
        if (s.kind != Statement::Script)
            continue;
        ++scripts;
        // The number on the script line wins, then the largest animation given; a script with
        // neither gets one entry, for animation 0.
        const uint32_t highest =
            s.highest >= 0 ? uint32_t(s.highest) : (s.entries.empty() ? 0 : s.entries.rbegin()->first);
        s.highest = int32_t(highest);
        // Eight header bytes and one 16-bit entry for each animation from 0 up: a highest
        // animation of 1 gives 8 + 2 * 2 = 12 bytes.
        s.size = 8 + 2 * (highest + 1);
    }
    // The first word, four bytes a script and four for the end mark, so with one script the first
    // statement lands at 4 + 4 * 2 = 12.
    uint32_t at = 4 + 4 * (scripts + 1);
    for (Statement& s : statements_) {
        s.offset = at;
        at += s.size;
    }
    // Positions are stored in 16 bits, and put16 would silently drop the higher ones.
    if (at > 0xFFFF) {
        error = "the file would be " + std::to_string(at) + " bytes; positions reach 65535";
        return false;
    }
    for (const auto& [name, index] : labels_)
        labelOffsets_[name] = index < statements_.size() ? statements_[index].offset : at;
    // Zeros stand for whatever is not written below: animations without an entry, the other header
    // bytes and the upper half of the end mark.
    out.assign(at, 0);
    // Low byte first. A negative value goes out in two's complement, so -2 becomes FE FF.
    const auto put16 = [&out](uint32_t where, int64_t v) {
        out[where] = uint8_t(v);
        out[where + 1] = uint8_t(uint64_t(v) >> 8);
    };
    // The other three bytes of this 32-bit word are already zero.
    out[0] = 4;
    uint32_t table = 4;
    for (const Statement& s : statements_) {
        if (s.kind != Statement::Script)
            continue;
        put16(table, s.scriptId);
        put16(table + 2, s.offset);
        table += 4;
    }
    put16(table, 0xFFFF);
    for (const Statement& s : statements_) {
        uint32_t p = s.offset;
        int64_t v = 0;
        switch (s.kind) {
            case Statement::Script:
                put16(p + 4, s.highest);
                for (const auto& [n, label] : s.entries) {
                    if (label.empty())
                        continue;
                    if (!Value(s, label, 'p', v, error))
                        return false;
                    put16(p + 8 + 2 * n, v);
                }
                break;
            case Statement::Bytes:
            case Statement::Words:
                for (const std::string& operand : s.operands) {
                    if (!Value(s, operand, s.kind == Statement::Bytes ? 'b' : 'w', v, error))
                        return false;
                    if (s.kind == Statement::Bytes) {
                        out[p++] = uint8_t(v);
                    } else {
                        put16(p, v);
                        p += 2;
                    }
                }
                break;
            case Statement::Code: {
                out[p++] = s.opcode;
                const std::string kinds = kOps[s.opcode].operands;
                if (kinds == "l") {
                    // ParseStatement has limited the list to 255 sounds, so the count fits.
                    out[p++] = uint8_t(s.operands.size());
                    for (const std::string& operand : s.operands) {
                        if (!Value(s, operand, 'w', v, error))
                            return false;
                        put16(p, v);
                        p += 2;
                    }
                    break;
                }
                for (size_t i = 0; i < kinds.size(); ++i) {
                    if (!Value(s, s.operands[i], kinds[i], v, error))
                        return false;
                    if (kinds[i] == 'w' || kinds[i] == 'p') {
                        put16(p, v);
                        p += 2;
                    } else {
                        out[p++] = uint8_t(v);
                    }
                }
                break;
            }
        }
    }
    return true;
}

// The lister's view of the file.
class Lister {
  public:
    explicit Lister(const std::vector<uint8_t>& file) : f_(file) {}
    bool List(std::string& text, std::string& error);

  private:
    // Reads low byte first and gives 0 when either byte lies past the end, so callers for whom 0
    // has a meaning check the bounds themselves.
    uint32_t U16(uint32_t at) const { return at + 1 < f_.size() ? uint32_t(f_[at] | f_[at + 1] << 8) : 0; }
    // The size of the opcode at `at`, or 0 when it runs past the file.
    uint32_t SizeAt(uint32_t at) const;
    void Trace(uint32_t start);
    bool Overlaps(uint32_t at, uint32_t size) const;
    std::string Label(uint32_t at) const;
    // A label where the listing has a line there, else the number.
    std::string Position(uint32_t at) const;
    std::string Operands(uint32_t at) const;

    // A reference, so the file must outlive the lister.
    const std::vector<uint8_t>& f_;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> scripts_; // header -> id, highest
    std::map<uint32_t, uint32_t> code_;                         // offset -> size
    // Holds every position that is jumped to or entered, including ones where no line starts;
    // Position sorts those out.
    std::set<uint32_t> labels_;
    std::set<uint32_t> lineStarts_;
    uint32_t firstFree_ = 0;
};

bool Lister::Overlaps(uint32_t at, uint32_t size) const {
    for (const auto& [header, script] : scripts_) {
        if (header < at + size && at < header + 8 + 2 * (script.second + 1))
            return true;
    }
    // Listed opcodes never overlap each other, so only the neighbours on either side need a look.
    // With a three-byte opcode at 20, a candidate at 22 is refused because 20 + 3 > 22, while one
    // at 23 passes.
    const auto next = code_.lower_bound(at);
    if (next != code_.end() && next->first < at + size)
        return true;
    return next != code_.begin() && std::prev(next)->first + std::prev(next)->second > at;
}

uint32_t Lister::SizeAt(uint32_t at) const {
    if (at >= f_.size())
        return 0;
    const uint8_t op = f_[at];
    if (op >= kOpCount)
        return 0; // listed as a byte
    uint32_t size = 1;
    const std::string kinds = kOps[op].operands;
    if (kinds == "l")
        size = at + 1 < f_.size() ? 2 + 2 * uint32_t(f_[at + 1]) : 0;
    else
        for (const char k : kinds)
            size += (k == 'w' || k == 'p') ? 2 : 1;
    // An opcode cut off by the end of the file gives 0 as well, which lets Operands read without
    // bounds checks.
    return size && at + size <= f_.size() ? size : 0;
}

// Follows the code from one entry with a list of pending positions in place of recursion, so long
// chains of jumps do not deepen the stack.
void Lister::Trace(uint32_t start) {
    std::vector<uint32_t> work = {start};
    while (!work.empty()) {
        uint32_t at = work.back();
        work.pop_back();
        labels_.insert(at);
        for (;;) {
            // Code already listed ends the run; this is what stops a script that loops back to its
            // own start.
            if (code_.count(at))
                break;
            const uint32_t size = SizeAt(at);
            // Never decode across a script header, the id table or a listed opcode.
            if (size == 0 || at < firstFree_ || Overlaps(at, size))
                break;
            code_[at] = size;
            const uint8_t op = f_[at];
            const std::string kinds = kOps[op].operands;
            uint32_t operand = at + 1;
            for (const char k : kinds) {
                if (k == 'p') {
                    // The target is labelled and queued, and the run then goes on with the next
                    // opcode, so both ways of a conditional jump are covered.
                    labels_.insert(U16(operand));
                    work.push_back(U16(operand));
                }
                operand += (k == 'w' || k == 'p') ? 2 : 1;
            }
            if (op == kGoto || op == kEnd || op == kReturn)
                break;
            at += size;
        }
    }
}

std::string Lister::Label(uint32_t at) const {
    // Room for "L_", up to eight hex digits and the final zero. Offset 0x1C gives "L_001C".
    char name[16];
    std::snprintf(name, sizeof name, "L_%04X", at);
    return name;
}

std::string Lister::Position(uint32_t at) const {
    return lineStarts_.count(at) ? Label(at) : std::to_string(at);
}

// Only for offsets in code_, whose whole size is known to lie inside the file.
std::string Lister::Operands(uint32_t at) const {
    const uint8_t op = f_[at];
    const std::string kinds = kOps[op].operands;
    std::string out;
    uint32_t p = at + 1;
    if (kinds == "l") {
        const uint32_t count = f_[p++];
        for (uint32_t i = 0; i < count; ++i, p += 2)
            out += " " + std::to_string(U16(p));
        return out;
    }
    for (const char k : kinds) {
        switch (k) {
            case 'b':
                out += " " + std::to_string(f_[p++]);
                break;
            case 'c':
                // Printed as signed, so the byte 0xFE reads -2, which the assembler turns back
                // into 0xFE.
                out += " " + std::to_string(int8_t(f_[p++]));
                break;
            case 'w':
                out += " " + std::to_string(U16(p));
                p += 2;
                break;
            default:
                out += " " + Position(U16(p));
                p += 2;
                break;
        }
    }
    return out;
}

bool Lister::List(std::string& text, std::string& error) {
    // Eight bytes are the first word and one table entry, the least a file can have.
    if (f_.size() < 8 || U16(0) != 4 || f_[2] || f_[3]) {
        error = "the id table does not follow the first word";
        return false;
    }
    uint32_t table = 4;
    for (;; table += 4) {
        if (table + 2 > f_.size()) {
            error = "the id table runs past the file";
            return false;
        }
        if (U16(table) == 0xFFFF)
            break;
        const uint32_t header = U16(table + 2);
        // Two ids with the same header are refused because scripts_ is keyed by the header and
        // would keep only one of them.
        if (header + 8 > f_.size() || header < table + 4 || scripts_.count(header)) {
            error = "script " + std::to_string(U16(table)) + " has a header outside the file";
            return false;
        }
        scripts_[header] = {U16(table), U16(header + 4)};
        // Checked here so that the loops over the entries below need no bounds test of their own.
        if (header + 8 + 2 * (U16(header + 4) + 1) > f_.size()) {
            error = "script " + std::to_string(U16(table)) + " has entries past the file";
            return false;
        }
    }
    // Skips the end mark, which takes four bytes like any other entry.
    const uint32_t firstFree = table + 4;
    firstFree_ = firstFree;
    // Tracing waits until the whole id table is read, because Overlaps has to know every script
    // header before any code is decoded.
    for (const auto& [header, script] : scripts_) {
        for (uint32_t n = 0; n <= script.second; ++n) {
            if (const uint32_t entry = U16(header + 8 + 2 * n))
                Trace(entry);
        }
    }
    // Every line of the listing starts at one of these; a position that is
    // not one (the middle of an opcode, outside the file) is written as a number.
    for (uint32_t at = firstFree; at < f_.size();) {
        // This walk must step exactly as the writing loop below does; otherwise Position would
        // name labels that no line defines.
        lineStarts_.insert(at);
        if (const auto s = scripts_.find(at); s != scripts_.end())
            at += 8 + 2 * (s->second.second + 1);
        else if (const auto c = code_.find(at); c != code_.end())
            at += c->second;
        else
            ++at;
    }
    // A position at the very end of the file can have a label too, written after the last line.
    lineStarts_.insert(uint32_t(f_.size()));
    std::ostringstream out;
    for (uint32_t at = firstFree; at < f_.size();) {
        if (labels_.count(at))
            out << Label(at) << ":\n";
        if (const auto s = scripts_.find(at); s != scripts_.end()) {
            out << "script " << s->second.first << " " << s->second.second << "\n";
            // Every animation gets a line, "-" for an empty one, so assembling the listing
            // restores a header of the same length.
            for (uint32_t n = 0; n <= s->second.second; ++n) {
                const uint32_t entry = U16(at + 8 + 2 * n);
                out << "anim " << n << " " << (entry ? Position(entry) : std::string("-")) << "\n";
            }
            at += 8 + 2 * (s->second.second + 1);
            continue;
        }
        if (const auto c = code_.find(at); c != code_.end()) {
            out << "    " << kOps[f_[at]].name << Operands(at) << "\n";
            at += c->second;
            continue;
        }
        // Reached for bytes that tracing did not cover, such as data or code that no entry leads
        // to.
        out << "    db " << uint32_t(f_[at]) << "\n";
        ++at;
    }
    if (labels_.count(uint32_t(f_.size())))
        out << Label(uint32_t(f_.size())) << ":\n";
    text = out.str();
    return true;
}

} // namespace

// Compares exactly, upper and lower case included.
int32_t IscriptOpcodeOf(const std::string& mnemonic) {
    for (uint32_t i = 0; i < kOpCount; ++i) {
        if (mnemonic == kOps[i].name)
            return int32_t(i);
    }
    return -1;
}

bool AssembleIscript(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    Assembler assembler;
    return assembler.Parse(text, error) && assembler.Emit(out, error);
}

bool ListIscript(const std::vector<uint8_t>& file, std::string& text, std::string& error) {
    // The lister only refers to `file` and is gone when the call returns.
    Lister lister(file);
    return lister.List(text, error);
}

} // namespace tools
