// A plain model of blit programs for the tests: it reads a program text
// statement by statement and runs it on a simulated machine exactly as the
// programs are described (left-to-right expressions, operand widths, pointer
// advances, row shapes and skips), with no compilation at all.
#pragma once
#include "kavel/graphics/KCode.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace coderef {

// The pointers are kept as integers so that signed skips and indexes can be added with plain
// wrapping arithmetic. The memory they refer to stays the caller's.
struct Machine {
    uint32_t w = 0, a = 0, b = 0, c = 0;
    uintptr_t d = 0, s = 0, t = 0;
};

// Width 4 is a case of its own because shifting a 32-bit value by 32 bits is undefined. Width 2
// gives 0x10000 - 1 = 0xFFFF.
inline uint32_t Mask(int width) {
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

// The constructor turns the text into statements and pointer advances, and Run then only replays
// them, so one object can run many times. The text is not checked for errors, and a leading '#'
// must be replaced by a width beforehand.
class Program {
  public:
    explicit Program(const std::string& source) {
        std::string text;
        for (char ch : source)
            text += char(std::toupper(static_cast<unsigned char>(ch)));
        // A width stays in force for all later statements until another width token changes it.
        int width = 4;
        size_t pos = 0;
        while (pos < text.size()) {
            while (pos < text.size() && text[pos] == ' ')
                ++pos;
            if (pos >= text.size())
                break;
            // For the last token find returns npos, which min turns into the length of the text.
            const size_t end = std::min(text.find(' ', pos), text.size());
            const std::string token = text.substr(pos, end - pos);
            pos = end;
            if (token == "1" || token == "2" || token == "4") {
                width = token[0] - '0';
                continue;
            }
            Statement st;
            st.width = width;
            // Into one byte of a register, memory operands are read one byte wide.
            st.readWidth = width;
            size_t k = 0;
            st.dest = ParseOperand(token, k);
            if (!st.dest.memory && st.dest.byte)
                st.readWidth = 1;
            ++k; // '='
            // The first term is stored with '=' as a filler; Run loads it without looking at its
            // operator.
            st.terms.push_back({'=', ParseOperand(token, k)});
            while (k < token.size()) {
                const char op = token[k++];
                st.terms.push_back({op, ParseOperand(token, k)});
            }
            for (const Operand* o : {&st.dest}) {
                // Advances go by the statement's width, not by readWidth: at width 4, A2=S reads
                // one byte but still moves S by 4.
                NoteAccess(*o, width);
            }
            for (const Term& term : st.terms)
                NoteAccess(term.operand, width);
            statements_.push_back(st);
        }
    }

    // Operators have no precedence. D=S^1&D means (S^1)&D: for bytes S = 0xCC and D = 0xAA this is
    // 0x33 & 0xAA = 0x22.
    void Run(Machine& m) const {
        for (const Statement& st : statements_) {
            uint32_t value = Read(m, st.terms[0].operand, st.readWidth);
            for (size_t i = 1; i < st.terms.size(); ++i) {
                const uint32_t v = Read(m, st.terms[i].operand, st.readWidth);
                switch (st.terms[i].op) {
                    case '&':
                        value &= v;
                        break;
                    case '|':
                        value |= v;
                        break;
                    case '^':
                        value ^= v;
                        break;
                    case '+':
                        value += v;
                        break;
                    case '-':
                        value -= v;
                        break;
                }
            }
            // Written at once, so later statements of the same run see the new value.
            Write(m, st.dest, st.width, value);
        }
        // The pointers move only after the last statement, so all statements of a run work at the
        // same addresses.
        m.s += advanceS_;
        m.t += advanceT_;
        m.d += advanceD_;
    }

  private:
    // The byte is 1 to 4 counted from the lowest, or 0 for the whole register, and the index names
    // a register added to the address.
    struct Operand {
        char reg = 0;
        int byte = 0;
        char index = 0;
        bool memory = false;
    };
    struct Term {
        char op;
        Operand operand;
    };
    struct Statement {
        int width;
        int readWidth;
        Operand dest;
        std::vector<Term> terms;
    };

    // Reads one operand at k and leaves k behind it. SA is memory at s plus register A, A2 is the
    // second byte of A, and 0 and 1 are constants.
    static Operand ParseOperand(const std::string& t, size_t& k) {
        Operand o;
        o.reg = t[k++];
        const char next = k < t.size() ? t[k] : 0;
        if (o.reg == 'D' || o.reg == 'S' || o.reg == 'T') {
            o.memory = true;
            if (next == 'W' || next == 'A' || next == 'B' || next == 'C') {
                o.index = next;
                ++k;
            }
        } else if (o.reg != '0' && o.reg != '1' && next >= '1' && next <= '4') {
            o.byte = next - '0';
            ++k;
        }
        return o;
    }

    // An indexed access never moves its pointer. Among the others the widest one decides, so a run
    // with accesses of 1 and 4 bytes advances by 4.
    void NoteAccess(const Operand& o, int width) {
        if (!o.memory || o.index)
            return;
        int& widest = o.reg == 'D' ? advanceD_ : o.reg == 'S' ? advanceS_ : advanceT_;
        widest = std::max(widest, width);
    }

    static uint32_t& Reg(Machine& m, char r) {
        switch (r) {
            case 'W':
                return m.w;
            case 'A':
                return m.a;
            case 'B':
                return m.b;
            default:
                return m.c;
        }
    }

    static uintptr_t Address(Machine& m, const Operand& o) {
        uintptr_t base = o.reg == 'D' ? m.d : o.reg == 'S' ? m.s : m.t;
        // The register counts as signed, so 0xFFFFFFFF steps back one byte.
        if (o.index)
            base += uintptr_t(intptr_t(int32_t(Reg(m, o.index))));
        return base;
    }

    static uint32_t Read(Machine& m, const Operand& o, int width) {
        if (o.reg == '0')
            return 0;
        // The constant 1 stands for all bits set at the current width, which makes ^1 an
        // inversion.
        if (o.reg == '1')
            return Mask(width);
        if (o.memory) {
            // Assembled byte by byte, lowest first, so the address needs no alignment.
            const auto* p = reinterpret_cast<const uint8_t*>(Address(m, o));
            uint32_t v = 0;
            for (int i = 0; i < width; ++i)
                v |= uint32_t(p[i]) << (8 * i);
            return v;
        }
        const uint32_t r = Reg(m, o.reg);
        // Byte 2 of 0x11223344 is shifted down by 8 bits and gives 0x33.
        if (o.byte)
            return (r >> (8 * (o.byte - 1))) & 0xFF;
        return r & Mask(width);
    }

    static void Write(Machine& m, const Operand& o, int width, uint32_t v) {
        if (o.memory) {
            auto* p = reinterpret_cast<uint8_t*>(Address(m, o));
            for (int i = 0; i < width; ++i)
                p[i] = uint8_t(v >> (8 * i));
            return;
        }
        uint32_t& r = Reg(m, o.reg);
        // Bits outside the field survive: storing 0x99 in byte 2 of 0x11223344 leaves 0x11229944.
        const uint32_t field = o.byte ? 0xFFu << (8 * (o.byte - 1)) : Mask(width);
        const uint32_t shifted = o.byte ? (v & 0xFF) << (8 * (o.byte - 1)) : (v & Mask(width));
        r = (r & ~field) | shifted;
    }

    std::vector<Statement> statements_;
    int advanceD_ = 0, advanceS_ = 0, advanceT_ = 0;
};

// Runs a program pair over a parameter record the way KCodeExecute is
// described, writing A, B and C back.
inline void Execute(const char* firstText, const char* secondText, uint32_t flags, CODEPARAMS& p) {
    const bool byteAndWord = (flags & KCODE_BYTE_AND_WORD) != 0;
    std::string first = firstText ? firstText : "";
    std::string second = secondText;
    // With this flag the first program handles single bytes at both ends of a row and the second
    // the words between them. Without it the first runs once at the start of each row and the
    // second once per unit.
    if (byteAndWord) {
        if (!first.empty() && first[0] == '#')
            first[0] = '1';
        if (!second.empty() && second[0] == '#')
            second[0] = '4';
    } else {
        // Clears W at the start of each row, since the first program runs there.
        first = "W=0 " + first;
    }
    const Program head(first), body(second);
    Machine m;
    m.a = p.a;
    m.b = p.b;
    m.c = p.c;
    m.d = reinterpret_cast<uintptr_t>(p.dest);
    m.s = reinterpret_cast<uintptr_t>(p.source);
    m.t = reinterpret_cast<uintptr_t>(p.table);
    uint32_t h = 1, w = p.units, t = 0;
    if (byteAndWord) {
        // Bytes up to the next address divisible by 4, limited for short rows. An address ending
        // in 1 with 10 units gives h = 3, w = 1 and t = 3. The split is worked out once and used
        // for each row.
        h = std::min<uint32_t>(uint32_t((0 - m.d) & 3), p.units);
        w = (p.units - h) / 4;
        t = (p.units - h) % 4;
    }
    for (uint32_t r = 0; r < p.rows; ++r) {
        for (uint32_t i = 0; i < h; ++i)
            head.Run(m);
        for (uint32_t i = 0; i < w; ++i)
            body.Run(m);
        for (uint32_t i = 0; i < t; ++i)
            head.Run(m);
        // Parity is counted from the bottom: with 3 rows the remaining counts are 3, 2 and 1, so
        // the first and last rows take the odd skips.
        const bool odd = (flags & KCODE_ODD_ROW_SKIPS) && ((p.rows - r) & 1);
        // Skips start from where the row ended, not from where it began, and may be negative. The
        // table pointer has none.
        m.d += uintptr_t(intptr_t(odd ? p.oddDestSkip : p.destSkip));
        m.s += uintptr_t(intptr_t(odd ? p.oddSourceSkip : p.sourceSkip));
    }
    p.a = m.a;
    p.b = m.b;
    p.c = m.c;
}

// Random bytes from a fixed seed.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    // The standard fixes the sequence of this generator, so a failing case repeats with the same
    // bytes.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

} // namespace coderef
