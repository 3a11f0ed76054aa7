/*
 * Translates AI scripts between text and the binary image, in both directions. The Assembler
 * parses the lines, fixes each statement's size and offset, and only then writes bytes, so a label
 * may be used before it is defined. The Lister reads the id table, follows the code from its
 * entries, and writes instructions with labels and all other bytes as db lines. Both rely on the
 * same layout: a 4-byte offset of the id table at the start, and table entries whose width depends
 * on the expansion flag.
 */
#include "tools/AiScriptAssembler.h"

#include "ai/AiCodeWalk.h"
#include "ai/AiOpcodes.h"
#include "tools/TextTokens.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace tools {

namespace {

struct Entry {
    uint32_t id = 0;
    // Stays a word until the table is written, because label offsets are not known while parsing.
    std::string code; // label or number
    uint32_t extra[2] = {};
};

// One statement with its words; its size is fixed in the first pass.
struct Statement {
    uint32_t line = 0;
    std::vector<std::string> words;
    // Runs parallel to words, so whatever removes a word must remove its flag too.
    std::vector<bool> quoted;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Base 0 accepts decimal, 0x hex and, after a leading 0, octal: "010" is 8. The whole word must be
// used up. A number too large for 64 bits is clamped by strtoll and then fails the caller's range
// check.
bool ParseNumber(const std::string& s, int64_t& out) {
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, 0);
    return end && *end == 0;
}

// Accepts an unquoted 0x with eight digits, or four characters packed with the first in the lowest
// byte: "ABCD" becomes 0x44434241, which Put writes out again as A, B, C, D.
bool ParseId(const std::string& word, bool quoted, uint32_t& id) {
    int64_t number = 0;
    if (!quoted && word.size() == 10 && word.rfind("0x", 0) == 0 && ParseNumber(word, number)) {
        id = uint32_t(number);
        return true;
    }
    if (word.size() != 4)
        return false;
    id = 0;
    for (uint32_t i = 0; i < 4; ++i)
        id |= uint32_t(uint8_t(word[i])) << (8 * i);
    return id != 0;
}

class Assembler {
  public:
    Assembler(bool expansion) : entryBytes_(expansion ? kAiExpansionEntryBytes : kAiMainEntryBytes) {}

    // The order matters: Layout needs all entries to size the table, and Emit needs all offsets to
    // resolve labels. The first step that fails stops the rest, with its message in error_.
    bool Run(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
        if (!Parse(text) || !Layout() || !Emit(out)) {
            error = error_;
            return false;
        }
        return true;
    }

  private:
    // The result is false in every case, so a caller can report and give up in one return
    // statement.
    bool Fail(uint32_t line, const std::string& what) {
        error_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    bool Parse(const std::string& text) {
        std::istringstream in(text);
        std::string lineText;
        for (uint32_t line = 1; std::getline(in, lineText); ++line) {
            Statement s;
            s.line = line;
            if (!TokenizeLine(lineText, s.words, s.quoted))
                return Fail(line, "a quote is not closed");
            // A line may carry several labels before its statement. A quoted word or a lone ":" is
            // not a label.
            while (!s.words.empty() && !s.quoted[0] && s.words[0].size() > 1 && s.words[0].back() == ':') {
                const std::string label = s.words[0].substr(0, s.words[0].size() - 1);
                if (labels_.count(label))
                    return Fail(line, "label " + label + " given twice");
                // Holds the index of the next statement to be stored, since offsets are assigned
                // later by Layout.
                labels_[label] = uint32_t(statements_.size());
                s.words.erase(s.words.begin());
                s.quoted.erase(s.quoted.begin());
            }
            if (s.words.empty()) {
                if (!labels_.empty())
                    statements_.push_back(s); // keeps a trailing label's place
                continue;
            }
            // Script lines produce no bytes where they stand. They are gathered for the id table,
            // so they may come before or after the idtable line.
            if (s.words[0] == "script") {
                if (!ParseEntry(s))
                    return false;
                continue;
            }
            if (s.words[0] == "idtable") {
                if (tableStatement_ >= 0)
                    return Fail(line, "idtable given twice");
                tableStatement_ = int32_t(statements_.size());
            }
            statements_.push_back(s);
        }
        return true;
    }

    bool ParseEntry(const Statement& s) {
        Entry e;
        if (s.words.size() != 3 && !(s.words.size() == 5 && entryBytes_ == kAiMainEntryBytes))
            return Fail(s.line, "script takes an id, its code and (main image) two numbers");
        if (!ParseId(s.words[1], s.quoted[1], e.id))
            return Fail(s.line, "an id is four characters or 0x and eight digits, not 0");
        e.code = s.words[2];
        // With three words the loop does not run, and the extra numbers stay 0.
        for (uint32_t i = 0; s.words.size() == 5 && i < 2; ++i) {
            int64_t v = 0;
            if (!ParseNumber(s.words[3 + i], v) || v < 0 || v > UINT32_MAX)
                return Fail(s.line, "bad number " + s.words[3 + i]);
            e.extra[i] = uint32_t(v);
        }
        entries_.push_back(e);
        entryLines_.push_back(s.line);
        return true;
    }

    // Reads a text either as one quoted word or as byte values, and adds the closing zero: "ab"
    // and 97 98 both give 97, 98, 0. A zero within the text is refused because it would end the
    // text early. With no words, just the closing zero remains.
    bool TextBytes(const Statement& s, uint32_t first, std::vector<uint8_t>& bytes) {
        bytes.clear();
        if (s.words.size() == first + 1 && s.quoted[first]) {
            bytes.assign(s.words[first].begin(), s.words[first].end());
            for (uint8_t c : bytes)
                if (c == 0)
                    return Fail(s.line, "a text holds no zero byte");
        } else {
            for (uint32_t i = first; i < s.words.size(); ++i) {
                int64_t v = 0;
                if (!ParseNumber(s.words[i], v) || v < 1 || v > 255)
                    return Fail(s.line, "text bytes are 1..255");
                bytes.push_back(uint8_t(v));
            }
        }
        bytes.push_back(0);
        return true;
    }

    // The size found here must match what Emit writes for the same statement; otherwise the labels
    // after it would point to wrong offsets.
    bool SizeOf(Statement& s) {
        const std::string& w = s.words[0];
        const uint32_t args = uint32_t(s.words.size() - 1);
        if (w == "idtable") {
            // One entry more than the scripts, for the zero entry that ends the table.
            s.size = uint32_t(entries_.size() + 1) * entryBytes_;
            return true;
        }
        if (w == "db" || w == "dw" || w == "dd") {
            s.size = args * (w == "db" ? 1 : w == "dw" ? 2 : 4);
            return args > 0 || Fail(s.line, w + " takes values");
        }
        const int32_t op = AiScriptOpcodeOf(w);
        if (op < 0)
            return Fail(s.line, "unknown opcode " + w);
        const std::string shape = kAiOps[op].operands;
        uint32_t size = 1;
        for (uint32_t i = 0; i < shape.size(); ++i) {
            // A 'z' operand takes all the remaining words as its text, so the size depends on the
            // text and the function returns from here.
            if (shape[i] == 'z') {
                std::vector<uint8_t> text;
                if (!TextBytes(s, i + 1, text))
                    return false;
                size += uint32_t(text.size());
                s.size = size;
                return true;
            }
            size += AiOperandBytes(shape[i]);
        }
        if (args != shape.size())
            return Fail(s.line, w + " takes " + std::to_string(shape.size()) + " operands");
        s.size = size;
        return true;
    }

    bool Layout() {
        // The first four bytes hold the offset of the id table, so statements start at 4.
        uint32_t offset = 4;
        for (Statement& s : statements_) {
            s.offset = offset;
            if (!s.words.empty() && !SizeOf(s))
                return false;
            offset += s.size;
        }
        // This is the place of the id table when the text has no idtable line, and the value of a
        // label with no statement after it.
        end_ = offset;
        return true;
    }

    // Labels are tried before numbers, so a label named like a number wins. Both bounds are
    // inclusive and apply to label offsets too: a label at offset 300 does not fit a one-byte
    // operand.
    bool Value(const std::string& word, uint32_t line, int64_t low, int64_t high, int64_t& out) {
        const auto label = labels_.find(word);
        if (label != labels_.end()) {
            out = label->second < statements_.size() ? statements_[label->second].offset : end_;
        } else if (!ParseNumber(word, out)) {
            return Fail(line, "unknown label " + word);
        }
        if (out < low || out > high)
            return Fail(line, "value " + word + " out of range");
        return true;
    }

    // Writes the lowest byte first. A negative value keeps its two's complement form: -1 in 4
    // bytes gives four times 0xFF.
    static void Put(std::vector<uint8_t>& out, uint64_t value, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    }

    bool EmitTable(std::vector<uint8_t>& out) {
        for (uint32_t i = 0; i < entries_.size(); ++i) {
            int64_t code = 0;
            if (!Value(entries_[i].code, entryLines_[i], 0, UINT32_MAX, code))
                return false;
            Put(out, entries_[i].id, 4);
            Put(out, uint64_t(code), 4);
            if (entryBytes_ == kAiMainEntryBytes) {
                Put(out, entries_[i].extra[0], 4);
                Put(out, entries_[i].extra[1], 4);
            }
        }
        // An entry of zeros marks the end of the table.
        out.insert(out.end(), entryBytes_, 0);
        return true;
    }

    bool EmitInstruction(const Statement& s, std::vector<uint8_t>& out) {
        const int32_t op = AiScriptOpcodeOf(s.words[0]);
        out.push_back(uint8_t(op));
        const std::string shape = kAiOps[op].operands;
        for (uint32_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == 'z') {
                std::vector<uint8_t> text;
                // The result can be ignored, because SizeOf has already accepted the same words
                // during Layout.
                TextBytes(s, i + 1, text);
                out.insert(out.end(), text.begin(), text.end());
                break;
            }
            const uint32_t width = AiOperandBytes(shape[i]);
            int64_t v = 0;
            const int64_t high = width == 1 ? 255 : width == 2 ? 0xFFFF : int64_t(UINT32_MAX);
            // Only 4-byte operands may be negative. Narrower ones start at 0, so -1 is refused for
            // a single byte.
            if (!Value(s.words[i + 1], s.line, width == 4 ? INT32_MIN : 0, high, v))
                return false;
            Put(out, uint64_t(v), width);
        }
        return true;
    }

    bool Emit(std::vector<uint8_t>& out) {
        out.clear();
        const bool tableAtEnd = tableStatement_ < 0;
        // Without an idtable line the table is placed after the last statement, and the header
        // points there.
        Put(out, tableAtEnd ? end_ : statements_[tableStatement_].offset, 4);
        for (const Statement& s : statements_) {
            // A statement without words only holds a place for labels and has size 0.
            if (s.words.empty())
                continue;
            const std::string& w = s.words[0];
            if (w == "idtable") {
                if (!EmitTable(out))
                    return false;
            } else if (w == "db" || w == "dw" || w == "dd") {
                const uint32_t width = w == "db" ? 1 : w == "dw" ? 2 : 4;
                for (uint32_t i = 1; i < s.words.size(); ++i) {
                    int64_t v = 0;
                    const int64_t high = width == 1 ? 255 : width == 2 ? 0xFFFF : int64_t(UINT32_MAX);
                    if (!Value(s.words[i], s.line, 0, high, v))
                        return false;
                    Put(out, uint64_t(v), width);
                }
            } else if (!EmitInstruction(s, out)) {
                return false;
            }
        }
        return !tableAtEnd || EmitTable(out);
    }

    uint32_t entryBytes_;
    std::vector<Statement> statements_;
    std::map<std::string, uint32_t> labels_; // label -> statement index
    std::vector<Entry> entries_;
    // Parallel to entries_. An unknown label in a script line is noticed only when the table is
    // written, and the message still needs that line's number.
    std::vector<uint32_t> entryLines_;
    // Index into statements_, or -1 while no idtable line has been read.
    int32_t tableStatement_ = -1;
    uint32_t end_ = 4;
    std::string error_;
};

// An id as its four characters when they are plain, else as 0x and eight digits.
std::string IdWord(uint32_t id) {
    std::string word;
    for (uint32_t i = 0; i < 4; ++i) {
        const char c = char(id >> (8 * i));
        // Quotes and backslashes would need escaping, so such ids take the hex form. Bytes from
        // 0x80 up are caught whether char is signed (negative, thus below the space) or unsigned
        // (above '~').
        if (c <= ' ' || c > '~' || c == '"' || c == '\\') {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "0x%08x", id);
            return hex;
        }
        word.push_back(c);
    }
    return "\"" + word + "\"";
}

// Expects a text closed by a zero byte. A single unprintable byte turns the whole text into
// numbers, because TextBytes accepts either one quoted word or numbers, not a mixture: a, 10
// becomes "97 10".
std::string Quoted(const uint8_t* text) {
    std::string plain;
    for (const uint8_t* c = text; *c; ++c) {
        if (*c < ' ' || *c > '~') { // not printable: the bytes as numbers
            std::string numbers;
            for (const uint8_t* d = text; *d; ++d)
                numbers += (numbers.empty() ? "" : " ") + std::to_string(*d);
            return numbers;
        }
        if (*c == '"' || *c == '\\')
            plain.push_back('\\');
        plain.push_back(char(*c));
    }
    return plain.empty() ? "" : "\"" + plain + "\"";
}

// Works on one flag per image byte that says whether an instruction starts there. The flags are
// narrowed step by step before anything is written, and Target, Label and Write all depend on
// their final state.
class Lister {
  public:
    Lister(const std::vector<uint8_t>& image, bool expansion)
        : image_(image), entryBytes_(expansion ? kAiExpansionEntryBytes : kAiMainEntryBytes) {}

    bool Run(std::string& text, std::string& error) {
        if (!ReadTable(error))
            return false;
        std::vector<uint32_t> starts;
        // An entry with code 0 has no code to follow, but it still appears in the listing.
        for (const auto& e : entries_)
            if (e.code != 0)
                starts.push_back(e.code);
        uint32_t failedAt = 0;
        AiWalkReachable(image_, starts, instructions_, failedAt); // what is not whole stays bytes
        // An instruction that overlaps the header or the id table is dropped, since those bytes
        // are written in their own way and must not appear twice.
        for (uint32_t at = 0; at < image_.size(); ++at)
            if (instructions_[at] && (at < 4 || Crosses(at, AiInstructionBytes(image_, at))))
                instructions_[at] = false;
        // Must come before the targets are collected, so that only instructions that will be
        // listed contribute labels.
        MarkEmitted();
        for (uint32_t at = 0; at < image_.size(); ++at)
            if (instructions_[at])
                AiCodeOperands(image_, at, [&](uint32_t target) { targets_.insert(target); });
        for (const auto& e : entries_)
            targets_.insert(e.code);
        Write(text);
        return true;
    }

  private:
    struct TableEntry {
        uint32_t id, code, extra[2];
    };

    bool ReadTable(std::string& error) {
        KByteReader reader(image_.data(), image_.size());
        uint32_t failedAt = 0;
        // The table cannot begin inside the 4-byte header that holds its offset.
        if (!reader.ReadU32(table_) || table_ < 4 ||
            !AiWalkIdTable(image_, entryBytes_, failedAt, [&](uint32_t id, uint32_t code) {
                TableEntry e{id, code, {0, 0}};
                if (entryBytes_ == kAiMainEntryBytes) {
                    KByteReader extra(image_.data(), image_.size());
                    // This uses failedAt as the offset of the entry being visited. The two extra
                    // numbers follow its id and code, hence 8 bytes further on.
                    extra.Seek(failedAt + 8);
                    extra.ReadU32(e.extra[0]);
                    extra.ReadU32(e.extra[1]);
                }
                entries_.push_back(e);
                return true;
            })) {
            error = "the id table cannot be read";
            return false;
        }
        // The last entryBytes_ is for the end entry: two scripts take three entries' room.
        tableEnd_ = table_ + uint32_t(entries_.size()) * entryBytes_ + entryBytes_;
        if (tableEnd_ > image_.size()) {
            error = "the id table's end entry runs past the image";
            return false;
        }
        return true;
    }

    // Keeps only the instructions the listing writes out: one that starts
    // inside another (a jump into an operand) stays part of the first.
    void MarkEmitted() {
        // Steps through the image just as Write does, so the flags left standing are the places
        // where Write begins an instruction.
        for (uint32_t at = 4; at < image_.size();) {
            if (at == table_) {
                for (uint32_t i = at; i < tableEnd_; ++i)
                    instructions_[i] = false;
                at = tableEnd_;
            } else if (instructions_[at]) {
                const uint32_t bytes = AiInstructionBytes(image_, at);
                for (uint32_t i = at + 1; i < at + bytes; ++i)
                    instructions_[i] = false;
                at += bytes;
            } else {
                ++at;
            }
        }
    }

    // Tests two half-open ranges for overlap. With the table at 100, a 2-byte instruction at 98
    // ends at 100 and does not cross, but a 3-byte one does.
    bool Crosses(uint32_t at, uint32_t bytes) const { return at < tableEnd_ && at + bytes > table_; }

    // Gives a label only for places where Write can put one: a listed instruction or the table's
    // start. Other values stay plain numbers, which the assembler takes as offsets, for example a
    // jump into the middle of an instruction.
    std::string Target(uint32_t value) const {
        if (value >= 4 && value < image_.size() && (instructions_[value] || value == table_))
            return "L_" + std::to_string(value);
        return std::to_string(value);
    }

    void Label(std::ostringstream& out, uint32_t at) const {
        // If Target returns the bare number, no reference uses a label for this place, so none is
        // written.
        if (targets_.count(at) && Target(at) != std::to_string(at))
            out << "L_" << at << ":\n";
    }

    void Instruction(std::ostringstream& out, uint32_t at) const {
        const AiOpInfo& info = kAiOps[image_[at]];
        out << "    " << info.name;
        uint32_t operand = at + 1;
        for (const char* letter = info.operands; *letter; ++letter) {
            if (*letter == 'z') {
                // An empty text adds no word, and TextBytes reads the absence of words as just the
                // closing zero.
                const std::string text = Quoted(&image_[operand]);
                if (!text.empty())
                    out << " " << text;
                break;
            }
            const uint32_t width = AiOperandBytes(*letter);
            uint32_t value = 0;
            for (uint32_t i = 0; i < width; ++i)
                value |= uint32_t(image_[operand + i]) << (8 * i);
            // Only 'j' and 's' operands are treated as code offsets. Others stay numbers even when
            // their value happens to equal an instruction's offset.
            out << " " << (*letter == 'j' || *letter == 's' ? Target(value) : std::to_string(value));
            operand += width;
        }
        out << "\n";
    }

    void Write(std::string& text) const {
        std::ostringstream out;
        for (const TableEntry& e : entries_) {
            out << "script " << IdWord(e.id) << " " << Target(e.code);
            if (entryBytes_ == kAiMainEntryBytes)
                out << " " << e.extra[0] << " " << e.extra[1];
            out << "\n";
        }
        // Each step moves on by exactly the bytes it has listed, which keeps the offsets the same
        // when the text is assembled again.
        for (uint32_t at = 4; at < image_.size();) {
            Label(out, at);
            if (at == table_) {
                out << "idtable\n";
                at = tableEnd_;
            } else if (instructions_[at] && image_[at] < kAiOpCount) {
                Instruction(out, at);
                at += AiInstructionBytes(image_, at);
            } else {
                out << "    db " << uint32_t(image_[at]) << "\n";
                ++at;
            }
        }
        if (table_ == image_.size())
            out << "idtable\n";
        text = out.str();
    }

    // Only a reference is kept, so the image must outlive the Lister. ListAiScript uses it within
    // a single expression.
    const std::vector<uint8_t>& image_;
    uint32_t entryBytes_;
    uint32_t table_ = 0, tableEnd_ = 0;
    std::vector<TableEntry> entries_;
    std::vector<bool> instructions_;
    std::set<uint32_t> targets_;
};

} // namespace

// The opcode is the index in kAiOps, and names must match exactly, including case. Unknown names
// give -1, which SizeOf reports as an error before EmitInstruction uses the result as an index.
int32_t AiScriptOpcodeOf(const std::string& mnemonic) {
    for (uint32_t op = 0; op < kAiOpCount; ++op)
        if (mnemonic == kAiOps[op].name)
            return int32_t(op);
    return -1;
}

// After a failure out may hold a partial image, because Emit writes into it directly.
bool AssembleAiScript(const std::string& text, bool expansion, std::vector<uint8_t>& out,
                      std::string& error) {
    return Assembler(expansion).Run(text, out, error);
}

// The text is assigned only once the listing is complete, so a failure leaves it unchanged.
bool ListAiScript(const std::vector<uint8_t>& image, bool expansion, std::string& text, std::string& error) {
    return Lister(image, expansion).Run(text, error);
}

} // namespace tools
